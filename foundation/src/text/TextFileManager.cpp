/*
 * Loads text into a linked list of editable lines, converts it between encodings and writes it
 * back. A buffer is attached, DetectEncoding settles the form, PlanPieces cuts the text at line
 * feeds, and ParseLines fills the entries on several threads. Loaded lines share one block, the
 * line store, while an edited line gets a block of its own. Lookup uses the entries' order in
 * memory, an index array or a walk from a cursor, depending on what the edits left valid. The
 * current encoding sets the unit size, so it must be settled before text is measured or split.
 */
#include "foundation/TextFileManager.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <thread>

#include "foundation/Checksum.h"
#include "foundation/TextHelpers.h"
#include "platform/File.h"
#include "platform/Memory.h"
#include "platform/Text.h"
#include "platform/Thread.h"

namespace {

constexpr int64_t kEntryChunkSize = 256;
// Lines split at a time: their spans stay in the processor's cache.
constexpr int64_t kSplitBatch = 256;

constexpr uint8_t kMarkUtf8[] = {0xEF, 0xBB, 0xBF};
constexpr uint8_t kMarkUtf16Big[] = {0xFE, 0xFF};
constexpr uint8_t kMarkUtf16Little[] = {0xFF, 0xFE};
constexpr uint8_t kMarkUtf16BigLong[] = {0xFE, 0xFF, 0x00, 0x00};
constexpr uint8_t kMarkUtf32Little[] = {0xFF, 0xFE, 0x00, 0x00};
constexpr uint8_t kMarkUtf32Big[] = {0x00, 0x00, 0xFE, 0xFF};

// An empty line has checksum 0, not kCRC64Start, and its pointer, which may be null, is not read.
uint64_t LineCRC(const uint8_t* bytes, int64_t length) {
  return length > 0 ? UpdateCRC64(bytes, static_cast<size_t>(length), kCRC64Start, false) : 0;
}

// 0A bytes in bytes[0, length). The compiler turns the loop over the 16
// byte counters into vector compares; each block stops before a counter
// could pass 255.
int64_t CountLineFeedBytes(const uint8_t* bytes, int64_t length) {
  constexpr int64_t kLanes = 16;
  constexpr int64_t kBlock = kLanes * 255;
  int64_t count = 0;
  int64_t at = 0;
  while (length - at >= kLanes) {
    // For 5000 bytes the first block takes 4080, the second 912, and the last 8 bytes fall to the
    // plain loop below.
    const int64_t stop = at + std::min(kBlock, (length - at) / kLanes * kLanes);
    uint8_t lanes[kLanes] = {};
    for (; at < stop; at += kLanes) {
      for (int64_t k = 0; k < kLanes; ++k) lanes[k] = static_cast<uint8_t>(lanes[k] + (bytes[at + k] == 0x0A ? 1 : 0));
    }
    for (const uint8_t lane : lanes) count += lane;
  }
  for (; at < length; ++at) count += bytes[at] == 0x0A ? 1 : 0;
  return count;
}

// Units are put together from single bytes, so neither the processor's byte order nor the
// alignment of the text matters: 00 41 read as big-endian gives 0x0041. An odd last byte is
// dropped.
QVWString UnitsFromBytes(const uint8_t* bytes, int64_t length, bool bigEndian) {
  QVWString units;
  units.resize(static_cast<size_t>(length / 2));
  for (size_t i = 0; i < units.size(); ++i) {
    const uint8_t first = bytes[2 * i];
    const uint8_t second = bytes[2 * i + 1];
    units[i] = bigEndian ? static_cast<QVWChar>((first << 8) | second) : static_cast<QVWChar>((second << 8) | first);
  }
  return units;
}

std::string BytesFromUnits(const QVWChar* units, size_t count, bool bigEndian) {
  std::string bytes;
  bytes.resize(2 * count);
  for (size_t i = 0; i < count; ++i) {
    const auto high = static_cast<char>(units[i] >> 8);
    const auto low = static_cast<char>(units[i] & 0xFF);
    bytes[2 * i] = bigEndian ? high : low;
    bytes[2 * i + 1] = bigEndian ? low : high;
  }
  return bytes;
}

// The character form of a family and kind, as the conversions need it.
struct TextForm {
  bool wide = false;
  bool bigEndian = false;
  bool utf8 = false;
};

TextForm FormOf(TextFamily family, TextKind kind) {
  TextForm form;
  // Text outside the Unicode family keeps all three flags false, which ConvertLineBytes takes as
  // one byte per character.
  if (family != TextFamily::kUnicode) return form;
  form.utf8 = kind == TextKind::kUtf8;
  form.wide = !form.utf8;
  form.bigEndian = kind == TextKind::kUtf16BigEndian || kind == TextKind::kUtf16BigEndianLongMark;
  return form;
}

bool IsKnownKind(TextKind kind) {
  const auto value = static_cast<int32_t>(kind);
  return value >= static_cast<int32_t>(TextKind::kUtf8) && value <= static_cast<int32_t>(TextKind::kUtf16BigEndianLongMark);
}

// One line's bytes from one form into another.
std::string ConvertLineBytes(const uint8_t* bytes, int64_t length, TextForm from, TextForm to) {
  const char* narrow = reinterpret_cast<const char*>(bytes);
  const auto count = static_cast<size_t>(length);
  // Plain and UTF-8 lines pass unchanged between each other, so that conversion shows in the mark
  // and not in the line bytes.
  if (!from.wide && !to.wide) return std::string(narrow, count);
  QVWString units;
  if (from.wide) {
    units = UnitsFromBytes(bytes, length, from.bigEndian);
  } else if (from.utf8) {
    units = PlatformUtf8ToUtf16(narrow, count);
  } else {
    // Each plain byte becomes the unit of the same value, so E9 turns into 0x00E9.
    units.assign(bytes, bytes + length);
  }
  if (to.wide) return BytesFromUnits(units.data(), units.size(), to.bigEndian);
  if (to.utf8) return PlatformUtf16ToUtf8(units.data(), units.size());
  CCoreString text;
  if (!text.AssignWide(units.c_str())) return std::string();
  return text.GetBuffer();
}

}  // namespace

// --- line entries -------------------------------------------------------------

CTextFileLineEntry::~CTextFileLineEntry() = default;

// The text is decoded anew on each call. An entry that was released has no manager and gives an
// empty string.
CCoreString CTextFileLineEntry::GetText() const {
  if (m_manager == nullptr) return CCoreString();
  return m_manager->DecodeLine(m_bytes, m_length);
}

// The bytes are stored as given; SetLine is the way that trims a line break off the end. The entry
// keeps its place and number, so the index stays valid.
bool CTextFileLineEntry::SetText(const void* bytes, int32_t length) {
  if (m_manager == nullptr || !m_manager->ValidLineBytes(bytes, length)) return false;
  if (!m_manager->SetLineBytes(this, bytes, length)) return false;
  m_manager->m_modified = true;
  return true;
}

// --- construction ---------------------------------------------------------------

CTextFileManager::CTextFileManager()
    : m_maxThreads(std::clamp(static_cast<int32_t>(std::thread::hardware_concurrency()), 1, kMaxThreads)) {
  // The standard lets hardware_concurrency return 0, which the clamp raises to 1, the calling
  // thread.
  CTextFileManager::Reset();
}

CTextFileManager::~CTextFileManager() { ReleaseAllLines(); }

// The limits set by SetParallelism are not touched, so they outlive a Clear or the loading of
// another file.
void CTextFileManager::Reset() {
  ReleaseAllLines();
  FreeBuffer();
  m_file.Close();
  m_path = CCoreString();
  SetEncoding(TextFamily::kPlain, TextKind::kUtf8);
  m_expandTabs = false;
  m_tabWidth = 1;
  m_indexActive = true;
  m_modified = false;
  m_endsWithLineBreak = false;
}

