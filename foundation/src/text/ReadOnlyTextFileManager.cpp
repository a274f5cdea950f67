/*
 * Keeps a whole text file in one owned buffer and describes its lines by an array of records
 * holding offset, length and checksum, so that no line is copied. Loading releases the old state,
 * fills the buffer, settles the encoding and then has BuildLineRecords split the text on several
 * threads. A line's text is decoded from the buffer on request, so records are usable only while
 * their manager keeps that buffer. Saving writes the buffer's bytes back unchanged.
 */
#include "foundation/ReadOnlyTextFileManager.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/Checksum.h"
#include "platform/Memory.h"

// A large file has a record per line; their size is most of what the
// manager adds to the buffer.
static_assert(sizeof(void*) != 8 || sizeof(CReadOnlyTextFileLineEntry) == 32);

// --- records ----------------------------------------------------------------------

CReadOnlyTextFileLineEntry::~CReadOnlyTextFileLineEntry() = default;

// The number is not stored: it is the record's distance from the start of the array, counted from
// 0. This holds because the records lie in line order and never move.
int32_t CReadOnlyTextFileLineEntry::GetLineNumber() const {
  return m_manager != nullptr ? static_cast<int32_t>(this - m_manager->m_records) : 0;
}

bool CReadOnlyTextFileLineEntry::IsCached() const {
  return m_manager != nullptr && m_manager->m_cachedTexts.count(GetLineNumber()) != 0;
}

CCoreString CReadOnlyTextFileLineEntry::GetText() {
  if (m_length == 0 || m_manager == nullptr) return CCoreString();
  const int32_t number = GetLineNumber();
  const auto cached = m_manager->m_cachedTexts.find(number);
  if (cached != m_manager->m_cachedTexts.end()) return cached->second;
  const uint8_t* buffer = m_manager->GetBuffer();
  // The sum is made in 64 bits, since a 32-bit offset plus a length could wrap and pass the bounds
  // test.
  if (buffer == nullptr || static_cast<int64_t>(m_offset) + m_length > m_manager->GetBufferLength()) {
    return CCoreString();
  }
  CCoreString text = m_manager->DecodeLine(buffer + m_offset, m_length);
  if (m_manager->m_keepTexts) {
    try {
      m_manager->m_cachedTexts.emplace(number, text);
    } catch (const std::bad_alloc&) {
      // Not kept: the text is decoded again next time.
    }
  }
  return text;
}

// After the last line the number equals the line count, which GetLineRecord refuses, so a walk
// ends with null.
CReadOnlyTextFileLineEntry* CReadOnlyTextFileLineEntry::GetNextLine() const {
  if (m_manager == nullptr) return nullptr;
  return m_manager->GetLineRecord(GetLineNumber() + 1);
}

// --- the manager --------------------------------------------------------------------

CReadOnlyTextFileManager::CReadOnlyTextFileManager() = default;

CReadOnlyTextFileManager::~CReadOnlyTextFileManager() { FreeRecords(); }

void CReadOnlyTextFileManager::FreeRecords() {
  if (m_records != nullptr) {
    // The storage is a plain byte array and runs no destructors when freed, so they are called by
    // hand, while m_lineCount still tells how many records were made.
    for (int32_t i = 0; i < m_lineCount; ++i) m_records[i].~CReadOnlyTextFileLineEntry();
  }
  m_records = nullptr;
  m_recordStorage.reset();
  m_cachedTexts.clear();
  m_lineCount = 0;
}

bool CReadOnlyTextFileManager::Clear() {
  m_file.Close();
  FreeBuffer();
  // The records go before Reset, because the base class sets m_lineCount to 0 there and
  // FreeRecords would then destroy none.
  FreeRecords();
  Reset();
  return true;
}

TextFileReadResult CReadOnlyTextFileManager::Open(const CCoreString& path) {
  Clear();
  const TextFileReadResult read = ReadWholeFile(path);
  if (read != TextFileReadResult::kOk) return read;
  return ParseLoaded();
}

TextFileReadResult CReadOnlyTextFileManager::Reopen(const CCoreString& path) {
  // Clear puts the encoding back to plain, so the form to be kept is saved first.
  const TextFamily family = m_family;
  const TextKind kind = m_kind;
  const bool keepTexts = m_keepTexts;
  Clear();
  m_keepTexts = keepTexts;
  const TextFileReadResult read = ReadWholeFile(path);
  // The form is restored even when reading failed, so that a later Reopen still finds it. No
  // detection runs on this path.
  SetEncoding(family, kind);
  if (read != TextFileReadResult::kOk) return read;
  return BuildLineRecords() ? TextFileReadResult::kOk : TextFileReadResult::kNoText;
}

TextFileReadResult CReadOnlyTextFileManager::Parse(const void* bytes, int64_t length) {
  m_file.Close();
  FreeBuffer();
  FreeRecords();
  if (bytes == nullptr || length < 1) return TextFileReadResult::kNoText;
  if (length > kMaxTextBytes) return TextFileReadResult::kNoMemory;
  // The records refer to the buffer long after this call, so the caller's bytes are copied and may
  // be released on return.
  auto* copy = static_cast<uint8_t*>(m_cache.Allocate(length));
  if (copy == nullptr) return TextFileReadResult::kNoMemory;
  PlatformAdviseLargePages(copy, static_cast<size_t>(length));
  std::memcpy(copy, bytes, static_cast<size_t>(length));
  AttachBuffer(copy, length, true);
  return ParseLoaded();
}

