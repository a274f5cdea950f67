// Staging of a project-tree merge: CHierarchyMergeManager's staging folder,
// its paths, the conflict resolutions and the source's changes on disk.
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "StagingPaths.h"
#include "client/engines/EngineDataInterface.h"
#include "client/engines/EntityNames.h"
#include "client/engines/HierarchyMergeManager.h"
#include "client/engines/MergeControlFile.h"
#include "foundation/CoreStringUtf8.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"
#include "platform/File.h"

namespace {

using Entry = CHierarchyComparisonResultEntry;
using Conflict = CHierarchyComparisonResultsConflict;

// The path checks and platform file calls in these functions take UTF-8 bytes, so CCoreString
// paths pass through here on the way out and through Text on the way back.
std::string Bytes(const CCoreString& text) { return CoreStringToUtf8(text); }

CCoreString Text(const std::string& bytes) { return CCoreString(bytes.c_str()); }

// Works on a copy because RemoveTrailingPathSeparators edits its argument in place. The
// renamed-folder table keeps and compares its folders in this form, so "/stage/lib/" and
// "/stage/lib" count as one folder.
CCoreString WithoutTrailingSeparators(const CCoreString& path) {
  CCoreString copy(path);
  RemoveTrailingPathSeparators(copy);
  return copy;
}

// The parent folder of path (a trailing separator dropped first) and name.
CCoreString SiblingPath(const CCoreString& path, const CCoreString& name) {
  // The name is appended with nothing in between, so this relies on the parent coming back with
  // its trailing separator. With path "/stage/lib/" and name "core" the result is "/stage/core".
  // An empty parent or name gives an empty path, which callers treat as failure.
  const CCoreString parent = GetParentFolder(path);
  if (parent.IsEmpty() || name.IsEmpty()) return CCoreString();
  CCoreString result(parent);
  result += name;
  return result;
}

// Restores the name-resolution time when the scope ends.
class CNameTimeScope {
 public:
  // Only saves the current time; a caller that needs another one sets it after creating the scope.
  // The pointer is used at once, so it must not be null, and the data interface has to outlive the
  // scope.
  explicit CNameTimeScope(CEngineDataInterface* data) : m_data(data), m_saved(data->GetNameResolutionTime()) {}
  ~CNameTimeScope() { m_data->SetNameResolutionTime(m_saved); }
  CNameTimeScope(const CNameTimeScope&) = delete;
  CNameTimeScope& operator=(const CNameTimeScope&) = delete;

 private:
  CEngineDataInterface* m_data;
  QVFileTime m_saved;
};

// A working-folder override that is taken back when the scope ends.
class CWorkingFolderScope {
 public:
  // The override is taken during construction and may be refused. IsActive tells which, and a
  // refused override is not restored by the destructor, so the folder in force before stays as it
  // was.
  CWorkingFolderScope(CEngineDataInterface* data, int64_t project, const CCoreString& folder)
      : m_data(data), m_project(project), m_active(data->OverrideWorkingFolder(project, folder)) {}
  ~CWorkingFolderScope() {
    if (m_active) m_data->RestoreWorkingFolder(m_project);
  }
  // A copy would restore the same override a second time when it went out of scope.
  CWorkingFolderScope(const CWorkingFolderScope&) = delete;
  CWorkingFolderScope& operator=(const CWorkingFolderScope&) = delete;
  [[nodiscard]] bool IsActive() const { return m_active; }

 private:
  CEngineDataInterface* m_data;
  int64_t m_project;
  bool m_active;
};

// Folds each result other than kOk into false, so a caller learns that the move did not happen but
// not the reason.
bool RenameNoReplace(const CCoreString& from, const CCoreString& to) {
  return PlatformRenameNoReplace(Bytes(from), Bytes(to)) == PlatformFileResult::kOk;
}

bool FolderHoldsAnything(const CCoreString& folder) { return HasFiles(folder) || HasSubfolders(folder); }

}  // namespace

// --- resolved names, merge paths and renamed folders ---------------------------

bool CHierarchyMergeManager::StoreResolvedName(int64_t id, const CCoreString& name) {
  // A stored name becomes a path component of the staged tree.
  if (id == -1 || !IsAcceptableEntityName(name) || m_resolvedNames.Find(id) != nullptr) return false;
  // The first name stored for an id stays. A second call for the same id has already returned
  // false above, leaving the earlier name in place.
  CCoreString copy(name);
  return m_resolvedNames.Add(id, &copy);
}

// Leaves *name untouched when nothing is found, which lets callers fall back to a name from the
// data layer in the same condition.
bool CHierarchyMergeManager::LookUpResolvedName(int64_t id, CCoreString* name) const {
  if (id == -1 || name == nullptr) return false;
  const auto* found = static_cast<const CCoreString*>(m_resolvedNames.Find(id));
  if (found == nullptr) return false;
  *name = *found;
  return true;
}

// As with resolved names, the first path stored for an id wins. Empty paths are refused, so a
// lookup that failed is not remembered and is worked out again on the next call.
bool CHierarchyMergeManager::StoreMergePath(int64_t id, const CCoreString& path) {
  if (id == -1 || path.IsEmpty() || m_mergePathCache.Find(id) != nullptr) return false;
  CCoreString copy(path);
  return m_mergePathCache.Add(id, &copy);
}

