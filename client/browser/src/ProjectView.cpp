/*
 * Fills and maintains the tree of databases and projects, and keeps track of the project whose
 * files are shown. Work on the data layer is handed to Request as two functions: the first loads
 * data and gathers child counts, the second stores those counts and updates the tree. Entries may
 * disappear while a request is under way, so its second function often finds them again by id, and
 * a reload checks m_treeGeneration. Selection runs from the tree's callbacks through LoadAndSelect
 * to SelectProject, which emits fileProjectChanged; m_refreshing mutes those callbacks during
 * changes made by the code itself, and m_fileRefreshAllowed holds the signal back.
 */
#include "client/browser/ProjectView.h"

#include <QMenu>
#include <QResizeEvent>
#include <algorithm>

#include "client/app/ClientDataManager.h"
#include "client/app/ClientTaskPanelControlBase.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/browser/BrowserPictures.h"
#include "client/browser/BrowserStrings.h"
#include "client/browser/ProgressIndicatorEvent.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/FileEntity.h"
#include "client/data/ProjectEntity.h"
#include "gui/GuiText.h"
#include "gui/ProgressIndicatorDialog.h"
#include "gui/ProgressIndicatorExecutor.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr uint32_t kRenegadedBoxType = 0x217;

// The database id is part of the key because two databases may each hold a project with the same
// entity id; without it they would overwrite each other's count.
std::pair<int64_t, int64_t> KeyOf(const CProjectEntity* project) {
  return {project->GetDatabaseId(), project->GetEntityId()};
}

}  // namespace

CProjectView::CProjectView() : m_tree(std::make_unique<CProjectTreeControl>(this)) {
  RegisterBrowserStrings();
  (void)RegisterBrowserPictures();
  setObjectName(QString::number(CMainFrame::kProjectViewId));
  m_tree->SetOwnerView(this);
  (void)m_tree->CreateControl();
  m_tree->setGeometry(rect());
  m_tree->show();
  AddProjectCommands();
  AddCreateCommands();
  AddEditCommands();
  AddTreeCommands();
  AddFindCommands();
  AddMergeCommands();
}

// Pointers to entries and projects are cleared before DeleteAllEntries, so that nothing run during
// the deletion finds an entry or project through a member that is about to go stale.
CProjectView::~CProjectView() {
  m_progress.reset();
  m_fileViewProject = nullptr;
  m_currentDatabaseEntry = nullptr;
  m_tree->SetSelectedEntry(nullptr);
  (void)m_tree->DeleteAllEntries();
  m_placeholder.reset();
}

// Registers the ids of the project popup, plus 6113, with their captions and a handler that does
// nothing. The id 0 marks a separator in ProjectPopupItems and is no command, and an id already in
// the table is left as it is.
void CProjectView::AddProjectCommands() {
  std::vector<int> ids = ProjectPopupItems();
  ids.push_back(6113);
  for (const int id : ids) {
    if (id == 0 || Commands().Contains(id)) continue;
    QAction* action = Commands().Add(id, [] {});
    action->setText(BrowserCaption(id));
    action->setIconText(BrowserCaption(id));
  }
}

void CProjectView::resizeEvent(QResizeEvent* event) {
  CBaseView::resizeEvent(event);
  m_tree->setGeometry(rect());
  if (m_placeholder != nullptr) m_placeholder->LayOut();
}

// --- building the tree ----------------------------------------------------------------------

void CProjectView::FetchProject(CProjectEntity* project, Counts& counts) {
  // A null or invisible project adds no count, so StoreCounts leaves whatever was stored for it
  // earlier.
  if (project == nullptr || !project->IsVisible()) return;
  (void)project->GetTotalCheckedOutByAllUsers();
  // Only a loaded project can be asked which children are visible; before that the plain
  // subproject count stands in. The number may therefore drop after loading, for example from 5 to
  // 4 when one of five children is hidden.
  const int64_t count =
      project->loaded != 0 ? project->GetVisibleSubprojectCount() : static_cast<int64_t>(project->GetSubprojectCount());
  counts.emplace_back(KeyOf(project), count);
}

// Covers one level only and leaves out the project itself. Callers that also need the project's
// own count call FetchProject for it as well.
void CProjectView::FetchChildren(CProjectEntity* project, Counts& counts) {
  for (const auto& child : project->GetSubprojects()) FetchProject(child.get(), counts);
}

// Merges rather than replaces: a new count overwrites the old one under the same key, and keys
// missing from the list keep their value.
void CProjectView::StoreCounts(const Counts& counts) {
  for (const auto& [key, count] : counts) m_indicatorCounts[key] = count;
}

// The stored counts serve only projects that are not loaded; a loaded one is counted afresh, so a
// stale stored number cannot win over it. A project never counted gives 0.
int64_t CProjectView::GetIndicatorCount(const CProjectEntity* project) const {
  if (project == nullptr) return 0;
  if (project->loaded != 0) return project->GetVisibleSubprojectCount();
  const auto found = m_indicatorCounts.find(KeyOf(project));
  return found != m_indicatorCounts.end() ? found->second : 0;
}

