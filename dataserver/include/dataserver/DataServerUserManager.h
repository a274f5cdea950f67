#pragma once
// CDataServerUserManager: the data server's users, keyed by user id, and the
// user file that keeps the stored ones across restarts. Connection point
// servers announce the sessions of their users with their rights, the
// administrator assigns users to databases, and every rights check of a
// database request asks here. Users are never removed one by one: the map is
// emptied before the file is read, by DeleteAllUsers and at the end.
//
// Rights answers: an unknown user has 3 (none) everywhere; so has a known
// user whose session no connection point server has announced in this run
// (CDataServerUser); an announced user has the levels of its matrix, where
// what is not listed is 0 (full).
//
// User file payload (inside the encrypted container, CEncryptedFile;
// little-endian; G(t) = CVLStringManager::GetStoredSize, W(t) its record
// span):
//   offset                      size   field
//   0                           4      format version, int32 = 1
//   4                           4      number of records, int32
//   8                           ...    the records, one per stored user
// Record at R:
//   R                           8      user id, int64
//   R + 8                       W(n)   user name n (a CVLStringManager record)
//   R + 8 + W(n)                W(d)   domain name text d
//   ...                                zero bytes up to
//   R + 24 + G(n) + G(d)               the next record
// A payload of another version reads as no users; the next save writes
// version 1.
//
// Thread safety: every operation takes the manager's lock, except the rights
// checks (GetDatabaseRights, GetProjectRights and the Can/Has checks), which
// take none: they find the user in an index of their own
// (CDataServerUserIndex) and read its copy of the rights inside a
// CCoreReadSection, and every change waits for the checks that may still
// read what it replaced. The user records handed out are borrowed: callers
// hold GetLock while they use one, which keeps it alive; the record's own
// parts have their own locks, taken after this one. Since changes wait for
// checks, no check may run while it holds a lock that a change holds.

#include <cstdint>
#include <vector>

#include "dataserver/DataServerUser.h"
#include "dataserver/DataServerUserIndex.h"
#include "dataserver/DataServerUserManagerOwner.h"
#include "foundation/CoreLock.h"
#include "foundation/CoreOptimizedMap.h"
#include "foundation/CoreString.h"
#include "foundation/EncryptedFile.h"
#include "foundation/ThreadAnnotations.h"

inline constexpr int32_t kUserFileFormatVersion = 1;

class CDataServerUserManager : public CEncryptedFile {
 public:
  CDataServerUserManager();
  // Deletes every user.
  ~CDataServerUserManager() override;

  CDataServerUserManager(const CDataServerUserManager&) = delete;
  CDataServerUserManager& operator=(const CDataServerUserManager&) = delete;

  // Wires the server object (borrowed; null unwires it).
  void SetOwner(CDataServerUserManagerOwner* owner);

  // The user file becomes the owner's data folder followed by name. False,
  // with no file, for an empty name, no owner or an owner without a folder.
  [[nodiscard]] bool SetUserDataFileName(const CCoreString& name);
  // Empty until SetUserDataFileName succeeded.
  [[nodiscard]] CCoreString GetUserDataFilePath() const;

  // Deletes every user, then reads the stored users from the user file. A
  // missing or refused container, a payload of another version or no records
  // give no users and true. False when no owner is wired, there is no file
  // name, or the payload is damaged (see ReadUsersFromPayload). A file that
  // is there but refused or damaged is copied beside itself as
  // "<name>.damaged" (kDamagedOptionsFileSuffix) before a save may write
  // over it; FoundDamagedFile tells the caller so.
  [[nodiscard]] bool ReadUsers();
  // True when the last ReadUsers found a user file that is there but could
  // not be read whole.
  [[nodiscard]] bool FoundDamagedFile() const;
  // Deletes every user, then adds one stored user per record of payload.
  // True for a whole version-1 payload whose records were all added, and for
  // a payload of another version (no users). False when the payload is cut
  // (the records before the cut are read), its count is negative, or a
  // record could not be added (id -1, empty name, an id read already, no
  // memory; the others are read).
  [[nodiscard]] bool ReadUsersFromPayload(const uint8_t* payload, int32_t length);
  // The payload of the stored users, in the order they were added. False
  // when it would exceed an int32; *payload is empty then.
  [[nodiscard]] bool BuildUsersPayload(std::vector<uint8_t>* payload);
  // Writes the stored users into the user file, replacing it whole. False
  // when there is no file name, a damaged file read last could not be kept
  // beside itself first, or the file could not be written; the old file is
  // then as it was.
  [[nodiscard]] bool SaveUsers();

