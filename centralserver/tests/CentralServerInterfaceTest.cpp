// The central server object in-process: its first start, its listeners'
// configuration, and how it meets damaged list files.

#include "centralserver/CentralServerInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CentralServerTestSupport.h"
#include "centralserver/CentralServerText.h"
#include "foundation/CoreStringUtf8.h"
#include "platform/ServiceStatus.h"
#include "support/TemporaryFolder.h"
#include "transport/CommNetHelpers.h"

namespace {

// Checks what the central server writes into its folder and what it makes of that folder at the
// next start. A test puts a settings file into a temporary folder, runs an in-process server on
// it, and reads the files back with objects of its own, so that a value held only in memory is not
// taken for a saved one. The damage tests restore a good set of list files, spoil one and start a
// server anew. A spoiled connection point file is set aside and replaced, while spoiled user or
// group data stops the start and stays untouched.
constexpr const char* kOptionsFile = "QVCentralServer.cfg";
constexpr const char* kCPFile = "QVCentralServerCPData.cfg";
constexpr const char* kUserFile = "QVCentralServerUserData.cfg";
constexpr const char* kGroupFile = "QVCentralServerGroupData.cfg";
constexpr const char* kInitialPassword = "Initial-Pa55word";

std::string HostName() { return CoreStringToUtf8(GetLocalHostName()); }

// The options file as a fresh reader sees it.
struct StoredOptions {
  // Whether the load worked is kept in a field for the test to assert on, because gtest's ASSERT
  // macros cannot be used in a constructor.
  explicit StoredOptions(const CTemporaryFolder& folder) {
    options.SetFilePath(folder.GetPathString() + kOptionsFile);
    loaded = options.Load() == EOptionsLoadResult::kLoaded;
    options.SelectUser(CCoreString(kCentralServerOptionsSection));
  }
  // An account that is not there gives an empty string, which the tests use to show that no
  // account was written.
  std::string Administrator(int64_t key) {
    CCoreString text;
    if (!options.GetStringMapValue(kCentralOptionAdministrators, options.GetCurrentUserName(), key, text)) return {};
    return CoreStringToUtf8(text);
  }
  CCentralServerOptions options;
  bool loaded = false;
};

class CentralServerInterfaceTest : public ::testing::Test {
 protected:
  void WriteSettings(bool withAdministrator) {
    std::string text = MinimumCostSettings();
    if (withAdministrator) {
      text += "initial_administrator_name = Admin\ninitial_administrator_password = " + std::string(kInitialPassword) +
              "\n";
    }
    ASSERT_TRUE(WriteSettingsFile(m_folder, text));
  }
  bool Contains(const std::vector<uint8_t>& bytes, const std::string& text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
  }

