#pragma once
// CFileMergeEditorOptionsDialog (dialog 4052, "File Merge Editor
// Options"): keep tabs, or replace them with 1 to 8 spaces when a merged
// file is written (options 97 and 98). CMergeEditorOptionsCommand runs it
// for the main frame's command 6090.
//
// Thread safety: GUI thread only.

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "client/app/ClientCommandDialog.h"
#include "client/app/ClientNonResizableDialog.h"
#include "gui/EditField.h"

class CFileMergeEditorOptionsDialog : public CClientNonResizableDialog {
 public:
  static constexpr int kKeepTabsId = 3220;
  static constexpr int kSpacesId = 3221;
  static constexpr int kReplaceTabsId = 3222;
  static constexpr int kHelpTopic = 1059;
  static constexpr int32_t kDefaultTabSize = 3;

  explicit CFileMergeEditorOptionsDialog(QWidget* parent);

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  // The field's number as OK stores it: empty 3, else clamped to 1..8.
  [[nodiscard]] int32_t FieldValue() const;

  [[nodiscard]] QRadioButton& KeepTabs() { return m_keepTabs; }
  [[nodiscard]] QRadioButton& ReplaceTabs() { return m_replaceTabs; }
  [[nodiscard]] CEditField& Spaces() { return m_spaces; }

 private:
  void UpdateEnabling();
  void OnSpacesChanged();
  void EnableAll(bool enabled);

  QPushButton m_ok;
  QPushButton m_cancel;
  QPushButton m_help;
  QRadioButton m_keepTabs;
  QRadioButton m_replaceTabs;
  CEditField m_spaces;
  QLabel m_spacesLabel;
};

// Command 6090 "File Merge Editor Options" for the window factory.
class CMergeEditorOptionsCommand : public CClientCommandDialog {
 public:
  static constexpr int kCommandId = 6090;
  int Run(CMainFrame& frame) override;
};