bool CTextFileManager::Clear() {
  // Read before Reset, which sets the count to 0.
  const bool hadLines = m_lineCount > 0;
  Reset();
  return hadLines;
}

// --- the character form ---------------------------------------------------------

void CTextFileManager::SetEncoding(TextFamily family, TextKind kind) {
  m_family = family;
  // The kind has a meaning in the Unicode family alone; elsewhere it is set to one fixed value, so
  // that no stale UTF-16 kind remains.
  m_kind = family == TextFamily::kUnicode ? kind : TextKind::kUtf8;
  m_mark = 0;
  m_markLength = 0;
  static constexpr uint8_t kNarrowEnd[] = {0x0D, 0x0A};
  static constexpr uint8_t kBigEnd[] = {0x00, 0x0D, 0x00, 0x0A};
  static constexpr uint8_t kLittleEnd[] = {0x0D, 0x00, 0x0A, 0x00};
  // The line end follows from the encoding, not from the loaded text. Save puts these bytes
  // between the lines, so a file with bare line feeds comes out with CR LF unless SetLineEnd is
  // called later.
  SetLineEnd(kNarrowEnd, 2);
  if (family != TextFamily::kUnicode) return;
  switch (m_kind) {
    case TextKind::kUtf8:
      // The mark is kept with its first byte lowest, since WriteText shifts it out from the low
      // end: 0x00BFBBEF is written as EF BB BF.
      m_mark = 0x00BFBBEF;
      m_markLength = 3;
      break;
    case TextKind::kUtf16BigEndian:
      m_mark = 0xFFFE;
      m_markLength = 2;
      SetLineEnd(kBigEnd, 4);
      break;
    case TextKind::kUtf16LittleEndian:
      m_mark = 0xFEFF;
      m_markLength = 2;
      SetLineEnd(kLittleEnd, 4);
      break;
    case TextKind::kUtf16BigEndianLongMark:
      // The two zero bytes at the top are written because the length is 4: FE FF 00 00.
      m_mark = 0x0000FFFE;
      m_markLength = 4;
      SetLineEnd(kBigEnd, 4);
      break;
  }
}

void CTextFileManager::SetLineEnd(const uint8_t* bytes, int32_t length) {
  // The whole array is cleared first, so a shorter line end leaves no bytes of a longer one
  // behind. The length must fit the array; the forms set here need at most 4 bytes.
  std::memset(m_lineEnd, 0, sizeof m_lineEnd);
  std::memcpy(m_lineEnd, bytes, static_cast<size_t>(length));
  m_lineEndLength = length;
}

std::string CTextFileManager::GetLineEndBytes() const {
  return std::string(reinterpret_cast<const char*>(m_lineEnd), static_cast<size_t>(m_lineEndLength));
}

void CTextFileManager::DetectEncoding() {
  // Plain is the starting point, so the return for plain text below leaves a complete and valid
  // form.
  SetEncoding(TextFamily::kPlain, TextKind::kUtf8);
  const int64_t length = m_bufferLength;
  // The whole buffer goes in: the classification looks at its first bytes,
  // and a character that begins among them may end after them.
  switch (ClassifyBufferText(m_buffer, length)) {
    case BufferTextKind::kPlainText:
      return;
    case BufferTextKind::kBinary:
      SetEncoding(TextFamily::kBinary, TextKind::kUtf8);
      return;
    case BufferTextKind::kMarkedText:
      break;
  }
  // The UTF-32 marks begin like UTF-16 ones; such text is refused, not read
  // as UTF-16 with a zero character in front.
  if (CompareBytes(m_buffer, length, kMarkUtf32Little, 4) || CompareBytes(m_buffer, length, kMarkUtf32Big, 4)) {
    SetEncoding(TextFamily::kBinary, TextKind::kUtf8);
    return;
  }
  TextKind kind = TextKind::kUtf8;
  // A later match replaces an earlier one, so the order counts: FE FF 00 00 matches the two-byte
  // big-endian mark first and must then be overruled by the four-byte test.
  if (CompareBytes(m_buffer, length, kMarkUtf8, 3)) kind = TextKind::kUtf8;
  if (CompareBytes(m_buffer, length, kMarkUtf16Big, 2)) kind = TextKind::kUtf16BigEndian;
  if (CompareBytes(m_buffer, length, kMarkUtf16Little, 2)) kind = TextKind::kUtf16LittleEndian;
  if (CompareBytes(m_buffer, length, kMarkUtf16BigLong, 4)) kind = TextKind::kUtf16BigEndianLongMark;
  SetEncoding(TextFamily::kUnicode, kind);
  // A cut UTF-16 file: half a unit at the end is not text.
  if (UnitSize() == 2 && (length - m_markLength) % 2 != 0) SetEncoding(TextFamily::kBinary, TextKind::kUtf8);
}

int32_t CTextFileManager::UnitSize() const {
  return m_family == TextFamily::kUnicode && m_kind != TextKind::kUtf8 ? 2 : 1;
}

bool CTextFileManager::IsBigEndian() const {
  return m_family == TextFamily::kUnicode &&
         (m_kind == TextKind::kUtf16BigEndian || m_kind == TextKind::kUtf16BigEndianLongMark);
}

int64_t CTextFileManager::TextStart() const { return m_family == TextFamily::kUnicode ? m_markLength : 0; }

// Gives the offset of the first line feed unit at or after pos, or -1, searching to the end of the
// buffer and not to the end of a piece. In UTF-16, pos must lie on a unit boundary.
int64_t CTextFileManager::FindLineFeed(int64_t pos) const {
  const int64_t end = m_bufferLength;
  if (m_buffer == nullptr || pos >= end) return -1;
  if (UnitSize() == 1) {
    const void* hit = std::memchr(m_buffer + pos, 0x0A, static_cast<size_t>(end - pos));
    return hit != nullptr ? static_cast<const uint8_t*>(hit) - m_buffer : -1;
  }
  // The 0A byte is the low byte of the unit: first in little-endian, second
  // in big-endian; a 0A byte elsewhere belongs to another character.
  const int64_t start = TextStart();
  const int64_t low = IsBigEndian() ? 1 : 0;
  // With a little-endian mark and the bytes 41 0A 0A 00 from offset 2, the hit at 3 is refused, as
  // it lies an odd distance from the start. The hit at 4 has a zero high byte at 5, so 4 is
  // returned.
  int64_t from = pos + low;
  while (from < end) {
    const void* hit = std::memchr(m_buffer + from, 0x0A, static_cast<size_t>(end - from));
    if (hit == nullptr) return -1;
    const int64_t at = static_cast<const uint8_t*>(hit) - m_buffer;
    const int64_t unit = at - low;
    const int64_t high = unit + 1 - low;
    // The test against the end comes before the high byte is read, since a hit in the last byte
    // has no partner in little-endian text.
    if ((unit - start) % 2 == 0 && unit + 1 < end && m_buffer[high] == 0) return unit;
    // The search goes on one byte later, not one unit, because a refused hit may lie next to the
    // true low byte.
    from = at + 1;
  }
  return -1;
}

// Takes off the whole run of CR and LF at the end, so "ab" CR CR LF also becomes "ab"; breaks
// inside the text are left. A run of nothing else gives length 0.
int64_t CTextFileManager::TrimLineEnd(const uint8_t* bytes, int64_t length) const {
  if (UnitSize() == 1) {
    while (length > 0 && (bytes[length - 1] == 0x0D || bytes[length - 1] == 0x0A)) --length;
    return length;
  }
  const bool big = IsBigEndian();
  while (length >= 2) {
    const uint8_t low = big ? bytes[length - 1] : bytes[length - 2];
    const uint8_t high = big ? bytes[length - 2] : bytes[length - 1];
    if (high != 0 || (low != 0x0D && low != 0x0A)) break;
    length -= 2;
  }
  return length;
}

