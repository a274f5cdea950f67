#pragma once
// CDataServerTestLink: a connection point server's link to a data server as
// the data server's process tests need it: it connects to 127.0.0.1 with
// the transport's handshake, registers with transaction 11 (the right proof
// or one the test spoils), sends any request and waits for its reply, and
// keeps every request the data server sends it (its notifications), with a
// bounded wait for the n-th of a type.
//
// Thread safety: one test thread sends; the notifications arrive on the
// link's router thread and are read under a lock.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "support/DatabaseServerHarness.h"
#include "transport/CommTransactionContextManager.h"

class CCommSocketClient;

// The fields of an 11 as the test builds it.
struct CDataServerTestRegistration {
  std::string secret;
  int32_t linkId = 1;
  QVFileTime now = 0;  // 0: the process clock's time
  std::string challenge;  // empty: a fresh one
  bool spoilMac = false;
  bool omitTexts = false;
};

class CDataServerTestLink {
 public:
  // How long a wait for a reply or a notification may take before the test
  // counts it as missing.
  static constexpr uint32_t kBoundMs = 60000;

  CDataServerTestLink();
  ~CDataServerTestLink();

  CDataServerTestLink(const CDataServerTestLink&) = delete;
  CDataServerTestLink& operator=(const CDataServerTestLink&) = delete;

  [[nodiscard]] bool Connect(int32_t port);
  // The payload of an 11 for registration (proof under its secret).
  [[nodiscard]] static std::vector<uint8_t> BuildRegistration(const CDataServerTestRegistration& registration,
                                                              std::string* challenge);
  // Sends the 11 and returns its reply's result (-1 when no 12 came); with
  // result 0, *proofOk tells whether the reply's proof is right.
  [[nodiscard]] int32_t Register(const CDataServerTestRegistration& registration, bool* proofOk = nullptr);
  // Register with the secret and link id and the right proof; true on
  // result 0 with the right proof.
  [[nodiscard]] bool RegisterWith(const std::string& secret, int32_t linkId);

  // Any request; relayed: the two routing ids (-1, -1) go first.
  [[nodiscard]] bool Send(int32_t type, int64_t databaseId, int64_t userId, const std::vector<uint8_t>& payload,
                          CTestReply* reply, bool relayed = false);

  // The requests the data server sent, as received.
  [[nodiscard]] std::vector<CTestReply> GetNotifications() const;
  // Waits until count requests of type came; true then.
  [[nodiscard]] bool WaitForNotifications(int32_t type, size_t count);
  [[nodiscard]] size_t CountNotifications(int32_t type) const;

 private:
  class Router;

  CCommTransactionContextManager m_manager;
  std::unique_ptr<Router> m_router;
  std::unique_ptr<CCommSocketClient> m_socket;
};

// A text record's characters at offset of payload and its record span
// (8 + n narrow); empty and 0 when it does not fit.
[[nodiscard]] std::string ReadTestText(const std::vector<uint8_t>& payload, size_t offset, size_t* span = nullptr);
// CVLStringManager's reserved size of a narrow text: n + 9.
[[nodiscard]] inline size_t TestTextSize(const std::string& text) { return text.size() + 9; }
