/*
 * Keeps the client's cached picture of one database, its project tree, files and change sets, and
 * sends changes through the owner's server interface. m_roots owns the root projects, while
 * m_rootsById, m_loadedProjects and m_filesById hold plain pointers, so an entity has to leave
 * those maps before it dies. FindProject and FindFile answer from the maps first and ask the
 * server only for what they miss. Renames, moves and additions go to the server first and change
 * the cached entities only once it answers 0. m_lock guards the root list and project maps, and
 * locked methods call one another, so the same thread must be able to take it again.
 */
#include "client/data/DatabaseInterface.h"

#include <algorithm>
#include <unordered_set>

#include "client/data/DataManager.h"
#include "client/data/EntityNameIndex.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/MergeDataEntity.h"
#include "foundation/CoreTime.h"
#include "platform/Thread.h"

namespace {

// LoadProjectContents compares its mask with this value to choose between applying everything and
// applying single kinds.
constexpr uint32_t kAllKinds = CDatabaseInterface::kContentAll;

// The last element of a "\"-separated path, a trailing "\" removed first.
CCoreString LastPathElement(const CCoreString& path) {
  CCoreString trimmed = path;
  trimmed.RemoveTrailingBackslashes();
  // For "a\b" the last separator is at 1, so the text from 2 on, "b", is returned. With no
  // separator the result is -1 and the whole string is already the element.
  const int32_t slash = trimmed.ReverseFindChar('\\');
  return slash < 0 ? trimmed : trimmed.Mid(slash + 1);
}

// The elements of a "\"-separated path; one leading "\" is ignored. An
// empty element (two separators in a row) stays, so that it finds nothing.
std::vector<CCoreString> SplitPath(const CCoreString& path) {
  std::vector<CCoreString> elements;
  int32_t start = path.FindChar('\\') == 0 ? 1 : 0;
  const int32_t length = path.GetLength();
  // The bound is inclusive so that a trailing separator yields a last empty element: "a\" has
  // length 2, start reaches 2 after "a", and one more pass adds the empty string. An empty path
  // likewise gives one empty element, never an empty list.
  while (start <= length) {
    int32_t end = path.FindChar('\\', start);
    if (end < 0) end = length;
    elements.push_back(end > start ? path.Mid(start, end - 1) : CCoreString());
    start = end + 1;
  }
  return elements;
}

// Looks one level down only and loads nothing, so the parent's children must have been loaded
// beforehand.
CProjectEntity* DirectChildById(const CProjectEntity* parent, int64_t id) {
  for (const auto& child : parent->GetSubprojects()) {
    if (child->GetEntityId() == id) return child.get();
  }
  return nullptr;
}

}  // namespace

CDatabaseInterface::CDatabaseInterface(CDataManager* owner)
    : m_owner(owner), m_creationTime(GetCurrentUtcFileTime()) {}

// The order matters. The maps are emptied and the active change set dropped before the objects
// they point to are destroyed. The roots go inside the body because their destructors still reach
// the maps, which would no longer exist once member destruction had begun.
CDatabaseInterface::~CDatabaseInterface() {
  m_filesById.clear();
  m_loadedProjects.clear();
  m_activeChangeSet = nullptr;
  DeleteRootProjects();
  m_categories.Clear();
}

// Any change of state, or even setting the same state again, lets LoadRootProjects run once more.
// Roots already cached stay, since that method skips ids it knows.
void CDatabaseInterface::SetOnline(bool online) {
  m_online = online ? 1 : 0;
  m_rootProjectsLoaded = 0;
}

// Says only that the interface is online and has an owner. Lookups in the tree need no more than
// this; requests that also need the database unblocked test CanSend.
bool CDatabaseInterface::CanBeUsed() const { return m_online != 0 && m_owner != nullptr; }

// CanBeUsed comes first because it proves m_owner is set before it is dereferenced. Methods that
// have passed this test use m_owner without a null check of their own.
bool CDatabaseInterface::CanSend() const { return CanBeUsed() && !m_owner->IsDatabaseBlocked(m_databaseId); }

// Sleeps before reading the clock, so the time given to m_renames is taken after the pause and not
// at the moment of the call. The calling thread is blocked for that while.
void CDatabaseInterface::RefreshNameResolutionTime() {
  PlatformSleepMs(10);
  m_renames.SetTime(GetCurrentUtcFileTime());
}

// --- factories ----------------------------------------------------------------------------------

std::unique_ptr<CProjectEntity> CDatabaseInterface::NewProjectEntity(const CCoreString& name, QVFileTime time,
                                                                     const CCoreString& description) {
  // The new entity has no parent, is in no map and belongs to the caller. It becomes part of the
  // tree only through AddRootProject or a parent that takes it over.
  auto project = std::make_unique<CProjectEntity>();
  project->dataManager = m_owner;
  project->databaseInterface = this;
  project->name = name;
  project->description = description;
  // Creation and start of validity share one time, so the project is valid from the moment it was
  // created.
  project->creationTime = time;
  project->validFromTime = time;
  if (m_owner != nullptr) project->creatorId = m_owner->GetUserId();
  return project;
}

