/*
 * Stores blocks of contents under integer ids in one file: fixed header fields, a table of
 * entries, then the contents records, each led by its length. While the file is open, m_header,
 * m_table, m_slotsById and m_end mirror it in memory; opening fills them and Close empties them.
 * An append writes the record at m_end before it touches the header and table, while a removal
 * just flags the entry in its slot. Growing the table and reclaiming removed space both go through
 * RewriteInto, which builds a second file to take the place of the first. When an append or
 * removal fails while writing, the file is closed, so that the next EnsureOpen takes its state
 * from disk again.
 */
#include "storage/CoreDBVersionDataFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

#include "LittleEndian.h"
#include "StoragePaths.h"
#include "StoreFileReplacement.h"
#include "foundation/PathHelpers.h"
#include "storage/CoreDBVersionControllerEntry.h"

namespace {

// Contents records up to this size go out in one write with their length.
constexpr size_t kSingleWriteRecordSize = size_t{64} << 10;
// Neighbouring records are copied in reads and writes of up to this size.
constexpr size_t kCopyBufferSize = size_t{4} << 20;

constexpr int64_t kRecordPrefixSize = static_cast<int64_t>(kCoreDBVersionDataRecordPrefixSize);

// Places a rewrite's temporary file in the folder of the file it is to replace, under the same
// title with another extension.
CCoreString SiblingPath(const CCoreString& path, const char* extension) {
  CCoreString sibling = GetParentFolder(path);
  sibling += GetFileTitle(path);
  sibling += extension;
  return sibling;
}

// The overflow capacity that holds count entries when the table grows by
// whole steps from none.
int32_t CapacityFor(int64_t count) {
  const int64_t beyond = count - kCoreDBVersionDataHeaderEntries;
  if (beyond <= 0) {
    return 0;
  }
  // Rounds up to whole growth steps: one entry beyond the header's own slots gives one step, a
  // full step still gives one, and one entry more gives two.
  return static_cast<int32_t>((beyond + kCoreDBVersionDataTableGrowth - 1) / kCoreDBVersionDataTableGrowth *
                              kCoreDBVersionDataTableGrowth);
}

// The next entry id after an append under id, as the header keeps it; false
// when it would leave the int32 range.
bool AdvanceNextId(int32_t next, int32_t id, int32_t* out) {
  // Counted in int64 so that the step past the largest int32 can be seen and refused. With next 5,
  // id 5 gives 6, id 9 gives 10, and id 2 gives 6, so the result lies above both the old next id
  // and the id just used.
  int64_t advanced = int64_t{next} + 1;
  if (advanced <= id) {
    advanced = int64_t{id} + 1;
  }
  if (advanced > std::numeric_limits<int32_t>::max()) {
    return false;
  }
  *out = static_cast<int32_t>(advanced);
  return true;
}

std::vector<uint8_t> EncodeHeaderAndTable(const CCoreDBVersionDataHeader& header,
                                          const std::vector<CCoreDBVersionDataEntry>& table) {
  // The offset of the slot after the last one is also the size of header and table together. The
  // vector starts zeroed, so bytes that the encoders do not set go out as zeros.
  std::vector<uint8_t> bytes(static_cast<size_t>(CoreDBVersionDataEntryOffset(static_cast<int64_t>(table.size()))));
  EncodeCoreDBVersionDataHeader(header, std::span<uint8_t>(bytes.data(), kCoreDBVersionDataFixedSize));
  for (size_t slot = 0; slot < table.size(); ++slot) {
    const auto offset = static_cast<size_t>(CoreDBVersionDataEntryOffset(static_cast<int64_t>(slot)));
    EncodeCoreDBVersionDataEntry(table[slot], std::span<uint8_t>(bytes.data() + offset, kCoreDBVersionDataEntrySize));
  }
  return bytes;
}

// Copies contents records from a version data file into a rewrite, reading
// records that lie next to each other in one go.
class CRecordCopier {
 public:
  CRecordCopier(CFileInterface& source, CStoreFileReplacement& target) : m_source(source), m_target(target) {}

