// Branch copy: a new branch of a branch's base at the same branch time,
// backdated to the moment the source branch began, into which everything
// that happened to the source branch up to the copy time is replayed.
// Entities of the copy are matched to the source's by name; the id map
// holds the ones the replay made or changed itself.
#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "filemanager/EntityIndexListing.h"
#include "filemanager/FileManagerRecordSupport.h"
#include "filemanager/Int64ListValues.h"
#include "foundation/EntityId.h"
#include "foundation/ProjectKinds.h"
#include "platform/Clock.h"
#include "storage/CoreCopyBranchParameters.h"
#include "storage/CoreDBFileManager.h"

namespace {

// These numbers are stored in relation records or compared with fields of stored merge and move
// records, so changing one would make the code misread existing data.
constexpr int32_t kRelationProjects = 1;
constexpr int32_t kRelationFiles = 2;
constexpr int32_t kMergeDirectionSecond = 1;
constexpr int32_t kMoveSideSecond = 0;

[[nodiscard]] QVFileTime Now() { return PlatformGetClock().GetSystemFileTime(); }

// The start is left out and the end belongs to the window. With from 100 and to 200, a time of 100
// fails while 101 and 200 pass, so what carries exactly the start time counts as part of the
// starting state and is not replayed.
[[nodiscard]] bool InWindow(QVFileTime time, QVFileTime from, QVFileTime to) { return time > from && time <= to; }

// The nearest project at or above projectId that takes part in a branch.
int64_t FindBranchRelatedAncestor(CCoreDBFileManager& manager, int64_t projectId) {
  // The walk begins with projectId itself, then climbs parent by parent. The step limit ends it
  // with kNoneId if the parent links should ever form a loop.
  for (int64_t id = projectId, steps = 0; id != kNoneId && steps < 100000; id = manager.GetProjectParentId(id), ++steps) {
    if (manager.HasBranchRelation(id)) {
      return id;
    }
  }
  return kNoneId;
}

// Replaces the record's name text by name; the old text goes once written.
template <typename Record>
bool RenameRecord(CCoreDBFileManager& manager, Record* record, const CCoreString& name, int64_t position,
                  bool (CCoreDBFileManager::*write)(const Record&, int64_t)) {
  // The write member passed in lets projects and files share this sequence: prepare the text,
  // point the record at it, write the record, commit. A failed write returns before the commit,
  // but *record then already holds the new text id, so the caller should not go on using it.
  CRecordTextReplacement text(manager.GetTextDataStore());
  if (!text.Prepare(name, record->nameTextId)) {
    return false;
  }
  record->nameTextId = text.GetId();
  if (!(manager.*write)(*record, position)) {
    return false;
  }
  text.Commit();
  return true;
}

}  // namespace

// --- correspondence and relations ------------------------------------------------------------------

int64_t CCoreDBFileManager::FindCorrespondingProject(int64_t copyParentId, int64_t sourceProjectId) {
  CCoreDBProjectRecord source;
  CCoreString name;
  CCoreString description;
  if (copyParentId == kNoneId || !GetProjectAndTexts(sourceProjectId, &source, &name, &description)) {
    return kNoneId;
  }
  const int64_t found = FindSubprojectByName(copyParentId, name);
  if (found != kNoneId) {
    return found;
  }
  // A project renamed in the source may still bear its first name in the copy. If it was created
  // as Lib and is now Core, Core is looked for first and Lib second. When both names are equal the
  // second search could only repeat the first, so it is skipped.
  const CCoreString original = GetNameAtTime(sourceProjectId, source.creationTime, name);
  return original == name ? kNoneId : FindSubprojectByName(copyParentId, original);
}

// Works like FindCorrespondingProject, by the current name and then by the name at creation. The
// answer depends on the names the copy holds at that moment, so CopyFileChanges asks for it before
// it renames the file.
int64_t CCoreDBFileManager::FindCorrespondingFile(int64_t copyProjectId, int64_t sourceFileId) {
  CCoreDBFileRecord source;
  CCoreString name;
  CCoreString description;
  if (copyProjectId == kNoneId || !GetFileAndTexts(sourceFileId, &source, &name, &description)) {
    return kNoneId;
  }
  const int64_t found = FindFileByName(copyProjectId, name);
  if (found != kNoneId) {
    return found;
  }
  const CCoreString original = GetNameAtTime(sourceFileId, source.creationTime, name);
  return original == name ? kNoneId : FindFileByName(copyProjectId, original);
}

