#pragma once
// CQVSetupTool: what QVSetupTool does, one command a run. "/install"
// writes what a first start needs (the link secret in the three options
// files, the central server's settings with the initial administrator, the
// connection point server's data server list), places the three servers of
// this computer into service from the server folder, logs in as the
// administrator, creates the first database (or restores the demonstration
// database) and the first user (or the two demonstration users).
// "/stopservers", "/startservers", "/upgrade" and "/uninstall" control the
// services. Messages go as one line to the error stream; passwords never.
//
// Exit statuses (ESetupExit): each failure stage has its own.
//
// Thread safety: one object, one thread.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "setup/SetupCommandLine.h"

class CSetupAdminInterface;

enum ESetupExit : int {
  kSetupExitSuccess = 0,
  kSetupExitPrerequisiteMissing = 1,
  kSetupExitBadArguments = 2,
  kSetupExitServersNotStarted = 10,
  kSetupExitLoginRefused = 11,
  kSetupExitFolderNotEmpty = 12,
  kSetupExitDatabaseNotCreated = 13,
  kSetupExitUserNotCreated = 14,
};

inline constexpr const char* kSetupAdministratorName = "admin";
inline constexpr const char* kSetupDemoDatabaseName = "Quindralvestone Demo Database";
inline constexpr size_t kSetupPasswordLength = 16;
inline constexpr size_t kSetupLinkSecretBytes = 32;

// The bounds of the searches; tests shorten them.
struct CSetupTimings {
  uint32_t findDataServerMs = 60000;
  uint32_t findPauseMs = 250;
  uint32_t dataServerListMs = 5000;
};

class CQVSetupTool {
 public:
  // err receives the message lines.
  CQVSetupTool(CSetupOptions options, std::ostream& err, CSetupTimings timings = {});
  ~CQVSetupTool();

  CQVSetupTool(const CQVSetupTool&) = delete;
  CQVSetupTool& operator=(const CQVSetupTool&) = delete;

  // Empties the install parameters and sets the demonstration flag.
  void Reset();
  // Stored with its trailing '/' when not empty.
  void SetServerFolder(const std::string& folder);

  // The steps; each answers its exit status.
  [[nodiscard]] int Install(const CSetupInstallFields& fields);
  [[nodiscard]] int StopServers(const std::string& serverFolder);
  [[nodiscard]] int StartServers(const std::string& serverFolder);
  [[nodiscard]] int Upgrade(const std::string& serverFolder);
  [[nodiscard]] int Uninstall(const std::string& serverFolder);

  // The data root with its trailing '/'.
  [[nodiscard]] const std::string& GetDataRoot() const { return m_dataRoot; }
  [[nodiscard]] const std::string& GetCredentialsPath() const { return m_credentialsPath; }

 private:
  // An administration interface on the options: the server folder, the
  // data root, the registry and the account.
  [[nodiscard]] std::unique_ptr<CSetupAdminInterface> MakeAdmin() const;
  // Step 4: what a first start needs. False with *message set when a file
  // that is missing cannot be written.
  [[nodiscard]] bool WriteFirstStartFiles(CSetupAdminInterface& admin, std::string* message);
  // Finds the last connection point server and its last connected data
  // server with that one's first database (-1 when it has none), within
  // the bound. REQUIRES: the out pointers are not null.
  [[nodiscard]] bool FindConnectedDataServer(CSetupAdminInterface& admin, int32_t* cp, int32_t* ds, int64_t* db);
  void WaitForDataServerList(CSetupAdminInterface& admin);
  // The database step: kSetupExitSuccess to go on to the user step.
  [[nodiscard]] int CreateFirstDatabase(CSetupAdminInterface& admin, std::string* message);
  [[nodiscard]] int CreateUsers(CSetupAdminInterface& admin, std::string* message);
  [[nodiscard]] int CreateDemoUsers(CSetupAdminInterface& admin, std::string* message);
  // Logs each (name, password) in through this installation's connection
  // point server and out again.
  void LogInDemoUsers(CSetupAdminInterface& admin, const std::vector<std::pair<std::string, std::string>>& logIns);
  // The restored database's users "User 1" and "User 2" get the ids of the
  // new users of those names (ignoring case).
  void AssignDemoUsers(CSetupAdminInterface& admin, const std::vector<std::pair<std::string, int64_t>>& users);
  // Appends "<kind> <name> <password>" to the credentials file (0600).
  [[nodiscard]] bool AppendCredentials(const std::string& kind, const std::string& name, const std::string& password);
  // The password of the last line of kind and name in the credentials
  // file; empty when there is none.
  [[nodiscard]] std::string FindCredentials(const std::string& kind, const std::string& name) const;
  // The line of a failed start with the server and its last event.
  [[nodiscard]] std::string DescribeUnstartedServers(CSetupAdminInterface& admin);
  void Report(const std::string& message);

  CSetupOptions m_options;
  std::ostream& m_err;
  CSetupTimings m_timings;
  std::string m_dataRoot;
  std::string m_credentialsPath;
  std::string m_serverFolder;
  CSetupInstallFields m_fields;
};

// The demonstration's assignments: for each database user whose name is
// one of made's (ignoring case), the pair (database user id, that new
// user's id), in the database users' order. Never by the order of the two
// lists.
[[nodiscard]] std::vector<std::pair<int64_t, int64_t>> PairDemoUsersByName(
    const std::vector<std::pair<std::string, int64_t>>& databaseUsers,
    const std::vector<std::pair<std::string, int64_t>>& made);

// "/execlink": opens link with xdg-open (an argv, no shell) only in a
// desktop session (DISPLAY or WAYLAND_DISPLAY set) and only for an
// https:// URL or a file inside serverFolder; anything else does nothing.
// Always 0.
[[nodiscard]] bool IsOpenableLink(const std::string& link, const std::string& serverFolder);
[[nodiscard]] int ExecuteLink(const std::string& link, const std::string& serverFolder);

// "/prereqinstalled": the sonames of the shared libraries the programs
// link, listed at build time; 1 when one of sonames cannot be loaded, else
// 0.
[[nodiscard]] std::vector<std::string> GetRuntimeLibraries();
[[nodiscard]] int CheckRuntimeLibraries(const std::vector<std::string>& sonames);

// The whole program: arguments without the program's name; the exit
// status.
[[nodiscard]] int RunSetupTool(const std::vector<std::string>& arguments, std::ostream& err);
