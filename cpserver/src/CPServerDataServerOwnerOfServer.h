#pragma once
// CCPServerDataServerOwnerOfServer: the server object (CCPServerInterface)
// as the data server side sees it (CCPServerDataServerOwner): its central
// link, user manager, statistics, options and event log.
//
// Thread safety: as the parts it reads; any thread.

#include "cpserver/CPServerDataServerOwner.h"

class CCPServerInterface;

class CCPServerDataServerOwnerOfServer : public CCPServerDataServerOwner {
 public:
  // REQUIRES: server outlives this object.
  explicit CCPServerDataServerOwnerOfServer(CCPServerInterface& server) : m_server(server) {}

  [[nodiscard]] bool IsLoggedInToCentralServer() const override;
  [[nodiscard]] std::string GetDataServerLinkSecret() const override;
  [[nodiscard]] CCoreString GetGlobalOptionsText() const override;
  void SetGlobalOptionsText(const CCoreString& text) override;
  [[nodiscard]] std::vector<CCPServerUserSession> GetUserSessions() const override;
  [[nodiscard]] bool FindSessionUser(int32_t socketNumber, int64_t* userId) const override;
  [[nodiscard]] bool IsCentralServerConnection(int32_t socketNumber) const override;
  void CountRelayedTransaction() override;
  void CountDroppedDataServerLink() override;
  [[nodiscard]] CCPServerCounters GetCounters() const override;
  [[nodiscard]] int32_t GetClientPort() const override;
  void ReportEvent(uint32_t eventId) override;
  [[nodiscard]] bool SendToCentralServer(uint8_t* frame) override;
  [[nodiscard]] CCoreLock& GetNotificationLock() override;

 private:
  CCPServerInterface& m_server;
};
