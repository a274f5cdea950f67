// The project transactions against a data server holding the standard
// fixture database, request by request.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ProjectSteps.h"
#include "ProjectTestServer.h"
#include "ProjectWire.h"
#include "foundation/CoreList.h"
#include "storage/CoreDBChangeSetActivityRecord.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBProjectRecord.h"
#include "transport/CommGenericReplies.h"
#include "transport/TransactionTypes.h"

namespace {

using namespace project_wire;
using namespace project_steps;
using Fixture = CStandardFixtureDatabase;

// The test users. Each id stands for one set of rights, so a refusal in a test can be traced to
// the user named in the request.
constexpr int64_t kFull = 8001;      // nothing listed: full everywhere
constexpr int64_t kCreator = Fixture::kUserId;
constexpr int64_t kOwner = 8101;     // owns a workspace of Beta
constexpr int64_t kOther = 8102;     // owns a workspace of Gamma
constexpr int64_t kReadWrite = 8201;
constexpr int64_t kReadOnly = 8202;
// The numbers rise as the rights shrink: 1 read and write, 2 read only, 3 none. Full rights have
// no constant here, since a user gets them by being announced without a level.
constexpr int32_t kNone = 3;
constexpr int32_t kReadOnlyLevel = 2;
constexpr int32_t kReadWriteLevel = 1;

// A test queues its database changes with m_server.Prepare, calls Start, and then talks to the
// server through the helpers below. Each helper packs one request, sends it as a given user,
// checks the reply's type or size where the format is known, and hands back the result code or
// ids. Ids written by prepared steps can be used in requests only after Start, because the steps
// take addresses that are filled in when they run.
class ProjectTransactionsTest : public ::testing::Test {
 protected:
  // Called by each test itself rather than from SetUp, so that prepared steps come first. It
  // returns void because ASSERT_TRUE leaves the function with a plain return. Owners of workspaces
  // and other special users are not announced here; the tests that need them do so afterwards,
  // when the ids of prepared projects are known.
  void Start() {
    std::string problem;
    ASSERT_TRUE(m_server.Start(&problem)) << problem;
    m_server.Announce(kFull, "full");
    m_server.Announce(kCreator, "fixture user");
    m_server.Announce(kReadWrite, "writer", kReadWriteLevel);
    m_server.Announce(kReadOnly, "reader", kReadOnlyLevel);
  }

  // Turns an index such as Fixture::kBeta into the database id. It is static and reads the shared
  // fixture description, so it works before Start, while steps are still being prepared.
  static int64_t P(size_t index) { return CProjectTestServer::Fixture().GetProjectId(index); }
  static const Fixture& F() { return CProjectTestServer::Fixture(); }

