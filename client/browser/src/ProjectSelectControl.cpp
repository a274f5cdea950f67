/*
 * Implements a tree for picking a project, whose lower levels are loaded when an entry is clicked.
 * A click runs a request that loads the project, then the entry is found again, given its missing
 * children and selected, and the notify callback is called. The owner view supplies image indices,
 * child counts and the main frame, so it has to be set before the control is created or entries
 * are added. Entries without a project stand for a database.
 */
#include "client/browser/ProjectSelectControl.h"

#include <QApplication>
#include <QPointer>

#include "client/app/ClientDataManager.h"
#include "client/app/MainFrame.h"
#include "client/browser/BrowserPictures.h"
#include "client/browser/ProjectView.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/ProjectEntity.h"
#include "foundation/TextHelpers.h"
#include "gui/ImageLists.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"

namespace {

// Gives null for a null entry as well as for one of another type, so callers need a single test.
CProjectSelectControlEntry* AsSelectEntry(CBaseTreeControlEntry* entry) {
  return dynamic_cast<CProjectSelectControlEntry*>(entry);
}

}  // namespace

// --- CProjectSelectControlEntry -------------------------------------------------------------------

void CProjectSelectControlEntry::GetImages(int32_t& image, int32_t& selectedImage) {
  // The owning tree answers for its entries; with an owner of another type the caller's values
  // stay unchanged.
  if (auto* tree = dynamic_cast<CProjectSelectControl*>(GetOwner())) tree->GetProjectImages(this, image, selectedImage);
}

// Decides whether the entry shows as having children, even before they are in the tree. Entries
// already present count first; with none, a project asks the owner view and a database counts its
// root projects. A project without an owner view counts as having none.
void CProjectSelectControlEntry::UpdateChildIndicator() {
  int64_t count = GetChildCount();
  if (count == 0 && GetProject() != nullptr) {
    count = GetOwnerView() != nullptr ? GetOwnerView()->GetIndicatorCount(GetProject()) : 0;
  } else if (count == 0 && GetDatabase() != nullptr) {
    count = static_cast<int64_t>(GetDatabase()->GetRootProjects().size());
  }
  SetHasChildren(count > 0);
  if (GetOwner() != nullptr) (void)GetOwner()->UpdateLinesStyle();
}

// --- CProjectSelectControl ------------------------------------------------------------------------

CProjectSelectControl::CProjectSelectControl(QWidget* parent) : CBaseTreeControl(parent) { SetDragEnabled(false); }

CProjectSelectControl::~CProjectSelectControl() = default;

std::unique_ptr<CBaseTreeControlEntry> CProjectSelectControl::CreateEntry() {
  auto entry = std::make_unique<CProjectSelectControlEntry>();
  entry->SetOwner(this);
  // The view is copied into the entry when it is made, so setting it on the tree later does not
  // reach existing entries.
  entry->SetOwnerView(m_ownerView);
  return entry;
}

bool CProjectSelectControl::CreateControl() {
  (void)SetDefaultFont();
  return SetupImageList();
}

// Fails without an owner view, and CreateControl passes that result on, so the view must be set
// first.
bool CProjectSelectControl::SetupImageList() {
  if (m_ownerView == nullptr) return false;
  CImageStrip strip;
  if (!LoadBitmapIntoImageList(kPictureProjectTree, strip, kImageSize)) return false;
  SetImageList(strip);
  return true;
}

// Adds a project below the parent, or at the top level when the parent is null. A null or
// invisible project, or a failed insertion, gives null and leaves the tree as it was.
QTreeWidgetItem* CProjectSelectControl::AddProjectEntry(CProjectEntity* project, CProjectSelectControlEntry* parent) {
  if (project == nullptr || !project->IsVisible()) return nullptr;
  std::unique_ptr<CBaseTreeControlEntry> made = CreateEntry();
  auto* entry = static_cast<CProjectSelectControlEntry*>(made.get());
  entry->SetProject(project);
  // A child takes over its parent's database, which keeps a whole branch on one database; a
  // top-level project uses its own.
  entry->SetDatabase(parent != nullptr ? parent->GetDatabase() : project->databaseInterface);
  QTreeWidgetItem* item =
      InsertEntry(entry, parent != nullptr ? parent->GetItemHandle() : nullptr, GetEntryText(project), nullptr);
  // On failure the unique pointer still owns the entry and deletes it; past this point the tree
  // owns it.
  if (item == nullptr) return nullptr;
  (void)made.release();
  entry->UpdateChildIndicator();
  (void)entry->Refresh(false);
  // The parent's indicator is updated last, when the new child can be counted.
  if (parent != nullptr) parent->UpdateChildIndicator();
  return item;
}

