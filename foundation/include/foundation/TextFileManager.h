#pragma once
// CTextFileManager: a text file as an editable list of lines. The comparison
// and merge engines, the text views and the command-line client read a file
// (or a byte buffer) whole with it, edit its lines (insert, delete, replace)
// and write them back in the file's own character form. Every line keeps its
// bytes in that form, without its line end, together with their CRC-64.
// For files that are only compared or shown, CReadOnlyTextFileManager is
// cheaper: one buffer and one fixed-size record per line.
//
// Character forms, recognised from the first bytes:
//
//   family 0  plain text: no mark, 1-byte units, printable ASCII, tabs and
//             line breaks in the first 100 bytes
//   family 1  Unicode text with a byte-order mark, of one kind:
//     kind    mark bytes     mark length  unit  form of the bytes
//     0       EF BB BF       3            1     UTF-8, held as narrow bytes
//     1       FE FF          2            2     UTF-16 big-endian
//     2       FF FE          2            2     UTF-16 little-endian
//     3       FE FF 00 00    4            2     UTF-16 big-endian
//   family 2  binary, not handled as text: a byte of 0x80 or above or a
//             control byte other than tab, LF and CR in the first 100 bytes
//             and no mark; the UTF-32 marks FF FE 00 00 and 00 00 FE FF;
//             a UTF-16 mark followed by an odd number of bytes.
//
// Line ends written: CR LF in the file's form (0D 0A; 00 0D 00 0A for the
// big-endian kinds; 0D 00 0A 00 for kind 2). On reading a line ends at its
// line-feed unit, and every CR and LF unit at its end is cut, so CR LF, LF
// and CR CR LF all end a line; a lone CR inside a line stays part of it.
//
// Line numbers are 0-based. While the line index is active LookupLine finds
// a line at once; callers that insert or delete many lines suspend it and
// resume it afterwards, which renumbers the lines and rebuilds it once.
//
// Memory: the lines of a parse share one block of the manager's block
// cache (after Open, the block the file was read into); a line that is set
// later gets a block of its own. Blocks go back to the cache when the
// manager is cleared or destroyed. The entries of a parse lie in one array
// in line order, which serves as the index until lines are inserted or
// deleted. Line entries must not be used after their manager is cleared or
// destroyed.
//
// Large texts are read, counted and split by several threads at once, each
// on its own piece between line breaks; the lines come out as one thread
// would make them.
//
// Thread safety: one thread at a time (the thread of the view or command
// that owns the manager); the threads it starts end before it returns.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CacheMemoryManager.h"
#include "foundation/CoreString.h"
#include "foundation/FileInterface.h"

enum class TextFamily : int32_t {
  kPlain = 0,
  kUnicode = 1,
  kBinary = 2,
};

// Meaningful in family kUnicode only.
enum class TextKind : int32_t {
  kUtf8 = 0,
  kUtf16BigEndian = 1,
  kUtf16LittleEndian = 2,
  kUtf16BigEndianLongMark = 3,
};

// Results of reading (Open, Reopen, Parse, DetectOnly, LoadFrom...).
enum class TextFileReadResult : int32_t {
  kOk = 0,
  kCannotOpen = 1,  // the file cannot be opened for reading
  kBinary = 2,      // family 2
  kNoText = 3,      // no bytes, no line made, or more than kMaxTextBytes
  kEmptyPath = 4,   // Open and Reopen
  kNoMemory = 4,    // Parse of the read-only manager
  kReadFailed = 5,  // the file could not be read whole
};

enum class TextFileSaveResult : int32_t {
  kSaved = 0,
  kCannotCreate = 1,   // empty path, or the file or its folder cannot be made
  kNothingLoaded = 2,  // nothing to write: binary text, or no buffer (read-only)
  kWriteFailed = 3,    // a write failed, or no memory; the old file is unchanged
};

enum class TextFileWholeTextResult : int32_t {
  kDone = 0,
  kNothingToGive = 2,  // no lines
  kNoOutput = 3,       // a null output pointer, or no memory
};

