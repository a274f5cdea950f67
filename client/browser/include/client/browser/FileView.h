#pragma once
// CFileView: the right-hand view of the main window (view 131). It lists
// the files of the project the project view made current under a band
// naming the project's working folder, and owns the fourteen file
// commands of the file menu, the pane's toolbar and the file pop-up menu,
// each with its rule in the view's command table.
//
// The project view tells it what to show (fileProjectChanged, fileToSelect,
// connected by Initialize); the projects-and-files pane forwards the file
// commands to it while the file side is active, and the view makes that
// side active when the list's focused row changes or a file is selected.
//
// Requests: a command asks its questions on the GUI thread; its server
// calls run as requests of the runner (the list's own, or the view's), and
// the rows, the band and the tree images change in the completions.
//
// Thread safety: GUI thread, except MoveFile, which the move dialog calls
// on the request thread.

#include <QPointer>
#include <cstdint>
#include <memory>

#include "client/app/BaseView.h"
#include "client/browser/FileListControl.h"
#include "client/browser/MoveDialogs.h"
#include "platform/gui/CommandTable.h"

class CFileEntity;
class CFileViewCurrentFolderWindow;
class CProjectEntity;
class CProjectView;

class CFileView : public CBaseView, public CFileListControlOwner, public IFileMover {
  Q_OBJECT

 public:
  static constexpr int kCommandGetLatest = 6111;
  static constexpr int kCommandCheckOut = 6043;
  static constexpr int kCommandCheckOutModified = 6044;
  static constexpr int kCommandCheckIn = 6042;
  static constexpr int kCommandUndoCheckOut = 6200;
  static constexpr int kCommandDelete = 6060;
  static constexpr int kCommandRename = 6179;
  static constexpr int kCommandMove = 6165;
  static constexpr int kCommandHistory = 6190;
  static constexpr int kCommandLocalDifferences = 6188;
  static constexpr int kCommandViewFile = 6203;
  static constexpr int kCommandEditFile = 6062;
  static constexpr int kCommandProperties = 6177;
  static constexpr int kCommandHelp = 6191;
  static constexpr int kBandHeight = 25;

  CFileView();
  ~CFileView() override;

  // --- CBaseView ---------------------------------------------------------------
  // The band (made anew) and the list created; the project view's signals
  // connected. True.
  bool Initialize() override;
  // The rows and the band emptied and the project forgotten.
  void Clear() override;

  // With the wait cursor: Clear, then, for the current project, the band's
  // text and one row for each file that is not deleted. True when a row
  // was added. Nothing is sent: the project view loaded the project.
  virtual bool LoadFiles();
  // The working folder checked again and every row refreshed.
  virtual bool RefreshStates();
  void ResetList();
  // The band's text; false without a band.
  bool SetFolderText(const QString& text);
  // The file's row selected and the file side made active; false without
  // file or current project, or when it is not listed.
  bool SelectFile(const CFileEntity* file);

  [[nodiscard]] CProjectEntity* GetCurrentProject() const { return m_project; }
  void SetCurrentProject(CProjectEntity* project) { m_project = project; }
  [[nodiscard]] CFileListControl& GetList() { return m_list; }
  [[nodiscard]] CFileViewCurrentFolderWindow* GetBand() const { return m_band.get(); }
  // The band's text for project: " Working Folder: %s" with the effective
  // folder, or "< No Working Folder Assigned >" in its place.
  [[nodiscard]] static QString FolderText(const CProjectEntity* project);

  // --- the rules the file status search shares -----------------------------------
  [[nodiscard]] bool HasFullAccess() const;
  [[nodiscard]] bool IsProjectWritable() const;
  [[nodiscard]] static bool IsProjectWritable(const CProjectEntity* project, const CProjectView* view);

  // --- IFileMover ----------------------------------------------------------------
  // 3 without frame or an argument, else the data manager's MoveFile.
  int32_t MoveFile(CFileEntity* file, CProjectEntity* target) override;

  // --- CFileListControlOwner ---------------------------------------------------------
  void OnFileSideFocused(int32_t row) override;

  // --- commands and their rules -----------------------------------------------------
  void OnGetLatestVersion();
  void OnCheckOut();
  void OnCheckOutAllModified();
  void OnCheckIn();
  void OnUndoCheckOut();
  void OnDelete();
  void OnRename();
  void OnMove();
  void OnShowHistory();
  void OnShowLocalDifferences();
  void OnViewFile();
  void OnEditFile();
  void OnProperties();
  [[nodiscard]] CCommandState RuleOf(int id) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void AddCommands();
  void LayOut();
  void ClearRows();
  [[nodiscard]] CProjectView* ProjectView() const;
  // The tree images of the current project and its ancestors after their
  // totals were fetched again, and the version cache's control file
  // written.
  void AfterCommand();
  // The list command's done: AfterCommand.
  [[nodiscard]] CFileListControl::Done AfterCommandDone();
  int Report(int32_t id, const QString& name, uint32_t type);

  CProjectEntity* m_project = nullptr;
  CFileListControl m_list;
  std::unique_ptr<CFileViewCurrentFolderWindow> m_band;
  QWidget* m_listHost = nullptr;
  bool m_connected = false;
};