int64_t CTextFileManager::CountLineFeeds(int64_t begin, int64_t end) const {
  if (m_buffer == nullptr || begin >= end) return 0;
  const int64_t unit = UnitSize();
  if (unit == 1) return CountLineFeedBytes(m_buffer + begin, end - begin);
  int64_t count = 0;
  // FindLineFeed looks past the piece, so a hit at or beyond end stops the count.
  for (int64_t at = FindLineFeed(begin); at >= 0 && at < end; at = FindLineFeed(at + unit)) ++count;
  return count;
}

int64_t CTextFileManager::CountLines() const {
  const int64_t start = TextStart();
  const int64_t end = m_bufferLength;
  if (m_buffer == nullptr || start >= end) return 0;
  const int64_t unit = UnitSize();
  const int64_t lastUnit = end - unit;
  // A feed in the last unit closes the last line and opens no further one: "a" LF "b" counts 1 + 1
  // lines, and with a feed added at the end it counts 2 + 0.
  const bool endsWithFeed = lastUnit >= start && (lastUnit - start) % unit == 0 && FindLineFeed(lastUnit) == lastUnit;
  return CountLineFeeds(start, end) + (endsWithFeed ? 0 : 1);
}

// Values out of range change nothing. A small minPieceBytes makes even short text split into
// several pieces.
bool CTextFileManager::SetParallelism(int32_t maxThreads, int64_t minPieceBytes) {
  if (maxThreads < 1 || maxThreads > kMaxThreads || minPieceBytes < 1) return false;
  m_maxThreads = maxThreads;
  m_pieceBytes = minPieceBytes;
  return true;
}

int32_t CTextFileManager::PieceCountFor(int64_t bytes) const {
  // Up to four pieces per thread let a quick thread take more work. With 4 threads and 1000 bytes
  // per piece, 100000 bytes ask for 100 pieces and get 16, while 500 bytes ask for 0 and get 1.
  // The callers' arrays of kMaxPieces must hold the largest result.
  return static_cast<int32_t>(std::clamp<int64_t>(bytes / m_pieceBytes, 1, 4 * m_maxThreads));
}

void CTextFileManager::RunPieces(int32_t count, const std::function<void(int32_t)>& work) const {
  // Threads draw piece numbers from this counter until it reaches count, so each piece runs once,
  // whichever thread comes first.
  std::atomic<int32_t> next{0};
  const auto takePieces = [&next, count, &work] {
    for (int32_t k = next.fetch_add(1); k < count; k = next.fetch_add(1)) work(k);
  };
  CPlatformThread threads[kMaxThreads];
  const int32_t helpers = std::min(count, m_maxThreads) - 1;
  // A thread that fails to start is no error: the calling thread also takes pieces and finishes
  // whatever is left.
  for (int32_t i = 0; i < helpers; ++i) (void)threads[i].Start(takePieces);
  takePieces();
  // The joins must come before the return, because the threads use the counter and the caller's
  // locals by reference.
  for (int32_t i = 0; i < helpers; ++i) {
    if (threads[i].IsJoinable()) threads[i].Join();
  }
}

int32_t CTextFileManager::PlanCountedPieces(TextPiece* pieces) const {
  // A cut goes right after the first line feed at or after the start of a
  // read part; the line feeds before the cut are then those of the parts
  // before, plus that one, and no byte needs counting again.
  const int64_t start = TextStart();
  const int64_t end = m_bufferLength;
  int64_t total = 0;
  for (int32_t k = 0; k < m_readPieces; ++k) total += m_readFeeds[k];
  int32_t count = 0;
  int64_t begin = start;
  // The read parts count from byte 0, mark included, while the pieces begin after the mark; feeds
  // in front of start are therefore taken off.
  int64_t feedsBefore = CountLineFeedBytes(m_buffer, start);
  int64_t partFeeds = 0;
  for (int32_t k = 1; k < m_readPieces; ++k) {
    partFeeds += m_readFeeds[k - 1];
    // This must be the same division as in ReadFileIntoBuffer, or m_readFeeds would belong to
    // other byte ranges.
    const int64_t part = end * k / m_readPieces;
    // A line that ran across this whole part has already moved the cut beyond it, so no cut is
    // made here.
    if (part < begin) continue;
    const int64_t feed = FindLineFeed(part);
    if (feed < 0) break;
    // With 3 feeds in the first part and 2 in the second, the cut after the first feed of the
    // second part gives this piece 3 + 1 - 0 = 4 lines and leaves 5 - 4 = 1 for the last piece.
    pieces[count++] = {begin, feed + 1, 0, partFeeds + 1 - feedsBefore};
    begin = feed + 1;
    feedsBefore = partFeeds + 1;
  }
  if (begin < end) pieces[count++] = {begin, end, 0, total - feedsBefore};
  return count;
}

// Returns the number of lines, with 0 for no text or a broken last unit. The pieces cover the text
// without gaps and in order, and firstLine tells each thread which entries are its own.
int64_t CTextFileManager::PlanPieces(TextPiece* pieces, int32_t* count) const {
  *count = 0;
  const int64_t start = TextStart();
  const int64_t end = m_bufferLength;
  const int64_t unit = UnitSize();
  if (m_buffer == nullptr || start >= end || (end - start) % unit != 0) return 0;
  // Each cut goes right after the first line feed at or after its share of
  // the units, so that no line (nor a CR LF pair) is ever cut.
  if (unit == 1 && m_readPieces > 0) {
    *count = PlanCountedPieces(pieces);
  } else {
    const int64_t units = (end - start) / unit;
    const int32_t wanted = PieceCountFor(end - start);
    for (int64_t begin = start; begin < end && *count < wanted;) {
      int64_t stop = end;
      if (*count + 1 < wanted) {
        // The division is done in units and then scaled to bytes, so the share never splits a
        // unit: with start 2, 10 units of 2 bytes and 4 pieces, the first share is 2 + 2 * 2 = 6.
        const int64_t share = start + units * (*count + 1) / wanted * unit;
        // A long line can carry begin past its share, so the search starts at the later of the
        // two.
        const int64_t feed = FindLineFeed(std::max(share, begin));
        if (feed >= 0) stop = feed + unit;
      }
      pieces[(*count)++] = {begin, stop, 0, 0};
      begin = stop;
    }
    RunPieces(*count, [this, pieces](int32_t k) { pieces[k].lines = CountLineFeeds(pieces[k].begin, pieces[k].end); });
  }
  // A piece's first line depends on the counts of the pieces before it, so this sum must wait
  // until the counting has finished.
  int64_t total = 0;
  for (int32_t k = 0; k < *count; ++k) {
    pieces[k].firstLine = total;
    total += pieces[k].lines;
  }
  // Bytes after the last line feed make one more line, in the last piece.
  if (FindLineFeed(end - unit) != end - unit) {
    ++pieces[*count - 1].lines;
    ++total;
  }
  return total;
}

// Fills up to max spans from pos on and returns how many; 0 means the end of the text. Offsets
// count from the start of the buffer, mark included, and the last span's next is where the
// following call goes on. "ab" CR LF "c" gives {0, 2, 4} and {4, 1, 5}.
int64_t CTextFileManager::SplitLines(int64_t pos, LineSpan* spans, int64_t max) const {
  const int64_t end = m_bufferLength;
  if (m_buffer == nullptr) return 0;
  int64_t filled = 0;
  if (UnitSize() == 1) {
    // The common case without the unit arithmetic of FindLineFeed.
    for (; filled < max && pos < end; ++filled) {
      const uint8_t* line = m_buffer + pos;
      const auto* feed = static_cast<const uint8_t*>(std::memchr(line, 0x0A, static_cast<size_t>(end - pos)));
      const int64_t span = feed != nullptr ? feed - line : end - pos;
      int64_t length = span;
      while (length > 0 && (line[length - 1] == 0x0D || line[length - 1] == 0x0A)) --length;
      spans[filled] = {pos, length, feed != nullptr ? pos + span + 1 : end};
      pos = spans[filled].next;
    }
    return filled;
  }
  const int64_t unit = UnitSize();
  for (; filled < max && pos < end; ++filled) {
    const int64_t feed = FindLineFeed(pos);
    const int64_t lineEnd = feed < 0 ? end : feed;
    spans[filled] = {pos, TrimLineEnd(m_buffer + pos, lineEnd - pos), feed < 0 ? end : feed + unit};
    pos = spans[filled].next;
  }
  return filled;
}