std::unique_ptr<CFileEntity> CDatabaseInterface::NewFileEntity(const CCoreString& name, QVFileTime time,
                                                               const CCoreString& secondText) {
  auto file = std::make_unique<CFileEntity>();
  file->name = name;
  file->comment = secondText;
  file->creationTime = time;
  file->modificationTime = time;
  return file;
}

std::unique_ptr<CLabelEntity> CDatabaseInterface::NewLabelEntity(const CCoreString& name,
                                                                 const CCoreString& comment) {
  auto label = std::make_unique<CLabelEntity>();
  label->name = name;
  label->comment = comment;
  if (m_owner != nullptr) {
    label->creatorName = m_owner->GetUserName();
    label->creatorId = m_owner->GetUserId();
  }
  return label;
}

std::unique_ptr<CBranchDataEntity> CDatabaseInterface::NewBranchDataEntity() {
  return std::make_unique<CBranchDataEntity>();
}
std::unique_ptr<CMergeDataEntity> CDatabaseInterface::NewMergeDataEntity() {
  return std::make_unique<CMergeDataEntity>();
}
std::unique_ptr<CRenameDataEntity> CDatabaseInterface::NewRenameDataEntity() {
  auto rename = std::make_unique<CRenameDataEntity>();
  rename->dataManager = m_owner;
  return rename;
}
std::unique_ptr<CMoveDataEntity> CDatabaseInterface::NewMoveDataEntity() { return std::make_unique<CMoveDataEntity>(); }

// Fills an existing entity from a raw record. The owner links, the hidden flag and the working
// folder are set only after the conversion succeeded, because the last two are looked up by the id
// that the entity has by then.
bool CDatabaseInterface::FillProjectFromRecord(CProjectEntity* project, const uint8_t* record,
                                               const CCoreString& name, const CCoreString& description) {
  if (project == nullptr || record == nullptr) return false;
  if (!CClientDataServerInterface::ProjectRecordToEntity(project, record, name, description)) return false;
  project->dataManager = m_owner;
  project->databaseInterface = this;
  if (m_owner != nullptr) {
    project->hidden = m_owner->IsProjectHidden(m_databaseId, project->GetEntityId()) ? 1 : 0;
    project->SetWorkingFolder(m_owner->GetWorkingFolderOfProject(m_databaseId, project->GetEntityId()), false,
                              false);
  }
  return true;
}

std::unique_ptr<CProjectEntity> CDatabaseInterface::NewProjectFromRecord(const uint8_t* record,
                                                                         const CCoreString& name,
                                                                         const CCoreString& description) {
  if (record == nullptr) return nullptr;
  // The current time is only a starting value for the entity, which is then filled from the
  // record. If the conversion fails, the half-built entity is destroyed here and the caller gets
  // null.
  auto project = NewProjectEntity(name, GetCurrentUtcFileTime(), description);
  if (!FillProjectFromRecord(project.get(), record, name, description)) return nullptr;
  return project;
}

// --- lookups --------------------------------------------------------------------------------------

CProjectEntity* CDatabaseInterface::FindRootProjectByName(const CCoreString& name, bool visibleOnly) {
  CCoreLockGuard guard(m_lock);
  for (const auto& root : m_roots) {
    // The first root with a matching name decides. With visibleOnly set, a hidden match ends the
    // search with null; later roots are not tried.
    if (FoldedNamesEqual(root->name, name)) return (visibleOnly && !root->IsVisible()) ? nullptr : root.get();
  }
  return nullptr;
}

CProjectEntity* CDatabaseInterface::FindRootProjectById(int64_t id) {
  CCoreLockGuard guard(m_lock);
  const auto found = m_rootsById.find(id);
  return found == m_rootsById.end() ? nullptr : found->second;
}

// Finds a project at any depth, loading the path down to it when needed. Null is returned for id
// -1, and also whenever the interface can't be used, even if the project is cached.
CProjectEntity* CDatabaseInterface::FindProject(int64_t id) {
  if (id == -1 || !CanBeUsed()) return nullptr;
  CCoreLockGuard guard(m_lock);
  if (const auto found = m_loadedProjects.find(id); found != m_loadedProjects.end()) return found->second;
  if (CProjectEntity* root = FindRootProjectById(id); root != nullptr) return root;
  std::vector<int64_t> chain;
  if (!m_owner->GetServerInterface().ListProjectAncestors(m_databaseId, id, &chain) || chain.empty()) return nullptr;
  // The reply names the project first and its root last.
  std::reverse(chain.begin(), chain.end());
  // For project 7 under 4 under root 1, the reply 7, 4, 1 becomes 1, 4, 7 after the reversal. The
  // last id must be the one asked for, otherwise the chain belongs to something else.
  if (chain.back() != id) return nullptr;
  std::unordered_set<int64_t> seen;
  for (const int64_t link : chain) {
    // An id that occurs twice would mean a project lying inside itself, so such a chain is refused
    // before anything is loaded.
    if (!seen.insert(link).second) return nullptr;
  }
  // The walk can start only at a root that is already cached; no root is fetched here.
  // LoadRootProjects has to have brought it in first.
  CProjectEntity* current = FindRootProjectById(chain.front());
  if (current == nullptr) return nullptr;
  // Loading comes before the search for the next link, as DirectChildById sees only children that
  // are present. Each project on the way is registered, so a later lookup of it ends at the map.
  current->EnsureLoaded();
  RegisterProject(current);
  for (size_t i = 1; i < chain.size(); ++i) {
    CProjectEntity* next = DirectChildById(current, chain[i]);
    if (next == nullptr) return nullptr;
    next->EnsureLoaded();
    RegisterProject(next);
    current = next;
  }
  return current;
}

