#pragma once
// The base of the client's two views, the project view and the file view:
// each reaches the main frame, its data manager and the other view through
// it, shows the wait cursor while busy, hands its keys to the frame's
// shortcut table and sends Refresh (6178, F5) to the frame. The views'
// own operations that the frame calls are declared here as hooks, empty or
// false in the base; the project view and the file view fill them.
//
// Every accessor answers null or false while the view has no frame.
//
// Thread safety: GUI thread only.

#include <QWidget>
#include <cstdint>
#include <memory>

class CClientDataManager;
class CClientTaskPanelControlBase;
class CCommandTable;
class CEventNotify;
class CMainFrame;
class CProjectEntity;

class CBaseView : public QWidget {
  Q_OBJECT

 public:
  CBaseView();
  ~CBaseView() override;

  [[nodiscard]] CMainFrame* GetFrame() const { return m_frame; }
  void SetFrame(CMainFrame* frame) { m_frame = frame; }
  // While busy the view shows the wait cursor.
  void SetBusy(bool busy);
  [[nodiscard]] bool IsBusy() const { return m_busy; }

  [[nodiscard]] CClientDataManager* GetDataManager() const;
  [[nodiscard]] CBaseView* GetProjectView() const;
  [[nodiscard]] CBaseView* GetFileView() const;
  [[nodiscard]] bool AreFrameCommandsEnabled() const;
  // Logged in, a current database, and that database not blocked.
  [[nodiscard]] bool IsCurrentDatabaseAvailable() const;
  // The project view refreshes the state shown for the file view's project
  // and its ancestors. Always false.
  bool RefreshProjectTreeState();
  // The view's command table (6178 sends Refresh to the frame); the views
  // add their own commands to it.
  [[nodiscard]] CCommandTable& Commands() { return *m_commands; }
  // The pane that holds the view while it is open; null otherwise.
  [[nodiscard]] CClientTaskPanelControlBase* GetHostingPane() const { return m_hostingPane; }
  void SetHostingPane(CClientTaskPanelControlBase* pane) { m_hostingPane = pane; }

  // --- the project view's operations --------------------------------------
  // Empties the tree and shows its placeholder.
  virtual void ClearTree() {}
  // Rebuilds the tree from the data manager's databases; true when built.
  virtual bool ReloadDisplay() { return false; }
  virtual bool RemoveDatabaseEntry(int64_t /*databaseId*/) { return false; }
  virtual bool SelectCurrentDatabaseEntry() { return false; }
  // Makes the first online database current (through the request runner)
  // and selects it in the tree.
  virtual bool SelectFirstOnlineDatabase() { return false; }
  virtual bool EnsureProjectVisible(CProjectEntity* /*project*/) { return false; }
  virtual bool SelectProject(CProjectEntity* /*project*/) { return false; }
  // The project selected in the tree; null when none.
  [[nodiscard]] virtual CProjectEntity* GetSelectedProject() const { return nullptr; }
  // The state images of the shown files and of the file view's project and
  // its ancestors brought up to date; nothing is sent.
  virtual bool RefreshFileViewStates() { return false; }
  virtual bool RefreshProjectState() { return false; }
  // The tree's input flag.
  [[nodiscard]] virtual bool IsInputEnabled() const { return true; }
  virtual void EnableInput(bool /*enable*/) {}
  // The progress indicator of long operations (one per view).
  virtual bool BeginProgress(int32_t /*titleId*/, CEventNotify* /*event*/, QWidget* /*parent*/) { return false; }
  virtual bool EndProgress() { return false; }
  virtual bool HideProgress() { return false; }
  virtual void SetProgressRange(int32_t /*count*/) {}
  virtual void SetProgressPosition(int32_t /*step*/) {}
  virtual void SetProgressPercent(int32_t /*percent*/) {}
  virtual void SetProgressText(int32_t /*stringId*/) {}
  virtual void SetProgressDetailById(int32_t /*stringId*/) {}

  // --- the file view's operations -----------------------------------------
  virtual bool Initialize() { return false; }
  // Empties the file list.
  virtual void Clear() {}

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  CMainFrame* m_frame = nullptr;
  CClientTaskPanelControlBase* m_hostingPane = nullptr;
  bool m_busy = false;
  std::unique_ptr<CCommandTable> m_commands;
};
