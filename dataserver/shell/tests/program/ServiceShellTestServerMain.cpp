// The service shell around a test server object, for the shell's process
// tests: it runs the data server's service (name, messages, strings, exit
// statuses) with a server object whose steps the flags below control, and
// tells what happens as lines on standard output or in a file. Every other
// argument goes to the shell.
//
//   --report-stdout       report lines to standard output
//   --report-file PATH    report lines appended to PATH
//   --fail-users          ReadUserData fails
//   --fail-open           OpenDatabases fails
//   --fail-listen         StartListening fails
//   --block-open          OpenDatabases returns only when standard input ends
//   --block-shutdown      the shutdown after stop returns only when standard input ends
//   --no-server           the server object cannot be made
//   --listen N            StartListening listens on N sockets of 127.0.0.1 (ports
//                         the system chooses) and prints a listening line for each
//
// The service registry starts it with its fixed arguments only, so as a
// registered service it takes these from its environment:
//   QV_TEST_HOLD_FIFO=PATH    when START_PENDING has been reported (and
//                             written to the status file), opens the FIFO
//                             PATH and stays in start-up until it ends
//   QV_TEST_HOLD_DETACHED_FIFO=PATH  the same once detached and holding
//                             its pid file, before any status report
//   QV_TEST_FAIL_EVENT=0xID   OpenDatabases fails with the event 0xID
//   QV_TEST_IGNORE_TERM=1     the stop that SIGTERM asks for is never carried out
//   QV_TEST_REPORT_START=1    writes "start-report.txt" into the data folder:
//                             "uid N", "env NAME=value" and "fd N TARGET" lines
//
// Report lines:
//   step <name> [values]                        a step of the server object
//   status <STATE> controls <n> exit <n> specific 0x<id> wait <ms> checkpoint <n>
//   syslog <priority> <source> <type> <category> 0x<id> <text>
// Listening lines, on standard output whatever the report flags say, as the
// servers print them:
//   QVDataServer listening on 127.0.0.1:<port>
// Events never reach the system's syslog.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "dataserver/shell/DataServerServiceTables.h"
#include "dataserver/shell/ServiceShell.h"
#include "dataserver/shell/ServiceShellServer.h"
#include "foundation/CoreString.h"
#include "platform/Event.h"
#include "platform/EventLog.h"
#include "platform/ServiceStatus.h"
#include "platform/Socket.h"
#include "platform/TestServiceHooks.h"

namespace {

struct TestServerFlags {
  bool failUsers = false;
  bool failOpen = false;
  bool failListen = false;
  bool blockOpen = false;
  bool blockShutdown = false;
  bool noServer = false;
  int listenSockets = 0;
  uint32_t failEvent = 0;
  bool reportStart = false;
  bool ignoreStop = false;
};

// Report lines from any thread, whole and in order.
class CReportLines {
 public:
  ~CReportLines() {
    if (m_file != nullptr && m_file != stdout) {
      std::fclose(m_file);
    }
  }
  void UseStdout() { m_file = stdout; }
  bool UseFile(const char* path) {
    m_file = std::fopen(path, "a");
    return m_file != nullptr;
  }
  void Write(const std::string& line) {
    const std::lock_guard<std::mutex> guard(m_mutex);
    if (m_file != nullptr) {
      std::fputs((line + "\n").c_str(), m_file);
      std::fflush(m_file);
    }
  }
  // A line for standard output, kept whole among the report lines there.
  void WriteStdout(const std::string& line) {
    const std::lock_guard<std::mutex> guard(m_mutex);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex m_mutex;
  FILE* m_file = nullptr;
};

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(value));
  return text;
}

class CReportingStatusSink final : public CPlatformServiceStatusSink {
 public:
  explicit CReportingStatusSink(CReportLines& lines) : m_lines(lines) {}
  bool ReportStatus(const PlatformServiceStatus& status) override {
    if (status.state == EPlatformServiceState::kStartPending) {
      if (const char* fifo = std::getenv("QV_TEST_HOLD_FIFO"); fifo != nullptr) {
        PlatformTestServiceHoldOnFifo(fifo);
      }
    }
    m_lines.Write(std::string("status ") + PlatformServiceStateName(status.state) + " controls " +
                  std::to_string(status.controlsAccepted) + " exit " + std::to_string(status.exitCode) + " specific " +
                  Hex(status.serviceSpecificExitCode) + " wait " + std::to_string(status.waitHintMs) + " checkpoint " +
                  std::to_string(status.checkPoint));
    return true;
  }

 private:
  CReportLines& m_lines;
};

class CReportingSyslog final : public CPlatformSyslogSink {
 public:
  explicit CReportingSyslog(CReportLines& lines) : m_lines(lines) {}
  bool Write(const std::string& source, EPlatformSyslogPriority priority, const PlatformEventRecord& record) override {
    m_lines.Write("syslog " + std::to_string(static_cast<int32_t>(priority)) + " " + source + " " +
                  PlatformFormatEventRecord(record));
    return true;
  }

 private:
  CReportLines& m_lines;
};

// Returns when standard input ends: the test's hold on a step.
void WaitForEndOfInput() {
  while (std::fgetc(stdin) != EOF) {
  }
}

