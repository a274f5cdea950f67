/*
 * Keeps the numbered version data files and passes reads, appends and removals to the right one.
 * Each number has an entry in m_entries, which owns it; the contents calls fetch it through Use,
 * which also stamps its last use. The files report back through their entries: opening one puts it
 * on m_openList, where the least recently used file is closed to make room, and writing to one
 * puts its number on m_unflushed until FlushFilesToDisk succeeds. m_lock guards the open list, not
 * the other lists.
 */
#include "storage/CoreDBVersionController.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "stores/StoragePaths.h"
#include "foundation/PathHelpers.h"
#include "platform/File.h"

namespace {

// The maps hand values back untyped; the values in m_entries and m_openList are both entries.
CCoreDBVersionControllerEntry* AsEntry(void* value) { return static_cast<CCoreDBVersionControllerEntry*>(value); }

}  // namespace

CCoreDBVersionController::CCoreDBVersionController(CCoreDBVersionDataOwner* database) : m_database(database) {
  CCoreLockGuard guard(m_lock);
  // Without buckets the map refuses every add, and no file stays listed.
  m_openList.SetBucketCount(kOpenListBuckets);
}

// Closing a file calls back into LeaveOpenList, so the entries must go while the lock and the open
// list still exist.
CCoreDBVersionController::~CCoreDBVersionController() { DeleteAllEntries(); }

// Number 7 gives FileData/Version_000000007.dat under the database folder. Nine digits is a
// minimum width, so a ten-digit number is written whole. On failure the path stays empty.
bool CCoreDBVersionController::GetVersionDataFileName(int32_t fileNumber, CCoreString* path) const {
  *path = "";
  if (m_database == nullptr || fileNumber < 0) {
    return false;
  }
  CCoreString folder = m_database->GetDatabaseFolder();
  if (folder.IsEmpty()) {
    return false;
  }
  AddTrailingPathSeparator(folder);
  CCoreString name;
  if (!name.Format("FileData/Version_%09d.dat", fileNumber)) {
    return false;
  }
  *path = folder + name;
  return true;
}

// Searches upwards from m_nextFileNumber and returns -1 when no path can be built or the numbers
// run out.
int32_t CCoreDBVersionController::FindFreeFileNumber() {
  if (m_database == nullptr) {
    return 0;
  }
  int32_t number = m_nextFileNumber < 0 ? 0 : m_nextFileNumber;
  for (;;) {
    CCoreString path;
    if (!GetVersionDataFileName(number, &path)) {
      return -1;
    }
    // A filed number whose file is not yet created is as taken as a file
    // that exists but does not open.
    if (FindEntry(number) == nullptr && !PlatformFileExists(StoragePathText(path))) {
      return number;
    }
    // Tested before the increment, which would overflow.
    if (number == std::numeric_limits<int32_t>::max()) {
      return -1;
    }
    ++number;
    // Remembered so that the next search does not test the taken numbers again.
    m_nextFileNumber = number;
  }
}

int32_t CCoreDBVersionController::CreateEntry() {
  if (m_database == nullptr) {
    return -1;
  }
  const int32_t number = FindFreeFileNumber();
  // The largest number is refused because number + 1 is stored below.
  if (number < 0 || number == std::numeric_limits<int32_t>::max()) {
    return -1;
  }
  auto owned = std::make_unique<CCoreDBVersionControllerEntry>(number);
  CCoreDBVersionControllerEntry* entry = owned.get();
  entry->Link(this, m_database);
  if (!m_entries.AddOwned(number, std::move(owned))) {
    return -1;
  }
  m_nextFileNumber = number + 1;
  if (!m_database->AddVersionControllerRecords(*entry)) {
    // Without its database records the entry must not stay filed. m_nextFileNumber has already
    // moved past this number.
    m_entries.Remove(number);
    return -1;
  }
  return number;
}

// Takes over an entry made elsewhere and adds no database record for it. A refused entry is
// destroyed with the argument.
bool CCoreDBVersionController::AttachEntry(std::unique_ptr<CCoreDBVersionControllerEntry> entry) {
  if (entry == nullptr || entry->GetFileNumber() < 0 || FindEntry(entry->GetFileNumber()) != nullptr) {
    return false;
  }
  entry->Link(this, m_database);
  // Read before the move, since the order in which call arguments are evaluated is not fixed.
  const int32_t number = entry->GetFileNumber();
  return m_entries.AddOwned(number, std::move(entry));
}

// The file is closed before it is removed from disk, and the entry leaves the map last because the
// database call still needs it. The result does not depend on whether the disk file could be
// removed.
bool CCoreDBVersionController::DeleteEntry(int32_t fileNumber) {
  CCoreDBVersionControllerEntry* entry = FindEntry(fileNumber);
  if (entry == nullptr) {
    return false;
  }
  entry->GetFile().Close();
  ForgetWindowed(fileNumber);
  CCoreString path;
  if (GetVersionDataFileName(fileNumber, &path)) {
    (void)PlatformRemoveFile(StoragePathText(path));
  }
  if (m_database != nullptr) {
    m_database->MarkVersionControllerRecordDeleted(*entry);
  }
  m_entries.Remove(fileNumber);
  return true;
}

