// Merges: the state of a merge between two project trees, its records and
// labels, cancelling and undoing it, and the queries that pair the
// projects and files of two merged trees.
#include <utility>
#include <vector>

#include "filemanager/EntityIndexListing.h"
#include "filemanager/FileManagerRecordSupport.h"
#include "foundation/CoreTime.h"
#include "foundation/EntityId.h"
#include "foundation/ProjectKinds.h"
#include "storage/CoreDBAccumulationDataManager.h"
#include "storage/CoreDBChangeSetActivityRecord.h"
#include "storage/CoreDBChangeSetDataManager.h"
#include "storage/CoreDBFileManager.h"

namespace {

// Each merge has two records, one under each project, and the label fields swap roles between
// them. The first project's record holds the merge label in firstLabelId and the completion label
// in secondLabelId; the second project's record holds them the other way round.
constexpr int32_t kDirectionFirst = 0;
constexpr int32_t kDirectionSecond = 1;
// Both trees are set to merging while a merge runs and to active after it, except that a feature
// project may end as committed in CompleteMerge.
constexpr int32_t kStatusActive = 0;
constexpr int32_t kStatusMerging = 1;
constexpr int32_t kStatusCommitted = 2;
constexpr int32_t kLabelKindOrdinary = 0;
// StartMerge gives the merge label the kept flag for the length of the merge, and
// ReleaseMergeLabel gives it the ordinary one again.
constexpr uint8_t kLabelFlagKept = 0;
constexpr uint8_t kLabelFlagOrdinary = 1;

// A label whose index entry is live, and its position.
bool ReadLiveLabel(CCoreDBFileManager& manager, int64_t labelId, CCoreDBLabelRecord* record, int64_t* position) {
  const CLabelIndexFileManager* labels = manager.GetLabelIndex();
  const CCoreDBIndexRecord* entry = labelId == kNoneId || labels == nullptr ? nullptr : labels->FindRecord(labelId);
  // The position is written only on success, so callers set it beforehand and use it only after
  // true.
  if (entry == nullptr || labels->IsDeleted(entry) || !manager.ReadLabelRecordAt(record, entry->dataReference)) {
    return false;
  }
  *position = entry->dataReference;
  return true;
}

// The status of every project of the trees, to put back when a merge
// cannot start.
std::vector<std::pair<int64_t, int32_t>> ReadTreeStatuses(CCoreDBFileManager& manager, int64_t firstId,
                                                          int64_t secondId) {
  std::vector<std::pair<int64_t, int32_t>> statuses;
  CCoreDBProjectRecord project;
  for (const int64_t root : {firstId, secondId}) {
    for (const int64_t id : LiveProjectTreeIds(manager.GetProjectIndex(), root)) {
      // A project that cannot be read is left out, and a later restore then does not touch it.
      if (manager.GetProject(id, &project)) {
        statuses.emplace_back(id, project.status);
      }
    }
  }
  return statuses;
}

void RestoreTreeStatuses(CCoreDBFileManager& manager, const std::vector<std::pair<int64_t, int32_t>>& statuses) {
  CCoreDBProjectRecord project;
  for (const auto& [id, status] : statuses) {
    // The project is read afresh and only its status replaced, so other fields changed since the
    // statuses were noted survive. Projects that still have the old status are not written.
    if (manager.GetProject(id, &project) && project.status != status) {
      project.status = status;
      (void)manager.WriteProjectRecord(id, project);
    }
  }
}

// A kNoneId among the wanted ids matches nothing; without that test each project or file without
// an origin would match it. For id 7 with origin 3, a wanted 7 or 3 matches.
bool MatchesIdOrOrigin(int64_t id, int64_t origin, int64_t idA, int64_t idB) {
  return (idA != kNoneId && (id == idA || origin == idA)) || (idB != kNoneId && (id == idB || origin == idB));
}

}  // namespace