bool CHierarchyMergeManager::LookUpMergePath(int64_t id, CCoreString* path) const {
  if (id == -1 || path == nullptr) return false;
  const auto* found = static_cast<const CCoreString*>(m_mergePathCache.Find(id));
  if (found == nullptr) return false;
  *path = *found;
  return true;
}

// Remembers that a staged folder has moved, so that paths computed from the old name can be
// translated later. An old folder that is already recorded is refused, and the first new location
// is kept.
bool CHierarchyMergeManager::RecordRenamedFolder(const CCoreString& oldFolder, const CCoreString& newFolder) {
  const CCoreString from = WithoutTrailingSeparators(oldFolder);
  const CCoreString to = WithoutTrailingSeparators(newFolder);
  if (from.IsEmpty() || to.IsEmpty() || FindRenamedFolder(from) != nullptr) return false;
  auto entry = std::unique_ptr<CHierarchyMergeRenamedWorkingFolderEntry>(new (std::nothrow)
                                                                             CHierarchyMergeRenamedWorkingFolderEntry());
  if (!entry) return false;
  entry->m_oldFolder = from;
  entry->m_newFolder = to;
  // The table is keyed by the hash of the old folder and holds a raw pointer. The unique_ptr gives
  // up the entry only after Add has succeeded, so a refused entry is freed here; an accepted one
  // is deleted by ClearRenamedFolders.
  if (!m_renamedWorkingFolders.Add(static_cast<int64_t>(from.GetHash()), entry.get())) return false;
  (void)entry.release();
  return true;
}

// Returns a pointer into the table's entry, not a copy, so it must not be used after
// ClearRenamedFolders. Null means that no rename is recorded for exactly this folder; folders
// below a renamed one are handled by TranslateRenamedFolders.
const CCoreString* CHierarchyMergeManager::FindRenamedFolder(const CCoreString& path) const {
  if (path.IsEmpty() || m_renamedWorkingFolders.GetCount() == 0) return nullptr;
  const CCoreString key = WithoutTrailingSeparators(path);
  // Two folders may share a hash: the text decides, walking the entries.
  const uint64_t hash = key.GetHash();
  for (int32_t n = 0; n < m_renamedWorkingFolders.GetCount(); ++n) {
    const auto* entry = static_cast<const CHierarchyMergeRenamedWorkingFolderEntry*>(m_renamedWorkingFolders.GetAt(n));
    if (entry != nullptr && entry->m_oldFolder.GetHash() == hash && entry->m_oldFolder == key) {
      return &entry->m_newFolder;
    }
  }
  return nullptr;
}

// Rewrites a path for the folders that have moved. An exact match is answered at once; otherwise
// each recorded rename is tried as a prefix in table order, and later entries see the text already
// rewritten by earlier ones. With "/stage/a" to "/stage/b" and then "/stage/b/c" to "/stage/b/d",
// the path "/stage/a/c/x.txt" becomes "/stage/b/c/x.txt" and then "/stage/b/d/x.txt".
CCoreString CHierarchyMergeManager::TranslateRenamedFolders(const CCoreString& path) const {
  if (path.IsEmpty() || m_renamedWorkingFolders.GetCount() == 0) return path;
  std::string text = Bytes(path);
  // Recorded folders carry no trailing separator, so the one the caller passed has to be
  // remembered and put back. The length test keeps a lone "/" from counting as a trailing
  // separator.
  const bool trailing = text.size() > 1 && text.back() == '/';
  if (const CCoreString* whole = FindRenamedFolder(path)) {
    std::string result = Bytes(*whole);
    if (trailing) result += '/';
    return Text(result);
  }
  for (int32_t n = 0; n < m_renamedWorkingFolders.GetCount(); ++n) {
    const auto* entry = static_cast<const CHierarchyMergeRenamedWorkingFolderEntry*>(m_renamedWorkingFolders.GetAt(n));
    if (entry == nullptr) continue;
    const std::string from = Bytes(entry->m_oldFolder);
    // A text shorter than the old folder compares unequal here, so the index in the next test
    // stays within the text.
    if (from.empty() || text.compare(0, from.size(), from) != 0) continue;
    // "/stage/src" is no prefix of "/stage/src2/x".
    if (text.size() != from.size() && text[from.size()] != '/') continue;
    // The part kept by substr still starts with its "/", so the new folder needs no separator
    // added.
    text = Bytes(entry->m_newFolder) + text.substr(from.size());
  }
  return Text(text);
}

// The table stores plain pointers, so the entries are deleted one by one before RemoveAll drops
// the pointers to them. Pointers handed out by FindRenamedFolder are invalid afterwards.
void CHierarchyMergeManager::ClearRenamedFolders() {
  for (void* entry = m_renamedWorkingFolders.IterFirst(); entry != nullptr;
       entry = m_renamedWorkingFolders.IterNext()) {
    delete static_cast<CHierarchyMergeRenamedWorkingFolderEntry*>(entry);
  }
  m_renamedWorkingFolders.IterEnd();
  m_renamedWorkingFolders.RemoveAll();
}

// --- paths of the staged tree ----------------------------------------------------

