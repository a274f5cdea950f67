/*
 * Keeps the user groups with their flags and rights in two maps over the same objects, by id and
 * by name, and stores them as one packed list. Methods ending in Locked expect m_lock to be held.
 * Deleting a group or replacing its rights first collects its logged-in members under the lock,
 * disconnects them without it, then finds the group again before changing it. Where the lock of
 * the user manager is needed as well, it is taken second.
 */
#include "centralserver/CentralServerGroupManager.h"

#include <limits>
#include <memory>

#include "centralserver/CentralServerText.h"
#include "centralserver/CentralServerUserManager.h"
#include "foundation/CoreStringUtf8.h"

namespace {

// Format, count and next id, 4 bytes each.
constexpr int64_t kHeadSize = 12;
// The size of a record without its text bytes and rights. Reader and writer both use it to find
// where the rights begin, so it has to match the fields on both sides.
constexpr int64_t kRecordFixedSize = 44;


}  // namespace

CCentralServerGroupManager::CCentralServerGroupManager() {
  m_byId.SetBucketCount(kBucketCount);
  m_byName.SetBucketCount(kBucketCount);
}

CCentralServerGroupManager::~CCentralServerGroupManager() {
  const CCoreLockGuard guard(m_lock);
  DeleteAllLocked();
}

void CCentralServerGroupManager::SetFilePath(std::string path) {
  const CCoreLockGuard guard(m_lock);
  m_path = std::move(path);
}

// The list is emptied before the file is opened, so a missing file leaves no groups rather than
// the old ones.
ECentralServerListLoad CCentralServerGroupManager::Load() {
  const CCoreLockGuard guard(m_lock);
  DeleteAllLocked();
  return LoadListFile(*this, m_path, [this](const uint8_t* payload, int32_t length) QV_REQUIRES(m_lock) {
    return ReadPayloadLocked(payload, length);
  });
}

bool CCentralServerGroupManager::ReadPayload(const uint8_t* payload, int32_t length) {
  const CCoreLockGuard guard(m_lock);
  return ReadPayloadLocked(payload, length);
}

// Damage to the layout discards the whole list, while a well-formed record that cannot be used is
// left out on its own.
bool CCentralServerGroupManager::ReadPayloadLocked(const uint8_t* payload, int32_t length) {
  DeleteAllLocked();
  COptionsPayloadReader reader(payload, length);
  int32_t format = 0;
  int32_t count = 0;
  int32_t nextId = 0;
  if (!reader.ReadInt32(&format) || format != kGroupFileFormat || !reader.ReadInt32(&count) || count < 0 ||
      !reader.ReadInt32(&nextId)) {
    return false;
  }
  // Groups read before the damage are dropped too; a later save would otherwise write the partial
  // list over the full one.
  const auto fail = [this]() QV_REQUIRES(m_lock) {
    DeleteAllLocked();
    return false;
  };
  for (int32_t i = 0; i < count; ++i) {
    auto group = std::make_unique<CCentralServerGroup>();
    const int64_t start = reader.GetPosition();
    // Read only to move past it: a group counts its databases from the rights themselves.
    int32_t databaseCount = 0;
    int64_t creation = 0;
    uint8_t padding[3] = {};
    int32_t rightsLength = 0;
    int64_t nameSize = 0;
    int64_t descriptionSize = 0;
    // The closing Skip places the reader at the start of the rights, counted from the start of the
    // record. With nameSize 10 and descriptionSize 0 that is start + 54.
    if (!reader.ReadInt32(&group->id) || !reader.ReadInt32(&databaseCount) || !reader.ReadInt64(&creation) ||
        !reader.ReadBytes(group->flags.data(), kGroupFlagCount) || !reader.ReadBytes(padding, 3) ||
        !reader.ReadInt32(&rightsLength) || rightsLength < 0 || !ReadListText(reader, &group->name, &nameSize) ||
        !ReadListText(reader, &group->description, &descriptionSize) ||
        !reader.Skip(start + kRecordFixedSize + nameSize + descriptionSize - reader.GetPosition())) {
      return fail();
    }
    // The pointer is taken before Skip moves on, and Skip must succeed first: it shows that
    // rightsLength bytes are really there for SetPackedRights to read.
    const uint8_t* rights = payload + reader.GetPosition();
    if (!reader.Skip(rightsLength) || !group->SetPackedRights(rights, rightsLength)) return fail();
    group->creationTime = static_cast<QVFileTime>(creation);
    // The reader already stands behind the record, so leaving it out does not disturb the next
    // one.
    if (group->name.empty() || group->id < 0) continue;
    // A next id at or below a stored id would make every new group clash.
    if (group->id >= nextId && group->id < std::numeric_limits<int32_t>::max()) nextId = group->id + 1;
    // A group whose id or name is already taken is freed in there and reading goes on, so the
    // first of two duplicates stays.
    InsertLocked(group.release());
  }
  m_nextId = nextId;
  return true;
}

