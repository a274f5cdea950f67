// Gets, folder trees, branches and workspaces against a scripted connection
// point server: hostile names and contents, the project-existence answer,
// the change-set activity of a folder tree that fails, and what the data
// manager's rows do when they cannot be attempted.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ClientPeerFixture.h"
#include "ProjectContentsBuilder.h"
#include "client/data/AddFolderToProjectParameters.h"
#include "client/data/CreateBranchParameters.h"
#include "client/data/CreateWorkspaceParameters.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/LabelEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/data/VersionContentCodec.h"
#include "foundation/PathHelpers.h"
#include "transport/CommFrameHeader.h"
#include "transport/TransactionTypes.h"

namespace client_test {
namespace {

using contents_test::CContentsBlock;
using contents_test::FileElement;
using contents_test::SubprojectElement;
using contents_test::VersionElement;
using Kind = CClientDataProjectSubcomponentManager;

constexpr int64_t kRootId = 500;
constexpr int64_t kChildId = 501;
// Later than every time the fixture makes (they are the real now).
constexpr QVFileTime kLater = 140000000000000000ull;

CCoreString Text(const std::string& text) { return CCoreString(text.c_str()); }

// Every name below folder, depth first, as paths relative to it.
void CollectNames(const std::string& folder, const std::string& prefix, std::vector<std::string>* names) {
  DIR* dir = opendir(folder.c_str());
  // CollectNames calls itself for every entry without asking its type. For a plain file opendir
  // fails and the recursion ends here, and a folder that does not exist yields no names at all.
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    names->push_back(prefix + name);
    CollectNames(folder + "/" + name, prefix + name + "/", names);
  }
  closedir(dir);
}

// readdir promises no order, so the names are sorted to make them comparable with a fixed list. A
// folder comes before what it contains: "inner", then "inner/ok.txt".
std::vector<std::string> NamesBelow(const std::string& folder) {
  std::vector<std::string> names;
  CollectNames(folder, "", &names);
  std::sort(names.begin(), names.end());
  return names;
}

// The id asked for comes first in the reply, so one handler can serve the root and any subproject.
Bytes TotalsReply(int64_t id) { return CTestPayload().Int64(id).Int32(0).Int32(1).Int32(0).Int32(0).Int32(0).Int64(0).Bytes(); }

// The block is preceded by its length in 32 bits. ContentsThatCouldNotBeLoadedFailTheGet announces
// a length with no block behind it.
Bytes ContentsReply(const Bytes& block) {
  return Append(CTestPayload().Int32(static_cast<int32_t>(block.size())).Bytes(), block);
}

// A file with one empty version: writing it needs no content request.
Bytes EmptyFile(int64_t id, const std::string& name) {
  // The version id is derived from the file id, so file 901 has version 9010.
  return FileElement(id, name, {VersionElement(id * 10, 1, "first", "Alice")}, {}, {});
}

// ListProjectFiles (199): one record per id, time 0, so nothing reloads.
Bytes FileTimes(const std::vector<int64_t>& ids) {
  // Two leading bytes and a 32-bit count come before the records, each of which is a 64-bit id and
  // a 64-bit time. Two ids therefore make 2 + 4 + 2 * 16 = 38 bytes.
  CTestPayload payload;
  payload.Byte(1).Byte(0).Int32(static_cast<int32_t>(ids.size()));
  for (int64_t id : ids) payload.Int64(id).Int64(0);
  return payload.Bytes();
}

// Logged in, one online database current, a root project of it whose
// working folder is the "inner" folder of a folder of the test's own, so
// that what lands beside "inner" shows an escape.
class TreeAndBranchesTest : public ClientPeerTest {
 protected:
  // The order matters: the database interface is fetched only after the login, and the root must
  // belong to the database before its working folder is stored. Requests made along the way are
  // dropped at the end, so a test counts its own alone.
  void SetUp() override {
    ClientPeerTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(LogInToOneOnlineDatabase());
    m_database = m_client->GetDatabaseInterface();
    ASSERT_NE(m_database, nullptr);
    auto root = m_database->NewProjectEntity("Root", 0, "");
    root->SetEntityId(kRootId);
    // Zero makes the project exist at whatever time a test asks for. The test of a project that
    // did not exist yet raises it.
    root->validFromTime = 0;
    // The plain pointer is taken before the move, because root is empty once the database has
    // taken the entity over.
    m_root = root.get();
    ASSERT_TRUE(m_database->AddRootProject(std::move(root)));
    ASSERT_TRUE(m_root->SetAndStoreWorkingFolder(Text(m_work.PathOf("inner"))));
    m_peer.AnswerBy(129, [](const CScriptedRequest& request) -> std::optional<CScriptedAnswer> {
      return CScriptedAnswer{130, TotalsReply(request.frame.Int64At(0))};
    });
    m_peer.ClearRequests();
  }

