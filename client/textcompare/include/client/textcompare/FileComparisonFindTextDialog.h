#pragma once
// CFileComparisonFindTextDialog (dialog 4049, "Find Text"): searches the
// text of one pane of a comparison window forwards or backwards, wrapping
// around, and marks each match through the window. The window also uses
// an instance it never shows to repeat the last search (F3). The opener
// sets the text, the owner frame, m_pView, m_pPane and m_nRow before use.
//
// Thread safety: GUI thread only.

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <cstdint>

#include "client/app/ClientNonResizableDialog.h"
#include "foundation/CoreString.h"
#include "gui/EditField.h"

class CFileComparisonViewBase;
class CFileViewControl;

class CFileComparisonFindTextDialog : public CClientNonResizableDialog {
 public:
  static constexpr int kEditId = 3215;
  static constexpr int kIgnoreCaseId = 3212;
  static constexpr int kNextId = 3213;
  static constexpr int kPreviousId = 3214;
  // Options: the last find text, find ignores case.
  static constexpr int32_t kOptionFindText = 95;
  static constexpr int32_t kOptionIgnoreCase = 156;

  explicit CFileComparisonFindTextDialog(QWidget* parent);

  // Stored without carriage returns, line feeds and tabs.
  void SetSearchText(const CCoreString& text);
  [[nodiscard]] const QString& GetSearchText() const { return m_strSearchText; }
  // One search that is not quiet: direction 0 forward, 1 backward; any
  // other value does nothing. True when a match was found.
  bool FindNext(int32_t direction);
  // Searches with step +1 or -1; quiet searches leave the options and show
  // no message. True when a match was found.
  bool Find(int32_t step, const QString& text, bool quiet);

  bool OnInitDialog() override;
  void OnCancel() override;
  // The window and pane searched are set.
  [[nodiscard]] virtual bool HasSearchTarget() const { return m_pView != nullptr && m_pPane != nullptr; }
  // Marks the match of length columns at (row, column); after a search that
  // is not quiet the panes are redrawn.
  virtual void ShowMatch(int32_t row, int32_t column, int32_t length, bool quiet);
  [[nodiscard]] CEditField& Edit() { return m_edit; }
  [[nodiscard]] QPushButton& NextButton() { return m_next; }
  [[nodiscard]] QPushButton& PreviousButton() { return m_previous; }
  [[nodiscard]] QCheckBox& IgnoreCaseBox() { return m_ignoreCase; }

  CFileComparisonViewBase* m_pView = nullptr;
  CFileViewControl* m_pPane = nullptr;
  int32_t m_nRow = -1;
  int32_t m_nColumn = 0;
  bool m_bSearched = false;
  int32_t m_nDirection = 0;
  bool m_bIgnoreCase = true;

 private:
  // The first match from (row, column) in steps of step; column -1 stands
  // for the end of the row. False, outputs untouched, when none.
  bool SearchFrom(int32_t step, int32_t row, int32_t column, int32_t* foundRow, int32_t* foundColumn) const;
  [[nodiscard]] bool RowCounts(int32_t row) const;
  void OnButton(int32_t direction);
  void OnTextChanged();
  void UpdateButtons();
  void EnableAll(bool enabled);

  QLabel m_label;
  CEditField m_edit;
  QCheckBox m_ignoreCase;
  QPushButton m_next;
  QPushButton m_previous;
  QPushButton m_close;
  QPushButton m_help;
  QString m_strSearchText;
};
