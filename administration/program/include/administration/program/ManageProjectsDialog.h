#pragma once
// CManageProjectsDialog: "Manage Projects", the system tree with the
// projects of every database, from which the administrator undoes every
// check-out of a project or cancels its active merge (toolbar 5005, pop-up
// "ManageProjectsPopup" of menu 5009, F5 in the tree). Opened by the
// frame's command 4032 without the editing lock; the frame's refresh
// repaints its tree. After a command, also a refused one, and on F5 the
// tree is rebuilt and opened again down to the project that was current,
// so that the marks shown are the servers'.
//
// CManageProjectsDialogDisplay is its tree: the system tree with project
// loading, a border and no dragging, where a project with files checked
// out or an active merge is marked.
//
// Thread safety: GUI thread only; requests run on the frame's request
// thread.

#include <QPoint>
#include <cstdint>
#include <functional>
#include <vector>

#include "administration/program/AdminResizableDialog.h"
#include "administration/program/SystemViewDisplay.h"

class CAdminDataProject;
class CCommandTable;
class CManageProjectsDialog;
class QContextMenuEvent;

inline constexpr int kCommandManageProjects = 4032;
inline constexpr int kCommandCancelMerge = 4033;
inline constexpr int kCommandUndoAllCheckouts = 4034;
inline constexpr int kManageProjectsToolBar = 5005;
inline constexpr int kManageProjectsToolBarNormal = 1012;
inline constexpr int kManageProjectsToolBarHot = 1013;
inline constexpr int kManageProjectsToolBarDisabled = 1014;
// The key of option 80 and the window position.
inline constexpr int32_t kManageProjectsLayoutKey = 4;
inline constexpr int32_t kManageProjectsPlacement = 81;

class CManageProjectsDialogDisplay : public CSystemViewDisplay {
 public:
  explicit CManageProjectsDialogDisplay(CManageProjectsDialog* dialog);

  [[nodiscard]] bool IsEntryMarked(CSystemViewDisplayEntry* entry) const override;
  [[nodiscard]] bool IsMarkedByDisplay() const override { return true; }

  void OnEntryClicked(CBaseTreeControlEntry* entry) override;
  void OnEntryRightClicked(CBaseTreeControlEntry* entry, const QPoint& globalPoint) override;
  void OnDeleteKey() override {}
  // F5 refreshes keeping the place; other keys go to the base.
  void OnKeyDown(QKeyEvent& event) override;

 private:
  CManageProjectsDialog* m_dialog;
};

class CManageProjectsDialog : public CAdminResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 3028;
  static constexpr int32_t kHelpTopic = 1019;

  explicit CManageProjectsDialog(CMainFrame* frame, QWidget* parent = nullptr);
  ~CManageProjectsDialog() override;

  bool OnInitDialog() override;
  void OnCancel() override;
  void OnResized() override { LayoutTree(); }

  // --- commands ----------------------------------------------------------------------------
  void OnUndoAllCheckouts();
  void OnCancelMerge();
  // Rebuilds the tree and opens it down to the current entry again; done,
  // when given, runs once that is over.
  void RefreshKeepingPlace(std::function<void()> done = {});

  // --- the tree's hooks --------------------------------------------------------------------
  virtual void OnTreeSelectionChanged() { UpdateCommandStates(); }
  virtual void OnTreeRightClick(const QPoint& global);
  virtual void UpdateCommandStates();
  // The tree fills the layout with 12-pixel margins.
  virtual void LayoutTree();
  // Empties the tree and rebuilds it; done runs after the entries are in.
  virtual void ReloadTree(std::function<void()> done = {});

  [[nodiscard]] CManageProjectsDialogDisplay& Tree() { return *m_tree; }
  [[nodiscard]] CCommandTable* Commands() const { return GetCommandTarget(); }
  // The current entry's project record; null when it is no project.
  [[nodiscard]] CAdminDataProject* CurrentProject() const;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  struct CPlace {
    int64_t cp = -1;
    int64_t ds = -1;
    int64_t db = -1;
    // From the top-level project down to the current one.
    std::vector<int64_t> projects;
  };
  // One of the two project commands: asks question, sends by request, says
  // failure when it is refused, then refreshes keeping the place.
  void RunProjectCommand(int32_t question, int32_t failure,
                         std::function<bool(CMainFrame&, int32_t, int32_t, int64_t, int64_t)> request);
  void AddCommands();
  [[nodiscard]] CPlace CurrentPlace() const;
  // Opens the tree down to place from parent, project by project.
  void OpenProjects(CSystemViewDisplayEntry* parent, std::vector<int64_t> projects, size_t next,
                    std::function<void()> done);

  QWidget* m_treeHost = nullptr;
  CManageProjectsDialogDisplay* m_tree = nullptr;
  bool m_closed = false;
};

// Command 4032 of frame opens Manage Projects.
void InstallManageProjectsCommand(CMainFrame& frame);
