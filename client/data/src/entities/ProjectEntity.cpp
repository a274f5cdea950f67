/*
 * Keeps one project of the tree, which owns its subprojects, files, labels and history records,
 * and answers questions about them. The name and id indexes hold plain pointers into the owned
 * lists, so adding and removing must touch both. Contents arrive on demand through EnsureLoaded,
 * which returns true only when that very call loaded them; tree walks use this to unload what they
 * opened. Unload destroys the contents, and pointers taken from them are then invalid. Inherited
 * properties are found by climbing the parent pointers, while totals are fetched from the server
 * when first needed and kept until released.
 */
#include "client/data/ProjectEntity.h"

#include <algorithm>

#include "client/data/CurrentDatabaseScope.h"
#include "client/data/DataManager.h"
#include "client/data/DatabaseInterface.h"
#include "entities/NameAtTime.h"
#include "foundation/CoreTime.h"
#include "foundation/TextHelpers.h"
#include "foundation/WildcardParser.h"
#include "transport/CommNetHelpers.h"

namespace {

template <typename T>
std::unique_ptr<T> TakeOut(std::vector<std::unique_ptr<T>>& list, const T* item) {
  // The item is compared by address alone, so it need not be an entry of the list; an unknown one
  // gives null.
  const auto it =
      std::find_if(list.begin(), list.end(), [item](const std::unique_ptr<T>& entry) { return entry.get() == item; });
  if (it == list.end()) return nullptr;
  // Ownership moves out before the erase, which would otherwise destroy the item that the caller
  // is to receive.
  std::unique_ptr<T> taken = std::move(*it);
  list.erase(it);
  return taken;
}

}  // namespace

CProjectEntity::CProjectEntity() {
  // Both times come from one clock reading, so a new project is valid from the moment of its
  // creation.
  const QVFileTime now = GetCurrentUtcFileTime();
  creationTime = now;
  validFromTime = now;
}

CProjectEntity::~CProjectEntity() {
  // The database forgets the project first, while its contents are still there.
  if (databaseInterface != nullptr) databaseInterface->ForgetProject(this);
  // The children reach this project while they go, so they go first.
  FreeContents();
}

// --- identity and names --------------------------------------------------------------------

QVFileTime CProjectEntity::GetCreationTime() const {
  // The same flag switches the time here and the creator in GetCreatorId, so the two stay a
  // matching pair.
  return alternateCreationFlag != 0 ? alternateCreationTime : creationTime;
}

int64_t CProjectEntity::GetCreatorId() const { return alternateCreationFlag != 0 ? alternateCreatorId : creatorId; }

// An originId of -1 means that none is set, and the project is its own origin.
int64_t CProjectEntity::GetOriginId() const { return originId != -1 ? originId : GetEntityId(); }

int64_t CProjectEntity::GetDatabaseId() const {
  return databaseInterface != nullptr ? databaseInterface->GetDatabaseId() : -1;
}

CCoreString CProjectEntity::GetResolvedName() const {
  // Without rename records there is nothing to resolve, and the stored name is the answer.
  if (dataManager == nullptr || databaseInterface == nullptr || m_renameRecords.empty()) return name;
  return databaseInterface->GetRenameManager().ResolveName(name, m_renameRecords);
}

CCoreString CProjectEntity::GetNameAtTime(QVFileTime time) const {
  // The rename manager's time is moved while GetResolvedName runs and put back afterwards, so
  // other names of the database keep resolving at the former time.
  return ResolveAtTime(databaseInterface, time, [this] { return GetResolvedName(); });
}

CCoreString CProjectEntity::GetFullPath() const {
  // The root contributes its bare name, so root, a and b give root\a\b. The stored names are used;
  // GetPathAtTime below resolves each part at the given time instead.
  if (parent == nullptr) return name;
  CCoreString path = parent->GetFullPath();
  path += "\\";
  path += name;
  return path;
}

CCoreString CProjectEntity::GetPathAtTime(QVFileTime time) const {
  CCoreString own = GetNameAtTime(time);
  if (parent == nullptr) return own;
  CCoreString path = parent->GetPathAtTime(time);
  path += "\\";
  path += own;
  return path;
}

// --- tree -------------------------------------------------------------------------------------

CProjectEntity* CProjectEntity::GetFirstSubproject() {
  // The position is kept in the project, so two iterations over the same project disturb each
  // other. Sorting the subprojects or removing one also sets it back to the start.
  m_subprojectCursor = 0;
  return GetNextSubproject();
}

CProjectEntity* CProjectEntity::GetNextSubproject() {
  if (m_subprojectCursor >= m_subprojects.size()) return nullptr;
  return m_subprojects[m_subprojectCursor++].get();
}

void CProjectEntity::EndSubprojectIteration() { m_subprojectCursor = 0; }

bool CProjectEntity::AddSubprojectEntity(std::unique_ptr<CProjectEntity> child) {
  if (child == nullptr) return false;
  child->parent = this;
  // The plain pointer is taken before the move, after which child is empty.
  CProjectEntity* added = child.get();
  m_subprojects.push_back(std::move(child));
  m_subprojectsByName.Add(added);
  // A deleted subproject stays in m_subprojectsByName but is left out of m_visibleNames, the index
  // that FindSubprojectByName uses.
  if (added->deleted == 0) m_visibleNames.Add(added);
  return true;
}

std::unique_ptr<CProjectEntity> CProjectEntity::RemoveSubprojectEntity(const CProjectEntity* child) {
  if (child == nullptr) return nullptr;
  std::unique_ptr<CProjectEntity> taken = TakeOut(m_subprojects, child);
  if (taken == nullptr) return nullptr;
  // The entries are found by the present name, so a name must not change while the project is
  // indexed. RenameSubprojectEntity shows the needed order.
  m_subprojectsByName.Remove(taken->name, taken.get());
  m_visibleNames.Remove(taken->name, taken.get());
  // The later subprojects move down one place, so a saved position would no longer fit; a running
  // iteration starts over.
  m_subprojectCursor = 0;
  return taken;
}

