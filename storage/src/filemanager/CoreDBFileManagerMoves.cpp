// Moving projects and files: in place when no label may still show the
// entity at its old place, by copy (the old entity kept, marked deleted,
// joined to its copy by move pairs) otherwise.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "filemanager/EntityIndexListing.h"
#include "filemanager/FileManagerRecordSupport.h"
#include "foundation/EntityId.h"
#include "platform/Clock.h"
#include "storage/CoreDBFileManager.h"

namespace {

constexpr int32_t kStatusMergeInProgress = 1;

[[nodiscard]] QVFileTime Now() { return PlatformGetClock().GetSystemFileTime(); }

// One branch record of a project, as the move conflict test collects them.
struct CGeneratedBranchDataEntity {
  // The project whose branch index listed the record. The conflict test compares it with
  // otherProjectId of records from the opposite side.
  int64_t projectId = kNoneId;
  CCoreDBBranchRecord record;
};

// Appends to the list without clearing it, so that the tree and ancestor collectors can gather
// many projects into one list. A record that can't be read is left out.
void CollectOwnBranchData(CCoreDBFileManager& manager, int64_t projectId,
                          std::vector<CGeneratedBranchDataEntity>& list) {
  CCoreDBBranchRecord record;
  for (const CEntityIndexEntry& entry : LiveIndexEntries(manager.GetBranchIndex(), projectId)) {
    if (manager.ReadBranchRecordAt(&record, entry.position)) {
      list.push_back({projectId, record});
    }
  }
}

// The branch data of the project and of every live project below it.
void CollectTreeBranchData(CCoreDBFileManager& manager, int64_t projectId,
                           std::vector<CGeneratedBranchDataEntity>& list) {
  for (const int64_t id : LiveProjectTreeIds(manager.GetProjectIndex(), projectId)) {
    CollectOwnBranchData(manager, id, list);
  }
}

// The branch data of the project and of each of its ancestors.
void CollectAncestorBranchData(CCoreDBFileManager& manager, int64_t projectId,
                               std::vector<CGeneratedBranchDataEntity>& list) {
  // Guards against a parent chain that loops. With A under B and B under A, the walk takes A, then
  // B, and stops when A fails to insert a second time; otherwise it ends at kNoneId.
  std::set<int64_t> seen;
  for (int64_t id = projectId; id != kNoneId && seen.insert(id).second; id = manager.GetProjectParentId(id)) {
    CollectOwnBranchData(manager, id, list);
  }
}

// Calls change on the record of the project and of every child project
// (entries flagged deleted included) and rewrites it; the result is that
// of the project's own rewrite.
bool ChangeProjectTree(CCoreDBFileManager& manager, int64_t projectId,
                       const std::function<void(CCoreDBProjectRecord&)>& change) {
  const CCoreDBIndexFileManager* projects = manager.GetProjectIndex();
  // Null when there is no project index, no id or no index record; in each case nothing is changed
  // and the result is false.
  const CCoreDBIndexRecord* own = projects == nullptr || projectId == kNoneId ? nullptr : projects->FindRecord(projectId);
  if (own == nullptr) {
    return false;
  }
  bool ownWritten = false;
  std::set<int64_t> seen;
  // An explicit stack instead of recursion. Each entry carries its record position along with the
  // id, so a record can be read without another index lookup.
  std::vector<CEntityIndexEntry> pending{{projectId, own->dataReference}};
  while (!pending.empty()) {
    const CEntityIndexEntry entry = pending.back();
    pending.pop_back();
    // Marked on the way out of the stack, so a project listed under two parents, or reachable from
    // itself, is changed once.
    if (!seen.insert(entry.id).second) {
      continue;
    }
    CCoreDBProjectRecord record;
    // An unreadable record is passed over, but its children are still pushed below, so one bad
    // record doesn't cut off the tree under it.
    if (manager.ReadProjectRecordAt(&record, entry.position)) {
      change(record);
      const bool written = manager.WriteProjectRecordAt(record, entry.position);
      // Only the starting project decides the result. If its own write succeeds and a child's
      // write fails, this still returns true.
      ownWritten = entry.id == projectId ? written : ownWritten;
    }
    for (const CEntityIndexEntry& child : AllIndexEntries(projects, entry.id)) {
      pending.push_back(child);
    }
  }
  return ownWritten;
}

}  // namespace

