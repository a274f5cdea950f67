#pragma once
// CCentralServerInterface: the central server object. It owns every part of
// the central server (the listeners and their transaction contexts, the
// router, the registered connection point servers and their file, the
// options, the administrator accounts, the groups, the users, the
// notification queue, the system-wide options) and runs the start-up and
// shutdown steps that the service shell calls (CServiceShellServer):
//   SetFileNames  the four file names, in the data folder it is given
//   Initialize    the options file, the wiring, the system-wide options
//   OpenDatabases the settings, the administrator accounts, notification
//                 delivery, the connection point servers, the groups, the
//                 users; a failure names its event (GetStartupFailureEventId)
//   StartListening both listeners; true when at least one listens
//   WaitForStop   saves the options, waits, shuts down
// Every path is built from the data folder, so several server objects run
// side by side in one process (the tests do).
//
// Thread safety: the steps run on the shell's worker thread, one after
// another; RequestStop and ReportEvent on any thread. The managers are
// thread-safe themselves, and so are the system-wide options.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "centralserver/CentralServerAdminManager.h"
#include "centralserver/CentralServerCPInterfaceFile.h"
#include "centralserver/CentralServerCPInterfaceManager.h"
#include "centralserver/CentralServerGroupManager.h"
#include "centralserver/CentralServerIncomingRouter.h"
#include "centralserver/CentralServerNotificationManager.h"
#include "centralserver/CentralServerOptions.h"
#include "centralserver/CentralServerSettings.h"
#include "centralserver/CentralServerSockets.h"
#include "centralserver/CentralServerUserManager.h"
#include "centralserver/PasswordHash.h"
#include "dataserver/shell/ServiceShellServer.h"
#include "foundation/CoreLock.h"
#include "foundation/GlobalOptions.h"
#include "foundation/ThreadAnnotations.h"
#include "transport/CommTransactionContextManager.h"

inline constexpr int32_t kCentralServerDefaultCPPort = 8105;
inline constexpr int32_t kCentralServerDefaultAdminPort = 8106;

// A listener's address as its option holds it after configuration.
struct CentralServerListenerAddress {
  std::string host;
  int32_t port = 0;
};

// What a run listens on instead of what the options hold; the options keep
// their values. A port of -1 and an empty address change nothing; port 0
// lets the system choose.
struct CentralServerListenOverrides {
  int32_t cpPort = -1;
  int32_t adminPort = -1;
  std::string address;
};

class CCentralServerInterface : public CServiceShellServer {
 public:
  CCentralServerInterface();
  // Shuts down what still runs.
  ~CCentralServerInterface() override;

  // REQUIRES: before StartListening.
  void SetListenOverrides(CentralServerListenOverrides overrides) { m_overrides = std::move(overrides); }
  // Once listening, print "QVCentralServer listening on <address>:<port> for
  // connection point servers" (and "... for administrators") on standard
  // output. REQUIRES: before StartListening.
  void SetAnnounceListening(bool announce) { m_announce = announce; }

  // --- the shell's steps -------------------------------------------------------
  void SetFileNames(const CCoreString& dataFolder, std::span<const CCoreString> fileNames) override;
  void Initialize() override;
  // The users are read with the other lists (OpenDatabases); true.
  [[nodiscard]] bool ReadUserData() override;
  [[nodiscard]] bool OpenDatabases() override;
  [[nodiscard]] bool StartListening() override;
  // Saves the options, then waits and shuts down.
  bool WaitForStop() override;
  [[nodiscard]] uint32_t GetStartupFailureEventId() const override { return m_startupFailure; }

  // --- steps, for the tests ----------------------------------------------------
  // The accounts of option 44; when there are none, the initial
  // administrator of the settings (and the options saved), or event
  // 0xC0020115 without one.
  void LoadAdministrators();
  // Reads the connection point servers file; when it gives no server, a
  // file that was there is kept beside itself as ".damaged", the default
  // server is registered and the file written. False when that write
  // failed.
  [[nodiscard]] bool LoadRegisteredCPServers();
  // Reads options 42 and 43 (and 103), corrects them and writes them back,
  // as listening does; the addresses configured.
  void ConfigureListeners(CentralServerListenerAddress* cp, CentralServerListenerAddress* admin);
  // Stops notification delivery, the listeners and their connections.
  void Shutdown();

