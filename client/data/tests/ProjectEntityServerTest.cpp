// The project and file entity against a scripted connection point server:
// a load whose contents request fails, folders of names that the server
// sends, the labels of a file's history, and the tree-rename rights.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ClientPeerFixture.h"
#include "ProjectContentsBuilder.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/FileHistory.h"
#include "client/data/ProjectEntity.h"
#include "transport/TransactionTypes.h"

namespace client_test {
namespace {

using contents_test::CContentsBlock;
using contents_test::SubprojectElement;
using Kind = CClientDataProjectSubcomponentManager;

constexpr int64_t kRootId = 10;
constexpr QVFileTime kCreated = 133000000000000000ull;
// Ten million units make one second, so one unit is 100 nanoseconds.
constexpr QVFileTime kSecond = 10000000ull;

// The reply starts with the root's id, the same one that SetUp gives to the entity.
Bytes TotalsReply() {
  return CTestPayload().Int64(kRootId).Int32(1).Int32(2).Int32(0).Int32(0).Int32(0).Int64(0).Bytes();
}

Bytes ContentsReply(const Bytes& block) {
  // The block goes out behind its own size in bytes. The reader depends on that number, and the
  // test of the failed request breaks a load by announcing more than it sends.
  return Append(CTestPayload().Int32(static_cast<int32_t>(block.size())).Bytes(), block);
}

class ProjectEntityServerTest : public ClientPeerTest {
 protected:
  void SetUp() override {
    ClientPeerTest::SetUp();
    ConnectAndLogIn();
    m_database = std::make_unique<CDatabaseInterface>(m_client.get());
    m_database->SetDatabaseId(kDatabase);
    auto root = m_database->NewProjectEntity("Root", kCreated, "");
    root->SetEntityId(kRootId);
    // The plain pointer is taken before the move, because afterwards the database owns the entity
    // and the local pointer is empty. It stays valid until TearDown drops the database.
    m_root = root.get();
    ASSERT_TRUE(m_database->AddRootProject(std::move(root)));
    // The totals are scripted for every test here, so a test only has to script the replies it is
    // about.
    m_peer.Answer(ToWire(ETransactionType::kGetProjectTotals),
                  {ToWire(ETransactionType::kGetProjectTotalsReply), TotalsReply()});
  }
  void TearDown() override {
    // The database was built on a plain pointer to the client, so it goes first, before the base
    // class takes its own parts down.
    m_database.reset();
    ClientPeerTest::TearDown();
  }

