/*
 * Lets the user pick one change set from the management tree, limited to the current database and
 * without activities. RestoreLastTarget prepares the tree and marks the change set to reveal,
 * EnableControls permits OK only on a change set, and OnOK or OnCancel settles the result. That
 * result is m_selected, which is null after a cancel, so callers must test it. OK also stores the
 * chosen id in the client options, from where the next dialog picks it up again.
 */
#include "client/history/ChangeSetSelectionDialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QPushButton>
#include <algorithm>
#include <memory>
#include <set>

#include "client/app/MainFrame.h"
#include "client/data/ChangeSet.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/DataManager.h"
#include "client/history/HistoryStrings.h"
#include "gui/ApplicationMainFrame.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/UserPrompts.h"

// The buttons are created at the origin with only their size settled; OnResized moves them into
// place. The template width is 350 for kTemplateId and 252 for any other template.
CChangeSetSelectionDialog::CChangeSetSelectionDialog(QWidget* parent, int templateId)
    : CChangeSetManagementDialog(templateId, parent) {
  setObjectName(QStringLiteral("CChangeSetSelectionDialog"));
  setWindowTitle(QStringLiteral("Select Change Set"));
  SetTemplateSize(templateId == kTemplateId ? 350 : 252, 155);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  m_ok = MakeDialogButton(this, "&OK", kDialogOkId, units.Rect(0, 0, 50, 14));
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "Cancel", kDialogCancelId, units.Rect(0, 0, 50, 14));
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

CChangeSetSelectionDialog::~CChangeSetSelectionDialog() = default;

// Sets up the tree for picking. An id stored in the options replaces m_selected only if the data
// manager still finds it; with -1 or an unknown id, m_selected keeps its value, which may be null,
// and is what the tree is told to reveal.
void CChangeSetSelectionDialog::RestoreLastTarget() {
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr) return;
  const int64_t id = frame->GetClientOptions() != nullptr ? frame->GetClientOptions()->GetSelectedChangeSetId() : -1;
  if (id != -1 && m_dataManager != nullptr) {
    if (CChangeSet* found = m_dataManager->FindChangeSetById(id)) m_selected = found;
  }
  CChangeSetManagementDialogDisplay* tree = GetTree();
  tree->SetDataManager(m_dataManager);
  tree->SetOwner(this);
  tree->m_showActivities = false;
  tree->m_allowDrag = false;
  tree->m_categoryToReveal = nullptr;
  tree->m_changeSetToReveal = m_selected;
}

bool CChangeSetSelectionDialog::OnInitDialog() {
  // Set before the base class initialises the dialog, so that a fill started from there already
  // honours it.
  GetTree()->m_currentDatabaseOnly = true;
  return CChangeSetManagementDialog::OnInitDialog();
}

// The hot and disabled pictures must keep the two ids directly after the normal one.
CChangeSetManagementDialog::CToolBarSpec CChangeSetSelectionDialog::ToolBarSpec() const {
  return {kSelectionToolBar,
          kSelectionToolBarTitle,
          kSelectionLayoutKey,
          kSelectionToolBarNormal,
          kSelectionToolBarNormal + 1,
          kSelectionToolBarNormal + 2,
          {kCommandAddCategory, kCommandAddChangeSet, kCommandEdit, kCommandFind, kCommandDeleteButton,
           kCommandProperties}};
}

bool CChangeSetSelectionDialog::FillTree() { return GetTree()->RefillTree(); }

QString CChangeSetSelectionDialog::InitialCaption() const {
  // Without a database the caption stays empty.
  if (m_dataManager == nullptr || m_dataManager->GetDatabaseInterface() == nullptr) return {};
  return ToQString(HistoryText(kStringSelectionCaption));
}

int32_t CChangeSetSelectionDialog::PlacementOption() const {
  return static_cast<int32_t>(EClientWindow::kChangeSetSelectionDialog);
}

// Runs after the base class so that its own settings win: Cancel is available in every state, and
// OK only on a change set. With a category selected, for example, OK stays disabled.
void CChangeSetSelectionDialog::EnableControls() {
  CChangeSetManagementDialog::EnableControls();
  m_ok->setEnabled(false);
  m_cancel->setEnabled(true);
  const CChangeSetDisplayControlEntry* selected = SelectedEntry();
  m_ok->setEnabled(selected != nullptr && selected->GetKind() == kEntryChangeSet);
}

