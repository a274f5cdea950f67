/*
 * Checks the SNTP client against a responder that records requests and answers by script. An
 * exchange makes up to two attempts, each sending a request and waiting for a reply that passes
 * the checks; datagrams that fail them are passed over until the wait runs out. A manual clock
 * that advances by a fixed step supplies the sending and arrival times, which makes the computed
 * offset exact.
 */
#include "foundation/SNTPSocket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SntpTestSupport.h"
#include "platform/Network.h"

namespace {

// Used where no valid answer comes, so both attempts wait it out in full.
constexpr uint32_t kShortTimeoutMs = 50;
// Only ever waited out when something is broken.
constexpr uint32_t kPatientTimeoutMs = 5000;
// The first attempt's wait runs out before the second answer must come.
constexpr uint32_t kLateTimeoutMs = 200;
constexpr uint64_t kTwoSeconds = 2 * kFileTimeTicksPerSecond;
constexpr int64_t kUnix2024 = 1704067200;
// Time stamps count from 1900, 2208988800 seconds earlier. The sum 4417977600 does not fit 32 bits
// and wraps to 123010304, which is what the 2040 case sends.
constexpr int64_t kUnix2040 = 2208988800;

class SNTPSocketTest : public ::testing::Test {
 protected:
  // Exchanges with server; the result, with *reached.
  bool Exchange(const std::string& server, uint32_t timeoutMs, bool* reached) {
    m_socket.SetAnswerTimeoutMs(timeoutMs);
    const bool answered = m_socket.ExchangeWithServer(server.c_str(), reached);
    // Lets the next case start with a fresh socket. The tests read the answer, the offset and the
    // last socket error after this call, so closing must leave them as they are.
    m_socket.CloseSocket();
    return answered;
  }

  CSNTPSocket m_socket;
};

// Replies to every request with one datagram made from it.
CSntpResponder::Script ReplyWith(std::function<SntpBytes(const SntpBytes& request)> make) {
  // The callback is captured by value because the script outlives this call. The last request is
  // the one just received.
  return [make](const std::vector<SntpBytes>& requests) { return std::vector<SntpBytes>{make(requests.back())}; };
}

TEST_F(SNTPSocketTest, RequestIsTheClientPacketWithItsSendingTime) {
  CClockInstaller clock(kTime2024, 0);
  CSntpResponder server;
  bool reached = false;
  EXPECT_FALSE(Exchange(server.Server(), kShortTimeoutMs, &reached));
  EXPECT_TRUE(reached);
  EXPECT_EQ(PlatformGetLastSocketError(), kWsaETimedOut);
  const std::vector<SntpBytes> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const SntpBytes& request : requests) {
    ASSERT_EQ(request.size(), 48u);
    // 0x0B is 00 001 011 in bits: leap indicator 0, version 1, mode 3 for a client.
    EXPECT_EQ(request[0], 0x0B);
    for (size_t i = 1; i < 40; ++i) {
      EXPECT_EQ(request[i], 0) << "byte " << i;
    }
    // With a clock step of 0 both attempts carry the same sending time, in the transmit field at
    // bytes 40 to 47.
    EXPECT_EQ(ReadStamp(request.data() + 40), StampOfFileTime(kTime2024));
  }
}