// --- buffers ------------------------------------------------------------------------

void CTextFileManager::AttachBuffer(const uint8_t* bytes, int64_t length, bool owned) {
  FreeBuffer();
  m_buffer = bytes;
  m_bufferLength = bytes != nullptr ? length : 0;
  m_bufferOwned = bytes != nullptr && owned;
  // The feed counts belong to the buffer they were read with, so a new buffer starts without them
  // and ReadFileIntoBuffer sets them after the read.
  m_readPieces = 0;
}

// Lets go of the buffer without freeing it: for bytes that belong to someone else, or once the
// lines have taken the block over.
bool CTextFileManager::DetachBuffer() {
  const bool had = m_buffer != nullptr;
  m_buffer = nullptr;
  m_bufferLength = 0;
  m_bufferOwned = false;
  m_readPieces = 0;
  return had;
}

bool CTextFileManager::FreeBuffer() {
  if (m_buffer != nullptr && m_bufferOwned) m_cache.Free(m_buffer);
  return DetachBuffer();
}

bool CTextFileManager::ReadFileIntoBuffer() {
  FreeBuffer();
  if (!m_file.IsOpen()) return false;
  const uint64_t size = m_file.GetSize();
  if (size == 0 || size > static_cast<uint64_t>(kMaxTextBytes)) return false;
  auto* block = static_cast<uint8_t*>(m_cache.Allocate(static_cast<int64_t>(size)));
  if (block == nullptr) return false;
  // Attached before it is filled, so that FreeBuffer can release the block if a read fails.
  AttachBuffer(block, static_cast<int64_t>(size), true);
  PlatformAdviseLargePages(block, static_cast<size_t>(size));
  // Threads reading their pieces at once also share the cost of the first
  // touch of every page of the new block.
  const auto length = static_cast<int64_t>(size);
  const int32_t pieces = PieceCountFor(length);
  bool read[kMaxPieces] = {};
  RunPieces(pieces, [this, block, length, pieces, &read](int32_t k) {
    // Neighbouring parts share a boundary and leave no gap: 10 bytes in 3 parts give 0 to 3, 3 to
    // 6 and 6 to 10.
    const int64_t from = length * k / pieces;
    const int64_t to = length * (k + 1) / pieces;
    read[k] = m_file.ReadExactAt(from, block + from, to - from);
    if (read[k]) m_readFeeds[k] = CountLineFeedBytes(block + from, to - from);
  });
  if (std::count(read, read + pieces, true) != pieces) {
    FreeBuffer();
    return false;
  }
  // Set only after each part was read; a value above 0 tells PlanPieces that the feed counts can
  // be used.
  m_readPieces = pieces;
  return true;
}

// --- reading --------------------------------------------------------------------------

TextFileReadResult CTextFileManager::ReadWholeFile(const CCoreString& path) {
  if (path.IsEmpty()) return TextFileReadResult::kEmptyPath;
  // The path is stored before the file is opened, so it is kept even when opening or reading
  // fails.
  m_path = path;
  if (!m_file.OpenForReading(path)) return TextFileReadResult::kCannotOpen;
  // An empty file is told apart here, since ReadFileIntoBuffer reports it with the same false as a
  // failed read.
  if (m_file.GetSize() == 0) {
    m_file.Close();
    return TextFileReadResult::kNoText;
  }
  const bool read = ReadFileIntoBuffer();
  m_file.Close();
  return read ? TextFileReadResult::kOk : TextFileReadResult::kReadFailed;
}

TextFileReadResult CTextFileManager::Open(const CCoreString& path) {
  Clear();
  if (const TextFileReadResult read = ReadWholeFile(path); read != TextFileReadResult::kOk) return read;
  const TextFileReadResult result = ParseAttached(true);
  // After a successful parse the lines own the block and there is nothing left to free; after a
  // failure this releases it.
  FreeBuffer();
  return result;
}

TextFileReadResult CTextFileManager::Parse(const void* bytes, int64_t length) {
  ReleaseAllLines();
  FreeBuffer();
  if (bytes == nullptr || length < 1 || length > kMaxTextBytes) return TextFileReadResult::kNoText;
  // The bytes are borrowed, and ParseLines copies the text out of them. They stay attached
  // afterwards, so a caller whose bytes go away sooner must detach them, as LoadFrom does.
  AttachBuffer(static_cast<const uint8_t*>(bytes), length, false);
  return ParseAttached(false);
}

TextFileReadResult CTextFileManager::DetectOnly(const void* bytes, int64_t length) {
  ReleaseAllLines();
  FreeBuffer();
  if (bytes == nullptr || length < 1) return TextFileReadResult::kNoText;
  AttachBuffer(static_cast<const uint8_t*>(bytes), length, false);
  DetectEncoding();
  return m_family == TextFamily::kBinary ? TextFileReadResult::kBinary : TextFileReadResult::kOk;
}

TextFileReadResult CTextFileManager::ParseAttached(bool adopt) {
  DetectEncoding();
  if (m_family == TextFamily::kBinary) return TextFileReadResult::kBinary;
  return ParseLines(adopt) ? TextFileReadResult::kOk : TextFileReadResult::kNoText;
}