CCoreString CHierarchyMergeManager::GetProjectMergePath(int64_t project) {
  // Builds the folder by climbing to the parent project until the source or target root is
  // reached, then adding one name per level on the way back. With the staging folder "/stage", a
  // project named "util" under "lib" under the source root gives "/stage/lib/util/". The cache is
  // keyed by id alone, so later calls get the first path that was built, whatever name-resolution
  // time is set by then.
  if (project == -1 || m_dataManager == nullptr) return CCoreString();
  CCoreString path;
  if (LookUpMergePath(project, &path)) return path;
  // Both roots map to the same folder. This is what lays the source's additions over the target's
  // files in one tree.
  if (project == m_sourceProject || project == m_targetProject) {
    path = m_stagingFolder;
  } else {
    const int64_t parent = m_dataManager->GetProjectParent(project);
    // The top was reached without meeting the source or target root, so the project has no place
    // in the staged tree. The empty result travels back through the recursion and nothing is
    // cached.
    if (parent == -1) return CCoreString();
    path = GetProjectMergePath(parent);
    if (path.IsEmpty()) return path;
    CCoreString name;
    // A name chosen in a rename conflict takes precedence over the one the data layer gives.
    if (!LookUpResolvedName(project, &name) && !m_dataManager->GetProjectResolvedName(project, &name)) {
      return CCoreString();
    }
    if (!IsAcceptableEntityName(name)) return CCoreString();
    AddTrailingPathSeparator(path);
    path += name;
  }
  if (path.IsEmpty()) return path;
  AddTrailingPathSeparator(path);
  StoreMergePath(project, path);
  return path;
}

CCoreString CHierarchyMergeManager::GetFileMergePath(int64_t file, const CCoreString& name) {
  if (file == -1 || m_dataManager == nullptr || !m_dataManager->FindFile(file)) return CCoreString();
  const int64_t project = m_dataManager->GetFileProject(file);
  if (project == -1 || !m_dataManager->FindProject(project)) return CCoreString();
  CCoreString path = GetProjectMergePath(project);
  if (path.IsEmpty()) return path;
  CCoreString fileName;
  // Three sources for the name are tried in order: the name chosen in a conflict, the name passed
  // by the caller, then the data layer's. Whichever is taken still has to pass the check below
  // before it becomes a path component.
  if (!LookUpResolvedName(file, &fileName)) {
    if (!name.IsEmpty()) {
      fileName = name;
    } else if (!m_dataManager->GetFileResolvedName(file, &fileName)) {
      return CCoreString();
    }
  }
  if (!IsAcceptableEntityName(fileName)) return CCoreString();
  AddTrailingPathSeparator(path);
  path += fileName;
  return path;
}

// Has the data layer compute a path as if the tree's root were checked out in the staging folder,
// by overriding that root's working folder during the call. An empty result means the item is
// unknown, outside the trees, badly named or of another item type. The data interface is used
// unchecked, so callers test it first.
CCoreString CHierarchyMergeManager::LookUpWorkingPath(int64_t id, int32_t itemType, int64_t treeProject) {
  CEngineDataInterface* data = m_dataManager;
  if (id == -1) return CCoreString();
  CNameTimeScope time(data);
  CCoreString path;
  CCoreString name;
  if (itemType == Entry::kSubproject) {
    // Overriding treeProject's folder only makes sense for a project inside that tree, so
    // membership is tested before the override.
    if (!data->FindSubprojectInTree(treeProject, id)) return CCoreString();
    CWorkingFolderScope staged(data, treeProject, m_stagingFolder);
    if (!staged.IsActive()) return CCoreString();
    // A name that is no path component would place the folder elsewhere.
    if (id != treeProject && (!data->GetProjectResolvedName(id, &name) || !IsAcceptableEntityName(name))) {
      return CCoreString();
    }
    path = data->GetProjectWorkingFolder(id);
  } else if (itemType == Entry::kFile) {
    if (!data->FindFile(id)) return CCoreString();
    // treeProject plays no part for files. The root is found from the file's own project and must
    // be the source or the target, since the override is placed on that root.
    const int64_t ancestor = data->FindBranchAncestor(data->GetFileProject(id));
    if (ancestor == -1 || (ancestor != m_targetProject && ancestor != m_sourceProject)) return CCoreString();
    if (!data->GetFileResolvedName(id, &name) || !IsAcceptableEntityName(name)) return CCoreString();
    CWorkingFolderScope staged(data, ancestor, m_stagingFolder);
    if (!staged.IsActive()) return CCoreString();
    path = data->GetWorkingFilePath(id);
    // The name was checked on its own, while the path was computed by the data layer. Requiring
    // the last component to match ties the accepted name to the path that is returned.
    if (!(GetFileNameWithExtension(path) == name)) return CCoreString();
  }
  return path;
}

CCoreString CHierarchyMergeManager::GetWorkingPath(const Entry* entry) {
  if (entry == nullptr || m_dataManager == nullptr || m_sourceProject == -1 || m_targetProject == -1) {
    return CCoreString();
  }
  // Comparison entries carry the source side's ids, so the id is mapped to its target counterpart
  // first. An id without one gives -1, which LookUpWorkingPath turns into an empty path. The
  // result is translated because folders may already have been renamed on disk during this run.
  const int64_t target = m_idMap.LookupThirdId(entry->GetEntityId());
  return TranslateRenamedFolders(LookUpWorkingPath(target, entry->m_itemType, m_targetProject));
}

CCoreString CHierarchyMergeManager::GetSourceWorkingPath(const Entry* entry) {
  if (entry == nullptr || m_dataManager == nullptr || m_sourceProject == -1 || m_targetProject == -1) {
    return CCoreString();
  }
  // The entry's own id is looked up in the source tree, so no id mapping is needed, and recorded
  // folder renames are not applied.
  return LookUpWorkingPath(entry->GetEntityId(), entry->m_itemType, m_sourceProject);
}

