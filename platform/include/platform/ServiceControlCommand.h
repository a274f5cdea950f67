#pragma once
// CServiceControlCommand: one command line of QVServiceControl, the
// services of this computer from the command line, over the service
// registry (ServiceRegistry.h). Its root is --registry DIR, else
// QV_SERVICE_DIR, else the default.
//
//   list | query NAME | start NAME [--wait MS] | stop NAME [--wait MS]
//   terminate NAME | delete NAME [--wait MS] | check-access | autostart
//   create NAME --program P --data-dir D [--display T] [--description T]
//          [--start auto|demand] [--account A]
//
// Output: one line per service; an error is one line of its own. A created
// service gets QV_KEY_SETTINGS, QV_SYSTEM_DATA_DIR and QV_SERVICE_DIR of
// this process's environment, so that the servers it starts find their
// keys and folders as their creator did.
//
// Thread safety: one object per thread.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ServiceRegistry.h"

// The exit status of a command.
enum EServiceControlExit : int {
  kServiceControlDone = 0,  // query: the service runs
  kServiceControlFailed = 1,
  kServiceControlUsage = 2,
  kServiceControlStopped = 3,
  kServiceControlNotInstalled = 4,
  kServiceControlAccessDenied = 5,
  kServiceControlTimedOut = 6,
};

class CServiceControlCommand {
 public:
  // Runs the command of arguments (what follows the program's name); the
  // result is its exit status. The lines for standard output and standard
  // error are kept (GetOutput, GetError) from this run only.
  [[nodiscard]] int Run(const std::vector<std::string>& arguments);

  // Each line ends with '\n'.
  [[nodiscard]] const std::string& GetOutput() const { return m_output; }
  [[nodiscard]] const std::string& GetError() const { return m_error; }

 private:
  [[nodiscard]] int Usage(const std::string& what);
  [[nodiscard]] int Fail(EServiceResult result, const std::string& name);
  void PrintStatus(const std::string& name, const CServiceStatus& status);
  [[nodiscard]] int RunNamed(CServiceRegistry& registry, const std::string& command, const std::string& name,
                             bool waits, uint32_t waitMs);

  std::string m_output;
  std::string m_error;
};
