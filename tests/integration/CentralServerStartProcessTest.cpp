// The servers' start as an operator meets it: an options file that is
// there and does not load stops the start and stays as it is; the initial
// administrator's password leaves the settings once the account exists and
// never makes or resets an account again; a changed password survives
// restarts; a kill during an options save leaves the old or the new file.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "centralserver/CentralServerOptions.h"
#include "centralserver/CentralServerServiceTables.h"
#include "centralserver/CentralServerText.h"
#include "cpserver/CPServerServiceTables.h"
#include "dataserver/shell/DataServerServiceTables.h"
#include "foundation/CoreString.h"
#include "foundation/CoreStringUtf8.h"
#include "integration/TestAdministrator.h"
#include "integration/TestClient.h"
#include "integration/TestServerSide.h"
#include "support/DatabaseServerHarness.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kEditAdministrator = 56;
constexpr int32_t kSetGlobalOptions = 102;
constexpr int32_t kStatusReplyType = 7;
constexpr int32_t kExitUnreadable = 5;
constexpr int32_t kLogInNoCentralServer = 3;

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadText(const std::string& path) {
  const Bytes bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

class CentralServerStartProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem(); }

  std::string CentralFile(const char* name) const { return m_side.GetDataFolder(ETestServer::kCentral) + name; }
  std::string OptionsPath() const { return CentralFile("QVCentralServer.cfg"); }
  std::string SettingsPath() const { return CentralFile(kCentralServerSettingsFileName); }

  // An administrator connection to the central server; null when nothing
  // listens on its port.
  std::unique_ptr<CTestAdministrator> ConnectAdministrator() {
    auto administrator = std::make_unique<CTestAdministrator>();
    if (!administrator->Connect(m_side.GetCentralAdminPort())) return nullptr;
    return administrator;
  }
  // The result of 23 as "admin" on a new connection; -1 when none came.
  int32_t LogInAdmin(const std::string& password) {
    const std::unique_ptr<CTestAdministrator> administrator = ConnectAdministrator();
    return administrator != nullptr ? administrator->LogIn(CTestServerSide::kAdministratorName, password) : -1;
  }
  // 56 on a logged-in connection: the account "admin" keeps its name and
  // flag and gets password.
  static int32_t ChangeOwnPassword(CTestAdministrator& administrator, const std::string& password) {
    const Bytes payload = CTestPayload()
                              .Byte(1)
                              .Byte(0)
                              .Text(CTestServerSide::kAdministratorName)
                              .Text(CTestServerSide::kAdministratorName)
                              .Text(password)
                              .Bytes();
    CTestReply reply;
    if (!administrator.Send(kEditAdministrator, payload, &reply) || reply.Type() != kStatusReplyType) return -1;
    return reply.payload.empty() ? -1 : reply.payload[0];
  }
  // The log-in of a client through the connection point server, tried
  // again while the connection point server's link to the central server
  // is not back yet (result 3), a bounded number of times.
  CTestLogIn LogInClient(const std::string& name, const std::string& password) {
    constexpr int32_t kTries = 2000;
    CTestLogIn logIn;
    for (int32_t i = 0; i < kTries; ++i) {
      CTestClient client;
      if (!client.Connect(m_side.GetClientPort())) continue;
      logIn = client.LogIn(name, password);
      if (logIn.result != kLogInNoCentralServer) break;
    }
    return logIn;
  }
  std::string GlobalOptionsText() {
    CCentralServerOptions options;
    options.SetFilePath(CCoreString(OptionsPath().c_str()));
    if (options.Load() != EOptionsLoadResult::kLoaded) return "<not loaded>";
    options.SelectUser(CCoreString(kCentralServerOptionsSection));
    CCoreString text;
    return options.GetGlobalAdditionalText(text) ? CoreStringToUtf8(text) : std::string();
  }
  // 102 with the default flags and date format and text; the status byte,
  // -1 when no 7 came.
  static int32_t SetGlobalOptionsText(CTestAdministrator& administrator, const std::string& text) {
    const Bytes payload = CTestPayload().Byte(0).Byte(0).Byte(0).Byte(0).Byte(1).Byte(0).Int32(0).Text(text).Bytes();
    CTestReply reply;
    if (!administrator.Send(kSetGlobalOptions, payload, &reply) || reply.Type() != kStatusReplyType) return -1;
    return reply.payload.empty() ? -1 : reply.payload[0];
  }

  CTestServerSide m_side;
};

