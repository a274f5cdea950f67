// Labels of the entity file manager: creating, editing and deleting them,
// the labels a project shows, and where a new label's time falls.
#include "foundation/ProjectKinds.h"
#include "storage/CoreDBFileManager.h"

#include <cstdint>
#include <set>
#include <vector>

#include "filemanager/EntityIndexListing.h"
#include "filemanager/FileManagerRecordSupport.h"
#include "foundation/EntityId.h"

namespace {

// Values of labelFlag. IsLabelFlagSet answers true for 1 only, while labels carrying 0 are the
// ones compared when a project's list is joined with its parent's.
constexpr uint8_t kLabelFlagOrdinary = 1;
constexpr uint8_t kLabelFlagKept = 0;

// The label behind a live index entry, and where it lies.
bool ReadLiveLabel(CCoreDBFileManager& manager, int64_t labelId, CCoreDBLabelRecord* record, int64_t* position) {
  *record = CCoreDBLabelRecord();
  *position = kNoneId;
  const CLabelIndexFileManager* labels = manager.GetLabelIndex();
  if (labelId == kNoneId || labels == nullptr) {
    return false;
  }
  // Finding the entry is not enough: one marked deleted, or one whose record cannot be read,
  // counts as no label, and the caller gets a blank record with position kNoneId.
  const CCoreDBIndexRecord* entry = labels->FindRecord(labelId);
  if (entry == nullptr || labels->IsDeleted(entry) || !manager.ReadLabelRecordAt(record, entry->dataReference)) {
    *record = CCoreDBLabelRecord();
    return false;
  }
  *position = entry->dataReference;
  return true;
}

// A time inside a move's window (first, second] falls back to its start.
QVFileTime OutOfMoves(CCoreDBFileManager& manager, int64_t entityId, QVFileTime time) {
  CCoreDBMoveRecord move;
  // Each window is tested against the time as lowered so far: with windows (10, 20] and then (5,
  // 10], a time of 15 becomes 10 and then 5. A time equal to a window's start is outside it and
  // stays.
  for (const CEntityIndexEntry& entry : LiveIndexEntries(manager.GetMoveIndex(), entityId)) {
    if (manager.ReadMoveRecordAt(&move, entry.position) && time > move.firstTime && time <= move.secondTime) {
      time = move.firstTime;
    }
  }
  return time;
}

// GetLabelTime's walk; visited keeps a damaged index whose projects form a
// circle from recursing for ever.
QVFileTime PlaceLabelTime(CCoreDBFileManager& manager, int64_t projectId, QVFileTime time, bool clamp,
                          std::set<int64_t>& visited) {
  if (projectId == kNoneId || manager.GetProjectIndex() == nullptr || !visited.insert(projectId).second) {
    return time;
  }
  CCoreDBProjectRecord project;
  // Only the project asked for can raise the time. The recursion below passes false for clamp, so
  // subprojects can only lower it.
  if (clamp && manager.GetProject(projectId, &project)) {
    if (time < project.creationTime) {
      time = project.creationTime;
    }
    if (time < project.modificationTime) {
      time = project.modificationTime;
    }
  }
  time = OutOfMoves(manager, projectId, time);

  CCoreDBMergeRecord merge;
  for (const CEntityIndexEntry& entry : LiveIndexEntries(manager.GetMergeIndex(), projectId)) {
    if (!manager.ReadMergeRecordAt(&merge, entry.position)) {
      continue;
    }
    // A merge in progress has no end yet: everything after its start is inside.
    const bool inside = merge.state != kMergeStateCompleted
                            ? time > merge.startTime
                            : time > merge.startTime && time <= merge.secondTime;
    // For a completed merge from 100 to 200, times 101 to 200 become 100, while 100 and 201 stay
    // as they are.
    if (inside) {
      time = merge.startTime;
    }
  }

  CCoreDBFileRecord file;
  CCoreDBFileVersionRecord firstVersion;
  for (const CEntityIndexEntry& entry : LiveIndexEntries(manager.GetFileIndex(), projectId)) {
    if (!manager.ReadFileRecordAt(&file, entry.position)) {
      continue;
    }
    // Between its creation and its first version a file has no content to show, so a label may not
    // fall there. With creation at 10 and the first version at 14, a time of 12 becomes 10 and 14
    // stays.
    if (time > file.creationTime && manager.ReadFirstFileVersion(entry.id, &firstVersion) &&
        time < firstVersion.versionTime) {
      time = file.creationTime;
    }
    time = OutOfMoves(manager, entry.id, time);
  }

  // The time lowered so far is handed down the tree and back, so the result takes in the moves,
  // merges and files of every live subproject reached.
  for (const CEntityIndexEntry& entry : LiveIndexEntries(manager.GetProjectIndex(), projectId)) {
    time = PlaceLabelTime(manager, entry.id, time, false, visited);
  }
  return time;
}

// The label ids the project shows, own first; visited as above.
std::vector<int64_t> ShownLabelIds(CCoreDBFileManager& manager, int64_t projectId, std::set<int64_t>& visited) {
  std::vector<int64_t> shown;
  if (!visited.insert(projectId).second) {
    return shown;
  }
  // Only kept labels take part in the duplicate test. Own labels with another flag are listed too,
  // but hide nothing that comes from above.
  std::vector<CCoreDBLabelRecord> ownKept;
  for (const CEntityIndexEntry& entry : LiveIndexEntries(manager.GetLabelIndex(), projectId)) {
    shown.push_back(entry.id);
    CCoreDBLabelRecord label;
    if (manager.ReadLabelRecordAt(&label, entry.position) && label.labelFlag == kLabelFlagKept) {
      ownKept.push_back(label);
    }
  }
  const int64_t parentId = manager.GetProjectParentId(projectId);
  if (parentId == kNoneId) {
    return shown;
  }
  // The parent's list is already joined with those of its own ancestors, so this one call covers
  // the whole chain upwards.
  const std::vector<int64_t> inherited = ShownLabelIds(manager, parentId, visited);
  if (inherited.empty()) {
    return shown;
  }
  // Read once before the loop and in the order of ownKept, because the comparison below uses one
  // index for both vectors.
  std::vector<CCoreString> ownNames;
  ownNames.reserve(ownKept.size());
  for (const CCoreDBLabelRecord& label : ownKept) {
    CCoreString name;
    (void)manager.GetText(label.nameTextId, &name);
    ownNames.push_back(name);
  }
  for (const int64_t id : inherited) {
    CCoreDBLabelRecord label;
    int64_t position = 0;
    bool duplicate = false;
    // An inherited label is dropped only if it is kept and an own kept label has the same time and
    // name. An own "R1" at 50 hides the parent's "R1" at 50, but not one at 60. A label that
    // cannot be read is not a duplicate and stays listed.
    if (!ownKept.empty() && ReadLiveLabel(manager, id, &label, &position) && label.labelFlag == kLabelFlagKept) {
      CCoreString name;
      (void)manager.GetText(label.nameTextId, &name);
      for (size_t i = 0; i < ownKept.size() && !duplicate; ++i) {
        duplicate = ownKept[i].labelTime == label.labelTime && ownNames[i] == name;
      }
    }
    if (!duplicate) {
      shown.push_back(id);
    }
  }
  return shown;
}

}  // namespace