  // Copies the record of entry, whose place in the source was checked.
  [[nodiscard]] bool Copy(const CCoreDBVersionDataEntry& entry) {
    const int64_t size = kRecordPrefixSize + entry.length;
    // A record larger than the buffer cannot join a run. The waiting run goes out first, because
    // the target is written strictly in sequence and the offsets already given out in RewriteInto
    // assume the order of the Copy calls.
    if (size > static_cast<int64_t>(kCopyBufferSize)) {
      return FlushRun() && CopyLarge(entry);
    }
    // A run ends at a gap in the source or when the next record would overfill the buffer. Of
    // three adjacent records of 2 MiB each, prefixes included, the first two fill one 4 MiB run
    // and the third starts another.
    if (!m_run.empty() && (entry.offset != m_runEnd || m_runEnd - m_runStart + size > static_cast<int64_t>(kCopyBufferSize))) {
      if (!FlushRun()) {
        return false;
      }
    }
    if (m_run.empty()) {
      m_runStart = entry.offset;
      m_runEnd = entry.offset;
    }
    m_run.push_back(entry);
    m_runEnd += size;
    return true;
  }

  // Must follow the last Copy: records still waiting in the run have not reached the target until
  // this flushes them.
  [[nodiscard]] bool Finish() { return FlushRun(); }

 private:
  [[nodiscard]] bool FlushRun() {
    if (m_run.empty()) {
      return true;
    }
    const int64_t size = m_runEnd - m_runStart;
    m_buffer.resize(static_cast<size_t>(size));
    bool ok = m_source.Seek(m_runStart, true) && m_source.Read(m_buffer.data(), size, nullptr, true);
    // Each record's stored length must match its table entry before any of the run is written. A
    // mismatch means the table and the records disagree, and copying on would carry the damage
    // into the new file.
    for (size_t i = 0; ok && i < m_run.size(); ++i) {
      ok = LoadLittleInt32(m_buffer.data() + (m_run[i].offset - m_runStart)) == m_run[i].length;
    }
    ok = ok && m_target.Write(m_buffer.data(), static_cast<size_t>(size));
    m_run.clear();
    return ok;
  }

  // Streams one record through the buffer in pieces, so memory use does not grow with the record:
  // 10 MiB of contents go as 4, 4 and 2 MiB. A failure can leave part of the record in the target,
  // which must then not be committed.
  [[nodiscard]] bool CopyLarge(const CCoreDBVersionDataEntry& entry) {
    std::array<uint8_t, kCoreDBVersionDataRecordPrefixSize> prefix{};
    if (!m_source.Seek(entry.offset, true) || !m_source.Read(prefix.data(), kRecordPrefixSize, nullptr, true) ||
        LoadLittleInt32(prefix.data()) != entry.length || !m_target.Write(prefix.data(), prefix.size())) {
      return false;
    }
    m_buffer.resize(kCopyBufferSize);
    int64_t remaining = entry.length;
    while (remaining > 0) {
      const int64_t chunk = std::min<int64_t>(remaining, static_cast<int64_t>(kCopyBufferSize));
      if (!m_source.Read(m_buffer.data(), chunk, nullptr, true) ||
          !m_target.Write(m_buffer.data(), static_cast<size_t>(chunk))) {
        return false;
      }
      remaining -= chunk;
    }
    return true;
  }

  CFileInterface& m_source;
  CStoreFileReplacement& m_target;
  // The records waiting to be copied. They lie back to back in the source and cover the bytes from
  // m_runStart up to, but not including, m_runEnd, at most kCopyBufferSize of them.
  std::vector<CCoreDBVersionDataEntry> m_run;
  int64_t m_runStart = 0;
  int64_t m_runEnd = 0;
  std::vector<uint8_t> m_buffer;
};

}  // namespace

CCoreDBVersionDataFile::CCoreDBVersionDataFile(CCoreDBVersionDataOwner* database,
                                               CCoreDBVersionControllerEntry* entry)
    : m_database(database), m_entry(entry) {}

CCoreDBVersionDataFile::~CCoreDBVersionDataFile() { Close(); }

