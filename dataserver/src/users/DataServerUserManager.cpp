/*
 * Keeps the known users by id, loads and saves the stored ones, and answers what each may do in a
 * database or project. Two structures hold the same users: m_users owns them and is used under
 * m_lock, while m_index lets the rights checks find them inside a read section alone. Methods
 * ending in Locked expect m_lock to be held. Users and rights tables that a check might still be
 * reading are freed only after the readers have left. SetOwner comes before SetUserDataFileName,
 * and that before reading or saving the file.
 */
#include "dataserver/DataServerUserManager.h"

#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "foundation/CoreReadSection.h"
#include "foundation/Options.h"
#include "foundation/OptionsPayloadReader.h"
#include "foundation/OptionsPayloadWriter.h"
#include "foundation/VLStringManager.h"
#include "platform/File.h"

namespace {

// The format version and the user count, four bytes each.
constexpr int64_t kUserFileHeadSize = 8;
// A record's fixed part: the id and the room that follows its two texts.
constexpr int64_t kUserRecordFixedSize = 24;
// Taken off the fixed part when skipping, because reading or writing the id has already moved past
// these bytes.
constexpr int64_t kUserIdSize = 8;

}  // namespace

CDataServerUserManager::CDataServerUserManager() = default;

CDataServerUserManager::~CDataServerUserManager() = default;

void CDataServerUserManager::SetOwner(CDataServerUserManagerOwner* owner) {
  CCoreLockGuard guard(m_lock);
  m_owner = owner;
}

bool CDataServerUserManager::SetUserDataFileName(const CCoreString& name) {
  CCoreLockGuard guard(m_lock);
  // Cleared before the checks, so a refused name leaves no path and SaveUsers then returns false.
  // The remembered payload belongs to the earlier file; kept, it could make the first save to the
  // new one look unnecessary.
  m_filePath = "";
  m_writtenPayload.clear();
  if (name.IsEmpty() || m_owner == nullptr) return false;
  const CCoreString folder = m_owner->GetDataFolder();
  if (folder.IsEmpty()) return false;
  m_filePath = folder + name;
  return true;
}

CCoreString CDataServerUserManager::GetUserDataFilePath() const {
  CCoreLockGuard guard(m_lock);
  return m_filePath;
}

// --- the user file -------------------------------------------------------------

bool CDataServerUserManager::ReadUsers() {
  CCoreLockGuard guard(m_lock);
  m_foundDamagedFile = false;
  m_damagedFileUnkept = false;
  if (m_owner == nullptr) return false;
  // The users go before the path is checked, so a call without a file name still leaves the list
  // empty.
  DeleteAllUsersLocked();
  m_writtenPayload.clear();
  if (m_filePath.IsEmpty()) return false;
  uint8_t* payload = nullptr;
  int32_t length = 0;
  // Stays true when there is no file and when the container refuses it; only a payload that cannot
  // be taken in full makes it false.
  bool read = true;
  // No file yet, or one the container refuses: the users come again with
  // the next announcements and assignments.
  if (!ReadFile(m_filePath, &payload, &length)) {
    m_foundDamagedFile = GetLastError() != EEncryptedFileError::kNotFound;
  } else {
    // Returns the buffer through FreeBuffer on every way out of the block.
    const auto free = [this](uint8_t* buffer) { FreeBuffer(buffer); };
    const std::unique_ptr<uint8_t, decltype(free)> hold(payload, free);
    read = ReadUsersFromPayloadLocked(payload, length);
    // One refused record, such as a second one under the same id, is enough to mark the file as
    // damaged, although the other users stay loaded.
    m_foundDamagedFile = !read;
  }
  if (m_foundDamagedFile) {
    // The next save writes over it, and what it holds is kept nowhere else.
    m_damagedFileUnkept = true;
    (void)KeepDamagedFileLocked();
  }
  return read;
}

bool CDataServerUserManager::FoundDamagedFile() const {
  CCoreLockGuard guard(m_lock);
  return m_foundDamagedFile;
}