// Stores a relation as two records, one under each entity, each naming the other entity, the
// other's branch root and the other record. Either both remain or neither does. False can also
// mean that the relation was already there, which is why the replay ignores the result.
bool CCoreDBFileManager::RecordUnbasedRelation(int64_t entityId, int64_t partnerId, int32_t relationKind) {
  if (GetUnbasedIndex() == nullptr || entityId == kNoneId || partnerId == kNoneId) {
    return false;
  }
  int64_t entityRoot = kNoneId;
  int64_t partnerRoot = kNoneId;
  uint8_t same = 0;
  if (relationKind == kRelationProjects) {
    entityRoot = FindBranchRelatedAncestor(*this, entityId);
    partnerRoot = FindBranchRelatedAncestor(*this, partnerId);
  } else if (relationKind == kRelationFiles) {
    // Branch relations are looked up on projects, so for a file the search starts at its parent
    // project. Only files are compared by first version; for projects the flag stays 0.
    entityRoot = FindBranchRelatedAncestor(*this, GetFileParentId(entityId));
    partnerRoot = FindBranchRelatedAncestor(*this, GetFileParentId(partnerId));
    same = HaveSameFirstVersion(entityId, partnerId) ? 1 : 0;
  } else {
    return false;
  }
  CCoreDBUnbasedRecord existing;
  if (entityRoot == kNoneId || partnerRoot == kNoneId || GetUnbasedDataByPartner(entityId, partnerId, &existing)) {
    return false;
  }
  const QVFileTime now = Now();
  CCoreDBUnbasedRecord first;
  first.recordedTime = now;
  first.partnerBranchRootId = partnerRoot;
  first.partnerEntityId = partnerId;
  first.relationKind = relationKind;
  first.sameFirstVersionFlag = same;
  first.openFlag = 1;
  first.openFlagTime = now;
  // The first record is stored without partnerRecordId, because the second has no id yet. Adding
  // it supplies first.id, which the second record needs.
  if (AddUnbasedRecord(&first, entityId) == kNoneId) {
    return false;
  }
  CCoreDBUnbasedRecord second = first;
  second.partnerBranchRootId = entityRoot;
  second.partnerEntityId = entityId;
  second.partnerRecordId = first.id;
  if (AddUnbasedRecord(&second, partnerId) == kNoneId) {
    GetUnbasedIndex()->MarkDeleted(first.id);
    return false;
  }
  // Now that both ids exist, the first record is written again to close the link. If that fails,
  // both are marked deleted, since a one-way link would be left otherwise.
  first.partnerRecordId = second.id;
  if (!WriteUnbasedRecordOwnId(first)) {
    GetUnbasedIndex()->MarkDeleted(first.id);
    GetUnbasedIndex()->MarkDeleted(second.id);
    return false;
  }
  return true;
}

// --- replaying one project -------------------------------------------------------------------------

bool CCoreDBFileManager::CopyProjectRenames(int64_t sourceProjectId, int64_t copyProjectId, QVFileTime from,
                                            QVFileTime to) {
  CCoreDBProjectRecord source;
  CCoreDBProjectRecord copy;
  CCoreString name;
  CCoreString description;
  if (!GetProjectAndTexts(sourceProjectId, &source, &name, &description) || !GetProject(copyProjectId, &copy)) {
    return false;
  }
  // Starts at from, so without a rename in the period the change time passed on below is simply
  // the start of the period.
  QVFileTime latest = from;
  (void)CopyRenamesInPeriod(sourceProjectId, copyProjectId, from, to, &latest);
  const int64_t position = GetProjectIndex()->GetDataReference(copyProjectId);
  // The copy gets the name the source had at the end of the period, not its current one. With
  // renames from A to B at 150 and from B to C at 250, and to at 200, the copy is named B.
  if (!RenameRecord(*this, &copy, GetNameAtTime(sourceProjectId, to, name), position,
                    &CCoreDBFileManager::WriteProjectRecordAt)) {
    return false;
  }
  RaiseLatestChangeTime(copyProjectId, latest, false);
  return true;
}

