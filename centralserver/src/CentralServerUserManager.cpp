/*
 * Keeps the user accounts of the central server in memory and reads and writes them as one list
 * file. Two maps index the same records: one by id for every user kept, one by upper-cased name
 * for the active ones. Methods ending in Locked expect m_lock to be held by their caller. Hashing,
 * verifying and disconnecting run without that lock, so a login or forced log-out looks its record
 * up again afterwards. Where the group manager's lock is needed too, it is taken first. Adding,
 * editing, regrouping and deleting change memory only and reach the file with the next save.
 */
#include "centralserver/CentralServerUserManager.h"

#include <cstring>
#include <limits>
#include <memory>

#include "centralserver/CentralServerCPInterfaceManager.h"
#include "centralserver/CentralServerGroupManager.h"
#include "centralserver/CentralServerText.h"
#include "centralserver/PasswordHash.h"
#include "foundation/CoreStringUtf8.h"

namespace {

// The head is two 32-bit values, the format and the record count.
constexpr int64_t kHeadSize = 8;
// The fields read one by one before the texts take 36 of these bytes (three times 8, then 4, 1, 3
// and 4). Reader and writer both skip to the computed end of a record, so the two must use the
// same size.
constexpr int64_t kRecordFixedSize = 64;

int64_t RecordSize(const CCentralServerUser& user) {
  return kRecordFixedSize + GetListTextStoredSize(user.name) + GetListTextStoredSize(user.fullName) +
         GetListTextStoredSize(user.passwordHash);
}

}  // namespace

CCentralServerUserManager::CCentralServerUserManager() {
  const CCoreLockGuard guard(m_lock);
  // The maps must exist before any other method runs, as the methods use them without a null
  // check.
  ResetIndexesLocked(0);
  // Both ranges feed GenerateUserIdLocked: how large one addend may be, and how many are added.
  m_addendGenerator.SetRange(1, 1000000000);
  m_countGenerator.SetRange(1, 30);
}

CCentralServerUserManager::~CCentralServerUserManager() {
  const CCoreLockGuard guard(m_lock);
  DeleteAllLocked();
}

// The three pointers are stored without the lock and are not owned, so set them before other
// threads use the manager. Each may stay null: without groups there are no flags or rights,
// without servers nothing is disconnected, and without a hash no password can be set or verified.
void CCentralServerUserManager::SetGroupManager(CCentralServerGroupManager* groups) { m_groups = groups; }
void CCentralServerUserManager::SetCPInterfaceManager(CCentralServerCPInterfaceManager* servers) {
  m_servers = servers;
}
void CCentralServerUserManager::SetPasswordHash(const CPasswordHash* hash) { m_hash = hash; }

void CCentralServerUserManager::SetFilePath(std::string path) {
  const CCoreLockGuard guard(m_lock);
  m_path = std::move(path);
}

std::string CCentralServerUserManager::GetFilePath() const {
  const CCoreLockGuard guard(m_lock);
  return m_path;
}

ECentralServerListLoad CCentralServerUserManager::Load() {
  const CCoreLockGuard guard(m_lock);
  // The old users go before the file is opened, so none of them remain if loading fails.
  DeleteAllLocked();
  return LoadListFile(*this, m_path, [this](const uint8_t* payload, int32_t length) QV_REQUIRES(m_lock) {
    // The lock is already held here, so the callback goes to the Locked variant and not to
    // ReadPayload, which takes the lock itself.
    return ReadPayloadLocked(payload, length);
  });
}

bool CCentralServerUserManager::ReadPayload(const uint8_t* payload, int32_t length) {
  const CCoreLockGuard guard(m_lock);
  return ReadPayloadLocked(payload, length);
}

