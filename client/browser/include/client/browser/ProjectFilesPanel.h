#pragma once
// CProjectFilesPanel: the "Projects and Files" pane of the main display
// (6170). It takes the project view and the file view into its
// CProjectFilesControl while it is open, shows toolbar 7029 ("Project
// Files Toolbar") with the project and file commands, and sends each of
// them to the side used last: the file view for its eight commands while
// a file row was focused, else the project view; 6063 to the frame's
// external comparison and 9 to the help at 1117 whatever the side.
// Releasing or destroying the pane saves the splitter and gives the views
// back to the main display.
//
// Thread safety: GUI thread only.

#include <vector>

#include "client/app/ClientTaskPanelControlBase.h"
#include "client/browser/ProjectFilesControl.h"
#include "platform/gui/CommandTable.h"

class CProjectFilesPanel : public CClientTaskPanelControlBase {
  Q_OBJECT

 public:
  static constexpr int kToolBarId = 7029;
  static constexpr int kToolBarTitle = 8679;
  static constexpr int kHelpTopic = 1117;
  static constexpr int kCommandExternalComparison = 6063;

  CProjectFilesPanel();
  ~CProjectFilesPanel() override;

  // The toolbar's command ids in order, 0 for a separator.
  [[nodiscard]] static const std::vector<int>& ToolBarItems();
  // The ids the file view takes while it is the active side.
  [[nodiscard]] static bool IsFileSideCommand(int id);

  // --- CClientTaskPanelControlBase -------------------------------------------------
  bool CreateInDisplay() override;
  void ReleasePane() override;
  bool SetProjectSideActive() override;
  int SetFileSideActive() override;
  bool AttachViews() override;
  void DetachViews() override;
  bool FitToParent() override;

  [[nodiscard]] CProjectFilesControl& GetControl() { return m_control; }
  // The command's state and its run as the toolbar routes them.
  [[nodiscard]] CCommandState StateOf(int id) const;
  bool Execute(int id);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void AddCommands();
  // The table the command goes to now; null when none takes it.
  [[nodiscard]] CCommandTable* TargetOf(int id) const;

  CProjectFilesControl m_control;
  bool m_created = false;
};
