/*
 * Checks the encoding of the header and entries, and the decision whether a header may be used, on
 * byte vectors without opening a file. Images come from BuildVersionDataFile or from the encoders,
 * are changed or cut, and go through Decode, which reports the result alone. The decision depends
 * on three inputs: the fixed fields, the length of the whole file and the major version of the
 * database.
 */
#include "storage/CoreDBVersionDataHeader.h"

#include <gtest/gtest.h>

#include <vector>

#include "VersionDataTestSupport.h"

namespace {

CoreDBVersionDataHeaderResult Decode(const std::vector<uint8_t>& file, int32_t databaseMajor = 1) {
  CCoreDBVersionDataHeader header;
  // The decoder sees at most the fixed fields but is told the full length, from which it judges
  // whether the table fits. A shorter file gives a shorter span, so nothing is read past its end.
  const size_t available = std::min<size_t>(file.size(), kCoreDBVersionDataFixedSize);
  return DecodeCoreDBVersionDataHeader(std::span<const uint8_t>(file.data(), available), file.size(), databaseMajor,
                                       &header);
}

TEST(VersionDataFormatTest, SizesAndOffsetsAreThoseOfTheFormat) {
  EXPECT_EQ(kCoreDBVersionDataMagicSize, 29u);
  EXPECT_EQ(kCoreDBVersionDataHeaderSize, 6064u);
  EXPECT_EQ(CoreDBVersionDataEntryOffset(0), 64);
  // 64 + 250 * 24 = 6064 is also the header's size, so the overflow entries continue the table
  // without a gap and one formula serves both parts.
  EXPECT_EQ(CoreDBVersionDataEntryOffset(250), 6064);
  CCoreDBVersionDataHeader header;
  header.overflowCapacity = 500;
  EXPECT_EQ(header.GetTableSize(), 750);
  EXPECT_EQ(header.GetTableEnd(), 6064 + 500 * 24);
}

TEST(VersionDataFormatTest, EncodedFieldsReadBackByteForByte) {
  CCoreDBVersionDataHeader header;
  header.major = 1;
  header.minor = 6;
  header.usedCount = 251;
  header.overflowCapacity = 250;
  // Four different bytes make the order visible: little-endian puts 0x04 at offset 56 and 0x01 at
  // 59.
  header.nextEntryId = 0x01020304;
  // Filled with a value other than zero, so the zero bytes checked below must have been written by
  // the encoder.
  std::vector<uint8_t> bytes(kCoreDBVersionDataFixedSize, 0xEE);
  EncodeCoreDBVersionDataHeader(header, bytes);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 29), std::string("Quindralvestone Version Data\0", 29));
  for (size_t i : {29u, 39u, 60u, 63u}) {
    EXPECT_EQ(bytes[i], 0) << i;
  }
  EXPECT_EQ(UsedCountOf(bytes), 251);
  EXPECT_EQ(CapacityOf(bytes), 250);
  EXPECT_EQ(bytes[56], 0x04);
  EXPECT_EQ(bytes[59], 0x01);

  CCoreDBVersionDataEntry entry;
  entry.id = 7;
  // Needs more than 32 bits; an offset cut to its low half would read back as 0x10.
  entry.offset = 0x0000000100000010;
  entry.length = 300;
  entry.removed = 1;
  // The 64 bytes in front put the entry where EntryAt looks for slot 0.
  std::vector<uint8_t> entryBytes(kCoreDBVersionDataEntrySize + TestEntryOffset(0), 0xEE);
  EncodeCoreDBVersionDataEntry(entry, std::span<uint8_t>(entryBytes.data() + 64, 24));
  const TestVersionEntry read = EntryAt(entryBytes, 0);
  EXPECT_EQ(read.id, 7);
  EXPECT_EQ(read.reserved, 0);
  EXPECT_EQ(read.offset, 0x0000000100000010);
  EXPECT_EQ(read.length, 300);
  EXPECT_EQ(read.removed, 1);
  const CCoreDBVersionDataEntry decoded =
      DecodeCoreDBVersionDataEntry(std::span<const uint8_t>(entryBytes.data() + 64, 24));
  EXPECT_EQ(decoded.id, 7);
  EXPECT_EQ(decoded.offset, entry.offset);
  EXPECT_TRUE(decoded.IsRemoved());
}

