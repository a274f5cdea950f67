/*
 * Represents one file of a project with its versions, rename records and move records, all of
 * which it owns. The project is the way to everything else: the data manager and the database
 * interface are both reached through it, and a file without a project answers from its own data or
 * with an empty result. Versions are kept in the order they are added, and the lookups by time
 * depend on that order being the order of check-in. Methods with a refresh flag first compare
 * modification times with the server and reload the versions if the server's is later.
 */
#include "client/data/FileEntity.h"

#include <algorithm>
#include <vector>

#include "client/data/ClientReplyReader.h"
#include "client/data/ClientRequestWindow.h"
#include "client/data/DataManager.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/FileHistory.h"
#include "client/data/ProjectEntity.h"
#include "entities/NameAtTime.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"

namespace {

// The server can be asked about this file's project.
bool CanSendFor(const CFileEntity& file) {
  // Both pointers come from the project, so a true result also proves that the file has one.
  // Callers rely on this when they use project and the data manager without further tests.
  const CDatabaseInterface* database = file.GetDatabaseInterface();
  return file.GetDataManager() != nullptr && database != nullptr && database->CanSend();
}

}  // namespace

CFileEntity::CFileEntity() = default;

CFileEntity::~CFileEntity() {
  // The database interface is told to drop the file before it goes. It is reached through project,
  // so that pointer must still be valid when a file is destroyed.
  CDatabaseInterface* database = GetDatabaseInterface();
  if (database != nullptr) database->ForgetFile(this);
}

bool CFileEntity::FillFromRecord(const CClientReplyReader& reader, int64_t offset) {
  // One check covers the whole record, and on failure no member has been touched.
  if (!reader.Has(offset, kRecordSize)) return false;
  int64_t ids[4] = {};
  uint8_t flags[2] = {};
  int64_t times[4] = {};
  int64_t origin = 0;
  // The record lies inside, so none of these reads fails.
  constexpr int64_t kIdOffsets[4] = {8, 20, 28, 36};
  for (int i = 0; i < 4; ++i) (void)reader.ReadInt64(offset + kIdOffsets[i], &ids[i]);
  (void)reader.ReadByte(offset + 44, &flags[0]);
  (void)reader.ReadByte(offset + 45, &flags[1]);
  // The four times follow each other at 46, 54, 62 and 70.
  for (int i = 0; i < 4; ++i) (void)reader.ReadInt64(offset + 46 + 8 * i, &times[i]);
  (void)reader.ReadInt64(offset + 98, &origin);
  SetEntityId(ids[0]);
  creatorId = ids[1];
  secondUserId = ids[2];
  holderId = ids[3];
  checkedOut = flags[0];
  deleted = flags[1];
  checkOutTime = static_cast<QVFileTime>(times[0]);
  creationTime = static_cast<QVFileTime>(times[1]);
  deletionTime = static_cast<QVFileTime>(times[2]);
  modificationTime = static_cast<QVFileTime>(times[3]);
  originId = origin;
  return true;
}

bool CFileEntity::AddVersionEntity(std::unique_ptr<CFileVersionEntity> version) {
  if (version == nullptr) return false;
  version->file = this;
  // Appending keeps the order in which versions arrive. FindVersionAsOf stops at the first later
  // check-in, so versions have to be added from oldest to newest.
  m_versions.push_back(std::move(version));
  return true;
}

// Hands ownership back to the caller with the file link cleared. Null or a version of another file
// matches nothing and gives null.
std::unique_ptr<CFileVersionEntity> CFileEntity::RemoveVersionEntity(const CFileVersionEntity* version) {
  const auto it = std::find_if(m_versions.begin(), m_versions.end(),
                               [version](const std::unique_ptr<CFileVersionEntity>& v) { return v.get() == version; });
  if (it == m_versions.end()) return nullptr;
  std::unique_ptr<CFileVersionEntity> taken = std::move(*it);
  m_versions.erase(it);
  taken->file = nullptr;
  return taken;
}

void CFileEntity::DeleteAllVersions() { m_versions.clear(); }

CFileVersionEntity* CFileEntity::AddVersionFromRecord(const CClientReplyReader& reader, int64_t offset,
                                                      const CCoreString& versionComment,
                                                      const CCoreString& userName) {
  auto version = std::make_unique<CFileVersionEntity>();
  if (!version->FillFromRecord(reader, offset)) return nullptr;
  version->comment = versionComment;
  version->SetUserName(userName);
  // Taken before the move empties the local pointer. The file owns the version, so the returned
  // pointer lasts until the version is removed.
  CFileVersionEntity* added = version.get();
  AddVersionEntity(std::move(version));
  return added;
}