  // The root's contents are block, a subproject's are empty.
  void RootContents(const Bytes& block) {
    // The block is captured by copy, since the handler runs on later requests, when the argument
    // may no longer exist.
    m_peer.AnswerBy(116, [block](const CScriptedRequest& request) -> std::optional<CScriptedAnswer> {
      if (request.frame.Int64At(0) == kRootId) return CScriptedAnswer{117, ContentsReply(block)};
      return CScriptedAnswer{117, ContentsReply(CContentsBlock().Build())};
    });
  }

  // Every request is answered, so the waits are real ones: a stepped
  // clock would run out a slow reply's time at once.
  int32_t GetAt(QVFileTime time) { return m_root->GetAtTime(time, nullptr, false); }

  CTemporaryFolder m_work{"client-get"};
  // Both pointers are borrowed: the interface comes from m_client, and the root entity was handed
  // to the database. Neither is deleted here.
  CDatabaseInterface* m_database = nullptr;
  CProjectEntity* m_root = nullptr;
};

// Every case pairs a good file, ok.txt, with one element whose name must not become a path. The
// get has to report failure and still write the good file, so one bad name does not stop the rest.
// The names are listed from the parent of "inner", where something like "../up" would appear.
TEST_F(TreeAndBranchesTest, NamesThatAreNoSafePathStepFailTheGetAndWriteNothingOutside) {
  struct Case {
    const char* name;
    Bytes element;
    int32_t kind;
    std::vector<std::string> written;
  };
  const std::vector<Case> cases = {
      {"project ..", SubprojectElement(kChildId, ".."), Kind::kSubprojects, {"inner", "inner/ok.txt"}},
      {"project a/b", SubprojectElement(kChildId, "a/b"), Kind::kSubprojects, {"inner", "inner/ok.txt"}},
      {"file x/y", EmptyFile(902, "x/y"), Kind::kFiles, {"inner", "inner/ok.txt"}},
      {"file ../up", EmptyFile(902, "../up"), Kind::kFiles, {"inner", "inner/ok.txt"}},
      {"empty file name", EmptyFile(902, ""), Kind::kFiles, {"inner", "inner/ok.txt"}},
      {"file with a control character", EmptyFile(902, "bell\a"), Kind::kFiles, {"inner", "inner/ok.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one folder and one root entity. Files from the previous case are deleted so
    // they cannot satisfy this one, and the root is unloaded so that its contents are requested
    // again and the new block is used.
    DeleteMatchingFiles(Text(m_work.PathOf("inner")), Text("*"));
    m_root->Unload();
    RootContents(CContentsBlock().Add(Kind::kFiles, EmptyFile(901, "ok.txt")).Add(c.kind, c.element).Build());
    m_peer.Answer(ToWire(ETransactionType::kListProjectFiles),
                  {ToWire(ETransactionType::kListProjectFilesReply), FileTimes({901, 902})});
    EXPECT_EQ(GetAt(kLater), CProjectEntity::kGetFailed);
    EXPECT_EQ(NamesBelow(m_work.GetPath()), c.written);
    // The files have empty versions, so a content request would mean that the get asked for data
    // it does not need.
    EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kGetVersionContent)), 0u);
  }
}