CProjectEntity* CProjectEntity::FindSubprojectByName(const CCoreString& childName) {
  EnsureLoaded();
  CProjectEntity* found = m_visibleNames.Find(childName);
  // The subproject is loaded before it is handed out, so the caller can read its contents
  // directly.
  if (found != nullptr) found->EnsureLoaded();
  return found;
}

CProjectEntity* CProjectEntity::FindSubprojectById(int64_t id, bool unloadIfUnused) {
  if (id == -1) return nullptr;
  if (id == GetEntityId()) return this;
  // The direct subprojects are compared before the search goes deeper, so a near match does not
  // load the rest of the tree.
  const bool loadedHere = EnsureLoaded();
  for (const auto& child : m_subprojects) {
    if (child->GetEntityId() == id) return child.get();
  }
  for (const auto& child : m_subprojects) {
    CProjectEntity* found = child->FindSubprojectById(id, unloadIfUnused);
    if (found != nullptr) return found;
  }
  // Unloading happens only after a miss and only for what this call loaded. After a hit the
  // projects on the way stay loaded, because unloading them would destroy the result.
  if (unloadIfUnused && loadedHere) Unload();
  return nullptr;
}

bool CProjectEntity::IsSelfOrAncestor(const CProjectEntity* project) const {
  // The climb starts at this project: true means that the argument is this project or lies above
  // it, not below.
  for (const CProjectEntity* p = this; p != nullptr; p = p->parent) {
    if (p == project) return true;
  }
  return false;
}

int32_t CProjectEntity::GetVisibleSubprojectCount() const {
  return static_cast<int32_t>(std::count_if(m_subprojects.begin(), m_subprojects.end(),
                                            [](const auto& child) { return child->IsVisible(); }));
}

int32_t CProjectEntity::GetSubprojectCount() {
  if (dataManager == nullptr) return 0;
  // A loaded project counts locally: five subprojects of which two are deleted give 3. The deleted
  // count is kept apart from the list and may be older than it, so the difference is held at 0 or
  // more.
  if (loaded != 0) return std::max<int32_t>(0, static_cast<int32_t>(m_subprojects.size()) - deletedSubprojectCount);
  if (databaseInterface == nullptr || !databaseInterface->CanSend()) return 0;
  std::vector<int64_t> ids;
  // An unloaded project asks the server for the ids rather than loading; a failed request reads as
  // 0.
  if (!dataManager->GetServerInterface().ListSubprojects(GetDatabaseId(), GetEntityId(), &ids)) return 0;
  return static_cast<int32_t>(ids.size());
}

bool CProjectEntity::VisitTree(const std::function<bool(CProjectEntity&)>& visitor) {
  // The visitor sees a project before its subprojects, and a false from it ends the whole walk.
  // Subprojects that are not visible are skipped with everything below them.
  const bool loadedHere = EnsureLoaded();
  SortSubprojects();
  bool go = visitor(*this);
  for (size_t i = 0; go && i < m_subprojects.size(); ++i) {
    CProjectEntity* child = m_subprojects[i].get();
    if (child->IsVisible()) go = child->VisitTree(visitor);
  }
  // What this call loaded is destroyed again, even after an early stop, so a visitor must not keep
  // pointers to the subprojects or files it saw.
  if (loadedHere) Unload();
  return go;
}

bool CProjectEntity::SortSubprojects() {
  // Only the owning pointers change places, so the name indexes and pointers held elsewhere remain
  // valid.
  std::sort(m_subprojects.begin(), m_subprojects.end(),
            [](const auto& a, const auto& b) { return CompareTextNatural(a->name, b->name) < 0; });
  // The position is an index, which means something else after sorting.
  m_subprojectCursor = 0;
  return true;
}

bool CProjectEntity::SortFiles() {
  // Orders the names without regard to case. FindFileByPattern relies on this order to go on from
  // an earlier result.
  std::sort(m_files.begin(), m_files.end(), [](const auto& a, const auto& b) {
    CCoreString left = a->name;
    CCoreString right = b->name;
    return left.CompareNoCase(right) < 0;
  });
  return true;
}

void CProjectEntity::RecountDeletedSubprojects() {
  // Counted anew from the list instead of adjusted, so repeated calls do no harm.
  deletedSubprojectCount = static_cast<int32_t>(
      std::count_if(m_subprojects.begin(), m_subprojects.end(), [](const auto& child) { return child->deleted != 0; }));
}

// --- files --------------------------------------------------------------------------------------

bool CProjectEntity::AddFileEntity(std::unique_ptr<CFileEntity> file) {
  if (file == nullptr) return false;
  file->project = this;
  CFileEntity* added = file.get();
  m_files.push_back(std::move(file));
  // The name index takes the file in any case, while the id map keeps an entry that already exists
  // under the same id.
  m_filesByName.Add(added);
  (void)m_filesById.emplace(added->GetEntityId(), added);
  if (databaseInterface != nullptr) databaseInterface->RegisterFile(added);
  return true;
}

// To be called after the id of a file changed, so that the id map and the database find it under
// the new one.
bool CProjectEntity::IndexFileById(CFileEntity* file) {
  if (file == nullptr) return false;
  // The entry under the file's old id goes.
  for (auto it = m_filesById.begin(); it != m_filesById.end(); ++it) {
    // The old id is no longer known here, so the entry is found by its pointer. An entry already
    // under the present id stays.
    if (it->second == file && it->first != file->GetEntityId()) {
      m_filesById.erase(it);
      break;
    }
  }
  if (databaseInterface != nullptr) databaseInterface->RegisterFile(file);
  // False means that the id was already in the map, be it for this file or for another.
  return m_filesById.emplace(file->GetEntityId(), file).second;
}

