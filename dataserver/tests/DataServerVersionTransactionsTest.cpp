/*
 * Tests the data server's replies about file versions: check-in, reading contents back, version
 * lists, check-outs and the file count of a project tree. The tests build on
 * EntityTransactionTest, which starts a server over the fixture database, announces the users and
 * turns a request into one call. The readers here walk packed replies by byte offset, so a change
 * of the wire layout has to be carried into their numbers. Ids, entry numbers and file numbers
 * from one reply feed the next request, so the order of steps inside a test matters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "transport/TransactionTypes.h"

#include "EntityTransactionFixture.h"

namespace {

using Fixture = CStandardFixtureDatabase;

// Positions in Fixture().GetFiles(), not file ids. A file placed ahead of one of these in the
// fixture shifts them.
constexpr size_t kReadme = 0;
constexpr size_t kMainCpp = 1;
constexpr size_t kEtaTodo = 6;

// One entry of reply 181.
struct VersionEntry {
  int64_t versionId = -1;
  int64_t userId = -1;
  // -1 is also a real value: a version without contents has no entry, as the empty check-in below
  // shows.
  int32_t entry = -1;
  int32_t storedSize = 0;
  int32_t number = 0;
  std::string userName;
  std::string comment;
};

// A narrow text record at offset of payload; *next is where the text after
// it starts.
std::string TextAt(const CTestReply& reply, size_t offset, size_t* next) {
  // A record is a 4-byte count, one more byte and the text from +5. For "owner" at 92 the count is
  // 5, the text fills 97 to 101 and the next record starts at 92 + 8 + 5 = 105.
  const int32_t count = reply.Int32At(offset);
  *next = offset + 8 + static_cast<size_t>(count);
  // *next is already set here, so a caller can step over an empty text, which still takes 8 bytes.
  // A text that would run past the payload comes back empty instead of cut.
  if (count <= 0 || reply.payload.size() < offset + 5 + static_cast<size_t>(count)) {
    return {};
  }
  return std::string(reply.payload.begin() + static_cast<std::ptrdiff_t>(offset + 5),
                     reply.payload.begin() + static_cast<std::ptrdiff_t>(offset + 5 + count));
}

// One entry of reply 227: its kind and the two ids it carries.
struct ActivityEntry {
  // Kind 3 is a file's add, with the file as item and its project as holder. Kind 9 is a check-in,
  // with the version as item and its file as holder.
  int32_t kind = 0;
  int64_t item = -1;
  int64_t holder = -1;
  std::string path;
};

class VersionTransactionsTest : public EntityTransactionTest {
 protected:
  int64_t Alpha() const { return Project(Fixture::kAlpha); }

  // Reply 227's entries, nested ones included, in the order sent; each
  // stepped by 92 and 8 + T() of each of its four texts.
  std::vector<ActivityEntry> ListActivities(int64_t userId, int64_t changeSetId) {
    const CTestReply reply =
        Send(ToWire(ETransactionType::kListChangeSetActivities), userId, CEntityRequests::OneId(changeSetId));
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kListChangeSetActivitiesReply));
    std::vector<ActivityEntry> entries;
    size_t offset = 6;
    // Byte 0 is the success flag, so a refused request gives an empty list. The loop goes by the
    // payload's length and needs no count; the bound covers an entry's fixed 92 bytes, and TextAt
    // checks the texts.
    while (!reply.payload.empty() && reply.payload[0] != 0 && offset + 92 <= reply.payload.size()) {
      ActivityEntry entry;
      entry.kind = reply.Int32At(offset + 28);
      entry.item = reply.Int64At(offset + 32);
      entry.holder = reply.Int64At(offset + 40);
      size_t textAt = offset + 92;
      size_t stride = 92;
      for (int text = 0; text < 4; ++text) {
        size_t next = 0;
        const std::string read = TextAt(reply, textAt, &next);
        // The first text is the path; the other three are read just to find where they end.
        entry.path = text == 0 ? read : entry.path;
        // next - textAt is 8 + n, and 9 more makes the 8 + T(n) reserved for a text of n bytes.
        // The texts themselves lie 8 + n apart, so the next entry can't be found from where the
        // last text ends. A 23-byte path and three empty texts give 92 + 40 + 3 * 17 = 183.
        stride += next - textAt + 9;
        textAt = next;
      }
      entries.push_back(entry);
      offset += stride;
    }
    return entries;
  }

  // Reply 181 read entry by entry, each stepped by 108 + T(name) + T(comment).
  std::vector<VersionEntry> ListVersions(int64_t userId, int64_t projectId, int64_t fileId, int32_t* count) {
    const CTestReply reply =
        Send(ToWire(ETransactionType::kListFileVersions), userId, CEntityRequests::TwoIds(projectId, fileId));
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kListFileVersionsReply));
    *count = reply.Int32At(0);
    std::vector<VersionEntry> entries;
    size_t offset = 4;
    // Both bounds are needed: one stops at the announced count, the other keeps a count that is
    // too large from leading past the payload.
    while (offset + 92 <= reply.payload.size() && entries.size() < static_cast<size_t>(*count)) {
      VersionEntry entry;
      entry.versionId = reply.Int64At(offset + 8);
      entry.userId = reply.Int64At(offset + 20);
      entry.entry = reply.Int32At(offset + 28);
      entry.storedSize = reply.Int32At(offset + 76);
      entry.number = reply.Int32At(offset + 88);
      size_t next = 0;
      entry.userName = TextAt(reply, offset + 92, &next);
      // The 108 is the 92 fixed bytes plus 8 for each of the two texts. "owner" with "a comment"
      // therefore takes 108 + 14 + 18 = 140 bytes.
      const size_t nameSize = static_cast<size_t>(reply.Int32At(offset + 92)) + 9;
      entry.comment = TextAt(reply, next, &next);
      const size_t commentSize = entry.comment.size() + 9;
      offset += 108 + nameSize + commentSize;
      entries.push_back(entry);
    }
    // A wrong stride on the last entry would show nowhere else, since no entry follows it.
    EXPECT_EQ(reply.payload.size(), offset) << "the entries fill the reply";
    return entries;
  }

  // The results of the entries of a reply 201 or 203 by file id.
  static std::map<int64_t, int32_t> EntryResults(const CTestReply& reply, size_t entrySize, size_t resultAt) {
    // Both replies have their count at 2, their entries from 6 and the file id first in an entry.
    // Reply 201 has 28-byte entries with the result at 24, reply 203 has 20-byte ones with it at
    // 16. Keying by id frees the tests from the order of the entries, and at() throws for a file
    // the reply left out.
    std::map<int64_t, int32_t> results;
    for (int32_t i = 0; i < reply.Int32At(2); ++i) {
      const size_t entry = 6 + entrySize * static_cast<size_t>(i);
      results[reply.Int64At(entry)] = reply.Int32At(entry + resultAt);
    }
    return results;
  }
};

TEST_F(VersionTransactionsTest, ACheckedInVersionReadsBackByteForByteAtTheAddressItsReplyGives) {
  const Bytes stored = MakeStored(1, 4096);
  const CCheckInResult added = CheckIn(kOwner, Alpha(), File(kReadme), stored);
  ASSERT_EQ(added.result, 0);
  EXPECT_NE(added.time, 0);
  EXPECT_EQ(added.versionNumber, 4) << "readme.txt had three versions";
  EXPECT_GE(added.fileNumber, 0);
  EXPECT_NE(added.versionId, -1);

  const CTestReply whole = GetContent(kOwner, added.fileNumber, added.entry, 4096);
  EXPECT_EQ(whole.Type(), ToWire(ETransactionType::kGetVersionContentReply));
  // The status is at 0, the count at 2 and the contents start at 6; two bytes after them complete
  // the 8 + size.
  EXPECT_EQ(whole.payload.size(), 8u + 4096);
  EXPECT_EQ(whole.payload[0], 1);
  EXPECT_EQ(whole.Int32At(2), 4096);
  EXPECT_EQ(ContentOf(whole), stored);

}

// Catches a listing read as project then file: a file's add carries the
// file at +32 and its project at +40, and its first version no check-in.
TEST_F(VersionTransactionsTest, InASelectedChangeSetAFilesAddAndItsLaterVersionsListTheItemThenItsHolder) {
  const int64_t changeSet = Fixture().GetChangeSetId();
  const int64_t beta = Project(Fixture::kBeta);
  // The change set is selected before the add, so that the add and the check-ins after it fall
  // under it.
  ASSERT_TRUE(StatusOf(Send(ToWire(ETransactionType::kSelectChangeSet), kOwner, CEntityRequests::OneId(changeSet))));
  const CTestReply added = AddFile(kOwner, beta, "recorded.txt");
  ASSERT_EQ(added.Type(), ToWire(ETransactionType::kAddFileReply));
  ASSERT_EQ(added.Int32At(8), 0);
  const int64_t file = added.Int64At(0);
  // The first version belongs to the add; only the second is a check-in.
  ASSERT_EQ(CheckIn(kOwner, beta, file, MakeStored(2, 64)).result, 0);
  const CCheckInResult second = CheckIn(kOwner, beta, file, MakeStored(3, 64));
  ASSERT_EQ(second.result, 0);
  ASSERT_EQ(second.versionNumber, 2);

  std::vector<ActivityEntry> ofFile;
  // The change set may list other activities, so only those of this file are kept. An add or
  // check-in sent with item and holder swapped would match neither condition and leave the list
  // short of 2.
  for (const ActivityEntry& entry : ListActivities(kOwner, changeSet)) {
    if ((entry.kind == 3 && entry.item == file) || (entry.kind == 9 && entry.holder == file)) {
      ofFile.push_back(entry);
    }
  }
  ASSERT_EQ(ofFile.size(), 2u);
  EXPECT_EQ(ofFile[0].kind, 3);
  EXPECT_EQ(ofFile[0].holder, beta);
  EXPECT_EQ(ofFile[0].path, "Alpha/Beta/recorded.txt");
  EXPECT_EQ(ofFile[1].kind, 9);
  EXPECT_EQ(ofFile[1].item, second.versionId);
  EXPECT_EQ(ofFile[1].path, "Alpha/Beta/recorded.txt");
}

// Regression: the reply was sized by the size asked for, up to 2 GiB, and a
// negative size was taken as given.
TEST_F(VersionTransactionsTest, GetVersionContentSendsNoMoreThanTheEntryHolds) {
  const CCheckInResult added = CheckIn(kOwner, Alpha(), File(kReadme), MakeStored(1, 4096));
  ASSERT_EQ(added.result, 0);
  struct Case {
    const char* name;
    int32_t asked;
    uint8_t success;
    int32_t count;
    size_t payload;
  };
  // The entry holds 4096 bytes. A larger size is cut to that, and 0 succeeds with no contents. A
  // size below the stored one is refused rather than answered in part, yet its reply still has the
  // length asked for, 108 bytes, so the payload's size alone does not tell success from refusal.
  const Case cases[] = {
      {"far more than the entry holds", 0x7FFFFFFF, 1, 4096, 8 + 4096},
      {"nothing", 0, 1, 0, 8},
      {"a negative size", -1, 0, 0, 8},
      {"less than the entry holds", 100, 0, 0, 8 + 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CTestReply reply = GetContent(kOwner, added.fileNumber, added.entry, c.asked);
    EXPECT_EQ(reply.payload[0], c.success);
    EXPECT_EQ(reply.Int32At(2), c.count);
    EXPECT_EQ(reply.payload.size(), c.payload);
  }
}

TEST_F(VersionTransactionsTest, AnEmptyCheckInStoresNoContentsAndItsPayloadEndsAfterTheComment) {
  const Bytes request = CEntityRequests::CheckIn(Alpha(), File(kMainCpp), {}, "empty");
  EXPECT_EQ(request.size(), 66u + 5 + 9) << "66 + T(comment)";
  const CTestReply reply = Send(ToWire(ETransactionType::kCheckInFile), kOwner, request);
  // The request is sent raw because the CheckIn helper has no parameter for the comment. The
  // result is at 0 and the version number at 16; main.cpp had two versions, so this is the third.
  ASSERT_EQ(reply.Int32At(0), 0);
  EXPECT_EQ(reply.Int32At(16), 3);
  int32_t count = 0;
  const std::vector<VersionEntry> versions = ListVersions(kOwner, Alpha(), File(kMainCpp), &count);
  ASSERT_EQ(versions.size(), 3u);
  EXPECT_EQ(versions[2].storedSize, 0);
  EXPECT_EQ(versions[2].entry, -1);
  EXPECT_EQ(versions[2].comment, "empty");
}

// Regression: the stored bytes were taken from a place the client does not
// put them, and a size that disagreed with the payload was believed.
TEST_F(VersionTransactionsTest, AStoredSizeThatDisagreesWithThePayloadIsRefusedWithZeroFields) {
  const Bytes stored = MakeStored(2, 300);
  struct Case {
    const char* name;
    int32_t sizeField;
  };
  // The payload carries 300 bytes in each case and only the size field changes. A check that
  // merely kept the size within the payload would refuse 301 but let 299 through.
  const Case cases[] = {
      {"one more than sent", 301}, {"one fewer than sent", 299}, {"negative", -1},
      {"far too large", 0x7FFFFFFF}, {"zero with bytes sent", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CTestReply reply = Send(ToWire(ETransactionType::kCheckInFile), kOwner,
                                  CEntityRequests::CheckIn(Alpha(), File(kReadme), stored, "x", c.sizeField));
    ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kCheckInFileReply));
    // The first four bytes are the result 2, little-endian. Comparing the full payload shows that
    // the time, the entry, both numbers and the version id are zero too.
    EXPECT_EQ(reply.payload, Bytes({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  }
  EXPECT_EQ(CheckIn(kOwner, Alpha(), File(kReadme), stored).versionNumber, 4) << "nothing was added before";
}

TEST_F(VersionTransactionsTest, ABranchsFirstCheckInKeepsItsOlderVersionsReadableThroughItsNewFile) {
  const int64_t eta = Project(Fixture::kEta);
  const CStandardFixtureDatabase::File& todo = Fixture().GetFiles().at(kEtaTodo);
  int32_t count = 0;
  const std::vector<VersionEntry> before = ListVersions(kOwner, eta, todo.id, &count);
  ASSERT_EQ(before.size(), 1u);

  const Bytes stored = MakeStored(3, 777);
  const CCheckInResult added = CheckIn(kOwner, eta, todo.id, stored);
  ASSERT_EQ(added.result, 0);
  // The old version is asked for by the entry number listed before the check-in, but with the file
  // number the check-in returned. A branch's first check-in must therefore leave older entry
  // numbers valid under its new file.
  const Bytes& older = todo.versions.at(0).stored;
  const CTestReply reply = GetContent(kOwner, added.fileNumber, before[0].entry, static_cast<int32_t>(older.size()));
  EXPECT_EQ(reply.payload[0], 1);
  EXPECT_EQ(ContentOf(reply), older);
  EXPECT_EQ(ContentOf(GetContent(kOwner, added.fileNumber, added.entry, 777)), stored);
}

TEST_F(VersionTransactionsTest, ABranchsReadersReadItsBasesFileUntilItsFirstCheckIn) {
  const int64_t eta = Project(Fixture::kEta);
  const int64_t epsilon = Project(Fixture::kEpsilon);
  // Level 3 is no access and 2 is read. Closing each project and then opening Eta alone makes a
  // user whose right to the shared file can come from Eta only.
  std::map<int64_t, int32_t> etaOnly;
  for (const CStandardFixtureDatabase::Project& project : Fixture().GetProjects()) {
    etaOnly[project.id] = 3;
  }
  etaOnly[eta] = 2;
  constexpr int64_t kEtaReader = 7400;
  ASSERT_TRUE(m_server.Announce(kEtaReader, "eta reader", 0, etaOnly));
  const CStandardFixtureDatabase::File& todo = Fixture().GetFiles().at(kEtaTodo);
  int32_t count = 0;
  const int32_t entry = ListVersions(kOwner, eta, todo.id, &count).at(0).entry;
  // The number comes from the stored project record, not from a reply. Where the server is a
  // separate program this call stops and restarts it, and the announced users are sent to it
  // again.
  const int32_t shared = m_server.GetVersionDataFileNumber(eta);
  ASSERT_EQ(shared, m_server.GetVersionDataFileNumber(epsilon)) << "Eta still reads Epsilon's file";
  // The reads below ask for 0x7FFFFFFF bytes and rely on the reply being cut to what the entry
  // holds.
  const Bytes& stored = todo.versions.at(0).stored;
  EXPECT_EQ(ContentOf(GetContent(kEtaReader, shared, entry, 0x7FFFFFFF)), stored);

  const CCheckInResult added = CheckIn(kOwner, eta, todo.id, MakeStored(7, 70));
  ASSERT_EQ(added.result, 0);
  ASSERT_NE(added.fileNumber, shared);
  // The old entry number works through Eta's new file, while the shared file is now refused to the
  // same user. The right to a file follows the projects that use it at the moment, not what the
  // user could read earlier.
  EXPECT_EQ(ContentOf(GetContent(kEtaReader, added.fileNumber, entry, 0x7FFFFFFF)), stored);
  const CTestReply base = GetContent(kEtaReader, shared, entry, 0x7FFFFFFF);
  EXPECT_EQ(base.payload[0], 0) << "Epsilon's file is no longer Eta's";
  EXPECT_EQ(base.Int32At(2), 0);
}

TEST_F(VersionTransactionsTest, ListFileVersionsNamesEachVersionsUserAndLeavesUnknownUsersEmpty) {
  // kOwner is announced as "owner", so this fourth version is the one whose user the server can
  // name.
  ASSERT_EQ(CheckIn(kOwner, Alpha(), File(kReadme), MakeStored(4, 50)).result, 0);
  int32_t count = 0;
  const std::vector<VersionEntry> versions = ListVersions(kReader, Alpha(), File(kReadme), &count);
  EXPECT_EQ(count, 4);
  ASSERT_EQ(versions.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(versions[i].userId, Fixture::kUserId);
    EXPECT_EQ(versions[i].userName, "") << "the fixture's user is not known to this server";
    EXPECT_EQ(versions[i].number, static_cast<int32_t>(i + 1));
    EXPECT_EQ(versions[i].comment, Fixture().GetFiles()[kReadme].versions[i].comment);
  }
  EXPECT_EQ(versions[3].userName, "owner");
  EXPECT_EQ(versions[3].comment, "a comment");

  // The request names project, file and version ahead of the new text. In the reply 0 is success
  // and 1 a missing right.
  const Bytes edit = CTestPayload().Int64(Alpha()).Int64(File(kReadme)).Int64(versions[3].versionId).Text("edited").Bytes();
  EXPECT_EQ(Send(ToWire(ETransactionType::kEditFileVersionComment), kReader, edit).Int32At(0), 1) << "a reader may not";
  EXPECT_EQ(Send(ToWire(ETransactionType::kEditFileVersionComment), kOwner, edit).Int32At(0), 0);
  EXPECT_EQ(ListVersions(kOwner, Alpha(), File(kReadme), &count)[3].comment, "edited");
}

TEST_F(VersionTransactionsTest, ACheckOutIsExclusiveAndOnlyItsHolderEndsIt) {
  const int64_t readme = File(kReadme);
  // The reply is the time at 0 and the result at 8: 0 done, 1 no right, 2 held by another user, 3
  // already held by the caller. With 2 and 3 the time is that of the first check-out.
  const CTestReply first = CheckOut(kOwner, Alpha(), readme);
  EXPECT_EQ(first.Type(), ToWire(ETransactionType::kCheckOutFileReply));
  EXPECT_EQ(first.payload.size(), 12u);
  ASSERT_EQ(first.Int32At(8), 0);
  const int64_t time = first.Int64At(0);
  EXPECT_NE(time, 0);

  const CTestReply again = CheckOut(kOwner, Alpha(), readme);
  EXPECT_EQ(again.Int32At(8), 3);
  EXPECT_EQ(again.Int64At(0), time) << "the stored time is unchanged";
  const CTestReply other = CheckOut(kOther, Alpha(), readme);
  EXPECT_EQ(other.Int32At(8), 2);
  EXPECT_EQ(other.Int64At(0), time) << "the holder's time";
  EXPECT_EQ(CheckOut(kReader, Alpha(), readme).Int32At(8), 1);

  // This undo has to run while the owner still holds the file. After the release an undo fails for
  // lack of a check-out and would prove nothing about who may end it.
  EXPECT_FALSE(UndoCheckOut(kOther, Alpha(), readme));
  EXPECT_TRUE(IsHeldBy(kOwner, Alpha(), readme)) << "a non-holder's undo leaves it";
  EXPECT_TRUE(UndoCheckOut(kOwner, Alpha(), readme));
  EXPECT_FALSE(IsHeldBy(kOwner, Alpha(), readme));
  EXPECT_FALSE(UndoCheckOut(kOwner, Alpha(), readme)) << "nothing left to undo";
}

// Regression: any writer's check-in ended another user's exclusive check-out.
TEST_F(VersionTransactionsTest, ACheckInOverAnotherUsersCheckOutIsRefusedAndTheCheckOutStays) {
  const int64_t readme = File(kReadme);
  ASSERT_EQ(CheckOut(kOwner, Alpha(), readme).Int32At(8), 0);
  const CCheckInResult refused = CheckIn(kOther, Alpha(), readme, MakeStored(5, 64));
  // For a check-in, 3 means that another user holds the file, and 2 is the size mismatch tested
  // above. A check-out uses 2 for the other user's hold, so the codes of the two replies must not
  // be mixed.
  EXPECT_EQ(refused.result, 3);
  EXPECT_EQ(refused.versionId, 0);
  EXPECT_TRUE(IsHeldBy(kOwner, Alpha(), readme));

  const CCheckInResult holders = CheckIn(kOwner, Alpha(), readme, MakeStored(6, 64));
  EXPECT_EQ(holders.result, 0);
  EXPECT_EQ(holders.versionNumber, 4) << "the refused check-in added nothing";
  EXPECT_FALSE(IsHeldBy(kOwner, Alpha(), readme)) << "the holder's check-in releases it";
  EXPECT_EQ(CheckOut(kOther, Alpha(), readme).Int32At(8), 0);
}

TEST_F(VersionTransactionsTest, ProjectCheckOutAndItsUndoReportEachFile) {
  const int64_t alpha = Alpha();
  // The four files bring the different results into one reply: free to take, held by the caller,
  // held by another user and deleted. With readme.txt and main.cpp that makes the six entries
  // expected below; the file in Beta, under Alpha, is not among them.
  const int64_t free = AddFile(kOwner, alpha, "free.txt").Int64At(0);
  const int64_t mine = AddFile(kOwner, alpha, "mine.txt").Int64At(0);
  const int64_t held = AddFile(kOwner, alpha, "held.txt").Int64At(0);
  const int64_t gone = AddFile(kOwner, alpha, "gone.txt").Int64At(0);
  ASSERT_EQ(CheckOut(kOwner, alpha, mine).Int32At(8), 0);
  ASSERT_EQ(CheckOut(kOther, alpha, held).Int32At(8), 0);
  // A label after gone.txt was added keeps it, marked deleted.
  ASSERT_EQ(
      Send(ToWire(ETransactionType::kCreateLabel), kOwner, CEntityRequests::CreateLabel(alpha, "keeps gone.txt", 0))
          .Int32At(16),
      0);
  ASSERT_EQ(Send(ToWire(ETransactionType::kDeleteFile), kOwner, CEntityRequests::TwoIds(alpha, gone)).Int32At(0), 1);

  const CTestReply all =
      Send(ToWire(ETransactionType::kCheckOutProject), kOwner, CTestPayload().Int64(alpha).Text("*.txt").Bytes());
  EXPECT_EQ(all.Type(), ToWire(ETransactionType::kCheckOutProjectReply));
  ASSERT_EQ(all.Int32At(2), 6);
  EXPECT_EQ(all.payload.size(), 6u + 28 * 6);
  EXPECT_EQ(all.payload[0], 1);
  // 0, 2 and 3 mean the same as for a single check-out; 5 is a name outside the pattern and 6 a
  // deleted file.
  const std::map<int64_t, int32_t> results = EntryResults(all, 28, 24);
  EXPECT_EQ(results.at(File(kReadme)), 0);
  EXPECT_EQ(results.at(File(kMainCpp)), 5) << "main.cpp does not match";
  EXPECT_EQ(results.at(free), 0);
  EXPECT_EQ(results.at(mine), 3);
  EXPECT_EQ(results.at(held), 2);
  EXPECT_EQ(results.at(gone), 6);
  EXPECT_FALSE(IsHeldBy(kOwner, alpha, File(kMainCpp)));

  const CTestReply undo = Send(ToWire(ETransactionType::kUndoCheckOutProject), kOwner, CEntityRequests::OneId(alpha));
  EXPECT_EQ(undo.Type(), ToWire(ETransactionType::kUndoCheckOutProjectReply));
  ASSERT_EQ(undo.Int32At(2), 6);
  EXPECT_EQ(undo.payload.size(), 6u + 20 * 6);
  // The undo has one code, 2, for a file the caller does not hold, whether another user has it or
  // nobody does. mine.txt is released although the project check-out did not take it: what counts
  // is the holder, not which request made the check-out.
  const std::map<int64_t, int32_t> undone = EntryResults(undo, 20, 16);
  EXPECT_EQ(undone.at(File(kReadme)), 0);
  EXPECT_EQ(undone.at(free), 0);
  EXPECT_EQ(undone.at(mine), 0);
  EXPECT_EQ(undone.at(held), 2) << "another user's";
  EXPECT_EQ(undone.at(File(kMainCpp)), 2) << "not checked out";
  EXPECT_TRUE(IsHeldBy(kOther, alpha, held));

  const CTestReply refused =
      Send(ToWire(ETransactionType::kCheckOutProject), kReader, CTestPayload().Int64(alpha).Text("*.*").Bytes());
  EXPECT_EQ(refused.Int32At(2), 0);
  EXPECT_EQ(refused.payload[0], 0);
}

TEST_F(VersionTransactionsTest, CountProjectTreeFilesLeavesOutTheGivenProjects) {
  const int64_t alpha = Alpha();
  const int64_t beta = Project(Fixture::kBeta);
  struct Case {
    const char* name;
    Bytes payload;
    int64_t userId;
    int64_t count;
  };
  // The payload is the project id, a count and that many ids to leave out. Alpha's tree has three
  // files, one of them in Beta. ValueOf gives -12345 for a reply of another type, so an expected 0
  // has to come from a real value reply.
  const Case cases[] = {
      {"the whole tree", CTestPayload().Int64(alpha).Int32(0).Bytes(), kReader, 3},
      {"without Beta", CTestPayload().Int64(alpha).Int32(1).Int64(beta).Bytes(), kReader, 2},
      {"the project itself left out", CTestPayload().Int64(alpha).Int32(1).Int64(alpha).Bytes(), kReader, 0},
      {"a negative count", CTestPayload().Int64(alpha).Int32(-1).Bytes(), kReader, 0},
      {"a count past the payload", CTestPayload().Int64(alpha).Int32(2).Int64(beta).Bytes(), kReader, 0},
      {"an unknown user", CTestPayload().Int64(alpha).Int32(0).Bytes(), kUnknown, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ValueOf(Send(ToWire(ETransactionType::kCountProjectTreeFiles), c.userId, c.payload)), c.count);
  }
}

}  // namespace
