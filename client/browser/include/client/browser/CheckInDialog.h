#pragma once
// CCheckInDialog: the description of a check-in and, where the database
// wants one, the change set (or Veltmark work item) it is associated with.
// Dialog 4029 serves the check-in of files (the file list), 4030 that of a
// project tree (the project view), where check box 3104 also asks whether
// Add New runs after the check-in (option 96). The caller builds it on the
// stack, sets the frame, the project, for one file the file, and the
// caption id, runs it through the prompts and reads it after IDOK.
//
// "&Check In" is enabled only while connected, with a change set chosen
// where one is required, and, with global option 66, with a description.
// While OK or Cancel runs every button is disabled. The description edit
// takes Return.
//
// Thread safety: GUI thread only.

#include <QString>

#include "client/app/ClientNonResizableDialog.h"
#include "foundation/CoreString.h"
#include "gui/GroupBox.h"

class CChangeSet;
class CFileEntity;
class CProjectEntity;
class CStaticField;
class QCheckBox;
class QPlainTextEdit;
class QPushButton;

class CCheckInDialog : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kFilesTemplate = 4029;
  static constexpr int kProjectTemplate = 4030;
  static constexpr int kCaptionFile = 8147;
  static constexpr int kCaptionSelectedFiles = 8152;
  static constexpr int kCaptionProject = 8153;
  static constexpr int kHelpId = 9;
  static constexpr int kAddNewId = 3104;
  static constexpr int kDescriptionId = 3105;
  static constexpr int kGroupId = 3158;
  static constexpr int kAssociationId = 3159;
  static constexpr int kSelectId = 3160;

  // templateId: 4029 (files) or 4030 (a project).
  explicit CCheckInDialog(int templateId = kProjectTemplate, QWidget* parent = nullptr);
  ~CCheckInDialog() override;

  void SetProject(CProjectEntity* project) { m_project = project; }
  void SetFile(const CFileEntity* file) { m_file = file; }
  void SetCaptionId(int id) { m_captionId = id; }
  void SetComment(CCoreString text) { m_comment = std::move(text); }

  // After IDOK.
  [[nodiscard]] const CCoreString& GetComment() const { return m_comment; }
  [[nodiscard]] CChangeSet* GetChangeSet() const { return m_changeSet; }
  [[nodiscard]] bool GetAddNewAfterCheckIn() const { return m_addNew; }
  // The help context of this dialog and caption: 1020, 1036 or 1022.
  [[nodiscard]] int HelpContext() const;

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  bool HandleDialogKey(QWidget* target, QKeyEvent& key) override;
  // The enabling rules, run after opening, each edit and each choice.
  void UpdateControls();
  // Button 3160: the frame lets the user choose the association.
  void OnSelectChangeSet();

  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }
  [[nodiscard]] QPushButton* CancelButton() const { return m_cancel; }
  [[nodiscard]] QPushButton* HelpButton() const { return m_help; }
  [[nodiscard]] QPushButton* SelectButton() const { return m_select; }
  [[nodiscard]] QCheckBox* AddNewBox() const { return m_addNewBox; }
  [[nodiscard]] QPlainTextEdit* DescriptionEdit() const { return m_description; }
  [[nodiscard]] CStaticField* AssociationField() const { return m_association; }

 private:
  void DisableButtons();

  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
  QPushButton* m_help = nullptr;
  QPushButton* m_select = nullptr;
  CGroupBox m_group;
  QCheckBox* m_addNewBox = nullptr;
  CStaticField* m_association = nullptr;
  QPlainTextEdit* m_description = nullptr;
  CCoreString m_comment;
  CChangeSet* m_changeSet = nullptr;
  int m_captionId = kCaptionProject;
  int m_templateId;
  CProjectEntity* m_project = nullptr;
  const CFileEntity* m_file = nullptr;
  bool m_addNew = false;
};
