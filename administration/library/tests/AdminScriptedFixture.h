#pragma once
// AdminScriptedTest: a fixture whose CAdminInterface is logged in to a
// scripted peer standing in for the central server (and the servers behind
// it), answering the log-in and the administrator list. The peer records every frame; each test scripts the replies. Reply
// waits run on a manual clock (Stepped), so a request left unanswered ends
// at the first continue-waiting question without real waiting.
//
// Thread safety: the test's thread only.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "administration/library/AdminInterface.h"
#include "foundation/VLStringManager.h"
#include "platform/Clock.h"
#include "support/AdminScriptedCentral.h"
#include "support/DatabaseServerHarness.h"
#include "support/ScriptedPeer.h"
#include "support/SteppedContextManager.h"
#include "transport/CommSocketAdmin.h"
#include "transport/TransactionTypes.h"

class AdminScriptedTest : public ::testing::Test {
 protected:
  using Bytes = std::vector<uint8_t>;

  static constexpr int32_t kLogInType = CScriptedAdminCentral::kLogInType;
  static constexpr int32_t kLogInReplyType = CScriptedAdminCentral::kLogInReplyType;

  void SetUp() override {
    ASSERT_TRUE(m_peer.Start());
    auto manager = std::make_unique<CSteppedContextManager>(m_clock, m_peer);
    m_manager = manager.get();
    m_admin = MakeAdmin(std::move(manager));
    m_admin->SetHost("127.0.0.1");
    m_admin->SetPort(m_peer.GetPort());
  }
  void TearDown() override {
    if (m_admin != nullptr) m_admin->Disconnect();
    m_admin.reset();
    m_peer.Stop();
  }

  // A derived fixture may build its own interface.
  virtual std::unique_ptr<CAdminInterface> MakeAdmin(std::unique_ptr<CCommTransactionContextManager> manager) {
    return std::make_unique<CAdminInterface>(std::move(manager));
  }

  void LogIn() {
    ASSERT_EQ(m_admin->Login("admin", "pass"), 0);
    ASSERT_TRUE(m_admin->IsConnected());
    m_peer.ClearRequests();
  }
  // Runs call with every reply wait stepped on the manual clock.
  template <typename Call>
  auto Stepped(Call call) {
    return m_manager->RunStepped(call);
  }
  // The only request the peer has seen since the last clear; fails the
  // test when there is not exactly one.
  CScriptedRequest OnlyRequest() {
    const std::vector<CScriptedRequest> requests = m_peer.GetRequests();
    EXPECT_EQ(requests.size(), 1U);
    return requests.empty() ? CScriptedRequest{} : requests.front();
  }

  static int32_t Room(const std::string& text) {
    return static_cast<int32_t>(CVLStringManager::GetStoredSize(text.c_str()));
  }

  CScriptedAdminCentral m_peer;
  CPlatformManualClock m_clock{PlatformGetSystemFileTime(), 0};
  CSteppedContextManager* m_manager = nullptr;
  std::unique_ptr<CAdminInterface> m_admin;
};