std::unique_ptr<CFileEntity> CProjectEntity::RemoveFileEntity(const CFileEntity* file) {
  if (file == nullptr) return nullptr;
  std::unique_ptr<CFileEntity> taken = TakeOut(m_files, file);
  if (taken == nullptr) return nullptr;
  m_filesByName.Remove(taken->name, taken.get());
  const auto byId = m_filesById.find(taken->GetEntityId());
  // The entry is erased only if it points to this file, because another file may hold the same id.
  if (byId != m_filesById.end() && byId->second == taken.get()) m_filesById.erase(byId);
  if (databaseInterface != nullptr) databaseInterface->ForgetFile(taken.get());
  return taken;
}

CFileEntity* CProjectEntity::FindFileByName(const CCoreString& fileName, bool ignoreDeleted) {
  EnsureLoaded();
  if (!ignoreDeleted) return m_filesByName.Find(fileName);
  // With ignoreDeleted the search goes on past deleted files of that name to one that is not
  // deleted.
  return m_filesByName.FindIf(fileName, [](const CFileEntity* file) { return file->deleted == 0; });
}

CFileEntity* CProjectEntity::FindFileById(int64_t id) {
  EnsureLoaded();
  const auto it = m_filesById.find(id);
  if (it != m_filesById.end()) return it->second;
  // The id map covers this project's own files, so the search goes down from here. It loads the
  // subprojects as it reaches them, and they stay loaded.
  for (const auto& child : m_subprojects) {
    CFileEntity* found = child->FindFileById(id);
    if (found != nullptr) return found;
  }
  return nullptr;
}

// Finds the next match in the tree after *cursor, or the first one when *cursor is null. The
// caller passes the last result back to go on. A project that is not visible is skipped with its
// subprojects.
CFileEntity* CProjectEntity::FindFileByPattern(const CCoreString& pattern, const CFileEntity** cursor) {
  if (!IsVisible() || pattern.IsEmpty() || cursor == nullptr) return nullptr;
  const bool loadedHere = EnsureLoaded();
  // Sorting gives the files the same order in each call, without which the place of the cursor
  // would mean nothing.
  SortFiles();
  CCoreString lowered = pattern;
  lowered.MakeLower();
  CWildcardParser parser;
  // Starting at the end skips this project's files while the cursor's project has not been
  // reached. If the cursor is the third of five files, start becomes 3. The cursor is then
  // cleared, so the projects that follow are searched from their first file.
  size_t start = m_files.size();
  if (*cursor == nullptr) {
    start = 0;
  } else if ((*cursor)->project == this) {
    for (size_t i = 0; i < m_files.size(); ++i) {
      if (m_files[i].get() == *cursor) start = i + 1;
    }
    *cursor = nullptr;
  }
  for (size_t i = start; i < m_files.size(); ++i) {
    CFileEntity* file = m_files[i].get();
    if (file->deleted != 0) continue;
    // Name and pattern are both compared in lower case, which makes the match independent of case.
    CCoreString fileName = file->name;
    fileName.MakeLower();
    if (parser.Matches(fileName, lowered)) return file;
  }
  for (const auto& child : m_subprojects) {
    CFileEntity* found = child->FindFileByPattern(pattern, cursor);
    if (found != nullptr) return found;
  }
  // Reached only without a match, so no file that is returned gets destroyed here.
  if (loadedHere) Unload();
  return nullptr;
}

CFileEntity* CProjectEntity::GetFirstVisibleFile() const {
  for (const auto& file : m_files) {
    if (file->deleted == 0) return file.get();
  }
  return nullptr;
}

int32_t CProjectEntity::GetCheckedOutFileCount() {
  EnsureLoaded();
  // Covers the files directly in this project; deleted ones are not left out.
  return static_cast<int32_t>(
      std::count_if(m_files.begin(), m_files.end(), [](const auto& file) { return file->checkedOut != 0; }));
}

int32_t CProjectEntity::GetCheckedOutByCurrentUserCount() {
  EnsureLoaded();
  return static_cast<int32_t>(std::count_if(m_files.begin(), m_files.end(),
                                            [](const auto& file) { return file->IsCheckedOutByCurrentUser(); }));
}

CFileEntity* CProjectEntity::FindFirstFileCheckedOutByCurrentUser() {
  EnsureLoaded();
  // Sorting makes the result the first by name. The own files come before those of the
  // subprojects, which are searched in their list order.
  SortFiles();
  for (const auto& file : m_files) {
    if (file->deleted == 0 && file->IsCheckedOutByCurrentUser()) return file.get();
  }
  for (const auto& child : m_subprojects) {
    CFileEntity* found = child->FindFirstFileCheckedOutByCurrentUser();
    if (found != nullptr) return found;
  }
  return nullptr;
}

// --- labels ---------------------------------------------------------------------------------------

bool CProjectEntity::AddLabelEntity(std::unique_ptr<CLabelEntity> label) {
  // A refused label is destroyed on return, since this method already owns it.
  if (label == nullptr || dataManager == nullptr) return false;
  label->project = this;
  CLabelEntity* added = label.get();
  m_labels.push_back(std::move(label));
  m_labelsByName.Add(added);
  return true;
}

std::unique_ptr<CLabelEntity> CProjectEntity::RemoveLabelEntity(const CLabelEntity* label) {
  std::unique_ptr<CLabelEntity> taken = TakeOut(m_labels, label);
  if (taken != nullptr) m_labelsByName.Remove(taken->name, taken.get());
  return taken;
}

void CProjectEntity::DeleteAllLabels() {
  // The index goes first because it points into the list.
  m_labelsByName.Clear();
  m_labels.clear();
}

CLabelEntity* CProjectEntity::FindLabelByName(const CCoreString& labelName) const {
  return m_labelsByName.Find(labelName);
}

CLabelEntity* CProjectEntity::FindLabelById(int64_t id) const {
  if (id == -1) return nullptr;
  for (const auto& label : m_labels) {
    if (label->GetEntityId() == id) return label.get();
  }
  return nullptr;
}

CLabelEntity* CProjectEntity::FindLabelByIdInAncestors(int64_t id) const {
  if (id == -1) return nullptr;
  // The nearest project wins, starting with this one. Labels are read as they stand, without
  // loading.
  for (const CProjectEntity* p = this; p != nullptr; p = p->parent) {
    CLabelEntity* found = p->FindLabelById(id);
    if (found != nullptr) return found;
  }
  return nullptr;
}