class CTextFileManager;

// One line of a CTextFileManager, created and deleted by its manager.
class CTextFileLineEntry final {
 public:
  virtual ~CTextFileLineEntry();

  CTextFileLineEntry(const CTextFileLineEntry&) = delete;
  CTextFileLineEntry& operator=(const CTextFileLineEntry&) = delete;

  // The line decoded (CTextFileManager::DecodeLine).
  [[nodiscard]] CCoreString GetText() const;
  // Replaces the bytes with a copy in a new block of the manager's cache and
  // recomputes the CRC; marks the manager modified. Line ends are not cut.
  // False, and the line unchanged, for a negative length, null bytes with a
  // length above 0, an odd length in a 2-byte form, or no memory.
  [[nodiscard]] bool SetText(const void* bytes, int32_t length);

  // The bytes without line end, in the file's form; null for an empty line.
  [[nodiscard]] const uint8_t* GetBytes() const { return m_bytes; }
  [[nodiscard]] int32_t GetLength() const { return m_length; }
  // CRC-64 of the bytes (all-ones start, final inversion); 0 when empty.
  [[nodiscard]] uint64_t GetCRC() const { return m_crc; }
  [[nodiscard]] int32_t GetLineNumber() const { return m_lineNumber; }
  [[nodiscard]] CTextFileLineEntry* GetPreviousLine() const { return m_previous; }
  [[nodiscard]] CTextFileLineEntry* GetNextLine() const { return m_next; }
  [[nodiscard]] CTextFileManager* GetManager() const { return m_manager; }

 private:
  friend class CTextFileManager;
  CTextFileLineEntry() = default;

  CTextFileManager* m_manager = nullptr;
  // Points into the manager's line store, or into a block of its own (a
  // line owns its block exactly when the bytes lie outside the store).
  const uint8_t* m_bytes = nullptr;
  uint64_t m_crc = 0;
  CTextFileLineEntry* m_previous = nullptr;
  // Also the link of the manager's list of unused entries.
  CTextFileLineEntry* m_next = nullptr;
  int32_t m_length = 0;
  int32_t m_lineNumber = 0;
};

class CTextFileManager {
 public:
  // The largest text a manager holds, so that every length and line number
  // fits 32 bits.
  static constexpr int64_t kMaxTextBytes = INT32_MAX;

  // As after Reset.
  CTextFileManager();
  virtual ~CTextFileManager();

  CTextFileManager(const CTextFileManager&) = delete;
  CTextFileManager& operator=(const CTextFileManager&) = delete;

