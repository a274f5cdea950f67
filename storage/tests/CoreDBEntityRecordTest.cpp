/*
 * Checks how ten kinds of repository record are coded to bytes, then how they are read and
 * rewritten at positions in a store on disk. AllKinds builds one table through MakeCase, which
 * hides each record type behind functions on byte vectors, so each test can loop over the table.
 * Two kinds of image feed the tests: encodeOffsets comes from the record's own Encode, while
 * PatternImage is laid out from the table alone, so coder and layout check each other. The fixture
 * tests append such images to a store and go back to them by the position that the append gave.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "DataStoreTestSupport.h"
#include "foundation/Checksum.h"
#include "storage/CoreDBBranchRecord.h"
#include "storage/CoreDBEntityRecordAccess.h"
#include "storage/CoreDBFileRecord.h"
#include "storage/CoreDBFileVersionRecord.h"
#include "storage/CoreDBLabelRecord.h"
#include "storage/CoreDBMergeRecord.h"
#include "storage/CoreDBMoveRecord.h"
#include "storage/CoreDBProjectRecord.h"
#include "storage/CoreDBRecordHead.h"
#include "storage/CoreDBRenameRecord.h"
#include "storage/CoreDBUnbasedRecord.h"
#include "storage/CoreDBVersionDataFileRecord.h"
#include "support/FileFaultInjection.h"
#include "support/TemporaryFolder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Joins the bytes lowest first, so 2C 00 00 00 at width 4 gives 44. The result is not
// sign-extended: an id of -1 in eight bytes reads as UINT64_MAX. Width may be at most 8, and at()
// throws when the field runs past the image.
uint64_t LoadField(const Bytes& image, size_t offset, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) {
    value |= uint64_t{image.at(offset + i)} << (8 * i);
  }
  return value;
}

// A field as the layout tables give it: where it lies and how wide it is.
struct FieldSpot {
  // Counted from the start of the record, head included, so the first payload field lies at 20.
  size_t offset;
  size_t width;
};

// One record kind, its coding seen as bytes, so that one table covers all.
struct KindCase {
  const char* name;
  int32_t kind;
  size_t size;
  // The layout, every payload field; bytes not listed must be zero.
  std::vector<FieldSpot> layout;
  // A record whose every field holds the value of its own offset, encoded.
  std::function<Bytes()> encodeOffsets;
  // Decodes bytes and encodes the result again; false when Decode refused.
  // *reencoded holds the encoded default record then.
  std::function<bool(std::span<const uint8_t> bytes, Bytes* reencoded)> decode;
  // *image is filled on failure too, with the encoding of whatever record the failed read left
  // behind.
  std::function<bool(CCoreDBMultipleEntityFileManager& repository, int64_t position, Bytes* image)> readAt;
  // Takes an image rather than a record, so false can also mean that the image did not decode and
  // the repository was never asked.
  std::function<bool(CCoreDBMultipleEntityFileManager& repository, int64_t position, const Bytes& image)> writeAt;
};

// Copies the record type's own Image into a vector, so that images of all kinds and sizes share
// one comparable type.
template <typename Record>
Bytes ToBytes(const Record& record) {
  const typename Record::Image image = record.Encode();
  return Bytes(image.begin(), image.end());
}

// Record appears only inside the lambdas, so the returned KindCase has the same type for every
// kind. setOffsets must fill every payload field in the layout; the id is set here.
template <typename Record>
KindCase MakeCase(const char* name, int32_t kind, size_t size, std::vector<FieldSpot> layout,
                  std::function<void(Record*)> setOffsets) {
  KindCase c{name, kind, size, std::move(layout), {}, {}, {}, {}};
  c.encodeOffsets = [setOffsets] {
    Record record;
    // The id lies at offset 8 of the head, so it follows the same rule as the payload fields.
    record.id = 8;
    setOffsets(&record);
    return ToBytes(record);
  };
  c.decode = [](std::span<const uint8_t> bytes, Bytes* reencoded) {
    Record record;
    // A value that no default record has. If a refused Decode left the record untouched, 12345
    // would show up in *reencoded.
    record.id = 12345;
    const bool ok = Record::Decode(bytes, &record);
    *reencoded = ToBytes(record);
    return ok;
  };
  c.readAt = [](CCoreDBMultipleEntityFileManager& repository, int64_t position, Bytes* image) {
    Record record;
    // The same mark as in decode, here to show that a refused read from disk resets the record.
    record.id = 12345;
    const bool ok = ReadEntityRecordAt(repository, position, &record);
    *image = ToBytes(record);
    return ok;
  };
  c.writeAt = [](CCoreDBMultipleEntityFileManager& repository, int64_t position, const Bytes& image) {
    Record record;
    return Record::Decode(image, &record) && WriteEntityRecordAt(repository, position, record);
  };
  return c;
}

// The layouts as the repository format fixes them; each field is set to its
// own offset so that a field coded at the wrong place or width shows.
std::vector<KindCase> AllKinds() {
  // The order matters: tests pick kinds by index (0 project, 1 file, 3 label), and the file size
  // check relies on the move record being last.
  std::vector<KindCase> kinds;
  // Bytes 87 and 93 belong to no field and must be coded as zero. The last field starts at 110 and
  // is 8 wide, which gives the size of 118.
  kinds.push_back(MakeCase<CCoreDBProjectRecord>(
      "project", 1, 118,
      {{20, 8}, {28, 8}, {36, 8}, {44, 4}, {48, 4}, {52, 8}, {60, 8}, {68, 8}, {76, 8}, {84, 1}, {85, 1}, {86, 1},
       {88, 4}, {92, 1}, {94, 8}, {102, 8}, {110, 8}},
      [](CCoreDBProjectRecord* r) {
        // Every offset in these tables is below 128, so the value fits even in the one-byte flags.
        r->ownerUserId = 20;
        r->deletedByUserId = 28;
        r->branchedByUserId = 36;
        r->projectType = 44;
        r->status = 48;
        r->creationTime = 52;
        r->deletionTime = 60;
        r->furtherTime = 68;
        r->modificationTime = 76;
        r->deletedFlag = 84;
        r->hiddenFlag = 85;
        r->movedFlag = 86;
        r->versionDataFileNumber = 88;
        r->versionDataFileFlag = 92;
        r->nameTextId = 94;
        r->descriptionTextId = 102;
        r->originProjectId = 110;
      }));
  kinds.push_back(MakeCase<CCoreDBFileRecord>(
      "file", 2, 106,
      {{20, 8}, {28, 8}, {36, 8}, {44, 1}, {45, 1}, {46, 8}, {54, 8}, {62, 8}, {70, 8}, {78, 8}, {86, 8}, {94, 4},
       {98, 8}},
      [](CCoreDBFileRecord* r) {
        r->ownerUserId = 20;
        r->deletedByUserId = 28;
        r->checkedOutByUserId = 36;
        r->checkedOutFlag = 44;
        r->deletedFlag = 45;
        r->checkOutTime = 46;
        r->creationTime = 54;
        r->deletionTime = 62;
        r->modificationTime = 70;
        r->nameTextId = 78;
        r->descriptionTextId = 86;
        r->nameChecksum = 94;
        r->originFileId = 98;
      }));
  kinds.push_back(MakeCase<CCoreDBFileVersionRecord>(
      "file version", 3, 92,
      {{20, 8}, {28, 4}, {32, 4}, {36, 8}, {44, 8}, {52, 8}, {60, 8}, {68, 4}, {72, 4}, {76, 4}, {80, 8}, {88, 4}},
      [](CCoreDBFileVersionRecord* r) {
        r->userId = 20;
        r->contentEntryIndex = 28;
        r->contentKind = 32;
        r->versionTime = 36;
        r->fileCreationTime = 44;
        r->fileLastAccessTime = 52;
        r->fileLastWriteTime = 60;
        r->contentCrc = 68;
        r->originalSize = 72;
        r->storedSize = 76;
        r->commentTextId = 80;
        r->versionNumber = 88;
      }));
  // Byte 37, between the one-byte flag at 36 and the kind at 38, belongs to no field.
  kinds.push_back(MakeCase<CCoreDBLabelRecord>("label", 4, 58,
                                               {{20, 8}, {28, 8}, {36, 1}, {38, 4}, {42, 8}, {50, 8}},
                                               [](CCoreDBLabelRecord* r) {
                                                 r->userId = 20;
                                                 r->labelTime = 28;
                                                 r->labelFlag = 36;
                                                 r->labelKind = 38;
                                                 r->nameTextId = 42;
                                                 r->descriptionTextId = 50;
                                               }));
  // The smallest record: one four-byte field after the 20-byte head.
  kinds.push_back(MakeCase<CCoreDBVersionDataFileRecord>("version data file", 5, 24, {{20, 4}},
                                                         [](CCoreDBVersionDataFileRecord* r) { r->fileNumber = 20; }));
  kinds.push_back(MakeCase<CCoreDBBranchRecord>(
      "branch", 6, 84, {{20, 8}, {28, 8}, {36, 8}, {44, 8}, {52, 8}, {60, 8}, {68, 8}, {76, 4}, {80, 4}},
      [](CCoreDBBranchRecord* r) {
        r->userId = 20;
        r->otherProjectId = 28;
        r->creationTime = 36;
        r->branchTime = 44;
        r->startTime = 52;
        r->startLabelId = 60;
        r->branchPointLabelId = 68;
        r->side = 76;
        r->branchKind = 80;
      }));
  kinds.push_back(MakeCase<CCoreDBMergeRecord>(
      "merge", 7, 112,
      {{20, 8}, {28, 4}, {32, 4}, {36, 4}, {40, 8}, {48, 8}, {56, 8}, {64, 8}, {72, 8}, {80, 8}, {88, 8}, {96, 8},
       {104, 8}},
      [](CCoreDBMergeRecord* r) {
        r->userId = 20;
        r->mergeKind = 28;
        r->state = 32;
        r->direction = 36;
        r->startTime = 40;
        r->secondTime = 48;
        r->labelTime = 56;
        r->latestChangeTime = 64;
        r->descriptionTextId = 72;
        r->firstLabelId = 80;
        r->partnerProjectId = 88;
        r->secondLabelId = 96;
        r->completionLabelId = 104;
      }));
  kinds.push_back(MakeCase<CCoreDBRenameRecord>("rename", 8, 56, {{20, 8}, {28, 8}, {36, 8}, {44, 4}, {48, 8}},
                                                [](CCoreDBRenameRecord* r) {
                                                  r->userId = 20;
                                                  r->renameTime = 28;
                                                  r->entityId = 36;
                                                  r->entityKind = 44;
                                                  r->oldNameTextId = 48;
                                                }));
  kinds.push_back(MakeCase<CCoreDBUnbasedRecord>(
      "unbased", 9, 66, {{20, 8}, {28, 8}, {36, 8}, {44, 8}, {52, 4}, {56, 1}, {57, 1}, {58, 8}},
      [](CCoreDBUnbasedRecord* r) {
        r->recordedTime = 20;
        r->partnerBranchRootId = 28;
        r->partnerEntityId = 36;
        r->partnerRecordId = 44;
        r->relationKind = 52;
        r->sameFirstVersionFlag = 56;
        r->openFlag = 57;
        r->openFlagTime = 58;
      }));
  // Kind numbers jump from 9 to 14 here, so an index into the table cannot be worked out from the
  // kind.
  kinds.push_back(MakeCase<CCoreDBMoveRecord>(
      "move", 14, 76, {{20, 8}, {28, 8}, {36, 8}, {44, 4}, {48, 4}, {52, 8}, {60, 8}, {68, 8}},
      [](CCoreDBMoveRecord* r) {
        r->userId = 20;
        r->firstTime = 28;
        r->secondTime = 36;
        r->entityKind = 44;
        r->side = 48;
        r->entityId = 52;
        r->otherEntityId = 60;
        r->partnerRecordId = 68;
      }));
  return kinds;
}

// An image of kind c whose head is sound and whose payload bytes are all
// different and non-zero, but zero where the layout lists no field.
Bytes PatternImage(const KindCase& c, int64_t id) {
  Bytes image(c.size, 0);
  EXPECT_TRUE(InitCoreDBRecordHead(image, c.kind, static_cast<int32_t>(c.size)));
  // Setting the id after the head was made leaves the CRC valid, because the CRC covers only kind
  // and size.
  EXPECT_TRUE(SetCoreDBRecordId(image, id));
  for (const FieldSpot& field : c.layout) {
    for (size_t i = 0; i < field.width; ++i) {
      // Byte 20 holds 21, and the last byte of the longest record, at 117, holds 118. No value
      // wraps to zero or repeats, so a lost or swapped byte shows.
      image[field.offset + i] = static_cast<uint8_t>(field.offset + i + 1);
    }
  }
  return image;
}

// Covers the first 8 bytes only, the kind and the size. Neither the id nor the payload is
// protected by it.
uint32_t CrcOfKindAndSize(const Bytes& image) { return UpdateCRC32(image.data(), 8, kCRC32Start, false); }

TEST(EntityRecordCodingTest, EachKindHasItsKindSizeHeadCrcAndLayout) {
  for (const KindCase& c : AllKinds()) {
    SCOPED_TRACE(c.name);
    const Bytes image = c.encodeOffsets();
    // Must stop the test on a mismatch, since the layout offsets below index into both image and
    // covered.
    ASSERT_EQ(image.size(), c.size);
    EXPECT_EQ(LoadField(image, 0, 4), static_cast<uint32_t>(c.kind));
    EXPECT_EQ(LoadField(image, 4, 4), c.size);
    EXPECT_EQ(LoadField(image, 8, 8), 8u);
    EXPECT_EQ(LoadField(image, 16, 4), CrcOfKindAndSize(image));
    std::vector<bool> covered(c.size, false);
    for (const FieldSpot& field : c.layout) {
      SCOPED_TRACE(field.offset);
      // Finds misplaced fields, but not one coded too narrow: 20 in four bytes followed by zeros
      // also reads as 20 at width 8. The round trip of PatternImage catches that, as its high
      // bytes are not zero.
      EXPECT_EQ(LoadField(image, field.offset, field.width), field.offset);
      for (size_t i = 0; i < field.width; ++i) {
        covered[field.offset + i] = true;
      }
    }
    // Starts behind the head, whose bytes were all compared above.
    for (size_t i = 20; i < c.size; ++i) {
      if (!covered[i]) {
        EXPECT_EQ(image[i], 0) << "a zero byte at " << i;
      }
    }
  }
}

TEST(EntityRecordCodingTest, EncodeAfterDecodeRestoresEveryField) {
  for (const KindCase& c : AllKinds()) {
    SCOPED_TRACE(c.name);
    // Eight different id bytes, so that a wrong byte order or a cut to 32 bits would show.
    const Bytes image = PatternImage(c, 0x1122334455667788);
    Bytes reencoded;
    ASSERT_TRUE(c.decode(image, &reencoded));
    // Two fields swapped alike in Encode and Decode would still pass here; the layout test above
    // is the one that finds them.
    EXPECT_EQ(reencoded, image);

    // Ids and numbers keep their sign: none stays none.
    Bytes allOnes = image;
    // Only listed fields are filled, so the gaps stay zero and the head stays sound. One-byte
    // flags must come back as 0xFF too, not reduced to 1.
    for (const FieldSpot& field : c.layout) {
      std::fill_n(allOnes.begin() + static_cast<std::ptrdiff_t>(field.offset), field.width, uint8_t{0xFF});
    }
    ASSERT_TRUE(c.decode(allOnes, &reencoded));
    EXPECT_EQ(reencoded, allOnes);
  }
}

TEST(EntityRecordCodingTest, ARecordWithASoundHeadOfAnotherKindIsRefused) {
  const std::vector<KindCase> kinds = AllKinds();
  for (const KindCase& reader : kinds) {
    for (const KindCase& written : kinds) {
      if (written.kind == reader.kind) {
        continue;
      }
      SCOPED_TRACE(std::string(written.name) + " read as " + reader.name);
      // Kind changed, size kept and the CRC made anew to match both.
      Bytes image = PatternImage(reader, 5);
      // With the reader's size and a matching CRC in the head, the kind is the only thing left to
      // refuse.
      ASSERT_TRUE(InitCoreDBRecordHead(image, written.kind, static_cast<int32_t>(reader.size)));
      Bytes reencoded;
      EXPECT_FALSE(reader.decode(image, &reencoded));
      // The other record whole, as it would really be met. No two kinds share a size, so here both
      // kind and size differ.
      EXPECT_FALSE(reader.decode(PatternImage(written, 5), &reencoded));
    }
  }
}

// Every head byte flipped: kind, size and CRC bytes fail, id bytes only
// change the id; no cut record decodes, and nothing past the record is read.
TEST(EntityRecordCodingTest, AFlippedHeadByteOrACutRecordFailsExactly) {
  for (const KindCase& c : AllKinds()) {
    SCOPED_TRACE(c.name);
    const Bytes image = PatternImage(c, 77);
    Bytes defaultImage;
    // Decoding no bytes yields the default record, which the refusals below are compared with.
    ASSERT_FALSE(c.decode({}, &defaultImage));
    EXPECT_EQ(LoadField(defaultImage, 8, 8), UINT64_MAX) << "a refused decode leaves the default record";
    for (size_t i = 0; i < kCoreDBRecordHeadSize; ++i) {
      SCOPED_TRACE(i);
      Bytes flipped = image;
      // Flips one bit, so the byte surely changes: the lowest id byte goes from 77 (0x4D) to 93
      // (0x5D).
      flipped[i] ^= 0x10;
      Bytes reencoded;
      const bool idByte = i >= kRecordHeadOffsetId && i < kRecordHeadOffsetCrc;
      EXPECT_EQ(c.decode(flipped, &reencoded), idByte);
      EXPECT_EQ(reencoded, idByte ? flipped : defaultImage);
    }
    // Runs from nothing up to one byte short, so it includes cuts that leave the head whole and
    // lose only payload.
    for (size_t length = 0; length < c.size; ++length) {
      SCOPED_TRACE(length);
      Bytes reencoded;
      EXPECT_FALSE(c.decode(std::span<const uint8_t>(image.data(), length), &reencoded));
      EXPECT_EQ(reencoded, defaultImage);
    }
    Bytes longer = image;
    // Decode accepts a span longer than the record. The 0xEE tail would show in the result if any
    // of it were taken in.
    longer.resize(c.size + 16, 0xEE);
    Bytes reencoded;
    ASSERT_TRUE(c.decode(longer, &reencoded));
    EXPECT_EQ(reencoded, image);
  }
}

TEST(EntityRecordCodingTest, NewRecordsHoldTheDefaultsOfTheirKind) {
  const CCoreDBProjectRecord project;
  EXPECT_EQ(project.versionDataFileNumber, -1);
  EXPECT_EQ(project.nameTextId, kNoneId);
  EXPECT_EQ(project.descriptionTextId, kNoneId);
  EXPECT_EQ(project.originProjectId, kNoneId);
  // User ids do not share one default: the project's owner starts at 0, the merge's user at
  // kNoneId.
  EXPECT_EQ(project.ownerUserId, 0);
  const CCoreDBFileVersionRecord version;
  EXPECT_EQ(version.contentEntryIndex, -1) << "no contents";
  EXPECT_EQ(version.storedSize, 0u);
  const CCoreDBMergeRecord merge;
  EXPECT_EQ(merge.userId, kNoneId);
  for (int64_t id : {merge.descriptionTextId, merge.firstLabelId, merge.partnerProjectId, merge.secondLabelId,
                     merge.completionLabelId}) {
    EXPECT_EQ(id, kNoneId);
  }
  EXPECT_EQ(merge.state, 0);
}

// A repository with records of every kind written through it.
class EntityRecordAccessTest : public ::testing::Test {
 protected:
  // Store and owner each get a plain pointer to the other, so both must exist before they are
  // joined.
  EntityRecordAccessTest() {
    m_owner = std::make_unique<CTestRepositoryOwner>(m_folder.GetPath());
    m_store = std::make_unique<CTestEntityStore>();
    m_owner->counterStore = m_store.get();
    m_store->SetOwner(m_owner.get());
  }

  // Appends image; its position.
  int64_t Append(const Bytes& image) {
    // Stays -1 if the append fails. The test then runs on, and its reads are refused at that
    // position.
    int64_t position = -1;
    EXPECT_TRUE(m_store->AppendRecord(image, &position));
    return position;
  }

  // Declared first and so destroyed last, after the store and the owner that work inside the
  // folder.
  CTemporaryFolder m_folder{"entity-records"};
  std::unique_ptr<CTestRepositoryOwner> m_owner;
  std::unique_ptr<CTestEntityStore> m_store;
};

TEST_F(EntityRecordAccessTest, ReadsAndRewritesEachKindAtItsPosition) {
  ASSERT_TRUE(m_store->Create());
  std::vector<std::pair<KindCase, int64_t>> written;
  for (const KindCase& c : AllKinds()) {
    // All records are appended before any is read, so that rewrites have neighbours to damage. The
    // ids differ, from 101 for the project to 114 for the move.
    written.emplace_back(c, Append(PatternImage(c, 100 + c.kind)));
  }
  for (const auto& [c, position] : written) {
    SCOPED_TRACE(c.name);
    Bytes read;
    ASSERT_TRUE(c.readAt(*m_store, position, &read));
    EXPECT_EQ(read, PatternImage(c, 100 + c.kind));

    // Every field changes, the id included: it becomes 8 whatever it was before.
    Bytes changed = c.encodeOffsets();
    ASSERT_TRUE(c.writeAt(*m_store, position, changed));
    ASSERT_TRUE(c.readAt(*m_store, position, &read));
    EXPECT_EQ(read, changed);
  }
  // The rewrites stayed within their records: each neighbour reads as written.
  for (const auto& [c, position] : written) {
    SCOPED_TRACE(c.name);
    Bytes read;
    ASSERT_TRUE(c.readAt(*m_store, position, &read));
    EXPECT_EQ(read, c.encodeOffsets());
  }
  // 76 is the size of the move record, the last one appended. The file must end right behind it,
  // so no rewrite made it longer.
  EXPECT_EQ(m_folder.FileSize("HierarchyData.dat"), written.back().second + 76);
}

TEST_F(EntityRecordAccessTest, ARecordOfAnotherKindOnDiskIsRefused) {
  ASSERT_TRUE(m_store->Create());
  const std::vector<KindCase> kinds = AllKinds();
  // A file record lies where a project is looked for, head sound.
  const int64_t position = Append(PatternImage(kinds[1], 9));
  // A project needs 118 bytes but the file record has only 106. Without these extra bytes the read
  // could fail for being short, and the kind would not be tested.
  Append(Bytes(200, 0x5A));
  Bytes read;
  EXPECT_FALSE(kinds[0].readAt(*m_store, position, &read));
  EXPECT_EQ(LoadField(read, 8, 8), UINT64_MAX) << "left default";
  EXPECT_TRUE(kinds[1].readAt(*m_store, position, &read));
}

TEST_F(EntityRecordAccessTest, PositionsThatNameNoRecordAreRefusedWithoutTouchingTheFile) {
  ASSERT_TRUE(m_store->Create());
  const KindCase c = AllKinds()[3];
  const int64_t position = Append(PatternImage(c, 9));
  // The low 32 bits are the true position and the high ones are all set. For a position of 716
  // this gives 0xFFFFFFFF000002CC, which would find the record if it were cut to 32 bits.
  const int64_t negativeHigh = static_cast<int64_t>((uint64_t{0xFFFFFFFF} << 32) | static_cast<uint64_t>(position));
  // Parks the file position inside the record, at no place a read or write would start from, so
  // that a seek shows afterwards.
  ASSERT_TRUE(m_store->GetDataFile().Seek(position + 3, true));
  for (int64_t where : {negativeHigh, int64_t{-1}, int64_t{0}, int64_t{715}}) {
    SCOPED_TRACE(where);
    Bytes read;
    EXPECT_FALSE(c.readAt(*m_store, where, &read));
    CFileFaultScope faults;
    // The first write would use up this fault. A false result alone would not tell a refusal from
    // a write that was tried and failed.
    faults.Fail(FileFaultKind::kWrite, 1);
    EXPECT_FALSE(c.writeAt(*m_store, where, PatternImage(c, 10)));
    EXPECT_TRUE(faults.IsArmed()) << "no write was tried";
    EXPECT_EQ(m_store->GetDataFile().GetPosition(), static_cast<uint64_t>(position + 3)) << "no seek either";
  }
  Bytes read;
  // The label is 58 bytes long and last in the file, so from one byte further on only 57 remain.
  EXPECT_FALSE(c.readAt(*m_store, position + 1, &read)) << "short at the end of the file";
  // Still id 9: none of the refused writes, which carried id 10, reached the record.
  ASSERT_TRUE(c.readAt(*m_store, position, &read));
  EXPECT_EQ(read, PatternImage(c, 9));
}

TEST_F(EntityRecordAccessTest, AClosedRepositoryReadsAndWritesNothing) {
  ASSERT_TRUE(m_store->Create());
  const KindCase c = AllKinds()[0];
  const int64_t position = Append(PatternImage(c, 9));
  // Closed only after the append, so the position names a real record and the closed store is the
  // only reason to refuse.
  m_store->CloseAll();
  Bytes read;
  EXPECT_FALSE(c.readAt(*m_store, position, &read));
  EXPECT_FALSE(c.writeAt(*m_store, position, PatternImage(c, 10)));
}

}  // namespace
