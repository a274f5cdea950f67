/*
 * Builds the dockable change-set management pane and creates it, or one of its variants, for a
 * pane command. The pane holds a host control, which in turn holds the tree; the tree finds its
 * way back to the pane through the host control's owner pane. User operations are forwarded to the
 * command object, which works on that same tree and asks the pane for things such as the data
 * manager. Sizes travel inwards: the pane places the host control, whose own resize places the
 * tree. Owners must be set before the controls are created, because creation already fills the
 * tree.
 */
#include "client/history/ChangeSetManagementPanel.h"

#include <QCloseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>

#include "client/app/ClientDataManager.h"
#include "client/app/MainFrame.h"
#include "client/data/ChangeSet.h"
#include "client/history/ChangeSetActivityForPeriodPanel.h"
#include "client/history/ChangeSetActivityForUserPanel.h"
#include "client/history/ChangeSetManagementDialog.h"
#include "client/history/HistoryStrings.h"
#include "client/history/VeltmarkItemActivity.h"
#include "gui/GuiDrawing.h"
#include "gui/GuiText.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/CommandToolBar.h"

using Panel = CChangeSetManagementPanel;

// --- the tree and its host --------------------------------------------------------

CChangeSetManagementHost* CChangeSetManagementPanelDisplay::Host() const {
  // Null as long as the tree has no owner, so callers must allow for that.
  return m_owner != nullptr ? m_owner->GetOwnerPane() : nullptr;
}

CChangeSetManagementControl::CChangeSetManagementControl() : m_tree(nullptr) {}

CChangeSetManagementControl::~CChangeSetManagementControl() = default;

// The owner is set before CreateControl and RefillTree so that Host() can already answer while the
// tree is being filled.
bool CChangeSetManagementControl::CreateInParent(QWidget* parent, int id) {
  if (!CClientNativeDisplayControl::CreateInParent(parent, id)) return false;
  m_tree.SetOwner(this);
  // The tree is both a member and a Qt child. Members are destroyed before the QWidget base, so
  // the tree has left its parent by the time the parent deletes its remaining children.
  m_tree.setParent(this);
  m_tree.setObjectName(QString::number(kTreeId));
  // Starts without any area; resizeEvent gives the tree its real place.
  m_tree.setGeometry(0, 0, 0, 0);
  m_tree.show();
  (void)m_tree.CreateControl();
  (void)m_tree.RefillTree();
  return true;
}

void CChangeSetManagementControl::DrawBorder(QPainter& painter) {
  if (IsBorderDrawn()) (void)DrawWindowEdgesWithTopLine(painter, this, BorderColour());
}

void CChangeSetManagementControl::resizeEvent(QResizeEvent* event) {
  CClientNativeDisplayControl::resizeEvent(event);
  // A resize can arrive before the pane and the tree are attached, and then there is nothing to
  // place.
  if (m_ownerPane == nullptr || m_tree.parentWidget() != this) return;
  const CPixelRect display = DisplayRect();
  if (display.IsEmpty()) return;
  // Inside the border ring, which the control draws over its outer pixels.
  const QMargins ring = contentsMargins();
  // Painting is held back while the tree moves, so it does not draw at an intermediate state. The
  // update() at the end repaints the control's own border.
  m_tree.setUpdatesEnabled(false);
  // With a ring of 2 pixels on each side, a display area of 100 by 50 at 0,0 puts the tree at 2,2
  // with a size of 96 by 46. The lower limit of 0 covers areas smaller than the ring.
  m_tree.setGeometry(display.left + ring.left(), display.top + ring.top(),
                     std::max(0, display.Width() - ring.left() - ring.right()),
                     std::max(0, display.Height() - ring.top() - ring.bottom()));
  m_tree.setUpdatesEnabled(true);
  update();
}

// --- the pane ---------------------------------------------------------------------

CChangeSetManagementPanel::CChangeSetManagementPanel() : m_commands(*this, m_host.GetTree()) {
  // The strings, command resources and tool bar pictures are registered here because
  // CreateInParent builds a tool bar that uses them.
  RegisterHistoryStrings();
  CChangeSetManagementCommands::RegisterResources();
  (void)RegisterChangeSetToolBarPictures();
  setObjectName(QStringLiteral("CChangeSetManagementPanel"));
}

CChangeSetManagementPanel::~CChangeSetManagementPanel() = default;

// Without a parent or a main frame the pane exists but stays empty, and the base class's result is
// returned.
bool CChangeSetManagementPanel::CreateInParent(QWidget* parent, int id) {
  const bool created = CClientTaskPanelControlBase::CreateInParent(parent, id);
  if (!created || parent == nullptr || GetMainFrame() == nullptr) return created;
  return CreateContents();
}

Panel::CToolBarSpec CChangeSetManagementPanel::ToolBarSpec() const {
  return {CChangeSetManagementCommands::kToolBarId,
          CChangeSetManagementCommands::kToolBarTitle,
          CChangeSetManagementCommands::kToolBarNormal,
          CChangeSetManagementCommands::kToolBarHot,
          CChangeSetManagementCommands::kToolBarDisabled,
          {CChangeSetManagementCommands::kCommandAddCategory, CChangeSetManagementCommands::kCommandAddChangeSet,
           CChangeSetManagementCommands::kCommandEdit, CChangeSetManagementCommands::kCommandFind,
           CChangeSetManagementCommands::kCommandShowDifferences,
           CChangeSetManagementCommands::kCommandManageAssociations,
           CChangeSetManagementCommands::kCommandDeleteButton, CChangeSetManagementCommands::kCommandProperties}};
}

