// QVCommandLine while its data server dies: a check-in in flight when
// QVDataServer is killed -9 ends with a reason that tells what is known,
// and the file's history after the restart agrees with it; a command
// started while the database is away fails with its own reason; a server
// that is not there is told apart from one that does not answer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "integration/CommandLineRun.h"
#include "integration/DatabaseListWait.h"
#include "integration/FreePort.h"
#include "integration/TestServerSide.h"
#include "platform/ChildProcess.h"
#include "support/TemporaryFolder.h"

namespace {

constexpr const char* kUser = "carol";
constexpr const char* kPassword = "carol's password";
const std::string kCompleted = " completed successfully";

std::string Failed(const std::string& command, const std::string& reason) {
  return command + " << Failed (" + reason + ") >>";
}

// The process's resident memory in bytes, which a large request it
// receives makes grow; -1 when unknown.
int64_t ResidentBytesOf(int32_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    int64_t kib = -1;
    if (key == "VmRSS:" && status >> kib) return kib * 1024;
    std::getline(status, key);
  }
  return -1;
}

class CommandLineOutageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
    ASSERT_NE(m_side.AddDatabase("Default", ETestDatabase::kEmpty), -1) << m_side.GetProblem();
    ASSERT_NE(m_side.AddUser(kUser, "Carol White", kPassword), -1) << m_side.GetProblem();
    ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
    ASSERT_TRUE(m_watch.Start(m_side));
    ASSERT_TRUE(WaitUntilTheSideOffers(m_side, m_watch, kUser, kPassword, 1));
  }

  std::vector<std::string> Login() const {
    return {"-login", "127.0.0.1", std::to_string(m_side.GetClientPort()), kUser, kPassword};
  }
  static std::vector<std::string> Joined(std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
  }
  SCommandLineRun Run(const std::vector<std::string>& arguments) { return RunCommandLine(m_folder, m_side, arguments); }

  // Local contents of the file: size bytes of a round's own.
  static std::string Contents(uint32_t round, size_t size) {
    std::mt19937 random(round + 1);
    std::string text(size, '\0');
    for (char& c : text) c = static_cast<char>('a' + random() % 26);
    return text;
  }

  // The project, its working folder and the file, checked in once.
  void AddTheFile() {
    m_file = WriteCommandLineFile(m_folder, "work/big.txt", Contents(1000, 64));
    const SCommandLineRun run =
        Run(Joined(Login(), {"-addproject", "Default", "/", "Outage", "-setworkingfolder", "Default", "/Outage",
                             m_folder.PathOf("work"), "-addfile", "Default", "/Outage", m_file, "first"}));
    ASSERT_EQ(run.lines, (std::vector<std::string>{"login" + kCompleted, "addproject" + kCompleted,
                                                    "setworkingfolder" + kCompleted, "addfile" + kCompleted}));
  }

  // The file's current contents on the server, by a get into a folder of
  // its own; empty when the get failed.
  std::string CurrentVersion(uint32_t round) {
    const std::string copy = m_folder.PathOf("copy" + std::to_string(round));
    const SCommandLineRun run = Run(Joined(Login(), {"-getlatestproject", "Default", "/Outage", copy}));
    if (run.lines != std::vector<std::string>{"login" + kCompleted, "getlatestproject" + kCompleted}) return "";
    const std::vector<uint8_t> bytes = m_folder.ReadFile("copy" + std::to_string(round) + "/big.txt");
    return std::string(bytes.begin(), bytes.end());
  }

  CTestServerSide m_side;
  CTestSystemChangeWatch m_watch;
  CTemporaryFolder m_folder{"commandline-outage"};
  std::string m_file;
  std::string m_lastResult;
};