// Returns true once the request has been issued, not when the tree is filled; the outcome arrives
// later through displayReloaded. Without a connected frame the placeholder is shown, false is
// returned and no signal is emitted.
bool CProjectView::ReloadDisplay() {
  DeleteEmptyView();
  ClearTree(false);
  CMainFrame* frame = GetFrame();
  if (frame == nullptr || !frame->IsConnected()) {
    ShowEmptyView();
    return false;
  }
  m_tree->SetRedraw(false);
  CClientDataManager* manager = GetDataManager();
  const uint64_t generation = ++m_treeGeneration;
  struct CLoad {
    std::vector<CDatabaseInterface*> databases;
    Counts counts;
  };
  Request<std::shared_ptr<CLoad>>(
      [manager] {
        auto load = std::make_shared<CLoad>();
        (void)manager->SortDatabasesByName();
        // The databases are collected and the iteration is closed before any roots are fetched, so
        // the next loop can switch the current database without an iteration still open.
        for (CDatabaseInterface* database = manager->GetFirstDatabaseInterface(); database != nullptr;
             database = manager->GetNextDatabaseInterface()) {
          load->databases.push_back(database);
        }
        manager->EndDatabaseInterfaceIteration();
        for (CDatabaseInterface* database : load->databases) {
          // A database that cannot send gets no counts, but it stays in the list and can still
          // receive its entry in the tree.
          if (!database->CanSend()) continue;
          manager->SetDatabaseInterface(database);
          for (const auto& root : database->GetRootProjects()) FetchProject(root.get(), load->counts);
        }
        (void)manager->SelectFirstOnlineDatabase();
        return load;
      },
      [this, manager, generation](std::shared_ptr<CLoad> load) {
        // An outdated answer must still switch redraw on again, because its own reload switched it
        // off. It adds nothing and emits no displayReloaded.
        if (generation != m_treeGeneration) {
          m_tree->SetRedraw(true);
          return;
        }
        StoreCounts(load->counts);
        bool added = false;
        for (CDatabaseInterface* database : load->databases) {
          if (manager->FindDatabaseInterface(database->GetDatabaseId()) == database) {
            // The call stands to the left of || on purpose: with the operands swapped, the first
            // success would short-circuit the rest and only one database would be added.
            added = AddDatabaseEntry(database) || added;
          }
        }
        if (added) {
          (void)SelectCurrentDatabaseEntry();
          (void)m_tree->UpdateLinesStyle();
        }
        m_tree->SetRedraw(true);
        if (!added) ShowEmptyView();
        emit displayReloaded(added);
      });
  return true;
}

// Falls back to a general caption when the database has no name, and refuses to add an entry
// without any text. Once the entry is inserted, the result is true even if the database has no
// root projects.
bool CProjectView::AddDatabaseEntry(CDatabaseInterface* database) {
  if (database == nullptr || GetDataManager() == nullptr) return false;
  CCoreString text = database->GetName();
  if (text.IsEmpty()) text = BrowserText(kStringSourceDatabase);
  if (text.IsEmpty()) return false;
  auto entry = std::make_unique<CProjectTreeControlEntry>();
  entry->SetOwnerView(this);
  entry->SetDatabase(database);
  entry->SetIndicatorCount(database->GetRootProjectCount());
  // The unique_ptr keeps the entry until the insertion has succeeded, so a failed insertion frees
  // it on return. After success it is released, because the tree then holds it.
  if (m_tree->InsertEntry(entry.get(), nullptr, text, nullptr) == nullptr) return false;
  CProjectTreeControlEntry* added = entry.release();
  (void)AddRootProjectEntries(added);
  // With several databases this ends up pointing at the one added last; ReloadDisplay then calls
  // SelectCurrentDatabaseEntry to move it to the manager's current database.
  m_currentDatabaseEntry = added;
  (void)added->Refresh(false);
  return true;
}

// Adds only roots that have no entry yet, so it can be called again at any time to catch up with
// the database. The result tells whether something new appeared, and false is the normal answer
// when the tree was already complete.
bool CProjectView::AddRootProjectEntries(CProjectTreeControlEntry* databaseEntry) {
  if (databaseEntry == nullptr || databaseEntry->GetDatabase() == nullptr) return false;
  bool added = false;
  for (const auto& root : databaseEntry->GetDatabase()->GetRootProjects()) {
    // A root deleted without purge is still listed by the server, nameless.
    if (root->deleted != 0) continue;
    if (databaseEntry->FindProjectEntry(root.get()) == nullptr &&
        m_tree->AddProjectEntry(root.get(), databaseEntry) != nullptr) {
      added = true;
    }
  }
  if (added) (void)databaseEntry->SortChildren();
  databaseEntry->UpdateChildIndicator();
  return added;
}

void CProjectView::SetCurrentDatabaseEntry(CProjectTreeControlEntry* entry) { m_currentDatabaseEntry = entry; }

CProjectTreeControlEntry* CProjectView::DatabaseEntryOf(CProjectTreeControlEntry* entry) {
  if (entry == nullptr) return nullptr;
  return dynamic_cast<CProjectTreeControlEntry*>(entry->GetRoot());
}

// Brings the tree in line with the manager's current database: missing roots are added first, then
// every top-level item is collapsed and this one opened. Returns false, with nothing changed, when
// that database has no entry.
bool CProjectView::SelectCurrentDatabaseEntry() {
  CClientDataManager* manager = GetDataManager();
  if (manager == nullptr) return false;
  CProjectTreeControlEntry* entry = m_tree->FindDatabaseEntry(manager->GetDatabaseInterface());
  if (entry == nullptr) return false;
  m_currentDatabaseEntry = entry;
  (void)AddRootProjectEntries(entry);
  for (int i = 0; i < m_tree->topLevelItemCount(); ++i) m_tree->topLevelItem(i)->setExpanded(false);
  if (entry->GetItemHandle() != nullptr) entry->GetItemHandle()->setExpanded(true);
  return true;
}

// True means that the request was issued, not that an online database was found. The tree changes
// later, and only if the manager did select one.
bool CProjectView::SelectFirstOnlineDatabase() {
  CClientDataManager* manager = GetDataManager();
  if (manager == nullptr) return false;
  Request<bool>([manager] { return manager->SelectFirstOnlineDatabase(); },
                [this](bool selected) {
                  if (selected) (void)SelectCurrentDatabaseEntry();
                });
  return true;
}

// The loop only remembers the matching entry; deletion waits until the iteration has ended, so the
// entry being stepped over is not destroyed. The members that lead into this database are cleared
// first. fileProjectChanged is emitted after every successful removal, even if the file view
// project belongs to another database and stays the same.
bool CProjectView::RemoveDatabaseEntry(int64_t databaseId) {
  CProjectTreeControlEntry* found = nullptr;
  for (CBaseTreeControlEntry* root = m_tree->FirstRootEntry(); root != nullptr; root = m_tree->NextRootEntry()) {
    auto* entry = dynamic_cast<CProjectTreeControlEntry*>(root);
    if (entry != nullptr && entry->GetDatabase() != nullptr && entry->GetDatabase()->GetDatabaseId() == databaseId) {
      found = entry;
    }
  }
  m_tree->EndRootIteration();
  if (found == nullptr) return false;
  if (m_currentDatabaseEntry == found) m_currentDatabaseEntry = nullptr;
  if (m_fileViewProject != nullptr && m_fileViewProject->GetDatabaseId() == databaseId) m_fileViewProject = nullptr;
  if (m_tree->GetSelectedEntry() != nullptr && m_tree->GetSelectedEntry()->GetRoot() == found) {
    m_tree->SetSelectedEntry(nullptr);
  }
  (void)m_tree->DeleteEntry(found);
  if (m_tree->GetRootEntryCount() == 0) ShowEmptyView();
  emit fileProjectChanged(m_fileViewProject);
  return true;
}

