/*
 * Checks the free helper functions for addresses, ports and levels, mostly with tables whose rows
 * name themselves through SCOPED_TRACE. Numeric addresses have the first octet in the highest
 * byte, so 0x7F000001 is 127.0.0.1. The rules for choosing and matching interfaces are tested with
 * made-up interface lists, while the tests of the local address and host name use the computer
 * they run on and so check properties, not fixed values.
 */
#include "transport/CommNetHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../src/CommNetHelpersInternal.h"

namespace {

// The parameter is a copy of its own, so the buffer lives until the std::string has been built
// from it.
std::string Text(CCoreString s) { return s.GetBuffer(); }

// The match is strict: a leading zero, a blank at either end, an empty part or a fourth digit is
// enough to refuse the text.
TEST(CommNetHelpersTest, DottedAddressesAreFourPlainNumbersUpTo255) {
  const struct {
    const char* text;
    bool dotted;
  } cases[] = {
      {"10.1.2.3", true},      {"0.0.0.0", true},     {"255.255.255.255", true}, {"127.0.0.1", true},
      {"10.01.2.3", false},    {"10.1.2", false},     {"10.1.2.3.4", false},     {"10.1.2.3 ", false},
      {" 10.1.2.3", false},    {"-1.2.3.4", false},   {"host", false},           {"", false},
      // An octet above 255 cannot be an address, though it reads back alike.
      {"10.1.2.300", false},   {"1.2.3.", false},     {"1..2.3", false},         {"1234.1.1.1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsDottedAddress(c.text), c.dotted);
  }
}

TEST(CommNetHelpersTest, UsableAddressesRefuseTheNullAndLoopbackAddresses) {
  const struct {
    const char* text;
    bool usable;
  } cases[] = {
      {"10.1.2.3", true},  {"0.0.0.1", true},   {"0.1.0.0", true}, {"127.0.0.1", false},
      {"127.9.9.9", false}, {"0.0.0.0", false}, {"1.2.3", false},  {"", false},
      {"host", false},     {"192.168.1.7x", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsUsableAddress(c.text), c.usable);
  }
}

// Both ends of the range are tested with their neighbours: 2 and 65534 are the outermost valid
// ports.
TEST(CommNetHelpersTest, PortsFrom2To65534AreValid) {
  EXPECT_FALSE(IsValidPort(0));
  EXPECT_FALSE(IsValidPort(1));
  EXPECT_TRUE(IsValidPort(2));
  EXPECT_TRUE(IsValidPort(65534));
  EXPECT_FALSE(IsValidPort(65535));
}

TEST(CommNetHelpersTest, FillSocketAddressTakesNumericTextsAndLocalhost) {
  PlatformIPv4SocketAddress address;
  ASSERT_TRUE(FillSocketAddress("127.0.0.1", &address, 8107));
  EXPECT_EQ(address.address, 0x7F000001u);
  EXPECT_EQ(address.port, 8107);
  // The broadcast address is an address, not the resolver's error value.
  ASSERT_TRUE(FillSocketAddress("255.255.255.255", &address, 2));
  EXPECT_EQ(address.address, 0xFFFFFFFFu);
  ASSERT_TRUE(FillSocketAddress("localhost", &address, 3));
  // Only the first octet is compared, since localhost may be mapped to any address in 127.x.x.x.
  EXPECT_EQ(address.address & 0xFF000000u, 0x7F000000u);
}

TEST(CommNetHelpersTest, FillSocketAddressFailsWithAZeroAddress) {
  PlatformIPv4SocketAddress address;
  // Filled with ones first, so that the zeros below prove that a failed call clears the output and
  // doesn't just leave it alone.
  address.address = 1;
  address.port = 1;
  EXPECT_FALSE(FillSocketAddress("", &address, 8107));
  EXPECT_EQ(address.address, 0u);
  EXPECT_EQ(address.port, 0);
  // A port that would be cut to 16 bits.
  EXPECT_FALSE(FillSocketAddress("127.0.0.1", &address, 65536 + 80));
  EXPECT_EQ(address.address, 0u);
}

TEST(CommNetHelpersTest, FormatsAndResolvesAddresses) {
  // Only the first address of the list is formatted, here 0x0A010203; an empty list gives an empty
  // text.
  EXPECT_EQ(Text(FormatHostAddress({0x0A010203u, 0x7F000001u})), "10.1.2.3");
  EXPECT_TRUE(FormatHostAddress({}).IsEmpty());
  EXPECT_EQ(Text(ResolveHostAddress("255.255.255.255")), "255.255.255.255");
  EXPECT_EQ(Text(ResolveHostAddress("127.0.0.1")), "127.0.0.1");
  EXPECT_TRUE(ResolveHostAddress("").IsEmpty());
}

TEST(CommNetHelpersTest, StartAndStopKeepTheirResults) {
  EXPECT_TRUE(StartWinsock());
  EXPECT_TRUE(StopWinsock());
}

TEST(CommNetHelpersTest, FirstAddressIsTheFirstUpNonLoopbackInterface) {
  PlatformInterfaceAddress loopback;
  loopback.address = 0x7F000001u;
  loopback.up = true;
  loopback.loopback = true;
  PlatformInterfaceAddress down;
  down.address = 0x0A000001u;
  PlatformInterfaceAddress first;
  first.address = 0xC0A80107u;
  first.up = true;
  PlatformInterfaceAddress second;
  second.address = 0xC0A80108u;
  second.up = true;
  EXPECT_EQ(Text(ChooseLocalHostAddress({loopback, down, first, second})), "192.168.1.7");
  EXPECT_EQ(Text(ChooseLocalHostAddress({loopback, down})), "127.0.0.1");
  EXPECT_EQ(Text(ChooseLocalHostAddress({})), "127.0.0.1");
}

TEST(CommNetHelpersTest, ThisComputersFirstAddressIsLocal) {
  const CCoreString address = GetLocalHostAddress();
  // The address differs from machine to machine, so it is checked by its form and printed on
  // failure.
  EXPECT_TRUE(IsDottedAddress(address)) << Text(address);
  EXPECT_TRUE(IsLocalMachineAddress(address)) << Text(address);
}

TEST(CommNetHelpersTest, LoopbackAndTheHostNameAreLocal) {
  EXPECT_TRUE(IsLocalMachineAddress("127.0.0.1"));
  EXPECT_TRUE(IsLocalMachineAddress("127.1.2.3"));
  EXPECT_FALSE(IsLocalMachineAddress(""));
  EXPECT_FALSE(IsLocalMachineAddress("0.0.0.0"));
  // An address of a documentation network that no interface here holds.
  EXPECT_FALSE(IsLocalMachineAddress("198.51.100.77"));
  CCoreString name = GetLocalHostName();
  ASSERT_FALSE(name.IsEmpty());
  // The upper-case name must still match, so host names are compared without regard to case.
  name.MakeUpper();
  EXPECT_TRUE(IsLocalMachineAddress(name));
  EXPECT_FALSE(IsLocalMachineAddress("not-this-computer-name"));
}

TEST(CommNetHelpersTest, InterfaceAddressesCountOnlyWhileUp) {
  PlatformInterfaceAddress entry;
  entry.address = 0xC0A80107u;
  entry.up = false;
  EXPECT_FALSE(IsInterfaceAddress(0xC0A80107u, {entry}));
  // The same entry is switched from down to up, so its state alone decides the first two results;
  // the third shows that a neighbouring address does not match.
  entry.up = true;
  EXPECT_TRUE(IsInterfaceAddress(0xC0A80107u, {entry}));
  EXPECT_FALSE(IsInterfaceAddress(0xC0A80108u, {entry}));
}

// Within 0 to 3 the higher number is the more restrictive and wins from either side: 0 with 2
// gives 2, and 3 with 1 gives 3. An inherited value outside that range is ignored, not clamped, so
// 0 with 7 stays 0 and 1 with -1 stays 1.
TEST(CommNetHelpersTest, CombinedLevelIsTheMoreRestrictive) {
  const struct {
    int32_t own;
    int32_t inherited;
    int32_t combined;
  } cases[] = {
      {0, 1, 1}, {2, 1, 2}, {3, 1, 3}, {0, 2, 2}, {1, 2, 2}, {3, 2, 3},
      {0, 3, 3}, {3, 1, 3}, {1, 0, 1}, {2, 0, 2}, {0, 7, 0}, {1, -1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.own << " with " << c.inherited);
    EXPECT_EQ(CombineInheritedLevel(c.own, c.inherited), c.combined);
  }
}

}  // namespace