bool CCoreDBFileManager::CopyFileRenames(int64_t projectId, int64_t sourceFileId, int64_t copyFileId, QVFileTime from,
                                         QVFileTime to) {
  CCoreDBFileRecord source;
  CCoreDBFileRecord copy;
  CCoreString name;
  CCoreString description;
  if (!GetFileAndTexts(sourceFileId, &source, &name, &description) || !GetFile(copyFileId, &copy)) {
    return false;
  }
  QVFileTime latest = from;
  (void)CopyRenamesInPeriod(sourceFileId, copyFileId, from, to, &latest);
  const CCoreString nameThen = GetNameAtTime(sourceFileId, to, name);
  // Set before RenameRecord, which writes the whole record, so the new name and its checksum reach
  // the data file in a single write.
  copy.nameChecksum = NameChecksum(nameThen);
  if (!RenameRecord(*this, &copy, nameThen, GetFileRecordPosition(copyFileId), &CCoreDBFileManager::WriteFileRecordAt)) {
    return false;
  }
  RaiseLatestChangeTime(projectId, latest, false);
  return true;
}

// No merge record is copied. Only the latest fitting merge time is carried over, as a change time
// of the copy: with completed merges in the second direction at 120, 180 and 230 and a window from
// 100 to 200, the result is 180. Without a fitting merge the change time is left alone.
bool CCoreDBFileManager::CopyMergeTimes(int64_t sourceProjectId, int64_t copyProjectId, QVFileTime from,
                                        QVFileTime to) {
  bool found = false;
  QVFileTime latest = 0;
  CCoreDBMergeRecord merge;
  for (const CEntityIndexEntry& entry : LiveIndexEntries(GetMergeIndex(), sourceProjectId)) {
    if (ReadMergeRecordAt(&merge, entry.position) && merge.state == kMergeStateCompleted &&
        merge.direction == kMergeDirectionSecond && InWindow(merge.secondTime, from, to)) {
      latest = found ? std::max(latest, merge.secondTime) : merge.secondTime;
      found = true;
    }
  }
  if (found) {
    RaiseLatestChangeTime(copyProjectId, latest, false);
  }
  return true;
}

// Looks at each direct subproject twice, once for its arrival in the window and once for its
// deletion, since both can fall into it. Deeper levels are left to the recursion in
// CopyProjectChanges. A failed entry makes the result false, but the remaining ones are still
// tried.
bool CCoreDBFileManager::CopySubprojectChanges(const CCoreDBCopyChangesArguments& arguments) {
  bool result = true;
  CCoreDBProjectRecord sub;
  for (const CEntityIndexEntry& entry : LiveIndexEntries(GetProjectIndex(), arguments.sourceProjectId)) {
    if (!ReadProjectRecordAt(&sub, entry.position)) {
      continue;
    }
    // The later of the two times decides. A subproject created at 50 and modified at 150 counts as
    // new for a window from 100 to 200.
    const QVFileTime t = std::max(sub.creationTime, sub.modificationTime);
    if (InWindow(t, arguments.from, arguments.to)) {
      CRecordTextReplacement nameText(GetTextDataStore());
      CRecordTextReplacement descriptionText(GetTextDataStore());
      CCoreDBProjectRecord added = sub;
      // The source record shows the state of today, the copy needs that of the copy time. A
      // subproject created at 120 and deleted at 250 must be live in a copy up to 200; a deletion
      // inside the window is replayed further down.
      added.deletedFlag = 0;
      added.versionDataFileFlag = 0;
      if (!PrepareCopiedTexts(*this, sub.nameTextId, sub.descriptionTextId, nameText, descriptionText)) {
        result = false;
        continue;
      }
      added.nameTextId = nameText.GetId();
      added.descriptionTextId = descriptionText.GetId();
      if (!AddProjectRecord(arguments.copyProjectId, &added, nullptr)) {
        result = false;
        continue;
      }
      nameText.Commit();
      descriptionText.Commit();
      (*arguments.idMap)[entry.id] = added.id;
      CCoreDBUnbasedRecord unbased;
      // A relation to the base that the source gained within the window is recorded anew for the
      // added project, with the same partner. Failing to do so does not fail the copy.
      if (GetUnbasedData(entry.id, arguments.baseProjectId, &unbased) &&
          InWindow(unbased.recordedTime, arguments.from, arguments.to)) {
        (void)RecordUnbasedRelation(added.id, unbased.partnerEntityId, kRelationProjects);
      }
      RaiseLatestChangeTime(arguments.copyProjectId, t, false);
    }
    if (sub.deletedFlag != 0 && InWindow(sub.deletionTime, arguments.from, arguments.to)) {
      const int64_t corresponding = FindCorrespondingProject(arguments.copyProjectId, entry.id);
      CCoreDBProjectRecord mark;
      if (corresponding == kNoneId || !GetProject(corresponding, &mark)) {
        continue;
      }
      // emplace keeps an id that is already mapped, so a subproject both added and deleted within
      // the window stays mapped to the record added above.
      arguments.idMap->emplace(entry.id, corresponding);
      // Only a live counterpart is marked and taken off the counts; one that is already marked
      // would otherwise be subtracted a second time.
      if (mark.deletedFlag == 0) {
        mark.deletedFlag = 1;
        mark.deletionTime = sub.deletionTime;
        mark.deletedByUserId = sub.deletedByUserId;
        if (!WriteProjectRecord(corresponding, mark)) {
          result = false;
          continue;
        }
        // As a deletion does: the whole subtree's counts leave the copy.
        if (!SubtractCountersFrom(corresponding, arguments.copyProjectId)) {
          result = false;
          continue;
        }
      }
      RaiseLatestChangeTime(arguments.copyProjectId, sub.deletionTime, false);
    }
  }
  return result;
}