// Regression: a damaged options file was taken for a first start: the
// accounts went, the initial password logged in again and the listeners
// took their defaults.
TEST_F(CentralServerStartProcessTest, ADamagedOptionsFileStopsTheStartIsKeptAndNothingListens) {
  ASSERT_TRUE(m_side.Start({ETestServer::kCentral})) << m_side.GetProblem();
  ASSERT_EQ(LogInAdmin(m_side.GetAdministratorPassword()), 0);
  ASSERT_EQ(m_side.Stop(ETestServer::kCentral), 0);
  const Bytes good = ReadBytes(OptionsPath());
  ASSERT_GT(good.size(), 64U);

  struct Case {
    const char* name;
    std::function<Bytes(Bytes)> damage;
  };
  const Case cases[] = {
      {"cut to half", [](Bytes bytes) { return Bytes(bytes.begin(), bytes.begin() + bytes.size() / 2); }},
      {"cut by one block", [](Bytes bytes) { return Bytes(bytes.begin(), bytes.end() - 16); }},
      {"one byte flipped", [](Bytes bytes) {
         bytes[bytes.size() / 2] ^= 0x01;
         return bytes;
       }},
      {"zero length", [](const Bytes&) { return Bytes(); }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const Bytes damaged = test.damage(good);
    WriteBytes(OptionsPath(), damaged);
    EXPECT_FALSE(m_side.Start({ETestServer::kCentral}));
    EXPECT_EQ(m_side.GetLastExitStatus(ETestServer::kCentral), kExitUnreadable);
    const std::vector<CTestServerEvent> events = m_side.GetEventRecords(ETestServer::kCentral);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().id, kCentralServerEventOptionsUnreadable);
    EXPECT_NE(events.back().text.find(OptionsPath()), std::string::npos) << events.back().text;
    EXPECT_NE(events.back().text.find("kept as it is"), std::string::npos) << events.back().text;
    EXPECT_EQ(ReadBytes(OptionsPath()), damaged);
    // Nothing listens, so no password logs in, the initial one least of all.
    EXPECT_TRUE(ConnectAdministrator() == nullptr);
  }

  WriteBytes(OptionsPath(), good);
  ASSERT_TRUE(m_side.Start({ETestServer::kCentral})) << m_side.GetProblem();
  EXPECT_EQ(LogInAdmin(m_side.GetAdministratorPassword()), 0);
  EXPECT_TRUE(m_side.Stop()) << m_side.GetProblem();
}

// Regression: the data server and the connection point server, too, took a
// damaged options file for a first start.
TEST_F(CentralServerStartProcessTest, EveryServerRefusesADamagedOptionsFileAndKeepsIt) {
  ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
  ASSERT_TRUE(m_side.Stop()) << m_side.GetProblem();
  const struct {
    ETestServer server;
    const char* file;
    uint32_t event;
  } cases[] = {
      {ETestServer::kData, "QVDataServer.cfg", kDataServerEventOptionsUnreadable},
      {ETestServer::kConnectionPoint, "QVCPServer.cfg", kCPServerEventOptionsUnreadable},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.file);
    const std::string path = m_side.GetDataFolder(test.server) + test.file;
    const Bytes good = ReadBytes(path);
    ASSERT_GT(good.size(), 32U);
    Bytes damaged = good;
    damaged[damaged.size() / 2] ^= 0x40;
    WriteBytes(path, damaged);
    EXPECT_FALSE(m_side.Start({test.server}));
    const std::vector<CTestServerEvent> events = m_side.GetEventRecords(test.server);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().id, test.event);
    EXPECT_NE(events.back().text.find(path), std::string::npos) << events.back().text;
    EXPECT_EQ(ReadBytes(path), damaged);
    WriteBytes(path, good);
  }
  ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
  EXPECT_TRUE(m_side.Stop()) << m_side.GetProblem();
}

