// The servers' options files on this computer, read and changed over a
// temporary data root.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "administration/library/AdminInterface.h"
#include "foundation/Options.h"
#include "platform/File.h"
#include "platform/PidLock.h"
#include "platform/ServiceRegistry.h"
#include "support/TemporaryFolder.h"
#include "transport/CommNetHelpers.h"

namespace {

std::string Text(const CCoreString& text) {
  CCoreString copy(text);
  return copy.GetBuffer();
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  (void)PlatformReadWholeFile(path, &bytes);
  return bytes;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  return PlatformAtomicReplaceFile(path, bytes.data(), bytes.size()) == PlatformFileResult::kOk;
}

// Gives each test its own data root and service folder, so neither the options files nor the
// services of the real computer are touched. The server folders exist from the start but hold no
// options file.
class AdminLocalOptionsTest : public ::testing::Test {
 protected:
  AdminLocalOptionsTest() : m_root(m_folder.PathOf("data/")), m_host(Text(GetLocalHostName())) {
    const std::string services = m_folder.PathOf("services/");
    // EXPECT is used because an ASSERT returns from its function, which a constructor does not
    // allow.
    EXPECT_EQ(::mkdir(services.c_str(), 0755), 0);
    EXPECT_EQ(::mkdir(m_root.c_str(), 0700), 0);
    for (const char* sub : {"centralserver", "cpserver", "dataserver"}) {
      EXPECT_EQ(::mkdir((m_root + sub).c_str(), 0700), 0);
    }
    m_admin.SetLocalServiceControl(std::make_unique<CServiceRegistry>(services), services);
    m_admin.SetServerDataRoot(CCoreString(m_root.c_str()));
  }

  // m_root ends in a slash, so the three paths are plain concatenations.
  [[nodiscard]] std::string CentralFile() const { return m_root + "centralserver/QVCentralServer.cfg"; }
  [[nodiscard]] std::string CPFile() const { return m_root + "cpserver/QVCPServer.cfg"; }
  [[nodiscard]] std::string DataFile() const { return m_root + "dataserver/QVDataServer.cfg"; }

  // Option id of the file at path in section, read as the servers read it.
  static bool ReadOption(const std::string& path, const char* section, int32_t id, std::string* text) {
    // Reads through a COptions of its own and not through the interface's getters, so a test sees
    // what is really in the file. False means that the file did not load or that the option is
    // absent; an option stored as empty text gives true.
    COptions options;
    options.SetFilePath(CCoreString(path.c_str()));
    if (options.Load() != EOptionsLoadResult::kLoaded) return false;
    options.SelectUser(CCoreString(section));
    CCoreString value;
    if (!options.GetString(id, value)) return false;
    *text = Text(value);
    return true;
  }

  // Writes option 42 of the central server's file as text.
  static void WriteCentralOption(const std::string& path, int32_t id, const std::string& text) {
    // Loads before it sets, so other options in the file survive the save. The load result is
    // dropped because the file does not exist on the first call.
    COptions options;
    options.SetFilePath(CCoreString(path.c_str()));
    (void)options.Load();
    options.SelectUser(CCoreString("CentralServer"));
    ASSERT_TRUE(options.SetString(id, CCoreString(text.c_str())));
    ASSERT_TRUE(options.Save());
  }

  // Every value the getters give, as text, in one line.
  std::string AllGetters() {
    // The order must match Defaults(), which is compared with this line as a whole.
    return Text(m_admin.GetCentralServerAddress()) + "|" + std::to_string(m_admin.GetCentralServerCPPort()) + "|" +
           std::to_string(m_admin.GetCentralServerAdminPort()) + "|" + Text(m_admin.GetCentralServerAuthenticationId()) +
           "|" + Text(m_admin.GetCPServerAddress()) + "|" + Text(m_admin.GetCPServerName()) + "|" +
           Text(m_admin.GetCPServerCentralServerAddress()) + "|" + std::to_string(m_admin.GetCPServerCentralServerPort()) +
           "|" + std::to_string(m_admin.GetCPServerUserPort()) + "|" + Text(m_admin.GetCPServerAuthenticationId()) + "|" +
           Text(m_admin.GetDataServerAddress()) + "|" + std::to_string(m_admin.GetDataServerCPPort()) + "|" +
           Text(m_admin.GetDataServerAuthenticationId());
  }

  // Two bars in a row, and the bar at the end, stand for the authentication ids, which are empty
  // by default.
  [[nodiscard]] std::string Defaults() const {
    return m_host + "|8105|8106||" + m_host + "|" + m_host + " Connection Point Server|" + m_host + "|8105|8107||" +
           m_host + "|8108|";
  }

