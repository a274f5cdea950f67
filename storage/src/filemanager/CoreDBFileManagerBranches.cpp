// Branch creation: the copy of a project tree as it stood at a branch
// point, the two kept labels and the branch record pair that link it to
// its source.
#include <cstdint>
#include <set>
#include <vector>

#include "filemanager/EntityIndexListing.h"
#include "filemanager/FileManagerRecordSupport.h"
#include "foundation/EntityId.h"
#include "foundation/ProjectKinds.h"
#include "platform/Clock.h"
#include "storage/CoreCreateBranchParameters.h"
#include "storage/CoreDBFileManager.h"

namespace {

// A project in this status cannot be branched, whatever the kind of branch.
constexpr int32_t kStatusMergeInProgress = 1;
constexpr int32_t kBranchLabelKind = 3;
// These must keep the same values as the side constants of the branch queries, which read the
// records written here.
constexpr int32_t kBranchSideBase = 0;
constexpr int32_t kBranchSideBranch = 1;

[[nodiscard]] QVFileTime Now() { return PlatformGetClock().GetSystemFileTime(); }

// A file that did not exist at the branch point is skipped and the copy goes on; a failure makes
// BranchProjectTree delete the whole copy.
enum class BranchStep { kCopied, kSkipped, kFailed };

}  // namespace

// --- the test that a tree may branch ---------------------------------------------------------------

bool CCoreDBFileManager::CheckProjectCanBranch(int64_t projectId, int32_t kind) {
  CCoreDBProjectRecord project;
  if (GetProjectIndex() == nullptr || !GetProject(projectId, &project)) {
    return false;
  }
  // A deleted project does not stand in the way, and neither its type nor its subprojects are
  // looked at.
  if (project.deletedFlag != 0) {
    return true;
  }
  // A workspace branch accepts a project of any type, while other kinds need
  // kProjectTypeUnmanaged. A merge in progress rules out both.
  if ((kind != kProjectTypeWorkspace && project.projectType != kProjectTypeUnmanaged) ||
      project.status == kStatusMergeInProgress) {
    return false;
  }
  for (const CEntityIndexEntry& child : LiveIndexEntries(GetProjectIndex(), projectId)) {
    // A subproject that has branch records of its own blocks the branch. The top project is not
    // tested for this, so a project that is already a base can be branched again.
    if (!CheckProjectCanBranch(child.id, kind) || HasBranchRecords(child.id)) {
      return false;
    }
  }
  return true;
}

// --- copying files and trees -----------------------------------------------------------------------

namespace {

// BranchFile with the skip told apart from a failure.
BranchStep BranchOneFile(CCoreDBFileManager& manager, const CCoreDBFileRecord& source,
                         const CCoreDBLabelRecord& label, const CCoreDBProjectRecord& newProject) {
  const QVFileTime at = label.labelTime;
  if (!manager.FileExistedAt(source, at)) {
    return BranchStep::kSkipped;
  }
  CCoreString currentName;
  CCoreString description;
  // A text that is there but cannot be read would leave the copy nameless.
  if ((source.nameTextId != kNoneId && !manager.GetText(source.nameTextId, &currentName)) ||
      (source.descriptionTextId != kNoneId && !manager.GetText(source.descriptionTextId, &description))) {
    return BranchStep::kFailed;
  }
  // The name is taken as of the branch point, while the description is the source's present one.
  const CCoreString name = manager.GetNameAtTime(source.id, at, currentName);
  // The texts are stored first because the new record needs their ids. They are committed only
  // once the record that names them has been added.
  CRecordTextReplacement nameText(manager.GetTextDataStore());
  CRecordTextReplacement descriptionText(manager.GetTextDataStore());
  if (!nameText.Prepare(name, kNoneId) || !descriptionText.Prepare(description, kNoneId)) {
    return BranchStep::kFailed;
  }
  // The copy starts as the full source record, so a field not reset below carries over. Check-out
  // and deletion state describe the source as it is today and must be cleared; a new field of that
  // sort would need the same.
  CCoreDBFileRecord copy = source;
  copy.checkedOutFlag = 0;
  copy.checkedOutByUserId = kNoneId;
  copy.deletedFlag = 0;
  copy.deletedByUserId = kNoneId;
  copy.deletionTime = 0;
  copy.nameTextId = nameText.GetId();
  copy.descriptionTextId = descriptionText.GetId();
  // The checksum must be that of the name the copy bears, not the source's
  // current one, or the copy cannot be found by its name.
  copy.nameChecksum = CCoreDBFileManager::NameChecksum(name);
  copy.originFileId = source.id;
  if (!manager.AddFileRecord(&copy, newProject.id, nullptr)) {
    return BranchStep::kFailed;
  }
  nameText.Commit();
  descriptionText.Commit();
  const int64_t versionId = manager.FindVersionAtTime(source.id, at);
  // A file with no version at that time still counts as copied, with its record only.
  if (versionId == kNoneId) {
    return BranchStep::kCopied;
  }
  // From here on the file record exists and its texts are committed, so a failure must purge the
  // copy and cannot simply return.
  CCoreDBFileVersionRecord version;
  CCoreString comment;
  if (!manager.ReadFileVersionRecord(versionId, &version) ||
      !comment.Format("Branched from version %ld", version.versionNumber) ||
      !manager.CopyFileVersionRecord(version, copy, comment, true)) {
    (void)manager.PurgeFile(copy.id, newProject.id, newProject, copy);
    return BranchStep::kFailed;
  }
  return BranchStep::kCopied;
}

}  // namespace

