// Per-project questions of the project transactions, tree walks, the
// rebuilding of the accumulated counters and the version data share of the
// removal of deleted data.
#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

#include "filemanager/EntityIndexListing.h"
#include "filemanager/FileManagerRecordSupport.h"
#include "foundation/CoreTime.h"
#include "foundation/EntityId.h"
#include "foundation/ProjectKinds.h"
#include "storage/CoreDBFileManager.h"

namespace {

// The side value that CollectHideSet follows. Branch records found under a project with any other
// side are passed over there.
constexpr int32_t kBranchSideBase = 0;

// The project's last live merge record, in index order.
bool ReadLatestMerge(CCoreDBFileManager& manager, int64_t projectId, CCoreDBMergeRecord* latest) {
  bool found = false;
  CCoreDBMergeRecord record;
  for (const CEntityIndexEntry& entry : LiveIndexEntries(manager.GetMergeIndex(), projectId)) {
    // Each readable record overwrites the one before, so the last one in index order stays.
    // Reading into a local first keeps *latest untouched when a read fails, and an unreadable last
    // record lets the one before it stand.
    if (manager.ReadMergeRecordAt(&record, entry.position)) {
      *latest = record;
      found = true;
    }
  }
  return found;
}

// The project's last live merge record of kind kind.
bool ReadLatestMergeOfKind(CCoreDBFileManager& manager, int64_t projectId, int32_t kind, CCoreDBMergeRecord* latest) {
  bool found = false;
  CCoreDBMergeRecord record;
  for (const CEntityIndexEntry& entry : LiveIndexEntries(manager.GetMergeIndex(), projectId)) {
    // The kind is tested before the copy, so a newer merge of another kind does not hide an older
    // one of the wanted kind.
    if (manager.ReadMergeRecordAt(&record, entry.position) && record.mergeKind == kind) {
      *latest = record;
      found = true;
    }
  }
  return found;
}

// A project's live files and, of those, the checked-out ones.
struct SFileCounts {
  int32_t files = 0;
  // Never above files, since CountFile looks at the check-out flag only after it has counted the
  // file as live.
  int32_t checkedOut = 0;
};
using FileCountsByProject = std::unordered_map<int64_t, SFileCounts>;

void CountFile(const CCoreDBFileRecord& file, SFileCounts* counts) {
  // The record's own flag is tested as well as the index entry's, so a file marked deleted in
  // either place counts in neither number.
  if (file.deletedFlag == 0) {
    ++counts->files;
    if (file.checkedOutFlag != 0) {
      ++counts->checkedOut;
    }
  }
}

// Every project's file counts from one walk over the file index: the file
// records are read in storage order, where one project's walk after
// another's would sweep the whole repository each time.
FileCountsByProject CountFilesOfEveryProject(CCoreDBFileManager& manager) {
  FileCountsByProject counts;
  CCoreDBIndexFileManager* index = manager.GetFileIndex();
  if (index == nullptr) {
    return counts;
  }
  CCoreDBFileRecord file;
  index->ForEachRecord(false, [&](const CCoreDBIndexRecord& entry) {
    // Files are grouped by the parent in the index entry. A project without live files may have no
    // key here at all, which RecountTree reads as zero files.
    if (!index->IsDeleted(&entry) && manager.ReadFileRecordAt(&file, entry.dataReference)) {
      CountFile(file, &counts[entry.parentId]);
    }
  });
  return counts;
}

// RecountProject below one project; visited guards against parents that
// a damaged index links in a circle. fileCounts, when given, holds what
// the project's files would give. With differing, nothing is written: the
// id of each project whose counter record holds other counts than the
// recount, or another parent than the project index, is added to it (a
// project without a counter record is left to the caller).
bool RecountTree(CCoreDBFileManager& manager, int64_t projectId, CCoreDBAccumulationRecord* totals,
                 std::set<int64_t>& visited, const FileCountsByProject* fileCounts, std::vector<int64_t>* differing) {
  CCoreDBProjectRecord project;
  // The id goes into visited before the project is read, so a second arrival at the same project
  // ends here. The false result also keeps the parent from counting this project as a child.
  if (projectId == kNoneId || !visited.insert(projectId).second || !manager.GetProject(projectId, &project) ||
      project.deletedFlag != 0) {
    return false;
  }
  CCoreDBAccumulationRecord counters;
  CCoreDBAccumulationRecord stored;
  // stored keeps the counts as they were on disk, for the comparison further down, while counters
  // is zeroed and filled again.
  const bool hadCounters = manager.ReadProjectCounters(projectId, &stored);
  if (hadCounters) {
    counters = stored;
  } else if (differing != nullptr) {
    // With differing given nothing may be written, so a missing counter record is stood in for by
    // one in memory and the walk can still go on below it.
    counters.parentId = manager.GetProjectParentId(projectId);
  } else {
    // Only the record matters here: the parent's count that InitProjectCounters
    // raises (or fails to) is counted again below.
    (void)manager.InitProjectCounters(project);
    if (!manager.ReadProjectCounters(projectId, &counters)) {
      return false;
    }
  }
  // Only the four counts restart at zero. The other fields, such as the latest change time, keep
  // the values just read.
  counters.projectCount = 0;
  counters.fileCount = 0;
  counters.checkedOutCount = 0;
  counters.mergeCounter = 0;
  SFileCounts files;
  if (fileCounts != nullptr) {
    const auto found = fileCounts->find(projectId);
    // A project missing from the map had no live file in the walk, so its counts are zero and not
    // unknown.
    files = found != fileCounts->end() ? found->second : SFileCounts{};
  } else {
    CCoreDBFileRecord file;
    for (const CEntityIndexEntry& entry : LiveIndexEntries(manager.GetFileIndex(), projectId)) {
      if (manager.ReadFileRecordAt(&file, entry.position)) {
        CountFile(file, &files);
      }
    }
  }
  counters.fileCount = files.files;
  counters.checkedOutCount = files.checkedOut;
  for (const CEntityIndexEntry& child : LiveIndexEntries(manager.GetProjectIndex(), projectId)) {
    // The child adds its whole subtree to counters, and the increment then adds the child itself.
    // With 2 files here, 3 in the child and an empty grandchild, the child ends with 3 files and 1
    // project, and this project with 5 files and 2 projects.
    if (RecountTree(manager, child.id, &counters, visited, fileCounts, differing)) {
      ++counters.projectCount;
    }
  }
  if (totals != nullptr) {
    totals->projectCount += counters.projectCount;
    totals->fileCount += counters.fileCount;
    totals->checkedOutCount += counters.checkedOutCount;
    // A project's own open merge counts only in the totals handed up, never in its own record.
    // With one open merge in a child, the child's mergeCounter stays 0 and the parent's becomes 1.
    totals->mergeCounter += counters.mergeCounter + (manager.IsMergeInProgress(projectId) ? 1 : 0);
  }
  if (differing != nullptr) {
    // Without a counter record there is nothing to compare, and stored would hold only default
    // values.
    if (hadCounters &&
        (counters.projectCount != stored.projectCount || counters.fileCount != stored.fileCount ||
         counters.checkedOutCount != stored.checkedOutCount || counters.mergeCounter != stored.mergeCounter ||
         stored.parentId != manager.GetProjectParentId(projectId))) {
      differing->push_back(projectId);
    }
    // True here means that the project was recounted, not that it differs. The parent needs it to
    // count this project among its subprojects.
    return true;
  }
  // The project index says where the project hangs.
  counters.parentId = manager.GetProjectParentId(projectId);
  // Making a subproject's missing counter record may have raised this
  // project's latest change time on disk; that time stays.
  if (manager.ReadProjectCounters(projectId, &stored) && stored.latestChangeTime > counters.latestChangeTime) {
    counters.latestChangeTime = stored.latestChangeTime;
  }
  return manager.WriteProjectCounters(projectId, counters);
}

}  // namespace

