/*
 * Keeps the rights matrix as a map from database id to an owned entry and converts it to and from
 * packed bytes. Public operations take m_lock once and then work through the Locked helpers, which
 * expect it to be held; level and project work is passed on to the database entry, which takes its
 * own lock second. Load clears the map and rebuilds it through the same add and set calls that
 * single edits use, so clamping and change counting apply there too. Pack sizes the whole matrix
 * first and then lets each entry write itself into one buffer.
 */
#include "dataserver/rights/UserRightsManager.h"

#include <algorithm>
#include <limits>
#include <new>

#include "foundation/OptionsPayloadReader.h"
#include "foundation/OptionsPayloadWriter.h"

namespace {

constexpr int32_t kRightsMapBucketCount = 109;

}  // namespace

CUserRightsManager::CUserRightsManager() {
  CCoreLockGuard guard(m_lock);
  // Cannot fail on a map that holds nothing yet.
  m_databases.SetBucketCount(kRightsMapBucketCount);
}

CUserRightsManager::~CUserRightsManager() = default;

CUserRightsManagerDatabase* CUserRightsManager::FindDatabaseLocked(int64_t databaseId) const {
  return static_cast<CUserRightsManagerDatabase*>(m_databases.Lookup(databaseId));
}

// Returns the existing entry untouched, so a repeated id never makes a second one. A new entry
// gets the address of m_changeCount, through which its later changes are counted on the matrix.
CUserRightsManagerDatabase* CUserRightsManager::GetOrAddDatabaseLocked(int64_t databaseId) {
  if (CUserRightsManagerDatabase* found = FindDatabaseLocked(databaseId)) return found;
  std::unique_ptr<CUserRightsManagerDatabase> database(
      new (std::nothrow) CUserRightsManagerDatabase(databaseId, &m_changeCount));
  // Taken before the move below, which leaves database empty.
  CUserRightsManagerDatabase* added = database.get();
  if (added == nullptr || !m_databases.AddOwned(databaseId, std::move(database))) return nullptr;
  // Counted only after the entry is in the map, with release order to pair with the acquire load
  // in GetChangeCount: whoever sees the new count also sees the addition.
  m_changeCount.fetch_add(1, std::memory_order_release);
  return added;
}

// An already empty matrix is no change, so the count stays and copies taken from it remain
// current.
bool CUserRightsManager::ClearLocked() {
  if (m_databases.GetCount() == 0) return false;
  m_databases.RemoveAll();
  m_changeCount.fetch_add(1, std::memory_order_release);
  return true;
}

bool CUserRightsManager::Load(const uint8_t* bytes, int32_t length) {
  CCoreLockGuard guard(m_lock);
  // Comes before the argument check, so a call with null or no bytes still empties the matrix,
  // after which every look-up answers full.
  ClearLocked();
  if (bytes == nullptr || length <= 0) return false;
  COptionsPayloadReader reader(bytes, length);
  // Turns false for a flaw that does not stop the reading: a negative or too large project count,
  // or a level outside 0..3. The rest is still loaded, and the caller learns of the flaw only from
  // the result.
  bool whole = true;
  // A record is read only when all 16 of its bytes remain, so none of the
  // reads below can fail.
  while (reader.GetRemaining() >= kPackedRightsRecordSize) {
    int64_t databaseId = 0;
    int32_t projectCount = 0;
    int32_t databaseRights = 0;
    (void)reader.ReadInt64(&databaseId);
    (void)reader.ReadInt32(&projectCount);
    (void)reader.ReadInt32(&databaseRights);
    // A database id met again gives the same entry: its level is overwritten by the later head,
    // while the projects read earlier stay and the new ones join them.
    CUserRightsManagerDatabase* database = GetOrAddDatabaseLocked(databaseId);
    if (database == nullptr) return false;
    database->SetRights(databaseRights);
    if (projectCount < 0) whole = false;
    // No more than the bytes can hold, whatever the head says.
    const int64_t held = std::min<int64_t>(projectCount, reader.GetRemaining() / kPackedRightsRecordSize);
    // The result is ignored because the reservation only groups the entries in memory; without it
    // SetProjectRights makes them one at a time.
    if (held > 0) (void)database->ReserveProjects(static_cast<int32_t>(held));
    // Example: 40 bytes whose head announces 3 projects leave 24 after the head, so held is 1. The
    // first record is read, the 8 bytes left are too few for a second, whole becomes false and the
    // loop ends with one project kept. A negative count skips the loop.
    for (int32_t i = 0; i < projectCount; ++i) {
      if (reader.GetRemaining() < kPackedRightsRecordSize) {
        whole = false;
        break;
      }
      int64_t projectId = 0;
      int32_t projectRights = 0;
      (void)reader.ReadInt64(&projectId);
      (void)reader.ReadInt32(&projectRights);
      (void)reader.Skip(4);
      if (!database->SetProjectRights(projectId, projectRights)) return false;
      // The entry has already stored such a level as 3; a level of 7 therefore denies access and
      // also makes Load return false.
      if (ToRightsLevel(projectRights) != projectRights) whole = false;
    }
    if (ToRightsLevel(databaseRights) != databaseRights) whole = false;
  }
  // AtEnd catches a tail of 1 to 15 bytes, which the outer loop leaves unread.
  return whole && reader.AtEnd();
}

