#pragma once
// CCPServerDataServerOwner: what the connection point server's data server
// side (the data server list, its links, the router of the data servers'
// requests and the notification manager) needs of the server object: the
// central link's state and its sending, the link secret, the users' sessions,
// the global options text, the counters and the event log. The server object
// implements it; tests implement it with a fake.
//
// Thread safety: every operation may be called on any thread (router
// threads, link timers, the notification timer) and guards itself.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/CoreLock.h"
#include "foundation/CoreString.h"
#include "platform/Clock.h"

// One logged-in user as the data servers are told of it (99).
struct CCPServerUserSession {
  int64_t userId = -1;
  // As the central server returned it.
  CCoreString fullName;
  // The packed rights of the user's group; may be empty.
  std::vector<uint8_t> rights;
};

// The counters GetConnectionPointPropertiesReply reports.
struct CCPServerCounters {
  QVFileTime startTime = 0;
  int32_t clientLogIns = 0;
  int64_t relayedTransactions = 0;
  int32_t droppedDataServerLinks = 0;
  int32_t droppedCentralLinks = 0;
};

class CCPServerDataServerOwner {
 public:
  virtual ~CCPServerDataServerOwner() = default;

  // The central link is connected and logged in. No data server link
  // connects otherwise, and no notification goes out.
  [[nodiscard]] virtual bool IsLoggedInToCentralServer() const = 0;
  // The link secret shared with the data servers (option 54); empty when
  // none is set, and then no link registers.
  [[nodiscard]] virtual std::string GetDataServerLinkSecret() const = 0;
  [[nodiscard]] virtual CCoreString GetGlobalOptionsText() const = 0;
  virtual void SetGlobalOptionsText(const CCoreString& text) = 0;
  // Every logged-in user, copied under the user manager's lock.
  [[nodiscard]] virtual std::vector<CCPServerUserSession> GetUserSessions() const = 0;
  // The user logged in on the client connection socketNumber: true and
  // *userId; false (*userId -1) when the connection carries no session.
  [[nodiscard]] virtual bool FindSessionUser(int32_t socketNumber, int64_t* userId) const = 0;
  // Whether socketNumber is the central link's connection.
  [[nodiscard]] virtual bool IsCentralServerConnection(int32_t socketNumber) const = 0;
  virtual void CountRelayedTransaction() = 0;
  virtual void CountDroppedDataServerLink() = 0;
  [[nodiscard]] virtual CCPServerCounters GetCounters() const = 0;
  // The port the client listener uses.
  [[nodiscard]] virtual int32_t GetClientPort() const = 0;
  virtual void ReportEvent(uint32_t eventId) = 0;
  // Sends frame (a block of the shared context manager) on the central link
  // without waiting, only while it is logged in. True when it was handed to
  // the connection (the frame is the transport's then); false leaves the
  // frame with the caller.
  [[nodiscard]] virtual bool SendToCentralServer(uint8_t* frame) = 0;
  // Serialises what goes to the central server.
  [[nodiscard]] virtual CCoreLock& GetNotificationLock() = 0;
};