// Regression: the initial administrator's password stayed in the settings
// in the clear after the account was made.
TEST_F(CentralServerStartProcessTest, TheInitialPasswordLeavesTheSettingsAndNeverResetsTheAccount) {
  ASSERT_NE(ReadText(SettingsPath()).find("initial_administrator_password"), std::string::npos);
  ASSERT_TRUE(m_side.Start({ETestServer::kCentral})) << m_side.GetProblem();
  const std::string settings = ReadText(SettingsPath());
  EXPECT_EQ(settings.find("initial_administrator"), std::string::npos) << settings;
  EXPECT_EQ(settings.find(m_side.GetAdministratorPassword()), std::string::npos);
  EXPECT_NE(settings.find("password_hash_operations"), std::string::npos) << settings;
  EXPECT_EQ(LogInAdmin(m_side.GetAdministratorPassword()), 0);
  ASSERT_EQ(m_side.Stop(ETestServer::kCentral), 0);

  // Settings that name the initial administrator again make nothing and
  // reset nothing; they lose the lines at the start.
  {
    std::ofstream out(SettingsPath(), std::ios::app);
    out << "initial_administrator_name = admin\ninitial_administrator_password = PlantedPassword1\n";
  }
  ASSERT_TRUE(m_side.Start({ETestServer::kCentral})) << m_side.GetProblem();
  EXPECT_EQ(LogInAdmin("PlantedPassword1"), 2);
  EXPECT_EQ(LogInAdmin(m_side.GetAdministratorPassword()), 0);
  EXPECT_EQ(ReadText(SettingsPath()).find("PlantedPassword1"), std::string::npos);
  EXPECT_TRUE(m_side.Stop()) << m_side.GetProblem();
}

// A password changed through the administrators' port or by the user is
// the one that logs in after each restart, and the old one never again.
TEST_F(CentralServerStartProcessTest, AChangedPasswordSurvivesRestarts) {
  ASSERT_NE(m_side.AddUser("erin", "Erin", "erin-first"), -1) << m_side.GetProblem();
  ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
  {
    const std::unique_ptr<CTestAdministrator> administrator = ConnectAdministrator();
    ASSERT_NE(administrator, nullptr);
    ASSERT_EQ(administrator->LogIn(CTestServerSide::kAdministratorName, m_side.GetAdministratorPassword()), 0);
    EXPECT_EQ(ChangeOwnPassword(*administrator, "admin-second"), 1);
  }
  {
    CTestClient client;
    ASSERT_TRUE(client.Connect(m_side.GetClientPort()));
    ASSERT_EQ(client.LogIn("erin", "erin-first").result, 0);
    EXPECT_EQ(client.ChangePassword("erin-second"), 1);
    EXPECT_EQ(client.LogOut(), 1);
  }
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(m_side.Restart(ETestServer::kCentral)) << m_side.GetProblem();
    EXPECT_EQ(LogInAdmin(m_side.GetAdministratorPassword()), 2);
    EXPECT_EQ(LogInAdmin("admin-second"), 0);
    EXPECT_EQ(LogInClient("erin", "erin-first").result, 2);
    CTestLogIn logIn = LogInClient("erin", "erin-second");
    EXPECT_EQ(logIn.result, 0);
  }
  EXPECT_TRUE(m_side.Stop()) << m_side.GetProblem();
}

// A kill during an options save leaves the last acknowledged save or the
// one after it, whole: the next start loads it.
TEST_F(CentralServerStartProcessTest, AKillDuringAnOptionsSaveLeavesTheLastSavedOptions) {
  constexpr int32_t kRounds = 12;
  ASSERT_TRUE(m_side.Start({ETestServer::kCentral})) << m_side.GetProblem();
  for (int32_t round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const std::string acknowledged = "round " + std::to_string(round);
    const std::string inFlight = "round " + std::to_string(round) + " in flight";
    {
      const std::unique_ptr<CTestAdministrator> administrator = ConnectAdministrator();
      ASSERT_NE(administrator, nullptr);
      ASSERT_EQ(administrator->LogIn(CTestServerSide::kAdministratorName, m_side.GetAdministratorPassword()), 0);
      ASSERT_EQ(SetGlobalOptionsText(*administrator, acknowledged), 1);
      // The next save is under way, or about to be, when the kill comes.
      std::thread inFlightSave([&] { SetGlobalOptionsText(*administrator, inFlight); });
      m_side.Kill(ETestServer::kCentral);
      inFlightSave.join();
    }
    const std::string text = GlobalOptionsText();
    EXPECT_TRUE(text == acknowledged || text == inFlight) << text;
    ASSERT_TRUE(m_side.Start({ETestServer::kCentral})) << m_side.GetProblem();
  }
  EXPECT_EQ(LogInAdmin(m_side.GetAdministratorPassword()), 0);
  EXPECT_TRUE(m_side.Stop()) << m_side.GetProblem();
}

}  // namespace