bool CCentralServerGroupManager::BuildPayload(std::vector<uint8_t>* payload) const {
  const CCoreLockGuard guard(m_lock);
  return BuildPayloadLocked(payload);
}

// Makes two passes over the map, one to measure and one to write, under the same hold of the lock.
// The caller's vector is filled only after a complete write and is empty after a failure.
bool CCentralServerGroupManager::BuildPayloadLocked(std::vector<uint8_t>* payload) const {
  payload->clear();
  // A group whose rights cannot be packed is written without them.
  std::vector<std::vector<uint8_t>> packed;
  packed.reserve(static_cast<size_t>(m_byId.GetCount()));
  int64_t size = kHeadSize;
  for (void* p = m_byId.IterFirst(); p != nullptr; p = m_byId.IterNext()) {
    const auto& group = *static_cast<const CCentralServerGroup*>(p);
    packed.emplace_back();
    // Packed once and kept, so that the size counted here is the size written. The second pass
    // finds each entry by index, as both walk the unchanged map in the same order.
    group.GetPackedRights(&packed.back());
    size += kRecordFixedSize + GetListTextStoredSize(group.name) + GetListTextStoredSize(group.description) +
            static_cast<int64_t>(packed.back().size());
  }
  m_byId.IterEnd();
  if (size > std::numeric_limits<int32_t>::max()) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(size), 0);
  COptionsPayloadWriter writer(bytes.data(), size);
  bool written =
      writer.WriteInt32(kGroupFileFormat) && writer.WriteInt32(m_byId.GetCount()) && writer.WriteInt32(m_nextId);
  size_t index = 0;
  for (void* p = m_byId.IterFirst(); p != nullptr && written; p = m_byId.IterNext(), ++index) {
    const auto& group = *static_cast<const CCentralServerGroup*>(p);
    const std::vector<uint8_t>& rights = packed[index];
    const auto rightsLength = static_cast<int32_t>(rights.size());
    const int64_t start = writer.GetPosition();
    const uint8_t padding[3] = {};
    // When no rights were packed the database count is written as 0, whatever the group reports,
    // so that a record does not announce databases without bytes for them.
    written = writer.WriteInt32(group.id) && writer.WriteInt32(rightsLength > 0 ? group.GetDatabaseCount() : 0) &&
              writer.WriteInt64(static_cast<int64_t>(group.creationTime)) &&
              writer.WriteBytes(group.flags.data(), kGroupFlagCount) && writer.WriteBytes(padding, 3) &&
              writer.WriteInt32(rightsLength) && WriteListText(writer, group.name) &&
              WriteListText(writer, group.description) &&
              writer.Skip(start + kRecordFixedSize + GetListTextStoredSize(group.name) +
                          GetListTextStoredSize(group.description) - writer.GetPosition()) &&
              (rightsLength == 0 || writer.WriteBytes(rights.data(), rightsLength));
  }
  m_byId.IterEnd();
  if (!written) return false;
  *payload = std::move(bytes);
  return true;
}

bool CCentralServerGroupManager::Save() {
  const CCoreLockGuard guard(m_lock);
  return SaveLocked();
}

// Writes the whole list each time. Without a path it returns false, so changes then stay in
// memory.
bool CCentralServerGroupManager::SaveLocked() {
  std::vector<uint8_t> bytes;
  return !m_path.empty() && BuildPayloadLocked(&bytes) && SaveListFile(*this, m_path, bytes);
}

