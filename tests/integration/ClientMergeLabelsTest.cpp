// The labels of a completed merge as the client reads them from the
// standard fixture's Zeta -> Epsilon merge through the three servers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/data/DataManager.h"
#include "client/data/LabelEntity.h"
#include "client/data/MergeDataEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreStringUtf8.h"
#include "integration/ClientSession.h"
#include "integration/TestServerSide.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"

namespace {

// The record of the merge of that description; null when none.
const CMergeDataEntity* MergeOf(const CProjectEntity& project, const std::string& description) {
  // The first record with this text wins. The pointer is borrowed from the record the project
  // holds, so it is good only while the project keeps that record.
  for (const auto& record : project.GetMergeRecords()) {
    if (CoreStringToUtf8(record->mergeText) == description) return record.get();
  }
  return nullptr;
}

std::string NameOf(const CLabelEntity* label) { return label != nullptr ? CoreStringToUtf8(label->name) : "<none>"; }

TEST(ClientMergeLabelsTest, SourceTargetAndStartLabelsOfTheFixturesMerge) {
  CTestServerSide side;
  ASSERT_TRUE(side.IsReady()) << side.GetProblem();
  ASSERT_NE(side.AddUser("alice", "Alice Smith", "alice password"), -1);
  ASSERT_NE(side.AddDatabase("Fixture", ETestDatabase::kStandardFixture), -1) << side.GetProblem();
  if (CTestServerSide::GetProgramPath(ETestServer::kConnectionPoint) == nullptr) {
    GTEST_SKIP() << "QVCPServer is not built";
  }
  ASSERT_TRUE(side.Start()) << side.GetProblem();
  CTemporaryFolder userFolder{"labels-user"};
  // Set before the client logs in and restored at the end of the test, so the run keeps to its own
  // user data folder.
  CScopedEnvironment userData{"QV_USER_DATA_DIR", userFolder.GetPath().c_str()};
  CTemporaryFolder cache{"labels-cache"};
  {
    // The block ends the client's life before the servers are stopped below. The entity pointers
    // found inside belong to this client and end with it.
    std::unique_ptr<CDataManager> alice = LogInClient(side.GetClientPort(), "alice", "alice password", cache.GetPath());
    ASSERT_NE(alice, nullptr);
    CProjectEntity* zeta = alice->FindProjectByPath(CCoreString("\\Zeta"));
    CProjectEntity* epsilon = alice->FindProjectByPath(CCoreString("\\Epsilon"));
    ASSERT_NE(zeta, nullptr);
    ASSERT_NE(epsilon, nullptr);
    (void)zeta->EnsureLoaded();
    (void)epsilon->EnsureLoaded();
    const CMergeDataEntity* sourceRecord = MergeOf(*zeta, "Zeta merged back into Epsilon");
    const CMergeDataEntity* targetRecord = MergeOf(*epsilon, "Zeta merged back into Epsilon");
    ASSERT_NE(sourceRecord, nullptr);
    ASSERT_NE(targetRecord, nullptr);
    const CMergeDataEntity& source = *sourceRecord;
    const CMergeDataEntity& target = *targetRecord;
    // Each project has its own record of the one merge: side 0 in the source project, side 1 in
    // the target.
    EXPECT_EQ(source.side, 0);
    EXPECT_EQ(target.side, 1);
    // Both records must name the same pair of labels, whichever project they are read from. The
    // trace tells by its side number which record failed.
    for (const CMergeDataEntity* record : {&source, &target}) {
      SCOPED_TRACE(record->side);
      EXPECT_EQ(NameOf(record->GetSourceLabel(nullptr)), "Zeta merge");
      EXPECT_EQ(NameOf(record->GetTargetLabel(nullptr)), "Zeta merged");
    }
    EXPECT_EQ(NameOf(target.GetStartLabel()), "Epsilon with Zeta");
  }
  EXPECT_TRUE(side.Stop());
}

}  // namespace