// Without other this is the plain working path. With it, the last component is replaced by other's
// m_newName: "/stage/src/a.c" and "b.c" give "/stage/src/b.c".
CCoreString CHierarchyMergeManager::GetWorkingFilePath(const Entry* entry, const Entry* other) {
  CCoreString path = GetWorkingPath(entry);
  if (other == nullptr || path.IsEmpty()) return path;
  return SiblingPath(path, other->m_newName);
}

// The test made before staged files and folders are written, renamed or deleted. While
// m_stagingRoot is empty it refuses each path, so such steps work only during StageMerge or
// RemergeFileContent. The root itself is accepted only when orAtRoot is set.
bool CHierarchyMergeManager::IsStagedPath(const CCoreString& path, bool orAtRoot) const {
  return !m_stagingRoot.IsEmpty() && !path.IsEmpty() && IsPathBelowRoot(Bytes(m_stagingRoot), Bytes(path), orAtRoot);
}

// Works out where a renamed subproject lies now and where it should go. The old folder comes from
// the target's working path and the new one swaps its last component: "/stage/lib/" with the name
// "core" gives "/stage/lib" and "/stage/core". Both outputs may have been written even when the
// result is false, so callers must test it before using them.
bool CHierarchyMergeManager::RenamedFolderPair(const Entry* entry, CCoreString* oldFolder, CCoreString* newFolder) {
  const int64_t id = entry->m_secondId;
  if (!m_dataManager->FindSubprojectInTree(m_sourceProject, id)) return false;
  const CCoreString path = GetWorkingPath(entry);
  if (path.IsEmpty()) return false;
  CCoreString name;
  // The name chosen in a conflict wins over the name the subproject had in the source at
  // m_sourceTime.
  if (!LookUpResolvedName(id, &name) && !m_dataManager->GetProjectNameAtTime(id, m_sourceTime, &name)) return false;
  if (!IsAcceptableEntityName(name)) return false;
  *oldFolder = WithoutTrailingSeparators(path);
  *newFolder = WithoutTrailingSeparators(SiblingPath(path, name));
  return !oldFolder->IsEmpty() && !newFolder->IsEmpty();
}

// Fills the rename table from the source's comparison without touching the disk. Each pair is
// computed through the renames recorded so far, so a folder listed after its renamed parent is
// recorded below the parent's new location. Returns true if at least one rename was added; entries
// that yield no pair or are already recorded are passed over.
bool CHierarchyMergeManager::CollectRenamedWorkingFolders() {
  if (m_sourceComparison.GetResultCount() == 0 || m_sourceProject == -1 || m_targetProject == -1 ||
      m_dataManager == nullptr) {
    return false;
  }
  bool any = false;
  for (Entry* entry = m_sourceComparison.GetFirstResult(); entry != nullptr;
       entry = m_sourceComparison.GetNextResult()) {
    if (entry->m_itemType != Entry::kSubproject || !entry->IsRename()) continue;
    CCoreString from;
    CCoreString to;
    if (RenamedFolderPair(entry, &from, &to) && RecordRenamedFolder(from, to)) any = true;
  }
  m_sourceComparison.EndResultIteration();
  return any;
}

// Changes the name in the data layer, not on disk; renaming the staged item is left to the caller.
// Item types other than kSubproject are treated as files.
bool CHierarchyMergeManager::SetTargetEntityName(const Entry* entry, const CCoreString& name) {
  if (entry == nullptr || m_dataManager == nullptr || name.IsEmpty()) return false;
  const int64_t target = m_idMap.LookupThirdId(entry->GetEntityId());
  if (target == -1) return false;
  return entry->m_itemType == Entry::kSubproject ? m_dataManager->SetProjectName(target, name)
                                                 : m_dataManager->SetFileName(target, name);
}

QVFileTime CHierarchyMergeManager::GetRestoreTime(int64_t project) {
  QVFileTime deleted = 0;
  if (m_dataManager != nullptr && m_dataManager->GetProjectDeletionTime(project, &deleted)) {
    // One millisecond before the deletion the project still existed, so fetching versions at that
    // time brings its content back. Without a recorded deletion the current time is used.
    return deleted - static_cast<QVFileTime>(kFileTimeTicksPerMs);
  }
  return GetCurrentUtcFileTime();
}

// --- StageMerge --------------------------------------------------------------------

int32_t CHierarchyMergeManager::StageMerge(CMergeControlFile* controlFile) {
  // The staging root is cleared whatever the result, which closes the IsStagedPath gate again. The
  // control file is saved after a failed run as well, and a failed save does not change the
  // returned code.
  m_controlFile = controlFile;
  const int32_t result = RunStaging();
  m_stagingRoot = CCoreString();
  if (controlFile != nullptr) (void)controlFile->Save();
  return result;
}

// Merges one file again inside a staging folder that already exists; unlike RunStaging it rebuilds
// nothing. The marker file is therefore required here, and an empty folder is not enough.
bool CHierarchyMergeManager::RemergeFileContent(CMergeControlFile* controlFile, const Entry* entry) {
  CEngineDataInterface* data = m_dataManager;
  if (controlFile == nullptr || entry == nullptr || data == nullptr || m_stagingFolder.IsEmpty()) return false;
  const std::string root = CanonicalStagingFolder(Bytes(m_stagingFolder));
  if (root.empty() || root == "/" || IsProgramFolderOrAncestor(Text(root)) ||
      !IsRegularFileNoFollow(root + kStagingMarkerName)) {
    return false;
  }
  m_controlFile = controlFile;
  m_stagingRoot = Text(root);
  RecordResolvedNames();
  bool merged = false;
  {
    // The inner block ends the folder overrides and restores the name-resolution time before the
    // staging root is cleared.
    CNameTimeScope time(data);
    CWorkingFolderScope source(data, m_sourceProject, m_stagingRoot);
    CWorkingFolderScope target(data, m_targetProject, m_stagingRoot);
    merged = MergeFileContent(entry);
  }
  m_stagingRoot = CCoreString();
  return merged;
}

