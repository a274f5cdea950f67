/*
 * Exercises adding, renaming, deleting, moving and querying files, checking result codes together
 * with the byte layout of the replies. Most tests run a table of callers and names against one
 * project and then use a second request to confirm what the first one did, for example by adding a
 * file under a name that a rename should have freed. Requests that succeed really change the
 * database, so the order of rows and of the steps before a table matters. Labels created along the
 * way decide whether a delete removes a file or keeps it marked as deleted.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "transport/TransactionTypes.h"

#include "EntityTransactionFixture.h"

namespace {

using Fixture = CStandardFixtureDatabase;

constexpr size_t kReadme = 0;
constexpr size_t kMainCpp = 1;
constexpr size_t kDataBin = 3;
constexpr size_t kTodo = 4;

class FileTransactionsTest : public EntityTransactionTest {
 protected:
  int64_t Alpha() const { return Project(Fixture::kAlpha); }

  CTestReply Rename(int64_t userId, int64_t projectId, int64_t fileId, const std::string& name) {
    return Send(ToWire(ETransactionType::kRenameFile), userId,
                CTestPayload().Int64(projectId).Int64(fileId).Text(name).Bytes());
  }
  // The file ids reply 199 lists.
  std::vector<int64_t> ListFiles(int64_t userId, int64_t projectId) {
    const CTestReply reply =
        Send(ToWire(ETransactionType::kListProjectFiles), userId, CEntityRequests::OneId(projectId));
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kListProjectFilesReply));
    std::vector<int64_t> ids;
    for (int32_t i = 0; i < reply.Int32At(2); ++i) {
      // The records start behind a head of 6 bytes and take 16 each, the id first and the time 8
      // bytes later, so the second id is at 22. A refused list has a count of 0 and comes back as
      // an empty vector, just like a project without files.
      ids.push_back(reply.Int64At(6 + 16 * static_cast<size_t>(i)));
    }
    return ids;
  }
  // Asks as kReader, so the caller needs no more than read rights. False covers both a removed
  // file and one kept but marked deleted.
  bool Exists(int64_t projectId, int64_t fileId) {
    return StatusOf(
        Send(ToWire(ETransactionType::kQueryFileExists), kReader, CEntityRequests::TwoIds(projectId, fileId)));
  }
};

TEST_F(FileTransactionsTest, AddFileAnswersWithTheNewIdTheTimeAndTheCallerOnEveryPath) {
  // A file marked deleted for a later label no longer holds its name.
  const int64_t kept = AddFile(kOwner, Alpha(), "kept.txt").Int64At(0);
  ASSERT_EQ(
      Send(ToWire(ETransactionType::kCreateLabel), kOwner, CEntityRequests::CreateLabel(Alpha(), "after kept.txt", 0))
          .Int32At(16),
      0);
  // The label has to be created before this delete. It makes the answer 1, kept and marked
  // deleted; with 0 the file would be gone and the row that reuses its name would prove nothing
  // about marked files.
  ASSERT_EQ(Send(ToWire(ETransactionType::kDeleteFile), kOwner, CEntityRequests::TwoIds(Alpha(), kept)).Int32At(0), 1);

  struct Case {
    const char* name;
    int64_t userId;
    std::string fileName;
    int32_t result;
  };
  // The codes are 0 for added, 1 for a name in use, 2 for missing rights and 3 for a name that is
  // not allowed. README.TXT clashes with readme.txt, so names are compared without regard to case.
  const Case cases[] = {
      {"a new name", kOwner, "new.txt", 0},
      {"a name only a deleted file used", kOwner, "kept.txt", 0},
      {"a name in use", kOwner, "readme.txt", 1},
      {"the same name in other case", kOther, "README.TXT", 1},
      {"a reader", kReader, "reader.txt", 2},
      {"an unknown user", kUnknown, "unknown.txt", 2},
      {"a path", kOwner, "a/b", 3},
      {"the parent", kOwner, "..", 3},
      {"an empty name", kOwner, "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CTestReply reply = AddFile(c.userId, Alpha(), c.fileName);
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kAddFileReply));
    EXPECT_EQ(reply.payload.size(), 28u);
    EXPECT_EQ(reply.Int32At(8), c.result);
    // The reply names the caller even when that user is unknown to the project.
    EXPECT_EQ(reply.Int64At(20), c.userId);
    EXPECT_NE(reply.Int64At(12), 0) << "a time on every path";
    if (c.result == 0) {
      EXPECT_NE(reply.Int64At(0), -1);
      EXPECT_TRUE(Exists(Alpha(), reply.Int64At(0)));
    } else {
      EXPECT_EQ(reply.Int64At(0), -1);
    }
  }
}

TEST_F(FileTransactionsTest, RenameFileKeepsNamesUniqueWithinTheProject) {
  const int64_t readme = File(kReadme);
  struct Case {
    const char* name;
    int64_t userId;
    std::string newName;
    int32_t result;
  };
  // The row that really renames comes last, because the rows before it expect the file to be
  // called readme.txt still.
  const Case cases[] = {
      {"its own name", kOwner, "readme.txt", 0},
      {"another file's name", kOwner, "main.cpp", 1},
      {"a reader", kReader, "read.txt", 2},
      {"a path", kOwner, "x\\y", 3},
      {"a new name", kOwner, "readme.md", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CTestReply reply = Rename(c.userId, Alpha(), readme, c.newName);
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kRenameFileReply));
    EXPECT_EQ(reply.Int32At(0), c.result);
  }
  // Being refused as a duplicate proves that the file now holds the new name, without a query for
  // names.
  EXPECT_EQ(AddFile(kOwner, Alpha(), "readme.md").Int32At(8), 1) << "renamed";
  EXPECT_EQ(AddFile(kOwner, Alpha(), "readme.txt").Int32At(8), 0) << "the old name is free";

  // The rename left a record with the old name, as todo.txt's in Epsilon.
  for (const int64_t file : {readme, File(kTodo)}) {
    const CTestReply renames =
        Send(ToWire(ETransactionType::kGetFileRenameData), kReader, CEntityRequests::TwoIds(0, file));
    EXPECT_EQ(renames.Type(), ToWire(ETransactionType::kGetFileRenameDataReply));
    // Exactly one record, although two renames of the readme answered 0: renaming a file to its
    // own name leaves none. The test stops here on another count, since the offsets below reach
    // into the first record.
    ASSERT_EQ(renames.Int32At(0), 1);
    const std::string old = file == readme ? "readme.txt" : "todo draft.txt";
    EXPECT_EQ(renames.Int64At(4 + 36), file) << "the renamed entity";
    EXPECT_EQ(renames.Int32At(4 + 56), static_cast<int32_t>(old.size()));
    // The text starts at 56 within the record, which itself follows the 4-byte count. Its
    // characters come after a 4-byte length and one more byte, hence the 5.
    EXPECT_EQ(std::string(renames.payload.begin() + 4 + 56 + 5, renames.payload.begin() + 4 + 56 + 5 + old.size()), old);
    // 68 is the length of a reply without renames, and one record adds 64 + 9 and the characters
    // of the name: "readme.txt" has 10, which makes 151 bytes.
    EXPECT_EQ(renames.payload.size(), 68u + 64 + old.size() + 9);
  }
}

TEST_F(FileTransactionsTest, DeleteFileRemovesOrKeepsAFileForALaterLabel) {
  // Added after the fixture's own labels, so no label is later than the file until the test
  // creates one.
  const int64_t early = AddFile(kOwner, Alpha(), "early.txt").Int64At(0);
  EXPECT_FALSE(StatusOf(
      Send(ToWire(ETransactionType::kQueryFileHasLaterLabel), kReader, CEntityRequests::TwoIds(Alpha(), early))));
  EXPECT_EQ(Send(ToWire(ETransactionType::kDeleteFile), kOther, CEntityRequests::TwoIds(Alpha(), early)).Int32At(0), 0)
      << "no later label: removed";
  EXPECT_FALSE(Exists(Alpha(), early));

  const int64_t labelled = AddFile(kOwner, Alpha(), "labelled.txt").Int64At(0);
  ASSERT_EQ(Send(ToWire(ETransactionType::kCreateLabel), kOwner,
                 CEntityRequests::CreateLabel(Alpha(), "after labelled.txt", 0))
                .Int32At(16),
            0);
  // The query foretells the delete: true here goes with the answer 1 below, as false went with 0
  // for early.txt.
  EXPECT_TRUE(StatusOf(
      Send(ToWire(ETransactionType::kQueryFileHasLaterLabel), kReader, CEntityRequests::TwoIds(Alpha(), labelled))));
  EXPECT_EQ(Send(ToWire(ETransactionType::kDeleteFile), kReader, CEntityRequests::TwoIds(Alpha(), labelled)).Int32At(0),
            2);
  // The refused delete must leave the file in place, or the next delete would not find it.
  EXPECT_TRUE(Exists(Alpha(), labelled));
  EXPECT_EQ(Send(ToWire(ETransactionType::kDeleteFile), kOwner, CEntityRequests::TwoIds(Alpha(), labelled)).Int32At(0),
            1);
  // A kept file answers like a removed one, so only the result of the delete tells the two apart.
  EXPECT_FALSE(Exists(Alpha(), labelled));
}

TEST_F(FileTransactionsTest, TheFileQueriesReportTimesListsAndComments) {
  const std::vector<int64_t> files = ListFiles(kReader, Alpha());
  // Comparing vectors fixes the order of the list as well as its content; the time read below
  // relies on the readme being first.
  EXPECT_EQ(files, (std::vector<int64_t>{File(kReadme), File(kMainCpp)}));
  const CTestReply list = Send(ToWire(ETransactionType::kListProjectFiles), kReader, CEntityRequests::OneId(Alpha()));
  EXPECT_EQ(list.payload.size(), 6u + 16 * 2);
  EXPECT_EQ(list.payload[0], 1);
  // The first record's time, 8 bytes into the record that starts at 6. The query for a single file
  // must report the same value.
  const int64_t changed = list.Int64At(6 + 8);
  EXPECT_NE(changed, 0);

  const CTestReply time =
      Send(ToWire(ETransactionType::kGetFileModifiedTime), kReader, CEntityRequests::TwoIds(Alpha(), File(kReadme)));
  EXPECT_EQ(time.Type(), ToWire(ETransactionType::kGetFileModifiedTimeReply));
  EXPECT_EQ(time.Int64At(0), changed);
  EXPECT_NE(Send(ToWire(ETransactionType::kGetFileModifiedTime), kReader, CEntityRequests::TwoIds(Alpha(), 987654321))
                .Int64At(0),
            0)
      << "an unknown file has the current time";
  // Zero stands for a refusal. A time other than zero does not prove that the file exists, as the
  // request before this one shows.
  EXPECT_EQ(
      Send(ToWire(ETransactionType::kGetFileModifiedTime), kUnknown, CEntityRequests::TwoIds(Alpha(), File(kReadme)))
          .Int64At(0),
      0);

  const CTestReply empty =
      Send(ToWire(ETransactionType::kListProjectFiles), kReader, CEntityRequests::OneId(Project(Fixture::kDelta)));
  // A list without files is still 22 bytes long, 6 + 16, as long as a list with one file. The
  // number of files has to be taken from the count at byte 2, not from the length.
  EXPECT_EQ(empty.payload.size(), 22u);
  EXPECT_EQ(empty.payload[0], 0);
  EXPECT_EQ(empty.Int32At(2), 0);

  const Bytes comment = CTestPayload().Int64(Alpha()).Int64(File(kReadme)).Text("a new comment").Bytes();
  EXPECT_EQ(Send(ToWire(ETransactionType::kEditFileComment), kReader, comment).Int32At(0), 1);
  EXPECT_EQ(Send(ToWire(ETransactionType::kEditFileComment), kOther, comment).Int32At(0), 0);
}

TEST_F(FileTransactionsTest, MoveFileNeedsFullRightsOnBothProjectsAndAFreeName) {
  const int64_t gamma = Project(Fixture::kGamma);
  const int64_t beta = Project(Fixture::kBeta);
  struct Case {
    const char* name;
    int64_t userId;
    int64_t fileId;
    int64_t target;
    int32_t result;
  };
  // Gives Beta a main.cpp before the table runs, so that moving Alpha's file of that name there
  // meets a clash.
  ASSERT_EQ(AddFile(kOwner, beta, "main.cpp").Int32At(8), 0);
  // The one successful move stands last, because it takes the readme out of Alpha and earlier rows
  // still move it from there. An unknown file gets the same 2 as missing rights, so the reply does
  // not tell a caller which it was.
  const Case cases[] = {
      {"a name the target holds", kOwner, File(kMainCpp), beta, 1},
      {"no rights on the target", kAlphaOnly, File(kReadme), gamma, 2},
      {"no rights on the file's project", kAlphaOnly, File(kDataBin), beta, 2},
      {"a reader", kReader, File(kReadme), gamma, 2},
      {"an unknown file", kOwner, 987654321, gamma, 2},
      {"a free name", kOwner, File(kReadme), gamma, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CTestReply reply =
        Send(ToWire(ETransactionType::kMoveFile), c.userId, CEntityRequests::TwoIds(c.fileId, c.target));
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kMoveFileReply));
    // The result code fills the first 4 bytes, and the byte after it says whether the old place
    // was given up; it is checked only for a move that succeeded.
    EXPECT_EQ(reply.payload.size(), 6u);
    EXPECT_EQ(reply.Int32At(0), c.result);
    if (c.result == 0) {
      EXPECT_EQ(reply.payload[4], 0) << "Release 1.0 keeps the old place, with a move record";
    }
  }
  const std::vector<int64_t> gammaFiles = ListFiles(kOwner, gamma);
  EXPECT_EQ(gammaFiles.size(), 2u) << "data.bin and the moved readme.txt";
  EXPECT_FALSE(Exists(Alpha(), File(kReadme))) << "kept, marked deleted";
}

}  // namespace
