// A project-tree merge that the client has resolved, carried out through
// QVDataServer (196). Before the server starts, the copy of the standard
// fixture database gets a merge of Zeta into Epsilon in progress in which
// both sides added a file of the same name: one conflict.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataserver/rights/UserRightsManager.h"
#include "foundation/CoreString.h"
#include "foundation/CoreTime.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBHierarchyMergeManager.h"
#include "storage/CoreDBProjectRecord.h"
#include "support/DatabaseServerHarness.h"
#include "support/StandardFixtureDatabase.h"
#include "support/TestConnectionPoint.h"
#include "support/TestDataServer.h"
#include "transport/CommFrameHeader.h"
#include "transport/TransactionTypes.h"

namespace {

// The two users SetUp announces: the writer with an empty rights list, the reader with Read Only
// rights on the fixture database.
constexpr int64_t kWriter = 7101;
constexpr int64_t kReader = 7102;
const std::string kSecret = CTestDataServer::kDefaultLinkSecret;

// The fields of a resolution that the tests vary; Request fills the rest of the entry with zeros.
struct Resolution {
  int64_t conflictId;
  int32_t value;
  std::string text;
};

// Prepares the merge directly in the database files, closes them, and then lets the server open
// the same folder. The window times and the conflict id noted on the way are needed to build
// requests and to analyse the merge again afterwards.
class DataServerHierarchyMergeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const CStandardFixtureDatabase& fixture = CDatabaseServerHarness::GetFixture();
    m_zeta = fixture.GetProjectId(CStandardFixtureDatabase::kZeta);
    m_epsilon = fixture.GetProjectId(CStandardFixtureDatabase::kEpsilon);
    std::string problem;
    m_folder = m_server.AddFixtureDatabase("treemerge", &problem);
    ASSERT_FALSE(m_folder.empty()) << problem;
    {
      CCoreDBDataManager database;
      ASSERT_TRUE(database.OpenDatabase(CCoreString(m_folder.c_str())));
      // Taken before the files are added, so that both additions fall inside the window the
      // analysis looks at.
      m_windowStart = GetCurrentUtcFileTime();
      ASSERT_NE(database.AddFile(m_zeta, CCoreString("clash.txt"), CCoreString("z"), 1, nullptr), kNoneId);
      ASSERT_NE(database.AddFile(m_epsilon, CCoreString("clash.txt"), CCoreString("e"), 1, nullptr), kNoneId);
      const int64_t label =
          database.CreateLabel(m_zeta, CCoreString("Second tree merge"), CCoreString(), 0, 1, GetCurrentUtcFileTime(), 1);
      ASSERT_NE(label, kNoneId);
      ASSERT_TRUE(database.StartMerge(m_zeta, m_epsilon, label, 0, 1));
      // The end is set past the current time, so the additions just made cannot fall outside the
      // window.
      m_windowEnd = GetCurrentUtcFileTime() + 10000000;
      CCoreDBHierarchyMergeManager merge;
      Prepare(merge, database);
      // This analysis only finds the id of the conflict, which a resolution has to name. Exactly
      // one conflict is required, because the expected results depend on the number of resolutions
      // sent.
      ASSERT_TRUE(merge.Analyse());
      ASSERT_EQ(merge.GetConflictCount(), 1u);
      m_conflictId = merge.GetConflictId(0);
      // Gamma a committed feature branch.
      CCoreDBProjectRecord committed;
      ASSERT_TRUE(database.GetProject(Gamma(), &committed));
      // Gives the tests a target that exists but is refused because of its state.
      committed.status = 2;
      ASSERT_TRUE(database.WriteProjectRecord(Gamma(), committed));
      // Closed before the server starts, since the server opens the same database.
      ASSERT_TRUE(database.CloseDatabase());
    }
    ASSERT_TRUE(m_server.Start());
    ASSERT_TRUE(m_link.ConnectAndRegister(m_server.GetPort(), kSecret, 1));
    CUserRightsManager readOnly;
    ASSERT_TRUE(readOnly.SetDatabaseRights(m_database, 2));
    ASSERT_TRUE(m_link.AnnounceUsers(
        "DOMAIN", {{kWriter, "Writer", {}}, {kReader, "Reader", CTestConnectionPoint::PackRights(readOnly)}}));
  }
  static int64_t Gamma() {
    return CDatabaseServerHarness::GetFixture().GetProjectId(CStandardFixtureDatabase::kGamma);
  }
  // Gives an analysis the same sides and window that Request puts on the wire. SetUp and
  // ExpectNothingApplied share it, so a changed conflict count cannot come from different
  // settings.
  void Prepare(CCoreDBHierarchyMergeManager& merge, CCoreDBDataManager& database) const {
    merge.SetFileManager(&database.GetFileManager());
    merge.SetSourceId(m_zeta);
    merge.SetBaseSideId(m_epsilon);
    merge.SetTargetId(m_epsilon);
    merge.SetSourceWindow(m_windowStart, m_windowEnd);
    merge.SetTargetWindowStart(m_windowStart);
    merge.SetActingUserId(kWriter);
  }
  // Lays out a fixed part of 52 bytes: three ids to 24, the window to 40, the window start again
  // as low and high half, and the resolution count at 48. The tests damage requests at these
  // offsets, so a change here must be carried over to them.
  std::vector<uint8_t> Request(int64_t target, const std::vector<Resolution>& resolutions) const {
    CTestPayload payload;
    payload.Int64(m_zeta).Int64(m_epsilon).Int64(target);
    payload.Int64(static_cast<int64_t>(m_windowStart)).Int64(static_cast<int64_t>(m_windowEnd));
    payload.Int32(static_cast<int32_t>(m_windowStart & 0xFFFFFFFFu))
        .Int32(static_cast<int32_t>(m_windowStart >> 32))
        .Int32(static_cast<int32_t>(resolutions.size()));
    std::vector<uint8_t> bytes = payload.Bytes();
    for (const Resolution& resolution : resolutions) {
      CTestPayload entry;
      // The fields before the text take 8 + 8 + 8 + 4 + 4 = 32 bytes, which puts the text length
      // of the first entry at 52 + 32 = 84.
      entry.Int64(resolution.conflictId).Int64(0).Int64(0).Int32(0).Int32(resolution.value).Text(resolution.text);
      std::vector<uint8_t> entryBytes = entry.Bytes();
      entryBytes.resize(entryBytes.size() + 9, 0);  // to 40 + T(text)
      bytes.insert(bytes.end(), entryBytes.begin(), entryBytes.end());
    }
    return bytes;
  }
  // Refusals come in the same reply type as a success, so the type is checked here and the tests
  // only look at the result in the first four bytes.
  CTestReply Send(const std::vector<uint8_t>& payload, int64_t user = kWriter) {
    CTestReply reply;
    EXPECT_TRUE(m_link.Send(ToWire(ETransactionType::kApplyHierarchyMerge), m_database, user, payload, &reply));
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kApplyHierarchyMergeReply));
    return reply;
  }
  // Nothing was carried out: Epsilon still has one "clash.txt" and the
  // merge is still in progress (checked after the server stopped).
  void ExpectNothingApplied() {
    // The server has to release the database before the test can open it.
    ASSERT_EQ(m_server.Stop(), 0);
    CCoreDBDataManager database;
    ASSERT_TRUE(database.OpenDatabase(CCoreString(m_folder.c_str())));
    EXPECT_TRUE(database.IsMergeInProgress(m_epsilon));
    EXPECT_NE(database.FindFileByName(m_epsilon, CCoreString("clash.txt")), kNoneId);
    CCoreDBHierarchyMergeManager merge;
    Prepare(merge, database);
    // Finding the conflict again shows that the refused requests left both sides of the merge as
    // they were.
    EXPECT_TRUE(merge.Analyse());
    EXPECT_EQ(merge.GetConflictCount(), 1u);
    database.CloseDatabase();
  }

  CTestDataServer m_server;
  CTestConnectionPoint m_link;
  std::string m_folder;
  const int64_t m_database = CTestDataServer::GetFixtureDatabaseId();
  int64_t m_zeta = kNoneId;
  int64_t m_epsilon = kNoneId;
  int64_t m_conflictId = kNoneId;
  QVFileTime m_windowStart = 0;
  QVFileTime m_windowEnd = 0;
};