// An override wins over the controller entry's name. With neither, the path is empty, which
// CreateFile and EnsureOpen treat as failure.
CCoreString CCoreDBVersionDataFile::GetPath() const {
  if (!m_pathOverride.IsEmpty()) {
    return m_pathOverride;
  }
  CCoreString path;
  if (m_entry != nullptr) {
    (void)m_entry->GetFileName(&path);
  }
  return path;
}

// --- opening, creating, closing ----------------------------------------------------

bool CCoreDBVersionDataFile::CreateFile() {
  if (m_database == nullptr) {
    return false;
  }
  const CCoreString path = GetPath();
  if (path.IsEmpty()) {
    return false;
  }
  // A file that is open or opens with a readable header counts as created, which lets AppendEntry
  // call this each time without harm to existing contents.
  if (IsOpen() || EnsureOpen()) {
    return true;
  }
  if (!m_file.CreateFolderOf(path)) {
    return false;
  }
  bool created = m_file.Open(path, PlatformFileMode::kCreateNew);
  if (!created) {
    // An empty file is what a crash between creating a file and writing its
    // header leaves; there is nothing in it to keep. Anything else stays.
    if (!m_file.OpenForReadWrite(path) || m_file.GetSize() != 0) {
      m_file.Close();
      return false;
    }
  }
  if (!Initialise()) {
    m_file.Close();
    ForgetHeader();
    // Only a file that this call made is deleted again; an empty one found on disk is left where
    // it was.
    if (created) {
      (void)PlatformRemoveFile(StoragePathText(path));
    }
    return false;
  }
  if (m_entry != nullptr) {
    m_entry->MarkOpen();
  }
  return true;
}

// Sets up the state of an empty file: the header's own slots, all free, no overflow table, and
// records starting right after the header. The caller must have checked m_database and opened
// m_file.
bool CCoreDBVersionDataFile::Initialise() {
  m_header = CCoreDBVersionDataHeader{};
  m_header.major = m_database->GetDatabaseMajorVersion();
  m_header.minor = m_database->GetDatabaseMinorVersion();
  m_table.assign(kCoreDBVersionDataHeaderEntries, CCoreDBVersionDataEntry{});
  m_slotsById.clear();
  m_end = static_cast<int64_t>(kCoreDBVersionDataHeaderSize);
  // Flushed so that a crash cannot leave the file without its header.
  return WriteHeader() && m_file.Flush();
}

// The way in for methods that need the file: it opens on first use and does nothing when already
// open. If the header cannot be read, the file is closed again, so IsOpen never stays true here
// without a loaded table.
bool CCoreDBVersionDataFile::EnsureOpen() {
  if (IsOpen()) {
    return true;
  }
  const CCoreString path = GetPath();
  if (path.IsEmpty() || !m_file.OpenForReadWrite(path)) {
    return false;
  }
  if (!ReadHeader()) {
    m_file.Close();
    ForgetHeader();
    return false;
  }
  if (m_entry != nullptr) {
    m_entry->MarkOpen();
  }
  return true;
}

bool CCoreDBVersionDataFile::ReadHeader() {
  // Old state goes first, so that a failure at any later step leaves an empty table instead of one
  // from an earlier opening.
  ForgetHeader();
  if (m_database == nullptr || !IsOpen()) {
    return false;
  }
  const uint64_t size = m_file.GetSize();
  std::vector<uint8_t> bytes(kCoreDBVersionDataHeaderSize);
  if (size < kCoreDBVersionDataHeaderSize || !m_file.SeekToStart() ||
      !m_file.Read(bytes.data(), static_cast<int64_t>(bytes.size()), nullptr, true)) {
    return false;
  }
  CCoreDBVersionDataHeader header;
  if (DecodeCoreDBVersionDataHeader(bytes, size, m_database->GetDatabaseMajorVersion(), &header) !=
      CoreDBVersionDataHeaderResult::kOk) {
    return false;
  }
  // The decode checked that the overflow table lies within the file.
  if (header.overflowCapacity > 0) {
    // Growing the vector keeps the header bytes already read, and the next read carries on at the
    // file position just behind them. Slot offsets can then index one unbroken buffer.
    bytes.resize(static_cast<size_t>(header.GetTableEnd()));
    if (!m_file.Read(bytes.data() + kCoreDBVersionDataHeaderSize,
                     static_cast<int64_t>(bytes.size() - kCoreDBVersionDataHeaderSize), nullptr, true)) {
      return false;
    }
  }
  m_header = header;
  m_table.resize(static_cast<size_t>(header.GetTableSize()));
  int32_t largestId = -1;
  for (size_t slot = 0; slot < m_table.size(); ++slot) {
    const auto offset = static_cast<size_t>(CoreDBVersionDataEntryOffset(static_cast<int64_t>(slot)));
    m_table[slot] = DecodeCoreDBVersionDataEntry(std::span<const uint8_t>(bytes.data() + offset, kCoreDBVersionDataEntrySize));
    IndexSlot(static_cast<int64_t>(slot));
    largestId = std::max(largestId, m_table[slot].id);
  }
  // A sound file's next id lies above every id in its table; one that does
  // not (a header write cut short) must not hand out a stored id again.
  if (largestId >= m_header.nextEntryId && largestId < std::numeric_limits<int32_t>::max()) {
    m_header.nextEntryId = largestId + 1;
  }
  // Appends continue at the physical end of the file, not behind the last record in the table.
  // Bytes left by an append that never got its table entry are thus stepped over.
  m_end = static_cast<int64_t>(size);
  return true;
}

