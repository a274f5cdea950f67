#pragma once
// CReadOnlyTextFileManager: a text file that is only compared or shown. It
// keeps the file's bytes in one buffer of its block cache and describes each
// line by a fixed-size record of 32 bytes (offset, length, CRC-64; texts
// once decoded are kept beside the records), which is far cheaper for large
// files than the editable line entries of CTextFileManager. The comparison
// engines and the text views use it; callers that edit lines use
// CTextFileManager. The line-editing operations it inherits do not touch
// the records.
//
// Forms, line ends and line splitting are those of CTextFileManager; a
// record's length excludes its line end.
//
// Thread safety: one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "foundation/CoreString.h"
#include "foundation/TextFileManager.h"

class CReadOnlyTextFileManager;

// One line of a CReadOnlyTextFileManager, in an array the manager owns.
class CReadOnlyTextFileLineEntry final {
 public:
  virtual ~CReadOnlyTextFileLineEntry();

  CReadOnlyTextFileLineEntry(const CReadOnlyTextFileLineEntry&) = delete;
  CReadOnlyTextFileLineEntry& operator=(const CReadOnlyTextFileLineEntry&) = delete;

  // Empty for an empty line or when the manager holds no buffer; else the
  // cached text, or the line decoded from the buffer, which is cached when
  // the manager's keep-texts flag is set.
  [[nodiscard]] CCoreString GetText();
  // The record of the following line, or null.
  [[nodiscard]] CReadOnlyTextFileLineEntry* GetNextLine() const;

  [[nodiscard]] int32_t GetLength() const { return m_length; }
  // CRC-64 of the line's bytes (all-ones start, final inversion); 0 when empty.
  [[nodiscard]] uint64_t GetCRC() const { return m_crc; }
  // The record's index in its manager's array.
  [[nodiscard]] int32_t GetLineNumber() const;
  // Offset of the line in the manager's buffer.
  [[nodiscard]] int64_t GetOffset() const { return m_offset; }
  [[nodiscard]] bool IsCached() const;
  // The manager whose buffer holds the line. Borrowed.
  [[nodiscard]] CReadOnlyTextFileManager* GetManager() const { return m_manager; }

 private:
  friend class CReadOnlyTextFileManager;
  CReadOnlyTextFileLineEntry() = default;

  CReadOnlyTextFileManager* m_manager = nullptr;
  uint64_t m_crc = 0;
  // Both fit 32 bits: a buffer holds at most kMaxTextBytes.
  uint32_t m_offset = 0;
  int32_t m_length = 0;
};

class CReadOnlyTextFileManager : public CTextFileManager {
 public:
  // As the base; no records; keep-texts set.
  CReadOnlyTextFileManager();
  ~CReadOnlyTextFileManager() override;

  // As CTextFileManager::Open, but the buffer stays with the manager and
  // ParseLoaded builds the records. A binary file keeps its buffer too.
  [[nodiscard]] TextFileReadResult Open(const CCoreString& path) override;
  // Drops what the manager held, copies the bytes into its cache and runs
  // ParseLoaded. kNoText for null bytes or length < 1; kNoMemory when the
  // copy cannot be made (also above kMaxTextBytes).
  [[nodiscard]] TextFileReadResult Parse(const void* bytes, int64_t length) override;
  // Writes the buffer unchanged (mark and line ends as read), replacing the
  // file at path as a whole. kNothingLoaded without a buffer.
  [[nodiscard]] TextFileSaveResult Save(const CCoreString& path) override;
  // Closes the file, frees the buffer and the records, Reset; true.
  bool Clear() override;
  // CRC-64 of the whole buffer, mark and line ends included (all-ones
  // start, final inversion); all ones without buffer or records.
  [[nodiscard]] uint64_t ComputeChecksum() const override;

  // No buffer: kNoText. Detects the form; text gives kOk when the records
  // were built (also when there are no lines), else kNoText; binary kBinary.
  [[nodiscard]] virtual TextFileReadResult ParseLoaded();
  // As Open, but keeps the form already set and only rebuilds the records:
  // kOk built, kNoText not (also for a binary form or a buffer that does not
  // fit the form).
  [[nodiscard]] virtual TextFileReadResult Reopen(const CCoreString& path);
  // One record per line of the buffer in the present form. False (no
  // records) for a binary form, no buffer, a buffer shorter than the mark or
  // ending in half a UTF-16 unit, or no memory; true with no records when
  // there are no lines.
  [[nodiscard]] virtual bool BuildLineRecords();
  // The record of line index; null outside 0..line count - 1 or without buffer.
  [[nodiscard]] virtual CReadOnlyTextFileLineEntry* GetLineRecord(int32_t index);

  // Clear, then path, form, flags, line-end bytes and a copy of the other's
  // buffer, and the records built. False when other has no buffer, is this
  // manager, or no memory.
  [[nodiscard]] bool CopyFrom(const CReadOnlyTextFileManager& other);

  void SetKeepTexts(bool keep) { m_keepTexts = keep; }
  [[nodiscard]] bool GetKeepTexts() const { return m_keepTexts; }

 private:
  friend class CReadOnlyTextFileLineEntry;

  // Constructs record index for the line at span and sums its bytes.
  void FillLineRecord(int32_t index, const LineSpan& span);
  void FreeRecords();

  // Storage of m_lineCount records, constructed as they are filled.
  std::unique_ptr<std::byte[]> m_recordStorage;
  CReadOnlyTextFileLineEntry* m_records = nullptr;
  // Decoded texts of the records that were asked for, by line number; made
  // on first use, so that lines never shown cost no string.
  std::unordered_map<int32_t, CCoreString> m_cachedTexts;
  bool m_keepTexts = true;
};
