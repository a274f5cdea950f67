/*
 * Hosts the project and file views in one pane, under a toolbar that serves both. The pane does
 * little of the commands' work itself: a click goes to Execute, which checks StateOf and then
 * passes the id to the command table of whichever side is active. Changing sides therefore changes
 * which buttons are enabled. CreateInDisplay builds the pane once and borrows the views from the
 * main frame; ReleasePane gives them back and saves the splitter position.
 */
#include "client/browser/ProjectFilesPanel.h"

#include <QAction>
#include <QResizeEvent>
#include <algorithm>

#include "client/app/BaseView.h"
#include "client/app/ClientCommandDialog.h"
#include "client/app/ClientStrings.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/MainFrame.h"
#include "client/browser/BrowserPictures.h"
#include "client/browser/BrowserStrings.h"
#include "client/browser/FileListControl.h"
#include "platform/gui/CommandResources.h"
#include "gui/GuiText.h"

namespace {

// The toolbar ids that may reach the file view. While the file side is active, other ids that go
// through TargetOf are disabled, even if the file view's table contains them. A new button meant
// for files has to be added here as well as to ToolBarItems.
constexpr int kFileSideCommands[] = {6042, 6043, 6044, 6111, 6165, 6188, 6190, 6200};

// Runs from the constructor, so strings, pictures, menus and the toolbar layout are registered
// before CreateInDisplay uses them. The flag limits this to the first panel in the process.
void RegisterResources() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  RegisterBrowserStrings();
  (void)RegisterBrowserPictures();
  CFileListControl::RegisterMenus();
  CCommandResources::RegisterToolBar(CProjectFilesPanel::kToolBarId, CProjectFilesPanel::ToolBarItems());
}

}  // namespace

const std::vector<int>& CProjectFilesPanel::ToolBarItems() {
  // Order here is button order, and 0 marks a gap between groups. AddCommands walks the same list,
  // so adding an id gives it both a button and a command.
  static const std::vector<int> items = {6056, 6000, 6008, 0,    6184, 6057, 0,    6055, 6054, 0,    6111, 6043, 6042,
                                         6200, 0,    6044, 6201, 0,    6190, 6051, 6187, 0,    6197, 6183, 6052, 6202,
                                         0,    6115, 6116, 6117, 6192, 0,    6112, 0,    6188, 6189, 0,    6166, 6165,
                                         0,    6110, 6109, 6105, 0,    6063, 0,    kHelpCommandId};
  return items;
}

bool CProjectFilesPanel::IsFileSideCommand(int id) {
  return std::find(std::begin(kFileSideCommands), std::end(kFileSideCommands), id) != std::end(kFileSideCommands);
}

CProjectFilesPanel::CProjectFilesPanel() {
  RegisterResources();
  setObjectName(QStringLiteral("CProjectFilesPanel"));
  m_control.SetOwnerPane(this);
}

CProjectFilesPanel::~CProjectFilesPanel() {
  (void)m_control.SavePosition();
  DetachViews();
}

bool CProjectFilesPanel::CreateInDisplay() {
  if (m_created) return true;
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr) return false;
  // Set before the building steps, so a repeat call returns true without adding anything twice. A
  // call without a main frame fails earlier and can be tried again. The control is created before
  // the views are attached because they become its children, and LayOut comes after that because
  // it refuses to run without both views.
  m_created = true;
  AddCommands();
  (void)CreateToolBar(kToolBarTitle, kToolBarId, kPictureProjectFilesToolBarNormal, kPictureProjectFilesToolBarHot,
                      kPictureProjectFilesToolBarDisabled, 0, 20);
  m_control.SetOwnerFrame(frame);
  (void)m_control.CreateInParent(this, CProjectFilesControl::kDefaultControlId);
  (void)AttachViews();
  (void)m_control.FitToParent();
  (void)m_control.LayOut();
  show();
  (void)frame->RefreshStatusUserAndDatabase();
  return true;
}

// m_created stays set, so a later CreateInDisplay returns early and does not fetch the views
// again; AttachViews does that.
void CProjectFilesPanel::ReleasePane() {
  DetachViews();
  (void)m_control.SavePosition();
}

bool CProjectFilesPanel::SetProjectSideActive() {
  m_control.SetActiveSide(CProjectFilesControl::kSideProjects);
  // The enabled state of most buttons depends on the active side, so the commands are refreshed as
  // soon as it changes.
  if (CCommandTable* table = GetCommandTarget()) table->UpdateAll();
  return true;
}