// Each byte of the fields flipped in turn: what the check makes of it.
TEST(VersionDataFormatTest, EveryFlippedHeaderByteHasItsOwnOutcome) {
  const std::vector<uint8_t> sound = BuildVersionDataFile({});
  ASSERT_EQ(Decode(sound), CoreDBVersionDataHeaderResult::kOk);
  for (size_t offset = 0; offset < kCoreDBVersionDataFixedSize; ++offset) {
    SCOPED_TRACE(offset);
    std::vector<uint8_t> bytes = sound;
    // Flipping the whole byte makes each counter change large enough to matter: a used count of 0
    // becomes 255, above the 250 entries, and a capacity of 255 needs 6120 bytes the file lacks.
    // The top byte of either makes it negative.
    bytes[offset] ^= 0xFF;
    CoreDBVersionDataHeaderResult expected = CoreDBVersionDataHeaderResult::kOk;
    if (offset < 29) {
      expected = CoreDBVersionDataHeaderResult::kBadMagic;
    } else if (offset >= 40 && offset < 43) {
      expected = CoreDBVersionDataHeaderResult::kNewerVersion;  // 1 becomes a larger positive major
    } else if (offset >= 48 && offset < 56) {
      expected = CoreDBVersionDataHeaderResult::kDamaged;  // a used count or capacity the file cannot hold
    }
    // Byte 43 makes the major negative, which is older; the minor, the next
    // id and the zero fields are not checked.
    EXPECT_EQ(Decode(bytes), expected);
  }
}

TEST(VersionDataFormatTest, AFileCutAnywhereBeforeItsTableEndsIsRefused) {
  const std::vector<uint8_t> sound = BuildVersionDataFile({}, 1, 6, 250);
  ASSERT_EQ(Decode(sound), CoreDBVersionDataHeaderResult::kOk);
  // Every length up to 100 is tried, then each 97th. The last one reached is 12031 of 12064, so
  // the file short by a single byte is checked separately below.
  for (size_t length = 0; length < sound.size(); length += (length < 100 ? 1 : 97)) {
    SCOPED_TRACE(length);
    const std::vector<uint8_t> cut(sound.begin(), sound.begin() + static_cast<long>(length));
    EXPECT_EQ(Decode(cut), length < kCoreDBVersionDataHeaderSize ? CoreDBVersionDataHeaderResult::kTooShort
                                                                 : CoreDBVersionDataHeaderResult::kDamaged);
  }
  const std::vector<uint8_t> oneShort(sound.begin(), sound.end() - 1);
  EXPECT_EQ(Decode(oneShort), CoreDBVersionDataHeaderResult::kDamaged);
}

TEST(VersionDataFormatTest, OnlyAMajorAboveTheDatabasesIsRefused) {
  struct Case {
    int32_t fileMajor;
    int32_t databaseMajor;
    CoreDBVersionDataHeaderResult expected;
  } const cases[] = {
      {2, 1, CoreDBVersionDataHeaderResult::kNewerVersion}, {1, 1, CoreDBVersionDataHeaderResult::kOk},
      {0, 1, CoreDBVersionDataHeaderResult::kOk},           {2, 2, CoreDBVersionDataHeaderResult::kOk},
      {3, 2, CoreDBVersionDataHeaderResult::kNewerVersion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileMajor * 10 + c.databaseMajor);
    // The minor of 99 shows that it plays no part, and the pair 2 and 2 that the limit is the
    // database's major and not a fixed number.
    EXPECT_EQ(Decode(BuildVersionDataFile({}, c.fileMajor, 99), c.databaseMajor), c.expected);
  }
}

}  // namespace