CProjectEntity* CDatabaseInterface::FindProjectByPath(const CCoreString& path) {
  if (path.IsEmpty()) return nullptr;
  const std::vector<CCoreString> elements = SplitPath(path);
  // A path that is empty, or only a separator, has an empty first element and names no project.
  if (elements.empty() || elements.front().IsEmpty()) return nullptr;
  // Hidden roots are accepted here, since visibleOnly is false. From there each element narrows
  // the search by one level, and the first one that isn't found ends the loop with null.
  CProjectEntity* current = FindRootProjectByName(elements.front(), false);
  for (size_t i = 1; current != nullptr && i < elements.size(); ++i) {
    current = elements[i].IsEmpty() ? nullptr : current->FindSubprojectByName(elements[i]);
  }
  return current;
}

// Only the last element of the folder path counts; the folders above it are ignored. A null parent
// means that the name is looked up among the roots.
CProjectEntity* CDatabaseInterface::FindChildProjectByFolderName(CProjectEntity* parent,
                                                                 const CCoreString& folderPath) {
  const CCoreString name = LastPathElement(folderPath);
  if (name.IsEmpty()) return nullptr;
  return parent != nullptr ? parent->FindSubprojectByName(name) : FindRootProjectByName(name, false);
}

// A file already registered is returned even when the interface is offline. Otherwise the server
// names the file's project, that project is found and loaded, and the file is picked from its
// list, so this call may load a whole chain of projects.
CFileEntity* CDatabaseInterface::FindFile(int64_t fileId) {
  if (fileId == -1) return nullptr;
  if (const auto found = m_filesById.find(fileId); found != m_filesById.end()) return found->second;
  if (!CanBeUsed()) return nullptr;
  int64_t projectId = -1;
  if (!m_owner->GetServerInterface().CheckFileProjectAccess(m_databaseId, fileId, &projectId)) return nullptr;
  CProjectEntity* project = FindProject(projectId);
  if (project == nullptr) return nullptr;
  project->EnsureLoaded();
  for (const auto& file : project->GetFiles()) {
    if (file->GetEntityId() == fileId) return file.get();
  }
  return nullptr;
}

// Never contacts the server and never loads a project; null means only that the file isn't
// registered.
CFileEntity* CDatabaseInterface::FindLoadedFile(int64_t fileId) const {
  const auto found = m_filesById.find(fileId);
  return found != m_filesById.end() ? found->second : nullptr;
}

bool CDatabaseInterface::IsProjectLoaded(const CProjectEntity* project) const {
  if (project == nullptr) return false;
  const auto found = m_loadedProjects.find(project->GetEntityId());
  // The pointer is compared as well as the id, because a second entity with the same id may exist,
  // for example one just read and not yet added.
  return found != m_loadedProjects.end() && found->second == project;
}

bool CDatabaseInterface::HasWorkspaceNamed(const CCoreString& name) {
  if (name.IsEmpty()) return false;
  CCoreLockGuard guard(m_lock);
  return std::any_of(m_roots.begin(), m_roots.end(), [&](const auto& root) {
    return root->projectType == kProjectTypeWorkspace && FoldedNamesEqual(root->name, name);
  });
}

CChangeSetCategory* CDatabaseInterface::FindChangeSetCategoryById(int64_t id) const { return m_categories.Find(id); }

CChangeSetCategory* CDatabaseInterface::FindChangeSetCategoryByPath(const CCoreString& path) {
  if (path.IsEmpty() || m_categories.IsEmpty()) return nullptr;
  CCoreString first;
  CCoreString rest;
  CChangeSetCategory::SplitPath(path, &first, &rest);
  if (first.IsEmpty()) return nullptr;
  for (const auto& category : m_categories.GetAll()) {
    // Only top-level categories are compared with the first element; the rest of the path is
    // resolved by the match itself. Names are compared with ==, not with the folded comparison
    // used for root projects.
    if (category->parent == nullptr && category->name == first) {
      return rest.IsEmpty() ? category.get() : category->FindSubcategoryByPath(rest);
    }
  }
  return nullptr;
}