int CProjectFilesPanel::SetFileSideActive() {
  m_control.SetActiveSide(CProjectFilesControl::kSideFiles);
  if (CCommandTable* table = GetCommandTarget()) table->UpdateAll();
  return 1;
}

bool CProjectFilesPanel::AttachViews() {
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr) return false;
  // The result says whether a view was newly taken. It is false when both are already attached,
  // though the layout is still refreshed.
  const bool taken = m_control.AttachViews(frame->GetProjectView(), frame->GetFileView());
  (void)m_control.LayOut();
  return taken;
}

void CProjectFilesPanel::DetachViews() { m_control.DetachViews(); }

bool CProjectFilesPanel::FitToParent() {
  const bool fitted = CClientTaskPanelControlBase::FitToParent();
  (void)m_control.FitToParent();
  return fitted;
}

void CProjectFilesPanel::resizeEvent(QResizeEvent* event) {
  CClientTaskPanelControlBase::resizeEvent(event);
  (void)m_control.FitToParent();
}

// --- the toolbar's commands ----------------------------------------------------------------------

CCommandTable* CProjectFilesPanel::TargetOf(int id) const {
  CMainFrame* frame = GetMainFrame();
  CBaseView* projects = m_control.GetProjectView();
  CBaseView* files = m_control.GetFileView();
  // Both views are required, whichever side is active; until then the view commands stay disabled.
  if (frame == nullptr || projects == nullptr || files == nullptr) return nullptr;
  CBaseView* side = m_control.GetActiveSide() == CProjectFilesControl::kSideFiles ? files : projects;
  // With the file side active, 6111 is looked up in the file view's table, while 6056 stops here
  // and its button is disabled.
  if (side == files && !IsFileSideCommand(id)) return nullptr;
  return side->Commands().Contains(id) ? &side->Commands() : nullptr;
}

// Decides in three steps: help needs just a main frame, external comparison is answered by the
// frame or its dialog factory, and the rest depends on the active view. An id without a target is
// reported as disabled, not as an error.
CCommandState CProjectFilesPanel::StateOf(int id) const {
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr) return {false, false};
  if (id == kHelpCommandId) return {true, false};
  if (id == kCommandExternalComparison) {
    if (frame->GetCommandTable()->Contains(id)) return frame->GetCommandTable()->StateOf(id);
    CClientWindowFactory* factory = frame->GetWindowFactory();
    return {frame->AreFrameCommandsEnabled() && factory != nullptr && factory->GetCommandDialog(id) != nullptr,
            false};
  }
  CCommandTable* table = TargetOf(id);
  return table != nullptr ? table->StateOf(id) : CCommandState{false, false};
}

bool CProjectFilesPanel::Execute(int id) {
  CMainFrame* frame = GetMainFrame();
  // The state is checked again at the moment of execution, so a command that has become
  // unavailable since its button was last refreshed does not run.
  if (frame == nullptr || !StateOf(id).enabled) return false;
  if (id == kHelpCommandId) {
    (void)frame->ShowHelpTopic(kHelpTopic);
    update();
    return true;
  }
  if (id == kCommandExternalComparison) {
    if (frame->GetCommandTable()->Contains(id)) return frame->GetCommandTable()->Execute(id);
    // The factory needs no null check: StateOf has just reported the command enabled, which on
    // this path requires a factory and a dialog.
    CClientCommandDialog* dialog = frame->GetWindowFactory()->GetCommandDialog(id);
    return dialog != nullptr && dialog->Run(*frame) >= 0;
  }
  CCommandTable* table = TargetOf(id);
  return table != nullptr && table->Execute(id);
}

void CProjectFilesPanel::AddCommands() {
  (void)CreateCommandTarget();
  CCommandTable* table = GetCommandTarget();
  for (const int id : ToolBarItems()) {
    // Skips the gaps, and ids that the table already holds.
    if (id == 0 || table->Contains(id)) continue;
    // The id is captured by value because the loop variable is gone when the action fires. Both
    // callbacks use this panel, so it must outlive the table's use of them.
    QAction* action = table->Add(
        id, [this, id] { (void)Execute(id); }, [this, id] { return StateOf(id); });
    QString caption = BrowserCaption(id);
    // Without a browser caption, the first line of the client text serves: "Open\nOpens the file"
    // would give "Open".
    if (caption.isEmpty()) caption = ToQString(ClientText(id)).section(QLatin1Char('\n'), 0, 0);
    action->setText(caption);
    action->setIconText(caption);
  }
}