CLabelEntity* CProjectEntity::FindLabelByTime(QVFileTime time) const {
  for (const CProjectEntity* p = this; p != nullptr; p = p->parent) {
    for (const auto& label : p->m_labels) {
      // The times must be exactly equal.
      if (label->time == time) return label.get();
    }
  }
  return nullptr;
}

CLabelEntity* CProjectEntity::FindLabelByNameInAncestors(const CCoreString& labelName) const {
  for (const CProjectEntity* p = this; p != nullptr; p = p->parent) {
    CLabelEntity* found = p->FindLabelByName(labelName);
    if (found != nullptr) return found;
  }
  return nullptr;
}

CLabelEntity* CProjectEntity::GetNewestLabel() const {
  CLabelEntity* newest = nullptr;
  for (const auto& label : m_labels) {
    // Of several labels with the same time, the first in the list is returned.
    if (newest == nullptr || label->time > newest->time) newest = label.get();
  }
  return newest;
}

bool CProjectEntity::IsLabelNameTaken(const CCoreString& labelName, const CLabelEntity* editedLabel) const {
  const CLabelEntity* found = FindLabelByNameInAncestors(labelName);
  // A label being edited may keep its own name, so finding that very label does not count as
  // taken.
  return found != nullptr && found != editedLabel;
}

CLabelEntity* CProjectEntity::CreateLabel(const CCoreString& labelName, const CCoreString& labelComment, int32_t kind,
                                          bool skipNameCheck, uint8_t backLabel, int32_t timeLow, int32_t timeHigh,
                                          uint8_t allowDuplicate, int32_t* result) {
  // The result is 3 until the server has answered, so the early returns below report a failure
  // too.
  if (result != nullptr) *result = 3;
  if (!IsVisible() || dataManager == nullptr) return nullptr;
  // Only labels of kind 0 are held to unique names, and only among this project's own labels, not
  // those of its ancestors.
  if (kind == 0 && !skipNameCheck && FindLabelByName(labelName) != nullptr) return nullptr;
  std::unique_ptr<CLabelEntity> label = databaseInterface != nullptr
                                            ? databaseInterface->NewLabelEntity(labelName, labelComment)
                                            : dataManager->NewLabelEntity(labelName, labelComment);
  if (label == nullptr) return nullptr;
  label->kind = kind;
  // A cleared flag means that DeleteLabel later refuses this label unless force is given.
  if (kind != 0) label->flag = 0;
  CLabelEntity* added = label.get();
  // The label joins the project before the server is asked and is taken out again if the server
  // refuses.
  if (!AddLabelEntity(std::move(label))) return nullptr;
  // Without a connection the code stays 3, which counts as a refusal below, so no label remains
  // that the server does not know.
  int32_t code = 3;
  if (databaseInterface != nullptr && databaseInterface->CanSend()) {
    code = dataManager->GetServerInterface().CreateLabel(GetDatabaseId(), added, backLabel, timeLow, timeHigh,
                                                         allowDuplicate);
  }
  if (result != nullptr) *result = code;
  // With these codes the new label is removed and destroyed. Other codes keep it, and the caller
  // can tell them apart through result.
  if (code == 1 || code == 2 || code == 3) {
    (void)RemoveLabelEntity(added);
    return nullptr;
  }
  return added;
}

CLabelEntity* CProjectEntity::CreateLabel(const CCoreString& labelName, const CCoreString& labelComment,
                                          int32_t timeLow, int32_t timeHigh) {
  // The short form makes a label of kind 0 with the name check on and duplicates not allowed.
  return CreateLabel(labelName, labelComment, 0, false, 1, timeLow, timeHigh, 0);
}

bool CProjectEntity::DeleteLabel(int64_t id, bool force) {
  if (!IsVisible()) return false;
  CLabelEntity* label = FindLabelById(id);
  // Only the low byte of flag counts: when it is zero, the label can be deleted just by force.
  if (label == nullptr || ((label->flag & 0xFF) == 0 && !force)) return false;
  // Removed here first; taken keeps the label alive for the server call. The server's answer is
  // not looked at, unlike in the overload below.
  std::unique_ptr<CLabelEntity> taken = RemoveLabelEntity(label);
  if (dataManager != nullptr && databaseInterface != nullptr && databaseInterface->CanSend()) {
    dataManager->GetServerInterface().DeleteLabel(GetDatabaseId(), taken.get());
  }
  return true;
}

bool CProjectEntity::DeleteLabel(int64_t id, bool force, int32_t* result) {
  *result = 3;
  if (!IsVisible()) return false;
  CLabelEntity* label = FindLabelById(id);
  if (label == nullptr || ((label->flag & 0xFF) == 0 && !force)) return false;
  // This form needs the server: without a connection the label stays and *result remains 3.
  if (dataManager == nullptr || databaseInterface == nullptr || !databaseInterface->CanSend()) return false;
  *result = dataManager->GetServerInterface().DeleteLabel(GetDatabaseId(), label);
  // The label leaves the project only after the server has answered 0, so both sides agree after a
  // refusal.
  if (*result != 0) return false;
  (void)RemoveLabelEntity(label);
  return true;
}

bool CProjectEntity::GetLabels(std::vector<CLabelEntity*>* list) {
  if (list == nullptr || dataManager == nullptr || databaseInterface == nullptr) return false;
  return databaseInterface->ListLabels(this, [list](CLabelEntity* label) {
    // Labels are appended, so entries already in the list stay.
    list->push_back(label);
    return true;
  });
}

// --- branch flags and types ------------------------------------------------------------------------

bool CProjectEntity::IsInWorkspace() const { return IsWorkspace() || HasWorkspaceAncestor(); }

bool CProjectEntity::HasWorkspaceAncestor() const {
  for (const CProjectEntity* p = parent; p != nullptr; p = p->parent) {
    if (p->IsWorkspace()) return true;
  }
  return false;
}