// Replaces all users with those of the payload. A payload that breaks off leaves no users behind,
// while a single record that cannot be used is dropped and reading goes on.
bool CCentralServerUserManager::ReadPayloadLocked(const uint8_t* payload, int32_t length) {
  DeleteAllLocked();
  COptionsPayloadReader reader(payload, length);
  int32_t format = 0;
  int32_t count = 0;
  if (!reader.ReadInt32(&format) || format != kUserFileFormat || !reader.ReadInt32(&count) || count < 0) {
    return false;
  }
  // Every record takes at least its fixed part: a count beyond that runs
  // past the payload, and must not size the indexes.
  if (count > length / kRecordFixedSize) return false;
  ResetIndexesLocked(count);
  for (int32_t i = 0; i < count; ++i) {
    // The record is owned here until InsertLocked takes it, so leaving the loop early frees it.
    auto user = std::make_unique<CCentralServerUser>();
    // The start is kept because the end of the record is computed from it, not from where the last
    // read stopped.
    const int64_t start = reader.GetPosition();
    int64_t creation = 0;
    int64_t lastLogIn = 0;
    uint8_t active = 0;
    uint8_t padding[3] = {};
    int64_t nameSize = 0;
    int64_t fullNameSize = 0;
    int64_t hashSize = 0;
    if (!reader.ReadInt64(&user->id) || !reader.ReadInt64(&creation) || !reader.ReadInt64(&lastLogIn) ||
        !reader.ReadInt32(&user->logInCount) || !reader.ReadByte(&active) || !reader.ReadBytes(padding, 3) ||
        !reader.ReadInt32(&user->groupId) || !ReadListText(reader, &user->name, &nameSize) ||
        !ReadListText(reader, &user->fullName, &fullNameSize) ||
        !ReadListText(reader, &user->passwordHash, &hashSize)) {
      DeleteAllLocked();
      return false;
    }
    // The sizes come back from ReadListText. With sizes of 10, 20 and 100, a record starting at 8
    // ends at 8 + 64 + 130 = 202, and the skip moves there so that the next record is read from
    // its own start.
    const int64_t end = start + kRecordFixedSize + nameSize + fullNameSize + hashSize;
    if (!reader.Skip(end - reader.GetPosition())) {
      DeleteAllLocked();
      return false;
    }
    user->creationTime = static_cast<QVFileTime>(creation);
    user->lastLogInTime = static_cast<QVFileTime>(lastLogIn);
    user->active = active != 0;
    // This check follows the skip, so a nameless record is passed over without upsetting the
    // position of the next one.
    if (user->name.empty()) continue;
    // The result is not checked: a record with an id already present, or an active one with a name
    // already taken, is freed by InsertLocked, so the first one in the file wins. Sessions are not
    // part of the record.
    InsertLocked(user.release());
  }
  return true;
}

bool CCentralServerUserManager::BuildPayload(std::vector<uint8_t>* payload) const {
  const CCoreLockGuard guard(m_lock);
  return BuildPayloadLocked(payload);
}