bool CCoreDBVersionDataFile::WriteHeader() {
  if (!IsOpen() || m_table.empty()) {
    return false;
  }
  const std::vector<uint8_t> bytes = EncodeHeaderAndTable(m_header, m_table);
  return m_file.SeekToStart() && m_file.Write(bytes.data(), static_cast<int64_t>(bytes.size()), nullptr);
}

// Also the recovery step after a failed write: it drops the in-memory state, which may no longer
// match the disk. Pointers from FindEntry and FindFreeEntry are invalid afterwards.
void CCoreDBVersionDataFile::Close() {
  m_file.Close();
  ForgetHeader();
  if (m_entry != nullptr) {
    m_entry->LeaveOpenList();
  }
}

void CCoreDBVersionDataFile::ForgetHeader() {
  m_header = CCoreDBVersionDataHeader{};
  m_table.clear();
  m_table.shrink_to_fit();
  m_slotsById.clear();
  m_end = 0;
}

void CCoreDBVersionDataFile::IndexSlot(int64_t slot) {
  const CCoreDBVersionDataEntry& entry = m_table[static_cast<size_t>(slot)];
  if (!entry.IsFree()) {
    // A repeated id keeps its first place, as a search in table order finds.
    m_slotsById.emplace(entry.id, slot);
  }
}

// --- entries ----------------------------------------------------------------------

int32_t CCoreDBVersionDataFile::AppendEntry(const void* contents, int32_t length, int32_t id) {
  if (contents == nullptr || length <= 0) {
    return -1;
  }
  (void)CreateFile();
  if (!EnsureOpen()) {
    return -1;
  }
  // Room is made before the id and slot are chosen, because GrowTable closes and reopens the file
  // and so replaces m_header and m_table.
  if (FindFreeSlot() < 0 && !GrowTable()) {
    return -1;
  }
  const bool newId = id == kCoreDBVersionDataFreeId;
  const int32_t entryId = newId ? m_header.nextEntryId : id;
  int32_t nextId = 0;
  const int64_t slot = FindFreeSlot();
  // A negative id would read as a free entry; a new id must be unused.
  if (entryId < 0 || (newId && FindSlot(entryId) >= 0) || !AdvanceNextId(m_header.nextEntryId, entryId, &nextId) ||
      slot < 0) {
    return -1;
  }
  // The record is written before anything refers to it. If writing stops here, the table on disk
  // is unchanged and the stored entries still point at their own records.
  const int64_t offset = m_end;
  if (!WriteContentsRecord(contents, length)) {
    // What the file holds after a failed write is no longer known here.
    Close();
    return -1;
  }
  m_end = offset + kRecordPrefixSize + length;
  CCoreDBVersionDataEntry& entry = m_table[static_cast<size_t>(slot)];
  entry = CCoreDBVersionDataEntry{};
  entry.id = entryId;
  entry.offset = offset;
  entry.length = length;
  m_header.usedCount += 1;
  m_header.nextEntryId = nextId;
  IndexSlot(slot);
  // The counts go first: an entry that reached the file without its count
  // could be handed out again under the same id.
  if (!WriteFixedFields() || !WriteSlot(slot)) {
    Close();
    return -1;
  }
  return entryId;
}

