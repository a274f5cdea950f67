#pragma once
// CCPServerNotificationManager: the queue of what the connection point
// server passes on to the central server: kind 0 (a data server registered
// or dropped, or its databases changed) as 49 without payload, and the data
// servers' notifications as they sent them: kind 3 as 80, kind 4 as 274,
// kind 5 as 295 and kind 6 as 294 (layouts in
// CCPServerDataServerIncomingRouter.h, the link id at +0). Entries are sent
// every 750 ms without waiting, only while the central link is logged in,
// under the server's notification lock (a kind-0 entry is skipped while
// that lock is busy); what cannot be sent is dropped, never kept for later.
//
// Thread safety: as CCommNotificationManager.

#include "dataserver/notifications/CommNotificationManager.h"

#include <memory>

class CCommTransactionContextManager;
class CCPServerDataServerOwner;
class CCPServerInterface;

class CCPServerNotificationManager : public CCommNotificationManager {
 public:
  CCPServerNotificationManager();
  ~CCPServerNotificationManager() override;

  // Borrowed: the server object. REQUIRES: before StartDelivery; it
  // outlives the manager.
  void SetOwner(CCPServerInterface* server);
  // The same with a fake owner and the manager whose blocks the frames are
  // (tests).
  void SetParts(CCPServerDataServerOwner* owner, CCommTransactionContextManager* manager);

  void DeliverNotification(const CCommNotificationEntry& entry) override;

 private:
  // The frame of entry; null for a kind that is not passed on.
  [[nodiscard]] uint8_t* BuildFrame(const CCommNotificationEntry& entry) const;

  std::unique_ptr<CCPServerDataServerOwner> m_ownerOfServer;
  CCPServerDataServerOwner* m_owner = nullptr;
  CCommTransactionContextManager* m_manager = nullptr;
};