// Searches every cached category and sends no request, so a change set the categories don't hold
// is not found.
CChangeSet* CDatabaseInterface::FindChangeSetById(int64_t id) {
  for (const auto& category : m_categories.GetAll()) {
    if (CChangeSet* set = category->FindChangeSetById(id); set != nullptr) return set;
  }
  return nullptr;
}

// --- cache upkeep -----------------------------------------------------------------------------------

bool CDatabaseInterface::LoadRootProjects() {
  // Runs once until SetOnline resets the flag. False therefore also means that the roots were
  // loaded before, not that something failed.
  if (m_online == 0 || m_rootProjectsLoaded != 0) return false;
  bool added = false;
  if (CanSend()) {
    std::vector<int64_t> ids;
    if (m_owner->GetServerInterface().ListVisibleProjects(m_databaseId, &ids)) {
      for (const int64_t id : ids) {
        // A root already in the cache keeps its entity, so pointers to it stay valid when the list
        // is read again.
        if (FindRootProjectById(id) != nullptr) continue;
        std::unique_ptr<CProjectEntity> project = LoadProject(id);
        // The raw pointer is taken before ownership is handed over. It may be used only if
        // AddRootProject returns true; on false the entity has already been destroyed.
        CProjectEntity* raw = project.get();
        if (raw != nullptr && AddRootProject(std::move(project))) {
          raw->RecomputeWorkingFolder(true);
          added = true;
        }
      }
    }
  }
  ReloadChangeSets();
  m_rootProjectsLoaded = 1;
  return added;
}

std::unique_ptr<CProjectEntity> CDatabaseInterface::LoadProject(int64_t id) {
  if (!CanSend()) return nullptr;
  auto project = NewProjectEntity(CCoreString(), GetCurrentUtcFileTime(), CCoreString());
  // The id is set before the request and compared after it, because the reply is written into this
  // same entity.
  project->SetEntityId(id);
  if (!m_owner->GetServerInterface().GetProject(this, id, project.get())) return nullptr;
  // A project deleted without purge is still listed, but its record comes
  // back empty: it is not a project of the tree.
  if (project->GetEntityId() != id) return nullptr;
  return project;
}

// Refreshes the entity in place, so pointers to it stay valid. The derived data is rebuilt only
// after a successful read: totals are released, the status is passed down the subtree and the
// working folder is worked out again.
bool CDatabaseInterface::ReloadProject(CProjectEntity* project) {
  if (project == nullptr || !CanSend()) return false;
  if (!m_owner->GetServerInterface().GetProject(this, project->GetEntityId(), project)) return false;
  project->ReleaseAccumulationData();
  project->SetStatusRecursive(project->status);
  project->RecomputeWorkingFolder(true);
  return true;
}

bool CDatabaseInterface::AddRootProject(std::unique_ptr<CProjectEntity> project) {
  if (project == nullptr) return false;
  CCoreLockGuard guard(m_lock);
  project->parent = nullptr;
  CProjectEntity* raw = project.get();
  // A second project with the same id is refused. It is destroyed when this method returns, and
  // the root already in the list is left as it was.
  if (!m_rootsById.emplace(raw->GetEntityId(), raw).second) return false;
  m_roots.push_back(std::move(project));
  RegisterProject(raw);
  return true;
}

// Hands ownership to the caller, who decides when the entity dies. m_loadedProjects isn't touched
// here, so the project stays registered there until it is forgotten. Null means that the project
// is not one of the roots.
std::unique_ptr<CProjectEntity> CDatabaseInterface::RemoveRootProject(CProjectEntity* project) {
  if (project == nullptr) return nullptr;
  CCoreLockGuard guard(m_lock);
  const auto it = std::find_if(m_roots.begin(), m_roots.end(), [&](const auto& root) { return root.get() == project; });
  if (it == m_roots.end()) return nullptr;
  std::unique_ptr<CProjectEntity> owned = std::move(*it);
  m_roots.erase(it);
  // The entry is removed only if it points to this very entity, so that another one with the same
  // id would keep its place.
  if (const auto found = m_rootsById.find(project->GetEntityId());
      found != m_rootsById.end() && found->second == project) {
    m_rootsById.erase(found);
  }
  return owned;
}

void CDatabaseInterface::DeleteRootProjects() {
  CCoreLockGuard guard(m_lock);
  m_rootsById.clear();
  // Each destructor forgets its entities in the maps; the list is taken
  // out first so that nothing walks it meanwhile.
  std::vector<std::unique_ptr<CProjectEntity>> roots = std::move(m_roots);
  m_roots.clear();
  roots.clear();
}

// The first entity registered for an id wins, since emplace leaves an existing entry alone.
// Entities with id -1 have not been given an id yet and are not registered.
void CDatabaseInterface::RegisterProject(CProjectEntity* project) {
  if (project == nullptr || project->GetEntityId() == -1) return;
  CCoreLockGuard guard(m_lock);
  (void)m_loadedProjects.emplace(project->GetEntityId(), project);
}