// Works in two passes over the id map: the first adds up the size, the second writes into a buffer
// of exactly that size. The output is cleared at the start and filled only on success, so a
// failure leaves it empty. Inactive users are written too.
bool CCentralServerUserManager::BuildPayloadLocked(std::vector<uint8_t>* payload) const {
  payload->clear();
  int64_t size = kHeadSize;
  // The map keeps the position of the walk itself, since IterNext takes no argument. Even a const
  // method therefore needs the lock, and a second walk over the same map must not start inside
  // this one.
  for (void* p = m_byId->IterFirst(); p != nullptr; p = m_byId->IterNext()) {
    size += RecordSize(*static_cast<const CCentralServerUser*>(p));
  }
  m_byId->IterEnd();
  // ReadPayload takes its length as a 32-bit value, so a larger payload could not be read back.
  if (size > std::numeric_limits<int32_t>::max()) return false;
  // The buffer starts as zeros, so the bytes skipped at the end of a record are written as zeros.
  std::vector<uint8_t> bytes(static_cast<size_t>(size), 0);
  COptionsPayloadWriter writer(bytes.data(), size);
  bool written = writer.WriteInt32(kUserFileFormat) && writer.WriteInt32(m_byId->GetCount());
  // A failed write ends the loop early, and IterEnd below still closes the walk.
  for (void* p = m_byId->IterFirst(); p != nullptr && written; p = m_byId->IterNext()) {
    const auto& user = *static_cast<const CCentralServerUser*>(p);
    const int64_t start = writer.GetPosition();
    const uint8_t padding[3] = {};
    written = writer.WriteInt64(user.id) && writer.WriteInt64(static_cast<int64_t>(user.creationTime)) &&
              writer.WriteInt64(static_cast<int64_t>(user.lastLogInTime)) && writer.WriteInt32(user.logInCount) &&
              writer.WriteByte(user.active ? 1 : 0) && writer.WriteBytes(padding, 3) &&
              writer.WriteInt32(user.groupId) && WriteListText(writer, user.name) &&
              WriteListText(writer, user.fullName) && WriteListText(writer, user.passwordHash) &&
              writer.Skip(start + RecordSize(user) - writer.GetPosition());
  }
  m_byId->IterEnd();
  if (!written) return false;
  *payload = std::move(bytes);
  return true;
}

bool CCentralServerUserManager::Save() {
  const CCoreLockGuard guard(m_lock);
  return SaveLocked();
}

// An empty path counts as a failed save. Methods that return this result can therefore report
// false although their change in memory was made.
bool CCentralServerUserManager::SaveLocked() {
  std::vector<uint8_t> bytes;
  return !m_path.empty() && BuildPayloadLocked(&bytes) && SaveListFile(*this, m_path, bytes);
}

const CCentralServerUser* CCentralServerUserManager::FindById(int64_t userId) const {
  const CCoreLockGuard guard(m_lock);
  return FindByIdLocked(userId);
}

const CCentralServerUser* CCentralServerUserManager::FindByName(std::string_view name) const {
  const CCoreLockGuard guard(m_lock);
  return FindByNameLocked(name);
}

const CCentralServerUser* CCentralServerUserManager::FindActiveUserByName(std::string_view name) const {
  // The name index holds every active user, one per name.
  return FindByName(name);
}

CCentralServerUser* CCentralServerUserManager::FindByIdLocked(int64_t userId) const {
  return static_cast<CCentralServerUser*>(m_byId->Find(userId));
}

// Finds active users only, because inactive ones are not in the name index. The true argument goes
// with a name in its original case; InsertLocked passes false with a key it has upper-cased
// itself.
CCentralServerUser* CCentralServerUserManager::FindByNameLocked(std::string_view name) const {
  if (name.empty()) return nullptr;
  return static_cast<CCentralServerUser*>(m_byName->FindByText(CoreStringFromUtf8(name), true));
}

// Takes ownership at once: on failure the user is deleted, so a caller must not touch the pointer
// afterwards. An id of -1 is refused because it stands for "no user" in AddUser.
bool CCentralServerUserManager::InsertLocked(CCentralServerUser* user) {
  std::unique_ptr<CCentralServerUser> owned(user);
  if (user->id == -1 || FindByIdLocked(user->id) != nullptr) return false;
  // One upper-cased key for the look-up and the entry.
  CCoreString key = CoreStringFromUtf8(user->name);
  key.MakeUpper();
  // Only active users compete for a name. A deleted user kept as inactive may share it with a
  // newer active one.
  if (user->active && m_byName->FindByText(key, false) != nullptr) return false;
  if (!m_byId->Add(user->id, user)) return false;
  if (user->active && !m_byName->AddByText(std::move(key), user, false)) {
    // Without this step the id map would keep a pointer to the record that is freed on return.
    m_byId->Remove(user->id);
    return false;
  }
  (void)owned.release();
  return true;
}