// Name and time are stored as given. Whether the name is taken and where the time may fall are
// separate questions, answered by LabelNameExists and GetLabelTime, so a caller who cares asks
// them first.
int64_t CCoreDBFileManager::CreateLabel(int64_t entityId, const CCoreString& name, const CCoreString& description,
                                        int32_t labelKind, uint8_t labelFlag, QVFileTime time, int64_t userId) {
  if (entityId == kNoneId || GetLabelIndex() == nullptr || !IsDataFileOpen()) {
    return kNoneId;
  }
  CRecordTextReplacement nameText(GetTextDataStore());
  CRecordTextReplacement descriptionText(GetTextDataStore());
  if (!nameText.Prepare(name, kNoneId) || !descriptionText.Prepare(description, kNoneId)) {
    return kNoneId;
  }
  CCoreDBLabelRecord record;
  record.userId = userId;
  record.labelTime = time;
  record.labelFlag = labelFlag;
  record.labelKind = labelKind;
  record.nameTextId = nameText.GetId();
  record.descriptionTextId = descriptionText.GetId();
  if (!AddLabelRecord(&record, entityId)) {
    return kNoneId;
  }
  // The new texts are committed only once a stored record refers to them; each earlier return
  // leaves both replacements uncommitted.
  nameText.Commit();
  descriptionText.Commit();
  return record.id;
}