// Expects that the old lines were released, because the list ends are overwritten. With adopt set,
// an owned buffer passes to the lines uncopied. Text without any line, such as a lone mark, gives
// false.
bool CTextFileManager::ParseLines(bool adopt) {
  m_modified = false;
  m_endsWithLineBreak = false;
  TextPiece pieces[kMaxPieces];
  int32_t pieceCount = 0;
  const int64_t count = PlanPieces(pieces, &pieceCount);
  if (count == 0 || count > INT32_MAX) return false;
  const int64_t start = TextStart();
  const int64_t end = m_bufferLength;

  // Every line's bytes lie in one block: the read buffer itself when the
  // manager owns it, else one copy of the text after the mark, in which each
  // line keeps its place.
  uint8_t* copy = nullptr;
  // Borrowed bytes are copied even when adopt is set, since the line store is freed later and must
  // therefore belong to the manager.
  if (!(adopt && m_bufferOwned)) {
    copy = static_cast<uint8_t*>(m_cache.Allocate(end - start));
    if (copy == nullptr) return false;
    PlatformAdviseLargePages(copy, static_cast<size_t>(end - start));
  }
  if (!ReserveEntries(count)) {
    if (copy != nullptr) m_cache.Free(copy);
    return false;
  }

  // The entries lie in line order in the chunk just reserved, so they serve
  // as the index, and each piece knows its lines' neighbours.
  EntryChunk& chunk = *m_entryChunks.back();
  CTextFileLineEntry* entries = reinterpret_cast<CTextFileLineEntry*>(chunk.storage.get()) + chunk.used;
  bool split[kMaxPieces] = {};
  bool lastCut = false;
  RunPieces(pieceCount, [&](int32_t k) {
    const TextPiece& piece = pieces[k];
    if (copy != nullptr) {
      // Each thread copies its own piece, so the pieces need no lock and the copying is shared out
      // too.
      std::memcpy(copy + (piece.begin - start), m_buffer + piece.begin, static_cast<size_t>(piece.end - piece.begin));
    }
    LineSpan spans[kSplitBatch];
    int64_t number = piece.firstLine;
    const int64_t stop = piece.firstLine + piece.lines;
    int64_t pos = piece.begin;
    while (number < stop) {
      const int64_t filled = SplitLines(pos, spans, std::min(kSplitBatch, stop - number));
      if (filled == 0) break;
      for (int64_t i = 0; i < filled; ++i, ++number) {
        const LineSpan& span = spans[i];
        auto* line = new (entries + number) CTextFileLineEntry();
        line->m_manager = this;
        if (span.length > 0) {
          line->m_bytes = copy != nullptr ? copy + (span.offset - start) : m_buffer + span.offset;
          line->m_crc = LineCRC(m_buffer + span.offset, span.length);
        }
        line->m_length = static_cast<int32_t>(span.length);
        line->m_lineNumber = static_cast<int32_t>(number);
        // The neighbour may belong to another piece and not be constructed yet. Its address is
        // fixed, though, and nothing is read through it here, so the pieces can be linked without
        // waiting for one another.
        line->m_previous = number > 0 ? entries + number - 1 : nullptr;
        line->m_next = number + 1 < count ? entries + number + 1 : nullptr;
      }
      const LineSpan& last = spans[filled - 1];
      // Just one piece reaches the last line, so this shared flag has a single writer. It is true
      // when trimmed line end bytes lie between the line's text and the end of its span.
      if (number == count) lastCut = last.offset + last.length != last.next;
      pos = last.next;
    }
    split[k] = number == stop && pos == piece.end;
    // Every entry is made, so that the chunk can destroy them all.
    for (; number < stop; ++number) new (entries + number) CTextFileLineEntry();
  });
  // Raised once every slot is constructed, because the chunk's destructor destroys the first used
  // entries.
  chunk.used += count;
  m_first = entries;
  m_last = entries + count - 1;
  m_orderedLines = entries;
  m_lineCount = static_cast<int32_t>(count);
  if (std::count(split, split + pieceCount, true) != pieceCount) {
    ReleaseAllLines();
    // m_lineStore is not set yet, so ReleaseAllLines does not know this copy and it is freed by
    // hand.
    if (copy != nullptr) m_cache.Free(copy);
    return false;
  }
  m_endsWithLineBreak = lastCut;
  m_indexStale = false;
  m_cursor = m_first;
  if (copy != nullptr) {
    m_lineStore = copy;
    m_lineStoreLength = end - start;
  } else {
    // The store is the whole read buffer with its mark, so its length is the buffer's; OwnsBlock
    // depends on this range.
    m_lineStore = m_buffer;
    m_lineStoreLength = m_bufferLength;
    DetachBuffer();  // the block now belongs to the lines
  }
  return true;
}

TextFileReadResult CTextFileManager::LoadFromBuffer(const CTextFileManager& other) {
  if (&other == this || other.m_buffer == nullptr) {
    Clear();
    return TextFileReadResult::kNoText;
  }
  Clear();
  const TextFileReadResult result = Parse(other.m_buffer, other.m_bufferLength);
  // The buffer belongs to the other manager, and the lines have copied what they need.
  DetachBuffer();
  return result;
}

TextFileReadResult CTextFileManager::LoadFrom(CTextFileManager& other) {
  // GetWholeText puts a break after every line, the last included, so the parse would report true
  // in each case. The real value is saved here and put back after the parse.
  const bool endsWithLineBreak = other.m_endsWithLineBreak;
  std::unique_ptr<uint8_t[]> text;
  int64_t length = 0;
  const TextFileWholeTextResult got = other.GetWholeText(&text, &length);
  // The text is in hand before anything is cleared, so passing the manager itself as the other one
  // works as well.
  Clear();
  if (got != TextFileWholeTextResult::kDone) return TextFileReadResult::kNoText;
  const TextFileReadResult result = Parse(text.get(), length);
  DetachBuffer();
  if (result == TextFileReadResult::kOk) m_endsWithLineBreak = endsWithLineBreak;
  return result;
}

bool CTextFileManager::CopyFrom(const CTextFileManager& other) {
  if (&other == this) return false;
  Clear();
  m_path = other.m_path;
  CopyFormFrom(other);
  if (other.m_first == nullptr) return RebuildIndex();

  int64_t total = 0;
  // The lines are packed without their breaks into one store, so the sum of their lengths is all
  // it needs.
  for (const CTextFileLineEntry* line = other.m_first; line != nullptr; line = line->m_next) total += line->m_length;
  uint8_t* store = nullptr;
  if (total > 0) {
    store = static_cast<uint8_t*>(m_cache.Allocate(total));
    if (store == nullptr) return false;
    // The manager takes the store at once, so the Clear on a later failure frees it.
    m_lineStore = store;
    m_lineStoreLength = total;
  }
  // All entries are reserved in one go, so TakeEntry hands out neighbouring slots and the first
  // line can serve as m_orderedLines.
  if (!ReserveEntries(other.m_lineCount)) {
    Clear();
    return false;
  }
  int64_t copied = 0;
  for (const CTextFileLineEntry* from = other.m_first; from != nullptr; from = from->m_next) {
    CTextFileLineEntry* line = TakeEntry();
    if (line == nullptr) {
      Clear();
      return false;
    }
    line->m_manager = this;
    if (from->m_length > 0) {
      std::memcpy(store + copied, from->m_bytes, static_cast<size_t>(from->m_length));
      line->m_bytes = store + copied;
      copied += from->m_length;
    }
    line->m_length = from->m_length;
    line->m_crc = from->m_crc;
    if (m_first == nullptr) m_orderedLines = line;
    LinkAfter(m_last, line);
    ++m_lineCount;
  }
  m_endsWithLineBreak = other.m_endsWithLineBreak;
  if (!RebuildIndex()) {
    Clear();
    return false;
  }
  return true;
}

void CTextFileManager::CopyFormFrom(const CTextFileManager& other) {
  m_family = other.m_family;
  m_kind = other.m_kind;
  m_mark = other.m_mark;
  m_markLength = other.m_markLength;
  SetLineEnd(other.m_lineEnd, other.m_lineEndLength);
  m_endsWithLineBreak = other.m_endsWithLineBreak;
}

// --- line entries and the index ---------------------------------------------------

CTextFileManager::EntryChunk::EntryChunk(int64_t size)
    : storage(new (std::nothrow) std::byte[static_cast<size_t>(size) * sizeof(CTextFileLineEntry)]),
      capacity(storage != nullptr ? size : 0) {}

// Entries on the unused list are still constructed objects, so they are destroyed here with the
// rest; used counts the slots ever taken, not the lines in the text.
CTextFileManager::EntryChunk::~EntryChunk() {
  auto* entries = reinterpret_cast<CTextFileLineEntry*>(storage.get());
  for (int64_t i = 0; i < used; ++i) entries[i].~CTextFileLineEntry();
}

bool CTextFileManager::ReserveEntries(int64_t count) {
  // Just the last chunk is considered, because the room must be in one run behind its used
  // entries.
  if (!m_entryChunks.empty() && m_entryChunks.back()->capacity - m_entryChunks.back()->used >= count) return true;
  // The storage is left as it comes: each entry is constructed when taken.
  auto chunk = std::unique_ptr<EntryChunk>(new (std::nothrow) EntryChunk(count));
  // The constructor leaves the capacity at 0 when the storage could not be allocated.
  if (chunk == nullptr || chunk->capacity == 0) return false;
  PlatformAdviseLargePages(chunk->storage.get(), static_cast<size_t>(count) * sizeof(CTextFileLineEntry));
  m_entryChunks.push_back(std::move(chunk));
  return true;
}