bool CCoreDBFileManager::BranchFile(const CCoreDBFileRecord& sourceFile, const CCoreDBLabelRecord& branchPointLabel,
                                    const CCoreDBProjectRecord& newProject) {
  // False covers both a skipped file and a failed one; code that must tell them apart uses
  // BranchOneFile.
  return BranchOneFile(*this, sourceFile, branchPointLabel, newProject) == BranchStep::kCopied;
}

// Copies one project with its files, then calls itself for each subproject and moves the result
// under the copy. The caller gets the id of the new project, which it must still put in its place,
// or kNoneId once everything made so far has been deleted.
int64_t CCoreDBFileManager::BranchProjectTree(int64_t sourceProjectId, const CCoreDBLabelRecord& branchPointLabel,
                                              CCoreCreateBranchParameters* parameters, bool useCreationTime) {
  CCoreDBProjectRecord source;
  if (GetDatabase() == nullptr || sourceProjectId == kNoneId || !IsDataFileOpen() ||
      !GetProject(sourceProjectId, &source)) {
    return kNoneId;
  }
  // Once switched on, the flag is handed down to the whole subtree, so projects below follow the
  // same rule even if they were not moved themselves.
  if (!useCreationTime && source.movedFlag != 0 && LabelBelongsTo(sourceProjectId, branchPointLabel.id)) {
    useCreationTime = true;
  }
  const QVFileTime at = branchPointLabel.labelTime;
  if (!ProjectExistedAt(source, at, useCreationTime)) {
    return kNoneId;
  }
  CCoreString currentName;
  CCoreString description;
  if ((source.nameTextId != kNoneId && !GetText(source.nameTextId, &currentName)) ||
      (source.descriptionTextId != kNoneId && !GetText(source.descriptionTextId, &description))) {
    return kNoneId;
  }
  CRecordTextReplacement nameText(GetTextDataStore());
  CRecordTextReplacement descriptionText(GetTextDataStore());
  if (!nameText.Prepare(GetNameAtTime(sourceProjectId, at, currentName), kNoneId) ||
      !descriptionText.Prepare(description, kNoneId)) {
    return kNoneId;
  }
  const QVFileTime now = Now();
  // Unlike a file copy, this record starts from InitProjectRecord, so only the fields named here
  // come from the source.
  CCoreDBProjectRecord copy;
  InitProjectRecord(&copy);
  copy.ownerUserId = source.ownerUserId;
  copy.deletedByUserId = kNoneId;
  copy.branchedByUserId = kNoneId;
  copy.projectType = parameters != nullptr ? parameters->kind : kProjectTypeUnmanaged;
  copy.status = 0;
  copy.creationTime = now;
  copy.modificationTime = now;
  copy.versionDataFileNumber = source.versionDataFileNumber;
  copy.versionDataFileFlag = 0;
  copy.nameTextId = nameText.GetId();
  copy.descriptionTextId = descriptionText.GetId();
  copy.originProjectId = sourceProjectId;
  int64_t position = 0;
  // Each copy is added without a parent. The level above moves it into place: this function for
  // subprojects, CreateBranch for the top project.
  if (!AddProjectRecord(kNoneId, &copy, &position)) {
    return kNoneId;
  }
  nameText.Commit();
  descriptionText.Commit();
  // Sent before any file is copied, so the project it names may still be deleted by a later
  // failure.
  NotifyProjectCopied(parameters, sourceProjectId, copy.id);
  const int64_t userId = parameters != nullptr ? parameters->userId : kNoneId;

  // A part of the tree that cannot be copied takes the whole copy with it:
  // a branch that silently lacks files would be taken for complete.
  bool failed = false;
  int32_t copiedFiles = 0;
  CCoreDBFileRecord file;
  for (const CEntityIndexEntry& entry : LiveIndexEntries(GetFileIndex(), sourceProjectId)) {
    if (!ReadFileRecordAt(&file, entry.position)) {
      continue;
    }
    const BranchStep step = BranchOneFile(*this, file, branchPointLabel, copy);
    if (step == BranchStep::kFailed) {
      failed = true;
      break;
    }
    copiedFiles += step == BranchStep::kCopied ? 1 : 0;
  }
  // The count is raised once for all files: 5 files with 2 skipped give a single adjustment of 3.
  // After a failure it is left alone, as the tree is about to be deleted.
  if (!failed && copiedFiles > 0 && !AdjustFileCount(copy.id, copiedFiles, kAccumulationAdd)) {
    failed = true;
  }
  // After a failure the empty list keeps the loop from running, and control falls through to the
  // clean-up below.
  for (const CEntityIndexEntry& child : failed ? std::vector<CEntityIndexEntry>()
                                               : LiveIndexEntries(GetProjectIndex(), sourceProjectId)) {
    // A subproject that did not exist then is skipped; one that did and
    // cannot be copied fails the whole copy.
    CCoreDBProjectRecord childRecord;
    // The flag is worked out by the same rule that the recursive call applies at its start. If the
    // two differed, a child accepted here could be turned away there, and its kNoneId would fail
    // the whole copy.
    if (!GetProject(child.id, &childRecord) ||
        !ProjectExistedAt(childRecord, at,
                          useCreationTime ||
                              (childRecord.movedFlag != 0 && LabelBelongsTo(child.id, branchPointLabel.id)))) {
      continue;
    }
    const int64_t made = BranchProjectTree(child.id, branchPointLabel, parameters, useCreationTime);
    if (made == kNoneId) {
      failed = true;
      break;
    }
    // Until this move succeeds the new subtree is not below copy, and deleting copy would not
    // reach it. It is therefore deleted by itself when the move fails.
    if (!MoveProjectWithCounters(made, copy.id)) {
      (void)DeleteProject(made, true, userId, false, nullptr);
      failed = true;
      break;
    }
  }
  if (failed) {
    (void)DeleteProject(copy.id, true, userId, false, nullptr);
    return kNoneId;
  }
  return copy.id;
}

