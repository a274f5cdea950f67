// The request window against a scripted connection point server: requests
// in flight together, replies handled in the order of the submits, a
// failed request reaching its handler without a reply while the others go
// on, a handler's own submit, work queued in order without a request, and
// deferred work.

#include "client/data/ClientRequestWindow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "ClientPeerFixture.h"
#include "client/data/ClientReplyReader.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommGenericReplies.h"
#include "transport/TransactionTypes.h"

namespace {

using namespace client_test;  // NOLINT(google-build-using-namespace): the fixture's names

constexpr int32_t kValueRequest = ToWire(ETransactionType::kGetProjectLabelCount);

class ClientRequestWindowTest : public ClientPeerTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ClientPeerTest::SetUp());
    // Each request is answered with its own id doubled; an id of 13 with
    // "not handled".
    m_peer.AnswerBy(kValueRequest, [](const CScriptedRequest& request) -> std::optional<CScriptedAnswer> {
      const int64_t id = request.frame.Int64At(0);
      if (id == 13) return CScriptedAnswer{kNotHandledReplyType, CTestPayload().Int32(0).Bytes(), false};
      return CScriptedAnswer{ToWire(ETransactionType::kValueReply), CTestPayload().Int64(2 * id).Bytes()};
    });
    ConnectAndLogIn();
  }

  uint8_t* Request(int64_t id) {
    uint8_t* frame = Server().AllocateRequest(ETransactionType::kGetProjectLabelCount, kCommFrameHeaderSize + 8, kDatabase);
    if (frame != nullptr) SetFrameInt64(frame, kCommFrameHeaderSize, id);
    return frame;
  }

  // A handler that notes the value of the reply, or -1 for none.
  CClientRequestWindow::Handler Note() {
    return [this](const CClientReplyReader* reader) {
      int64_t value = -1;
      if (reader != nullptr) (void)reader->ReadInt64(0, &value);
      m_values.push_back(value);
    };
  }

  std::vector<int64_t> m_values;
};

TEST_F(ClientRequestWindowTest, AWindowSendsItsRequestsBeforeTheFirstReplyAndHandlesTheRepliesInOrder) {
  CClientRequestWindow window(Server(), 4);
  for (int64_t id = 1; id <= 4; ++id) window.Submit(Request(id), Note());
  // All four reached the server while no reply was collected.
  EXPECT_TRUE(m_peer.WaitForRequests(kValueRequest, 4));
  EXPECT_TRUE(m_values.empty());
  EXPECT_EQ(window.GetInFlightCount(), 4u);
  // A full window collects the oldest before the next goes out.
  window.Submit(Request(5), Note());
  EXPECT_EQ(m_values, (std::vector<int64_t>{2}));
  window.Drain();
  EXPECT_EQ(m_values, (std::vector<int64_t>{2, 4, 6, 8, 10}));
  EXPECT_EQ(window.GetInFlightCount(), 0u);
}

TEST_F(ClientRequestWindowTest, AFailedRequestReachesItsHandlerWithoutAReplyAndTheOthersGoOn) {
  CClientRequestWindow window(Server(), 8);
  window.Submit(Request(1), Note());
  window.Submit(Request(13), Note());  // answered "not handled"
  window.Submit(nullptr, Note());      // no frame could be had
  window.Submit(Request(3), Note());
  window.Drain();
  EXPECT_EQ(m_values, (std::vector<int64_t>{2, -1, -1, 6}));
  EXPECT_FALSE(m_client->IsDatabaseBlocked(kDatabase)) << "a reply 6 fails its request alone";
  std::lock_guard<std::mutex> guard(m_client->mutex);
  ASSERT_EQ(m_client->failures.size(), 1u);
  EXPECT_EQ(m_client->failures[0], std::make_pair(0, kDatabase));
}