CCentralServerGroup* CCentralServerGroupManager::FindByIdLocked(int32_t id) const {
  return static_cast<CCentralServerGroup*>(m_byId.Find(id));
}

CCentralServerGroup* CCentralServerGroupManager::FindByNameLocked(std::string_view name) const {
  if (name.empty()) return nullptr;
  return static_cast<CCentralServerGroup*>(m_byName.FindByText(CoreStringFromUtf8(name), true));
}

// The manager keeps ownership and the lock is released on return: the pointer is good until the
// group is deleted or the list is loaded again.
CCentralServerGroup* CCentralServerGroupManager::FindById(int32_t id) const {
  const CCoreLockGuard guard(m_lock);
  return FindByIdLocked(id);
}

CCentralServerGroup* CCentralServerGroupManager::FindByName(std::string_view name) const {
  const CCoreLockGuard guard(m_lock);
  return FindByNameLocked(name);
}

// Takes ownership whatever the outcome. A refused group is deleted before false is returned, so
// callers pass release() and must not touch the pointer after a failure.
bool CCentralServerGroupManager::InsertLocked(CCentralServerGroup* group) {
  std::unique_ptr<CCentralServerGroup> owned(group);
  if (FindByIdLocked(group->id) != nullptr || FindByNameLocked(group->name) != nullptr) return false;
  if (!m_byId.Add(group->id, group)) return false;
  if (!m_byName.AddByText(CoreStringFromUtf8(group->name), group, true)) {
    // Undoes the first insertion, since the group is about to be freed and the id map would keep a
    // dead pointer.
    m_byId.Remove(group->id);
    return false;
  }
  (void)owned.release();
  return true;
}

// The objects are freed through the id map alone; the name map points to the same ones. m_nextId
// is not changed.
void CCentralServerGroupManager::DeleteAllLocked() {
  for (void* p = m_byId.IterFirst(); p != nullptr; p = m_byId.IterNext()) {
    delete static_cast<CCentralServerGroup*>(p);
  }
  m_byId.IterEnd();
  m_byName.RemoveAll();
  m_byId.RemoveAll();
}

// An id of -1 asks for the next free number; another one is used as given and leaves the counter
// alone. With m_nextId at 4, -1 gives 4 and moves it to 5, while 9 gives 9 and leaves it at 4. The
// list is not saved here.
int32_t CCentralServerGroupManager::AddGroup(std::string_view name, std::string_view description, int32_t id,
                                             QVFileTime creationTime) {
  if (name.empty()) return -1;
  const CCoreLockGuard guard(m_lock);
  auto group = std::make_unique<CCentralServerGroup>();
  group->name.assign(name);
  group->description.assign(description);
  group->id = id == -1 ? m_nextId : id;
  group->creationTime = creationTime;
  // Copied first, because InsertLocked deletes the group when it refuses it.
  const int32_t added = group->id;
  if (added < 0 || !InsertLocked(group.release())) return -1;
  if (id == -1) ++m_nextId;
  return added;
}

// Copies description, flags and rights under a new id, but not the members. The creation time is
// that of the copy.
int32_t CCentralServerGroupManager::CopyGroup(int32_t sourceId, std::string_view name) {
  if (name.empty()) return -1;
  const CCoreLockGuard guard(m_lock);
  const CCentralServerGroup* source = FindByIdLocked(sourceId);
  if (source == nullptr) return -1;
  auto group = std::make_unique<CCentralServerGroup>();
  group->name.assign(name);
  group->description = source->description;
  group->flags = source->flags;
  group->id = m_nextId;
  group->creationTime = PlatformGetClock().GetSystemFileTime();
  std::vector<uint8_t> rights;
  // Going through the packed form works whether or not the source has been unpacked, and gives the
  // copy rights of its own to change.
  source->GetPackedRights(&rights);
  (void)group->SetPackedRights(rights.data(), static_cast<int32_t>(rights.size()));
  CCentralServerGroup* copy = group.get();
  if (!InsertLocked(group.release())) return -1;
  ++m_nextId;
  return copy->id;
}

