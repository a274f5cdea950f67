/*
 * Decodes one merge record from a reply, works out which project and label stand at each end of
 * the merge, and manages the merge's control file on disk. The owning project must be set first,
 * because the lookups start from it and give null or an empty text without it. FillFromRecord
 * supplies the ids, direction and side on which those lookups branch. The control file is reached
 * through a number: the merge index maps the entity id to the number, the number gives the file
 * name, and the name joined to the data manager's folder gives the path.
 */
#include "client/data/MergeDataEntity.h"

#include "client/data/BranchDataEntity.h"
#include "client/data/ClientReplyReader.h"
#include "client/data/DataManager.h"
#include "client/data/ProjectEntity.h"
#include "client/engines/EntityNames.h"
#include "client/engines/MergeController.h"
#include "foundation/CoreStringUtf8.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"

CMergeDataEntity::CMergeDataEntity() {
  // One clock reading serves the four times, so they are equal until FillFromRecord replaces them.
  const QVFileTime now = GetCurrentUtcFileTime();
  startTime = now;
  completionTime = now;
  mergeTime = now;
  fourthTime = now;
}

CMergeDataEntity::~CMergeDataEntity() = default;

// The fixed part and the text behind it are both checked before a member is written, so a false
// return leaves the entity and *reserved as they were. On success *reserved is 8 plus the size
// that ReadText handed back.
bool CMergeDataEntity::FillFromRecord(const CClientReplyReader& reader, int64_t offset, int64_t* reserved) {
  int64_t ids[6] = {};
  int32_t values[3] = {};
  int64_t times[4] = {};
  CCoreString text;
  int64_t stored = 0;
  if (!reader.Has(offset, kRecordSize) || !reader.ReadText(offset + kRecordSize, &text, &stored)) return false;
  // The record lies inside, so none of these reads fails.
  constexpr int64_t kIdOffsets[6] = {8, 20, 80, 88, 96, 104};
  for (int i = 0; i < 6; ++i) (void)reader.ReadInt64(offset + kIdOffsets[i], &ids[i]);
  // The values lie at 28, 32 and 36 from the record start and the times at 40, 48, 56 and 64; the
  // bytes from 72 to 79 are not read.
  for (int i = 0; i < 3; ++i) (void)reader.ReadInt32(offset + 28 + 4 * i, &values[i]);
  for (int i = 0; i < 4; ++i) (void)reader.ReadInt64(offset + 40 + 8 * i, &times[i]);
  SetEntityId(ids[0]);
  mergeUserId = ids[1];
  labelId = ids[2];
  partnerProjectId = ids[3];
  partnerLabelId = ids[4];
  secondTargetLabelId = ids[5];
  direction = values[0];
  state = values[1];
  side = values[2];
  startTime = static_cast<QVFileTime>(times[0]);
  completionTime = static_cast<QVFileTime>(times[1]);
  mergeTime = static_cast<QVFileTime>(times[2]);
  fourthTime = static_cast<QVFileTime>(times[3]);
  mergeText = text;
  *reserved = 8 + stored;
  return true;
}

bool CMergeDataEntity::IsWorkspaceDelivery() const {
  // Only direction 0 can qualify. When the project itself is no workspace, its own branch record
  // for the partner decides, so the partner project is not looked up.
  if (direction != 0 || project == nullptr) return false;
  if (project->IsWorkspace()) return true;
  const CBranchDataEntity* record = project->FindBranchRecordFor(partnerProjectId);
  return record != nullptr && record->IsWorkspace();
}

CProjectEntity* CMergeDataEntity::FindPartnerProject(CDatabaseInterface* databaseInterface) const {
  // A partnerProjectId of -1 stands for no partner.
  if (project == nullptr || project->dataManager == nullptr || partnerProjectId == -1) return nullptr;
  return project->dataManager->FindProjectInDatabase(databaseInterface, partnerProjectId);
}

CProjectEntity* CMergeDataEntity::GetTargetProject(CDatabaseInterface* databaseInterface) const {
  if (side == 1) return project;
  return FindPartnerProject(databaseInterface);
}

