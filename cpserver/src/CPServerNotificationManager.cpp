/*
 * Turns queued notification entries into request frames and sends them to the central server.
 * DeliverNotification handles one entry at a time under the owner's notification lock: BuildFrame
 * lays out the payload for the entry's kind and the owner sends the result. An entry that arrives
 * while the server is not logged in centrally is dropped. SetOwner or SetParts has to supply the
 * owner and context manager first.
 */
#include "cpserver/CPServerNotificationManager.h"

#include "CPServerDataServerOwnerOfServer.h"
#include "CPServerDataServerPayload.h"
#include "cpserver/CPServerInterface.h"
#include "cpserver/CPServerDataServerOwner.h"
#include "transport/CommTransactionContextManager.h"
#include "transport/TransactionTypes.h"

CCPServerNotificationManager::CCPServerNotificationManager() = default;

CCPServerNotificationManager::~CCPServerNotificationManager() { Shutdown(); }

// The adapter made here is owned by this object, while SetParts keeps only a bare pointer to it.
// The server is held by reference and must outlive the adapter.
void CCPServerNotificationManager::SetOwner(CCPServerInterface* server) {
  m_ownerOfServer = std::make_unique<CCPServerDataServerOwnerOfServer>(*server);
  SetParts(m_ownerOfServer.get(), &server->GetContextManager());
}

void CCPServerNotificationManager::SetParts(CCPServerDataServerOwner* owner, CCommTransactionContextManager* manager) {
  m_owner = owner;
  m_manager = manager;
}

// The kind alone decides the cast, so an entry's GetKind must match its class. Null means an
// unknown kind, lists that do not match or no frame to be had.
uint8_t* CCPServerNotificationManager::BuildFrame(const CCommNotificationEntry& entry) const {
  CCPServerPayloadBuilder payload;
  switch (entry.GetKind()) {
    case 0:
      return payload.MakeRequest(*m_manager, ETransactionType::kSystemChangedNotification);
    case CCommNotificationEntry::kKindIntegrityCheck: {
      const auto& check = static_cast<const CCommIntegrityCheckNotificationEntry&>(entry);
      // Makes 24 bytes: value at 0, database id at 4, then error count, percent and phase at 12,
      // 16 and 20.
      payload.Int32(check.GetValue())
          .Int64(check.GetDatabaseId())
          .Int32(check.GetErrorCount())
          .Int32(check.GetPercent())
          .Int32(check.GetPhase());
      return payload.MakeRequest(*m_manager, ETransactionType::kIntegrityCheckNotification);
    }
    case CCommNotificationEntry::kKindBackupCompleted: {
      const auto& backup = static_cast<const CCommBackupCompletedNotificationEntry&>(entry);
      payload.Int32(backup.GetValue()).Int64(backup.GetDatabaseId());
      return payload.MakeRequest(*m_manager, ETransactionType::kBackupCompletedNotification);
    }
    case CCommNotificationEntry::kKindProjectsDeleted: {
      const auto& deleted = static_cast<const CCommUserRightsProjectDeletedNotificationEntry&>(entry);
      // The count goes ahead of the ids so the receiver knows where they end. Two ids give 16 + 2
      // * 8 = 32 bytes.
      payload.Int32(deleted.GetValue())
          .Int64(deleted.GetDatabaseId())
          .Int32(static_cast<int32_t>(deleted.GetProjectIds().size()));
      for (int64_t id : deleted.GetProjectIds()) payload.Int64(id);
      return payload.MakeRequest(*m_manager, ETransactionType::kUserRightsProjectsDeletedNotification);
    }
    case CCommNotificationEntry::kKindProjectsAdded: {
      const auto& added = static_cast<const CCommUserRightsProjectAddedNotificationEntry&>(entry);
      // One count is sent for both lists, so lists of different length could not be told apart by
      // the receiver.
      if (added.GetProjectIds().size() != added.GetRights().size()) return nullptr;
      // With two projects the ids stand at 24 and 32 and the rights at 40 and 44, 48 bytes in all.
      // A right belongs to the id with the same index.
      payload.Int32(added.GetValue())
          .Int64(added.GetDatabaseId())
          .Int64(added.GetUserId())
          .Int32(static_cast<int32_t>(added.GetProjectIds().size()));
      for (int64_t id : added.GetProjectIds()) payload.Int64(id);
      for (int32_t right : added.GetRights()) payload.Int32(right);
      return payload.MakeRequest(*m_manager, ETransactionType::kUserRightsProjectsAddedNotification);
    }
    default:
      return nullptr;
  }
}

void CCPServerNotificationManager::DeliverNotification(const CCommNotificationEntry& entry) {
  if (m_owner == nullptr || m_manager == nullptr || !m_owner->IsLoggedInToCentralServer()) return;
  CCoreLock& lock = m_owner->GetNotificationLock();
  // "The system changed" may be skipped: the next change tells it again.
  if (entry.GetKind() == 0) {
    if (!lock.TryLock()) return;
  } else {
    lock.Lock();
  }
  // The lock is already held on both paths above; the guard adopts it and only sees to its
  // release.
  CCoreLockGuard guard(lock, CCoreLockAdopt{});
  uint8_t* frame = BuildFrame(entry);
  // A failed send leaves the frame with this method, which gives it back. After a successful one
  // it must not be touched.
  if (frame != nullptr && !m_owner->SendToCentralServer(frame)) m_manager->FreeBlock(frame);
}
