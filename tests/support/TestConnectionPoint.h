#pragma once
// CTestConnectionPoint: the connection point server as a data server's tests
// need it: one connection to a data server on 127.0.0.1 with the transport's
// handshake, the link registration (11) under a link secret with its proof
// and the check of the data server's proof in 12, good or spoilt on purpose,
// the announcement of users with their packed rights (99), any other request
// with a chosen header user, database id and, where asked, the relay prefix,
// and a record of the notifications the data server pushes (51, 80, 274,
// 294, 295). It answers nothing the server sends.
//
// Typical use:
//   CTestConnectionPoint cp;
//   ASSERT_TRUE(cp.ConnectAndRegister(port, secret, 7));
//   CTestReply reply;
//   ASSERT_TRUE(cp.Send(ToWire(ETransactionType::kListDataServerDatabases), -1, -1, {}, &reply));
//   CTestReply notification;
//   ASSERT_TRUE(cp.WaitForNotification(1, &notification));
//
// Registration request (11) payload, as built by RegistrationPayload:
//   offset        field
//   0             int32 link id
//   4             text, empty (8 bytes)
//   12            text challenge (32 hex digits)
//   12 + W        text send time (decimal UTC FILETIME)
//   12 + 2W ...   text MAC (64 hex digits)
// W: a text record's span, 8 + n. Reply 12: +0 int32 result (0 accepted,
// 1 refused), +4 text proof (HMAC of "dataserver" and the challenge).
//
// User announcement (99), as built by UsersPayload: +0 int32 count; +4 text
// domain; the first entry at 12 + G(domain); entry E: +0 int64 user id, +8
// int32 rights length L, +12 text name, L bytes of packed rights from
// E + 20 + G(name); the next entry at E + 20 + G(name) + L. G: a narrow
// text's stored size, n + 9 (the bytes between are zero).
//
// Thread safety: one test thread drives it; notifications arrive on the
// connection's thread and may be waited for and read on any thread.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dataserver/linkproof/CommLinkProof.h"
#include "dataserver/rights/UserRightsManager.h"
#include "platform/Clock.h"
#include "support/DatabaseServerHarness.h"
#include "transport/CommTransactionContextManager.h"
#include "transport/TransactionTypes.h"

// How a registration is made.
enum class ETestRegistration : int32_t {
  kRight = 0,     // a fresh challenge, the time given, the right MAC
  kWrongMac,      // as kRight with one digit of the MAC changed
  kOldTime,       // sent 301 s before the time given, its MAC right for that time
  kReplayed,      // the request of this object's previous kRight registration again (fresh when none)
  kMissingTexts,  // only the link id and the empty text
  kCut,           // the right request cut in the middle of the MAC
};

// What a registration gave.
struct CTestRegistration {
  // What was sent.
  CCommLinkProofRequest request;
  // A reply came; its frame and payload.
  bool replied = false;
  CTestReply reply;
  // Reply 12's result, -1 when the reply was no 12 or too short for it.
  int32_t result = -1;
  // Reply 12's proof text (empty when absent) and whether it checks under
  // the secret, "dataserver" and the challenge sent.
  std::string proof;
  bool proofValid = false;
};

// A user as 99 announces it; rights holds the packed form (empty: L = 0).
struct CTestAnnouncedUser {
  int64_t id = -1;
  std::string name;
  std::vector<uint8_t> rights;
};

class CTestConnectionPoint {
 public:
  // Notification types the data server pushes.
  // The labels of the data server's link proofs.
  static constexpr const char* kRequestLabel = "cp";
  static constexpr const char* kReplyLabel = "dataserver";
  // How long a reply or a notification is waited for at most: a bound for a
  // server that has failed, never a measure of anything.
  static constexpr uint64_t kDefaultWaitMs = 60000;

  CTestConnectionPoint();
  ~CTestConnectionPoint();

  CTestConnectionPoint(const CTestConnectionPoint&) = delete;
  CTestConnectionPoint& operator=(const CTestConnectionPoint&) = delete;

  // Connects to port of address with the transport's handshake; true when
  // connected and authenticated. A second call connects again.
  [[nodiscard]] bool Connect(int32_t port, const std::string& address = "127.0.0.1");
  // Connect, then Register: the usual start of a test.
  [[nodiscard]] bool ConnectAndRegister(int32_t port, const std::string& secret, int32_t linkId);
  // Closes the connection (the server sees the link go).
  void Disconnect();
  [[nodiscard]] bool IsConnected() const;