// The command target has to exist before the commands are added.
void CChangeSetManagementPanel::AddCommands() {
  (void)CreateCommandTarget();
  m_commands.AddCommands();
}

// The commands are added before the tool bar is made. If the bar cannot be created, title and
// captions are skipped, while the commands stay registered; CreateContents carries on without a
// bar.
bool CChangeSetManagementPanel::CreatePaneToolBar() {
  AddCommands();
  const CToolBarSpec bar = ToolBarSpec();
  if (!CreateToolBar(bar.title, bar.toolBar, bar.normal, bar.hot, bar.disabled, 0, 20)) return false;
  if (GetToolBar() != nullptr) GetToolBar()->setWindowTitle(ToQString(HistoryText(bar.title)));
  for (const int id : bar.captioned) (void)SetToolbarButtonCaption(id);
  return true;
}

bool CChangeSetManagementPanel::CreateContents() {
  (void)CreatePaneToolBar();
  (void)UpdateLayout();
  // Frame and pane are handed over before the host control is created, since its creation fills
  // the tree, which reaches the pane through them.
  m_host.SetOwnerFrame(GetOwnerFrame());
  m_host.SetOwnerPane(this);
  (void)m_host.CreateInParent(this, kHostId);
  // The last target is restored before the refresh, so the refresh already runs with it in place.
  RestoreLastTarget();
  (void)RefreshDisplay();
  EnableControls();
  (void)LayoutDisplay();
  (void)UpdateToolBarStates();
  return true;
}

bool CChangeSetManagementPanel::LayoutDisplay() {
  const CPixelRect display = DisplayRect();
  // Before CreateInParent has parented the host control, or while the area is empty, only the tool
  // bar states are brought up to date.
  if (m_host.parentWidget() == this && !display.IsEmpty()) {
    // Inside the pane's frame ring, which its children keep off.
    m_host.setGeometry(display.ToQRect().intersected(contentsRect()));
    update();
    RepositionBars();
  }
  (void)UpdateToolBarStates();
  return true;
}

void CChangeSetManagementPanel::closeEvent(QCloseEvent* event) {
  // Saved before the base class handles the close, while the tree and its selection are still
  // there.
  SaveLastTarget();
  CClientTaskPanelControlBase::closeEvent(event);
}

void CChangeSetManagementPanel::resizeEvent(QResizeEvent* event) {
  CClientTaskPanelControlBase::resizeEvent(event);
  (void)LayoutDisplay();
}

// --- the shared operations ---

void Panel::DisableControls() { m_commands.DisableControls(); }

void Panel::EnableControls() { m_commands.EnableControls(); }

// This and the neighbouring forwards keep the behaviour in m_commands; the pane only supplies what
// depends on the host.
bool Panel::DeleteEntry(CChangeSetDisplayControlEntry* entry) { return m_commands.DeleteEntry(entry); }

void Panel::ShowContextMenu(CChangeSetDisplayControlEntry* entry, const QPoint& global) {
  m_commands.ShowContextMenu(entry, global);
}

bool Panel::OpenEntry(CChangeSetDisplayControlEntry* entry) { return m_commands.OpenEntry(entry); }

bool Panel::RefreshDisplay() { return m_commands.RefreshDisplay(); }

bool Panel::HandleDisplayKey(QKeyEvent& event) { return m_commands.HandleDisplayKey(event); }

CChangeSetCategory* Panel::FindCategoryById(int64_t id) { return m_commands.FindCategoryById(id); }

CChangeSet* Panel::FindChangeSetById(int64_t id) { return m_commands.FindChangeSetById(id); }

void Panel::RestoreLastTarget() { m_commands.RestoreLastTarget(); }

void Panel::SaveLastTarget() { m_commands.SaveLastTarget(); }

bool Panel::CanDeleteEntry(const CChangeSetDisplayControlEntry* entry) const {
  return CChangeSetManagementCommands::CanDeleteEntry(entry);
}

CDataManager* Panel::HostDataManager() const { return GetDataManager(); }

// ShowDifferences puts this name into its question about associated change sets; an empty result
// makes it skip the question.
CCoreString Panel::ChangeSetQuestionName(const CChangeSet* changeSet) const {
  return changeSet != nullptr ? changeSet->name : CCoreString();
}

// --- the factory ---

std::unique_ptr<CTaskPanelControlBase> CreateChangeSetPane(int commandId, CMainFrame& frame,
                                                           CTaskPanelControlContainer* host) {
  std::unique_ptr<CChangeSetManagementPanel> pane;
  // The variants are held through a pointer to the management pane, so they share its creation
  // path below. An unknown command yields null.
  switch (commandId) {
    case CChangeSetManagementPanel::kPaneCommand: pane = std::make_unique<CChangeSetManagementPanel>(); break;
    case CChangeSetActivityForPeriodPanel::kPaneCommand:
      pane = std::make_unique<CChangeSetActivityForPeriodPanel>();
      break;
    case CChangeSetActivityForUserPanel::kPaneCommand: pane = std::make_unique<CChangeSetActivityForUserPanel>(); break;
    case CManageVeltmarkItemActivityPanel::kPaneCommand:
      pane = std::make_unique<CManageVeltmarkItemActivityPanel>();
      break;
    default: return nullptr;
  }
  if (host == nullptr) return nullptr;
  // Frame and container come first because CreateInParent builds the contents only when it finds a
  // main frame.
  pane->SetOwnerFrame(&frame);
  pane->SetContainer(host);
  // On failure the unique_ptr destroys the half-built pane, and the caller receives null.
  if (!pane->CreateInParent(host, commandId)) return nullptr;
  return pane;
}