// Copies the damaged file, byte for byte, to its own name plus kDamagedOptionsFileSuffix. True
// means that nothing is left to keep; false makes SaveUsersLocked give up, so the only copy is not
// overwritten.
bool CDataServerUserManager::KeepDamagedFileLocked() {
  if (!m_damagedFileUnkept) return true;
  CCoreString file(m_filePath);
  const std::string path = file.GetBuffer();
  std::vector<uint8_t> bytes;
  const PlatformFileResult read = PlatformReadWholeFile(path, &bytes);
  // With the file gone there is nothing left to lose, so saving may go ahead.
  if (read == PlatformFileResult::kNotFound) {
    m_damagedFileUnkept = false;
    return true;
  }
  if (read != PlatformFileResult::kOk ||
      PlatformAtomicReplaceFile(path + kDamagedOptionsFileSuffix, bytes.data(), bytes.size()) !=
          PlatformFileResult::kOk) {
    return false;
  }
  m_damagedFileUnkept = false;
  return true;
}

bool CDataServerUserManager::ReadUsersFromPayload(const uint8_t* payload, int32_t length) {
  CCoreLockGuard guard(m_lock);
  return ReadUsersFromPayloadLocked(payload, length);
}

// Replaces all present users, even when it fails: a payload cut off in its third record returns
// false and leaves the first two users loaded.
bool CDataServerUserManager::ReadUsersFromPayloadLocked(const uint8_t* payload, int32_t length) {
  DeleteAllUsersLocked();
  COptionsPayloadReader reader(payload, length);
  int32_t version = 0;
  if (!reader.ReadInt32(&version)) return false;
  // Another format version is not treated as damage: the result is true, with no users taken from
  // the payload.
  if (version != kUserFileFormatVersion) return true;
  int32_t count = 0;
  if (!reader.ReadInt32(&count) || count < 0) return false;
  bool allAdded = true;
  for (int32_t i = 0; i < count; ++i) {
    int64_t userId = 0;
    CCoreString userName;
    CCoreString domainName;
    // Both texts are read at offsets from the place after the id, the domain name starting
    // nameSpan further on, and only Skip moves the reader. With stored sizes of 10 and 6 it skips
    // 24 - 8 + 10 + 6 = 32 bytes, which makes 40 for the record with its id.
    int64_t nameSpan = 0;
    int64_t nameStored = 0;
    int64_t domainSpan = 0;
    int64_t domainStored = 0;
    // A record counts only when all of it, up to the next one, is there.
    if (!reader.ReadInt64(&userId) ||
        !reader.ReadStringAt(0, &userName, &nameSpan, &nameStored) ||
        !reader.ReadStringAt(nameSpan, &domainName, &domainSpan, &domainStored) ||
        !reader.Skip(kUserRecordFixedSize - kUserIdSize + nameStored + domainStored)) {
      return false;
    }
    CDataServerUser* user = AddUserLocked(userName, userId, domainName);
    if (user == nullptr) {
      // The records after a refused one are still read; only the result remembers the refusal.
      allAdded = false;
      continue;
    }
    // Without the mark the next save would leave out a user that came from the file.
    user->SetStored(true);
  }
  return allAdded;
}

bool CDataServerUserManager::BuildUsersPayload(std::vector<uint8_t>* payload) {
  CCoreLockGuard guard(m_lock);
  return BuildUsersPayloadLocked(payload);
}

