#pragma once
// CTestServerSide: the three server programs of one installation run by a
// test as child processes on 127.0.0.1: the data server, the central server
// and the connection point server, each in a data folder of its own inside
// one temporary folder, all with the same key settings and link secret, so
// that they log in to one another as an installation's servers do.
//
// The folder:
//   keys.conf      the key settings (0600, fixed test values), given to
//                  every child through QV_KEY_SETTINGS and put in force in
//                  this process too (CKeySettings::Reload), so that the
//                  test writes and reads the servers' files and talks to
//                  them; the process keeps them while an object of this
//                  class lives (every one uses the same values), and when
//                  the last one ends its own key settings (QV_KEY_SETTINGS,
//                  else the default file) are in force again
//   dataserver/    QVDataServer.cfg: 54 the link secret, 38 the databases
//                  of AddDatabase in dataserver/databases/<name>
//   centralserver/ QVCentralServer.cfg (54), QVCentralServer.settings
//                  (0600: the administrator "admin" with a random password,
//                  the least password hash cost unless the test asks for
//                  the default), QVCentralServerCPData.cfg
//                  registering kCPServerName as id 0, and the user and group
//                  files of AddUser and AddGroup
//   cpserver/      QVCPServer.cfg (section "CPServer"): 54, 40 = "127.0.0.1:"
//                  and the central server's connection point port, 41 =
//                  kCPServerName, and the options the test sets; 39 and
//                  104 as the program writes them
// The link secret: 32 bytes of the system's random source in hex.
//
// Ports: each program listens on port 0 the first time (the system
// chooses) and on the same ports again after a stop, so that its peers'
// options stay right. A port a peer needs before the program that owns it
// has run (the central server's port for the connection point server) is
// a free port taken for it then.
//
// Seeding (AddUser, AddGroup, AddDatabase, SetPassword, SetCPServerOption)
// is refused while the server whose files it writes runs.
//
// Every wait is bounded (CTestServerProcess::kBoundMs) and ends by the
// programs' lines and exits, never by a sleep.
//
// Thread safety: one test thread uses it.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/TemporaryFolder.h"
#include "support/TestServerProcess.h"

class CCoreDBDataManager;

enum class ETestServer : int32_t {
  kData = 0,
  kCentral = 1,
  kConnectionPoint = 2,
};

enum class ETestDatabase : int32_t {
  kEmpty = 0,     // a new database with no projects
  kStandardFixture,  // CStandardFixtureDatabase
};

// The cost of the central server's password hashes.
enum class ETestHashCost : int32_t {
  kMinimum = 0,  // the least libsodium takes, so that log-ins are quick
  kDefault,      // the central server's own default
};

class CTestServerSide {
 public:
  static constexpr const char* kCPServerName = "Test Connection Point Server";
  static constexpr const char* kDataServerName = "Test Data Server";
  static constexpr const char* kAdministratorName = "admin";
  static constexpr size_t kServerCount = 3;

  explicit CTestServerSide(ETestHashCost cost = ETestHashCost::kMinimum);
  // Servers still running are killed.
  ~CTestServerSide();

  CTestServerSide(const CTestServerSide&) = delete;
  CTestServerSide& operator=(const CTestServerSide&) = delete;

  // False when the folder could not be prepared (GetProblem says why);
  // nothing else works then.
  [[nodiscard]] bool IsReady() const { return m_ready; }
  // What the last failure was; empty when none.
  [[nodiscard]] const std::string& GetProblem() const { return m_problem; }