  // A new user, not stored; null when the id is -1, the name is empty, the
  // id is known already or no memory is left.
  CDataServerUser* AddUser(const CCoreString& userName, int64_t userId, const CCoreString& domainName);
  // The user; null when unknown.
  [[nodiscard]] CDataServerUser* FindUser(int64_t userId) const;
  // A known user takes the new name (an empty one leaves the old name; the
  // domain name text stays); an unknown one is added. The user, or null when
  // it could not be added.
  CDataServerUser* UpdateOrAddUser(int64_t userId, const CCoreString& userName, const CCoreString& domainName);
  // A connection point server announces the user's session with its packed
  // rights (length 0: no rights, so full everywhere). UpdateOrAddUser, then
  // the matrix is replaced. True when the user is there and its rights were
  // read whole; the user is then announced. When the rights are damaged (a
  // negative length included) the user is kept, unannounced (none
  // everywhere), and the answer is false.
  // False too when the user could not be added.
  [[nodiscard]] bool StoreUserSession(int64_t userId, const CCoreString& userName, const CCoreString& domainName,
                                      const uint8_t* rights, int32_t length);
  // Makes a known user stored, saving the file when it was not. False for
  // an unknown user, and when the save failed: the user is then not stored,
  // so its next request tries again.
  [[nodiscard]] bool MarkUserStored(int64_t userId);
  // *domainName receives the user's domain name text; false (and empty) for
  // an unknown user.
  [[nodiscard]] bool GetUserDomainName(int64_t userId, CCoreString* domainName) const;

  // Levels as the header says.
  [[nodiscard]] int32_t GetDatabaseRights(int64_t userId, int64_t databaseId) const;
  [[nodiscard]] int32_t GetProjectRights(int64_t userId, int64_t databaseId, int64_t projectId) const;
  // Read: below 3; write: below 2; full: 0.
  [[nodiscard]] bool CanReadDatabase(int64_t userId, int64_t databaseId) const;
  [[nodiscard]] bool CanWriteDatabase(int64_t userId, int64_t databaseId) const;
  [[nodiscard]] bool HasFullDatabaseRights(int64_t userId, int64_t databaseId) const;
  [[nodiscard]] bool CanReadProject(int64_t userId, int64_t databaseId, int64_t projectId) const;
  [[nodiscard]] bool CanWriteProject(int64_t userId, int64_t databaseId, int64_t projectId) const;
  [[nodiscard]] bool HasFullProjectRights(int64_t userId, int64_t databaseId, int64_t projectId) const;

  // Projects added to a user's rights: projects[i] gets rights[i] in the
  // user's matrix for the database, in list order. The user file holds no
  // rights, so it is not written. True when one was set; false for database
  // -1, an empty or uneven list, or an unknown user.
  bool SetUserProjectRights(int64_t databaseId, int64_t userId, const std::vector<int64_t>& projects,
                            const std::vector<int32_t>& rights);
  // Projects removed from a database leave every user's matrix (the user
  // file is not written). True when one was removed; false for database -1
  // or an empty list.
  bool RemoveProjectsFromAllUsers(int64_t databaseId, const std::vector<int64_t>& projects);

  // True when there were users.
  bool DeleteAllUsers();
  [[nodiscard]] int32_t GetUserCount() const;
  // The ids of every user the server knows, stored or not, in the manager's
  // order.
  [[nodiscard]] std::vector<int64_t> GetUserIds() const;

  // For callers that use a user record across calls.
  [[nodiscard]] CCoreLock& GetLock() const QV_RETURN_CAPABILITY(m_lock) { return m_lock; }

 private:
  [[nodiscard]] CDataServerUser* FindUserLocked(int64_t userId) const QV_REQUIRES(m_lock);
  CDataServerUser* AddUserLocked(const CCoreString& userName, int64_t userId, const CCoreString& domainName)
      QV_REQUIRES(m_lock);
  CDataServerUser* UpdateOrAddUserLocked(int64_t userId, const CCoreString& userName,
                                         const CCoreString& domainName) QV_REQUIRES(m_lock);
  [[nodiscard]] bool ReadUsersFromPayloadLocked(const uint8_t* payload, int32_t length) QV_REQUIRES(m_lock);
  [[nodiscard]] bool BuildUsersPayloadLocked(std::vector<uint8_t>* payload) QV_REQUIRES(m_lock);
  [[nodiscard]] bool SaveUsersLocked() QV_REQUIRES(m_lock);
  bool DeleteAllUsersLocked() QV_REQUIRES(m_lock);
  // Copies the damaged user file the last read found beside itself; true
  // when there is none to keep or it was kept.
  [[nodiscard]] bool KeepDamagedFileLocked() QV_REQUIRES(m_lock);
  // After a change of the user's matrix: a fresh copy for the checks; the
  // one it replaces is freed once no check reads it.
  void PublishRightsLocked(CDataServerUser* user) QV_REQUIRES(m_lock);

  mutable CCoreLock m_lock;
  CDataServerUserManagerOwner* m_owner QV_GUARDED_BY(m_lock) = nullptr;
  CCoreString m_filePath QV_GUARDED_BY(m_lock);
  // The payload of the last successful write of the file; empty when none
  // since the path was set or the file read.
  std::vector<uint8_t> m_writtenPayload QV_GUARDED_BY(m_lock);
  bool m_foundDamagedFile QV_GUARDED_BY(m_lock) = false;
  // Set while the damaged file found is not yet kept beside itself.
  bool m_damagedFileUnkept QV_GUARDED_BY(m_lock) = false;
  // User id to its record, which the map owns; it grows with the users, so
  // that a rights check finds its user in a step or two. Mutable since
  // walking the map moves its cursor.
  mutable CCoreOptimizedMap m_users QV_GUARDED_BY(m_lock);
  // The same users for the checks; changed under m_lock, read without it.
  CDataServerUserIndex m_index;
};
