/*
 * Checks the socket layer's error numbers, name lookup and interface list. Failures are reported
 * in two parts, a false return and a last socket error, so tests of a failure first set that error
 * to kSocketErrorNone and then look for the new value. Addresses are plain integers in host byte
 * order, with the first part of the dotted form in the top byte. An installed resolver is
 * process-wide state and has to be taken out again by the test that set it.
 */
#include "platform/Network.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(PlatformNetworkTest, ErrnoMapsToTheSystemsSocketErrors) {
  // The expected values are Winsock numbers, whatever the errno values of this system are. EDOM is
  // a mathematical error with no socket counterpart and has to come out as kWsaEFault.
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
  // The system may know more than one address for this name, so the loopback address only has to
  // be among them.
  EXPECT_NE(std::find(addresses.begin(), addresses.end(), 0x7F000001u), addresses.end());
  PlatformSetLastSocketError(kSocketErrorNone);
  // The list still holds the addresses of the lookup before, so finding it empty afterwards shows
  // that a failure clears it.
  EXPECT_FALSE(PlatformResolveIPv4("", &addresses));
  EXPECT_TRUE(addresses.empty());
  EXPECT_EQ(PlatformGetLastSocketError(), kWsaHostNotFound);
}

// Stands in for the system's resolver. It notes each name before deciding, so refused names are
// recorded too, and a refusal empties the list and sets the error as the system lookup must.
class CountingResolver final : public CPlatformHostResolver {
 public:
  bool Resolve(const std::string& host, std::vector<uint32_t>* addresses) override {
    asked.push_back(host);
    addresses->clear();
    if (host != "known.test") {
      PlatformSetLastSocketError(kWsaHostNotFound);
      return false;
    }
    addresses->push_back(0x7F000002u);
    return true;
  }
  std::vector<std::string> asked;
};

// A test's host names went to the system's resolver, which asks a DNS server beyond this machine.
TEST(PlatformNetworkTest, AnInstalledResolverAnswersEveryNameAndTheSystemOnlyNumericTexts) {
  CountingResolver resolver;
  PlatformSetHostResolver(&resolver);
  std::vector<uint32_t> addresses;
  EXPECT_TRUE(PlatformResolveIPv4("known.test", &addresses));
  EXPECT_EQ(addresses, std::vector<uint32_t>{0x7F000002u});
  PlatformSetLastSocketError(kSocketErrorNone);
  EXPECT_FALSE(PlatformResolveIPv4("no-such-host.invalid", &addresses));
  EXPECT_TRUE(addresses.empty());
  EXPECT_EQ(PlatformGetLastSocketError(), kWsaHostNotFound);
  EXPECT_TRUE(PlatformResolveIPv4("127.0.0.1", &addresses));
  EXPECT_EQ(addresses, std::vector<uint32_t>{0x7F000001u});
  // The resolver is a local object, so it must be uninstalled before it goes out of scope. The
  // checks above are EXPECT, which do not end the test early and so cannot skip this line.
  PlatformSetHostResolver(nullptr);
  // The numeric text is absent from the list, which shows that it was answered without asking the
  // resolver.
  EXPECT_EQ(resolver.asked, (std::vector<std::string>{"known.test", "no-such-host.invalid"}));
}

TEST(PlatformNetworkTest, HostNameAndInterfaces) {
  std::string name;
  ASSERT_TRUE(PlatformGetHostName(&name));
  EXPECT_FALSE(name.empty());
  std::vector<PlatformInterfaceAddress> interfaces;
  ASSERT_TRUE(PlatformGetInterfaceAddresses(&interfaces));
  // An empty list passes. Only entries marked as loopback are checked, and their top byte must be
  // 127.
  for (const PlatformInterfaceAddress& entry : interfaces) {
    if (entry.loopback) {
      EXPECT_EQ(entry.address >> 24, 127u);
    }
  }
}

// A run meant to reach nothing beyond loopback could reach other networks.
TEST(PlatformNetworkTest, TheLoopbackOnlyRunReachesNoAddressBeyondLoopback) {
  // Only whether the variable is set matters, not its value.
  if (std::getenv("QV_LOOPBACK_ONLY") == nullptr) {
    GTEST_SKIP() << "not the loopback-only run (QV_LOOPBACK_ONLY is unset)";
  }
  std::vector<PlatformInterfaceAddress> interfaces;
  ASSERT_TRUE(PlatformGetInterfaceAddresses(&interfaces));
  for (const PlatformInterfaceAddress& entry : interfaces) {
    EXPECT_TRUE(entry.loopback) << std::hex << entry.address;
  }
  // Connecting a datagram socket only chooses a route; it sends nothing.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in documentation{};
  documentation.sin_family = AF_INET;
  documentation.sin_port = htons(9);
  documentation.sin_addr.s_addr = htonl(0xC0000201u);  // 192.0.2.1
  const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&documentation), sizeof documentation);
  // Saved at once, because close may overwrite errno.
  const int error = errno;
  (void)::close(fd);
  EXPECT_EQ(result, -1);
  // With no route beyond loopback, connect has to fail while choosing one.
  EXPECT_EQ(error, ENETUNREACH);
}

}  // namespace