TextFileReadResult CReadOnlyTextFileManager::ParseLoaded() {
  FreeRecords();
  if (m_buffer == nullptr) return TextFileReadResult::kNoText;
  DetectEncoding();
  if (m_family == TextFamily::kBinary) return TextFileReadResult::kBinary;
  return BuildLineRecords() ? TextFileReadResult::kOk : TextFileReadResult::kNoText;
}

bool CReadOnlyTextFileManager::BuildLineRecords() {
  FreeRecords();
  m_endsWithLineBreak = false;
  m_modified = false;
  if (m_family == TextFamily::kBinary || m_buffer == nullptr) return false;
  const int64_t start = TextStart();
  const int64_t end = m_bufferLength;
  const int64_t unit = UnitSize();
  // Reopen keeps the form of an earlier file, which this buffer need not fit.
  if (start > end || (end - start) % unit != 0) return false;
  TextPiece pieces[kMaxPieces];
  int32_t pieceCount = 0;
  const int64_t count = PlanPieces(pieces, &pieceCount);
  // A file that holds just its byte order mark opens successfully with no lines.
  if (count == 0) return true;
  if (count > INT32_MAX) return false;
  // Left as it comes: each record is constructed once, when it is filled,
  // by the thread of its piece.
  m_recordStorage.reset(new (std::nothrow) std::byte[static_cast<size_t>(count) * sizeof(CReadOnlyTextFileLineEntry)]);
  if (m_recordStorage == nullptr) return false;
  m_records = reinterpret_cast<CReadOnlyTextFileLineEntry*>(m_recordStorage.get());
  PlatformAdviseLargePages(m_records, static_cast<size_t>(count) * sizeof(CReadOnlyTextFileLineEntry));
  bool split[kMaxPieces] = {};
  RunPieces(pieceCount, [this, &pieces, &split](int32_t k) {
    constexpr int64_t kBatch = 256;
    LineSpan spans[kBatch];
    const TextPiece& piece = pieces[k];
    int64_t number = piece.firstLine;
    const int64_t stop = piece.firstLine + piece.lines;
    int64_t pos = piece.begin;
    while (number < stop) {
      // The batch is capped at the lines left in the piece, so a thread never writes records that
      // belong to the next piece.
      const int64_t got = SplitLines(pos, spans, std::min(kBatch, stop - number));
      if (got == 0) break;
      for (int64_t i = 0; i < got; ++i) FillLineRecord(static_cast<int32_t>(number++), spans[i]);
      pos = spans[got - 1].next;
    }
    // The piece must yield the planned number of lines and end exactly at its boundary; each
    // thread writes its own flag, so no lock is needed.
    split[k] = number == stop && pos == piece.end;
    // Every record is made, so that FreeRecords can destroy them all.
    for (; number < stop; ++number) new (&m_records[number]) CReadOnlyTextFileLineEntry();
  });
  // The count is set before the check, because FreeRecords needs it to destroy the records on
  // failure.
  m_lineCount = static_cast<int32_t>(count);
  if (std::count(split, split + pieceCount, true) != pieceCount) {
    FreeRecords();
    return false;
  }
  const CReadOnlyTextFileLineEntry& last = m_records[count - 1];
  // Something was trimmed after the last line if it stops short of the end: for "ab" CR LF, 0 + 2
  // is less than 4.
  m_endsWithLineBreak = static_cast<int64_t>(last.m_offset) + last.m_length < end;
  return true;
}

void CReadOnlyTextFileManager::FillLineRecord(int32_t index, const LineSpan& span) {
  auto* record = new (&m_records[index]) CReadOnlyTextFileLineEntry();
  record->m_manager = this;
  record->m_offset = static_cast<uint32_t>(span.offset);
  record->m_length = static_cast<int32_t>(span.length);
  record->m_crc =
      span.length > 0 ? UpdateCRC64(m_buffer + span.offset, static_cast<size_t>(span.length), kCRC64Start, false) : 0;
}

CReadOnlyTextFileLineEntry* CReadOnlyTextFileManager::GetLineRecord(int32_t index) {
  if (m_buffer == nullptr || m_records == nullptr || index < 0 || index >= m_lineCount) return nullptr;
  return &m_records[index];
}

TextFileSaveResult CReadOnlyTextFileManager::Save(const CCoreString& path) {
  m_file.Close();
  if (m_buffer == nullptr) return TextFileSaveResult::kNothingLoaded;
  const TextFileSaveResult result = ReplaceFileContents(path, m_buffer, m_bufferLength);
  if (result == TextFileSaveResult::kSaved) m_modified = false;
  return result;
}

// This covers the raw buffer with its mark and line ends, unlike the base class, which feeds in
// the contents of the lines.
uint64_t CReadOnlyTextFileManager::ComputeChecksum() const {
  if (m_buffer == nullptr || m_records == nullptr) return kCRC64Start;
  return UpdateCRC64(m_buffer, static_cast<size_t>(m_bufferLength), kCRC64Start, false);
}

bool CReadOnlyTextFileManager::CopyFrom(const CReadOnlyTextFileManager& other) {
  if (&other == this) return false;
  Clear();
  m_path = other.m_path;
  CopyFormFrom(other);
  m_keepTexts = other.m_keepTexts;
  (void)SetTabExpansion(other.IsTabExpansionOn(), other.GetTabWidth());
  if (other.m_buffer == nullptr) return false;
  auto* copy = static_cast<uint8_t*>(m_cache.Allocate(other.m_bufferLength));
  if (copy == nullptr) return false;
  std::memcpy(copy, other.m_buffer, static_cast<size_t>(other.m_bufferLength));
  AttachBuffer(copy, other.m_bufferLength, true);
  // Records are rebuilt, not copied, because each one points to its manager and takes its number
  // from that manager's array.
  return BuildLineRecords();
}
