// The change-set requests of the client data layer through the three
// servers as child processes: categories, a change set that records a
// check-in while it is selected, its activities, a move, associations and
// a deletion; the local tree follows every success and stays as it was
// after a refusal.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/data/ChangeSet.h"
#include "client/data/ChangeSetActivity.h"
#include "client/data/ChangeSetCategory.h"
#include "client/data/DataManager.h"
#include "client/data/VersionContentCodec.h"
#include "integration/DatabaseListWait.h"
#include "integration/TestServerSide.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The activity of kind for fileId anywhere below list; null when none.
const CChangeSetActivity* FindActivity(const std::vector<std::unique_ptr<CChangeSetActivity>>& list, int32_t kind,
                                       int64_t fileId) {
  std::vector<const CChangeSetActivity*> pending;
  for (const auto& activity : list) pending.push_back(activity.get());
  while (!pending.empty()) {
    const CChangeSetActivity* at = pending.back();
    pending.pop_back();
    if (at->kind == kind && at->fileId == fileId) return at;
    for (const auto& child : at->children) pending.push_back(child.get());
  }
  return nullptr;
}

class ClientChangeSetEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
    ASSERT_NE(m_side.AddUser("alice", "Alice Smith", "password"), -1);
    ASSERT_NE(m_side.AddDatabase("Default", ETestDatabase::kEmpty), -1);
    if (CTestServerSide::GetProgramPath(ETestServer::kConnectionPoint) == nullptr) {
      GTEST_SKIP() << "QVCPServer is not built";
    }
    ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
    ASSERT_TRUE(m_watch.Start(m_side));
    ASSERT_TRUE(m_client.SetServerAddress("127.0.0.1"));
    ASSERT_TRUE(m_client.SetServerPort(m_side.GetClientPort()));
    ASSERT_TRUE(m_client.Connect());
    ASSERT_EQ(m_client.LogIn("alice", "password"), 0);
    std::vector<int64_t> databases;
    ASSERT_TRUE(WaitForListedDatabases(Server(), m_watch, 1, &databases));
    ASSERT_TRUE(WaitForDatabaseAccess(Server(), databases[0]));
    m_database = databases[0];
  }
  void TearDown() override {
    m_client.Disconnect();
    if (m_side.IsRunning(ETestServer::kData)) {
      EXPECT_TRUE(m_side.Stop());
    }
  }
  CClientDataServerInterface& Server() { return m_client.GetServerInterface(); }

  // Creates a project with one file.
  void AddAFile(CProjectEntity* project, CFileEntity* file) {
    project->name = "Main";
    ASSERT_EQ(Server().CreateProjectUnderParent(m_database, project), 0);
    file->project = project;
    file->name = "a.txt";
    ASSERT_EQ(Server().AddFile(m_database, file), 0);
  }
  // Checks text in as the file's next version.
  void CheckIn(CFileEntity* file, const std::string& text, CFileVersionEntity* version) {
    CVersionContentCodec codec;
    CVersionContentCodec::SEncoded encoded;
    ASSERT_TRUE(codec.Encode(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int64_t>(text.size()), &encoded));
    version->file = file;
    version->comment = "Checked in";
    version->crc = encoded.crc;
    version->plainSize = encoded.plainSize;
    version->storedSize = static_cast<int32_t>(encoded.stored.size());
    version->contentKind = encoded.contentKind;
    ASSERT_EQ(Server().CheckInFile(m_database, version, encoded.stored.data(),
                                   static_cast<int64_t>(encoded.stored.size())),
              0);
  }

  CTestServerSide m_side;
  CTestSystemChangeWatch m_watch;
  CTemporaryFolder m_userFolder{"client-user"};
  CScopedEnvironment m_userData{"QV_USER_DATA_DIR", m_userFolder.GetPath().c_str()};
  CDataManager m_client;
  int64_t m_database = -1;
};