// Sets both trees to merging, adds a record under each project naming the other as partner, and
// marks the label as kept. Any failure on the way puts the earlier state back through the lambda
// below.
bool CCoreDBFileManager::StartMerge(int64_t firstProjectId, int64_t secondProjectId, int64_t mergeLabelId,
                                    int32_t mergeKind, int64_t userId) {
  // Everything is read before anything is written, so that a merge that
  // cannot start leaves no tree in a merge.
  CCoreDBProjectRecord first;
  CCoreDBProjectRecord second;
  CCoreDBLabelRecord label;
  int64_t labelPosition = 0;
  if (firstProjectId == kNoneId || secondProjectId == kNoneId || GetMergeIndex() == nullptr ||
      !GetProject(firstProjectId, &first) || !GetProject(secondProjectId, &second) ||
      !ReadLiveLabel(*this, mergeLabelId, &label, &labelPosition)) {
    return false;
  }
  const std::vector<std::pair<int64_t, int32_t>> statuses = ReadTreeStatuses(*this, firstProjectId, secondProjectId);
  int64_t firstRecordId = kNoneId;
  // Reads firstRecordId at the time of the call: before the first record is added there is only
  // the statuses to put back, afterwards that record is marked deleted too.
  auto fail = [&]() {
    if (firstRecordId != kNoneId) {
      GetMergeIndex()->MarkDeleted(firstRecordId);
    }
    RestoreTreeStatuses(*this, statuses);
    return false;
  };
  if (!SetProjectStatusTree(firstProjectId, kStatusMerging) || !SetProjectStatusTree(secondProjectId, kStatusMerging)) {
    return fail();
  }
  const QVFileTime now = GetCurrentUtcFileTime();
  CCoreDBMergeRecord record;
  InitMergeRecord(&record);
  record.userId = userId;
  record.mergeKind = mergeKind;
  record.state = kMergeStateInProgress;
  record.direction = kDirectionFirst;
  // Both records get the same start time. RemoveMergeRecordPair relies on it to tell the partner
  // record of this merge from those of other merges between the same projects.
  record.startTime = now;
  record.secondTime = now;
  record.labelTime = label.labelTime;
  record.latestChangeTime = GetLatestChangeTime(firstProjectId);
  record.firstLabelId = mergeLabelId;
  record.partnerProjectId = secondProjectId;
  if (!AddMergeRecord(&record, firstProjectId)) {
    return fail();
  }
  firstRecordId = record.id;

  // The same structure serves for the second project, so whatever differs must be set again: the
  // direction, the partner, the change time and the label, which moves to the other field. The id
  // is cleared because it still names the first record.
  record.direction = kDirectionSecond;
  record.latestChangeTime = GetLatestChangeTime(secondProjectId);
  record.firstLabelId = kNoneId;
  record.partnerProjectId = firstProjectId;
  record.secondLabelId = mergeLabelId;
  record.id = kNoneId;
  if (!AddMergeRecord(&record, secondProjectId)) {
    return fail();
  }
  // A merge whose label could not be kept would run with a label users
  // may delete: it is taken back like any other failure.
  const uint8_t flagBefore = label.labelFlag;
  label.labelFlag = kLabelFlagKept;
  if (!WriteLabelRecordAt(label, labelPosition)) {
    // The lambda knows only about the first record, so the second has to be marked deleted here
    // before it runs.
    GetMergeIndex()->MarkDeleted(record.id);
    label.labelFlag = flagBefore;
    return fail();
  }
  (void)AdjustMergeCounter(firstProjectId, 1, kAccumulationAdd);
  (void)AdjustMergeCounter(secondProjectId, 1, kAccumulationAdd);
  // The counters are raised last, so none of the failures above has a count to take back; a
  // counter that cannot be raised does not fail the merge.
  return true;
}

