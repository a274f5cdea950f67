#pragma once
// CCentralServerGroupManager: every group, by id and by name, stored in
// "QVCentralServerGroupData.cfg" (inside the encrypted container). Users get
// their rights through their group; data servers, through the connection
// point servers, add and remove the projects of those rights.
//
// Group file payload (little-endian; G(t) = CVLStringManager::GetStoredSize,
// W(t) its record span 8 + L * w):
//   offset  size  field
//   0       4     format, int32 = 1
//   4       4     number of groups, int32
//   8       4     next group id, int32
//   12      ...   records, in the order of the id index
// Record at R:
//   R + 0   4     group id, int32
//   R + 4   4     number of databases in the rights, int32
//   R + 8   8     creation time, FILETIME (low half first)
//   R + 16  5     the five flags
//   R + 21  3     zero
//   R + 24  4     length L of the rights block (0: no rights)
//   R + 28  ...   name, then description (back to back, W(t) apart)
//   R + 44 + G(n) + G(d)   L   the packed rights (CUserRightsManager)
// The next record starts at R + 44 + G(n) + G(d) + L.
// A file that exists but cannot be read whole (another format, a negative
// count, a text or a rights block running past the payload, a rights block
// that is no packed rights) is refused; see CCentralServerUserManager.
//
// Lock order: this manager's lock before the user manager's. The members of
// a deleted group are thrown out with no lock held.
//
// Thread safety: every operation takes the manager's lock. The groups
// handed out are borrowed: callers hold GetLock while they use one.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "centralserver/CentralServerGroup.h"
#include "centralserver/CentralServerListFile.h"
#include "foundation/CoreLock.h"
#include "foundation/CoreMap.h"
#include "foundation/EncryptedFile.h"
#include "foundation/ThreadAnnotations.h"

class CCentralServerUserManager;

inline constexpr int32_t kGroupFileFormat = 1;

class CCentralServerGroupManager : public CEncryptedFile {
 public:
  static constexpr int32_t kBucketCount = 109;

  CCentralServerGroupManager();
  ~CCentralServerGroupManager() override;

  CCentralServerGroupManager(const CCentralServerGroupManager&) = delete;
  CCentralServerGroupManager& operator=(const CCentralServerGroupManager&) = delete;

  // Borrowed; null unwires. REQUIRES: before the first use.
  void SetUserManager(CCentralServerUserManager* users) { m_users = users; }
  void SetFilePath(std::string path);

  // Deletes every group, then reads the file. kDamaged leaves no group.
  [[nodiscard]] ECentralServerListLoad Load();
  // Deletes every group and reads those of payload. True when it is of
  // format 1 and read whole (records with an empty name, or whose id or
  // name is there already, are skipped); false leaves no group.
  [[nodiscard]] bool ReadPayload(const uint8_t* payload, int32_t length);
  [[nodiscard]] bool BuildPayload(std::vector<uint8_t>* payload) const;
  [[nodiscard]] bool Save();

  // A new group with id (the next id when -1, which then grows); the id, or
  // -1 for an empty name or an id or name taken. Does not save.
  int32_t AddGroup(std::string_view name, std::string_view description, int32_t id, QVFileTime creationTime);
  [[nodiscard]] CCentralServerGroup* FindById(int32_t id) const;
  // Ignoring ASCII case.
  [[nodiscard]] CCentralServerGroup* FindByName(std::string_view name) const;
  // A new group named name with the next id, the time now, and the
  // description, flags and rights (copied) of group sourceId; its id, or -1
  // for an empty or taken name or an unknown source. Does not save.
  int32_t CopyGroup(int32_t sourceId, std::string_view name);
  // False for an unknown group, an empty name or one another group has.
  bool EditGroup(int32_t id, std::string_view name, std::string_view description);
  // Throws the logged-in members out (no lock held meanwhile), gives every
  // member no group and saves the user file, then removes the group. False
  // for an unknown group. Does not save the group file.
  bool DeleteGroup(int32_t id);
  [[nodiscard]] int32_t CountMembers(int32_t id) const;

