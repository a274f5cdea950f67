// Renames of projects and files, the project-wide find-and-replace over
// names, and the recording of change-set activities.
#include "storage/CoreDBFileManager.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "filemanager/EntityIndexListing.h"
#include "filemanager/FileManagerRecordSupport.h"
#include "foundation/CoreTime.h"
#include "foundation/EntityId.h"

namespace {

// Stored in a rename record's entityKind.
constexpr int32_t kRenamedProject = 1;
constexpr int32_t kRenamedFile = 2;

// The name as narrow text, for the narrow replace.
std::string NarrowCopy(const CCoreString& text) {
  if (text.IsEmpty()) {
    return std::string();
  }
  // The buffer is taken from a local copy, so the caller's string stays as it is.
  CCoreString copy(text);
  return std::string(copy.GetBuffer());
}

// A rename record for the entity holding a new copy of oldName; its id, or
// none with nothing left behind. An old name that cannot be stored refuses
// the rename: the record would lose the name it exists to keep.
int64_t AddRenameWithOldName(CCoreDBFileManager& manager, int64_t entityId, int32_t entityKind,
                             const CCoreString& oldName, QVFileTime now, int64_t userId) {
  CCoreDBRenameRecord rename;
  rename.userId = userId;
  rename.renameTime = now;
  rename.entityId = entityId;
  rename.entityKind = entityKind;
  // An empty old name is allowed: no text is stored and the rename record is added without one.
  // Otherwise the text comes first, since the record must carry its id.
  if (!oldName.IsEmpty() && !manager.AddText(oldName, &rename.oldNameTextId)) {
    return kNoneId;
  }
  const int64_t renameId = manager.AddRenameRecord(&rename, entityId);
  if (renameId == kNoneId && rename.oldNameTextId != kNoneId) {
    (void)manager.RemoveText(rename.oldNameTextId);
  }
  return renameId;
}

// The merge record behind an index entry, deleted or not.
bool ReadMergeById(CCoreDBFileManager& manager, int64_t mergeId, CCoreDBMergeRecord* record) {
  // The index entry only leads to the record: dataReference is the position that ReadMergeRecordAt
  // reads from.
  const CMergeDataIndexFileManager* merges = manager.GetMergeIndex();
  const CCoreDBIndexRecord* entry = mergeId == kNoneId || merges == nullptr ? nullptr : merges->FindRecord(mergeId);
  return entry != nullptr && manager.ReadMergeRecordAt(record, entry->dataReference);
}

// A new text for an activity field; none for an empty text or when it
// cannot be stored.
int64_t StoreActivityText(CCoreDBFileManager& manager, const CCoreString& text) {
  // Failure and an empty text look the same to the caller, so an activity is still written when
  // one of its texts is missing.
  int64_t textId = kNoneId;
  if (text.IsEmpty() || !manager.AddText(text, &textId)) {
    return kNoneId;
  }
  return textId;
}

// The settings of one RenameInProjectTree call, shared unchanged by all levels of the walk.
// renamed and refused point at the caller's counters, so the struct must not outlive that call.
struct CTreeRename {
  std::string search;
  std::string replacement;
  bool ignoreCase = false;
  int64_t userId = kNoneId;
  int32_t* renamed = nullptr;
  int32_t* refused = nullptr;
  // Empty: every project may be renamed in.
  std::function<bool(int64_t)> mayRename;
};

// What a name becomes; false when the search text does not occur in it
// (or it is empty), which counts neither way.
bool ReplaceInName(const CTreeRename& rename, const CCoreString& oldName, CCoreString* newName) {
  *newName = oldName;
  if (oldName.IsEmpty()) {
    return false;
  }
  newName->ToNarrow();
  return newName->ReplaceText(rename.search.c_str(), rename.replacement.c_str(), rename.ignoreCase);
}

// RenameInProjectTree's walk; visited keeps a damaged index whose projects
// form a circle from recursing for ever.
bool RenameTree(CCoreDBFileManager& manager, int64_t projectId, const CTreeRename& rename,
                std::set<int64_t>& visited) {
  CCoreDBProjectRecord project;
  // insert reports whether the id was new. A project met a second time, or one that cannot be
  // read, ends this branch without touching the counters.
  if (!visited.insert(projectId).second || !manager.GetProject(projectId, &project)) {
    return false;
  }
  bool result = false;
  // A project the caller may not rename in keeps its names; each that
  // would change counts as refused.
  const bool allowed = !rename.mayRename || rename.mayRename(projectId);
  CCoreString oldName;
  CCoreString newName;
  (void)manager.GetText(project.nameTextId, &oldName);
  // The comparison with oldName is needed because replacing a text by itself counts as a hit but
  // changes nothing. ReplaceInName starts from oldName each time, so the repeated call in the next
  // branch cannot replace twice.
  if (ReplaceInName(rename, oldName, &newName) && newName != oldName && !allowed) {
    ++*rename.refused;
  } else if (ReplaceInName(rename, oldName, &newName) && newName != oldName) {
    // FindSubprojectByName under none searches the root projects; the
    // project itself is found too, so a change of case alone is refused.
    if (newName.IsEmpty() || manager.FindSubprojectByName(manager.GetProjectParentId(projectId), newName) != kNoneId ||
        !manager.RenameProject(projectId, newName, rename.userId)) {
      ++*rename.refused;
    } else {
      ++*rename.renamed;
      result = true;
    }
  }

  CCoreDBFileRecord file;
  // Files are renamed one after another and checked against the names as they are at that moment,
  // so order matters. Replacing "1" by "12" with files "1" and "12", "1" is refused while "12"
  // still exists, but succeeds if "12" became "122" first.
  for (const CEntityIndexEntry& entry : LiveIndexEntries(manager.GetFileIndex(), projectId)) {
    if (!manager.ReadFileRecordAt(&file, entry.position)) {
      continue;
    }
    (void)manager.GetText(file.nameTextId, &oldName);
    if (!ReplaceInName(rename, oldName, &newName) || newName == oldName) {
      continue;
    }
    // An empty result, a name already taken in the project and a failed rename all count as one
    // refusal. The walk goes on with the next file.
    if (!allowed || newName.IsEmpty() || manager.FindFileByName(projectId, newName) != kNoneId ||
        !manager.RenameFile(projectId, entry.id, newName, rename.userId)) {
      ++*rename.refused;
    } else {
      ++*rename.renamed;
      result = true;
    }
  }

  for (const CEntityIndexEntry& entry : LiveIndexEntries(manager.GetProjectIndex(), projectId)) {
    // The recursive call stands on the left of the or on purpose: with result first, a single
    // success would skip all remaining subprojects.
    result = RenameTree(manager, entry.id, rename, visited) || result;
  }
  return result;
}

}  // namespace

