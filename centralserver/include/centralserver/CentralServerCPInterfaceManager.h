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
// Thread safety: every operation takes the manager's lock. The servers
// handed out are borrowed: callers hold GetLock while they use one.

#include <cstdint>
#include <string>
#include <string_view>

#include "centralserver/CentralServerCPInterface.h"
#include "foundation/CoreLock.h"
#include "foundation/CoreMap.h"
#include "foundation/ThreadAnnotations.h"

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

  // Frees every server; the next id stays.
  void RemoveAll();
  // Frees every server and gives ids from 0 again: before the list file is
  // read anew.
  void Clear();

  // Asks server id to throw user userId out; its status byte, 0 when the
  // server is unknown or not connected. Runs without any manager's lock
  // held by the caller (it waits for the peer).
  [[nodiscard]] virtual int32_t DisconnectUser(int32_t id, int64_t userId);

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
  mutable CCoreLock m_lock;
  // Owns the servers (deleted by RemoveAll); walked in registration order.
  mutable CCoreMap m_byId QV_GUARDED_BY(m_lock);
  mutable CCoreMap m_byName QV_GUARDED_BY(m_lock);
  int32_t m_nextId QV_GUARDED_BY(m_lock) = 0;
};
