// The service shell as an operator meets it: the test server program runs
// the data server's service around a test server object, in a temporary
// folder, and is stopped by signals; the tests read its report lines
// (statuses, steps, syslog copies), its event log, its files and its exit
// status.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "dataserver/shell/DataServerServiceTables.h"
#include "platform/ChildProcess.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "support/TestServerProcess.h"

namespace {

// Bounds waits for what is on its way; never meant to run out.
constexpr uint32_t kBoundMs = CTestServerProcess::kBoundMs;

constexpr const char* kStartedText = "The Quindralvestone Data Server was started successfully.";
constexpr const char* kStoppedText = "The Quindralvestone Data Server stopped successfully.";

// Pads to eight upper-case digits, as the test server's own Hex does, since the lines are compared
// as whole strings: 0 becomes 0x00000000. These ten characters and the terminator fit into the 16
// bytes.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(value));
  return text;
}

// Builds a status line as CReportingStatusSink in the test server prints it, so a change of
// wording has to be made in both. Status("RUNNING", 5) gives "status RUNNING controls 5 exit 0
// specific 0x00000000 wait 5000 checkpoint 0"; the wait hint and the checkpoint are fixed, so each
// comparison covers them too.
std::string Status(const char* state, uint32_t controls, uint32_t exitCode = 0, uint32_t specific = 0) {
  return std::string("status ") + state + " controls " + std::to_string(controls) + " exit " +
         std::to_string(exitCode) + " specific " + Hex(specific) + " wait 5000 checkpoint 0";
}

// What a normal run reports, from start to stop.
const std::vector<std::string> kNormalRun = {
    Status("START_PENDING", 0), Status("RUNNING", 0),     Status("RUNNING", 5),
    Status("STOP_PENDING", 5),  Status("STOPPED", 5),
};