// Adds a completion label to the second project, closes both latest records with the same end
// time, and then brings statuses and counters back. Success needs both merge records and both
// project records written.
bool CCoreDBFileManager::CompleteMerge(int64_t firstProjectId, int64_t secondProjectId, int64_t labelId,
                                       const CCoreString& completionLabelName,
                                       const CCoreString& completionLabelDescription,
                                       const CCoreString& mergeDescription) {
  CCoreDBProjectRecord first;
  CCoreDBProjectRecord second;
  CCoreDBLabelRecord givenLabel;
  int64_t givenPosition = 0;
  CCoreDBMergeRecord firstRecord;
  CCoreDBMergeRecord secondRecord;
  int64_t firstRecordId = kNoneId;
  int64_t secondRecordId = kNoneId;
  if (firstProjectId == kNoneId || secondProjectId == kNoneId || !GetProject(firstProjectId, &first) ||
      !GetProject(secondProjectId, &second) || !ReadLiveLabel(*this, labelId, &givenLabel, &givenPosition) ||
      !GetLatestMergeRecord(firstProjectId, &firstRecord, &firstRecordId) ||
      !GetLatestMergeRecord(secondProjectId, &secondRecord, &secondRecordId)) {
    return false;
  }
  const QVFileTime now = GetCurrentUtcFileTime();
  // Merge kind 1 gives label kind 2, and any other merge kind gives 1. Neither is the ordinary
  // kind 0, which keeps ReleaseMergeLabel from freeing a completion label that later serves as a
  // merge label.
  const int32_t labelKind = firstRecord.mergeKind == 1 ? 2 : 1;
  // The label comes before the records because both of them store its id. It carries the same time
  // as the end of the merge.
  const int64_t completionLabelId = CreateLabel(secondProjectId, completionLabelName, completionLabelDescription,
                                                labelKind, kLabelFlagKept, now, firstRecord.userId);
  if (completionLabelId == kNoneId) {
    return false;
  }

  bool result = false;
  bool recordsWritten = false;
  {
    // The inner block ends the life of both replacements before the cleanup further down deletes
    // any labels.
    CRecordTextReplacement secondText(GetTextDataStore());
    CRecordTextReplacement firstText(GetTextDataStore());
    if (secondText.Prepare(mergeDescription, secondRecord.descriptionTextId) &&
        firstText.Prepare(mergeDescription, firstRecord.descriptionTextId)) {
      secondRecord.state = kMergeStateCompleted;
      secondRecord.secondTime = now;
      secondRecord.descriptionTextId = secondText.GetId();
      // Kind and start time are taken from the first project's record, so that the pair agrees on
      // the values it is later matched by.
      secondRecord.mergeKind = firstRecord.mergeKind;
      secondRecord.startTime = firstRecord.startTime;
      secondRecord.firstLabelId = completionLabelId;
      secondRecord.partnerProjectId = firstProjectId;
      secondRecord.secondLabelId = firstRecord.firstLabelId;
      secondRecord.completionLabelId = labelId;
      // Each text is committed only after the record that refers to it has been written.
      if (WriteMergeRecord(secondRecordId, secondRecord)) {
        secondText.Commit();
        firstRecord.state = kMergeStateCompleted;
        firstRecord.secondTime = now;
        firstRecord.descriptionTextId = firstText.GetId();
        firstRecord.secondLabelId = completionLabelId;
        if (WriteMergeRecord(firstRecordId, firstRecord)) {
          firstText.Commit();
          recordsWritten = true;
        }
      }
    }
  }

  if (recordsWritten) {
    // Only a feature project, and only with label kind 1, ends as committed. With merge kind 1 the
    // label kind is 2, so the same project goes back to active with its tree.
    if (first.projectType == kProjectTypeFeature && labelKind == 1) {
      first.status = kStatusCommitted;
    }
    const bool firstWritten = WriteProjectRecord(firstProjectId, first);
    const bool secondWritten = WriteProjectRecord(secondProjectId, second);
    if (firstWritten && secondWritten) {
      (void)SetProjectStatusTree(firstProjectId, first.status == kStatusCommitted ? kStatusCommitted : kStatusActive);
      (void)SetProjectStatusTree(secondProjectId, kStatusActive);
      (void)AdjustMergeCounter(firstProjectId, 1, kAccumulationSubtract);
      (void)AdjustMergeCounter(secondProjectId, 1, kAccumulationSubtract);
      result = true;
    }
    CCoreDBChangeSetActivityRecord activity;
    // The current activity, if there is one, gets the completion label's name as its text.
    const int64_t activityId = GetCurrentActivityId();
    if (activityId != kNoneId && GetChangeSetStore() != nullptr &&
        GetChangeSetStore()->ReadActivity(&activity, activityId)) {
      GetChangeSetStore()->UpdateActivityText(&activity, completionLabelName);
    }
  }
  (void)FinishSelectedActivity();
  // The label passed in is deleted along with the new one, so after a failure this late the caller
  // can no longer count on labelId. The early returns above leave it alone.
  if (!result) {
    (void)DeleteLabel(labelId, secondProjectId);
    (void)DeleteLabel(completionLabelId, secondProjectId);
  }
  return result;
}