CProjectEntity* CProjectEntity::FindBranchAncestor() {
  // The climb includes this project, so a branch or branch base finds itself.
  for (CProjectEntity* p = this; p != nullptr; p = p->parent) {
    if (p->IsBranchBaseOrBranch()) return p;
  }
  return nullptr;
}

bool CProjectEntity::IsBranchBaseInChain() const { return branchBase != 0 || HasBranchBaseAncestor(); }
bool CProjectEntity::IsBranchInChain() const { return branch != 0 || HasBranchAncestor(); }

bool CProjectEntity::HasBranchBaseAncestor() const {
  for (const CProjectEntity* p = parent; p != nullptr; p = p->parent) {
    if (p->branchBase != 0) return true;
  }
  return false;
}

bool CProjectEntity::HasBranchAncestor() const {
  for (const CProjectEntity* p = parent; p != nullptr; p = p->parent) {
    if (p->branch != 0) return true;
  }
  return false;
}

bool CProjectEntity::HasHiddenAncestor() const {
  // Starts at the parent: the project's own hidden flag does not matter here.
  for (const CProjectEntity* p = parent; p != nullptr; p = p->parent) {
    if (p->hidden != 0) return true;
  }
  return false;
}

bool CProjectEntity::HasBranchBlockInChain() const { return branchBlockFlag != 0 || HasBranchBlockAncestor(); }

bool CProjectEntity::HasBranchBlockAncestor() const {
  for (const CProjectEntity* p = parent; p != nullptr; p = p->parent) {
    if (p->branchBlockFlag != 0) return true;
  }
  return false;
}

bool CProjectEntity::HasBranchBlockInTree() const { return branchBlockFlag != 0 || HasBranchBlockDescendant(); }

bool CProjectEntity::HasBranchBlockDescendant() const {
  // Goes down through the subprojects that are present and loads nothing, so the answer covers
  // just the loaded part of the tree.
  return std::any_of(m_subprojects.begin(), m_subprojects.end(),
                     [](const auto& child) { return child->HasBranchBlockInTree(); });
}

bool CProjectEntity::IsFeatureBranchRelated() const {
  return projectType == kProjectTypeFeature && IsBranchBaseOrBranch();
}

bool CProjectEntity::CanHaveBranchActions() const {
  // A workspace, a branch base or a branch passes in spite of a block; for other projects a block
  // on the project or above it decides.
  if (IsWorkspace() || IsBranchBaseOrBranch()) return true;
  return !HasBranchBlockInChain();
}

// --- state rules --------------------------------------------------------------------------------------

int32_t CProjectEntity::GetEffectiveAccessRight() const {
  int32_t right = accessRight;
  // The parent's result already contains the levels above it, so the recursion brings in the whole
  // chain up to the root. The database level is combined last.
  if (parent != nullptr) right = CombineInheritedLevel(right, parent->GetEffectiveAccessRight());
  if (databaseInterface != nullptr) right = CombineInheritedLevel(right, databaseInterface->GetAccessLevel());
  return right;
}

bool CProjectEntity::IsWritable() const {
  const int32_t right = GetEffectiveAccessRight();
  // Only the effective rights 0 and 1 allow writing, and the project must be active as well.
  return (right == 0 || right == 1) && IsActive();
}

void CProjectEntity::SetHiddenRecursive(uint8_t flag) {
  // Sets the flag on everything below but not on this project itself; the caller takes care of
  // that one.
  for (const auto& child : m_subprojects) {
    child->hidden = flag;
    child->SetHiddenRecursive(flag);
  }
}

void CProjectEntity::SetStatusRecursive(int32_t value) {
  // Unlike SetHiddenRecursive this includes the project itself.
  status = value;
  for (const auto& child : m_subprojects) child->SetStatusRecursive(value);
}

bool CProjectEntity::ExistedAt(QVFileTime time, bool useCreationTime) const {
  if (dataManager == nullptr) return false;
  // The start is included and the end is not: valid from 10 and deleted at 20, the project exists
  // at 10 and 19 but not at 20. For a deleted project useCreationTime has no effect.
  if (deleted != 0) return validFromTime <= time && deletionTime > time;
  const QVFileTime reference = useCreationTime ? GetCreationTime() : validFromTime;
  return reference <= time;
}

void CProjectEntity::MarkDeletedRecursive() {
  // The contents must be present, or files and subprojects below would be missed.
  EnsureLoaded();
  // The name leaves the parent's visible index only the first time; a project already deleted is
  // not in it. It stays in the parent's list and in m_subprojectsByName.
  if (deleted == 0 && parent != nullptr) parent->m_visibleNames.Remove(name, this);
  deleted = 1;
  deletionTime = GetCurrentUtcFileTime();
  for (const auto& file : m_files) file->MarkDeleted();
  for (const auto& child : m_subprojects) child->MarkDeletedRecursive();
  // The counts follow the marking, because they are taken from the deleted flags just set.
  RecountDeletedSubprojects();
  if (parent != nullptr) parent->RecountDeletedSubprojects();
}

int32_t CProjectEntity::CountVisibleProjects() {
  // A project that is not visible hides its whole subtree from the count. A visible project with
  // two visible subprojects and nothing below them gives 3.
  if (!IsVisible()) return 0;
  EnsureLoaded();
  int32_t count = 1;
  for (const auto& child : m_subprojects) count += child->CountVisibleProjects();
  return count;
}

int32_t CProjectEntity::CountFilesAt(QVFileTime time, bool useCreationTime) {
  EnsureLoaded();
  // A project that is hidden or did not exist at that time gives 0 for its whole subtree.
  if (hidden != 0 || !ExistedAt(time, useCreationTime)) return 0;
  int32_t count = static_cast<int32_t>(
      std::count_if(m_files.begin(), m_files.end(), [time](const auto& file) { return file->ExistedAt(time); }));
  for (const auto& child : m_subprojects) count += child->CountFilesAt(time, useCreationTime);
  return count;
}