  // The default sender has full rights, so a test that names no user sees the rule under test and
  // not a refusal for missing rights.
  CTestReply Send(int32_t type, const Bytes& payload, int64_t user = kFull) {
    return m_server.Send(type, user, payload);
  }
  // A status request's answer; -1 when the reply is not a status reply.
  int32_t Status(int32_t type, const Bytes& payload, int64_t user = kFull) {
    // The answer is a single byte, so a real answer lies between 0 and 255 and cannot be mistaken
    // for -1. An empty payload makes at() throw, which fails the test.
    const CTestReply reply = Send(type, payload, user);
    return reply.Type() == kStatusReplyType ? reply.payload.at(0) : -1;
  }
  // Unlike Status, a wrong reply type is recorded as a failure here, because -1 is a genuine
  // answer of some of these requests, such as the parent of a root project.
  int64_t Value(int32_t type, const Bytes& payload, int64_t user = kFull) {
    const CTestReply reply = Send(type, payload, user);
    EXPECT_EQ(reply.Type(), kValueReplyType);
    return reply.Int64At(0);
  }
  // Serves the list requests whose reply type is the request's plus one, such as 118 and 121. The
  // order of the ids is kept, and the ancestor tests depend on it.
  std::vector<int64_t> IdList(int32_t type, int64_t id, int64_t user = kFull) {
    const CTestReply reply = Send(type, Id(id), user);
    EXPECT_EQ(reply.Type(), type + 1);
    const int32_t count = reply.Int32At(0);
    // Four bytes of count, eight for each id and eight more after the last one. Two ids make 12 +
    // 16 = 28 bytes, with the ids at offsets 4 and 12; the trailing eight are not read.
    EXPECT_EQ(reply.payload.size(), static_cast<size_t>(12 + 8 * count));
    std::vector<int64_t> ids;
    for (int32_t i = 0; i < count; ++i) ids.push_back(reply.Int64At(4 + 8 * static_cast<size_t>(i)));
    return ids;
  }
  // 114's record of the project; false when the reply carries none.
  bool ReadProject(int64_t id, CCoreDBProjectRecord* record, std::string* name = nullptr,
                   std::string* description = nullptr) {
    const CTestReply reply = Send(ToWire(ETransactionType::kGetProject), Id(id));
    // 144 is the size with both texts empty: 10 leading bytes, the record of 118 and 8 bytes for
    // each text. A project read as missing gives exactly this size too, so passing this check does
    // not mean the project is there.
    if (reply.Type() != 115 || reply.payload.size() < 144) return false;
    const Bytes& payload = reply.payload;
    if (!CCoreDBProjectRecord::Decode(std::span<const uint8_t>(payload.data() + 10, 118), record)) return false;
    // The first text starts right behind the record, at 10 + 118 = 128. The second has no fixed
    // place: it follows the whole span of the first, so the name has to be measured before the
    // description can be found.
    const Text first = TextAt(payload, 128);
    const Text second = TextAt(payload, 128 + first.span);
    if (name != nullptr) *name = first.text;
    if (description != nullptr) *description = second.text;
    return first.ok && second.ok;
  }
  // base with every field a client may not set set otherwise, and kind.
  static CCoreDBProjectRecord Forged(CCoreDBProjectRecord base, int32_t kind) {
    // The result must differ from what the server would store by itself, or a field taken over
    // from the client would go unnoticed. For example, a new project is expected to have version
    // data file number -1, so 0 is sent.
    base.ownerUserId = 1234;
    base.deletedByUserId = 1234;
    base.branchedByUserId = 1234;
    base.projectType = kind;
    base.status = 1;
    base.creationTime = 1;
    base.deletionTime = 2;
    base.furtherTime = 3;
    base.modificationTime = 4;
    base.deletedFlag = 1;
    base.hiddenFlag = 1;
    base.movedFlag = 1;
    base.versionDataFileNumber = 0;
    base.versionDataFileFlag = 1;
    base.originProjectId = P(Fixture::kGamma);
    return base;
  }
  // Sends a record that is blank except for the kind, with the fixed description "new". The
  // results the tests meet are 0 for created, 1 for a name in use, 2 for missing rights and 3 for
  // a kind, name or parent that is refused. The new id is -1 when the request is refused for a
  // name in use or for rights.
  int32_t Create(int64_t parent, const std::string& name, int32_t kind = 0, int64_t user = kFull,
                 int64_t* id = nullptr) {
    CCoreDBProjectRecord record;
    record.projectType = kind;
    const CTestReply reply =
        Send(ToWire(ETransactionType::kCreateProject),
             Append(Append(Id(parent), ClientRecord(record)), CTestPayload().Text(name).Text("new").Bytes()), user);
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kCreateProjectReply));
    EXPECT_EQ(reply.payload.size(), 12u);
    if (id != nullptr) *id = reply.Int64At(0);
    return reply.Int32At(8);
  }
  // Returns 0 when renamed, 1 when a live sibling has the name and 3 when the name breaks the name
  // rule.
  int32_t Rename(int64_t id, const std::string& name, int64_t user = kFull) {
    const CTestReply reply =
        Send(ToWire(ETransactionType::kRenameProject), Append(Id(id), CTestPayload().Text(name).Bytes()), user);
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kRenameProjectReply));
    return reply.Int32At(0);
  }
  // The reply has the result first and the id after it, at offset 4, the reverse of the create
  // reply. The tests go on with the id from the reply, not with the one they sent, to find the
  // project after a move.
  int32_t Move(int64_t id, int64_t parent, int64_t* movedId = nullptr, int64_t user = kFull) {
    const CTestReply reply = Send(ToWire(ETransactionType::kMoveProject), Ids(id, parent), user);
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kMoveProjectReply));
    EXPECT_EQ(reply.payload.size(), 12u);
    if (movedId != nullptr) *movedId = reply.Int64At(4);
    return reply.Int32At(0);
  }
  // The results the tests meet are 0 for removed, 1 for kept but marked deleted, 2 for missing
  // rights, 3 for a project that others branch from and 5 for one that is not there or is marked
  // deleted already.
  int32_t Delete(int64_t id, int64_t user = kFull) {
    const CTestReply reply = Send(ToWire(ETransactionType::kDeleteProject), Id(id), user);
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kDeleteProjectReply));
    EXPECT_EQ(reply.payload.size(), 4u);
    return reply.Int32At(0);
  }
  // The request has no payload: the answer depends on the sender alone. The count stands at offset
  // 8 and the ids start at 12, with eight bytes after the last one, so an empty list is 20 bytes
  // long.
  std::vector<int64_t> Visible(int64_t user) {
    const CTestReply reply = Send(ToWire(ETransactionType::kListVisibleProjects), {}, user);
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kListVisibleProjectsReply));
    const int32_t count = reply.Int32At(8);
    EXPECT_EQ(reply.payload.size(), static_cast<size_t>(20 + 8 * count));
    std::vector<int64_t> ids;
    for (int32_t i = 0; i < count; ++i) ids.push_back(reply.Int64At(12 + 8 * static_cast<size_t>(i)));
    return ids;
  }

  // GoogleTest builds a new fixture object for each test, so every test has its own server object
  // and its own queue of prepared steps.
  CProjectTestServer m_server;
};