// Changes the two texts only: time, kind, flag and user are written back as read. Kept labels can
// be edited as well, since the flag is not looked at.
bool CCoreDBFileManager::EditLabel(int64_t labelId, const CCoreString& name, const CCoreString& description) {
  CCoreDBLabelRecord record;
  int64_t position = 0;
  if (!ReadLiveLabel(*this, labelId, &record, &position)) {
    return false;
  }
  CRecordTextReplacement nameText(GetTextDataStore());
  CRecordTextReplacement descriptionText(GetTextDataStore());
  // The ids of the present texts are passed in, unlike in CreateLabel, because here there is
  // something to replace.
  if (!nameText.Prepare(name, record.nameTextId) || !descriptionText.Prepare(description, record.descriptionTextId)) {
    return false;
  }
  record.nameTextId = nameText.GetId();
  record.descriptionTextId = descriptionText.GetId();
  if (!WriteLabelRecordAt(record, position)) {
    return false;
  }
  nameText.Commit();
  descriptionText.Commit();
  return true;
}

// Looks only at labels directly on the entity, not at those a project shows from its ancestors,
// and ignores case, so "Beta" is found when "beta" is asked for.
bool CCoreDBFileManager::LabelNameExists(int64_t entityId, const CCoreString& name) {
  if (entityId == kNoneId || GetLabelIndex() == nullptr || GetProjectIndex() == nullptr) {
    return false;
  }
  CCoreString wanted(name);
  CCoreDBLabelRecord label;
  for (const CEntityIndexEntry& entry : LiveIndexEntries(GetLabelIndex(), entityId)) {
    CCoreString labelName;
    if (ReadLabelRecordAt(&label, entry.position) && GetText(label.nameTextId, &labelName) &&
        labelName.CompareNoCase(wanted) == 0) {
      return true;
    }
  }
  return false;
}

// The result is earlier than requested when that time falls inside a move, a merge or the gap
// before a file's first version, anywhere in the tree. It can be later only when clampToProject is
// set.
QVFileTime CCoreDBFileManager::GetLabelTime(int64_t projectId, QVFileTime requestedTime, bool clampToProject) {
  std::set<int64_t> visited;
  return PlaceLabelTime(*this, projectId, requestedTime, clampToProject, visited);
}

bool CCoreDBFileManager::DeleteLabel(int64_t labelId, int64_t /*entityId*/) {
  CCoreDBLabelRecord record;
  int64_t position = 0;
  // A label that is already deleted gives false, so callers that treat false as a failure must not
  // pass the same id twice.
  if (!ReadLiveLabel(*this, labelId, &record, &position)) {
    return false;
  }
  // The entry goes first: a label whose flag could not be set keeps its texts.
  if (!GetLabelIndex()->MarkDeleted(labelId)) {
    return false;
  }
  // The label is gone from here on, so a text that cannot be removed does not change the result.
  if (record.nameTextId != kNoneId) {
    (void)RemoveText(record.nameTextId);
  }
  if (record.descriptionTextId != kNoneId) {
    (void)RemoveText(record.descriptionTextId);
  }
  return true;
}

