#include "storage/CoreDBVersionDataFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

#include "records/LittleEndian.h"
#include "stores/StoragePaths.h"
#include "stores/StoreFileReplacement.h"
#include "foundation/PathHelpers.h"
#include "platform/Folder.h"
#include "storage/CoreDBVersionControllerEntry.h"

namespace {

// Contents records up to this size are written and read in one go with
// their length.
constexpr size_t kSingleRecordSize = size_t{64} << 10;
// Neighbouring records are copied in reads and writes of up to this size.
constexpr size_t kCopyBufferSize = size_t{4} << 20;

constexpr int64_t kRecordPrefixSize = static_cast<int64_t>(kCoreDBVersionDataRecordPrefixSize);

// All count bytes at offset, or false.
bool ReadExactlyAt(CPlatformFile& file, int64_t offset, void* buffer, int64_t count) {
  size_t done = 0;
  return count >= 0 && file.ReadAt(offset, buffer, static_cast<size_t>(count), &done) == PlatformFileResult::kOk &&
         done == static_cast<size_t>(count);
}

bool WriteAllAt(CPlatformFile& file, int64_t offset, const void* buffer, int64_t count) {
  return count >= 0 && file.WriteAt(offset, buffer, static_cast<size_t>(count)) == PlatformFileResult::kOk;
}

CCoreString SiblingPath(const CCoreString& path, const char* extension) {
  CCoreString sibling = GetParentFolder(path);
  sibling += GetFileTitle(path);
  sibling += extension;
  return sibling;
}

// The largest overflow capacity whose table size in bytes fits an int32.
constexpr int64_t kMaxCapacity =
    std::numeric_limits<int32_t>::max() / static_cast<int64_t>(kCoreDBVersionDataEntrySize);

// Each growth rewrites the whole file, and the appends until the next one
// add (factor - 1) times what it copied: a factor of 4 copies a third of a
// byte per byte appended, for a table at most four times the used entries
// (24 bytes each, small beside their contents).
constexpr int64_t kGrowthFactor = 4;

// The overflow capacity after growing one of capacity: a whole step from
// none, else kGrowthFactor times as many; -1 when the table cannot grow.
int64_t GrownCapacity(int64_t capacity) {
  if (capacity >= kMaxCapacity) {
    return -1;
  }
  return std::min(std::max<int64_t>(kCoreDBVersionDataTableGrowth, capacity * kGrowthFactor), kMaxCapacity);
}

// The overflow capacity that holds count entries, as growing from none
// reaches it; -1 when none does.
int64_t CapacityFor(int64_t count) {
  int64_t capacity = 0;
  while (capacity >= 0 && kCoreDBVersionDataHeaderEntries + capacity < count) {
    capacity = GrownCapacity(capacity);
  }
  return capacity;
}

// The next entry id after an append under id, as the header keeps it; false
// when it would leave the int32 range.
bool AdvanceNextId(int32_t next, int32_t id, int32_t* out) {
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
  CRecordCopier(CPlatformFile& source, CStoreFileReplacement& target) : m_source(source), m_target(target) {}

  // Copies the record of entry, whose place in the source was checked.
  [[nodiscard]] bool Copy(const CCoreDBVersionDataEntry& entry) {
    const int64_t size = kRecordPrefixSize + entry.length;
    if (size > static_cast<int64_t>(kCopyBufferSize)) {
      return FlushRun() && CopyLarge(entry);
    }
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

  [[nodiscard]] bool Finish() { return FlushRun(); }

 private:
  [[nodiscard]] bool FlushRun() {
    if (m_run.empty()) {
      return true;
    }
    const int64_t size = m_runEnd - m_runStart;
    m_buffer.resize(static_cast<size_t>(size));
    bool ok = ReadExactlyAt(m_source, m_runStart, m_buffer.data(), size);
    for (size_t i = 0; ok && i < m_run.size(); ++i) {
      ok = LoadLittleInt32(m_buffer.data() + (m_run[i].offset - m_runStart)) == m_run[i].length;
    }
    ok = ok && m_target.Write(m_buffer.data(), static_cast<size_t>(size));
    m_run.clear();
    return ok;
  }

  [[nodiscard]] bool CopyLarge(const CCoreDBVersionDataEntry& entry) {
    std::array<uint8_t, kCoreDBVersionDataRecordPrefixSize> prefix{};
    if (!ReadExactlyAt(m_source, entry.offset, prefix.data(), kRecordPrefixSize) ||
        LoadLittleInt32(prefix.data()) != entry.length || !m_target.Write(prefix.data(), prefix.size())) {
      return false;
    }
    m_buffer.resize(kCopyBufferSize);
    int64_t position = entry.offset + kRecordPrefixSize;
    const int64_t end = position + entry.length;
    while (position < end) {
      const int64_t chunk = std::min<int64_t>(end - position, static_cast<int64_t>(kCopyBufferSize));
      if (!ReadExactlyAt(m_source, position, m_buffer.data(), chunk) ||
          !m_target.Write(m_buffer.data(), static_cast<size_t>(chunk))) {
        return false;
      }
      position += chunk;
    }
    return true;
  }

  CPlatformFile& m_source;
  CStoreFileReplacement& m_target;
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

CCoreString CCoreDBVersionDataFile::GetPath() const {
  if (!m_pathOverride.IsEmpty()) {
    return m_pathOverride;
  }
  CCoreString path;
  if (m_entry != nullptr) {
    m_entry->GetFileName(&path);
  }
  return path;
}

// --- opening, creating, closing ----------------------------------------------------

bool CCoreDBVersionDataFile::CreateFile() {
  if (m_database == nullptr) {
    return false;
  }
  // An open file had its path; building it again costs more than the
  // append it comes before.
  if (IsOpen()) {
    return true;
  }
  const CCoreString path = GetPath();
  if (path.IsEmpty()) {
    return false;
  }
  if (EnsureOpen()) {
    return true;
  }
  const std::string text = StoragePathText(path);
  const size_t slash = text.rfind(kPathSeparator);
  if (slash != std::string::npos && slash > 0 &&
      PlatformCreateFolder(text.substr(0, slash)) != PlatformFileResult::kOk) {
    return false;
  }
  const bool created = CPlatformFile::Open(text, PlatformFileMode::kCreateNew, &m_file) == PlatformFileResult::kOk;
  if (!created) {
    // An empty file is what a crash between creating a file and writing its
    // header leaves; there is nothing in it to keep. Anything else stays.
    uint64_t size = 0;
    if (CPlatformFile::Open(text, PlatformFileMode::kExclusiveReadWrite, &m_file) != PlatformFileResult::kOk ||
        m_file.GetSize(&size) != PlatformFileResult::kOk || size != 0) {
      m_file.Close();
      return false;
    }
  }
  m_folderUnflushed = m_folderUnflushed || created;
  if (!Initialise()) {
    m_file.Close();
    ForgetHeader();
    if (created) {
      (void)PlatformRemoveFile(text);
    }
    return false;
  }
  if (m_entry != nullptr) {
    m_entry->MarkOpen();
  }
  return true;
}

bool CCoreDBVersionDataFile::Initialise() {
  m_header = CCoreDBVersionDataHeader{};
  m_header.major = m_database->GetDatabaseMajorVersion();
  m_header.minor = m_database->GetDatabaseMinorVersion();
  m_table.assign(kCoreDBVersionDataHeaderEntries, CCoreDBVersionDataEntry{});
  IndexAllSlots();
  m_end = static_cast<int64_t>(kCoreDBVersionDataHeaderSize);
  // Flushed so that a crash cannot leave the file without its header.
  return WriteHeader() && FlushToDisk();
}

bool CCoreDBVersionDataFile::EnsureOpen() {
  if (IsOpen()) {
    return true;
  }
  const CCoreString path = GetPath();
  if (path.IsEmpty() ||
      CPlatformFile::Open(StoragePathText(path), PlatformFileMode::kExclusiveReadWrite, &m_file) !=
          PlatformFileResult::kOk) {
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
  ForgetHeader();
  if (m_database == nullptr || !IsOpen()) {
    return false;
  }
  uint64_t size = 0;
  std::vector<uint8_t> bytes(kCoreDBVersionDataHeaderSize);
  if (m_file.GetSize(&size) != PlatformFileResult::kOk || size < kCoreDBVersionDataHeaderSize ||
      size > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ||
      !ReadAt(0, bytes.data(), static_cast<int64_t>(bytes.size()))) {
    return false;
  }
  CCoreDBVersionDataHeader header;
  if (DecodeCoreDBVersionDataHeader(bytes, size, m_database->GetDatabaseMajorVersion(), &header) !=
      CoreDBVersionDataHeaderResult::kOk) {
    return false;
  }
  // The decode checked that the overflow table lies within the file.
  if (header.overflowCapacity > 0) {
    bytes.resize(static_cast<size_t>(header.GetTableEnd()));
    if (!ReadAt(static_cast<int64_t>(kCoreDBVersionDataHeaderSize), bytes.data() + kCoreDBVersionDataHeaderSize,
                static_cast<int64_t>(bytes.size() - kCoreDBVersionDataHeaderSize))) {
      return false;
    }
  }
  m_header = header;
  m_table.resize(static_cast<size_t>(header.GetTableSize()));
  int32_t largestId = -1;
  int32_t filled = 0;
  for (size_t slot = 0; slot < m_table.size(); ++slot) {
    const auto offset = static_cast<size_t>(CoreDBVersionDataEntryOffset(static_cast<int64_t>(slot)));
    m_table[slot] = DecodeCoreDBVersionDataEntry(std::span<const uint8_t>(bytes.data() + offset, kCoreDBVersionDataEntrySize));
    largestId = std::max(largestId, m_table[slot].id);
    filled += m_table[slot].IsFree() ? 0 : 1;
  }
  IndexAllSlots();
  // The count is written before the entry it counts: a crash in between
  // leaves it one above the entries. Kept, it would go on counting past the
  // table's end, and a file whose count exceeds its table does not open.
  m_header.usedCount = filled;
  // A sound file's next id lies above every id in its table; one that does
  // not (a header write cut short) must not hand out a stored id again.
  if (largestId >= m_header.nextEntryId && largestId < std::numeric_limits<int32_t>::max()) {
    m_header.nextEntryId = largestId + 1;
  }
  m_end = static_cast<int64_t>(size);
  return true;
}

bool CCoreDBVersionDataFile::WriteHeader() {
  if (!IsOpen() || m_table.empty()) {
    return false;
  }
  const std::vector<uint8_t> bytes = EncodeHeaderAndTable(m_header, m_table);
  return WriteAt(0, bytes.data(), static_cast<int64_t>(bytes.size()));
}

void CCoreDBVersionDataFile::Close() {
  m_readWindows.Drop();
  m_file.Close();
  ForgetHeader();
  if (m_entry != nullptr) {
    m_entry->LeaveOpenList();
  }
}

bool CCoreDBVersionDataFile::FlushToDisk(bool everyFile) {
  if (!everyFile && !m_unflushed && !m_folderUnflushed) {
    return true;
  }
  const std::string path = StoragePathText(GetPath());
  if (IsOpen()) {
    if (m_file.Flush() != PlatformFileResult::kOk) {
      return false;
    }
  } else if (!path.empty()) {
    // Writes made through a descriptor that is closed now are flushed
    // through any other one of the same file.
    CPlatformFile file;
    const PlatformFileResult opened = CPlatformFile::Open(path, PlatformFileMode::kExclusiveReadWrite, &file);
    if (opened == PlatformFileResult::kNotFound) {
      m_unflushed = false;
      m_folderUnflushed = false;
      return true;
    }
    if (opened != PlatformFileResult::kOk || file.Flush() != PlatformFileResult::kOk) {
      return false;
    }
  } else if (m_unflushed) {
    return false;
  }
  m_unflushed = false;
  // A new file is kept only once its folder's entry for it is on the disk.
  if (m_folderUnflushed) {
    const size_t slash = path.rfind(kPathSeparator);
    if (slash != std::string::npos && slash > 0 &&
        PlatformFlushFolder(path.substr(0, slash)) != PlatformFileResult::kOk) {
      return false;
    }
    m_folderUnflushed = false;
  }
  return true;
}

void CCoreDBVersionDataFile::NoteWrite() {
  if (!m_unflushed) {
    m_unflushed = true;
    if (m_entry != nullptr) {
      m_entry->NoteUnflushedWrites();
    }
  }
}

void CCoreDBVersionDataFile::ForgetHeader() {
  // Every open reads the header again first.
  m_readWindows.Drop();
  m_header = CCoreDBVersionDataHeader{};
  m_table.clear();
  m_table.shrink_to_fit();
  m_slotCells.clear();
  m_slotCells.shrink_to_fit();
  m_usedCells = 0;
  m_end = 0;
}

size_t CCoreDBVersionDataFile::FirstCellOf(int32_t id) const {
  // A file hands its ids out one after another, so they fit the cells as
  // they are and neighbouring ids share cache lines (reads walk a file's
  // entries mostly in id order); the high bits folded in spread ids that
  // lie a multiple of the cell count apart.
  const auto value = static_cast<uint32_t>(id);
  const int32_t bits = 32 - m_cellShift;
  return static_cast<size_t>((value ^ (value >> bits)) & ((uint32_t{1} << bits) - 1));
}

void CCoreDBVersionDataFile::IndexAllSlots() {
  int64_t filled = 0;
  for (const CCoreDBVersionDataEntry& entry : m_table) {
    filled += entry.IsFree() ? 0 : 1;
  }
  int32_t bits = 4;
  while (bits < 31 && (int64_t{1} << bits) < 2 * (filled + 1)) {
    ++bits;
  }
  m_slotCells.assign(size_t{1} << bits, -1);
  m_cellShift = 32 - bits;
  m_usedCells = 0;
  for (size_t slot = 0; slot < m_table.size(); ++slot) {
    IndexSlot(static_cast<int64_t>(slot));
  }
}

void CCoreDBVersionDataFile::IndexSlot(int64_t slot) {
  const CCoreDBVersionDataEntry& entry = m_table[static_cast<size_t>(slot)];
  if (entry.IsFree()) {
    return;
  }
  if (2 * (m_usedCells + 1) > static_cast<int64_t>(m_slotCells.size())) {
    // The entry is in the table already: filing them all files it too.
    IndexAllSlots();
    return;
  }
  const size_t mask = m_slotCells.size() - 1;
  for (size_t cell = FirstCellOf(entry.id);; cell = (cell + 1) & mask) {
    const int32_t filed = m_slotCells[cell];
    if (filed < 0) {
      m_slotCells[cell] = static_cast<int32_t>(slot);
      ++m_usedCells;
      return;
    }
    if (m_table[static_cast<size_t>(filed)].id == entry.id) {
      m_slotCells[cell] = static_cast<int32_t>(std::min<int64_t>(filed, slot));
      return;
    }
  }
}

bool CCoreDBVersionDataFile::ReadAt(int64_t offset, void* buffer, int64_t count) {
  return m_readWindows.ReadFrom(m_file, offset, buffer, count) || ReadExactlyAt(m_file, offset, buffer, count);
}

bool CCoreDBVersionDataFile::WriteAt(int64_t offset, const void* buffer, int64_t count) {
  m_readWindows.Drop();
  NoteWrite();
  return WriteAllAt(m_file, offset, buffer, count);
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
  if (!WriteCounts() || !WriteSlot(slot)) {
    Close();
    return -1;
  }
  return entryId;
}

bool CCoreDBVersionDataFile::WriteContentsRecord(const void* contents, int32_t length) {
  const auto size = static_cast<size_t>(length);
  if (size <= kSingleRecordSize) {
    m_recordBuffer.resize(kCoreDBVersionDataRecordPrefixSize + size);
    StoreLittleInt32(m_recordBuffer.data(), length);
    std::memcpy(m_recordBuffer.data() + kCoreDBVersionDataRecordPrefixSize, contents, size);
    return WriteAt(m_end, m_recordBuffer.data(), static_cast<int64_t>(m_recordBuffer.size()));
  }
  std::array<uint8_t, kCoreDBVersionDataRecordPrefixSize> prefix{};
  StoreLittleInt32(prefix.data(), length);
  return WriteAt(m_end, prefix.data(), kRecordPrefixSize) && WriteAt(m_end + kRecordPrefixSize, contents, length);
}

bool CCoreDBVersionDataFile::WriteCounts() {
  // The three fields lie side by side; the magic and versions are not
  // rewritten, so a torn write cannot damage them.
  static_assert(kVersionDataOffsetOverflowCapacity == kVersionDataOffsetUsedCount + 4 &&
                kVersionDataOffsetNextEntryId == kVersionDataOffsetUsedCount + 8);
  std::array<uint8_t, kCoreDBVersionDataFixedSize> bytes{};
  EncodeCoreDBVersionDataHeader(m_header, bytes);
  return WriteAt(kVersionDataOffsetUsedCount, bytes.data() + kVersionDataOffsetUsedCount, 12);
}

bool CCoreDBVersionDataFile::WriteSlot(int64_t slot) {
  std::array<uint8_t, kCoreDBVersionDataEntrySize> bytes{};
  EncodeCoreDBVersionDataEntry(m_table[static_cast<size_t>(slot)], bytes);
  return WriteAt(CoreDBVersionDataEntryOffset(slot), bytes.data(), static_cast<int64_t>(bytes.size()));
}

bool CCoreDBVersionDataFile::ContentsFit(const CCoreDBVersionDataEntry& entry) const {
  return entry.length > 0 && entry.offset >= m_header.GetTableEnd() &&
         entry.offset <= m_end - kRecordPrefixSize - entry.length;
}

bool CCoreDBVersionDataFile::ReadEntry(void* buffer, int32_t* length, int32_t id) {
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
  // A small record comes in one read with its length; a large one, or any
  // one while the reads come from memory, goes straight into the caller's
  // buffer.
  const auto size = static_cast<size_t>(entry.length);
  if (size <= kSingleRecordSize && !m_readWindows.IsOn()) {
    m_recordBuffer.resize(kCoreDBVersionDataRecordPrefixSize + size);
    if (!ReadAt(entry.offset, m_recordBuffer.data(), static_cast<int64_t>(m_recordBuffer.size())) ||
        LoadLittleInt32(m_recordBuffer.data()) != entry.length) {
      return false;
    }
    std::memcpy(buffer, m_recordBuffer.data() + kCoreDBVersionDataRecordPrefixSize, size);
  } else {
    std::array<uint8_t, kCoreDBVersionDataRecordPrefixSize> prefix{};
    if (!ReadAt(entry.offset, prefix.data(), kRecordPrefixSize) || LoadLittleInt32(prefix.data()) != entry.length ||
        !ReadAt(entry.offset + kRecordPrefixSize, buffer, entry.length)) {
      return false;
    }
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
  m_table[static_cast<size_t>(slot)].removed = 1;
  if (!WriteSlot(slot) || !FlushToDisk()) {
    Close();
    return false;
  }
  return true;
}

const CCoreDBVersionDataEntry* CCoreDBVersionDataFile::FindEntry(int32_t id) const {
  const int64_t slot = FindSlot(id);
  return slot < 0 ? nullptr : &m_table[static_cast<size_t>(slot)];
}

const CCoreDBVersionDataEntry* CCoreDBVersionDataFile::FindFreeEntry() const {
  const int64_t slot = FindFreeSlot();
  return slot < 0 ? nullptr : &m_table[static_cast<size_t>(slot)];
}

int64_t CCoreDBVersionDataFile::FindSlot(int32_t id) const {
  if (id < 0 || m_slotCells.empty()) {
    return -1;
  }
  const size_t mask = m_slotCells.size() - 1;
  for (size_t cell = FirstCellOf(id);; cell = (cell + 1) & mask) {
    const int32_t filed = m_slotCells[cell];
    if (filed < 0 || m_table[static_cast<size_t>(filed)].id == id) {
      return filed;
    }
  }
}

int64_t CCoreDBVersionDataFile::FindFreeSlot() const {
  // Entries fill in table order, so the first free one is normally the one
  // after the used ones; the whole table is searched when the count is off.
  const auto size = static_cast<int64_t>(m_table.size());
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
  const int64_t capacity = GrownCapacity(m_header.overflowCapacity);
  if (capacity < 0) {
    return false;
  }
  CCoreDBVersionDataHeader header = m_header;
  header.overflowCapacity = static_cast<int32_t>(capacity);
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
  Close();
  // The new file, everything written before included, went to disk whole.
  m_unflushed = false;
  return EnsureOpen() && FindFreeSlot() >= 0;
}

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
    if (sourceSlots.empty()) {
      Close();
      result = PlatformRemoveFile(StoragePathText(path)) == PlatformFileResult::kOk;
    } else {
      CCoreDBVersionDataHeader header;
      header.major = m_database->GetDatabaseMajorVersion();
      header.minor = m_database->GetDatabaseMinorVersion();
      // Sized as growing from none would leave it, so that the next growth
      // doubles as for any other file.
      const int64_t capacity = CapacityFor(static_cast<int64_t>(sourceSlots.size()));
      header.overflowCapacity = static_cast<int32_t>(std::max<int64_t>(capacity, 0));
      header.usedCount = static_cast<int32_t>(sourceSlots.size());
      std::vector<CCoreDBVersionDataEntry> table(static_cast<size_t>(header.GetTableSize()));
      bool fits = capacity >= 0;
      for (size_t i = 0; fits && i < sourceSlots.size(); ++i) {
        const CCoreDBVersionDataEntry& source = m_table[static_cast<size_t>(sourceSlots[i])];
        table[i] = source;
        fits = AdvanceNextId(header.nextEntryId, source.id, &header.nextEntryId);
      }
      result = fits && RewriteInto(SiblingPath(path, ".regen"), header, std::move(table), sourceSlots);
    }
  }
  Close();
  // A rewritten file went to disk whole; a removed one has nothing to keep.
  m_unflushed = m_unflushed && !result;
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
  if (targets.size() != sourceSlots.size()) {
    return false;
  }
  int64_t position = header.GetTableEnd();
  for (size_t i = 0; i < sourceSlots.size(); ++i) {
    const CCoreDBVersionDataEntry& source = m_table[static_cast<size_t>(sourceSlots[i])];
    if (!ContentsFit(source)) {
      return false;
    }
    table[targets[i]].offset = position;
    position += kRecordPrefixSize + source.length;
  }
  // The file is replaced under its name.
  m_readWindows.Drop();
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
  return copier.Finish() && replacement.Commit();
}