// Makes its refusals before the first change on disk, then rebuilds the folder in a fixed order:
// marker, the target's files, conflict resolutions, the source's remaining changes. Each later
// step works on what the earlier ones left on disk, and the first failure ends the run with its
// own code.
int32_t CHierarchyMergeManager::RunStaging() {
  if (!ResultsUsable()) return kResultsNotUsable;
  CEngineDataInterface* data = m_dataManager;
  if (m_stagingFolder.IsEmpty() || data == nullptr || m_sourceProject == -1 || m_branchBaseProject == -1 ||
      m_targetProject == -1 || !data->FindProject(m_sourceProject) || !data->FindProject(m_branchBaseProject) ||
      !data->FindProject(m_targetProject)) {
    return kNothingToStage;
  }
  // The folder may come from the user or from a control file on disk: only
  // a folder staging made itself, or an empty one, is ever deleted.
  const std::string root = CanonicalStagingFolder(Bytes(m_stagingFolder));
  // The folder is deleted with all its content further down, so the file system root, the
  // program's folder and the folders above it are ruled out here.
  if (root.empty() || root == "/" || IsProgramFolderOrAncestor(Text(root))) return kStagingFolderRefused;
  const std::string marker = root + kStagingMarkerName;
  // A folder with files but no marker is refused. A missing folder, an empty one, or one with the
  // marker from an earlier run may go on to be rebuilt.
  if (PathExists(Text(root)) && !IsFolderEmpty(Text(root)) && !IsRegularFileNoFollow(marker)) {
    return kStagingFolderRefused;
  }
  // Tested before the deletion below, so a merge that still has blocking conflicts leaves an
  // earlier staged tree as it was.
  if (CountBlockingConflicts() != 0) return kBlockingConflicts;

  m_stagingFolder = Text(root);
  // Every run applies everything again to a rebuilt folder.
  m_sourceComparison.ResetHandledFlags();
  m_targetComparison.ResetHandledFlags();
  // Success from DeleteFolderTree is not enough on its own: a folder still present afterwards
  // would mix old files into the new tree.
  if (PathExists(m_stagingFolder) && (!DeleteFolderTree(m_stagingFolder) || PathExists(m_stagingFolder))) {
    return kStagingFolderRefused;
  }
  CreateFolderPath(m_stagingFolder);
  static constexpr char kMarkerText[] = "Quindralvestone staging folder\n";
  // Written before any staged content, so a run that stops halfway leaves a folder the next run
  // recognizes and may delete. A folder that could not be created also shows up here, since the
  // marker can neither be written nor found.
  if (PlatformAtomicReplaceFile(marker, kMarkerText, sizeof(kMarkerText) - 1) != PlatformFileResult::kOk &&
      !IsRegularFileNoFollow(marker)) {
    return kStagingFolderRefused;
  }
  m_stagingRoot = m_stagingFolder;

  // Has to come before any merge path is built, because a cached path keeps the name it was built
  // with.
  RecordResolvedNames();
  CNameTimeScope time(data);
  CWorkingFolderScope source(data, m_sourceProject, m_stagingFolder);
  CWorkingFolderScope target(data, m_targetProject, m_stagingFolder);
  if (!GetTargetIntoStaging()) return kGetFailed;
  // ApplyConflictResolutions returns false when there are no conflicts, so the count is tested
  // first to keep a merge without conflicts from ending as a failure.
  if (GetConflictCount() != 0 && !ApplyConflictResolutions()) return kResolutionsFailed;
  return ApplyMergeToStaging() ? kStaged : kSourceChangesFailed;
}

// Stores the chosen name under the ids of both sides, because path lookups may arrive with either
// one. Rename conflicts that are unresolved or lack a side are left out, and an id that already
// has a name keeps it.
void CHierarchyMergeManager::RecordResolvedNames() {
  for (Conflict* conflict = GetFirstConflict(); conflict != nullptr; conflict = GetNextConflict()) {
    if (conflict->m_kind != Conflict::kRename || conflict->m_resolution == Conflict::kUnresolved ||
        conflict->m_resolvedName.IsEmpty() || conflict->m_first == nullptr || conflict->m_second == nullptr) {
      continue;
    }
    StoreResolvedName(conflict->m_first->GetEntityId(), conflict->m_resolvedName);
    StoreResolvedName(conflict->m_second->GetEntityId(), conflict->m_resolvedName);
  }
  EndConflictIteration();
}

bool CHierarchyMergeManager::GetTargetIntoStaging() {
  if (m_targetProject == -1 || m_dataManager == nullptr || m_stagingFolder.IsEmpty()) return false;
  CWorkingFolderScope staged(m_dataManager, m_targetProject, m_stagingFolder);
  if (!staged.IsActive()) return false;
  // Results 0 and 1 both count as success. Cancellation is asked for separately, because a
  // cancelled fetch must not pass for a complete tree.
  const int32_t got = m_dataManager->GetLatestVersion(m_targetProject, m_progressEvent, true);
  if (got != 0 && got != 1) return false;
  if (m_progressEvent != nullptr && m_progressEvent->IsCancelled()) return false;
  // The steps that follow overwrite, rename and delete inside this tree, and read-only files could
  // make them fail.
  MakeFolderTreeWritable(m_stagingFolder);
  return true;
}