// Raising the generation makes the answer of a reload still under way outdated, so it cannot
// refill a tree that was cleared in the meantime.
void CProjectView::ClearTree(bool showPlaceholder) {
  ++m_treeGeneration;
  m_fileViewProject = nullptr;
  m_currentDatabaseEntry = nullptr;
  m_tree->SetSelectedEntry(nullptr);
  (void)m_tree->DeleteAllEntries();
  if (showPlaceholder) ShowEmptyView();
}

CProjectTreeControlEntry* CProjectView::FindTreeItem(const CProjectEntity* project) {
  return project != nullptr ? m_tree->FindProjectEntry(project) : nullptr;
}

// Finds an entry by ids instead of pointers, which is what makes it usable after a request, when
// the earlier entry may have been deleted and rebuilt. The project id is compared only below the
// database with the given id. The search goes depth first and sees only entries already in the
// tree, so a project that has not been added yields null.
CProjectTreeControlEntry* CProjectView::FindEntryById(int64_t databaseId, int64_t projectId) {
  std::function<CProjectTreeControlEntry*(CProjectTreeControlEntry*)> walk =
      [&](CProjectTreeControlEntry* entry) -> CProjectTreeControlEntry* {
    if (entry->GetProject() != nullptr && entry->GetProject()->GetEntityId() == projectId) return entry;
    for (CCoreListElement* element = entry->GetChildren().MoveFirst(); element != nullptr;
         element = element->GetNext()) {
      if (auto* found = walk(static_cast<CProjectTreeControlEntry*>(element->GetPayload()))) return found;
    }
    return nullptr;
  };
  CProjectTreeControlEntry* found = nullptr;
  // The loop stops at the first hit, so the iteration is often left early; EndRootIteration below
  // closes it in either case.
  for (CBaseTreeControlEntry* root = m_tree->FirstRootEntry(); root != nullptr && found == nullptr;
       root = m_tree->NextRootEntry()) {
    auto* entry = dynamic_cast<CProjectTreeControlEntry*>(root);
    if (entry != nullptr && entry->GetDatabase() != nullptr && entry->GetDatabase()->GetDatabaseId() == databaseId) {
      found = walk(entry);
    }
  }
  m_tree->EndRootIteration();
  return found;
}

// Compares the visible subprojects with the child entries by project pointer and adds those
// without an entry: with three visible children and two shown, one is added and the children are
// sorted again. A project that is not loaded gets no new entries, only its indicator is updated.
// False therefore means that nothing was added, or that the project has no entry itself.
bool CProjectView::AddMissingSubprojectEntries(CProjectEntity* project, bool expand) {
  CProjectTreeControlEntry* entry = FindTreeItem(project);
  if (entry == nullptr) return false;
  bool added = false;
  if (project->loaded != 0) {
    for (const auto& child : project->GetSubprojects()) {
      if (!child->IsVisible()) continue;
      bool shown = false;
      for (CCoreListElement* element = entry->GetChildren().MoveFirst(); element != nullptr && !shown;
           element = element->GetNext()) {
        shown = static_cast<CProjectTreeControlEntry*>(element->GetPayload())->GetProject() == child.get();
      }
      if (!shown && m_tree->AddProjectEntry(child.get(), entry) != nullptr) added = true;
    }
  }
  entry->SetIndicatorCount(GetIndicatorCount(project));
  if (added) (void)entry->SortChildren();
  entry->UpdateChildIndicator();
  if (expand && entry->GetItemHandle() != nullptr) entry->GetItemHandle()->setExpanded(true);
  return added;
}

// Works upwards until it meets an ancestor that is already shown, then adds entries on the way
// back. With A shown and C inside B inside A, the call for C calls B, which calls A; A adds B, B
// adds C, and C adds its own children, provided that each of them is loaded. The result reports
// entries added at the topmost step, so a caller that must know whether the project is shown has
// to ask FindTreeItem.
bool CProjectView::EnsureProjectVisible(CProjectEntity* project, bool expand) {
  CClientDataManager* manager = GetDataManager();
  if (project == nullptr || manager == nullptr) return false;
  if (FindTreeItem(project) != nullptr) return AddMissingSubprojectEntries(project, expand);
  bool result = false;
  if (project->parent != nullptr) {
    result = EnsureProjectVisible(project->parent, true);
  } else if (CProjectTreeControlEntry* databaseEntry = m_tree->FindDatabaseEntry(project->databaseInterface)) {
    result = AddRootProjectEntries(databaseEntry);
  }
  (void)AddMissingSubprojectEntries(project, expand);
  return result;
}

// Deletes the entry together with everything that leads into it: the selection is cleared if it
// lies on the entry or below it, and the file view project is dropped if it is the project or one
// of its descendants. No signal is emitted here, so the file view learns of the change only from a
// later step.
bool CProjectView::RemoveProjectEntry(const CProjectEntity* project) {
  CProjectTreeControlEntry* entry = FindTreeItem(project);
  if (entry == nullptr) return false;
  if (m_tree->GetSelectedEntry() != nullptr) {
    for (CBaseTreeControlEntry* e = m_tree->GetSelectedEntry(); e != nullptr; e = e->GetParent()) {
      if (e == entry) {
        m_tree->SetSelectedEntry(nullptr);
        break;
      }
    }
  }
  if (m_fileViewProject != nullptr && m_fileViewProject->IsSelfOrAncestor(project)) m_fileViewProject = nullptr;
  return m_tree->DeleteEntry(entry);
}