CProjectEntity* CMergeDataEntity::GetProjectOfDirection() const {
  if (project == nullptr) return nullptr;
  // The own project is the answer for direction 0 on side 1 and for direction 1 on side 0.
  // Direction 1 on side 1, for example, gives the partner, which may be null.
  if (direction == 0) return side == 1 ? project : FindPartnerProject(nullptr);
  if (direction == 1) return side == 0 ? project : FindPartnerProject(nullptr);
  return nullptr;
}

CLabelEntity* CMergeDataEntity::GetMergeLabel(CDatabaseInterface* databaseInterface) const {
  if (project == nullptr) return nullptr;
  // Each label id belongs to one project: labelId is searched from the own project, partnerLabelId
  // from the partner. GetTargetLabel does the same with the sides swapped.
  if (side == 0) return project->FindLabelByIdInAncestors(labelId);
  const CProjectEntity* partner = FindPartnerProject(databaseInterface);
  return partner != nullptr ? partner->FindLabelByIdInAncestors(partnerLabelId) : nullptr;
}

CLabelEntity* CMergeDataEntity::GetTargetLabel(CDatabaseInterface* databaseInterface) const {
  if (project == nullptr) return nullptr;
  if (side == 1) return project->FindLabelByIdInAncestors(labelId);
  const CProjectEntity* partner = FindPartnerProject(databaseInterface);
  return partner != nullptr ? partner->FindLabelByIdInAncestors(partnerLabelId) : nullptr;
}

CLabelEntity* CMergeDataEntity::GetSecondTargetLabel() const {
  if (project == nullptr) return nullptr;
  // There is one id for both sides here, so the side chooses just the project where the search
  // starts.
  const CProjectEntity* target = side == 1 ? project : FindPartnerProject(nullptr);
  return target != nullptr ? target->FindLabelByIdInAncestors(secondTargetLabelId) : nullptr;
}

// --- the control file --------------------------------------------------------------------

namespace {

CDataManager* DataManagerOf(const CMergeDataEntity& merge) {
  return merge.project != nullptr ? merge.project->dataManager : nullptr;
}

CCoreString JoinFolder(const CCoreString& folder, const CCoreString& name) {
  CCoreString path = folder;
  // The last byte of the UTF-8 form is enough for the test, since a slash byte is never part of a
  // longer character. An empty folder gives the bare name.
  const std::string bytes = CoreStringToUtf8(folder);
  if (!bytes.empty() && bytes.back() != '/') path += "/";
  path += name;
  return path;
}

}  // namespace

CCoreString CMergeDataEntity::GetMergeDataFolder() const {
  const CDataManager* manager = DataManagerOf(*this);
  return manager != nullptr ? manager->GetMergeDataFolder() : CCoreString();
}

CCoreString CMergeDataEntity::MakeControlFileName(int32_t number) {
  CCoreString name;
  // The number is padded with zeros to nine digits: 42 gives Merge_000000042.dat.
  name.Format("Merge_%09ld.dat", static_cast<long>(number));
  return name;
}

CCoreString CMergeDataEntity::FindFreeControlFileName(int32_t* number) const {
  *number = 0;
  const CCoreString folder = GetMergeDataFolder();
  if (folder.IsEmpty()) return {};
  CDataManager* manager = DataManagerOf(*this);
  // A stale index record (after a crash) still owns its number even when
  // its file is gone: giving the number away would let two merges share a
  // control file.
  for (int32_t candidate = 0; candidate >= 0; ++candidate) {
    const CCoreString name = MakeControlFileName(candidate);
    // A number is free only if neither the disk nor the index knows it, so a file without an index
    // record is not overwritten.
    if (PathExists(JoinFolder(folder, name))) continue;
    if (manager != nullptr && manager->GetMergeController().FindRecordByNumber(candidate) != nullptr) continue;
    *number = candidate;
    return name;
  }
  return {};
}

CCoreString CMergeDataEntity::GetControlFilePath() const {
  if (controlFileName.IsEmpty() || DataManagerOf(*this) == nullptr) return {};
  const CCoreString folder = GetMergeDataFolder();
  if (folder.IsEmpty()) return {};
  return JoinFolder(folder, controlFileName);
}