  // Clear; remembers path and reads the file whole. kEmptyPath, kCannotOpen,
  // kNoText for an empty file, kReadFailed (also for a file above
  // kMaxTextBytes), else the result of parsing its bytes. The file is closed
  // again; no buffer stays attached.
  [[nodiscard]] virtual TextFileReadResult Open(const CCoreString& path);
  // Drops the lines held, attaches the caller's bytes (borrowed, not
  // copied: the caller detaches them afterwards), detects the form and, for
  // text, splits it into lines that copy their bytes. kOk when at least one
  // line was made; kNoText for null bytes, length < 1, above kMaxTextBytes,
  // or when no line could be made (a parse that cannot allocate every line
  // keeps none); kBinary for family 2.
  [[nodiscard]] virtual TextFileReadResult Parse(const void* bytes, int64_t length);
  // As Parse without splitting: kOk for text, kBinary, kNoText for no bytes.
  // The bytes stay attached until DetachBuffer.
  [[nodiscard]] virtual TextFileReadResult DetectOnly(const void* bytes, int64_t length);
  // Forgets the byte buffer without freeing it; true when there was one.
  virtual bool DetachBuffer();
  // Writes the text to path: the mark (family 1), every line with its
  // leading tabs expanded (while expansion is on), a line end after every
  // line but the last, and after the last too when the text ended with a
  // line break. The file is replaced as a whole: when any step fails the old
  // file at path is left as it was. kSaved clears the modified flag.
  [[nodiscard]] virtual TextFileSaveResult Save(const CCoreString& path);
  // The mark and every line, each followed by a line end (the last one
  // too), in one new buffer that the caller owns. *bytes and *length are
  // cleared on entry and set on kDone. Clears the modified flag.
  [[nodiscard]] virtual TextFileWholeTextResult GetWholeText(std::unique_ptr<uint8_t[]>* bytes, int64_t* length);
  // Deletes every line and Reset; true when there were lines.
  virtual bool Clear();
  // CRC-64 over the bytes of every line in order, line ends excluded: the
  // register starts at all ones and runs through every non-empty line; the
  // final inversion comes with the last line only when that line is not
  // empty. All ones without lines.
  [[nodiscard]] virtual uint64_t ComputeChecksum() const;
  // Needs the open file: reads it whole into a block of the cache, which
  // becomes the attached buffer, in exact positioned reads of one piece per
  // thread, whose line feeds are counted while they are in the processor's
  // cache. False (no buffer) when the file is closed, empty, above kMaxTextBytes,
  // no memory, or fewer bytes came.
  [[nodiscard]] virtual bool ReadFileIntoBuffer();
  // Opens path (kept as the manager's path), reads it whole into the buffer
  // (ReadFileIntoBuffer) and closes it; kOk or the failure.
  [[nodiscard]] TextFileReadResult ReadWholeFile(const CCoreString& path);
  // Returns a buffer the manager read or copied to the cache and forgets
  // it; forgets a borrowed one. True when there was one.
  virtual bool FreeBuffer();
  // Empty path, family 0, no lines, no buffer, no mark, line end 0D 0A,
  // expansion off, width 1, index active, not modified. SetParallelism's
  // settings stay.
  virtual void Reset();

  // How reading and splitting divide a text among threads: into pieces of
  // at least minPieceBytes, up to four per thread, worked off by at most
  // maxThreads threads (the caller's included; 1: no others). The lines
  // made never depend on it. By default kDefaultPieceBytes and one thread
  // per processor, at most kMaxThreads. False, unchanged, for maxThreads
  // outside 1..kMaxThreads or minPieceBytes < 1.
  static constexpr int32_t kMaxThreads = 8;
  static constexpr int64_t kDefaultPieceBytes = 1024 * 1024;
  [[nodiscard]] bool SetParallelism(int32_t maxThreads, int64_t minPieceBytes);

  // Clear, then Parse of a copy of the other manager's attached buffer.
  // kNoText when it has none, or when other is this manager.
  [[nodiscard]] TextFileReadResult LoadFromBuffer(const CTextFileManager& other);
  // Parses the other's GetWholeText (which expands the other's tabs and
  // clears its modified flag) after Clear, keeping the other's
  // ends-with-line-break flag.
  [[nodiscard]] TextFileReadResult LoadFrom(CTextFileManager& other);
  // Clear, then path, form, line-end bytes, ends-with-line-break flag and a
  // copy of every line of other, renumbered. False for other being this
  // manager (nothing changes) and for no memory (then no lines).
  [[nodiscard]] bool CopyFrom(const CTextFileManager& other);

  // The line numbered n through the index; null while the index is
  // suspended and for n outside 0..line count - 1. An insertion or deletion
  // made while the index is active is caught up (renumbering) here.
  [[nodiscard]] CTextFileLineEntry* LookupLine(int32_t n);
  // n <= 0: the first line; n at or beyond the last line: the last line;
  // else the line reached by walking from the cursor line, which it becomes.
  // Null without lines.
  [[nodiscard]] CTextFileLineEntry* LineAt(int32_t n);
  // Clears the index-active flag; the cursor line becomes the first line.
  void SuspendLineIndex();
  // Sets the flag, numbers the lines 0, 1, ... and rebuilds the index.
  void ResumeLineIndex();
  [[nodiscard]] bool IsLineIndexActive() const { return m_indexActive; }