std::vector<std::string> SplitLines(const std::vector<uint8_t>& bytes) {
  std::vector<std::string> lines;
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// A server program the test started, with every line it reported so far.
struct ServerRun {
  CTestServerProcess process;

  // Reads lines until the occurrences-th line equal to line has come;
  // false when the output ends first.
  bool ReadUntil(const std::string& line, size_t occurrences = 1) { return process.ReadUntilLine(line, occurrences); }

  // Reads to the end of the output and waits for the end; the exit status.
  int32_t Finish() { return process.WaitForExit(); }

  [[nodiscard]] const std::vector<std::string>& Lines() const { return process.GetLines(); }

  // The lines of one kind ("status", "step", "syslog"), in order.
  [[nodiscard]] std::vector<std::string> Of(const std::string& kind) const {
    std::vector<std::string> found;
    for (const std::string& line : Lines()) {
      if (line.rfind(kind + " ", 0) == 0) {
        found.push_back(line);
      }
    }
    return found;
  }
};

// Gives each test a temporary folder of its own, with the server's data folder as a subfolder that
// the fixture names but does not create. The server inherits QV_DATA_DIR from the test process, so
// a run without --data-dir lands in the temporary folder too.
class ServiceShellProcessTest : public testing::Test {
 protected:
  void TearDown() override {
    // A daemon a failed test left behind.
    if (m_daemon.IsOpen() && !m_daemon.WaitForExit(0)) {
      (void)m_daemon.SendSignal(SIGKILL);
      (void)m_daemon.WaitForExit(kBoundMs);
    }
  }

  // Starts the test server on the data folder with its reports on standard
  // output; extra are further arguments.
  void Start(ServerRun* run, const std::vector<std::string>& extra, bool withDataFolder = true) {
    std::vector<std::string> arguments = {"--report-stdout"};
    if (withDataFolder) {
      arguments.insert(arguments.end(), {"--data-dir", m_dataFolder});
    }
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    // An ASSERT in a helper returns from the helper alone, so callers wrap Start and StartRunning
    // in ASSERT_NO_FATAL_FAILURE to end the test as well.
    ASSERT_TRUE(run->process.StartWithArguments(QV_SERVICE_SHELL_TEST_SERVER_PATH, arguments, m_dataFolder));
  }

  // Starts the test server and waits until it runs and accepts stop.
  void StartRunning(ServerRun* run, const std::vector<std::string>& extra = {}) {
    ASSERT_NO_FATAL_FAILURE(Start(run, extra));
    // RUNNING is reported twice: with controls 0 while start-up goes on, and with 5 once it has
    // ended. Waiting for the 5 matters, as a stop sent earlier is held back and adds a status
    // line.
    ASSERT_TRUE(run->ReadUntil(Status("RUNNING", 5)));
  }

  [[nodiscard]] std::string DataFile(const std::string& name) const { return m_dataFolder + name; }

  [[nodiscard]] std::vector<uint8_t> ReadDataFile(const std::string& name) const {
    // ReadFile wants a name relative to the temporary folder, so the folder's own path is cut off
    // the front of the full path. This holds as long as m_dataFolder lies below m_folder.
    return m_folder.ReadFile(DataFile(name).substr(m_folder.GetPath().size()));
  }

  [[nodiscard]] std::string PidFile() const {
    const std::vector<uint8_t> bytes = ReadDataFile("QVDataServer.pid");
    return std::string(bytes.begin(), bytes.end());
  }

  // The event log, each line with its time and the rest.
  [[nodiscard]] std::vector<CTestServerEvent> Events() const {
    return CTestServerProcess::ReadEventLog(DataFile("QVDataServer.events.log"));
  }

  [[nodiscard]] std::vector<std::string> EventTexts() const {
    std::vector<std::string> texts;
    for (const CTestServerEvent& event : Events()) {
      texts.push_back(event.rest);
    }
    return texts;
  }

  // Has to stay the first member: the two after it take their paths from it while they are
  // initialised, and members are destroyed in reverse order, so the folder outlives them.
  CTemporaryFolder m_folder{"shell"};
  // A run that is given no folder must never reach the shared one.
  const CScopedEnvironment m_dataDirVariable{"QV_DATA_DIR", m_folder.PathOf("env-data").c_str()};
  // The trailing slash is needed, as DataFile appends names without adding one. Not const, because
  // the failed start-up test gives each case a folder of its own.
  std::string m_dataFolder = m_folder.PathOf("data/");
  CPlatformProcess m_daemon;
};

// Compares with a pattern in which d stands for a digit and other characters for themselves. The
// shape counts, not the range of the numbers.
bool IsUtcTimeWithMilliseconds(const std::string& time) {
  // 2024-05-01T12:00:00.123Z
  const std::string shape = "dddd-dd-ddTdd:dd:dd.dddZ";
  if (time.size() != shape.size()) {
    return false;
  }
  for (size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 'd' ? (time[i] < '0' || time[i] > '9') : time[i] != shape[i]) {
      return false;
    }
  }
  return true;
}