bool Contains(const std::vector<int64_t>& ids, int64_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// --- reading --------------------------------------------------------------------------------

TEST_F(ProjectTransactionsTest, GetProjectCarriesTheRecordTheTextsAndTheBranchAnswers) {
  Start();
  const CTestReply alpha = Send(ToWire(ETransactionType::kGetProject), Id(P(Fixture::kAlpha)));
  ASSERT_EQ(alpha.Type(), ToWire(ETransactionType::kGetProjectReply));
  const Text name = TextAt(alpha.payload, 128);
  const Text description = TextAt(alpha.payload, 128 + name.span);
  ASSERT_TRUE(name.ok && description.ok);
  EXPECT_EQ(name.text, "Alpha");
  EXPECT_EQ(description.text, "the first root project");
  // The 144 bytes already hold 8 for each text, so only the room reserved for the characters is
  // added.
  EXPECT_EQ(alpha.payload.size(), 144 + name.reserved + description.reserved);
  EXPECT_EQ(alpha.payload[0], 1);
  EXPECT_EQ(alpha.payload[1], 1) << "Delta is a branch of Alpha";
  EXPECT_EQ(alpha.payload[2], 0);
  EXPECT_EQ(alpha.payload[5], 1);
  EXPECT_EQ(alpha.Int32At(6), 0);
  // The answers of 126 and 125, computed because +1 is set.
  EXPECT_EQ(alpha.payload[3], Status(126, Id(P(Fixture::kAlpha))));
  // Bytes 3 and 4 are compared with what the separate requests answer instead of with fixed
  // numbers, so the two ways of asking must agree whatever the answer is.
  EXPECT_EQ(alpha.payload[4], Status(125, Id(P(Fixture::kAlpha))));
  CCoreDBProjectRecord record;
  ASSERT_TRUE(CCoreDBProjectRecord::Decode(std::span<const uint8_t>(alpha.payload.data() + 10, 118), &record));
  EXPECT_EQ(record.id, P(Fixture::kAlpha));
  EXPECT_EQ(record.ownerUserId, kCreator);

  const CTestReply delta = Send(ToWire(ETransactionType::kGetProject), Id(P(Fixture::kDelta)));
  // Delta is the mirror image of Alpha: it has no branches but is one. Bytes 3 and 4 are therefore
  // computed for it as well, this time because byte 2 is set.
  EXPECT_EQ(delta.payload[1], 0);
  EXPECT_EQ(delta.payload[2], 1);
  EXPECT_EQ(delta.payload[3], Status(126, Id(P(Fixture::kDelta))));
  EXPECT_EQ(delta.payload[4], Status(125, Id(P(Fixture::kDelta))));

  const CTestReply gamma = Send(ToWire(ETransactionType::kGetProject), Id(P(Fixture::kGamma)));
  // The bytes joined by OR give 0 only if each of them is 0. Gamma neither has branches nor is
  // one, so bytes 3 and 4 stay 0 and are not compared with 126 and 125.
  EXPECT_EQ(gamma.payload[1] | gamma.payload[2] | gamma.payload[3] | gamma.payload[4] | gamma.payload[5], 0);
}

// A project marked deleted still gets a full reply whose first byte is 1, so that byte does not
// tell whether the project is live. Request 120 does, and it answers 0 alike for a project marked
// deleted and for an id that was never given out.
TEST_F(ProjectTransactionsTest, AProjectMarkedDeletedIsReadAsMissing) {
  Start();
  const int64_t iota = F().GetDeletedProjectId();
  const CTestReply reply = Send(ToWire(ETransactionType::kGetProject), Id(iota));
  ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kGetProjectReply));
  ASSERT_EQ(reply.payload.size(), 144u);
  EXPECT_EQ(reply.payload[0], 1);
  EXPECT_TRUE(AllZero(reply.payload, 10, 144)) << "a zero record and empty texts";
  EXPECT_EQ(Status(120, Id(iota)), 0);
  EXPECT_EQ(Status(120, Id(P(Fixture::kAlpha))), 1);
  EXPECT_EQ(Status(120, Id(123456789)), 0);
}

TEST_F(ProjectTransactionsTest, ListSubprojectsLeavesOutChildrenMarkedDeleted) {
  int64_t kappa = -1;
  int64_t lambda = -1;
  // Beta gets two children and loses one, so the expected list of exactly Lambda shows both that
  // the deleted child is left out and that its live sibling stays.
  m_server.Prepare(MakeProject(P(Fixture::kBeta), "Kappa", kCreator, &kappa));
  m_server.Prepare(MakeProject(P(Fixture::kBeta), "Lambda", kCreator, &lambda));
  // The id is passed by address because it is still -1 on this line. The step reads it when it
  // runs, after the step that creates Kappa has filled it in.
  m_server.Prepare(MarkDeleted(&kappa, kCreator));
  Start();
  EXPECT_EQ(IdList(118, P(Fixture::kAlpha)), std::vector<int64_t>{P(Fixture::kBeta)});
  EXPECT_EQ(IdList(118, P(Fixture::kGamma)), std::vector<int64_t>{P(Fixture::kTheta)});
  EXPECT_EQ(IdList(118, P(Fixture::kBeta)), std::vector<int64_t>{lambda});
  EXPECT_TRUE(IdList(118, P(Fixture::kDelta)).empty());
}

// The lists are compared with their order: the project itself comes first, then its parent, up to
// the root. A root project gives a list of one.
TEST_F(ProjectTransactionsTest, AncestorsStartAtTheProjectAndEndAtTheRoot) {
  Start();
  EXPECT_EQ(IdList(121, P(Fixture::kAlpha)), std::vector<int64_t>{P(Fixture::kAlpha)});
  EXPECT_EQ(IdList(121, P(Fixture::kBeta)), (std::vector<int64_t>{P(Fixture::kBeta), P(Fixture::kAlpha)}));
  EXPECT_EQ(IdList(121, P(Fixture::kTheta)), (std::vector<int64_t>{P(Fixture::kTheta), P(Fixture::kGamma)}));
}

TEST_F(ProjectTransactionsTest, TheBranchQuestionsAnswerFromTheBranchRecords) {
  Start();
  // project is a fixture index and goes through P before it is sent. 123 asks whether a project
  // has branches and 124 whether it is one, so Alpha answers 1 and 0, and Delta, branched from it,
  // 0 and 1.
  struct Case {
    int32_t type;
    size_t project;
    int32_t answer;
  };
  for (const Case& c : std::vector<Case>{{123, Fixture::kAlpha, 1},
                                         {123, Fixture::kDelta, 0},
                                         {123, Fixture::kEpsilon, 1},
                                         {124, Fixture::kDelta, 1},
                                         {124, Fixture::kZeta, 1},
                                         {124, Fixture::kAlpha, 0},
                                         {124, Fixture::kBeta, 0}}) {
    SCOPED_TRACE(std::to_string(c.type) + " of project " + std::to_string(c.project));
    EXPECT_EQ(Status(c.type, Id(P(c.project))), c.answer);
  }
}

