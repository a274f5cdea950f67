/*
 * Turns the records of a merge control file into bytes and back, and keeps a per-file view of
 * them. Each record is written as two 32-bit values, its length and its kind, followed by a
 * payload whose size is fixed by the kind. Make builds an empty record for a kind and Read then
 * fills it from the payload, while Write emits the head and leaves the rest to WritePayload, so
 * the two must agree on every offset. The file entries at the end hold plain pointers to records
 * that CMergeControlFile owns, so a change made through them reaches the next save.
 */
#include "client/engines/MergeControlEntries.h"

#include <cstring>
#include <new>
#include <string>

#include "MergeFileBytes.h"
#include "client/engines/EntityNames.h"
#include "client/engines/MergeControlFile.h"
#include "foundation/CoreStringUtf8.h"

using namespace merge_bytes;

namespace {

// The length stored in a record's head. For the first three kinds it says 24 although only 8 head
// bytes and 8 payload bytes are written, 16 in all. For the others it is head plus payload, as in
// 8 + 260 = 268. A reader must therefore step by the payload table and use this value only as a
// check.
constexpr uint32_t kLengths[CMergeControlEntryBase::kKindCount] = {24, 24, 24, 268, 10, 316, 30, 64, 24, 28};
// Bytes that follow the head. Each WritePayload must emit exactly this many, since the reader
// takes this size and expects the next head right behind it.
constexpr size_t kPayloads[CMergeControlEntryBase::kKindCount] = {8, 8, 8, 260, 2, 308, 22, 56, 16, 20};
constexpr size_t kPathField = 260;
constexpr size_t kNameField = 260;

// Copies a zero-terminated text out of a fixed field. The check for the zero byte comes first
// because the string constructor stops only at a zero and would otherwise run on past the field.
// On failure the target text is left as it was.
bool ReadText(const uint8_t* p, size_t size, CCoreString* text) {
  // The field must hold its zero byte; the text ends at the first one.
  if (std::memchr(p, 0, size) == nullptr) return false;
  CCoreString read(reinterpret_cast<const char*>(p));
  *text = std::move(read);
  return true;
}

}  // namespace

uint32_t CMergeControlEntryBase::LengthOfKind(uint32_t kind) { return kind < kKindCount ? kLengths[kind] : 0; }

size_t CMergeControlEntryBase::PayloadSizeOfKind(uint32_t kind) { return kind < kKindCount ? kPayloads[kind] : 0; }

// Gives null both for a kind outside the list and when memory runs out; ReadRecords treats either
// as an unreadable file.
std::unique_ptr<CMergeControlEntryBase> CMergeControlEntryBase::Make(uint32_t kind) {
  switch (kind) {
    case kDatabase:
      return std::unique_ptr<CMergeControlEntryBase>(new (std::nothrow) CMergeControlEntryDatabase());
    case kSourceProject:
      return std::unique_ptr<CMergeControlEntryBase>(new (std::nothrow) CMergeControlEntrySourceProject());
    case kTargetProject:
      return std::unique_ptr<CMergeControlEntryBase>(new (std::nothrow) CMergeControlEntryTargetProject());
    case kStagingFolder:
      return std::unique_ptr<CMergeControlEntryBase>(new (std::nothrow) CMergeControlEntryStagingFolder());
    case kContentStaged:
      return std::unique_ptr<CMergeControlEntryBase>(new (std::nothrow) CMergeControlEntryContentStaged());
    case kHierarchyConflict:
      return std::unique_ptr<CMergeControlEntryBase>(new (std::nothrow) CMergeControlEntryHierarchyConflict());
    case kFileConflict:
      return std::unique_ptr<CMergeControlEntryBase>(new (std::nothrow) CMergeControlEntryFileConflict());
    case kFileContribution:
      return std::unique_ptr<CMergeControlEntryBase>(new (std::nothrow) CMergeControlEntryFileContribution());
    case kMergeFileCRC:
      return std::unique_ptr<CMergeControlEntryBase>(new (std::nothrow) CMergeControlEntryMergeFileCRC());
    case kImage:
      return std::unique_ptr<CMergeControlEntryBase>(new (std::nothrow) CMergeControlImageEntry());
    default:
      return nullptr;
  }
}

CMergeControlEntryBase::~CMergeControlEntryBase() = default;

// The head is two 32-bit values, so the payload starts 8 bytes into the record. ReadRecords
// refuses the whole file if the length does not match the kind.
void CMergeControlEntryBase::Write(std::vector<uint8_t>& out) const {
  PutU32(out, m_length);
  PutU32(out, m_kind);
  WritePayload(out);
}