// --- reparenting -----------------------------------------------------------------------------------

bool CCoreDBFileManager::MoveProjectWithCounters(int64_t projectId, int64_t newParentId) {
  CCoreDBProjectRecord project;
  CCoreDBProjectRecord parent;
  if (projectId == kNoneId || GetProjectIndex() == nullptr || !GetProject(projectId, &project)) {
    return false;
  }
  // A project under itself would cut its tree off from the root in a loop.
  if (newParentId != kNoneId &&
      (newParentId == projectId || IsDescendantProject(projectId, newParentId) || !GetProject(newParentId, &parent))) {
    return false;
  }
  // Read before the reparenting, since the counters must come off the old parent and go back there
  // if the move fails.
  const int64_t oldParentId = GetProjectParentId(projectId);
  if (oldParentId != kNoneId) {
    (void)SubtractCountersFrom(projectId, oldParentId);
  }
  // The counters have already left the old parent here. On failure they are added back, so the
  // project stays where it was with its parent's totals restored.
  if (!ReparentProject(projectId, oldParentId, newParentId)) {
    if (oldParentId != kNoneId) {
      (void)AddCountersTo(projectId, oldParentId);
    }
    return false;
  }
  (void)SetCountersParent(projectId, newParentId);
  // A move to kNoneId makes the project a root, and there is no parent above it to receive
  // counters.
  if (newParentId != kNoneId) {
    (void)AddCountersTo(projectId, newParentId);
  }
  // True means that the reparenting succeeded; the results of the counter updates are not part of
  // it.
  return true;
}

// True only if the parent is not in a branch while the project or something below it has a branch
// relation. With no relation anywhere in the tree it is false. MoveProject chooses between moving
// and copying by the label test; this answer decides whether the unlabelled move also drops
// relations and resets flag, times and type.
bool CCoreDBFileManager::CanMoveInPlace(int64_t projectId) {
  return !ParentIsInBranch(projectId) && (HasBranchRelation(projectId) || SubtreeHasBranchRelation(projectId));
}

// Covers child projects flagged deleted too, and returns only whether the top project's record was
// rewritten.
bool CCoreDBFileManager::SetTreeMovedFlag(int64_t projectId) {
  return ChangeProjectTree(*this, projectId, [](CCoreDBProjectRecord& record) { record.movedFlag = 1; });
}

bool CCoreDBFileManager::SetTreeType(int64_t projectId, int32_t type) {
  return ChangeProjectTree(*this, projectId, [type](CCoreDBProjectRecord& record) { record.projectType = type; });
}

// --- copies for a move -----------------------------------------------------------------------------

bool CCoreDBFileManager::CopyFileForMove(const CCoreDBFileRecord& file, const CCoreDBProjectRecord& newProject,
                                         std::map<int64_t, int64_t>& idMap) {
  // Both texts are committed only after the file record has been added. Each earlier return leaves
  // them uncommitted.
  CRecordTextReplacement nameText(GetTextDataStore());
  CRecordTextReplacement descriptionText(GetTextDataStore());
  if (!PrepareCopiedTexts(*this, file.nameTextId, file.descriptionTextId, nameText, descriptionText)) {
    return false;
  }
  // Starts as a full duplicate, so every field not replaced below keeps the old file's value. The
  // id is read back from this record after AddFileRecord.
  CCoreDBFileRecord copy = file;
  copy.nameTextId = nameText.GetId();
  copy.descriptionTextId = descriptionText.GetId();
  copy.originFileId = kNoneId;
  if (!AddFileRecord(&copy, newProject.id, nullptr)) {
    return false;
  }
  nameText.Commit();
  descriptionText.Commit();
  // Maps old id to new id. MoveProject later hands the whole map to RecordTreeMove to pair the old
  // entities with their copies.
  idMap[file.id] = copy.id;
  bool copied = true;
  CCoreDBFileVersionRecord version;
  for (const CEntityIndexEntry& entry : LiveIndexEntries(GetFileVersionIndex(), file.id)) {
    // A version that can't be read makes the result false, but the loop goes on with the others.
    // The caller then discards the whole copied project.
    if (!ReadFileVersionRecordAt(&version, entry.position)) {
      copied = false;
      continue;
    }
    CCoreString comment;
    (void)GetText(version.commentTextId, &comment);
    // The copy call stands left of the &&, so it runs for each version even after an earlier one
    // failed. With the operands swapped, the first failure would skip the rest.
    copied = CopyFileVersionRecord(version, copy, comment, false) && copied;
  }
  CCoreDBRenameRecord rename;
  for (const CEntityIndexEntry& entry : LiveIndexEntries(GetRenameIndex(), file.id)) {
    copied = ReadRenameRecordAt(&rename, entry.position) && CopyRenameRecord(rename, copy.id) && copied;
  }
  return copied;
}

