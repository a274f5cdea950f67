/*
 * Turns events of the databases into notification records and hands them to QueueNotification,
 * keeping the user manager's project rights in step on the way. Events tied to a database are
 * refused when its id is kNoneId. The remaining methods give plain default answers about folders,
 * names, the port and time synchronisation. The data folder is the one value guarded here by
 * m_lock.
 */
#include "dataserver/DataServerInterface.h"

#include <string>
#include <utility>

#include "server/DataServerPathText.h"

namespace {

// Sets only what every kind shares; the caller fills the other fields before queueing.
CDataServerNotification MakeNotification(EDataServerNotificationKind kind, int64_t databaseId) {
  CDataServerNotification notification;
  notification.kind = kind;
  notification.databaseId = databaseId;
  return notification;
}

}  // namespace

CDataServerInterface::CDataServerInterface() { m_userManager.SetOwner(this); }

// Clears the link back to this object, which the user manager, being a member, outlives by a
// moment during destruction.
CDataServerInterface::~CDataServerInterface() { m_userManager.SetOwner(nullptr); }

void CDataServerInterface::SetDataFolder(const CCoreString& folder) {
  CCoreLockGuard guard(m_lock);
  m_dataFolder = folder;
}

CCoreString CDataServerInterface::GetDataFolder() const {
  CCoreLockGuard guard(m_lock);
  return m_dataFolder;
}

bool CDataServerInterface::QueueDatabaseListChangedNotification() {
  // The change concerns the list as a whole, so kNoneId stands in the place of a database id.
  return QueueNotification(MakeNotification(EDataServerNotificationKind::kDatabaseListChanged, kNoneId));
}

bool CDataServerInterface::QueueIntegrityCheckNotification(int32_t phase, int32_t percent, int32_t errorCount,
                                                           int64_t databaseId) {
  if (databaseId == kNoneId) {
    return false;
  }
  CDataServerNotification notification = MakeNotification(EDataServerNotificationKind::kIntegrityCheck, databaseId);
  notification.phase = phase;
  notification.percent = percent;
  notification.errorCount = errorCount;
  return QueueNotification(std::move(notification));
}

bool CDataServerInterface::QueueBackupCompletedNotification(int64_t databaseId) {
  if (databaseId == kNoneId) {
    return false;
  }
  return QueueNotification(MakeNotification(EDataServerNotificationKind::kBackupCompleted, databaseId));
}

bool CDataServerInterface::QueueProjectsDeletedNotification(int64_t databaseId,
                                                            const std::vector<int64_t>& projectIds) {
  if (databaseId == kNoneId || projectIds.empty()) {
    return false;
  }
  // The rights are removed before the notification is queued, so whoever reacts to it finds them
  // already gone. They stay removed even if queueing fails.
  m_userManager.RemoveProjectsFromAllUsers(databaseId, projectIds);
  CDataServerNotification notification = MakeNotification(EDataServerNotificationKind::kProjectsDeleted, databaseId);
  notification.projectIds = projectIds;
  return QueueNotification(std::move(notification));
}

bool CDataServerInterface::QueueProjectsAddedNotification(int64_t databaseId, int64_t userId,
                                                          const std::vector<int64_t>& projectIds,
                                                          const std::vector<int32_t>& rights) {
  // The rights belong to the projects by position, so both lists must be equally long: three
  // projects with two rights are refused before anything is stored.
  if (databaseId == kNoneId || projectIds.empty() || projectIds.size() != rights.size()) {
    return false;
  }
  // The user may be unknown here and known to the central server, which
  // records the rights in the user's group: the notification goes anyway.
  m_userManager.SetUserProjectRights(databaseId, userId, projectIds, rights);
  CDataServerNotification notification = MakeNotification(EDataServerNotificationKind::kProjectsAdded, databaseId);
  notification.userId = userId;
  notification.projectIds = projectIds;
  notification.rights = rights;
  return QueueNotification(std::move(notification));
}

// Events are dropped by this default.
void CDataServerInterface::ReportServerEvent(uint32_t /*id*/, const CCoreString& /*detail*/) {}

bool CDataServerInterface::IsNameOfOtherDatabase(const CCoreString& /*name*/, int64_t /*databaseId*/) {
  return false;
}

CCoreString CDataServerInterface::ToWireFolder(const CCoreString& folder) { return folder; }

bool CDataServerInterface::ResolveWireFolder(const CCoreString& wire, CCoreString* path) {
  *path = wire;
  // The path is filled in either way, so the caller has to check the result to notice an empty
  // folder.
  return !wire.IsEmpty();
}

bool CDataServerInterface::HoldOutputFolder(const CCoreString& wire, CCoreString* path, CPlatformHeldEntry* held) {
  *path = CCoreString();
  *held = CPlatformHeldEntry();
  const std::string folder = PathText(wire);
  // The folder is created if needed and then opened with no components below it, so the held entry
  // is the folder itself. The caller's path stays empty unless both steps succeed.
  if (folder.empty() || PlatformCreateFolder(folder) != PlatformFileResult::kOk ||
      PlatformOpenFolderBeneath(folder, {}, false, held) != PlatformFileResult::kOk) {
    return false;
  }
  *path = wire;
  return true;
}

// Zero is also what the properties reply carries when there is no server at all.
int32_t CDataServerInterface::GetServerPort() const { return 0; }

void CDataServerInterface::RunTimeSynchronization() {}