  // Every setter, each with a value of its own.
  std::vector<std::pair<std::string, std::function<bool()>>> Setters() {
    // Each value differs from its default, so a setter that did write would show in AllGetters().
    // The calls capture this and must not outlive the fixture.
    return {
        {"SetCentralServerAddress", [this] { return m_admin.SetCentralServerAddress("c.example"); }},
        {"SetCentralServerCPPort", [this] { return m_admin.SetCentralServerCPPort(9000); }},
        {"SetCentralServerAdminPort", [this] { return m_admin.SetCentralServerAdminPort(9001); }},
        {"SetCentralServerAuthenticationId", [this] { return m_admin.SetCentralServerAuthenticationId("s"); }},
        {"SetCPServerAddress", [this] { return m_admin.SetCPServerAddress("p.example"); }},
        {"SetCPServerName", [this] { return m_admin.SetCPServerName("Name"); }},
        {"SetCPServerCentralServerAddress", [this] { return m_admin.SetCPServerCentralServerAddress("c"); }},
        {"SetCPServerCentralServerPort", [this] { return m_admin.SetCPServerCentralServerPort(9002); }},
        {"SetCPServerUserPort", [this] { return m_admin.SetCPServerUserPort(9003); }},
        {"SetCPServerAuthenticationId", [this] { return m_admin.SetCPServerAuthenticationId("s"); }},
        {"SetDataServerAddress", [this] { return m_admin.SetDataServerAddress("d.example"); }},
        {"SetDataServerCPPort", [this] { return m_admin.SetDataServerCPPort(9004); }},
        {"SetDataServerAuthenticationId", [this] { return m_admin.SetDataServerAuthenticationId("s"); }},
    };
  }

  // Order matters: m_root is built from m_folder in the constructor's initializer list, and
  // members are initialized in the order of their declaration.
  CTemporaryFolder m_folder{"admin-options"};
  const std::string m_root;
  const std::string m_host;
  CAdminInterface m_admin;
};

TEST_F(AdminLocalOptionsTest, WithoutFilesTheGettersGiveTheirDefaults) {
  EXPECT_EQ(AllGetters(), Defaults());
  // Reading must not create a file as a side effect.
  EXPECT_FALSE(PlatformFileExists(CentralFile()));
  EXPECT_FALSE(PlatformFileExists(CPFile()));
  EXPECT_FALSE(PlatformFileExists(DataFile()));
}

TEST_F(AdminLocalOptionsTest, TheFirstSetterCreatesTheFileWithThatOneOption) {
  ASSERT_TRUE(m_admin.SetCentralServerCPPort(9000));
  COptions options;
  options.SetFilePath(CCoreString(CentralFile().c_str()));
  ASSERT_EQ(options.Load(), EOptionsLoadResult::kLoaded);
  ASSERT_EQ(options.GetUserCount(), 1);
  ASSERT_TRUE(options.SelectUser("CentralServer"));
  // The section name reads back in lower case, while SelectUser accepts the mixed spelling.
  EXPECT_EQ(Text(options.GetCurrentUserName()), "centralserver");
  std::string value;
  ASSERT_TRUE(ReadOption(CentralFile(), "CentralServer", 42, &value));
  // Option 42 holds host and port in one text, so setting the port alone also writes this
  // computer's name in front of it.
  EXPECT_EQ(value, m_host + ":9000");
  // The other options stay absent and are not filled with defaults; the same goes for the files of
  // the other servers.
  EXPECT_EQ(options.FindEntity(43), nullptr);
  EXPECT_EQ(options.FindEntity(103), nullptr);
  EXPECT_FALSE(PlatformFileExists(CPFile()));

  ASSERT_TRUE(m_admin.SetDataServerCPPort(9100));
  EXPECT_EQ(m_admin.GetDataServerCPPort(), 9100);
  ASSERT_TRUE(m_admin.SetCPServerUserPort(9200));
  EXPECT_EQ(m_admin.GetCPServerUserPort(), 9200);
}

TEST_F(AdminLocalOptionsTest, AHostAndPortOptionReadsItsPortOnlyWhenItSplits) {
  const struct {
    const char* text;
    // Both ends of the range are excluded: 1 and 65535 fall back to 8105 just as 0, an empty port
    // and letters do, while 8200 is taken.
    int32_t port;
  } cases[] = {{"h", 8105},     {"h:", 8105},   {"h:0", 8105},   {"h:1", 8105},
               {"h:65535", 8105}, {"h:abc", 8105}, {"h:8200", 8200}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.text);
    WriteCentralOption(CentralFile(), 42, each.text);
    EXPECT_EQ(m_admin.GetCentralServerCPPort(), each.port);
  }
}