CDataManager* CFileEntity::GetDataManager() const { return project != nullptr ? project->dataManager : nullptr; }

CDatabaseInterface* CFileEntity::GetDatabaseInterface() const {
  return project != nullptr ? project->databaseInterface : nullptr;
}

// --- identity and names ------------------------------------------------------------------------

int64_t CFileEntity::GetOriginId() const { return originId != -1 ? originId : GetEntityId(); }

CCoreString CFileEntity::GetResolvedName() const {
  CDatabaseInterface* database = GetDatabaseInterface();
  // Without a database interface or any rename records, the stored name is the answer.
  if (database == nullptr || m_renameRecords.empty()) return name;
  return database->GetRenameManager().ResolveName(name, m_renameRecords);
}

CCoreString CFileEntity::GetNameAtTime(QVFileTime time) const {
  return ResolveAtTime(GetDatabaseInterface(), time, [this] { return GetResolvedName(); });
}

CCoreString CFileEntity::GetDatabasePath() const {
  CCoreString path = project != nullptr ? project->GetFullPath() : CCoreString();
  // The separator is added only if the project path does not end in one, so a root path "\" gives
  // "\a.txt" and not "\\a.txt".
  if (path.GetLastChar() != '\\') path += "\\";
  path += name;
  return path;
}

CCoreString CFileEntity::GetDatabaseFolderPath() const {
  const CDatabaseInterface* database = GetDatabaseInterface();
  CCoreString path = database != nullptr ? database->GetName() : CCoreString();
  path += "\\";
  if (project != nullptr) path += project->GetFullPath();
  path += "\\";
  return path;
}

bool CFileEntity::MatchesPatterns(const CCoreString& patterns) const { return MatchesPatternList(name, patterns); }

// Judges by the name alone and does not look at the contents; a name that matches none of these
// patterns counts as text.
bool CFileEntity::IsTextByExtension() const {
  return !MatchesPatternList(name, "*.exe,*.sys,*.dll,*.com,*.bat,*.lib,*.ocx");
}

CProjectEntity* CFileEntity::FindBranchAncestor() const {
  return project != nullptr ? project->FindBranchAncestor() : nullptr;
}

CCoreString CFileEntity::GetBranchAncestorName() const {
  const CProjectEntity* ancestor = FindBranchAncestor();
  return ancestor != nullptr ? ancestor->name : CCoreString();
}

CCoreString CFileEntity::GetCheckOutTimeText() const {
  return checkedOut != 0 ? FormatFileTimeText(checkOutTime, true, false) : CCoreString();
}

// --- check-out state ---------------------------------------------------------------------------

bool CFileEntity::IsCheckedOutByCurrentUser() const {
  const CDataManager* manager = GetDataManager();
  // The holder is considered only while the file is checked out, so an id left in holderId does
  // not count by itself.
  return checkedOut != 0 && manager != nullptr && manager->IsLoggedInUser(holderId);
}

// --- versions -------------------------------------------------------------------------------------

bool CFileEntity::ReloadVersions() {
  if (!CanSendFor(*this)) return false;
  return GetDataManager()->GetServerInterface().ListFileVersions(project->GetDatabaseId(), this);
}

void CFileEntity::RefreshModificationTime() {
  // When the server cannot be asked, the current time stands in, so the member holds a usable time
  // either way.
  modificationTime = CanSendFor(*this) ? GetDataManager()->GetServerInterface().GetFileModifiedTime(
                                             project->GetDatabaseId(), project->GetEntityId(), GetEntityId())
                                       : GetCurrentUtcFileTime();
}

void CFileEntity::RefreshModificationTimeInWindow(CClientRequestWindow& window) {
  // The current time is set first and stays if nothing can be sent or the reply cannot be read.
  // Until the reply is handled, modificationTime is this local value. The callback holds a plain
  // pointer to the file, so the file must outlive the pending request.
  modificationTime = GetCurrentUtcFileTime();
  if (!CanSendFor(*this)) return;
  window.Submit(GetDataManager()->GetServerInterface().GetFileModifiedTimeRequest(
                    project->GetDatabaseId(), project->GetEntityId(), GetEntityId()),
                [this](const CClientReplyReader* reader) {
                  QVFileTime time = 0;
                  if (CClientDataServerInterface::ReadFileModifiedTimeReply(reader, &time)) modificationTime = time;
                });
}

