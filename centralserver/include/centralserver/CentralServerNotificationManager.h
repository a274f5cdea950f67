#pragma once
// CCentralServerNotificationManager: the central server's notification
// queue; start-up starts its delivery and shutdown stops it. What it
// delivers to the administrators comes with their protocol: until then it
// delivers nothing.
//
// Thread safety: as CCommNotificationManager.

#include "dataserver/notifications/CommNotificationManager.h"

class CCentralServerNotificationManager : public CCommNotificationManager {
 public:
  CCentralServerNotificationManager() = default;
  ~CCentralServerNotificationManager() override;
};