// --- renames --------------------------------------------------------------------------------------

bool CCoreDBFileManager::RenameProject(int64_t projectId, const CCoreString& newName, int64_t userId) {
  CCoreDBProjectRecord project;
  if (projectId == kNoneId || GetProjectIndex() == nullptr || !GetProject(projectId, &project)) {
    return false;
  }
  // Read once, so that the rename record and the latest change time agree.
  const QVFileTime now = PlatformGetClock().GetSystemFileTime();
  CCoreString currentName;
  CCoreString description;
  (void)GetText(project.nameTextId, &currentName);
  (void)GetText(project.descriptionTextId, &description);
  // Renaming to the current name succeeds without writing a record, a change time or an activity.
  // This comes before the check for an empty name.
  if (!(currentName != newName)) {
    return true;
  }
  // Without the text store the new name could not be kept.
  if (newName.IsEmpty() || GetTextDataStore() == nullptr) {
    return false;
  }
  // The old name is saved before the project record is overwritten, and the id of the rename
  // record is needed for the activity below. The unchanged description is passed along because the
  // write takes both texts.
  const int64_t renameId = AddRenameWithOldName(*this, projectId, kRenamedProject, currentName, now, userId);
  if (renameId == kNoneId || !WriteProjectRecordAndTexts(&project, projectId, newName, description)) {
    return false;
  }
  RaiseLatestChangeTime(projectId, now, false);
  // The path is asked for after the write, when the project already has its new name. A failure to
  // record the activity does not undo the rename.
  if (HasSelectedChangeSet()) {
    (void)RecordChangeSetActivity(kActivityKindProjectRenamed, renameId, projectId, GetProjectPath(projectId));
  }
  return true;
}

