// The transport between two programs: the echo server runs as a process of
// its own on 127.0.0.1, and clients connect, authenticate and run checked
// echo transactions against it, from this process and from the client
// program.

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "integration/EchoTransaction.h"
#include "integration/EchoWorkload.h"
#include "integration/LoopbackEchoClient.h"
#include "platform/ChildProcess.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommGenericReplies.h"
#include "transport/CommSocket.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"

namespace {

// Bounds waits for what is on its way; never meant to run out.
constexpr uint32_t kBoundMs = 120000;

bool ParsePort(const std::string& text, int32_t* port) {
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), *port);
  return error == std::errc() && stop == text.data() + text.size() && *port > 0;
}

class TransportIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CPlatformChildProcess::Start(QV_ECHO_SERVER_PATH, {}, &m_server));
    std::string line;
    ASSERT_TRUE(m_server.ReadLine(kBoundMs, &line));
    ASSERT_TRUE(ParsePort(line, &m_port)) << line;
  }

  // Ends the server through its input; its closing line goes to *summary.
  void StopServer(std::string* summary) {
    m_server.CloseInput();
    ASSERT_TRUE(m_server.ReadLine(kBoundMs, summary));
    int32_t exitCode = -1;
    ASSERT_TRUE(m_server.WaitForExit(kBoundMs, &exitCode));
    EXPECT_EQ(exitCode, 0);
  }

  CPlatformChildProcess m_server;
  int32_t m_port = 0;
};

TEST_F(TransportIntegrationTest, TenThousandTransactionsOfUpTo1MiBComeBackIntactEncodedOrNot) {
  constexpr int64_t kTransactions = 10000;
  CCommTransactionContextManager manager;
  CLoopbackEchoClient client(manager);
  ASSERT_TRUE(client.Connect(m_port));
  EXPECT_TRUE(client.IsAuthenticated());

  CEchoWorkload workload(20261216);
  int64_t unencoded = 0;
  int64_t bytes = 0;
  size_t smallest = SIZE_MAX;
  size_t largest = 0;
  for (int64_t i = 0; i < kTransactions; ++i) {
    const CEchoWorkload::Request request = workload.Next();
    std::string error;
    ASSERT_TRUE(client.Exchange(kEchoCheckedType, request.payload, request.encoded, &error))
        << "transaction " << i << ", " << request.payload.size() << " bytes, "
        << (request.encoded ? "encoded" : "unencoded") << ": " << error;
    unencoded += request.encoded ? 0 : 1;
    bytes += static_cast<int64_t>(request.payload.size());
    smallest = std::min(smallest, request.payload.size());
    largest = std::max(largest, request.payload.size());
  }
  // The run covered what it is meant to.
  EXPECT_EQ(smallest, 0u);
  EXPECT_EQ(largest, static_cast<size_t>(CEchoWorkload::kMaxSize));
  EXPECT_GT(unencoded, kTransactions / 5);
  EXPECT_LT(unencoded, kTransactions / 3);
  RecordProperty("payload_bytes", std::to_string(bytes));

  // A request the server has no handler for gets the generic reply.
  uint8_t* other = BuildEchoRequest(manager, 250, std::vector<uint8_t>(10, 1), true);
  ASSERT_NE(other, nullptr);
  CCommTransactionContext* context = nullptr;
  ASSERT_TRUE(client.GetSocket().SendRequestAndWait(other, &context));
  EXPECT_EQ(GetFrameInt32(context->GetReply(), kFrameOffsetType), kNotHandledReplyType);
  EXPECT_TRUE(client.GetSocket().ReleaseContext(context));

  client.Close();
  std::string summary;
  ASSERT_NO_FATAL_FAILURE(StopServer(&summary));
  EXPECT_EQ(summary, "answered 10000 refused 1");
}

TEST_F(TransportIntegrationTest, TheClientProgramChecksItsTransactionsAgainstTheServerProgram) {
  CPlatformChildProcess client;
  ASSERT_TRUE(CPlatformChildProcess::Start(QV_ECHO_CLIENT_PATH, {std::to_string(m_port), "300", "7"}, &client));
  std::string line;
  EXPECT_TRUE(client.ReadLine(kBoundMs, &line));
  EXPECT_EQ(line, "checked 300 transactions");
  int32_t exitCode = -1;
  ASSERT_TRUE(client.WaitForExit(kBoundMs, &exitCode));
  EXPECT_EQ(exitCode, 0);

  std::string summary;
  ASSERT_NO_FATAL_FAILURE(StopServer(&summary));
  EXPECT_EQ(summary, "answered 300 refused 0");
}

}  // namespace
