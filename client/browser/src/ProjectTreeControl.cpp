/*
 * Fills the project tree, finds its entries again, and turns mouse, key and drag input into calls
 * on the owner view and the main frame. Clicks, selection changes, key presses and the start of a
 * drag are dropped unless the frame accepts input and is connected. A drag is tracked while the
 * mouse moves and ends on the right button's release, which hands the selected entry and the drop
 * target to DropProject. That method first checks the move with requests and then lets the owner
 * view carry it out, after looking both entries up again.
 */
#include "client/browser/ProjectTreeControl.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "client/app/ClientDataManager.h"
#include "client/app/MainFrame.h"
#include "client/browser/BrowserPictures.h"
#include "client/browser/BrowserStrings.h"
#include "client/browser/ProjectStateRules.h"
#include "client/browser/ProjectView.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/ProjectEntity.h"
#include "foundation/TextHelpers.h"
#include "gui/GuiText.h"
#include "gui/ImageLists.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

// Null stays null, and an entry of another type becomes null too, so callers need a single test.
CProjectTreeControlEntry* AsProjectEntry(CBaseTreeControlEntry* entry) {
  return dynamic_cast<CProjectTreeControlEntry*>(entry);
}

// -1 stands for a missing entry or a missing database, which lets CanDropOn compare two entries
// without null tests.
int64_t DatabaseIdOf(const CProjectTreeControlEntry* entry) {
  return entry != nullptr && entry->GetDatabase() != nullptr ? entry->GetDatabase()->GetDatabaseId() : -1;
}

// What the drop's requests found.
enum class EDropCheck { kAllowed, kNameTaken, kInSubtree, kSharedBranches, kFailed, kGone };

}  // namespace

CProjectTreeControl::CProjectTreeControl(QWidget* parent) : CBaseTreeControl(parent) {
  setObjectName(QString::number(kControlId));
}

CProjectTreeControl::~CProjectTreeControl() = default;

// The owner is set before the entry is inserted because the entry fetches its images through it.
// The caller owns the result until the tree has taken it.
std::unique_ptr<CBaseTreeControlEntry> CProjectTreeControl::CreateEntry() {
  auto entry = std::make_unique<CProjectTreeControlEntry>();
  entry->SetOwner(this);
  entry->SetOwnerView(m_ownerView);
  return entry;
}

// A font that cannot be set is tolerated, but a missing picture strip makes creation fail.
bool CProjectTreeControl::CreateControl() {
  (void)SetDefaultFont();
  return SetupImageList();
}

bool CProjectTreeControl::SetupImageList() {
  CImageStrip strip;
  if (!LoadBitmapIntoImageList(kPictureProjectTree, strip, 16)) return false;
  SetImageList(strip);
  return true;
}

// Returns null for a null or invisible project and when the insertion fails. A null parent puts
// the entry at the top level.
QTreeWidgetItem* CProjectTreeControl::AddProjectEntry(CProjectEntity* project, CProjectTreeControlEntry* parent) {
  if (project == nullptr || !project->IsVisible()) return nullptr;
  std::unique_ptr<CBaseTreeControlEntry> made = CreateEntry();
  auto* entry = static_cast<CProjectTreeControlEntry*>(made.get());
  entry->SetProject(project);
  // A child takes its parent's database, so a whole branch agrees on one. The lookup by project
  // depends on this, as it skips an entry whose database differs.
  entry->SetDatabase(parent != nullptr ? parent->GetDatabase() : project->databaseInterface);
  if (m_ownerView != nullptr) entry->SetIndicatorCount(m_ownerView->GetIndicatorCount(project));
  QTreeWidgetItem* item =
      InsertEntry(entry, parent != nullptr ? parent->GetItemHandle() : nullptr, GetEntryText(project), nullptr);
  // On failure the unique_ptr still owns the entry and destroys it on return. Ownership is given
  // up only after the insertion has succeeded.
  if (item == nullptr) return nullptr;
  (void)made.release();
  (void)entry->Refresh(false);
  // This must follow the insertion, since the parent's indicator depends on its number of
  // children.
  if (parent != nullptr) parent->UpdateChildIndicator();
  return item;
}