  // Trailing CR and LF units are cut from the bytes. The new line, numbered
  // n, goes after line n - 1, or first for n = 0; it becomes the cursor
  // line. False for n outside 0..line count, for bytes that SetText refuses,
  // for a binary text, or no memory.
  [[nodiscard]] bool InsertLine(int32_t n, const void* bytes, int32_t length);
  // Removes line n; the cursor line becomes the line before it, or the new
  // first line. False for n outside 0..line count - 1.
  [[nodiscard]] bool DeleteLine(int32_t n);
  // Replaces line n's bytes (trailing CR and LF units cut) and CRC. False
  // as InsertLine, and for n outside 0..line count - 1.
  [[nodiscard]] bool SetLine(int32_t n, const void* bytes, int32_t length);

  // The text in the file's form: family 0 narrowed the system's way (7-bit
  // ASCII); kind 0 as UTF-8 (a narrow string's bytes as they are); kind 2
  // UTF-16 little-endian and kinds 1 and 3 big-endian (a narrow string
  // widened byte for byte); family 2 the string's own bytes.
  [[nodiscard]] std::string ToFileEncoding(const CCoreString& text) const;
  // Re-encodes every line into another form. UTF-8 (kind 0) is decoded and
  // encoded as UTF-8; plain text widens byte for byte; UTF-16 narrows to
  // ASCII for family 0. False for a binary target or text, or no memory,
  // and the text is unchanged; true at once when the form is the same.
  [[nodiscard]] bool ConvertEncoding(TextFamily family, TextKind kind);
  // Family 0 and kind 0: the bytes as a narrow string; UTF-16 kinds: a
  // UTF-16 string of the units; family 2 and no bytes: empty. The text ends
  // at a zero character.
  [[nodiscard]] CCoreString DecodeLine(const void* bytes, int32_t length) const;

  // Expansion of leading tabs into width blanks each, when Save and
  // GetWholeText write a line (which is rebuilt so). False, unchanged, for
  // a width outside 1..kMaxTabWidth.
  static constexpr int32_t kMaxTabWidth = 64;
  [[nodiscard]] bool SetTabExpansion(bool on, int32_t width);
  [[nodiscard]] bool IsTabExpansionOn() const { return m_expandTabs; }
  [[nodiscard]] int32_t GetTabWidth() const { return m_tabWidth; }

  [[nodiscard]] const CCoreString& GetPath() const { return m_path; }
  [[nodiscard]] TextFamily GetFamily() const { return m_family; }
  [[nodiscard]] TextKind GetKind() const { return m_kind; }
  // The mark as a 32-bit value whose little-endian bytes are the mark.
  [[nodiscard]] uint32_t GetMark() const { return m_mark; }
  [[nodiscard]] int32_t GetMarkLength() const { return m_markLength; }
  // The line-end bytes (2 or 4 of them).
  [[nodiscard]] std::string GetLineEndBytes() const;
  [[nodiscard]] int32_t GetLineCount() const { return m_lineCount; }
  [[nodiscard]] CTextFileLineEntry* GetFirstLine() const { return m_first; }
  [[nodiscard]] CTextFileLineEntry* GetLastLine() const { return m_last; }
  [[nodiscard]] bool IsModified() const { return m_modified; }
  // The text ended with a line break, so one is written after the last line.
  [[nodiscard]] bool EndsWithLineBreak() const { return m_endsWithLineBreak; }
  // Whether Save writes a line end after the last line; a change sets the
  // modified flag. The read-only manager writes its buffer as read instead.
  void SetEndsWithLineBreak(bool endsWithLineBreak);
  // The attached byte buffer; null when none.
  [[nodiscard]] const uint8_t* GetBuffer() const { return m_buffer; }
  [[nodiscard]] int64_t GetBufferLength() const { return m_bufferLength; }

