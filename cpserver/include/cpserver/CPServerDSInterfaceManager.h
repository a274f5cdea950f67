#pragma once
// CCPServerDSInterfaceManager: the data servers this connection point
// server serves and the links to them, with the map of their databases. It
// routes the client requests that the client router does not answer itself
// (RouteTransaction) and the administration requests that come through the
// central server (RouteAdministrationTransaction).
//
// For now it holds no data server: it lists no database, routes every
// request to reply 6, and its list file operations add and write nothing.
//
// Thread safety: every operation may run on any thread.

#include <cstdint>
#include <string>
#include <vector>

#include "cpserver/CPServerUser.h"

class CCPServerDataServerIncomingRouter;
class CCPServerInterface;
class CCommTransactionContext;
class CCommTransactionContextManager;

class CCPServerDSInterfaceManager {
 public:
  CCPServerDSInterfaceManager() = default;
  ~CCPServerDSInterfaceManager();

  CCPServerDSInterfaceManager(const CCPServerDSInterfaceManager&) = delete;
  CCPServerDSInterfaceManager& operator=(const CCPServerDSInterfaceManager&) = delete;

  // Borrowed. REQUIRES: before the first link is added; they outlive it.
  void SetOwner(CCPServerInterface* owner, CCommTransactionContextManager* contexts,
                CCPServerDataServerIncomingRouter* router);
  // The list file's path (in the server's data folder).
  void SetFilePath(std::string path);
  [[nodiscard]] const std::string& GetFilePath() const { return m_filePath; }

  // Reads the list file; true when at least one data server was added.
  [[nodiscard]] bool LoadList();
  // Writes the list file; false when the path is empty or writing failed.
  [[nodiscard]] bool SaveList();
  // Adds a data server link; false for an empty address or invalid port.
  [[nodiscard]] bool AddDataServer(const std::string& address, int32_t port, const std::string& name,
                                   const std::string& description);
  // Stops every link (shutdown).
  void StopAllLinks();

  // A client request of a type the client router passes on: reply 6 for
  // now. False when nothing was sent.
  [[nodiscard]] bool RouteTransaction(CCommTransactionContext* context);
  // An administration request from the central server (or a data server's
  // request of another type): reply 6 for now.
  [[nodiscard]] bool RouteAdministrationTransaction(CCommTransactionContext* context);

  // Appends the id of every database the links hold (104).
  void CollectDatabaseIds(std::vector<int64_t>* ids) const;
  [[nodiscard]] int32_t GetDatabaseCount() const;

  // Tells every data server about one newly logged-in user (99); true when
  // any was told.
  bool SendSessionToAll(const CCPServerUserPtr& user);
  // Tells every data server about all logged-in users (99).
  bool SendSessionsToAll();

 private:
  CCPServerInterface* m_owner = nullptr;
  CCommTransactionContextManager* m_contexts = nullptr;
  CCPServerDataServerIncomingRouter* m_router = nullptr;
  std::string m_filePath;
};
