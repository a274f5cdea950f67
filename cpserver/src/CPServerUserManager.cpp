/*
 * Keeps users findable by id, connection and name. m_records owns them through shared pointers,
 * while the three maps hold raw pointers; a find takes the raw pointer from a map and returns the
 * owner from m_records. AddLocked and DeleteLocked keep all four in step and expect m_lock to be
 * held. When a filed user's id changes, UpdateUserIdKey must follow, or lookups go on using the
 * old id. RemoveUser and its two variants also close the connection; DeleteUser and RemoveAll do
 * not.
 */
#include "cpserver/CPServerUserManager.h"

#include "cpserver/CPServerInterface.h"
#include "foundation/CoreStringUtf8.h"

namespace {

// The name key: the UTF-8 bytes, which the map upper-cases (ASCII).
CCoreString NameKey(const std::string& name) { return CoreStringFromUtf8(name); }

}  // namespace

CCPServerUserManager::CCPServerUserManager() {
  m_byId.SetBucketCount(kBucketCount);
  m_byConnection.SetBucketCount(kBucketCount);
  m_byName.SetBucketCount(kBucketCount);
}

CCPServerUserManager::~CCPServerUserManager() { RemoveAll(); }

void CCPServerUserManager::SetServer(CCPServerInterface* server) {
  const CCoreLockGuard guard(m_lock);
  m_server = server;
}

CCPServerUserPtr CCPServerUserManager::CreateUser(const std::string& name, const std::string& password,
                                                  int32_t connectionId) {
  // A connection id of -1 means no connection, and a user without a name could not be found by
  // FindUserByName.
  if (name.empty() || connectionId == -1) return nullptr;
  return std::make_shared<CCPServerUser>(name, password, connectionId);
}

bool CCPServerUserManager::AddLocked(const CCPServerUserPtr& user) {
  if (user == nullptr || m_records.contains(user.get())) return false;
  void* payload = user.get();
  // The entry remembers the keys the user is filed under. The user's own ids can change later, and
  // DeleteLocked still needs the old ones to find it in the maps.
  const Entry entry{user, user->GetUserId(), user->GetConnectionId()};
  if (!m_byId.Add(entry.idKey, payload)) return false;
  const bool connected = m_byConnection.Add(entry.connectionKey, payload);
  const bool named = connected && m_byName.AddByText(NameKey(user->GetName()), payload, true);
  // If the connection or name map refuses the user, the earlier additions are taken back, so a
  // failed add leaves no raw pointer behind without an owner in m_records.
  if (!named) {
    m_byId.Remove(entry.idKey);
    if (connected) m_byConnection.Remove(entry.connectionKey);
    return false;
  }
  m_records.emplace(user.get(), entry);
  return true;
}

bool CCPServerUserManager::AddUser(const CCPServerUserPtr& user) {
  const CCoreLockGuard guard(m_lock);
  return AddLocked(user);
}

bool CCPServerUserManager::DeleteLocked(const CCPServerUserPtr& user) {
  if (user == nullptr) return false;
  const auto found = m_records.find(user.get());
  if (found == m_records.end()) return false;
  // Each map may hold a newer record under the same key; only this one
  // leaves.
  const Entry& entry = found->second;
  if (m_byId.Find(entry.idKey) == user.get()) m_byId.Remove(entry.idKey);
  if (m_byConnection.Find(entry.connectionKey) == user.get()) m_byConnection.Remove(entry.connectionKey);
  if (m_byName.FindByText(NameKey(user->GetName()), true) == user.get()) {
    m_byName.RemoveByText(NameKey(user->GetName()), true);
  }
  m_records.erase(found);
  return true;
}

bool CCPServerUserManager::DeleteUser(const CCPServerUserPtr& user) {
  const CCoreLockGuard guard(m_lock);
  return DeleteLocked(user);
}

bool CCPServerUserManager::RemoveUser(const CCPServerUserPtr& user) {
  // Only the caller whose delete succeeds goes on to close, so two removals of the same user close
  // its connection once. A failed lookup arrives here as null and returns false.
  if (!DeleteUser(user)) return false;
  CloseUserConnection(user);
  return true;
}

bool CCPServerUserManager::RemoveUserById(int64_t userId) { return RemoveUser(FindUserById(userId)); }

bool CCPServerUserManager::RemoveUserByConnection(int32_t connectionId) {
  return RemoveUser(FindUserByConnection(connectionId));
}