// Works depth first: it copies the project as a root, then its files, labels and renames, then
// each live child by recursion, and hangs every finished child copy under its own copy. Returns
// the new id, or kNoneId after deleting what it made. The map may still hold ids from a failed
// copy, so it is only usable on success.
int64_t CCoreDBFileManager::CopyProjectTreeForMove(int64_t projectId, std::map<int64_t, int64_t>& idMap) {
  CCoreDBProjectRecord project;
  if (GetDatabase() == nullptr || projectId == kNoneId || !IsDataFileOpen() || GetLabelIndex() == nullptr ||
      GetRenameIndex() == nullptr || !GetProject(projectId, &project)) {
    return kNoneId;
  }
  CRecordTextReplacement nameText(GetTextDataStore());
  CRecordTextReplacement descriptionText(GetTextDataStore());
  if (!PrepareCopiedTexts(*this, project.nameTextId, project.descriptionTextId, nameText, descriptionText)) {
    return kNoneId;
  }
  CCoreDBProjectRecord copy = project;
  copy.nameTextId = nameText.GetId();
  copy.descriptionTextId = descriptionText.GetId();
  copy.originProjectId = kNoneId;
  // The copy reads the old project's stored contents but does not own
  // them: owning them would let either project's purge or split take them
  // from the other.
  copy.versionDataFileFlag = 0;
  // Added with no parent. The top copy stays a root until MoveProject places it; a child copy is
  // placed by the caller one level up.
  if (!AddProjectRecord(kNoneId, &copy, nullptr)) {
    return kNoneId;
  }
  nameText.Commit();
  descriptionText.Commit();
  idMap[projectId] = copy.id;

  bool copied = true;
  int32_t files = 0;
  CCoreDBFileRecord file;
  for (const CEntityIndexEntry& entry : LiveIndexEntries(GetFileIndex(), projectId)) {
    if (!ReadFileRecordAt(&file, entry.position)) {
      continue;
    }
    if (!CopyFileForMove(file, copy, idMap)) {
      copied = false;
      break;
    }
    ++files;
  }
  // The count is raised once for all copied files: three files give a single adjustment of 3. If a
  // file failed, the count is left alone because the copy is about to be deleted.
  if (copied && files > 0) {
    copied = AdjustFileCount(copy.id, files, kAccumulationAdd);
  }
  CCoreDBLabelRecord label;
  // Once an earlier stage has failed, this and the following loops run over an empty list, so
  // control falls through to the one cleanup at the end.
  for (const CEntityIndexEntry& entry : copied ? LiveIndexEntries(GetLabelIndex(), projectId)
                                               : std::vector<CEntityIndexEntry>()) {
    copied = ReadLabelRecordAt(&label, entry.position) && CopyLabelRecord(label, copy.id) && copied;
  }
  CCoreDBRenameRecord rename;
  for (const CEntityIndexEntry& entry : copied ? LiveIndexEntries(GetRenameIndex(), projectId)
                                               : std::vector<CEntityIndexEntry>()) {
    copied = ReadRenameRecordAt(&rename, entry.position) && CopyRenameRecord(rename, copy.id) && copied;
  }
  for (const CEntityIndexEntry& child : copied ? LiveIndexEntries(GetProjectIndex(), projectId)
                                               : std::vector<CEntityIndexEntry>()) {
    const int64_t made = CopyProjectTreeForMove(child.id, idMap);
    // The failed child call has already deleted its own partial copy, so only this level's copy
    // remains to be removed.
    if (made == kNoneId) {
      copied = false;
      break;
    }
    // By now the child copy has its whole subtree attached, so its counters reach this copy
    // complete. If linking fails, the child is deleted here by its own id, because it is still a
    // root and not below the copy.
    if (!MoveProjectWithCounters(made, copy.id)) {
      (void)DeleteProject(made, true, kNoneId, false, nullptr);
      copied = false;
      break;
    }
  }
  if (!copied) {
    // A copy that lacks part of the history would be taken for the whole.
    (void)DeleteProject(copy.id, true, kNoneId, false, nullptr);
    return kNoneId;
  }
  return copy.id;
}

