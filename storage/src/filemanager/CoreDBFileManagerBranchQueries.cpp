// Branch and merge queries, project counters and the links to the text and
// change-set stores of the entity file manager.
#include "storage/CoreDBFileManager.h"

#include <cstdint>
#include <vector>

#include "filemanager/EntityIndexListing.h"
#include "foundation/CoreTime.h"
#include "foundation/EntityId.h"

namespace {

// A relation is stored as two records. The one under the source project has the base side and
// names the branch in otherProjectId; the one under the new project has the branch side and names
// the source.
constexpr int32_t kBranchSideBase = 0;
constexpr int32_t kBranchSideBranch = 1;

// The project's live branch records, in index order.
std::vector<CCoreDBBranchRecord> BranchRecordsOf(CCoreDBFileManager& manager, int64_t projectId) {
  std::vector<CCoreDBBranchRecord> records;
  // Callers may pass kNoneId unchecked; it yields an empty list, which they read as "no relation".
  if (projectId == kNoneId) {
    return records;
  }
  for (const CEntityIndexEntry& entry : LiveIndexEntries(manager.GetBranchIndex(), projectId)) {
    CCoreDBBranchRecord record;
    // An entry whose record cannot be read is left out, so the queries built on this list treat it
    // as absent. The id comes from the index entry, and FindBranchSideRecord hands it on for
    // writing the record back.
    if (manager.ReadBranchRecordAt(&record, entry.position)) {
      record.id = entry.id;
      records.push_back(record);
    }
  }
  return records;
}

// All records are read before the first test, so accept works on copies and the search stops at
// the first match in index order.
template <typename Accept>
bool HasBranchRecordWhere(CCoreDBFileManager& manager, int64_t projectId, Accept accept) {
  for (const CCoreDBBranchRecord& record : BranchRecordsOf(manager, projectId)) {
    if (accept(record)) {
      return true;
    }
  }
  return false;
}

// test (id) for the project and each ancestor, nearest first, until one
// gives true. The walk ends after as many steps as the index has projects,
// so parents that form a circle in a damaged index end it.
template <typename Test>
bool AnyAtOrAbove(const CCoreDBIndexFileManager* projects, int64_t projectId, Test test) {
  // Without a project index no parent can be looked up, so only the project itself is tested.
  if (projects == nullptr) {
    return projectId != kNoneId && test(projectId);
  }
  int64_t id = projectId;
  // With a count of 3 the bound allows up to 4 tests. A sound chain of 3 projects reaches kNoneId
  // before that, while a circle goes on repeating ids until the bound stops it.
  for (int64_t steps = 0; id != kNoneId && steps <= projects->GetCount(); ++steps) {
    if (test(id)) {
      return true;
    }
    id = projects->GetParentId(id);
  }
  return false;
}

// Adds the projects branched from projectId, and in turn their branches, to the list. True means
// that at least one id was added at this level or, through subprojects, below it. If A is the base
// of B and B the base of C, a call for A lists B and then C; B's branch-side record, which names
// A, is passed over.
bool CollectBranchesOf(CCoreDBFileManager& manager, int64_t projectId, CCoreList& list, bool subprojects) {
  const std::vector<CCoreDBBranchRecord> records = BranchRecordsOf(manager, projectId);
  // A project with any readable record is settled by its own records, even if these are only
  // branch-side ones. Its subprojects are searched only when it has none.
  if (!records.empty()) {
    bool added = false;
    for (const CCoreDBBranchRecord& record : records) {
      // A branch already listed is not added again: a damaged pair of
      // records that name each other as branches would never end.
      if (record.side != kBranchSideBase || record.otherProjectId == kNoneId ||
          IdListContains(list, record.otherProjectId) || !list.AddValueTail(&record.otherProjectId)) {
        continue;
      }
      added = true;
      // The result can be dropped because added is already true. Passing false keeps the search on
      // the branch's own records and out of its subprojects.
      CollectBranchesOf(manager, record.otherProjectId, list, false);
    }
    return added;
  }
  if (!subprojects) {
    return false;
  }
  bool any = false;
  for (const CEntityIndexEntry& child : LiveIndexEntries(manager.GetProjectIndex(), projectId)) {
    // The id test keeps a project that is listed as its own child from recursing into itself. The
    // call comes before any is set, so the remaining children are searched even after a hit.
    if (child.id != projectId && CollectBranchesOf(manager, child.id, list, true)) {
      any = true;
    }
  }
  return any;
}

}  // namespace

// --- branch queries --------------------------------------------------------------------------