CCoreString CProjectTreeControl::GetEntryText(const CProjectEntity* project) const {
  return project != nullptr ? project->name : CCoreString();
}

// Searches the branch under each root until one yields a match. The position of the root iteration
// is not held in the loop, so the iteration is closed whether or not something was found.
CProjectTreeControlEntry* CProjectTreeControl::FindProjectEntry(const CProjectEntity* project) {
  if (project == nullptr) return nullptr;
  CProjectTreeControlEntry* found = nullptr;
  for (CBaseTreeControlEntry* root = FirstRootEntry(); root != nullptr && found == nullptr; root = NextRootEntry()) {
    if (auto* entry = AsProjectEntry(root)) found = entry->FindProjectEntry(project);
  }
  EndRootIteration();
  return found;
}

// Compares database pointers, not ids, and looks at top-level entries only.
CProjectTreeControlEntry* CProjectTreeControl::FindDatabaseEntry(const CDatabaseInterface* database) {
  CProjectTreeControlEntry* found = nullptr;
  for (CBaseTreeControlEntry* root = FirstRootEntry(); root != nullptr && found == nullptr; root = NextRootEntry()) {
    auto* entry = AsProjectEntry(root);
    if (entry != nullptr && entry->GetParent() == nullptr && entry->GetDatabase() == database) found = entry;
  }
  EndRootIteration();
  return found;
}

// A null project scrolls to the first top-level item and clears the selected entry, which counts
// as success even in an empty tree. Otherwise the result is false when the project has no entry.
bool CProjectTreeControl::SelectProjectEntry(CProjectEntity* project, bool makeCurrent) {
  if (project == nullptr) {
    if (QTreeWidgetItem* root = topLevelItem(0)) {
      scrollToItem(root);
      setCurrentItem(root);
    }
    SetSelectedEntry(nullptr);
    return true;
  }
  CProjectTreeControlEntry* entry = FindProjectEntry(project);
  if (entry == nullptr || entry->GetItemHandle() == nullptr) return false;
  scrollToItem(entry->GetItemHandle());
  // makeCurrent decides only about the control's own selected entry; the widget's current item
  // moves in either case.
  if (makeCurrent) SetSelectedEntry(entry);
  (void)entry->Refresh(false);
  setCurrentItem(entry->GetItemHandle());
  return true;
}

// Refreshes the project's entry and then its ancestors up to the root, because what they show can
// depend on the projects below them. An unknown project refreshes nothing and gives false.
bool CProjectTreeControl::RefreshProjectState(const CProjectEntity* project) {
  bool changed = false;
  for (CBaseTreeControlEntry* entry = FindProjectEntry(project); entry != nullptr; entry = entry->GetParent()) {
    // Refresh stands on the left of || so that it still runs after an earlier entry has reported a
    // change.
    changed = entry->Refresh(true) || changed;
  }
  return changed;
}

// Without an owner view or an entry both numbers keep the values the caller gave them.
void CProjectTreeControl::GetEntryImages(CProjectTreeControlEntry* entry, int32_t& image, int32_t& selectedImage) {
  if (m_ownerView != nullptr && entry != nullptr) {
    m_ownerView->GetTreeEntryImages(entry, image, selectedImage);
  }
}

CMainFrame* CProjectTreeControl::GetMainFrame() const {
  return m_ownerView != nullptr ? m_ownerView->GetFrame() : nullptr;
}

CClientDataManager* CProjectTreeControl::GetDataManager() const {
  CMainFrame* frame = GetMainFrame();
  return frame != nullptr ? &frame->GetDataManager() : nullptr;
}

// The dragged entry is not stored separately: it is the selected entry for as long as a drag image
// list exists.
CProjectTreeControlEntry* CProjectTreeControl::GetDraggedEntry() const {
  return GetDragImageList() != nullptr ? dynamic_cast<CProjectTreeControlEntry*>(GetSelectedEntry()) : nullptr;
}

