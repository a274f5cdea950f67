#pragma once
// The move dialogs: "Move Project" (4092) moves a project under another
// project of its database or to the top level, "Move File" (4091) moves
// the selected files to another project. Both offer in a project picker
// only the projects that may receive the item, keep Move disabled until
// the choice makes sense and move themselves when Move is pressed: the
// project through the project tree's drop, the files one by one through
// the file mover (the file view). They report what the caller selects
// afterwards: the former parent's id, or the project the files went to.
//
// The server's move test (142) for each project a level offers, the
// loading of the levels and the moves (the project tree's drop, the file
// mover's calls) run on the request runner; the picker shows what they
// found in their completions.
//
// Thread safety: GUI thread, except what the picker's LoadLevel calls.

#include <QRect>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "client/app/ClientResizableDialog.h"
#include "client/browser/ProjectSelectControl.h"

class CFileEntity;
class CProjectEntity;
class CProjectView;
class CStaticField;
class QLabel;
class QListWidget;
class QPushButton;
class CMoveProjectDialog;

// Moves one file to a target project, with the data manager's result code
// (0 moved, 1 the name exists in the target). The file view implements it.
class IFileMover {
 public:
  virtual ~IFileMover() = default;
  virtual int32_t MoveFile(CFileEntity* file, CProjectEntity* target) = 0;
};

// The move dialogs' picker: a clicked level is filled by the dialog, so
// that its filter applies at every level.
class CMoveProjectSelectControl : public CProjectSelectControl {
 public:
  explicit CMoveProjectSelectControl(CMoveProjectDialog& dialog, QWidget* parent);
  bool PopulateChildren(CProjectSelectControlEntry* entry) override;

 protected:
  void LoadLevel(CProjectEntity* project) override;

 private:
  CMoveProjectDialog& m_dialog;
};

class CMoveProjectDialog : public CClientResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kProjectTemplateId = 4092;
  static constexpr int kFileTemplateId = 4091;
  static constexpr int kFilesFieldId = 3378;
  static constexpr int kProjectFieldId = 3379;
  static constexpr int kPlaceholderId = 3380;
  static constexpr int kParentLabelId = 3381;
  static constexpr int kPickerId = 3484;
  static constexpr int kHelpId = 9;
  static constexpr int32_t kProjectHelpTopic = 1028;
  static constexpr int32_t kFileHelpTopic = 1064;
  static constexpr int kMargin = 12;

  CMoveProjectDialog(CProjectView* view, int templateId, QWidget* parent = nullptr);
  ~CMoveProjectDialog() override;

  void SetProjectView(CProjectView* view) { m_view = view; }
  // The project to move; for the file dialog the files' current project.
  void SetProject(CProjectEntity* project) { m_project = project; }
  // The former parent's id after a move (-1 for none or the top level).
  [[nodiscard]] int64_t GetResultId() const { return m_resultId; }

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void SaveWindowPlacement() override;
  void RestoreWindowPlacement() override;
  void OnResized() override;

  virtual void DisableControls();
  virtual void UpdateMoveButton();
  virtual void PopulateTree();
  // Whether target is offered; the server's move test decides last.
  [[nodiscard]] virtual bool CanShowProject(CProjectEntity* target);
  [[nodiscard]] virtual bool IsValidTarget(CProjectEntity* target);
  virtual void StretchFields();
  virtual void PlaceTree();

  // The picker's filling: the path down to project opened level by level.
  void ExpandToProject(CProjectEntity* project);
  // On the request thread: the filter's server answers for project's
  // subprojects, kept for the GUI thread's CanShowProject.
  void PrepareLevel(CProjectEntity* project);
  // On the request thread: the answers for the levels PopulateTree builds
  // (the top level and the path down to the project).
  void PrepareOpening();

  [[nodiscard]] CMoveProjectSelectControl& Picker() { return *m_picker; }
  [[nodiscard]] QPushButton* MoveButton() const { return m_move; }
  [[nodiscard]] QPushButton* CloseButton() const { return m_close; }
  [[nodiscard]] QPushButton* HelpButton() const { return m_help; }
  [[nodiscard]] CStaticField* ProjectField() const { return m_projectField; }

 protected:
  [[nodiscard]] virtual int32_t GetPlacementOption() const;
  [[nodiscard]] virtual int32_t GetHelpTopic() const { return kProjectHelpTopic; }
  // The project that moves, which is never offered; the file dialog's
  // project is where the files are and stays shown.
  [[nodiscard]] virtual bool IsMovedProject(const CProjectEntity* project) const { return project == m_project; }
  // Whether the target passes the filter's server part (cached).
  [[nodiscard]] virtual bool AskServer(CProjectEntity* target);
  // Whether the filter asks the server at all.
  [[nodiscard]] virtual bool AsksServer() const { return true; }
  // PopulateTree's completion: the picker's first levels from the answers.
  void BuildTree();
  void AddProjectNode(CProjectEntity* project, CProjectSelectControlEntry* parent);
  void PopulateLevel(CProjectEntity* project);
  [[nodiscard]] CProjectSelectControlEntry* GetDatabaseEntry() const { return m_databaseEntry; }
  [[nodiscard]] CProjectView* GetProjectView() const { return m_view; }
  [[nodiscard]] CProjectEntity* GetProject() const { return m_project; }
  // The selected project; null when none or the database entry.
  [[nodiscard]] CProjectEntity* GetSelectedProject() const;

  CStaticField* m_projectField;
  QLabel* m_parentLabel;
  QListWidget* m_placeholder;
  QPushButton* m_move;
  QPushButton* m_close;
  QPushButton* m_help;

 private:
  std::unique_ptr<CMoveProjectSelectControl> m_picker;
  CProjectView* m_view;
  CProjectSelectControlEntry* m_databaseEntry = nullptr;
  CProjectEntity* m_project = nullptr;
  int64_t m_resultId = -1;
  // The server's answers by project id, filled on the request thread.
  std::map<int64_t, bool> m_allowed;
};

class CMoveFileDialog : public CMoveProjectDialog {
  Q_OBJECT

 public:
  static constexpr int32_t kStringMoveError = 8604;
  static constexpr int32_t kStringFileExists = 8605;
  static constexpr int32_t kStringConfirmMove = 8606;

  explicit CMoveFileDialog(CProjectView* view, QWidget* parent = nullptr);

  void SetFileMover(IFileMover* mover) { m_mover = mover; }
  void AddFile(CFileEntity* file) { m_files.push_back(file); }
  // The project the files went to; null when nothing was moved.
  [[nodiscard]] CProjectEntity* GetResultProject() const { return m_resultProject; }

  bool OnInitDialog() override;
  void OnOK() override;
  void DisableControls() override;
  void UpdateMoveButton() override;
  [[nodiscard]] bool CanShowProject(CProjectEntity* target) override;
  [[nodiscard]] bool IsValidTarget(CProjectEntity* target) override;
  void StretchFields() override;

  [[nodiscard]] CStaticField* FilesField() const { return m_filesField; }

 protected:
  [[nodiscard]] int32_t GetPlacementOption() const override;
  [[nodiscard]] int32_t GetHelpTopic() const override { return kFileHelpTopic; }
  [[nodiscard]] bool AskServer(CProjectEntity* /*target*/) override { return true; }
  [[nodiscard]] bool AsksServer() const override { return false; }
  [[nodiscard]] bool IsMovedProject(const CProjectEntity* /*project*/) const override { return false; }

 private:
  CStaticField* m_filesField;
  std::vector<CFileEntity*> m_files;
  IFileMover* m_mover = nullptr;
  CProjectEntity* m_resultProject = nullptr;
};