CCoreString CProjectSelectControl::GetEntryText(const CProjectEntity* project) const {
  return project != nullptr ? project->name : CCoreString();
}

// Searches below each top-level entry in turn and stops at the first match. The control itself
// keeps the position of this walk, so EndRootIteration has to follow even when the loop ends
// early.
CProjectSelectControlEntry* CProjectSelectControl::FindProjectEntry(const CProjectEntity* project) {
  if (project == nullptr) return nullptr;
  CProjectSelectControlEntry* found = nullptr;
  for (CBaseTreeControlEntry* root = FirstRootEntry(); root != nullptr && found == nullptr; root = NextRootEntry()) {
    if (auto* entry = AsSelectEntry(root)) found = AsSelectEntry(entry->FindProjectEntry(project));
  }
  EndRootIteration();
  return found;
}

// Compares the database pointer of top-level entries and returns the first match, without looking
// at whether that entry also has a project.
CProjectSelectControlEntry* CProjectSelectControl::FindDatabaseEntry(const CDatabaseInterface* database) {
  CProjectSelectControlEntry* found = nullptr;
  for (CBaseTreeControlEntry* root = FirstRootEntry(); root != nullptr && found == nullptr; root = NextRootEntry()) {
    auto* entry = AsSelectEntry(root);
    if (entry != nullptr && entry->GetParent() == nullptr && entry->GetDatabase() == database) found = entry;
  }
  EndRootIteration();
  return found;
}

// Brings the project's entry into view and makes it the current item. A null project moves to the
// first top-level item and clears the selected entry. Returns false when the project is not in the
// tree.
bool CProjectSelectControl::SelectProjectEntry(CProjectEntity* project, bool makeCurrent) {
  if (project == nullptr) {
    if (QTreeWidgetItem* root = topLevelItem(0)) {
      scrollToItem(root);
      setCurrentItem(root);
    }
    SetSelectedEntry(nullptr);
    return true;
  }
  CProjectSelectControlEntry* entry = FindProjectEntry(project);
  if (entry == nullptr || entry->GetItemHandle() == nullptr) return false;
  scrollToItem(entry->GetItemHandle());
  // The flag affects just the tree's own selected entry; Qt's current item moves in both cases.
  if (makeCurrent) SetSelectedEntry(entry);
  (void)entry->Refresh(false);
  setCurrentItem(entry->GetItemHandle());
  return true;
}

// Refreshes the project's entry and each of its ancestors up to the top. The result is true if at
// least one of them was refreshed, and false if the project is not in the tree.
bool CProjectSelectControl::RefreshProjectImages(const CProjectEntity* project) {
  bool refreshed = false;
  for (CBaseTreeControlEntry* entry = FindProjectEntry(project); entry != nullptr; entry = entry->GetParent()) {
    // Refresh stands on the left of the operator so that it still runs after an earlier entry has
    // succeeded.
    refreshed = entry->Refresh(true) || refreshed;
  }
  return refreshed;
}

void CProjectSelectControl::GetProjectImages(CProjectSelectControlEntry* entry, int32_t& image,
                                             int32_t& selectedImage) {
  if (m_ownerView == nullptr || entry == nullptr) return;
  m_ownerView->GetTreeEntryImages(entry, image, selectedImage);
}

CMainFrame* CProjectSelectControl::GetMainFrame() const {
  return m_ownerView != nullptr ? m_ownerView->GetFrame() : nullptr;
}

CClientDataManager* CProjectSelectControl::GetDataManager() const {
  CMainFrame* frame = GetMainFrame();
  return frame != nullptr ? &frame->GetDataManager() : nullptr;
}

// Adds the subprojects that are not yet below the entry and sorts them, so it can be repeated
// without making duplicates. Returns false for an entry without a project.
bool CProjectSelectControl::PopulateChildren(CProjectSelectControlEntry* entry) {
  if (entry == nullptr || entry->GetProject() == nullptr) return false;
  CProjectEntity* project = entry->GetProject();
  (void)project->EnsureLoaded();
  // Loading may have changed the number of subprojects, so the indicator is renewed even if no
  // child gets added below.
  entry->UpdateChildIndicator();
  for (const auto& child : project->GetSubprojects()) {
    // The excluded project is left out together with everything under it, since its children would
    // hang from its entry.
    if (child.get() == m_excluded || entry->FindProjectEntry(child.get()) != nullptr) continue;
    (void)AddProjectEntry(child.get(), entry);
  }
  (void)entry->SortChildren();
  return true;
}

// The loading part of a click, kept apart from the tree work so that the request's work step
// changes no entries.
void CProjectSelectControl::LoadLevel(CProjectEntity* project) { (void)project->EnsureLoaded(); }