// For each source file the order is arrival, deletion, renames, versions. The later steps need a
// counterpart in the copy, which may be a file that came with the base or one the first step has
// just added.
bool CCoreDBFileManager::CopyFileChanges(const CCoreDBCopyChangesArguments& arguments) {
  CCoreDBProjectRecord source;
  if (!GetProject(arguments.sourceProjectId, &source)) {
    return false;
  }
  bool result = true;
  CCoreDBFileRecord file;
  for (const CEntityIndexEntry& entry : LiveIndexEntries(GetFileIndex(), arguments.sourceProjectId)) {
    if (!ReadFileRecordAt(&file, entry.position)) {
      continue;
    }
    const QVFileTime t = GetFileEffectiveCreationTime(file);
    if (InWindow(t, arguments.from, arguments.to)) {
      CRecordTextReplacement nameText(GetTextDataStore());
      CRecordTextReplacement descriptionText(GetTextDataStore());
      CCoreDBFileRecord added = file;
      // A checkout belongs to the source file, so the new file starts without one. The deletion
      // mark is cleared too, and set again below if the deletion lies in the window.
      added.checkedOutFlag = 0;
      added.checkedOutByUserId = kNoneId;
      added.deletedFlag = 0;
      if (!PrepareCopiedTexts(*this, file.nameTextId, file.descriptionTextId, nameText, descriptionText)) {
        result = false;
        continue;
      }
      added.nameTextId = nameText.GetId();
      added.descriptionTextId = descriptionText.GetId();
      if (!AddFileRecord(&added, arguments.copyProjectId, nullptr)) {
        result = false;
        continue;
      }
      nameText.Commit();
      descriptionText.Commit();
      (*arguments.idMap)[entry.id] = added.id;
      // AddFileRecord does not count the file, so it is counted here. The file stays even if
      // counting fails, but the false result makes CopyBranch discard the whole copy.
      if (!AdjustFileCount(arguments.copyProjectId, 1, kAccumulationAdd)) {
        result = false;
      }
      RaiseLatestChangeTime(arguments.copyProjectId, t, false);
      CCoreDBUnbasedRecord unbased;
      if (GetUnbasedData(entry.id, arguments.baseProjectId, &unbased) &&
          InWindow(unbased.recordedTime, arguments.from, arguments.to)) {
        (void)RecordUnbasedRelation(added.id, unbased.partnerEntityId, kRelationFiles);
      }
    }
    // Searched by name even for a file added just above, so that new and inherited files pass
    // through the same steps below. Without a counterpart there is nothing to delete, rename or
    // give versions to.
    const int64_t corresponding = FindCorrespondingFile(arguments.copyProjectId, entry.id);
    if (corresponding == kNoneId) {
      continue;
    }
    CCoreDBFileRecord mark;
    if (file.deletedFlag != 0 && InWindow(file.deletionTime, arguments.from, arguments.to) &&
        GetFile(corresponding, &mark)) {
      arguments.idMap->emplace(entry.id, corresponding);
      mark.deletedFlag = 1;
      mark.deletionTime = file.deletionTime;
      mark.deletedByUserId = file.deletedByUserId;
      if (WriteFileRecord(corresponding, mark) && AdjustFileCount(arguments.copyProjectId, 1, kAccumulationSubtract)) {
        RaiseLatestChangeTime(arguments.copyProjectId, file.deletionTime, false);
      } else {
        result = false;
      }
    }
    // The call stands before the old result, so the short circuit cannot skip it: after an earlier
    // failure the renames and versions are still attempted, and the result stays false.
    result = CopyFileRenames(arguments.copyProjectId, entry.id, corresponding, arguments.from, arguments.to) && result;
    result = CopyFileVersions(entry.id, corresponding, source.versionDataFileNumber, arguments.copyProjectId,
                              arguments.from, arguments.to) &&
             result;
  }
  return result;
}