CMergeControlEntryId::~CMergeControlEntryId() = default;
CMergeControlEntryDatabase::~CMergeControlEntryDatabase() = default;
CMergeControlEntrySourceProject::~CMergeControlEntrySourceProject() = default;
CMergeControlEntryTargetProject::~CMergeControlEntryTargetProject() = default;

// Shared by the database, source project and target project records, which differ only in their
// kind.
bool CMergeControlEntryId::Read(const uint8_t* payload) {
  m_id = GetI64(payload);
  return true;
}

void CMergeControlEntryId::WritePayload(std::vector<uint8_t>& out) const { PutI64(out, m_id); }

CMergeControlEntryStagingFolder::~CMergeControlEntryStagingFolder() = default;

bool CMergeControlEntryStagingFolder::Read(const uint8_t* payload) { return ReadText(payload, kPathField, &m_path); }

void CMergeControlEntryStagingFolder::WritePayload(std::vector<uint8_t>& out) const {
  PutText(out, CoreStringToUtf8(m_path), kPathField);
}

CMergeControlEntryContentStaged::~CMergeControlEntryContentStaged() = default;

bool CMergeControlEntryContentStaged::Read(const uint8_t* payload) {
  m_staged = payload[0];
  return true;
}

void CMergeControlEntryContentStaged::WritePayload(std::vector<uint8_t>& out) const {
  PutU8(out, m_staged);
  // The second byte is filler that brings the payload to 2 bytes; Read ignores it.
  PutU8(out, 0);
}

CMergeControlEntryHierarchyConflict::~CMergeControlEntryHierarchyConflict() = default;

bool CMergeControlEntryHierarchyConflict::Read(const uint8_t* payload) {
  CCoreString name;
  // The name sits behind 48 bytes of numbers and is the only part that can be malformed. Reading
  // it first means a refused payload leaves the record's fields unchanged.
  if (!ReadText(payload + 48, kNameField, &name)) return false;
  m_firstFirstId = GetI64(payload);
  m_entityId = GetI64(payload + 8);
  m_firstItemType = GetI32(payload + 16);
  m_firstChangeKind = GetI32(payload + 20);
  m_secondFirstId = GetI64(payload + 24);
  m_secondItemType = GetI32(payload + 32);
  m_secondChangeKind = GetI32(payload + 36);
  m_resolution = GetI32(payload + 40);
  m_conflictKind = GetI32(payload + 44);
  m_resolvedName = std::move(name);
  return true;
}

// The order gives the offsets used in Read: three 8-byte ids and six 4-byte values make 48, and
// the 260-byte name field brings the payload to 308.
void CMergeControlEntryHierarchyConflict::WritePayload(std::vector<uint8_t>& out) const {
  PutI64(out, m_firstFirstId);
  PutI64(out, m_entityId);
  PutI32(out, m_firstItemType);
  PutI32(out, m_firstChangeKind);
  PutI64(out, m_secondFirstId);
  PutI32(out, m_secondItemType);
  PutI32(out, m_secondChangeKind);
  PutI32(out, m_resolution);
  PutI32(out, m_conflictKind);
  PutText(out, CoreStringToUtf8(m_resolvedName), kNameField);
}

CMergeControlEntryFileConflict::~CMergeControlEntryFileConflict() = default;

bool CMergeControlEntryFileConflict::Read(const uint8_t* payload) {
  m_fileId = GetI64(payload);
  m_number = GetI32(payload + 8);
  m_firstValue = GetI32(payload + 12);
  m_secondValue = GetI32(payload + 16);
  m_resolved = payload[20];
  return true;
}

void CMergeControlEntryFileConflict::WritePayload(std::vector<uint8_t>& out) const {
  PutI64(out, m_fileId);
  PutI32(out, m_number);
  PutI32(out, m_firstValue);
  PutI32(out, m_secondValue);
  PutU8(out, m_resolved);
  // Filler at offset 21, which completes the 22 bytes and is not read back.
  PutU8(out, 0);
}

CMergeControlEntryFileContribution::~CMergeControlEntryFileContribution() = default;

bool CMergeControlEntryFileContribution::Read(const uint8_t* payload) {
  m_fileId = GetI64(payload);
  m_number = GetI32(payload + 8);
  m_baseStart = GetI32(payload + 12);
  m_baseEnd = GetI32(payload + 16);
  m_descendantStart = GetI32(payload + 20);
  // Kept apart from the value before it, so that loading and saving a file preserves both even
  // where they differ.
  m_descendantStartAgain = GetI32(payload + 24);
  m_mergedFirst = GetI32(payload + 28);
  m_mergedLast = GetI32(payload + 32);
  m_side = GetI32(payload + 36);
  m_blockKind = GetI32(payload + 40);
  m_conflictFlag = GetI32(payload + 44);
  for (size_t i = 0; i < 4; ++i) m_editorFlags[i] = payload[48 + i];
  m_conflictMarker = payload[52];
  m_identical = payload[53];
  m_identicalAgain = payload[54];
  return true;
}

