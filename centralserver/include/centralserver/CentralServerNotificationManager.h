#pragma once
// CCentralServerNotificationManager: the central server's notification
// queue; start-up starts its delivery and shutdown stops it. Each delivered
// entry goes to every logged-in administrator as a one-way request on that
// administrator's connection:
//   kind 0  49, 66 bytes, no payload (an account whose lock another thread
//           holds at that moment is skipped)
//   kind 3  80, 90 bytes: +0 link id, +4 database id (low, high), +12
//           errors, +16 percent, +20 phase
//   kind 4  274, 78 bytes: +0 link id, +4 database id (low, high)
// Entries of other kinds are dropped. With no administrator logged in the
// entry is consumed and nothing is sent. The sink, when set, sees every
// delivered entry as well (tests watch there).
//
// Lock order: the queue's lock, the administrator manager's, an account's,
// the context manager's connection registry.
//
// Thread safety: as CCommNotificationManager. Delivery and the sink run on
// the timer's thread under the queue lock.

#include <cstdint>
#include <functional>

#include "dataserver/notifications/CommNotificationManager.h"
#include "transport/TransactionTypes.h"

class CCentralServerAdminManager;
class CCommTransactionContextManager;

class CCentralServerNotificationManager : public CCommNotificationManager {
 public:
  using Sink = std::function<void(const CCommNotificationEntry&)>;

  CCentralServerNotificationManager() = default;
  ~CCentralServerNotificationManager() override;

  // Borrowed; REQUIRES: before delivery starts, outlive it.
  void SetAdministrators(const CCentralServerAdminManager* administrators, CCommTransactionContextManager* contexts) {
    m_administrators = administrators;
    m_contexts = contexts;
  }
  // REQUIRES: delivery stopped (StopDelivery) while it is set.
  void SetSink(Sink sink) { m_sink = std::move(sink); }

  void DeliverNotification(const CCommNotificationEntry& entry) override;

 private:
  // Sends a frame of type and payload to the connection of sessionId;
  // nothing when it is gone.
  void SendToSession(int32_t sessionId, ETransactionType type, const int32_t* values, int32_t count) const;

  const CCentralServerAdminManager* m_administrators = nullptr;
  CCommTransactionContextManager* m_contexts = nullptr;
  Sink m_sink;
};