bool CFileEntity::RefreshVersionsIfChanged() {
  if (project == nullptr || project->HasWorkspaceAncestor() || !CanSendFor(*this)) return false;
  const QVFileTime serverTime = GetDataManager()->GetServerInterface().GetFileModifiedTime(
      project->GetDatabaseId(), project->GetEntityId(), GetEntityId());
  // Versions are listed again only if the server's time is strictly later: with 100 held, an
  // answer of 100 reloads nothing and 101 does. False can mean unchanged, not askable or a failed
  // reload, and the lookups that call this go on with the versions at hand.
  return serverTime > modificationTime && ReloadVersions();
}

CFileVersionEntity* CFileEntity::FindVersionById(int64_t id, bool refresh) {
  if (refresh) RefreshVersionsIfChanged();
  for (const auto& version : m_versions) {
    if (version->GetEntityId() == id) return version.get();
  }
  return nullptr;
}

CFileVersionEntity* CFileEntity::FindVersionByNumber(int32_t number) const {
  for (const auto& version : m_versions) {
    if (version->versionNumber == number) return version.get();
  }
  return nullptr;
}

CFileVersionEntity* CFileEntity::FindVersionAsOf(QVFileTime time, bool refresh) {
  if (GetDataManager() == nullptr) return nullptr;
  if (refresh) RefreshVersionsIfChanged();
  CFileVersionEntity* found = nullptr;
  for (const auto& version : m_versions) {
    // Depends on ascending check-in times. With check-ins at 10, 20 and 30, time 25 gives the
    // second version, time 20 gives it as well, and time 5 gives null.
    if (version->checkInTime > time) break;
    found = version.get();
  }
  return found;
}

CFileVersionEntity* CFileEntity::FindVersionAtTime(QVFileTime time, bool refresh) {
  if (GetDataManager() == nullptr) return nullptr;
  // A time up to the creation gives the first version even if it was checked in later. With
  // creation at 10 and the first check-in at 12, time 10 gives that version, where FindVersionAsOf
  // would give null.
  if (time <= creationTime) {
    if (refresh) RefreshVersionsIfChanged();
    return m_versions.empty() ? nullptr : m_versions.front().get();
  }
  return FindVersionAsOf(time, refresh);
}

CFileVersionEntity* CFileEntity::FindVersionAtLabel(const CLabelEntity* label, bool refresh) {
  return label != nullptr ? FindVersionAsOf(label->time, refresh) : nullptr;
}

CFileVersionEntity* CFileEntity::GetCurrentVersion(bool refresh) {
  if (refresh) RefreshVersionsIfChanged();
  // During a merge the current version is the one as of the branch ancestor's merge time, not the
  // newest. Any refresh has been done above, so the inner lookup is told not to ask the server
  // again.
  if (project != nullptr && project->IsMergeInProgress()) {
    CProjectEntity* ancestor = project->FindBranchAncestor();
    const QVFileTime time = ancestor != nullptr ? ancestor->GetActiveMergeTime() : GetCurrentUtcFileTime();
    return FindVersionAsOf(time, false);
  }
  return m_versions.empty() ? nullptr : m_versions.back().get();
}

int32_t CFileEntity::GetCurrentContentKind() {
  const CFileVersionEntity* version = GetCurrentVersion(false);
  // A file without a current version reports 0.
  return version != nullptr ? version->contentKind : 0;
}

QVFileTime CFileEntity::GetCurrentVersionWriteTime() {
  const CFileVersionEntity* version = GetCurrentVersion(false);
  // Without a current version the result is the time of the call, so repeated calls differ.
  return version != nullptr ? version->localLastWriteTime : GetCurrentUtcFileTime();
}

CCoreString CFileEntity::GetCurrentVersionWriteTimeText() {
  return FormatFileTimeText(GetCurrentVersionWriteTime(), true, true);
}

// Appends the labels first and then the versions, without sorting them by time here. The elements
// point to labels and versions they do not own, so the history must not be used after those are
// gone. If an element is refused, the ones added before it remain in the history.
bool CFileEntity::FillHistory(CFileHistory* history) {
  if (project == nullptr || history == nullptr) return false;
  std::vector<CLabelEntity*> labels;
  project->GetLabels(&labels);
  for (CLabelEntity* label : labels) {
    // Labels set at or before the file's creation are left out.
    if (label == nullptr || label->time <= creationTime) continue;
    auto element = std::make_unique<CFileHistoryElementLabel>();
    element->entity = label;
    if (!history->AddElement(std::move(element))) return false;
  }
  for (const auto& version : m_versions) {
    auto element = std::make_unique<CFileHistoryElementFileVersion>();
    element->entity = version.get();
    if (!history->AddElement(std::move(element))) return false;
  }
  return true;
}