// May be called with either project of a merge in progress. It rolls the second project back to
// the start, frees the merge label and removes both records.
bool CCoreDBFileManager::CancelMerge(int64_t projectId) {
  CCoreDBMergeRecord record;
  int64_t recordId = kNoneId;
  if (!GetLatestMergeRecord(projectId, &record, &recordId) || record.state != kMergeStateInProgress) {
    return false;
  }
  const int64_t partnerId = record.partnerProjectId;
  // Noted before the first change and written back at the very end, so that the steps of
  // cancelling do not show as the trees' latest change.
  const QVFileTime ownTime = GetLatestChangeTime(projectId);
  const QVFileTime partnerTime = GetLatestChangeTime(partnerId);
  ReleaseMergeLabel(record);
  // The changes of a merge lie in its second project.
  if (record.direction == kDirectionSecond) {
    UndoMergeEffects(projectId, record, record.startTime, nullptr);
  } else {
    // Called with the first project, so the partner is the second one, and its own record is
    // needed for the rollback.
    CCoreDBMergeRecord partnerRecord;
    int64_t partnerRecordId = kNoneId;
    if (GetLatestMergeRecord(partnerId, &partnerRecord, &partnerRecordId)) {
      UndoMergeEffects(partnerId, partnerRecord, partnerRecord.startTime, nullptr);
    }
  }
  (void)SetProjectStatusTree(projectId, kStatusActive);
  (void)SetProjectStatusTree(partnerId, kStatusActive);
  // Removing a record takes its partner along, so the second call normally finds this merge gone.
  // Its in-progress condition then keeps it from removing an older, completed merge, and one
  // success is enough for the result.
  const bool ownRemoved = RemoveLatestMerge(projectId, true);
  const bool partnerRemoved = RemoveLatestMerge(partnerId, true);
  (void)AdjustMergeCounter(projectId, 1, kAccumulationSubtract);
  (void)AdjustMergeCounter(partnerId, 1, kAccumulationSubtract);
  (void)SetLatestChangeTimeTree(projectId, ownTime);
  (void)SetLatestChangeTimeTree(partnerId, partnerTime);
  return ownRemoved || partnerRemoved;
}

bool CCoreDBFileManager::CanUndoLastMerge(int64_t projectId) {
  CCoreDBMergeRecord record;
  int64_t recordId = kNoneId;
  if (!GetLatestMergeRecord(projectId, &record, &recordId) || record.state != kMergeStateCompleted ||
      record.direction != kDirectionSecond) {
    return false;
  }
  // A branch made after the merge ended blocks the undo, since its content builds on the merged
  // state. With the end at 200, a latest branch at 200 still allows it and one at 201 does not.
  return !HasBranchRecords(projectId) || GetLatestBranchTime(projectId) <= record.secondTime;
}

