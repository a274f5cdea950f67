/*
 * Runs the dialog that shows and edits the associations of one managed change set. The tree is
 * filled from m_managed, and add, delete and refresh pass their work to RunInDatabase with a
 * second callback that brings the tree in line with the result. RestoreLastTarget must run before
 * FillTree, as it sets the tree's options and the entry to reveal. Change set pointers don't
 * survive a reload, so the code carries an id or a generation number across it.
 */
#include "client/history/ChangeSetManageAssociationsDialog.h"

#include <QAction>
#include <QMenu>
#include <algorithm>
#include <memory>
#include <set>

#include "client/app/MainFrame.h"
#include "client/data/ChangeSet.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/DataManager.h"
#include "client/data/DatabaseInterface.h"
#include "client/history/ChangeSetAssociationSelectionDialog.h"
#include "client/history/HistoryStrings.h"
#include "gui/ApplicationMainFrame.h"
#include "gui/GuiText.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/UserPrompts.h"

namespace {

// Fills one or two names into a stored text. The second defaults to empty for texts that take one
// name, and the copies supply buffers without touching the caller's strings.
CCoreString Formatted(int32_t id, const CCoreString& first, const CCoreString& second = CCoreString()) {
  CCoreString text;
  CCoreString a(first);
  CCoreString b(second);
  (void)text.FormatWithString(HistoryText(id), a.GetBuffer(), b.GetBuffer());
  return text;
}

}  // namespace

CChangeSetManageAssociationsDialog::CChangeSetManageAssociationsDialog(QWidget* parent)
    : CChangeSetManagementDialog(kAssociationsTemplateId, parent) {
  setObjectName(QStringLiteral("CChangeSetManageAssociationsDialog"));
  setWindowTitle(QStringLiteral("Change Set Associations"));
  SetTemplateSize(230, 179);
}

CChangeSetManageAssociationsDialog::~CChangeSetManageAssociationsDialog() = default;

void CChangeSetManageAssociationsDialog::AddCommands() {
  // Must come first: the replacements below take their texts and tool tips from the actions
  // registered here.
  CChangeSetManagementDialog::AddCommands();
  CCommandTable* table = Commands();
  const auto ready = [this] { return CCommandState{IsDialogReady(), false}; };
  // The selection is read each time the rule is evaluated, so the state follows the tree. Category
  // entries don't enable deletion.
  const auto changeSetSelected = [this] {
    const CChangeSetDisplayControlEntry* entry = SelectedEntry();
    return CCommandState{IsDialogReady() && entry != nullptr && entry->GetKind() == kEntryChangeSet, false};
  };
  // Replacing a command's rule clears its texts: they are kept.
  const auto replace = [table](int id, CCommandTable::Handler handler, CCommandTable::Rule rule) {
    const QAction* old = table->Action(id);
    const QString text = old != nullptr ? old->text() : QString();
    const QString tip = old != nullptr ? old->toolTip() : QString();
    QAction* action = table->Add(id, std::move(handler), std::move(rule));
    action->setText(text);
    action->setToolTip(tip);
  };
  replace(kCommandAddAssociation, [this] { (void)AddAssociation(); }, ready);
  replace(kCommandDelete, [this] { (void)DeleteEntry(SelectedEntry()); }, changeSetSelected);
  replace(kCommandDeleteButton, [this] { (void)DeleteEntry(SelectedEntry()); }, changeSetSelected);
  replace(kCommandProperties, [this] { (void)ShowProperties(); },
          [this] { return CCommandState{IsDialogReady() && SelectedEntry() != nullptr, false}; });
}

CChangeSetManagementDialog::CToolBarSpec CChangeSetManageAssociationsDialog::ToolBarSpec() const {
  return {kManageAssociationsToolBar,
          kAssociationsToolBarTitle,
          kAssociationsLayoutKey,
          kManageAssociationsToolBarNormal,
          kManageAssociationsToolBarNormal + 1,
          kManageAssociationsToolBarNormal + 2,
          {kCommandAddAssociation, kCommandDeleteButton, kCommandProperties}};
}

QString CChangeSetManageAssociationsDialog::InitialCaption() const {
  if (Manager() == nullptr || m_managed == nullptr) return {};
  return ToQString(Formatted(kStringAssociationsCaption, m_managed->name));
}

int32_t CChangeSetManageAssociationsDialog::PlacementOption() const {
  return static_cast<int32_t>(EClientWindow::kChangeSetAssociationsDialog);
}