bool CCoreDBFileManager::RenameFile(int64_t projectId, int64_t fileId, const CCoreString& newName, int64_t userId) {
  const CFileIndexFileManager* files = GetFileIndex();
  if (projectId == kNoneId || fileId == kNoneId || GetProjectIndex() == nullptr || files == nullptr) {
    return false;
  }
  const CCoreDBIndexRecord* entry = files->FindRecord(fileId);
  CCoreDBFileRecord file;
  // The project serves the path and the change time: it must be the file's.
  if (entry == nullptr || files->IsDeleted(entry) || entry->parentId != projectId ||
      !ReadFileRecordAt(&file, entry->dataReference)) {
    return false;
  }
  // Taken out of the index entry before any record or text is added, so entry is not used after
  // that.
  const int64_t position = entry->dataReference;
  const QVFileTime now = PlatformGetClock().GetSystemFileTime();
  CCoreString currentName;
  (void)GetText(file.nameTextId, &currentName);
  if (!(currentName != newName)) {
    return true;
  }
  if (newName.IsEmpty() || GetTextDataStore() == nullptr) {
    return false;
  }
  const int64_t renameId = AddRenameWithOldName(*this, fileId, kRenamedFile, currentName, now, userId);
  if (renameId == kNoneId) {
    return false;
  }
  // Prepare stores the new name and GetId gives the id for the record. Commit follows only once
  // the file record naming that text has been written; the earlier returns leave the replacement
  // uncommitted.
  CRecordTextReplacement nameText(GetTextDataStore());
  if (!nameText.Prepare(newName, file.nameTextId)) {
    return false;
  }
  file.nameTextId = nameText.GetId();
  // The checksum belongs to the name, so it has to change in the same write as nameTextId.
  file.nameChecksum = NameChecksum(newName);
  if (!WriteFileRecordAt(file, position)) {
    return false;
  }
  nameText.Commit();
  RaiseLatestChangeTime(projectId, now, false);
  if (HasSelectedChangeSet()) {
    (void)RecordChangeSetActivity(kActivityKindFileRenamed, renameId, fileId, GetFilePath(projectId, fileId));
  }
  return true;
}

// Replaces searchText in the names of the project, its files and everything below. The counters
// are added to, not reset, so the caller sets their start values. The result is false when nothing
// was renamed, even if refusedCount went up.
bool CCoreDBFileManager::RenameInProjectTree(int64_t projectId, const CCoreString& searchText,
                                             const CCoreString& replacementText, bool ignoreCase,
                                             int32_t& renamedCount, int32_t& refusedCount, int64_t userId,
                                             const std::function<bool(int64_t)>& mayRenameIn) {
  if (projectId == kNoneId || GetProjectIndex() == nullptr || GetFileIndex() == nullptr) {
    return false;
  }
  CTreeRename rename;
  rename.search = NarrowCopy(searchText);
  rename.replacement = NarrowCopy(replacementText);
  rename.ignoreCase = ignoreCase;
  rename.userId = userId;
  rename.renamed = &renamedCount;
  rename.refused = &refusedCount;
  rename.mayRename = mayRenameIn;
  std::set<int64_t> visited;
  return RenameTree(*this, projectId, rename, visited);
}

// Finds another project beside projectId whose name equals name without regard to case. The
// project itself is left out, unlike in FindSubprojectByName, so a mere change of case finds no
// clash with itself. The first match in candidate order is returned.
int64_t CCoreDBFileManager::FindSiblingByName(int64_t projectId, const CCoreString& name) {
  const CProjectIndexFileManager* projects = GetProjectIndex();
  if (projectId == kNoneId || projects == nullptr) {
    return kNoneId;
  }
  const int64_t parentId = GetProjectParentId(projectId);
  CCoreList candidates;
  candidates.UseInt64Values();
  // A project without a parent is a root project, and its siblings are the other root projects.
  if (parentId == kNoneId) {
    (void)CollectRootProjectIds(candidates);
  } else {
    projects->CollectLiveChildIds(parentId, candidates);
  }
  std::vector<int64_t> ids;
  for (void* payload = candidates.IterFirst(); payload != nullptr; payload = candidates.IterNext()) {
    ids.push_back(*static_cast<const int64_t*>(payload));
  }
  candidates.IterEnd();

  CCoreString wanted(name);
  CCoreDBProjectRecord record;
  for (const int64_t id : ids) {
    const CCoreDBIndexRecord* entry = id == projectId ? nullptr : projects->FindRecord(id);
    if (entry == nullptr || projects->IsDeleted(entry) || !ReadProjectRecordAt(&record, entry->dataReference)) {
      continue;
    }
    CCoreString candidateName;
    (void)GetText(record.nameTextId, &candidateName);
    if (candidateName.CompareNoCase(wanted) == 0) {
      return id;
    }
  }
  return kNoneId;
}

// --- change-set activities ------------------------------------------------------------------------