bool CProjectEntity::ReloadAllFileVersions() {
  bool any = false;
  // The call stands before the or, so a success for one file does not keep the others from being
  // reloaded.
  for (const auto& file : m_files) any = file->ReloadVersions() || any;
  return any;
}

CCoreString CProjectEntity::GetTopOverrideFolder() const {
  // The override added last is at the end of the list and is the one in force.
  return m_folderOverrides.empty() ? CCoreString() : m_folderOverrides.back().effectiveFolder;
}

// --- server questions ----------------------------------------------------------------------------------

bool CProjectEntity::IsDatabaseOnline() const { return databaseInterface != nullptr && databaseInterface->IsOnline(); }

bool CProjectEntity::HasNoLaterLabel() {
  // False is also the answer when the server cannot be asked, so it does not prove that a later
  // label exists.
  if (dataManager == nullptr || databaseInterface == nullptr || !databaseInterface->CanSend()) return false;
  return dataManager->GetServerInterface().QueryProjectHasLaterLabel(GetDatabaseId(), GetEntityId()) == 0;
}

int64_t CProjectEntity::CountTreeFiles() {
  if (dataManager == nullptr || !IsVisible()) return 0;
  const int64_t databaseId = GetDatabaseId();
  if (!dataManager->HasHiddenProjects(databaseId)) return GetVisibleFileCount();
  std::vector<int64_t> ids;
  if (!dataManager->GetHiddenProjects(databaseId, &ids) || databaseInterface == nullptr ||
      !databaseInterface->CanSend()) {
    return 0;
  }
  return dataManager->GetServerInterface().CountProjectTreeFiles(databaseId, this, ids);
}

int64_t CProjectEntity::GetLabelCountFromServer() {
  if (dataManager == nullptr || databaseInterface == nullptr || !databaseInterface->CanSend()) return 0;
  return dataManager->GetServerInterface().GetProjectLabelCount(GetDatabaseId(), this);
}

bool CProjectEntity::IsDescendantOnServer(const CProjectEntity* other) {
  // A false result can mean that nobody could be asked, not just that the server said no.
  if (other == nullptr || dataManager == nullptr || databaseInterface == nullptr || !databaseInterface->CanSend()) {
    return false;
  }
  return dataManager->GetServerInterface().QueryProjectIsDescendant(GetDatabaseId(), GetEntityId(),
                                                                    other->GetEntityId()) != 0;
}

bool CProjectEntity::CanBranchOnServer() {
  if (dataManager == nullptr || databaseInterface == nullptr || !databaseInterface->CanSend()) return false;
  return dataManager->GetServerInterface().CheckProjectCanBranch(GetDatabaseId(), GetEntityId()) != 0;
}

uint8_t CProjectEntity::CheckTreeRenameRights() {
  // Refused whenever the server cannot be asked: a failure never reads as allowed.
  if (databaseInterface == nullptr || !databaseInterface->IsOnline()) return 1;
  return databaseInterface->CheckProjectTreeRenameRights(this);
}

bool CProjectEntity::FetchVersionContent(int32_t contentIndex, uint8_t* buffer, int32_t* length, int32_t bufferSize,
                                         bool* fromCache) {
  if (dataManager == nullptr || databaseInterface == nullptr) return false;
  return dataManager->GetVersionData(databaseInterface, CDataManager::MakeVersionDataId(contentStoreNumber, contentIndex),
                                     buffer, length, bufferSize, fromCache);
}

bool CProjectEntity::DropCachedVersionContent(int32_t contentIndex) {
  if (dataManager == nullptr) return false;
  // The entry is found by the same store number and index with which FetchVersionContent asks,
  // together with the database id.
  return dataManager->GetFileVersionCache().Remove(GetDatabaseId(), contentStoreNumber, contentIndex);
}

// --- totals ---------------------------------------------------------------------------------------------

CAccumulationDataEntity* CProjectEntity::Totals() {
  // Fetched at the first need and then kept. A failed request leaves totals empty, so the next
  // call asks again.
  if (totals == nullptr && dataManager != nullptr && databaseInterface != nullptr && databaseInterface->CanSend()) {
    totals = dataManager->GetServerInterface().GetProjectTotals(GetDatabaseId(), GetEntityId());
  }
  return totals.get();
}

int32_t CProjectEntity::TotalOf(int32_t CAccumulationDataEntity::*field) {
  const CAccumulationDataEntity* record = Totals();
  // Without a record the result is 0, which a caller cannot tell from a real total of 0.
  return record != nullptr ? record->*field : 0;
}

int32_t CProjectEntity::GetTotalSubprojectCount() { return TotalOf(&CAccumulationDataEntity::subprojectCount); }
int32_t CProjectEntity::GetTotalFileCount() { return TotalOf(&CAccumulationDataEntity::fileCount); }
int32_t CProjectEntity::GetTotalCheckedOutByAllUsers() { return TotalOf(&CAccumulationDataEntity::checkedOutByAllUsers); }
int32_t CProjectEntity::GetTotalCheckedOutByCurrentUser() {
  return TotalOf(&CAccumulationDataEntity::checkedOutByCurrentUser);
}
int32_t CProjectEntity::GetFifthTotal() { return TotalOf(&CAccumulationDataEntity::fifthTotal); }

QVFileTime CProjectEntity::GetLatestChangeTime() {
  const CAccumulationDataEntity* record = Totals();
  // Without totals the creation time stands in, so the project reads as unchanged since it was
  // made.
  return record != nullptr ? record->latestChangeTime : GetCreationTime();
}

bool CProjectEntity::RefreshTotals() {
  // The old totals are gone even when the new request fails.
  totals.reset();
  return Totals() != nullptr;
}

void CProjectEntity::ReleaseAccumulationData() {
  // The ancestors are included, so a change here does not leave outdated totals further up.
  for (CProjectEntity* p = this; p != nullptr; p = p->parent) {
    p->totals.reset();
    // A count of -1 tells GetVisibleFileCount to count again.
    p->cachedFileCount = -1;
  }
}