// The controls are refreshed first so that the menu is built from current command states. The set
// then collects commands to disable on top of those states, by the kind of entry clicked; it never
// enables one.
void CChangeSetSelectionDialog::ShowContextMenu(CChangeSetDisplayControlEntry* entry, const QPoint& global) {
  EnableControls();
  CMainFrame* frame = GetMainFrame();
  if (entry == nullptr || frame == nullptr || Commands() == nullptr) return;
  std::unique_ptr<QMenu> menu(CCommandResources::BuildMenu(kMenuId, ContextPopup(), *Commands(), this));
  if (menu == nullptr) return;
  std::set<int> off;
  // When this is false the set stays empty and the menu keeps the states of its commands.
  if (DisablesByKind()) {
    switch (entry->GetKind()) {
      case kEntryDatabase:
        off = {kCommandAddCategory};
        break;
      case kEntryCategory:
        if (!CanAddCategory()) off.insert(kCommandAddCategory);
        if (!CanAddChangeSet()) off.insert(kCommandAddChangeSet);
        break;
      case kEntryChangeSet:
        off = {kCommandAddCategory, kCommandAddChangeSet};
        break;
      case kEntryActivity:
        off = {kCommandAddCategory, kCommandAddChangeSet, kCommandDelete, kCommandEdit};
        break;
      default:
        break;
    }
  }
  // After the items took their commands' states, whenever the menu shows.
  const auto disable = [raw = menu.get(), off] {
    for (QAction* action : raw->actions()) {
      if (off.count(CommandIdOf(action)) != 0) action->setEnabled(false);
    }
  };
  disable();
  // The menu is the connection's context object, so the connection, and with it the raw pointer,
  // ends when the menu does.
  connect(menu.get(), &QMenu::aboutToShow, menu.get(), disable);
  const int chosen = frame->TrackPopupMenu(*menu, global.x(), global.y(), this, this,
                                           kTrackReturnCommand | kTrackNoNotify | kTrackRightButton);
  // The menu returns the chosen id instead of sending it, so the command is posted here. Closing
  // the menu without a choice posts nothing.
  if (chosen > 0) Commands()->Post(chosen);
}

void CChangeSetSelectionDialog::OnOK() {
  DisableControls();
  (void)SaveToolBarLayout(ToolBarSpec().layoutKey, ToolBarSpec().title);
  // Cleared first, so that closing without a usable change set leaves null rather than an earlier
  // choice.
  m_selected = nullptr;
  const CChangeSetDisplayControlEntry* entry = SelectedEntry();
  CMainFrame* frame = GetMainFrame();
  if (frame != nullptr && entry != nullptr && entry->GetKind() == kEntryChangeSet && entry->GetChangeSet() != nullptr) {
    m_selected = entry->GetChangeSet();
    if (frame->GetClientOptions() != nullptr) {
      (void)frame->GetClientOptions()->SetSelectedChangeSetId(m_selected->GetEntityId());
    }
  }
  AcceptAndClose();
}

// Drops the choice but leaves the id stored in the client options alone, so the next dialog still
// starts from the last accepted change set.
void CChangeSetSelectionDialog::OnCancel() {
  m_selected = nullptr;
  (void)SaveToolBarLayout(ToolBarSpec().layoutKey, ToolBarSpec().title);
  hide();
  OnClosing();
  done(kDialogCancelId);
}

void CChangeSetSelectionDialog::closeEvent(QCloseEvent* event) {
  // The event is refused because OnCancel closes the dialog itself through done(); closing the
  // window therefore counts as Cancel.
  event->ignore();
  OnCancel();
}

void CChangeSetSelectionDialog::LayoutDisplay() {
  const CPixelRect area = GetLayoutRect();
  // Keeps a strip for the buttons: with an area from 0 to 200 and a button height of 23, the tree
  // ends at 153. If the area is lower than the strip, its height becomes 0.
  const int bottom = area.bottom - 24 - m_ok->height();
  GetTree()->setGeometry(area.left, area.top, area.right - area.left, std::max(0, bottom - area.top));
}

void CChangeSetSelectionDialog::OnResized() {
  LayoutDisplay();
  const CPixelRect area = GetLayoutRect();
  // Cancel is placed first, against the lower right corner, because OK takes its position from it.
  m_cancel->move(area.right - kEdgeGap - m_cancel->width(), area.bottom - kEdgeGap - m_cancel->height());
  m_ok->move(m_cancel->x() - kEdgeGap - m_ok->width(), m_cancel->y());
}
