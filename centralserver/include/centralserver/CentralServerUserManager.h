#pragma once
// CCentralServerUserManager: every user of the system, by id and by name,
// stored in "QVCentralServerUserData.cfg" (inside the encrypted container).
// It checks the log-ins the connection point servers forward, records
// through which server each user is logged in, and carries out the user
// operations of the administrators. A user who ever logged in is never
// removed: deleting it makes it inactive, so that its id, which data servers
// have recorded, keeps naming one person. Passwords are kept as CPasswordHash
// strings only.
//
// User file payload (little-endian; G(t) = CVLStringManager::GetStoredSize,
// W(t) its record span 8 + L * w):
//   offset  size  field
//   0       4     format, int32 = 1
//   4       4     number of users, int32
//   8       ...   records, in the order of the id index
// Record at R:
//   R + 0   8     user id, int64 (low half first)
//   R + 8   8     creation time, FILETIME
//   R + 16  8     last log-in time, FILETIME
//   R + 24  4     log-in count, int32
//   R + 28  1     active flag
//   R + 29  3     zero
//   R + 32  4     group id, int32 (-1 for none)
//   R + 36  ...   name, full name, password hash (texts back to back, each
//                 W(t) after the previous)
//   ...           zero up to the next record at R + 64 + G(n) + G(f) + G(p)
// A file that exists but cannot be read whole (another format, a negative
// count, a record running past the payload) is refused: starting without
// its users would drop every account and, their groups gone, open every
// database to them.
//
// Lock order: the group manager's lock before this one. A connection point
// server is asked to throw a user out only after this lock is released.
//
// Thread safety: every operation takes the manager's lock. The records
// handed out are borrowed: callers hold GetLock while they use one.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "centralserver/CentralServerGroup.h"
#include "centralserver/CentralServerListFile.h"
#include "centralserver/CentralServerUser.h"
#include "foundation/CoreLock.h"
#include "foundation/CoreMap.h"
#include "foundation/EncryptedFile.h"
#include "foundation/RandomNumberGenerator.h"
#include "foundation/ThreadAnnotations.h"

class CCentralServerCPInterfaceManager;
class CCentralServerGroupManager;
class CPasswordHash;

inline constexpr int32_t kUserFileFormat = 1;

// Results of LogInUser.
inline constexpr int32_t kUserLogInAccepted = 0;
inline constexpr int32_t kUserLogInElsewhere = 1;
inline constexpr int32_t kUserLogInRefused = 2;

struct CentralServerLogInResult {
  int32_t result = kUserLogInRefused;
  // The active user of that name, -1 when none.
  int64_t userId = -1;
};

// A user logged in through a connection point server.
struct CentralServerUserSession {
  int32_t cpServerId = -1;
  int64_t userId = -1;
};

class CCentralServerUserManager : public CEncryptedFile {
 public:
  static constexpr int32_t kBucketCount = 109;

  CCentralServerUserManager();
  ~CCentralServerUserManager() override;

  CCentralServerUserManager(const CCentralServerUserManager&) = delete;
  CCentralServerUserManager& operator=(const CCentralServerUserManager&) = delete;

  // Wiring; each borrowed, null unwires. REQUIRES: before the first use.
  void SetGroupManager(CCentralServerGroupManager* groups);
  void SetCPInterfaceManager(CCentralServerCPInterfaceManager* servers);
  void SetPasswordHash(const CPasswordHash* hash);
  void SetFilePath(std::string path);
  [[nodiscard]] std::string GetFilePath() const;

  // Deletes every user, then reads the file. kDamaged leaves no user.
  [[nodiscard]] ECentralServerListLoad Load();
  // Deletes every user and reads those of payload. True when it is of
  // format 1 and read whole (records with an empty name, or whose id or
  // active name is there already, are skipped); false leaves no user.
  [[nodiscard]] bool ReadPayload(const uint8_t* payload, int32_t length);
  // The payload of every user; false when it would exceed an int32.
  [[nodiscard]] bool BuildPayload(std::vector<uint8_t>* payload) const;
  // Writes the file whole; false without a path or when it could not be
  // written (the old file is then whole).
  [[nodiscard]] bool Save();

  [[nodiscard]] const CCentralServerUser* FindById(int64_t userId) const;
  // The active user of that name, ignoring ASCII case.
  [[nodiscard]] const CCentralServerUser* FindByName(std::string_view name) const;
  [[nodiscard]] const CCentralServerUser* FindActiveUserByName(std::string_view name) const;

  // A new active user (password hashed); a new id when userId is -1. The id,
  // or -1 for an empty name, a name an active user has, an id taken, or a
  // hash that could not be made. Does not save.
  int64_t AddUser(std::string_view name, std::string_view fullName, std::string_view password,
                  int64_t userId = -1);

  // Checks a log-in through connection point server cpServerId: 0 accepted
  // (the log-in is counted and the file saved), 1 the user is logged in
  // through another server, 2 unknown name, wrong password or inactive.
  [[nodiscard]] CentralServerLogInResult LogInUser(std::string_view name, std::string_view password,
                                                   int32_t cpServerId);
  // For an active user: clears the session and saves; the save's result.
  bool LogOutUser(int64_t userId);
  // --- the links of the connection point servers ---
  // LogOutUser, only for a user logged in through cpServerId; false (and
  // nothing changes) otherwise.
  bool LogOutUserThrough(int64_t userId, int32_t cpServerId);
  // Logs out every user logged in through cpServerId (its link ended) and
  // saves when any was; the number logged out.
  int32_t LogOutAllThrough(int32_t cpServerId);
  // True when an active user is logged in through cpServerId.
  [[nodiscard]] bool IsLoggedInThrough(int64_t userId, int32_t cpServerId) const;
  // *flags receives the five flags of the user's group; false (flags
  // untouched) for an unknown user, one without a group or whose group is
  // gone. Takes the group manager's lock, then this one.
  [[nodiscard]] bool GetGroupFlags(int64_t userId, std::array<uint8_t, kGroupFlagCount>* flags) const;
  // *fullName of an active user; false for an unknown one.
  [[nodiscard]] bool GetFullName(int64_t userId, std::string* fullName) const;

