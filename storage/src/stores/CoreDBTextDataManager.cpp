/*
 * Keeps texts as encrypted records in a data file and finds them again by id through the index.
 * Storing writes the record first, then takes an id, then adds the index record that points at the
 * new offset. Reading goes the other way: FindTextRecord turns the id into an offset,
 * DecipherTextRecord checks the head and decrypts the body, and the calling method's lambda
 * decides what to do with the plain bytes. Compaction uses the same read and write paths, with the
 * record appended to the compaction instead of the data file.
 */
#include "storage/CoreDBTextDataManager.h"

#include <array>
#include <cstring>
#include <limits>
#include <memory>

#include "records/LittleEndian.h"
#include "foundation/Checksum.h"
#include "foundation/EntityId.h"
#include "foundation/KeySettings.h"
#include "storage/CoreDBRepositoryOwner.h"
#include "storage/CoreDBStoreCompaction.h"

namespace {

// Numbers in the head are little-endian: the total length in bytes 0 to 3, the character count in
// 4 to 7, the wide flag in 8 and the checksum from 10. The checksum covers bytes 0 to 9, so it
// includes byte 9, which belongs to no field.
constexpr size_t kOffsetTotalLength = 0;
constexpr size_t kOffsetCharacters = 4;
constexpr size_t kOffsetWideFlag = 8;
constexpr size_t kOffsetHeadCrc = 10;
constexpr size_t kHeadCrcCovers = 10;

// Bytes of a text with its terminator.
int64_t TextBytes(int64_t characters, bool wide) { return wide ? 2 * characters + 2 : characters + 1; }

// Fails when there are no key settings; writing then stops before any block is allocated, and
// reading reports kNoKey.
bool GetKeyNumber(int32_t* number) {
  const std::shared_ptr<const CKeySettings> settings = CKeySettings::Get();
  if (settings == nullptr) {
    return false;
  }
  *number = settings->GetTextStoreKeyNumber();
  return true;
}

}  // namespace

// A value outside the listed cases ends at the question mark, so the result is never null.
const char* CoreDBTextReadResultName(CoreDBTextReadResult result) {
  switch (result) {
    case CoreDBTextReadResult::kOk:
      return "ok";
    case CoreDBTextReadResult::kNotFound:
      return "not found";
    case CoreDBTextReadResult::kNotOpen:
      return "not open";
    case CoreDBTextReadResult::kTruncated:
      return "truncated";
    case CoreDBTextReadResult::kBadCrc:
      return "bad crc";
    case CoreDBTextReadResult::kBadLength:
      return "bad length";
    case CoreDBTextReadResult::kReadFailed:
      return "read failed";
    case CoreDBTextReadResult::kNoKey:
      return "no key";
    case CoreDBTextReadResult::kNoMemory:
      return "no memory";
    case CoreDBTextReadResult::kBadContents:
      return "bad contents";
  }
  return "?";
}

// Sizes from 1 to kInsideBytes use the array inside the block and cost no allocation; other sizes
// go to the cache. A failed allocation leaves m_data null, so users must test Get() before
// touching it.
CCoreDBTextDataManager::CBlock::CBlock(CCacheMemoryManager& cache, int64_t size, bool zeroed)
    : m_cache(cache),
      m_data(size > 0 && size <= kInsideBytes ? m_inside.data() : static_cast<uint8_t*>(cache.Allocate(size))) {
  if (m_data != nullptr && zeroed && size > 0) {
    std::memset(m_data, 0, static_cast<size_t>(size));
  }
}

// Only memory that came from the cache goes back to it, so the cache has to outlive the block.
CCoreDBTextDataManager::CBlock::~CBlock() {
  if (m_data != nullptr && m_data != m_inside.data()) {
    m_cache.Free(m_data);
  }
}

CCoreDBTextDataManager::CCoreDBTextDataManager() : CCoreDBDataFileStore(kDataFileName, kTempFileName) {
  m_blockCache.SetCeiling(kBlockCacheCeiling);
}

// --- texts ---------------------------------------------------------------------------