TEST_F(ClientRequestWindowTest, AHandlersOwnSubmitGoesOutAtOnceAndIsHandledAfterThoseBeforeIt) {
  CClientRequestWindow window(Server(), 2);
  window.Submit(Request(1), [this, &window](const CClientReplyReader* reader) {
    Note()(reader);
    window.Submit(Request(100), Note());
  });
  window.Submit(Request(2), Note());
  window.Submit(Request(3), Note());
  window.Drain();
  EXPECT_EQ(m_values, (std::vector<int64_t>{2, 4, 200, 6}));
}

TEST_F(ClientRequestWindowTest, DeferredWorkRunsByTheDrainAndTheOldestFirstWhenTooMuchWaits) {
  std::vector<size_t> ran;
  {
    CClientRequestWindow window(Server(), 4);
    for (size_t i = 0; i <= CClientRequestWindow::kMaxDeferred; ++i) window.Defer([&ran, i] { ran.push_back(i); });
    EXPECT_EQ(ran, (std::vector<size_t>{0})) << "one more than the bound runs the oldest";
    window.Submit(Request(1), Note());
    window.Drain();
  }
  ASSERT_EQ(ran.size(), CClientRequestWindow::kMaxDeferred + 1);
  for (size_t i = 0; i < ran.size(); ++i) EXPECT_EQ(ran[i], i);
  EXPECT_EQ(m_values, (std::vector<int64_t>{2}));
}

TEST_F(ClientRequestWindowTest, WorkQueuedWithThenKeepsItsPlaceAmongTheHandlers) {
  CClientRequestWindow window(Server(), 4);
  window.Then([this] { m_values.push_back(100); });
  EXPECT_EQ(m_values, (std::vector<int64_t>{100})) << "with nothing in flight it runs at once";
  window.Submit(Request(1), Note());
  window.Then([this] { m_values.push_back(101); });
  window.Submit(Request(2), Note());
  window.Then([this] { m_values.push_back(102); });
  EXPECT_EQ(m_values, (std::vector<int64_t>{100}));
  EXPECT_EQ(window.GetInFlightCount(), 4u);
  window.Drain();
  EXPECT_EQ(m_values, (std::vector<int64_t>{100, 2, 101, 4, 102}));
}

TEST_F(ClientRequestWindowTest, BytesOfRepliesAndOfDeferredWorkBoundWhatIsHeld) {
  constexpr int64_t kHalf = CClientRequestWindow::kMaxInFlightBytes / 2;
  std::vector<int> ran;
  {
    CClientRequestWindow window(Server(), 16);
    window.Submit(Request(1), Note(), kHalf);
    window.Submit(Request(2), Note(), kHalf - 1024);
    EXPECT_TRUE(m_values.empty());
    // The third reply's room is had by handling the first.
    window.Submit(Request(3), Note(), kHalf);
    EXPECT_EQ(m_values, (std::vector<int64_t>{2}));
    window.Defer([&ran] { ran.push_back(0); }, kHalf);
    window.Defer([&ran] { ran.push_back(1); }, kHalf);
    EXPECT_TRUE(ran.empty());
    window.Defer([&ran] { ran.push_back(2); }, 1);
    EXPECT_EQ(ran, (std::vector<int>{0})) << "deferred work past the bytes runs the oldest";
  }
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(m_values, (std::vector<int64_t>{2, 4, 6}));
}

TEST_F(ClientRequestWindowTest, NothingAboutABlockedDatabaseIsSent) {
  m_peer.AnswerNothing(ToWire(ETransactionType::kGetDatabaseProjectCount));
  EXPECT_EQ(Stepped([&] { return Server().GetDatabaseProjectCount(kDatabase); }), -1);
  ASSERT_TRUE(m_client->IsDatabaseBlocked(kDatabase));
  m_peer.ClearRequests();
  CClientRequestWindow window(Server());
  window.Submit(Request(1), Note());
  window.Drain();
  EXPECT_EQ(m_values, (std::vector<int64_t>{-1}));
  EXPECT_EQ(m_peer.CountRequests(kValueRequest), 0u);
  EXPECT_EQ(Server().GetLastRequestFailure().kind, EClientRequestFailure::kBlocked);
}

}  // namespace
