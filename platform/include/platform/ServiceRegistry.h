#pragma once
// CServiceRegistry: the services of this computer, without a service
// manager of the system. Each service is an entry file "<root>/<name>.service"
// ("key = value" lines) and a state folder "<root>/<name>.state/" that
// belongs to the entry's account and holds the status file its server
// writes (--status-file). A service runs as a daemon of the service shell,
// started with an argv array, a fixed environment and the entry's account;
// it is signalled only through a pidfd of the process its status names,
// checked by its start time, never by name or by a pid alone.
//
// Thread safety: one object per thread; several processes may use one root.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ServiceControl.h"

// The environment variable that names the registry root.
inline constexpr const char* kServiceRegistryVariable = "QV_SERVICE_DIR";
inline constexpr const char* kServiceRegistryDefaultRoot = "/var/lib/quindralvestone/services/";

// The root: QV_SERVICE_DIR when set and not empty, else the default.
[[nodiscard]] std::string ChooseServiceRegistryRoot();

// Whether the services of an account can reach what they need: each path
// with its access mode (R_OK, W_OK, X_OK of access(2)), checked by a child
// process under the account's user, group and supplementary groups, so that
// a start that could only fail is known before it is tried.
struct AccountPathAccess {
  std::string path;
  int mode = 0;
};
enum class EAccountReach : int32_t {
  kReaches = 0,
  kUnreachable = 1,    // *unreachable names the first path it cannot reach
  kNoSuchAccount = 2,
  kCannotCheck = 3,    // another account, and this process is not root
};
// The account of this process reaches everything by definition here (its
// own files are checked where they are used). REQUIRES: unreachable not null.
[[nodiscard]] EAccountReach CheckAccountReaches(const std::string& accountName,
                                                const std::vector<AccountPathAccess>& paths,
                                                std::string* unreachable);

class CServiceRegistry final : public CServiceControl {
 public:
  // REQUIRES: root is an absolute folder.
  explicit CServiceRegistry(std::string root);

  EServiceResult Query(const std::string& name, CServiceStatus* out) override;
  EServiceResult Create(const CServiceEntry& entry) override;
  EServiceResult Delete(const std::string& name) override;
  EServiceResult Start(const std::string& name, uint32_t timeoutMs, CServiceStatus* status = nullptr) override;
  EServiceResult Stop(const std::string& name) override;
  EServiceResult WaitForStop(const std::string& name, uint32_t timeoutMs) override;
  EServiceResult Terminate(const std::string& name) override;
  EServiceResult List(std::vector<std::string>* names) override;
  bool CheckFullAccess() override;

  // Reads the entry of name into *out; kNotInstalled when there is none,
  // kInvalid when it does not parse. REQUIRES: out is not null.
  [[nodiscard]] EServiceResult ReadEntry(const std::string& name, CServiceEntry* out);

  // Starts every entry of start type auto, in the order they were created;
  // the first result that is neither kOk nor kAlreadyRunning, else kOk.
  [[nodiscard]] EServiceResult StartAutomatic(uint32_t timeoutMs);

 private:
  [[nodiscard]] std::string EntryPath(const std::string& name) const;
  [[nodiscard]] std::string StateFolder(const std::string& name) const;
  [[nodiscard]] std::string MarkPath(const std::string& name) const;
  // The running process the status file names (its id and start time
  // still match), or 0; *status, when not null, gets the report.
  [[nodiscard]] int32_t FindRunningProcess(const std::string& name, CServiceStatus* status);
  // Removes a marked entry whose process has ended; true when it did.
  bool RemoveIfMarkedAndStopped(const std::string& name);
  // True when the caller may stop the service: write access to the root or
  // the entry's account.
  [[nodiscard]] bool MayControl(const std::string& name);
  // Sends signal to the service's process; kNotRunning when none.
  [[nodiscard]] EServiceResult SignalService(const std::string& name, int signal);

  // Ends with '/'.
  std::string m_root;
};