  // Registers under linkId: true when 12 came with result 0 and a proof
  // that checks. The time is the process clock's.
  [[nodiscard]] bool Register(const std::string& secret, int32_t linkId);
  // Registers as how says at time now (0: the process clock's time; a test
  // that replaced the process clock passes the time the server reads) and
  // reports what came back.
  [[nodiscard]] CTestRegistration RegisterWith(ETestRegistration how, const std::string& secret, int32_t linkId,
                                               QVFileTime now = 0);
  // The link id of the last accepted registration; -1 before.
  [[nodiscard]] int32_t GetLinkId() const { return m_linkId; }

  // Announces users with 99; true when a status reply came, *status (when
  // not null) its byte.
  [[nodiscard]] bool AnnounceUsers(const std::string& domain, const std::vector<CTestAnnouncedUser>& users,
                                   uint8_t* status = nullptr);

  // Sends a request of type with the header's database and user ids and
  // waits for its reply (*reply). With withRelayPrefix the payload is
  // preceded by the relay's int32 connection point id and int32 data server
  // id (SetRelayIds). False when the send failed or no reply came within
  // the wait bound (*reply is then empty).
  [[nodiscard]] bool Send(int32_t type, int64_t databaseId, int64_t headerUserId,
                          const std::vector<uint8_t>& payload, CTestReply* reply, bool withRelayPrefix = false);
  // The same, the frame not to be encoded (sent as a relay passes it).
  [[nodiscard]] bool SendPlain(int32_t type, int64_t databaseId, int64_t headerUserId,
                               const std::vector<uint8_t>& payload, CTestReply* reply, bool withRelayPrefix = false);
  // The relay prefix's ids; by default connection point 1 and, as data
  // server id, the link id of the last accepted registration.
  void SetRelayIds(int32_t connectionPointId, int32_t dataServerId);
  // The wait bound of Send and Register (kDefaultWaitMs by default).
  void SetReplyWaitMs(uint64_t waitMs);

  // The notifications received so far, in order (frame as decoded, payload
  // as sent).
  [[nodiscard]] std::vector<CTestReply> GetNotifications() const;
  [[nodiscard]] size_t GetNotificationCount() const;
  // Waits until n notifications (counted from 1) have come, at most waitMs;
  // true then, with the n-th in *notification when it is not null.
  [[nodiscard]] bool WaitForNotification(size_t n, CTestReply* notification = nullptr,
                                         uint64_t waitMs = kDefaultWaitMs);
  void ClearNotifications();
  // Requests of other types the server sent (none is expected).
  [[nodiscard]] size_t GetOtherRequestCount() const;

  // Payload builders, for tests that cut or spoil requests themselves.
  [[nodiscard]] static std::vector<uint8_t> RegistrationPayload(int32_t linkId, const CCommLinkProofRequest& request);
  [[nodiscard]] static std::vector<uint8_t> UsersPayload(const std::string& domain,
                                                         const std::vector<CTestAnnouncedUser>& users);
  // The packed form of rights (empty for an empty matrix).
  [[nodiscard]] static std::vector<uint8_t> PackRights(const CUserRightsManager& rights);
  // Reads reply 12 into *registration (result, proof, proofValid) for the
  // challenge of registration->request.
  static void ReadRegistrationReply(const std::string& secret, CTestRegistration* registration);

 private:
  class Socket;
  class Receiver;

  void OnRequestReceived(const uint8_t* frame, int32_t length);
  [[nodiscard]] bool Exchange(int32_t type, int64_t databaseId, int64_t userId, const std::vector<uint8_t>& payload,
                              CTestReply* reply, bool encoded, bool withRelayPrefix);

  CCommTransactionContextManager m_manager;
  std::unique_ptr<Receiver> m_receiver;
  std::unique_ptr<Socket> m_socket;
  int32_t m_linkId = -1;
  int32_t m_relayConnectionPointId = 1;
  int32_t m_relayDataServerId = -1;
  bool m_relayIdsSet = false;
  // The last request sent with kRight or kReplayed, for kReplayed.
  CCommLinkProofRequest m_lastRequest;
  bool m_hasLastRequest = false;

  mutable std::mutex m_mutex;
  std::condition_variable m_received;
  std::vector<CTestReply> m_notifications;
  size_t m_otherRequests = 0;
};