  // Rights on new projects recorded for user userId: set in the rights of
  // the user's group, and the file saved when one was set; true when one
  // was set and the file took it (a change it could not take stays in
  // memory and the next save writes it). False (nothing
  // changed or written) for database -1, no projects, uneven lists, an
  // unknown user, a user without a group or with a group that is gone.
  bool SetProjectRightsForUser(int64_t databaseId, int64_t userId, const std::vector<int64_t>& projects,
                               const std::vector<int32_t>& rights);
  // The projects leave that database in the rights of every group; the file
  // is saved when one was removed. True when one was removed.
  bool RemoveProjects(int64_t databaseId, const std::vector<int64_t>& projects);
  // The group's level on the project (0 when not listed); 3 for an unknown
  // group.
  [[nodiscard]] int32_t GetProjectRights(int32_t id, int64_t databaseId, int64_t projectId) const;
  // *rights receives the group's packed rights (empty when it has none);
  // false for an unknown group.
  [[nodiscard]] bool GetPackedRights(int32_t id, std::vector<uint8_t>* rights) const;

  // Sets the flags and rights of group id (263): false, nothing changed,
  // for an unknown group or a block that is no packed rights. Otherwise
  // the logged-in members are thrown out (no lock held meanwhile) and
  // logged out, even when nothing else changes; the flags are set; then
  // the rights become the block (hasBlock; a block of length 0 changes
  // them not and gives false) or are cleared (no block). True when the
  // file was then saved.
  [[nodiscard]] bool SetGroupRights(int32_t id, const std::array<uint8_t, kGroupFlagCount>& flags, bool hasBlock,
                                    const uint8_t* block, int32_t length);
  // Moves project rights after a workspace changed owner (296): for each
  // pair whose origin has a level other than 0 in the group of userId, the
  // derived project is noted with that level; every derived project leaves
  // the database in every group (saved when one did); the noted ones are
  // set in the user's group (saved). True when any was set.
  [[nodiscard]] bool TransferWorkspaceRights(int64_t databaseId, int64_t userId, const std::vector<int64_t>& origins,
                                             const std::vector<int64_t>& derived);

  // Calls visit for every group in id-index order, under the lock.
  template <typename Visit>
  void ForEach(Visit visit) const {
    const CCoreLockGuard guard(m_lock);
    for (void* p = m_byId.IterFirst(); p != nullptr; p = m_byId.IterNext()) {
      visit(*static_cast<CCentralServerGroup*>(p));
    }
    m_byId.IterEnd();
  }

  [[nodiscard]] int32_t GetNextId() const;
  [[nodiscard]] int32_t GetGroupCount() const;
  [[nodiscard]] CCoreLock& GetLock() const QV_RETURN_CAPABILITY(m_lock) { return m_lock; }

 private:
  [[nodiscard]] CCentralServerGroup* FindByIdLocked(int32_t id) const QV_REQUIRES(m_lock);
  [[nodiscard]] CCentralServerGroup* FindByNameLocked(std::string_view name) const QV_REQUIRES(m_lock);
  // Takes group into both indexes; false, group deleted, when its id or
  // name is there already.
  bool InsertLocked(CCentralServerGroup* group) QV_REQUIRES(m_lock);
  void DeleteAllLocked() QV_REQUIRES(m_lock);
  [[nodiscard]] bool ReadPayloadLocked(const uint8_t* payload, int32_t length) QV_REQUIRES(m_lock);
  [[nodiscard]] bool BuildPayloadLocked(std::vector<uint8_t>* payload) const QV_REQUIRES(m_lock);
  [[nodiscard]] bool SaveLocked() QV_REQUIRES(m_lock);

  mutable CCoreLock m_lock;
  std::string m_path QV_GUARDED_BY(m_lock);
  // Owns the groups, in id-index order.
  mutable CCoreMap m_byId QV_GUARDED_BY(m_lock);
  mutable CCoreMap m_byName QV_GUARDED_BY(m_lock);
  int32_t m_nextId QV_GUARDED_BY(m_lock) = 0;
  CCentralServerUserManager* m_users = nullptr;
};