// Both maps hold the same pointers, so the records are freed through the id map alone, which has
// every one of them. The maps are emptied afterwards and stay usable.
void CCentralServerUserManager::DeleteAllLocked() {
  // On the first call, from the constructor, the maps do not exist yet.
  if (m_byId == nullptr || m_byName == nullptr) return;
  for (void* p = m_byId->IterFirst(); p != nullptr; p = m_byId->IterNext()) {
    delete static_cast<CCentralServerUser*>(p);
  }
  m_byId->IterEnd();
  m_byName->RemoveAll();
  m_byId->RemoveAll();
}

void CCentralServerUserManager::ResetIndexesLocked(int32_t expected) {
  // The users must be freed before the maps are replaced, since the old id map holds the only
  // complete set of pointers to them.
  DeleteAllLocked();
  // A map never grows its buckets: sized for the users of the file, a look-up
  // stays a step or two at any count.
  const int32_t buckets = expected > kBucketCount ? (expected | 1) : kBucketCount;
  auto byId = std::make_unique<CCoreMap>();
  auto byName = std::make_unique<CCoreMap>();
  byId->SetBucketCount(buckets);
  byName->SetBucketCount(buckets);
  m_byId = std::move(byId);
  m_byName = std::move(byName);
}

// Starts from the clock and adds a random number of random addends, then tries again if the result
// is -1 or already in use. The lock must stay held until the id is inserted, or another thread
// could take the same one.
int64_t CCentralServerUserManager::GenerateUserIdLocked() {
  for (;;) {
    auto id = static_cast<uint64_t>(PlatformGetClock().GetSystemFileTime());
    const int32_t addends = m_countGenerator.GetRandom();
    // The sum is unsigned so that an overflow wraps instead of being undefined.
    for (int32_t i = 0; i < addends; ++i) id += static_cast<uint64_t>(m_addendGenerator.GetRandom());
    const auto candidate = static_cast<int64_t>(id);
    if (candidate != -1 && FindByIdLocked(candidate) == nullptr) return candidate;
  }
}

bool CCentralServerUserManager::HashPassword(std::string_view password, std::string* hash) const {
  return m_hash != nullptr && m_hash->Hash(password, hash);
}

// Returns the id of the new user, or -1 if the name is empty or taken, the id is in use or hashing
// fails. Passing -1 as userId asks for a generated id.
int64_t CCentralServerUserManager::AddUser(std::string_view name, std::string_view fullName,
                                           std::string_view password, int64_t userId) {
  if (name.empty()) return -1;
  auto user = std::make_unique<CCentralServerUser>();
  // The hash takes its time and memory outside the lock.
  if (!HashPassword(password, &user->passwordHash)) return -1;
  user->name.assign(name);
  user->fullName.assign(fullName);
  const CCoreLockGuard guard(m_lock);
  user->id = userId == -1 ? GenerateUserIdLocked() : userId;
  user->creationTime = PlatformGetClock().GetSystemFileTime();
  user->lastLogInTime = user->creationTime;
  // The id is copied first because InsertLocked may delete the record.
  const int64_t id = user->id;
  return InsertLocked(user.release()) ? id : -1;
}