// Prepares the tree's options and looks up the change set or category saved in the client options.
// It runs again after a refresh.
void CChangeSetManageAssociationsDialog::RestoreLastTarget() {
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr) return;
  CChangeSetManagementDialogDisplay* tree = GetTree();
  tree->SetDataManager(GetDataManager());
  tree->SetOwner(this);
  tree->m_allowDrag = false;
  tree->m_showAssociations = false;
  tree->m_showActivities = false;
  // Cleared before the early return below, so pointers from before a reload can't remain when no
  // id is saved (-1) or no database is open.
  tree->m_categoryToReveal = nullptr;
  tree->m_changeSetToReveal = nullptr;
  const int64_t id = frame->GetClientOptions() != nullptr ? frame->GetClientOptions()->GetManagedChangeSetId() : -1;
  CDatabaseInterface* current = Manager() != nullptr ? Manager()->GetDatabaseInterface() : nullptr;
  if (id == -1 || current == nullptr) return;
  tree->m_categoryToReveal = current->FindChangeSetCategoryById(id);
  // The saved id may name a category or a change set; the category is tried first, and at most one
  // of the two targets is set.
  if (tree->m_categoryToReveal == nullptr) tree->m_changeSetToReveal = current->GetCategories().FindChangeSetById(id);
}

bool CChangeSetManageAssociationsDialog::FillTree() {
  CChangeSetManagementDialogDisplay* tree = GetTree();
  (void)tree->DeleteAllEntries();
  tree->m_showActivities = false;
  // Without a managed change set the tree stays empty and shows its message instead.
  if (m_managed == nullptr) {
    ShowNoData();
    return false;
  }
  return tree->ShowAssociationsOf(m_managed);
}

void CChangeSetManageAssociationsDialog::ShowNoData() {
  (void)GetTree()->DeleteAllEntries();
  (void)GetTree()->UpdateNoDataText();
}

void CChangeSetManageAssociationsDialog::OnResized() { LayoutDisplay(); }

void CChangeSetManageAssociationsDialog::LayoutDisplay() {
  const CPixelRect area = GetLayoutRect();
  GetTree()->setGeometry(area.left + kEdgeGap, area.top + kEdgeGap,
                         std::max(0, area.right - area.left - 2 * kEdgeGap),
                         std::max(0, area.bottom - area.top - 2 * kEdgeGap));
}

void CChangeSetManageAssociationsDialog::ShowContextMenu(CChangeSetDisplayControlEntry* entry,
                                                         const QPoint& global) {
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr || Commands() == nullptr) return;
  EnableControls();
  std::unique_ptr<QMenu> menu(CCommandResources::BuildMenu(kMenuId, kAssociationsPopup, *Commands(), this));
  if (menu == nullptr) return;
  std::set<int> off;
  // A click on empty space has no entry to act on, so the commands that need one are switched off
  // and adding stays available.
  if (entry == nullptr) off = {kCommandDelete, kCommandExpandAll, kCommandCollapseAll, kCommandProperties};
  // After the items took their commands' states, whenever the menu shows.
  const auto disable = [raw = menu.get(), off] {
    for (QAction* action : raw->actions()) {
      if (off.count(CommandIdOf(action)) != 0) action->setEnabled(false);
    }
  };
  disable();
  connect(menu.get(), &QMenu::aboutToShow, menu.get(), disable);
  const int chosen = frame->TrackPopupMenu(*menu, global.x(), global.y(), this, this,
                                           kTrackReturnCommand | kTrackNoNotify | kTrackRightButton);
  // The menu returns the chosen id instead of sending it, so the command is posted here; zero or
  // less means nothing was chosen.
  if (chosen > 0) Commands()->Post(chosen);
}

