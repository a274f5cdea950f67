#pragma once
// What the frame builds through the program: the two views, the panes of
// the task panel by command id (6170 projects and files; 6032, 6028, 6030
// the change-set panes; 6154 the Veltmark item activity pane), the
// loading of the colour profiles, the windows that commands run, and the
// services of the comparison and change-set windows (owned by the factory,
// borrowed by the frame).
// QVClient's main fills it with the windows that exist; each answer is
// null (or false) for what does not, and the frame runs without it.
//
// Thread safety: GUI thread only.

#include <cstdint>
#include <memory>

#include "client/app/BaseView.h"
#include "client/app/ChangeSetSelection.h"
#include "client/app/ClientCommandDialog.h"
#include "client/app/ComparisonLauncher.h"
#include "client/app/ProjectComparisonWindows.h"
#include "client/app/ProjectMergeWindows.h"
#include "gui/TaskPanelControlContainer.h"

class CMainFrame;
class COptions;

class CClientWindowFactory {
 public:
  virtual ~CClientWindowFactory() = default;

  [[nodiscard]] virtual std::unique_ptr<CBaseView> CreateProjectView(CMainFrame& /*frame*/) { return nullptr; }
  [[nodiscard]] virtual std::unique_ptr<CBaseView> CreateFileView(CMainFrame& /*frame*/) { return nullptr; }
  // The pane of command id; null when there is none.
  [[nodiscard]] virtual std::unique_ptr<CTaskPanelControlBase> CreatePane(int /*commandId*/, CMainFrame& /*frame*/) {
    return nullptr;
  }
  // Loads the colour profiles from options; false when there are none to
  // load.
  virtual bool LoadColorProfiles(COptions& /*options*/) { return false; }
  [[nodiscard]] virtual CComparisonLauncher* GetComparisonLauncher() { return nullptr; }
  [[nodiscard]] virtual CProjectComparisonWindows* GetProjectComparisonWindows() { return nullptr; }
  [[nodiscard]] virtual CProjectMergeWindows* GetProjectMergeWindows() { return nullptr; }
  [[nodiscard]] virtual CChangeSetSelection* GetChangeSetSelection() { return nullptr; }
  // The window that command id runs (6050: the colour profiles; 6187:
  // the branch history of the project view's selected project); null
  // while there is none.
  [[nodiscard]] virtual CClientCommandDialog* GetCommandDialog(int /*commandId*/) { return nullptr; }
  // Runs the Veltmark item activity window modally for item; false when
  // there is none (or it did not run).
  virtual bool RunWorkItemActivity(CMainFrame& /*frame*/, int64_t /*item*/) { return false; }
};
