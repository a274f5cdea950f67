/*
 * Stands between the data server's notification records and its links. QueueServerNotification
 * translates a record into a queued entry, and DeliverNotification later turns such an entry into
 * the matching send call. A new kind needs a case in both switches, otherwise it is refused on one
 * side or silently dropped on the other.
 */
#include "dataserver/DataServerNotificationManager.h"

#include "dataserver/DataServerCPInterfaceManager.h"

namespace {

// The data server queues every entry with this value.
constexpr int32_t kEntryValue = -1;

}  // namespace

CDataServerNotificationManager::CDataServerNotificationManager() = default;

CDataServerNotificationManager::~CDataServerNotificationManager() { Shutdown(); }

// Null is allowed: entries delivered while no links are set are dropped.
void CDataServerNotificationManager::SetLinks(CDataServerCPInterfaceManager* links) { m_links.store(links); }

bool CDataServerNotificationManager::QueueServerNotification(const CDataServerNotification& notification) {
  switch (notification.kind) {
    case EDataServerNotificationKind::kDatabaseListChanged:
      return QueueNotification(CCommNotificationEntry::kKindDatabaseListChanged);
    case EDataServerNotificationKind::kIntegrityCheck:
      return QueueIntegrityCheckNotification(notification.phase, notification.percent, notification.errorCount,
                                             notification.databaseId, kEntryValue);
    case EDataServerNotificationKind::kBackupCompleted:
      return QueueBackupCompletedNotification(notification.databaseId, kEntryValue);
    case EDataServerNotificationKind::kProjectsDeleted:
      return QueueProjectsDeletedNotification(notification.databaseId, kEntryValue, notification.projectIds);
    case EDataServerNotificationKind::kProjectsAdded:
      return QueueProjectsAddedNotification(notification.databaseId, kEntryValue, notification.userId,
                                            notification.projectIds, notification.rights);
  }
  // Reached only by a kind outside the cases above, which is reported as not queued.
  return false;
}

void CDataServerNotificationManager::DeliverNotification(const CCommNotificationEntry& entry) {
  // One load serves the whole delivery, so a concurrent SetLinks cannot change the pointer between
  // the test and the send.
  CDataServerCPInterfaceManager* links = m_links.load();
  if (links == nullptr) {
    return;
  }
  switch (entry.GetKind()) {
    case CCommNotificationEntry::kKindDatabaseListChanged:
      links->SendDatabaseListChanged();
      break;
    case CCommNotificationEntry::kKindIntegrityCheck:
      // The cast works on a pointer, so an entry whose class does not fit its kind gives null and
      // is skipped instead of throwing. The cases below rely on the same rule.
      if (const auto* check = dynamic_cast<const CCommIntegrityCheckNotificationEntry*>(&entry)) {
        // The order differs from queueing: there it was phase, percent and error count, here it is
        // error count, percent and phase. All are plain numbers, so a swap would still compile.
        links->SendIntegrityCheck(check->GetDatabaseId(), check->GetErrorCount(), check->GetPercent(),
                                  check->GetPhase());
      }
      break;
    case CCommNotificationEntry::kKindBackupCompleted:
      if (const auto* backup = dynamic_cast<const CCommBackupCompletedNotificationEntry*>(&entry)) {
        links->SendBackupCompleted(backup->GetDatabaseId());
      }
      break;
    case CCommNotificationEntry::kKindProjectsDeleted:
      if (const auto* deleted = dynamic_cast<const CCommUserRightsProjectDeletedNotificationEntry*>(&entry)) {
        links->SendProjectsDeleted(deleted->GetDatabaseId(), deleted->GetProjectIds());
      }
      break;
    case CCommNotificationEntry::kKindProjectsAdded:
      if (const auto* added = dynamic_cast<const CCommUserRightsProjectAddedNotificationEntry*>(&entry)) {
        links->SendProjectsAdded(added->GetDatabaseId(), added->GetUserId(), added->GetProjectIds(),
                                 added->GetRights());
      }
      break;
    default:
      break;
  }
}