// Database entries need nothing here, because their root projects were added along with them.
void CProjectView::OnTreeEntryExpanded(CProjectTreeControlEntry* entry) {
  if (entry != nullptr && entry->GetProject() != nullptr) AddSubprojectEntries(entry);
}

// Calls done on every path: at once when there is no project or all children are shown, otherwise
// after the request has finished. Code that must run after the children appear belongs in done,
// not after the call.
void CProjectView::AddSubprojectEntries(CProjectTreeControlEntry* entry, std::function<void()> done) {
  CProjectEntity* project = entry != nullptr ? entry->GetProject() : nullptr;
  if (project == nullptr) {
    if (done) done();
    return;
  }
  if (project->loaded != 0) {
    bool allShown = true;
    int32_t shown = 0;
    for (const auto& child : project->GetSubprojects()) {
      if (child->IsVisible()) ++shown;
    }
    // Comparing numbers is enough to skip the request: with five subprojects of which one is
    // hidden, four entries mean that all are shown.
    allShown = shown == entry->GetChildCount();
    if (allShown) {
      if (done) done();
      return;
    }
  }
  // The ids are taken now because the entry may be gone when the answer arrives; the second
  // function uses them to find the current one.
  const int64_t databaseId = project->GetDatabaseId();
  const int64_t projectId = project->GetEntityId();
  Request<std::shared_ptr<Counts>>(
      [project] {
        auto counts = std::make_shared<Counts>();
        (void)project->EnsureLoaded();
        FetchChildren(project, *counts);
        return counts;
      },
      [this, databaseId, projectId, done](std::shared_ptr<Counts> counts) {
        StoreCounts(*counts);
        if (CProjectTreeControlEntry* again = FindEntryById(databaseId, projectId)) {
          (void)AddMissingSubprojectEntries(again->GetProject(), false);
        }
        if (done) done();
      });
}

// Makes the entry's database current, loads its project and only then selects it, so the follow-up
// function sees fresh totals and states. An entry without a project stands for a database: it
// clears the file view project and still runs the follow-up. A null entry or a missing manager
// ends the call without running it.
void CProjectView::LoadAndSelect(CProjectTreeControlEntry* entry, std::function<void()> then) {
  CClientDataManager* manager = GetDataManager();
  if (entry == nullptr || manager == nullptr) return;
  CDatabaseInterface* database = entry->GetDatabase();
  CProjectEntity* project = entry->GetProject();
  if (project == nullptr) {
    Request<bool>(
        [manager, database] {
          manager->SetDatabaseInterface(database);
          return true;
        },
        [this, database, then](bool) {
          SetCurrentDatabaseEntry(m_tree->FindDatabaseEntry(database));
          m_fileViewProject = nullptr;
          emit fileProjectChanged(nullptr);
          (void)ShowSelectionInStatusBar();
          if (then) then();
        });
    return;
  }
  const int64_t databaseId = project->GetDatabaseId();
  const int64_t projectId = project->GetEntityId();
  Request<std::shared_ptr<Counts>>(
      [manager, database, project] {
        auto counts = std::make_shared<Counts>();
        manager->SetDatabaseInterface(database);
        (void)project->EnsureLoaded();
        FetchChildren(project, *counts);
        (void)project->RefreshTotals();
        (void)project->RefreshBranchStateFlags();
        (void)project->CheckWorkingFolderExists();
        FetchMergeState(project);
        return counts;
      },
      [this, databaseId, projectId, then](std::shared_ptr<Counts> counts) {
        StoreCounts(*counts);
        CProjectTreeControlEntry* again = FindEntryById(databaseId, projectId);
        // If the entry vanished during the request, the follow-up is dropped too; a context menu,
        // for example, does not open for a project that is no longer shown.
        if (again == nullptr) return;
        SetCurrentDatabaseEntry(DatabaseEntryOf(again));
        (void)AddMissingSubprojectEntries(again->GetProject(), false);
        (void)m_tree->RefreshProjectState(again->GetProject());
        (void)SelectProject(again->GetProject());
        if (then) then();
      });
}

// Ignores selection changes that arrive while m_refreshing is set, so that SelectProject moving
// the selection does not start another load. Choosing the project already in the file view
// activates the pane but loads nothing.
void CProjectView::OnTreeSelectionChanged(CProjectTreeControlEntry* entry) {
  if (entry == nullptr || m_refreshing) return;
  if (CClientTaskPanelControlBase* pane = GetHostingPane()) (void)pane->SetProjectSideActive();
  if (entry->GetProject() != nullptr && entry->GetProject() == m_fileViewProject) return;
  LoadAndSelect(entry, {});
}

void CProjectView::OnTreeEntryClicked(CProjectTreeControlEntry* entry) { OnTreeSelectionChanged(entry); }

bool CProjectView::SelectProject(CProjectEntity* project) {
  if (GetFrame() == nullptr || !IsCurrentDatabaseAvailable()) return false;
  if (project == nullptr) {
    m_fileViewProject = nullptr;
    emit fileProjectChanged(nullptr);
    (void)ShowSelectionInStatusBar();
    return false;
  }
  // The former value is saved and put back instead of simply clearing the flag, so that a caller
  // which had already raised it remains protected after this call.
  const bool refreshing = m_refreshing;
  m_refreshing = true;
  (void)EnsureProjectVisible(project, false);
  (void)m_tree->SelectProjectEntry(project, true);
  m_refreshing = refreshing;
  if (project != m_fileViewProject) {
    m_fileViewProject = project;
    // The member changes even while the signal is held back. RefreshProjectQuietly relies on this:
    // it emits the signal itself once the refresh is complete.
    if (m_fileRefreshAllowed) emit fileProjectChanged(project);
  }
  (void)ShowSelectionInStatusBar();
  return true;
}

CProjectEntity* CProjectView::GetSelectedProject() const {
  auto* entry = dynamic_cast<CProjectTreeControlEntry*>(m_tree->GetSelectedEntry());
  return entry != nullptr ? entry->GetProject() : nullptr;
}