// Replays one project and then its subprojects. baseProjectId, the window and idMap stay the same
// through the whole recursion, while source and copy go down in step. A failed step is remembered
// and the next one still runs, but a failure within a subproject ends the replay at once.
bool CCoreDBFileManager::CopyProjectChanges(int64_t sourceProjectId, int64_t copyProjectId, int64_t baseProjectId,
                                            QVFileTime from, QVFileTime to, std::map<int64_t, int64_t>& idMap) {
  if (sourceProjectId == kNoneId || copyProjectId == kNoneId || baseProjectId == kNoneId ||
      GetProjectIndex() == nullptr) {
    return false;
  }
  bool result = true;
  CCoreList labels;
  (void)CollectLabelsInPeriod(sourceProjectId, labels, from, to);
  // Labels are made afresh through CreateLabel with their old time, kind and user, so they receive
  // ids of their own in the copy.
  for (const int64_t labelId : Int64ListValues(labels)) {
    CCoreDBLabelRecord label;
    CCoreString name;
    CCoreString description;
    result = GetLabelAndTexts(labelId, &label, &name, &description) &&
             CreateLabel(copyProjectId, name, description, label.labelKind, label.labelFlag, label.labelTime,
                         label.userId) != kNoneId &&
             result;
  }
  result = CopyProjectRenames(sourceProjectId, copyProjectId, from, to) && result;
  const CCoreDBCopyChangesArguments arguments{sourceProjectId, copyProjectId, baseProjectId, from, to, &idMap};
  result = CopySubprojectChanges(arguments) && result;
  result = CopyFileChanges(arguments) && result;
  CopyMergeTimes(sourceProjectId, copyProjectId, from, to);
  // Has to come after CopySubprojectChanges: a subproject created within the window has a
  // counterpart to descend into only once it has been added there. Children without a counterpart
  // are passed over.
  for (const CEntityIndexEntry& child : LiveIndexEntries(GetProjectIndex(), sourceProjectId)) {
    const int64_t corresponding = FindCorrespondingProject(copyProjectId, child.id);
    if (corresponding != kNoneId &&
        !CopyProjectChanges(child.id, corresponding, baseProjectId, from, to, idMap)) {
      return false;
    }
  }
  return result;
}