// Judges the drop from loaded data, with the selected entry as the dragged one. A target without a
// project stands for the top level of its database. Moves between databases are refused.
bool CProjectTreeControl::CanDropOn(CBaseTreeControlEntry* targetEntry) {
  auto* target = AsProjectEntry(targetEntry);
  auto* dragged = AsProjectEntry(GetSelectedEntry());
  if (target == nullptr || dragged == nullptr || dragged->GetProject() == nullptr) return false;
  if (DatabaseIdOf(target) != DatabaseIdOf(dragged)) return false;
  CProjectEntity* project = dragged->GetProject();
  CProjectEntity* targetProject = target->GetProject();
  // A project without a parent is already at the top level, so dropping it there would change
  // nothing.
  if (project->parent == nullptr && targetProject == nullptr) return false;
  if (targetProject != nullptr && !targetProject->HasFullAccess()) return false;
  if (project->IsInWorkspace()) {
    // A workspace itself never moves; inside one only within the same
    // branch ancestor.
    if (project->IsWorkspace() || !project->HasWorkspaceAncestor() || targetProject == nullptr ||
        targetProject->FindBranchAncestor() != project->FindBranchAncestor()) {
      return false;
    }
  } else if (targetProject != nullptr && targetProject->IsInWorkspace()) {
    // A project from outside the workspaces cannot be dropped into one.
    return false;
  }
  if (targetProject == nullptr) return true;
  // Dropping a project on itself or on its present parent is no move.
  return targetProject != project->parent && targetProject != project;
}