TEST_F(ProjectTransactionsTest, DescendantsAndMoveConflicts) {
  Start();
  // The ancestor goes first and the possible descendant second. A project does not count as its
  // own descendant, so 141 alone would not rule out a move of a project into itself; the move
  // request refuses that case too.
  EXPECT_EQ(Status(141, Ids(P(Fixture::kAlpha), P(Fixture::kBeta))), 1);
  EXPECT_EQ(Status(141, Ids(P(Fixture::kBeta), P(Fixture::kAlpha))), 0);
  EXPECT_EQ(Status(141, Ids(P(Fixture::kAlpha), P(Fixture::kAlpha))), 0);
  EXPECT_EQ(Status(141, Ids(P(Fixture::kGamma), P(Fixture::kTheta))), 1);
  EXPECT_EQ(Status(142, Ids(P(Fixture::kTheta), P(Fixture::kBeta))), 1);
  EXPECT_EQ(Status(142, Ids(P(Fixture::kAlpha), P(Fixture::kDelta))), 0) << "related branches";
}

TEST_F(ProjectTransactionsTest, NameTextLabelCountAndParents) {
  int64_t labelOnAlpha = -1;
  int64_t labelOnBeta = -1;
  int64_t kappa = -1;
  // Kept in variables because MakeLabel takes the address of the project id. They have to stay
  // alive until the steps have run.
  const int64_t alpha = P(Fixture::kAlpha);
  const int64_t beta = P(Fixture::kBeta);
  m_server.Prepare(MakeProject(beta, "Kappa", kCreator, &kappa));
  // One label of the same time, flag and name on Alpha and on Beta: Beta
  // counts it once.
  const QVFileTime when = Now();
  m_server.Prepare(MakeLabel(&alpha, "Shared", 0, kCreator, &labelOnAlpha, when));
  m_server.Prepare(MakeLabel(&beta, "Shared", 0, kCreator, &labelOnBeta, when));
  Start();
  const CTestReply name = Send(ToWire(ETransactionType::kGetProjectNameText), Id(beta));
  ASSERT_EQ(name.Type(), ToWire(ETransactionType::kGetProjectNameTextReply));
  const Text text = TextAt(name.payload, 0);
  EXPECT_EQ(text.text, "Beta");
  EXPECT_EQ(name.payload.size(), 8 + text.reserved);

  EXPECT_EQ(Value(153, Id(alpha)), 2) << "Release 1.0 and Shared";
  // Beta also counts the labels of its parent Alpha. Its own Shared, Alpha's Shared and Release
  // 1.0 would make 3, but the two Shared labels agree in time, flag and name and count as one,
  // which leaves 2.
  EXPECT_EQ(Value(153, Id(beta)), 2) << "its own Shared, then Release 1.0";
  EXPECT_EQ(Value(153, Id(P(Fixture::kGamma))), 0);

  // 237 answers with the parent of a project and 238 with the project of a file. Both use -1 for
  // none: a root project in the first case, a purged file in the second.
  EXPECT_EQ(Value(237, Id(beta)), alpha);
  EXPECT_EQ(Value(237, Id(alpha)), -1);
  EXPECT_EQ(Value(237, Id(kappa)), beta);
  for (const Fixture::File& file : F().GetFiles()) {
    SCOPED_TRACE(file.name);
    EXPECT_EQ(Value(238, Id(file.id)), P(file.project));
  }
  EXPECT_EQ(Value(238, Id(F().GetPurgedFileId())), -1);
}

TEST_F(ProjectTransactionsTest, TotalsCountTheCallersOwnCheckOutsOnlyWhenAnyAreOut) {
  const Fixture::File* readme = nullptr;
  const Fixture::File* notes = nullptr;
  for (const Fixture::File& file : F().GetFiles()) {
    if (std::string(file.name) == "readme.txt") readme = &file;
    if (std::string(file.name) == "notes.txt") notes = &file;
  }
  ASSERT_NE(readme, nullptr);
  ASSERT_NE(notes, nullptr);
  // Two users each have one file out, in different projects of the same tree. That lets the test
  // tell the count for everybody from the count for the caller, and shows that Beta's check-out is
  // included in Alpha's totals.
  m_server.Prepare(CheckOut(P(Fixture::kAlpha), readme->id, kFull));
  m_server.Prepare(CheckOut(P(Fixture::kBeta), notes->id, kReadWrite));
  Start();
  const CTestReply alpha = Send(ToWire(ETransactionType::kGetProjectTotals), Id(P(Fixture::kAlpha)));
  ASSERT_EQ(alpha.Type(), ToWire(ETransactionType::kGetProjectTotalsReply));
  ASSERT_EQ(alpha.payload.size(), 36u);
  EXPECT_EQ(alpha.Int64At(0), P(Fixture::kAlpha));
  EXPECT_EQ(alpha.Int32At(8), 1) << "Beta";
  EXPECT_EQ(alpha.Int32At(12), 3) << "readme.txt, main.cpp, notes.txt";
  // Both check-outs, the caller's on readme.txt and the other user's on notes.txt. The next field
  // counts just the first of them.
  EXPECT_EQ(alpha.Int32At(16), 2);
  EXPECT_EQ(alpha.Int32At(20), 1) << "the caller's own";
  EXPECT_NE(alpha.Int64At(28), 0);

  const CTestReply gamma = Send(ToWire(ETransactionType::kGetProjectTotals), Id(P(Fixture::kGamma)));
  EXPECT_EQ(gamma.Int32At(16), 0);
  EXPECT_EQ(gamma.Int32At(20), 0);

  // An unknown project is not answered with an error reply. The id comes back as -1 and the counts
  // as 0, while the time at offset 28 is filled in all the same.
  const CTestReply unknown = Send(ToWire(ETransactionType::kGetProjectTotals), Id(987654321));
  EXPECT_EQ(unknown.Int64At(0), -1);
  EXPECT_TRUE(AllZero(unknown.payload, 8, 28));
  EXPECT_NE(unknown.Int64At(28), 0) << "the current time";
}

// --- changing -------------------------------------------------------------------------------

