#pragma once
// The rename dialogs: "Rename" (4111) asks for the new name of a project
// (CRenameProjectDialog, "Rename Project") or a file (CRenameFileDialog,
// "Rename File"); "Project-Wide Rename" (4104) asks for a search text, a
// replacement and whether case is ignored. Each can take the change set
// the rename is associated with and holds OK back while the database
// requires one. They only check and return their values: the project view
// and the file view rename after DoModal returned IDOK (trimming the name
// and dropping an empty one).
//
// A name the data server would refuse (CEntityNameRule) is refused here
// with "The name '%s' cannot be used.", as is a name another project or
// file has at that place; the dialog then stays open with the focus in
// the edit.
//
// Thread safety: GUI thread only.

#include <cstdint>
#include <memory>

#include "client/app/ClientNonResizableDialog.h"
#include "foundation/CoreString.h"

class CAssociationControls;
class CChangeSet;
class CFileEntity;
class CGroupBox;
class CProjectEntity;
class CStaticField;
class QCheckBox;
class QLineEdit;
class QPushButton;

class CRenameDialog : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4111;
  static constexpr int kCurrentNameId = 3446;
  static constexpr int kNewNameId = 3447;
  static constexpr int kNameGroupId = 3448;
  static constexpr int kHelpId = 9;

  explicit CRenameDialog(QWidget* parent);
  ~CRenameDialog() override;

  // The project whose rules decide on the association (a file's project).
  void SetAssociationProject(CProjectEntity* project) { m_associationProject = project; }
  // The edit's text as typed, after OK.
  [[nodiscard]] const CCoreString& GetNewName() const { return m_newName; }
  // The chosen change set; null when none.
  [[nodiscard]] CChangeSet* GetChangeSet() const;

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  virtual void UpdateControls();

  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }
  [[nodiscard]] QPushButton* CancelButton() const { return m_cancel; }
  [[nodiscard]] QPushButton* HelpButton() const { return m_help; }
  [[nodiscard]] QPushButton* SelectButton() const;
  [[nodiscard]] QLineEdit* NameEdit() const { return m_nameEdit; }
  [[nodiscard]] CStaticField* CurrentNameField() const { return m_currentName; }

 protected:
  [[nodiscard]] virtual int32_t GetHelpTopic() const { return 0; }
  // The controls disabled and the edit's text taken as the new name.
  void TakeNewName();
  // Empty after trimming: the callers rename nothing.
  [[nodiscard]] bool IsBlank() const;
  // The name rule's message for the trimmed new name; empty when it passes.
  [[nodiscard]] QString CheckNameRule() const;
  // message shown with an error icon, the controls back, the focus in the
  // edit; the dialog stays open.
  void Refuse(const QString& message);
  // The caption (string captionId) and the current name shown and edited.
  void ShowCurrentName(int32_t captionId, const CCoreString& name);
  void DisableControls();

 private:
  std::unique_ptr<CAssociationControls> m_association;
  CGroupBox* m_nameGroup;
  CStaticField* m_currentName;
  QLineEdit* m_nameEdit;
  QPushButton* m_ok;
  QPushButton* m_cancel;
  QPushButton* m_help;
  CCoreString m_newName;
  CProjectEntity* m_associationProject = nullptr;
};

class CRenameProjectDialog : public CRenameDialog {
  Q_OBJECT

 public:
  static constexpr int32_t kCaptionId = 8728;
  static constexpr int32_t kHelpTopic = 1042;

  explicit CRenameProjectDialog(QWidget* parent);
  void SetProject(CProjectEntity* project) { m_project = project; }
  bool OnInitDialog() override;
  void OnOK() override;

 protected:
  [[nodiscard]] int32_t GetHelpTopic() const override { return kHelpTopic; }

 private:
  CProjectEntity* m_project = nullptr;
};

class CRenameFileDialog : public CRenameDialog {
  Q_OBJECT

 public:
  static constexpr int32_t kCaptionId = 8726;
  static constexpr int32_t kHelpTopic = 1050;

  explicit CRenameFileDialog(QWidget* parent);
  void SetFile(CFileEntity* file) { m_file = file; }
  bool OnInitDialog() override;
  void OnOK() override;

 protected:
  [[nodiscard]] int32_t GetHelpTopic() const override { return kHelpTopic; }

 private:
  CFileEntity* m_file = nullptr;
};

class CProjectWideRenameDialog : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4104;
  static constexpr int kIgnoreCaseId = 4105;
  static constexpr int kProjectId = 4106;
  static constexpr int kReplaceId = 4107;
  static constexpr int kCriteriaGroupId = 4108;
  static constexpr int kSearchId = 4109;
  static constexpr int kHelpId = 9;
  static constexpr int32_t kHelpTopic = 1041;

  explicit CProjectWideRenameDialog(QWidget* parent);
  ~CProjectWideRenameDialog() override;

  void SetProject(CProjectEntity* project) { m_project = project; }
  [[nodiscard]] const CCoreString& GetSearchText() const { return m_searchText; }
  [[nodiscard]] const CCoreString& GetReplaceText() const { return m_replaceText; }
  [[nodiscard]] bool IsIgnoreCase() const { return m_ignoreCase; }
  [[nodiscard]] CChangeSet* GetChangeSet() const;

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  virtual void UpdateControls();

  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }
  [[nodiscard]] QPushButton* HelpButton() const { return m_help; }
  [[nodiscard]] QPushButton* SelectButton() const;
  [[nodiscard]] QLineEdit* SearchEdit() const { return m_searchEdit; }
  [[nodiscard]] QLineEdit* ReplaceEdit() const { return m_replaceEdit; }
  [[nodiscard]] QCheckBox* IgnoreCaseBox() const { return m_ignoreCaseBox; }

 private:
  void ReadFields();
  void DisableControls();

  std::unique_ptr<CAssociationControls> m_association;
  CGroupBox* m_criteriaGroup;
  CStaticField* m_projectField;
  QLineEdit* m_searchEdit;
  QLineEdit* m_replaceEdit;
  QCheckBox* m_ignoreCaseBox;
  QPushButton* m_ok;
  QPushButton* m_cancel;
  QPushButton* m_help;
  CCoreString m_searchText;
  CCoreString m_replaceText;
  bool m_ignoreCase = true;
  CProjectEntity* m_project = nullptr;
};