// --- paths and descriptions --------------------------------------------------------------------------

CCoreString CCoreDBFileManager::GetProjectPath(int64_t projectId) {
  CCoreString path;
  CCoreList ancestors;
  if (!GetProjectAncestors(projectId, ancestors)) {
    return path;
  }
  CCoreDBProjectRecord record;
  // GetProjectAncestors puts the root first and the project itself last, so appending in list
  // order gives the path from the top down.
  for (void* payload = ancestors.IterFirst(); payload != nullptr; payload = ancestors.IterNext()) {
    // An ancestor that cannot be read drops out of the path without a placeholder; the remaining
    // names are still joined.
    if (!GetProject(*static_cast<const int64_t*>(payload), &record)) {
      continue;
    }
    if (!path.IsEmpty()) {
      path += CCoreString("/");
    }
    path += CCoreDBMultipleEntityFileManager::GetText(record.nameTextId);
  }
  ancestors.IterEnd();
  return path;
}

// When the file id is kNoneId or its record cannot be read, the result is the project's path
// alone.
CCoreString CCoreDBFileManager::GetFilePath(int64_t projectId, int64_t fileId) {
  CCoreString path = GetProjectPath(projectId);
  CCoreDBFileRecord file;
  if (fileId != kNoneId && GetFile(fileId, &file)) {
    path += CCoreString("/");
    path += CCoreDBMultipleEntityFileManager::GetText(file.nameTextId);
  }
  return path;
}