TEST_F(DataServerHierarchyMergeTest, EveryRefusalAnswersItsResultAndCarriesNothingOut) {
  const int64_t alpha = CDatabaseServerHarness::GetFixture().GetProjectId(CStandardFixtureDatabase::kAlpha);
  struct Case {
    const char* what;
    std::vector<uint8_t> payload;
    int64_t user;
    int32_t result;
  };
  std::vector<uint8_t> negative = Request(m_epsilon, {});
  // Offset 48 is the resolution count. The next request claims two resolutions but carries one,
  // and the last claims 1000 characters for a text of one.
  SetFrameInt32(negative.data(), 48, -1);
  std::vector<uint8_t> pastThePayload = Request(m_epsilon, {{m_conflictId, 1, "x"}});
  SetFrameInt32(pastThePayload.data(), 48, 2);
  std::vector<uint8_t> textPastTheEnd = Request(m_epsilon, {{m_conflictId, 1, "x"}});
  SetFrameInt32(textPastTheEnd.data(), 84, 1000);
  // Result 1 covers missing rights, a missing target and malformed requests; 2 a target in the
  // wrong state; 3 a wrong number of resolutions or a name that cannot be used; 4 a resolution for
  // a conflict that does not exist. The unknown conflict sends one resolution, so the count is
  // right and only the id is wrong.
  const std::vector<Case> cases = {
      {"a Read Only user", Request(m_epsilon, {{m_conflictId, 1, ""}}), kReader, 1},
      {"a target that does not exist", Request(987654321, {}), kWriter, 1},
      {"a target not in a merge", Request(alpha, {}), kWriter, 2},
      {"a committed target", Request(Gamma(), {}), kWriter, 2},
      {"n negative", negative, kWriter, 1},
      {"n past the payload", pastThePayload, kWriter, 1},
      {"a resolution text past the end", textPastTheEnd, kWriter, 1},
      {"one resolution too few", Request(m_epsilon, {}), kWriter, 3},
      {"an unknown conflict", Request(m_epsilon, {{m_conflictId + 100000, 1, ""}}), kWriter, 4},
      // Regression: a name resolution's text became a name unchecked.
      {"a new name with a separator", Request(m_epsilon, {{m_conflictId, 3, "a/b"}}), kWriter, 3},
      {"a new name climbing up", Request(m_epsilon, {{m_conflictId, 3, ".."}}), kWriter, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CTestReply reply = Send(c.payload, c.user);
    EXPECT_EQ(reply.Int32At(0), c.result);
    EXPECT_EQ(reply.Int32At(4), 0);
    // A refusal lists no items but still has the size of a reply with one: 8 + 16 = 24.
    EXPECT_EQ(reply.payload.size(), 24u);
  }
  const std::vector<uint8_t> good = Request(m_epsilon, {{m_conflictId, 3, "renamed.txt"}});
  // Cut anywhere before the last text's terminator.
  for (size_t cut = 0; cut + 11 < good.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    EXPECT_EQ(Send(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut))).Int32At(0),
              1);
  }
  // Checked once after all the refusals, because the check stops the server.
  ExpectNothingApplied();
}