// After ReleaseAllLines there are no unused entries, so the entries taken
// after one ReserveEntries lie in that order in one chunk.
CTextFileLineEntry* CTextFileManager::TakeEntry() {
  // Released entries are used again before new slots are taken, so after edits the order in memory
  // says nothing about the order of lines.
  if (m_unusedEntries != nullptr) {
    CTextFileLineEntry* line = m_unusedEntries;
    m_unusedEntries = line->m_next;
    line->m_next = nullptr;
    return line;
  }
  if ((m_entryChunks.empty() || m_entryChunks.back()->used == m_entryChunks.back()->capacity) &&
      !ReserveEntries(kEntryChunkSize)) {
    return nullptr;
  }
  EntryChunk& chunk = *m_entryChunks.back();
  void* slot = chunk.storage.get() + static_cast<size_t>(chunk.used) * sizeof(CTextFileLineEntry);
  ++chunk.used;
  return new (slot) CTextFileLineEntry();
}

// Tells by address whether a line's bytes are its own block or part of the shared store. Integers
// are compared because ordering pointers into different blocks is not defined in C++. An empty
// line has a null pointer and owns nothing.
bool CTextFileManager::OwnsBlock(const CTextFileLineEntry* line) const {
  if (line->m_bytes == nullptr) return false;
  const auto at = reinterpret_cast<uintptr_t>(line->m_bytes);
  const auto store = reinterpret_cast<uintptr_t>(m_lineStore);
  return m_lineStore == nullptr || at < store || at >= store + static_cast<uintptr_t>(m_lineStoreLength);
}

// The line must be out of the list already, since its m_next now links the unused entries. Bytes
// in the shared store are not freed here but stay until ReleaseAllLines.
void CTextFileManager::ReleaseEntry(CTextFileLineEntry* line) {
  if (OwnsBlock(line)) {
    m_cache.Free(line->m_bytes);
    --m_ownedBlockCount;
  }
  line->m_manager = nullptr;
  line->m_bytes = nullptr;
  line->m_length = 0;
  line->m_crc = 0;
  line->m_previous = nullptr;
  line->m_next = m_unusedEntries;
  m_unusedEntries = line;
}

void CTextFileManager::ReleaseAllLines() {
  // Single blocks are freed while the entries and m_lineStore are still in place. With m_lineStore
  // already null, OwnsBlock would claim the shared bytes for each line, and they would be freed as
  // blocks.
  if (m_ownedBlockCount > 0) {
    for (CTextFileLineEntry* line = m_first; line != nullptr; line = line->m_next) {
      if (OwnsBlock(line)) m_cache.Free(line->m_bytes);
    }
  }
  m_ownedBlockCount = 0;
  m_entryChunks.clear();
  m_unusedEntries = nullptr;
  m_first = nullptr;
  m_last = nullptr;
  m_cursor = nullptr;
  m_index.reset();
  m_orderedLines = nullptr;
  m_indexCapacity = 0;
  m_indexStale = false;
  m_lineCount = 0;
  if (m_lineStore != nullptr) m_cache.Free(m_lineStore);
  m_lineStore = nullptr;
  m_lineStoreLength = 0;
}

// A null previous puts the line at the front, which in an empty list also makes it the last.
void CTextFileManager::LinkAfter(CTextFileLineEntry* previous, CTextFileLineEntry* line) {
  CTextFileLineEntry* next = previous != nullptr ? previous->m_next : m_first;
  line->m_previous = previous;
  line->m_next = next;
  if (previous != nullptr) {
    previous->m_next = line;
  } else {
    m_first = line;
  }
  if (next != nullptr) {
    next->m_previous = line;
  } else {
    m_last = line;
  }
}

void CTextFileManager::Unlink(CTextFileLineEntry* line) {
  if (line->m_previous != nullptr) {
    line->m_previous->m_next = line->m_next;
  } else {
    m_first = line->m_next;
  }
  if (line->m_next != nullptr) {
    line->m_next->m_previous = line->m_previous;
  } else {
    m_last = line->m_previous;
  }
}

bool CTextFileManager::RebuildIndex() {
  m_indexStale = false;
  // While the entries still lie in line order, the array itself is the index and just the numbers
  // need writing.
  if (m_orderedLines != nullptr) {
    int32_t number = 0;
    for (CTextFileLineEntry* line = m_first; line != nullptr; line = line->m_next) line->m_lineNumber = number++;
    return true;
  }
  // The index array grows but never shrinks, so deleting lines does not cause an allocation. When
  // the allocation fails, the capacity is 0 and the loop below still writes the line numbers.
  if (m_indexCapacity < m_lineCount) {
    m_index.reset(new (std::nothrow) CTextFileLineEntry*[static_cast<size_t>(m_lineCount)]);
    m_indexCapacity = m_index != nullptr ? m_lineCount : 0;
  }
  int32_t number = 0;
  for (CTextFileLineEntry* line = m_first; line != nullptr; line = line->m_next) {
    line->m_lineNumber = number;
    if (number < m_indexCapacity) m_index[static_cast<size_t>(number)] = line;
    ++number;
  }
  if (m_indexCapacity < m_lineCount) {
    // Without an index every lookup fails until the next rebuild.
    m_indexStale = true;
    return false;
  }
  return true;
}

// Strict lookup: a number out of range or a suspended index gives null, where LineAt clamps or
// walks. A stale index is rebuilt here, so a run of edits costs one rebuild.
CTextFileLineEntry* CTextFileManager::LookupLine(int32_t n) {
  if (!m_indexActive) return nullptr;
  if (m_indexStale && !RebuildIndex()) return nullptr;
  if (n < 0 || n >= m_lineCount) return nullptr;
  return IndexedLine(n);
}

// Checks nothing: n must be in range and the index up to date.
CTextFileLineEntry* CTextFileManager::IndexedLine(int32_t n) const {
  return m_orderedLines != nullptr ? m_orderedLines + n : m_index[static_cast<size_t>(n)];
}

CTextFileLineEntry* CTextFileManager::LineAt(int32_t n) {
  if (m_first == nullptr) return nullptr;
  // Numbers outside the text are clamped to the first or last line, so null comes back just for an
  // empty list.
  if (n <= 0) {
    m_first->m_lineNumber = 0;
    return m_first;
  }
  if (n >= m_lineCount - 1) {
    m_last->m_lineNumber = m_lineCount - 1;
    return m_last;
  }
  if (m_indexActive && !m_indexStale) {
    m_cursor = IndexedLine(n);
    return m_cursor;
  }
  // The cursor's number is right: every edit sets it on the line it leaves
  // as cursor, and every walk writes the numbers it passes.
  CTextFileLineEntry* line = m_cursor != nullptr ? m_cursor : m_first;
  if (m_cursor == nullptr) line->m_lineNumber = 0;
  int32_t number = line->m_lineNumber;
  while (number < n && line->m_next != nullptr) {
    line = line->m_next;
    line->m_lineNumber = ++number;
  }
  while (number > n && line->m_previous != nullptr) {
    line = line->m_previous;
    line->m_lineNumber = --number;
  }
  m_cursor = line;
  return line;
}

void CTextFileManager::SuspendLineIndex() {
  m_indexActive = false;
  // The walk in LineAt relies on a cursor with a right number, so it starts from the first line as
  // 0.
  m_cursor = m_first;
  if (m_first != nullptr) m_first->m_lineNumber = 0;
}

void CTextFileManager::ResumeLineIndex() {
  m_indexActive = true;
  (void)RebuildIndex();
}

// --- editing ------------------------------------------------------------------------

bool CTextFileManager::ValidLineBytes(const void* bytes, int32_t length) const {
  if (length < 0 || (bytes == nullptr && length > 0)) return false;
  // UTF-16 text of 3 bytes, for example, is refused, because it ends in half a unit.
  return length % UnitSize() == 0;
}

