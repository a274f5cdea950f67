/*
 * Turns entities into the fixed-offset records of the wire and back, and reads records and texts
 * out of byte buffers built in memory, with no server taking part. The tests write known values at
 * known offsets, wrap the buffer in a reply reader and compare the fields that come out. Cut or
 * altered buffers then show that a refused read leaves the entity as it was. The last tests cover
 * the payload size taken from a frame and the holder that hands out records by index.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "client/data/ClientDataBase.h"
#include "client/data/ClientDataServerInterface.h"
#include "client/data/ClientReplyReader.h"
#include "client/data/CreateBranchParameters.h"
#include "client/data/CreateWorkspaceParameters.h"
#include "client/data/FileEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/data/RenameDataEntity.h"
#include "support/DatabaseServerHarness.h"
#include "transport/CommFrameHeader.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The reader is given a bare pointer and a size and takes no ownership, so pass a vector that
// stays alive while the reader is in use; the tests pass named locals.
CClientReplyReader ReaderOf(const Bytes& bytes) {
  return CClientReplyReader(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// Neither helper grows the vector or passes its size on, so the offset plus 4 or 8 bytes must
// already lie inside it.
void PutInt32(Bytes& bytes, size_t offset, int32_t value) { SetFrameInt32(bytes.data(), static_cast<int32_t>(offset), value); }
void PutInt64(Bytes& bytes, size_t offset, int64_t value) { SetFrameInt64(bytes.data(), static_cast<int32_t>(offset), value); }

// The head is taken by value, so the caller's vector keeps its content while the copy grows.
Bytes Concat(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The ids and times differ from one another, so two fields swapped between offsets fail the
// comparison. contentStoreCurrent is 0 because a new project starts with 1, and the 64-bit ids
// have eight different bytes, so a half-copied id shows.
void FillProject(CProjectEntity& project) {
  project.SetEntityId(0x0102030405060708);
  project.name = "Main";
  project.description = "The main line";
  project.creatorId = 11;
  project.deletingUserId = 12;
  project.alternateCreatorId = 13;
  project.projectType = kProjectTypeFeature;
  project.status = kProjectStatusCommittedFeature;
  project.creationTime = 1001;
  project.deletionTime = 1002;
  project.alternateCreationTime = 1003;
  project.validFromTime = 1004;
  project.deleted = 1;
  project.alternateCreationFlag = 1;
  project.ownLabelFlag = 1;
  project.contentStoreNumber = 77;
  project.contentStoreCurrent = 0;
  project.originId = 0x1112131415161718;
}

// The name and the description are not part of the record: the way back takes them as separate
// arguments. Both directions answer false when the entity is null.
TEST(ProjectRecordTest, EntityToRecordToEntityKeepsEveryField) {
  CProjectEntity project;
  FillProject(project);
  uint8_t record[kProjectRecordSize];
  // Filling the array with a value that is neither 0 nor -1 proves that the zeros and the -1 words
  // checked below were written by the conversion and were not there before.
  std::memset(record, 0xAA, sizeof record);
  ASSERT_TRUE(CClientDataServerInterface::ProjectEntityToRecord(record, &project));
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(record[i], 0) << i;
  for (int32_t i = 16; i < 20; ++i) EXPECT_EQ(record[i], 0) << i;
  // The four words at 94, 98, 102 and 106 hold -1 and end exactly where the 64-bit origin id
  // starts, at 110.
  for (int32_t word = 0; word < 4; ++word) EXPECT_EQ(GetFrameInt32(record, 94 + 4 * word), -1) << word;
  EXPECT_EQ(GetFrameInt64(record, 110), project.originId);

  CProjectEntity copy;
  ASSERT_TRUE(CClientDataServerInterface::ProjectRecordToEntity(&copy, record, "Main", "The main line"));
  EXPECT_EQ(copy.GetEntityId(), project.GetEntityId());
  EXPECT_TRUE(copy.name == "Main");
  EXPECT_TRUE(copy.description == "The main line");
  EXPECT_EQ(copy.creatorId, 11);
  EXPECT_EQ(copy.deletingUserId, 12);
  EXPECT_EQ(copy.alternateCreatorId, 13);
  EXPECT_EQ(copy.projectType, kProjectTypeFeature);
  EXPECT_EQ(copy.status, kProjectStatusCommittedFeature);
  EXPECT_EQ(copy.creationTime, 1001u);
  EXPECT_EQ(copy.deletionTime, 1002u);
  EXPECT_EQ(copy.alternateCreationTime, 1003u);
  EXPECT_EQ(copy.validFromTime, 1004u);
  EXPECT_EQ(copy.deleted, 1);
  EXPECT_EQ(copy.alternateCreationFlag, 1);
  EXPECT_EQ(copy.ownLabelFlag, 1);
  EXPECT_EQ(copy.contentStoreNumber, 77);
  EXPECT_EQ(copy.contentStoreCurrent, 0);
  EXPECT_EQ(copy.originId, project.originId);
  EXPECT_FALSE(CClientDataServerInterface::ProjectEntityToRecord(record, nullptr));
  EXPECT_FALSE(CClientDataServerInterface::ProjectRecordToEntity(nullptr, record, "", ""));
}

// The ids and the cached count start at -1, which leaves 0 free as a real value. The times are not
// 0, so they are set on construction, and a project's creation and valid-from times are the same
// value.
TEST(EntityDefaultsTest, NewEntitiesCarryTheirDefaults) {
  const CProjectEntity project;
  EXPECT_EQ(project.GetEntityId(), -1);
  EXPECT_EQ(project.contentStoreNumber, -1);
  EXPECT_EQ(project.contentStoreCurrent, 1);
  EXPECT_EQ(project.cachedFileCount, -1);
  EXPECT_NE(project.creationTime, 0u);
  EXPECT_EQ(project.creationTime, project.validFromTime);
  const CFileVersionEntity version;
  EXPECT_EQ(version.contentIndex, -1);
  EXPECT_EQ(version.crc, 0xFFFFFFFFu);
  EXPECT_NE(version.checkInTime, 0u);
  const CLabelEntity label;
  EXPECT_EQ(label.flag, 1);
  EXPECT_EQ(label.creatorId, -1);
  const CRenameDataEntity rename;
  EXPECT_EQ(rename.kind, 1);
  EXPECT_EQ(rename.itemId, -1);
  const CCreateBranchParameters branch;
  EXPECT_EQ(branch.branchKind, 1);
  EXPECT_EQ(branch.userId, -1);
  EXPECT_EQ(branch.newProjectId, -1);
  const CCopyBranchParameters copy;
  EXPECT_EQ(copy.option, 0);
  EXPECT_NE(copy.time, 0u);
  const CCreateWorkspaceParameters workspace;
  EXPECT_EQ(workspace.userId, -1);
  const CClientDataDatabase database;
  EXPECT_EQ(database.online, 1);
  EXPECT_EQ(database.GetKind(), 0);
  const CClientDataProjectSubcomponentManager contents;
  EXPECT_EQ(contents.GetKind(), 1);
  for (uint8_t flag : contents.flags) EXPECT_EQ(flag, 1);
}

// A version record of 92 bytes. The 0xEE filler makes a read from an unmapped offset stand out.
// The four times lie 8 bytes apart, 2000 at 36 up to 2003 at 60, and the version number at 88
// takes up the last four bytes.
Bytes VersionRecord() {
  Bytes record(92, 0xEE);
  PutInt64(record, 8, 501);
  PutInt64(record, 20, 7);
  PutInt32(record, 28, 3);
  PutInt32(record, 32, 2);
  for (int i = 0; i < 4; ++i) PutInt64(record, 36 + 8 * static_cast<size_t>(i), 2000 + i);
  PutInt32(record, 68, static_cast<int32_t>(0xCAFEBABEu));
  PutInt32(record, 72, 4096);
  PutInt32(record, 76, 1040);
  PutInt32(record, 88, 9);
  return record;
}

// CopyFrom carries over the content fields but not what identifies the version: the target keeps
// its own entity id, version number and user name.
TEST(VersionRecordTest, FillsEveryMappedFieldAndCopyFromLeavesTheIdentity) {
  const Bytes record = VersionRecord();
  CFileVersionEntity version;
  ASSERT_TRUE(version.FillFromRecord(ReaderOf(record), 0));
  EXPECT_EQ(version.GetEntityId(), 501);
  EXPECT_EQ(version.creatorId, 7);
  EXPECT_EQ(version.contentIndex, 3);
  EXPECT_EQ(version.contentKind, 2);
  EXPECT_FALSE(version.IsText());
  EXPECT_EQ(version.checkInTime, 2000u);
  EXPECT_EQ(version.localCreationTime, 2001u);
  EXPECT_EQ(version.localLastAccessTime, 2002u);
  EXPECT_EQ(version.localLastWriteTime, 2003u);
  EXPECT_EQ(version.crc, 0xCAFEBABEu);
  EXPECT_EQ(version.plainSize, 4096);
  EXPECT_EQ(version.storedSize, 1040);
  EXPECT_EQ(version.versionNumber, 9);

  CFileVersionEntity copy;
  copy.versionNumber = 4;
  copy.SetUserName("other");
  copy.CopyFrom(version);
  EXPECT_EQ(copy.GetEntityId(), -1);
  EXPECT_EQ(copy.versionNumber, 4);
  EXPECT_TRUE(copy.userName == "other");
  EXPECT_EQ(copy.crc, version.crc);
  EXPECT_EQ(copy.localLastWriteTime, version.localLastWriteTime);

  // One byte short of the record: nothing changes.
  CFileVersionEntity untouched;
  // With 91 bytes just the version number at 88 is incomplete. The content index at 28 could still
  // be read, yet it stays -1, so a short record is refused before a field is stored.
  const Bytes shortRecord(record.begin(), record.end() - 1);
  EXPECT_FALSE(untouched.FillFromRecord(ReaderOf(shortRecord), 0));
  EXPECT_EQ(untouched.contentIndex, -1);
}

// The file owns its versions. Adding from a record returns a plain pointer for looking at the new
// version, while removing one hands the ownership back to the caller and clears the version's link
// to the file.
TEST(FileEntityTest, KeepsItsVersionsInOrderAndReadsItsRecord) {
  CFileEntity file;
  const Bytes record = VersionRecord();
  CFileVersionEntity* first = file.AddVersionFromRecord(ReaderOf(record), 0, "first comment", "alice");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->file, &file);
  EXPECT_TRUE(first->comment == "first comment");
  EXPECT_TRUE(first->userName == "alice");
  ASSERT_TRUE(file.AddVersionEntity(std::make_unique<CFileVersionEntity>()));
  EXPECT_FALSE(file.AddVersionEntity(nullptr));
  ASSERT_EQ(file.GetVersions().size(), 2u);
  // Holding the removed version in taken keeps first pointing at a live object, so the second
  // removal below asks for a version that exists but is no longer in the list, and gets null.
  std::unique_ptr<CFileVersionEntity> taken = file.RemoveVersionEntity(first);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->file, nullptr);
  EXPECT_EQ(file.RemoveVersionEntity(first), nullptr);
  file.DeleteAllVersions();
  EXPECT_TRUE(file.GetVersions().empty());

  // The origin id at 98 ends at 106, the size of the buffer, so the record is just long enough for
  // its last mapped field.
  Bytes fileRecord(106, 0);
  PutInt64(fileRecord, 8, 41);
  PutInt64(fileRecord, 20, 42);
  PutInt64(fileRecord, 28, 43);
  PutInt64(fileRecord, 36, 44);
  fileRecord[44] = 1;
  fileRecord[45] = 1;
  PutInt64(fileRecord, 46, 3001);
  PutInt64(fileRecord, 54, 3002);
  PutInt64(fileRecord, 62, 3003);
  PutInt64(fileRecord, 70, 3004);
  PutInt64(fileRecord, 98, 45);
  ASSERT_TRUE(file.FillFromRecord(ReaderOf(fileRecord), 0));
  EXPECT_EQ(file.GetEntityId(), 41);
  EXPECT_EQ(file.creatorId, 42);
  EXPECT_EQ(file.secondUserId, 43);
  EXPECT_EQ(file.holderId, 44);
  EXPECT_EQ(file.checkedOut, 1);
  EXPECT_EQ(file.deleted, 1);
  EXPECT_EQ(file.checkOutTime, 3001u);
  EXPECT_EQ(file.creationTime, 3002u);
  EXPECT_EQ(file.deletionTime, 3003u);
  EXPECT_EQ(file.modificationTime, 3004u);
  EXPECT_EQ(file.originId, 45);
}

// Regression: the renaming user (+20) and the renamed item (+36) were swapped.
TEST(RenameRecordTest, ReadsTheRenamerAndTheItemFromTheirOwnOffsets) {
  Bytes record(56, 0);
  PutInt64(record, 8, 900);
  PutInt64(record, 20, 5);
  PutInt64(record, 28, 4000);
  PutInt64(record, 36, 77);
  PutInt32(record, 44, 2);
  const Bytes bytes = Concat(record, CTestPayload().Text("old.txt").Bytes());
  CRenameDataEntity rename;
  int64_t reserved = 0;
  ASSERT_TRUE(rename.FillFromRecord(ReaderOf(bytes), 0, &reserved));
  EXPECT_EQ(rename.GetEntityId(), 900);
  EXPECT_EQ(rename.secondId, 5);
  EXPECT_EQ(rename.itemId, 77);
  EXPECT_EQ(rename.time, 4000u);
  EXPECT_EQ(rename.kind, 2);
  EXPECT_TRUE(rename.oldName == "old.txt");
  // The reserved size covers the text part that follows the 56 fixed bytes: 8, plus the 7 letters,
  // plus 9, so 24. The payload here is shorter than 56 + 24 and is still accepted.
  EXPECT_EQ(reserved, 8 + 7 + 9);
  // The text cut short: nothing changes.
  CRenameDataEntity untouched;
  // The text needs 6 bytes ahead of its 7 letters. Taking three bytes off the end reaches the last
  // letter, so the length no longer fits what is left.
  const Bytes cut(bytes.begin(), bytes.end() - 3);
  EXPECT_FALSE(untouched.FillFromRecord(ReaderOf(cut), 0, &reserved));
  EXPECT_EQ(untouched.itemId, -1);
}

// A text reports two sizes: for the 4 letters of "name" the stored size is 4 + 9 = 13 and the span
// is 4 + 8 = 12.
TEST(ReplyReaderTest, NeverReadsOutsideThePayload) {
  const Bytes text = CTestPayload().Text("name").Bytes();
  const CClientReplyReader reader = ReaderOf(text);
  CCoreString value;
  int64_t stored = 0;
  int64_t span = 0;
  ASSERT_TRUE(reader.ReadText(0, &value, &stored, &span));
  EXPECT_TRUE(value == "name");
  EXPECT_EQ(stored, 13);
  EXPECT_EQ(span, 12);
  // Cut at every length before the terminator: refused.
  for (size_t cut = 0; cut < 10; ++cut) {
    SCOPED_TRACE(cut);
    const Bytes part(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_FALSE(ReaderOf(part).ReadText(0, &value, &stored));
    // On the first pass value still holds "name" from the read above, so this shows that a refused
    // read empties the string.
    EXPECT_TRUE(value.IsEmpty());
  }
  Bytes negative = text;
  PutInt32(negative, 0, -1);
  EXPECT_FALSE(ReaderOf(negative).ReadText(0, &value, &stored));
  Bytes badFlag = text;
  // The byte after the 4-byte length is a flag, and a value of 2 makes the reader refuse the text.
  badFlag[4] = 2;
  EXPECT_FALSE(ReaderOf(badFlag).ReadText(0, &value, &stored));
  int32_t number = 0;
  // The payload has 12 bytes. Four bytes from 10 or eight from 6 would end at 14 and are refused,
  // as is a negative offset, while four bytes from 8 end exactly at 12 and are read.
  EXPECT_FALSE(reader.ReadInt32(10, &number));
  EXPECT_FALSE(reader.ReadInt32(-1, &number));
  int64_t wide = 0;
  EXPECT_FALSE(reader.ReadInt64(6, &wide));
  EXPECT_TRUE(reader.ReadInt32(8, &number));
}

TEST(ReplyReaderTest, AFrameGivesThePayloadThePeerSent) {
  // A header of 66 bytes and 16 bytes of payload. With the encrypt flag set the size is the plain
  // length, 5; with the flag cleared the same plain length is ignored and the 16 bytes count.
  Bytes frame(66 + 16, 0);
  ASSERT_TRUE(InitializeFrameHeader(frame.data(), static_cast<int32_t>(frame.size())));
  // A decoded frame keeps its cipher blocks; the plain length is what came.
  frame[kFrameOffsetEncrypt] = 1;
  SetFrameInt32(frame.data(), kFrameOffsetPlainLength, 5);
  EXPECT_EQ(CClientReplyReader::ForFrame(frame.data(), static_cast<int64_t>(frame.size())).GetSize(), 5);
  frame[kFrameOffsetEncrypt] = 0;
  EXPECT_EQ(CClientReplyReader::ForFrame(frame.data(), static_cast<int64_t>(frame.size())).GetSize(), 16);
  // A carried length beyond the frame is cut to the frame.
  SetFrameInt32(frame.data(), kFrameOffsetCarriedLength, 1000);
  EXPECT_EQ(CClientReplyReader::ForFrame(frame.data(), static_cast<int64_t>(frame.size())).GetSize(), 16);
  // Ten bytes cannot hold the 66-byte header, so the reader is empty instead of getting a negative
  // size.
  EXPECT_EQ(CClientReplyReader::ForFrame(frame.data(), 10).GetSize(), 0);
}

TEST(RecordHolderTest, GivesRecordsInsideItsCountOnly) {
  CClientDataProjectUndoCheckOut holder;
  EXPECT_EQ(holder.GetKind(), 4);
  EXPECT_EQ(holder.GetRecord(0), nullptr);
  EXPECT_FALSE(holder.SetRecords(nullptr, 3));
  auto buffer = std::make_unique<uint8_t[]>(40);
  // Two records of 20 bytes fill the 40, so index 20 is the first byte of record 1. Record 2
  // equals the count and gives null, as does -1.
  buffer[20] = 7;
  ASSERT_TRUE(holder.SetRecords(std::move(buffer), 2));
  ASSERT_NE(holder.GetRecord(1), nullptr);
  EXPECT_EQ(holder.GetRecord(1)[0], 7);
  EXPECT_EQ(holder.GetRecord(2), nullptr);
  EXPECT_EQ(holder.GetRecord(-1), nullptr);
  EXPECT_EQ(CClientDataFileModificationTimestamps().GetRecordSize(), 16);
  EXPECT_EQ(CClientDataProjectCheckOutAllFiles().GetRecordSize(), 28);
}

}  // namespace
