#pragma once
// What the tests of the administrator protocol share: a central server run
// in this process (both listeners on 127.0.0.1, the cheapest password
// hashes) with the accounts "admin" (may edit accounts) and "viewer" (may
// not), administrators connected to it as the administrator program is
// (CTestAdministrator), scripted connection point servers logged in under
// registered names, and readers of the replies' texts.
//
// Thread safety: one test thread.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CentralServerTestSupport.h"
#include "ScriptedCPServer.h"
#include "centralserver/CentralServerInterface.h"
#include "integration/TestAdministrator.h"
#include "support/TemporaryFolder.h"
#include "transport/TransactionTypes.h"

inline constexpr const char* kAdminLinkSecret = "5a0c7e2b9d14f68e3b7a0c91d2e4f5a6";
inline constexpr const char* kAdminPassword = "admin-password";
inline constexpr const char* kViewerPassword = "viewer-password";

// A text record of a reply at offset; *span receives its span (8 + n).
// Empty and span 0 when it does not fit.
inline std::string ReplyText(const std::vector<uint8_t>& payload, size_t offset, size_t* span = nullptr) {
  if (span != nullptr) *span = 0;
  if (offset + 5 > payload.size()) return {};
  const auto count = static_cast<size_t>(PayloadInt32(payload, offset));
  if (payload[offset + 4] != 0 || offset + 5 + count > payload.size()) return {};
  if (span != nullptr) *span = 8 + count;
  return std::string(payload.begin() + static_cast<std::ptrdiff_t>(offset + 5),
                     payload.begin() + static_cast<std::ptrdiff_t>(offset + 5 + count));
}

// G(text) of a narrow text.
inline int32_t StoredSize(const std::string& text) { return static_cast<int32_t>(text.size()) + 9; }

// Hands the test each delivery as it happens.
class CDeliveryWatch {
 public:
  explicit CDeliveryWatch(CCentralServerNotificationManager& queue) : m_queue(queue) {
    m_queue.StopDelivery();
    m_queue.SetSink([this](const CCommNotificationEntry&) {
      {
        const std::lock_guard<std::mutex> guard(m_mutex);
        ++m_count;
      }
      m_delivered.notify_all();
    });
  }
  ~CDeliveryWatch() {
    m_queue.StopDelivery();
    m_queue.SetSink(nullptr);
  }
  CDeliveryWatch(const CDeliveryWatch&) = delete;
  CDeliveryWatch& operator=(const CDeliveryWatch&) = delete;

  // Starts delivery and waits until count entries in all were delivered,
  // then stops it again.
  bool DeliverUntil(size_t count) {
    if (!m_queue.StartDelivery()) return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool done =
        m_delivered.wait_for(lock, std::chrono::seconds(60), [&] { return m_count >= count; });
    lock.unlock();
    m_queue.StopDelivery();
    return done;
  }

 private:
  CCentralServerNotificationManager& m_queue;
  std::mutex m_mutex;
  std::condition_variable m_delivered;
  size_t m_count = 0;
};

class CentralServerAdministrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteSettingsFile(m_folder, MinimumCostSettings() + "initial_administrator_name = admin\n" +
                                                "initial_administrator_password = " + kAdminPassword + "\n"));
    ASSERT_TRUE(m_run.Start());
    ASSERT_TRUE(Server().GetOptions().SetText(kCentralOptionLinkSecret, kAdminLinkSecret));
    ASSERT_TRUE(Server().GetAdminManager().AddAdministrator("viewer", kViewerPassword, false));
  }
  void TearDown() override {
    m_administrators.clear();
    m_links.clear();
    m_run.Stop();
  }

  CCentralServerInterface& Server() { return m_run.Server(); }

  // A new administrator connection, not logged in.
  CTestAdministrator& Connect() {
    m_administrators.push_back(std::make_unique<CTestAdministrator>());
    EXPECT_TRUE(m_administrators.back()->Connect(Server().GetAdminListenPort()));
    return *m_administrators.back();
  }
  // A new connection logged in as name.
  CTestAdministrator& LogIn(const std::string& name = "admin") {
    CTestAdministrator& administrator = Connect();
    EXPECT_EQ(administrator.LogIn(name, name == "admin" ? kAdminPassword : kViewerPassword), 0);
    return administrator;
  }
  // Logs in on administrator until the result is 0: the session of a closed
  // connection ends when the listener takes it out, a moment after the
  // close. The bound is the harness's, never meant to run out.
  static bool LogInOnceFree(CTestAdministrator& administrator, const std::string& name, const std::string& password) {
    for (int i = 0; i < 10000; ++i) {
      const int32_t result = administrator.LogIn(name, password);
      if (result == 0) return true;
      if (result != 1) return false;
    }
    return false;
  }

  // A scripted connection point server logged in under a newly registered
  // name; it answers 68 with 1. *id receives the registered id.
  CScriptedCPServer& NewLink(int32_t* id = nullptr) {
    const std::string name = "Link " + std::to_string(m_links.size());
    const int32_t registered = Server().GetCPInterfaceManager().AddCPServer(name, "described", "");
    if (id != nullptr) *id = registered;
    m_links.push_back(std::make_unique<CScriptedCPServer>());
    m_links.back()->AnswerWithStatus(68, 1);
    EXPECT_TRUE(m_links.back()->ConnectAndLogIn(Server().GetCPListenPort(), kAdminLinkSecret, name));
    return *m_links.back();
  }

  static CTestReply Exchange(CTestAdministrator& administrator, int32_t type, const std::vector<uint8_t>& payload) {
    CTestReply reply;
    EXPECT_TRUE(administrator.Send(type, payload, &reply)) << "no reply to " << type;
    return reply;
  }
  static CTestReply Exchange(CTestAdministrator& administrator, ETransactionType type,
                             const std::vector<uint8_t>& payload) {
    return Exchange(administrator, ToWire(type), payload);
  }
  // The status byte of a StatusReply; -1 for any other answer.
  static int32_t Status(CTestAdministrator& administrator, ETransactionType type, const std::vector<uint8_t>& payload) {
    const CTestReply reply = Exchange(administrator, type, payload);
    return reply.Type() == ToWire(ETransactionType::kStatusReply) && !reply.payload.empty() ? reply.payload[0] : -1;
  }
  // Whether ListUsers still gets its right answer on this connection.
  bool ListsUsers(CTestAdministrator& administrator) {
    const CTestReply reply = Exchange(administrator, ETransactionType::kListUsers, CTestPayload().Byte(0).Bytes());
    return reply.Type() == ToWire(ETransactionType::kListUsersReply) &&
           PayloadInt32(reply.payload, 0) == Server().GetUserManager().GetUserCount();
  }

  CTemporaryFolder m_folder;
  CInProcessCentralServer m_run{m_folder};
  std::vector<std::unique_ptr<CTestAdministrator>> m_administrators;
  std::vector<std::unique_ptr<CScriptedCPServer>> m_links;
};
