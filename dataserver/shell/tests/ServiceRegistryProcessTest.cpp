// The service registry with real daemons: the shell's test program is the
// service, the registry a temporary folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TemporaryFolder.h"
#include "support/TestServerProcess.h"
#include "platform/ChildProcess.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "platform/Process.h"
#include "platform/ServiceRegistry.h"
#include "platform/ServiceStatus.h"
#include "platform/TestServiceHooks.h"

namespace {

constexpr const char* kTestServer = QV_SERVICE_SHELL_TEST_SERVER_PATH;
constexpr const char* kServiceControl = QV_SERVICE_CONTROL_PATH;
constexpr uint32_t kBoundMs = CTestServerProcess::kBoundMs;
constexpr uint32_t kSocketFailedEvent = 0xC0020104;
constexpr uint32_t kStoppedEvent = 0x40020101;

std::string ReadText(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (PlatformReadWholeFile(path, &bytes) != PlatformFileResult::kOk) {
    return {};
  }
  return std::string(bytes.begin(), bytes.end());
}

// Replaces the file in one step and then sets mode 0644 whatever the umask is. An entry written
// this way is not writable by its group, which matters because a start by root refuses entries
// that are.
bool WriteText(const std::string& path, const std::string& text) {
  const PlatformFileResult written = PlatformAtomicReplaceFile(path, text.data(), text.size());
  return written == PlatformFileResult::kOk && ::chmod(path.c_str(), 0644) == 0;
}

// Every beginning of text shorter than it, each named by its length.
std::vector<std::pair<std::string, std::string>> CutsOf(const std::string& text) {
  // For "ab" this gives "cut at 0" with "" and "cut at 1" with "a". The whole text is left out,
  // since the callers expect each cut to be malformed.
  std::vector<std::pair<std::string, std::string>> cuts;
  for (size_t length = 0; length < text.size(); ++length) {
    cuts.emplace_back("cut at " + std::to_string(length), text.substr(0, length));
  }
  return cuts;
}

// Gives each test its own registry in a fresh temporary folder. Besides calling the registry,
// tests can reach the same files by path, to read or spoil an entry or a status record behind its
// back, and can drive the same root through the command line tool with RunControl and
// RunControlIn.
class ServiceRegistryTest : public ::testing::Test {
 protected:
  // The slash at the end of m_root is needed, as EntryFile and StatusFile append names to it
  // directly. EXPECT is used because ASSERT returns from its function and cannot stand in a
  // constructor.
  ServiceRegistryTest() : m_root(m_folder.PathOf("services/")), m_registry(m_root) {
    EXPECT_EQ(::mkdir(m_root.c_str(), 0755), 0);
  }

  ~ServiceRegistryTest() override {
    // No daemon outlives its test.
    std::vector<std::string> names;
    // This runs before the members are destroyed, so the registry and its files are still there to
    // find the daemons by. Terminate's result is dropped, because a service that is already
    // stopped answers kNotRunning.
    if (m_registry.List(&names) == EServiceResult::kOk) {
      for (const std::string& name : names) {
        m_registry.Terminate(name);
      }
    }
  }

  CServiceEntry Entry(const std::string& name, std::vector<std::string> environment = {},
                      EServiceStartType startType = EServiceStartType::kDemand) const {
    CServiceEntry entry;
    entry.name = name;
    entry.displayName = "Test service " + name;
    entry.description = "stands in for a server";
    entry.program = kTestServer;
    entry.dataFolder = DataFolder(name);
    entry.startType = startType;
    entry.environment = std::move(environment);
    return entry;
  }

  // For the name "held" and a temporary folder /t these three give /t/data-held,
  // /t/services/held.service and /t/services/held.state/status. The data folder has no closing
  // slash, so callers add one before a file name.
  [[nodiscard]] std::string DataFolder(const std::string& name) const { return m_folder.PathOf("data-" + name); }
  [[nodiscard]] std::string EntryFile(const std::string& name) const { return m_root + name + ".service"; }
  [[nodiscard]] std::string StatusFile(const std::string& name) const { return m_root + name + ".state/status"; }

  CServiceStatus Query(const std::string& name) {
    CServiceStatus status;
    EXPECT_EQ(m_registry.Query(name, &status), EServiceResult::kOk);
    return status;
  }

  // Creates and starts name; true when it runs.
  bool CreateAndStart(const std::string& name, std::vector<std::string> environment = {}) {
    return m_registry.Create(Entry(name, std::move(environment))) == EServiceResult::kOk &&
           m_registry.Start(name, kBoundMs) == EServiceResult::kOk;
  }

  // Stop can return kOk while the service still runs, even one that ignores the request, so the
  // end has to be awaited separately before the stopped state can be checked.
  void StopAndWait(const std::string& name) {
    EXPECT_EQ(m_registry.Stop(name), EServiceResult::kOk);
    EXPECT_EQ(m_registry.WaitForStop(name, kBoundMs), EServiceResult::kOk);
  }