  std::unique_ptr<CDatabaseInterface> m_database;
  CProjectEntity* m_root = nullptr;
};

// Regression: a failed contents request left the project looking empty.
TEST_F(ProjectEntityServerTest, AFailedContentsRequestMarksTheProjectLoadedAndFailed) {
  // The announced length reaches past the payload.
  m_peer.Answer(ToWire(ETransactionType::kGetProjectContents),
                {ToWire(ETransactionType::kGetProjectContentsReply), CTestPayload().Int32(100).Bytes()});
  EXPECT_FALSE(m_root->EnsureLoaded());
  // A failed load sets both flags. The loaded flag keeps the project from asking again, and the
  // second flag tells it apart from a project that is really empty.
  EXPECT_EQ(m_root->loaded, 1);
  EXPECT_EQ(m_root->contentsLoadFailed, 1);
  EXPECT_FALSE(m_root->EnsureLoaded());
  // The second EnsureLoaded answered from the flags: there is still one request of each type.
  EXPECT_EQ(m_peer.GetRequests(ToWire(ETransactionType::kGetProjectContents)).size(), 1u);
  EXPECT_EQ(m_peer.GetRequests(ToWire(ETransactionType::kGetProjectTotals)).size(), 1u);

  // Unloading clears the failure, and only then does EnsureLoaded ask the server again. The new
  // script below replaces the broken reply.
  m_root->Unload();
  EXPECT_EQ(m_root->contentsLoadFailed, 0);
  m_peer.Answer(ToWire(ETransactionType::kGetProjectContents),
                {ToWire(ETransactionType::kGetProjectContentsReply),
                 ContentsReply(CContentsBlock().Add(Kind::kSubprojects, SubprojectElement(11, "A")).Build())});
  // A hidden project hides what it loads; the current database is put back.
  m_root->hidden = 1;
  ASSERT_EQ(m_client->GetDatabaseInterface(), nullptr);
  EXPECT_TRUE(m_root->EnsureLoaded());
  EXPECT_EQ(m_client->GetDatabaseInterface(), nullptr);
  EXPECT_EQ(m_root->contentsLoadFailed, 0);
  ASSERT_EQ(m_root->GetSubprojects().size(), 1u);
  EXPECT_EQ(m_root->GetSubprojects().front()->hidden, 1);
}

TEST_F(ProjectEntityServerTest, NamesThatCannotBeFoldersGiveNoFolderThereOrBelow) {
  // The folder is recorded with the client before anything is loaded. The load picks it up for the
  // root, with a slash added at the end.
  ASSERT_TRUE(m_client->SetProjectWorkingFolder(m_root, "/w"));
  m_peer.AnswerBy(116, [](const CScriptedRequest& request) -> std::optional<CScriptedAnswer> {
    // The answer depends on the project asked for, whose id opens the request. That way one script
    // serves the root and each of its children.
    const int64_t id = request.frame.Int64At(0);
    CContentsBlock block;
    if (id == kRootId) {
      block.Add(Kind::kSubprojects, SubprojectElement(11, ".."))
          .Add(Kind::kSubprojects, SubprojectElement(12, "a/b"))
          .Add(Kind::kSubprojects, SubprojectElement(13, "ok"));
    } else if (id < 100) {
      // Project 11 gets a child with id 110, and 12 and 13 get 120 and 130. Ids from 100 up
      // receive an empty block, so the tree ends there.
      block.Add(Kind::kSubprojects, SubprojectElement(id * 10, "deep"));
    }
    return CScriptedAnswer{117, ContentsReply(block.Build())};
  });
  ASSERT_TRUE(m_root->EnsureLoaded());
  EXPECT_EQ(m_root->effectiveWorkingFolder, CCoreString("/w/"));
  ASSERT_EQ(m_root->GetSubprojects().size(), 3u);
  for (const auto& child : m_root->GetSubprojects()) {
    ASSERT_TRUE(child->EnsureLoaded());
    ASSERT_EQ(child->GetSubprojects().size(), 1u);
  }
  struct Case {
    int64_t id;
    const char* folder;
    const char* below;
  };
  // "deep" would be a fine folder name. Below 11 and 12 it has no folder only because its parent
  // has none, while below 13 it extends "/w/ok/".
  const Case cases[] = {{11, "", ""}, {12, "", ""}, {13, "/w/ok/", "/w/ok/deep/"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    CProjectEntity* child = m_root->FindSubprojectById(c.id, false);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->effectiveWorkingFolder, CCoreString(c.folder));
    EXPECT_EQ(child->GetSubprojects().front()->effectiveWorkingFolder, CCoreString(c.below));
  }
}

TEST_F(ProjectEntityServerTest, HistoryListsTheLabelsAfterTheFileThenItsVersionsOldestFirst) {
  // Marking the root as loaded by hand keeps it from requesting its contents, so the entities
  // added below are all it has.
  m_root->loaded = 1;
  // The root was created at 0 seconds and the file at 10. The labels lie at -1, 5 and 20 seconds,
  // so only the last one, id 502, belongs in the file's history.
  const QVFileTime times[] = {kCreated - kSecond, kCreated + 5 * kSecond, kCreated + 20 * kSecond};
  std::vector<int64_t> ids;
  for (int32_t i = 0; i < 3; ++i) {
    auto label = std::make_unique<CLabelEntity>();
    label->SetEntityId(500 + i);
    label->time = times[i];
    ASSERT_TRUE(m_root->AddLabelEntity(std::move(label)));
    ids.push_back(500 + i);
  }
  auto owned = std::make_unique<CFileEntity>();
  owned->SetEntityId(70);
  owned->name = "a.txt";
  owned->creationTime = kCreated + 10 * kSecond;
  CFileEntity* file = owned.get();
  ASSERT_TRUE(m_root->AddFileEntity(std::move(owned)));
  for (int32_t number = 1; number <= 2; ++number) {
    auto version = std::make_unique<CFileVersionEntity>();
    version->versionNumber = number;
    version->checkInTime = kCreated + static_cast<QVFileTime>(10 + number) * kSecond;
    ASSERT_TRUE(file->AddVersionEntity(std::move(version)));
  }
  CTestPayload list;
  // The reply is a count followed by the ids. It names all three labels, so leaving two of them
  // out is the work of the client.
  list.Int32(static_cast<int32_t>(ids.size()));
  for (int64_t id : ids) list.Int64(id);
  m_peer.Answer(ToWire(ETransactionType::kListLabels), {ToWire(ETransactionType::kListLabelsReply), list.Bytes()});

  CFileHistory history;
  ASSERT_TRUE(file->FillHistory(&history));
  // The label before the project's creation is not handed out, the one
  // before the file's is not the file's.
  ASSERT_EQ(history.GetCount(), 3);
  CFileHistoryElement* element = history.GetFirstElement();
  EXPECT_EQ(element->kind, kFileHistoryKindLabel);
  // Labels come first whatever their time: the one at 20 seconds stands before the versions of 11
  // and 12 seconds, which follow in ascending order.
  EXPECT_EQ(element->GetTime(), kCreated + 20 * kSecond);
  element = history.GetNextElement();
  EXPECT_EQ(element->kind, kFileHistoryKindVersion);
  EXPECT_EQ(element->GetTime(), kCreated + 11 * kSecond);
  element = history.GetNextElement();
  EXPECT_EQ(element->GetTime(), kCreated + 12 * kSecond);
  EXPECT_EQ(history.GetNextElement(), nullptr);
}

TEST_F(ProjectEntityServerTest, TreeRenameRightsAreTheServersAnswer) {
  m_peer.AnswerStatus(ToWire(ETransactionType::kCheckProjectTreeRenameRights), 0);
  EXPECT_EQ(m_root->CheckTreeRenameRights(), 0);
  m_peer.AnswerStatus(ToWire(ETransactionType::kCheckProjectTreeRenameRights), 1);
  EXPECT_EQ(m_root->CheckTreeRenameRights(), 1);
  m_peer.AnswerNothing(ToWire(ETransactionType::kCheckProjectTreeRenameRights));
  // No reply at all counts as a refusal, the same 1 that the server sends to refuse. The caller
  // cannot tell the two apart by the result.
  EXPECT_EQ(Stepped([&] { return m_root->CheckTreeRenameRights(); }), 1);
}

TEST_F(ProjectEntityServerTest, VersionContentComesOnceFromTheServerThenFromTheCacheUntilDropped) {
  // This number goes out with the request, ahead of the number of the content, as the checks on
  // the last request show: 4 at offset 0 and 3 at offset 4.
  m_root->contentStoreNumber = 4;
  const Bytes stored = {9, 8, 7, 6, 5};
  CTestPayload reply;
  reply.Byte(1).Byte(0).Int32(static_cast<int32_t>(stored.size()));
  for (uint8_t byte : stored) reply.Byte(byte);
  m_peer.Answer(ToWire(ETransactionType::kGetVersionContent),
                {ToWire(ETransactionType::kGetVersionContentReply), reply.Bytes()});
  for (const bool expectCached : {false, true}) {
    SCOPED_TRACE(expectCached);
    Bytes buffer(16, 0);
    int32_t length = 0;
    // The flag starts as the opposite of what is expected, so a call that left it untouched would
    // fail the check.
    bool fromCache = !expectCached;
    ASSERT_TRUE(m_root->FetchVersionContent(3, buffer.data(), &length, static_cast<int32_t>(buffer.size()),
                                            &fromCache));
    EXPECT_EQ(fromCache, expectCached);
    // The buffer has room for 16 bytes and the content has 5, so the returned length is what tells
    // the caller where the content ends.
    ASSERT_EQ(length, 5);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 5), stored);
  }
  // Two fetches have led to one request: the second was served from the cache.
  EXPECT_EQ(m_peer.GetRequests(ToWire(ETransactionType::kGetVersionContent)).size(), 1u);
  EXPECT_EQ(LastRequest(176).Int32At(0), 4);
  EXPECT_EQ(LastRequest(176).Int32At(4), 3);
  // The result tells whether there was something to drop, so the second call gives false. The
  // fetch after that has to go back to the server, which makes it the second request.
  EXPECT_TRUE(m_root->DropCachedVersionContent(3));
  EXPECT_FALSE(m_root->DropCachedVersionContent(3));
  Bytes buffer(16, 0);
  int32_t length = 0;
  bool fromCache = true;
  ASSERT_TRUE(m_root->FetchVersionContent(3, buffer.data(), &length, 16, &fromCache));
  EXPECT_FALSE(fromCache);
  EXPECT_EQ(m_peer.GetRequests(ToWire(ETransactionType::kGetVersionContent)).size(), 2u);
}