CDatabaseInterface* CProjectView::GetSelectedDatabase() const {
  auto* entry = dynamic_cast<CProjectTreeControlEntry*>(m_tree->GetSelectedEntry());
  return entry != nullptr ? entry->GetDatabase() : nullptr;
}

// Does nothing when a database entry is selected, since that has no project, or while a quiet
// refresh is running.
bool CProjectView::ShowSelectionInStatusBar() {
  CMainFrame* frame = GetFrame();
  CProjectEntity* project = GetSelectedProject();
  if (frame == nullptr || project == nullptr || !m_fileRefreshAllowed) return false;
  (void)frame->ShowProjectStatus(project);
  (void)frame->ShowFileCount(project);
  return true;
}

// --- refreshes ----------------------------------------------------------------------------------

bool CProjectView::ReloadProjectEntry(CProjectEntity* project, bool select) {
  // The entry is removed and built anew from the project's present data, with selection events
  // muted meanwhile. If the database is offline, nothing is touched and the old entry stays.
  if (project == nullptr || !project->IsDatabaseOnline()) return false;
  const bool refreshing = m_refreshing;
  m_refreshing = true;
  (void)RemoveProjectEntry(project);
  (void)EnsureProjectVisible(project, false);
  // The tree is asked directly, because the result of EnsureProjectVisible says only whether
  // entries were added above the project.
  const bool added = FindTreeItem(project) != nullptr;
  if (added) {
    (void)m_tree->RefreshProjectState(project);
    if (project->parent != nullptr) {
      if (CProjectTreeControlEntry* parent = FindTreeItem(project->parent)) (void)parent->SortChildren();
    } else if (CProjectTreeControlEntry* databaseEntry = m_tree->FindDatabaseEntry(project->databaseInterface)) {
      (void)databaseEntry->SortChildren();
    }
  }
  m_refreshing = refreshing;
  // m_refreshing has been restored by now and SelectProject raises it again for itself. The
  // removal above dropped this project as file view project, so selecting it emits the signal
  // again even if it was shown before.
  if (added && select) {
    (void)SelectProject(project);
    if (CProjectTreeControlEntry* entry = FindTreeItem(project); entry != nullptr && entry->GetItemHandle()) {
      entry->GetItemHandle()->setExpanded(true);
    }
  }
  return added;
}

// The entry is taken out before the request starts, because refreshing replaces the loaded
// contents that the child entries point at. It comes back, selected and expanded, in the second
// function, and the busy state lasts until then.
void CProjectView::RefreshProject(CProjectEntity* project) {
  CMainFrame* frame = GetFrame();
  if (project == nullptr || frame == nullptr) return;
  frame->SaveSessionOptions();
  SetBusy(true);
  (void)RemoveProjectEntry(project);
  Request<std::shared_ptr<Counts>>(
      [project] {
        auto counts = std::make_shared<Counts>();
        (void)project->Refresh();
        (void)project->RefreshBranchStateFlags();
        (void)project->EnsureLoaded();
        // Counted after EnsureLoaded, so that a loaded project reports its visible children and
        // not the plain total.
        FetchProject(project, *counts);
        FetchChildren(project, *counts);
        return counts;
      },
      [this, project](std::shared_ptr<Counts> counts) {
        SetBusy(false);
        StoreCounts(*counts);
        (void)ReloadProjectEntry(project, true);
      });
}

void CProjectView::RefreshProjectAndRelated(CProjectEntity* project, bool select) {
  if (project == nullptr) return;
  // The related projects are those branched from the project (or from its
  // nearest branch ancestor when an ancestor is a base) whose contents are
  // loaded; found from loaded state, so that their entries go before the
  // request unloads them.
  std::vector<CProjectEntity*> related;
  // Without a base in reach, the related list stays empty and only the project itself is
  // refreshed.
  CProjectEntity* base = project->branchBase != 0 ? project
                         : project->HasBranchBaseAncestor() ? project->FindBranchAncestor()
                                                            : nullptr;
  if (base != nullptr && base->databaseInterface != nullptr) {
    for (const auto& record : base->GetBranchRecords()) {
      if (record->sideFlag == 1) continue;
      CProjectEntity* other = base->databaseInterface->FindProject(record->otherProjectId);
      // The project itself is left out because it is handled separately, and the search in the
      // list keeps a project named by two records from being refreshed twice.
      if (other != nullptr && other != project && other->loaded != 0 &&
          std::find(related.begin(), related.end(), other) == related.end()) {
        related.push_back(other);
      }
    }
  }
  // Redraw stays off until the last entry is back, so the gaps left by the removed entries are not
  // painted during the request.
  m_tree->SetRedraw(false);
  (void)RemoveProjectEntry(project);
  for (CProjectEntity* other : related) (void)RemoveProjectEntry(other);
  Request<std::shared_ptr<Counts>>(
      [project, related] {
        auto counts = std::make_shared<Counts>();
        for (CProjectEntity* p : related) {
          (void)p->Refresh();
          (void)p->EnsureLoaded();
          FetchProject(p, *counts);
          FetchChildren(p, *counts);
        }
        (void)project->Refresh();
        (void)project->RefreshBranchStateFlags();
        (void)project->EnsureLoaded();
        FetchProject(project, *counts);
        FetchChildren(project, *counts);
        return counts;
      },
      [this, project, related, select](std::shared_ptr<Counts> counts) {
        StoreCounts(*counts);
        (void)ReloadProjectEntry(project, select);
        // The related projects are reloaded without selecting them, so that the selection stays
        // with the main project.
        for (CProjectEntity* other : related) (void)ReloadProjectEntry(other, false);
        m_tree->SetRedraw(true);
      });
}