// A get must not touch the file on disk until the fetched contents have proved good. The server
// describes a proper version but delivers it with one damaged byte, and the local file must come
// through with its own four bytes.
TEST_F(TreeAndBranchesTest, AFetchThatFailsDuringAGetLeavesThePreviousCopyWhole) {
  const Bytes plain(30000, 'v');
  CVersionContentCodec codec;
  CVersionContentCodec::SEncoded encoded;
  ASSERT_TRUE(codec.Encode(plain.data(), static_cast<int64_t>(plain.size()), &encoded));
  // The version record is built by hand because EmptyFile describes a version without contents.
  // The checksum, plain size and stored size are those of the undamaged block, so the damage shows
  // only when the delivered bytes are decoded.
  Bytes version = contents_test::Record(92, 9010);
  SetFrameInt32(version.data(), 28, 3);
  SetFrameInt32(version.data(), 68, static_cast<int32_t>(encoded.crc));
  SetFrameInt32(version.data(), 72, encoded.plainSize);
  SetFrameInt32(version.data(), 76, static_cast<int32_t>(encoded.stored.size()));
  SetFrameInt32(version.data(), 88, 1);
  version = Append(version, contents_test::Texts({"first", "Alice"}));
  RootContents(CContentsBlock().Add(Kind::kFiles, FileElement(901, "a.txt", {version}, {}, {})).Build());
  m_peer.Answer(ToWire(ETransactionType::kListProjectFiles),
                {ToWire(ETransactionType::kListProjectFilesReply), FileTimes({901})});
  Bytes damaged = encoded.stored;
  // Changing a byte in the middle keeps the length, so the reply still agrees with the stored size
  // in the record.
  damaged[damaged.size() / 2] ^= 0x41;
  const int32_t size = static_cast<int32_t>(damaged.size());
  m_peer.Answer(ToWire(ETransactionType::kGetVersionContent),
                {ToWire(ETransactionType::kGetVersionContentReply),
                 Append(CTestPayload().Byte(1).Byte(0).Int32(size).Bytes(), damaged)});
  ASSERT_TRUE(CreateFolderPath(Text(m_work.PathOf("inner"))));
  const Bytes previous = {'m', 'i', 'n', 'e'};
  ASSERT_TRUE(m_work.WriteFile("inner/a.txt", previous));
  ASSERT_TRUE(MakeFileReadOnly(Text(m_work.PathOf("inner/a.txt"))));

  EXPECT_EQ(GetAt(kLater), CProjectEntity::kGetFailed);
  // One request proves that the get really reached the fetch, so the failure comes from the
  // damaged bytes and not from an earlier step.
  EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kGetVersionContent)), 1u);
  EXPECT_EQ(m_work.ReadFile("inner/a.txt"), previous);
  // The listing also shows that no partial or temporary file stays behind in the folder.
  EXPECT_EQ(NamesBelow(m_work.GetPath()), (std::vector<std::string>{"inner", "inner/a.txt"}));
}

TEST_F(TreeAndBranchesTest, ContentsThatCouldNotBeLoadedFailTheGet) {
  // The announced length reaches past the payload.
  m_peer.Answer(ToWire(ETransactionType::kGetProjectContents),
                {ToWire(ETransactionType::kGetProjectContentsReply), CTestPayload().Int32(100).Bytes()});
  EXPECT_EQ(GetAt(kLater), CProjectEntity::kGetFailed);
  // Not even the working folder is created when the contents cannot be read.
  EXPECT_TRUE(NamesBelow(m_work.GetPath()).empty());

  // A project that did not exist at the time is no failure and is not
  // looked into.
  m_root->Unload();
  // The project begins one tick after the time asked for, so at kLater it does not exist yet. The
  // root was unloaded just above, so the earlier failure does not carry over.
  m_root->validFromTime = kLater + 1;
  m_peer.ClearRequests();
  EXPECT_EQ(GetAt(kLater), CProjectEntity::kGetNothingWritten);
  EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kListProjectFiles)), 0u);
}

