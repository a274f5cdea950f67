/*
 * Talks to a scripted peer through a test connection point and checks both ends: the replies that
 * arrive and the requests the peer recorded. The fixture starts the peer, connects and waits until
 * the peer has seen the connection, so a test can push to it or drop it at once. Answers are set
 * by request type before the request is sent.
 */
#include "support/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

#include "support/TestConnectionPoint.h"
#include "transport/CommSocketDataServer.h"

namespace {

// The peer stands in for a data server; the test's connection point talks
// to it.
class ScriptedPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_peer.Start());
    ASSERT_TRUE(m_cp.Connect(m_peer.GetPort()));
    ASSERT_TRUE(m_peer.WaitForConnectionsMade(1));
  }

  // Declared before m_cp, so the connection point is destroyed while the peer still exists.
  CScriptedPeer m_peer{CCommSocketDataServer::kConnectionClass};
  CTestConnectionPoint m_cp;
};

TEST_F(ScriptedPeerTest, AnswersEachTypeAsScriptedAndRecordsTheRequests) {
  m_peer.Answer(39, {40, CTestPayload().Int32(0).Bytes()});
  m_peer.AnswerBy(120, [](const CScriptedRequest& request) -> std::optional<CScriptedAnswer> {
    return CScriptedAnswer{121, CTestPayload().Int64(request.frame.UserId()).Int32(request.frame.Int32At(0)).Bytes()};
  });
  m_peer.AnswerStatus(99, 1);

  CTestReply reply;
  ASSERT_TRUE(m_cp.Send(39, -1, -1, {}, &reply));
  EXPECT_EQ(reply.Type(), 40);
  EXPECT_TRUE(reply.IsReply());
  EXPECT_EQ(reply.Int32At(0), 0);
  ASSERT_TRUE(m_cp.Send(120, 9, 77, CTestPayload().Int32(5).Bytes(), &reply));
  EXPECT_EQ(reply.Type(), 121);
  // The answer wrote the user id as 8 bytes, so the echoed 5 starts at offset 8.
  EXPECT_EQ(reply.Int64At(0), 77);
  EXPECT_EQ(reply.Int32At(8), 5);
  EXPECT_EQ(reply.DatabaseId(), 9);
  ASSERT_TRUE(m_cp.Send(99, -1, -1, {}, &reply));
  ASSERT_EQ(reply.Type(), 7);
  EXPECT_EQ(reply.payload, std::vector<uint8_t>{1});

  const std::vector<CScriptedRequest> requests = m_peer.GetRequests();
  ASSERT_EQ(requests.size(), 3U);
  EXPECT_EQ(requests[1].frame.Type(), 120);
  EXPECT_EQ(requests[1].frame.UserId(), 77);
  EXPECT_EQ(requests[1].frame.payload, CTestPayload().Int32(5).Bytes());
  EXPECT_EQ(requests[1].connection, m_peer.GetConnections().at(0));
  EXPECT_EQ(m_peer.CountRequests(39), 1U);
}

TEST_F(ScriptedPeerTest, AnUnscriptedRequestGetsNothingUntilTheConnectionsAreDropped) {
  m_peer.Answer(39, {40, {}});
  // Replaces the answer set just above; the request is still recorded but gets no reply.
  m_peer.AnswerNothing(39);
  // Starts true, so the false expected below has to come from Send, which waits in its own thread
  // until the connection is dropped.
  bool replied = true;
  std::thread sender([&] {
    CTestReply reply;
    replied = m_cp.Send(39, -1, -1, {}, &reply);
  });
  ASSERT_TRUE(m_peer.WaitForRequests(39, 1));
  m_peer.CloseConnections();
  sender.join();
  EXPECT_FALSE(replied);
  EXPECT_TRUE(m_peer.WaitForNoConnection());
  EXPECT_EQ(m_peer.GetConnectionsMade(), 1U);
}

TEST_F(ScriptedPeerTest, NotificationsReachThePeersConnectionAndAStoppedPeerListensAgainOnItsPort) {
  ASSERT_TRUE(m_peer.Notify(51, CTestPayload().Int32(3).Bytes()));
  CTestReply notification;
  ASSERT_TRUE(m_cp.WaitForNotification(1, &notification));
  EXPECT_EQ(notification.Type(), 51);
  EXPECT_EQ(notification.Int32At(0), 3);

  const int32_t port = m_peer.GetPort();
  m_peer.Stop();
  ASSERT_TRUE(m_peer.Start(port));
  EXPECT_EQ(m_peer.GetPort(), port);
  ASSERT_TRUE(m_cp.Connect(port));
  // The count goes on over the stop: one connection from SetUp and this one.
  EXPECT_TRUE(m_peer.WaitForConnectionsMade(2));
}

}  // namespace
