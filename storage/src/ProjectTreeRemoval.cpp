/*
 * Deletes a file or a whole project subtree from the database, together with the records that hang
 * on it: versions, renames, moves, labels, branches, merges, counters, texts and activity
 * references. RemoveProjectTreeForGood walks the projects from the bottom up and calls
 * RemoveFileForGood for the files of each. Dependent records go before the record that owns them,
 * since that record holds the ids needed to find them. Failures in dependent steps do not stop the
 * work; the result tells whether the requested file's or project's own index record was marked
 * deleted.
 */
#include "ProjectTreeRemoval.h"

#include <vector>

#include "EntityIndexListing.h"
#include "foundation/EntityId.h"

namespace {

// A record without a text holds kNoneId, which must not be passed on as a text to remove.
void RemoveTextIfSet(CCoreDBFileManager& manager, int64_t textId) {
  if (textId != kNoneId) {
    (void)manager.RemoveText(textId);
  }
}

void RemoveRenames(CCoreDBFileManager& manager, int64_t entityId) {
  CCoreDBRenameRecord rename;
  for (const CEntityIndexEntry& entry : LiveIndexEntries(manager.GetRenameIndex(), entityId)) {
    // The old name's text id is stored in the rename record, so it is read before the record is
    // marked. An unreadable record is still marked, but its text stays.
    if (manager.ReadRenameRecordAt(&rename, entry.position)) {
      RemoveTextIfSet(manager, rename.oldNameTextId);
    }
    (void)manager.GetRenameIndex()->MarkDeleted(entry.id);
  }
}

// A move is kept as two records that name each other. Both go, with the activity references to
// each, so that the other side is not left pointing at a deleted record.
void RemoveMoves(CCoreDBFileManager& manager, int64_t entityId) {
  CCoreDBMoveRecord move;
  for (const CEntityIndexEntry& entry : LiveIndexEntries(manager.GetMoveIndex(), entityId)) {
    if (manager.ReadMoveRecordAt(&move, entry.position) && move.partnerRecordId != kNoneId) {
      (void)manager.GetMoveIndex()->MarkDeleted(move.partnerRecordId);
      (void)manager.RemoveActivityReferences(move.partnerRecordId);
    }
    (void)manager.GetMoveIndex()->MarkDeleted(entry.id);
    (void)manager.RemoveActivityReferences(entry.id);
  }
}

void RemoveLabels(CCoreDBFileManager& manager, int64_t entityId) {
  for (const CEntityIndexEntry& entry : LiveIndexEntries(manager.GetLabelIndex(), entityId)) {
    (void)manager.DeleteLabel(entry.id, entityId);
  }
}

// Both records of each branch of the project, with their start labels.
void RemoveBranches(CCoreDBFileManager& manager, int64_t projectId) {
  CCoreDBBranchRecord branch;
  CCoreDBBranchRecord partner;
  for (const CEntityIndexEntry& entry : LiveIndexEntries(manager.GetBranchIndex(), projectId)) {
    if (!manager.ReadBranchRecordAt(&branch, entry.position)) {
      (void)manager.GetBranchIndex()->MarkDeleted(entry.id);
      continue;
    }
    for (const CEntityIndexEntry& other : LiveIndexEntries(manager.GetBranchIndex(), branch.otherProjectId)) {
      // The partner is the other project's branch record that points back at this one. The search
      // stops at the first match, so each record of this project takes at most one partner with
      // it.
      if (manager.ReadBranchRecordAt(&partner, other.position) && partner.otherProjectId == projectId) {
        if (partner.startLabelId != kNoneId) {
          (void)manager.DeleteLabel(partner.startLabelId, branch.otherProjectId);
        }
        (void)manager.GetBranchIndex()->MarkDeleted(other.id);
        break;
      }
    }
    if (branch.startLabelId != kNoneId) {
      (void)manager.DeleteLabel(branch.startLabelId, projectId);
    }
    (void)manager.GetBranchIndex()->MarkDeleted(entry.id);
  }
}

}  // namespace