// Works in two stages: work asks the questions and returns an EDropCheck as an int, then done
// receives that number and either shows a message, stops silently or makes the move. The local
// rules are tested first, so a drop that is plainly refused costs no request.
void CProjectTreeControl::DropProject(CProjectTreeControlEntry* dragged, CProjectTreeControlEntry* target,
                                      int64_t* id) {
  if (id != nullptr) *id = -1;
  CClientDataManager* manager = GetDataManager();
  if (manager == nullptr || m_ownerView == nullptr || dragged == nullptr || target == nullptr || dragged == target ||
      dragged->GetProject() == nullptr || !CanDropOn(target) || !IsProjectMovable(*dragged->GetProject())) {
    return;
  }
  CProjectEntity* project = dragged->GetProject();
  CProjectEntity* targetProject = target->GetProject();
  CDatabaseInterface* database = dragged->GetDatabase();
  // Ids and names are copied here so that done can find the entries and word its messages without
  // using the project pointers.
  const int64_t projectId = project->GetEntityId();
  const int64_t targetId = targetProject != nullptr ? targetProject->GetEntityId() : -1;
  const QString projectName = ToQString(project->name);
  const QString targetName =
      targetProject != nullptr ? ToQString(targetProject->name) : ToQString(database != nullptr ? database->GetName() : CCoreString());
  const bool targetIsParent = targetProject != nullptr && targetProject == project->parent;
  // The QPointer turns null when the control is destroyed, which the callbacks test before they
  // use it.
  QPointer<CProjectTreeControl> self(this);
  auto work = [manager, database, project, targetProject, targetIsParent]() -> int {
    const int64_t databaseId = database != nullptr ? database->GetDatabaseId() : -1;
    if (database != nullptr) manager->SetDatabaseInterface(database);
    // Clearing the record first keeps a failure from an earlier request from being taken for one
    // of this drop.
    manager->GetServerInterface().ClearLastRequestFailure();
    // A question that went unanswered or was refused reads as "no": the
    // failure is told apart by the request layer's record.
    const auto failed = [manager, databaseId] {
      return manager->IsDatabaseBlocked(databaseId) || !manager->IsLoggedIn() ||
             manager->GetServerInterface().GetLastRequestFailure().kind != EClientRequestFailure::kNone;
    };
    EDropCheck check = EDropCheck::kAllowed;
    if (targetProject == nullptr) {
      CProjectEntity* clash = manager->FindRootProjectByName(project->name, true);
      // Finding the project itself under its own name is not a clash.
      if (clash != nullptr && clash != project) check = EDropCheck::kNameTaken;
    } else {
      CProjectEntity* clash = targetProject->FindSubprojectByName(project->name);
      if (clash != nullptr && clash != project) {
        check = EDropCheck::kNameTaken;
      } else if (project->IsDescendantOnServer(targetProject)) {
        check = EDropCheck::kInSubtree;
      } else if (failed()) {
        check = EDropCheck::kFailed;
      } else if (!targetIsParent && !manager->CanMoveProject(project, targetProject)) {
        // A refusal may be a real answer or the effect of a failed request, so the failure record
        // decides which one is reported.
        check = failed() ? EDropCheck::kFailed : EDropCheck::kSharedBranches;
      }
    }
    // A failure overrides kAllowed and kNameTaken. For example, a root lookup that finds no clash
    // only because its request failed leaves kAllowed, which becomes kFailed here. The two
    // excluded results are kept: one has just been tested for failure, the other rests on a
    // positive answer.
    if (check != EDropCheck::kSharedBranches && check != EDropCheck::kInSubtree && failed()) {
      check = EDropCheck::kFailed;
    }
    return static_cast<int>(check);
  };
  auto done = [self, projectId, targetId, projectName, targetName, database](int result) {
    // The control or its view may have gone while the requests ran.
    if (self == nullptr || self->m_ownerView == nullptr) return;
    CMainFrame* frame = self->GetMainFrame();
    const auto show = [&](const QString& text) {
      if (frame != nullptr) (void)frame->ShowMessage(self, FromQString(text, false), kMbIconError);
    };
    switch (static_cast<EDropCheck>(result)) {
      case EDropCheck::kNameTaken:
        show(BrowserFormat(kStringProjectExists, {projectName, targetName}));
        return;
      case EDropCheck::kSharedBranches:
        show(BrowserFormat(kStringSharedManagedBranches, {projectName, targetName}));
        return;
      case EDropCheck::kFailed:
        show(BrowserFormat(kStringMoveFailed, {projectName, targetName}));
        return;
      // A drop into the project's own subtree ends without a message.
      case EDropCheck::kInSubtree:
      case EDropCheck::kGone:
        return;
      case EDropCheck::kAllowed:
        break;
    }
    // The entries are found again: the tree may have changed meanwhile.
    CProjectTreeControlEntry* draggedEntry = nullptr;
    // The database entry serves as the starting point for both searches and remains the target
    // when targetId is -1.
    CProjectTreeControlEntry* targetEntry = self->FindDatabaseEntry(database);
    if (targetEntry == nullptr) return;
    // A std::function is used because the lambda calls itself by name. It holds a reference to
    // itself, so it must not outlive this call. The search goes depth first and returns the first
    // entry with the wanted id.
    std::function<CProjectTreeControlEntry*(CProjectTreeControlEntry*, int64_t)> byId =
        [&byId](CProjectTreeControlEntry* entry, int64_t wanted) -> CProjectTreeControlEntry* {
      if (entry->GetProject() != nullptr && entry->GetProject()->GetEntityId() == wanted) return entry;
      for (CCoreListElement* element = entry->GetChildren().MoveFirst(); element != nullptr;
           element = element->GetNext()) {
        if (auto* found = byId(static_cast<CProjectTreeControlEntry*>(element->GetPayload()), wanted)) return found;
      }
      return nullptr;
    };
    draggedEntry = byId(targetEntry, projectId);
    if (targetId != -1) targetEntry = byId(targetEntry, targetId);
    // If either entry has vanished in the meantime, the move is dropped without a message.
    if (draggedEntry == nullptr || targetEntry == nullptr) return;
    int64_t formerParent = -1;
    (void)self->m_ownerView->MoveProject(draggedEntry, targetEntry, &formerParent);
  };
  CRequestRunner& runner = GuiEnvironment().Requests();
  // self is tested again because the control may be destroyed before this callback runs.
  runner.WhenIdle(this, [self, work, done] {
    if (self != nullptr) {
      (void)GuiEnvironment().Requests().Run<int>(self, work, done);
    }
  });
}

