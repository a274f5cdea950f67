#pragma once
// "Set Working Folder" (dialog 4115): asks for the local folder a
// project's files are got into and checked out to. The edit starts with
// the project's own folder (empty when it inherits one); the browse button
// starts at the effective folder. OK accepts an empty edit (the project
// then inherits again) or a path that passes the frame's folder check; a
// refused path leaves the dialog open with its buttons enabled. The
// caller stores the folder it reads after IDOK.
//
// Thread safety: GUI thread only.

#include "client/app/ClientNonResizableDialog.h"
#include "foundation/CoreString.h"

class CProjectEntity;
class CStaticField;
class QLineEdit;
class QPushButton;

class CSetWorkingFolderDialog : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4115;
  static constexpr int kBrowseId = 3461;
  static constexpr int kEditId = 3462;
  static constexpr int kFieldId = 3463;
  static constexpr int kHelpId = 9;
  static constexpr int32_t kHelpTopic = 1032;
  static constexpr int32_t kStringField = 8741;
  static constexpr int32_t kStringChooserTitle = 8095;

  explicit CSetWorkingFolderDialog(QWidget* parent = nullptr);
  ~CSetWorkingFolderDialog() override;

  void SetProject(CProjectEntity* project) { m_project = project; }
  // After IDOK: a folder that passed the check, or empty.
  [[nodiscard]] const CCoreString& GetFolder() const { return m_folder; }

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnBrowse();
  void OnHelp();

  [[nodiscard]] QLineEdit* Edit() const { return m_edit; }
  [[nodiscard]] CStaticField* Field() const { return m_field; }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }
  [[nodiscard]] QPushButton* CancelButton() const { return m_cancel; }
  [[nodiscard]] QPushButton* HelpButton() const { return m_help; }

 private:
  void EnableButtons(bool enable);

  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
  QPushButton* m_help = nullptr;
  QPushButton* m_browse = nullptr;
  QLineEdit* m_edit = nullptr;
  CStaticField* m_field = nullptr;
  CCoreString m_folder;
  CProjectEntity* m_project = nullptr;
};