 protected:
  // Sets family, kind, mark and line-end bytes from the attached buffer.
  void DetectEncoding();
  // The form's mark, mark length and line-end bytes; kind only for kUnicode.
  void SetEncoding(TextFamily family, TextKind kind);
  // Bytes of one character unit: 2 for the UTF-16 kinds, else 1.
  [[nodiscard]] int32_t UnitSize() const;
  [[nodiscard]] bool IsBigEndian() const;
  // Where the text starts in the buffer: the mark length for family 1.
  [[nodiscard]] int64_t TextStart() const;
  // Offset of the first line-feed unit of the attached buffer at or after
  // pos (a unit boundary), or -1.
  [[nodiscard]] int64_t FindLineFeed(int64_t pos) const;
  // length less every CR and LF unit at the end of bytes.
  [[nodiscard]] int64_t TrimLineEnd(const uint8_t* bytes, int64_t length) const;
  // Line-feed units after the mark, plus one when the last unit is not one.
  [[nodiscard]] int64_t CountLines() const;
  // Line-feed units in [begin, end). REQUIRES: begin is a unit boundary.
  [[nodiscard]] int64_t CountLineFeeds(int64_t begin, int64_t end) const;
  // A piece of the text after the mark: it starts at the mark or right
  // after a line-feed unit and holds the lines firstLine .. firstLine +
  // lines - 1, whole.
  struct TextPiece {
    int64_t begin;
    int64_t end;
    int64_t firstLine;
    int64_t lines;
  };
  // Cuts the text after the mark into at most kMaxPieces pieces (as
  // SetParallelism allows) and counts their lines, on worker threads unless
  // ReadFileIntoBuffer counted them already; *count pieces go to pieces. The total is CountLines; 0 and no pieces without
  // text or for a buffer that ends in half a unit.
  [[nodiscard]] int64_t PlanPieces(TextPiece* pieces, int32_t* count) const;
  static constexpr int32_t kMaxPieces = 4 * kMaxThreads;
  // Pieces for bytes of text, at least 1.
  [[nodiscard]] int32_t PieceCountFor(int64_t bytes) const;
  // PlanPieces from the counts of ReadFileIntoBuffer, for 1-byte units.
  [[nodiscard]] int32_t PlanCountedPieces(TextPiece* pieces) const;
  // Runs work(0) .. work(count - 1) and returns when all are done. The
  // caller and up to maxThreads - 1 threads take the pieces one by one, so
  // that a thread the system keeps waiting holds up little, and a thread
  // that cannot start leaves its share to the others.
  void RunPieces(int32_t count, const std::function<void(int32_t)>& work) const;
  // One line of the attached buffer: where it starts, its length without
  // the CR and LF units at its end, and where the next line starts.
  struct LineSpan {
    int64_t offset;
    int64_t length;
    int64_t next;
  };
  // Splits the attached buffer from pos (a unit boundary at or after the
  // mark) into at most max lines as the parse does; the count filled, 0 at
  // the end of the buffer.
  [[nodiscard]] int64_t SplitLines(int64_t pos, LineSpan* spans, int64_t max) const;
  // Attaches a buffer; an owned one is a block of the cache.
  void AttachBuffer(const uint8_t* bytes, int64_t length, bool owned);
  // Replaces the file at path with the bytes, as Save describes.
  [[nodiscard]] TextFileSaveResult ReplaceFileContents(const CCoreString& path, const uint8_t* bytes, int64_t length);
  // Copies of the form fields, for the read-only manager.
  void CopyFormFrom(const CTextFileManager& other);

  CCoreString m_path;
  TextFamily m_family = TextFamily::kPlain;
  CFileInterface m_file;
  CCacheMemoryManager m_cache;
  uint32_t m_mark = 0;
  int32_t m_markLength = 0;
  TextKind m_kind = TextKind::kUtf8;
  const uint8_t* m_buffer = nullptr;
  int64_t m_bufferLength = 0;
  int32_t m_lineCount = 0;
  bool m_endsWithLineBreak = false;
  bool m_modified = false;