TEST_F(ServiceShellProcessTest, ANormalRunStopsOnSigtermWithItsEventsStatusesAndSteps) {
  ServerRun run;
  ASSERT_NO_FATAL_FAILURE(StartRunning(&run));
  EXPECT_TRUE(run.process.SendSignal(SIGTERM));
  // The test server's WaitForStop returns false, yet 0 is expected: that result does not make a
  // stop that was asked for a failed run.
  EXPECT_EQ(run.Finish(), 0);

  EXPECT_EQ(run.Of("status"), kNormalRun);
  const std::vector<CTestServerEvent> events = Events();
  ASSERT_EQ(events.size(), 2u);
  for (const CTestServerEvent& event : events) {
    EXPECT_TRUE(IsUtcTimeWithMilliseconds(event.time)) << event.time;
  }
  // The fields after the time are source, type, category, event id and text. The syslog copy below
  // repeats them behind its priority, 6 here and 3 for the error events of a failed start-up.
  EXPECT_EQ(events[0].rest, std::string("QVDataServer success 1 0x40020100 ") + kStartedText);
  EXPECT_EQ(events[1].rest, std::string("QVDataServer success 1 0x40020101 ") + kStoppedText);
  EXPECT_EQ(run.Of("syslog"), (std::vector<std::string>{
                                  std::string("syslog 6 QVDataServer success 1 0x40020100 ") + kStartedText,
                                  std::string("syslog 6 QVDataServer success 1 0x40020101 ") + kStoppedText,
                              }));
  // The order at the end is fixed: the server writes RequestStop before it sets the stop event,
  // and Shutdown after its wait on that event has returned.
  EXPECT_EQ(run.Of("step"), (std::vector<std::string>{
                                "step SetFileNames " + m_dataFolder +
                                    " QVDataServer.cfg QVDataServerUserData.cfg QVDataServerAutoBackupData.cfg",
                                "step Initialize",
                                "step ReadUserData",
                                "step OpenDatabases",
                                "step StartListening",
                                "step ResetStopEvent",
                                "step WaitForStop",
                                "step RequestStop",
                                "step Shutdown",
                            }));
}

