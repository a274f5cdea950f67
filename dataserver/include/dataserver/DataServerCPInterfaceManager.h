#pragma once
// CDataServerCPInterfaceManager: the connection point servers registered
// with this data server (RegisterConnectionPoint), one link per accepted connection,
// found by the connection's number in the transport's socket registry, and
// the senders of the notifications that go to every link: 51 (database list
// changed), 80 (integrity check), 274 (backup completed), 295 (projects
// removed from the user rights) and 294 (projects added to a user's rights).
//
// The server-level switch registers links and asks whether a connection
// carries one; the listening socket removes the link of a connection that
// went away; the notification manager's timer thread sends.
//
// Notification payloads (little-endian; frame = 66 + payload):
//   51   +0 int32 link id                                    (frame 70)
//   80   +0 int32 link id, +4 int64 database id, +12 int32 error count,
//        +16 int32 percent, +20 int32 phase                  (frame 90)
//   274  +0 int32 link id, +4 int64 database id              (frame 78)
//   295  +0 int32 link id, +4 int64 database id, +12 int32 n,
//        +16 n x int64 project ids                           (frame 82 + 8n)
//   294  +0 int32 link id, +4 int64 database id, +12 int64 user id,
//        +20 int32 n, +24 n x int64 project ids, then n x int32 rights
//                                                            (frame 90 + 12n)
//
// Thread safety: every operation takes the link lock. Senders take pinned
// references to the links' connections under it and send after releasing
// it, so a slow connection never holds up registration or removal. The lock
// is taken after the notification queue's lock and never holds another.

#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/CoreLock.h"
#include "foundation/ThreadAnnotations.h"
#include "transport/TransactionTypes.h"

class CCommTransactionContextManager;
class CDataServerStatistics;

// One registered link: the accepted connection's registry number and the id
// the connection point server keeps this data server under.
class CDataServerCPInterface {
 public:
  CDataServerCPInterface(int32_t socketNumber, int32_t linkId) : m_socketNumber(socketNumber), m_linkId(linkId) {}

  [[nodiscard]] int32_t GetSocketNumber() const { return m_socketNumber; }
  [[nodiscard]] int32_t GetLinkId() const { return m_linkId; }

 private:
  int32_t m_socketNumber;
  int32_t m_linkId;
};

class CDataServerCPInterfaceManager {
 public:
  CDataServerCPInterfaceManager();
  ~CDataServerCPInterfaceManager();

  CDataServerCPInterfaceManager(const CDataServerCPInterfaceManager&) = delete;
  CDataServerCPInterfaceManager& operator=(const CDataServerCPInterfaceManager&) = delete;

  // Borrowed; set before the first link.
  void SetContextManager(CCommTransactionContextManager* manager);
  void SetStatistics(CDataServerStatistics* statistics);

  // The connection's link becomes a new one with linkId (a link it had is
  // replaced, so the count does not grow). False for socket number -1.
  bool RegisterLink(int32_t socketNumber, int32_t linkId);
  // Removes the connection's link; true when there was one (the count is
  // lowered then).
  bool RemoveLink(int32_t socketNumber);
  // The link id of the connection's link; none when it has no link.
  [[nodiscard]] std::optional<int32_t> FindLink(int32_t socketNumber) const;
  [[nodiscard]] int32_t GetLinkCount() const;

  // Each true when at least one link's connection took the frame.
  bool SendDatabaseListChanged();
  bool SendIntegrityCheck(int64_t databaseId, int32_t errorCount, int32_t percent, int32_t phase);
  bool SendBackupCompleted(int64_t databaseId);
  // Nothing sent for an empty list.
  bool SendProjectsDeleted(int64_t databaseId, const std::vector<int64_t>& projectIds);
  // Nothing sent for an empty list or lists of different lengths.
  bool SendProjectsAdded(int64_t databaseId, int64_t userId, const std::vector<int64_t>& projectIds,
                         const std::vector<int32_t>& rights);

 private:
  // Builds payload (link id at +0 filled in per link) into one frame per
  // link and sends it as a one-way request.
  bool SendToEveryLink(ETransactionType type, std::vector<uint8_t> payload);

  mutable CCoreLock m_lock;
  CCommTransactionContextManager* m_contextManager QV_GUARDED_BY(m_lock) = nullptr;
  CDataServerStatistics* m_statistics QV_GUARDED_BY(m_lock) = nullptr;
  // In registration order.
  std::vector<CDataServerCPInterface> m_links QV_GUARDED_BY(m_lock);
};
