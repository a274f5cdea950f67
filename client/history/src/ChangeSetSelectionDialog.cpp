#include "client/history/ChangeSetSelectionDialog.h"

#include <QPushButton>
#include <algorithm>

#include "client/app/ClientDataManager.h"
#include "client/app/MainFrame.h"
#include "client/data/ChangeSet.h"
#include "client/data/DataManager.h"
#include "client/history/ChangeSetDisplayControl.h"
#include "client/data/ClientInterfaceOptions.h"
#include "gui/GuiFunctions.h"
#include "platform/gui/DialogUnits.h"

// The tree reports its selection to the dialog.
class CChangeSetSelectionDialog::CTree : public CChangeSetDisplayControl {
 public:
  CTree(CChangeSetSelectionDialog* owner) : CChangeSetDisplayControl(owner), m_owner(owner) {}
  void OnEntrySelected(CChangeSetDisplayControlEntry* /*entry*/) override { m_owner->EnableControls(); }
  void OnSelChanged(QTreeWidgetItem* item) override {
    CChangeSetDisplayControl::OnSelChanged(item);
    m_owner->EnableControls();
  }
  void OnFillCompleted(bool /*result*/) override { m_owner->EnableControls(); }

 private:
  CChangeSetSelectionDialog* m_owner;
};

CChangeSetSelectionDialog::CChangeSetSelectionDialog(QWidget* parent, int templateId)
    : CClientResizableDialog(parent, templateId) {
  setObjectName(QStringLiteral("CChangeSetSelectionDialog"));
  setWindowTitle(QStringLiteral("Select Change Set"));
  SetTemplateSize(templateId == kTemplateId ? 350 : 252, 155);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  m_commands.AttachTo(this);
  m_commands.Add(kHelpCommandId, [this] {
    if (GetMainFrame() != nullptr) (void)GetMainFrame()->ShowHelpTopic(kHelpTopic);
  });
  m_tree = std::make_unique<CTree>(this);
  m_tree->setObjectName(QString::number(kTreeId));
  m_ok = MakeDialogButton(this, "&OK", kDialogOkId, units.Rect(0, 0, 50, 14));
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "Cancel", kDialogCancelId, units.Rect(0, 0, 50, 14));
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

CChangeSetSelectionDialog::~CChangeSetSelectionDialog() { m_tree.reset(); }

CChangeSetDisplayControl* CChangeSetSelectionDialog::GetTree() const { return m_tree.get(); }

bool CChangeSetSelectionDialog::RestoreLastTarget() {
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr) return false;
  const int64_t id = frame->GetClientOptions() != nullptr ? frame->GetClientOptions()->GetSelectedChangeSetId() : -1;
  const bool stored = id != -1;
  if (stored && m_dataManager != nullptr) {
    if (CChangeSet* found = m_dataManager->FindChangeSetById(id)) m_selected = found;
  }
  m_tree->SetDataManager(m_dataManager);
  m_tree->m_showActivities = false;
  m_tree->m_allowDrag = false;
  m_tree->m_changeSetToReveal = m_selected;
  return stored;
}

bool CChangeSetSelectionDialog::OnInitDialog() {
  const bool started = CClientResizableDialog::OnInitDialog();
  SetMinimumSize(width(), height());
  (void)RestoreLastTarget();
  (void)m_tree->CreateControl();
  m_tree->m_currentDatabaseOnly = true;
  (void)FillTree();
  EnableControls();
  RestoreWindowPlacement();
  OnResized();
  return started;
}

bool CChangeSetSelectionDialog::FillTree() { return m_tree->RefillTree(); }

int32_t CChangeSetSelectionDialog::PlacementOption() const {
  return static_cast<int32_t>(EClientWindow::kChangeSetSelectionDialog);
}

void CChangeSetSelectionDialog::EnableControls() {
  m_ok->setEnabled(false);
  m_cancel->setEnabled(true);
  const auto* selected = static_cast<const CChangeSetDisplayControlEntry*>(m_tree->GetSelectedEntry());
  m_ok->setEnabled(selected != nullptr && selected->GetKind() == kEntryChangeSet);
}

void CChangeSetSelectionDialog::OnOK() {
  m_tree->setEnabled(false);
  m_selected = nullptr;
  const auto* entry = static_cast<const CChangeSetDisplayControlEntry*>(m_tree->GetSelectedEntry());
  CMainFrame* frame = GetMainFrame();
  if (frame != nullptr && entry != nullptr && entry->GetKind() == kEntryChangeSet && entry->GetChangeSet() != nullptr) {
    m_selected = entry->GetChangeSet();
    if (frame->GetClientOptions() != nullptr) (void)frame->GetClientOptions()->SetSelectedChangeSetId(m_selected->GetEntityId());
  }
  AcceptAndClose();
}

void CChangeSetSelectionDialog::OnCancel() {
  m_selected = nullptr;
  hide();
  OnClosing();
  done(kDialogCancelId);
}

void CChangeSetSelectionDialog::SaveWindowPlacement() {
  if (GetMainFrame() == nullptr) return;
  const QRect rect = geometry();
  (void)GetMainFrame()->SetClientWindowPosition(PlacementOption(), rect.left(), rect.top(), rect.width(),
                                                rect.height());
}

void CChangeSetSelectionDialog::RestoreWindowPlacement() {
  int32_t left = 0;
  int32_t top = 0;
  int32_t w = 0;
  int32_t h = 0;
  if (GetMainFrame() != nullptr &&
      GetMainFrame()->GetClientWindowPosition(PlacementOption(), left, top, w, h)) {
    setGeometry(left, top, w, h);
    return;
  }
  // One pixel wider, so that the layout runs once.
  resize(width() + 1, height());
}

void CChangeSetSelectionDialog::LayoutDisplay() {
  if (m_tree == nullptr) return;
  const CPixelRect area = GetLayoutRect();
  const int bottom = area.bottom - 24 - m_ok->height();
  m_tree->setGeometry(area.left, area.top, area.right - area.left, std::max(0, bottom - area.top));
}

void CChangeSetSelectionDialog::OnResized() {
  if (m_tree == nullptr) return;
  LayoutDisplay();
  const CPixelRect area = GetLayoutRect();
  m_cancel->move(area.right - kEdgeGap - m_cancel->width(), area.bottom - kEdgeGap - m_cancel->height());
  m_ok->move(m_cancel->x() - kEdgeGap - m_ok->width(), m_cancel->y());
}