class CTestServer final : public CServiceShellServer {
 public:
  CTestServer(const TestServerFlags& flags, CReportLines& lines) : m_flags(flags), m_lines(lines) {}

  void SetFileNames(const CCoreString& dataFolder, std::span<const CCoreString> fileNames) override {
    CCoreString folder(dataFolder);
    std::string line = std::string("step SetFileNames ") + folder.GetBuffer();
    for (const CCoreString& name : fileNames) {
      CCoreString copy(name);
      line += std::string(" ") + copy.GetBuffer();
    }
    m_lines.Write(line);
    if (m_flags.reportStart) {
      PlatformTestServiceWriteStartReport(std::string(folder.GetBuffer()) + "start-report.txt");
    }
  }
  void Initialize() override { m_lines.Write("step Initialize"); }
  bool ReadUserData() override {
    m_lines.Write("step ReadUserData");
    return !m_flags.failUsers;
  }
  bool OpenDatabases() override {
    m_lines.Write("step OpenDatabases");
    if (m_flags.blockOpen) {
      WaitForEndOfInput();
    }
    return !m_flags.failOpen && m_flags.failEvent == 0;
  }
  uint32_t GetStartupFailureEventId() const override { return m_flags.failEvent; }
  bool StartListening() override {
    m_lines.Write("step StartListening");
    if (m_flags.failListen) {
      return false;
    }
    constexpr uint32_t kLoopback = 0x7F000001;
    for (int i = 0; i < m_flags.listenSockets; ++i) {
      CPlatformSocket socket;
      if (CPlatformSocket::Create(PlatformSocketType::kTcp, &socket) != kSocketErrorNone ||
          socket.Bind(PlatformIPv4SocketAddress{kLoopback, 0}) != kSocketErrorNone ||
          socket.Listen() != kSocketErrorNone) {
        return false;
      }
      m_lines.WriteStdout("QVDataServer listening on 127.0.0.1:" + std::to_string(socket.GetLocalPort()));
      m_listeners.push_back(std::move(socket));
    }
    return true;
  }
  bool ResetStopEvent() override {
    m_lines.Write("step ResetStopEvent");
    m_stopEvent.Reset();
    return true;
  }
  bool WaitForStop() override {
    m_lines.Write("step WaitForStop");
    (void)m_stopEvent.Wait(kPlatformInfinite);
    m_lines.Write("step Shutdown");
    if (m_flags.blockShutdown) {
      WaitForEndOfInput();
    }
    return false;
  }
  bool RequestStop() override {
    m_lines.Write("step RequestStop");
    if (!m_flags.ignoreStop) {
      m_stopEvent.Set();
    }
    return true;
  }

 private:
  const TestServerFlags m_flags;
  CReportLines& m_lines;
  CPlatformEvent m_stopEvent{false, false};
  std::vector<CPlatformSocket> m_listeners;
};

}  // namespace

int main(int argc, char** argv) {
  TestServerFlags flags;
  CReportLines lines;
  std::vector<std::string> shellArguments;
  const struct {
    const char* name;
    bool* flag;
  } switches[] = {
      {"--fail-users", &flags.failUsers},     {"--fail-open", &flags.failOpen},
      {"--fail-listen", &flags.failListen},   {"--block-open", &flags.blockOpen},
      {"--block-shutdown", &flags.blockShutdown}, {"--no-server", &flags.noServer},
  };
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    bool taken = false;
    for (const auto& entry : switches) {
      if (argument == entry.name) {
        *entry.flag = true;
        taken = true;
      }
    }
    if (argument == "--listen" && i + 1 < argc) {
      flags.listenSockets = std::atoi(argv[++i]);
      taken = true;
    } else if (argument == "--report-stdout") {
      lines.UseStdout();
      taken = true;
    } else if (argument == "--report-file" && i + 1 < argc) {
      if (!lines.UseFile(argv[++i])) {
        std::fprintf(stderr, "cannot open %s\n", argv[i]);
        return 100;
      }
      taken = true;
    }
    if (!taken) {
      shellArguments.push_back(argument);
    }
  }

  if (const char* event = std::getenv("QV_TEST_FAIL_EVENT"); event != nullptr) {
    flags.failEvent = static_cast<uint32_t>(std::strtoul(event, nullptr, 16));
  }
  flags.reportStart = std::getenv("QV_TEST_REPORT_START") != nullptr;
  flags.ignoreStop = std::getenv("QV_TEST_IGNORE_TERM") != nullptr;
  CReportingStatusSink statusSink(lines);
  CReportingSyslog syslog(lines);
  CServiceShell shell(GetDataServerServiceDescription(), [&flags, &lines]() -> std::unique_ptr<CServiceShellServer> {
    if (const char* fifo = std::getenv("QV_TEST_HOLD_DETACHED_FIFO"); fifo != nullptr) {
      PlatformTestServiceHoldOnFifo(fifo);
    }
    if (flags.noServer) {
      return nullptr;
    }
    return std::make_unique<CTestServer>(flags, lines);
  });
  shell.SetStatusSink(&statusSink);
  shell.SetSyslogSink(&syslog);
  return shell.Run(shellArguments);
}