void CCPServerUserManager::CloseUserConnection(const CCPServerUserPtr& user) {
  if (user == nullptr) return;
  const int32_t connectionId = user->GetConnectionId();
  if (connectionId == -1) return;
  // Cleared before the close, so a later call for this user stops at the check above.
  user->SetConnectionId(-1);
  CCPServerInterface* server = nullptr;
  {
    // The lock covers only the copy of the pointer; the close itself runs after this guard has let
    // go.
    const CCoreLockGuard guard(m_lock);
    server = m_server;
  }
  if (server != nullptr) server->CloseClientConnection(connectionId);
}

bool CCPServerUserManager::UpdateUserIdKey(const CCPServerUserPtr& user) {
  if (user == nullptr) return false;
  const CCoreLockGuard guard(m_lock);
  const auto found = m_records.find(user.get());
  if (found == m_records.end()) return false;
  Entry& entry = found->second;
  const int64_t id = user->GetUserId();
  if (id == entry.idKey) return true;
  // The new key goes in before the old one leaves, so a refusal keeps the user findable under the
  // old id. When 11 becomes 21, 21 is added, 11 is removed and idKey becomes 21.
  if (!m_byId.Add(id, user.get())) return false;
  if (m_byId.Find(entry.idKey) == user.get()) m_byId.Remove(entry.idKey);
  entry.idKey = id;
  return true;
}

CCPServerUserPtr CCPServerUserManager::FindUserById(int64_t userId) const {
  if (userId == -1) return nullptr;
  const CCoreLockGuard guard(m_lock);
  const auto* user = static_cast<const CCPServerUser*>(m_byId.Find(userId));
  // AddLocked never files a null user, so a null pointer from the map ends as nullptr here.
  const auto found = m_records.find(user);
  return found == m_records.end() ? nullptr : found->second.user;
}

CCPServerUserPtr CCPServerUserManager::FindUserByName(const std::string& name) const {
  if (name.empty()) return nullptr;
  const CCoreLockGuard guard(m_lock);
  const auto* user = static_cast<const CCPServerUser*>(m_byName.FindByText(NameKey(name), true));
  const auto found = m_records.find(user);
  return found == m_records.end() ? nullptr : found->second.user;
}

CCPServerUserPtr CCPServerUserManager::FindUserByConnection(int32_t connectionId) const {
  if (connectionId == -1) return nullptr;
  const CCoreLockGuard guard(m_lock);
  const auto* user = static_cast<const CCPServerUser*>(m_byConnection.Find(connectionId));
  const auto found = m_records.find(user);
  return found == m_records.end() ? nullptr : found->second.user;
}

bool CCPServerUserManager::Contains(const CCPServerUserPtr& user) const {
  const CCoreLockGuard guard(m_lock);
  return user != nullptr && m_records.contains(user.get());
}

// Appends to users without clearing it, and returns whether anything was added. The caller gets
// shared pointers, so it can work on the users after the lock is released.
bool CCPServerUserManager::ForEachUser(std::vector<CCPServerUserPtr>* users) const {
  const CCoreLockGuard guard(m_lock);
  bool any = false;
  // The map is const here only for the caller; its walk moves its cursor.
  auto& byId = const_cast<CCoreMap&>(m_byId);
  // The cursor belongs to the map and is shared by its walks, so m_lock must stay held until
  // IterEnd.
  for (void* p = byId.IterFirst(); p != nullptr; p = byId.IterNext()) {
    const auto found = m_records.find(static_cast<const CCPServerUser*>(p));
    if (found == m_records.end()) continue;
    users->push_back(found->second.user);
    any = true;
  }
  byId.IterEnd();
  return any;
}

bool CCPServerUserManager::ReplaceUser(const CCPServerUserPtr& user, CCPServerUserPtr* replaced) {
  *replaced = nullptr;
  if (user == nullptr) return false;
  const CCoreLockGuard guard(m_lock);
  // FindUserByName takes m_lock again on this thread, so this relies on the lock being recursive.
  CCPServerUserPtr old = FindUserByName(user->GetName());
  // The old user leaves first because both share one name key. If the new one is refused, the old
  // one is filed again. On success it goes to the caller with its connection still open.
  if (old != nullptr) (void)DeleteLocked(old);
  if (!AddLocked(user)) {
    if (old != nullptr) (void)AddLocked(old);
    return false;
  }
  *replaced = std::move(old);
  return true;
}

int32_t CCPServerUserManager::GetCount() const {
  const CCoreLockGuard guard(m_lock);
  return static_cast<int32_t>(m_records.size());
}

// Drops the manager's ownership only; a user lives on while someone else holds its pointer.
void CCPServerUserManager::RemoveAll() {
  const CCoreLockGuard guard(m_lock);
  m_byId.RemoveAll();
  m_byConnection.RemoveAll();
  m_byName.RemoveAll();
  m_records.clear();
}