// Regression: the client's record was stored whole, so owners, status,
// flags, kind and the version data file could be set through a properties
// edit.
TEST_F(ProjectTransactionsTest, EditPropertiesChangesTheDescriptionAndNothingElse) {
  Start();
  const int64_t beta = P(Fixture::kBeta);
  CCoreDBProjectRecord before;
  std::string name;
  ASSERT_TRUE(ReadProject(beta, &before, &name));
  // Built on Beta's real record with the workspace kind 3, so the server is offered plausible
  // values next to changed ones and has to ignore them all.
  const CCoreDBProjectRecord forged = Forged(before, 3);
  const CTestReply reply =
      Send(ToWire(ETransactionType::kEditProjectProperties),
           Append(Append(Id(beta), ClientRecord(forged)), CTestPayload().Text("described anew").Bytes()));
  ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kEditProjectPropertiesReply));
  ASSERT_EQ(reply.payload.size(), 4u);
  EXPECT_EQ(reply.Int32At(0), 0);
  CCoreDBProjectRecord after;
  std::string description;
  ASSERT_TRUE(ReadProject(beta, &after, &name, &description));
  EXPECT_EQ(description, "described anew");
  EXPECT_EQ(name, "Beta");
  // The new description may be stored under another text id. Copying the old one over takes out
  // this expected difference, so the encoded records can be compared whole and a change in any
  // other field is caught.
  after.descriptionTextId = before.descriptionTextId;
  EXPECT_EQ(after.Encode(), before.Encode()) << "every field but the description is as it was";
}

TEST_F(ProjectTransactionsTest, RenameLooksOnlyAtLiveSiblings) {
  Start();
  const int64_t alpha = P(Fixture::kAlpha);
  // The renames build on each other. Alpha may take its own name again, so the search for
  // namesakes has to skip the project itself. It becomes Iota further down, and the refused names
  // after that must leave it so, which the last check confirms.
  EXPECT_EQ(Rename(alpha, "Alpha"), 0) << "its own name";
  EXPECT_EQ(Rename(alpha, "Gamma"), 1);
  EXPECT_EQ(Rename(alpha, "gAMMA"), 1) << "case ignored";
  EXPECT_EQ(Rename(alpha, "Iota"), 0) << "the sibling of that name is marked deleted";
  EXPECT_EQ(Rename(alpha, "a\\b"), 3) << "the name rule";
  EXPECT_EQ(Rename(alpha, ""), 3);
  EXPECT_EQ(Rename(P(Fixture::kTheta), "Beta"), 0) << "Beta is not Theta's sibling";
  std::string name;
  CCoreDBProjectRecord record;
  ASSERT_TRUE(ReadProject(alpha, &record, &name));
  EXPECT_EQ(name, "Iota");
}

// Regression: a project moved below itself or one of its descendants made a
// cycle of the project tree.
TEST_F(ProjectTransactionsTest, AProjectNeverMovesIntoItsOwnTree) {
  Start();
  EXPECT_EQ(Move(P(Fixture::kAlpha), P(Fixture::kBeta)), 3);
  EXPECT_EQ(Move(P(Fixture::kAlpha), P(Fixture::kAlpha)), 3);
  // A refused move must leave the tree as it was. If Alpha had been hung below Beta, the way up
  // from Beta would no longer end at Alpha.
  EXPECT_EQ(IdList(121, P(Fixture::kBeta)), (std::vector<int64_t>{P(Fixture::kBeta), P(Fixture::kAlpha)}));
}

TEST_F(ProjectTransactionsTest, MoveGoesPastAChildMarkedDeletedButNotPastALiveOne) {
  int64_t deletedBeta = -1;
  int64_t liveTheta = -1;
  // Each target gets a namesake of the project that will move there: a deleted Beta in Gamma and a
  // live Theta in Alpha. Only the live one may stand in the way.
  m_server.Prepare(MakeProject(P(Fixture::kGamma), "Beta", kCreator, &deletedBeta));
  m_server.Prepare(MarkDeleted(&deletedBeta, kCreator));
  m_server.Prepare(MakeProject(P(Fixture::kAlpha), "Theta", kCreator, &liveTheta));
  Start();
  // Starts at 0 so that the -1 expected after the refused move must have come from the reply.
  int64_t moved = 0;
  EXPECT_EQ(Move(P(Fixture::kTheta), P(Fixture::kAlpha), &moved), 1);
  EXPECT_EQ(moved, -1);
  EXPECT_EQ(Move(P(Fixture::kBeta), P(Fixture::kGamma), &moved), 0);
  ASSERT_NE(moved, -1);
  EXPECT_EQ(IdList(121, moved), (std::vector<int64_t>{moved, P(Fixture::kGamma)}));
  EXPECT_TRUE(Contains(IdList(118, P(Fixture::kGamma)), moved));
  // The project must also be gone from its old parent, or it would be listed in two places.
  EXPECT_FALSE(Contains(IdList(118, P(Fixture::kAlpha)), P(Fixture::kBeta)));
  // A parent of -1 means the root. Theta's fixture id still holds here because its first move was
  // refused.
  EXPECT_EQ(Move(P(Fixture::kTheta), -1, &moved), 0) << "to the root";
  EXPECT_EQ(IdList(121, moved), std::vector<int64_t>{moved});
}