// Keeps the file view from reacting in the middle of a refresh. While m_fileRefreshAllowed is
// false, SelectProject changes the file view project silently and the status bar is left alone; at
// the end the flag is raised and one fileProjectChanged is emitted, even if the project is the
// same as before.
void CProjectView::RefreshProjectQuietly(CProjectEntity* project) {
  if (project == nullptr) return;
  m_fileRefreshAllowed = false;
  (void)RemoveProjectEntry(project);
  Request<std::shared_ptr<Counts>>(
      [project] {
        auto counts = std::make_shared<Counts>();
        (void)project->Refresh();
        (void)project->EnsureLoaded();
        FetchProject(project, *counts);
        FetchChildren(project, *counts);
        return counts;
      },
      [this, project](std::shared_ptr<Counts> counts) {
        StoreCounts(*counts);
        (void)ReloadProjectEntry(project, true);
        m_fileRefreshAllowed = true;
        emit fileProjectChanged(m_fileViewProject);
      });
}

// Makes a project visible again together with its ancestors and its base project. The value -1
// means no project, and done then receives false at once. Otherwise done receives true only if at
// least one project really was hidden; a project that was visible already is still shown in the
// tree but reports false.
void CProjectView::UnhideProject(int64_t projectId, std::function<void(bool)> done) {
  CMainFrame* frame = GetFrame();
  CClientDataManager* manager = GetDataManager();
  if (projectId == -1 || frame == nullptr || manager == nullptr) {
    if (done) done(false);
    return;
  }
  struct CUnhide {
    CProjectEntity* project = nullptr;
    int64_t databaseId = -1;
    std::vector<int64_t> unhidden;
    Counts counts;
  };
  Request<std::shared_ptr<CUnhide>>(
      [manager, projectId] {
        auto result = std::make_shared<CUnhide>();
        CProjectEntity* project = manager->FindProjectInCurrentDatabase(projectId);
        if (project == nullptr) return result;
        result->databaseId = project->GetDatabaseId();
        // Hidden ancestors first, top down, then the base, then the project.
        std::vector<CProjectEntity*> chain;
        // Inserting at the front turns the walk from the project upwards into a list that starts
        // at the root. For C inside B inside A the chain is A, B, C, and the order below becomes
        // A, B, the base if there is one, then C.
        for (CProjectEntity* p = project; p != nullptr; p = p->parent) chain.insert(chain.begin(), p);
        std::vector<CProjectEntity*> order(chain.begin(), chain.end() - 1);
        if (CProjectEntity* base = project->FindBaseProject()) order.push_back(base);
        order.push_back(project);
        for (CProjectEntity* p : order) {
          // Being hidden is recorded twice, in the project's own flag and in the manager's set.
          // Either one is enough to treat the project as hidden, and both are cleared.
          const bool inSet = manager->IsProjectHidden(result->databaseId, p->GetEntityId());
          if (p->hidden == 0 && !inSet) continue;
          p->hidden = 0;
          (void)manager->UnhideProject(result->databaseId, p->GetEntityId());
          result->unhidden.push_back(p->GetEntityId());
        }
        // Unloading forces EnsureLoaded in the loop to read the project's contents again. The loop
        // loads the whole chain because EnsureProjectVisible can add a child entry only below a
        // loaded parent.
        project->Unload();
        for (CProjectEntity* p : chain) {
          (void)p->EnsureLoaded();
          FetchProject(p, result->counts);
          FetchChildren(p, result->counts);
        }
        result->project = project;
        return result;
      },
      [this, frame, done](std::shared_ptr<CUnhide> result) {
        StoreCounts(result->counts);
        // The client options keep hidden projects as well and are updated with exactly the ids
        // that were changed, so that they agree with the manager.
        if (CClientInterfaceOptions* options = frame->GetClientOptions()) {
          for (const int64_t id : result->unhidden) (void)options->ShowProject(result->databaseId, id);
        }
        if (result->project != nullptr) {
          (void)EnsureProjectVisible(result->project, true);
          (void)m_tree->UpdateLinesStyle();
        }
        if (done) done(!result->unhidden.empty());
      });
}

// The manager decides first: if it refuses, the options, the tree and the project stay as they
// were. A project that is already hidden gives false.
bool CProjectView::HideProject(CProjectEntity* project) {
  CMainFrame* frame = GetFrame();
  CClientDataManager* manager = GetDataManager();
  if (project == nullptr || frame == nullptr || manager == nullptr || project->hidden != 0) return false;
  const int64_t databaseId = project->GetDatabaseId();
  if (!manager->HideProject(databaseId, project->GetEntityId())) return false;
  if (CClientInterfaceOptions* options = frame->GetClientOptions()) {
    (void)options->HideProject(databaseId, project->GetEntityId());
  }
  (void)RemoveProjectEntry(project);
  // The entry has been removed by this point, which matters because its child entries point at
  // subprojects that Unload lets go of.
  project->hidden = 1;
  project->Unload();
  return true;
}

void CProjectView::RefreshTreeImages() { m_tree->RefreshAllEntries(); }

bool CProjectView::RefreshFileViewProjectState() {
  if (m_fileViewProject == nullptr) return false;
  return m_tree->RefreshProjectState(m_fileViewProject);
}

// Only schedules the refresh, and true means just that. It waits until no requests are pending and
// then reads m_fileViewProject, so if another project has been selected by then, that one is
// refreshed.
bool CProjectView::RefreshFileViewStates() {
  if (!m_fileRefreshAllowed) return false;
  PostToGui(this, [this] {
    GuiEnvironment().Requests().WhenIdle(this, [this] { (void)RefreshFileViewProjectState(); });
  });
  return true;
}

// --- rules -----------------------------------------------------------------------------------

bool CProjectView::IsSelectedProjectWritable() const {
  const CProjectEntity* project = GetSelectedProject();
  if (project == nullptr || GetFrame() == nullptr) return false;
  const int32_t right = project->GetEffectiveAccessRight();
  return right == 0 || right == 1;
}

bool CProjectView::HasFullAccessToSelectedProject() const {
  const CProjectEntity* project = GetSelectedProject();
  return project != nullptr && GetFrame() != nullptr && project->HasFullAccess();
}

bool CProjectView::IsSelectedDatabaseOnline() const {
  if (const CDatabaseInterface* database = GetSelectedDatabase()) return database->IsOnline();
  const CProjectEntity* project = GetSelectedProject();
  return project != nullptr && project->IsDatabaseOnline();
}

