/*
 * Sends echoes to this machine's own address and checks that they are answered, with and without
 * data, and that one with too much data is refused.
 */
#include "platform/IcmpEcho.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kBoundMs = 10000;

TEST(PlatformIcmpEchoTest, TheLoopbackAnswersWhereAnEchoCanBeSent) {
  const EPlatformEchoResult result = PlatformSendIcmpEcho(kLoopback, "Test", 4, kBoundMs);
  if (result == EPlatformEchoResult::kCannotSend) {
    GTEST_SKIP() << "no ICMP socket may be opened here";
  }
  EXPECT_EQ(result, EPlatformEchoResult::kReplied);
  // No data is a valid echo: a null pointer with size 0 must be answered just as the four bytes
  // above were.
  EXPECT_EQ(PlatformSendIcmpEcho(kLoopback, nullptr, 0, kBoundMs), EPlatformEchoResult::kReplied);
}

TEST(PlatformIcmpEchoTest, AnOversizedEchoIsNotSent) {
  static const char kData[1025] = {};
  EXPECT_EQ(PlatformSendIcmpEcho(kLoopback, kData, sizeof kData, kBoundMs), EPlatformEchoResult::kCannotSend);
}

}  // namespace