// Runs after the whole replay, because a move can join entities from different projects and both
// must be in idMap by then. The return value tells whether a move was recorded, not whether all
// went well; a failed write is reported through failed alone.
bool CCoreDBFileManager::CopyMoves(int64_t sourceProjectId, int64_t copyProjectId, QVFileTime from, QVFileTime to,
                                   std::map<int64_t, int64_t>& idMap, bool* failed) {
  bool recorded = false;
  CCoreDBMoveRecord move;
  // Both ends belong to the range here, whereas InWindow leaves out the start. Only firstTime is
  // tested.
  const auto inRange = [&](const CCoreDBMoveRecord& record) {
    return record.firstTime >= from && record.firstTime <= to;
  };
  for (const CEntityIndexEntry& entry : LiveIndexEntries(GetMoveIndex(), sourceProjectId)) {
    if (!ReadMoveRecordAt(&move, entry.position) || !inRange(move) || move.side != kMoveSideSecond) {
      continue;
    }
    const int64_t entity = LookUpMappedId(idMap, move.entityId);
    const int64_t other = LookUpMappedId(idMap, move.otherEntityId);
    // A move is recorded only if both its ends are mapped; otherwise one end would name an entity
    // outside the copy.
    if (entity != kNoneId && other != kNoneId) {
      recorded = RecordProjectMove(other, entity, move.firstTime, move.secondTime, move.userId) || recorded;
    }
  }
  for (const CEntityIndexEntry& file : LiveIndexEntries(GetFileIndex(), sourceProjectId)) {
    for (const CEntityIndexEntry& entry : LiveIndexEntries(GetMoveIndex(), file.id)) {
      if (!ReadMoveRecordAt(&move, entry.position) || !inRange(move)) {
        continue;
      }
      const int64_t entity = LookUpMappedId(idMap, move.entityId);
      const int64_t other = LookUpMappedId(idMap, move.otherEntityId);
      if (entity != kNoneId && other != kNoneId) {
        // With both ends mapped, only the record for this one side leads to a new move. A record
        // for another side is passed over, so that it does not produce a second one.
        if (move.side == kMoveSideSecond) {
          recorded = RecordFileMove(other, entity, move.firstTime, move.secondTime, move.userId) || recorded;
        }
        continue;
      }
      // Just one end is known in the copy, so no move can be recorded. Its time is kept on that
      // file instead: as the deletion time if the file is marked deleted, otherwise as the
      // creation time. With neither end mapped nothing happens.
      const int64_t stamped = entity != kNoneId ? entity : other;
      CCoreDBFileRecord record;
      if (stamped != kNoneId && GetFile(stamped, &record)) {
        (record.deletedFlag != 0 ? record.deletionTime : record.creationTime) = move.firstTime;
        if (!WriteFileRecord(stamped, record) && failed != nullptr) {
          *failed = true;
        }
      }
    }
  }
  for (const CEntityIndexEntry& child : LiveIndexEntries(GetProjectIndex(), sourceProjectId)) {
    const int64_t corresponding = FindCorrespondingProject(copyProjectId, child.id);
    if (corresponding != kNoneId) {
      recorded = CopyMoves(child.id, corresponding, from, to, idMap, failed) || recorded;
    }
  }
  return recorded;
}

// --- the copy as a whole ---------------------------------------------------------------------------

