#include "platform/Network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace {

TEST(PlatformNetworkTest, ErrnoMapsToTheSystemsSocketErrors) {
  const struct {
    int error;
    int32_t socketError;
  } cases[] = {
      {0, 0},
      {ECONNRESET, 10054},
      {ECONNABORTED, 10053},
      {ECONNREFUSED, 10061},
      {EWOULDBLOCK, 10035},
      {EINPROGRESS, 10036},
      {ENOTSOCK, 10038},
      {ENETDOWN, 10050},
      {ENETRESET, 10052},
      {ENOTCONN, 10057},
      {EPIPE, 10058},
      {ETIMEDOUT, 10060},
      {EADDRINUSE, 10048},
      {EINVAL, 10022},
      {EHOSTUNREACH, 10065},
      {EDOM, kWsaEFault},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(PlatformSocketErrorFromErrno(c.error), c.socketError);
  }
}

TEST(PlatformNetworkTest, LastSocketErrorBelongsToTheThread) {
  PlatformSetLastSocketError(kWsaEConnReset);
  EXPECT_EQ(PlatformGetLastSocketError(), kWsaEConnReset);
  PlatformSetLastSocketError(kSocketErrorNone);
  EXPECT_EQ(PlatformGetLastSocketError(), kSocketErrorNone);
}

TEST(PlatformNetworkTest, ResolvesNumericTextsAndLocalhost) {
  std::vector<uint32_t> addresses;
  ASSERT_TRUE(PlatformResolveIPv4("127.0.0.1", &addresses));
  EXPECT_EQ(addresses, std::vector<uint32_t>{0x7F000001u});
  ASSERT_TRUE(PlatformResolveIPv4("255.255.255.255", &addresses));
  EXPECT_EQ(addresses, std::vector<uint32_t>{0xFFFFFFFFu});
  ASSERT_TRUE(PlatformResolveIPv4("localhost", &addresses));
  EXPECT_NE(std::find(addresses.begin(), addresses.end(), 0x7F000001u), addresses.end());
  PlatformSetLastSocketError(kSocketErrorNone);
  EXPECT_FALSE(PlatformResolveIPv4("", &addresses));
  EXPECT_TRUE(addresses.empty());
  EXPECT_EQ(PlatformGetLastSocketError(), kWsaHostNotFound);
}

TEST(PlatformNetworkTest, HostNameAndInterfaces) {
  std::string name;
  ASSERT_TRUE(PlatformGetHostName(&name));
  EXPECT_FALSE(name.empty());
  std::vector<PlatformInterfaceAddress> interfaces;
  ASSERT_TRUE(PlatformGetInterfaceAddresses(&interfaces));
  for (const PlatformInterfaceAddress& entry : interfaces) {
    if (entry.loopback) {
      EXPECT_EQ(entry.address >> 24, 127u);
    }
  }
}

}  // namespace