TEST_F(ProjectTransactionsTest, DeleteRemovesTheTreeAndTellsTheConnectionPoints) {
  int64_t kappa = -1;
  int64_t lambda = -1;
  m_server.Prepare(MakeProject(P(Fixture::kGamma), "Kappa", kFull, &kappa));
  m_server.Prepare(MakeProject(-1, "Lambda", kFull, &lambda));
  int64_t mu = -1;
  // MakeProject takes the parent by value, and kappa is still -1 while the steps are being queued.
  // Passed directly, it would put Mu at the root instead of inside Kappa. The lambda reads kappa
  // when the step runs, after Kappa has been made.
  m_server.Prepare([&](CCoreDBDataManager& database) { return MakeProject(kappa, "Mu", kFull, &mu)(database); });
  Start();
  EXPECT_EQ(Delete(kappa), 0);
  EXPECT_EQ(Status(120, Id(kappa)), 0);
  EXPECT_EQ(Status(120, Id(mu)), 0);
  EXPECT_EQ(Delete(kappa), 5) << "gone";
  // One deletion gives one notification that names the whole tree, Kappa and Mu together. The
  // second, refused deletion of Kappa adds none. The ids are compared as sets because their order
  // within the notification does not matter.
  const std::vector<std::vector<int64_t>> notified = m_server.GetDeletedProjectNotifications(1);
  ASSERT_EQ(notified.size(), 1u);
  EXPECT_EQ(std::set<int64_t>(notified[0].begin(), notified[0].end()), (std::set<int64_t>{kappa, mu}));
  EXPECT_EQ(Delete(F().GetDeletedProjectId()), 5) << "marked deleted already";
  EXPECT_EQ(Delete(55555555), 5);
  EXPECT_EQ(Delete(P(Fixture::kAlpha)), 3) << "the base of Delta";
  // Neither reading nor writing rights are enough to delete a project somebody else created. The
  // last check makes sure that the refusals left Lambda alive.
  EXPECT_EQ(Delete(lambda, kReadOnly), 2);
  EXPECT_EQ(Delete(lambda, kReadWrite), 2);
  EXPECT_EQ(Status(120, Id(lambda)), 1);
}

TEST_F(ProjectTransactionsTest, TheCreatorDeletesWithFullDatabaseRightsAlone) {
  constexpr int64_t kMaker = 8301;
  int64_t kappa = -1;
  int64_t nu = -1;
  m_server.Prepare(MakeProject(-1, "Kappa", kMaker, &kappa));
  m_server.Prepare(MakeProject(-1, "Nu", kFull, &nu));
  Start();
  // The maker has full rights on the database but may only read both projects. Kappa, which he
  // created, can be deleted all the same, while Nu, created by another user, cannot. The rights
  // are announced after Start because they are keyed by ids that the prepared steps produce.
  m_server.Announce(kMaker, "maker", CProjectTestServer::kUnlisted, {{kappa, kReadOnlyLevel}, {nu, kReadOnlyLevel}});
  EXPECT_EQ(Delete(nu, kMaker), 2);
  EXPECT_EQ(Delete(kappa, kMaker), 0);
  m_server.Announce(kMaker, "maker", kReadWriteLevel);
  EXPECT_EQ(Delete(nu, kMaker), 2) << "the creator rule needs full rights on the database";
}

TEST_F(ProjectTransactionsTest, AProjectThatALaterLabelShowsIsKeptMarkedDeleted) {
  int64_t kappa = -1;
  int64_t label = -1;
  const int64_t alpha = P(Fixture::kAlpha);
  m_server.Prepare(MakeProject(alpha, "Kappa", kFull, &kappa));
  // Queued after Kappa so that the label is the later of the two and Kappa belongs to what it
  // shows.
  m_server.Prepare(MakeLabel(&alpha, "After Kappa", 1, kFull, &label));
  Start();
  EXPECT_EQ(Status(166, Id(kappa)), 1);
  EXPECT_EQ(Status(166, Id(P(Fixture::kGamma))), 0);
  // Result 1 instead of 0: the project disappears from the lists and from request 120, but its
  // record stays for the label. No connection point is told, as the last check shows, since
  // nothing was really removed.
  EXPECT_EQ(Delete(kappa), 1);
  EXPECT_EQ(Status(120, Id(kappa)), 0);
  EXPECT_FALSE(Contains(IdList(118, alpha), kappa));
  const CTestReply kept = Send(ToWire(ETransactionType::kGetProject), Id(kappa));
  EXPECT_EQ(kept.payload.size(), 144u) << "still there, read as missing";
  EXPECT_TRUE(m_server.GetDeletedProjectNotifications(0).empty());
}

TEST_F(ProjectTransactionsTest, WorkspacesGoWithTheOwnersReadRightsAndOthersNeedTheFullOnes) {
  const int64_t beta = P(Fixture::kBeta);
  const int64_t gamma = P(Fixture::kGamma);
  int64_t own = -1;
  int64_t others = -1;
  m_server.Prepare(MakeWorkspace(&beta, "Own workspace", kOwner, &own));
  m_server.Prepare(MakeWorkspace(&gamma, "Other workspace", kOther, &others));
  Start();
  // Read only on the whole database. That is too little for an ordinary project or for another
  // user's workspace, but enough for the owner to delete his own.
  m_server.Announce(kOwner, "owner", kReadOnlyLevel);
  EXPECT_EQ(Delete(others, kOwner), 2);
  EXPECT_EQ(Delete(own, kOwner), 0);
  EXPECT_EQ(Status(120, Id(own)), 0);
  EXPECT_EQ(Delete(others, kFull), 0);
}

TEST_F(ProjectTransactionsTest, AProjectInAMergeIsDeletedOnceItsMergeIsCancelled) {
  int64_t source = -1;
  int64_t target = -1;
  int64_t label = -1;
  m_server.Prepare(MakeProject(-1, "Merge source", kFull, &source));
  m_server.Prepare(MakeProject(-1, "Merge target", kFull, &target));
  m_server.Prepare(MakeLabel(&source, "Merge label", 0, kFull, &label, 0, 0));
  // The step takes addresses for the same reason as MarkDeleted: source, target and label get
  // their ids from the three steps before it, so it has to stay last.
  m_server.Prepare(StartMerge(&source, &target, &label, kFull));
  Start();
  CCoreDBProjectRecord record;
  ASSERT_TRUE(ReadProject(target, &record));
  // Makes sure the merge is really running before the deletion. Otherwise the 0 found on the
  // source at the end would prove nothing about a cancelled merge.
  ASSERT_EQ(record.status, 1);
  EXPECT_EQ(Delete(target), 0);
  EXPECT_EQ(Status(120, Id(target)), 0);
  ASSERT_TRUE(ReadProject(source, &record));
  EXPECT_EQ(record.status, 0) << "the merge was cancelled";
}