  // --- seeding ---------------------------------------------------------------------------
  // A user of the central server; its id, -1 on failure. groupId -1: none.
  [[nodiscard]] int64_t AddUser(const std::string& name, const std::string& fullName, const std::string& password,
                                int32_t groupId = -1);
  // A group with its five flags and packed rights (CUserRightsManager's
  // form; empty: none); its id, -1 on failure.
  [[nodiscard]] int32_t AddGroup(const std::string& name, const std::array<uint8_t, 5>& flags,
                                 const std::vector<uint8_t>& packedRights = {});
  // A database of the data server; its id, -1 on failure.
  [[nodiscard]] int64_t AddDatabase(const std::string& name, ETestDatabase kind);
  // A new database that build fills through the storage facade before the
  // data server starts (large trees for benchmarks); its id, -1 when build
  // answers false (problem says why) or the database cannot be made.
  using DatabaseBuilder = std::function<bool(CCoreDBDataManager& database, std::string* problem)>;
  [[nodiscard]] int64_t AddBuiltDatabase(const std::string& name, const DatabaseBuilder& build);
  // The same on the data server of that link id (0 the first, then those
  // of AddDataServer).
  [[nodiscard]] int64_t AddDatabase(const std::string& name, ETestDatabase kind, int32_t dataServer);
  // A further data server (data<k>/, the same keys and link secret) in the
  // connection point server's list under the next link id, which it
  // returns (1, 2, ...; -1 on failure). It starts right after the first
  // data server and stops and is killed with it. Refused while the data
  // server or the connection point server runs.
  [[nodiscard]] int32_t AddDataServer();
  // The same on listenAddress (a loopback address); unless listed, it is
  // left out of the connection point server's list, for a test that adds
  // it through the administration requests.
  [[nodiscard]] int32_t AddDataServer(const std::string& listenAddress, bool listed);
  [[nodiscard]] int32_t GetDataServerCount() const { return 1 + static_cast<int32_t>(m_extraDataServers.size()); }
  // Replaces the stored password of the user of that name.
  [[nodiscard]] bool SetPassword(const std::string& name, const std::string& password);
  // A text or integer option of QVCPServer.cfg that the test sets itself
  // (for example 40 with no port); kept over the ones this class writes.
  [[nodiscard]] bool SetCPServerOption(int32_t id, const std::string& text);
  [[nodiscard]] bool SetCPServerIntegerOption(int32_t id, int32_t value);
  // Registers another connection point server at the central server; its
  // id, -1 on failure.
  [[nodiscard]] int32_t RegisterCPServer(const std::string& name);
  // The client port of the connection point server's next start (0: the
  // system chooses); for a port the test holds.
  [[nodiscard]] bool SetClientPort(int32_t port);

  // --- the programs ----------------------------------------------------------------------
  // Writes the three servers' files as Start does, without starting them,
  // with every port fixed in the options files (free ports of 127.0.0.1,
  // taken now where none is known) and every listener on 127.0.0.1, so
  // that a server started with its data folder alone (as a service) finds
  // its peers. The further data servers of AddDataServer are not prepared.
  [[nodiscard]] bool Prepare();
  // The data server, the central server and the connection point server,
  // in that order; false at the first that does not start.
  [[nodiscard]] bool Start();
  // The given servers, in the same order whatever the list's.
  [[nodiscard]] bool Start(std::initializer_list<ETestServer> which);
  // Every running server in the reverse order; true when each ended with
  // exit status 0 and the stopped event 0x40020101 last in its log.
  [[nodiscard]] bool Stop();
  // SIGTERM to one: its exit status (-1 when it did not run).
  int32_t Stop(ETestServer which);
  // SIGKILL to one: its exit status.
  int32_t Kill(ETestServer which);
  // Stops a running server (as Stop does, checking its end) and starts it
  // again on the ports it had.
  [[nodiscard]] bool Restart(ETestServer which);
  [[nodiscard]] bool IsRunning(ETestServer which) const;
  // The exit status of the last start that failed or stop of which; -1
  // before.
  [[nodiscard]] int32_t GetLastExitStatus(ETestServer which) const { return m_exitStatus.at(Index(which)); }

  // Ports: 0 until known.
  [[nodiscard]] int32_t GetDataServerPort() const { return m_ports.at(kDataPort); }
  [[nodiscard]] int32_t GetDataServerPort(int32_t dataServer) const;
  [[nodiscard]] int32_t GetCentralCPPort() const { return m_ports.at(kCentralCPPort); }
  [[nodiscard]] int32_t GetCentralAdminPort() const { return m_ports.at(kCentralAdminPort); }
  [[nodiscard]] int32_t GetClientPort() const { return m_ports.at(kClientPort); }

