#pragma once
// CCoreDBTextDataManager: the text store of a version database,
// "TextData.dat" beside its index "TextDataIndex.dat". It holds every
// variable-length text of the database (names, comments, descriptions);
// entity records hold only a text id. Texts are stored enciphered under the
// installation's text-store key number (CKeySettings) and never changed in
// place: a changed text gets a new id and the old one is deleted, which
// only flags it in the index; it stays readable until the next Compact. The
// entity file manager owns it.
//
// "TextData.dat" has no header; text records follow one another from offset
// 0, each reached through its index record (id = parent id = the text id,
// data reference = the record's offset).
//
// Text record layout; little-endian and packed:
//   offset  size  field
//   0       4     total record length in bytes, int32, this head included
//   4       4     text length in characters, int32, terminator excluded
//   8       1     1 for UTF-16 text, 0 for narrow text
//   9       1     0
//   10      4     CRC-32 (UpdateCRC32, standard) of bytes 0 to 9, uint32
//   14      n     the enciphered text: its bytes with the terminator (narrow:
//                 characters + 1; UTF-16: 2 x characters + 2, each code unit
//                 little-endian), zero-filled to a multiple of 16
//                 (CEncrypt::GetEncryptedSize), enciphered with
//                 CEncrypt::EncryptToBuffer; total length = 14 + n
// The head CRC is the only check: a changed enciphered byte gives another
// text, not an error. A record is read only when its total length is
// exactly what its character count needs and lies within the file.
//
// Compaction writes the live texts into "TextTempData.dat" and swaps data
// file and index in together (CCoreDBStoreCompaction); a text that fails to
// read as damaged is dropped, any other failure leaves the store as it was.
//
// Thread safety: none; used on the database's transaction thread only.

#include <array>
#include <cstdint>

#include "foundation/CacheMemoryManager.h"
#include "foundation/CoreString.h"
#include "foundation/Encrypt.h"
#include "foundation/FileInterface.h"
#include "storage/CoreDBDataFileStore.h"
#include "storage/CoreDBIndexKinds.h"

inline constexpr int32_t kTextRecordHeadSize = 14;

// What reading a text record came to.
enum class CoreDBTextReadResult {
  kOk,
  kNotFound,    // no index record for the id, or the id none
  kNotOpen,     // the data file is not open or there is no owner
  kTruncated,   // the record runs past the end of the data file
  kBadCrc,      // the head's CRC does not match bytes 0 to 9
  kBadLength,   // the head's lengths or flag do not describe a record of this format
  kReadFailed,  // the data file could not be read
  kNoKey,       // the key settings are refused, or deciphering failed
  kNoMemory,
  kBadContents,  // VerifyText: the deciphered bytes do not end as written
};

[[nodiscard]] const char* CoreDBTextReadResultName(CoreDBTextReadResult result);

// Create, Open, Close, Compact and the paths: CCoreDBDataFileStore's.
class CCoreDBTextDataManager : public CCoreDBDataFileStore<CTextDataIndexFileManager> {
 public:
  static constexpr const char* kDataFileName = "TextData.dat";
  static constexpr const char* kTempFileName = "TextTempData.dat";
  static constexpr int64_t kBlockCacheCeiling = 1024000;

  CCoreDBTextDataManager();

  // Stores text as a new record at the end of the data file under a new id
  // from the database's counter; *id (none on entry) receives it. False for
  // an empty text, without an owner that gives ids, when the data file is
  // not open, or when a write or the id's counter write fails.
  // REQUIRES: id is not null.
  [[nodiscard]] virtual bool StoreText(const CCoreString& text, int64_t* id);
  // The same under id, which the caller took from the database's counter
  // for this text (none: one is taken here).
  [[nodiscard]] bool StoreTextUnderId(const CCoreString& text, int64_t takenId, int64_t* id);
  // *text is emptied first and stays empty on failure; deleted texts are
  // read too. REQUIRES: text is not null.
  [[nodiscard]] virtual bool ReadText(int64_t id, CCoreString* text);
  // The same, telling why a read failed.
  [[nodiscard]] CoreDBTextReadResult ReadTextWithResult(int64_t id, CCoreString* text);
  // Reads the text of id as ReadTextWithResult does, without making a
  // string of it: on kOk, *empty tells whether the text is empty; true on
  // failure. REQUIRES: empty is not null.
  [[nodiscard]] CoreDBTextReadResult ReadTextEmptiness(int64_t id, bool* empty);
  // ReadTextEmptiness, holding the deciphered bytes against what a write
  // leaves there as well: no zero character before the end, the terminator
  // after the last character and zeros up to the end of the cipher's last
  // block. The cipher chains its blocks, so damage to any enciphered byte
  // of the last two blocks shows there. kBadContents when they differ.
  // REQUIRES: empty is not null.
  [[nodiscard]] CoreDBTextReadResult VerifyText(int64_t id, bool* empty);
  // Flags the text deleted; false for none or an absent id.
  [[nodiscard]] virtual bool DeleteText(int64_t id);

  // The database's next entity id, the counter advanced and written; -1
  // without an owner that gives ids or when the counter cannot be written.
  [[nodiscard]] virtual int64_t TakeNextId();

 protected:
  // A text whose head or lengths are damaged, or that is cut off by the end
  // of the file, is dropped.
  [[nodiscard]] CopyResult CopyRecord(int64_t offset, CCoreDBStoreCompaction* compaction,
                                      int64_t* newOffset) override;

 private:
  // A block of the store's block cache, given back when the holder ends;
  // most texts are short and need none, their block lives inside. Zeroed
  // unless the holder writes every byte of it before reading any.
  class CBlock {
   public:
    CBlock(CCacheMemoryManager& cache, int64_t size, bool zeroed = true);
    ~CBlock();
    CBlock(const CBlock&) = delete;
    CBlock& operator=(const CBlock&) = delete;
    // Null when the cache refused.
    [[nodiscard]] uint8_t* Get() const { return m_data; }

   private:
    static constexpr int64_t kInsideBytes = 256;

    CCacheMemoryManager& m_cache;
    std::array<uint8_t, kInsideBytes> m_inside;
    uint8_t* m_data;
  };

  // The offset of the record of id; kNotOpen or kNotFound as ReadText.
  [[nodiscard]] CoreDBTextReadResult FindTextRecord(int64_t id, int64_t* offset);
  [[nodiscard]] CoreDBTextReadResult ReadTextRecord(int64_t offset, CCoreString* text);
  // Reads and deciphers the record at offset; when that succeeds the
  // result is use(plain, characters, wide), plain holding the text's bytes
  // and room for a terminator after them, valid during the call only.
  template <typename Use>
  [[nodiscard]] CoreDBTextReadResult DecipherTextRecord(int64_t offset, Use&& use);
  // Writes the whole record of text to the end of file (the data file, or
  // the compaction's new data file when compaction is not null); *offset
  // receives where it went. False for an empty text, one too long for the
  // format, when it cannot be enciphered or the write fails.
  [[nodiscard]] bool WriteTextRecord(const CCoreString& text, CCoreDBStoreCompaction* compaction, int64_t* offset);

  CEncrypt m_encrypt;
  CCacheMemoryManager m_blockCache;
};
