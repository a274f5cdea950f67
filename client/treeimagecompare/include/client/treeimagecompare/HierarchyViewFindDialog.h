#pragma once
// CHierarchyViewFindDialog: "Find Project/File" (dialog 4082), run by the
// Find command of a project-tree comparison window. It searches the first
// pane's entries in tree order (collapsed ones included) by a wildcard
// pattern of the names ('*' any run, '?' one character; with Ignore Case
// ASCII letters fold), forwards or backwards from the selection, wrapping
// once round the tree; the starting entry itself is not tested. The text is
// kept in option 100.
//
// Thread safety: GUI thread only.

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "client/app/ClientNonResizableDialog.h"
#include "foundation/CoreString.h"
#include "gui/EditField.h"

class CHierarchyViewBase;
class CHierarchyViewControl;
class CHierarchyViewControlEntry;
class CMainFrame;

class CHierarchyViewFindDialog : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4082;
  static constexpr int kIgnoreCaseId = 3321;
  static constexpr int kNextId = 3322;
  static constexpr int kPreviousId = 3323;
  static constexpr int kEditId = 3324;
  static constexpr int kHelpTopic = 1063;

  // window and pane borrowed; frame is the owner frame.
  CHierarchyViewFindDialog(CHierarchyViewBase* window, CHierarchyViewControl* pane, CMainFrame* frame);
  ~CHierarchyViewFindDialog() override;

  bool OnInitDialog() override;
  void OnCancel() override;
  // One search; true when an entry was found (and revealed).
  bool FindNext(bool forward);

  [[nodiscard]] CEditField& NameField() { return m_edit; }
  [[nodiscard]] QCheckBox& IgnoreCaseBox() { return m_ignoreCase; }
  [[nodiscard]] QPushButton& NextButton() { return m_next; }
  [[nodiscard]] QPushButton& PreviousButton() { return m_previous; }
  [[nodiscard]] CHierarchyViewControlEntry* GetFound() const { return m_found; }
  [[nodiscard]] bool HasSearched() const { return m_searched; }

 private:
  void OnTextChanged();
  void EnableButtons();
  void EnableAll(bool enabled);
  [[nodiscard]] bool Matches(const CCoreString& name, bool ignoreCase) const;
  // From start (null: before the first, or after the last going
  // backwards) the next entry whose name matches; null when none.
  [[nodiscard]] CHierarchyViewControlEntry* Search(CHierarchyViewControlEntry* start, bool forward,
                                                   bool ignoreCase) const;

  QLabel m_label;
  CEditField m_edit;
  QCheckBox m_ignoreCase;
  QPushButton m_next;
  QPushButton m_previous;
  QPushButton m_close;
  QPushButton m_help;
  CCoreString m_findText;
  CHierarchyViewBase* m_window;
  CHierarchyViewControl* m_pane;
  bool m_searched = false;
  CHierarchyViewControlEntry* m_found = nullptr;
};
