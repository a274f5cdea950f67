#pragma once
// CCentralServerNotificationManager: the central server's notification
// queue; start-up starts its delivery and shutdown stops it. What it
// delivers to the administrators comes with their protocol: until then each
// delivered entry goes to the sink, when one is set (tests watch there).
//
// Thread safety: as CCommNotificationManager. The sink runs on the timer's
// thread under the queue lock.

#include <functional>

#include "dataserver/notifications/CommNotificationManager.h"

class CCentralServerNotificationManager : public CCommNotificationManager {
 public:
  using Sink = std::function<void(const CCommNotificationEntry&)>;

  CCentralServerNotificationManager() = default;
  ~CCentralServerNotificationManager() override;

  // REQUIRES: delivery stopped (StopDelivery) while it is set.
  void SetSink(Sink sink) { m_sink = std::move(sink); }

  void DeliverNotification(const CCommNotificationEntry& entry) override;

 private:
  Sink m_sink;
};