TEST_F(AdminLocalOptionsTest, PortSettersKeepTheHostAndTheTextSettersTheirRules) {
  // The address is set once, and each port setter then has to carry that host into its own option,
  // 42 or 43.
  ASSERT_TRUE(m_admin.SetCentralServerAddress("central.example"));
  ASSERT_TRUE(m_admin.SetCentralServerCPPort(9000));
  ASSERT_TRUE(m_admin.SetCentralServerAdminPort(9001));
  std::string value;
  ASSERT_TRUE(ReadOption(CentralFile(), "CentralServer", 42, &value));
  EXPECT_EQ(value, "central.example:9000");
  ASSERT_TRUE(ReadOption(CentralFile(), "CentralServer", 43, &value));
  EXPECT_EQ(value, "central.example:9001");
  // An empty address is accepted and reads back as this computer's name.
  ASSERT_TRUE(m_admin.SetCentralServerAddress(""));
  EXPECT_EQ(Text(m_admin.GetCentralServerAddress()), m_host);

  ASSERT_TRUE(m_admin.SetCPServerCentralServerAddress("hub.example"));
  // Setting just the address leaves the port at its default. Further down the reverse holds:
  // emptying the address replaces the host and keeps port 9300.
  EXPECT_EQ(m_admin.GetCPServerCentralServerPort(), 8105);
  ASSERT_TRUE(m_admin.SetCPServerCentralServerPort(9300));
  ASSERT_TRUE(ReadOption(CPFile(), "CPServer", 40, &value));
  EXPECT_EQ(value, "hub.example:9300");
  ASSERT_TRUE(m_admin.SetCPServerCentralServerAddress(""));
  ASSERT_TRUE(ReadOption(CPFile(), "CPServer", 40, &value));
  EXPECT_EQ(value, m_host + ":9300");

  ASSERT_TRUE(m_admin.SetCPServerName("First"));
  // An empty name is refused, unlike an empty address or authentication id. The bytes are compared
  // to show that the refused call did not rewrite the file.
  const std::vector<uint8_t> before = ReadBytes(CPFile());
  EXPECT_FALSE(m_admin.SetCPServerName(""));
  EXPECT_EQ(ReadBytes(CPFile()), before);
  EXPECT_EQ(Text(m_admin.GetCPServerName()), "First");

  ASSERT_TRUE(m_admin.SetCPServerAuthenticationId("secret"));
  EXPECT_EQ(Text(m_admin.GetCPServerAuthenticationId()), "secret");
  ASSERT_TRUE(m_admin.SetCPServerAuthenticationId(""));
  // An emptied id stays in the file as an option with empty text, so the read succeeds.
  ASSERT_TRUE(ReadOption(CPFile(), "CPServer", 54, &value));
  EXPECT_EQ(value, "");
  ASSERT_TRUE(m_admin.SetCentralServerAuthenticationId("link"));
  ASSERT_TRUE(m_admin.SetDataServerAuthenticationId("link"));
  EXPECT_EQ(Text(m_admin.GetCentralServerAuthenticationId()), "link");
  EXPECT_EQ(Text(m_admin.GetDataServerAuthenticationId()), "link");
  ASSERT_TRUE(m_admin.SetDataServerAddress(""));
  EXPECT_EQ(Text(m_admin.GetDataServerAddress()), m_host);
}

// Regression: a readable file without option 39 read 0, which the dialog
// wrote back as the client port.
TEST_F(AdminLocalOptionsTest, OptionThirtyNineMissingFromAReadableFileReadsTheDefault) {
  // Creates a file that loads but has no option 39, which is a different case from having no file.
  ASSERT_TRUE(m_admin.SetCPServerName("Only the name"));
  EXPECT_EQ(m_admin.GetCPServerUserPort(), 8107);
  ASSERT_TRUE(m_admin.SetCPServerUserPort(9400));
  EXPECT_EQ(m_admin.GetCPServerUserPort(), 9400);
}