// An empty file list for a project that has files makes the get ask whether the project still
// exists. Only a reply of 0 gives kGetProjectGone; a reply of 1 and no reply at all both stay
// kGetFailed, so a lost connection is not taken for a deleted project.
TEST_F(TreeAndBranchesTest, OnlyAnAnsweredNoFromTheServerMeansTheProjectIsGone) {
  RootContents(CContentsBlock().Add(Kind::kFiles, EmptyFile(901, "ok.txt")).Build());
  // "No entries" for a project that has files: the list could not be had.
  m_peer.Answer(ToWire(ETransactionType::kListProjectFiles),
                {ToWire(ETransactionType::kListProjectFilesReply), CTestPayload().Byte(0).Byte(0).Int32(0).Bytes()});
  struct Case {
    const char* name;
    // The script is run inside the loop, not while the table is built. Otherwise the last case's
    // setting would hold for all three.
    std::function<void()> script;
    int32_t expected;
    bool answered;
  };
  const std::vector<Case> cases = {
      {"exists", [&] { m_peer.AnswerStatus(ToWire(ETransactionType::kQueryProjectExists), 1); },
       CProjectEntity::kGetFailed, true},
      {"does not exist", [&] { m_peer.AnswerStatus(ToWire(ETransactionType::kQueryProjectExists), 0); },
       CProjectEntity::kGetProjectGone, true},
      // Last: the unanswered request blocks the database.
      {"unanswered", [&] { m_peer.AnswerNothing(ToWire(ETransactionType::kQueryProjectExists)); },
       CProjectEntity::kGetFailed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.script();
    m_peer.ClearRequests();
    // Answered requests use the real clock. The unanswered one runs under the stepped clock, so
    // its time runs out without a real wait.
    EXPECT_EQ(c.answered ? GetAt(kLater) : Stepped([&] { return GetAt(kLater); }), c.expected);
    // The question is put once, and silence does not lead to a second try.
    EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kQueryProjectExists)), 1u);
    EXPECT_TRUE(NamesBelow(m_work.GetPath()).empty());
  }
}

// The activity is opened with request 230 and closed with 246. When the server says 1, the close
// must follow even though the project could not be added; when it says 0, nothing was opened and
// no close may be sent.
TEST_F(TreeAndBranchesTest, AFolderTreeThatFailsStillClosesTheActivityItOpened) {
  CTemporaryFolder local{"client-tree"};
  ASSERT_TRUE(CreateFolderPath(Text(local.PathOf("Top"))));
  ASSERT_TRUE(local.WriteFile("Top/a.txt", Bytes(10, 'a')));
  m_database->SetAccessLevel(1);
  for (uint8_t opened : {1, 0}) {
    SCOPED_TRACE(opened);
    // New parameters in each round keep the counters at zero, so a failed count of 1 belongs to
    // this walk alone.
    CAddFolderToProjectParameters parameters;
    parameters.folder = Text(local.PathOf("Top/"));
    parameters.patterns = "*.txt";
    ASSERT_EQ(parameters.ScanFolder(), 1);
    ASSERT_TRUE(parameters.StartTreeWalk());
    m_peer.AnswerStatus(ToWire(ETransactionType::kRecordAddProjectTreeActivity), opened);
    m_peer.AnswerStatus(ToWire(ETransactionType::kFinishChangeSetActivity), 1);
    m_peer.ClearRequests();
    EXPECT_EQ(m_client->AddFolderTree(&parameters), nullptr);
    EXPECT_EQ(parameters.failedProjects, 1);
    EXPECT_EQ(parameters.addedProjects, 0);
    std::vector<int32_t> types;
    // The whole sequence of types is compared, which fixes the order and rules out any request
    // between the opening and the close.
    for (const CScriptedRequest& request : m_peer.GetRequests()) types.push_back(request.frame.Type());
    if (opened != 0) {
      EXPECT_EQ(types, (std::vector<int32_t>{230, 246}));
    } else {
      EXPECT_EQ(types, std::vector<int32_t>{230});
    }
    EXPECT_EQ(LastRequest(230).Int64At(0), -1);
  }
}