TEST_F(DataServerHierarchyMergeTest, AResolvedMergeIsCarriedOutAndListsTheAddedFilePairs) {
  const CTestReply reply = Send(Request(m_epsilon, {{m_conflictId, CCoreDBHierarchyMergeManager::kTakeText,
                                                     "clash from epsilon.txt"}}));
  ASSERT_EQ(reply.Int32At(0), 0);
  const int32_t items = reply.Int32At(4);
  // Each item takes 16 bytes after an 8-byte head, with room for one even when there is none: 0
  // and 1 items both give 24 bytes, 2 give 40.
  EXPECT_EQ(reply.payload.size(), items == 0 ? 24u : static_cast<size_t>(8 + 16 * items));
  ASSERT_EQ(m_server.Stop(), 0);
  CCoreDBDataManager database;
  ASSERT_TRUE(database.OpenDatabase(CCoreString(m_folder.c_str())));
  for (int32_t i = 0; i < items; ++i) {
    // An item is a pair of ids, and the second must be a file in Epsilon. For the first item it is
    // at offset 16, for the next at 32.
    EXPECT_EQ(database.GetFileParentId(reply.Int64At(8 + 16 * static_cast<size_t>(i) + 8)), m_epsilon);
  }
  database.CloseDatabase();
}

}  // namespace