bool CProjectView::HasCheckOutsByOthers() const {
  const CProjectEntity* project = GetSelectedProject();
  // The leading :: selects the free function; without it the name would refer to this member,
  // which takes no argument.
  return project != nullptr && ::HasCheckOutsByOthers(*project);
}

bool CProjectView::IsAllowedByWorkspaceRule(const CProjectEntity* project) const {
  CMainFrame* frame = GetFrame();
  return frame != nullptr && project != nullptr &&
         ::IsAllowedByWorkspaceRule(*project, frame->GetGlobalOptions().GetRequireUserWorkspaces());
}

bool CProjectView::CanModifySelectedProject(bool applyWorkspaceRule) const {
  CMainFrame* frame = GetFrame();
  return frame != nullptr && IsSelectedProjectWritable() &&
         CanModifyProject(GetSelectedProject(), applyWorkspaceRule,
                          frame->GetGlobalOptions().GetRequireUserWorkspaces());
}

// Checks from each hidden project upwards: if C is hidden inside B inside A, the answer is true
// for C, B and A. Only the hidden projects of the manager's current database are considered.
bool CProjectView::ContainsHiddenProject(const CProjectEntity* project) const {
  CClientDataManager* manager = GetDataManager();
  if (manager == nullptr || project == nullptr || !manager->CurrentDatabaseHasHiddenProjects()) return false;
  std::vector<int64_t> ids;
  if (!manager->GetCurrentHiddenProjects(&ids)) return false;
  CDatabaseInterface* database = manager->GetDatabaseInterface();
  for (const int64_t id : ids) {
    const CProjectEntity* hidden = database != nullptr ? database->FindProject(id) : nullptr;
    if (hidden != nullptr && hidden->IsSelfOrAncestor(project)) return true;
  }
  return false;
}

std::set<int> CProjectView::ContextMenuDisabledIdsNow() const {
  CMainFrame* frame = GetFrame();
  CClientDataManager* manager = GetDataManager();
  CContextMenuInput input;
  input.project = GetSelectedProject();
  input.databaseOnline = IsSelectedDatabaseOnline();
  input.commandsEnabled = AreFrameCommandsEnabled();
  input.currentDatabaseHasHiddenProjects = manager != nullptr && manager->CurrentDatabaseHasHiddenProjects();
  input.requireWorkspaces = frame != nullptr && frame->GetGlobalOptions().GetRequireUserWorkspaces();
  // This method is const but calls Commands() through a non-const pointer, hence the cast; the
  // test only reads the state of a command.
  auto* self = const_cast<CProjectView*>(this);
  input.ownTest = [self](int id) { return self->Commands().StateOf(id).enabled; };
  return ContextMenuDisabledIds(input);
}

// The menu opens from the follow-up of LoadAndSelect, so that its enabled states are worked out
// for the clicked project after loading and not for the one selected before.
void CProjectView::OnTreeContextMenu(CProjectTreeControlEntry* entry, const QPoint& globalPoint) {
  if (entry == nullptr || !AreFrameCommandsEnabled()) return;
  LoadAndSelect(entry, [this, globalPoint] { ShowContextMenu(globalPoint); });
}

void CProjectView::BuildContextMenu(QMenu& menu) const {
  const std::set<int> disabled = ContextMenuDisabledIdsNow();
  menu.setObjectName("ProjectPopup");
  for (const int id : ProjectPopupItems()) {
    if (id == 0) {
      (void)menu.addSeparator();
      continue;
    }
    QAction* action = menu.addAction(BrowserCaption(id));
    // The action carries its command id, so the choice can be traced back to a command without
    // relying on the caption.
    action->setData(id);
    action->setEnabled(disabled.count(id) == 0);
  }
}

void CProjectView::ShowContextMenu(const QPoint& globalPoint) {
  CMainFrame* frame = GetFrame();
  if (frame == nullptr) return;
  QMenu menu(this);
  BuildContextMenu(menu);
  (void)frame->TrackPopupMenu(menu, globalPoint.x(), globalPoint.y(), this, this, 0);
}

void CProjectView::GetProjectImages(const CProjectEntity* project, int32_t& image, int32_t& selectedImage) {
  const CImagePair pair = ProjectImagePair(project);
  image = pair.image;
  selectedImage = pair.selected;
}

// Database pictures are used only for an entry that has a database but no project. An entry with
// neither takes the project path with a null project, and a null entry leaves both outputs
// unchanged.
void CProjectView::GetTreeEntryImages(CProjectTreeControlEntry* entry, int32_t& image, int32_t& selectedImage) {
  if (entry == nullptr) return;
  if (entry->GetProject() != nullptr || entry->GetDatabase() == nullptr) {
    GetProjectImages(entry->GetProject(), image, selectedImage);
    return;
  }
  const CImagePair pair = DatabaseImagePair(entry->GetDatabase()->IsOnline(), entry->GetCheckedOutByAllUsers(),
                                            entry->GetCheckedOutByCurrentUser());
  image = pair.image;
  selectedImage = pair.selected;
}

// Runs the same command as the menu, but first demands a selected project without check-outs by
// others. False also covers the case where nothing was tried.
bool CProjectView::OnTreeDeleteKey() {
  if (GetSelectedProject() == nullptr || !Commands().StateOf(6060).enabled || HasCheckOutsByOthers()) return false;
  return Commands().Execute(6060);
}

void CProjectView::DropProject(CProjectTreeControlEntry* dragged, CProjectTreeControlEntry* target, int64_t* id) {
  m_tree->DropProject(dragged, target, id);
}

// Yes to all is remembered in m_overwriteAll, and later calls then return true without asking,
// even before the file is looked at. Any other answer than the two kinds of yes counts as no.
bool CProjectView::ConfirmOverwriteRenegadedFile(const CFileEntity* file) {
  if (m_overwriteAll) return true;
  CMainFrame* frame = GetFrame();
  if (frame == nullptr || file == nullptr) return false;
  const QString text = BrowserFormat(kStringRenegadedFile, {ToQString(file->GetWorkingFilePath())});
  const int answer = frame->ShowMessage(this, FromQString(text, false), kRenegadedBoxType);
  if (answer == kIdYesToAll) {
    m_overwriteAll = true;
    return true;
  }
  return answer == kIdYes;
}