// False means the user cancelled, and callers stop the run on it. Without a progress event there
// is nothing to cancel, so the answer is true.
bool CHierarchyMergeManager::ReportStagingStep(const Entry* entry) {
  if (m_progressEvent == nullptr) return true;
  m_progressEvent->SetText(entry != nullptr ? entry->m_newName : CCoreString());
  m_progressEvent->Notify(kStagingProgressCode);
  return !m_progressEvent->IsCancelled();
}

// --- conflict resolutions -------------------------------------------------------------

bool CHierarchyMergeManager::ApplyConflictResolutions() {
  if (GetConflictCount() == 0 || m_branchBaseProject == -1 || m_dataManager == nullptr) return false;
  // The conflicts are collected first: applying one may call into the
  // data layer, never into the conflict list, but the iteration is kept short.
  std::vector<Conflict*> conflicts;
  for (Conflict* conflict = GetFirstConflict(); conflict != nullptr; conflict = GetNextConflict()) {
    conflicts.push_back(conflict);
  }
  EndConflictIteration();
  for (Conflict* conflict : conflicts) {
    // The step is reported before the sides are tested, which works because ReportStagingStep
    // accepts a null entry. A conflict lacking a side is then skipped without failing the run.
    if (!ReportStagingStep(conflict->m_second)) return false;
    if (conflict->m_first == nullptr || conflict->m_second == nullptr) continue;
    if (!ApplyConflict(*conflict)) return false;
  }
  return true;
}

// The handlers share one contract: false stops staging, and m_handled set on an entry keeps
// ApplyMergeToStaging from applying it again. Kinds not listed here succeed without setting a
// flag, so their source entries are still applied later.
bool CHierarchyMergeManager::ApplyConflict(Conflict& conflict) {
  switch (conflict.m_kind) {
    case Conflict::kRename:
      return ApplyRenameConflict(conflict);
    case Conflict::kDeletion:
      return ApplyDeletionConflict(conflict);
    case Conflict::kAdd:
    case Conflict::kCounterpartContent:
      return ApplyContentConflict(conflict);
    case Conflict::kUnbasedFile:
      return ApplyUnbasedConflict(conflict);
    default:
      return true;
  }
}

bool CHierarchyMergeManager::ApplyRenameConflict(Conflict& conflict) {
  const CCoreString path = GetWorkingPath(conflict.m_second);
  // Nothing to rename is no failure. The entries stay unhandled, so the source's own rename can
  // still run in ApplyMergeToStaging.
  if (path.IsEmpty() || conflict.m_resolvedName.IsEmpty()) return true;
  // A name from a control file written by hand reaches this point too.
  if (!IsAcceptableEntityName(conflict.m_resolvedName)) return false;
  const CCoreString from = WithoutTrailingSeparators(path);
  const CCoreString to = SiblingPath(from, conflict.m_resolvedName);
  if (to.IsEmpty() || !IsStagedPath(from) || !IsStagedPath(to)) return false;
  // Recorded so that working paths for items below this folder, which still start with the old
  // name, are translated to the new one.
  if (conflict.m_second->m_itemType == Entry::kSubproject) RecordRenamedFolder(from, to);
  bool renamed = true;
  // Source and target may have agreed on the name already in use. The move is skipped then, as its
  // destination would be the folder or file itself.
  if (!(from == to)) renamed = RenameNoReplace(from, to);
  SetTargetEntityName(conflict.m_second, conflict.m_resolvedName);
  conflict.m_first->m_handled = 1;
  conflict.m_second->m_handled = 1;
  return renamed;
}

bool CHierarchyMergeManager::ApplyDeletionConflict(Conflict& conflict) {
  Entry* second = conflict.m_second;
  if (conflict.IsSourceDeletion()) {
    // The source deleted: keeping the change keeps the target's entity, so
    // the source's deletion is not applied; keeping the deletion lets it run.
    second->m_handled = 1;
    if (conflict.m_resolution == Conflict::kKeepChange) conflict.m_first->m_handled = 1;
    return true;
  }
  const CCoreString path = GetWorkingPath(second);
  if (path.IsEmpty()) return true;
  // From here on the target is the side that deleted. Keeping the deletion also marks the source's
  // change as handled, so it is never applied. Keeping the change leaves m_first unhandled: the
  // target's item is restored below, and ApplyMergeToStaging then applies the source's change to
  // it.
  second->m_handled = 1;
  if (conflict.m_resolution != Conflict::kKeepChange) {
    conflict.m_first->m_handled = 1;
    return true;
  }
  const int64_t id = second->GetEntityId();
  if (second->m_itemType == Entry::kFile) {
    const int64_t project = ProjectOf(second);
    if (project == -1 || !m_dataManager->FindFileInTree(project, id)) return false;
    return WriteStagedVersion(VersionRef{id, m_dataManager->GetCurrentVersion(id)});
  }
  if (!IsStagedPath(path)) return false;
  // The subproject's own working folder is pointed at its staged path while its versions are
  // fetched, so that the restored content lands there.
  CWorkingFolderScope restored(m_dataManager, id, path);
  if (!restored.IsActive()) return false;
  const int32_t got = m_dataManager->GetVersionsAtTime(id, GetRestoreTime(id), m_progressEvent, true);
  // A restore that did not happen leaves the subproject out of the staged tree.
  return got == 0 || got == 1;
}