// A database entry needs no loading and notifies at once. For a project the notification waits
// until its children have been loaded and added. Without a callback the click does nothing here.
void CProjectSelectControl::OnEntryClicked(CBaseTreeControlEntry* clicked) {
  auto* entry = AsSelectEntry(clicked);
  if (entry == nullptr || !m_notify) return;
  if (entry->GetProject() == nullptr) {
    m_notify();
    return;
  }
  CProjectEntity* project = entry->GetProject();
  // The completion gets the id and the database instead of the entry, because the entry may be
  // deleted while the request runs.
  const int64_t projectId = project->GetEntityId();
  CDatabaseInterface* database = entry->GetDatabase();
  // Override cursors form a stack, so each path from here must restore exactly once: either the
  // completion or the branch for a request that did not start.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QPointer<CProjectSelectControl> self(this);
  auto done = [self, projectId, database](bool /*loaded*/) {
    // Restored before the check on the control, because the cursor belongs to the application and
    // must return to normal even if the picker is gone.
    QApplication::restoreOverrideCursor();
    if (self == nullptr) return;
    // The tree may have been refilled meanwhile: the entry is found again.
    CProjectSelectControlEntry* root = self->FindDatabaseEntry(database);
    CProjectSelectControlEntry* again = nullptr;
    if (root != nullptr) {
      for (CCoreListElement* element = root->GetChildren().MoveFirst(); element != nullptr && again == nullptr;
           element = element->GetNext()) {
        auto* child = static_cast<CProjectSelectControlEntry*>(element->GetPayload());
        // A lambda cannot call itself by name, so it is held in a std::function to search the
        // levels below. It compares entity ids depth first.
        std::function<CProjectSelectControlEntry*(CProjectSelectControlEntry*)> byId =
            [&](CProjectSelectControlEntry* at) -> CProjectSelectControlEntry* {
          if (at->GetProject() != nullptr && at->GetProject()->GetEntityId() == projectId) return at;
          for (CCoreListElement* e = at->GetChildren().MoveFirst(); e != nullptr; e = e->GetNext()) {
            if (auto* found = byId(static_cast<CProjectSelectControlEntry*>(e->GetPayload()))) return found;
          }
          return nullptr;
        };
        again = byId(child);
      }
    }
    // If the entry has disappeared, nothing is filled or selected, but the callback below is still
    // told.
    if (again != nullptr) {
      (void)self->PopulateChildren(again);
      (void)self->SelectProjectEntry(again->GetProject(), true);
    }
    if (self->m_notify) self->m_notify();
  };
  // The picker outlives its modal host's requests.
  CProjectSelectControl* picker = this;
  const bool started = GuiEnvironment().Requests().Run<bool>(
      this,
      [picker, project] {
        picker->LoadLevel(project);
        return true;
      },
      done);
  // The completion is not relied on here, so the cursor is restored and the callback called
  // directly, without new children.
  if (!started) {
    QApplication::restoreOverrideCursor();
    m_notify();
  }
}

void CProjectSelectControl::OnSize() {
  // Holds the control at its set placement when one is given. setGeometry can cause another
  // resize, and the comparison ends that cycle once the geometry matches.
  if (!m_placement.isNull() && geometry() != m_placement) setGeometry(m_placement);
}

bool CProjectSelectControl::IsFrameReady() const {
  CMainFrame* frame = GetMainFrame();
  return frame != nullptr && frame->IsPaneInputEnabled();
}

// The frame check comes first because it also proves that the frame is not null before it is used.
bool CProjectSelectControl::IsEnabledForInput() const { return IsFrameReady() && GetMainFrame()->IsConnected(); }

// Puts workspaces before other projects and sorts by name within each kind, so a workspace "Z"
// comes before an ordinary project "A". Entries without a project compare as equal.
int32_t CProjectSelectControl::CompareEntriesForSort(const CBaseTreeControlEntry& first,
                                                     const CBaseTreeControlEntry& second) {
  const auto* a = dynamic_cast<const CProjectSelectControlEntry*>(&first);
  const auto* b = dynamic_cast<const CProjectSelectControlEntry*>(&second);
  if (a == nullptr || b == nullptr || a->GetProject() == nullptr || b->GetProject() == nullptr) return 0;
  const bool aWorkspace = a->GetProject()->IsWorkspace();
  const bool bWorkspace = b->GetProject()->IsWorkspace();
  if (aWorkspace != bWorkspace) return aWorkspace ? -1 : 1;
  const int32_t order = CompareTextNatural(a->GetProject()->name, b->GetProject()->name);
  // Reduces the comparison to -1, 0 or 1, the same values the workspace rule returns.
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}