// The three rows differ only in the kind they send. Each must overwrite the caller's value, return
// the server's code when the branch is refused, and turn an acceptance without a usable id into 4.
TEST_F(TreeAndBranchesTest, TheBranchRowsSetTheKindAndReportTheServersAnswer) {
  CLabelEntity label;
  label.SetEntityId(77);
  struct Case {
    const char* name;
    std::function<int32_t(CCreateBranchParameters*)> row;
    int32_t kind;
  };
  const std::vector<Case> cases = {
      {"unmanaged", [&](CCreateBranchParameters* p) { return m_client->CreateUnmanagedBranch(p); }, 0},
      {"maintenance", [&](CCreateBranchParameters* p) { return m_client->CreateMaintenanceBranch(p); }, 1},
      {"feature", [&](CCreateBranchParameters* p) { return m_client->CreateFeatureBranch(p); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCreateBranchParameters parameters;
    parameters.sourceProject = m_root;
    parameters.branchLabel = &label;
    // The value 9 belongs to none of the rows, so a row that left the field alone would be
    // noticed.
    parameters.branchKind = 9;
    parameters.name = "B";
    // Refused: the code comes back and nothing is loaded.
    m_peer.Answer(ToWire(ETransactionType::kCreateBranch),
                  {ToWire(ETransactionType::kCreateBranchReply), CTestPayload().Int64(-1).Int32(5).Bytes()});
    m_peer.ClearRequests();
    EXPECT_EQ(c.row(&parameters), 5);
    EXPECT_EQ(parameters.branchKind, c.kind);
    // The kind is read from the request itself at offset 24, and the label's id at 16, so the
    // check covers what was sent and not just the parameters.
    EXPECT_EQ(LastRequest(185).Int32At(24), c.kind);
    EXPECT_EQ(LastRequest(185).Int64At(16), 77);
    EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kGetProject)), 0u);
    // Accepted without a new id: not done.
    m_peer.Answer(ToWire(ETransactionType::kCreateBranch),
                  {ToWire(ETransactionType::kCreateBranchReply), CTestPayload().Int64(-1).Int32(0).Bytes()});
    // A code of 0 with id -1 names no branch to load. The row returns 4, the same code as a row
    // that could not be attempted.
    EXPECT_EQ(c.row(&parameters), 4);
    // The requests were not cleared between the two calls, so this count covers both the refusal
    // and the acceptance without an id.
    EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kGetProject)), 0u);
  }
}

// A row that lacks its database, its parameters, its source or its label must return 4 before
// anything goes out. Silence on the connection is checked after each row, because the return code
// alone would not show a request already sent.
TEST_F(TreeAndBranchesTest, RowsThatCannotBeAttemptedSendNothing) {
  CLabelEntity label;
  CCreateBranchParameters branch;
  branch.sourceProject = m_root;
  branch.branchLabel = &label;
  CCopyBranchParameters copy;
  copy.sourceProject = m_root;
  CCreateWorkspaceParameters workspace;
  workspace.sourceProject = m_root;
  CCreateBranchParameters unlabelled;
  unlabelled.sourceProject = m_root;
  CCopyBranchParameters sourceless;
  CCreateWorkspaceParameters sourcelessWorkspace;
  CAddFolderToProjectParameters tree;

  struct Case {
    const char* name;
    std::function<int32_t()> row;
    // True for rows whose only obstacle is the lack of a current database. They are skipped once
    // one is set, since they could then be attempted.
    bool needsNoDatabase;
  };
  const std::vector<Case> cases = {
      {"unmanaged", [&] { return m_client->CreateUnmanagedBranch(&branch); }, true},
      {"maintenance", [&] { return m_client->CreateMaintenanceBranch(&branch); }, true},
      {"feature", [&] { return m_client->CreateFeatureBranch(&branch); }, true},
      {"copy", [&] { return m_client->CopyBranch(&copy); }, true},
      {"workspace", [&] { return m_client->CreateWorkspace(&workspace); }, true},
      {"no parameters", [&] { return m_client->CreateFeatureBranch(nullptr); }, false},
      {"no label", [&] { return m_client->CreateMaintenanceBranch(&unlabelled); }, false},
      {"copy without source", [&] { return m_client->CopyBranch(&sourceless); }, false},
      {"workspace without source", [&] { return m_client->CreateWorkspace(&sourcelessWorkspace); }, false},
  };
  // Without a database all nine rows run; with one, only the four with incomplete parameters do.
  // The second pass also puts the fixture's own database back.
  for (bool current : {false, true}) {
    m_client->SetDatabaseInterface(current ? m_database : nullptr);
    for (const Case& c : cases) {
      if (current && c.needsNoDatabase) continue;
      SCOPED_TRACE(std::string(c.name) + (current ? " with a database" : " without a database"));
      m_peer.ClearRequests();
      EXPECT_EQ(c.row(), 4);
      EXPECT_TRUE(m_peer.GetRequests().empty());
    }
    m_peer.ClearRequests();
    // An empty scan: nothing to walk.
    EXPECT_EQ(m_client->AddFolderTree(current ? &tree : nullptr), nullptr);
    EXPECT_EQ(m_client->AddFolderTree(nullptr), nullptr);
    EXPECT_TRUE(m_peer.GetRequests().empty());
  }
}

}  // namespace
}  // namespace client_test