int64_t CCoreDBTextDataManager::TakeNextId() {
  // The cast gives null for a missing owner as well as for one of another type, and both end as
  // kNoneId.
  auto* owner = dynamic_cast<CCoreDBRepositoryOwner*>(GetOwner());
  if (owner == nullptr) {
    return kNoneId;
  }
  const int64_t id = owner->GetNextEntityId();
  // An id whose counter did not reach the disk could be handed out again
  // after a crash.
  return owner->AdvanceNextEntityId() ? id : kNoneId;
}

// Builds the whole record in memory and writes it in one piece, so that the offset returned is
// where its head begins. A text without characters is refused, as the reader refuses a count below
// 1.
bool CCoreDBTextDataManager::WriteTextRecord(const CCoreString& text, CCoreDBStoreCompaction* compaction,
                                             int64_t* offset) {
  CCoreString copy(text);
  const bool wide = copy.IsWide();
  const int64_t characters = copy.GetLength();
  if (characters < 1) {
    return false;
  }
  // Five narrow characters take 6 bytes with their terminator, five wide ones 12; the encrypted
  // size is worked out from that.
  const int64_t textBytes = TextBytes(characters, wide);
  const int64_t encryptedSize = m_encrypt.GetEncryptedSize(textBytes);
  const int64_t total = kTextRecordHeadSize + encryptedSize;
  int32_t keyNumber = 0;
  // The total has to fit the head's int32 field, and DecipherTextRecord applies the same
  // kEncryptPartSize limit, so a larger record could not be read back.
  if (encryptedSize > kEncryptPartSize || total > std::numeric_limits<int32_t>::max() || !GetKeyNumber(&keyNumber)) {
    return false;
  }
  // Only the characters are copied into this block. The terminator and the padding up to the
  // encrypted size must already be zero, which VerifyText checks.
  CBlock plain(m_blockCache, encryptedSize);
  CBlock record(m_blockCache, total);
  if (plain.Get() == nullptr || record.Get() == nullptr) {
    return false;
  }
  if (wide) {
    const QVWChar* units = copy.GetWideBuffer();
    for (int64_t i = 0; i < characters; ++i) {
      // The low byte goes first whatever the host's byte order: 0x0416 is stored as 16 04.
      plain.Get()[2 * i] = static_cast<uint8_t>(units[i]);
      plain.Get()[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
    }
  } else {
    std::memcpy(plain.Get(), copy.GetBuffer(), static_cast<size_t>(characters));
  }
  uint8_t* head = record.Get();
  StoreLittleInt32(head + kOffsetTotalLength, static_cast<int32_t>(total));
  StoreLittleInt32(head + kOffsetCharacters, static_cast<int32_t>(characters));
  head[kOffsetWideFlag] = wide ? 1 : 0;
  // Computed after the fields it covers are set; it says nothing about the encrypted body.
  StoreLittleUInt32(head + kOffsetHeadCrc, UpdateCRC32(head, kHeadCrcCovers, kCRC32Start, false));
  if (!m_encrypt.EncryptToBuffer(plain.Get(), encryptedSize, record.Get() + kTextRecordHeadSize, keyNumber)) {
    return false;
  }
  if (compaction != nullptr) {
    return compaction->Append(record.Get(), static_cast<size_t>(total), offset);
  }
  if (!GetDataFile().IsOpen()) {
    return false;
  }
  *offset = static_cast<int64_t>(GetDataFile().GetSize());
  // The offset is set before the write, so it means nothing when this returns false.
  return GetDataFile().WriteAt(*offset, record.Get(), total);
}

bool CCoreDBTextDataManager::StoreText(const CCoreString& text, int64_t* id) {
  return StoreTextUnderId(text, kNoneId, id);
}

// Passing kNoneId as takenId asks for a fresh id; another value is used as it is. On failure *id
// stays kNoneId.
bool CCoreDBTextDataManager::StoreTextUnderId(const CCoreString& text, int64_t takenId, int64_t* id) {
  *id = kNoneId;
  if (!GetDataFile().IsOpen() || GetOwner() == nullptr || text.GetLength() < 1) {
    return false;
  }
  int64_t offset = 0;
  if (!WriteTextRecord(text, nullptr, &offset)) {
    return false;
  }
  // A record without its index record is never reached and goes at the
  // next compaction.
  const int64_t newId = takenId != kNoneId ? takenId : TakeNextId();
  if (newId == kNoneId || !AddRecord(newId, newId, offset)) {
    return false;
  }
  *id = newId;
  return true;
}

// Checks the head, decrypts the body and returns whatever use returns. The plain bytes belong to a
// local block, so use must not keep the pointer.
template <typename Use>
CoreDBTextReadResult CCoreDBTextDataManager::DecipherTextRecord(int64_t offset, Use&& use) {
  const auto fileSize = static_cast<int64_t>(GetDataFile().GetSize());
  // Subtracting from the file size avoids the overflow that adding to a very large offset could
  // cause.
  if (offset < 0 || offset > fileSize || fileSize - offset < kTextRecordHeadSize) {
    return CoreDBTextReadResult::kTruncated;
  }
  std::array<uint8_t, kTextRecordHeadSize> head{};
  if (!GetDataFile().ReadAt(offset, head.data(), kTextRecordHeadSize)) {
    return CoreDBTextReadResult::kReadFailed;
  }
  // No field of the head is used until the checksum matches.
  if (UpdateCRC32(head.data(), kHeadCrcCovers, kCRC32Start, false) != LoadLittleUInt32(head.data() + kOffsetHeadCrc)) {
    return CoreDBTextReadResult::kBadCrc;
  }
  const int64_t total = LoadLittleInt32(head.data() + kOffsetTotalLength);
  const int64_t characters = LoadLittleInt32(head.data() + kOffsetCharacters);
  const uint8_t wideFlag = head[kOffsetWideFlag];
  // The count is stored signed, so this also stops a negative one before sizes are derived from
  // it.
  if (characters < 1 || wideFlag > 1) {
    return CoreDBTextReadResult::kBadLength;
  }
  const bool wide = wideFlag == 1;
  // The character count says how long the record must be; a record that
  // says otherwise is not read, so nothing outside it is.
  const int64_t encryptedSize = m_encrypt.GetEncryptedSize(TextBytes(characters, wide));
  if (total != kTextRecordHeadSize + encryptedSize || encryptedSize > kEncryptPartSize) {
    return CoreDBTextReadResult::kBadLength;
  }
  if (fileSize - offset < total) {
    return CoreDBTextReadResult::kTruncated;
  }
  int32_t keyNumber = 0;
  if (!GetKeyNumber(&keyNumber)) {
    return CoreDBTextReadResult::kNoKey;
  }
  // The read and the decryption fill both blocks whole.
  CBlock enciphered(m_blockCache, encryptedSize, false);
  CBlock plain(m_blockCache, encryptedSize, false);
  if (enciphered.Get() == nullptr || plain.Get() == nullptr) {
    return CoreDBTextReadResult::kNoMemory;
  }
  if (!GetDataFile().ReadAt(offset + kTextRecordHeadSize, enciphered.Get(), encryptedSize)) {
    return CoreDBTextReadResult::kReadFailed;
  }
  // A failed decryption is reported like a missing key, which makes CopyRecord fail instead of
  // dropping the text.
  if (!m_encrypt.DecryptToBuffer(enciphered.Get(), encryptedSize, plain.Get(), keyNumber)) {
    return CoreDBTextReadResult::kNoKey;
  }
  return use(plain.Get(), characters, wide);
}

bool CCoreDBTextDataManager::ReadText(int64_t id, CCoreString* text) {
  return ReadTextWithResult(id, text) == CoreDBTextReadResult::kOk;
}

CoreDBTextReadResult CCoreDBTextDataManager::ReadTextWithResult(int64_t id, CCoreString* text) {
  *text = "";
  int64_t offset = 0;
  const CoreDBTextReadResult found = FindTextRecord(id, &offset);
  return found != CoreDBTextReadResult::kOk ? found : ReadTextRecord(offset, text);
}

// Decrypts the whole record but looks at the first character only. *empty also stays true on
// failure, so the result must be checked first.
CoreDBTextReadResult CCoreDBTextDataManager::ReadTextEmptiness(int64_t id, bool* empty) {
  *empty = true;
  int64_t offset = 0;
  const CoreDBTextReadResult found = FindTextRecord(id, &offset);
  if (found != CoreDBTextReadResult::kOk) {
    return found;
  }
  return DecipherTextRecord(offset, [empty](const uint8_t* plain, int64_t, bool wide) {
    *empty = plain[0] == 0 && (!wide || plain[1] == 0);
    return CoreDBTextReadResult::kOk;
  });
}

// Stricter than reading: the text must have no zero character inside it and nothing but zeros
// after it.
CoreDBTextReadResult CCoreDBTextDataManager::VerifyText(int64_t id, bool* empty) {
  *empty = true;
  int64_t offset = 0;
  const CoreDBTextReadResult found = FindTextRecord(id, &offset);
  if (found != CoreDBTextReadResult::kOk) {
    return found;
  }
  return DecipherTextRecord(offset, [this, empty](const uint8_t* plain, int64_t characters, bool wide) {
    const int64_t unit = wide ? 2 : 1;
    const int64_t written = TextBytes(characters, wide);
    const int64_t size = m_encrypt.GetEncryptedSize(written);
    for (int64_t i = 0; i < characters; ++i) {
      // ReadTextRecord assigns from a zero-terminated buffer, so a zero here would cut the text
      // short. A wide unit is zero only when both bytes are: 0x0100 has a zero low byte and
      // passes.
      if (plain[unit * i] == 0 && (!wide || plain[unit * i + 1] == 0)) {
        return CoreDBTextReadResult::kBadContents;
      }
    }
    // Starts at the terminator and runs through the padding. For five wide characters written is
    // 12, so the check begins at byte 10.
    for (int64_t i = written - unit; i < size; ++i) {
      if (plain[i] != 0) {
        return CoreDBTextReadResult::kBadContents;
      }
    }
    *empty = false;
    return CoreDBTextReadResult::kOk;
  });
}

// Tells a closed or ownerless store from an unknown id; *offset is set only on kOk.
CoreDBTextReadResult CCoreDBTextDataManager::FindTextRecord(int64_t id, int64_t* offset) {
  if (!GetDataFile().IsOpen() || GetOwner() == nullptr) {
    return CoreDBTextReadResult::kNotOpen;
  }
  const CCoreDBIndexRecord* record = FindRecord(id);
  if (record == nullptr) {
    return CoreDBTextReadResult::kNotFound;
  }
  *offset = record->dataReference;
  return CoreDBTextReadResult::kOk;
}

CoreDBTextReadResult CCoreDBTextDataManager::ReadTextRecord(int64_t offset, CCoreString* text) {
  *text = "";
  return DecipherTextRecord(offset, [text](uint8_t* plain, int64_t characters, bool wide) {
    if (wide) {
      std::unique_ptr<QVWChar[]> units(new (std::nothrow) QVWChar[static_cast<size_t>(characters) + 1]);
      if (units == nullptr) {
        return CoreDBTextReadResult::kNoMemory;
      }
      for (int64_t i = 0; i < characters; ++i) {
        // Puts the low byte back first, as WriteTextRecord stored it: 16 04 becomes 0x0416.
        units[i] = static_cast<QVWChar>(plain[2 * i] | (plain[2 * i + 1] << 8));
      }
      units[characters] = 0;
      text->AssignWide(units.get());
    } else {
      // The encrypted size was computed with the terminator included, so this byte lies within the
      // block.
      plain[characters] = 0;
      text->AssignNarrow(reinterpret_cast<const char*>(plain));
    }
    return CoreDBTextReadResult::kOk;
  });
}

bool CCoreDBTextDataManager::DeleteText(int64_t id) { return id != kNoneId && MarkDeleted(id); }

// --- compaction -------------------------------------------------------------------------

CCoreDBTextDataManager::CopyResult CCoreDBTextDataManager::CopyRecord(int64_t offset,
                                                                      CCoreDBStoreCompaction* compaction,
                                                                      int64_t* newOffset) {
  CCoreString text;
  const CoreDBTextReadResult read = ReadTextRecord(offset, &text);
  // These results mean that the record itself is damaged, so it is left behind. A missing key,
  // lack of memory or a failed read may pass, and those count as failures so that the text is not
  // lost.
  if (read == CoreDBTextReadResult::kTruncated || read == CoreDBTextReadResult::kBadCrc ||
      read == CoreDBTextReadResult::kBadLength) {
    return CopyResult::kDropped;
  }
  if (read != CoreDBTextReadResult::kOk) {
    return CopyResult::kFailed;
  }
  // The text is encrypted anew, under the key number the settings give now.
  return WriteTextRecord(text, compaction, newOffset) ? CopyResult::kCopied : CopyResult::kFailed;
}