void CProjectView::ReportNoWorkingFolder() {
  if (CMainFrame* frame = GetFrame()) {
    (void)frame->ShowMessage(this, BrowserText(kStringNoWorkingFolderForCheckOut), kMbIconError);
  }
}

// --- placeholder --------------------------------------------------------------------------------

bool CProjectView::ShowEmptyView() {
  // The old placeholder is destroyed before the new one is created, so two never exist side by
  // side.
  DeleteEmptyView();
  m_placeholder = std::make_unique<CProjectViewEmptyViewWindow>(*this);
  return m_placeholder->CreateWindow();
}

void CProjectView::DeleteEmptyView() { m_placeholder.reset(); }

// --- progress ------------------------------------------------------------------------------------

bool CProjectView::BeginProgress(int32_t titleId, CEventNotify* event, QWidget* parent) {
  // Ends a progress box left from an earlier operation before a new one is made. The owner is the
  // given parent, else the frame, else this view.
  m_progress.reset();
  QWidget* owner = parent != nullptr ? parent : (GetFrame() != nullptr ? static_cast<QWidget*>(GetFrame()) : this);
  // The executor receives the address of the event's status, not a copy, so the event has to
  // outlive the progress box.
  m_progress = std::make_unique<CProgressIndicatorExecutor>(owner, titleId, event != nullptr ? &event->status : nullptr);
  m_progress->SetPercent(1);
  // The box reads its caption from the program's table; the browser's
  // own titles live in its table.
  if (QWidget* box = m_progress->Dialog(); box != nullptr && ClientText(titleId).IsEmpty()) {
    const QString title = BrowserQText(titleId);
    if (!title.isEmpty()) box->setWindowTitle(title);
  }
  return true;
}

bool CProjectView::EndProgress() {
  if (m_progress == nullptr) return false;
  m_progress.reset();
  return true;
}

bool CProjectView::HideProgress() {
  if (m_progress == nullptr || m_progress->Dialog() == nullptr) return false;
  m_progress->Dialog()->hide();
  return true;
}

void CProjectView::SetProgressRange(int32_t count) {
  if (m_progress == nullptr) return;
  // An operation with no items still gets a range of 1: a count of 0 or below becomes 1, so the
  // range is never empty.
  m_progress->SetRange(std::max<int32_t>(1, count));
  m_progress->SetPosition(0);
}

void CProjectView::SetProgressPosition(int32_t step) {
  if (m_progress != nullptr) m_progress->SetPosition(step);
}

void CProjectView::SetProgressPercent(int32_t percent) {
  if (m_progress != nullptr) m_progress->SetPercent(percent);
}

// The value -1 clears the text. Any other id is looked up in the browser's own table first and in
// the program's table only if that gives nothing.
void CProjectView::SetProgressText(int32_t stringId) {
  if (m_progress == nullptr) return;
  QString text = stringId == -1 ? QString() : BrowserQText(stringId);
  if (text.isEmpty() && stringId != -1) text = ToQString(ClientText(stringId));
  m_progress->SetStepText(text);
}

void CProjectView::SetProgressDetailById(int32_t stringId) {
  if (m_progress == nullptr) return;
  QString text = BrowserQText(stringId);
  if (text.isEmpty()) text = ToQString(ClientText(stringId));
  m_progress->SetDetailText(text);
}

void CProjectView::SetProgressDetail(const QString& text) {
  if (m_progress != nullptr) m_progress->SetDetailText(text);
}

void CProjectView::StepProgress() {
  if (m_progress != nullptr) m_progress->Step();
}

// Turns the event's last code into the detail line of the progress box. A code not listed keeps
// the current text, whereas a listed one that lacks its project or text clears it.
void CProjectView::OnProgressEvent(const CEventNotify* event) {
  if (m_progress == nullptr || event == nullptr) return;
  // The cast is not checked, so for the codes that use the item it must be a project or null.
  const auto* entity = static_cast<const CProjectEntity*>(event->item);
  const auto withName = [&](int32_t id) {
    SetProgressDetail(entity != nullptr ? BrowserFormat(id, {ToQString(entity->name)}) : QString());
  };
  const QString text = ToQString(event->text);
  switch (event->lastCode) {
    case 1:
      // The item serves only as a condition here; the name shown comes from the event's text.
      SetProgressDetail(entity != nullptr ? BrowserFormat(kStringLocalizingProject, {text}) : QString());
      break;
    case 2:
      SetProgressDetail(QString());
      break;
    case 3: {
      if (text.isEmpty()) {
        SetProgressDetail(QString());
        break;
      }
      // Trailing separators are cut in a loop, so "src/lib//" becomes "src/lib".
      QString folder = text;
      while (folder.endsWith('/') || folder.endsWith('\\')) folder.chop(1);
      const QString prefix = BrowserQText(kStringProcessingFolder);
      SetProgressDetail(prefix + m_progress->CompactPath(prefix, folder));
      break;
    }
    case 6:
      withName(kStringCheckingOut);
      break;
    case 7:
      withName(kStringCheckingIn);
      break;
    case 8:
      withName(kStringUndoingCheckOut);
      break;
    case 9:
      SetProgressDetail(text.isEmpty() ? QString() : BrowserFormat(kStringMerging, {text}));
      break;
    case 10:
      withName(kStringUndoingMerge);
      break;
    case 11:
      SetProgressDetail(BrowserQText(kStringReconciling));
      break;
    case 12:
      withName(kStringCheckingInModified);
      break;
    case 13:
      SetProgressDetail(BrowserQText(kStringUpdatingMergeData));
      break;
    default:
      break;
  }
}

// Lets code running inside a request put the overwrite question to the user and wait for the
// answer. The QPointer turns null when the view is destroyed, and the answer is then false, so the
// file is not overwritten. The file must stay alive until the call returns.
bool CProjectView::AskOverwriteFromRequest(const CFileEntity* file) {
  QPointer<CProjectView> self(this);
  return GuiEnvironment().Requests().Ask<bool>(
      [self, file] { return self != nullptr && self->ConfirmOverwriteRenegadedFile(file); }, false);
}