// Runs in three steps: copy id and hash under the lock, verify without it, then lock again and
// apply the login to a freshly looked-up record. The user id is filled in as soon as the name is
// found, so it is also set when the login is refused.
CentralServerLogInResult CCentralServerUserManager::LogInUser(std::string_view name, std::string_view password,
                                                              int32_t cpServerId) {
  CentralServerLogInResult outcome;
  std::string hash;
  {
    const CCoreLockGuard guard(m_lock);
    const CCentralServerUser* user = FindByNameLocked(name);
    if (user == nullptr) return outcome;
    outcome.userId = user->id;
    hash = user->passwordHash;
  }
  // Verifying takes its time and memory outside the lock; what it checked
  // counts only when the record still holds it.
  if (m_hash == nullptr || !m_hash->Verify(hash, password)) return outcome;
  const CCoreLockGuard guard(m_lock);
  CCentralServerUser* user = FindByIdLocked(outcome.userId);
  // While the lock was free the user may have been deleted or given another password. Comparing
  // the hash makes sure that the password just verified is still the current one.
  if (user == nullptr || !user->active || user->passwordHash != hash) return outcome;
  // A user has one session at a time. A second login through the same server is accepted and
  // counted again; one through another server is turned away.
  if (user->loggedIn && user->cpServerId != cpServerId) {
    outcome.result = kUserLogInElsewhere;
    return outcome;
  }
  user->loggedIn = true;
  user->cpServerId = cpServerId;
  // A count other than zero also makes DeleteUser keep the record as inactive. The login stands
  // even if the save below fails.
  ++user->logInCount;
  user->lastLogInTime = PlatformGetClock().GetSystemFileTime();
  (void)SaveLocked();
  outcome.result = kUserLogInAccepted;
  return outcome;
}

// Changes memory only; saving is up to the caller. It succeeds for an active user without a
// session too, so callers that count ended sessions check loggedIn first.
bool CCentralServerUserManager::ClearSessionLocked(int64_t userId) {
  CCentralServerUser* user = FindByIdLocked(userId);
  if (user == nullptr || !user->active) return false;
  user->loggedIn = false;
  user->cpServerId = -1;
  return true;
}

bool CCentralServerUserManager::LogOutUserThrough(int64_t userId, int32_t cpServerId) {
  const CCoreLockGuard guard(m_lock);
  const CCentralServerUser* user = FindByIdLocked(userId);
  // Comparing the server keeps a late log-out from one server from ending a session that now runs
  // through another.
  if (user == nullptr || !user->loggedIn || user->cpServerId != cpServerId) return false;
  return ClearSessionLocked(userId) && SaveLocked();
}

int32_t CCentralServerUserManager::LogOutAllThrough(int32_t cpServerId) {
  const CCoreLockGuard guard(m_lock);
  // The ids are collected first, so the look-ups in ClearSessionLocked come after the walk over
  // the same map has ended.
  std::vector<int64_t> ids;
  for (void* p = m_byId->IterFirst(); p != nullptr; p = m_byId->IterNext()) {
    const auto* user = static_cast<const CCentralServerUser*>(p);
    if (user->loggedIn && user->cpServerId == cpServerId) ids.push_back(user->id);
  }
  m_byId->IterEnd();
  int32_t count = 0;
  for (const int64_t id : ids) count += ClearSessionLocked(id) ? 1 : 0;
  // One save covers all the sessions cleared, and none is made if nothing changed.
  if (count > 0) (void)SaveLocked();
  return count;
}

bool CCentralServerUserManager::IsLoggedInThrough(int64_t userId, int32_t cpServerId) const {
  const CCoreLockGuard guard(m_lock);
  const CCentralServerUser* user = FindByIdLocked(userId);
  return user != nullptr && user->active && user->loggedIn && user->cpServerId == cpServerId;
}

bool CCentralServerUserManager::GetGroupFlags(int64_t userId, std::array<uint8_t, kGroupFlagCount>* flags) const {
  if (m_groups == nullptr) return false;
  // The group lock comes before the user lock, as in GetUserRights. Taking them the other way
  // round in one place could deadlock. It is held until the flags are copied, because the group
  // belongs to the other manager.
  const CCoreLockGuard groupsGuard(m_groups->GetLock());
  const CCoreLockGuard guard(m_lock);
  const CCentralServerUser* user = FindByIdLocked(userId);
  if (user == nullptr || user->groupId == -1) return false;
  const CCentralServerGroup* group = m_groups->FindById(user->groupId);
  if (group == nullptr) return false;
  *flags = group->flags;
  return true;
}