// Works in two passes over the stored users: the first adds up the size, the second writes into a
// buffer of exactly that size. The payload stays empty on failure, since the bytes are moved into
// it only at the end.
bool CDataServerUserManager::BuildUsersPayloadLocked(std::vector<uint8_t>* payload) {
  payload->clear();
  int64_t size = kUserFileHeadSize;
  int32_t count = 0;
  for (void* p = m_users.IterFirst(); p != nullptr; p = m_users.IterNext()) {
    const auto* user = static_cast<const CDataServerUser*>(p);
    if (!user->IsStored()) continue;
    ++count;
    size += kUserRecordFixedSize + CVLStringManager::GetStoredSize(user->GetUserName()) +
            CVLStringManager::GetStoredSize(user->GetDomainName());
  }
  m_users.IterEnd();
  // The length is handed to WriteFile as an int32_t, so a larger payload is refused before any
  // memory is taken for it.
  if (size > std::numeric_limits<int32_t>::max()) return false;

  // The vector starts as zeros, so the room skipped in each record has fixed content. Unchanged
  // users therefore give equal bytes, which the comparison in SaveUsersLocked relies on.
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  COptionsPayloadWriter writer(bytes.data(), size);
  bool written = writer.WriteInt32(kUserFileFormatVersion) && writer.WriteInt32(count);
  for (void* p = m_users.IterFirst(); p != nullptr && written; p = m_users.IterNext()) {
    const auto* user = static_cast<const CDataServerUser*>(p);
    if (!user->IsStored()) continue;
    const CCoreString userName = user->GetUserName();
    const CCoreString domainName = user->GetDomainName();
    int64_t nameSpan = 0;
    int64_t domainSpan = 0;
    written = writer.WriteInt64(user->GetUserId()) && writer.WriteStringAt(0, userName, &nameSpan) &&
              writer.WriteStringAt(nameSpan, domainName, &domainSpan) &&
              writer.Skip(kUserRecordFixedSize - kUserIdSize + CVLStringManager::GetStoredSize(userName) +
                          CVLStringManager::GetStoredSize(domainName));
  }
  // A failed write ends the loop before the last user, so the iteration is closed here in either
  // case.
  m_users.IterEnd();
  // The lock keeps the users as they were sized, so a short payload is a
  // fault of the sizing above.
  if (!written || writer.GetPosition() != size) return false;
  *payload = std::move(bytes);
  return true;
}

bool CDataServerUserManager::SaveUsers() {
  CCoreLockGuard guard(m_lock);
  return SaveUsersLocked();
}

// Does nothing but compare when the stored users are as last written; otherwise a damaged file
// must be put aside before the new one replaces it.
bool CDataServerUserManager::SaveUsersLocked() {
  if (m_filePath.IsEmpty()) return false;
  std::vector<uint8_t> payload;
  if (!BuildUsersPayloadLocked(&payload)) return false;
  // Every log-in stores its session; the file is written, and flushed,
  // only when what it would hold differs from what this process wrote.
  if (!m_writtenPayload.empty() && payload == m_writtenPayload) return true;
  // Forgotten until the write succeeds: after a failed one the state of the file is unknown, and
  // the next save must not be skipped. Empty is a clear mark for this, as a built payload has at
  // least its 8 bytes of head.
  m_writtenPayload.clear();
  if (!KeepDamagedFileLocked()) return false;
  if (!WriteFile(m_filePath, payload.data(), static_cast<int32_t>(payload.size()))) return false;
  m_writtenPayload = std::move(payload);
  return true;
}

// --- users ---------------------------------------------------------------------

CDataServerUser* CDataServerUserManager::FindUserLocked(int64_t userId) const {
  return static_cast<CDataServerUser*>(m_users.Lookup(userId));
}

CDataServerUser* CDataServerUserManager::AddUserLocked(const CCoreString& userName, int64_t userId,
                                                       const CCoreString& domainName) {
  // The map keeps duplicate keys side by side; a second record under one id
  // would be written to the file twice and only one of them checked.
  if (userId == -1 || userName.IsEmpty() || FindUserLocked(userId) != nullptr) return nullptr;
  std::unique_ptr<CDataServerUser> user(new (std::nothrow) CDataServerUser(this, userId, userName, domainName));
  // Ownership moves into the map on the next line; the plain pointer stays for the index and the
  // caller.
  CDataServerUser* added = user.get();
  if (added == nullptr || !m_users.AddOwned(userId, std::move(user))) return nullptr;
  // No check has seen the user yet, so it can go at once.
  if (!m_index.Add(userId, added)) {
    // Map and index must hold the same users, or a user would be listed and saved whose rights
    // checks find nobody.
    m_users.Remove(userId);
    return nullptr;
  }
  return added;
}

CDataServerUser* CDataServerUserManager::AddUser(const CCoreString& userName, int64_t userId,
                                                 const CCoreString& domainName) {
  CCoreLockGuard guard(m_lock);
  return AddUserLocked(userName, userId, domainName);
}

// The lock covers the search, not the use of the result: the pointer ends with the user, which
// DeleteAllUsers and a new ReadUsers both delete.
CDataServerUser* CDataServerUserManager::FindUser(int64_t userId) const {
  CCoreLockGuard guard(m_lock);
  return FindUserLocked(userId);
}

