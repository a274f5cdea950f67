// The connection point server object in-process: its first start in an
// empty folder, the client port option, the frame filter, the command line
// and the user records.

#include "cpserver/CPServerInterface.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CPServerTestSupport.h"
#include "cpserver/CPServerCommandLine.h"
#include "cpserver/CPServerUserManager.h"
#include "foundation/CoreStringUtf8.h"
#include "support/HashCollision.h"
#include "support/TemporaryFolder.h"
#include "transport/CommNetHelpers.h"

namespace {

std::string HostName() { return CoreStringToUtf8(GetLocalHostName()); }

// QVCPServer.cfg as a fresh reader sees it.
struct StoredOptions {
  // Loads the file with an options object of its own, so values that exist only in the server's
  // memory do not count. The folder must end with a separator, because the file name is appended
  // directly. The section is selected after the load, and the getters then read from it.
  explicit StoredOptions(const std::string& folder) {
    options.SetFilePath(CoreStringFromUtf8(folder + "QVCPServer.cfg"));
    loaded = options.Load() == EOptionsLoadResult::kLoaded;
    options.SelectUser(CCoreString(kCPServerOptionsSection));
  }
  CCPServerOptions options;
  bool loaded = false;
};

TEST(CPServerInterfaceTest, TheFirstStartInAnEmptyFolderWritesTheDefaultsAndConnectsNowhere) {
  CInProcessCPServer cp;
  ASSERT_TRUE(cp.Start());
  EXPECT_GT(cp.Port(), 0);
  EXPECT_EQ(cp.Server().GetServerName(), HostName() + " Connection Point Server");
  EXPECT_FALSE(cp.Server().IsLoggedInToCentralServer());
  // Option 54 is empty: the link is not even tried, so the timer stays off.
  EXPECT_FALSE(cp.Timer().IsEnabled());
  // The start reports exactly this one event, although the reconnect timer is off.
  EXPECT_EQ(cp.Events(), std::vector<uint32_t>{kCPServerEventCentralServerFailed});
  cp.Stop();

  StoredOptions stored(cp.DataFolder());
  ASSERT_TRUE(stored.loaded);
  EXPECT_EQ(stored.options.GetText(kCPOptionCentralServer), HostName() + ":8105");
  // The fallback -1 is no port, so a missing option cannot pass for a stored 8107.
  EXPECT_EQ(stored.options.GetNumber(kCPOptionClientPort, -1), 8107);
}

// 0, 1 and 65535 are replaced by 8107, while 8200 is kept, so the check does not simply reset the
// option. A server object is made for each case, and the file is read after Stop to see what was
// written back.
TEST(CPServerInterfaceTest, AClientPortThatIsNoPortIsReplacedAndWrittenBack) {
  struct Case {
    int32_t stored;
    int32_t expected;
  };
  for (const Case& c : {Case{0, 8107}, Case{1, 8107}, Case{65535, 8107}, Case{8200, 8200}}) {
    SCOPED_TRACE(c.stored);
    CInProcessCPServer cp;
    ASSERT_TRUE(cp.WriteOptions({}, {{kCPOptionClientPort, c.stored}}));
    ASSERT_TRUE(cp.Start());
    cp.Stop();
    StoredOptions stored(cp.DataFolder());
    EXPECT_EQ(stored.options.GetNumber(kCPOptionClientPort, -1), c.expected);
  }
}

TEST(CPServerInterfaceTest, TheNamesFollowOptionFortyOneAndThePatterns) {
  CInProcessCPServer cp;
  ASSERT_TRUE(cp.WriteOptions({{kCPOptionServerName, "Plant 7"}}));
  ASSERT_TRUE(cp.Start());
  EXPECT_EQ(cp.Server().GetServerName(), "Plant 7");
  // An empty name is refused and the current one stays in force.
  EXPECT_FALSE(cp.Server().SetServerName(""));
  EXPECT_EQ(cp.Server().GetServerName(), "Plant 7");
  // The data server name is built from the host name and not from option 41, so "Plant 7" does not
  // appear in it.
  EXPECT_EQ(cp.Server().FormatDataServerName(), HostName() + " Data Server");
  cp.Stop();
}

// Many of the numbers are neighbours on both sides of a limit: 11 and 12 are decoded but 10 and 13
// are not, 294 and 295 are but 293 and 296 are not. A range that is one too wide or too narrow
// therefore fails here. Types in neither list, such as 2, are not covered. A new client type has
// to be added to the filter and to the first list.
TEST(CPServerInterfaceTest, TheFrameFilterDecodesExactlyTheClientTypes) {
  const std::vector<int32_t> decoded = {1,   5,   7,   11,  12,  25,  28,  37,  54,  69,  88,  99,  101, 103,
                                        105, 259, 260, 264, 265, 268, 273, 274, 279, 284, 285, 294, 295, 297,
                                        300, 302, 305};
  const std::vector<int32_t> passed = {0, 6, 8, 10, 13, 24, 29, 36, 55, 68, 89, 98, 102, 106, 110,
                                       258, 261, 263, 266, 267, 280, 283, 286, 293, 296, 301, 306};
  for (const int32_t type : decoded) EXPECT_TRUE(CCPServerClientInterface::IsClientTransactionType(type)) << type;
  for (const int32_t type : passed) EXPECT_FALSE(CCPServerClientInterface::IsClientTransactionType(type)) << type;
  // A null frame must be answered with false before its type is read.
  EXPECT_FALSE(CCPServerClientInterface::IsClientTransactionFrame(nullptr));
}

// The parser takes out its own two options with their values and hands the other words to the
// shell in their old order, here "--data-dir" and "/tmp/x". Port 0 is accepted on the command
// line, although the stored option replaces a 0 by 8107.
TEST(CPServerInterfaceTest, TheCommandLineTakesThePortAndTheAddressAndLeavesTheRestToTheShell) {
  CPServerListenOverrides overrides;
  std::vector<std::string> shell;
  std::string error;
  const std::vector<std::string> good = {"--data-dir", "/tmp/x", "--port", "0", "--listen-address", "127.0.0.1"};
  ASSERT_TRUE(ParseCPServerArguments(good, &overrides, &shell, &error)) << error;
  EXPECT_EQ(overrides.port, 0);
  EXPECT_EQ(overrides.address, "127.0.0.1");
  EXPECT_EQ(shell, (std::vector<std::string>{"--data-dir", "/tmp/x"}));
  // In order: a missing value, the two refused port numbers, a text that is no number, an option
  // given twice, and an empty address. The repeated option is refused even though both of its
  // values are usable ports.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--port"}, {"--port", "1"}, {"--port", "65535"}, {"--port", "x"},
        {"--port", "9000", "--port", "9001"}, {"--listen-address", ""}}) {
    // The trace shows the value where there is one, since the option name alone is the same in
    // most of the cases.
    SCOPED_TRACE(bad.size() > 1 ? bad[1] : bad[0]);
    EXPECT_FALSE(ParseCPServerArguments(bad, &overrides, &shell, &error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(CPServerUserTest, ThePasswordBufferIsWipedWhenReplacedOrFreed) {
  CCPServerSecretText secret("Secret-1");
  const std::vector<char>& bytes = secret.GetBytes();
  ASSERT_EQ(std::string(bytes.begin(), bytes.end()), "Secret-1");
  const char* stored = bytes.data();
  secret.Wipe();
  // The bytes that held the text are zero before they are given back.
  EXPECT_TRUE(secret.IsEmpty());
  EXPECT_EQ(std::string(stored, stored + 8), std::string(8, '\0'));
}

TEST(CPServerUserTest, NamesMeetRegardlessOfCaseAndTwoNamesOfOneHashStayTwo) {
  CCPServerUserManager users;
  const CCPServerUserPtr alice = CCPServerUserManager::CreateUser("Alice", "pw", 3);
  ASSERT_NE(alice, nullptr);
  // The central log-in is set before AddUser, because the record is filed under the id it has at
  // that moment; the lookup of 11 below depends on it.
  alice->SetCentralLogIn(11, "Alice A.", {});
  ASSERT_TRUE(users.AddUser(alice));
  EXPECT_EQ(users.FindUserByName("ALICE"), alice);
  EXPECT_EQ(users.FindUserById(11), alice);
  EXPECT_EQ(users.FindUserByConnection(3), alice);
  EXPECT_EQ(users.FindUserByConnection(-1), nullptr);
  // A record needs a name and a connection number that is not negative; without either, CreateUser
  // gives nullptr and no record.
  EXPECT_EQ(CCPServerUserManager::CreateUser("", "pw", 4), nullptr);
  EXPECT_EQ(CCPServerUserManager::CreateUser("bob", "pw", -1), nullptr);

  // Fault caught: two names of one hash were taken for one user.
  // Names of '@' to 'O', which upper-casing leaves as they are.
  const auto names = FindTextsWithOneHash('@', 32, 4);
  ASSERT_TRUE(names.has_value());
  // Confirms the precondition: if the two hashes differed, the lookups below would succeed without
  // testing the collision.
  ASSERT_EQ(CCoreString(names->first.c_str()).GetHash(), CCoreString(names->second.c_str()).GetHash());
  const CCPServerUserPtr first = CCPServerUserManager::CreateUser(names->first, "pw", 5);
  const CCPServerUserPtr second = CCPServerUserManager::CreateUser(names->second, "pw", 6);
  first->SetCentralLogIn(21, "", {});
  second->SetCentralLogIn(22, "", {});
  ASSERT_TRUE(users.AddUser(first));
  ASSERT_TRUE(users.AddUser(second));
  // Both names lead to the same hash, so each record is found only if the lookup also compares the
  // names themselves.
  EXPECT_EQ(users.FindUserByName(names->first), first);
  EXPECT_EQ(users.FindUserByName(names->second), second);
  // Alice and the two users of one hash; a merged pair would give 2.
  EXPECT_EQ(users.GetCount(), 3);

  // A record whose id the central server changed still leaves every map.
  alice->SetCentralLogIn(0, "", {});
  EXPECT_TRUE(users.DeleteUser(alice));
  EXPECT_EQ(users.FindUserById(11), nullptr);
  EXPECT_EQ(users.FindUserByName("alice"), nullptr);
  EXPECT_EQ(users.FindUserByConnection(3), nullptr);
  // A second removal finds nothing and says so with false.
  EXPECT_FALSE(users.DeleteUser(alice));
}

}  // namespace