// Regression: a setter replaced an unreadable file with one option, losing
// the data server's database list.
TEST_F(AdminLocalOptionsTest, ADamagedFileGivesDefaultsAndIsNeverWritten) {
  // Every file gets values that differ from the defaults, so a getter that still read a damaged
  // file would be noticed.
  ASSERT_TRUE(m_admin.SetCentralServerAddress("c.example"));
  ASSERT_TRUE(m_admin.SetCentralServerAuthenticationId("secret"));
  ASSERT_TRUE(m_admin.SetCPServerName("Name"));
  ASSERT_TRUE(m_admin.SetCPServerAuthenticationId("secret"));
  ASSERT_TRUE(m_admin.SetDataServerAddress("d.example"));
  ASSERT_TRUE(m_admin.SetDataServerAuthenticationId("secret"));
  const std::vector<std::string> files = {CentralFile(), CPFile(), DataFile()};
  std::vector<std::vector<uint8_t>> whole;
  for (const std::string& file : files) whole.push_back(ReadBytes(file));

  // Another format version: the same container around a payload of version 2.
  std::vector<std::vector<uint8_t>> otherVersion;
  for (const std::string& file : files) {
    // Unpacks the payload, changes its first byte and packs it again. The container around it is
    // then intact, and the version is the one thing left to refuse.
    COptions container;
    uint8_t* payload = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(container.ReadFile(CCoreString(file.c_str()), &payload, &length));
    ASSERT_GE(length, 4);
    payload[0] = 2;
    const std::string scratch = m_folder.PathOf("scratch.cfg");
    ASSERT_TRUE(container.WriteFile(CCoreString(scratch.c_str()), payload, length));
    container.FreeBuffer(payload);
    otherVersion.push_back(ReadBytes(scratch));
  }

  // The functions hold references to whole and otherVersion and build each damaged file from the
  // intact bytes, so one kind of damage does not add to another.
  const struct {
    const char* name;
    std::function<std::vector<uint8_t>(size_t)> damage;
  } damages[] = {
      {"a flipped byte",
       [&whole](size_t i) {
         std::vector<uint8_t> bytes = whole[i];
         bytes[bytes.size() / 2] ^= 0x40;
         return bytes;
       }},
      {"a cut", [&whole](size_t i) { return std::vector<uint8_t>(whole[i].begin(), whole[i].end() - 5); }},
      {"another format version", [&otherVersion](size_t i) { return otherVersion[i]; }},
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.name);
    std::vector<std::vector<uint8_t>> damaged;
    for (size_t i = 0; i < files.size(); ++i) {
      damaged.push_back(damage.damage(i));
      ASSERT_TRUE(WriteBytes(files[i], damaged[i]));
    }
    EXPECT_EQ(AllGetters(), Defaults());
    // A setter must fail when the file exists but cannot be read, whereas a missing file is simply
    // created.
    for (auto& [name, setter] : Setters()) {
      SCOPED_TRACE(name);
      EXPECT_FALSE(setter());
    }
    for (size_t i = 0; i < files.size(); ++i) {
      // The damaged bytes must stay exactly as they were, and no copy may be set aside under
      // another name.
      EXPECT_EQ(ReadBytes(files[i]), damaged[i]) << files[i];
      EXPECT_FALSE(PlatformFileExists(files[i] + ".damaged"));
    }
  }
}

TEST_F(AdminLocalOptionsTest, NothingIsWrittenWhileAServerHoldsTheFolder) {
  // The files are written before the lock is taken, so the refusals below come from the lock and
  // not from a missing file.
  ASSERT_TRUE(m_admin.SetDataServerAddress("d.example"));
  ASSERT_TRUE(m_admin.SetCPServerName("Name"));
  ASSERT_TRUE(m_admin.SetCentralServerAddress("c.example"));
  const std::vector<uint8_t> before = ReadBytes(DataFile());
  {
    // Stands in for a running data server by holding the pid file in its folder. The lock ends
    // with this block, after which the same setter succeeds.
    CPlatformPidLock lock;
    ASSERT_EQ(CPlatformPidLock::Acquire(m_root + "dataserver/QVDataServer.pid", &lock), EPlatformPidLockResult::kLocked);
    EXPECT_FALSE(m_admin.SetDataServerAddress("other.example"));
    EXPECT_FALSE(m_admin.SetDataServerCPPort(9999));
    EXPECT_FALSE(m_admin.SetDataServerAuthenticationId("x"));
    EXPECT_EQ(ReadBytes(DataFile()), before);
    EXPECT_EQ(Text(m_admin.GetDataServerAddress()), "d.example") << "reading goes on";
    // The lock counts for one server's folder, so settings of the others can still be changed.
    EXPECT_TRUE(m_admin.SetCPServerName("Another")) << "another server's folder is free";
  }
  EXPECT_TRUE(m_admin.SetDataServerAddress("other.example"));
}

}  // namespace
