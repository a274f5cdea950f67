/*
 * Hands out numbers for registered frame senders and keeps a sender from being taken away while
 * someone uses it. FindSocket pins the entry and returns a reference that unpins it on Reset or
 * destruction. UnregisterSocket first removes the entry, so no new pins can arise, then waits for
 * the old ones to go; after that the owner may destroy the sender, which the manager never owns.
 * Where both locks are held, m_lock is taken before the entry's mutex.
 */
#include "transport/CommSocketManager.h"

#include <condition_variable>
#include <limits>
#include <mutex>
#include <new>
#include <utility>

#include "transport/CommFrameSender.h"
#include "transport/CommTransactionContext.h"

// One registered connection and the references that pin it.
struct CCommSocketRef::Entry {
  explicit Entry(CCommFrameSender* registered) : socket(registered) {}

  CCommFrameSender* const socket;
  // A leaf lock: held only to count the pins.
  std::mutex mutex;
  std::condition_variable unpinned;
  int32_t pins = 0;
};

CCommSocketRef::CCommSocketRef(std::shared_ptr<Entry> entry) : m_entry(std::move(entry)) {}

CCommSocketRef::~CCommSocketRef() { Reset(); }

// The pin moves along with the pointer: the source is left empty and will not unpin.
CCommSocketRef::CCommSocketRef(CCommSocketRef&& other) noexcept : m_entry(std::move(other.m_entry)) {}

CCommSocketRef& CCommSocketRef::operator=(CCommSocketRef&& other) noexcept {
  if (this != &other) {
    Reset();
    m_entry = std::move(other.m_entry);
  }
  return *this;
}

CCommFrameSender* CCommSocketRef::get() const { return m_entry != nullptr ? m_entry->socket : nullptr; }

void CCommSocketRef::Reset() {
  if (m_entry == nullptr) {
    return;
  }
  {
    std::lock_guard<std::mutex> guard(m_entry->mutex);
    if (--m_entry->pins == 0) {
      m_entry->unpinned.notify_all();
    }
  }
  // Done after the guard has let go, because dropping the last pointer destroys the mutex.
  m_entry.reset();
}

CCommSocketManager::CCommSocketManager() = default;

CCommSocketManager::~CCommSocketManager() {
  CCoreLockGuard guard(m_lock);
  m_sockets.clear();
}

int32_t CCommSocketManager::RegisterSocket(CCommFrameSender* socket) {
  if (socket == nullptr) {
    return -1;
  }
  CCoreLockGuard guard(m_lock);
  // Numbers are never reused or wrapped, so an old number cannot reach a newer socket.
  if (m_nextNumber == std::numeric_limits<int32_t>::max()) {
    return -1;
  }
  const int32_t number = m_nextNumber++;
  try {
    m_sockets.emplace(number, std::make_shared<Entry>(socket));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return number;
}

CCommSocketRef CCommSocketManager::FindSocket(int32_t number) const {
  CCoreLockGuard guard(m_lock);
  const auto found = m_sockets.find(number);
  if (found == m_sockets.end()) {
    return CCommSocketRef();
  }
  // Pinned while still registered, so UnregisterSocket, which removes the
  // entry under this lock first, sees every pin it has to wait for.
  {
    std::lock_guard<std::mutex> entryGuard(found->second->mutex);
    ++found->second->pins;
  }
  return CCommSocketRef(found->second);
}

// The calling thread must hold no reference to this socket, or the wait below would never end.
// Returns false if the number is not registered.
bool CCommSocketManager::UnregisterSocket(int32_t number) {
  std::shared_ptr<Entry> entry;
  {
    CCoreLockGuard guard(m_lock);
    const auto found = m_sockets.find(number);
    if (found == m_sockets.end()) {
      return false;
    }
    // Keeps the entry, and with it the mutex and the condition, alive through the wait after it
    // has left the map.
    entry = std::move(found->second);
    m_sockets.erase(found);
  }
  std::unique_lock<std::mutex> lock(entry->mutex);
  entry->unpinned.wait(lock, [&entry] { return entry->pins == 0; });
  return true;
}

bool CCommSocketManager::SendResponseFor(CCommTransactionContext* context) {
  if (context == nullptr) {
    return false;
  }
  // The local reference keeps the socket registered object pinned until SendResponse has returned.
  const CCommSocketRef socket = FindSocket(context->GetSocketNumber());
  return socket && socket->SendResponse(context);
}

int32_t CCommSocketManager::GetSocketCount() const {
  CCoreLockGuard guard(m_lock);
  return static_cast<int32_t>(m_sockets.size());
}