// For a known user only the name is updated; the domain name passed in is used just for a new one.
CDataServerUser* CDataServerUserManager::UpdateOrAddUserLocked(int64_t userId, const CCoreString& userName,
                                                               const CCoreString& domainName) {
  CDataServerUser* user = FindUserLocked(userId);
  if (user == nullptr) return AddUserLocked(userName, userId, domainName);
  // An empty name would be written to the file and refused when it is read
  // back, losing the user.
  if (!userName.IsEmpty()) user->SetUserName(userName);
  return user;
}

CDataServerUser* CDataServerUserManager::UpdateOrAddUser(int64_t userId, const CCoreString& userName,
                                                         const CCoreString& domainName) {
  CCoreLockGuard guard(m_lock);
  return UpdateOrAddUserLocked(userId, userName, domainName);
}

// Takes over the rights that came with a session. It does not mark the user as stored, so a user
// known only from here is left out of the file until MarkUserStored.
bool CDataServerUserManager::StoreUserSession(int64_t userId, const CCoreString& userName,
                                              const CCoreString& domainName, const uint8_t* rights,
                                              int32_t length) {
  CCoreLockGuard guard(m_lock);
  CDataServerUser* user = UpdateOrAddUserLocked(userId, userName, domainName);
  // Happens for an id of -1, for a new user with an empty name, and when memory runs out.
  if (user == nullptr) return false;
  bool loaded = true;
  // A negative length is damage too, not "no rights".
  if (length != 0) {
    loaded = user->GetRights().Load(rights, length);
  } else {
    // A length of 0 is a valid answer: the user is announced with no rights of its own.
    user->GetRights().Clear();
  }
  // Damaged rights grant nothing rather than the full rights of the part
  // that was read.
  user->SetAnnounced(loaded);
  // Published after Load or Clear, so the new table is built from the new rights, and also after a
  // failed load, so the earlier table is retired.
  PublishRightsLocked(user);
  return loaded;
}

// A user already marked gives true without another save.
bool CDataServerUserManager::MarkUserStored(int64_t userId) {
  CCoreLockGuard guard(m_lock);
  CDataServerUser* user = FindUserLocked(userId);
  if (user == nullptr) return false;
  if (user->IsStored()) return true;
  user->SetStored(true);
  if (SaveUsersLocked()) return true;
  // Taken back so that the mark matches the file; otherwise the next call would return true
  // without saving.
  user->SetStored(false);
  return false;
}

bool CDataServerUserManager::GetUserDomainName(int64_t userId, CCoreString* domainName) const {
  *domainName = "";
  CCoreLockGuard guard(m_lock);
  const CDataServerUser* user = FindUserLocked(userId);
  if (user == nullptr) return false;
  *domainName = user->GetDomainName();
  return true;
}

// --- rights --------------------------------------------------------------------

// The checks take no lock: the read section keeps the user they find, and
// the copy of its rights they read, alive.
int32_t CDataServerUserManager::GetDatabaseRights(int64_t userId, int64_t databaseId) const {
  CCoreReadSection section;
  const CDataServerUser* user = m_index.Find(userId);
  // An unknown user gets the same answer as one without rights.
  return user != nullptr ? user->GetDatabaseRightsInSection(databaseId) : kRightsNone;
}

int32_t CDataServerUserManager::GetProjectRights(int64_t userId, int64_t databaseId, int64_t projectId) const {
  CCoreReadSection section;
  const CDataServerUser* user = m_index.Find(userId);
  return user != nullptr ? user->GetProjectRightsInSection(databaseId, projectId) : kRightsNone;
}

// Lower values grant more. Reading needs a value below kRightsNone and writing one below
// kRightsReadOnly, so a user at kRightsReadOnly may read but not write.
bool CDataServerUserManager::CanReadDatabase(int64_t userId, int64_t databaseId) const {
  return GetDatabaseRights(userId, databaseId) < kRightsNone;
}

bool CDataServerUserManager::CanWriteDatabase(int64_t userId, int64_t databaseId) const {
  return GetDatabaseRights(userId, databaseId) < kRightsReadOnly;
}