// The new text is prepared first, then the record naming it is written, and only then is the
// replacement committed. Committing earlier would settle the text change although the record might
// still name the old text.
bool CCoreDBFileManager::EditFileDescription(int64_t fileId, const CCoreString& description) {
  CCoreDBFileRecord record;
  if (fileId == kNoneId || !GetFile(fileId, &record)) {
    return false;
  }
  CRecordTextReplacement text(GetTextDataStore());
  if (!text.Prepare(description, record.descriptionTextId)) {
    return false;
  }
  record.descriptionTextId = text.GetId();
  if (!WriteFileRecord(fileId, record)) {
    return false;
  }
  text.Commit();
  return true;
}

// --- counts and states -----------------------------------------------------------------------------

int32_t CCoreDBFileManager::CountProjectTreeFiles(int64_t projectId, const std::set<int64_t>& excluded) {
  if (GetProjectIndex() == nullptr || GetFileIndex() == nullptr) {
    return 0;
  }
  int32_t count = 0;
  std::set<int64_t> visited;
  // An explicit stack in place of recursion, so a deep tree costs heap memory and not call depth.
  // The order of visits does not matter for a sum.
  std::vector<int64_t> pending{projectId};
  CCoreDBProjectRecord project;
  CCoreDBFileRecord file;
  while (!pending.empty()) {
    const int64_t id = pending.back();
    pending.pop_back();
    // An excluded, unreadable or deleted project hides all below it.
    if (excluded.contains(id) || !visited.insert(id).second || !GetProject(id, &project) || project.deletedFlag != 0) {
      continue;
    }
    for (const CEntityIndexEntry& entry : LiveIndexEntries(GetFileIndex(), id)) {
      if (ReadFileRecordAt(&file, entry.position) && file.deletedFlag == 0) {
        ++count;
      }
    }
    for (const CEntityIndexEntry& child : LiveIndexEntries(GetProjectIndex(), id)) {
      pending.push_back(child.id);
    }
  }
  return count;
}

// Answers from the stored counter record without walking files, so it is as current as that
// record. A recount stores the checked-out files of the whole tree there, not just the project's
// own. No record gives 0.
int32_t CCoreDBFileManager::GetCheckedOutCount(int64_t projectId) {
  CCoreDBAccumulationRecord counters;
  return projectId != kNoneId && ReadProjectCounters(projectId, &counters) ? counters.checkedOutCount : 0;
}

// As RecountTree writes it, the count covers subprojects at every depth, not only direct children.
int32_t CCoreDBFileManager::GetSubprojectCount(int64_t projectId) {
  CCoreDBAccumulationRecord counters;
  return projectId != kNoneId && ReadProjectCounters(projectId, &counters) ? counters.projectCount : 0;
}

// Only the last live merge decides. An earlier record still marked as in progress has no effect
// once a later one exists.
bool CCoreDBFileManager::IsMergeInProgress(int64_t projectId) {
  CCoreDBMergeRecord latest;
  return projectId != kNoneId && ReadLatestMerge(*this, projectId, &latest) && latest.state == kMergeStateInProgress;
}

bool CCoreDBFileManager::IsWorkspaceBranch(int64_t projectId) {
  CCoreDBProjectRecord record;
  return HasBranchRelation(projectId) && GetProject(projectId, &record) &&
         record.projectType == kProjectTypeWorkspace;
}