// False covers both a kept label and one that is missing or unreadable; a caller who needs to tell
// them apart has to read the label.
bool CCoreDBFileManager::IsLabelFlagSet(int64_t labelId) {
  CCoreDBLabelRecord record;
  int64_t position = 0;
  return ReadLiveLabel(*this, labelId, &record, &position) && record.labelFlag == kLabelFlagOrdinary;
}

bool CCoreDBFileManager::ListProjectLabels(int64_t projectId, CCoreList& list) {
  // Done before the checks, so that the list holds 64-bit values even when false is returned.
  if (!list.HasInt64Values()) {
    list.UseInt64Values();
  }
  if (projectId == kNoneId || GetProjectIndex() == nullptr || GetLabelIndex() == nullptr) {
    return false;
  }
  std::set<int64_t> visited;
  for (const int64_t id : ShownLabelIds(*this, projectId, visited)) {
    (void)list.AddValueTail(&id);
  }
  // Ids are appended and the whole list is counted, so the answer is about this project only if
  // the list came in empty.
  return list.GetCount() > 0;
}

int32_t CCoreDBFileManager::CountProjectLabels(int64_t projectId) {
  CCoreList list;
  list.UseInt64Values();
  return ListProjectLabels(projectId, list) ? list.GetCount() : 0;
}

// Searches the labels the project shows, inherited ones included. The comparison is strict: for a
// time of 100, a label at 100 does not count and one at 101 does.
bool CCoreDBFileManager::HasLaterLabel(int64_t projectId, QVFileTime time, bool includeOwn) {
  CCoreDBProjectRecord project;
  CCoreList labels;
  labels.UseInt64Values();
  if (!GetProject(projectId, &project) || !ListProjectLabels(projectId, labels)) {
    return false;
  }
  bool later = false;
  for (void* payload = labels.IterFirst(); payload != nullptr && !later; payload = labels.IterNext()) {
    const int64_t labelId = *static_cast<const int64_t*>(payload);
    if (!includeOwn && LabelBelongsTo(projectId, labelId)) {
      continue;
    }
    CCoreDBLabelRecord label;
    int64_t position = 0;
    later = ReadLiveLabel(*this, labelId, &label, &position) && label.labelTime > time;
  }
  labels.IterEnd();
  return later;
}

bool CCoreDBFileManager::ProjectHasLaterLabel(int64_t projectId) {
  // Below a branch's top the labels of the branch's history hold it.
  if (!IsBranch(projectId) && IsBranchAtOrAbove(projectId)) {
    return true;
  }
  CCoreDBProjectRecord project;
  // With own labels left out, what counts is a label of a project above, set after this project
  // was created.
  return GetProject(projectId, &project) && HasLaterLabel(projectId, project.creationTime, false);
}

// DeleteFile marks the file when this is true and purges it otherwise. The labels looked at are
// those shown by the project, not those placed on the file itself.
bool CCoreDBFileManager::FileHasLaterLabel(int64_t projectId, int64_t fileId) {
  CCoreDBFileRecord file;
  return GetFile(fileId, &file) && HasLaterLabel(projectId, file.creationTime, true);
}

bool CCoreDBFileManager::GetLabelAndTexts(int64_t labelId, CCoreDBLabelRecord* record, CCoreString* name,
                                          CCoreString* description) {
  *name = CCoreString();
  *description = CCoreString();
  int64_t position = 0;
  // On failure the record is blank and both strings are empty. Once the label is found the result
  // is true, even if one of its texts could not be read.
  if (!ReadLiveLabel(*this, labelId, record, &position)) {
    return false;
  }
  (void)GetText(record->nameTextId, name);
  (void)GetText(record->descriptionTextId, description);
  return true;
}

CCoreString CCoreDBFileManager::GetLabelName(int64_t labelId) {
  CCoreDBLabelRecord record;
  int64_t position = 0;
  CCoreString name;
  if (ReadLiveLabel(*this, labelId, &record, &position)) {
    (void)GetText(record.nameTextId, &name);
  }
  return name;
}