  // The host name followed by " Connection Point Server" (string 2002).
  [[nodiscard]] std::string BuildDefaultCPServerName() const;
  [[nodiscard]] static std::string GetProgramVersionText();

  // The bound ports of the listeners; 0 when not listening.
  [[nodiscard]] int32_t GetCPListenPort() const { return m_cpSocket.GetLocalPort(); }
  [[nodiscard]] int32_t GetAdminListenPort() const { return m_adminSocket.GetLocalPort(); }
  [[nodiscard]] const std::string& GetDataFolder() const { return m_dataFolder; }

  [[nodiscard]] CCentralServerOptions& GetOptions() { return m_options; }
  [[nodiscard]] CCentralServerAdminManager& GetAdminManager() { return m_administrators; }
  [[nodiscard]] CCentralServerCPInterfaceManager& GetCPInterfaceManager() { return m_cpServers; }
  [[nodiscard]] CCentralServerCPInterfaceFile& GetCPInterfaceFile() { return m_cpServersFile; }
  [[nodiscard]] CCentralServerGroupManager& GetGroupManager() { return m_groups; }
  [[nodiscard]] CCentralServerUserManager& GetUserManager() { return m_users; }
  [[nodiscard]] const CPasswordHash& GetPasswordHash() const { return m_passwordHash; }
  [[nodiscard]] CCentralServerIncomingRouter& GetIncomingRouter() { return m_router; }
  // The domain name text handed to the connection point servers.
  [[nodiscard]] std::string GetGlobalOptionsText() const;
  // The date format of the system-wide options.
  [[nodiscard]] int32_t GetDateOrder() const;
  // Replaces the system-wide options (the five flags in their order on the
  // wire, the date format, the domain name text), writes them into options
  // 64-68, 70 and 71 and saves the options file; the save's result (the
  // values stay in force either way).
  [[nodiscard]] bool SetGlobalOptions(const std::array<uint8_t, kGroupFlagCount>& flags, int32_t dateOrder,
                                      const std::string& text);
  [[nodiscard]] CCentralServerNotificationManager& GetNotificationManager() { return m_notifications; }

  // --- notifications for the administrators ---
  // Queues a kind-0 entry (the system changed).
  void NotifySystemChanged();
  // A kind-3 entry with the values as a connection point server sent them.
  void NotifyIntegrityCheck(int32_t linkId, int64_t databaseId, int32_t errorCount, int32_t percent, int32_t phase);
  // A kind-4 entry.
  void NotifyBackupCompleted(int32_t linkId, int64_t databaseId);
  // The five system-wide flags in their order on the wire: user
  // workspaces, explicit log-in, check-in comments, change-set association,
  // password change.
  [[nodiscard]] std::array<uint8_t, kGroupFlagCount> GetSystemFlags() const;

 protected:
  // Shutdown; true.
  bool ShutDownAfterStop() override;

 private:
  [[nodiscard]] bool Fail(uint32_t eventId);
  void Announce(const CCommSocket& socket, const char* what) const;

  std::string m_dataFolder;
  std::string m_optionsFileName;
  std::string m_cpServersFileName;
  std::string m_userFileName;
  std::string m_groupFileName;
  CCommTransactionContextManager m_contextManager;
  CCentralServerAdminSocket m_adminSocket;
  CCentralServerCPSocket m_cpSocket;
  CCentralServerIncomingRouter m_router;
  CCentralServerCPInterfaceManager m_cpServers;
  CCentralServerOptions m_options;
  CCentralServerAdminManager m_administrators;
  CCentralServerCPInterfaceFile m_cpServersFile;
  CCentralServerGroupManager m_groups;
  CCentralServerUserManager m_users;
  CCentralServerNotificationManager m_notifications;
  // The system-wide options: the administrators change them while the
  // connection point servers' threads read them.
  mutable CCoreLock m_globalOptionsLock;
  CGlobalOptions m_globalOptions QV_GUARDED_BY(m_globalOptionsLock);
  std::string m_globalOptionsText QV_GUARDED_BY(m_globalOptionsLock);
  std::string m_cpServerNamePattern;
  CCentralServerSettings m_settings;
  CPasswordHash m_passwordHash;
  CentralServerListenOverrides m_overrides;
  bool m_announce = false;
  bool m_listening = false;
  uint32_t m_startupFailure = 0;
};
