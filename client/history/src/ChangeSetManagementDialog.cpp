#include "client/history/ChangeSetManagementDialog.h"

#include <QCloseEvent>
#include <algorithm>

#include "client/app/ClientDataManager.h"
#include "client/app/MainFrame.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/history/HistoryStrings.h"
#include "gui/GuiText.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/CommandToolBar.h"

using Dialog = CChangeSetManagementDialog;

namespace {

constexpr int kInitialWidth = 760;
constexpr int kInitialHeight = 380;
constexpr int kBottomMargin = 17;

}  // namespace

CChangeSetManagementHost* CChangeSetManagementDialogDisplay::Host() const { return m_owner; }

// --- the window -----------------------------------------------------------------

CChangeSetManagementDialog::CChangeSetManagementDialog(int templateId, QWidget* parent)
    : CClientResizableDialog(parent, templateId), m_tree(this), m_commands(*this, m_tree) {
  RegisterHistoryStrings();
  CChangeSetManagementCommands::RegisterResources();
  (void)RegisterChangeSetToolBarPictures();
  setObjectName(QStringLiteral("CChangeSetManagementDialog"));
  m_tree.setObjectName(QString::number(kTreeId));
  resize(kInitialWidth, kInitialHeight);
}

CChangeSetManagementDialog::~CChangeSetManagementDialog() = default;

bool CChangeSetManagementDialog::OnInitDialog() {
  if (!CClientResizableDialog::OnInitDialog()) return false;
  SetMinimumSize(width(), height());
  RestoreLastTarget();
  if (GetMainFrame() != nullptr) SetOptions(GetMainFrame()->GetClientOptions());
  (void)SetIcon(kIcon);
  (void)m_tree.CreateControl();
  (void)FillTree();
  EnableControls();
  const QString caption = InitialCaption();
  if (!caption.isEmpty()) setWindowTitle(caption);
  AddCommands();
  const CToolBarSpec bar = ToolBarSpec();
  (void)CreateToolBar(bar.title, bar.toolBar, bar.normal, bar.hot, bar.disabled, kBarPositionTop, 20);
  if (GetToolBar() != nullptr) GetToolBar()->setWindowTitle(ToQString(HistoryText(bar.title)));
  for (const int id : bar.captioned) (void)SetToolbarButtonCaption(id);
  (void)RestoreToolBarLayout(bar.layoutKey, bar.title);
  RestoreWindowPlacement();
  OnResized();
  Commands()->UpdateAll();
  return true;
}

Dialog::CToolBarSpec CChangeSetManagementDialog::ToolBarSpec() const {
  return {kToolBarId,
          kToolBarTitle,
          kToolBarLayoutKey,
          kToolBarNormal,
          kToolBarHot,
          kToolBarDisabled,
          CChangeSetManagementCommands::CaptionedButtons()};
}

bool CChangeSetManagementDialog::FillTree() { return m_tree.RefillTree(); }

QString CChangeSetManagementDialog::InitialCaption() const {
  if (Manager() == nullptr || Manager()->GetDatabaseInterface() == nullptr) return {};
  return ToQString(HistoryText(kStringManagementCaption));
}

int32_t CChangeSetManagementDialog::PlacementOption() const {
  return static_cast<int32_t>(EClientWindow::kChangeSetManagementDialog);
}

void CChangeSetManagementDialog::AddCommands() {
  (void)CreateCommandTarget();
  m_commands.AddCommands();
}

// --- placement and layout ---

void CChangeSetManagementDialog::SaveWindowPlacement() {
  if (GetMainFrame() == nullptr || isMinimized()) return;
  const QRect rect = geometry();
  (void)GetMainFrame()->SetClientWindowPosition(PlacementOption(), rect.left(), rect.top(), rect.width(), rect.height());
}

void CChangeSetManagementDialog::RestoreWindowPlacement() {
  int32_t left = 0;
  int32_t top = 0;
  int32_t w = 0;
  int32_t h = 0;
  if (GetMainFrame() != nullptr &&
      GetMainFrame()->GetClientWindowPosition(PlacementOption(), left, top, w, h) &&
      w > 0 && h > 0) {
    setGeometry(left, top, w, h);
    return;
  }
  // One pixel wider, so that the layout runs once.
  resize(width() + 1, height());
}

void CChangeSetManagementDialog::OnResized() { LayoutDisplay(); }

void CChangeSetManagementDialog::LayoutDisplay() {
  const CPixelRect area = GetLayoutRect();
  m_tree.setGeometry(area.left, area.top, std::max(0, area.right - area.left),
                     std::max(0, area.bottom - kBottomMargin - area.top));
}

void CChangeSetManagementDialog::closeEvent(QCloseEvent* event) {
  event->ignore();
  (void)SaveToolBarLayout(ToolBarSpec().layoutKey, ToolBarSpec().title);
  SaveLastTarget();
  AcceptAndClose();
}

// --- the shared operations ---

void Dialog::DisableControls() { m_commands.DisableControls(); }

void Dialog::EnableControls() { m_commands.EnableControls(); }

bool Dialog::DeleteEntry(CChangeSetDisplayControlEntry* entry) { return m_commands.DeleteEntry(entry); }

void Dialog::ShowContextMenu(CChangeSetDisplayControlEntry* entry, const QPoint& global) {
  m_commands.ShowContextMenu(entry, global);
}

bool Dialog::OpenEntry(CChangeSetDisplayControlEntry* entry) { return m_commands.OpenEntry(entry); }

bool Dialog::RefreshDisplay() { return m_commands.RefreshDisplay(); }

bool Dialog::HandleDisplayKey(QKeyEvent& event) { return m_commands.HandleDisplayKey(event); }

CChangeSetCategory* Dialog::FindCategoryById(int64_t id) { return m_commands.FindCategoryById(id); }

CChangeSet* Dialog::FindChangeSetById(int64_t id) { return m_commands.FindChangeSetById(id); }

void Dialog::RestoreLastTarget() {
  if (GetMainFrame() == nullptr) return;
  m_commands.RestoreLastTarget();
  m_tree.SetOwner(this);
}

void Dialog::SaveLastTarget() { m_commands.SaveLastTarget(); }

bool Dialog::CanDeleteEntry(const CChangeSetDisplayControlEntry* entry) const {
  return CChangeSetManagementCommands::CanDeleteEntry(entry);
}

CDataManager* Dialog::HostDataManager() const { return GetDataManager(); }