int32_t CProjectEntity::GetVisibleFileCount() {
  // Counted once from the files present and then kept; ReleaseAccumulationData or Unload must
  // reset it before a change in the files shows.
  if (cachedFileCount == -1) {
    cachedFileCount = static_cast<int32_t>(
        std::count_if(m_files.begin(), m_files.end(), [](const auto& file) { return file->deleted == 0; }));
  }
  return cachedFileCount;
}

// --- loading --------------------------------------------------------------------------------------------

bool CProjectEntity::EnsureLoaded() {
  // False does not mean that the contents are missing: a project that is already loaded gives
  // false too. Only a call that did the loading with success returns true.
  if (dataManager == nullptr || loaded != 0) return false;
  CCurrentDatabaseScope current(dataManager, databaseInterface);
  if (!IsWorkingFolderOverridden()) {
    SetWorkingFolder(dataManager->GetWorkingFolder(this), false, true);
  }
  totals.reset();
  // Returns before the project is marked as loaded, so the next call tries again. This differs
  // from a failed request for the contents below.
  if (Totals() == nullptr) return false;
  bool received = false;
  const bool result = dataManager->LoadProjectContents(this, &received);
  // The subprojects have just been created and must take over the hidden state of this project.
  if (hidden != 0) SetHiddenRecursive(1);
  // Marked loaded also after a failed request, so that it is not asked
  // again and again; the failure stays visible.
  loaded = 1;
  contentsLoadFailed = received ? 0 : 1;
  RecountDeletedSubprojects();
  if (result) RecomputeWorkingFolder(true);
  return result;
}

void CProjectEntity::FreeContents() {
  // The subprojects give up their contents while this project's lists are still whole.
  for (const auto& child : m_subprojects) child->Unload();
  // The indexes are emptied before the lists they point into, so they do not hold pointers to
  // destroyed entries.
  m_subprojectsByName.Clear();
  m_visibleNames.Clear();
  m_subprojects.clear();
  m_subprojectCursor = 0;
  m_filesByName.Clear();
  m_filesById.clear();
  m_files.clear();
  DeleteAllLabels();
  m_branchRecords.clear();
  m_mergeRecords.clear();
  m_renameRecords.clear();
  m_moveRecords.clear();
  totals.reset();
}

void CProjectEntity::Unload() {
  FreeContents();
  // With the flag cleared, the next EnsureLoaded fetches the contents again. The counts are reset
  // with it because they describe the contents just freed.
  loaded = 0;
  contentsLoadFailed = 0;
  deletedSubprojectCount = 0;
  cachedFileCount = -1;
}

bool CProjectEntity::Refresh() {
  // Pointers to subprojects, files, labels and records of this project are invalid from here on,
  // even when the reload fails.
  Unload();
  if (databaseInterface == nullptr) return false;
  return databaseInterface->ReloadProject(this);
}

bool CProjectEntity::ReloadLabels() {
  bool any = false;
  for (CProjectEntity* p = this; p != nullptr; p = p->parent) {
    // Loads for this project and each ancestor with a database, because label lookups climb the
    // same way. The call stands before the or so that it runs at every step.
    if (p->databaseInterface != nullptr) any = p->databaseInterface->LoadProjectLabels(p) || any;
  }
  return any;
}

bool CProjectEntity::ReloadLabelsAndBranchRecords() {
  return databaseInterface != nullptr && databaseInterface->LoadProjectLabelsAndBranches(this);
}

bool CProjectEntity::ReloadMergeRecords() {
  return databaseInterface != nullptr && databaseInterface->LoadProjectMerges(this);
}

bool CProjectEntity::ReloadRenameRecords() {
  return databaseInterface != nullptr && databaseInterface->LoadProjectRenames(this);
}

bool CProjectEntity::ReloadHistoryRecordsRecursive() {
  // A project that is not loaded ends the descent, so nothing is fetched for parts of the tree
  // that are not open.
  if (loaded == 0 || dataManager == nullptr || databaseInterface == nullptr) return false;
  bool any = databaseInterface->LoadProjectLabelsBranchesAndMerges(this);
  for (const auto& child : m_subprojects) any = child->ReloadHistoryRecordsRecursive() || any;
  return any;
}

bool CProjectEntity::RefreshBranchFlags() {
  if (dataManager == nullptr || databaseInterface == nullptr || !databaseInterface->CanSend()) return false;
  CClientDataServerInterface& server = dataManager->GetServerInterface();
  // The flags of this project alone are refreshed, while RefreshBranchStateFlags climbs to the
  // root.
  branchBase = server.QueryProjectIsBranchBase(GetDatabaseId(), GetEntityId());
  branch = server.QueryProjectIsBranch(GetDatabaseId(), GetEntityId());
  return true;
}

bool CProjectEntity::RefreshBranchStateFlags() {
  bool any = false;
  for (CProjectEntity* p = this; p != nullptr; p = p->parent) {
    // A project that cannot be asked keeps its flags, and the climb goes on above it.
    if (p->dataManager == nullptr || p->databaseInterface == nullptr || !p->databaseInterface->CanSend()) continue;
    CClientDataServerInterface& server = p->dataManager->GetServerInterface();
    p->branchStateFlag = server.QueryProjectBranchState(p->GetDatabaseId(), p->GetEntityId());
    p->branchTimeFlag = server.QueryProjectBranchTime(p->GetDatabaseId(), p->GetEntityId());
    any = true;
  }
  return any;
}

// --- sub-object changes ------------------------------------------------------------------------------------