  // For an active user: asks its connection point server to throw it out
  // (when logged in), then LogOutUser.
  bool ForceLogOut(int64_t userId);
  // Sets an active user's group; does not save.
  bool SetGroup(int64_t userId, int32_t groupId);
  // Sets the texts; an empty password keeps the stored hash. False for an
  // unknown user, an empty name, a name another active user has, or a hash
  // that could not be made. Does not save.
  bool EditUser(int64_t userId, std::string_view name, std::string_view fullName, std::string_view password);
  // Hashes and stores password, then saves; the save's result (false for an
  // unknown user or a failed hash).
  bool ChangePassword(int64_t userId, std::string_view password);
  // A user who ever logged in becomes inactive (its name is free again) and
  // is thrown out when logged in; one who never did is removed. Does not
  // save. False for an unknown user.
  bool DeleteUser(int64_t userId);

  // *rights receives the packed rights of the user's group; empty (and
  // true) when it has none or its group is gone; false for an unknown user.
  [[nodiscard]] bool GetUserRights(int64_t userId, std::vector<uint8_t>* rights) const;

  // For the group manager, which holds its own lock meanwhile.
  [[nodiscard]] int32_t CountMembers(int32_t groupId) const;
  [[nodiscard]] std::vector<CentralServerUserSession> CollectLoggedInMembers(int32_t groupId) const;
  // Asks each session's connection point server to throw its user out.
  // REQUIRES: no lock of this manager or the group manager held (it waits
  // for the peers).
  void DisconnectSessions(const std::vector<CentralServerUserSession>& sessions) const;
  // Each of sessions still logged in through that server is logged out;
  // saved when one was. The number logged out.
  int32_t LogOutSessions(const std::vector<CentralServerUserSession>& sessions);
  // Every member of groupId gets no group; each of sessions still logged in
  // through that server is logged out. Saves; the save's result.
  bool ReleaseMembers(int32_t groupId, const std::vector<CentralServerUserSession>& sessions);

  [[nodiscard]] int32_t GetUserCount() const;

  // Calls visit for every user in id-index order, under the lock.
  template <typename Visit>
  void ForEach(Visit visit) const {
    const CCoreLockGuard guard(m_lock);
    for (void* p = m_byId->IterFirst(); p != nullptr; p = m_byId->IterNext()) {
      visit(*static_cast<const CCentralServerUser*>(p));
    }
    m_byId->IterEnd();
  }
  [[nodiscard]] CCoreLock& GetLock() const QV_RETURN_CAPABILITY(m_lock) { return m_lock; }

 private:
  [[nodiscard]] CCentralServerUser* FindByIdLocked(int64_t userId) const QV_REQUIRES(m_lock);
  [[nodiscard]] CCentralServerUser* FindByNameLocked(std::string_view name) const QV_REQUIRES(m_lock);
  // Takes the user into both indexes (the name index when active); false,
  // user deleted, when its id or active name is there already.
  bool InsertLocked(CCentralServerUser* user) QV_REQUIRES(m_lock);
  void DeleteAllLocked() QV_REQUIRES(m_lock);
  // DeleteAllLocked, and new indexes with buckets for about expected users.
  void ResetIndexesLocked(int32_t expected) QV_REQUIRES(m_lock);
  [[nodiscard]] bool ReadPayloadLocked(const uint8_t* payload, int32_t length) QV_REQUIRES(m_lock);
  [[nodiscard]] bool BuildPayloadLocked(std::vector<uint8_t>* payload) const QV_REQUIRES(m_lock);
  [[nodiscard]] bool SaveLocked() QV_REQUIRES(m_lock);
  // The current time plus 1 to 30 random addends, drawn until unused.
  [[nodiscard]] int64_t GenerateUserIdLocked() QV_REQUIRES(m_lock);
  // Clears the session of an active user.
  bool ClearSessionLocked(int64_t userId) QV_REQUIRES(m_lock);
  // Clears each session that is still the user's; the number cleared.
  int32_t ClearSessionsLocked(const std::vector<CentralServerUserSession>& sessions) QV_REQUIRES(m_lock);
  // Hashes password; false when there is no hash or it failed.
  [[nodiscard]] bool HashPassword(std::string_view password, std::string* hash) const;

  mutable CCoreLock m_lock;
  std::string m_path QV_GUARDED_BY(m_lock);
  // Owns the users, in id-index order. Never null.
  std::unique_ptr<CCoreMap> m_byId QV_GUARDED_BY(m_lock);
  // Active users by name (text keys, ASCII upper-cased). Never null.
  std::unique_ptr<CCoreMap> m_byName QV_GUARDED_BY(m_lock);
  CRandomNumberGenerator m_addendGenerator QV_GUARDED_BY(m_lock);
  CRandomNumberGenerator m_countGenerator QV_GUARDED_BY(m_lock);
  CCentralServerGroupManager* m_groups = nullptr;
  CCentralServerCPInterfaceManager* m_servers = nullptr;
  const CPasswordHash* m_hash = nullptr;
};