// Writes a version to the file's working path, which lies in the staged tree only while the folder
// overrides of the running merge are active. The path is checked against the staging root and the
// resolved name before anything is written.
bool CHierarchyMergeManager::WriteStagedVersion(const VersionRef& version) {
  if (!version.IsSet()) return false;
  CCoreString name;
  if (!m_dataManager->GetFileResolvedName(version.file, &name) || !IsAcceptableEntityName(name)) return false;
  const CCoreString path = m_dataManager->GetWorkingFilePath(version.file);
  if (!IsStagedPath(path) || !(GetFileNameWithExtension(path) == name)) return false;
  // A read-only copy from an earlier step could block the write.
  if (FileExists(path)) MakeFileWritable(path);
  return m_dataManager->WriteVersionToWorkingFolder(version.file, version.version);
}

bool CHierarchyMergeManager::ApplyContentConflict(Conflict& conflict) {
  // Subprojects have no content to choose between. Their entries stay unhandled, so the source's
  // change is applied in the later pass.
  if (conflict.m_first->m_itemType == Entry::kSubproject) return true;
  const Entry* first = conflict.m_first;
  const Entry* second = conflict.m_second;
  const int64_t key = first->GetEntityId();
  bool done = false;
  if (conflict.m_resolution == Conflict::kKeepSource) {
    const int64_t project = ProjectOf(first);
    if (project == -1 || !m_dataManager->FindFileInTree(project, key)) return false;
    // The source side is taken as it stood at m_sourceTime, while the target side below uses its
    // current version.
    const VersionRef version{key, m_dataManager->FindVersionAtTime(key, m_sourceTime)};
    done = WriteStagedVersion(version) && RecordFileChecksum(version, -1);
  } else if (conflict.m_resolution == Conflict::kKeepTarget) {
    const int64_t id = second->GetEntityId();
    const int64_t project = ProjectOf(second);
    if (project == -1 || !m_dataManager->FindFileInTree(project, id)) return false;
    const VersionRef version{id, m_dataManager->GetCurrentVersion(id)};
    // The checksum is recorded with the source file's id as second argument, where the branch
    // above passes -1. A failed write skips the recording, and either failure leaves both entries
    // unhandled.
    done = WriteStagedVersion(version) && RecordFileChecksum(version, key);
  } else {
    return false;
  }
  if (!done) return false;
  conflict.m_first->m_handled = 1;
  conflict.m_second->m_handled = 1;
  return true;
}

bool CHierarchyMergeManager::ApplyUnbasedConflict(Conflict& conflict) {
  const Entry* first = conflict.m_first;
  bool done = false;
  switch (conflict.m_resolution) {
    // A conflict left open is handled like a request to merge the contents, so this kind does not
    // fail for want of a decision.
    case Conflict::kUnresolved:
    case Conflict::kMergeContents:
      done = MergeFileContent(first);
      break;
    case Conflict::kKeepSource: {
      const int64_t id = first->GetEntityId();
      const int64_t project = ProjectOf(first);
      // m_firstId is used as a version id here, while the file comes from GetEntityId.
      // FindVersionById confirms that the version belongs to the file before it is written.
      done = project != -1 && m_dataManager->FindFileInTree(project, id) &&
             m_dataManager->FindVersionById(id, first->m_firstId) && WriteStagedVersion(VersionRef{id, first->m_firstId});
      break;
    }
    case Conflict::kKeepTarget: {
      const int64_t id = conflict.m_second->GetEntityId();
      const int64_t project = ProjectOf(conflict.m_second);
      done = project != -1 && m_dataManager->FindFileInTree(project, id) &&
             WriteStagedVersion(VersionRef{id, m_dataManager->GetCurrentVersion(id)});
      break;
    }
    default:
      return false;
  }
  if (!done) return false;
  conflict.m_first->m_handled = 1;
  conflict.m_second->m_handled = 1;
  return true;
}

// --- the source's changes ----------------------------------------------------------------

bool CHierarchyMergeManager::ApplyMergeToStaging() {
  if (m_sourceComparison.GetResultCount() == 0 || m_sourceProject == -1 || m_targetProject == -1 ||
      m_dataManager == nullptr) {
    return true;
  }
  // The list is copied and the iteration closed first, so the comparison has no iteration open
  // while the entries are applied.
  std::vector<Entry*> entries;
  for (Entry* entry = m_sourceComparison.GetFirstResult(); entry != nullptr;
       entry = m_sourceComparison.GetNextResult()) {
    entries.push_back(entry);
  }
  m_sourceComparison.EndResultIteration();
  for (Entry* entry : entries) {
    // Flags already set here come from the conflict handlers, as RunStaging clears them at the
    // start. Marking the entry before it is applied means a failed one stays marked until the next
    // run resets the flags.
    if (entry->m_handled != 0) continue;
    entry->m_handled = 1;
    if (!ReportStagingStep(entry) || !ApplySourceEntry(entry)) return false;
  }
  return true;
}