TEST_F(ServiceShellProcessTest, EveryFileOfARunLiesInItsPrivateDataFolder) {
  ServerRun run;
  // A user file that cannot be read does not stop the start-up.
  ASSERT_NO_FATAL_FAILURE(StartRunning(&run, {"--fail-users"}));
  EXPECT_EQ(PidFile(), std::to_string(run.process.GetProcessId()) + "\n");
  EXPECT_TRUE(run.process.SendSignal(SIGINT));
  EXPECT_EQ(run.Finish(), 0);
  EXPECT_EQ(run.Of("status"), kNormalRun);

  struct stat status {};
  ASSERT_EQ(stat(m_dataFolder.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  const std::vector<std::string> files = {"QVDataServer.events.log", "QVDataServer.pid", "registry", "registry.lock"};
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    ASSERT_EQ(stat(DataFile(name).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
  }
  // Had the server also used the folder named by QV_DATA_DIR, env-data would be listed here; so
  // this shows that --data-dir takes precedence.
  EXPECT_EQ(m_folder.ListNames(), std::vector<std::string>{"data"});
  // The pid file names no process once the server has ended.
  EXPECT_EQ(PidFile(), "");

  // Nothing beside the program.
  const std::string program = QV_SERVICE_SHELL_TEST_SERVER_PATH;
  const std::string programFolder = program.substr(0, program.rfind('/') + 1);
  for (const std::string& name : files) {
    EXPECT_NE(access((programFolder + name).c_str(), F_OK), 0) << name;
  }

  const std::string key = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\QVDataServer";
  std::vector<PlatformRegistryValue> values;
  ASSERT_EQ(CPlatformRegistryFile(DataFile("registry")).GetValues(key, &values), EPlatformRegistryResult::kOk);
  ASSERT_EQ(values.size(), 4u);
  const std::string executable = programFolder + "QVDataServer";
  EXPECT_EQ(values[0].name, "EventMessageFile");
  EXPECT_EQ(values[0].type, EPlatformRegistryType::kExpandString);
  EXPECT_EQ(values[0].text, executable);
  EXPECT_EQ(values[1].name, "CategoryMessageFile");
  EXPECT_EQ(values[1].type, EPlatformRegistryType::kExpandString);
  EXPECT_EQ(values[1].text, executable);
  EXPECT_EQ(values[2].name, "TypesSupported");
  EXPECT_EQ(values[2].type, EPlatformRegistryType::kDword);
  EXPECT_EQ(values[2].dword, 7u);
  EXPECT_EQ(values[3].name, "CategoryCount");
  EXPECT_EQ(values[3].type, EPlatformRegistryType::kDword);
  EXPECT_EQ(values[3].dword, 2u);
}

TEST_F(ServiceShellProcessTest, WithoutAFolderOnTheCommandLineTheVariableNamesIt) {
  ServerRun run;
  // An empty list and false leave --data-dir out, so the fixture's QV_DATA_DIR decides; the last
  // two checks tell the two folders apart.
  ASSERT_NO_FATAL_FAILURE(Start(&run, {}, false));
  ASSERT_TRUE(run.ReadUntil(Status("RUNNING", 5)));
  EXPECT_TRUE(run.process.SendSignal(SIGTERM));
  EXPECT_EQ(run.Finish(), 0);
  EXPECT_TRUE(m_folder.FileExists("env-data/QVDataServer.events.log"));
  EXPECT_FALSE(m_folder.FileExists("data/QVDataServer.events.log"));
}

TEST_F(ServiceShellProcessTest, AFailedStartUpStopsWithItsReasonAsTheServiceCodeAndItsExitStatus) {
  // Each case pairs a flag with what follows from it: the code in the STOPPED status, the one
  // event, the last step reached and the exit status. With --fail-open the run ends after
  // OpenDatabases with status 3, so StartListening is not reached.
  const struct {
    const char* flag;
    uint32_t id;
    const char* event;
    const char* lastStep;
    int32_t exitStatus;
  } cases[] = {
      {"--fail-listen", kDataServerEventSocketFailed,
       "error 1 0xC0020104 The Quindralvestone Data Server was unable to create a TCP/IP socket.",
       "step StartListening", 2},
      {"--fail-open", kDataServerEventDatabasesFailed,
       "error 2 0xC0020106 The Quindralvestone Data Server was unable to open one or more of its databases.",
       "step OpenDatabases", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    // Skips the two dashes, so --fail-open gets the folder fail-open/. With a folder per case, the
    // event log holds that case's event and nothing of the case before.
    m_dataFolder = m_folder.PathOf(std::string(c.flag + 2) + "/");
    ServerRun run;
    ASSERT_NO_FATAL_FAILURE(Start(&run, {c.flag}));
    EXPECT_EQ(run.Finish(), c.exitStatus);
    // RUNNING with controls 5 and STOP_PENDING are missing, because start-up failed and no stop
    // was taken. STOPPED carries the generic service-specific exit code, and the event id beside
    // it says which failure it was.
    EXPECT_EQ(run.Of("status"), (std::vector<std::string>{
                                    Status("START_PENDING", 0),
                                    Status("RUNNING", 0),
                                    Status("STOPPED", 0, kPlatformServiceSpecificError, c.id),
                                }));
    EXPECT_EQ(EventTexts(), std::vector<std::string>{std::string("QVDataServer ") + c.event});
    EXPECT_EQ(run.Of("syslog"), std::vector<std::string>{std::string("syslog 3 QVDataServer ") + c.event});
    ASSERT_FALSE(run.Of("step").empty());
    EXPECT_EQ(run.Of("step").back(), c.lastStep);
  }
}

// The factory given to the shell returns null, so no step can run. One status, STOPPED, is
// expected without START_PENDING before it, and the failure code shows there but not in the event
// log.
TEST_F(ServiceShellProcessTest, AServerObjectThatCannotBeMadeStopsTheServiceAtOnce) {
  ServerRun run;
  ASSERT_NO_FATAL_FAILURE(Start(&run, {"--no-server"}));
  EXPECT_EQ(run.Finish(), 1);
  EXPECT_EQ(run.Of("status"), std::vector<std::string>{Status("STOPPED", 0, kPlatformServiceSpecificError,
                                                                kDataServerEventUnspecifiedError)});
  EXPECT_TRUE(EventTexts().empty());
}

TEST_F(ServiceShellProcessTest, AStopDuringStartUpIsHeldUntilStartUpHasEnded) {
  ServerRun run;
  // The server's OpenDatabases reads standard input to its end, so start-up stands still until
  // CloseInput below.
  ASSERT_NO_FATAL_FAILURE(Start(&run, {"--block-open"}));
  ASSERT_TRUE(run.ReadUntil("step OpenDatabases"));
  // ReadUntil counts lines that were read earlier too, so these two waits work whichever of the
  // lines came first.
  ASSERT_TRUE(run.ReadUntil(Status("RUNNING", 0)));
  EXPECT_TRUE(run.process.SendSignal(SIGINT));
  // Taken and held: the state is only reported again.
  ASSERT_TRUE(run.ReadUntil(Status("RUNNING", 0), 2));
  run.process.CloseInput();
  EXPECT_EQ(run.Finish(), 0);
  // The second RUNNING with 0 answers the SIGINT. After the input closes, start-up still completes
  // and reports RUNNING with 5 before the held stop is carried out.
  EXPECT_EQ(run.Of("status"), (std::vector<std::string>{
                                  Status("START_PENDING", 0),
                                  Status("RUNNING", 0),
                                  Status("RUNNING", 0),
                                  Status("RUNNING", 5),
                                  Status("STOP_PENDING", 5),
                                  Status("STOPPED", 5),
                              }));
  EXPECT_EQ(EventTexts(), (std::vector<std::string>{
                              std::string("QVDataServer success 1 0x40020100 ") + kStartedText,
                              std::string("QVDataServer success 1 0x40020101 ") + kStoppedText,
                          }));
}

TEST_F(ServiceShellProcessTest, AnInterrogationReportsTheCurrentStateAlsoWhileStopping) {
  ServerRun run;
  ASSERT_NO_FATAL_FAILURE(StartRunning(&run, {"--block-shutdown"}));
  EXPECT_TRUE(run.process.SendSignal(SIGHUP));
  // The count runs from the start of the output: StartRunning has read the first such line, so the
  // second is the answer to SIGHUP.
  ASSERT_TRUE(run.ReadUntil(Status("RUNNING", 5), 2));
  EXPECT_TRUE(run.process.SendSignal(SIGTERM));
  // The server writes this line after its wait has ended and before it blocks on standard input,
  // so from here on it stays in STOP_PENDING until the input is closed.
  ASSERT_TRUE(run.ReadUntil("step Shutdown"));
  // Regression: an interrogation while stopping reported RUNNING.
  EXPECT_TRUE(run.process.SendSignal(SIGHUP));
  // The first STOP_PENDING came from SIGTERM, the second answers SIGHUP; the repeated SIGTERM
  // below brings the third.
  ASSERT_TRUE(run.ReadUntil(Status("STOP_PENDING", 5), 2));
  // A second stop while stopping only reports the state again.
  EXPECT_TRUE(run.process.SendSignal(SIGTERM));
  ASSERT_TRUE(run.ReadUntil(Status("STOP_PENDING", 5), 3));
  run.process.CloseInput();
  EXPECT_EQ(run.Finish(), 0);
  EXPECT_EQ(run.Of("status"), (std::vector<std::string>{
                                  Status("START_PENDING", 0),
                                  Status("RUNNING", 0),
                                  Status("RUNNING", 5),
                                  Status("RUNNING", 5),
                                  Status("STOP_PENDING", 5),
                                  Status("STOP_PENDING", 5),
                                  Status("STOP_PENDING", 5),
                                  Status("STOPPED", 5),
                              }));
  const std::vector<std::string> steps = run.Of("step");
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "step RequestStop"), 1);
}

TEST_F(ServiceShellProcessTest, ASecondServerOnTheFolderEndsAtOnceAndTheFirstRunsOn) {
  ServerRun first;
  ASSERT_NO_FATAL_FAILURE(StartRunning(&first));
  const std::string pid = PidFile();
  const std::vector<uint8_t> events = ReadDataFile("QVDataServer.events.log");
  const std::vector<uint8_t> registry = ReadDataFile("registry");

  ServerRun second;
  ASSERT_NO_FATAL_FAILURE(Start(&second, {}));
  EXPECT_EQ(second.Finish(), 1);
  EXPECT_TRUE(second.Lines().empty());
  EXPECT_EQ(PidFile(), pid);
  EXPECT_EQ(ReadDataFile("QVDataServer.events.log"), events);
  EXPECT_EQ(ReadDataFile("registry"), registry);

  EXPECT_TRUE(first.process.SendSignal(SIGHUP));
  ASSERT_TRUE(first.ReadUntil(Status("RUNNING", 5), 2));
  EXPECT_TRUE(first.process.SendSignal(SIGTERM));
  EXPECT_EQ(first.Finish(), 0);
}

TEST_F(ServiceShellProcessTest, ADaemonIsReadyWhenItsStarterEndsAndStopsOnSigterm) {
  const std::string reports = m_folder.PathOf("reports");
  CPlatformChildProcess starter;
  // Reports go to a file, as the service lives on in another process after the starter has ended.
  ASSERT_TRUE(CPlatformChildProcess::Start(QV_SERVICE_SHELL_TEST_SERVER_PATH,
                                           {"--report-file", reports, "--data-dir", m_dataFolder, "--daemon"},
                                           &starter));
  int32_t exitCode = -1;
  ASSERT_TRUE(starter.WaitForExit(kBoundMs, &exitCode));
  EXPECT_EQ(exitCode, 0);

  // Read without waiting: the daemon has to be ready when its starter ends, so the file must be
  // filled by now.
  const std::string pid = PidFile();
  ASSERT_FALSE(pid.empty());
  const int32_t daemonId = std::atoi(pid.c_str());
  ASSERT_TRUE(CPlatformProcess::Open(daemonId, &m_daemon));
  EXPECT_NE(daemonId, starter.GetId());
  EXPECT_FALSE(m_daemon.WaitForExit(0));

  // A second start on the folder, as a daemon or not, ends with 1.
  for (const bool daemon : {true, false}) {
    SCOPED_TRACE(daemon);
    std::vector<std::string> arguments = {"--data-dir", m_dataFolder};
    if (daemon) {
      arguments.push_back("--daemon");
    }
    CPlatformChildProcess second;
    ASSERT_TRUE(CPlatformChildProcess::Start(QV_SERVICE_SHELL_TEST_SERVER_PATH, arguments, &second));
    ASSERT_TRUE(second.WaitForExit(kBoundMs, &exitCode));
    EXPECT_EQ(exitCode, 1);
  }
  EXPECT_EQ(PidFile(), pid);
  EXPECT_FALSE(m_daemon.WaitForExit(0));

  EXPECT_TRUE(m_daemon.SendSignal(SIGTERM));
  ASSERT_TRUE(m_daemon.WaitForExit(kBoundMs));
  const std::vector<std::string> events = EventTexts();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], std::string("QVDataServer success 1 0x40020101 ") + kStoppedText);
  EXPECT_EQ(PidFile(), "");
  std::vector<std::string> statuses;
  for (const std::string& line : SplitLines(m_folder.ReadFile("reports"))) {
    if (line.rfind("status ", 0) == 0) {
      statuses.push_back(line);
    }
  }
  EXPECT_EQ(statuses, kNormalRun);
}

