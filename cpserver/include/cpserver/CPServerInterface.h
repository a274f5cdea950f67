#pragma once
// CCPServerInterface: the connection point server object. It owns every part
// of the server (the shared transaction context manager, the client
// listener, the central link, the routers, the data server list, the
// options, the users, the notification queue, the statistics) and runs the
// start-up and shutdown steps that the service shell calls
// (CServiceShellServer):
//   SetFileNames   the options file and the data server list file, in the
//                  data folder it is given
//   Initialize     the options file read, the parts wired, notification
//                  delivery started
//   OpenDatabases  the central link (ConnectToCentralServer), then the data
//                  server links (StartDataServerLinks); never fails: each
//                  reports its own event
//   StartListening the client listener (StartClientListener)
//   WaitForStop    waits, then Shutdown
// Every path is built from the data folder and the program folder it is
// given, so several server objects run side by side in one process (the
// tests do).
//
// Thread safety: the steps run on the shell's worker thread, one after
// another; RequestStop and ReportEvent on any thread. The parts are
// thread-safe themselves; the connection point id is atomic and the global
// options text is guarded by its own lock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "cpserver/CPServerCentralServerInterface.h"
#include "cpserver/CPServerClientInterface.h"
#include "cpserver/CPServerDSInterfaceManager.h"
#include "cpserver/CPServerDataServerIncomingRouter.h"
#include "cpserver/CPServerIncomingRouter.h"
#include "cpserver/CPServerInternalCentralRouter.h"
#include "cpserver/CPServerNotificationManager.h"
#include "cpserver/CPServerOptions.h"
#include "cpserver/CPServerStatistics.h"
#include "cpserver/CPServerUserManager.h"
#include "dataserver/shell/ServiceShellServer.h"
#include "foundation/CoreLock.h"
#include "foundation/ThreadAnnotations.h"
#include "transport/CommTransactionContextManager.h"

inline constexpr int32_t kCPServerDefaultClientPort = 8107;
inline constexpr int32_t kCPServerDefaultCentralPort = 8105;
inline constexpr int32_t kCPServerDefaultDataServerPort = 8108;

class CCPServerInterface : public CServiceShellServer {
 public:
  // Called once the client listener listens, with its address and port.
  using ListeningCallback = std::function<void(const std::string& address, int32_t port)>;

  // programFolder: where the uninstaller is looked for (ending in '/');
  // empty: the running program's folder.
  explicit CCPServerInterface(std::string programFolder = std::string());
  // Shuts down what still runs and stops every thread of the parts.
  ~CCPServerInterface() override;

  // For this run: listen on port (0: the system chooses) instead of option
  // 39, on address instead of option 104; the options keep their values.
  // REQUIRES: before StartListening.
  void SetListenPortOverride(int32_t port) { m_portOverride = port; }
  void SetListenAddressOverride(std::string address) { m_addressOverride = std::move(address); }
  // REQUIRES: before StartListening.
  void SetListeningCallback(ListeningCallback callback) { m_listening = std::move(callback); }

  // --- the shell's steps -------------------------------------------------------
  void SetFileNames(const CCoreString& dataFolder, std::span<const CCoreString> fileNames) override;
  void Initialize() override;
  // Nothing to read: the users come from the central server; true.
  [[nodiscard]] bool ReadUserData() override;
  // ConnectToCentralServer, then StartDataServerLinks; true.
  [[nodiscard]] bool OpenDatabases() override;
  [[nodiscard]] bool StartListening() override;

  // --- start steps ---------------------------------------------------------------
  // Option 40 (defaulted to "<host>:8105" and saved when empty), split at
  // its colon and given to the central link. False, with event 0xC0020108,
  // when the text does not split, the link secret is empty, or the link
  // could not connect and log in.
  [[nodiscard]] bool ConnectToCentralServer();
  // Option 54, then the data server list file; an empty list gets the
  // local data server on 8108 and is written. False, with event 0xC0020107,
  // when that fails.
  [[nodiscard]] bool StartDataServerLinks();
  // Options 104 and 39 (8107 written back and saved when not a valid port);
  // true when the client listener listens.
  [[nodiscard]] bool StartClientListener();
  // The shutdown steps; the result is the central link's close.
  bool Shutdown();

  // --- sessions -------------------------------------------------------------------
  // The log-in of a client (25): the result code of 27; *userId is -1
  // without a central reply, *fullName the full name on result 0.
  // REQUIRES: the outputs are not null.
  [[nodiscard]] int32_t LogInUser(const std::string& name, const std::string& password, int64_t* userId,
                                  std::string* fullName, int32_t connectionId);
  // The user of an ended client connection: removed here, and logged out at
  // the central server on the central request queue. False for -1 or no
  // such user.
  bool LogOutConnection(int32_t connectionId);
  // The user of that id, when it has a connection: logged out at the
  // central server, then removed here; *removed (when not null) the record.
  // Its connection stays open (the client's own log-out is answered on it).
  // False otherwise.
  bool LogOutUserById(int64_t userId, CCPServerUserPtr* removed = nullptr);
  // Closes a client connection by its registry number (from any thread).
  void CloseClientConnection(int32_t connectionId);