bool CCoreDBFileManager::CopyBranch(CCoreCopyBranchParameters* parameters) {
  // The copy is made in stages: create a branch of the base, set its times back, replay the
  // source's changes, then restore the given name. Until CreateBranch succeeds a plain false is
  // enough; after that a failure has to go through giveUp.
  if (parameters->sourceProjectId == kNoneId || GetDatabase() == nullptr || parameters->labelName.IsEmpty()) {
    return false;
  }
  const QVFileTime now = Now();
  const int64_t sourceId = parameters->sourceProjectId;
  CCoreDBProjectRecord source;
  CCoreDBBranchRecord sourceBranch;
  int64_t sourceBranchId = kNoneId;
  if (!IsBranch(sourceId) || !GetProject(sourceId, &source) ||
      !FindBranchSideRecord(sourceId, &sourceBranch, &sourceBranchId)) {
    return false;
  }
  // The source's own branch record names the project it was branched from. That project, not the
  // source, is what gets branched again.
  const int64_t baseId = sourceBranch.otherProjectId;
  CCoreCreateBranchParameters create;
  create.sourceProjectId = baseId;
  create.targetParentId = parameters->targetParentId;
  create.name = parameters->name;
  create.description = parameters->description;
  create.labelName = parameters->labelName;
  create.labelDescription = parameters->labelDescription;
  create.kind = parameters->kind;
  create.userId = parameters->userId;
  create.branchPointLabelId = kNoneId;
  // Taking the source's branch time gives both branches the same starting contents, which the
  // replay builds on; another time would have it add or miss changes.
  create.branchTime = sourceBranch.branchTime;
  if (!CreateBranch(&create)) {
    return false;
  }
  const int64_t copyId = create.newProjectId;
  parameters->newProjectId = copyId;
  // The facade noted the copied projects in the inner record; the caller
  // reads them from its own.
  for (size_t i = 0; i < create.GetSelectedIds().size(); ++i) {
    parameters->AddSelectedEntry(create.GetSelectedIds()[i], create.GetSelectedValues()[i]);
  }
  // Removes the half-made branch and clears newProjectId, so the caller is not left with the id of
  // a deleted project. It returns false to let each failing step end with a single statement.
  const auto giveUp = [&] {
    (void)DeleteProject(copyId, true, parameters->userId, true, nullptr);
    parameters->newProjectId = kNoneId;
    return false;
  };

  CCoreDBBranchRecord copyBranch;
  int64_t copyBranchId = kNoneId;
  if (FindBranchSideRecord(copyId, &copyBranch, &copyBranchId)) {
    CCoreDBLabelRecord startLabel;
    CCoreString labelName;
    CCoreString labelDescription;
    if (!GetLabelAndTexts(copyBranch.startLabelId, &startLabel, &labelName, &labelDescription)) {
      return giveUp();
    }
    // The start time is held both in the label and in the branch record, so the two are changed
    // together.
    startLabel.labelTime = sourceBranch.startTime;
    copyBranch.startTime = sourceBranch.startTime;
    if (!WriteLabelRecord(copyBranch.startLabelId, startLabel) || !WriteBranchRecord(copyBranchId, copyBranch)) {
      return giveUp();
    }
  }
  // A project made by this function has hiddenFlag set and its creationTime set back, so when a
  // copy is copied again, the project's own time marks where its history begins. Otherwise the
  // creation time of the branch record does.
  const QVFileTime from = source.hiddenFlag != 0 ? source.creationTime : sourceBranch.creationTime;
  if (!SetTreeModificationTime(copyId, from)) {
    return giveUp();
  }
  // CreateBranch has only just made these projects. They all get the start of the period as
  // creation, modification and latest change time, so that the replay can raise the change times
  // from there. It must therefore be done before the replay, whose own times it would overwrite.
  for (const int64_t id : LiveProjectTreeIds(GetProjectIndex(), copyId)) {
    CCoreDBProjectRecord project;
    if (!GetProject(id, &project)) {
      return giveUp();
    }
    project.creationTime = from;
    project.modificationTime = from;
    if (!WriteProjectRecord(id, project) || !GetAccumulationStore()->SetLatestChangeTime(id, from)) {
      return giveUp();
    }
  }
  if (!SetBranchRecordCreationTime(copyId, from)) {
    return giveUp();
  }
  CCoreDBProjectRecord copy;
  CCoreString givenName;
  CCoreString givenDescription;
  if (!GetProjectAndTexts(copyId, &copy, &givenName, &givenDescription)) {
    return giveUp();
  }
  // As creationTime now holds the backdated time, the real moment of copying is kept in
  // furtherTime, and the user who copied in branchedByUserId.
  copy.furtherTime = now;
  copy.hiddenFlag = 1;
  copy.branchedByUserId = parameters->userId;
  // A workspace belongs to the user who makes the copy; for other kinds the user of the source
  // branch remains the owner.
  copy.ownerUserId = parameters->kind == kProjectTypeWorkspace ? parameters->userId : sourceBranch.userId;
  if (!WriteProjectRecord(copyId, copy)) {
    return giveUp();
  }

  std::map<int64_t, int64_t> idMap;
  // Fills idMap, which CopyMoves reads, so the two calls cannot change places.
  const bool replayed = CopyProjectChanges(sourceId, copyId, baseId, from, parameters->copyTime, idMap);
  bool movesFailed = false;
  CopyMoves(sourceId, copyId, from, parameters->copyTime, idMap, &movesFailed);
  idMap.clear();
  // The replay gave the top the source's name; it bears the one it was made with.
  if (!replayed || movesFailed || !GetProject(copyId, &copy) ||
      !RenameRecord(*this, &copy, givenName, GetProjectIndex()->GetDataReference(copyId),
                    &CCoreDBFileManager::WriteProjectRecordAt)) {
    // The replay carries on past many failures, but its result is all or nothing: one failed step,
    // or a top project that cannot get its name back, discards the whole copy.
    return giveUp();
  }
  return true;
}