bool CCoreDBFileManager::HasBranchRecords(int64_t projectId) {
  // The side does not matter here: a single live, readable record is enough.
  return !BranchRecordsOf(*this, projectId).empty();
}

bool CCoreDBFileManager::IsBranchBase(int64_t projectId) {
  return HasBranchRecordWhere(*this, projectId,
                              [](const CCoreDBBranchRecord& record) { return record.side == kBranchSideBase; });
}

bool CCoreDBFileManager::IsBranch(int64_t projectId) {
  return HasBranchRecordWhere(*this, projectId,
                              [](const CCoreDBBranchRecord& record) { return record.side == kBranchSideBranch; });
}

// Narrower than HasBranchRecords, since a record whose side is neither of the two known values
// does not count.
bool CCoreDBFileManager::HasBranchRelation(int64_t projectId) {
  return HasBranchRecordWhere(*this, projectId, [](const CCoreDBBranchRecord& record) {
    return record.side == kBranchSideBase || record.side == kBranchSideBranch;
  });
}

bool CCoreDBFileManager::SubtreeHasBranchRelation(int64_t projectId) {
  if (projectId == kNoneId || GetBranchIndex() == nullptr) {
    return false;
  }
  // For a tree of 10 with children 11 and 12 the list starts with 10, so the loop tests 11 and 12
  // only. The project's own relation is left to HasBranchRelation.
  const std::vector<int64_t> tree = LiveProjectTreeIds(GetProjectIndex(), projectId);
  // The tree walk lists the project first; only the projects below it count.
  for (size_t i = 1; i < tree.size(); ++i) {
    if (HasBranchRelation(tree[i])) {
      return true;
    }
  }
  return false;
}

// The branch index is tested first because without it no project has records, and the walk up to
// the root would be wasted.
bool CCoreDBFileManager::IsBranchBaseAtOrAbove(int64_t projectId) {
  return GetBranchIndex() != nullptr &&
         AnyAtOrAbove(GetProjectIndex(), projectId, [&](int64_t id) { return IsBranchBase(id); });
}

bool CCoreDBFileManager::IsBranchAtOrAbove(int64_t projectId) {
  return GetBranchIndex() != nullptr &&
         AnyAtOrAbove(GetProjectIndex(), projectId, [&](int64_t id) { return IsBranch(id); });
}

// The walk starts at the parent, so the project's own branch records have no influence. A root
// project has no parent and gives false.
bool CCoreDBFileManager::ParentIsInBranch(int64_t projectId) {
  if (projectId == kNoneId || GetProjectIndex() == nullptr) {
    return false;
  }
  const int64_t parentId = GetProjectIndex()->GetParentId(projectId);
  return parentId != kNoneId && (IsBranchBaseAtOrAbove(parentId) || IsBranchAtOrAbove(parentId));
}

bool CCoreDBFileManager::FindBranchSideRecord(int64_t projectId, CCoreDBBranchRecord* record, int64_t* branchId) {
  *record = CCoreDBBranchRecord();
  *branchId = kNoneId;
  // The first branch-side record in index order is taken. Both outputs were reset above, so after
  // a false result they hold a default record and kNoneId rather than old values.
  for (const CCoreDBBranchRecord& candidate : BranchRecordsOf(*this, projectId)) {
    if (candidate.side == kBranchSideBranch) {
      *record = candidate;
      *branchId = candidate.id;
      return true;
    }
  }
  return false;
}

// Asks the project itself only. A subproject inside a branch has no branch-side record of its own
// from CreateBranch, so it gives kNoneId; the AtOrAbove queries are the ones that climb.
int64_t CCoreDBFileManager::GetBranchBaseProjectId(int64_t projectId) {
  CCoreDBBranchRecord record;
  int64_t branchId = kNoneId;
  return FindBranchSideRecord(projectId, &record, &branchId) ? record.otherProjectId : kNoneId;
}

int64_t CCoreDBFileManager::GetBranchStartLabelId(int64_t projectId) {
  int64_t labelId = kNoneId;
  // The lambda's result only steers the walk, and the label comes out through the capture. A
  // branch-side record without a start label does not end the search, so an ancestor further up
  // can still supply one.
  AnyAtOrAbove(GetProjectIndex(), projectId, [&](int64_t id) {
    CCoreDBBranchRecord record;
    int64_t branchId = kNoneId;
    if (FindBranchSideRecord(id, &record, &branchId) && record.startLabelId != kNoneId) {
      labelId = record.startLabelId;
      return true;
    }
    return false;
  });
  return labelId;
}