// --- creating a branch -----------------------------------------------------------------------------

bool CCoreDBFileManager::CreateBranch(CCoreCreateBranchParameters* parameters) {
  const int64_t sourceId = parameters->sourceProjectId;
  const int64_t targetId = parameters->targetParentId;
  const int32_t kind = parameters->kind;
  // The label name is required because the label on the source and the start label of the branch
  // both bear it.
  if (sourceId == kNoneId || GetDatabase() == nullptr || parameters->labelName.IsEmpty()) {
    return false;
  }
  CCoreDBProjectRecord source;
  CCoreString sourceName;
  CCoreString sourceDescription;
  if (!CheckProjectCanBranch(sourceId, kind) ||
      !GetProjectAndTexts(sourceId, &source, &sourceName, &sourceDescription)) {
    return false;
  }
  CCoreDBProjectRecord target;
  // A target of kNoneId makes the branch a root project. Otherwise the target must exist, and the
  // branch may not be placed under its own source.
  if (targetId != kNoneId &&
      (targetId == sourceId || IsDescendantProject(sourceId, targetId) || !GetProject(targetId, &target))) {
    return false;
  }
  // The name the new top project will bear is the one that must be free.
  const CCoreString name = parameters->name.IsEmpty() ? sourceName : parameters->name;
  // The name is tested where the branch will live: under the target, among the user's workspaces
  // or among the root projects.
  if (targetId != kNoneId) {
    if (FindSubprojectByName(targetId, name) != kNoneId) {
      return false;
    }
  } else if (kind == kProjectTypeWorkspace) {
    if (HasWorkspaceNamed(parameters->userId, name)) {
      return false;
    }
  } else if (FindRootProjectByName(name) != kNoneId) {
    return false;
  }

  // Taken once, so the branch record pair and the times written over the new tree agree exactly.
  const QVFileTime now = Now();
  CCoreDBLabelRecord branchPoint;
  // A given label supplies the branch point with its own time, and branchTime is not used. Without
  // one, only labelTime is filled in.
  if (parameters->branchPointLabelId != kNoneId) {
    CCoreString unusedName;
    CCoreString unusedDescription;
    if (!GetLabelAndTexts(parameters->branchPointLabelId, &branchPoint, &unusedName, &unusedDescription)) {
      return false;
    }
  } else {
    branchPoint.labelTime = parameters->branchTime;
  }
  const QVFileTime branchTime = branchPoint.labelTime;

  CCoreDBLabelRecord sourceLabel;
  // This is the first lasting write. The returns above need no clean-up, while the failures below
  // go through giveUp.
  if (!AddBranchLabel(sourceId, branchTime, parameters->labelName, parameters->labelDescription, &sourceLabel,
                      parameters->userId)) {
    return false;
  }
  const int64_t newId = BranchProjectTree(sourceId, branchPoint, parameters, false);
  // Whatever fails from here on takes back all that was written.
  const auto giveUp = [&](int64_t madeId) {
    if (madeId != kNoneId) {
      (void)DeleteProject(madeId, true, parameters->userId, true, nullptr);
    }
    // Gone already when the branch record pair went with the tree.
    const CCoreDBIndexRecord* label = GetLabelIndex()->FindRecord(sourceLabel.id);
    if (label != nullptr && !GetLabelIndex()->IsDeleted(label)) {
      (void)DeleteLabel(sourceLabel.id, sourceId);
    }
    parameters->newProjectId = kNoneId;
    return false;
  };
  // BranchProjectTree has already deleted its partial copy, so only the source label is left to
  // take back.
  if (newId == kNoneId) {
    return giveUp(kNoneId);
  }
  CCoreDBProjectRecord top;
  // The record read here is kept until the end, where its text ids are the ones replaced by the
  // final name and description.
  if (!GetProject(newId, &top) || !MoveProjectWithCounters(newId, targetId)) {
    return giveUp(newId);
  }
  CCoreDBLabelRecord startLabel;
  const int64_t startLabelId =
      AddStartLabel(newId, parameters->labelName, parameters->labelDescription, parameters->userId);
  CCoreString unusedName;
  CCoreString unusedDescription;
  if (startLabelId == kNoneId || !GetLabelAndTexts(startLabelId, &startLabel, &unusedName, &unusedDescription)) {
    return giveUp(newId);
  }
  // AddStartLabel takes neither flag nor kind, so the label is read back, changed and written
  // again.
  startLabel.labelFlag = 0;
  startLabel.labelKind = kBranchLabelKind;
  if (!WriteLabelRecord(startLabelId, startLabel)) {
    return giveUp(newId);
  }

  // With source 10 and new project 20, the record stored under 10 names 20 with side 0, and the
  // one stored under 20 names 10 with side 1.
  CCoreDBBranchRecord baseSide;
  baseSide.userId = parameters->userId;
  baseSide.otherProjectId = newId;
  baseSide.creationTime = now;
  baseSide.branchTime = branchTime;
  baseSide.startTime = branchTime;
  baseSide.startLabelId = sourceLabel.id;
  baseSide.branchPointLabelId = parameters->branchPointLabelId;
  baseSide.side = kBranchSideBase;
  baseSide.branchKind = kind;
  // Copying the base side keeps user, times of creation and branching, branch point label and kind
  // equal in both records; only the four fields below differ.
  CCoreDBBranchRecord branchSide = baseSide;
  branchSide.otherProjectId = sourceId;
  branchSide.startTime = startLabel.labelTime;
  branchSide.startLabelId = startLabelId;
  branchSide.side = kBranchSideBranch;
  if (!AddBranchRecord(&baseSide, sourceId)) {
    return giveUp(newId);
  }
  if (!AddBranchRecord(&branchSide, newId)) {
    // The new project has no record yet that leads to its partner, so the base side must be
    // removed here before the tree goes.
    GetBranchIndex()->MarkDeleted(baseSide.id);
    return giveUp(newId);
  }

  CRecordTextReplacement nameText(GetTextDataStore());
  CRecordTextReplacement descriptionText(GetTextDataStore());
  // The ids passed are those of the texts being replaced. BranchProjectTree passes kNoneId because
  // its new records have none.
  if (!nameText.Prepare(name, top.nameTextId) ||
      !descriptionText.Prepare(parameters->description, top.descriptionTextId)) {
    return giveUp(newId);
  }
  top.nameTextId = nameText.GetId();
  top.descriptionTextId = descriptionText.GetId();
  top.ownerUserId = parameters->userId;
  bool written = true;
  // The copies were made one after another with slightly different times, so the whole tree is set
  // to the one shared time. The top project is written from top, which carries the final texts and
  // owner; the others are read afresh.
  for (const int64_t id : LiveProjectTreeIds(GetProjectIndex(), newId)) {
    CCoreDBProjectRecord project;
    if (id == newId) {
      project = top;
    } else if (!GetProject(id, &project)) {
      written = false;
      break;
    }
    project.creationTime = now;
    project.modificationTime = now;
    if (!WriteProjectRecord(id, project) || !GetAccumulationStore()->SetLatestChangeTime(id, now)) {
      written = false;
      break;
    }
  }
  if (!written) {
    return giveUp(newId);
  }
  // The commits wait until the records have been written, because giveUp can still be called up to
  // that point.
  nameText.Commit();
  descriptionText.Commit();
  // Set only on full success. giveUp sets it to kNoneId, but the returns before the source label
  // is added leave it as the caller passed it.
  parameters->newProjectId = newId;
  return true;
}