bool CCentralServerUserManager::GetFullName(int64_t userId, std::string* fullName) const {
  const CCoreLockGuard guard(m_lock);
  const CCentralServerUser* user = FindByIdLocked(userId);
  if (user == nullptr || !user->active) return false;
  *fullName = user->fullName;
  return true;
}

bool CCentralServerUserManager::LogOutUser(int64_t userId) {
  const CCoreLockGuard guard(m_lock);
  return ClearSessionLocked(userId) && SaveLocked();
}

// Disconnects the user at the server, then clears the session. An active user who is not logged in
// passes through as well, and only the save decides the result.
bool CCentralServerUserManager::ForceLogOut(int64_t userId) {
  std::vector<CentralServerUserSession> sessions;
  {
    const CCoreLockGuard guard(m_lock);
    const CCentralServerUser* user = FindByIdLocked(userId);
    if (user == nullptr || !user->active) return false;
    if (user->loggedIn) sessions.push_back({user->cpServerId, userId});
  }
  // Called without the lock, so the other manager's work does not run under it. LogOutUser
  // therefore looks the user up again.
  DisconnectSessions(sessions);
  return LogOutUser(userId);
}

void CCentralServerUserManager::DisconnectSessions(const std::vector<CentralServerUserSession>& sessions) const {
  if (m_servers == nullptr) return;
  for (const CentralServerUserSession& session : sessions) {
    m_servers->DisconnectUser(session.cpServerId, session.userId);
  }
}

bool CCentralServerUserManager::SetGroup(int64_t userId, int32_t groupId) {
  const CCoreLockGuard guard(m_lock);
  CCentralServerUser* user = FindByIdLocked(userId);
  if (user == nullptr || !user->active) return false;
  user->groupId = groupId;
  return true;
}

// An empty password keeps the current one. All checks come before the first change, so a refused
// edit leaves the record as it was.
bool CCentralServerUserManager::EditUser(int64_t userId, std::string_view name, std::string_view fullName,
                                         std::string_view password) {
  if (name.empty()) return false;
  std::string hash;
  if (!password.empty() && !HashPassword(password, &hash)) return false;
  const CCoreLockGuard guard(m_lock);
  CCentralServerUser* user = FindByIdLocked(userId);
  if (user == nullptr) return false;
  const CCentralServerUser* holder = FindByNameLocked(name);
  // Finding the user itself is allowed, so a change of case such as "anna" to "Anna" goes through.
  if (holder != nullptr && holder != user) return false;
  if (user->active) {
    // The old entry must go first, because a name that differs only in case has the same key. If
    // the new one cannot be added, the old one is put back.
    m_byName->RemoveByText(CoreStringFromUtf8(user->name), true);
    if (!m_byName->AddByText(CoreStringFromUtf8(name), user, true)) {
      (void)m_byName->AddByText(CoreStringFromUtf8(user->name), user, true);
      return false;
    }
  }
  user->name.assign(name);
  user->fullName.assign(fullName);
  if (!hash.empty()) user->passwordHash = std::move(hash);
  return true;
}

bool CCentralServerUserManager::ChangePassword(int64_t userId, std::string_view password) {
  std::string hash;
  if (!HashPassword(password, &hash)) return false;
  const CCoreLockGuard guard(m_lock);
  CCentralServerUser* user = FindByIdLocked(userId);
  if (user == nullptr) return false;
  user->passwordHash = std::move(hash);
  return SaveLocked();
}

// A user who never logged in is removed for good. One who has is kept as inactive, so the id stays
// taken while the name becomes free for a new user.
bool CCentralServerUserManager::DeleteUser(int64_t userId) {
  std::vector<CentralServerUserSession> sessions;
  {
    const CCoreLockGuard guard(m_lock);
    CCentralServerUser* user = FindByIdLocked(userId);
    if (user == nullptr) return false;
    if (user->active) m_byName->RemoveByText(CoreStringFromUtf8(user->name), true);
    if (user->logInCount != 0) {
      // The session is noted before the fields are reset, as the server id is needed for
      // disconnecting after the lock is released.
      if (user->loggedIn) sessions.push_back({user->cpServerId, userId});
      user->active = false;
      user->loggedIn = false;
      user->cpServerId = -1;
    } else {
      m_byId->Remove(userId);
      delete user;
    }
  }
  DisconnectSessions(sessions);
  return true;
}