// Regression: a deletion the server refused unlinked and freed the label
// all the same, so it looked deleted until the next reload.
TEST_F(ProjectEntityServerTest, ALabelIsUnlinkedOnlyWhenTheServerDeletedIt) {
  for (const int64_t id : {int64_t{5}, int64_t{6}}) {
    auto label = std::make_unique<CLabelEntity>();
    label->SetEntityId(id);
    label->name = id == 5 ? "refused" : "deleted";
    label->project = m_root;
    ASSERT_TRUE(m_root->AddLabelEntity(std::move(label)));
  }
  // The server does not send -1 in this test, so each value checked below must have been written
  // by the call.
  int32_t result = -1;
  m_peer.Answer(ToWire(ETransactionType::kDeleteLabel),
                {ToWire(ETransactionType::kDeleteLabelReply), CTestPayload().Int32(1).Bytes()});
  // A status of 1 from the server makes the call fail. It is passed on in the result, and the
  // label stays findable.
  EXPECT_FALSE(m_root->DeleteLabel(5, false, &result));
  EXPECT_EQ(result, 1);
  EXPECT_NE(m_root->FindLabelById(5), nullptr);
  // From here on the server reports 0. Only with this answer does the label leave the project.
  m_peer.Answer(ToWire(ETransactionType::kDeleteLabel),
                {ToWire(ETransactionType::kDeleteLabelReply), CTestPayload().Int32(0).Bytes()});
  EXPECT_TRUE(m_root->DeleteLabel(6, false, &result));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(m_root->FindLabelById(6), nullptr);
  // Unknown here: nothing is sent.
  const size_t sent = m_peer.CountRequests(ToWire(ETransactionType::kDeleteLabel));
  EXPECT_FALSE(m_root->DeleteLabel(99, false, &result));
  // The 3 is set on the client's side, as no request was sent. CreateLabel reports the same value
  // when it cannot send.
  EXPECT_EQ(result, 3);
  EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kDeleteLabel)), sent);
}

}  // namespace
}  // namespace client_test