TEST_F(ClientChangeSetEndToEndTest, ACategoryTreeAndAChangeSetFollowEveryAnswerOfTheServer) {
  CChangeSetCategoryMap categories;
  auto owned = std::make_unique<CChangeSetCategory>();
  CChangeSetCategory* top = owned.get();
  top->name = "Releases";
  ASSERT_EQ(Server().AddChangeSetCategory(m_database, top), 0);
  ASSERT_NE(top->GetEntityId(), -1);
  ASSERT_TRUE(categories.Add(std::move(owned)));
  owned = std::make_unique<CChangeSetCategory>();
  CChangeSetCategory* sub = owned.get();
  sub->name = "2.0";
  ASSERT_TRUE(top->AddSubcategory(sub));
  ASSERT_EQ(Server().AddChangeSetCategory(m_database, sub), 0);
  ASSERT_TRUE(categories.Add(std::move(owned)));

  // Change sets live only in categories without subcategories.
  CChangeSet refused;
  refused.name = "Refused";
  EXPECT_EQ(Server().AddChangeSet(m_database, top, &refused), 2);
  EXPECT_EQ(refused.GetEntityId(), -1);

  auto first = std::make_unique<CChangeSet>();
  first->name = "Fix";
  ASSERT_EQ(Server().AddChangeSet(m_database, sub, first.get()), 0);
  CChangeSet* fix = first.get();
  ASSERT_TRUE(sub->AddChangeSet(std::move(first)));
  auto second = std::make_unique<CChangeSet>();
  second->name = "Follow-up";
  ASSERT_EQ(Server().AddChangeSet(m_database, sub, second.get()), 0);
  CChangeSet* followUp = second.get();
  ASSERT_TRUE(sub->AddChangeSet(std::move(second)));

  // The server's own view of the tree.
  CChangeSetCategoryMap listed;
  ASSERT_NE(Server().ListChangeSetCategories(m_database, &listed), 0);
  CChangeSetCategory* listedSub = listed.Find(sub->GetEntityId());
  ASSERT_NE(listedSub, nullptr);
  EXPECT_EQ(listedSub->GetPath(), CCoreString("Releases|||2.0"));
  EXPECT_NE(Server().ListChangeSets(m_database, listedSub), 0);
  EXPECT_EQ(listedSub->changeSets.size(), 2u);

  // A check-in while the change set is selected is recorded in it. The
  // project's creation opens an activity that holds what follows; a file's
  // first version is part of its add, so only the second is a check-in.
  ASSERT_EQ(Server().SelectChangeSet(m_database, fix), 1);
  CProjectEntity project;
  CFileEntity file;
  ASSERT_NO_FATAL_FAILURE(AddAFile(&project, &file));
  CFileVersionEntity firstVersion;
  ASSERT_NO_FATAL_FAILURE(CheckIn(&file, "one line\n", &firstVersion));
  CFileVersionEntity secondVersion;
  ASSERT_NO_FATAL_FAILURE(CheckIn(&file, "one line\ntwo lines\n", &secondVersion));
  Server().FinishChangeSetActivity(m_database);
  EXPECT_EQ(Server().UnselectChangeSet(m_database), 1);
  ASSERT_NE(Server().ListChangeSetActivities(m_database, fix), 0);
  // Each record carries the item it is about, then what holds that item.
  const CChangeSetActivity* checkIn = FindActivity(fix->activities, kActivityCheckInFile, file.GetEntityId());
  ASSERT_NE(checkIn, nullptr) << [&] {
    std::string listedKinds;
    for (const auto& activity : fix->activities) {
      listedKinds += " (" + std::to_string(activity->kind) + ", " + std::to_string(activity->fileId) + ", " +
                     std::to_string(activity->children.size()) + " below)";
      for (const auto& child : activity->children) {
        listedKinds += " [" + std::to_string(child->kind) + ", " + std::to_string(child->fileId) + ", " +
                       std::to_string(child->children.size()) + " below]";
      }
    }
    return "activities:" + listedKinds + "; file " + std::to_string(file.GetEntityId());
  }();
  EXPECT_EQ(checkIn->projectId, secondVersion.GetEntityId());
  EXPECT_EQ(checkIn->path, CCoreString("Main/a.txt"));
  const CChangeSetActivity* added = FindActivity(fix->activities, kActivityAddFile, project.GetEntityId());
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->projectId, file.GetEntityId());
  ASSERT_EQ(fix->activities.size(), 1u);
  const CChangeSetActivity& created = *fix->activities.front();
  EXPECT_EQ(created.kind, kActivityAddProject);
  EXPECT_EQ(created.projectId, project.GetEntityId());
  EXPECT_EQ(created.CountAddedFiles(), 1);
  EXPECT_EQ(created.CountCheckedInFiles(), 1);
  EXPECT_EQ(checkIn->ownerActivity, &created);
  EXPECT_EQ(checkIn->GetChangeSet(), fix);

  // A move to the change set it is in is refused and changes nothing; a
  // move to the other one takes the top-level activity along.
  CChangeSetActivity* moving = fix->activities.front().get();
  EXPECT_EQ(Server().MoveChangeSetActivity(m_database, moving, fix), 1);
  EXPECT_EQ(moving->ownerChangeSet, fix);
  ASSERT_EQ(Server().MoveChangeSetActivity(m_database, moving, followUp), 0);
  EXPECT_EQ(moving->ownerChangeSet, followUp);
  CChangeSet reread;
  reread.SetEntityId(followUp->GetEntityId());
  ASSERT_NE(Server().ListChangeSetActivities(m_database, &reread), 0);
  EXPECT_EQ(reread.activities.size(), followUp->activities.size());

  ASSERT_EQ(Server().AddChangeSetAssociation(m_database, fix->GetEntityId(), followUp->GetEntityId()), 1);
  std::vector<int64_t> associated;
  ASSERT_NE(Server().ListChangeSetAssociations(m_database, followUp->GetEntityId(), &associated), 0);
  EXPECT_EQ(associated, std::vector<int64_t>{fix->GetEntityId()});

  ASSERT_TRUE(Server().DeleteChangeSet(m_database, fix));
  ASSERT_EQ(sub->changeSets.size(), 1u);
  EXPECT_EQ(sub->changeSets[0].get(), followUp);
  EXPECT_EQ(Server().ListChangeSetAssociations(m_database, followUp->GetEntityId(), &associated), 0);

  // A category move the server refuses (its parent is gone) leaves the tree.
  CChangeSetCategory ghost;
  ghost.SetEntityId(987654);
  EXPECT_EQ(Server().MoveChangeSetCategory(m_database, sub, &ghost), 2);
  EXPECT_EQ(sub->parent, top);
  ASSERT_EQ(Server().MoveChangeSetCategory(m_database, sub, nullptr), 0);
  EXPECT_EQ(sub->parent, nullptr);
  EXPECT_TRUE(top->subcategories.empty());
}

}  // namespace