void CMergeControlEntryFileContribution::WritePayload(std::vector<uint8_t>& out) const {
  PutI64(out, m_fileId);
  // These ten values fill offsets 8 to 47 in the order Read expects. The four editor flags follow
  // at 48, three single bytes at 52 to 54 and a filler byte at 55, which makes 56.
  for (const int32_t value : {m_number, m_baseStart, m_baseEnd, m_descendantStart, m_descendantStartAgain,
                              m_mergedFirst, m_mergedLast, m_side, m_blockKind, m_conflictFlag}) {
    PutI32(out, value);
  }
  for (const uint8_t flag : m_editorFlags) PutU8(out, flag);
  PutU8(out, m_conflictMarker);
  PutU8(out, m_identical);
  PutU8(out, m_identicalAgain);
  PutU8(out, 0);
}

CMergeControlEntryMergeFileCRC::~CMergeControlEntryMergeFileCRC() = default;

bool CMergeControlEntryMergeFileCRC::Read(const uint8_t* payload) {
  m_fileId = GetI64(payload);
  m_checksum = GetU64(payload + 8);
  return true;
}

void CMergeControlEntryMergeFileCRC::WritePayload(std::vector<uint8_t>& out) const {
  PutI64(out, m_fileId);
  PutU64(out, m_checksum);
}

CMergeControlImageEntry::~CMergeControlImageEntry() = default;

bool CMergeControlImageEntry::Read(const uint8_t* payload) {
  m_fileId = GetI64(payload);
  m_conflict = payload[8];
  m_resolved = payload[9];
  m_identical = payload[10];
  m_checksum = GetU64(payload + 12);
  return true;
}

void CMergeControlImageEntry::WritePayload(std::vector<uint8_t>& out) const {
  PutI64(out, m_fileId);
  PutU8(out, m_conflict);
  PutU8(out, m_resolved);
  PutU8(out, m_identical);
  // Filler at offset 11, so that the checksum starts at 12, where Read looks for it.
  PutU8(out, 0);
  PutU64(out, m_checksum);
}

// --- the records of one file ---------------------------------------------------

CMergeControlFileEntry::~CMergeControlFileEntry() = default;

// A file without conflicts counts as resolved.
bool CMergeControlFileEntry::AreAllConflictsResolved() const {
  for (const auto& [number, conflict] : m_conflicts) {
    if (conflict->m_resolved == 0) return false;
  }
  return true;
}

CMergeControlEntryFileConflict* CMergeControlFileEntry::GetConflict(int32_t number) const {
  auto found = m_conflicts.find(number);
  return found == m_conflicts.end() ? nullptr : found->second;
}

CMergeControlEntryFileContribution* CMergeControlFileEntry::GetContribution(int32_t number) const {
  auto found = m_contributions.find(number);
  return found == m_contributions.end() ? nullptr : found->second;
}

// Changes the cached value and the record together so they cannot drift apart. Without a checksum
// record nothing is changed, and the false result tells SetMergedFileChecksum to append one.
bool CMergeControlFileEntry::SetChecksum(uint64_t checksum) {
  if (m_checksumRecord == nullptr) return false;
  m_checksum = checksum;
  m_checksumRecord->m_checksum = checksum;
  return true;
}

void CMergeControlFileEntry::ResolveAllConflicts() {
  for (auto& [number, conflict] : m_conflicts) conflict->m_resolved = 1;
}

// Empties the map before the owner destroys the records, because the map's pointers would
// otherwise dangle. The entry itself and its checksum record stay.
void CMergeControlFileEntry::RemoveConflicts() {
  m_conflicts.clear();
  if (m_owner != nullptr) m_owner->RemoveFileRecords(m_fileId, CMergeControlEntryBase::kFileConflict);
}

void CMergeControlFileEntry::RemoveContributions() {
  m_contributions.clear();
  if (m_owner != nullptr) m_owner->RemoveFileRecords(m_fileId, CMergeControlEntryBase::kFileContribution);
}

bool CMergeControlFileEntry::AllContributionFlagsCleared() const {
  for (const auto& [number, contribution] : m_contributions) {
    // Only the first of the four editor flags counts here; the other three may be set. A file
    // without contributions gives true.
    if (contribution->m_editorFlags[0] != 0) return false;
  }
  return true;
}