bool CTextFileManager::SetLineBytes(CTextFileLineEntry* line, const void* bytes, int32_t length) {
  uint8_t* block = nullptr;
  // The new block is filled before the old one is freed, so a failed allocation leaves the line as
  // it was, and bytes may even point into the line's old text. Length 0 stores a null pointer.
  if (length > 0) {
    block = static_cast<uint8_t*>(m_cache.Allocate(length));
    if (block == nullptr) return false;
    std::memcpy(block, bytes, static_cast<size_t>(length));
  }
  if (OwnsBlock(line)) {
    m_cache.Free(line->m_bytes);
    --m_ownedBlockCount;
  }
  line->m_bytes = block;
  line->m_length = length;
  line->m_crc = LineCRC(block, length);
  if (block != nullptr) ++m_ownedBlockCount;
  return true;
}

// Puts the new line in front of line n; n equal to the line count appends. One call makes one
// line: breaks at the end are trimmed, those inside are not split.
bool CTextFileManager::InsertLine(int32_t n, const void* bytes, int32_t length) {
  if (m_family == TextFamily::kBinary || n < 0 || n > m_lineCount || !ValidLineBytes(bytes, length)) return false;
  const auto trimmed = static_cast<int32_t>(TrimLineEnd(static_cast<const uint8_t*>(bytes), length));
  CTextFileLineEntry* previous = n > 0 ? LineAt(n - 1) : nullptr;
  if (n > 0 && previous == nullptr) return false;
  CTextFileLineEntry* line = TakeEntry();
  if (line == nullptr) return false;
  line->m_manager = this;
  if (!SetLineBytes(line, bytes, trimmed)) {
    // The line is not linked yet, so it can go straight to the unused entries.
    ReleaseEntry(line);
    return false;
  }
  LinkAfter(previous, line);
  // The entries no longer follow one another in line order.
  m_orderedLines = nullptr;
  line->m_lineNumber = n;
  ++m_lineCount;
  m_cursor = line;
  m_modified = true;
  // The index is marked, not rebuilt, so that many insertions in a row stay cheap.
  if (m_indexActive) m_indexStale = true;
  return true;
}

void CTextFileManager::SetEndsWithLineBreak(bool endsWithLineBreak) {
  if (m_endsWithLineBreak == endsWithLineBreak) return;
  m_endsWithLineBreak = endsWithLineBreak;
  m_modified = true;
}

bool CTextFileManager::DeleteLine(int32_t n) {
  if (n < 0 || n >= m_lineCount) return false;
  CTextFileLineEntry* line = LineAt(n);
  if (line == nullptr) return false;
  // Read before ReleaseEntry, which clears the link.
  CTextFileLineEntry* previous = line->m_previous;
  Unlink(line);
  ReleaseEntry(line);
  m_orderedLines = nullptr;
  --m_lineCount;
  m_cursor = previous != nullptr ? previous : m_first;
  if (m_cursor != nullptr) m_cursor->m_lineNumber = previous != nullptr ? n - 1 : 0;
  m_modified = true;
  if (m_indexActive) m_indexStale = true;
  return true;
}

bool CTextFileManager::SetLine(int32_t n, const void* bytes, int32_t length) {
  if (m_family == TextFamily::kBinary || n < 0 || n >= m_lineCount || !ValidLineBytes(bytes, length)) return false;
  CTextFileLineEntry* line = LineAt(n);
  if (line == nullptr) return false;
  const auto trimmed = static_cast<int32_t>(TrimLineEnd(static_cast<const uint8_t*>(bytes), length));
  // The entry stays where it is, so neither the index nor the cursor changes.
  if (!SetLineBytes(line, bytes, trimmed)) return false;
  m_modified = true;
  return true;
}

bool CTextFileManager::SetTabExpansion(bool on, int32_t width) {
  if (width < 1 || width > kMaxTabWidth) return false;
  m_expandTabs = on;
  m_tabWidth = width;
  return true;
}

// Replaces just the tabs at the start of a line, each by m_tabWidth blanks; the first other
// character ends the search, and later tabs stay.
bool CTextFileManager::ExpandTabs(CTextFileLineEntry* line) {
  const int64_t unit = UnitSize();
  const bool big = IsBigEndian();
  const uint8_t* bytes = line->m_bytes;
  int64_t tabs = 0;
  for (int64_t at = 0; at + unit <= line->m_length; at += unit) {
    const bool tab = unit == 1 ? bytes[at] == 0x09
                               : (big ? bytes[at] == 0 && bytes[at + 1] == 0x09 : bytes[at] == 0x09 && bytes[at + 1] == 0);
    if (!tab) break;
    ++tabs;
  }
  if (tabs == 0) return true;
  const std::string blank = ToFileEncoding(CCoreString(" "));
  const int64_t rest = line->m_length - tabs * unit;
  // The blank is already in the file's encoding, so its size is counted in bytes. Two tabs and
  // three characters in UTF-16 are 10 bytes; with width 4 they become 2 * 4 * 2 + 6 = 22.
  const int64_t length = tabs * m_tabWidth * static_cast<int64_t>(blank.size()) + rest;
  if (length > kMaxTextBytes) return false;
  std::string expanded;
  expanded.reserve(static_cast<size_t>(length));
  for (int64_t i = 0; i < tabs * m_tabWidth; ++i) expanded += blank;
  expanded.append(reinterpret_cast<const char*>(bytes + tabs * unit), static_cast<size_t>(rest));
  return SetLineBytes(line, expanded.data(), static_cast<int32_t>(expanded.size()));
}

// The lines themselves are changed, so after Save or GetWholeText with expansion on, GetText also
// gives the blanks.
bool CTextFileManager::ExpandAllTabs() {
  if (!m_expandTabs) return true;
  for (CTextFileLineEntry* line = m_first; line != nullptr; line = line->m_next) {
    if (line->m_length > 0 && !ExpandTabs(line)) return false;
  }
  return true;
}

// --- writing ------------------------------------------------------------------------

int64_t CTextFileManager::WrittenSize(bool finalBreak) const {
  // Must agree with WriteText byte for byte, because the output is allocated from this sum. Lines
  // of 3 and 5 bytes in UTF-8 take 3 + 3 + 2 + 5 = 13 bytes, or 15 with a final break.
  int64_t size = m_family == TextFamily::kUnicode ? m_markLength : 0;
  for (const CTextFileLineEntry* line = m_first; line != nullptr; line = line->m_next) {
    size += line->m_length;
    if (line->m_next != nullptr || finalBreak) size += m_lineEndLength;
  }
  return size;
}

void CTextFileManager::WriteText(uint8_t* out, bool finalBreak) const {
  if (m_family == TextFamily::kUnicode) {
    for (int32_t i = 0; i < m_markLength; ++i) *out++ = static_cast<uint8_t>(m_mark >> (8 * i));
  }
  for (const CTextFileLineEntry* line = m_first; line != nullptr; line = line->m_next) {
    if (line->m_length > 0) {
      std::memcpy(out, line->m_bytes, static_cast<size_t>(line->m_length));
      out += line->m_length;
    }
    // Breaks stand between lines, and after the last one just when finalBreak is set.
    if (line->m_next != nullptr || finalBreak) {
      std::memcpy(out, m_lineEnd, static_cast<size_t>(m_lineEndLength));
      out += m_lineEndLength;
    }
  }
}

TextFileSaveResult CTextFileManager::ReplaceFileContents(const CCoreString& path, const uint8_t* bytes,
                                                         int64_t length) {
  // The manager's own handle is closed first, so that it cannot stand in the way of replacing the
  // same file.
  m_file.Close();
  if (path.IsEmpty()) return TextFileSaveResult::kCannotCreate;
  if (!m_file.CreateFolderOf(path)) return TextFileSaveResult::kCannotCreate;
  CCoreString narrow(path);
  switch (PlatformAtomicReplaceFile(narrow.GetBuffer(), bytes, static_cast<size_t>(length))) {
    // Results that concern access to the target become kCannotCreate; a full disk or another error
    // counts as a failed write.
    case PlatformFileResult::kOk:
      return TextFileSaveResult::kSaved;
    case PlatformFileResult::kNotFound:
    case PlatformFileResult::kSharingViolation:
    case PlatformFileResult::kAccessDenied:
      return TextFileSaveResult::kCannotCreate;
    case PlatformFileResult::kDiskFull:
    case PlatformFileResult::kOther:
      break;
  }
  return TextFileSaveResult::kWriteFailed;
}