// Returns whether the user exists, not whether there are rights: a user without a group, or a
// manager without groups, gives true with an empty list.
bool CCentralServerUserManager::GetUserRights(int64_t userId, std::vector<uint8_t>* rights) const {
  rights->clear();
  if (m_groups == nullptr) {
    const CCoreLockGuard guard(m_lock);
    return FindByIdLocked(userId) != nullptr;
  }
  const CCoreLockGuard groupsGuard(m_groups->GetLock());
  const CCoreLockGuard guard(m_lock);
  const CCentralServerUser* user = FindByIdLocked(userId);
  if (user == nullptr) return false;
  if (user->groupId != -1) (void)m_groups->GetPackedRights(user->groupId, rights);
  return true;
}

// Inactive users count too, as they keep their group, so the result can exceed the number of users
// able to log in.
int32_t CCentralServerUserManager::CountMembers(int32_t groupId) const {
  const CCoreLockGuard guard(m_lock);
  int32_t count = 0;
  for (void* p = m_byId->IterFirst(); p != nullptr; p = m_byId->IterNext()) {
    if (static_cast<const CCentralServerUser*>(p)->groupId == groupId) ++count;
  }
  m_byId->IterEnd();
  return count;
}

std::vector<CentralServerUserSession> CCentralServerUserManager::CollectLoggedInMembers(int32_t groupId) const {
  std::vector<CentralServerUserSession> sessions;
  const CCoreLockGuard guard(m_lock);
  for (void* p = m_byId->IterFirst(); p != nullptr; p = m_byId->IterNext()) {
    const auto* user = static_cast<const CCentralServerUser*>(p);
    if (user->groupId == groupId && user->active && user->loggedIn) {
      sessions.push_back({user->cpServerId, user->id});
    }
  }
  m_byId->IterEnd();
  return sessions;
}

// Clears only sessions that still run through the listed server. If the list says server 3 and the
// user has since logged in through 5, the newer session stays.
int32_t CCentralServerUserManager::ClearSessionsLocked(const std::vector<CentralServerUserSession>& sessions) {
  int32_t count = 0;
  for (const CentralServerUserSession& session : sessions) {
    const CCentralServerUser* user = FindByIdLocked(session.userId);
    if (user != nullptr && user->loggedIn && user->cpServerId == session.cpServerId) {
      count += ClearSessionLocked(session.userId) ? 1 : 0;
    }
  }
  return count;
}

int32_t CCentralServerUserManager::LogOutSessions(const std::vector<CentralServerUserSession>& sessions) {
  const CCoreLockGuard guard(m_lock);
  const int32_t count = ClearSessionsLocked(sessions);
  if (count > 0) (void)SaveLocked();
  return count;
}

// Sets every member's group to -1, inactive ones included, so no record still points to the group.
// The save follows even if no session was cleared.
bool CCentralServerUserManager::ReleaseMembers(int32_t groupId,
                                               const std::vector<CentralServerUserSession>& sessions) {
  const CCoreLockGuard guard(m_lock);
  ClearSessionsLocked(sessions);
  for (void* p = m_byId->IterFirst(); p != nullptr; p = m_byId->IterNext()) {
    auto* user = static_cast<CCentralServerUser*>(p);
    if (user->groupId == groupId) user->groupId = -1;
  }
  m_byId->IterEnd();
  return SaveLocked();
}

int32_t CCentralServerUserManager::GetUserCount() const {
  const CCoreLockGuard guard(m_lock);
  // Counts the id map, so deleted users kept as inactive are included.
  return m_byId->GetCount();
}