// Asks for kRightsFull exactly; being allowed to write is not enough.
bool CDataServerUserManager::HasFullDatabaseRights(int64_t userId, int64_t databaseId) const {
  return GetDatabaseRights(userId, databaseId) == kRightsFull;
}

bool CDataServerUserManager::CanReadProject(int64_t userId, int64_t databaseId, int64_t projectId) const {
  return GetProjectRights(userId, databaseId, projectId) < kRightsNone;
}

bool CDataServerUserManager::CanWriteProject(int64_t userId, int64_t databaseId, int64_t projectId) const {
  return GetProjectRights(userId, databaseId, projectId) < kRightsReadOnly;
}

bool CDataServerUserManager::HasFullProjectRights(int64_t userId, int64_t databaseId, int64_t projectId) const {
  return GetProjectRights(userId, databaseId, projectId) == kRightsFull;
}

// projects and rights run in parallel, the right at each position belonging to the project there.
// True means that at least one was set: if one of three is refused, the other two still hold.
bool CDataServerUserManager::SetUserProjectRights(int64_t databaseId, int64_t userId,
                                                  const std::vector<int64_t>& projects,
                                                  const std::vector<int32_t>& rights) {
  if (databaseId == -1 || projects.empty() || projects.size() != rights.size()) return false;
  CCoreLockGuard guard(m_lock);
  CDataServerUser* user = FindUserLocked(userId);
  if (user == nullptr) return false;
  bool set = false;
  for (size_t i = 0; i < projects.size(); ++i) {
    if (user->GetRights().SetProjectRights(databaseId, projects[i], rights[i])) set = true;
  }
  // Published once after the loop, since each publication may have to wait for the readers.
  if (set) PublishRightsLocked(user);
  return set;
}

// Goes through every user, stored or not, and publishes anew only for those who lost a right. The
// result tells whether there was any.
bool CDataServerUserManager::RemoveProjectsFromAllUsers(int64_t databaseId, const std::vector<int64_t>& projects) {
  if (databaseId == -1 || projects.empty()) return false;
  CCoreLockGuard guard(m_lock);
  bool removed = false;
  for (void* p = m_users.IterFirst(); p != nullptr; p = m_users.IterNext()) {
    auto* user = static_cast<CDataServerUser*>(p);
    bool removedHere = false;
    for (int64_t projectId : projects) {
      if (user->GetRights().RemoveProject(databaseId, projectId)) removedHere = true;
    }
    if (removedHere) {
      PublishRightsLocked(user);
      removed = true;
    }
  }
  m_users.IterEnd();
  return removed;
}

bool CDataServerUserManager::DeleteAllUsersLocked() {
  if (m_users.GetCount() == 0) return false;
  // Clear returns once no check holds one of the users any more.
  m_index.Clear();
  // The index only points at the users and the map owns them, so this is where they are freed, and
  // it must follow the emptying of the index.
  m_users.RemoveAll();
  return true;
}

// Each change to a user's rights ends here. The replaced table is freed when this method returns,
// which is after the wait, so a check that picked it up earlier can finish with it. A first
// publication replaces nothing and does not wait.
void CDataServerUserManager::PublishRightsLocked(CDataServerUser* user) {
  const std::unique_ptr<const CUserRightsTable> replaced = user->PublishRights();
  if (replaced != nullptr) CCoreReadSection::WaitForReaders();
}

bool CDataServerUserManager::DeleteAllUsers() {
  CCoreLockGuard guard(m_lock);
  return DeleteAllUsersLocked();
}

int32_t CDataServerUserManager::GetUserCount() const {
  CCoreLockGuard guard(m_lock);
  return m_users.GetCount();
}

// The ids are a copy that can be walked without the lock. A user may be deleted in the meantime,
// in which case FindUser gives null for its id.
std::vector<int64_t> CDataServerUserManager::GetUserIds() const {
  CCoreLockGuard guard(m_lock);
  std::vector<int64_t> ids;
  ids.reserve(static_cast<size_t>(m_users.GetCount()));
  for (void* p = m_users.IterFirst(); p != nullptr; p = m_users.IterNext()) {
    ids.push_back(static_cast<const CDataServerUser*>(p)->GetUserId());
  }
  m_users.IterEnd();
  return ids;
}