CCoreString CMergeDataEntity::GetIndexedControlFileName() const {
  CDataManager* manager = DataManagerOf(*this);
  if (manager == nullptr) return {};
  // A negative number means that the index has no record for this merge.
  const int32_t number = manager->GetMergeController().GetFileNumber(GetEntityId());
  return number < 0 ? CCoreString() : MakeControlFileName(number);
}

bool CMergeDataEntity::EnsureControlFileLoaded() {
  if (controlFileLoaded != 0) return true;
  if (project == nullptr) return false;
  // The name must be set before the path, because GetControlFilePath builds the path from
  // controlFileName. The loaded flag is set last, so a failure at an earlier step lets the next
  // call try again.
  controlFileName = GetIndexedControlFileName();
  if (controlFileName.IsEmpty()) return false;
  controlFile.SetFilePath(GetControlFilePath());
  if (!controlFile.Load()) return false;
  controlFileNumber = controlFile.GetNumber();
  controlFileLoaded = 1;
  return true;
}

bool CMergeDataEntity::ReloadControlFile() {
  controlFileLoaded = 0;
  return EnsureControlFileLoaded();
}

bool CMergeDataEntity::ControlFileExists() const {
  const CCoreString folder = GetMergeDataFolder();
  const CCoreString name = GetIndexedControlFileName();
  // Asks the index for the name instead of controlFileName, so the answer does not depend on an
  // earlier load.
  return !folder.IsEmpty() && !name.IsEmpty() && FileExists(JoinFolder(folder, name));
}

bool CMergeDataEntity::CanResume() {
  // The result of the load is not tested here; the existence of the file decides. Once content is
  // staged, the staging folder must exist as well.
  EnsureControlFileLoaded();
  if (!ControlFileExists()) return false;
  if (controlFile.IsContentStaged()) {
    const CCoreString staging = controlFile.GetStagingFolder();
    return !staging.IsEmpty() && PathExists(staging);
  }
  return true;
}

CCoreString CMergeDataEntity::GetStagingFolder() {
  EnsureControlFileLoaded();
  if (!ControlFileExists()) return {};
  return controlFile.GetStagingFolder();
}

bool CMergeDataEntity::CreateControlFile(CHierarchyMergeManager& setup) {
  CDataManager* manager = DataManagerOf(*this);
  if (manager == nullptr) return false;
  // Without the index on disk the new record could not be saved beside the
  // others, and the next load would delete their control files.
  if (!manager->EnsureMergeIndexLoaded()) return false;
  int32_t number = 0;
  const CCoreString name = FindFreeControlFileName(&number);
  if (name.IsEmpty()) return false;
  // Name and path are set before Save, which needs to know where to write.
  controlFileName = name;
  controlFileNumber = number;
  controlFile.SetFilePath(GetControlFilePath());
  controlFile.SetNumber(number);
  // A record the setup could not give (a project without database, say)
  // leaves the rest worth keeping: the save decides.
  controlFile.CreateFromProjectMerge(setup);
  const bool saved = controlFile.Save();
  controlFileLoaded = saved ? 1 : 0;
  // A manager was found above, so project is not null here. The index record is added whether or
  // not the control file was saved; the return value reports the save alone.
  manager->GetMergeController().AddRecord(project->GetDatabaseId(), project->GetEntityId(), GetEntityId(),
                                          number);
  manager->SaveMergeIndex();
  return saved;
}

bool CMergeDataEntity::DeleteControlFile() {
  controlFileLoaded = 0;
  // A merge whose file was not loaded has no path yet. The name then comes from the index, so this
  // must happen before RemoveRecord below drops the entry.
  if (controlFile.GetFilePath().IsEmpty()) {
    if (controlFileName.IsEmpty()) controlFileName = GetIndexedControlFileName();
    controlFile.SetFilePath(GetControlFilePath());
  }
  const bool deleted = controlFile.DeleteFile();
  controlFileName = CCoreString();
  CDataManager* manager = DataManagerOf(*this);
  if (manager != nullptr) {
    // The index record goes even when the file could not be deleted; the caller learns of that
    // from the return value.
    manager->GetMergeController().RemoveRecord(GetEntityId());
    manager->SaveMergeIndex();
  }
  return deleted;
}