// --- moving projects -------------------------------------------------------------------------------

bool CCoreDBFileManager::MoveProject(int64_t projectId, int64_t newParentId, int64_t userId,
                                     int64_t* movedProjectId) {
  *movedProjectId = kNoneId;
  CCoreDBProjectRecord project;
  if (GetProjectIndex() == nullptr || !GetProject(projectId, &project)) {
    return false;
  }
  CCoreDBProjectRecord parent;
  // Refused before anything is written: under itself the tree would loop.
  if (newParentId != kNoneId &&
      (newParentId == projectId || IsDescendantProject(projectId, newParentId) || !GetProject(newParentId, &parent))) {
    return false;
  }
  // Taken before any copying. RecordTreeMove receives this start time and a second, later reading
  // as the end.
  const QVFileTime now = Now();
  // This test and the label test look at the project in its old place, so both must run before
  // anything is reparented.
  const bool inPlace = CanMoveInPlace(projectId);
  const bool labelled = ProjectHasLaterLabel(projectId);
  // A project moved to the root gets type 0; otherwise the tree takes over the type of its new
  // parent.
  const int32_t parentType = newParentId != kNoneId ? parent.projectType : 0;

  // No later label, so the project keeps its id and is simply reparented. When CanMoveInPlace was
  // false, its tree also gets the follow-up changes; the modification time becomes the start time,
  // or the project's own creation time when it moves to the root.
  if (!labelled) {
    if (!MoveProjectWithCounters(projectId, newParentId)) {
      return false;
    }
    if (!inPlace) {
      (void)DeleteUnbasedRelationsOfTree(projectId);
      (void)SetTreeMovedFlag(projectId);
      (void)SetTreeModificationTime(projectId, newParentId != kNoneId ? now : project.creationTime);
      (void)SetTreeType(projectId, parentType);
    }
    *movedProjectId = projectId;
    return true;
  }

  std::map<int64_t, int64_t> idMap;
  // The copy is built completely as a root before the target is touched, so a failure here leaves
  // both the old project and the new parent as they were.
  const int64_t copyId = CopyProjectTreeForMove(projectId, idMap);
  // Read while the old project is still undeleted, and put on the copy only after its modification
  // time has been set.
  const QVFileTime latestChange = GetLatestChangeTime(projectId);
  if (copyId == kNoneId) {
    return false;
  }
  // If the copy can't be placed, it is deleted and the old project stays in use. The old project
  // is deleted only as the last step, after the move pairs have been recorded.
  if (!MoveProjectWithCounters(copyId, newParentId)) {
    (void)DeleteProject(copyId, true, userId, false, nullptr);
    return false;
  }
  (void)SetTreeMovedFlag(copyId);
  (void)SetTreeType(copyId, parentType);
  (void)RecordTreeMove(copyId, projectId, idMap, now, Now(), userId);
  (void)SetTreeModificationTime(copyId, now);
  (void)SetLatestChangeTimeTree(copyId, latestChange);
  (void)DeleteProject(projectId, false, userId, true, nullptr);
  *movedProjectId = copyId;
  // True once the copy stands under the new parent; the results of the bookkeeping calls after
  // that are not reported.
  return true;
}

// --- moving files ----------------------------------------------------------------------------------