// --- creating -------------------------------------------------------------------------------

// Regression: the client's record was stored, so a new project could be
// given another creator, a status, the deleted flag, a workspace kind or
// another project's version data file.
TEST_F(ProjectTransactionsTest, CreateTakesOnlyTheKindFromTheClientsRecord) {
  Start();
  CCoreDBProjectRecord base;
  // An id chosen by the client, which must not become the id of the new project; the stored record
  // has to carry the one from the reply.
  base.id = 42;
  const CCoreDBProjectRecord forged = Forged(base, 1);
  // Sent by hand because Create builds a blank record of its own and would not carry the forged
  // fields.
  const CTestReply reply = Send(
      110, Append(Append(Id(P(Fixture::kGamma)), ClientRecord(forged)), CTestPayload().Text("Kappa").Text("k").Bytes()));
  ASSERT_EQ(reply.Int32At(8), 0);
  const int64_t kappa = reply.Int64At(0);
  CCoreDBProjectRecord stored;
  std::string name;
  std::string description;
  ASSERT_TRUE(ReadProject(kappa, &stored, &name, &description));
  EXPECT_EQ(name, "Kappa");
  EXPECT_EQ(description, "k");
  EXPECT_EQ(stored.id, kappa);
  // The creator is the user who sent the request, not the 1234 in the record. The kind, 1, is the
  // one field that is taken over; the fields after it must have the values of a fresh project,
  // with -1 for no data file and no origin.
  EXPECT_EQ(stored.ownerUserId, kFull);
  EXPECT_EQ(stored.projectType, 1);
  EXPECT_EQ(stored.status, 0);
  EXPECT_EQ(stored.deletedFlag, 0);
  EXPECT_EQ(stored.hiddenFlag, 0);
  EXPECT_EQ(stored.movedFlag, 0);
  EXPECT_EQ(stored.versionDataFileNumber, -1);
  EXPECT_EQ(stored.versionDataFileFlag, 0);
  EXPECT_EQ(stored.originProjectId, -1);
  EXPECT_NE(stored.creationTime, 0u);
  EXPECT_EQ(IdList(121, kappa), (std::vector<int64_t>{kappa, P(Fixture::kGamma)}));
}

TEST_F(ProjectTransactionsTest, CreateAcceptsTheWorkspaceKindOnlyInsideAWorkspace) {
  const int64_t gamma = P(Fixture::kGamma);
  int64_t workspace = -1;
  m_server.Prepare(MakeWorkspace(&gamma, "A workspace", kFull, &workspace));
  Start();
  struct Case {
    const char* name;
    int64_t parent;
    int32_t kind;
    int32_t result;
  };
  // Kind 3 depends on the parent and is accepted only in the workspace, while 4 and -1 are refused
  // as kinds. The other direction is free: a workspace also takes a project of kind 0.
  for (const Case& c : std::vector<Case>{{"a workspace at the root", -1, 3, 3},
                                         {"a workspace in a project", P(Fixture::kAlpha), 3, 3},
                                         {"a workspace in a workspace", workspace, 3, 0},
                                         {"an unknown kind", P(Fixture::kAlpha), 4, 3},
                                         {"a negative kind", P(Fixture::kAlpha), -1, 3},
                                         {"a feature project", P(Fixture::kAlpha), 2, 0},
                                         {"an unmanaged project in a workspace", workspace, 0, 0}}) {
    SCOPED_TRACE(c.name);
    // The case's text becomes part of the project's name, so no two cases share a name and a
    // result of 1 for a namesake cannot get in the way.
    EXPECT_EQ(Create(c.parent, std::string("Made as ") + c.name, c.kind), c.result);
  }
}

TEST_F(ProjectTransactionsTest, CreateRefusesLiveNamesakesAndTheUnfitNames) {
  Start();
  int64_t id = 0;
  EXPECT_EQ(Create(-1, "Alpha", 0, kFull, &id), 1);
  EXPECT_EQ(id, -1);
  EXPECT_EQ(Create(-1, "ALPHA"), 1);
  EXPECT_EQ(Create(P(Fixture::kAlpha), "beta"), 1);
  // Resets id to a real value, so the -1 expected after the refused request further down cannot be
  // left over from the first refusal.
  EXPECT_EQ(Create(-1, "Iota", 0, kFull, &id), 0) << "the project of that name is marked deleted";
  EXPECT_NE(id, -1);
  EXPECT_EQ(Create(-1, "a:b"), 3);
  EXPECT_EQ(Create(-1, ".."), 3);
  EXPECT_EQ(Create(-1, ""), 3);
  // A parent marked deleted is refused like an unfit name, with 3, although its record is still in
  // the database.
  EXPECT_EQ(Create(F().GetDeletedProjectId(), "Inside a deleted one"), 3);
  EXPECT_EQ(Create(-1, "Kappa", 0, kReadWrite, &id), 2);
  EXPECT_EQ(id, -1);
  EXPECT_EQ(Create(P(Fixture::kAlpha), "Kappa", 0, kReadOnly), 2);
}