  // --- routes ------------------------------------------------------------------------
  // The default route of the central router and the data server router:
  // the data server list's administration relay.
  [[nodiscard]] bool RouteDatabaseTransaction(CCommTransactionContext* context);

  // --- names and state ------------------------------------------------------------
  // Option 41; when empty, the default name is stored there (not saved).
  [[nodiscard]] std::string GetServerName();
  // A non-empty name into option 41 (not saved); false for an empty name.
  bool SetServerName(const std::string& name);
  // "<host> Connection Point Server", or the host alone without pattern.
  [[nodiscard]] std::string FormatServerName() const;
  // "<host> Data Server", or the host alone without pattern.
  [[nodiscard]] std::string FormatDataServerName() const;
  [[nodiscard]] std::string GetGlobalOptionsText() const;
  void SetGlobalOptionsText(const std::string& text);
  [[nodiscard]] int32_t GetConnectionPointId() const { return m_connectionPointId.load(); }
  void SetConnectionPointId(int32_t id) { m_connectionPointId.store(id); }
  // Option 54 as read at start.
  [[nodiscard]] std::string GetLinkSecret() const;
  [[nodiscard]] const std::string& GetDataServerConnectionText() const { return m_dataServerConnectionText; }
  [[nodiscard]] bool IsLoggedInToCentralServer() const { return m_centralServer.IsLoggedIn(); }
  // Where the uninstaller is: the program folder and "QVCPServerUninstall".
  [[nodiscard]] std::string GetUninstallerPath() const;

  // The bound client port; 0 when not listening.
  [[nodiscard]] int32_t GetClientListenPort() const { return m_clientInterface.GetLocalPort(); }
  [[nodiscard]] const std::string& GetDataFolder() const { return m_dataFolder; }
  [[nodiscard]] const std::string& GetProgramFolder() const { return m_programFolder; }

  [[nodiscard]] CCommTransactionContextManager& GetContextManager() { return m_contextManager; }
  [[nodiscard]] CCPServerClientInterface& GetClientInterface() { return m_clientInterface; }
  [[nodiscard]] CCPServerCentralServerInterface& GetCentralServerInterface() { return m_centralServer; }
  [[nodiscard]] CCPServerIncomingRouter& GetIncomingRouter() { return m_incomingRouter; }
  [[nodiscard]] CCPServerDSInterfaceManager& GetDataServers() { return m_dataServers; }
  [[nodiscard]] CCPServerOptions& GetOptions() { return m_options; }
  [[nodiscard]] CCPServerUserManager& GetUserManager() { return m_users; }
  [[nodiscard]] CCPServerNotificationManager& GetNotificationManager() { return m_notifications; }
  [[nodiscard]] CCPServerStatistics& GetStatistics() { return m_statistics; }
  // Serialises the notifications sent to the central server.
  [[nodiscard]] CCoreLock& GetNotificationLock() { return m_notificationLock; }

 protected:
  // Shutdown.
  bool ShutDownAfterStop() override;

 private:
  [[nodiscard]] std::string FormatWithHost(const std::string& pattern) const;
  // Stops every thread of the parts; the object cannot run again.
  void StopAll();

  // The members in the order of construction (destroyed in reverse).
  std::string m_optionsFileName;
  std::string m_dataServerListFileName;
  std::string m_dataFolder;
  std::string m_programFolder;
  CCommTransactionContextManager m_contextManager;
  CCPServerClientInterface m_clientInterface;
  CCPServerCentralServerInterface m_centralServer;
  CCPServerIncomingRouter m_incomingRouter;
  CCPServerInternalCentralRouter m_centralRouter;
  CCPServerDSInterfaceManager m_dataServers;
  CCPServerDataServerIncomingRouter m_dataServerRouter;
  CCPServerOptions m_options;
  CCPServerUserManager m_users;
  CCPServerNotificationManager m_notifications;
  CCPServerStatistics m_statistics;
  CCoreLock m_notificationLock;
  std::string m_dataServerNamePattern;
  std::string m_serverNamePattern;
  std::atomic<int32_t> m_connectionPointId{0};
  mutable CCoreLock m_textLock;
  std::string m_globalOptionsText QV_GUARDED_BY(m_textLock);
  std::string m_dataServerConnectionText;

  int32_t m_portOverride = -1;
  std::string m_addressOverride;
  ListeningCallback m_listening;
  bool m_running = false;
  bool m_shutDown = false;
};