  [[nodiscard]] CTestServerProcess& GetProcess(ETestServer which);
  [[nodiscard]] std::vector<uint32_t> GetEvents(ETestServer which) { return GetProcess(which).GetEvents(); }
  [[nodiscard]] std::vector<CTestServerEvent> GetEventRecords(ETestServer which) {
    return GetProcess(which).GetEventRecords();
  }
  // The error events of every log, each line with its source; empty when
  // none.
  [[nodiscard]] std::vector<std::string> GetErrorEvents();

  // Ending in '/'.
  [[nodiscard]] const std::string& GetFolder() const { return m_root; }
  [[nodiscard]] std::string GetDataFolder(ETestServer which) const;
  [[nodiscard]] const std::string& GetKeySettingsPath() const { return m_keysPath; }
  [[nodiscard]] const std::string& GetLinkSecret() const { return m_secret; }
  [[nodiscard]] const std::string& GetAdministratorPassword() const { return m_adminPassword; }
  [[nodiscard]] static const char* GetProgramPath(ETestServer which);

 private:
  enum EPort : size_t { kDataPort = 0, kCentralCPPort, kCentralAdminPort, kClientPort, kPortCount };

  [[nodiscard]] static size_t Index(ETestServer which) { return static_cast<size_t>(which); }
  [[nodiscard]] bool Fail(const std::string& problem);
  [[nodiscard]] bool Prepare(ETestHashCost cost);
  [[nodiscard]] bool RefuseWhileRunning(ETestServer which, const char* what);
  [[nodiscard]] bool StartOne(ETestServer which);
  [[nodiscard]] bool StopChecked(ETestServer which);
  [[nodiscard]] bool WriteDataServerOptions();
  // The options of a data server in folder with those databases.
  [[nodiscard]] bool WriteDataServerOptionsIn(const std::string& folder,
                                              const std::vector<std::pair<std::string, int64_t>>& databases);
  // Creates a database in folder + "databases/" + name; its id, -1 on failure.
  [[nodiscard]] int64_t CreateDatabase(const std::string& folder, const std::string& name, ETestDatabase kind,
                                       const DatabaseBuilder& build = {});
  // The further data servers: started after the first, stopped before it.
  [[nodiscard]] bool StartExtraDataServers();
  void StopExtraDataServers(bool kill);
  [[nodiscard]] bool WriteCentralServerOptions();
  [[nodiscard]] bool WriteCPServerOptions();
  [[nodiscard]] bool WriteCPDataServerList();
  [[nodiscard]] std::vector<std::string> Arguments(ETestServer which) const;
  // While a server is away its ports stay bound (not listening, address
  // reuse on, as the servers bind): the kernel hands them to no other
  // socket meanwhile, and the server binds them again when it restarts.
  void HoldPorts(ETestServer which);
  void ReleasePorts(ETestServer which);
  // A port of 127.0.0.1 free at this moment; 0 when none could be had.
  [[nodiscard]] static int32_t TakeFreePort();

  // The objects alive in the process: the last one puts the process's own
  // key settings back in force.
  static inline std::atomic<int32_t> s_liveCount{0};

  CTemporaryFolder m_folder{"server-side"};
  ETestHashCost m_cost = ETestHashCost::kMinimum;
  std::string m_root;
  std::string m_keysPath;
  std::string m_secret;
  std::string m_adminPassword;
  bool m_ready = false;
  std::string m_problem;
  // Databases of the data server: folder, id.
  std::vector<std::pair<std::string, int64_t>> m_databases;
  std::map<int32_t, std::string> m_cpTextOptions;
  std::map<int32_t, int32_t> m_cpIntegerOptions;
  std::array<int32_t, kPortCount> m_ports{};
  std::array<CTestServerProcess, kServerCount> m_processes;
  std::array<bool, kServerCount> m_running{};
  std::array<int32_t, kServerCount> m_exitStatus{-1, -1, -1};
  std::array<std::vector<int>, kServerCount> m_portHolds;
  // A data server of AddDataServer.
  struct ExtraDataServer {
    std::string folder;
    std::vector<std::pair<std::string, int64_t>> databases;
    std::unique_ptr<CTestServerProcess> process;
    int32_t port = 0;
    bool running = false;
    std::string address;
    bool listed = true;
  };
  std::vector<std::unique_ptr<ExtraDataServer>> m_extraDataServers;
};