// Works only from the second project, which CanUndoLastMerge ensures, because that is where the
// changes of the merge lie.
bool CCoreDBFileManager::UndoLastMerge(int64_t projectId, CCoreList* deletedProjects) {
  CCoreDBProjectRecord project;
  if (!CanUndoLastMerge(projectId) || !GetProject(projectId, &project)) {
    return false;
  }
  CCoreDBMergeRecord record;
  int64_t recordId = kNoneId;
  if (!GetLatestMergeRecord(projectId, &record, &recordId)) {
    return false;
  }
  const QVFileTime start = record.startTime;
  const int64_t partnerId = record.partnerProjectId;
  CCoreDBProjectRecord partner;
  CCoreDBMergeRecord partnerRecord;
  int64_t partnerRecordId = kNoneId;
  // The partner may have taken part in other merges since, so its record is looked up by project
  // and start time and not taken as its latest. A merge running in either project refuses the undo
  // before anything is changed.
  if (!GetProject(partnerId, &partner) || project.status == kStatusMerging || partner.status == kStatusMerging ||
      !FindMergeRecord(projectId, partnerId, start, &partnerRecord, &partnerRecordId)) {
    return false;
  }
  (void)RemoveActivityReferencesSince(projectId, start);
  // The change time StartMerge stored for this project; it goes back on the tree as the last step,
  // after the rollback and the status changes.
  const QVFileTime changeTimeAtStart = record.latestChangeTime;
  ReleaseMergeLabel(record);
  UndoMergeEffects(projectId, record, start, deletedProjects);
  // False lets a completed merge be removed, which the condition CancelMerge uses would refuse.
  RemoveLatestMerge(projectId, false);
  (void)SetProjectStatusTree(projectId, kStatusActive);
  (void)SetProjectStatusTree(partnerId, kStatusActive);
  const bool result = RemoveMergeRecordPair(partnerRecordId, partnerId);
  (void)SetLatestChangeTimeTree(projectId, changeTimeAtStart);
  return result;
}

// Deletes the completion label stored in the record, then rolls the project back to the start of
// the merge. The second step runs whatever the first gave, and true means that at least one
// changed something.
bool CCoreDBFileManager::UndoMergeEffects(int64_t projectId, const CCoreDBMergeRecord& record, QVFileTime startTime,
                                          CCoreList* deletedProjects) {
  bool changed = false;
  if (record.completionLabelId != kNoneId && DeleteLabel(record.completionLabelId, projectId)) {
    changed = true;
  }
  if (RollBackToTime(projectId, startTime, deletedProjects)) {
    changed = true;
  }
  return changed;
}

bool CCoreDBFileManager::RemoveLatestMerge(int64_t projectId, bool onlyWhenInProgress) {
  CCoreDBMergeRecord record;
  int64_t recordId = kNoneId;
  if (!GetLatestMergeRecord(projectId, &record, &recordId) ||
      (onlyWhenInProgress && record.state != kMergeStateInProgress)) {
    return false;
  }
  return RemoveMergeRecordPair(recordId, projectId);
}

// Takes the record of either side, frees or deletes the labels of the merge, and marks both
// records deleted. A missing partner is no failure: the result tells only whether the given record
// was marked.
bool CCoreDBFileManager::RemoveMergeRecordPair(int64_t mergeRecordId, int64_t projectId) {
  CCoreDBMergeRecord record;
  if (GetMergeIndex() == nullptr || !ReadMergeRecord(mergeRecordId, &record)) {
    return false;
  }
  const bool first = record.direction == kDirectionFirst;
  if (record.completionLabelId != kNoneId) {
    (void)DeleteLabel(record.completionLabelId, projectId);
  }
  ResetMergeLabels(record);
  CCoreDBMergeRecord partner;
  for (const CEntityIndexEntry& entry : LiveIndexEntries(GetMergeIndex(), record.partnerProjectId)) {
    // The partner must point back to this project and share the start time. With merges of the
    // same two projects started at 100 and 300, removing the one of 300 leaves the records of 100
    // alone.
    if (entry.id == mergeRecordId || !ReadMergeRecordAt(&partner, entry.position) ||
        partner.partnerProjectId != projectId || partner.startTime != record.startTime) {
      continue;
    }
    // Activity references are removed for the record with the first direction. If the given record
    // is the second, that is the partner found here; otherwise it is handled after the loop.
    if (!first) {
      (void)RemoveActivityReferences(entry.id);
    }
    ResetMergeLabels(partner);
    if (partner.completionLabelId != kNoneId) {
      (void)DeleteLabel(partner.completionLabelId, record.partnerProjectId);
    }
    GetMergeIndex()->MarkDeleted(entry.id);
    break;
  }
  const bool removed = GetMergeIndex()->MarkDeleted(mergeRecordId);
  if (first) {
    (void)RemoveActivityReferences(mergeRecordId);
  }
  return removed;
}