bool CFileEntity::HasLaterLabel() {
  // False also stands for a server that could not be asked.
  if (!CanSendFor(*this)) return false;
  return GetDataManager()->GetServerInterface().QueryFileHasLaterLabel(project->GetDatabaseId(),
                                                                      project->GetEntityId(), GetEntityId()) != 0;
}

// --- existence in time ------------------------------------------------------------------------------

QVFileTime CFileEntity::GetEffectiveCreationTime() const {
  // Starts from the later of the file's creation and the start of the project's validity, but a
  // first move record whose firstValue is 1 replaces both. With creation at 10 and validity from
  // 20 the result is 20; such a record with firstTime 15 makes it 15. Only the front record is
  // examined, so the order of the move records matters.
  QVFileTime time = creationTime;
  if (project != nullptr && project->validFromTime > time) time = project->validFromTime;
  // A file that moved in counts from its arrival.
  if (!m_moveRecords.empty() && m_moveRecords.front()->firstValue == 1) time = m_moveRecords.front()->firstTime;
  return time;
}

bool CFileEntity::ExistedAt(QVFileTime time) const {
  if (project == nullptr || GetDataManager() == nullptr) return false;
  // The start counts as existing and the moment of deletion does not: a file in effect from 10 and
  // deleted at 20 exists at 10 and 19 but not at 20.
  if (GetEffectiveCreationTime() > time) return false;
  return !(deleted != 0 && deletionTime <= time);
}

bool CFileEntity::ExistedAtLabel(const CLabelEntity* label) const { return label != nullptr && ExistedAt(label->time); }

void CFileEntity::MarkDeleted() {
  // Both members are needed, since ExistedAt uses deletionTime only when the deleted flag is set.
  deleted = 1;
  deletionTime = GetCurrentUtcFileTime();
}

// --- rename and move records ----------------------------------------------------------------------------

bool CFileEntity::AddRenameRecord(std::unique_ptr<CRenameDataEntity> record) {
  if (record == nullptr) return false;
  record->ownerFile = this;
  // The record is tied to the file alone here; AddRenameRecordForFile sets the project afterwards.
  record->ownerProject = nullptr;
  record->kind = 2;
  m_renameRecords.push_back(std::move(record));
  return true;
}

bool CFileEntity::AddRenameRecordForFile(std::unique_ptr<CRenameDataEntity> record) {
  if (record == nullptr || GetDataManager() == nullptr) return false;
  record->dataManager = GetDataManager();
  record->itemId = GetEntityId();
  // Kept because the move below empties the parameter, while the record still needs its project.
  CRenameDataEntity* added = record.get();
  if (!AddRenameRecord(std::move(record))) return false;
  // Has to follow AddRenameRecord, which clears ownerProject.
  added->ownerProject = project;
  return true;
}

CRenameDataEntity* CFileEntity::FindRenameRecord(int64_t id) const {
  for (const auto& record : m_renameRecords) {
    if (record->GetEntityId() == id) return record.get();
  }
  return nullptr;
}

void CFileEntity::DeleteRenameRecords() { m_renameRecords.clear(); }

bool CFileEntity::ReloadRenameRecords() {
  // The old records go even if the server cannot be asked, so a false result can leave the file
  // with none and GetResolvedName then falls back to the stored name.
  DeleteRenameRecords();
  if (!CanSendFor(*this)) return false;
  bool any = false;
  GetDataManager()->GetServerInterface().GetFileRenameData(
      project->GetDatabaseId(), project->GetEntityId(), GetEntityId(),
      [this, &any](std::unique_ptr<CRenameDataEntity> record) {
  // The call stands to the left of the "or" so that it runs for every record. The other way round,
  // the first success would keep later records from being added.
  any = AddRenameRecordForFile(std::move(record)) || any;
  return true;
      });
  // The callback writes to a local variable by reference, so the request has to finish its
  // callbacks before it returns.
  return any;
}

bool CFileEntity::AddMoveRecord(std::unique_ptr<CMoveDataEntity> record) {
  if (record == nullptr) return false;
  record->ownerFile = this;
  record->ownerProject = nullptr;
  // Records stay in the order they are added, and GetEffectiveCreationTime reads the first one.
  m_moveRecords.push_back(std::move(record));
  return true;
}

// With the records gone, the effective creation time depends on the file and its project alone.
void CFileEntity::DeleteMoveRecords() { m_moveRecords.clear(); }