// Tells whether a project in a branch relation counts as changed. A base is decided by its status
// alone. A branch is measured by its latest change time against its last merge of kind 0 or,
// without one, against its branch record.
bool CCoreDBFileManager::QueryProjectBranchState(int64_t projectId) {
  CCoreDBProjectRecord record;
  if (!GetProject(projectId, &record)) {
    return false;
  }
  // A base whose status is not 1 is not settled yet: it may itself be a branch of another project
  // and is then judged as one below.
  if (IsBranchBase(projectId) && record.status == 1) {
    return true;
  }
  if (!IsBranch(projectId)) {
    return false;
  }
  const QVFileTime latestChange = GetLatestChangeTime(projectId);
  CCoreDBMergeRecord merge;
  // The time after which a change counts as new. Merges of other kinds do not move it, although
  // HasMergeRecords below is asked without a kind.
  const QVFileTime reference = ReadLatestMergeOfKind(*this, projectId, 0, &merge) ? merge.secondTime
                                                                                  : GetBranchRecordStartTime(projectId);
  const bool changed = record.status == 1 || latestChange > reference;
  CCoreDBBranchRecord branch;
  int64_t branchId = kNoneId;
  // Stays false when no branch record is found, so such a project without merges ends in the final
  // return.
  const bool unchangedSinceBranch =
      FindBranchSideRecord(projectId, &branch, &branchId) && latestChange <= branch.creationTime;
  // With no merges, status 0, branch creation time 100 and start time 95, a latest change at 90
  // gives false: it is not after 100, and 90 is not above 95. A latest change at 120 skips this
  // test and gives true.
  if (HasMergeRecords(projectId) || unchangedSinceBranch) {
    return changed;
  }
  return true;
}

// Without a branch record the current time is returned. In QueryProjectBranchState this makes past
// changes compare as not newer than the reference.
QVFileTime CCoreDBFileManager::GetBranchRecordStartTime(int64_t projectId) {
  CCoreDBBranchRecord record;
  int64_t branchId = kNoneId;
  return FindBranchSideRecord(projectId, &record, &branchId) ? record.startTime : GetCurrentUtcFileTime();
}

QVFileTime CCoreDBFileManager::GetBranchRecordBranchTime(int64_t projectId) {
  CCoreDBBranchRecord record;
  int64_t branchId = kNoneId;
  return FindBranchSideRecord(projectId, &record, &branchId) ? record.branchTime : GetCurrentUtcFileTime();
}

// Adds up what the four indexes report. A missing store gives 0, and a missing index adds nothing
// to the rest.
int32_t CCoreDBFileManager::CountChangeSetEntries() {
  const CCoreDBChangeSetDataManager* store = GetChangeSetStore();
  if (store == nullptr) {
    return 0;
  }
  int32_t count = 0;
  const CCoreDBIndexFileManager* lists[] = {store->GetCategoryIndex(), store->GetChangeSetIndex(),
                                            store->GetActivityIndex(), store->GetAssociationIndex()};
  for (const CCoreDBIndexFileManager* list : lists) {
    count += list == nullptr ? 0 : list->GetCount();
  }
  return count;
}

// --- tree operations -----------------------------------------------------------------------------------

bool CCoreDBFileManager::FinishProjectTreeAdd(int64_t projectId) {
  if (projectId == kNoneId || GetProjectIndex() == nullptr) {
    return false;
  }
  // Taken once, so every project and file of the added tree carries the same time however long the
  // walk lasts.
  const QVFileTime now = GetCurrentUtcFileTime();
  bool written = false;
  std::set<int64_t> visited;
  std::vector<CEntityIndexEntry> pending;
  // A project without an index entry leaves the stack empty, and the method returns false with
  // nothing written.
  if (const CCoreDBIndexRecord* top = GetProjectIndex()->FindRecord(projectId); top != nullptr) {
    pending.push_back({projectId, top->dataReference});
  }
  CCoreDBProjectRecord project;
  CCoreDBFileRecord file;
  while (!pending.empty()) {
    const CEntityIndexEntry entry = pending.back();
    pending.pop_back();
    // Ends the walk when a damaged index links projects in a circle.
    if (!visited.insert(entry.id).second) {
      continue;
    }
    if (ReadProjectRecordAt(&project, entry.position)) {
      project.creationTime = now;
      project.modificationTime = now;
      // The write stands left of the ||, so it runs even after an earlier success. With the
      // operands swapped, only the first record would be stamped. The files below depend on the
      // same order.
      written = WriteProjectRecordAt(project, entry.position) || written;
    }
    for (const CEntityIndexEntry& fileEntry : AllIndexEntries(GetFileIndex(), entry.id)) {
      if (ReadFileRecordAt(&file, fileEntry.position)) {
        // A file gets a new creation time only; its modification time stays, unlike that of a
        // project.
        file.creationTime = now;
        written = WriteFileRecordAt(file, fileEntry.position) || written;
      }
    }
    for (const CEntityIndexEntry& child : AllIndexEntries(GetProjectIndex(), entry.id)) {
      pending.push_back(child);
    }
  }
  return written;
}

