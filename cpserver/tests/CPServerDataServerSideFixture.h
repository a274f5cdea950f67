#pragma once
// The connection point server's data server side in one test process: the
// data server list with its links (timers ticked by hand), the router of
// the data servers' requests and the notification queue, over a fake
// server object, and a front listener on 127.0.0.1 that plays the client
// listener and the central link at once: what arrives there goes to the
// list's routing as the fake owner says (administration relay for the
// central link, client routing otherwise). Tests talk to the front with
// CTestConnectionPoint, which speaks the transport with any peer.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cpserver/CPServerDSInterfaceManager.h"
#include "cpserver/CPServerDataServerIncomingRouter.h"
#include "cpserver/CPServerDataServerOwner.h"
#include "cpserver/CPServerNotificationManager.h"
#include "support/TemporaryFolder.h"
#include "support/TestConnectionPoint.h"
#include "support/TestDataServer.h"
#include "transport/CommSocket.h"
#include "transport/CommTransactionContextManager.h"
#include "transport/CommTransactionRouter.h"

class CFakeCPServerOwner : public CCPServerDataServerOwner {
 public:
  bool IsLoggedInToCentralServer() const override { return loggedIn.load(); }
  std::string GetDataServerLinkSecret() const override;
  CCoreString GetGlobalOptionsText() const override;
  void SetGlobalOptionsText(const CCoreString& text) override;
  std::vector<CCPServerUserSession> GetUserSessions() const override;
  bool FindSessionUser(int32_t socketNumber, int64_t* userId) const override;
  bool IsCentralServerConnection(int32_t socketNumber) const override;
  void CountRelayedTransaction() override { ++relayed; }
  void CountDroppedDataServerLink() override { ++dropped; }
  CCPServerCounters GetCounters() const override;
  int32_t GetClientPort() const override { return 8107; }
  void ReportEvent(uint32_t eventId) override;
  bool SendToCentralServer(uint8_t* frame) override;
  CCoreLock& GetNotificationLock() override { return m_notificationLock; }

  void SetSecret(const std::string& secret);
  void SetSessions(std::vector<CCPServerUserSession> sessions);
  // Every connection of the front counts as the central link (true) or as
  // a client connection whose session user is sessionUser (-1: none).
  std::atomic<bool> frontIsCentral{true};
  std::atomic<int64_t> sessionUser{-1};
  std::atomic<bool> loggedIn{true};
  std::atomic<int64_t> relayed{0};
  std::atomic<int32_t> dropped{0};
  QVFileTime startTime = 0;

  [[nodiscard]] std::vector<uint32_t> GetEvents() const;
  // The frames the notification manager sent to the "central server".
  [[nodiscard]] std::vector<std::vector<uint8_t>> GetSentToCentral() const;
  // The manager whose blocks the sent frames are.
  CCommTransactionContextManager* manager = nullptr;

 private:
  mutable std::mutex m_mutex;
  std::string m_secret = CTestDataServer::kDefaultLinkSecret;
  CCoreString m_globalOptions;
  std::vector<CCPServerUserSession> m_sessions;
  std::vector<uint32_t> m_events;
  std::vector<std::vector<uint8_t>> m_sent;
  CCoreLock m_notificationLock;
};

class CDataServerSideTest : public ::testing::Test {
 protected:
  CDataServerSideTest();
  ~CDataServerSideTest() override;

  // A data server with one copy of the fixture database, running.
  void StartDataServer(CTestDataServer& server);
  // Adds a data server at 127.0.0.1:port; its link id.
  int32_t AddLink(int32_t port, const std::string& name = "");
  // One tick of the link's reconnect timer.
  void Tick(int32_t linkId);
  [[nodiscard]] std::shared_ptr<CCPServerDataServerInterface> Link(int32_t linkId) const {
    return list.FindLink(linkId);
  }
  // The front's port (listening from the first call).
  int32_t FrontPort();
  // A peer connected to the front.
  std::unique_ptr<CTestConnectionPoint> ConnectToFront();
  std::string ListPath() const { return folder.PathOf(CCPServerDSInterfaceManager::kListFileName); }

  CTemporaryFolder folder{"cp2"};
  CFakeCPServerOwner owner;
  CCommTransactionContextManager manager;
  CCPServerNotificationManager notifications;
  CCPServerDataServerIncomingRouter dataServerRouter;
  CCPServerDSInterfaceManager list;

 private:
  class FrontRouter;
  class FrontListener;
  std::unique_ptr<FrontRouter> m_frontRouter;
  std::unique_ptr<FrontListener> m_front;
};