bool CCoreDBVersionDataFile::WriteContentsRecord(const void* contents, int32_t length) {
  if (!m_file.Seek(m_end, true)) {
    return false;
  }
  const auto size = static_cast<size_t>(length);
  // A small record is joined with its length in one buffer to save a write call; a larger one
  // takes two writes, which spares copying the contents. The bytes on disk are the same either
  // way.
  if (size <= kSingleWriteRecordSize) {
    m_recordBuffer.resize(kCoreDBVersionDataRecordPrefixSize + size);
    StoreLittleInt32(m_recordBuffer.data(), length);
    std::memcpy(m_recordBuffer.data() + kCoreDBVersionDataRecordPrefixSize, contents, size);
    return m_file.Write(m_recordBuffer.data(), static_cast<int64_t>(m_recordBuffer.size()), nullptr);
  }
  std::array<uint8_t, kCoreDBVersionDataRecordPrefixSize> prefix{};
  StoreLittleInt32(prefix.data(), length);
  return m_file.Write(prefix.data(), kRecordPrefixSize, nullptr) && m_file.Write(contents, length, nullptr);
}

bool CCoreDBVersionDataFile::WriteFixedFields() {
  std::array<uint8_t, kCoreDBVersionDataFixedSize> bytes{};
  EncodeCoreDBVersionDataHeader(m_header, bytes);
  return m_file.SeekToStart() && m_file.Write(bytes.data(), static_cast<int64_t>(bytes.size()), nullptr);
}

bool CCoreDBVersionDataFile::WriteSlot(int64_t slot) {
  std::array<uint8_t, kCoreDBVersionDataEntrySize> bytes{};
  EncodeCoreDBVersionDataEntry(m_table[static_cast<size_t>(slot)], bytes);
  return m_file.Seek(CoreDBVersionDataEntryOffset(slot), true) &&
         m_file.Write(bytes.data(), static_cast<int64_t>(bytes.size()), nullptr);
}

bool CCoreDBVersionDataFile::ContentsFit(const CCoreDBVersionDataEntry& entry) const {
  // A record must lie wholly between the table and the end of the file. With m_end 1000 and length
  // 100, the offset may be at most 900 less the prefix size. The sizes are subtracted from m_end
  // instead of added to the offset, since a damaged offset near the int64 limit would overflow the
  // sum.
  return entry.length > 0 && entry.offset >= m_header.GetTableEnd() &&
         entry.offset <= m_end - kRecordPrefixSize - entry.length;
}

bool CCoreDBVersionDataFile::ReadEntry(void* buffer, int32_t* length, int32_t id) {
  // On entry the length is the buffer's capacity, on success the number of bytes read. It is 0
  // after any failure, including a buffer that is too small, so the needed size has to come from
  // FindEntry.
  const int32_t capacity = *length;
  *length = 0;
  if (buffer == nullptr || id < 0 || !EnsureOpen()) {
    return false;
  }
  const int64_t slot = FindSlot(id);
  if (slot < 0) {
    return false;
  }
  const CCoreDBVersionDataEntry& entry = m_table[static_cast<size_t>(slot)];
  if (entry.IsRemoved() || !ContentsFit(entry) || capacity < entry.length) {
    return false;
  }
  std::array<uint8_t, kCoreDBVersionDataRecordPrefixSize> prefix{};
  if (!m_file.Seek(entry.offset, true) || !m_file.Read(prefix.data(), kRecordPrefixSize, nullptr, true) ||
      LoadLittleInt32(prefix.data()) != entry.length || !m_file.Read(buffer, entry.length, nullptr, true)) {
    return false;
  }
  *length = entry.length;
  return true;
}

