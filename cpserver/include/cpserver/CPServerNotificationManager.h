#pragma once
// CCPServerNotificationManager: the queue of the notifications the
// connection point server passes on to the central server, delivered every
// 750 ms on its timer thread. For now it delivers nothing.
//
// Thread safety: as CCommNotificationManager.

#include "dataserver/notifications/CommNotificationManager.h"

class CCPServerInterface;

class CCPServerNotificationManager : public CCommNotificationManager {
 public:
  CCPServerNotificationManager() = default;
  ~CCPServerNotificationManager() override;

  // Borrowed. REQUIRES: before StartDelivery; outlives the manager.
  void SetOwner(CCPServerInterface* owner) { m_owner = owner; }

  void DeliverNotification(const CCommNotificationEntry& entry) override;

 private:
  CCPServerInterface* m_owner = nullptr;
};
