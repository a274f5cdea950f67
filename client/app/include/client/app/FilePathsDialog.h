#pragma once
// "File Paths" (dialog 4055, command 6099): the folder of the merge
// control data (option 26) and the folder that viewed files are staged in
// (option 25). Both edits show their folders with a trailing '/'; OK is
// enabled while both are absolute paths ("/" counts). OK stores both
// options, hands the merge folder to the data manager (made when missing),
// makes a missing staging folder and reads the merge index of the new
// folder; the options file is written with the session's options.
//
// Thread safety: GUI thread only.

#include <cstdint>

#include "client/app/ClientNonResizableDialog.h"
#include "foundation/CoreString.h"

class QLineEdit;
class QPushButton;

class CFilePathsDialog : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4055;
  static constexpr int kMergeEditId = 3234;
  static constexpr int kMergeBrowseId = 3235;
  static constexpr int kStagingEditId = 3236;
  static constexpr int kStagingBrowseId = 3237;
  static constexpr int kHelpId = 9;
  static constexpr int32_t kHelpTopic = 1061;
  static constexpr int32_t kStringMergeChooserTitle = 8091;
  static constexpr int32_t kStringStagingChooserTitle = 8092;

  explicit CFilePathsDialog(QWidget* parent);
  ~CFilePathsDialog() override;

  // The edit's text with a trailing '/' added when missing; empty stays
  // empty.
  [[nodiscard]] static CCoreString FolderText(const QLineEdit& edit);
  // An absolute path; empty and relative texts are not.
  [[nodiscard]] static bool IsValidFolder(const CCoreString& folder);

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void UpdateControls();
  void OnBrowse(QLineEdit* edit, int32_t titleId);

  [[nodiscard]] QLineEdit* MergeEdit() const { return m_merge; }
  [[nodiscard]] QLineEdit* StagingEdit() const { return m_staging; }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }
  [[nodiscard]] QPushButton* HelpButton() const { return m_help; }

 private:
  void DisableAll();

  QPushButton* m_ok;
  QPushButton* m_cancel;
  QPushButton* m_help;
  QLineEdit* m_merge;
  QPushButton* m_mergeBrowse;
  QLineEdit* m_staging;
  QPushButton* m_stagingBrowse;
};