TextFileSaveResult CTextFileManager::Save(const CCoreString& path) {
  m_file.Close();
  // A binary file was never split into lines: writing none would empty it.
  if (m_family == TextFamily::kBinary) return TextFileSaveResult::kNothingLoaded;
  if (!ExpandAllTabs()) return TextFileSaveResult::kWriteFailed;
  const int64_t size = WrittenSize(m_endsWithLineBreak);
  // Plain text without lines has size 0; asking for at least one byte keeps the pointer valid, and
  // an empty file is written.
  std::unique_ptr<uint8_t[]> text(new (std::nothrow) uint8_t[static_cast<size_t>(std::max<int64_t>(size, 1))]);
  if (text == nullptr) return TextFileSaveResult::kWriteFailed;
  WriteText(text.get(), m_endsWithLineBreak);
  const TextFileSaveResult result = ReplaceFileContents(path, text.get(), size);
  if (result == TextFileSaveResult::kSaved) m_modified = false;
  return result;
}

TextFileWholeTextResult CTextFileManager::GetWholeText(std::unique_ptr<uint8_t[]>* bytes, int64_t* length) {
  // The outputs are emptied before any check, so each failure leaves null and 0 behind.
  if (bytes != nullptr) bytes->reset();
  if (length != nullptr) *length = 0;
  if (bytes == nullptr || length == nullptr) return TextFileWholeTextResult::kNoOutput;
  if (m_first == nullptr) return TextFileWholeTextResult::kNothingToGive;
  if (!ExpandAllTabs()) return TextFileWholeTextResult::kNoOutput;
  // A break follows every line here, whatever m_endsWithLineBreak says. At least one line exists,
  // so the size is above 0.
  const int64_t size = WrittenSize(true);
  std::unique_ptr<uint8_t[]> text(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
  if (text == nullptr) return TextFileWholeTextResult::kNoOutput;
  WriteText(text.get(), true);
  *bytes = std::move(text);
  *length = size;
  m_modified = false;
  return TextFileWholeTextResult::kDone;
}

// One running value passes through the lines in order. The mark, the breaks and empty lines add no
// bytes of their own.
uint64_t CTextFileManager::ComputeChecksum() const {
  uint64_t crc = kCRC64Start;
  for (const CTextFileLineEntry* line = m_first; line != nullptr; line = line->m_next) {
    if (line->m_length > 0) {
      crc = UpdateCRC64(line->m_bytes, static_cast<size_t>(line->m_length), crc, line->m_next != nullptr);
    }
  }
  return crc;
}

// --- encodings ------------------------------------------------------------------------

CCoreString CTextFileManager::DecodeLine(const void* bytes, int32_t length) const {
  CCoreString text;
  if (bytes == nullptr || length <= 0 || m_family == TextFamily::kBinary) return text;
  const auto* data = static_cast<const uint8_t*>(bytes);
  if (UnitSize() == 1) {
    // Line bytes have no terminating zero, since the next line or a break follows them in the
    // store; the copy supplies one.
    const std::string narrow(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    text.AssignNarrow(narrow.c_str());
  } else {
    const QVWString units = UnitsFromBytes(data, length, IsBigEndian());
    text.AssignWide(units.c_str());
  }
  return text;
}

std::string CTextFileManager::ToFileEncoding(const CCoreString& text) const {
  // The buffer getters are called on a copy because they may convert the string in place.
  CCoreString copy(text);
  if (m_family == TextFamily::kBinary) {
    if (!copy.IsWide()) return copy.GetBuffer();
    const QVWChar* wide = copy.GetWideBuffer();
    // The binary family has no byte order of its own, so wide text is written low byte first.
    return BytesFromUnits(wide, PlatformWideLength(wide), false);
  }
  if (UnitSize() == 1) {
    if (m_family == TextFamily::kUnicode && copy.IsWide()) {
      const QVWChar* wide = copy.GetWideBuffer();
      return PlatformUtf16ToUtf8(wide, PlatformWideLength(wide));
    }
    return copy.GetBuffer();
  }
  const QVWChar* wide = copy.GetWideBuffer();
  return BytesFromUnits(wide, PlatformWideLength(wide), IsBigEndian());
}

bool CTextFileManager::ConvertEncoding(TextFamily family, TextKind kind) {
  if (family == TextFamily::kBinary || m_family == TextFamily::kBinary) return false;
  if (family != TextFamily::kPlain && family != TextFamily::kUnicode) return false;
  if (family == TextFamily::kUnicode && !IsKnownKind(kind)) return false;
  // The text already has this form, so it succeeds without marking the text as modified.
  if (family == m_family && (family == TextFamily::kPlain || kind == m_kind)) return true;
  m_file.Close();

  // Everything is converted aside first, so that a failure leaves the text
  // as it was.
  const TextForm from = FormOf(m_family, m_kind);
  const TextForm to = FormOf(family, kind);
  std::string converted;
  std::vector<int32_t> lengths;
  lengths.reserve(static_cast<size_t>(m_lineCount));
  for (const CTextFileLineEntry* line = m_first; line != nullptr; line = line->m_next) {
    const std::string bytes = ConvertLineBytes(line->m_bytes, line->m_length, from, to);
    if (static_cast<int64_t>(converted.size() + bytes.size()) > kMaxTextBytes) return false;
    converted += bytes;
    lengths.push_back(static_cast<int32_t>(bytes.size()));
  }
  uint8_t* store = nullptr;
  if (!converted.empty()) {
    store = static_cast<uint8_t*>(m_cache.Allocate(static_cast<int64_t>(converted.size())));
    if (store == nullptr) return false;
    std::memcpy(store, converted.data(), converted.size());
  }
  // The entries are allocated while the old lines still exist, so running out of memory can still
  // be reported without losing them.
  std::unique_ptr<EntryChunk> chunk;
  if (!lengths.empty()) {
    chunk.reset(new (std::nothrow) EntryChunk(static_cast<int64_t>(lengths.size())));
    if (chunk == nullptr || chunk->capacity == 0) {
      if (store != nullptr) m_cache.Free(store);
      return false;
    }
  }

  const bool endsWithLineBreak = m_endsWithLineBreak;
  // ReleaseAllLines sets the count to 0. It also destroys the old entries, so pointers to lines
  // from before the conversion are no longer valid.
  const int32_t count = m_lineCount;
  ReleaseAllLines();
  SetEncoding(family, kind);
  m_lineStore = store;
  m_lineStoreLength = static_cast<int64_t>(converted.size());
  if (chunk != nullptr) m_entryChunks.push_back(std::move(chunk));
  int64_t offset = 0;
  for (const int32_t length : lengths) {
    // The chunk holds exactly one slot per line and no unused entries exist, so this allocates
    // nothing and cannot give null. The slots follow one another, which lets the first line serve
    // as m_orderedLines.
    CTextFileLineEntry* line = TakeEntry();
    if (m_first == nullptr) m_orderedLines = line;
    line->m_manager = this;
    if (length > 0) {
      line->m_bytes = store + offset;
      line->m_crc = LineCRC(line->m_bytes, length);
      offset += length;
    }
    line->m_length = length;
    LinkAfter(m_last, line);
  }
  m_lineCount = count;
  m_endsWithLineBreak = endsWithLineBreak;
  m_modified = true;
  (void)RebuildIndex();
  return true;
}