bool CCentralServerGroupManager::EditGroup(int32_t id, std::string_view name, std::string_view description) {
  if (name.empty()) return false;
  const CCoreLockGuard guard(m_lock);
  CCentralServerGroup* group = FindByIdLocked(id);
  if (group == nullptr) return false;
  // The group may keep its own name, so that only the description changes.
  const CCentralServerGroup* holder = FindByNameLocked(name);
  if (holder != nullptr && holder != group) return false;
  m_byName.RemoveByText(CoreStringFromUtf8(group->name), true);
  // The object is changed only after the map took the new name. Until then group->name is still
  // the old key and can be put back.
  if (!m_byName.AddByText(CoreStringFromUtf8(name), group, true)) {
    (void)m_byName.AddByText(CoreStringFromUtf8(group->name), group, true);
    return false;
  }
  group->name.assign(name);
  group->description.assign(description);
  return true;
}

// Returns false if the group was missing at the start or went away while its members were being
// disconnected.
bool CCentralServerGroupManager::DeleteGroup(int32_t id) {
  std::vector<CentralServerUserSession> sessions;
  {
    const CCoreLockGuard guard(m_lock);
    if (FindByIdLocked(id) == nullptr) return false;
    if (m_users != nullptr) sessions = m_users->CollectLoggedInMembers(id);
  }
  // Disconnecting waits for each connection point server: no lock may be
  // held meanwhile.
  if (m_users != nullptr) m_users->DisconnectSessions(sessions);
  const CCoreLockGuard guard(m_lock);
  CCentralServerGroup* group = FindByIdLocked(id);
  if (group == nullptr) return false;
  // Runs while the group is still in the maps, and with the sessions collected before the lock was
  // released.
  if (m_users != nullptr) m_users->ReleaseMembers(id, sessions);
  m_byName.RemoveByText(CoreStringFromUtf8(group->name), true);
  m_byId.Remove(id);
  delete group;
  return true;
}

// Replaces the flags and the rights together and saves the list. Without a block the group's
// rights are cleared.
bool CCentralServerGroupManager::SetGroupRights(int32_t id, const std::array<uint8_t, kGroupFlagCount>& flags,
                                                bool hasBlock, const uint8_t* block, int32_t length) {
  // The block is checked whole before anything changes.
  CCentralServerGroup scratch;
  // Tried on a throwaway group, so that a malformed block is turned down before a member is
  // disconnected.
  if (hasBlock && length > 0 && !scratch.SetPackedRights(block, length)) return false;
  std::vector<CentralServerUserSession> sessions;
  {
    const CCoreLockGuard guard(m_lock);
    if (FindByIdLocked(id) == nullptr) return false;
    if (m_users != nullptr) sessions = m_users->CollectLoggedInMembers(id);
  }
  // Their rights travel with the log-in: a member logs in again to get the
  // new ones. Disconnecting waits for each connection point server.
  if (m_users != nullptr) {
    m_users->DisconnectSessions(sessions);
    m_users->LogOutSessions(sessions);
  }
  const CCoreLockGuard guard(m_lock);
  // The group may have been deleted while the lock was free, so the earlier lookup no longer
  // counts.
  CCentralServerGroup* group = FindByIdLocked(id);
  if (group == nullptr) return false;
  group->flags = flags;
  if (!hasBlock) {
    group->GetRights().Clear();
  } else if (length <= 0 || !group->SetPackedRights(block, length)) {
    return false;
  }
  return SaveLocked();
}

// Carries the level the user's group has on origins[i] over to derived[i]. With origins 10 and 11
// at levels 1 and 0, and derived 20 and 21, only 20 gets a level, which is 1. Returns false when
// there was nothing to carry over.
bool CCentralServerGroupManager::TransferWorkspaceRights(int64_t databaseId, int64_t userId,
                                                         const std::vector<int64_t>& origins,
                                                         const std::vector<int64_t>& derived) {
  if (origins.size() != derived.size() || m_users == nullptr) return false;
  std::vector<int64_t> noted;
  std::vector<int32_t> levels;
  {
    const CCoreLockGuard guard(m_lock);
    int32_t groupId = -1;
    {
      // Held just long enough to copy the group id, as the user pointer must not be used without
      // it.
      const CCoreLockGuard usersGuard(m_users->GetLock());
      const CCentralServerUser* user = m_users->FindById(userId);
      if (user != nullptr) groupId = user->groupId;
    }
    // Without such a user the id is still -1. Groups never have a negative id, so nothing is found
    // and the loop does not run.
    CCentralServerGroup* group = FindByIdLocked(groupId);
    for (size_t i = 0; group != nullptr && i < origins.size(); ++i) {
      const int32_t level = group->GetRights().GetProjectRights(databaseId, origins[i]);
      if (level == 0) continue;
      noted.push_back(derived[i]);
      levels.push_back(level);
    }
  }
  // Clears the derived projects in all groups, even when no level was noted. It comes after the
  // levels were read, so a project in both lists does not lose its level first.
  RemoveProjects(databaseId, derived);
  return !noted.empty() && SetProjectRightsForUser(databaseId, userId, noted, levels);
}