bool CCoreDBVersionDataFile::RemoveEntry(int32_t id) {
  if (id < 0 || !EnsureOpen()) {
    return false;
  }
  const int64_t slot = FindSlot(id);
  if (slot < 0) {
    return false;
  }
  // The id and the contents stay in place: the slot does not become free and the file does not
  // shrink until Regenerate drops the entry. The flush makes the removal reach the disk before
  // success is reported.
  m_table[static_cast<size_t>(slot)].removed = 1;
  if (!WriteSlot(slot) || !m_file.Flush()) {
    Close();
    return false;
  }
  return true;
}

// Looks at the loaded table without opening the file, so a closed file has no entries here. The
// entry found may be a removed one, and the pointer lasts only until the table is next replaced or
// cleared.
const CCoreDBVersionDataEntry* CCoreDBVersionDataFile::FindEntry(int32_t id) const {
  const int64_t slot = FindSlot(id);
  return slot < 0 ? nullptr : &m_table[static_cast<size_t>(slot)];
}

const CCoreDBVersionDataEntry* CCoreDBVersionDataFile::FindFreeEntry() const {
  const int64_t slot = FindFreeSlot();
  return slot < 0 ? nullptr : &m_table[static_cast<size_t>(slot)];
}

int64_t CCoreDBVersionDataFile::FindSlot(int32_t id) const {
  if (id < 0) {
    return -1;
  }
  const auto found = m_slotsById.find(id);
  return found == m_slotsById.end() ? -1 : found->second;
}

int64_t CCoreDBVersionDataFile::FindFreeSlot() const {
  // Entries fill in table order, so the first free one is normally the one
  // after the used ones; the whole table is searched when the count is off.
  const auto size = static_cast<int64_t>(m_table.size());
  // With 3 entries used of 8 slots, slots 3 to 7 are tried first and then 0 to 2. The clamp keeps
  // a damaged count from starting the search outside the table.
  const int64_t start = std::clamp<int64_t>(m_header.usedCount, 0, size);
  for (int64_t slot = start; slot < size; ++slot) {
    if (m_table[static_cast<size_t>(slot)].IsFree()) {
      return slot;
    }
  }
  for (int64_t slot = 0; slot < start; ++slot) {
    if (m_table[static_cast<size_t>(slot)].IsFree()) {
      return slot;
    }
  }
  return -1;
}

bool CCoreDBVersionDataFile::HasRemovedEntries() const {
  return std::any_of(m_table.begin(), m_table.end(),
                     [](const CCoreDBVersionDataEntry& entry) { return !entry.IsFree() && entry.IsRemoved(); });
}

void CCoreDBVersionDataFile::ListLiveEntries(CCoreList* list) const {
  list->UseInt32Values();
  for (const CCoreDBVersionDataEntry& entry : m_table) {
    if (entry.IsLive()) {
      (void)list->AddValueTail(&entry.id);
    }
  }
}

// --- rewriting -----------------------------------------------------------------------

bool CCoreDBVersionDataFile::GrowTable() {
  if (!EnsureOpen()) {
    return false;
  }
  if (FindFreeSlot() >= 0) {
    return true;
  }
  // A full table whose entries are all removed grows all the same: it has
  // nothing to copy, but without the room no append could succeed.
  const int64_t capacity = int64_t{m_header.overflowCapacity} + kCoreDBVersionDataTableGrowth;
  // Keeps the overflow table's size in bytes within int32; beyond that the table cannot grow and
  // the append fails.
  if (capacity > std::numeric_limits<int32_t>::max() / static_cast<int64_t>(kCoreDBVersionDataEntrySize)) {
    return false;
  }
  CCoreDBVersionDataHeader header = m_header;
  header.overflowCapacity = static_cast<int32_t>(capacity);
  // Old entries keep their slot numbers and the new free slots follow them. Removed entries are
  // carried over too, but their contents are not, because only live slots are listed as sources.
  std::vector<CCoreDBVersionDataEntry> table(m_table);
  table.resize(static_cast<size_t>(header.GetTableSize()));
  std::vector<int64_t> sourceSlots;
  for (size_t slot = 0; slot < m_table.size(); ++slot) {
    if (m_table[slot].IsLive()) {
      sourceSlots.push_back(static_cast<int64_t>(slot));
    }
  }
  if (!RewriteInto(SiblingPath(GetPath(), ".temporary"), header, std::move(table), sourceSlots)) {
    return false;
  }
  // The reopening loads the table and end of the new file; the offsets held in memory still
  // describe the old one.
  Close();
  return EnsureOpen() && FindFreeSlot() >= 0;
}