TEST_F(ServiceShellProcessTest, ABadCommandLineOrDataFolderEndsWithOneAndWritesNothing) {
  ASSERT_TRUE(m_folder.WriteFile("file", {'k', 'e', 'e', 'p'}));
  std::string other = m_folder.PathOf("other");
  ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
  // mkdir's mode is cut by the umask, so the mode is set again to be sure of 0755.
  ASSERT_EQ(chmod(other.c_str(), 0755), 0);
  // Changing the owner takes root. Without it, / is used, which belongs to root and so not to the
  // test's user. If root itself cannot change the owner, the empty string leaves these cases out.
  if (chown(other.c_str(), 65534, 65534) != 0) {
    // Without the right to give a folder away, one of root's will do.
    other = geteuid() != 0 ? "/" : "";
  }
  std::vector<std::vector<std::string>> cases = {
      {"--data-dir", m_dataFolder, "--bogus"},
      {"--data-dir", m_dataFolder, "stray"},
      {"--data-dir"},
      {"--data-dir", ""},
      {"--data-dir", m_dataFolder, "--daemon", "--daemon"},
      {"--data-dir", m_folder.PathOf("file")},
      {"--data-dir", m_folder.PathOf("file") + "/below"},
  };
  if (!other.empty()) {
    cases.push_back({"--data-dir", other});
    cases.push_back({"--data-dir", other, "--daemon"});
  }
  struct stat before {};
  ASSERT_EQ(stat(other.empty() ? "/" : other.c_str(), &before), 0);
  const std::vector<std::string> names = m_folder.ListNames();
  for (const std::vector<std::string>& arguments : cases) {
    std::string joined;
    for (const std::string& argument : arguments) {
      joined += "[" + argument + "]";
    }
    SCOPED_TRACE(joined);
    ServerRun run;
    std::vector<std::string> withReports = {"--report-stdout"};
    withReports.insert(withReports.end(), arguments.begin(), arguments.end());
    ASSERT_TRUE(run.process.StartWithArguments(QV_SERVICE_SHELL_TEST_SERVER_PATH, withReports, m_dataFolder));
    EXPECT_EQ(run.Finish(), 1);
    EXPECT_TRUE(run.Lines().empty());
    EXPECT_EQ(m_folder.ListNames(), names);
    EXPECT_EQ(m_folder.ReadFile("file"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    struct stat after {};
    ASSERT_EQ(stat(other.empty() ? "/" : other.c_str(), &after), 0);
    // The server's own folder has mode 0700 after a run, so an unchanged mode here shows that a
    // folder of another owner is not tightened.
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    // The root folder is not empty anyway, and std::filesystem::is_empty throws for a path that
    // does not exist, such as the empty one.
    if (other != "/" && !other.empty()) {
      EXPECT_TRUE(std::filesystem::is_empty(other));
    }
  }
}

// Under systemd (a unit of type notify) the shell says when it is ready
// and when it stops, one datagram each, to the socket NOTIFY_SOCKET names.
TEST_F(ServiceShellProcessTest, UnderSystemdItReportsItsReadinessAndItsStopToTheNotifySocket) {
  const std::string path = m_folder.PathOf("notify.socket");
  // Datagrams keep their bounds, so each recv yields one message; SOCK_CLOEXEC keeps the
  // descriptor out of the servers started below.
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address {};
  address.sun_family = AF_UNIX;
  // The length includes the terminating zero; the path has to fit into sun_path, which is 108
  // bytes on Linux.
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // What has come so far, without waiting.
  const auto take = [fd] {
    // recv gives -1 when nothing is queued, which becomes an empty string, so a second take shows
    // that there was one message.
    char buffer[64];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
  };
  {
    const CScopedEnvironment notify("NOTIFY_SOCKET", path.c_str());
    ServerRun run;
    ASSERT_NO_FATAL_FAILURE(StartRunning(&run));
    // Read without waiting, so READY=1 has to be sent before the RUNNING line with controls 5 is
    // reported.
    EXPECT_EQ(take(), "READY=1");
    EXPECT_EQ(take(), "");
    EXPECT_TRUE(run.process.SendSignal(SIGTERM));
    EXPECT_EQ(run.Finish(), 0);
  }
  // What the server sent stays queued in this socket after its end, so reading now is early enough
  // and catches a surplus message.
  EXPECT_EQ(take(), "STOPPING=1");
  EXPECT_EQ(take(), "");
  ::close(fd);
}

}  // namespace