bool CCoreDBFileManager::GetLatestMergeRecord(int64_t projectId, CCoreDBMergeRecord* record, int64_t* mergeId) {
  InitMergeRecord(record);
  *mergeId = kNoneId;
  if (projectId == kNoneId) {
    return false;
  }
  // The latest merge is the last live entry listed under the project. If that one cannot be read
  // the answer is false, and no earlier record is tried in its place.
  const std::vector<CEntityIndexEntry> entries = LiveIndexEntries(GetMergeIndex(), projectId);
  if (entries.empty() || !ReadMergeRecordAt(record, entries.back().position)) {
    InitMergeRecord(record);
    return false;
  }
  *mergeId = entries.back().id;
  return true;
}

// Unlike GetLatestMergeRecord, which goes through live entries, this does not test whether the
// entry is marked deleted.
bool CCoreDBFileManager::ReadMergeRecord(int64_t mergeRecordId, CCoreDBMergeRecord* record) {
  InitMergeRecord(record);
  const CCoreDBIndexRecord* entry =
      mergeRecordId == kNoneId || GetMergeIndex() == nullptr ? nullptr : GetMergeIndex()->FindRecord(mergeRecordId);
  return entry != nullptr && ReadMergeRecordAt(record, entry->dataReference);
}

// Gives the project's change time as it stood when its latest merge began, whether that merge is
// still running or completed; without a merge the time is 0.
bool CCoreDBFileManager::GetLatestMergeStartChangeTime(int64_t projectId, QVFileTime* time) {
  *time = 0;
  CCoreDBMergeRecord record;
  int64_t recordId = kNoneId;
  if (!GetLatestMergeRecord(projectId, &record, &recordId)) {
    return false;
  }
  *time = record.latestChangeTime;
  return true;
}

bool CCoreDBFileManager::ReleaseMergeLabel(const CCoreDBMergeRecord& record) {
  const int64_t labelId = record.direction == kDirectionSecond ? record.secondLabelId : record.firstLabelId;
  CCoreDBLabelRecord label;
  int64_t position = 0;
  // Only labels of the ordinary kind are freed. The completion label of an earlier merge has kind
  // 1 or 2 and keeps its flag.
  if (!ReadLiveLabel(*this, labelId, &label, &position) || label.labelKind != kLabelKindOrdinary) {
    return false;
  }
  label.labelFlag = kLabelFlagOrdinary;
  return WriteLabelRecordAt(label, position);
}

bool CCoreDBFileManager::ResetMergeLabels(const CCoreDBMergeRecord& record) {
  // A merge label may be a branch label or an earlier merge's completion
  // label: it is only released, never made ordinary.
  const bool released = ReleaseMergeLabel(record);
  // The completion label sits in the field the merge label does not use. While the merge is
  // running the second project's record has kNoneId there, and ResetLabel then does nothing.
  const int64_t completionId = record.direction == kDirectionSecond ? record.firstLabelId : record.secondLabelId;
  const bool reset = ResetLabel(completionId);
  // Both steps have already run here; calling them inside the condition would skip the second
  // whenever the first succeeded.
  return released || reset;
}

// Makes the label ordinary in kind as well as flag, whatever it was before, which
// ReleaseMergeLabel refuses to do for other kinds.
bool CCoreDBFileManager::ResetLabel(int64_t labelId) {
  CCoreDBLabelRecord label;
  int64_t position = 0;
  if (!ReadLiveLabel(*this, labelId, &label, &position)) {
    return false;
  }
  label.labelKind = kLabelKindOrdinary;
  label.labelFlag = kLabelFlagOrdinary;
  return WriteLabelRecordAt(label, position);
}

