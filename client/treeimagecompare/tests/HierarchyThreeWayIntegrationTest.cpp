// The three-way project rows of a branch against its base on the three
// servers: a file changed on both sides, one changed only on the branch and
// one added on the base each stand on one line in all three panes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/data/CreateBranchParameters.h"
#include "client/data/DataManager.h"
#include "client/data/FileEntity.h"
#include "client/data/LabelEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/engines/HierarchyComparisonResultsConflict.h"
#include "client/treeimagecompare/HierarchyThreeWayDisplayManager.h"
#include "client/treeimagecompare/HierarchyViewStatistics.h"
#include "foundation/CoreStringUtf8.h"
#include "foundation/CoreTime.h"
#include "integration/ClientFiles.h"
#include "integration/ClientSession.h"
#include "integration/TestServerSide.h"
#include "platform/Clock.h"
#include "support/TemporaryFolder.h"

namespace {

using Row = CHierarchyDisplayEntry;
using Rows = std::vector<std::unique_ptr<Row>>;

std::string Str(const CCoreString& text) { return CoreStringToUtf8(text); }
Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string Numbered(const std::string& name, int32_t lines) {
  std::string text;
  for (int32_t i = 0; i < lines; ++i) text += name + " line " + std::to_string(i) + "\n";
  return text;
}

Row* Named(const Rows& rows, const std::string& name) {
  for (const auto& row : rows) {
    if (Str(row->m_name) == name) return row.get();
    if (Row* found = Named(row->m_children, name); found != nullptr) return found;
  }
  return nullptr;
}

class HierarchyThreeWayIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformSetClock(nullptr);
    ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
    ASSERT_NE(m_side.AddUser("alice", "Alice Smith", "alice password"), -1);
    ASSERT_NE(m_side.AddDatabase("Default", ETestDatabase::kEmpty), -1);
    if (CTestServerSide::GetProgramPath(ETestServer::kConnectionPoint) == nullptr) {
      GTEST_SKIP() << "QVCPServer is not built";
    }
    ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
    m_client = LogInClient(m_side.GetClientPort(), "alice", "alice password", m_cache.GetPath());
    ASSERT_NE(m_client, nullptr);
    int32_t result = -1;
    m_main = m_client->CreateRootProject(Text("Main"), GetCurrentUtcFileTime(), Text(""), &result);
    ASSERT_NE(m_main, nullptr);
    ASSERT_TRUE(m_main->SetAndStoreWorkingFolder(m_mainFolder.GetPathString()));
  }
  void TearDown() override {
    m_rows.reset();
    if (m_client) m_client->Disconnect();
    m_client.reset();
    if (m_side.IsRunning(ETestServer::kData)) {
      EXPECT_TRUE(m_side.Stop());
    }
  }

  CFileEntity* Add(CProjectEntity* project, const std::string& name, const std::string& text) {
    const std::string folder = Str(project->effectiveWorkingFolder);
    if (folder.empty() || !WriteAll(folder + name, Of(text))) return nullptr;
    int32_t result = -1;
    CFileEntity* file = project->AddFile(Text(name), Text(folder + name), Text("first"), &result);
    EXPECT_EQ(result, 0) << name;
    return file;
  }
  static bool Change(CFileEntity* file, const std::string& text) {
    if (file->CheckOut(true, false) != 0) return false;
    if (!WriteAll(Str(file->GetWorkingFilePath()), Of(text))) return false;
    return file->CheckIn(Text("changed"), false);
  }
  CProjectEntity* Branch() {
    int32_t result = -1;
    CCreateBranchParameters parameters;
    parameters.sourceProject = m_main;
    parameters.branchLabel = m_main->CreateLabel(Text("R1"), Text(""), 0, false, 0, 0, 0, 0, &result);
    parameters.name = "Main 1.x";
    parameters.labelName = "Branched 1.x";
    if (parameters.branchLabel == nullptr || m_client->CreateMaintenanceBranch(&parameters) != 0) return nullptr;
    CProjectEntity* branch = m_client->FindProjectById(parameters.newProjectId);
    if (branch == nullptr || !branch->SetAndStoreWorkingFolder(m_branchFolder.GetPathString())) return nullptr;
    return branch;
  }
  // The three-way rows of branch against Main, its base, as the compare to
  // base window asks for them.
  int32_t BuildRows(CProjectEntity* branch) {
    m_rows = std::make_unique<CHierarchyThreeWayDisplayManager>();
    m_rows->SetDataManager(m_client.get());
    m_rows->m_merge.m_branchBaseProject = m_main->GetEntityId();
    m_rows->m_merge.m_sourceProject = branch->GetEntityId();
    m_rows->m_merge.m_targetProject = m_main->GetEntityId();
    m_rows->m_merge.m_sourceTime = GetCurrentUtcFileTime();
    return m_rows->Build();
  }
  Row* Source(const std::string& name) { return Named(m_rows->m_sourceRows.GetSecondRoots(), name); }
  Row* Base(const std::string& name) { return Named(m_rows->m_sourceRows.GetFirstRoots(), name); }
  Row* Target(const std::string& name) { return Named(m_rows->m_targetRows.GetSecondRoots(), name); }

  CTestServerSide m_side;
  CTemporaryFolder m_cache{"three-way-cache"};
  CTemporaryFolder m_mainFolder{"three-way-main"};
  CTemporaryFolder m_branchFolder{"three-way-branch"};
  std::unique_ptr<CDataManager> m_client;
  CProjectEntity* m_main = nullptr;
  std::unique_ptr<CHierarchyThreeWayDisplayManager> m_rows;
};

