#pragma once
// What the tests of the connection point links share: an in-process central
// server with the link secret set, a second registered connection point
// server beside the default one, two users, and the process clock swapped
// for a test's.
//
// Thread safety: one test thread.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "CentralServerTestSupport.h"
#include "centralserver/CentralServerInterface.h"
#include "platform/Clock.h"
#include "support/TemporaryFolder.h"

inline constexpr const char* kSecret = "3f1c0aa7d2b94e6a8d5c71e0f9b3a612";
inline constexpr const char* kSecondName = "Second Link";

class CCentralServerCPLinkFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteSettingsFile(m_folder, MinimumCostSettings()));
    ASSERT_TRUE(m_run.Start());
    // Entries stay queued where the test can count them.
    Server().GetNotificationManager().StopDelivery();
    ASSERT_TRUE(Server().GetOptions().SetText(kCentralOptionLinkSecret, kSecret));
    m_firstName = Server().BuildDefaultCPServerName();
    m_secondId = Server().GetCPInterfaceManager().AddCPServer(kSecondName, "", "10.0.0.9");
    ASSERT_GE(m_secondId, 0);
    m_aliceId = Server().GetUserManager().AddUser("alice", "Alice Example", "alice-pw");
    m_bobId = Server().GetUserManager().AddUser("bob", "Bob", "bob-pw");
    ASSERT_GE(m_aliceId, 0);
    ASSERT_GE(m_bobId, 0);
  }
  void TearDown() override { m_run.Stop(); }

  CCentralServerInterface& Server() { return m_run.Server(); }
  int32_t Port() { return Server().GetCPListenPort(); }
  size_t CountUnauthorized() {
    size_t count = 0;
    for (const uint32_t id : m_run.Events()) count += id == kCentralServerEventUnauthorizedCPServer ? 1 : 0;
    return count;
  }
  bool IsLoggedInThrough(int64_t userId, int32_t cpServerId) {
    const CCoreLockGuard guard(Server().GetUserManager().GetLock());
    const CCentralServerUser* user = Server().GetUserManager().FindById(userId);
    return user != nullptr && user->loggedIn && user->cpServerId == cpServerId;
  }
  int32_t FirstId() {
    const CCoreLockGuard guard(Server().GetCPInterfaceManager().GetLock());
    return Server().GetCPInterfaceManager().FindByNormalisedName(m_firstName)->GetId();
  }

  CTemporaryFolder m_folder;
  CInProcessCentralServer m_run{m_folder};
  std::string m_firstName;
  int32_t m_secondId = -1;
  int64_t m_aliceId = -1;
  int64_t m_bobId = -1;
};
