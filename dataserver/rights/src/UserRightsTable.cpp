/*
 * Copies a locked rights matrix into two open-addressing hash tables whose lookups take no lock.
 * Build gathers the entries into plain vectors while holding the locks, then sizes and fills the
 * tables after releasing them. A lookup probes onward from the hashed slot until it meets the key
 * or an empty slot; the latter means the key is unlisted and so has full rights. The copy keeps
 * the matrix's change count, by which a holder can tell that it is out of date.
 */
#include "dataserver/rights/UserRightsTable.h"

#include <new>

#include "dataserver/rights/UserRightsManager.h"

namespace {

// Each step can be undone (xor with a right shift, multiplication by an odd number), so two
// different inputs never share a 64-bit result; collisions arise only once a mask cuts it down.
uint64_t Mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDULL;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ULL;
  x ^= x >> 33;
  return x;
}

uint64_t HashDatabase(int64_t databaseId) { return Mix(static_cast<uint64_t>(databaseId)); }

uint64_t HashProject(int64_t databaseId, int64_t projectId) {
  // Unsigned arithmetic wraps, so negative ids are fine. Two pairs may still give the same sum,
  // which is why the probes compare both ids.
  return Mix(static_cast<uint64_t>(projectId) + static_cast<uint64_t>(databaseId) * 0x9E3779B97F4A7C15ULL);
}

// The slot count for count entries: a power of two, at least 2 x count.
uint64_t SlotCountFor(size_t count) {
  // At least one slot stays empty even for 0 entries (2 slots); 3 entries get 8.
  uint64_t slots = 2;
  while (slots < 2 * static_cast<uint64_t>(count)) slots *= 2;
  return slots;
}

}  // namespace

std::unique_ptr<const CUserRightsTable> CUserRightsTable::Build(const CUserRightsManager& matrix) {
  std::unique_ptr<CUserRightsTable> table(new (std::nothrow) CUserRightsTable);
  if (table == nullptr) return nullptr;
  try {
    std::vector<SDatabaseSlot> databases;
    std::vector<SProjectSlot> projects;
    {
      CCoreLockGuard guard(matrix.m_lock);
      // Taken before the entries are read: a change made meanwhile through
      // an entry leaves the copy with an older count than its content,
      // never a newer one, so the copy is then merely out of date.
      table->m_changeCount = matrix.m_changeCount.load(std::memory_order_acquire);
      for (void* p = matrix.m_databases.IterFirst(); p != nullptr; p = matrix.m_databases.IterNext()) {
        const auto* database = static_cast<const CUserRightsManagerDatabase*>(p);
        // Lock order is matrix first, then database entry; taking them the other way round
        // elsewhere could deadlock.
        CCoreLockGuard entryGuard(database->m_lock);
        databases.push_back(SDatabaseSlot{database->m_databaseId, database->m_rights});
        for (void* q = database->m_projects.IterFirst(); q != nullptr; q = database->m_projects.IterNext()) {
          const auto* project = static_cast<const CUserRightsManagerProject*>(q);
          projects.push_back(SProjectSlot{database->m_databaseId, project->GetProjectId(), project->GetRights()});
        }
        database->m_projects.IterEnd();
      }
      matrix.m_databases.IterEnd();
    }
    const uint64_t databaseSlots = SlotCountFor(databases.size());
    const uint64_t projectSlots = SlotCountFor(projects.size());
    table->m_databases.resize(databaseSlots);
    table->m_projects.resize(projectSlots);
    // With a power of two, slots - 1 masks a hash into range: 8 slots give mask 7. The Add calls
    // below need it set.
    table->m_databaseMask = databaseSlots - 1;
    table->m_projectMask = projectSlots - 1;
    for (const SDatabaseSlot& database : databases) table->AddDatabase(database.databaseId, database.rights);
    for (const SProjectSlot& project : projects) {
      table->AddProject(project.databaseId, project.projectId, project.rights);
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return table;
}

// A key met twice takes the later level, as the matrix's maps answer with
// their newest entry.
void CUserRightsTable::AddDatabase(int64_t databaseId, int32_t rights) {
  for (uint64_t i = HashDatabase(databaseId) & m_databaseMask;; i = (i + 1) & m_databaseMask) {
    SDatabaseSlot& slot = m_databases[i];
    // The level marks a free slot, not the id, since every id, 0 included, can be a real key.
    if (slot.rights == kEmptySlot || slot.databaseId == databaseId) {
      slot = SDatabaseSlot{databaseId, rights};
      return;
    }
  }
}

void CUserRightsTable::AddProject(int64_t databaseId, int64_t projectId, int32_t rights) {
  for (uint64_t i = HashProject(databaseId, projectId) & m_projectMask;; i = (i + 1) & m_projectMask) {
    SProjectSlot& slot = m_projects[i];
    if (slot.rights == kEmptySlot || (slot.projectId == projectId && slot.databaseId == databaseId)) {
      slot = SProjectSlot{databaseId, projectId, rights};
      return;
    }
  }
}

int32_t CUserRightsTable::GetDatabaseRights(int64_t databaseId) const {
  const SDatabaseSlot* slots = m_databases.data();
  for (uint64_t i = HashDatabase(databaseId) & m_databaseMask;; i = (i + 1) & m_databaseMask) {
    // Tested before the id, so that the id left in a free slot is never taken for a listed one.
    if (slots[i].rights == kEmptySlot) return kRightsFull;
    if (slots[i].databaseId == databaseId) return slots[i].rights;
  }
}

int32_t CUserRightsTable::GetProjectRights(int64_t databaseId, int64_t projectId) const {
  const SProjectSlot* slots = m_projects.data();
  for (uint64_t i = HashProject(databaseId, projectId) & m_projectMask;; i = (i + 1) & m_projectMask) {
    if (slots[i].rights == kEmptySlot) return kRightsFull;
    if (slots[i].projectId == projectId && slots[i].databaseId == databaseId) return slots[i].rights;
  }
}