 private:
  friend class CTextFileLineEntry;

  // Splits the attached buffer; adopt makes an owned buffer the line store
  // instead of copying the lines out of it.
  [[nodiscard]] TextFileReadResult ParseAttached(bool adopt);
  [[nodiscard]] bool ParseLines(bool adopt);
  [[nodiscard]] bool ValidLineBytes(const void* bytes, int32_t length) const;
  // Gives the line its own copy of the bytes and their CRC.
  [[nodiscard]] bool SetLineBytes(CTextFileLineEntry* line, const void* bytes, int32_t length);
  [[nodiscard]] bool OwnsBlock(const CTextFileLineEntry* line) const;
  [[nodiscard]] bool ExpandTabs(CTextFileLineEntry* line);
  [[nodiscard]] bool ExpandAllTabs();
  [[nodiscard]] CTextFileLineEntry* TakeEntry();
  // The line numbered n through the index. REQUIRES: the index is valid and
  // 0 <= n < line count.
  [[nodiscard]] CTextFileLineEntry* IndexedLine(int32_t n) const;
  [[nodiscard]] bool ReserveEntries(int64_t count);
  void ReleaseEntry(CTextFileLineEntry* line);
  void ReleaseAllLines();
  void LinkAfter(CTextFileLineEntry* previous, CTextFileLineEntry* line);
  void Unlink(CTextFileLineEntry* line);
  [[nodiscard]] bool RebuildIndex();
  void SetLineEnd(const uint8_t* bytes, int32_t length);
  // Bytes of the text as written: mark, lines, line ends; the last line end
  // only with finalBreak.
  [[nodiscard]] int64_t WrittenSize(bool finalBreak) const;
  void WriteText(uint8_t* out, bool finalBreak) const;

  // Storage of line entries; entries are constructed as they are taken.
  struct EntryChunk {
    explicit EntryChunk(int64_t capacity);
    ~EntryChunk();
    EntryChunk(const EntryChunk&) = delete;
    EntryChunk& operator=(const EntryChunk&) = delete;

    std::unique_ptr<std::byte[]> storage;
    int64_t capacity = 0;
    int64_t used = 0;
  };

  CTextFileLineEntry* m_first = nullptr;
  CTextFileLineEntry* m_last = nullptr;
  CTextFileLineEntry* m_cursor = nullptr;
  // Line number -> line, valid while m_indexStale is clear. Without an
  // index array, m_orderedLines (the entries of a parse or copy, in line
  // order) is the index.
  std::unique_ptr<CTextFileLineEntry*[]> m_index;
  CTextFileLineEntry* m_orderedLines = nullptr;
  int64_t m_indexCapacity = 0;
  bool m_indexStale = false;
  bool m_indexActive = true;
  bool m_bufferOwned = false;
  int32_t m_maxThreads = 1;
  int64_t m_pieceBytes = kDefaultPieceBytes;
  // 0A bytes in each of the m_readPieces equal parts of the attached buffer,
  // counted by ReadFileIntoBuffer while each part was fresh in the cache;
  // m_readPieces is 0 for any other buffer.
  int64_t m_readFeeds[kMaxPieces] = {};
  int32_t m_readPieces = 0;
  bool m_expandTabs = false;
  int32_t m_tabWidth = 1;
  uint8_t m_lineEnd[4] = {0x0D, 0x0A, 0, 0};
  int32_t m_lineEndLength = 2;
  // The block that the lines of the last parse or copy point into.
  const uint8_t* m_lineStore = nullptr;
  int64_t m_lineStoreLength = 0;
  // Owners of every line entry; the list links only borrow.
  std::vector<std::unique_ptr<EntryChunk>> m_entryChunks;
  CTextFileLineEntry* m_unusedEntries = nullptr;
  int64_t m_ownedBlockCount = 0;
};