TEST_F(ProjectTransactionsTest, CreateWithAChangeSetSelectedRecordsTheActivityAndMakesItCurrent) {
  Start();
  const int64_t changeSet = F().GetChangeSetId();
  // The selection belongs to one user, so the creations below are sent as the same user; they are
  // recorded because of it.
  m_server.SelectChangeSet(kFull, changeSet);
  int64_t kappa = -1;
  int64_t inner = -1;
  EXPECT_EQ(Create(P(Fixture::kAlpha), "Kappa", 0, kFull, &kappa), 0);
  EXPECT_EQ(Create(kappa, "Inner", 0, kFull, &inner), 0);
  // Kappa's activity is the current one when Inner is made: Inner's goes
  // below it.
  std::string problem;
  // The activities are read straight from the database once the server is stopped, not through a
  // request. An ASSERT in the callback leaves only the callback, but still marks the test as
  // failed.
  ASSERT_TRUE(m_server.Stop(
      [&](CCoreDBDataManager& database) {
        // Reads the activities directly below parent, which may be a change set or another
        // activity. That is how the nesting is followed: first below the change set, then below
        // Kappa's activity. A failed listing gives an empty result, which the assertions below
        // then report.
        const auto activities = [&](int64_t parent) {
          std::vector<CCoreDBChangeSetActivityRecord> records;
          CCoreList ids;
          // The list hands out untyped pointers. It has to hold 64-bit values for the cast to
          // int64_t in the loop to be right.
          ids.UseInt64Values();
          if (!database.ListActivityIds(parent, ids)) return records;
          for (void* id = ids.IterFirst(); id != nullptr; id = ids.IterNext()) {
            CCoreDBChangeSetActivityRecord record;
            if (database.ReadActivity(&record, *static_cast<const int64_t*>(id))) records.push_back(record);
          }
          ids.IterEnd();
          return records;
        };
        const std::vector<CCoreDBChangeSetActivityRecord> top = activities(changeSet);
        // Looked up by project, since the change set may hold other activities as well. Below
        // Kappa's activity exactly one is expected, so there the first can be taken once the size
        // is checked.
        const auto made = std::find_if(top.begin(), top.end(), [&](const CCoreDBChangeSetActivityRecord& record) {
          return record.entityId == kappa;
        });
        ASSERT_NE(made, top.end());
        EXPECT_EQ(made->activityKind, kActivityKindProjectAdded);
        EXPECT_EQ(made->userId, kFull);
        const std::vector<CCoreDBChangeSetActivityRecord> below = activities(made->id);
        ASSERT_EQ(below.size(), 1u);
        EXPECT_EQ(below[0].entityId, inner);
        EXPECT_EQ(below[0].activityKind, kActivityKindProjectAdded);
      },
      &problem))
      << problem;
}

// --- the visible projects ---------------------------------------------------------------------

TEST_F(ProjectTransactionsTest, VisibleProjectsShowOnlyTheUsersOwnWorkspaceAndOnlyWhileItsSourceIsReadable) {
  const int64_t beta = P(Fixture::kBeta);
  const int64_t gamma = P(Fixture::kGamma);
  int64_t own = -1;
  int64_t others = -1;
  int64_t inner = -1;
  m_server.Prepare(MakeWorkspace(&beta, "Own workspace", kOwner, &own));
  m_server.Prepare(MakeWorkspace(&gamma, "Other workspace", kOther, &others));
  // Delayed by a lambda because own gets its id from an earlier step and MakeProject takes the
  // parent by value.
  m_server.Prepare([&](CCoreDBDataManager& database) { return MakeProject(own, "Inner", kOwner, &inner, 3)(database); });
  Start();
  m_server.Announce(kOwner, "owner");
  std::vector<int64_t> visible = Visible(kOwner);
  EXPECT_TRUE(Contains(visible, own));
  EXPECT_FALSE(Contains(visible, inner)) << "found below its visible workspace";
  EXPECT_FALSE(Contains(visible, others));
  // Only the tops of what the user sees: a project whose parent is listed
  // is found below it.
  for (const Fixture::Project& project : F().GetProjects()) {
    SCOPED_TRACE(project.name);
    EXPECT_EQ(Contains(visible, project.id), project.parentId == -1);
  }
  EXPECT_FALSE(Contains(Visible(kFull), own)) << "another user's workspace";

  struct Case {
    const char* name;
    // Project id to level. Each case announces the user anew, and its levels replace those of the
    // case before: the read-only case expects the workspace back although None on Alpha had just
    // hidden it.
    std::map<int64_t, int32_t> levels;
    bool own;
  };
  // The workspace follows the rights on its source Beta, including those Beta gets from its
  // parent: None on Alpha hides it as well. Reading is enough to show it, and None on the
  // unrelated Gamma changes nothing.
  for (const Case& c : std::vector<Case>{{"none on the source", {{beta, kNone}}, false},
                                         {"none above the source", {{P(Fixture::kAlpha), kNone}}, false},
                                         {"read only on the source", {{beta, kReadOnlyLevel}}, true},
                                         {"none on another root", {{gamma, kNone}}, true}}) {
    SCOPED_TRACE(c.name);
    m_server.Announce(kOwner, "owner", CProjectTestServer::kUnlisted, c.levels);
    visible = Visible(kOwner);
    EXPECT_EQ(Contains(visible, own), c.own);
    for (const auto& [project, level] : c.levels) {
      if (level == kNone) {
        EXPECT_FALSE(Contains(visible, project));
        // A child whose parent is hidden must not move up to become a top of the list, even though
        // its parent is not listed. With None on Alpha, Beta has to stay out too.
        for (const Fixture::Project& child : F().GetProjects()) {
          if (child.parentId == project) {
            EXPECT_FALSE(Contains(visible, child.id)) << "None on a parent hides " << child.name;
          }
        }
      }
    }
  }
  // None on the whole database leaves nothing to list, the user's own workspace included.
  m_server.Announce(kOwner, "owner", kNone);
  EXPECT_TRUE(Visible(kOwner).empty());
}

}  // namespace