int64_t CCoreDBFileManager::RecordChangeSetActivity(int32_t kind, int64_t entityId, int64_t secondId,
                                                    const CCoreString& text) {
  CCoreDBChangeSetDataManager* changeSets = GetChangeSetStore();
  int64_t changeSetId = kNoneId;
  int64_t activityId = kNoneId;
  if (changeSets == nullptr || GetDatabase() == nullptr || !GetSelectedChangeSetIds(&changeSetId, &activityId)) {
    return kNoneId;
  }
  // A selected activity becomes the parent of the new one; otherwise the change set is. With
  // change set 7 and no activity, the call passes 0 and 7; with activity 12 selected, it passes 1
  // and 12.
  const bool nested = activityId != kNoneId;
  const CCoreString copy(text);
  return changeSets->RecordActivity(nested ? 1 : 0, nested ? activityId : changeSetId, kind, entityId, secondId,
                                    copy, GetRequestingUserId());
}

bool CCoreDBFileManager::RecordProjectActivity(int64_t projectId, int32_t kind, const CCoreString& text,
                                               int64_t* activityId) {
  *activityId = kNoneId;
  // Checked here first, so that the parent is not looked up when nothing can be recorded.
  if (projectId == kNoneId || GetProjectIndex() == nullptr || GetDatabase() == nullptr || !HasSelectedChangeSet()) {
    return false;
  }
  *activityId = RecordChangeSetActivity(kind, projectId, GetProjectParentId(projectId), text);
  return *activityId != kNoneId;
}

void CCoreDBFileManager::RecordProjectPathActivity(const CCoreDBProjectRecord& project, int64_t parentId,
                                                   int32_t kind) {
  if (GetDatabase() == nullptr || !HasSelectedChangeSet()) {
    return;
  }
  // A project without a parent is recorded with the database name in place of a path. parentId is
  // taken from the caller and not looked up.
  const CCoreString text = parentId == kNoneId ? GetDatabaseName() : GetProjectPath(project.id);
  (void)RecordChangeSetActivity(kind, project.id, parentId, text);
}

void CCoreDBFileManager::RecordFileActivity(int64_t fileId, int64_t projectId, int32_t kind) {
  if (GetDatabase() == nullptr || !HasSelectedChangeSet()) {
    return;
  }
  (void)RecordChangeSetActivity(kind, fileId, projectId, GetFilePath(projectId, fileId));
}

// Works in two steps: it records a plain activity and then, for a merge, reads it back and adds
// the partner's details. Once the first step succeeded the result is true, whatever happens in the
// second.
bool CCoreDBFileManager::RecordMergeActivity(int64_t projectId, int32_t kind, int64_t mergeRecordId,
                                             int64_t* activityId) {
  *activityId = kNoneId;
  if (GetProjectIndex() == nullptr || GetDatabase() == nullptr || !HasSelectedChangeSet()) {
    return false;
  }
  const int64_t recorded = RecordChangeSetActivity(kind, mergeRecordId, projectId, GetProjectText(projectId));
  if (recorded == kNoneId) {
    return false;
  }
  *activityId = recorded;
  CCoreDBChangeSetActivityRecord activity;
  CCoreDBMergeRecord merge;
  CCoreDBProjectRecord partner;
  // The change-set store needs no null check here: RecordChangeSetActivity returns none without
  // it, and that case has already left the function.
  if (kind != kActivityKindMerge || !GetChangeSetStore()->ReadActivity(&activity, recorded) ||
      !ReadMergeById(*this, mergeRecordId, &merge) || !GetProject(merge.partnerProjectId, &partner)) {
    return true;
  }
  activity.partnerType = partner.projectType;
  activity.mergeKind = merge.mergeKind;
  activity.startTime = merge.startTime;
  activity.secondTime = merge.secondTime;
  activity.secondUserId = merge.userId;
  activity.mergeProjectId = projectId;
  activity.partnerPathTextId = StoreActivityText(*this, GetProjectPath(merge.partnerProjectId));
  activity.firstLabelTextId = StoreActivityText(*this, GetLabelName(merge.secondLabelId));
  activity.secondLabelTextId = StoreActivityText(*this, GetLabelName(merge.firstLabelId));
  if (!GetChangeSetStore()->WriteActivity(activity)) {
    // The activity stays as recorded; the texts meant for it would be orphans.
    for (const int64_t textId : {activity.partnerPathTextId, activity.firstLabelTextId, activity.secondLabelTextId}) {
      // Fields whose text was empty or could not be stored hold none and have nothing to remove.
      if (textId != kNoneId) {
        (void)RemoveText(textId);
      }
    }
  }
  return true;
}