  // The files of the registry root, sorted.
  [[nodiscard]] std::vector<std::string> RootFiles() const {
    std::vector<std::string> names;
    std::vector<PlatformFolderEntry> entries;
    if (PlatformListFolder(m_root, &entries) == PlatformFileResult::kOk) {
      for (const PlatformFolderEntry& entry : entries) {
        names.push_back(entry.name);
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs QVServiceControl with arguments; its exit status and first line.
  int32_t RunControl(const std::vector<std::string>& arguments, std::string* line) {
    std::vector<std::string> all = {"--registry", m_root};
    all.insert(all.end(), arguments.begin(), arguments.end());
    CPlatformChildProcess child;
    EXPECT_TRUE(CPlatformChildProcess::Start(kServiceControl, all, &child));
    // Cleared first, so a command that prints nothing on its standard output leaves an empty line,
    // which ServiceControlCommandLines checks for refused commands.
    line->clear();
    (void)child.ReadLine(kBoundMs, line);
    int32_t status = -1;
    EXPECT_TRUE(child.WaitForExit(kBoundMs, &status));
    return status;
  }

  // Runs QVServiceControl from folder with arguments as they are (no
  // registry added); its exit status and every line it wrote, standard
  // error included.
  int32_t RunControlIn(const std::string& folder, const std::vector<std::string>& arguments,
                       std::vector<std::string>* lines) {
    // The shell takes the word after the script as $0, here the folder, and the rest as $@, here
    // the tool and its arguments, so no path needs quoting. With exec the tool replaces the shell,
    // and the exit status read below is the tool's own.
    std::vector<std::string> all = {"-c", "cd \"$0\" && exec \"$@\" 2>&1", folder, kServiceControl};
    all.insert(all.end(), arguments.begin(), arguments.end());
    CPlatformChildProcess child;
    EXPECT_TRUE(CPlatformChildProcess::Start("/bin/sh", all, &child));
    lines->clear();
    for (std::string line; child.ReadLine(kBoundMs, &line);) lines->push_back(line);
    int32_t status = -1;
    EXPECT_TRUE(child.WaitForExit(kBoundMs, &status));
    return status;
  }

  // The order of these members matters: m_root is built from m_folder and m_registry from m_root,
  // and destruction runs the other way round.
  CTemporaryFolder m_folder{"registry"};
  const std::string m_root;
  CServiceRegistry m_registry;
};

TEST_F(ServiceRegistryTest, CreateReadsBackAndRefusesAnExistingName) {
  CServiceEntry entry = Entry("alpha", {"QV_KEY_SETTINGS=/etc/keys.conf", "HOME=/root", "QV_X=1"},
                              EServiceStartType::kAuto);
  ASSERT_EQ(m_registry.Create(entry), EServiceResult::kOk);
  CServiceEntry read;
  ASSERT_EQ(m_registry.ReadEntry("alpha", &read), EServiceResult::kOk);
  EXPECT_EQ(read.name, "alpha");
  EXPECT_EQ(read.displayName, entry.displayName);
  EXPECT_EQ(read.description, entry.description);
  EXPECT_EQ(read.program, PlatformGetCanonicalPath(kTestServer));
  EXPECT_EQ(read.dataFolder, entry.dataFolder);
  EXPECT_EQ(read.startType, EServiceStartType::kAuto);
  EXPECT_FALSE(read.account.empty());
  // HOME was given to Create but is dropped; the two QV_ variables stay, in their given order.
  EXPECT_EQ(read.environment, (std::vector<std::string>{"QV_KEY_SETTINGS=/etc/keys.conf", "QV_X=1"}));
  struct stat info {};
  // Regression: the entry and its state folder were readable by everyone.
  ASSERT_EQ(::stat(EntryFile("alpha").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((m_root + "alpha.state").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  EXPECT_EQ(m_registry.Create(Entry("alpha")), EServiceResult::kExists);
  CServiceStatus status = Query("alpha");
  EXPECT_TRUE(status.installed);
  EXPECT_EQ(status.state, EPlatformServiceState::kStopped);
}

TEST_F(ServiceRegistryTest, CreateRefusesBadProgramsAndNamesLeavingNoFile) {
  ASSERT_TRUE(WriteText(m_folder.PathOf("plain"), "not a program\n"));
  ASSERT_EQ(::mkdir(m_folder.PathOf("folder").c_str(), 0755), 0);
  const struct {
    std::string name;
    std::string program;
  } cases[] = {
      {"relative", "build/QVDataServer"},
      {"missing", m_folder.PathOf("missing")},
      {"plain", m_folder.PathOf("plain")},
      {"folder", m_folder.PathOf("folder")},
      {"", kTestServer},
      {"-x", kTestServer},
      {"a/b", kTestServer},
      {"..", kTestServer},
      {std::string(65, 'n'), kTestServer},
  };
  // The first four cases pair a usable name with a bad program, the other five a good program with
  // a bad name. The limit on length lies between 64 and 65: 65 letters are refused here and 64 are
  // accepted at the end, after the check that the refusals left nothing in the root.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.program);
    CServiceEntry entry = Entry(c.name);
    entry.program = c.program;
    EXPECT_EQ(m_registry.Create(entry), EServiceResult::kInvalid);
  }
  EXPECT_TRUE(RootFiles().empty());
  EXPECT_EQ(m_registry.Create(Entry(std::string(64, 'n'))), EServiceResult::kOk);
}

TEST_F(ServiceRegistryTest, StartHeldInStartUpThenRunningThenStopped) {
  // The service waits on this fifo during its start-up, which holds it in kStartPending until the
  // test closes the write end.
  const std::string fifo = m_folder.PathOf("hold");
  ASSERT_TRUE(PlatformTestMakeFifo(fifo));
  ASSERT_EQ(m_registry.Create(Entry("held", {"QV_TEST_HOLD_FIFO=" + fifo})), EServiceResult::kOk);
  EServiceResult started = EServiceResult::kInvalid;
  // Start blocks until the service runs, so it has a thread of its own while the test looks at the
  // pending state. The thread writes started, which the test reads only after join.
  std::thread starter([&] { started = m_registry.Start("held", kBoundMs); });
  CPlatformTestFifoWriter hold;
  // Opens once the service has reached its hold.
  ASSERT_TRUE(hold.Open(fifo));
  EXPECT_EQ(Query("held").state, EPlatformServiceState::kStartPending);
  hold.Close();
  starter.join();
  ASSERT_EQ(started, EServiceResult::kOk);

  CServiceStatus running = Query("held");
  EXPECT_EQ(running.state, EPlatformServiceState::kRunning);
  EXPECT_TRUE(running.acceptsStop);
  EXPECT_GT(running.pid, 0);
  EXPECT_EQ(m_registry.Start("held", kBoundMs), EServiceResult::kAlreadyRunning);
  EXPECT_EQ(Query("held").pid, running.pid);

  StopAndWait("held");
  CServiceStatus stopped = Query("held");
  EXPECT_EQ(stopped.state, EPlatformServiceState::kStopped);
  EXPECT_EQ(stopped.exitCode, 0u);
  EXPECT_EQ(stopped.pid, 0);
  const std::vector<CTestServerEvent> events =
      CTestServerProcess::ReadEventLog(DataFolder("held") + "/QVDataServer.events.log");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().id, kStoppedEvent);
  const std::string status = ReadText(StatusFile("held"));
  EXPECT_EQ(m_registry.Stop("held"), EServiceResult::kNotRunning);
  // Nothing was sent: the stopped record is as the service left it.
  EXPECT_EQ(ReadText(StatusFile("held")), status);
}

TEST_F(ServiceRegistryTest, StartFailureAndTimeOut) {
  ASSERT_EQ(m_registry.Create(Entry("failing", {"QV_TEST_FAIL_EVENT=0xC0020104"})), EServiceResult::kOk);
  CServiceStatus result;
  EXPECT_EQ(m_registry.Start("failing", kBoundMs, &result), EServiceResult::kStartFailed);
  // exitCode is 2 for this failure, while the number of the event comes back in
  // serviceSpecificExitCode.
  EXPECT_EQ(result.exitCode, 2u);
  CServiceStatus failed = Query("failing");
  EXPECT_EQ(failed.state, EPlatformServiceState::kStopped);
  EXPECT_EQ(failed.serviceSpecificExitCode, kSocketFailedEvent);

  // The test does not open this fifo, so the service stays in its start-up until the bound passes.
  const std::string fifo = m_folder.PathOf("never");
  ASSERT_TRUE(PlatformTestMakeFifo(fifo));
  ASSERT_EQ(m_registry.Create(Entry("slow", {"QV_TEST_HOLD_FIFO=" + fifo})), EServiceResult::kOk);
  // Long enough for the daemon's first report under a loaded machine (the
  // case without one is the next test's).
  EXPECT_EQ(m_registry.Start("slow", 5000), EServiceResult::kTimedOut);
  // The record left behind still names the daemon's pid. A start time of 0 means that no such
  // process exists, so the timed-out start has ended the daemon and not merely given up waiting
  // for it.
  PlatformServiceStatusRecord record;
  ASSERT_TRUE(PlatformParseServiceStatusRecord(ReadText(StatusFile("slow")), &record));
  EXPECT_EQ(PlatformGetProcessStartTime(record.pid), 0u);
  EXPECT_EQ(Query("slow").state, EPlatformServiceState::kStopped);
}

// Regression: a start timed out before the daemon's first status report left the daemon running.
TEST_F(ServiceRegistryTest, StartTimedOutBeforeTheFirstReportLeavesNoDaemon) {
  // Unlike QV_TEST_HOLD_FIFO, this hold comes before the daemon writes its status file, so the
  // registry has no record to find the daemon by when the time is up.
  const std::string fifo = m_folder.PathOf("detached");
  ASSERT_TRUE(PlatformTestMakeFifo(fifo));
  ASSERT_EQ(m_registry.Create(Entry("early", {"QV_TEST_HOLD_DETACHED_FIFO=" + fifo})), EServiceResult::kOk);
  // Held before it reports, the start cannot but time out.
  EXPECT_EQ(m_registry.Start("early", 2000), EServiceResult::kTimedOut);
  EXPECT_FALSE(PlatformFileExists(StatusFile("early")));
  EXPECT_EQ(Query("early").state, EPlatformServiceState::kStopped);

  // No process waits at the hold, and the pid file names none.
  const int probe = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  // Saved at once, because the calls below can change errno. Opening a fifo for writing without
  // blocking fails with ENXIO when no process has it open for reading, so that error shows that
  // nobody waits at the hold.
  const int probeError = errno;
  // The pid file is locked against the platform's own readers.
  std::ifstream pidFile(DataFolder("early") + "/QVDataServer.pid");
  int32_t pid = 0;
  (void)(pidFile >> pid);
  CPlatformProcess left;
  if (pid > 0 && PlatformGetProcessStartTime(pid) != 0 && CPlatformProcess::Open(pid, &left)) {
    ADD_FAILURE() << "the daemon " << pid << " still runs";
    (void)left.SendSignal(SIGKILL);
    (void)left.WaitForExit(kBoundMs);
  }
  EXPECT_LT(probe, 0);
  EXPECT_EQ(probeError, ENXIO);
  if (probe >= 0) {
    ::close(probe);
  }
}

// Regression: a pid that the system gave to another process was signalled.
TEST_F(ServiceRegistryTest, ReusedPidIsNeverSignalled) {
  ASSERT_EQ(m_registry.Create(Entry("reused")), EServiceResult::kOk);
  CPlatformChildProcess other;
  // A live process outside the registry plays the one that was given the pid. It runs the same
  // program as the service, so comparing programs would not tell the two apart.
  ASSERT_TRUE(CPlatformChildProcess::Start(kTestServer, {"--data-dir", m_folder.PathOf("other")}, &other));
  const uint64_t startTime = PlatformGetProcessStartTime(other.GetId());
  ASSERT_NE(startTime, 0u);
  PlatformServiceStatusRecord record;
  record.status.state = EPlatformServiceState::kRunning;
  // Stop is declared as accepted, so kNotRunning below comes from the start time and not from a
  // service that takes no stop.
  record.status.controlsAccepted = kPlatformServiceAcceptStop;
  record.pid = other.GetId();
  // The pid is live but the start time is off by one, which is how a record looks once its daemon
  // has ended and the system has handed the pid on. It takes both values together to identify a
  // process.
  record.startTime = startTime + 1;
  ASSERT_TRUE(WriteText(StatusFile("reused"), PlatformFormatServiceStatusRecord(record)));

  EXPECT_EQ(Query("reused").state, EPlatformServiceState::kStopped);
  EXPECT_EQ(m_registry.Stop("reused"), EServiceResult::kNotRunning);
  EXPECT_EQ(m_registry.Terminate("reused"), EServiceResult::kNotRunning);
  EXPECT_EQ(PlatformGetProcessStartTime(other.GetId()), startTime);
  int32_t status = 0;
  // A wait of 0 ms just looks: false means that the process still runs after Stop and Terminate.
  EXPECT_FALSE(other.WaitForExit(0, &status));
  EXPECT_TRUE(other.SendSignal(SIGTERM));
  EXPECT_TRUE(other.WaitForExit(kBoundMs, &status));
}

TEST_F(ServiceRegistryTest, TerminateEndsAServiceThatIgnoresStopAndOnlyIt) {
  ASSERT_TRUE(CreateAndStart("stubborn", {"QV_TEST_IGNORE_TERM=1"}));
  // Same program and same setting, but started outside the registry: Terminate has to go by the
  // service's own process, not by what it runs.
  CPlatformChildProcess copy;
  ASSERT_TRUE(CPlatformChildProcess::Start(kTestServer, {"--data-dir", m_folder.PathOf("copy")},
                                           {"QV_TEST_IGNORE_TERM=1"}, &copy));
  EXPECT_EQ(m_registry.Stop("stubborn"), EServiceResult::kOk);
  EXPECT_EQ(m_registry.WaitForStop("stubborn", 500), EServiceResult::kTimedOut);
  EXPECT_EQ(m_registry.Terminate("stubborn"), EServiceResult::kOk);
  EXPECT_EQ(Query("stubborn").state, EPlatformServiceState::kStopped);
  int32_t status = 0;
  EXPECT_FALSE(copy.WaitForExit(0, &status));
  EXPECT_TRUE(copy.Kill());
}

TEST_F(ServiceRegistryTest, ServiceGetsOnlyTheFixedEnvironmentAndNoDescriptorOfItsStarter) {
  // Opened before the service starts, in a form that a child process would inherit, so a
  // descriptor that the start failed to close would appear in the report.
  CPlatformTestInheritedListener listener;
  ASSERT_NE(listener.GetPort(), 0);
  const std::string listenerTarget = listener.GetTarget();
  ASSERT_FALSE(listenerTarget.empty());
  ASSERT_TRUE(CreateAndStart("detached", {"QV_TEST_REPORT_START=1", "QV_EXTRA=value"}));
  const std::string report = ReadText(DataFolder("detached") + "/start-report.txt");
  std::vector<std::string> environment;
  std::vector<std::string> descriptors;
  std::string uid;
  size_t start = 0;
  // The report has one item to a line, told apart by its first word: "env LANG=C.UTF-8" adds
  // LANG=C.UTF-8 to environment, while an fd line is kept whole because it is searched for the
  // listener's target below.
  while (start < report.size()) {
    const size_t end = report.find('\n', start);
    const std::string line = report.substr(start, end - start);
    start = end + 1;
    if (line.rfind("env ", 0) == 0) {
      environment.push_back(line.substr(4));
    } else if (line.rfind("fd ", 0) == 0) {
      descriptors.push_back(line);
    } else if (line.rfind("uid ", 0) == 0) {
      uid = line.substr(4);
    }
  }
  std::sort(environment.begin(), environment.end());
  // Compared as a whole list, so a variable that leaks from the test's own environment fails here.
  // LANG and PATH have fixed values; the two QV_ variables come from the entry.
  EXPECT_EQ(environment, (std::vector<std::string>{"LANG=C.UTF-8", "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                                                   "QV_EXTRA=value", "QV_TEST_REPORT_START=1"}));
  EXPECT_EQ(uid, std::to_string(PlatformTestGetUserId()));
  for (const std::string& descriptor : descriptors) {
    SCOPED_TRACE(descriptor);
    EXPECT_EQ(descriptor.find(listenerTarget), std::string::npos);
  }
  // Without this check a report with no fd lines would pass the loop above unnoticed.
  EXPECT_FALSE(descriptors.empty());
  // With the starter's copy closed, nothing holds the port.
  listener.Close();
  EXPECT_TRUE(PlatformTestIsPortFree(listener.GetPort()));
  StopAndWait("detached");
}

TEST_F(ServiceRegistryTest, StarterAccountRules) {
  passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) {
    GTEST_SKIP() << "no account nobody";
  }
  CServiceEntry entry = Entry("nobody");
  entry.account = "nobody";
  // Without root an entry for another account can still be created, but its start is refused, and
  // the missing status file shows that no daemon got as far as reporting.
  if (::geteuid() != 0) {
    ASSERT_EQ(m_registry.Create(entry), EServiceResult::kOk);
    EXPECT_EQ(m_registry.Start("nobody", kBoundMs), EServiceResult::kAccessDenied);
    EXPECT_FALSE(PlatformFileExists(StatusFile("nobody")));
    return;
  }
  // The account must reach its folders and its program: every folder above
  // them must let others through (a test run or a clone may be private).
  for (const std::string& path : {m_folder.GetPath(), std::string(kTestServer)}) {
    // Climbs from the path to the root, one folder at a time. Searching from size - 2 steps over a
    // closing slash: /a/b/ gives /a, and that gives /, which is tested before the loop ends. The
    // path itself is not tested; the temporary folder is opened up just below.
    for (std::string above = path; above.size() > 1;) {
      const size_t slash = above.find_last_of('/', above.size() - 2);
      if (slash == std::string::npos) break;
      above.resize(slash == 0 ? 1 : slash);
      struct stat info {};
      if (::stat(above.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
        GTEST_SKIP() << above << " does not let the account nobody through";
      }
    }
  }
  ASSERT_EQ(::chmod(m_folder.GetPath().c_str(), 0755), 0);
  const std::string home = m_folder.PathOf("nobody-home");
  // The service runs as nobody and its data folder does not exist yet, so the folder above it must
  // belong to that account.
  ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
  ASSERT_EQ(::chown(home.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  entry.dataFolder = home + "/data";
  entry.environment = {"QV_TEST_REPORT_START=1"};
  ASSERT_EQ(m_registry.Create(entry), EServiceResult::kOk);
  ASSERT_EQ(m_registry.Start("nobody", kBoundMs), EServiceResult::kOk);
  const std::string report = ReadText(entry.dataFolder + "/start-report.txt");
  // rfind from position 0 tests for a beginning. The newline belongs to the text so that uid 99
  // does not match a report that starts with uid 999.
  EXPECT_EQ(report.rfind("uid " + std::to_string(nobody->pw_uid) + "\n", 0), 0u) << report;
  StopAndWait("nobody");

  // An entry another user could have written is never run by root.
  const struct {
    const char* what;
    bool groupWritable;
  } cases[] = {{"writable by group", true}, {"owned by nobody", false}};
  // One entry is writable by its group and the other belongs to nobody, while their text is as
  // Create wrote it. So it is the mode or the owner alone that refuses the start, before a status
  // file appears.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = c.groupWritable ? "writable" : "owned";
    ASSERT_EQ(m_registry.Create(Entry(name)), EServiceResult::kOk);
    if (c.groupWritable) {
      ASSERT_EQ(::chmod(EntryFile(name).c_str(), 0664), 0);
    } else {
      ASSERT_EQ(::chown(EntryFile(name).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    EXPECT_EQ(m_registry.Start(name, kBoundMs), EServiceResult::kAccessDenied);
    EXPECT_FALSE(PlatformFileExists(StatusFile(name)));
  }
}

TEST_F(ServiceRegistryTest, DeletingARunningServiceMarksItUntilItStops) {
  ASSERT_TRUE(CreateAndStart("marked"));
  EXPECT_EQ(m_registry.Delete("marked"), EServiceResult::kOk);
  CServiceStatus status = Query("marked");
  EXPECT_TRUE(status.installed);
  EXPECT_TRUE(status.markedForDelete);
  // The name stays taken while the daemon runs, and the answer differs from kExists, so a caller
  // can tell that the name will be free once the service stops.
  EXPECT_EQ(m_registry.Create(Entry("marked")), EServiceResult::kMarkedForDelete);
  StopAndWait("marked");
  CServiceStatus gone;
  // The stop has completed the deletion without a second Delete: the entry and its state folder
  // are gone, and the name can be used again.
  EXPECT_EQ(m_registry.Query("marked", &gone), EServiceResult::kNotInstalled);
  EXPECT_FALSE(gone.installed);
  EXPECT_TRUE(RootFiles().empty());
  EXPECT_EQ(m_registry.Create(Entry("marked")), EServiceResult::kOk);
  EXPECT_EQ(m_registry.Delete("marked"), EServiceResult::kOk);
  EXPECT_TRUE(RootFiles().empty());
}

TEST_F(ServiceRegistryTest, ReadOnlyRootRefusesChanges) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root may write every folder";
  }
  // Made while the root is still writable, so that Start below is refused for lack of access and
  // not for lack of an entry.
  ASSERT_EQ(m_registry.Create(Entry("kept")), EServiceResult::kOk);
  ASSERT_EQ(::chmod(m_root.c_str(), 0555), 0);
  EXPECT_FALSE(m_registry.CheckFullAccess());
  EXPECT_EQ(m_registry.Create(Entry("new")), EServiceResult::kAccessDenied);
  EXPECT_EQ(m_registry.Start("kept", kBoundMs), EServiceResult::kAccessDenied);
  EXPECT_TRUE(Query("kept").installed);
  ASSERT_EQ(::chmod(m_root.c_str(), 0755), 0);
  EXPECT_TRUE(m_registry.CheckFullAccess());
}

TEST_F(ServiceRegistryTest, AutostartStartsTheAutoEntriesInCreationOrder) {
  // Creation order differs from alphabetical order here: sorting would give alpha, demand, zeta,
  // and the List check at the end would notice.
  ASSERT_EQ(m_registry.Create(Entry("zeta", {}, EServiceStartType::kAuto)), EServiceResult::kOk);
  ASSERT_EQ(m_registry.Create(Entry("demand", {}, EServiceStartType::kDemand)), EServiceResult::kOk);
  ASSERT_EQ(m_registry.Create(Entry("alpha", {}, EServiceStartType::kAuto)), EServiceResult::kOk);
  std::string line;
  EXPECT_EQ(RunControl({"autostart"}, &line), 0);
  EXPECT_EQ(Query("zeta").state, EPlatformServiceState::kRunning);
  EXPECT_EQ(Query("alpha").state, EPlatformServiceState::kRunning);
  EXPECT_EQ(Query("demand").state, EPlatformServiceState::kStopped);
  PlatformServiceStatusRecord first;
  PlatformServiceStatusRecord second;
  ASSERT_TRUE(PlatformParseServiceStatusRecord(ReadText(StatusFile("zeta")), &first));
  ASSERT_TRUE(PlatformParseServiceStatusRecord(ReadText(StatusFile("alpha")), &second));
  // Equal is allowed, because two quick starts can fall into the same unit of the start time.
  EXPECT_LE(first.startTime, second.startTime);
  std::vector<std::string> names;
  ASSERT_EQ(m_registry.List(&names), EServiceResult::kOk);
  EXPECT_EQ(names, (std::vector<std::string>{"zeta", "demand", "alpha"}));
}

TEST_F(ServiceRegistryTest, ServiceControlCommandLines) {
  ASSERT_TRUE(CreateAndStart("up"));
  ASSERT_EQ(m_registry.Create(Entry("down")), EServiceResult::kOk);
  const int32_t upPid = Query("up").pid;
  // The expected statuses tell outcomes apart: 0 for success, 2 for a refused command line, 3 for
  // a service that is not running and 4 for one that is not installed. A query of a stopped
  // service prints its line and still gives 3.
  const struct {
    std::vector<std::string> arguments;
    std::string linePrefix;
    int32_t status;
  } cases[] = {
      {{"query", "up"}, "name=up installed=1 state=4 accepts_stop=1 pid=" + std::to_string(upPid) + " exit=0", 0},
      {{"query", "down"}, "name=down installed=1 state=1 accepts_stop=0 pid=0 exit=0 specific=0 marked=0", 3},
      {{"query", "absent"}, "", 4},
      {{"stop", "down"}, "", 3},
      {{"frobnicate"}, "", 2},
      {{"query"}, "", 2},
      {{"start", "down", "--wait", "-1"}, "", 2},
      {{"start", "down", "--wait", "abc"}, "", 2},
      {{"delete", "down", "--wait", "abc"}, "", 2},
      {{"list"}, "name=up installed=1 state=4", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + (c.arguments.size() > 1 ? c.arguments[1] : ""));
    std::string line;
    EXPECT_EQ(RunControl(c.arguments, &line), c.status);
    // Just the beginning is compared, so the fields after it may vary. An empty prefix matches
    // whatever was printed, which is why those cases check the line itself next.
    EXPECT_EQ(line.substr(0, c.linePrefix.size()), c.linePrefix);
    if (c.linePrefix.empty()) {
      EXPECT_EQ(line, "");
    }
  }
  // The refused command lines changed nothing.
  EXPECT_EQ(Query("down").state, EPlatformServiceState::kStopped);
  // This covers the delete case above: its bad --wait value has to be found before the entry is
  // removed.
  EXPECT_TRUE(PlatformFileExists(EntryFile("down")));
  std::string line;
  EXPECT_EQ(RunControl({"stop", "up", "--wait", std::to_string(kBoundMs)}, &line), 0);
  EXPECT_EQ(Query("up").state, EPlatformServiceState::kStopped);
}

TEST_F(ServiceRegistryTest, MalformedEntriesAreInstalledNeverStartAndCanBeDeleted) {
  ASSERT_EQ(m_registry.Create(Entry("model", {"QV_A=1"})), EServiceResult::kOk);
  const std::string model = ReadText(EntryFile("model"));
  // Even the cut that lacks just the final newline counts as malformed, so a half-written file is
  // not taken for a whole one.
  std::vector<std::pair<std::string, std::string>> cases = CutsOf(model);
  cases.emplace_back("unknown key", model + "colour = red\n");
  const size_t account = model.find("account = ");
  // Puts a second account line in front of the existing one; the entry is refused rather than
  // letting the first or the last win.
  cases.emplace_back("key twice", model.substr(0, account) + "account = root\n" + model.substr(account));
  std::string control = model;
  // 14 is the length of "description = ", so the control byte becomes the first of the value.
  control.insert(model.find("description = ") + 14, "\x01");
  cases.emplace_back("control character", control);
  std::string relative = model;
  // Eleven characters with the slash give way to ten without it, so a program /usr/x becomes
  // usr/x.
  relative.replace(model.find("program = /"), 11, "program = ");
  cases.emplace_back("relative program", relative);
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(WriteText(EntryFile("model"), text));
    CServiceStatus status = Query("model");
    EXPECT_TRUE(status.installed);
    EXPECT_EQ(status.state, EPlatformServiceState::kStopped);
    EXPECT_EQ(m_registry.Create(Entry("model")), EServiceResult::kExists);
    // The answer is kInvalid and not kNotInstalled: a broken entry still holds its name, is listed
    // and can be deleted, but it does not start.
    EXPECT_EQ(m_registry.Start("model", kBoundMs), EServiceResult::kInvalid);
    std::vector<std::string> names;
    ASSERT_EQ(m_registry.List(&names), EServiceResult::kOk);
    EXPECT_EQ(names, std::vector<std::string>{"model"});
  }
  EXPECT_FALSE(PlatformFileExists(StatusFile("model")));
  EXPECT_EQ(m_registry.Delete("model"), EServiceResult::kOk);
  EXPECT_TRUE(RootFiles().empty());
}

TEST_F(ServiceRegistryTest, MalformedStatusFilesReadAsStopped) {
  ASSERT_EQ(m_registry.Create(Entry("status")), EServiceResult::kOk);
  // A record of this live process: whole, it reads as running.
  PlatformServiceStatusRecord record;
  record.status.state = EPlatformServiceState::kRunning;
  record.status.controlsAccepted = kPlatformServiceAcceptStop;
  record.pid = static_cast<int32_t>(::getpid());
  record.startTime = PlatformGetProcessStartTime(record.pid);
  const std::string whole = PlatformFormatServiceStatusRecord(record);
  ASSERT_TRUE(WriteText(StatusFile("status"), whole));
  // The unspoiled record must read as running first; otherwise the cases below could give kStopped
  // for another reason than their text.
  ASSERT_EQ(Query("status").state, EPlatformServiceState::kRunning);

  std::vector<std::pair<std::string, std::string>> cases = CutsOf(whole);
  cases.emplace_back("garbage", "\x7f\x45garbage\n\n = =\n");
  const std::string pid = "pid = " + std::to_string(record.pid) + "\n";
  // To kill, 0 and -1 mean groups of processes and not a single one, and 2147483648 is one more
  // than an int32_t holds.
  for (const char* bad : {"0", "-1", "2147483648"}) {
    std::string text = whole;
    text.replace(whole.find(pid), pid.size(), std::string("pid = ") + bad + "\n");
    cases.emplace_back(std::string("pid ") + bad, text);
  }
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(WriteText(StatusFile("status"), text));
    CServiceStatus status = Query("status");
    EXPECT_TRUE(status.installed);
    EXPECT_EQ(status.state, EPlatformServiceState::kStopped);
    // The pid in the whole record is this test process, so a stop that believed a cut record would
    // signal the test itself.
    EXPECT_EQ(m_registry.Stop("status"), EServiceResult::kNotRunning);
  }
}

}  // namespace

namespace {

// Regression: stop returned before the server had ended, so a start right
// after it failed with "running already".
TEST_F(ServiceRegistryTest, StopWaitsForTheEndSoThatAStartRightAfterItRuns) {
  ASSERT_TRUE(CreateAndStart("steady"));
  std::vector<std::string> lines;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    const int32_t pid = Query("steady").pid;
    ASSERT_NE(pid, 0);
    EXPECT_EQ(RunControlIn(m_root, {"--registry", m_root, "stop", "steady"}, &lines), 0);
    EXPECT_TRUE(lines.empty()) << lines.front();
    // The process is gone by the time stop returns.
    EXPECT_EQ(PlatformGetProcessStartTime(pid), 0u);
    EXPECT_EQ(RunControlIn(m_root, {"--registry", m_root, "start", "steady"}, &lines), 0);
    EXPECT_TRUE(lines.empty()) << lines.front();
  }
  // A server that does not end within the bound: a clear message and 6;
  // --no-wait keeps the old answer at once.
  ASSERT_TRUE(CreateAndStart("stubborn", {"QV_TEST_IGNORE_TERM=1"}));
  EXPECT_EQ(RunControlIn(m_root, {"--registry", m_root, "stop", "stubborn", "--wait", "200"}, &lines), 6);
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_NE(lines[0].find("stubborn: the server has not ended 200 ms after the stop"), std::string::npos) << lines[0];
  EXPECT_EQ(RunControlIn(m_root, {"--registry", m_root, "stop", "stubborn", "--no-wait"}, &lines), 0);
  EXPECT_EQ(RunControlIn(m_root, {"--registry", m_root, "stop", "stubborn", "--no-wait", "--wait", "5"}, &lines), 2);
  // The service has had its stop request and ignores it, so it stays pending; the fixture's
  // destructor ends it with Terminate.
  EXPECT_EQ(Query("stubborn").state, EPlatformServiceState::kStopPending);
}

// Regression: a relative --registry reached the daemon as a relative status
// file, which it refused, and only "the service did not start" was shown.
TEST_F(ServiceRegistryTest, RelativePathsAreMadeAbsoluteBeforeTheyReachTheDaemon) {
  std::vector<std::string> lines;
  // This is the folder above m_root. From there services, services/ and ./services name the
  // registry that m_registry opened by its full path, so its queries see what the tool did.
  const std::string folder = m_folder.PathOf("");
  ASSERT_EQ(RunControlIn(folder, {"--registry", "services", "create", "relative", "--program", kTestServer,
                                  "--data-dir", "data-relative"},
                         &lines),
            0)
      << (lines.empty() ? "" : lines.front());
  CServiceEntry entry;
  ASSERT_EQ(m_registry.ReadEntry("relative", &entry), EServiceResult::kOk);
  // data-relative was resolved against the tool's working folder when the entry was created, so a
  // later start does not depend on where it is run from.
  EXPECT_EQ(entry.dataFolder, DataFolder("relative"));
  EXPECT_EQ(RunControlIn(folder, {"--registry", "services/", "start", "relative"}, &lines), 0)
      << (lines.empty() ? "" : lines.front());
  EXPECT_EQ(Query("relative").state, EPlatformServiceState::kRunning);
  EXPECT_EQ(RunControlIn(folder, {"--registry", "./services", "stop", "relative"}, &lines), 0);
  EXPECT_EQ(Query("relative").state, EPlatformServiceState::kStopped);
}

// Regression: a start that failed printed only "the service did not start".
TEST_F(ServiceRegistryTest, AFailedStartPrintsTheServersOwnReason) {
  std::vector<std::string> lines;
  // After the start-up began: the failure's event, with its text.
  ASSERT_EQ(m_registry.Create(Entry("failing", {"QV_TEST_FAIL_EVENT=0xC0020104"})), EServiceResult::kOk);
  EXPECT_EQ(RunControlIn(m_root, {"--registry", m_root, "start", "failing"}, &lines), 1);
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0].rfind("QVServiceControl: failing: the service did not start: ", 0), 0U) << lines[0];
  EXPECT_GT(lines[0].size(), std::string("QVServiceControl: failing: the service did not start: ").size());
  CServiceStatus status;
  // This second start goes through the registry directly, and its reason must appear in the line
  // the tool printed for the first, so both report the failure with the same text.
  EXPECT_EQ(m_registry.Start("failing", kBoundMs, &status), EServiceResult::kStartFailed);
  EXPECT_NE(lines[0].find(status.reason), std::string::npos);

  // Before it: what the server wrote on its standard error.
  CServiceEntry entry = Entry("nofolder");
  entry.dataFolder = m_folder.PathOf("a-file");
  ASSERT_TRUE(WriteText(entry.dataFolder, "not a folder\n"));
  ASSERT_EQ(m_registry.Create(entry), EServiceResult::kOk);
  EXPECT_EQ(RunControlIn(m_root, {"--registry", m_root, "start", "nofolder"}, &lines), 1);
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_NE(lines[0].find("cannot be the data folder"), std::string::npos) << lines[0];
}

}  // namespace