bool CCoreDBFileManager::MoveFile(int64_t fileId, int64_t targetProjectId, int64_t userId, bool* withoutHistory) {
  *withoutHistory = false;
  if (GetFileIndex() == nullptr || GetProjectIndex() == nullptr || GetFileVersionIndex() == nullptr ||
      fileId == kNoneId || targetProjectId == kNoneId) {
    return false;
  }
  const QVFileTime now = Now();
  const int64_t sourceId = GetFileParentId(fileId);
  CCoreDBProjectRecord source;
  CCoreDBFileRecord file;
  CCoreString name;
  CCoreString description;
  if (!GetProject(sourceId, &source) || !GetFileAndTexts(fileId, &file, &name, &description)) {
    return false;
  }
  // The new file gets its own id even when no label is involved, so unlike an unlabelled project,
  // a moved file always changes its id.
  const int64_t newId = AddFile(targetProjectId, name, description, file.ownerUserId, nullptr);
  if (newId == kNoneId) {
    return false;
  }
  CCoreDBFileRecord added;
  // AddFile is given no creation time, so the new record is read back and rewritten with the old
  // file's time.
  bool copied = GetFile(newId, &added);
  if (copied) {
    added.creationTime = file.creationTime;
    copied = WriteFileRecord(newId, added);
  }
  // Only a complete copy may replace the old file: the old one goes below.
  for (const CEntityIndexEntry& version :
       copied ? LiveIndexEntries(GetFileVersionIndex(), fileId) : std::vector<CEntityIndexEntry>()) {
    // The version data file number comes from the source project, since that is where the old
    // versions were stored.
    if (!CopyFileVersion(fileId, version.id, source.versionDataFileNumber, targetProjectId, newId)) {
      copied = false;
      break;
    }
  }
  // Undoes the partial file. The target's file count drops by one only if the purge succeeded, so
  // the count follows what is really there. The old file has not been touched.
  if (!copied) {
    CCoreDBProjectRecord target;
    if (GetProject(targetProjectId, &target) && GetFile(newId, &added) &&
        PurgeFile(newId, targetProjectId, target, added)) {
      (void)AdjustFileCount(targetProjectId, 1, kAccumulationSubtract);
    }
    return false;
  }
  // Asked before the old file is deleted. With a later label, a move pair joins the two files and
  // withoutHistory stays false; without one, no pair is written and the caller is told so.
  const bool labelled = FileHasLaterLabel(sourceId, fileId);
  if (labelled) {
    (void)RecordFileMove(newId, fileId, now, Now(), userId);
  }
  *withoutHistory = !labelled;
  return DeleteFile(sourceId, fileId, userId);
}

// --- the branch conflict test ----------------------------------------------------------------------

bool CCoreDBFileManager::CheckMoveBranchConflict(int64_t projectId, int64_t targetParentId) {
  CCoreDBProjectRecord project;
  CCoreDBProjectRecord target;
  // The result is true when the move may go ahead. Missing projects, a running merge on either
  // side or checked-out files in the moving project refuse it before any branch data is read.
  if (projectId == kNoneId || targetParentId == kNoneId || !GetProject(projectId, &project) ||
      !GetProject(targetParentId, &target) || project.status == kStatusMergeInProgress ||
      target.status == kStatusMergeInProgress || GetCheckedOutCount(projectId) != 0) {
    return false;
  }
  std::vector<CGeneratedBranchDataEntity> moving;
  // Both calls include the project itself, so its own records appear twice in the list. That only
  // repeats comparisons and can't change the answer.
  CollectAncestorBranchData(*this, projectId, moving);
  CollectTreeBranchData(*this, projectId, moving);
  if (moving.empty()) {
    return true;
  }
  std::vector<CGeneratedBranchDataEntity> receiving;
  // Only the target and the projects above it count on this side; its other children are not
  // looked at.
  CollectAncestorBranchData(*this, targetParentId, receiving);
  for (const CGeneratedBranchDataEntity& a : moving) {
    for (const CGeneratedBranchDataEntity& b : receiving) {
      // Refuses the move if a branch partner would end up above or inside the other. Say project
      // 10 has child 11 branched with 20, and the target 30 lies under 20, which has a branch
      // record of its own: the pair a = 11, b = 20 meets the last condition and the move is
      // refused.
      if (a.record.otherProjectId == targetParentId || b.record.otherProjectId == projectId ||
          b.record.otherProjectId == a.projectId || b.projectId == a.record.otherProjectId) {
        return false;
      }
    }
  }
  return true;
}