void CDatabaseInterface::RegisterFile(CFileEntity* file) {
  if (file == nullptr || file->GetEntityId() == -1) return;
  (void)m_filesById.emplace(file->GetEntityId(), file);
}

// Erases the entry only if it points to this entity. Without that check, destroying a duplicate
// with the same id would drop the registration of the one still in use.
void CDatabaseInterface::ForgetProject(const CProjectEntity* project) {
  if (project == nullptr) return;
  CCoreLockGuard guard(m_lock);
  if (const auto found = m_loadedProjects.find(project->GetEntityId());
      found != m_loadedProjects.end() && found->second == project) {
    m_loadedProjects.erase(found);
  }
}

void CDatabaseInterface::ForgetFile(const CFileEntity* file) {
  if (file == nullptr) return;
  if (const auto found = m_filesById.find(file->GetEntityId()); found != m_filesById.end() && found->second == file) {
    m_filesById.erase(found);
  }
}

bool CDatabaseInterface::ReloadChangeSets() {
  // The active change set is remembered by id because its object is destroyed with the categories.
  // It is looked up again among those read anew; if the id is no longer there, or nothing can be
  // sent, no change set is active afterwards.
  const int64_t activeId = m_activeChangeSet != nullptr ? m_activeChangeSet->GetEntityId() : -1;
  m_activeChangeSet = nullptr;
  DeleteChangeSetCategories();
  if (!CanSend()) return false;
  const bool read = m_owner->GetServerInterface().ListChangeSetCategories(m_databaseId, &m_categories) != 0;
  for (const auto& category : m_categories.GetAll()) category->databaseInterface = this;
  if (activeId != -1) m_activeChangeSet = FindChangeSetById(activeId);
  return read;
}

bool CDatabaseInterface::LinkChangeSetCategories() { return m_categories.LinkTree(); }

void CDatabaseInterface::DeleteChangeSetCategories() {
  // Cleared before the categories, which own the change sets, so that the pointer never outlives
  // its target.
  m_activeChangeSet = nullptr;
  m_categories.Clear();
}

// --- project contents ---------------------------------------------------------------------------------

bool CDatabaseInterface::LoadProjectContents(CProjectEntity* project, uint32_t kindMask, bool emptyFirst,
                                             bool* received) {
  if (received != nullptr) *received = false;
  if (project == nullptr || !CanSend()) return false;
  CClientDataProjectSubcomponentManager holder(m_owner);
  holder.databaseInterface = this;
  for (int32_t kind = 0; kind < CClientDataProjectSubcomponentManager::kContentKindCount; ++kind) {
    // Bit n of the mask sets flags[n]: a mask of binary 101 asks for kinds 0 and 2 and leaves kind
    // 1 out.
    holder.flags[kind] = (kindMask & (1u << kind)) != 0 ? 1 : 0;
  }
  if (!m_owner->GetServerInterface().GetProjectContents(m_databaseId, project->GetEntityId(), &holder)) return false;
  if (received != nullptr) *received = true;
  // The old records are deleted only after the new ones have arrived, so a failed request leaves
  // the project as it was. Only the kinds named in the mask are emptied, and only these five have
  // a delete step.
  if (emptyFirst) {
    if ((kindMask & kContentLabels) != 0) project->DeleteAllLabels();
    if ((kindMask & kContentRenames) != 0) project->DeleteRenameRecords();
    if ((kindMask & kContentMoves) != 0) project->DeleteMoveRecords();
    if ((kindMask & kContentBranchRecords) != 0) project->DeleteBranchRecords();
    if ((kindMask & kContentMergeRecords) != 0) project->DeleteMergeRecords();
  }
  return kindMask == kAllKinds ? holder.ApplyAll(project) : holder.ApplyKinds(project, kindMask);
}

bool CDatabaseInterface::LoadProjectLabels(CProjectEntity* project) {
  return LoadProjectContents(project, kContentLabels, true);
}
bool CDatabaseInterface::LoadProjectRenames(CProjectEntity* project) {
  return LoadProjectContents(project, kContentRenames, true);
}
bool CDatabaseInterface::LoadProjectMerges(CProjectEntity* project) {
  return LoadProjectContents(project, kContentMergeRecords, true);
}
bool CDatabaseInterface::LoadProjectLabelsAndBranches(CProjectEntity* project) {
  return LoadProjectContents(project, kContentLabels | kContentBranchRecords, true);
}
bool CDatabaseInterface::LoadProjectLabelsBranchesAndMerges(CProjectEntity* project) {
  return LoadProjectContents(project, kContentLabels | kContentBranchRecords | kContentMergeRecords, true);
}

// --- projects -------------------------------------------------------------------------------------------

