/*
 * Sends entity requests from callers who lack the rights for them and checks that each reply is a
 * refusal and that the database stays as it was built. Two tests keep their requests in a table,
 * send the rows one after another through ExpectReply and compare the database once behind the
 * table. The first table varies the caller; the second uses files, versions and labels of a
 * project other than the one the caller names or may use. A third test compares a complete reply
 * 203. Granted requests follow the refused ones, so a server that refused everything would fail
 * too.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "EntityTransactionFixture.h"

namespace {

using Fixture = CStandardFixtureDatabase;

// Positions in the fixture's file list. kReadme is a file of Alpha and kTodo one of Epsilon, and
// the tests rest on the two lying in different projects.
constexpr size_t kReadme = 0;
constexpr size_t kTodo = 4;

class EntityAccessTest : public EntityTransactionTest {
 protected:
  int64_t Alpha() const { return Project(Fixture::kAlpha); }
  int64_t Epsilon() const { return Project(Fixture::kEpsilon); }
  int64_t TodoVersion(size_t index) const { return Fixture().GetFiles().at(kTodo).versions.at(index).id; }

  // The entry index of a file's first version, from reply 181.
  int32_t FirstEntry(int64_t projectId, int64_t fileId) {
    // Asked as kOwner whichever caller the test is about, so that a valid entry index is at hand
    // for the reads that must be refused. The 4 skips the leading count, and 28 is the place of
    // the index within the first version's record. The file must lie in projectId and have a
    // version, because a refused reply 181 is only 4 bytes long.
    return Send(180, kOwner, CEntityRequests::TwoIds(projectId, fileId)).Int32At(4 + 28);
  }

  void ExpectDatabaseAsBuilt() {
    std::string problem;
    EXPECT_TRUE(m_server.CheckDatabaseAsBuilt(&problem)) << problem;
  }
};

TEST_F(EntityAccessTest, EachTransactionRefusesAUserWithoutItsRightsAndChangesNothing) {
  const int64_t alpha = Alpha();
  const int64_t readme = File(kReadme);
  const int64_t readmeVersion = Fixture().GetFiles()[kReadme].versions[0].id;
  const int64_t label = Fixture().GetLabelId();
  const int32_t fileNumber = m_server.GetVersionDataFileNumber(alpha);
  const int32_t entry = FirstEntry(alpha, readme);
  const Bytes ids = CEntityRequests::TwoIds(alpha, readme);
  // The last three numbers of a row are the place of the result in the reply, its width in bytes
  // and its value: 155, 8, 4, 2 expects an int32 of 2 at byte 8 of reply 155. Requests that change
  // something come from kReader, who may read but not write; pure queries come from kUnknown,
  // because kReader would be answered. The refusal value depends on the transaction: 2 for a
  // delete, 1 for a comment, 0 where the result is a status, a count or a time.
  const CEntityReplyCase cases[] = {
      {"move, a reader", 139, kReader, CEntityRequests::TwoIds(readme, Project(Fixture::kGamma)), 140, 0, 4, 2},
      {"add, a reader", 154, kReader, CTestPayload().Int64(alpha).Text("r.txt").Text("").Bytes(), 155, 8, 4, 2},
      {"comment, a reader", 156, kReader, CTestPayload().Int64(alpha).Int64(readme).Text("c").Bytes(), 157, 0, 4, 1},
      {"delete, a reader", 158, kReader, ids, 159, 0, 4, 2},
      {"later label, unknown", 167, kUnknown, ids, 7, 0, 1, 0},
      {"rename, a reader", 172, kReader, CTestPayload().Int64(alpha).Int64(readme).Text("n.txt").Bytes(), 173, 0, 4, 2},
      {"renames, unknown", 174, kUnknown, CEntityRequests::TwoIds(0, File(kTodo)), 175, 0, 4, 0},
      {"change time, unknown", 178, kUnknown, ids, 179, 0, 8, 0},
      {"file list, unknown", 198, kUnknown, CEntityRequests::OneId(alpha), 199, 2, 4, 0},
      {"exists, unknown", 310, kUnknown, ids, 7, 0, 1, 0},
      {"check-in, a reader", 160, kReader, CEntityRequests::CheckIn(alpha, readme, MakeStored(1, 10)), 161, 0, 4, 1},
      {"version comment, a reader", 162, kReader,
       CTestPayload().Int64(alpha).Int64(readme).Int64(readmeVersion).Text("c").Bytes(), 163, 0, 4, 1},
      {"contents, unknown", 176, kUnknown, CEntityRequests::GetContent(fileNumber, entry, 0x7FFFFFFF), 177, 0, 1, 0},
      {"versions, unknown", 180, kUnknown, ids, 181, 0, 4, 0},
      {"check-out, a reader", 182, kReader, ids, 183, 8, 4, 1},
      {"undo check-out, a reader", 184, kReader, ids, 7, 0, 1, 0},
      {"project check-out, a reader", 200, kReader, CTestPayload().Int64(alpha).Text("*.*").Bytes(), 201, 2, 4, 0},
      {"project undo, a reader", 202, kReader, CEntityRequests::OneId(alpha), 203, 0, 1, 0},
      {"tree count, unknown", 309, kUnknown, CTestPayload().Int64(alpha).Int32(0).Bytes(), 8, 0, 8, 0},
      {"label, a reader", 145, kReader, CEntityRequests::CreateLabel(alpha, "L", 1), 146, 16, 4, 2},
      {"labels, unknown", 147, kUnknown, CEntityRequests::OneId(alpha), 148, 0, 4, 0},
      {"delete label, a reader", 149, kReader, CEntityRequests::TwoIds(alpha, label), 150, 0, 4, 2},
      {"edit label, a reader", 151, kReader, CTestPayload().Int64(alpha).Int64(label).Text("L").Text("").Bytes(),
       152, 0, 4, 1},
  };
  for (const CEntityReplyCase& c : cases) {
    ExpectReply(c);
  }
  // Compared once after the last row, so a difference tells that some request wrote, but not which
  // one.
  ExpectDatabaseAsBuilt();

  // The readers' side of the same requests is granted.
  EXPECT_EQ(GetContent(kReader, fileNumber, entry, 0x7FFFFFFF).payload[0], 1);
  // The 3 versions found with the same ids show that the zero count kUnknown got above came from
  // the missing rights and not from a wrong id.
  EXPECT_EQ(Send(180, kReader, ids).Int32At(0), 3);
}

// Regression: 203 carried the project's file count, and a length made of it,
// to a caller without the rights to undo its check-outs.
TEST_F(EntityAccessTest, AProjectUndoWithoutRightsTellsNothingOfTheProjectsFiles) {
  for (const int64_t user : {kReader, kUnknown}) {
    SCOPED_TRACE(user);
    const CTestReply reply = Send(202, user, CEntityRequests::OneId(Alpha()));
    EXPECT_EQ(reply.Type(), 203);
    // The comparison covers the length as well as the content: 26 is 6 + 20 * 1, and the count at
    // byte 2 is zero like the rest.
    EXPECT_EQ(reply.payload, Bytes(26, 0));
  }
  const CTestReply owner = Send(202, kOwner, CEntityRequests::OneId(Alpha()));
  EXPECT_GT(owner.Int32At(2), 0);
  // A granted reply has 20 bytes per file behind a head of 6, so a count of 2 makes 46 bytes. The
  // positive count required above keeps this from passing on an empty list.
  EXPECT_EQ(owner.payload.size(), 6 + 20 * static_cast<size_t>(owner.Int32At(2)));
}

// Regression: the rights were checked on the project a request names while
// the file, version or label it acts on belonged to another project, and
// version contents were read with the database's right alone.
TEST_F(EntityAccessTest, AFileVersionOrLabelOfAnotherProjectIsRefusedWhateverTheNamedProjectAllows) {
  const int64_t alpha = Alpha();
  const int64_t todo = File(kTodo);
  const int64_t epsilonLabel = Fixture().GetBranchPointLabelId();
  const int32_t epsilonFile = m_server.GetVersionDataFileNumber(Epsilon());
  const int32_t todoEntry = FirstEntry(Epsilon(), todo);
  // Both ids exist; only their combination is wrong, because the file lies in Epsilon.
  const Bytes named = CEntityRequests::TwoIds(alpha, todo);
  // Version comments have two rows because the chain can break in two places: Alpha with Epsilon's
  // file, or Alpha with its own file but Epsilon's version. The contents request names no project,
  // just a data file number and an entry, so the project has to be found from those. A check-in
  // answers 2 here, while the reader in the first table gets 1.
  const CEntityReplyCase cases[] = {
      {"comment", 156, kAlphaOnly, CTestPayload().Int64(alpha).Int64(todo).Text("c").Bytes(), 157, 0, 4, 1},
      {"delete", 158, kAlphaOnly, named, 159, 0, 4, 2},
      {"later label", 167, kAlphaOnly, named, 7, 0, 1, 0},
      {"rename", 172, kAlphaOnly, CTestPayload().Int64(alpha).Int64(todo).Text("n.txt").Bytes(), 173, 0, 4, 2},
      {"change time", 178, kAlphaOnly, named, 179, 0, 8, 0},
      {"versions", 180, kAlphaOnly, named, 181, 0, 4, 0},
      {"check-out", 182, kAlphaOnly, named, 183, 8, 4, 1},
      {"exists", 310, kAlphaOnly, named, 7, 0, 1, 0},
      {"version comment through the file", 162, kAlphaOnly,
       CTestPayload().Int64(alpha).Int64(todo).Int64(TodoVersion(0)).Text("c").Bytes(), 163, 0, 4, 1},
      {"version comment through a file of the project", 162, kAlphaOnly,
       CTestPayload().Int64(alpha).Int64(File(kReadme)).Int64(TodoVersion(0)).Text("c").Bytes(), 163, 0, 4, 1},
      {"delete label", 149, kAlphaOnly, CEntityRequests::TwoIds(alpha, epsilonLabel), 150, 0, 4, 2},
      {"edit label", 151, kAlphaOnly, CTestPayload().Int64(alpha).Int64(epsilonLabel).Text("L").Text("").Bytes(),
       152, 0, 4, 1},
      {"renames", 174, kAlphaOnly, CEntityRequests::TwoIds(alpha, todo), 175, 0, 4, 0},
      {"contents", 176, kAlphaOnly, CEntityRequests::GetContent(epsilonFile, todoEntry, 0x7FFFFFFF), 177, 0, 1, 0},
      {"check-in", 160, kAlphaOnly, CEntityRequests::CheckIn(alpha, todo, MakeStored(2, 10)), 161, 0, 4, 2},
      {"move", 139, kAlphaOnly, CEntityRequests::TwoIds(todo, alpha), 140, 0, 4, 2},
      // The owner of both projects is refused too: the file is not Alpha's.
      {"comment, the owner", 156, kOwner, CTestPayload().Int64(alpha).Int64(todo).Text("c").Bytes(), 157, 0, 4, 1},
      {"delete, the owner", 158, kOwner, named, 159, 0, 4, 2},
      {"rename, the owner", 172, kOwner, CTestPayload().Int64(alpha).Int64(todo).Text("n.txt").Bytes(), 173, 0, 4, 2},
      {"versions, the owner", 180, kOwner, named, 181, 0, 4, 0},
      {"edit label, the owner", 151, kOwner,
       CTestPayload().Int64(alpha).Int64(epsilonLabel).Text("L").Text("").Bytes(), 152, 0, 4, 1},
  };
  for (const CEntityReplyCase& c : cases) {
    ExpectReply(c);
  }
  // Has to come before the check-out below, which is meant to succeed and leaves the file held.
  ExpectDatabaseAsBuilt();

  // What kAlphaOnly may touch is granted.
  const int32_t alphaFile = m_server.GetVersionDataFileNumber(alpha);
  EXPECT_EQ(GetContent(kAlphaOnly, alphaFile, FirstEntry(alpha, File(kReadme)), 0x7FFFFFFF).payload[0], 1);
  // The same data file and entry that kAlphaOnly was refused, so that refusal did not come from a
  // wrong address.
  EXPECT_EQ(GetContent(kOwner, epsilonFile, todoEntry, 0x7FFFFFFF).payload[0], 1);

  // A check-out of Epsilon's file stays when it is undone through Alpha.
  ASSERT_EQ(CheckOut(kOwner, Epsilon(), todo).Int32At(8), 0);
  EXPECT_FALSE(UndoCheckOut(kAlphaOnly, alpha, todo));
  // kOwner has rights on both projects and holds the file, so the mismatch of project and file is
  // the one reason left to refuse.
  EXPECT_FALSE(UndoCheckOut(kOwner, alpha, todo));
  // A false status alone would not show that the check-out survived, so the holder is looked up
  // through the project the file belongs to.
  EXPECT_TRUE(IsHeldBy(kOwner, Epsilon(), todo));
}

}  // namespace