  CTemporaryFolder m_folder{"cs-server"};
};

TEST_F(CentralServerInterfaceTest, TheFirstStartWritesTheOptionsTheAccountAndTheDefaultServer) {
  WriteSettings(true);
  {
    // The block destroys this server before its files are read and before a second one opens the
    // same folder.
    CInProcessCentralServer server(m_folder);
    ASSERT_TRUE(server.Start());
    EXPECT_GT(server.Server().GetCPListenPort(), 0);
    EXPECT_GT(server.Server().GetAdminListenPort(), 0);
    server.Stop();
    EXPECT_TRUE(server.Events().empty());
  }
  StoredOptions stored(m_folder);
  ASSERT_TRUE(stored.loaded);
  EXPECT_EQ(stored.options.GetText(kCentralOptionCPListenerAddress), HostName() + ":8105");
  EXPECT_EQ(stored.options.GetText(kCentralOptionAdminListenerAddress), ":8106");
  const std::string account = stored.Administrator(0);
  // rfind with position 0 can match only at the start, so this checks a prefix: the name, the
  // separator, and then a hash where the password would be.
  EXPECT_EQ(account.rfind(std::string("Admin:::") + CPasswordHash::kHashPrefix, 0), 0U) << account;
  EXPECT_EQ(account.substr(account.size() - 7), ":::true");
  EXPECT_TRUE(stored.Administrator(1).empty());

  const std::vector<uint8_t> cp = ReadContainerPayload(m_folder.PathOf(kCPFile));
  EXPECT_EQ(PayloadInt32(cp, 0), 3);
  // The four bytes at offset 4 hold the number of records, one here. The damage cases at the end
  // overwrite the same place.
  EXPECT_EQ(PayloadInt32(cp, 4), 1);
  EXPECT_EQ(PayloadInt32(cp, 8), 1);
  EXPECT_EQ(PayloadInt32(cp, 12), 0);
  CCentralServerCPInterfaceManager servers;
  CCentralServerCPInterfaceFile file;
  file.SetManager(&servers);
  file.SetFilePath(m_folder.PathOf(kCPFile));
  ASSERT_EQ(file.Load(), ECentralServerListLoad::kLoaded);
  const CCentralServerCPInterface* registered = servers.FindById(0);
  ASSERT_NE(registered, nullptr);
  EXPECT_EQ(registered->GetName(), HostName() + " Connection Point Server");
  EXPECT_EQ(registered->GetDescription(), "");
  EXPECT_EQ(registered->GetAddress(), "");

  for (const char* name : {kOptionsFile, kCPFile}) {
    SCOPED_TRACE(name);
    // The payload and the raw bytes are both searched, as a text inside the payload need not be
    // visible in the file itself.
    EXPECT_FALSE(Contains(ReadContainerPayload(m_folder.PathOf(name)), kInitialPassword));
    EXPECT_FALSE(Contains(m_folder.ReadFile(name), kInitialPassword));
  }

  // A second start keeps the account and logs in with the initial password.
  CInProcessCentralServer again(m_folder);
  ASSERT_TRUE(again.Open());
  // The account was written as "Admin", so this also shows that the name is compared without
  // regard to case.
  EXPECT_TRUE(again.Server().GetAdminManager().VerifyAdministrator("admin", kInitialPassword));
  EXPECT_EQ(again.Server().GetAdminManager().GetCount(), 1);
}

// A missing administrator is reported as an event and does not stop the start. No account is made
// up in its place.
TEST_F(CentralServerInterfaceTest, WithoutAnInitialAdministratorTheServerSaysSoAndRuns) {
  WriteSettings(false);
  CInProcessCentralServer server(m_folder);
  ASSERT_TRUE(server.Start());
  EXPECT_EQ(server.Events(), (std::vector<uint32_t>{kCentralServerEventNoAdministrator}));
  EXPECT_EQ(server.Server().GetAdminManager().GetCount(), 0);
  server.Stop();
  EXPECT_TRUE(StoredOptions(m_folder).Administrator(0).empty());
}

TEST_F(CentralServerInterfaceTest, ListenerOptionsAreCorrectedAndWrittenBack) {
  WriteSettings(false);
  struct Case {
    const char* cp;
    const char* admin;
    const char* adminHost;
    std::string cpAfter;
    std::string adminAfter;
  };
  // A port of 0, 65535 or 70000 gives way to the default, 8105 or 8106, and the host stays:
  // "h:70000" becomes "h:8105". A text without a port loses its host as well, so "h" becomes
  // ":8105". With an empty administrators' address the separate host option is used, which turns
  // "x" into "x:8106".
  const Case cases[] = {
      {"", "", "", HostName() + ":8105", ":8106"},
      {"h:70000", "h:0", "", "h:8105", "h:8106"},
      {"h:0", "h:65535", "", "h:8105", "h:8106"},
      {"h:65535", "h", "", "h:8105", ":8106"},
      {"h", "h:8300", "", ":8105", "h:8300"},
      {"h:8200", "", "x", "h:8200", "x:8106"},
  };
  CInProcessCentralServer server(m_folder);
  ASSERT_TRUE(server.Open());
  CCentralServerOptions& options = server.Server().GetOptions();
  // One opened server serves all cases, because each sets all three options anew before the
  // listeners are configured.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cp) + " / " + c.admin + " / " + c.adminHost);
    ASSERT_TRUE(options.SetText(kCentralOptionCPListenerAddress, c.cp));
    ASSERT_TRUE(options.SetText(kCentralOptionAdminListenerAddress, c.admin));
    ASSERT_TRUE(options.SetText(kCentralOptionAdminListenerHost, c.adminHost));
    CentralServerListenerAddress cp;
    CentralServerListenerAddress admin;
    server.Server().ConfigureListeners(&cp, &admin);
    EXPECT_EQ(options.GetText(kCentralOptionCPListenerAddress), c.cpAfter);
    EXPECT_EQ(options.GetText(kCentralOptionAdminListenerAddress), c.adminAfter);
    EXPECT_EQ(cp.host + ":" + std::to_string(cp.port), c.cpAfter);
  }
}

// One damaged file per case, the others whole.
class DamagedListFilesTest : public CentralServerInterfaceTest {
 protected:
  // Opening the server already gives the connection point file its default entry. The user and the
  // group are added so that the other two files hold one record each, with a count and a text to
  // damage.
  void SetUp() override {
    WriteSettings(false);
    CInProcessCentralServer server(m_folder);
    ASSERT_TRUE(server.Open());
    CCentralServerInterface& object = server.Server();
    const int32_t group = object.GetGroupManager().AddGroup("Group", "rights", -1, 1);
    {
      // FindById hands out a pointer into the group list, so the lock is held for as long as the
      // pointer is used.
      const CCoreLockGuard guard(object.GetGroupManager().GetLock());
      ASSERT_TRUE(object.GetGroupManager().FindById(group)->GetRights().SetProjectRights(1, 2, 1));
    }
    ASSERT_TRUE(object.GetGroupManager().Save());
    const int64_t user = object.GetUserManager().AddUser("User", "Full", "pw");
    ASSERT_TRUE(object.GetUserManager().SetGroup(user, group));
    ASSERT_TRUE(object.GetUserManager().Save());
    for (const char* name : {kCPFile, kUserFile, kGroupFile}) m_good[name] = m_folder.ReadFile(name);
  }