QVFileTime CCoreDBFileManager::GetLatestBranchTime(int64_t projectId) {
  const std::vector<CCoreDBBranchRecord> records = BranchRecordsOf(*this, projectId);
  // No records gives the current time, not zero, so the value alone does not tell a caller whether
  // the project has a branch relation.
  if (records.empty()) {
    return GetCurrentUtcFileTime();
  }
  // Starting from the first record means the result is a stored time, and records of both sides
  // take part.
  QVFileTime latest = records.front().creationTime;
  for (const CCoreDBBranchRecord& record : records) {
    if (record.creationTime > latest) {
      latest = record.creationTime;
    }
  }
  return latest;
}

bool CCoreDBFileManager::CollectBranchProjects(int64_t projectId, CCoreList& list, bool includeSubprojects) {
  if (projectId == kNoneId || GetBranchIndex() == nullptr || GetProjectIndex() == nullptr) {
    return false;
  }
  // A list already set up for int64 values is used as it stands. Ids in it count as already
  // listed, so they are neither added again nor followed, and the result speaks only of ids this
  // call added.
  if (!list.HasInt64Values()) {
    list.UseInt64Values();
  }
  return CollectBranchesOf(*this, projectId, list, includeSubprojects);
}

bool CCoreDBFileManager::HasBranchOutsideTree(int64_t projectId) {
  if (projectId == kNoneId || GetProjectIndex() == nullptr) {
    return false;
  }
  CCoreList branches;
  branches.UseInt64Values();
  if (!CollectBranchProjects(projectId, branches, true)) {
    return false;
  }
  bool outside = false;
  // The loop ends at the first branch that does not lie in the tree of projectId, as one is enough
  // for the answer.
  for (void* payload = branches.IterFirst(); payload != nullptr && !outside; payload = branches.IterNext()) {
    outside = !GetProjectIndex()->IsSameOrAncestor(projectId, *static_cast<const int64_t*>(payload));
  }
  // Ends the iteration on both ways out of the loop, including the early stop with entries left.
  branches.IterEnd();
  return outside;
}

// --- merge queries ---------------------------------------------------------------------------

bool CCoreDBFileManager::HasMergeRecords(int64_t projectId) {
  // Only the index is consulted. Unlike in HasBranchRecords, an entry counts here even when its
  // record cannot be read.
  return projectId != kNoneId && !LiveIndexEntries(GetMergeIndex(), projectId).empty();
}

void CCoreDBFileManager::InitMergeRecord(CCoreDBMergeRecord* record) { *record = CCoreDBMergeRecord(); }

bool CCoreDBFileManager::FindMergeRecord(int64_t partnerId, int64_t projectId, QVFileTime startTime,
                                         CCoreDBMergeRecord* record, int64_t* mergeId) {
  InitMergeRecord(record);
  *mergeId = kNoneId;
  if (projectId == kNoneId) {
    return false;
  }
  // Several merges with the same partner are told apart by start time, which must match exactly.
  // Unreadable records are passed over, and the id comes from the index entry.
  for (const CEntityIndexEntry& entry : LiveIndexEntries(GetMergeIndex(), projectId)) {
    CCoreDBMergeRecord candidate;
    if (ReadMergeRecordAt(&candidate, entry.position) && candidate.partnerProjectId == partnerId &&
        candidate.startTime == startTime) {
      *record = candidate;
      *mergeId = entry.id;
      return true;
    }
  }
  return false;
}

// --- project counters ------------------------------------------------------------------------

bool CCoreDBFileManager::ReadProjectCounters(int64_t projectId, CCoreDBAccumulationRecord* record) {
  *record = CCoreDBAccumulationRecord();
  // The record was reset first, so without a store the caller sees default counters and not those
  // of an earlier read.
  return GetAccumulationStore() != nullptr && GetAccumulationStore()->ReadCounters(projectId, record);
}

bool CCoreDBFileManager::WriteProjectCounters(int64_t projectId, const CCoreDBAccumulationRecord& record) {
  return GetAccumulationStore() != nullptr && GetAccumulationStore()->WriteCounters(projectId, record);
}

bool CCoreDBFileManager::RemoveProjectCounters(int64_t projectId) {
  return GetAccumulationStore() != nullptr && GetAccumulationStore()->DeleteCounters(projectId);
}

// Reads the whole record and writes it back with one field changed, so the counts are kept. No
// parent's totals are adjusted here; AddCountersTo and SubtractCountersFrom do that.
bool CCoreDBFileManager::SetCountersParent(int64_t projectId, int64_t parentId) {
  CCoreDBAccumulationRecord record;
  if (!ReadProjectCounters(projectId, &record)) {
    return false;
  }
  record.parentId = parentId;
  return WriteProjectCounters(projectId, record);
}