TEST_F(HierarchyThreeWayIntegrationTest, EveryEntityStandsOnOneLineInAllThreePanes) {
  for (int32_t i = 0; i < 10; ++i) {
    const std::string name = "file" + std::to_string(i) + ".txt";
    ASSERT_NE(Add(m_main, name, Numbered(name, 6)), nullptr) << name;
  }
  CProjectEntity* branch = Branch();
  ASSERT_NE(branch, nullptr);
  ASSERT_EQ(branch->GetLatestVersion(nullptr, false), CProjectEntity::kGetWritten);
  CFileEntity* bothOnBranch = branch->FindFileByName(Text("file0.txt"), true);
  CFileEntity* onlyOnBranch = branch->FindFileByName(Text("file1.txt"), true);
  CFileEntity* bothOnMain = m_main->FindFileByName(Text("file0.txt"), true);
  ASSERT_NE(bothOnBranch, nullptr);
  ASSERT_NE(onlyOnBranch, nullptr);
  ASSERT_NE(bothOnMain, nullptr);
  ASSERT_TRUE(Change(bothOnBranch, "file0.txt line 0\nBRANCH\nfile0.txt line 2\nfile0.txt line 3\n"));
  ASSERT_TRUE(Change(onlyOnBranch, Numbered("file1.txt", 6) + "more\n"));
  ASSERT_TRUE(Change(bothOnMain, "file0.txt line 0\nMAIN\nfile0.txt line 2\nfile0.txt line 3\n"));
  ASSERT_NE(Add(m_main, "added.txt", "new\n"), nullptr);

  ASSERT_EQ(BuildRows(branch), CHierarchyThreeWayDisplayManager::kBuilt);
  // The base pane's root carries the base project's name.
  ASSERT_FALSE(m_rows->m_sourceRows.GetFirstRoots().empty());
  EXPECT_EQ(Str(m_rows->m_sourceRows.GetFirstRoots().front()->m_name), "Main");

  struct Expected {
    const char* name;
    int32_t source;
    int32_t target;
  };
  const Expected cases[] = {
      {"file0.txt", Row::RowChanged, Row::RowChanged},
      {"file1.txt", Row::RowChanged, Row::RowAbsent},
      {"added.txt", Row::RowAbsent, Row::RowAdded},
  };
  for (const Expected& expected : cases) {
    SCOPED_TRACE(expected.name);
    Row* source = Source(expected.name);
    Row* base = Base(expected.name);
    Row* target = Target(expected.name);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(base, nullptr);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(source->m_rowKind, expected.source);
    EXPECT_EQ(target->m_rowKind, expected.target);
    EXPECT_NE(base->m_rowNumber, -1);
    EXPECT_EQ(source->m_rowNumber, base->m_rowNumber);
    EXPECT_EQ(target->m_rowNumber, base->m_rowNumber);
    EXPECT_EQ(m_rows->FindSourceRow(base->m_entityId), source);
    EXPECT_EQ(m_rows->FindTargetRow(base->m_entityId), target);
  }
  EXPECT_EQ(Base("added.txt")->m_isOriginal, 0);
  EXPECT_EQ(Base("added.txt")->m_rowKind, Row::RowAbsent);
  EXPECT_EQ(Source("added.txt")->m_isOriginal, 0);
  EXPECT_TRUE(m_rows->IsChangedOnBothSides(Base("file0.txt")));
  EXPECT_TRUE(m_rows->IsChangedOnOneSide(Base("file1.txt")));
  EXPECT_EQ(Target("file2.txt"), nullptr);
}

}  // namespace