CProjectEntity* CProjectEntity::CreateSubproject(const CCoreString& childName, const CCoreString& childDescription,
                                                 QVFileTime time, int32_t* result) {
  if (result != nullptr) *result = 3;
  if (dataManager == nullptr || databaseInterface == nullptr) return nullptr;
  std::unique_ptr<CProjectEntity> child = databaseInterface->NewProjectEntity(childName, time, childDescription);
  if (child == nullptr) return nullptr;
  child->projectType = projectType;
  // The parent is set before the server call, so code that receives the child can already reach
  // its place in the tree.
  child->parent = this;
  const int32_t code = databaseInterface->CreateProjectOnServer(child.get());
  if (result != nullptr) *result = code;
  // On a refusal the child is destroyed here without having entered the tree.
  if (code != 0) return nullptr;
  CProjectEntity* added = child.get();
  if (!AddSubprojectEntity(std::move(child))) return nullptr;
  added->RecomputeWorkingFolder(true);
  // The stored totals here and above no longer fit once a subproject has been added.
  ReleaseAccumulationData();
  return added;
}

int32_t CProjectEntity::DeleteSubproject(CProjectEntity* child) {
  // The code 5 also stands for a call that could not be made.
  if (child == nullptr || dataManager == nullptr) return 5;
  int32_t code = 5;
  {
    CCurrentDatabaseScope current(dataManager, databaseInterface);
    code = dataManager->DeleteProject(child);
  }
  // Dropping the returned owner destroys the child, so the caller's pointer is invalid after a
  // result of 0. After other codes the child stays in place.
  if (code == 0) (void)RemoveSubprojectEntity(child);
  ReleaseAccumulationData();
  // The totals, flags and records are renewed after a failure as well.
  RefreshBranchFlags();
  ReloadHistoryRecordsRecursive();
  return code;
}

bool CProjectEntity::RenameSubprojectEntity(CProjectEntity* child, const CCoreString& newName) {
  if (dataManager == nullptr || child == nullptr || child->parent != this) return false;
  // The index entries are found by name, so they must go while the child still has the old one. If
  // the child is not indexed, nothing has been changed yet.
  if (!m_subprojectsByName.Remove(child->name, child)) return false;
  m_visibleNames.Remove(child->name, child);
  child->name = newName;
  // The old records are dropped before the reload, so they cannot remain beside the new name if it
  // fails.
  child->DeleteRenameRecords();
  if (child->dataManager != nullptr) child->ReloadRenameRecords();
  // Indexed again under the new name; a deleted child is again left out of the visible names.
  m_subprojectsByName.Add(child);
  if (child->deleted == 0) m_visibleNames.Add(child);
  // The server stamped the rename with its own time, possibly within this
  // very millisecond: the resolution time moves past it, so the new name
  // applies.
  if (databaseInterface != nullptr) databaseInterface->RefreshNameResolutionTime();
  RecomputeWorkingFolder(true);
  return true;
}

bool CProjectEntity::ReplaceInNamesAcrossTree(const CCoreString& findText, const CCoreString& replacement,
                                              bool ignoreCase, int32_t* changed, int32_t* failed) {
  // The counts are set to 0 first, so a caller reads defined values even when no request is made.
  if (changed != nullptr) *changed = 0;
  if (failed != nullptr) *failed = 0;
  if (dataManager == nullptr) return false;
  bool result = false;
  if (databaseInterface != nullptr && databaseInterface->CanSend()) {
    int32_t changedCount = 0;
    int32_t failedCount = 0;
    result = dataManager->GetServerInterface().RenameProjectTreeNames(GetDatabaseId(), GetEntityId(), findText,
                                                                      replacement, ignoreCase ? 1 : 0, &changedCount,
                                                                      &failedCount) != 0;
    if (changed != nullptr) *changed = changedCount;
    if (failed != nullptr) *failed = failedCount;
  }
  RecomputeWorkingFolder(true);
  return result;
}

// --- records ---------------------------------------------------------------------------------------------------

bool CProjectEntity::AddBranchRecord(std::unique_ptr<CBranchDataEntity> record) {
  if (record == nullptr) return false;
  record->ownerProject = this;
  // Appended at the end, where GetNewestBranchTime looks for the newest record.
  m_branchRecords.push_back(std::move(record));
  return true;
}

bool CProjectEntity::AddMergeRecord(std::unique_ptr<CMergeDataEntity> record) {
  if (record == nullptr) return false;
  // The merge needs this pointer to find its labels, its partner project and its control file.
  record->project = this;
  m_mergeRecords.push_back(std::move(record));
  return true;
}

bool CProjectEntity::AddRenameRecord(std::unique_ptr<CRenameDataEntity> record) {
  if (record == nullptr) return false;
  record->ownerProject = this;
  record->ownerFile = nullptr;
  record->kind = 1;
  // The id is copied now, so the project must already have its final one.
  record->itemId = GetEntityId();
  record->dataManager = dataManager;
  m_renameRecords.push_back(std::move(record));
  return true;
}

bool CProjectEntity::AddMoveRecord(std::unique_ptr<CMoveDataEntity> record) {
  if (record == nullptr) return false;
  record->ownerProject = this;
  record->ownerFile = nullptr;
  m_moveRecords.push_back(std::move(record));
  return true;
}

// The records are destroyed, so pointers that a find method returned earlier are invalid after
// this and the next three methods.
void CProjectEntity::DeleteBranchRecords() { m_branchRecords.clear(); }
void CProjectEntity::DeleteMergeRecords() { m_mergeRecords.clear(); }
void CProjectEntity::DeleteRenameRecords() { m_renameRecords.clear(); }
void CProjectEntity::DeleteMoveRecords() { m_moveRecords.clear(); }

CRenameDataEntity* CProjectEntity::FindRenameRecord(int64_t id) const {
  for (const auto& record : m_renameRecords) {
    if (record->GetEntityId() == id) return record.get();
  }
  return nullptr;
}

CProjectEntity* CProjectEntity::LookUpProject(int64_t id) const {
  if (id == -1 || dataManager == nullptr) return nullptr;
  // With a database the search stays inside it: a miss there gives null and is not repeated
  // through the data manager.
  if (databaseInterface != nullptr) return databaseInterface->FindProject(id);
  return dataManager->FindProjectById(id);
}

bool CProjectEntity::IsCurrentUser(int64_t userId) const {
  // Without a data manager nobody counts as the current user.
  return dataManager != nullptr && dataManager->IsLoggedInUser(userId);
}