CProjectEntity* CDatabaseInterface::CreateRootProject(const CCoreString& name, QVFileTime time,
                                                      const CCoreString& description, int32_t* result) {
  // Code 3 stands for a failure found on this side: nothing could be sent, the server reported
  // success without an id, or the id was already in the root list. Other codes are passed on from
  // the server.
  int32_t code = 3;
  CProjectEntity* created = nullptr;
  if (CanSend()) {
    std::unique_ptr<CProjectEntity> project = NewProjectEntity(name, time, description);
    int64_t newId = -1;
    code = m_owner->GetServerInterface().CreateProject(m_databaseId, -1, project.get(), &newId);
    if (code == 0 && newId == -1) code = 3;
    if (code == 0) {
      // The id must be set before AddRootProject, which uses it as the key in the maps, and before
      // the working folder is looked up.
      project->SetEntityId(newId);
      project->SetWorkingFolder(m_owner->GetWorkingFolderOfProject(m_databaseId, newId), false, false);
      CProjectEntity* raw = project.get();
      if (AddRootProject(std::move(project))) {
        raw->RecomputeWorkingFolder(true);
        created = raw;
      } else {
        code = 3;
      }
    }
  }
  if (result != nullptr) *result = code;
  return created;
}

int32_t CDatabaseInterface::CreateProjectOnServer(CProjectEntity* project) {
  if (project == nullptr || !CanSend()) return 3;
  return m_owner->GetServerInterface().CreateProjectUnderParent(m_databaseId, project);
}

int32_t CDatabaseInterface::EditProjectProperties(CProjectEntity* project, const uint8_t* record) {
  if (project == nullptr || record == nullptr || !CanSend()) return 2;
  return m_owner->GetServerInterface().EditProjectProperties(m_databaseId, project, record);
}

int32_t CDatabaseInterface::RenameProject(CProjectEntity* project, const CCoreString& newName) {
  if (project == nullptr || !CanSend()) return 3;
  const int32_t result = m_owner->GetServerInterface().RenameProject(m_databaseId, project->GetEntityId(), newName);
  if (result != 0) return result;
  // A subproject is renamed by its parent. A root has no parent to do that, so the steps are done
  // here: the name, the rename records, the resolution time, then the working folder.
  if (project->parent != nullptr) {
    project->parent->RenameSubprojectEntity(project, newName);
  } else {
    project->name = newName;
    project->ReloadRenameRecords();
    RefreshNameResolutionTime();
    project->RecomputeWorkingFolder(true);
  }
  return 0;
}

// A null newParent makes the project a root. The server may give the moved project a new id, which
// is passed out through newId even when the result isn't 0. After success the old entity is
// destroyed, so the caller must not use project again.
int32_t CDatabaseInterface::MoveProject(CProjectEntity* project, CProjectEntity* newParent, int64_t* newId) {
  if (newId != nullptr) *newId = -1;
  if (project == nullptr || !CanSend()) return 3;
  // The entity goes on success; a target inside it would go with it.
  if (newParent != nullptr && newParent->IsSelfOrAncestor(project)) return 3;
  int64_t movedId = -1;
  const int64_t oldId = project->GetEntityId();
  const int32_t result = m_owner->GetServerInterface().MoveProject(
      m_databaseId, oldId, newParent != nullptr ? newParent->GetEntityId() : -1, &movedId);
  if (newId != nullptr) *newId = movedId;
  if (result != 0) return result;
  // The folder follows the new parent, so the project's own record goes.
  m_owner->RemoveWorkingFolder(m_databaseId, oldId);
  if (project->parent != nullptr) {
    std::unique_ptr<CProjectEntity> gone = project->parent->RemoveSubprojectEntity(project);
    gone.reset();
  } else {
    std::unique_ptr<CProjectEntity> gone = RemoveRootProject(project);
    gone.reset();
  }
  if (newParent != nullptr) {
    // Unloading first forces a fresh read, so the moved project appears under its new parent as a
    // new entity. Pointers to that parent's earlier contents should not be kept across this call.
    newParent->Unload();
    newParent->EnsureLoaded();
  } else if (movedId != -1) {
    std::unique_ptr<CProjectEntity> moved = LoadProject(movedId);
    CProjectEntity* raw = moved.get();
    if (raw != nullptr && AddRootProject(std::move(moved))) raw->RecomputeWorkingFolder(true);
  }
  return 0;
}

// Code 5 means that nothing could be sent, and 3 that the project has branchBase set and was
// refused without asking the server. The cache is changed only for the results 0 and 1.
int32_t CDatabaseInterface::DeleteProject(CProjectEntity* project) {
  if (project == nullptr || !CanSend()) return 5;
  if (project->branchBase != 0) return 3;
  const int32_t result = m_owner->GetServerInterface().DeleteProject(m_databaseId, project);
  CProjectEntity* parent = project->parent;
  if (result == 0) {
    // The base project is looked up while the entity still exists, because a deleted root is
    // destroyed further down.
    CProjectEntity* base = project->FindBaseProject();
    for (CProjectEntity* affected : {base, parent}) {
      if (affected == nullptr || affected == project) continue;
      affected->ReleaseAccumulationData();
      affected->RefreshBranchFlags();
      affected->ReloadHistoryRecordsRecursive();
    }
    if (parent == nullptr) {
      std::unique_ptr<CProjectEntity> gone = RemoveRootProject(project);
      gone.reset();
    }
    ReloadChangeSets();
  } else if (result == 1) {
    // The entity stays in the tree here and is only marked, with its subtree, so pointers to it
    // remain valid.
    if (project->deleted == 0) project->MarkDeletedRecursive();
    if (parent != nullptr) {
      parent->ReleaseAccumulationData();
      parent->RefreshBranchFlags();
      parent->ReloadHistoryRecordsRecursive();
    }
  }
  return result;
}

