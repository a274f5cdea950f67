#pragma once
// CDataServerServiceInterface: the data server's server object as the
// service shell runs it. It owns every part of the running server: the
// options, the allowed roots, the transaction context manager, the link
// list, the database list with the server-level switch, the incoming
// router, the listening socket, the notification queue and the time
// synchronisation timer (the users and the backup schedule are its base's).
//
// Start-up, as the shell calls it: SetFileNames (options loaded, user file
// named), Initialize (the parts wired, their threads started),
// ReadUserData, OpenDatabases (time synchronisation, the backup schedule,
// the allowed roots, every database of option 38), StartListening (option
// 37 or the command line's port, option 105 or its address; option 54 read
// once), then the shell waits; WaitForStop ends with Shutdown: the listener
// and its connections stop taking requests, their contexts are abandoned,
// the outstanding ones drained (at most 10000 ms), the listener closed and
// every database closed.
//
// Events: 0x4002010C and 0x4002010D around the time synchronisation,
// 0x4002010E after the backup schedule, 0xC0020106 for a database folder
// that cannot be prepared or a database that does not open (with the
// reason), 0xC002010B for an unreadable user file, 0xC0020107 for a refused
// link, 0xC002010F for the listener closed for its address.
//
// Thread safety: the steps run on the shell's worker thread; RequestStop on
// its control thread; the rest as each part says.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "dataserver/DataServerAllowedRoots.h"
#include "dataserver/DataServerCPInterfaceManager.h"
#include "dataserver/DataServerCPSocket.h"
#include "dataserver/DataServerDBInterfaceManager.h"
#include "dataserver/DataServerIncomingRouter.h"
#include "dataserver/DataServerInterface.h"
#include "dataserver/DataServerNotificationManager.h"
#include "dataserver/DataServerOptions.h"
#include "dataserver/DataServerStatistics.h"
#include "dataserver/shell/ServiceShellServer.h"
#include "transport/CommSystemTimer.h"
#include "transport/CommTransactionContextManager.h"

class CDataServerServiceInterface;
class CNISTTime;

// Every 3600000 ms while enabled: the owner's SynchronizeTimeNow.
class CDataServerSynchronizationTimer : public CCommSystemTimer {
 public:
  static constexpr int32_t kPeriodMs = 3600000;

  explicit CDataServerSynchronizationTimer(CDataServerServiceInterface* owner);
  ~CDataServerSynchronizationTimer() override;

 protected:
  void OnTimer() override;

 private:
  CDataServerServiceInterface* const m_owner;
};

class CDataServerServiceInterface : public CDataServerInterface, public CServiceShellServer {
 public:
  // How long Shutdown waits for the outstanding transactions.
  static constexpr uint32_t kDrainTimeoutMs = 10000;

  CDataServerServiceInterface();
  // Stops every thread of the server, then the parts go.
  ~CDataServerServiceInterface() override;

  // The command line's overrides, before StartListening: the port for this
  // run (0: the system chooses; option 37 is left as it is) and the
  // address in place of option 105.
  void SetListenPortOverride(int32_t port);
  void SetListenAddressOverride(const CCoreString& address);
  // Told once the listener listens: "<address>:<port>".
  void SetListeningCallback(std::function<void(const std::string& address, int32_t port)> callback);

  // --- CServiceShellServer -------------------------------------------------------------
  void SetFileNames(const CCoreString& dataFolder, std::span<const CCoreString> fileNames) override;
  void Initialize() override;
  [[nodiscard]] bool ReadUserData() override;
  [[nodiscard]] bool OpenDatabases() override;
  // An options file that is there and did not load stops the start-up.
  [[nodiscard]] uint32_t GetStartupFailureEventId() const override { return m_startupFailure; }
  [[nodiscard]] std::string GetStartupFailureDetail() const override { return m_startupDetail; }
  [[nodiscard]] bool StartListening() override;
  // Always false.
  bool Shutdown();

  // Option 47: created as true (and saved) when missing; on: the clock is
  // set now and the hourly timer enabled; off: the timer disabled.
  void SynchronizeTime();
  // One synchronisation with the time-synchronisation client's defaults.
  void SynchronizeTimeNow();

  void ReportServerEvent(uint32_t id, const CCoreString& detail) override;
  [[nodiscard]] bool IsNameOfOtherDatabase(const CCoreString& name, int64_t databaseId) override;
  [[nodiscard]] CCoreString ToWireFolder(const CCoreString& folder) override;
  [[nodiscard]] bool ResolveWireFolder(const CCoreString& wire, CCoreString* path) override;
  [[nodiscard]] bool HoldOutputFolder(const CCoreString& wire, CCoreString* path, CPlatformHeldEntry* held) override;
  [[nodiscard]] int32_t GetServerPort() const override { return GetListeningPort(); }
  void RunTimeSynchronization() override { SynchronizeTimeNow(); }

  [[nodiscard]] CDataServerOptions& GetOptions() { return m_options; }
  [[nodiscard]] CDataServerStatistics& GetStatistics() { return m_statistics; }
  [[nodiscard]] CDataServerDBInterfaceManager& GetDatabaseList() { return m_databases; }
  [[nodiscard]] CDataServerCPInterfaceManager& GetLinks() { return m_links; }
  [[nodiscard]] CDataServerNotificationManager& GetNotificationManager() { return m_notifications; }
  [[nodiscard]] int32_t GetListeningPort() const { return m_listener.GetLocalPort(); }

 protected:
  [[nodiscard]] bool QueueNotification(CDataServerNotification notification) override;
  // The time-synchronisation client of one synchronisation: its defaults
  // (no time server, the clock left alone) unless overridden. Called from
  // the thread that synchronises, so an override stays callable until
  // Shutdown has stopped the timer.
  [[nodiscard]] virtual std::unique_ptr<CNISTTime> MakeTimeClient();
  // Shutdown.
  bool ShutDownAfterStop() override;

 private:
  CCoreString m_optionsFileName;
  uint32_t m_startupFailure = 0;
  std::string m_startupDetail;
  CCoreString m_userFileName;
  CCoreString m_autoBackupFileName;
  std::optional<int32_t> m_portOverride;
  std::optional<CCoreString> m_addressOverride;
  std::function<void(const std::string&, int32_t)> m_listeningCallback;

  CDataServerOptions m_options;
  CDataServerStatistics m_statistics;
  CDataServerAllowedRoots m_roots;
  CCommTransactionContextManager m_contextManager;
  CDataServerCPInterfaceManager m_links;
  CDataServerDBInterfaceManager m_databases;
  CDataServerIncomingRouter m_router;
  CDataServerCPSocket m_listener;
  CDataServerNotificationManager m_notifications;
  CDataServerSynchronizationTimer m_synchronizationTimer{this};
  std::atomic<bool> m_shutDown{false};
};
