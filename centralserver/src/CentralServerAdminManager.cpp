/*
 * Keeps the administrator accounts in memory, each with a password hash, one permission flag and
 * the session it is logged in on, and mirrors them into the options as one text per account. Load
 * fills the list; adding, editing or deleting an account writes the whole list back at once.
 * Sessions and the single hold on editing user information are not stored. One lock guards the
 * list, and session -1 means not logged in. Password hashing and the callback for an ended session
 * run outside that lock.
 */
#include "centralserver/CentralServerAdminManager.h"

#include "centralserver/CentralServerOptions.h"
#include "centralserver/CentralServerText.h"
#include "centralserver/PasswordHash.h"
#include "foundation/CoreStringUtf8.h"

namespace {

// The stored text joins its fields with the separator, so a name containing it would be split at
// the wrong place by the next Load.
bool IsUsableName(std::string_view name) {
  return !name.empty() && name.find(CCentralServerAdminManager::kSeparator) == std::string_view::npos;
}

// Only the first letter counts: "false" and "F" clear the flag, while "0", "no" or an empty text
// leave it set.
bool ReadsAsCleared(std::string_view flag) { return !flag.empty() && (flag.front() == 'f' || flag.front() == 'F'); }

}  // namespace

CCentralServerAdminManager::CCentralServerAdminManager() = default;
CCentralServerAdminManager::~CCentralServerAdminManager() = default;

// The caller holds m_lock for as long as it uses the result. Entries are held by pointer, so an
// address survives growth of the list, but not Load or the deletion of that entry.
CCentralServerAdminManager::Entry* CCentralServerAdminManager::FindLocked(std::string_view name) const {
  for (const std::unique_ptr<Entry>& entry : m_entries) {
    if (CentralServerNamesEqual(entry->name, name)) return entry.get();
  }
  return nullptr;
}

bool CCentralServerAdminManager::Load() {
  const CCoreLockGuard guard(m_lock);
  m_entries.clear();
  m_editingHolder = nullptr;
  if (m_options == nullptr) return false;
  const CCoreString section = m_options->GetCurrentUserName();
  // Keys count up from 0 and the first missing one ends the list: with 0, 1 and 3 stored, 3 is not
  // read. SaveLocked therefore has to number without gaps.
  for (int64_t key = 0;; ++key) {
    CCoreString text;
    if (!m_options->GetStringMapValue(kCentralOptionAdministrators, section, key, text)) break;
    std::vector<std::string> pieces;
    if (!SplitTextAtSeparator(CoreStringToUtf8(text), kSeparator, &pieces)) continue;
    auto entry = std::make_unique<Entry>();
    entry->name = pieces[0];
    if (pieces.size() > 1) entry->passwordHash = pieces[1];
    // A text with fewer than three fields has no flag and counts as set; one with only a name also
    // leaves the hash empty.
    entry->mayEditAdministrators = pieces.size() < 3 || !ReadsAsCleared(pieces[2]);
    if (entry->name.empty() || FindLocked(entry->name) != nullptr) continue;
    m_entries.push_back(std::move(entry));
  }
  return !m_entries.empty();
}

bool CCentralServerAdminManager::Save() {
  const CCoreLockGuard guard(m_lock);
  return SaveLocked();
}

bool CCentralServerAdminManager::SaveLocked() {
  if (m_options == nullptr) return false;
  const CCoreString section = m_options->GetCurrentUserName();
  // The old map goes first: after deleting the last of three accounts, key 2 would otherwise still
  // hold its text and the next Load would bring it back.
  m_options->ClearStringMap(kCentralOptionAdministrators);
  int64_t key = 0;
  for (const std::unique_ptr<Entry>& entry : m_entries) {
    const std::string text = entry->name + kSeparator + entry->passwordHash + kSeparator +
                             (entry->mayEditAdministrators ? "true" : "false");
    m_options->SetStringMapValue(kCentralOptionAdministrators, section, key++, CoreStringFromUtf8(text));
  }
  return m_options->Save();
}

// The password is hashed before the lock is taken, so other callers do not wait for it. The test
// for a taken name shares the lock with the insertion, so two calls with one name cannot both add
// it.
bool CCentralServerAdminManager::AddAdministrator(std::string_view name, std::string_view password,
                                                  bool mayEditAdministrators) {
  if (!IsUsableName(name)) return false;
  auto entry = std::make_unique<Entry>();
  if (m_hash == nullptr || !m_hash->Hash(password, &entry->passwordHash)) return false;
  entry->name.assign(name);
  entry->mayEditAdministrators = mayEditAdministrators;
  const CCoreLockGuard guard(m_lock);
  if (FindLocked(name) != nullptr) return false;
  m_entries.push_back(std::move(entry));
  return SaveLocked();
}

// An empty newPassword keeps the present hash. The entry is changed in place, so a rename keeps
// the session and any hold on the user information.
bool CCentralServerAdminManager::EditAdministrator(std::string_view name, std::string_view newName,
                                                   std::string_view newPassword, bool mayEditAdministrators) {
  if (!IsUsableName(newName)) return false;
  std::string hash;
  if (!newPassword.empty() && (m_hash == nullptr || !m_hash->Hash(newPassword, &hash))) return false;
  const CCoreLockGuard guard(m_lock);
  Entry* entry = FindLocked(name);
  if (entry == nullptr) return false;
  for (const std::unique_ptr<Entry>& other : m_entries) {
    // The entry itself is left out, so an edit that keeps the name does not clash. No field has
    // changed yet when this refuses.
    if (other.get() != entry && CentralServerNamesEqual(other->name, newName)) return false;
  }
  entry->name.assign(newName);
  if (!hash.empty()) entry->passwordHash = std::move(hash);
  entry->mayEditAdministrators = mayEditAdministrators;
  return SaveLocked();
}