// Regression: a check-in whose data server died waited ten minutes, then
// printed a reason that said nothing of what had become of it.
TEST_F(CommandLineOutageTest, ACheckInInFlightWhenTheDataServerDiesEndsWithWhatIsKnown) {
  constexpr uint32_t kRounds = 20;
  constexpr size_t kSize = 4 << 20;
  // Bounds of the waits, never measures: the command must have ended by then.
  constexpr uint32_t kCommandBoundMs = 30000;
  ASSERT_NO_FATAL_FAILURE(AddTheFile());
  std::string current = Contents(1000, 64);
  int32_t inFlight = 0;
  int32_t unknown = 0;
  for (uint32_t round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // A round whose check-in was not stored leaves the file checked out
    // with the edit beside it: undone first (a failure when it is not).
    Run(Joined(Login(), {"-undocofile", "Default", "/Outage", "big.txt"}));
    std::filesystem::remove(m_file);
    const SCommandLineRun checkOut = Run(Joined(Login(), {"-checkoutfile", "Default", "/Outage", "big.txt"}));
    ASSERT_EQ(checkOut.lines, (std::vector<std::string>{"login" + kCompleted, "checkoutfile" + kCompleted}))
        << "after: " << m_lastResult;
    const std::string edited = Contents(round, kSize);
    WriteCommandLineFile(m_folder, "work/big.txt", edited);

    const std::string output = m_folder.PathOf("checkin.txt");
    std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" > '" + output + "'", QV_COMMAND_LINE_PATH};
    const std::vector<std::string> arguments = Joined(Login(), {"-checkinfile", "Default", "/Outage", "big.txt", "x"});
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    const int32_t dataServer = m_side.GetProcess(ETestServer::kData).GetProcessId();
    const int64_t residentBefore = ResidentBytesOf(dataServer);
    CPlatformChildProcess child;
    ASSERT_TRUE(CPlatformChildProcess::Start(
        "/bin/sh", shell,
        {"QV_USER_DATA_DIR=" + m_folder.PathOf("user"), "QV_KEY_SETTINGS=" + m_side.GetKeySettingsPath(),
         "QV_PASSWORD="},
        &child));
    // The data server is killed once its memory shows that a good part of
    // the new contents reached it (they may be compressed on the way).
    int32_t status = -1;
    bool ended = false;
    while (!ended) {
      const int64_t resident = ResidentBytesOf(dataServer);
      if (resident < 0 || residentBefore < 0 || resident - residentBefore >= static_cast<int64_t>(kSize / 4)) break;
      ended = child.WaitForExit(5, &status);
    }
    m_side.Kill(ETestServer::kData);
    if (!ended) {
      ++inFlight;
      ASSERT_TRUE(child.WaitForExit(kCommandBoundMs, &status)) << "the check-in did not end";
    }
    SCommandLineRun run;
    const std::vector<uint8_t> bytes = m_folder.ReadFile("checkin.txt");
    run.raw.assign(bytes.begin(), bytes.end());
    SplitCommandLineOutput(&run);
    ASSERT_EQ(run.lines.size(), 2U) << run.raw;
    EXPECT_EQ(run.lines[0], "login" + kCompleted);
    const std::string& result = run.lines[1];
    m_lastResult = result;
    const std::vector<std::string> allowed = {
        "checkinfile" + kCompleted, Failed("checkinfile", "Result Not Known: Check The File's History"),
        Failed("checkinfile", "Database Not Available Now"), Failed("checkinfile", "Server Not Reachable"),
        Failed("checkinfile", "No Answer In Time")};
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), result), allowed.end()) << result;

    ASSERT_TRUE(m_side.Start({ETestServer::kData})) << m_side.GetProblem();
    ASSERT_TRUE(WaitUntilTheSideOffers(m_side, m_watch, kUser, kPassword, 1));
    const std::string now = CurrentVersion(round);
    ASSERT_FALSE(now.empty()) << "the file could not be read back";
    if (result == allowed[0]) {
      EXPECT_EQ(now, edited) << "a check-in reported done is not there";
    } else if (result == allowed[1]) {
      ++unknown;
      EXPECT_TRUE(now == edited || now == current) << "the file holds neither version";
    } else {
      EXPECT_EQ(now, current) << "a check-in reported as not sent was stored: " << result;
    }
    current = now;
  }
  std::printf("check-ins in flight at the kill: %d of %u; result not known: %d\n", inFlight, kRounds, unknown);
}

TEST_F(CommandLineOutageTest, ACommandWhileTheDatabaseIsAwayOrTheServerIsGoneSaysSo) {
  ASSERT_NO_FATAL_FAILURE(AddTheFile());
  // The connection point server offers only the databases it can reach:
  // a database that is away is named by nothing.
  (void)m_side.Kill(ETestServer::kData);
  ASSERT_TRUE(WaitUntilTheSideOffers(m_side, m_watch, kUser, kPassword, 0));
  const SCommandLineRun away = Run(Joined(Login(), {"-checkoutfile", "Default", "/Outage", "big.txt"}));
  EXPECT_EQ(away.lines, (std::vector<std::string>{Failed("login", "Database Not Available Now"),
                                                  Failed("checkoutfile", "Error Parameter 1")}));

  // The connection point server gone: the log-in says the server is not
  // there, at once.
  m_side.Kill(ETestServer::kConnectionPoint);
  const SCommandLineRun gone = Run(Login());
  EXPECT_EQ(gone.lines, std::vector<std::string>{Failed("login", "Server Not Reachable")});
  const int32_t unused = FreePort();
  ASSERT_GT(unused, 0);
  const SCommandLineRun nobody = Run({"-login", "127.0.0.1", std::to_string(unused), kUser, kPassword});
  EXPECT_EQ(nobody.lines, std::vector<std::string>{Failed("login", "Server Not Reachable")});
}

}  // namespace