bool CCoreDBFileManager::AdjustProjectCount(int64_t projectId, int32_t amount, int32_t mode) {
  return GetAccumulationStore() != nullptr && GetAccumulationStore()->AdjustProjectCount(projectId, amount, mode);
}

bool CCoreDBFileManager::AdjustFileCount(int64_t projectId, int32_t amount, int32_t mode) {
  return GetAccumulationStore() != nullptr && GetAccumulationStore()->AdjustFileCount(projectId, amount, mode);
}

bool CCoreDBFileManager::AdjustCheckedOutCount(int64_t projectId, int32_t amount, int32_t mode) {
  return GetAccumulationStore() != nullptr &&
         GetAccumulationStore()->AdjustCheckedOutCount(projectId, amount, mode);
}

// The last argument is true here, whereas MoveCountersOfTree passes false so that the project's
// own counter takes the amount too.
bool CCoreDBFileManager::AdjustMergeCounter(int64_t projectId, int32_t amount, int32_t mode) {
  return GetAccumulationStore() != nullptr &&
         GetAccumulationStore()->AdjustMergeCounter(projectId, amount, mode, true);
}

bool CCoreDBFileManager::RaiseLatestChangeTime(int64_t projectId, QVFileTime time, bool flag) {
  return GetAccumulationStore() != nullptr && GetAccumulationStore()->RaiseLatestChangeTime(projectId, time, flag);
}

QVFileTime CCoreDBFileManager::GetLatestChangeTime(int64_t projectId) {
  CCoreDBAccumulationRecord record;
  // Unreadable counters give the current time, so a project without counters looks as if it had
  // just changed.
  return ReadProjectCounters(projectId, &record) ? record.latestChangeTime : GetCurrentUtcFileTime();
}

bool CCoreDBFileManager::InitProjectCounters(const CCoreDBProjectRecord& project) {
  if (GetProjectIndex() == nullptr || GetAccumulationStore() == nullptr || project.id == kNoneId) {
    return false;
  }
  CCoreDBAccumulationRecord record;
  // The parent is taken from the project index, so the project must be entered there before its
  // counters are set up. The fields not set here keep the record's defaults.
  record.parentId = GetProjectIndex()->GetParentId(project.id);
  record.latestChangeTime = project.creationTime;
  // The record goes in before the parent counts it, so a failed add leaves
  // no count raised for a project that has no counters.
  if (!GetAccumulationStore()->AddCounters(project.id, record)) {
    return false;
  }
  // A parent that does not count the project is a failure too; the time
  // is no count, and one left behind only lags.
  if (record.parentId != kNoneId) {
    if (!AdjustProjectCount(record.parentId, 1, kAccumulationAdd)) {
      return false;
    }
    RaiseLatestChangeTime(record.parentId, project.creationTime, false);
  }
  return true;
}

namespace {

// Applies the totals of the source tree to the target, adding or subtracting by mode. The source's
// counters are only read.
bool MoveCountersOfTree(CCoreDBFileManager& manager, int64_t sourceId, int64_t targetId, int32_t mode) {
  CCoreDBAccumulationRecord source;
  CCoreDBAccumulationRecord target;
  // A target without counters would take none of the changes below.
  if (!manager.ReadProjectCounters(sourceId, &source) || !manager.ReadProjectCounters(targetId, &target)) {
    return false;
  }
  // No null test is needed, because ReadProjectCounters has just succeeded and it fails without a
  // store.
  CCoreDBAccumulationDataManager* store = manager.GetAccumulationStore();
  // The source's project count leaves out the source itself, hence the added 1: a source with 2
  // projects and 5 files below it changes the target by 3 projects and 5 files.
  store->AdjustProjectCount(targetId, source.projectCount + 1, mode);
  store->AdjustFileCount(targetId, source.fileCount, mode);
  store->AdjustCheckedOutCount(targetId, source.checkedOutCount, mode);
  // The merges below the source lie below the target too, so the target's
  // own counter takes them as well as its ancestors'.
  store->AdjustMergeCounter(targetId, source.mergeCounter, mode, false);
  // The time is raised in subtract mode as well; nothing here lowers it.
  store->RaiseLatestChangeTime(targetId, source.latestChangeTime, false);
  return true;
}

}  // namespace

