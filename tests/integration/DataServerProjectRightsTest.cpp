// Every project transaction asked by users who lack its rights: each answers
// its no-rights value, and the database is unchanged afterwards.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ProjectTestServer.h"
#include "ProjectWire.h"
#include "storage/CoreDBProjectRecord.h"
#include "transport/CommGenericReplies.h"
#include "transport/TransactionTypes.h"

namespace {

using namespace project_wire;
using Fixture = CStandardFixtureDatabase;

// A smaller number grants more. The transactions marked kFullPair refuse even Read/Write.
constexpr int32_t kReadWrite = 1;
constexpr int32_t kReadOnly = 2;
constexpr int32_t kNone = 3;

constexpr int64_t kFull = 8001;
constexpr int64_t kUnknown = 9999;            // never announced
constexpr int64_t kDatabaseNone = 8501;       // None on the database
constexpr int64_t kRootsNone = 8502;          // None on every root: their children inherit it
constexpr int64_t kDatabaseReadOnly = 8503;
constexpr int64_t kDatabaseReadWrite = 8504;
constexpr int64_t kParentReadWrite = 8505;    // Read/Write on Alpha, so on Beta
constexpr int64_t kSecondNone = 8506;         // None on Beta only
constexpr int64_t kSecondReadWrite = 8507;    // Read/Write on Beta only

// Which users a transaction turns away, as DeniedUsers spells out. kRead needs reading rights on
// database and project, kFullPair refuses anything below full rights, and kReadDatabase looks at
// the database alone.
enum class Pair { kRead, kFullPair, kReadDatabase };

int64_t P(size_t index) { return CProjectTestServer::Fixture().GetProjectId(index); }

// Row 238 expects a user with None on Beta only to be refused for this file, so the file has to
// belong to Beta.
int64_t NotesFileId() {
  for (const Fixture::File& file : CProjectTestServer::Fixture().GetFiles()) {
    if (std::string(file.name) == "notes.txt") return file.id;
  }
  return -1;
}

// One transaction with the answer expected from every user who lacks its rights. The request is a
// function, so it is built anew for each send.
struct Row {
  int32_t type;
  Pair pair;
  std::function<Bytes()> request;
  // The no-rights answer.
  std::function<void(const CTestReply&)> denied;
  // Users beyond those every pair refuses.
  std::vector<int64_t> alsoDenied;
  // The fixture holds a project whose answer with the rights differs.
  bool telling = true;
};

std::vector<Row> Rows() {
  // Turns a project index into a request builder. The index is captured by value, so the builder
  // stays valid after this function has returned.
  const auto id = [](size_t project) { return [project] { return Id(P(project)); }; };
  const Bytes allKinds = CTestPayload().Int64(P(Fixture::kBeta)).Byte(1).Byte(1).Byte(1).Byte(1).Byte(1).Byte(1).Byte(1).Bytes();
  const Bytes record = ClientRecord(CCoreDBProjectRecord());
  return {
      {110,
       Pair::kFullPair,
       [record] {
         return Append(Append(Id(P(Fixture::kBeta)), record), CTestPayload().Text("Kappa").Text("").Bytes());
       },
       [](const CTestReply& r) {
         // The new id is -1 and the result 2, which differs from the 3 that a malformed request of
         // this type gets.
         ASSERT_EQ(r.Type(), ToWire(ETransactionType::kCreateProjectReply));
         EXPECT_EQ(r.Int64At(0), -1);
         EXPECT_EQ(r.Int32At(8), 2);
       },
       {}},
      {112, Pair::kReadDatabase, [] { return Bytes(); }, [](const CTestReply& r) { ExpectZeroReply(r, 113, 20); }, {}},
      {116, Pair::kRead, [allKinds] { return allKinds; }, [](const CTestReply& r) { ExpectZeroReply(r, 117, 60); }, {}},
      {114, Pair::kRead, id(Fixture::kBeta), [](const CTestReply& r) { ExpectZeroReply(r, 115, 144); }, {}},
      {118, Pair::kRead, id(Fixture::kAlpha), [](const CTestReply& r) { ExpectZeroReply(r, 119, 12); }, {}},
      {120, Pair::kRead, id(Fixture::kBeta), [](const CTestReply& r) { ExpectStatus(r, 0); }, {}},
      {121, Pair::kRead, id(Fixture::kBeta), [](const CTestReply& r) { ExpectZeroReply(r, 122, 12); }, {}},
      {123, Pair::kRead, id(Fixture::kAlpha), [](const CTestReply& r) { ExpectStatus(r, 0); }, {}},
      {124, Pair::kRead, id(Fixture::kDelta), [](const CTestReply& r) { ExpectStatus(r, 0); }, {}},
      // No project of the fixture asks for a merge.
      {125, Pair::kRead, id(Fixture::kAlpha), [](const CTestReply& r) { ExpectStatus(r, 0); }, {}, false},
      {126, Pair::kRead, id(Fixture::kAlpha), [](const CTestReply& r) { ExpectStatus(r, 0); }, {}},
      {129,
       Pair::kRead,
       id(Fixture::kBeta),
       [](const CTestReply& r) {
         ASSERT_EQ(r.Type(), ToWire(ETransactionType::kGetProjectTotalsReply));
         ASSERT_EQ(r.payload.size(), 36u);
         EXPECT_EQ(r.Int64At(0), -1);
         EXPECT_TRUE(AllZero(r.payload, 8, 28));
         // The last eight bytes, 28 to 35, are not zero even in a refusal, so the whole reply
         // cannot be checked as zeros after the first field.
         EXPECT_NE(r.Int64At(28), 0);
       },
       {}},
      {131,
       Pair::kFullPair,
       [record] { return Append(Append(Id(P(Fixture::kBeta)), record), CTestPayload().Text("changed").Bytes()); },
       [](const CTestReply& r) { ExpectResult(r, 132, 4, 1); },
       {}},
      {133, Pair::kFullPair, id(Fixture::kBeta), [](const CTestReply& r) { ExpectResult(r, 134, 4, 2); }, {}},
      {135,
       Pair::kFullPair,
       [] { return Append(Id(P(Fixture::kBeta)), CTestPayload().Text("Renamed").Bytes()); },
       [](const CTestReply& r) { ExpectResult(r, 136, 4, 2); },
       {}},
      {137,
       Pair::kFullPair,
       [] { return Ids(P(Fixture::kTheta), P(Fixture::kBeta)); },
       [](const CTestReply& r) {
         // The request names Theta and then Beta. The two extra users of this row are limited on
         // Beta alone, so a check of the first project only would let them through.
         ExpectResult(r, 138, 12, 2);
         EXPECT_EQ(r.Int64At(4), -1);
       },
       {kSecondReadWrite, kSecondNone}},
      {141,
       Pair::kRead,
       [] { return Ids(P(Fixture::kAlpha), P(Fixture::kBeta)); },
       [](const CTestReply& r) { ExpectStatus(r, 0); },
       {kSecondNone}},
      {142,
       Pair::kFullPair,
       [] { return Ids(P(Fixture::kTheta), P(Fixture::kBeta)); },
       [](const CTestReply& r) { ExpectStatus(r, 0); },
       {kSecondReadWrite, kSecondNone}},
      {143, Pair::kRead, id(Fixture::kBeta), [](const CTestReply& r) { ExpectZeroReply(r, 144, 17); }, {}},
      {153, Pair::kRead, id(Fixture::kBeta), [](const CTestReply& r) { ExpectValue(r, 0); }, {}},
      {166, Pair::kRead, id(Fixture::kBeta), [](const CTestReply& r) { ExpectStatus(r, 0); }, {}},
      {237, Pair::kRead, id(Fixture::kBeta), [](const CTestReply& r) { ExpectValue(r, -1); }, {}},
      {238,
       Pair::kRead,
       [] { return Id(NotesFileId()); },
       [](const CTestReply& r) { ExpectValue(r, -1); },
       {kSecondNone}},
  };
}

// Builds the list from the pair and adds the row's own users. Row 112 gets two users; row 137 gets
// 2 + 1 + 3 + 2 = 8.
std::vector<int64_t> DeniedUsers(const Row& row) {
  std::vector<int64_t> users = {kUnknown, kDatabaseNone};
  // A transaction that needs only the database is not refused for missing project rights, so this
  // user is left out for it.
  if (row.pair != Pair::kReadDatabase) users.push_back(kRootsNone);
  if (row.pair == Pair::kFullPair) {
    // These users can read, and some can write, but a full pair asks for more than either.
    users.insert(users.end(), {kDatabaseReadOnly, kDatabaseReadWrite, kParentReadWrite});
  }
  users.insert(users.end(), row.alsoDenied.begin(), row.alsoDenied.end());
  return users;
}

// All rows share one server. This works because no request sent here may change anything; a
// refusal that did take effect could also disturb the rows after it.
TEST(ProjectRightsTest, WithoutItsRightsEveryTransactionAnswersItsNoRightsValueAndChangesNothing) {
  CProjectTestServer server;
  std::string problem;
  ASSERT_TRUE(server.Start(&problem)) << problem;
  std::map<int64_t, int32_t> roots;
  for (const Fixture::Project& project : CProjectTestServer::Fixture().GetProjects()) {
    // A parent of -1 marks a root. Only roots are listed, so a refusal on Beta also shows that a
    // child takes over its parent's level.
    if (project.parentId == -1) roots[project.id] = kNone;
  }
  server.Announce(kFull, "full");
  server.Announce(kDatabaseNone, "no database", kNone);
  server.Announce(kRootsNone, "no roots", CProjectTestServer::kUnlisted, roots);
  server.Announce(kDatabaseReadOnly, "reader", kReadOnly);
  server.Announce(kDatabaseReadWrite, "writer", kReadWrite);
  server.Announce(kParentReadWrite, "parent writer", CProjectTestServer::kUnlisted, {{P(Fixture::kAlpha), kReadWrite}});
  server.Announce(kSecondNone, "second none", CProjectTestServer::kUnlisted, {{P(Fixture::kBeta), kNone}});
  server.Announce(kSecondReadWrite, "second writer", CProjectTestServer::kUnlisted, {{P(Fixture::kBeta), kReadWrite}});

  for (const Row& row : Rows()) {
    for (const int64_t user : DeniedUsers(row)) {
      SCOPED_TRACE("type " + std::to_string(row.type) + " by user " + std::to_string(user));
      row.denied(server.Send(row.type, user, row.request()));
    }
  }
  // What the read transactions answer with their rights is not the
  // no-rights answer.
  for (const Row& row : Rows()) {
    // With full rights the kFullPair requests would change the database and make the final check
    // fail. Row 125 is skipped because its answer is 0 with or without the rights.
    if (row.pair == Pair::kFullPair || !row.telling) continue;
    SCOPED_TRACE("type " + std::to_string(row.type) + " with its rights");
    const CTestReply allowed = server.Send(row.type, kFull, row.request());
    const CTestReply denied = server.Send(row.type, kDatabaseNone, row.request());
    // Guards the table itself: if both answers were equal, the refusals checked above would prove
    // nothing about rights. kDatabaseNone serves for comparison because every row refuses it.
    EXPECT_NE(allowed.payload, denied.payload) << "the table's request does not tell the rights apart";
  }
  // Asked while the server is still up, before StopAndCheck. A refused request must not have told
  // any client of a deleted project.
  EXPECT_TRUE(server.GetDeletedProjectNotifications(0).empty());
  ASSERT_TRUE(server.StopAndCheck(&problem)) << problem;
}

}  // namespace