TEST_F(SNTPSocketTest, AnswerTimeFollowsTheFourTimeStamps) {
  // The clock reads T1 at sending and T4 two seconds later at arrival.
  struct Case {
    const char* name;
    QVFileTime start;
    double receiveAfter;   // T2 - T1
    double transmitAfter;  // T3 - T1
    int64_t answer;        // T4 + ((T2 - T1) + (T3 - T4)) / 2, in whole seconds since 1970
    double offset;
  };
  // First case: T4 is +2, so 2 + (10.5 + (11.5 - 2)) / 2 = 12. Server behind: 2 + (-100 + (-99 -
  // 2)) / 2 = -98.5. The fraction is cut from the whole count since 1970, which is positive, so
  // the result is -99 and not -98.
  const Case cases[] = {
      {"server ahead", kTime2024, 10.5, 11.5, kUnix2024 + 12, 10.0},
      {"fraction truncated", kTime2024, 10.5, 12.0, kUnix2024 + 12, 10.25},
      {"server behind, truncated toward zero", kTime2024, -100.0, -99.0, kUnix2024 - 99, -100.5},
      {"clock right", kTime2024, 1.0, 1.0, kUnix2024 + 2, 0.0},
      // Seconds fields past the 2036 wrap of the time stamps.
      {"after 2036", kTime2040, 10.5, 11.5, kUnix2040 + 12, 10.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CClockInstaller clock(c.start, kTwoSeconds);
    CSntpResponder server(ReplyWith([&c](const SntpBytes& request) {
      return MakeReply(request, c.receiveAfter, c.transmitAfter);
    }));
    bool reached = false;
    ASSERT_TRUE(Exchange(server.Server(), kPatientTimeoutMs, &reached));
    EXPECT_TRUE(reached);
    EXPECT_TRUE(m_socket.IsAnswered());
    EXPECT_EQ(m_socket.GetAnswerTime(), c.answer);
    EXPECT_DOUBLE_EQ(m_socket.GetOffsetSeconds(), c.offset);
    // A valid answer ends the exchange, so the second request is not sent.
    EXPECT_EQ(server.Requests().size(), 1u);
  }
}

TEST_F(SNTPSocketTest, RepliesThatFailTheChecksAreNoAnswer) {
  struct Case {
    const char* name;
    std::function<void(SntpBytes&)> spoil;
  };
  const Case cases[] = {
      {"47 bytes", [](SntpBytes& r) { r.resize(47); }},
      {"mode 3 (client)", [](SntpBytes& r) { r[0] = 0x0B; }},
      {"mode 5 (broadcast)", [](SntpBytes& r) { r[0] = 0x0D; }},
      {"stratum 0", [](SntpBytes& r) { r[1] = 0; }},
      {"stratum 16", [](SntpBytes& r) { r[1] = 16; }},
      {"leap indicator 3 (unsynchronised)", [](SntpBytes& r) { r[0] = 0xCC; }},
      {"zero transmit time", [](SntpBytes& r) { std::fill(r.begin() + 40, r.end(), 0); }},
      {"originate not echoed", [](SntpBytes& r) { r[31] ^= 1; }},
      {"zero originate", [](SntpBytes& r) { std::fill(r.begin() + 24, r.begin() + 32, 0); }},
      {"time before 1970", [](SntpBytes& r) {
         // 0x80000000 is 2147483648 seconds after 1900, less than the 2208988800 at which 1970
         // begins. The set top bit keeps it from being read as a time after the 2036 wrap.
         WriteStamp(r.data() + 32, 0x80000000ull << 32);
         WriteStamp(r.data() + 40, 0x80000000ull << 32);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CClockInstaller clock(kTime2024, 0);
    CSntpResponder server(ReplyWith([&c](const SntpBytes& request) {
      // Each reply starts out valid and is spoiled in one respect, so a failure points to the
      // check named by the case.
      SntpBytes reply = MakeReply(request, 1.0, 1.0);
      c.spoil(reply);
      return reply;
    }));
    bool reached = false;
    EXPECT_FALSE(Exchange(server.Server(), kShortTimeoutMs, &reached));
    EXPECT_TRUE(reached);
    EXPECT_FALSE(m_socket.IsAnswered());
    EXPECT_EQ(m_socket.GetAnswerTime(), 0);
    EXPECT_EQ(PlatformGetLastSocketError(), kWsaETimedOut);
    EXPECT_EQ(server.RequestsOnceThere(2).size(), 2u);
  }
}

TEST_F(SNTPSocketTest, AnswerAmongOtherDatagramsIsTaken) {
  struct Case {
    const char* name;
    std::function<std::vector<SntpBytes>(const SntpBytes& request)> replies;
    int64_t answer;
  };
  const Case cases[] = {
      {"60 bytes, read from the first 48",
       [](const SntpBytes& request) {
         SntpBytes reply = MakeReply(request, 10.5, 11.5);
         reply.resize(60, 0xEE);
         return std::vector<SntpBytes>{reply};
       },
       kUnix2024 + 12},
      {"a short datagram first",
       [](const SntpBytes& request) {
         // If this reply were accepted, its stamps would give 2 + (50 + 48) / 2 = 51. The valid
         // one arrives at +4 and gives 4 + (10.5 + 7.5) / 2 = 13.
         SntpBytes junk = MakeReply(request, 50.0, 50.0);
         junk.resize(47);
         return std::vector<SntpBytes>{junk, MakeReply(request, 10.5, 11.5)};
       },
       kUnix2024 + 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The clock moves on at each datagram, so T4 = T1 + 2 s for the first
    // and T1 + 4 s for the second.
    CClockInstaller clock(kTime2024, kTwoSeconds);
    CSntpResponder server([&c](const std::vector<SntpBytes>& requests) { return c.replies(requests.back()); });
    bool reached = false;
    ASSERT_TRUE(Exchange(server.Server(), kPatientTimeoutMs, &reached));
    EXPECT_EQ(m_socket.GetAnswerTime(), c.answer);
    EXPECT_EQ(server.Requests().size(), 1u);
  }
}

TEST_F(SNTPSocketTest, LateAnswerToTheFirstRequestCountsInTheSecondAttempt) {
  // T1 of the first request at +0 s, of the second at +2 s, arrival at +4 s.
  CClockInstaller clock(kTime2024, kTwoSeconds);
  CSntpResponder server([](const std::vector<SntpBytes>& requests) {
    if (requests.size() < 2) {
      return std::vector<SntpBytes>{};
    }
    // Echoes the first request's sending time. Pairing it with the second request's T1 would give
    // an offset of (8.5 + 7.5) / 2 = 8 instead of 9.
    return std::vector<SntpBytes>{MakeReply(requests.front(), 10.5, 11.5)};
  });
  bool reached = false;
  ASSERT_TRUE(Exchange(server.Server(), kLateTimeoutMs, &reached));
  // 4 + ((10.5 - 0) + (11.5 - 4)) / 2 = 13: the first request's T1 is used.
  EXPECT_EQ(m_socket.GetAnswerTime(), kUnix2024 + 13);
  EXPECT_DOUBLE_EQ(m_socket.GetOffsetSeconds(), 9.0);
}

TEST_F(SNTPSocketTest, AnswerFromAnotherPortIsIgnored) {
  CClockInstaller clock(kTime2024, 0);
  CSntpResponder server(ReplyWith([](const SntpBytes& request) { return MakeReply(request, 1.0, 1.0); }));
  // The reply itself would pass the checks, so the port it comes from is the only reason to ignore
  // it.
  server.ReplyFromOtherPort();
  bool reached = false;
  EXPECT_FALSE(Exchange(server.Server(), kShortTimeoutMs, &reached));
  EXPECT_EQ(server.RequestsOnceThere(2).size(), 2u);
}

TEST_F(SNTPSocketTest, ServerTextsThatNameNoServerAreNotReached) {
  const struct {
    const char* server;
    int32_t error;
  } cases[] = {
      {"", kWsaHostNotFound},
      {":123", kWsaHostNotFound},
      {"127.0.0.1:", kWsaEInval},
      {"127.0.0.1:1", kWsaEInval},
      {"127.0.0.1:65535", kWsaEInval},
      {"127.0.0.1:port", kWsaEInval},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    // Starts as true to show that the call itself clears it.
    bool reached = true;
    EXPECT_FALSE(Exchange(c.server, kShortTimeoutMs, &reached));
    EXPECT_FALSE(reached);
    EXPECT_EQ(PlatformGetLastSocketError(), c.error);
  }
}

TEST_F(SNTPSocketTest, AnswerTimeOutIsCapped) {
  m_socket.SetAnswerTimeoutMs(UINT32_MAX);
  EXPECT_EQ(m_socket.GetAnswerTimeoutMs(), CSNTPSocket::kMaxAnswerTimeoutMs);
  // A value below the limit is kept as given, even after a capped one.
  m_socket.SetAnswerTimeoutMs(50);
  EXPECT_EQ(m_socket.GetAnswerTimeoutMs(), 50u);
}

}  // namespace