bool CChangeSetManageAssociationsDialog::AddAssociation() {
  CMainFrame* frame = GetMainFrame();
  CDataManager* manager = Manager();
  if (!IsConnected() || manager == nullptr || frame == nullptr || m_managed == nullptr) return false;
  CChangeSetAssociationSelectionDialog selection(this);
  selection.SetDataManager(manager);
  selection.SetOwnerFrame(frame);
  selection.SetAssociatingChangeSet(m_managed);
  if (GuiEnvironment().Prompts().RunDialog(selection) != kDialogOkId) return false;
  m_changed = true;
  CChangeSet* chosen = selection.GetSelectedChangeSet();
  // A change set can't be associated with itself.
  if (chosen == nullptr || chosen == m_managed) return false;
  CChangeSet* managed = m_managed;
  // Noted before the work starts. If the number differs when the result arrives, the change sets
  // were reloaded and the captured pointers must not be used.
  const uint64_t generation = manager->GetChangeSetGeneration();
  return RunInDatabase(
      nullptr, [manager, managed, chosen] { return manager->AddChangeSetAssociation(managed, chosen) ? 0 : 1; },
      [this, managed, chosen, generation](int32_t result) {
        const bool stale = Manager()->GetChangeSetGeneration() != generation;
        // The stale test stands before the use of chosen, and the order matters. A failure to add
        // the entry to the tree is reported like a failed database call.
        if (result == 0 && !stale && GetTree()->AddChangeSetWithCategoryPath(chosen)) {
          EnableControls();
          return;
        }
        if (stale || GetMainFrame() == nullptr) return;
        (void)GetMainFrame()->ShowMessage(this, Formatted(kStringAssociationFailed, chosen->name, managed->name),
                                          kMbIconError);
      });
}

// Asks the user, takes the entry out of the tree at once and only then deletes the association in
// the database. The return value comes from RunInDatabase; the outcome of the deletion itself is
// handled in the second callback.
bool CChangeSetManageAssociationsDialog::DeleteEntry(CChangeSetDisplayControlEntry* entry) {
  CMainFrame* frame = GetMainFrame();
  CDataManager* manager = Manager();
  if (!IsConnected() || entry == nullptr || manager == nullptr || frame == nullptr || m_managed == nullptr ||
      !CanDeleteEntry(entry) || entry->GetKind() != kEntryChangeSet || entry->GetChangeSet() == nullptr) {
    return false;
  }
  // Everything the removal frees is taken before it.
  CChangeSet* other = entry->GetChangeSet();
  auto* parent = static_cast<CChangeSetDisplayControlEntry*>(entry->GetParent());
  const int answer = frame->ShowMessage(this, Formatted(kStringDeleteAssociationQuestion, other->name),
                                        kMbYesNo | kMbIconWarning | kMbDefButton2);
  m_changed = true;
  if (answer != kIdYes) return false;
  // DeleteSelectedEntry works on the selection, so the entry has to be selected first.
  if (entry != SelectedEntry()) (void)GetTree()->SelectEntry(entry);
  (void)GetTree()->DeleteSelectedEntry();
  // A category is shown only to hold its change sets, so it goes with the last one. Only the
  // direct parent is checked; categories further up stay.
  if (parent != nullptr && parent->GetKind() == kEntryCategory && parent->GetChildCount() == 0) {
    (void)GetTree()->RemoveEntry(parent);
  }
  CChangeSet* managed = m_managed;
  // Shared by both callbacks, so the counter lives on after this method has returned.
  auto left = std::make_shared<int32_t>(0);
  return RunInDatabase(
      nullptr,
      [manager, managed, other, left]() -> int32_t {
        if (!manager->DeleteChangeSetAssociation(managed, other)) return 1;
        (void)manager->GetAssociatedChangeSets(managed, [left](CChangeSet*) {
          ++*left;
          return true;
        });
        return 0;
      },
      [this, left](int32_t result) {
        // A refused delete: the server's associations come back.
        if (result != 0) {
          (void)RefreshDisplay();
          return;
        }
        if (*left == 0) ShowNoData();
        EnableControls();
      });
}

// Reloads the change sets and rebuilds the tree. The id is saved first, because the reload can
// invalidate the managed pointer.
bool CChangeSetManageAssociationsDialog::RefreshDisplay() {
  CDataManager* manager = Manager();
  if (manager == nullptr || m_managed == nullptr) return false;
  const int64_t id = m_managed->GetEntityId();
  (void)GetTree()->DeleteAllEntries();
  // Null until the reload is done, so the other methods refuse to work on the old object in the
  // meantime.
  m_managed = nullptr;
  m_changed = true;
  auto found = std::make_shared<CChangeSet*>(nullptr);
  return RunInDatabase(
      nullptr,
      [manager, id, found]() -> int32_t {
        (void)manager->ReloadChangeSets();
        CDatabaseInterface* current = manager->GetDatabaseInterface();
        *found = current != nullptr ? current->FindChangeSetById(id) : nullptr;
        return 0;
      },
      [this, found](int32_t) {
        m_managed = *found;
        RestoreLastTarget();
        (void)FillTree();
      });
}
