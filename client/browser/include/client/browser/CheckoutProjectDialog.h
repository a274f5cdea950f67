#pragma once
// CCheckoutProjectDialog (4031): confirms the check-out of a project tree
// and asks for the file pattern of the files to check out; it always
// opens with "*.*" and shows the project's name and effective working
// folder. The caller sets the frame and the project, runs it and reads the
// pattern after IDOK.
//
// Thread safety: GUI thread only.

#include "client/app/ClientNonResizableDialog.h"
#include "foundation/CoreString.h"

class CProjectEntity;
class CStaticField;
class QLineEdit;
class QPushButton;

class CCheckoutProjectDialog : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4031;
  static constexpr int kHelpId = 9;
  static constexpr int kHelpContext = 1023;
  static constexpr int kWorkingFolderId = 3106;
  static constexpr int kProjectId = 3107;
  static constexpr int kPatternId = 3108;

  explicit CCheckoutProjectDialog(QWidget* parent = nullptr);
  ~CCheckoutProjectDialog() override;

  void SetProject(const CProjectEntity* project) { m_project = project; }
  // After IDOK; empty until then.
  [[nodiscard]] const CCoreString& GetFilePattern() const { return m_pattern; }

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  [[nodiscard]] QLineEdit* PatternEdit() const { return m_edit; }
  [[nodiscard]] CStaticField* ProjectField() const { return m_projectField; }
  [[nodiscard]] CStaticField* WorkingFolderField() const { return m_folderField; }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }

 private:
  void DisableControls();

  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
  QPushButton* m_help = nullptr;
  QLineEdit* m_edit = nullptr;
  CStaticField* m_projectField = nullptr;
  CStaticField* m_folderField = nullptr;
  CCoreString m_pattern;
  const CProjectEntity* m_project = nullptr;
};