int64_t CCoreDBFileManager::ResolveMergeProject(int64_t projectId, int64_t idA, int64_t idB) {
  CCoreDBProjectRecord project;
  if (projectId == kNoneId || !GetProject(projectId, &project)) {
    return kNoneId;
  }
  // The given project is tested first, because the search that follows covers only the projects
  // below it.
  if (MatchesIdOrOrigin(projectId, project.originProjectId, idA, idB)) {
    return projectId;
  }
  return FindProjectByIdOrOrigin(projectId, idA, idB);
}

int64_t CCoreDBFileManager::FindProjectByIdOrOrigin(int64_t rootProjectId, int64_t idA, int64_t idB) {
  if (rootProjectId == kNoneId) {
    return kNoneId;
  }
  CCoreDBProjectRecord project;
  for (const int64_t id : LiveProjectTreeIds(GetProjectIndex(), rootProjectId)) {
    if (id != rootProjectId && GetProject(id, &project) && MatchesIdOrOrigin(id, project.originProjectId, idA, idB)) {
      return id;
    }
  }
  return kNoneId;
}

// Finds the counterpart of a file in the tree of projectId in two steps: the matching project,
// then the file in it. For file 40 in project 10, a branch project 20 with origin 10 matches, and
// in it file 45 with origin 40.
bool CCoreDBFileManager::GetMergeFileData(int64_t projectId, int64_t fileId, int64_t otherFileId,
                                          int64_t* foundProjectId, int64_t* foundFileId) {
  *foundProjectId = kNoneId;
  *foundFileId = kNoneId;
  const int64_t fileProjectId = fileId == kNoneId ? kNoneId : GetFileParentId(fileId);
  CCoreDBProjectRecord fileProject;
  if (fileProjectId == kNoneId || !GetProject(fileProjectId, &fileProject)) {
    return false;
  }
  const int64_t target = ResolveMergeProject(projectId, fileProjectId, fileProject.originProjectId);
  if (target == kNoneId) {
    return false;
  }
  CCoreDBFileRecord file;
  for (const CEntityIndexEntry& entry : LiveIndexEntries(GetFileIndex(), target)) {
    // In the other direction, from a copy back to its original, the entry's id must equal
    // otherFileId, so the caller passes the file's origin there.
    if (ReadFileRecordAt(&file, entry.position) && MatchesIdOrOrigin(entry.id, file.originFileId, fileId, otherFileId)) {
      *foundProjectId = target;
      *foundFileId = entry.id;
      return true;
    }
  }
  return false;
}

// Fills the two lists in step, so that an origin id and the id that came from it stand at the same
// place. Projects and, if asked for, files go into the same lists; those without an origin are
// left out.
bool CCoreDBFileManager::CollectOriginPairs(int64_t projectId, CCoreList& originIds, CCoreList& ownIds,
                                            bool withFiles) {
  if (projectId == kNoneId) {
    return false;
  }
  bool added = false;
  CCoreDBProjectRecord project;
  CCoreDBFileRecord file;
  for (const int64_t id : LiveProjectTreeIds(GetProjectIndex(), projectId)) {
    if (!GetProject(id, &project)) {
      continue;
    }
    if (project.originProjectId != kNoneId && AddIdToList(originIds, project.originProjectId) &&
        AddIdToList(ownIds, id)) {
      added = true;
    }
    if (!withFiles) {
      continue;
    }
    for (const CEntityIndexEntry& entry : LiveIndexEntries(GetFileIndex(), id)) {
      if (ReadFileRecordAt(&file, entry.position) && file.originFileId != kNoneId &&
          AddIdToList(originIds, file.originFileId) && AddIdToList(ownIds, entry.id)) {
        added = true;
      }
    }
  }
  return added;
}