// Drops the entries from memory only; the files on disk and the database records stay.
void CCoreDBVersionController::DeleteAllEntries() {
  for (void* value = m_entries.IterFirst(); value != nullptr; value = m_entries.IterNext()) {
    // Closing changes the open list but not m_entries, so the iteration can go on.
    AsEntry(value)->GetFile().Close();
  }
  m_entries.IterEnd();
  m_entries.RemoveAll();
  m_windowed.clear();
  m_unflushed.clear();
  CCoreLockGuard guard(m_lock);
  m_openList.RemoveAll();
}

CCoreDBVersionControllerEntry* CCoreDBVersionController::FindEntry(int32_t fileNumber) const {
  return AsEntry(m_entries.Lookup(fileNumber));
}

// The time set here is what CloseLeastRecentlyUsed compares, so contents calls go through this and
// not through FindEntry.
CCoreDBVersionControllerEntry* CCoreDBVersionController::Use(int32_t fileNumber) {
  CCoreDBVersionControllerEntry* entry = FindEntry(fileNumber);
  if (entry != nullptr) {
    entry->SetLastUse(PlatformGetClock().GetSystemFileTime());
  }
  return entry;
}

int32_t CCoreDBVersionController::AppendContents(int32_t fileNumber, const void* contents, int32_t length) {
  CCoreDBVersionControllerEntry* entry = Use(fileNumber);
  if (entry == nullptr || contents == nullptr || length <= 0) {
    return -1;
  }
  // Passing the free id lets the file assign its own next id, which is returned, or -1 on failure.
  return entry->GetFile().AppendEntry(contents, length, kCoreDBVersionDataFreeId);
}

// On entry *length is the room in buffer, on return the bytes read, or 0 on failure.
bool CCoreDBVersionController::ReadContents(int32_t fileNumber, int32_t entryId, void* buffer, int32_t* length) {
  CCoreDBVersionControllerEntry* entry = Use(fileNumber);
  if (entry == nullptr) {
    *length = 0;
    return false;
  }
  WindowForReading(entry);
  return entry->GetFile().ReadEntry(buffer, length, entryId);
}

int32_t CCoreDBVersionController::GetContentsLength(int32_t fileNumber, int32_t entryId) {
  CCoreDBVersionControllerEntry* entry = Use(fileNumber);
  // FindEntry searches only the table in memory, so the file has to be opened first.
  if (entry == nullptr || !entry->GetFile().EnsureOpen()) {
    return -1;
  }
  const CCoreDBVersionDataEntry* found = entry->GetFile().FindEntry(entryId);
  return found != nullptr && found->IsLive() ? found->length : -1;
}

// A value of zero or less for either argument turns windows off. Files already windowed get the
// new setting at once, and the list is cleared only after the loop has reached them.
void CCoreDBVersionController::SetReadWindows(int64_t windowBytes, int32_t windowCount) {
  const bool on = windowBytes > 0 && windowCount > 0;
  m_windowBytes = on ? windowBytes : 0;
  m_windowCount = on ? windowCount : 0;
  for (const int32_t number : m_windowed) {
    CCoreDBVersionControllerEntry* entry = FindEntry(number);
    if (entry != nullptr) {
      entry->GetFile().SetReadWindows(m_windowBytes, m_windowCount);
    }
  }
  if (!on) {
    m_windowed.clear();
  }
}

// m_windowed runs from the least to the most recently read file and holds at most kWindowedFiles
// numbers.
void CCoreDBVersionController::WindowForReading(CCoreDBVersionControllerEntry* entry) {
  if (m_windowBytes <= 0) {
    return;
  }
  const int32_t number = entry->GetFileNumber();
  if (!m_windowed.empty() && m_windowed.back() == number) {
    return;
  }
  const auto found = std::find(m_windowed.begin(), m_windowed.end(), number);
  if (found != m_windowed.end()) {
    // Moves the number to the back and keeps the order of the rest: reading 5 turns 3, 5, 8 into
    // 3, 8, 5.
    std::rotate(found, found + 1, m_windowed.end());
    return;
  }
  if (m_windowed.size() >= kWindowedFiles) {
    // The file at the front has gone unread longest and gives up its windows to the new one.
    CCoreDBVersionControllerEntry* oldest = FindEntry(m_windowed.front());
    if (oldest != nullptr) {
      oldest->GetFile().SetReadWindows(0, 0);
    }
    m_windowed.erase(m_windowed.begin());
  }
  entry->GetFile().SetReadWindows(m_windowBytes, m_windowCount);
  m_windowed.push_back(number);
}