// Two databases with 2 and 0 projects give 48 + 16 = 64 bytes. The walk moves the map's own
// cursor, so the lock must be held throughout, even though the method is const.
int64_t CUserRightsManager::GetPackedSizeLocked() const {
  int64_t size = 0;
  for (void* p = m_databases.IterFirst(); p != nullptr; p = m_databases.IterNext()) {
    size += static_cast<const CUserRightsManagerDatabase*>(p)->GetPackedSize();
  }
  m_databases.IterEnd();
  return size;
}

int64_t CUserRightsManager::GetPackedSize() const {
  CCoreLockGuard guard(m_lock);
  return GetPackedSizeLocked();
}

bool CUserRightsManager::Pack(std::unique_ptr<uint8_t[]>* buffer, int32_t* length) const {
  buffer->reset();
  *length = 0;
  CCoreLockGuard guard(m_lock);
  const int64_t size = GetPackedSizeLocked();
  // An empty matrix has size 0 and ends here. Sizes are multiples of 16, so the largest that
  // passes is 2147483632.
  if (size <= 0 || size > std::numeric_limits<int32_t>::max()) return false;
  std::unique_ptr<uint8_t[]> packed(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
  if (packed == nullptr) return false;
  COptionsPayloadWriter writer(packed.get(), size);
  bool written = true;
  for (void* p = m_databases.IterFirst(); p != nullptr && written; p = m_databases.IterNext()) {
    written = static_cast<const CUserRightsManagerDatabase*>(p)->Pack(&writer);
  }
  // Also reached when a failed write stops the loop early, so the walk is closed either way.
  m_databases.IterEnd();
  // A database entry changed through a borrowed pointer between the sizing
  // and the writing would leave the form short or cut.
  if (!written || writer.GetPosition() != size) return false;
  *buffer = std::move(packed);
  *length = static_cast<int32_t>(size);
  return true;
}

bool CUserRightsManager::Clear() {
  CCoreLockGuard guard(m_lock);
  return ClearLocked();
}

CUserRightsManagerDatabase* CUserRightsManager::FindDatabase(int64_t databaseId) const {
  CCoreLockGuard guard(m_lock);
  return FindDatabaseLocked(databaseId);
}

CUserRightsManagerDatabase* CUserRightsManager::GetOrAddDatabase(int64_t databaseId) {
  CCoreLockGuard guard(m_lock);
  return GetOrAddDatabaseLocked(databaseId);
}

int32_t CUserRightsManager::GetDatabaseCount() const {
  CCoreLockGuard guard(m_lock);
  return m_databases.GetCount();
}

bool CUserRightsManager::HasDatabases() const { return GetDatabaseCount() > 0; }

int32_t CUserRightsManager::GetDatabaseRights(int64_t databaseId) const {
  CCoreLockGuard guard(m_lock);
  const CUserRightsManagerDatabase* database = FindDatabaseLocked(databaseId);
  return database != nullptr ? database->GetRights() : kRightsFull;
}

bool CUserRightsManager::SetDatabaseRights(int64_t databaseId, int32_t rights) {
  CCoreLockGuard guard(m_lock);
  CUserRightsManagerDatabase* database = GetOrAddDatabaseLocked(databaseId);
  if (database == nullptr) return false;
  database->SetRights(rights);
  return true;
}

// The entry stays listed and still packs as a 16-byte head. The result speaks of projects only: a
// database that had just a level of its own is reset to 0 too, yet gives false.
bool CUserRightsManager::ResetDatabaseRights(int64_t databaseId) {
  CCoreLockGuard guard(m_lock);
  CUserRightsManagerDatabase* database = FindDatabaseLocked(databaseId);
  if (database == nullptr) return false;
  const bool hadProjects = database->RemoveAllProjects();
  database->SetRights(kRightsFull);
  return hadProjects;
}

int32_t CUserRightsManager::GetProjectRights(int64_t databaseId, int64_t projectId) const {
  CCoreLockGuard guard(m_lock);
  const CUserRightsManagerDatabase* database = FindDatabaseLocked(databaseId);
  return database != nullptr ? database->GetProjectRights(projectId) : kRightsFull;
}

// A database listed by this call starts at level 0, and it stays listed even if the project entry
// then cannot be made.
bool CUserRightsManager::SetProjectRights(int64_t databaseId, int64_t projectId, int32_t rights) {
  CCoreLockGuard guard(m_lock);
  CUserRightsManagerDatabase* database = GetOrAddDatabaseLocked(databaseId);
  return database != nullptr && database->SetProjectRights(projectId, rights);
}

bool CUserRightsManager::RemoveProject(int64_t databaseId, int64_t projectId) {
  CCoreLockGuard guard(m_lock);
  CUserRightsManagerDatabase* database = FindDatabaseLocked(databaseId);
  return database != nullptr && database->RemoveProject(projectId);
}