bool CCoreDBFileManager::UndoAllCheckOuts(int64_t projectId) {
  if (projectId == kNoneId) {
    return false;
  }
  bool any = false;
  for (const int64_t id : LiveProjectTreeIds(GetProjectIndex(), projectId)) {
    for (const CEntityIndexEntry& entry : LiveIndexEntries(GetFileIndex(), id)) {
      // The file's own project is passed, not the top one, because UndoCheckOutFile refuses a file
      // whose parent differs. Files that are not checked out return false there, so any becomes
      // true only when a check-out was undone.
      any = UndoCheckOutFile(id, entry.id) || any;
    }
  }
  return any;
}

// Gathers the project and the branches made from its live tree. ids is added to and not emptied,
// so several calls can share one set. The result tells whether this call added something, and
// anyBranch whether a branch was among it.
bool CCoreDBFileManager::CollectHideSet(int64_t projectId, std::set<int64_t>& ids, bool* anyBranch, int64_t userId) {
  if (anyBranch != nullptr) {
    *anyBranch = false;
  }
  if (projectId == kNoneId) {
    return false;
  }
  // With the project as its own root the ancestor test is skipped, so this fails only when the id
  // is already in the set.
  bool added = AddUnlessBelow(ids, projectId, projectId);
  CCoreDBBranchRecord branch;
  CCoreDBProjectRecord other;
  for (const int64_t id : LiveProjectTreeIds(GetProjectIndex(), projectId)) {
    for (const CEntityIndexEntry& entry : LiveIndexEntries(GetBranchIndex(), id)) {
      if (!ReadBranchRecordAt(&branch, entry.position) || branch.side != kBranchSideBase) {
        continue;
      }
      // other is read only when GetProject succeeds, so the type and owner tests never look at the
      // record of a previous round.
      const bool ownWorkspace = GetProject(branch.otherProjectId, &other) &&
                                other.projectType == kProjectTypeWorkspace && other.ownerUserId == userId;
      // Branches of other kinds are taken whoever owns them, a workspace branch only when it
      // belongs to userId. A branch lying below projectId is left out, as the project's own id
      // already covers its tree. Branches made from the added projects are not followed.
      if ((branch.branchKind != kProjectTypeWorkspace || ownWorkspace) &&
          AddUnlessBelow(ids, branch.otherProjectId, projectId)) {
        added = true;
        if (anyBranch != nullptr) {
          *anyBranch = true;
        }
      }
    }
  }
  return added;
}

// Counts the files project by project, as no prepared map is given. totals may be null; otherwise
// the results are added to what it already holds, so the caller sets it to zero first when it
// wants this tree alone.
bool CCoreDBFileManager::RecountProject(int64_t projectId, CCoreDBAccumulationRecord* totals) {
  std::set<int64_t> visited;
  return RecountTree(*this, projectId, totals, visited, nullptr, nullptr);
}

bool CCoreDBFileManager::RecountAllProjects() { return RecountRootProjects(nullptr); }

// True means that at least one root project could be walked, not that a difference was found. The
// answer is in differing, which is empty when all compared records agree.
bool CCoreDBFileManager::FindMiscountedProjects(std::vector<int64_t>* differing) {
  differing->clear();
  return RecountRootProjects(differing);
}

