/*
 * Checks the byte layout of the repository header and of the head that storage records begin with,
 * and which damaged or foreign bytes are refused. The header tests encode a sample with a chosen
 * version, change or shorten the bytes where a case asks for it, and decode them into a new
 * object. The result code and the values left in that object are then compared with the expected
 * ones. The record head tests work on plain byte buffers: a head is written first, may then get
 * its id, and is checked against a kind.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "DataStoreTestSupport.h"
#include "storage/CoreDBRecordHead.h"
#include "storage/CoreDBRepositoryHeader.h"

namespace {

// The values differ from one another so that swapped fields are noticed. nextEntityId has bits set
// in both halves: cut to 32 bits it would read as 2.
CCoreDBRepositoryHeader SampleHeader() {
  CCoreDBRepositoryHeader header;
  header.databaseId = 0x1122334455667788;
  header.name = "Sample";
  header.description = "Its description";
  header.nextVersionDataFileNumber = 42;
  header.nextEntityId = 0x0000000100000002;
  header.creationTime = 132000000000000000;
  header.firstSizeTotal = 123456789;
  header.secondSizeTotal = 98765;
  return header;
}

// Copies the image into a vector, which the tests can alter, shorten through a span and pass to
// the load functions.
std::vector<uint8_t> Bytes(const CoreDBRepositoryHeaderImage& image) { return {image.begin(), image.end()}; }

TEST(CoreDBRepositoryHeaderTest, LaysOutEveryFieldAtItsOffset) {
  const std::vector<uint8_t> bytes = Bytes(SampleHeader().Encode(1, 6));
  // The last field starts at 724 and takes 8 bytes, which makes 732. The name has 128 bytes, 56 to
  // 183, and the description 512, 184 to 695. These offsets are the stored format, so moving one
  // makes existing repositories unreadable.
  ASSERT_EQ(bytes.size(), 732u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())), "Quindralvestone Data Repository");
  EXPECT_EQ(bytes[31], 0);
  EXPECT_EQ(LoadInt64At(bytes, 32), 0);
  EXPECT_EQ(LoadInt32At(bytes, 40), 1);
  EXPECT_EQ(LoadInt32At(bytes, 44), 6);
  EXPECT_EQ(LoadInt64At(bytes, 48), 0x1122334455667788);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 56)), "Sample");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 184)), "Its description");
  EXPECT_EQ(LoadInt32At(bytes, 696), 42);
  EXPECT_EQ(LoadInt64At(bytes, 700), 0x0000000100000002);
  EXPECT_EQ(LoadInt64At(bytes, 708), 132000000000000000);
  EXPECT_EQ(LoadInt64At(bytes, 716), 123456789);
  EXPECT_EQ(LoadInt64At(bytes, 724), 98765);

  CCoreDBRepositoryHeader read;
  ASSERT_EQ(read.Decode(bytes), CoreDBRepositoryHeaderResult::kOk);
  // Encoding the decoded header again compares all the stored fields at once, without naming them.
  EXPECT_EQ(read.Encode(1, 6), SampleHeader().Encode(1, 6));
  EXPECT_FALSE(read.IsOlderVersion());
}

TEST(CoreDBRepositoryHeaderTest, CutsNameAndDescriptionToTheirFields) {
  struct Case {
    size_t nameLength;
    size_t descriptionLength;
    size_t storedName;
    size_t storedDescription;
  };
  // One byte of each field is kept for the closing zero. Of 128 bytes 127 hold the name, and of
  // 512 bytes 511 hold the description. The second row has a name that just fits and a description
  // one byte too long.
  const Case cases[] = {{200, 511, 127, 511}, {127, 512, 127, 511}, {1, 0, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nameLength) + " / " + std::to_string(c.descriptionLength));
    CCoreDBRepositoryHeader header = SampleHeader();
    header.name = CCoreString(std::string(c.nameLength, 'n').c_str());
    header.description = CCoreString(std::string(c.descriptionLength, 'd').c_str());
    CCoreDBRepositoryHeader read;
    ASSERT_EQ(read.Decode(Bytes(header.Encode(1, 6))), CoreDBRepositoryHeaderResult::kOk);
    EXPECT_EQ(std::string(read.name.GetBuffer()), std::string(c.storedName, 'n'));
    EXPECT_EQ(std::string(read.description.GetBuffer()), std::string(c.storedDescription, 'd'));
  }
}

TEST(CoreDBRepositoryHeaderTest, AcceptsOlderVersionsAndRefusesLaterOnes) {
  struct Case {
    int32_t major;
    int32_t minor;
    size_t length;
    CoreDBRepositoryHeaderResult expected;
    bool totals;
  };
  // The two totals take the last 16 bytes, 716 to 731, and are required from version 1.4 on, so
  // 1.3 is complete with 716 bytes while 1.4 is too short. The minor number is limited to 6
  // whatever the major is, which is why 0.9 counts as newer although 0.5 is accepted.
  const Case cases[] = {
      {1, 6, 732, CoreDBRepositoryHeaderResult::kOk, true},
      {1, 4, 732, CoreDBRepositoryHeaderResult::kOk, true},
      {1, 4, 716, CoreDBRepositoryHeaderResult::kTooShort, false},
      {1, 3, 716, CoreDBRepositoryHeaderResult::kOk, false},
      {1, 0, 716, CoreDBRepositoryHeaderResult::kOk, false},
      {0, 5, 716, CoreDBRepositoryHeaderResult::kOk, false},
      {1, 7, 732, CoreDBRepositoryHeaderResult::kNewerVersion, false},
      {2, 0, 732, CoreDBRepositoryHeaderResult::kNewerVersion, false},
      {0, 9, 732, CoreDBRepositoryHeaderResult::kNewerVersion, false},
      {-1, 6, 732, CoreDBRepositoryHeaderResult::kBadVersion, false},
      {1, -6, 732, CoreDBRepositoryHeaderResult::kBadVersion, false},
      {1, 6, 731, CoreDBRepositoryHeaderResult::kTooShort, false},
      {1, 3, 715, CoreDBRepositoryHeaderResult::kTooShort, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) + " in " + std::to_string(c.length));
    // Encode writes whatever version it is given, and the span below cuts the image to the length
    // of the case.
    const std::vector<uint8_t> bytes = Bytes(SampleHeader().Encode(c.major, c.minor));
    CCoreDBRepositoryHeader read;
    ASSERT_EQ(read.Decode(std::span<const uint8_t>(bytes.data(), c.length)), c.expected);
    if (c.expected == CoreDBRepositoryHeaderResult::kOk) {
      EXPECT_EQ(read.IsOlderVersion(), c.major != 1 || c.minor != 6);
      // For a version without totals they stay 0, even where the bytes behind the given length
      // hold values.
      EXPECT_EQ(read.firstSizeTotal, c.totals ? 123456789u : 0u);
      EXPECT_EQ(read.secondSizeTotal, c.totals ? 98765u : 0u);
      EXPECT_EQ(read.nextEntityId, 0x0000000100000002);
    } else {
      EXPECT_EQ(read.databaseId, -1) << "a refused header leaves the values as they were";
    }
  }
}

TEST(CoreDBRepositoryHeaderTest, RefusesCountersThatWouldRunOutOfTheirRange) {
  // Regression: a damaged next entity id near the int64 limit overflowed as ids were taken.
  const struct {
    const char* name;
    int32_t fileNumber;
    int64_t nextId;
    CoreDBRepositoryHeaderResult expected;
  } cases[] = {
      {"the sample's", 42, 0x0000000100000002, CoreDBRepositoryHeaderResult::kOk},
      {"both 0", 0, 0, CoreDBRepositoryHeaderResult::kOk},
      {"the largest next id", 42, kCoreDBMaxNextEntityId, CoreDBRepositoryHeaderResult::kOk},
      {"one above it", 42, kCoreDBMaxNextEntityId + 1, CoreDBRepositoryHeaderResult::kBadCounter},
      {"the int64 limit", 42, std::numeric_limits<int64_t>::max(), CoreDBRepositoryHeaderResult::kBadCounter},
      {"a negative next id", 42, -1, CoreDBRepositoryHeaderResult::kBadCounter},
      {"a negative file number", -1, 5, CoreDBRepositoryHeaderResult::kBadCounter},
      {"the int32 limit as file number", std::numeric_limits<int32_t>::max(), 5, CoreDBRepositoryHeaderResult::kOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CCoreDBRepositoryHeader header = SampleHeader();
    // The file number is refused below 0 but may be as large as an int32 can be. The entity id has
    // an upper limit as well, and that limit itself is still accepted.
    header.nextVersionDataFileNumber = c.fileNumber;
    header.nextEntityId = c.nextId;
    CCoreDBRepositoryHeader read;
    EXPECT_EQ(read.Decode(Bytes(header.Encode(1, 6))), c.expected);
    // A refused header must not leave the bad id behind; the new object keeps its 0.
    EXPECT_EQ(read.nextEntityId, c.expected == CoreDBRepositoryHeaderResult::kOk ? c.nextId : 0);
  }
}

TEST(CoreDBRepositoryHeaderTest, RefusesAnyChangedMagicByte) {
  const std::vector<uint8_t> good = Bytes(SampleHeader().Encode(1, 6));
  for (size_t i = 0; i < kCoreDBRepositoryMagicSize; ++i) {
    SCOPED_TRACE(i);
    std::vector<uint8_t> bytes = good;
    // Flipping this bit turns a letter into its other case, so the comparison has to respect case.
    // The bytes are copied anew for each position, which leaves one wrong byte at a time.
    bytes[i] ^= 0x20;
    CCoreDBRepositoryHeader read;
    EXPECT_EQ(read.Decode(bytes), CoreDBRepositoryHeaderResult::kBadMagic);
  }
}

TEST(CoreDBRepositoryHeaderTest, ReadsAFieldWithoutItsZeroByteOnlyToTheFieldsEnd) {
  std::vector<uint8_t> bytes = Bytes(SampleHeader().Encode(1, 6));
  // Neither field has a zero byte now. The name must end after 128 bytes and not run on into the
  // y's, and the description after 512, before the file number at 696. Reading thus allows one
  // byte more than Encode writes.
  std::fill(bytes.begin() + 56, bytes.begin() + 184, uint8_t{'x'});
  std::fill(bytes.begin() + 184, bytes.begin() + 696, uint8_t{'y'});
  CCoreDBRepositoryHeader read;
  ASSERT_EQ(read.Decode(bytes), CoreDBRepositoryHeaderResult::kOk);
  EXPECT_EQ(std::string(read.name.GetBuffer()), std::string(128, 'x'));
  EXPECT_EQ(std::string(read.description.GetBuffer()), std::string(512, 'y'));
}

TEST(CoreDBRecordHeadTest, WritesKindSizeNoneIdAndTheCrcOfKindAndSize) {
  // The filler makes it visible which bytes the head leaves alone.
  std::vector<uint8_t> record(24, 0xEE);
  ASSERT_TRUE(InitCoreDBRecordHead(record, kRecordKindVersionDataFile, 24));
  EXPECT_EQ(LoadInt32At(record, 0), 5);
  EXPECT_EQ(LoadInt32At(record, 4), 24);
  EXPECT_EQ(LoadInt64At(record, 8), -1);
  // The checksum covers kind and size but not the id, so an id can be set later without computing
  // it again.
  EXPECT_EQ(static_cast<uint32_t>(LoadInt32At(record, 16)), ComputeCoreDBRecordHeadCrc(5, 24));
  EXPECT_EQ(record[20], 0xEE) << "the payload is not touched";
  EXPECT_TRUE(CheckCoreDBRecordHead(record, kRecordKindVersionDataFile));
  EXPECT_FALSE(CheckCoreDBRecordHead(record, kRecordKindLabel));

  // One byte less than the 20 a head takes. The call must refuse before it writes anything, not
  // stop halfway.
  std::vector<uint8_t> shortRecord(19, 0);
  EXPECT_FALSE(InitCoreDBRecordHead(shortRecord, 5, 24));
  EXPECT_EQ(shortRecord, std::vector<uint8_t>(19, 0));
}

TEST(CoreDBRecordHeadTest, EveryFlippedByteOfKindSizeOrCrcFailsTheCheckAndNoOtherDoes) {
  std::vector<uint8_t> good(kLabelSize, 0x5A);
  ASSERT_TRUE(InitCoreDBRecordHead(good, kRecordKindLabel, kLabelSize));
  // The id is set after the checksum was written, and the unchanged record has to pass the check
  // all the same.
  ASSERT_TRUE(SetCoreDBRecordId(good, 1234));
  for (size_t i = 0; i < good.size(); ++i) {
    SCOPED_TRACE(i);
    std::vector<uint8_t> record = good;
    record[i] ^= 0x01;
    // Bytes 0 to 7 are kind and size, 16 to 19 the checksum. A change in the id, bytes 8 to 15, or
    // in the contents from 20 on goes unnoticed, so this check says nothing about whether those
    // are right.
    const bool covered = i < 8 || (i >= 16 && i < 20);
    EXPECT_EQ(CheckCoreDBRecordHead(record, kRecordKindLabel), !covered);
  }
  // Runs through the lengths below a full head, 0 included, where the check has to return false
  // without reading past the span.
  for (size_t length = 0; length < kCoreDBRecordHeadSize; ++length) {
    SCOPED_TRACE("cut at " + std::to_string(length));
    EXPECT_FALSE(CheckCoreDBRecordHead(std::span<const uint8_t>(good.data(), length), kRecordKindLabel));
  }
}

}  // namespace
