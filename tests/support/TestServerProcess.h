#pragma once
// CTestServerProcess: a server program run by a test as a child process in
// a data folder of the test's own: it is started with --data-dir, the test
// reads the lines it prints (the listening lines with their ports above
// all), its event-log file, and how it ends (a stop by SIGTERM as an
// operator gives it, a SIGKILL crash, or a start-up that fails by itself).
// The data server's and the central server's process tests build on it, and
// so do the service shell's own.
//
// Listening line: any line holding " listening on <address>:<port>", the
// address and port running to the next blank or the line's end, as in
// "QVDataServer listening on 127.0.0.1:40123".
//
// Every wait is bounded by kBoundMs, a wait on the pipe or the process
// that only ends early when something went wrong; nothing sleeps.
//
// Thread safety: one thread uses the object at a time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/ChildProcess.h"

// One line of a server's event-log file.
struct CTestServerEvent {
  std::string time;    // UTC, "2024-05-01T12:00:00.123Z"
  std::string rest;    // the line after the time: source, type, category, id, text
  std::string source;  // "QVDataServer"
  std::string type;    // "success", "error", "warning", "information"
  uint32_t category = 0;
  uint32_t id = 0;  // 0 when the line has no id in hex
  std::string text;
};

class CTestServerProcess {
 public:
  static constexpr uint32_t kBoundMs = 120000;

  // eventSource names the event-log file: <data folder><eventSource>.events.log.
  explicit CTestServerProcess(std::string eventSource = "QVDataServer");
  // A child still running is killed.
  ~CTestServerProcess();

  CTestServerProcess(const CTestServerProcess&) = delete;
  CTestServerProcess& operator=(const CTestServerProcess&) = delete;

  // Runs programPath --data-dir dataFolder extraArgs... and reads its output
  // until listeningLines listening lines have come. False when the program
  // cannot be run, or its output ends (or the bound passes) first; a
  // program that ended then gives its status through WaitForExit.
  // REQUIRES: no child is running.
  [[nodiscard]] bool Start(const std::string& programPath, const std::string& dataFolder,
                           const std::vector<std::string>& extraArgs, size_t listeningLines = 1);
  // Runs programPath with exactly arguments, reading nothing; dataFolder is
  // only where GetEvents looks. False when the program cannot be run.
  // REQUIRES: no child is running.
  [[nodiscard]] bool StartWithArguments(const std::string& programPath, const std::vector<std::string>& arguments,
                                        const std::string& dataFolder);

  // "NAME=value" entries that every child started from now on gets in its
  // environment besides this process's (the key settings' path above all);
  // this process's own environment stays as it is.
  void SetEnvironment(std::vector<std::string> entries) { m_environment = std::move(entries); }

  // Reads lines until the occurrences-th line equal to line has come (lines
  // read earlier count); false when the output ends first.
  [[nodiscard]] bool ReadUntilLine(const std::string& line, size_t occurrences = 1);
  // Reads lines until count listening lines have come in all.
  [[nodiscard]] bool ReadUntilListening(size_t count);

  // Every line read so far, listening lines included, in order.
  [[nodiscard]] const std::vector<std::string>& GetLines() const { return m_lines; }
  // The ports and addresses of the listening lines in the order they came.
  // REQUIRES: i < GetPortCount().
  [[nodiscard]] size_t GetPortCount() const { return m_ports.size(); }
  [[nodiscard]] uint16_t GetPort(size_t i) const { return m_ports.at(i); }
  [[nodiscard]] const std::string& GetAddress(size_t i) const { return m_addresses.at(i); }
  // The process id; 0 when no child runs.
  [[nodiscard]] int32_t GetProcessId() const { return m_process.GetId(); }
  [[nodiscard]] const std::string& GetDataFolder() const { return m_dataFolder; }

  // The ids of the events in the event-log file, in order; empty without file.
  [[nodiscard]] std::vector<uint32_t> GetEvents() const;
  [[nodiscard]] std::vector<CTestServerEvent> GetEventRecords() const;
  // Reads the event-log file at path; empty when there is none.
  [[nodiscard]] static std::vector<CTestServerEvent> ReadEventLog(const std::string& path);

  // Sends a signal and leaves the child running; false without child.
  [[nodiscard]] bool SendSignal(int signal) { return m_process.SendSignal(signal); }
  // Closes the child's standard input.
  void CloseInput() { m_process.CloseInput(); }

  // SIGTERM, then WaitForExit: the exit status.
  int32_t Stop();
  // SIGKILL, then WaitForExit: CPlatformChildProcess::kSignalExitBase + 9.
  int32_t Kill();
  // Reads the rest of the output (kept in GetLines) and waits for the end:
  // the exit status, kSignalExitBase + the signal for one that a signal
  // ended; -1 without child or when the bound passed (the child is then
  // killed).
  int32_t WaitForExit();

 private:
  [[nodiscard]] bool ReadOneLine();

  const std::string m_eventSource;
  CPlatformChildProcess m_process;
  std::string m_dataFolder;
  std::vector<std::string> m_environment;
  std::vector<std::string> m_lines;
  std::vector<uint16_t> m_ports;
  std::vector<std::string> m_addresses;
};