// Drops removed entries and their contents, packing the live ones into the first slots under their
// old ids. It returns false when there is nothing removed as well as on failure, and leaves the
// file closed once it got it open.
bool CCoreDBVersionDataFile::Regenerate() {
  if (!EnsureOpen()) {
    return false;
  }
  bool result = false;
  if (HasRemovedEntries()) {
    std::vector<int64_t> sourceSlots;
    for (size_t slot = 0; slot < m_table.size(); ++slot) {
      if (m_table[slot].IsLive()) {
        sourceSlots.push_back(static_cast<int64_t>(slot));
      }
    }
    const CCoreString path = GetPath();
    // With nothing live left, the whole file is deleted instead of rewritten; a later append
    // creates it anew.
    if (sourceSlots.empty()) {
      Close();
      result = PlatformRemoveFile(StoragePathText(path)) == PlatformFileResult::kOk;
    } else {
      CCoreDBVersionDataHeader header;
      header.major = m_database->GetDatabaseMajorVersion();
      header.minor = m_database->GetDatabaseMinorVersion();
      header.overflowCapacity = CapacityFor(static_cast<int64_t>(sourceSlots.size()));
      header.usedCount = static_cast<int32_t>(sourceSlots.size());
      std::vector<CCoreDBVersionDataEntry> table(static_cast<size_t>(header.GetTableSize()));
      bool idsFit = true;
      for (size_t i = 0; i < sourceSlots.size(); ++i) {
        const CCoreDBVersionDataEntry& source = m_table[static_cast<size_t>(sourceSlots[i])];
        table[i] = source;
        // The next id is built up again from the kept ids. Starting from 0, ids 2 and 5 take it to
        // 3 and then 6, so it ends above each id in the new table.
        idsFit = idsFit && AdvanceNextId(header.nextEntryId, source.id, &header.nextEntryId);
      }
      result = idsFit && RewriteInto(SiblingPath(path, ".regen"), header, std::move(table), sourceSlots);
    }
  }
  Close();
  return result;
}

bool CCoreDBVersionDataFile::RewriteInto(const CCoreString& temporaryPath, const CCoreDBVersionDataHeader& header,
                                         std::vector<CCoreDBVersionDataEntry> table,
                                         const std::vector<int64_t>& sourceSlots) {
  // Every record to copy is checked against the file before anything is
  // read or allocated for it. sourceSlots[i] is copied into the i-th live
  // entry of table.
  std::vector<size_t> targets;
  for (size_t slot = 0; slot < table.size(); ++slot) {
    if (table[slot].IsLive()) {
      targets.push_back(slot);
    }
  }
  // Sources and targets are paired by position alone, so both lists must hold the live entries in
  // the same order; a differing count would pair records with the wrong entries.
  if (targets.size() != sourceSlots.size()) {
    return false;
  }
  int64_t position = header.GetTableEnd();
  for (size_t i = 0; i < sourceSlots.size(); ++i) {
    const CCoreDBVersionDataEntry& source = m_table[static_cast<size_t>(sourceSlots[i])];
    if (!ContentsFit(source)) {
      return false;
    }
    // Records are packed without gaps behind the new table. If that ends at T and the prefix takes
    // P bytes, lengths 100 and 50 get offsets T and T + P + 100.
    table[targets[i]].offset = position;
    position += kRecordPrefixSize + source.length;
  }
  CStoreFileReplacement replacement;
  if (!replacement.Begin(GetPath(), temporaryPath)) {
    return false;
  }
  const std::vector<uint8_t> head = EncodeHeaderAndTable(header, table);
  if (!replacement.Write(head.data(), head.size())) {
    return false;
  }
  CRecordCopier copier(m_file, replacement);
  for (const int64_t slot : sourceSlots) {
    if (!copier.Copy(m_table[static_cast<size_t>(slot)])) {
      return false;
    }
  }
  // The last run must be flushed before the commit, or the new file would lack records that its
  // table already names.
  return copier.Finish() && replacement.Commit();
}