int32_t CCentralServerGroupManager::CountMembers(int32_t id) const {
  const CCoreLockGuard guard(m_lock);
  return m_users == nullptr ? 0 : m_users->CountMembers(id);
}

// Rights belong to groups, so the change applies to every member of the user's group. False can
// also mean that all levels were already as asked.
bool CCentralServerGroupManager::SetProjectRightsForUser(int64_t databaseId, int64_t userId,
                                                         const std::vector<int64_t>& projects,
                                                         const std::vector<int32_t>& rights) {
  if (databaseId == -1 || projects.empty() || projects.size() != rights.size() || m_users == nullptr) {
    return false;
  }
  const CCoreLockGuard guard(m_lock);
  int32_t groupId = -1;
  {
    const CCoreLockGuard usersGuard(m_users->GetLock());
    const CCentralServerUser* user = m_users->FindById(userId);
    if (user == nullptr) return false;
    groupId = user->groupId;
  }
  CCentralServerGroup* group = FindByIdLocked(groupId);
  if (group == nullptr) return false;
  bool changed = false;
  for (size_t i = 0; i < projects.size(); ++i) {
    // The call stands left of the || so that it still runs for the remaining projects once one has
    // changed. RemoveProjects does the same.
    changed = group->GetRights().SetProjectRights(databaseId, projects[i], rights[i]) || changed;
  }
  return changed && SaveLocked();
}

bool CCentralServerGroupManager::RemoveProjects(int64_t databaseId, const std::vector<int64_t>& projects) {
  if (databaseId == -1) return false;
  const CCoreLockGuard guard(m_lock);
  bool removed = false;
  for (void* p = m_byId.IterFirst(); p != nullptr; p = m_byId.IterNext()) {
    auto* group = static_cast<CCentralServerGroup*>(p);
    // Passing over groups without rights saves GetRights from building a manager for them.
    if (group->GetDatabaseCount() == 0) continue;
    for (const int64_t project : projects) removed = group->GetRights().RemoveProject(databaseId, project) || removed;
  }
  m_byId.IterEnd();
  // Saved once after all groups are done. The result tells whether something was removed, not
  // whether the file was written.
  if (removed) (void)SaveLocked();
  return removed;
}

// An unknown group answers 3, the level that stands for no rights. For a known one the first query
// may turn the packed bytes into a rights manager, which is why even this reading method needs the
// lock.
int32_t CCentralServerGroupManager::GetProjectRights(int32_t id, int64_t databaseId, int64_t projectId) const {
  const CCoreLockGuard guard(m_lock);
  CCentralServerGroup* group = FindByIdLocked(id);
  return group == nullptr ? 3 : group->GetRights().GetProjectRights(databaseId, projectId);
}

// Tells a missing group, false, from one that has no rights, true with an empty vector.
bool CCentralServerGroupManager::GetPackedRights(int32_t id, std::vector<uint8_t>* rights) const {
  rights->clear();
  const CCoreLockGuard guard(m_lock);
  const CCentralServerGroup* group = FindByIdLocked(id);
  if (group == nullptr) return false;
  group->GetPackedRights(rights);
  return true;
}

int32_t CCentralServerGroupManager::GetNextId() const {
  const CCoreLockGuard guard(m_lock);
  return m_nextId;
}

int32_t CCentralServerGroupManager::GetGroupCount() const {
  const CCoreLockGuard guard(m_lock);
  return m_byId.GetCount();
}
