// The client data layer's project tree through the three servers as child
// processes: a program builds a tree of three levels with labels, renames,
// moves and deletes projects and deletes a label; after each step its
// cache shows what a fresh log-in shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/data/DataManager.h"
#include "client/data/DatabaseInterface.h"
#include "foundation/CoreTime.h"
#include "integration/ClientSession.h"
#include "integration/TestServerSide.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"

namespace {

std::string Narrow(const CCoreString& text) {
  CCoreString copy = text;
  return copy.GetBuffer();
}

// Every project below root, root included, loaded on the way.
void CollectTree(CProjectEntity* root, std::vector<CProjectEntity*>* out) {
  std::vector<CProjectEntity*> pending{root};
  while (!pending.empty()) {
    CProjectEntity* project = pending.back();
    pending.pop_back();
    project->EnsureLoaded();
    out->push_back(project);
    for (const auto& child : project->GetSubprojects()) pending.push_back(child.get());
  }
}

// One line per project: its path, whether deleted, its labels. The data
// server lists every visible project, so a project may also stand among
// the roots; only the roots that are nobody's child count as roots here.
std::vector<std::string> Describe(CDataManager& client) {
  std::vector<CProjectEntity*> all;
  std::set<int64_t> children;
  std::vector<CProjectEntity*> roots;
  for (CProjectEntity* root = client.GetFirstRootProject(); root != nullptr; root = client.GetNextRootProject()) {
    roots.push_back(root);
  }
  for (CProjectEntity* root : roots) {
    std::vector<CProjectEntity*> tree;
    CollectTree(root, &tree);
    for (CProjectEntity* project : tree) {
      if (project != root) children.insert(project->GetEntityId());
    }
  }
  std::vector<std::string> lines;
  for (CProjectEntity* root : roots) {
    if (children.count(root->GetEntityId()) != 0) continue;
    std::vector<CProjectEntity*> tree;
    CollectTree(root, &tree);
    for (CProjectEntity* project : tree) {
      std::string line = Narrow(project->GetFullPath());
      if (project->deleted != 0) line += " [deleted]";
      std::vector<std::string> labels;
      for (const auto& label : project->GetLabelEntities()) labels.push_back(Narrow(label->name));
      std::sort(labels.begin(), labels.end());
      for (const std::string& label : labels) line += " #" + label;
      lines.push_back(line);
    }
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

class ClientRepositoryEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
    ASSERT_NE(m_side.AddUser("alice", "Alice Smith", "pw"), -1);
    ASSERT_NE(m_side.AddUser("bob", "Bob Jones", "pw"), -1);
    ASSERT_NE(m_side.AddDatabase("Default", ETestDatabase::kEmpty), -1);
    if (CTestServerSide::GetProgramPath(ETestServer::kConnectionPoint) == nullptr) {
      GTEST_SKIP() << "QVCPServer is not built";
    }
    ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
  }
  void TearDown() override {
    if (m_side.IsRunning(ETestServer::kData)) {
      EXPECT_TRUE(m_side.Stop());
    }
  }

  std::unique_ptr<CDataManager> LogIn(const char* user = "alice") {
    std::unique_ptr<CDataManager> client =
        LogInClient(m_side.GetClientPort(), user, "pw", m_userFolder.GetPath() + "/cache-" + user);
    EXPECT_NE(client, nullptr);
    if (client == nullptr) return std::make_unique<CDataManager>();
    client->SetDatabaseInterface(client->FindDatabaseByName("DEFAULT"));
    return client;
  }

  // What a fresh log-in shows (another user's: a second log-in of alice
  // would end her first session).
  std::vector<std::string> Fresh() {
    std::unique_ptr<CDataManager> fresh = LogIn("bob");
    std::vector<std::string> lines = Describe(*fresh);
    fresh->Disconnect();
    return lines;
  }

  CTestServerSide m_side;
  CTemporaryFolder m_userFolder{"client-user"};
  CScopedEnvironment m_userData{"QV_USER_DATA_DIR", m_userFolder.GetPath().c_str()};
};

TEST_F(ClientRepositoryEndToEndTest, TheCacheFollowsEveryChangeOfTheTree) {
  std::unique_ptr<CDataManager> alice = LogIn();
  ASSERT_NE(alice->GetDatabaseInterface(), nullptr);
  EXPECT_TRUE(alice->GetDatabaseInterface()->IsOnline());
  const int64_t database = alice->GetDatabaseId();
  int32_t result = -1;

  // A tree of three levels with labels.
  CProjectEntity* top = alice->CreateRootProject("Top", GetCurrentUtcFileTime(), "the top", &result);
  ASSERT_NE(top, nullptr);
  ASSERT_EQ(result, 0);
  CProjectEntity* mid = top->CreateSubproject("Mid", "", GetCurrentUtcFileTime(), &result);
  ASSERT_NE(mid, nullptr) << result;
  CProjectEntity* other = top->CreateSubproject("Other", "", GetCurrentUtcFileTime(), &result);
  ASSERT_NE(other, nullptr) << result;
  CProjectEntity* leaf = mid->CreateSubproject("Leaf", "", GetCurrentUtcFileTime(), &result);
  ASSERT_NE(leaf, nullptr) << result;
  ASSERT_NE(top->CreateLabel("Start", "the start", 0, 0), nullptr);
  CLabelEntity* leafLabel = leaf->CreateLabel("LeafMark", "", 0, 0);
  ASSERT_NE(leafLabel, nullptr);
  const std::vector<std::string> built = {"Top #Start", "Top\\Mid", "Top\\Mid\\Leaf #LeafMark", "Top\\Other"};
  EXPECT_EQ(Describe(*alice), built);
  EXPECT_EQ(Fresh(), built);
  EXPECT_EQ(alice->FindProjectByPath("\\top\\mid\\leaf"), leaf);

  // A rename: the old name stays at an earlier resolution time.
  const QVFileTime beforeRename = GetCurrentUtcFileTime();
  ASSERT_EQ(alice->RenameProject(mid, "Middle"), 0);
  EXPECT_TRUE(mid->name == "Middle");
  EXPECT_EQ(Narrow(mid->GetNameAtTime(beforeRename)), "Mid");
  EXPECT_EQ(Narrow(mid->GetResolvedName()), "Middle");
  const std::vector<std::string> renamed = {"Top #Start", "Top\\Middle", "Top\\Middle\\Leaf #LeafMark",
                                            "Top\\Other"};
  EXPECT_EQ(Describe(*alice), renamed);
  EXPECT_EQ(Fresh(), renamed);

  // A refused move (a namesake at the target) keeps the folder records.
  CProjectEntity* namesake = top->CreateSubproject("Leaf", "", GetCurrentUtcFileTime(), &result);
  ASSERT_NE(namesake, nullptr) << result;
  ASSERT_TRUE(alice->SetWorkingFolder(database, leaf->GetEntityId(), "/work/leaf/"));
  EXPECT_NE(alice->MoveProject(leaf, top, nullptr), 0);
  EXPECT_TRUE(alice->GetWorkingFolderOfProject(database, leaf->GetEntityId()) == "/work/leaf/");
  ASSERT_EQ(top->DeleteSubproject(namesake), 0);
  EXPECT_EQ(Describe(*alice), renamed);
  EXPECT_EQ(Fresh(), renamed);

  // A move under the top.
  const int64_t leafId = leaf->GetEntityId();
  int64_t movedId = -1;
  ASSERT_EQ(alice->MoveProject(leaf, top, &movedId), 0);
  EXPECT_TRUE(alice->GetWorkingFolderOfProject(database, leafId).IsEmpty());
  const std::vector<std::string> moved = {"Top #Start", "Top\\Leaf #LeafMark", "Top\\Middle", "Top\\Other"};
  EXPECT_EQ(Describe(*alice), moved);
  EXPECT_EQ(Fresh(), moved);

  // A deleted label and a deleted project.
  CProjectEntity* movedLeaf = top->FindSubprojectByName("Leaf");
  ASSERT_NE(movedLeaf, nullptr);
  CLabelEntity* mark = movedLeaf->FindLabelByName("LeafMark");
  ASSERT_NE(mark, nullptr);
  ASSERT_TRUE(movedLeaf->DeleteLabel(mark->GetEntityId(), true));
  const int32_t deleted = top->DeleteSubproject(top->FindSubprojectByName("Other"));
  ASSERT_TRUE(deleted == 0 || deleted == 1) << deleted;
  std::vector<std::string> after = {"Top #Start", "Top\\Leaf", "Top\\Middle"};
  if (deleted == 1) after.push_back("Top\\Other [deleted]");
  std::sort(after.begin(), after.end());
  EXPECT_EQ(Describe(*alice), after);
  EXPECT_EQ(Fresh(), after);

  // The root goes too; the folder records of its tree with it.
  ASSERT_TRUE(alice->SetWorkingFolder(database, top->GetEntityId(), "/work/top/"));
  const int64_t topId = top->GetEntityId();
  const int32_t rootDeleted = alice->DeleteProject(top);
  ASSERT_TRUE(rootDeleted == 0 || rootDeleted == 1) << rootDeleted;
  EXPECT_TRUE(alice->GetWorkingFolderOfProject(database, topId).IsEmpty());
  EXPECT_EQ(Describe(*alice), Fresh());
  alice->Disconnect();
}

}  // namespace