void CCoreDBVersionController::ForgetWindowed(int32_t fileNumber) {
  m_windowed.erase(std::remove(m_windowed.begin(), m_windowed.end(), fileNumber), m_windowed.end());
}

bool CCoreDBVersionController::RemoveContents(int32_t fileNumber, int32_t entryId) {
  CCoreDBVersionControllerEntry* entry = Use(fileNumber);
  return entry != nullptr && entry->GetFile().RemoveEntry(entryId);
}

// Also returns false when there was nothing to remove, so false need not mean an error.
bool CCoreDBVersionController::RegenerateFile(int32_t fileNumber) {
  CCoreDBVersionControllerEntry* entry = Use(fileNumber);
  if (entry == nullptr) {
    return false;
  }
  CCoreDBVersionDataFile& file = entry->GetFile();
  // A file with nothing removed is not rewritten; closing it would only
  // make the next read of its contents load its table again.
  if (file.EnsureOpen() && !file.HasRemovedEntries()) {
    return false;
  }
  return file.Regenerate();
}

// An entry alone is not enough, since its file is created on the first append.
bool CCoreDBVersionController::FileExists(int32_t fileNumber) const {
  CCoreString path;
  return FindEntry(fileNumber) != nullptr && GetVersionDataFileName(fileNumber, &path) &&
         PlatformFileExists(StoragePathText(path));
}

// --- durability -------------------------------------------------------------------

void CCoreDBVersionController::NoteUnflushedFile(int32_t fileNumber) {
  // A file flushed on its own (a removal) and written again is noted again.
  if (std::find(m_unflushed.begin(), m_unflushed.end(), fileNumber) == m_unflushed.end()) {
    m_unflushed.push_back(fileNumber);
  }
}

// Flushes in list order and stops at the first failure; that file and the ones after it stay
// listed for the next call.
bool CCoreDBVersionController::FlushFilesToDisk(bool everyFile) {
  if (everyFile) {
    m_unflushed.clear();
    for (void* value = m_entries.IterFirst(); value != nullptr; value = m_entries.IterNext()) {
      m_unflushed.push_back(AsEntry(value)->GetFileNumber());
    }
    m_entries.IterEnd();
  }
  size_t done = 0;
  bool flushed = true;
  for (; done < m_unflushed.size() && flushed; ++done) {
    CCoreDBVersionControllerEntry* entry = FindEntry(m_unflushed[done]);
    // A number whose entry has been deleted counts as flushed and drops off the list.
    flushed = entry == nullptr || entry->GetFile().FlushToDisk(everyFile);
  }
  if (!flushed) {
    // The loop counts the failed file too. If the second of three fails, done is 2 and goes back
    // to 1, so only the first is erased.
    --done;
  }
  m_unflushed.erase(m_unflushed.begin(), m_unflushed.begin() + static_cast<std::ptrdiff_t>(done));
  return flushed;
}

// --- the open list -----------------------------------------------------------------

void CCoreDBVersionController::MarkOpen(CCoreDBVersionControllerEntry* entry) {
  CCoreLockGuard guard(m_lock);
  const int32_t number = entry->GetFileNumber();
  if (m_openList.Lookup(number) != nullptr) {
    return;
  }
  // Room is made before the new entry is added, so it cannot be picked for closing itself. The
  // loop also ends when there is nothing left to close.
  while (m_openList.GetCount() >= kMaxOpenFiles && CloseLeastRecentlyUsed()) {
  }
  (void)m_openList.Add(number, entry);
}

void CCoreDBVersionController::LeaveOpenList(CCoreDBVersionControllerEntry* entry) {
  CCoreLockGuard guard(m_lock);
  // Compares the entry and not just the number, so that another entry with the same number is not
  // taken off.
  if (m_openList.Lookup(entry->GetFileNumber()) == entry) {
    m_openList.Remove(entry->GetFileNumber());
  }
}

bool CCoreDBVersionController::CloseLeastRecentlyUsed() {
  CCoreLockGuard guard(m_lock);
  CCoreDBVersionControllerEntry* oldest = nullptr;
  for (void* value = m_openList.IterFirst(); value != nullptr; value = m_openList.IterNext()) {
    // On equal times the entry met first is kept.
    if (oldest == nullptr || AsEntry(value)->GetLastUse() < oldest->GetLastUse()) {
      oldest = AsEntry(value);
    }
  }
  m_openList.IterEnd();
  if (oldest == nullptr) {
    return false;
  }
  m_openList.Remove(oldest->GetFileNumber());
  // Closing takes the file off the list too (the lock is re-entrant).
  oldest->GetFile().Close();
  return true;
}

int32_t CCoreDBVersionController::GetOpenFileCount() const {
  CCoreLockGuard guard(m_lock);
  return m_openList.GetCount();
}