bool CCoreDBFileManager::RecountRootProjects(std::vector<int64_t>* differing) {
  CCoreList roots;
  if (!CollectRootProjectIds(roots)) {
    return false;
  }
  // The ids are copied out and the list iteration is closed before the recounts start reading and
  // writing.
  std::vector<int64_t> ids;
  for (void* payload = roots.IterFirst(); payload != nullptr; payload = roots.IterNext()) {
    ids.push_back(*static_cast<const int64_t*>(payload));
  }
  roots.IterEnd();
  // Nothing a recount writes changes a file record.
  const FileCountsByProject fileCounts = CountFilesOfEveryProject(*this);
  bool any = false;
  for (const int64_t id : ids) {
    // A fresh set for each root, as the circle guard is needed only within one walk.
    std::set<int64_t> visited;
    any = RecountTree(*this, id, nullptr, visited, &fileCounts, differing) || any;
  }
  return any;
}

// Stops at the first store that reports such records; stores that do not exist are skipped.
bool CCoreDBFileManager::AnyStoreFoundUncountedRecords() const {
  for (const CCoreDBIndexFileManager* store : GetStoresInCreationOrder()) {
    if (store != nullptr && store->LoadFoundUncountedRecords()) {
      return true;
    }
  }
  return false;
}

// --- version data before compaction ---------------------------------------------------------------------

bool CCoreDBFileManager::CleanUpProjectVersionData() {
  CProjectIndexFileManager* projects = GetProjectIndex();
  if (projects == nullptr) {
    return false;
  }
  // Holds plain copies of id and position, so no pointer into the list is needed while files are
  // regenerated and records rewritten.
  std::vector<CEntityIndexEntry> entries;
  CCoreList list;
  (void)projects->EnumerateLiveRecords(list);
  for (void* payload = list.IterFirst(); payload != nullptr; payload = list.IterNext()) {
    const auto* entry = static_cast<const CCoreDBIndexRecord*>(payload);
    entries.push_back({entry->id, entry->dataReference});
  }
  list.IterEnd();

  bool regenerated = false;
  CCoreDBProjectRecord project;
  for (const CEntityIndexEntry& entry : entries) {
    // One step for each live project, taken before any skip, so the steps add up to the number of
    // entries.
    AdvanceProgress(1);
    if (!ReadProjectRecordAt(&project, entry.position) || project.versionDataFileNumber == -1) {
      continue;
    }
    const int32_t number = project.versionDataFileNumber;
    // Only the owner regenerates; a branch project that still shares its
    // base's file leaves it alone.
    if (project.versionDataFileFlag != 0 && VersionDataFileExists(number) &&
        GetVersionController().RegenerateFile(number)) {
      regenerated = true;
    }
    // Asked again after the attempt above, so a file that is still there keeps its number whether
    // or not it was regenerated.
    if (VersionDataFileExists(number)) {
      continue;
    }
    // The file is gone, and with it every entry its versions name. A new
    // file numbers its entries from 0 again, so those versions must not
    // keep entry ids that the new file would hand out.
    // The versions go first: a project that still names the file is
    // cleaned again by the next pass.
    if (MarkProjectContentsMissing(entry.id)) {
      project.versionDataFileNumber = -1;
      (void)WriteProjectRecordAt(project, entry.position);
    }
  }
  // Reports regenerated files only. A pass that merely cleared dead file numbers returns false.
  return regenerated;
}

// A failed write does not stop the loop, so as many versions as possible are cleared. The false
// result then makes the caller keep the file number for another pass.
bool CCoreDBFileManager::MarkProjectContentsMissing(int64_t projectId) {
  bool cleared = true;
  CCoreDBFileVersionRecord version;
  for (const CEntityIndexEntry& file : LiveIndexEntries(GetFileIndex(), projectId)) {
    for (const CEntityIndexEntry& versionEntry : LiveIndexEntries(GetFileVersionIndex(), file.id)) {
      // Versions already at -1 are not written again, so a repeated pass touches only what the
      // last one failed to clear.
      if (ReadFileVersionRecordAt(&version, versionEntry.position) && version.contentEntryIndex != -1) {
        version.contentEntryIndex = -1;
        // The write comes before the &&, so it is still carried out after an earlier one has
        // failed.
        cleared = WriteFileVersionRecordAt(version, versionEntry.position) && cleared;
      }
    }
  }
  return cleared;
}
