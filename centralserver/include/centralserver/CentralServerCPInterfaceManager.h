#pragma once
// CCentralServerCPInterfaceManager: the registered connection point servers
// in memory, by id and by name. The list file reads them into it and writes
// them from it (CCentralServerCPInterfaceFile); the user and group managers
// reach a server through it to throw a user out (DisconnectUser). Ids are
// never given twice: the next id only grows, and a stored id is kept.
//
// Names are keyed by their text (ASCII upper-cased), so two names that hash
// alike stay two names.
//
// The operations that send to a connection point server (EditCPServer,
// RemoveCPServer, DisconnectUser) take what they need under the lock and
// send after releasing it, so that a slow peer holds up nobody else.
//
// Thread safety: every operation takes the manager's lock. The servers
// handed out are borrowed: callers hold GetLock while they use one.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "centralserver/CentralServerCPInterface.h"
#include "dataserver/linkproof/CommLinkProof.h"
#include "foundation/CoreLock.h"
#include "foundation/CoreMap.h"
#include "foundation/ThreadAnnotations.h"

class CCentralServerInterface;
class CCommTransactionContext;
class CCommTransactionContextManager;

// The labels of the link proofs of ConnectionPointLogIn and its reply: other than the data server's
// "cp" and "dataserver", so that a registration can never pass for a log-in
// of a server named like a link id.
inline constexpr const char* kCentralLogInProofLabel = "cp-central";
inline constexpr const char* kCentralLogInReplyProofLabel = "central";

// Results of the log-in 9.
inline constexpr int32_t kCPLogInAccepted = 0;
inline constexpr int32_t kCPLogInRefused = 1;
inline constexpr int32_t kCPLogInAlreadyConnected = 2;
inline constexpr int32_t kCPLogInNotAttached = 3;

class CCentralServerCPInterfaceManager {
 public:
  static constexpr int32_t kBucketCount = 109;

  CCentralServerCPInterfaceManager();
  // Frees every server.
  virtual ~CCentralServerCPInterfaceManager();

  CCentralServerCPInterfaceManager(const CCentralServerCPInterfaceManager&) = delete;
  CCentralServerCPInterfaceManager& operator=(const CCentralServerCPInterfaceManager&) = delete;

  // Registers a server with the next id (id -1), or with id when it is not
  // negative and no server has it yet (else the next id). The next id is
  // raised past the id given. The id, or -1 for an empty name or no memory.
  int32_t AddCPServer(std::string_view name, std::string_view description, std::string_view address,
                      int32_t id = -1);

  [[nodiscard]] CCentralServerCPInterface* FindById(int32_t id) const;
  // Ignoring ASCII case.
  [[nodiscard]] CCentralServerCPInterface* FindByName(std::string_view name) const;
  // The first server, in registration order, whose NormaliseServerName
  // equals that of name.
  [[nodiscard]] CCentralServerCPInterface* FindByNormalisedName(std::string_view name) const;

  // --- the links ---
  // Wiring; borrowed. Servers made afterwards start their routers at once;
  // REQUIRES: before the list file is read.
  void SetServer(CCentralServerInterface* server, CCommTransactionContextManager* contexts);
  // A request the incoming router does not know: 9 is a log-in, any other
  // type gets TransactionNotHandledReply.
  [[nodiscard]] bool OnDefaultRequest(CCommTransactionContext* context);
  // The log-in 9 of a connection point server. Payload: text name at 0,
  // then directly after each other the texts challenge, send time and MAC
  // (HMAC under option 54 of "cp-central", the name, the challenge and the
  // time). The proof is checked first, so that only a holder of the secret
  // learns whether a name is registered or connected. ConnectionPointLogInReply: +0 result,
  // +4 id, +8 0, +12 text global options, then text proof (HMAC of
  // "central", the name as received and the challenge); zeros unless 0.
  [[nodiscard]] bool OnServerLogIn(CCommTransactionContext* context);
  // The server logged in on connection socketNumber; null when none.
  [[nodiscard]] CCentralServerCPInterface* FindBySocket(int32_t socketNumber) const;
  // The listener took connection socketNumber out: its server is detached
  // (the address stays) and the users of the link are logged out. True
  // when a server was logged in on it.
  bool OnConnectionEnded(int32_t socketNumber);

  // Ends the router thread of every server, those removed earlier too, and
  // waits for the request each was serving: the central server calls it
  // once its listeners are closed, before the managers the handlers use go.
  void StopAll();
  // Frees every server (and those removed earlier); the next id stays.
  void RemoveAll();
  // Frees every server and gives ids from 0 again: before the list file is
  // read anew.
  void Clear();

  // Asks server id to throw user userId out (68); its status byte, 0 when
  // the server is unknown or not connected. Runs without any manager's lock
  // held by the caller (it waits for the peer).
  [[nodiscard]] virtual int32_t DisconnectUser(int32_t id, int64_t userId);
  // Renames server id (67 to it first): 0 renamed and the file written; 1
  // another server has the name (in any case); 2 no such server, it is not
  // connected or did not take the name (nothing changed), or the file
  // could not be written (the change stays in memory and the next save
  // writes it). REQUIRES: no lock of this manager held.
  [[nodiscard]] int32_t EditCPServer(int32_t id, std::string_view name, std::string_view description);
  // Removes server id: a connected one is sent 65, and 66 when 65 answered
  // other than 0; it is removed whatever the answer, and the administrators
  // are told. False when there is no such server. Does not write the file.
  // REQUIRES: no lock of this manager held.
  bool RemoveCPServer(int32_t id);
  // The link of server id for the senders; socket number -1 when it is
  // unknown or not logged in.
  [[nodiscard]] CentralServerCPLink GetLink(int32_t id) const;

  [[nodiscard]] int32_t GetCount() const;
  [[nodiscard]] int32_t GetNextId() const;
  // Raises the next id to at least id; never lowers it.
  void RaiseNextId(int32_t id);

  // Calls visit for every server in registration order, under the lock.
  template <typename Visit>
  void ForEach(Visit visit) const {
    const CCoreLockGuard guard(m_lock);
    for (void* p = m_byId.IterFirst(); p != nullptr; p = m_byId.IterNext()) {
      visit(*static_cast<const CCentralServerCPInterface*>(p));
    }
    m_byId.IterEnd();
  }

  [[nodiscard]] CCoreLock& GetLock() const QV_RETURN_CAPABILITY(m_lock) { return m_lock; }

 private:
  // Frees the removed servers whose connection has left the registry: until
  // then a frame being handed over may still reach their routers.
  void FreeRemovedLocked() QV_REQUIRES(m_lock);

  mutable CCoreLock m_lock;
  // Owns the servers (deleted by RemoveAll); walked in registration order.
  mutable CCoreMap m_byId QV_GUARDED_BY(m_lock);
  mutable CCoreMap m_byName QV_GUARDED_BY(m_lock);
  int32_t m_nextId QV_GUARDED_BY(m_lock) = 0;
  // Removed servers with the number of the connection they had.
  std::vector<std::pair<std::unique_ptr<CCentralServerCPInterface>, int32_t>> m_removed QV_GUARDED_BY(m_lock);
  CCentralServerInterface* m_server = nullptr;
  CCommTransactionContextManager* m_contexts = nullptr;
  CCommLinkProofVerifier m_proofVerifier;
};