// The number counts only while the flag is set: number 12 with flag 0 gives -1, with flag 1 it
// gives 12. This keeps a project from deleting a version data file it does not own.
int32_t OwnedVersionDataFileNumber(const CCoreDBProjectRecord& project) {
  return project.versionDataFileFlag != 0 ? project.versionDataFileNumber : -1;
}

bool RemoveFileForGood(CCoreDBFileManager& manager, int64_t fileId, int32_t projectNumber) {
  if (fileId == kNoneId || manager.GetFileIndex() == nullptr || manager.GetFileVersionIndex() == nullptr) {
    return false;
  }
  // Versions go first and need the project's version data file number, which is -1 when the
  // project owns none.
  for (const CEntityIndexEntry& version : LiveIndexEntries(manager.GetFileVersionIndex(), fileId)) {
    (void)manager.RemoveFileVersion(projectNumber, version.id);
  }
  RemoveRenames(manager, fileId);
  RemoveMoves(manager, fileId);
  RemoveLabels(manager, fileId);
  (void)manager.DeleteUnbasedRelationsOf(fileId);
  CCoreDBFileRecord file;
  const int64_t position = manager.GetFileRecordPosition(fileId);
  if (position != kNoneId && manager.ReadFileRecordAt(&file, position)) {
    RemoveTextIfSet(manager, file.nameTextId);
    RemoveTextIfSet(manager, file.descriptionTextId);
  }
  const bool removed = manager.GetFileIndex()->MarkDeleted(fileId);
  (void)manager.RemoveActivityReferences(fileId);
  return removed;
}

bool RemoveProjectTreeForGood(CCoreDBFileManager& manager, int64_t projectId, bool adjustCounters) {
  if (projectId == kNoneId || manager.GetProjectIndex() == nullptr) {
    return false;
  }
  const int64_t parentId = manager.GetProjectParentId(projectId);
  // The subtraction comes before the loop, because the loop removes the counters of the projects
  // in the tree.
  if (adjustCounters && parentId != kNoneId) {
    (void)manager.SubtractCountersFrom(projectId, parentId);
  }
  // The tree is listed before anything is marked and then walked backwards: for 10, 11, 12 the
  // order is 12, 11, 10.
  std::vector<int64_t> tree = LiveProjectTreeIds(manager.GetProjectIndex(), projectId);
  bool removed = false;
  // Children first, so that a project never outlives the records below it.
  for (auto id = tree.rbegin(); id != tree.rend(); ++id) {
    CCoreDBProjectRecord project;
    const bool readable = manager.GetProject(*id, &project);
    // An unreadable project gives -1: its files and index records are still removed, but no
    // version data file is deleted for it.
    const int32_t number = readable ? OwnedVersionDataFileNumber(project) : -1;
    for (const CEntityIndexEntry& file : LiveIndexEntries(manager.GetFileIndex(), *id)) {
      (void)RemoveFileForGood(manager, file.id, number);
    }
    RemoveLabels(manager, *id);
    RemoveRenames(manager, *id);
    RemoveMoves(manager, *id);
    RemoveBranches(manager, *id);
    for (const CEntityIndexEntry& merge : LiveIndexEntries(manager.GetMergeIndex(), *id)) {
      (void)manager.GetMergeIndex()->MarkDeleted(merge.id);
    }
    (void)manager.DeleteUnbasedRelationsOf(*id);
    (void)manager.RemoveProjectCounters(*id);
    // Deleted only after the files above, whose versions were removed using this same number.
    if (number != -1) {
      (void)manager.DeleteVersionDataFile(number);
    }
    if (readable) {
      RemoveTextIfSet(manager, project.nameTextId);
      RemoveTextIfSet(manager, project.descriptionTextId);
    }
    const bool marked = manager.GetProjectIndex()->MarkDeleted(*id);
    // Failures to mark projects further down do not change the result.
    if (*id == projectId) {
      removed = marked;
    }
    (void)manager.RemoveActivityReferencesTo(*id);
    (void)manager.RemoveActivityReferences(*id);
  }
  return removed;
}
