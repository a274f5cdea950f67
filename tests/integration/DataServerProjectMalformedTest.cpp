// Project transactions whose request is cut at every length, or whose text
// runs past the payload: each is answered with its failure reply, the
// database stays as it was and the next good request is answered.

#include <gtest/gtest.h>

#include <climits>
#include <functional>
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

constexpr int64_t kFull = 8001;
// What a narrow text record holds after its terminator (CTestPayload
// writes its record span).
constexpr size_t kTextSlack = 2;

int64_t P(size_t index) { return CProjectTestServer::Fixture().GetProjectId(index); }

// One transaction: a well-formed request to be damaged, and the check its failure reply must pass
// every time.
struct Row {
  int32_t type;
  Bytes request;
  // Where its texts start.
  std::vector<size_t> texts;
  std::function<void(const CTestReply&)> failure;
};

std::vector<Row> Rows() {
  const int64_t alpha = P(Fixture::kAlpha);
  const int64_t beta = P(Fixture::kBeta);
  const Bytes record = ClientRecord(CCoreDBProjectRecord());
  // The id takes 8 bytes and the record 118, so the first text starts at 126. The second follows 8
  // + 5 bytes later, at 139, the 5 being the letters of Kappa.
  const Bytes create = Append(Append(Id(beta), record), CTestPayload().Text("Kappa").Text("about Kappa").Bytes());
  const Bytes edit = Append(Append(Id(beta), record), CTestPayload().Text("a new description").Bytes());
  // With no record in between, the text directly follows the id, at byte 8.
  const Bytes rename = Append(Id(beta), CTestPayload().Text("Renamed").Bytes());
  const auto status0 = [](const CTestReply& r) { ExpectStatus(r, 0); };
  std::vector<Row> rows = {
      {110,
       create,
       {126, 126 + 8 + 5},
       [](const CTestReply& r) {
         // A fatal check inside a lambda leaves only the lambda, but that is enough to keep the
         // reads below from running on a reply of the wrong size.
         ASSERT_EQ(r.Type(), ToWire(ETransactionType::kCreateProjectReply));
         ASSERT_EQ(r.payload.size(), 12u);
         EXPECT_EQ(r.Int64At(0), -1);
         EXPECT_EQ(r.Int32At(8), 3);
       }},
      {131, edit, {126}, [](const CTestReply& r) { ExpectResult(r, 132, 4, 2); }},
      {135, rename, {8}, [](const CTestReply& r) { ExpectResult(r, 136, 4, 3); }},
      {116,
       CTestPayload().Int64(alpha).Byte(1).Byte(1).Byte(1).Byte(1).Byte(1).Byte(1).Byte(1).Bytes(),
       {},
       [](const CTestReply& r) { ExpectZeroReply(r, 117, 60); }},
      {137,
       Ids(P(Fixture::kTheta), beta),
       {},
       [](const CTestReply& r) {
         // The reply has the result in its first four bytes and an id in the eight after them,
         // which makes up the 12; on failure the id is -1.
         ExpectResult(r, 138, 12, 3);
         EXPECT_EQ(r.Int64At(4), -1);
       }},
      {141, Ids(alpha, beta), {}, status0},
      {142, Ids(P(Fixture::kTheta), beta), {}, status0},
      {153, Id(alpha), {}, [](const CTestReply& r) { ExpectValue(r, 0); }},
      {237, Id(beta), {}, [](const CTestReply& r) { ExpectValue(r, -1); }},
      {238, Id(CProjectTestServer::Fixture().GetFiles().at(0).id), {}, [](const CTestReply& r) { ExpectValue(r, -1); }},
      {114, Id(alpha), {}, [](const CTestReply& r) { ExpectZeroReply(r, 115, 144); }},
      {118, Id(alpha), {}, [](const CTestReply& r) { ExpectZeroReply(r, 119, 12); }},
      {121, Id(alpha), {}, [](const CTestReply& r) { ExpectZeroReply(r, 122, 12); }},
      {129,
       Id(alpha),
       {},
       [](const CTestReply& r) {
         ASSERT_EQ(r.Type(), ToWire(ETransactionType::kGetProjectTotalsReply));
         ASSERT_EQ(r.payload.size(), 36u);
         EXPECT_EQ(r.Int64At(0), -1);
         EXPECT_TRUE(AllZero(r.payload, 8, 28));
       }},
      {133, Id(beta), {}, [](const CTestReply& r) { ExpectResult(r, 134, 4, 5); }},
      {143, Id(alpha), {}, [](const CTestReply& r) { ExpectZeroReply(r, 144, 17); }},
  };
  // These types share one request, a single project id, and one failure reply, so they need no
  // rows of their own.
  for (const int32_t type : {120, 123, 124, 125, 126, 166}) rows.push_back({type, Id(alpha), {}, status0});
  return rows;
}

TEST(ProjectMalformedTest, CutOrOverlongRequestsGetTheirFailureReplyAndChangeNothing) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE("type " + std::to_string(row.type));
    // Each row gets a fresh server, so a failure can be traced to the one type whose requests it
    // received.
    CProjectTestServer server;
    std::string problem;
    ASSERT_TRUE(server.Start(&problem)) << problem;
    server.Announce(kFull, "full");
    // The last bytes of a trailing text are slack, so a cut within them is not tried. The rename
    // request has 8 + 8 + 7 = 23 bytes and is cut to 0 through 20; a bare id is cut to 0 through
    // 7. The whole request is never sent, as it could succeed and change the database.
    const size_t needed = row.request.size() - (row.texts.empty() ? 0 : kTextSlack);
    for (size_t length = 0; length < needed; ++length) {
      SCOPED_TRACE("cut to " + std::to_string(length));
      row.failure(server.Send(row.type, kFull, Bytes(row.request.begin(), row.request.begin() + static_cast<std::ptrdiff_t>(length))));
    }
    for (const size_t text : row.texts) {
      // The first value counts the bytes from the text's start, including its four-byte count, so
      // it is too large by at least four: for the rename it is 15 with 11 bytes behind the count.
      // The second is the largest positive value.
      for (const int64_t count : {static_cast<int64_t>(row.request.size() - text), static_cast<int64_t>(INT32_MAX)}) {
        SCOPED_TRACE("the text at " + std::to_string(text) + " raised to " + std::to_string(count));
        Bytes raised = row.request;
        // Overwrites the text's count, lowest byte first, and leaves the rest of the request
        // intact.
        for (size_t i = 0; i < 4; ++i) raised[text + i] = static_cast<uint8_t>(static_cast<uint64_t>(count) >> (8 * i));
        row.failure(server.Send(row.type, kFull, raised));
      }
    }
    // Asked of the same server after all the damaged requests, to show that it still answers
    // properly.
    const CTestReply next = server.Send(ToWire(ETransactionType::kGetProject), kFull, Id(P(Fixture::kAlpha)));
    ASSERT_EQ(next.Type(), ToWire(ETransactionType::kGetProjectReply));
    EXPECT_EQ(next.payload.at(0), 1);
    EXPECT_GT(next.payload.size(), 144u);
    EXPECT_TRUE(server.GetDeletedProjectNotifications(0).empty());
    ASSERT_TRUE(server.StopAndCheck(&problem)) << problem;
  }
}

}  // namespace
