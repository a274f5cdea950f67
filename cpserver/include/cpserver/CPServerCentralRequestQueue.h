#pragma once
// CCPServerCentralRequestQueue: where the client requests that wait for the
// central server run (log-ins 25, log-outs 28, 100 and 103), together with
// the log-outs of clients whose connection ended: kLaneCount lanes of one
// thread each, a request on the lane of its user name, so that the
// password checks of many users wait for the central server at once while
// each user's requests run one at a time in the order they came (a log-out
// sent for an ended connection stays in order with a later log-in under
// the same name). Relayed requests keep the client router's thread to
// themselves and never queue behind a password check at the central
// server. A log-in that the throttle holds back (CLogInThrottle) waits in
// its lane without holding the lane's thread.
//
// Thread safety: QueueRequest and QueueLogOut may run on any thread; Start
// and Shutdown belong to the owner. The work runs on the lanes' threads.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cpserver/CPServerUser.h"
#include "dataserver/shell/ServiceWorkQueue.h"

class CCommTransactionContext;
class CCPServerIncomingRouter;

class CCPServerCentralRequestQueue {
 public:
  static constexpr uint32_t kLaneCount = 16;
  // Requests waiting in one lane before it refuses more.
  static constexpr size_t kLaneCapacity = 1024;

  // REQUIRES: router outlives the queue.
  explicit CCPServerCentralRequestQueue(CCPServerIncomingRouter& router);
  ~CCPServerCentralRequestQueue();

  CCPServerCentralRequestQueue(const CCPServerCentralRequestQueue&) = delete;
  CCPServerCentralRequestQueue& operator=(const CCPServerCentralRequestQueue&) = delete;

  [[nodiscard]] bool Start();
  // Stops the lanes, then releases the requests still queued unanswered
  // and drops the log-outs.
  void Shutdown();

  // Queues a received request on the lane of name, to run no earlier than
  // delayMs from now (the queue answers or releases it); false for null or
  // when the lane refuses it: the caller keeps it.
  [[nodiscard]] bool QueueRequest(CCommTransactionContext* context, const std::string& name, uint64_t delayMs = 0);
  // Queues the central log-out of user, whose connection has ended.
  [[nodiscard]] bool QueueLogOut(CCPServerUserPtr user);

 private:
  [[nodiscard]] CServiceWorkQueue& LaneOf(const std::string& name);

  CCPServerIncomingRouter& m_router;
  std::vector<std::unique_ptr<CServiceWorkQueue>> m_lanes;
};