bool CCentralServerAdminManager::DeleteAdministrator(std::string_view name) {
  const CCoreLockGuard guard(m_lock);
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    if (!CentralServerNamesEqual((*it)->name, name)) continue;
    // A logged-in administrator cannot be deleted; the session has to end first.
    if ((*it)->sessionId != -1) return false;
    if (m_editingHolder == it->get()) m_editingHolder = nullptr;
    // Erasing invalidates the iterator, so the loop must not go on after it.
    m_entries.erase(it);
    return SaveLocked();
  }
  return false;
}

std::vector<CentralServerAdministrator> CCentralServerAdminManager::ListAdministrators() const {
  const CCoreLockGuard guard(m_lock);
  std::vector<CentralServerAdministrator> list;
  list.reserve(m_entries.size());
  for (const std::unique_ptr<Entry>& entry : m_entries) {
    list.push_back({entry->name, entry->mayEditAdministrators, entry->sessionId});
  }
  return list;
}

int32_t CCentralServerAdminManager::GetCount() const {
  const CCoreLockGuard guard(m_lock);
  return static_cast<int32_t>(m_entries.size());
}

// Copies the hash under the lock and verifies it after the release, so a slow check holds up no
// other caller.
bool CCentralServerAdminManager::VerifyAdministrator(std::string_view name, std::string_view password) const {
  std::string hash;
  {
    const CCoreLockGuard guard(m_lock);
    const Entry* entry = FindLocked(name);
    if (entry == nullptr) return false;
    hash = entry->passwordHash;
  }
  return m_hash != nullptr && m_hash->Verify(hash, password);
}

bool CCentralServerAdminManager::IsAdministratorLoggedIn(std::string_view name) const {
  const CCoreLockGuard guard(m_lock);
  const Entry* entry = FindLocked(name);
  return entry != nullptr && entry->sessionId != -1;
}

bool CCentralServerAdminManager::LogInAdministrator(std::string_view name, int32_t sessionId) {
  const CCoreLockGuard guard(m_lock);
  Entry* entry = FindLocked(name);
  if (entry == nullptr) return false;
  entry->sessionId = sessionId;
  return true;
}

void CCentralServerAdminManager::OnAdministratorConnectionClosed(int32_t sessionId) {
  // Without this, -1 would match the accounts that are not logged in and report an end that never
  // took place.
  if (sessionId == -1) return;
  bool ended = false;
  {
    const CCoreLockGuard guard(m_lock);
    for (const std::unique_ptr<Entry>& entry : m_entries) {
      if (entry->sessionId != sessionId) continue;
      if (m_editingHolder == entry.get()) m_editingHolder = nullptr;
      entry->sessionId = -1;
      ended = true;
    }
  }
  // Called at most once, and after the lock is released, so the callback can use this manager
  // again.
  if (ended && m_sessionEnded) m_sessionEnded();
}

std::string CCentralServerAdminManager::FindBySession(int32_t sessionId) const {
  if (sessionId == -1) return {};
  const CCoreLockGuard guard(m_lock);
  for (const std::unique_ptr<Entry>& entry : m_entries) {
    if (entry->sessionId == sessionId) return entry->name;
  }
  return {};
}

// One administrator at a time holds the edit. The holder may begin again; another is refused until
// the holder ends it or loses the connection, or Load resets it.
bool CCentralServerAdminManager::BeginUserInformationEdit(std::string_view name) {
  const CCoreLockGuard guard(m_lock);
  const Entry* entry = FindLocked(name);
  if (entry == nullptr || entry->sessionId == -1) return false;
  if (m_editingHolder != nullptr && m_editingHolder != entry) return false;
  m_editingHolder = entry;
  return true;
}

bool CCentralServerAdminManager::EndUserInformationEdit(std::string_view name) {
  const CCoreLockGuard guard(m_lock);
  const Entry* entry = FindLocked(name);
  if (entry == nullptr || entry->sessionId == -1 || m_editingHolder != entry) return false;
  m_editingHolder = nullptr;
  return true;
}

std::optional<CentralServerAdministrator> CCentralServerAdminManager::FindAccountBySession(int32_t sessionId) const {
  if (sessionId == -1) return std::nullopt;
  const CCoreLockGuard guard(m_lock);
  for (const std::unique_ptr<Entry>& entry : m_entries) {
    if (entry->sessionId == sessionId) {
      return CentralServerAdministrator{entry->name, entry->mayEditAdministrators, entry->sessionId};
    }
  }
  return std::nullopt;
}

bool CCentralServerAdminManager::MayEditAdministrators(std::string_view name) const {
  const CCoreLockGuard guard(m_lock);
  const Entry* entry = FindLocked(name);
  return entry != nullptr && entry->mayEditAdministrators;
}

// With waitForLock each session's sendLock is waited for; without it, a session whose sendLock is
// taken is left out. m_lock stays held throughout, so no entry can vanish during send.
void CCentralServerAdminManager::ForEachSession(bool waitForLock,
                                                const std::function<void(int32_t sessionId)>& send) const {
  const CCoreLockGuard guard(m_lock);
  for (const std::unique_ptr<Entry>& entry : m_entries) {
    if (entry->sessionId == -1) continue;
    if (waitForLock) {
      const CCoreLockGuard account(entry->sendLock);
      send(entry->sessionId);
    } else if (entry->sendLock.TryLock()) {
      // TryLock has already taken the lock; the adopting guard only sees to its release.
      const CCoreLockGuard account(entry->sendLock, CCoreLockAdopt{});
      send(entry->sessionId);
    }
  }
}