  // Also removes the copy that was set aside, so that a copy from an earlier round cannot satisfy
  // the check for a new one.
  void Restore() {
    for (const auto& [name, bytes] : m_good) ASSERT_TRUE(m_folder.WriteFile(name, bytes));
    m_folder.RemoveFile(std::string(kCPFile) + ".damaged");
  }

  // Starts a server on the folder as it is and checks what the damage of
  // file `name` (now holding `damaged`) made of it.
  void ExpectOutcome(const std::string& name, const std::vector<uint8_t>& damaged) {
    CInProcessCentralServer server(m_folder);
    const bool opened = server.Open();
    if (name == kCPFile) {
      ASSERT_TRUE(opened);
      CCentralServerCPInterfaceManager& servers = server.Server().GetCPInterfaceManager();
      ASSERT_EQ(servers.GetCount(), 1);
      EXPECT_NE(servers.FindByName(HostName() + " Connection Point Server"), nullptr);
      // The bytes that could not be read are kept under the second name, while the registry starts
      // over with the default server alone.
      EXPECT_EQ(m_folder.ReadFile(std::string(kCPFile) + ".damaged"), damaged);
      return;
    }
    const uint32_t event = name == kUserFile ? kCentralServerEventUserDataUnreadable
                                             : kCentralServerEventGroupDataUnreadable;
    ASSERT_FALSE(opened);
    EXPECT_EQ(server.Server().GetStartupFailureEventId(), event);
    EXPECT_EQ(PlatformMapExitStatus(event, GetCentralServerExitStatuses()), 5);
    server.Reset();
    // Read after Reset, so that a write made while the server goes down would show as well.
    EXPECT_EQ(m_folder.ReadFile(name), damaged);
  }

  std::map<std::string, std::vector<uint8_t>> m_good;
};

TEST_F(DamagedListFilesTest, AContainerThatIsRefusedNeverCostsTheFile) {
  for (const char* name : {kCPFile, kUserFile, kGroupFile}) {
    const std::vector<uint8_t>& good = m_good[name];
    // Each byte is flipped once, and the loop after this one tries each shorter length, 0
    // included. Every round starts a server on the result.
    for (size_t offset = 0; offset < good.size(); ++offset) {
      SCOPED_TRACE(std::string(name) + " byte " + std::to_string(offset) + " flipped");
      // An ASSERT that fails inside a helper leaves only the helper. This wrapper makes the test
      // stop too.
      ASSERT_NO_FATAL_FAILURE(Restore());
      ASSERT_TRUE(m_folder.FlipByte(name, offset));
      ASSERT_NO_FATAL_FAILURE(ExpectOutcome(name, m_folder.ReadFile(name)));
    }
    for (size_t length = 0; length < good.size(); ++length) {
      SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(length));
      ASSERT_NO_FATAL_FAILURE(Restore());
      ASSERT_TRUE(m_folder.Truncate(name, length));
      ASSERT_NO_FATAL_FAILURE(ExpectOutcome(name, m_folder.ReadFile(name)));
    }
  }
}

TEST_F(DamagedListFilesTest, PayloadsThatRunPastTheirEndAreRefusedWhole) {
  struct File {
    const char* name;
    // The sums below are the start of the first record plus the way to the text within it: 12 + 4
    // = 16, 8 + 36 = 44 and 12 + 28 = 40.
    size_t firstTextLength;
  };
  // Where the first record's first text keeps its length.
  const File files[] = {{kCPFile, 12 + 4}, {kUserFile, 8 + 36}, {kGroupFile, 12 + 28}};
  struct Damage {
    const char* what;
    size_t offset;  // 0: the first text's length
    int32_t value;
  };
  // Each file holds one record, so a count of 2 already asks for more than is there.
  const Damage damages[] = {
      {"a negative count", 4, -1},
      {"a count past the end", 4, 2},
      {"a text length past the end", 0, 0x7FFFFFF0},
  };
  for (const File& file : files) {
    const std::vector<uint8_t> payload = ReadContainerPayload(m_folder.PathOf(file.name));
    ASSERT_FALSE(payload.empty());
    for (const Damage& damage : damages) {
      SCOPED_TRACE(std::string(file.name) + ": " + damage.what);
      ASSERT_NO_FATAL_FAILURE(Restore());
      std::vector<uint8_t> bad = payload;
      const size_t at = damage.offset == 0 ? file.firstTextLength : damage.offset;
      // Writes the value with its lowest byte first: 0x7FFFFFF0 becomes F0 FF FF 7F, and -1
      // becomes four times FF. The shift is done on an unsigned value, so the sign plays no part.
      for (size_t i = 0; i < 4; ++i) bad[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(damage.value) >> (8 * i));
      // Written as a new, whole container, so that the refusal has to come from reading the
      // payload and not from the container around it.
      ASSERT_TRUE(WriteContainerPayload(m_folder.PathOf(file.name), bad));
      ASSERT_NO_FATAL_FAILURE(ExpectOutcome(file.name, m_folder.ReadFile(file.name)));
    }
  }
}

}  // namespace
