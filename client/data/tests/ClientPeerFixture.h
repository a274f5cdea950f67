#pragma once
// The fixture of the client layer's tests against a scripted connection
// point server: the shared log-in session (support/ClientPeerLogIn.h) with
// the steps and look-ups of these tests.
//
// Thread safety: one test thread drives it; the events arrive on the
// socket's thread.

#include <gtest/gtest.h>

#include <vector>

#include "support/ClientPeerLogIn.h"

namespace client_test {

class ClientPeerTest : public ::testing::Test, protected CClientPeerSession {
 protected:
  void SetUp() override { StartSession(); }
  void TearDown() override { StopSession(); }

  CClientDataServerInterface& Server() { return m_client->GetServerInterface(); }

  // Runs call with every reply wait stepped on the manual clock.
  template <typename Call>
  auto Stepped(Call call) {
    return m_manager->RunStepped(call);
  }

  // The last request of type that reached the peer.
  CTestReply LastRequest(int32_t type) {
    const std::vector<CScriptedRequest> requests = m_peer.GetRequests(type);
    return requests.empty() ? CTestReply() : requests.back().frame;
  }
};

}  // namespace client_test