// --- events ---------------------------------------------------------------------------------

bool CProjectTreeControl::IsFrameReady() const {
  CMainFrame* frame = GetMainFrame();
  return frame != nullptr && frame->IsPaneInputEnabled();
}

// IsFrameReady comes first because it also proves that the frame is not null before it is used.
bool CProjectTreeControl::IsEnabledForInput() const {
  CMainFrame* frame = GetMainFrame();
  return IsFrameReady() && frame->IsConnected();
}

void CProjectTreeControl::OnEntryClicked(CBaseTreeControlEntry* entry) {
  if (IsEnabledForInput() && m_ownerView != nullptr) {
    m_ownerView->OnTreeEntryClicked(AsProjectEntry(entry));
  }
}

// Unlike a left click, a right click on something that is not a project entry is ignored. The
// status is updated before the menu opens.
void CProjectTreeControl::OnEntryRightClicked(CBaseTreeControlEntry* entry, const QPoint& globalPoint) {
  auto* projectEntry = AsProjectEntry(entry);
  if (!IsEnabledForInput() || m_ownerView == nullptr || projectEntry == nullptr) return;
  if (CMainFrame* frame = GetMainFrame()) (void)frame->ShowProjectStatus(projectEntry->GetProject());
  m_ownerView->OnTreeContextMenu(projectEntry, globalPoint);
}

void CProjectTreeControl::OnSelectionChanged(CBaseTreeControlEntry* entry) {
  if (IsEnabledForInput() && m_ownerView != nullptr) {
    m_ownerView->OnTreeSelectionChanged(AsProjectEntry(entry));
  }
}

// Collapsing is not reported. Expanding is passed on even while input is disabled, unlike clicks
// and selection changes.
void CProjectTreeControl::OnEntryExpanded(CBaseTreeControlEntry* entry, bool expanded) {
  if (expanded && m_ownerView != nullptr) m_ownerView->OnTreeEntryExpanded(AsProjectEntry(entry));
}

void CProjectTreeControl::OnExpandButtonClicked(CBaseTreeControlEntry* entry) {
  if (entry == nullptr || entry->GetItemHandle() == nullptr) return;
  entry->GetItemHandle()->setExpanded(!entry->GetItemHandle()->isExpanded());
}

// Entries without a project cannot be dragged, nor can projects that are being merged or lack full
// access.
void CProjectTreeControl::OnBeginDrag(const QPoint& pos) {
  if (!IsEnabledForInput() || !IsDragEnabled()) return;
  auto* entry = AsProjectEntry(LookupItem(HitTest(pos).item));
  if (entry == nullptr || entry->GetProject() == nullptr || !IsProjectMovable(*entry->GetProject())) return;
  CBaseTreeControl::OnBeginDrag(pos);
}

// The tree fills the owner view only when that view is its direct parent; in another container its
// geometry is left alone.
void CProjectTreeControl::OnSize() {
  if (m_ownerView != nullptr && parentWidget() == m_ownerView) setGeometry(m_ownerView->rect());
}

void CProjectTreeControl::OnRButtonUp(QMouseEvent& event) {
  DefaultMouseRelease(event);
  if (GetDragImageList() == nullptr) return;
  // Both entries are read before EndDrag, because ending the drag can reset the state they come
  // from.
  auto* dragged = AsProjectEntry(GetSelectedEntry());
  auto* target = AsProjectEntry(GetDropTarget());
  (void)EndDrag();
  int64_t id = -1;
  DropProject(dragged, target, &id);
}