bool CHierarchyMergeManager::ApplySourceEntry(Entry* entry) {
  if (entry->m_itemType == Entry::kSubproject) {
    switch (entry->m_changeKind) {
      case Entry::kAdded: {
        if (!m_dataManager->FindSubprojectInTree(m_sourceProject, entry->m_firstId)) return false;
        CCoreString path;
        {
          // The folder must get the name the subproject had at m_sourceTime. The block puts the
          // previous time back as soon as the path is known.
          CNameTimeScope time(m_dataManager);
          m_dataManager->SetNameResolutionTime(m_sourceTime);
          path = GetProjectMergePath(entry->m_firstId);
        }
        if (path.IsEmpty() || !IsStagedPath(path)) return false;
        // A folder that is already there counts as done, for instance when the target has one of
        // the same name.
        return PathExists(path) || CreateFolderPath(path);
      }
      case Entry::kRenamed:
        return ApplySubprojectRename(entry);
      case Entry::kDeleted: {
        const CCoreString path = GetWorkingPath(entry);
        if (path.IsEmpty() || !IsStagedPath(path)) return false;
        // A folder that is already gone meets the goal of the deletion. IsStagedPath is called
        // without orAtRoot, so the staging root itself is never deleted here.
        return !PathExists(path) || DeleteFolderTree(path);
      }
      default:
        return true;
    }
  }
  if (entry->m_itemType != Entry::kFile) return true;
  switch (entry->m_changeKind) {
    case Entry::kAdded:
      return ApplyFileAddition(entry);
    case Entry::kRenamed:
      return ApplyFileRename(entry);
    case Entry::kDeleted: {
      const CCoreString path = GetWorkingPath(entry);
      if (path.IsEmpty() || !IsStagedPath(path)) return false;
      if (!PathExists(path)) return true;
      MakeFileWritable(path);
      return PlatformRemoveFile(Bytes(path)) == PlatformFileResult::kOk;
    }
    case Entry::kContentChanged:
      return MergeFileContent(entry);
    default:
      return true;
  }
}

// Moves the subproject's folder to its name in the source. A subproject without a working path, or
// whose folder is not on disk, has nothing to move and counts as success.
bool CHierarchyMergeManager::ApplySubprojectRename(const Entry* entry) {
  if (!m_dataManager->FindSubprojectInTree(m_sourceProject, entry->m_secondId)) return false;
  if (GetWorkingPath(entry).IsEmpty()) return true;
  CCoreString from;
  CCoreString to;
  if (!RenamedFolderPair(entry, &from, &to)) return false;
  // Recorded before the disk is looked at, so later entries below this folder are translated even
  // when no move is needed here.
  RecordRenamedFolder(from, to);
  if (from == to || !PathExists(from)) return true;
  if (!IsStagedPath(from) || !IsStagedPath(to)) return false;
  // If both folders exist, at most one may hold anything. An empty old folder is simply removed,
  // and an empty new one is removed to make room for the move. If both have content the step
  // fails, since one would have to overwrite the other.
  if (!PathExists(to)) return RenameNoReplace(from, to);
  if (!FolderHoldsAnything(from)) return DeleteFolderTree(from);
  if (FolderHoldsAnything(to)) return false;
  return DeleteFolderTree(to) && RenameNoReplace(from, to);
}

bool CHierarchyMergeManager::ApplyFileAddition(const Entry* entry) {
  const int64_t id = entry->GetEntityId();
  const int64_t project = ProjectOf(entry);
  if (project == -1 || !m_dataManager->FindFileInTree(project, id)) return false;
  const CCoreString folder = GetProjectMergePath(project);
  // A file added directly in the source's root project belongs in the staging folder itself, so
  // here the root is allowed as a folder.
  if (folder.IsEmpty() || !IsStagedPath(folder, true)) return false;
  CNameTimeScope time(m_dataManager);
  m_dataManager->SetNameResolutionTime(m_sourceTime);
  CCoreString name;
  if (!m_dataManager->GetFileResolvedName(id, &name) || !IsAcceptableEntityName(name)) return false;
  // The folder from GetProjectMergePath ends in a separator, so the name can follow directly. This
  // path serves the check and the read-only flag; the write below is given the folder instead.
  CCoreString path(folder);
  path += name;
  if (!IsStagedPath(path)) return false;
  const int64_t version = m_dataManager->FindVersionAtTime(id, m_sourceTime);
  if (version == -1) return false;
  if (FileExists(path)) MakeFileWritable(path);
  return m_dataManager->WriteVersionToFolder(id, version, folder, false);
}

// Finds the staged file through its target counterpart and gives it the source's name, or the one
// chosen in a conflict. "/stage/src/a.c" with the name "b.c" moves to "/stage/src/b.c".
bool CHierarchyMergeManager::ApplyFileRename(const Entry* entry) {
  const int64_t id = entry->GetEntityId();
  const int64_t project = ProjectOf(entry);
  if (project == -1 || !m_dataManager->FindFileInTree(project, id)) return false;
  const CCoreString path = GetWorkingPath(entry);
  if (path.IsEmpty()) return false;
  CCoreString name;
  if (!LookUpResolvedName(id, &name) && !m_dataManager->GetFileNameAtTime(id, m_sourceTime, &name)) return false;
  if (!IsAcceptableEntityName(name)) return false;
  const CCoreString renamed = SiblingPath(path, name);
  // An unchanged name needs no move, and a file missing from the staged tree has nothing to
  // rename; both count as success.
  if (renamed == path || !PathExists(path)) return true;
  if (!IsStagedPath(path) || !IsStagedPath(renamed)) return false;
  MakeFileWritable(path);
  return RenameNoReplace(path, renamed);
}