// --- tree times ------------------------------------------------------------------------------------

bool CCoreDBFileManager::SetTreeModificationTime(int64_t projectId, QVFileTime time) {
  const CCoreDBIndexFileManager* projects = GetProjectIndex();
  if (projectId == kNoneId || projects == nullptr) {
    return false;
  }
  const CCoreDBIndexRecord* own = projects->FindRecord(projectId);
  if (own == nullptr) {
    return false;
  }
  bool ownWritten = false;
  // An explicit stack replaces recursion, so a deep tree does not use up the call stack. The first
  // entry is built by hand, with the index record's dataReference as its position.
  std::vector<CEntityIndexEntry> pending{{projectId, own->dataReference}};
  std::set<int64_t> seen;
  while (!pending.empty()) {
    const CEntityIndexEntry entry = pending.back();
    pending.pop_back();
    // A project reached a second time is dropped, so parents that form a circle cannot keep the
    // loop going.
    if (!seen.insert(entry.id).second) {
      continue;
    }
    CCoreDBProjectRecord record;
    // An unreadable record is passed over, but the projects below it are still visited.
    if (ReadProjectRecordAt(&record, entry.position)) {
      record.modificationTime = time;
      const bool written = WriteProjectRecordAt(record, entry.position);
      // Only the write of the starting project decides the result; failures further down do not
      // show.
      if (entry.id == projectId) {
        ownWritten = written;
      }
    }
    // The walk uses the full listing here and not the live one that BranchProjectTree uses, so it
    // is not limited to live entries.
    for (const CEntityIndexEntry& child : AllIndexEntries(projects, entry.id)) {
      pending.push_back(child);
    }
  }
  return ownWritten;
}

// Changes only the record under the branch itself. The base-side record under the source keeps its
// time, so GetLatestBranchTime can then differ between the two projects.
bool CCoreDBFileManager::SetBranchRecordCreationTime(int64_t projectId, QVFileTime time) {
  CCoreDBBranchRecord record;
  int64_t branchId = kNoneId;
  if (!FindBranchSideRecord(projectId, &record, &branchId)) {
    return false;
  }
  record.creationTime = time;
  return WriteBranchRecord(branchId, record);
}