// Without a drag, the project under the mouse is shown in the status line, and empty space or an
// entry without a project clears it. During a drag, the base class tracks the target and the
// status describes the move instead.
void CProjectTreeControl::OnMouseMove(QMouseEvent& event) {
  CMainFrame* frame = GetMainFrame();
  if (GetDragImageList() == nullptr) {
    DefaultMouseMove(event);
    if (m_ownerView != nullptr) m_ownerView->setCursor(m_ownerView->IsBusy() ? Qt::WaitCursor : Qt::ArrowCursor);
    auto* entry = AsProjectEntry(LookupItem(HitTest(event.position().toPoint()).item));
    if (frame != nullptr) {
      if (entry != nullptr && entry->GetProject() != nullptr) {
        (void)frame->ShowProjectStatus(entry->GetProject());
      } else {
        (void)frame->ClearStatusMessage();
      }
    }
    // Tracking is requested again on each such move, since OnMouseLeave switches it off after
    // clearing the status.
    StartMouseLeaveTracking();
    return;
  }
  CBaseTreeControl::OnMouseMove(event);
  auto* dragged = AsProjectEntry(GetSelectedEntry());
  auto* target = AsProjectEntry(GetDropTarget());
  if (frame != nullptr && dragged != nullptr && target != nullptr && dragged->GetProject() != nullptr) {
    (void)frame->ShowMoveStatus(dragged->GetProject(), target->GetProject());
  }
}

// A key press first ends a running drag. The delete key is taken before the frame's shortcuts get
// a chance to handle it.
void CProjectTreeControl::OnKeyDown(QKeyEvent& event) {
  SetCharSuppressed(false);
  (void)EndDrag();
  if (event.key() == Qt::Key_Delete) {
    OnDeleteKey();
    return;
  }
  CMainFrame* frame = GetMainFrame();
  if (frame != nullptr && m_ownerView != nullptr && frame->HandleShortcutKey(m_ownerView, event)) {
    // The suppression lasts until the next key press, which resets it at the top of this method.
    SetCharSuppressed(true);
    return;
  }
  const QString text = event.text();
  // Keys that yield a printable character, such as "a", are kept from the default handling, while
  // keys without text, such as the arrows, go through.
  if (text.isEmpty() || !text.at(0).isPrint()) DefaultKeyPress(event);
}

void CProjectTreeControl::keyPressEvent(QKeyEvent* event) {
  if (!IsEnabledForInput()) {
    // Accepting the event stops Qt from passing the unused key on to the parent widget.
    event->accept();
    return;
  }
  CBaseTreeControl::keyPressEvent(event);
}

int CProjectTreeControl::OnMouseLeave() {
  if (CMainFrame* frame = GetMainFrame()) (void)frame->ClearStatusMessage();
  SetTrackingMouseLeave(false);
  return 1;
}

void CProjectTreeControl::OnDeleteKey() {
  CBaseTreeControl::OnDeleteKey();
  if (m_ownerView != nullptr) (void)m_ownerView->OnTreeDeleteKey();
}

bool CProjectTreeControl::EndDrag() {
  const bool ended = CBaseTreeControl::EndDrag();
  // OnKeyDown calls this on every key, so the status bar is cleared only when a drag has really
  // ended; otherwise typing would wipe its text.
  if (ended) {
    if (CMainFrame* frame = GetMainFrame()) (void)frame->ClearStatusBar();
  }
  return ended;
}

// Workspaces come before other projects whatever their names: a workspace "Z" against a plain
// project "A" gives -1. Names decide only within the same group, and an entry without a project
// compares as equal.
int32_t CProjectTreeControl::CompareEntriesForSort(const CBaseTreeControlEntry& first,
                                                   const CBaseTreeControlEntry& second) {
  const auto* a = dynamic_cast<const CProjectTreeControlEntry*>(&first);
  const auto* b = dynamic_cast<const CProjectTreeControlEntry*>(&second);
  if (a == nullptr || b == nullptr || a->GetProject() == nullptr || b->GetProject() == nullptr) return 0;
  const bool aWorkspace = a->GetProject()->IsWorkspace();
  const bool bWorkspace = b->GetProject()->IsWorkspace();
  if (aWorkspace != bWorkspace) return aWorkspace ? -1 : 1;
  return CompareTextNatural(a->GetProject()->name, b->GetProject()->name);
}