// The amounts are those the source holds at the moment of the call. When a tree moves from one
// parent to another, its counters must not change between the subtraction and the addition, or the
// two will not balance.
bool CCoreDBFileManager::AddCountersTo(int64_t sourceProjectId, int64_t targetProjectId) {
  return MoveCountersOfTree(*this, sourceProjectId, targetProjectId, kAccumulationAdd);
}

bool CCoreDBFileManager::SubtractCountersFrom(int64_t sourceProjectId, int64_t targetProjectId) {
  return MoveCountersOfTree(*this, sourceProjectId, targetProjectId, kAccumulationSubtract);
}

bool CCoreDBFileManager::SetLatestChangeTimeTree(int64_t projectId, QVFileTime time) {
  if (projectId == kNoneId || GetProjectIndex() == nullptr || GetAccumulationStore() == nullptr) {
    return false;
  }
  // The result reports only the project's own counters. A project further down that cannot be set
  // neither stops the loop nor changes the result.
  bool ownSet = false;
  for (const int64_t id : LiveProjectTreeIds(GetProjectIndex(), projectId)) {
    const bool set = GetAccumulationStore()->SetLatestChangeTime(id, time);
    if (id == projectId) {
      ownSet = set;
    }
  }
  return ownSet;
}

// --- store links -----------------------------------------------------------------------------

bool CCoreDBFileManager::AddText(const CCoreString& text, int64_t* textId) {
  *textId = kNoneId;
  // Empty text is not stored: the result is false and textId stays kNoneId, just as after a failed
  // store. A caller to whom empty text is valid must test for it first.
  return GetTextDataStore() != nullptr && !text.IsEmpty() && GetTextDataStore()->StoreText(text, textId);
}

bool CCoreDBFileManager::GetText(int64_t textId, CCoreString* text) {
  *text = CCoreString();
  return textId != kNoneId && GetTextDataStore() != nullptr && GetTextDataStore()->ReadText(textId, text);
}

bool CCoreDBFileManager::RemoveText(int64_t textId) {
  return GetTextDataStore() != nullptr && GetTextDataStore()->DeleteText(textId);
}

bool CCoreDBFileManager::RemoveActivityReferences(int64_t entityId) {
  return GetChangeSetStore() != nullptr && GetChangeSetStore()->RemoveActivitiesOfEntity(entityId);
}

bool CCoreDBFileManager::RemoveActivityReferencesSince(int64_t entityId, QVFileTime time) {
  return GetChangeSetStore() != nullptr && GetChangeSetStore()->RemoveMergeActivitiesSince(entityId, time);
}

bool CCoreDBFileManager::RemoveActivityReferencesTo(int64_t entityId) {
  return GetChangeSetStore() != nullptr && GetChangeSetStore()->RemoveMergeActivities(entityId);
}

bool CCoreDBFileManager::ListChangeSetCategories(CCoreList& ids) {
  // The list type is set before the early return, so the caller gets an int64 list even when there
  // is no category index.
  ids.UseInt64Values();
  if (GetChangeSetStore() == nullptr || GetChangeSetStore()->GetCategoryIndex() == nullptr) {
    return false;
  }
  CCoreList records;
  (void)GetChangeSetStore()->GetCategoryIndex()->EnumerateLiveRecords(records);
  for (void* payload = records.IterFirst(); payload != nullptr; payload = records.IterNext()) {
    (void)ids.AddValueTail(&static_cast<const CCoreDBIndexRecord*>(payload)->id);
  }
  records.IterEnd();
  // The result of the enumeration is ignored and the filled list decides, so having no categories
  // gives false too.
  return ids.GetCount() > 0;
}

bool CCoreDBFileManager::FinishChangeSetActivity(int64_t activityId) {
  return GetChangeSetStore() != nullptr && GetChangeSetStore()->FinishActivity(activityId);
}

// Both outputs are written whatever the result, and only the change set decides it. True can
// therefore come with an activityId of kNoneId.
bool CCoreDBFileManager::GetSelectedChangeSetIds(int64_t* changeSetId, int64_t* activityId) const {
  *changeSetId = GetSelectedChangeSetId();
  *activityId = GetCurrentActivityId();
  return *changeSetId != kNoneId;
}

bool CCoreDBFileManager::FinishSelectedActivity() {
  int64_t changeSetId = kNoneId;
  int64_t activityId = kNoneId;
  // The activity needs its own test, since a change set may be selected while no activity is
  // current.
  return GetSelectedChangeSetIds(&changeSetId, &activityId) && activityId != kNoneId &&
         FinishChangeSetActivity(activityId);
}
