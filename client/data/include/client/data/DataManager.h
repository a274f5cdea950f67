#pragma once
// CDataManager: the one object through which a client program uses the
// repository. It embeds the request layer (CClientDataServerInterface) and
// owns it; the connection's events reach the virtual operations below,
// which the graphical and the command-line client override. This part
// holds the connection and the user's identity; the databases, projects
// and caches build on it.
//
// A program's life: construct, SetServerAddress and SetServerPort,
// Connect, LogIn, SynchronizeAfterConnect, operations, Disconnect.
//
// Thread safety: one program thread uses it. OnConnectionClosed and
// OnConnectionLost run on the socket's thread; the others on the
// requesting thread. Derived classes must not touch windows from the
// socket's thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "client/data/ClientDataBase.h"
#include "client/data/ClientDataServerInterface.h"
#include "foundation/CoreString.h"

class CCommTransactionContext;

class CDataManager {
 public:
  // How long a request may wait in all while logged in.
  static constexpr uint64_t kMaxRequestWaitMs = 60000;

  // manager: as CClientInterface's.
  explicit CDataManager(std::unique_ptr<CCommTransactionContextManager> manager = nullptr);
  virtual ~CDataManager();

  CDataManager(const CDataManager&) = delete;
  CDataManager& operator=(const CDataManager&) = delete;

  // --- virtual operations, in slot order -----------------------------------
  // Reads the database records after a log-in (the blocked set is emptied
  // first); true when the list could be read. False when not logged in.
  virtual bool SynchronizeAfterConnect();
  // After every close of the connection (after OnConnectionLost for a loss).
  virtual void OnConnectionClosed();
  // The connection closed without this client asking, or for idleness.
  virtual void OnConnectionLost();
  // A request failed (value 0) or was refused (the value of reply 6); the
  // connection has blocked the database by then unless it is -1.
  virtual void OnRequestFailed(int32_t value, int64_t databaseId);
  // True while logged in and below kMaxRequestWaitMs.
  [[nodiscard]] virtual bool ContinueWaiting(CCommTransactionContext& context, uint64_t elapsedMs);
  virtual void OnWaitTick(CCommTransactionContext& context, bool replyArrived);

  // --- connection and identity ---------------------------------------------
  [[nodiscard]] bool Connect();
  // 0 logged in, 4 not connected, else CClientInterface::LogIn's code.
  [[nodiscard]] int32_t LogIn(const CCoreString& userName, const CCoreString& password);
  // Logs out and closes; the log-out's result. The database records go.
  bool Disconnect();
  [[nodiscard]] bool IsConnected() const;
  [[nodiscard]] bool IsLoggedIn() const;
  bool SetServerAddress(const CCoreString& address);
  bool SetServerPort(int32_t port);
  [[nodiscard]] int64_t GetUserId() const;
  [[nodiscard]] bool IsLoggedInUser(int64_t userId) const;
  [[nodiscard]] CCoreString GetUserName() const;
  [[nodiscard]] CCoreString GetConnectionPointServerName() const;
  // The status byte of ChangePassword (103); 0 when not logged in.
  uint8_t ChangePassword(const CCoreString& newPassword);
  [[nodiscard]] bool IsDatabaseBlocked(int64_t databaseId) const;

  [[nodiscard]] CClientDataServerInterface& GetServerInterface() { return m_server; }
  // The records SynchronizeAfterConnect read, in the order received.
  [[nodiscard]] const std::vector<std::unique_ptr<CClientDataDatabase>>& GetDatabaseRecords() const {
    return m_databases;
  }

 private:
  std::vector<std::unique_ptr<CClientDataDatabase>> m_databases;
  CClientDataServerInterface m_server;
};