// Zero is returned both for a project without subprojects and when the totals could not be had.
int32_t CDatabaseInterface::GetTotalSubprojectCount(int64_t projectId) {
  if (!CanSend()) return 0;
  const std::unique_ptr<CAccumulationDataEntity> totals =
      m_owner->GetServerInterface().GetProjectTotals(m_databaseId, projectId);
  return totals != nullptr ? totals->subprojectCount : 0;
}

uint8_t CDatabaseInterface::CheckProjectTreeRenameRights(const CProjectEntity* project) {
  if (project == nullptr || !CanSend()) return 1;
  return m_owner->GetServerInterface().CheckProjectTreeRenameRights(m_databaseId, project->GetEntityId());
}

bool CDatabaseInterface::GetUserNames(int64_t userId, CCoreString* name, CCoreString* domain) {
  if (!CanSend()) return false;
  return m_owner->GetServerInterface().GetUserNames(m_databaseId, userId, name, domain);
}

// Falls back to this machine's UTC time when the server can't be asked, so a caller can't tell
// from the value which clock it came from.
QVFileTime CDatabaseInterface::GetServerTime() {
  if (!CanSend()) return GetCurrentUtcFileTime();
  return m_owner->GetServerInterface().GetServerTime(m_databaseId);
}

// --- files, labels -------------------------------------------------------------------------------------------

int32_t CDatabaseInterface::RenameFile(CFileEntity* file, const CCoreString& newName) {
  if (file == nullptr || file->project == nullptr || !CanSend()) return 3;
  return m_owner->GetServerInterface().RenameFile(m_databaseId, file->project->GetEntityId(), file->GetEntityId(),
                                                  newName);
}

int32_t CDatabaseInterface::MoveFile(CFileEntity* file, CProjectEntity* target) {
  if (file == nullptr || target == nullptr || m_owner == nullptr) return 3;
  CProjectEntity* source = file->project;
  if (source == nullptr || file->checkedOut != 0) return 3;
  if (source->IsMergeInProgress() || target->IsMergeInProgress()) return 3;
  // A move to the same project returns 1 without a request, even offline, because this test comes
  // before CanSend.
  if (target == source) return 1;
  if (!CanSend()) return 3;
  uint8_t keptAsHistory = 0;
  const int32_t result = m_owner->GetServerInterface().MoveFile(m_databaseId, file->GetEntityId(),
                                                                target->GetEntityId(), &keptAsHistory);
  if (result != 0) return result;
  if (keptAsHistory == 0) {
    file->MarkDeleted();
  } else {
    std::unique_ptr<CFileEntity> gone = source->RemoveFileEntity(file);
    gone.reset();
  }
  // Both projects now hold a different set of files, so the totals gathered for each are released.
  source->ReleaseAccumulationData();
  target->ReleaseAccumulationData();
  return 0;
}

int32_t CDatabaseInterface::CheckInFile(CFileVersionEntity* version, const uint8_t* content, int64_t contentLength) {
  if (version == nullptr || !CanSend()) return 2;
  return m_owner->GetServerInterface().CheckInFile(m_databaseId, version, content, contentLength);
}

// Passes the labels that apply to a project to the collector. Returns true if the collector
// accepted at least one; a refusal does not stop the loop.
bool CDatabaseInterface::ListLabels(CProjectEntity* project, const std::function<bool(CLabelEntity*)>& collector) {
  if (project == nullptr || !collector || !CanSend()) return false;
  std::vector<int64_t> ids;
  if (!m_owner->GetServerInterface().ListLabels(m_databaseId, project->GetEntityId(), &ids)) return false;
  CProjectEntity* found = FindProject(project->GetEntityId());
  if (found == nullptr) found = project;
  found->EnsureLoaded();
  bool any = false;
  for (const int64_t id : ids) {
    // The reply names the ancestors' labels too, and they apply here; the
    // cache's copy of the project may have no parent linked.
    CLabelEntity* label = found->FindLabelByIdInAncestors(id);
    if (label == nullptr) label = project->FindLabelByIdInAncestors(id);
    // A label found in an ancestor counts only if it is not older than the project: with a project
    // created at time 50, a label of time 40 is skipped and one of time 50 is passed on.
    if (label != nullptr && label->time >= found->GetCreationTime() && collector(label)) any = true;
  }
  return any;
}

// --- change sets ------------------------------------------------------------------------------------------------

