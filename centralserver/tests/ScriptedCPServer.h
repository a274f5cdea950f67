#pragma once
// CScriptedCPServer: a connection point server as the central server's
// tests need it, over CCommSocketCentralServer: the log-in 9 with its proof
// (right or spoilt on purpose) and the check of the central server's proof
// in 10, any other request with a chosen header user, and answers to the
// requests the central server sends (65-68, 297, 299) as the test scripts
// them (a status, a reply of any type, or held until the test answers);
// every request received is recorded.
//
// Log-in request (9) payload, as built by LogInPayload (texts directly one
// after another, each n + 8 bytes after the previous one):
//   name, challenge (32 hex digits), send time (decimal UTC FILETIME),
//   MAC (HMAC of "cp-central", name, challenge, time)
// Reply 10: +0 result, +4 id, +8 0, +12 text global options, then the text
// proof (HMAC of "central", the name and the challenge).
//
// Typical use:
//   CScriptedCPServer cp;
//   ASSERT_TRUE(cp.Connect(port));
//   const CScriptedLogIn logIn = cp.LogIn(EScriptedLogIn::kRight, secret, name);
//
// Thread safety: one test thread drives it; the requests of the central
// server arrive on the connection's thread and may be read on any thread.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dataserver/linkproof/CommLinkProof.h"
#include "platform/Clock.h"
#include "support/DatabaseServerHarness.h"
#include "transport/CommTransactionContextManager.h"

enum class EScriptedLogIn : int32_t {
  kRight = 0,      // a fresh challenge, the time given, the right MAC
  kWrongMac,       // one digit of the MAC changed
  kEarly,          // sent 301 s before the time given, its MAC right for that time
  kLate,           // sent 301 s after the time given
  kReplayed,       // the bytes of this object's previous kRight log-in again
  kNoChallenge,    // the name alone
  kNoTime,         // name and challenge
  kNoMac,          // name, challenge and time
  kBadChallenge,   // the challenge in upper case
  kBadTime,        // a time that is no number
  kBadMac,         // the MAC cut to 63 digits
  kEmptyPayload,   // nothing at all
  kNameTooLong,    // a name length past the payload
};

struct CScriptedLogIn {
  bool replied = false;
  CTestReply reply;
  // Reply 10's fields; result -1 when no 10 came.
  int32_t result = -1;
  int32_t id = -1;
  int32_t reserved = -1;
  std::string optionsText;
  std::string proof;
  // The proof checks under the secret, "central", the name and the challenge.
  bool proofValid = false;
};

class CScriptedCPServer {
 public:
  static constexpr const char* kRequestLabel = "cp-central";
  static constexpr const char* kReplyLabel = "central";
  // A bound for a server that has failed, never a measure of anything.
  static constexpr uint64_t kDefaultWaitMs = 60000;

  CScriptedCPServer();
  ~CScriptedCPServer();
  CScriptedCPServer(const CScriptedCPServer&) = delete;
  CScriptedCPServer& operator=(const CScriptedCPServer&) = delete;

  [[nodiscard]] bool Connect(int32_t port);
  void Disconnect();

  // The log-in as how says at time now (0: the process clock's).
  [[nodiscard]] CScriptedLogIn LogIn(EScriptedLogIn how, const std::string& secret, const std::string& name,
                                     QVFileTime now = 0);
  // Connect and a right log-in with result 0 and a proof that checks.
  [[nodiscard]] bool ConnectAndLogIn(int32_t port, const std::string& secret, const std::string& name);

  // A request of type with the header's user id and its reply.
  [[nodiscard]] bool Send(int32_t type, int64_t headerUserId, const std::vector<uint8_t>& payload,
                          CTestReply* reply);
  // A request of type that waits for nothing (the notifications).
  [[nodiscard]] bool Notify(int32_t type, const std::vector<uint8_t>& payload);
  // The central form of 25: +0 id, +4 name, then password. The reply's
  // result, -1 when no 26 came.
  [[nodiscard]] int32_t LogInUser(const std::string& name, const std::string& password, CTestReply* reply = nullptr);
  // 28 for userId; the status byte, -1 when no 7 came.
  [[nodiscard]] int32_t LogOutUser(int64_t userId);

  // The central server's requests of type are answered with status (a
  // reply 7); types not scripted are recorded and left unanswered.
  void AnswerWithStatus(int32_t type, uint8_t status);
  // ... answered with a reply of replyType carrying payload.
  void AnswerWith(int32_t type, int32_t replyType, const std::vector<uint8_t>& payload);
  // ... kept unanswered until AnswerHeldWithStatus.
  void HoldRequests(int32_t type);
  // Answers every held request with status; the number answered.
  // REQUIRES: still connected (a close releases the held requests).
  size_t AnswerHeldWithStatus(uint8_t status);
  // A status reply 7 under transactionId, as if this server answered a
  // request of that id that it never had: a reply the central server must
  // not take for another connection's.
  [[nodiscard]] bool SendStatusReplyUnder(int64_t transactionId, uint8_t status);
  // The types of the requests received, in order.
  [[nodiscard]] std::vector<int32_t> ReceivedTypes();
  // The requests received, in order: header and payload as they came.
  [[nodiscard]] std::vector<CTestReply> ReceivedRequests();
  // Waits until count requests have arrived; false after the bound.
  [[nodiscard]] bool WaitForRequests(size_t count);

 private:
  class Receiver;
  class Socket;

  void OnRequest(CCommTransactionContext* context);

  CCommTransactionContextManager m_manager;
  std::unique_ptr<Receiver> m_receiver;
  std::unique_ptr<Socket> m_socket;
  std::vector<uint8_t> m_lastRightPayload;
  CCommLinkProofRequest m_lastRightRequest;

  struct Answer {
    int32_t replyType = 0;
    std::vector<uint8_t> payload;
    bool hold = false;
  };

  std::mutex m_mutex;
  std::condition_variable m_arrived;
  std::map<int32_t, Answer> m_answers;
  std::vector<CTestReply> m_received;
  std::vector<CCommTransactionContext*> m_held;
};
