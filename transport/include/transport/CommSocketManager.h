#pragma once
// CCommSocketManager: the registry of the connections bound to one
// transaction-context manager (a by-value member of every
// CCommTransactionContextManager). A context stores only the number of its
// connection; the registry turns that number back into the connection, for
// the reply path and for reply waits. Numbers start at 0, rise by one per
// registration and are never reused, so a number never names a later
// connection (unlike a descriptor, which the system hands out again at once).
//
// References: FindSocket gives a CCommSocketRef, which keeps the connection
// from finishing its departure from the registry while the reference is
// held. Lookups take the registry's lock only to find and pin; the send of a
// reply runs outside it, so one stalled peer holds up only its own
// connection, never the registry.
//
// The registry owns no connection: each connection registers itself when it
// is bound and unregisters itself (UnregisterSocket) before it is destroyed.
//
// Thread safety: every operation may run on any thread. The registry's lock
// is taken last and never held while calling out. UnregisterSocket waits for
// the references to its connection: REQUIRES the calling thread to hold none
// of them, and no lock that a holder of one may need.

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "foundation/CoreLock.h"
#include "foundation/ThreadAnnotations.h"

class CCommFrameSender;
class CCommTransactionContext;

// A pinned reference to a registered connection; move-only. Null when the
// number was not (or no longer) registered. Hold it briefly, never across a
// wait for something the connection's owner may do.
class CCommSocketRef {
 public:
  CCommSocketRef() = default;
  ~CCommSocketRef();

  CCommSocketRef(CCommSocketRef&& other) noexcept;
  CCommSocketRef& operator=(CCommSocketRef&& other) noexcept;
  CCommSocketRef(const CCommSocketRef&) = delete;
  CCommSocketRef& operator=(const CCommSocketRef&) = delete;

  [[nodiscard]] CCommFrameSender* get() const;
  CCommFrameSender* operator->() const { return get(); }
  CCommFrameSender& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }

  // Drops the pin now; the reference is null afterwards.
  void Reset();

 private:
  friend class CCommSocketManager;
  struct Entry;

  explicit CCommSocketRef(std::shared_ptr<Entry> entry);

  std::shared_ptr<Entry> m_entry;
};

class CCommSocketManager {
 public:
  CCommSocketManager();
  // Forgets every entry; the connections are not the registry's.
  virtual ~CCommSocketManager();

  CCommSocketManager(const CCommSocketManager&) = delete;
  CCommSocketManager& operator=(const CCommSocketManager&) = delete;

  // Registers socket under the next number and returns it; -1 for a null
  // socket, no memory (the number is used up), or when the numbers have run
  // out.
  [[nodiscard]] int32_t RegisterSocket(CCommFrameSender* socket);

  // The connection registered under number, pinned; null for a number that
  // is not registered (-1, never given, or unregistered).
  [[nodiscard]] CCommSocketRef FindSocket(int32_t number) const;

  // Removes the connection, then waits until no reference to it is held.
  // False for -1 or a number that is not registered.
  bool UnregisterSocket(int32_t number);

  // The connection registered under the context's socket number sends the
  // context's reply (CCommFrameSender::SendResponse), outside the registry's
  // lock. False for a null context, a number that is not registered, or a
  // failed send.
  [[nodiscard]] bool SendResponseFor(CCommTransactionContext* context);

  [[nodiscard]] int32_t GetSocketCount() const;

 private:
  using Entry = CCommSocketRef::Entry;

  mutable CCoreLock m_lock;
  int32_t m_nextNumber QV_GUARDED_BY(m_lock) = 0;
  std::unordered_map<int32_t, std::shared_ptr<Entry>> m_sockets QV_GUARDED_BY(m_lock);
};