bool CDatabaseInterface::LoadChangeSetsOfCategory(CChangeSetCategory* category) {
  if (category == nullptr || !CanSend()) return false;
  // The old activities and change sets are dropped before the request in both load methods, so a
  // repeated call adds no duplicates, but a failed one leaves the list empty.
  category->DeleteChangeSets();
  return m_owner->GetServerInterface().ListChangeSets(m_databaseId, category) != 0;
}

bool CDatabaseInterface::LoadActivities(CChangeSet* set) {
  if (set == nullptr || !CanSend()) return false;
  set->DeleteActivities();
  return m_owner->GetServerInterface().ListChangeSetActivities(m_databaseId, set) != 0;
}

int32_t CDatabaseInterface::AddChangeSetCategory(std::unique_ptr<CChangeSetCategory> category,
                                                 CChangeSetCategory** added) {
  if (added != nullptr) *added = nullptr;
  if (category == nullptr || !CanSend()) return 3;
  category->databaseId = m_databaseId;
  category->databaseInterface = this;
  // parentId is taken from the linked parent before the request, so that the server gets the right
  // place in the tree.
  if (category->parent != nullptr) category->parentId = category->parent->GetEntityId();
  const int32_t result = m_owner->GetServerInterface().AddChangeSetCategory(m_databaseId, category.get());
  if (result != 0) return result;
  CChangeSetCategory* raw = category.get();
  CChangeSetCategory* parent = raw->parent;
  // The parent link is taken off before the category enters m_categories and is made again by
  // AddSubcategory, which is thus the one step that ties it to its parent.
  raw->parent = nullptr;
  if (!m_categories.Add(std::move(category))) return 3;
  if (parent != nullptr) parent->AddSubcategory(raw);
  if (added != nullptr) *added = raw;
  return 0;
}

bool CDatabaseInterface::DeleteChangeSetCategory(CChangeSetCategory* category) {
  if (category == nullptr || !CanSend()) return false;
  if (!m_owner->GetServerInterface().DeleteChangeSetCategory(m_databaseId, category)) return false;
  // Must come before the deletion, since the test reads the active change set and the category's
  // change sets go with it.
  if (m_activeChangeSet != nullptr && m_activeChangeSet->category == category) m_activeChangeSet = nullptr;
  return m_categories.Delete(category->GetEntityId());
}

// Ownership passes to the category only after the server has accepted the change set; on a server
// error the object is destroyed and added stays null.
int32_t CDatabaseInterface::AddChangeSet(CChangeSetCategory* category, std::unique_ptr<CChangeSet> set,
                                         CChangeSet** added) {
  if (added != nullptr) *added = nullptr;
  if (category == nullptr || set == nullptr || !CanSend()) return 3;
  const int32_t result = m_owner->GetServerInterface().AddChangeSet(m_databaseId, category, set.get());
  if (result != 0) return result;
  CChangeSet* raw = set.get();
  if (!category->AddChangeSet(std::move(set))) return 3;
  if (added != nullptr) *added = raw;
  return 0;
}

bool CDatabaseInterface::DeleteChangeSet(CChangeSet* set) {
  if (set == nullptr || !CanSend()) return false;
  // Settled before the request, so that set is not needed again once the server has confirmed the
  // deletion.
  const bool wasActive = set == m_activeChangeSet;
  if (!m_owner->GetServerInterface().DeleteChangeSet(m_databaseId, set)) return false;
  if (wasActive) m_activeChangeSet = nullptr;
  return true;
}

bool CDatabaseInterface::SetActiveChangeSet(CChangeSet* set) {
  if (set == nullptr || !CanSend()) return false;
  // The server is told first; if it refuses, the previous change set stays the active one.
  if (m_owner->GetServerInterface().SelectChangeSet(m_databaseId, set) == 0) return false;
  m_activeChangeSet = set;
  return true;
}

bool CDatabaseInterface::ClearActiveChangeSet() {
  // Tests CanBeUsed and not CanSend, so the selection can be dropped even while the database is
  // blocked. With nothing active it is a plain success.
  if (!CanBeUsed()) return false;
  if (m_activeChangeSet != nullptr) {
    m_owner->GetServerInterface().UnselectChangeSet(m_databaseId);
    m_activeChangeSet->DeleteActivities();
    m_activeChangeSet = nullptr;
  }
  return true;
}

bool CDatabaseInterface::GetAssociatedChangeSets(CChangeSet* set, const std::function<bool(CChangeSet*)>& collector) {
  if (set == nullptr || !collector || !CanSend()) return false;
  std::vector<int64_t> ids;
  if (m_owner->GetServerInterface().ListChangeSetAssociations(m_databaseId, set->GetEntityId(), &ids) == 0) {
    return false;
  }
  for (const int64_t id : ids) {
    CChangeSet* associated = FindChangeSetById(id);
    // Unlike ListLabels, this stops at the first id that isn't cached or that the collector
    // refuses. On false the collector may already have received some of the change sets; an empty
    // list gives true.
    if (associated == nullptr || !collector(associated)) return false;
  }
  return true;
}
