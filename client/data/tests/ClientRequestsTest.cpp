/*
 * Calls the request methods of the client's server interface against a scripted peer and checks
 * what they send, what they return and what they store. A table of calls is run logged out,
 * against replies of another type and against silence, to pin down the value each call falls back
 * to. Further tests compare requests and replies offset by offset, then cut replies short or give
 * them impossible counts and lengths. A test scripts the answer for a request type before it makes
 * the call, and the answer stays in force until another replaces it. Offsets passed to Int32At and
 * Int64At count from the start of the payload, behind the 66-byte frame header.
 */
#include "client/data/ClientDataServerInterface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ClientPeerFixture.h"
#include "foundation/CoreTime.h"
#include "foundation/VLStringManager.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommGenericReplies.h"
#include "transport/TransactionTypes.h"

namespace {

using namespace client_test;  // NOLINT(google-build-using-namespace)

// The ids differ, so a project id sent where a file or label id belongs fails the offset checks.
constexpr int64_t kProject = 100;
constexpr int64_t kFile = 200;
constexpr int64_t kLabel = 300;
// What a time method returns when it gave the local time.
constexpr int64_t kLocalTime = -100;

// In the frame sizes below a text takes 8 + S(text) bytes, and an empty text takes its place too.
// The 8 is usually already added into the fixed number, so four texts add 32 to it.
int64_t S(const std::string& text) { return CVLStringManager::GetStoredSize(text.c_str()); }

// The content index is the version number plus 10, so version 1 has index 11 and the two fields
// cannot be mistaken for each other. Fields that are not set stay 0.
Bytes VersionRecord(int64_t id, int32_t number) {
  Bytes record(92, 0);
  SetFrameInt64(record.data(), 8, id);
  SetFrameInt64(record.data(), 20, kUserId);
  SetFrameInt32(record.data(), 28, number + 10);
  SetFrameInt32(record.data(), 72, 5);
  SetFrameInt32(record.data(), 88, number);
  return record;
}

// One record of reply 181: the record, the user name, the comment, each
// text followed by the zeros up to 8 + S.
Bytes VersionEntry(int64_t id, int32_t number, const std::string& user, const std::string& comment) {
  // The two texts stand back to back and the remaining zeros follow the second one. The full
  // length matters more than the zeros: it decides where the next record starts.
  Bytes entry = VersionRecord(id, number);
  const Bytes texts = CTestPayload().Text(user).Text(comment).Bytes();
  entry = Append(entry, texts);
  entry.resize(92 + static_cast<size_t>(16 + S(user) + S(comment)), 0);
  return entry;
}

// The 56 fixed bytes and the 8 + S of the name make the step from one record to the next 64 +
// S(name). Apart from the id the fixed part is zero.
Bytes RenameEntry(int64_t id, const std::string& name) {
  Bytes entry(56, 0);
  SetFrameInt64(entry.data(), 8, id);
  entry = Append(entry, CTestPayload().Text(name).Bytes());
  entry.resize(56 + static_cast<size_t>(8 + S(name)), 0);
  return entry;
}

// The entities are linked by plain pointers: the version to its file, the file and the label to
// the project. The request methods take the ids they send from these links, so a check-in of
// m_version carries kProject and kFile.
class ClientRequestsTest : public ClientPeerTest {
 protected:
  // This starts the session but neither connects nor logs in. That is left to the derived fixtures
  // or the tests, because one test needs a connection without a log-in.
  void SetUp() override {
    ClientPeerTest::SetUp();
    m_project.SetEntityId(kProject);
    m_project.name = "Main";
    m_project.description = "main line";
    m_file.SetEntityId(kFile);
    m_file.project = &m_project;
    m_file.name = "a.txt";
    m_file.comment = "file comment";
    m_version.file = &m_file;
    m_version.comment = "version comment";
    m_version.SetEntityId(400);
    m_label.SetEntityId(kLabel);
    m_label.project = &m_project;
    m_label.name = "L1";
    m_label.comment = "label comment";
  }

  // The answer belongs to the request type, not to a single request: a second call of the same
  // type gets the same payload again.
  void Reply(int32_t requestType, int32_t replyType, const Bytes& payload) {
    m_peer.Answer(requestType, {replyType, payload});
  }

  // Members are destroyed in reverse order, so the project, to which the file and the label point,
  // outlives them, and the file outlives the version.
  CProjectEntity m_project;
  CFileEntity m_file;
  CFileVersionEntity m_version;
  CLabelEntity m_label;
};

// --- defaults ------------------------------------------------------------------

struct DefaultRow {
  const char* name;
  // The request's number on the wire, used both to script the peer's answer and to count what
  // reached it.
  int32_t type;
  // Results are brought to one integer type so that a single loop can compare them: true is 1, a
  // pointer counts as 1 when it is not null, and a text counts by its length.
  std::function<int64_t()> call;
  // Kept apart from the next value because they can differ: the counting methods give 0 when
  // logged out but -1 when the request got no usable reply.
  int64_t loggedOut;
  // Expected both when no reply comes and when the reply is of a type the method does not take.
  int64_t unanswered;
  // A reply of a type the method does not expect.
  int32_t otherType = kStatusReplyType;
};

class ClientDefaultsTest : public ClientRequestsTest {
 protected:
  // The calls run after this method has returned, so they capture b and time, which are locals, by
  // copy. Capturing s by reference is fine, since it is itself a reference to the server
  // interface, and the other names are members of the fixture.
  std::vector<DefaultRow> Rows() {
    CClientDataServerInterface& s = Server();
    auto b = [](bool value) { return int64_t{value}; };
    // A result not earlier than the moment before the call counts as the local time and becomes
    // kLocalTime. Otherwise the value itself is returned, so a failed comparison shows what came
    // back.
    auto time = [](QVFileTime before, QVFileTime got) {
      return got >= before ? kLocalTime : static_cast<int64_t>(got);
    };
    // Methods such as CreateProject and CheckInFile return 0 when the reply reports success, so
    // their fallback is another number, 3 and 2. Rows like QueryProjectExists accept a status
    // reply as a real answer and therefore name kValueReplyType as the type that does not fit. A
    // new row needs the same choice.
    return {
        {"ListDatabases", 104, [&, b] { return b(s.ListDatabases(&m_ids)); }, 0, 0},
        {"GetDatabaseRecord", 108, [&] { return int64_t{s.GetDatabaseRecord(kDatabase) != nullptr}; }, 0, 0},
        {"GetDatabaseProjectCount", 168, [&] { return s.GetDatabaseProjectCount(kDatabase); }, 0, -1},
        {"GetDatabaseLabelCount", 169, [&] { return s.GetDatabaseLabelCount(kDatabase); }, 0, -1},
        {"GetDatabaseFileCount", 170, [&] { return s.GetDatabaseFileCount(kDatabase); }, 0, -1},
        {"GetDatabaseCheckedOutFileCount", 171, [&] { return s.GetDatabaseCheckedOutFileCount(kDatabase); }, 0, -1},
        {"GetUserNames", 164, [&, b] { return b(s.GetUserNames(kDatabase, kUserId, &m_text, &m_text)); }, 0, 0},
        {"ListDatabaseUsers", 241,
         [&, b] { return b(s.ListDatabaseUsers(kDatabase, [](std::unique_ptr<CClientDataDBUser>) { return true; })); },
         0, 0},
        {"GetServerTime", 282,
         [&, time] {
           // The clock has to be read before the call; read afterwards, it could be later than the
           // local time the method returned.
           const QVFileTime before = GetCurrentUtcFileTime();
           return time(before, s.GetServerTime(kDatabase));
         },
         kLocalTime, kLocalTime},
        {"ChangePassword", 103, [&] { return int64_t{s.ChangePassword("new")}; }, 0, 0, kValueReplyType},
        {"CreateProject", 110, [&] { return int64_t{s.CreateProject(kDatabase, -1, &m_project, &m_id)}; }, 3, 3},
        {"ListVisibleProjects", 112, [&, b] { return b(s.ListVisibleProjects(kDatabase, &m_ids)); }, 0, 0},
        {"GetProject", 114, [&, b] { return b(s.GetProject(kDatabase, kProject, &m_target)); }, 0, 0},
        {"GetProjectContents", 116, [&, b] { return b(s.GetProjectContents(kDatabase, kProject, &m_contents)); }, 0,
         0},
        {"ListSubprojects", 118, [&, b] { return b(s.ListSubprojects(kDatabase, kProject, &m_ids)); }, 0, 0},
        {"ListProjectAncestors", 121, [&, b] { return b(s.ListProjectAncestors(kDatabase, kProject, &m_ids)); }, 0,
         0},
        {"QueryProjectExists", 120, [&] { return int64_t{s.QueryProjectExists(kDatabase, kProject)}; }, 0, 0,
         kValueReplyType},
        {"QueryProjectIsBranchBase", 123, [&] { return int64_t{s.QueryProjectIsBranchBase(kDatabase, kProject)}; }, 0,
         0, kValueReplyType},
        {"QueryProjectIsBranch", 124, [&] { return int64_t{s.QueryProjectIsBranch(kDatabase, kProject)}; }, 0, 0,
         kValueReplyType},
        {"QueryProjectBranchState", 125, [&] { return int64_t{s.QueryProjectBranchState(kDatabase, kProject)}; }, 0,
         0, kValueReplyType},
        {"QueryProjectBranchTime", 126, [&] { return int64_t{s.QueryProjectBranchTime(kDatabase, kProject)}; }, 0, 0,
         kValueReplyType},
        {"QueryProjectHasLaterLabel", 166, [&] { return int64_t{s.QueryProjectHasLaterLabel(kDatabase, kProject)}; },
         0, 0, kValueReplyType},
        {"QueryProjectIsDescendant", 141, [&] { return int64_t{s.QueryProjectIsDescendant(kDatabase, 1, 2)}; }, 0, 0,
         kValueReplyType},
        {"CheckMoveBranchConflict", 142,
         [&] { return int64_t{s.CheckMoveBranchConflict(kDatabase, &m_project, &m_project)}; }, 0, 0,
         kValueReplyType},
        {"GetProjectTotals", 129, [&] { return int64_t{s.GetProjectTotals(kDatabase, kProject) != nullptr}; }, 0, 0},
        {"EditProjectProperties", 131,
         [&] {
           uint8_t record[kProjectRecordSize] = {};
           return int64_t{s.EditProjectProperties(kDatabase, &m_project, record)};
         },
         2, 2},
        {"DeleteProject", 133, [&] { return int64_t{s.DeleteProject(kDatabase, &m_project)}; }, 5, 5},
        {"RenameProject", 135, [&] { return int64_t{s.RenameProject(kDatabase, kProject, "New")}; }, 3, 3},
        {"MoveProject", 137, [&] { return int64_t{s.MoveProject(kDatabase, kProject, 1, &m_id)}; }, 3, 3},
        {"GetProjectNameText", 143, [&] { return int64_t{s.GetProjectNameText(kDatabase, kProject).GetLength()}; },
         0, 0},
        {"GetProjectLabelCount", 153, [&] { return s.GetProjectLabelCount(kDatabase, &m_project); }, 0, -1},
        {"CheckParentProjectAccess", 237, [&, b] { return b(s.CheckParentProjectAccess(kDatabase, kProject, &m_id)); },
         0, 0},
        {"CheckFileProjectAccess", 238, [&, b] { return b(s.CheckFileProjectAccess(kDatabase, kProject, &m_id)); }, 0,
         0},
        {"CountProjectTreeFiles", 309, [&] { return s.CountProjectTreeFiles(kDatabase, &m_project, {1, 2}); }, 0, -1},
        {"RenameProjectTreeNames", 243,
         [&] { return int64_t{s.RenameProjectTreeNames(kDatabase, kProject, "a", "b", 1, &m_count, &m_count)}; }, 0,
         0},
        {"CheckProjectTreeRenameRights", 266,
         [&] { return int64_t{s.CheckProjectTreeRenameRights(kDatabase, kProject)}; }, 1, 1, kValueReplyType},
        {"FinishProjectTreeAdd", 306, [&] { return int64_t{s.FinishProjectTreeAdd(kDatabase, &m_project)}; }, 0, 0,
         kValueReplyType},
        {"HideProject", 307, [&, b] { return b(s.HideProject(kDatabase, kProject, &m_ids, &m_byte)); }, 0, 0},
        {"AddFile", 154, [&] { return int64_t{s.AddFile(kDatabase, &m_file)}; }, 3, 3},
        {"EditFileComment", 156, [&] { return int64_t{s.EditFileComment(kDatabase, &m_file)}; }, 2, 2},
        {"DeleteFile", 158, [&] { return int64_t{s.DeleteFile(kDatabase, &m_file)}; }, 3, 3},
        {"MoveFile", 139, [&] { return int64_t{s.MoveFile(kDatabase, kFile, kProject, &m_byte)}; }, 3, 3},
        {"RenameFile", 172, [&] { return int64_t{s.RenameFile(kDatabase, kProject, kFile, "b.txt")}; }, 3, 3},
        {"GetFileRenameData", 174,
         [&, b] {
           return b(s.GetFileRenameData(kDatabase, kProject, kFile,
                                        [](std::unique_ptr<CRenameDataEntity>) { return true; }));
         },
         0, 0},
        {"GetFileModifiedTime", 178,
         [&, time] {
           const QVFileTime before = GetCurrentUtcFileTime();
           return time(before, s.GetFileModifiedTime(kDatabase, kProject, kFile));
         },
         kLocalTime, kLocalTime},
        {"QueryFileHasLaterLabel", 167, [&] { return int64_t{s.QueryFileHasLaterLabel(kDatabase, kProject, kFile)}; },
         0, 0, kValueReplyType},
        {"QueryFileExists", 310, [&] { return int64_t{s.QueryFileExists(kDatabase, kProject, kFile)}; }, 0, 0,
         kValueReplyType},
        {"ListFileVersions", 180, [&, b] { return b(s.ListFileVersions(kDatabase, &m_file)); }, 0, 0},
        {"GetVersionContent", 176,
         [&] {
           // The length is passed in as the capacity of the buffer, so it has to be set again for
           // each call.
           uint8_t buffer[16] = {};
           int32_t length = sizeof buffer;
           return int64_t{s.GetVersionContent(kDatabase, 1, 2, buffer, &length)};
         },
         0, 0},
        {"CheckInFile", 160, [&] { return int64_t{s.CheckInFile(kDatabase, &m_version, nullptr, 0)}; }, 2, 2},
        {"EditFileVersionComment", 162, [&] { return int64_t{s.EditFileVersionComment(kDatabase, &m_version)}; }, 2,
         2},
        {"CheckOutFile", 182, [&] { return int64_t{s.CheckOutFile(kDatabase, &m_file)}; }, 7, 7},
        {"UndoCheckOutFile", 184, [&] { return int64_t{s.UndoCheckOutFile(kDatabase, &m_file)}; }, 0, 0,
         kValueReplyType},
        {"ListProjectFiles", 198, [&] { return int64_t{s.ListProjectFiles(kDatabase, &m_project, &m_times)}; }, 0, 0},
        {"CheckOutProject", 200, [&] { return int64_t{s.CheckOutProject(kDatabase, &m_project, "*.*", &m_checkOuts)}; },
         0, 0},
        {"UndoCheckOutProject", 202, [&] { return int64_t{s.UndoCheckOutProject(kDatabase, &m_project, &m_undos)}; },
         0, 0},
        {"CreateLabel", 145, [&] { return int64_t{s.CreateLabel(kDatabase, &m_label, 0, 0, 0, 0)}; }, 3, 3},
        {"ListLabels", 147, [&, b] { return b(s.ListLabels(kDatabase, kProject, &m_ids)); }, 0, 0},
        {"EditLabel", 151, [&] { return int64_t{s.EditLabel(kDatabase, &m_label)}; }, 2, 2},
        {"DeleteLabel", 149, [&] { return int64_t{s.DeleteLabel(kDatabase, &m_label)}; }, 3, 3},
        {"CreateBranch", 185, [&] { return int64_t{s.CreateBranch(kDatabase, &m_branch)}; }, 4, 4},
        {"CopyBranch", 247, [&] { return int64_t{s.CopyBranch(kDatabase, &m_copy)}; }, 4, 4},
        {"CreateWorkspace", 249, [&] { return int64_t{s.CreateWorkspace(kDatabase, &m_workspace)}; }, 4, 4},
        {"CheckProjectCanBranch", 187, [&] { return int64_t{s.CheckProjectCanBranch(kDatabase, kProject)}; }, 0, 0,
         kValueReplyType},
    };
  }

  // Without a source project, or without a label for the branch, these methods return before they
  // send. The rows would then give the right value without a reply ever being looked at.
  void SetUp() override {
    ClientRequestsTest::SetUp();
    m_branch.sourceProject = &m_project;
    m_branch.branchLabel = &m_label;
    m_copy.sourceProject = &m_project;
    m_workspace.sourceProject = &m_project;
    m_target.name = "untouched";
  }

  // The entities the rows send keep what the test gave them.
  void ExpectEntitiesUnchanged() {
    // The CreateProject row receives its new id in m_id, so the project's own id must stay.
    // CreateProjectUnderParent, which sets the project's id to -1 when no answer comes, is not
    // among the rows.
    EXPECT_EQ(m_project.GetEntityId(), kProject);
    EXPECT_EQ(m_file.GetEntityId(), kFile);
    EXPECT_EQ(m_file.checkOutTime, 0u);
    // The -1 and 0 values are those the fields start with. The junk replies consist of bytes of 1,
    // so a field filled from one of them would no longer match.
    EXPECT_EQ(m_version.contentIndex, -1);
    EXPECT_EQ(m_version.versionNumber, 0);
    EXPECT_EQ(m_label.GetEntityId(), kLabel);
    EXPECT_TRUE(m_target.name == "untouched");
    EXPECT_EQ(m_branch.newProjectId, -1);
    EXPECT_EQ(m_copy.newProjectId, -1);
    EXPECT_EQ(m_workspace.newProjectId, -1);
    EXPECT_EQ(m_project.contentStoreNumber, -1);
  }

  // Output arguments shared by the rows. Several rows write to the same member, so a check on one
  // of these has to follow its call directly.
  std::vector<int64_t> m_ids;
  CCoreString m_text;
  int64_t m_id = 0;
  int32_t m_count = 0;
  uint8_t m_byte = 0;
  CProjectEntity m_target;
  CClientDataProjectSubcomponentManager m_contents;
  CClientDataFileModificationTimestamps m_times;
  CClientDataProjectCheckOutAllFiles m_checkOuts;
  CClientDataProjectUndoCheckOut m_undos;
  CCreateBranchParameters m_branch;
  CCopyBranchParameters m_copy;
  CCreateWorkspaceParameters m_workspace;
};

// Connected but not logged in, the peer could receive requests. A count of 0 therefore means that
// the methods themselves held them back.
TEST_F(ClientDefaultsTest, LoggedOutEveryMethodGivesItsDefaultAndSendsNothing) {
  ASSERT_TRUE(m_client->Connect());
  for (const DefaultRow& row : Rows()) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.call(), row.loggedOut);
    EXPECT_EQ(m_peer.CountRequests(row.type), 0u);
  }
  ExpectEntitiesUnchanged();
}

// Each row meets three replies in turn: one of a type it does not expect, one that carries the
// request's own number, and "not handled". The fallback must be the same for the three.
TEST_F(ClientDefaultsTest, ARepliesOfAnotherTypeGiveTheDefault) {
  ConnectAndLogIn();
  // Bytes of 1 read as set flags and positive numbers, so a method that used the payload without
  // looking at the reply's type would return something other than its fallback.
  const Bytes junk(64, 0x01);
  for (const DefaultRow& row : Rows()) {
    SCOPED_TRACE(row.name);
    for (int32_t type : {row.otherType, row.type, kNotHandledReplyType}) {
      SCOPED_TRACE(type);
      m_peer.Answer(row.type, {type, type == kNotHandledReplyType ? Bytes(4, 0) : junk,
                               type != kNotHandledReplyType});
      // Comparing the count before and after proves that the request went out exactly once: the
      // fallback came from the reply, not from an early return, and nothing was sent again.
      const size_t before = m_peer.CountRequests(row.type);
      EXPECT_EQ(row.call(), row.unanswered);
      EXPECT_EQ(m_peer.CountRequests(row.type), before + 1);
      // Nothing is sent about a blocked database, so a block left by one reply would make the next
      // case fail on its request count.
      Server().ClearBlockedDatabases();
    }
  }
  ExpectEntitiesUnchanged();
}

// With no answer scripted the call waits until its time runs out. Stepped moves the manual clock
// through these waits, so the test does not have to sit through them.
TEST_F(ClientDefaultsTest, NoReplyGivesTheDefaultAndBlocks) {
  ConnectAndLogIn();
  for (const DefaultRow& row : Rows()) {
    SCOPED_TRACE(row.name);
    m_peer.AnswerNothing(row.type);
    EXPECT_EQ(Stepped([&] { return row.call(); }), row.unanswered);
    // ListDatabases and ChangePassword are about no database.
    const bool aboutDatabase = row.type != 104 && row.type != 103;
    // Running out of time blocks the database the request was about. A request about no database
    // leaves kDatabase open.
    EXPECT_EQ(m_client->IsDatabaseBlocked(kDatabase), aboutDatabase);
    // Without this the next row would be refused as blocked and its own wait would not be tested.
    Server().ClearBlockedDatabases();
  }
  ExpectEntitiesUnchanged();
}

// The session is logged in here, so the refusals come from the arguments alone. The entities lack
// one link each: the file and the label have no project, the version has no file, and the branch
// has a source but no label.
TEST_F(ClientDefaultsTest, MissingArgumentsSendNothing) {
  ConnectAndLogIn();
  CClientDataServerInterface& s = Server();
  CFileEntity orphan;
  CFileVersionEntity loose;
  CLabelEntity unattached;
  CCreateBranchParameters noLabel;
  noLabel.sourceProject = &m_project;
  CCopyBranchParameters noSource;
  CCreateWorkspaceParameters noWorkspaceSource;
  uint8_t record[kProjectRecordSize] = {};
  int32_t length = 4;
  EXPECT_EQ(s.CreateProject(kDatabase, -1, nullptr, &m_id), 3);
  // m_id started at 0, so a refused creation still writes -1 to the output and leaves no stale id
  // behind.
  EXPECT_EQ(m_id, -1);
  EXPECT_EQ(s.CreateProjectUnderParent(kDatabase, nullptr), 3);
  EXPECT_FALSE(s.GetProject(kDatabase, kProject, nullptr));
  EXPECT_EQ(s.CheckMoveBranchConflict(kDatabase, &m_project, nullptr), 0);
  EXPECT_EQ(s.EditProjectProperties(kDatabase, nullptr, record), 2);
  EXPECT_EQ(s.DeleteProject(kDatabase, nullptr), 5);
  // A missing project gives the 0 of the logged-out case, not the -1 that stands for a request
  // without a usable reply.
  EXPECT_EQ(s.GetProjectLabelCount(kDatabase, nullptr), 0);
  EXPECT_EQ(s.CountProjectTreeFiles(kDatabase, nullptr, {}), 0);
  // The arguments are all present here; it is the project id of -1 that is refused.
  EXPECT_FALSE(s.HideProject(kDatabase, -1, &m_ids, &m_byte));
  EXPECT_EQ(s.AddFile(kDatabase, &orphan), 3);
  EXPECT_EQ(s.EditFileComment(kDatabase, &orphan), 2);
  EXPECT_EQ(s.DeleteFile(kDatabase, &orphan), 3);
  EXPECT_FALSE(s.ListFileVersions(kDatabase, &orphan));
  EXPECT_EQ(s.CheckOutFile(kDatabase, &orphan), 7);
  EXPECT_EQ(s.UndoCheckOutFile(kDatabase, nullptr), 0);
  EXPECT_EQ(s.CheckInFile(kDatabase, &loose, nullptr, 0), 2);
  EXPECT_EQ(s.EditFileVersionComment(kDatabase, &loose), 2);
  EXPECT_EQ(s.GetVersionContent(kDatabase, 1, 2, nullptr, &length), 0);
  EXPECT_EQ(s.CreateLabel(kDatabase, &unattached, 0, 0, 0, 0), 3);
  EXPECT_EQ(s.EditLabel(kDatabase, &unattached), 2);
  EXPECT_EQ(s.DeleteLabel(kDatabase, &unattached), 3);
  EXPECT_EQ(s.CreateBranch(kDatabase, &noLabel), 4);
  EXPECT_EQ(s.CopyBranch(kDatabase, &noSource), 4);
  EXPECT_EQ(s.CreateWorkspace(kDatabase, &noWorkspaceSource), 4);
  // Only the log-in's own requests reached the peer.
  for (const CScriptedRequest& request : m_peer.GetRequests()) {
    // The list is read without a type filter, so a request of whatever type sent by one of the
    // calls above would show up here.
    const int32_t type = request.frame.Type();
    EXPECT_TRUE(type == 25 || type == 100) << type;
  }
}

// --- layouts ---------------------------------------------------------------------

class ClientLayoutTest : public ClientRequestsTest {
 protected:
  void SetUp() override {
    ClientRequestsTest::SetUp();
    ConnectAndLogIn();
  }
};

TEST_F(ClientLayoutTest, EveryRequestCarriesTheUserAndItsDatabaseAndOnlyCheckInClearsTheEncryptFlag) {
  m_peer.AnswerStatus(ToWire(ETransactionType::kQueryProjectExists), 1);
  EXPECT_EQ(Server().QueryProjectExists(kDatabase, kProject), 1);
  Reply(161, 161, Bytes(32, 0));
  // Reply 161 is 32 bytes long: result, time, content index, version number, store number and
  // entity id, as 4 + 8 + 4 + 4 + 4 + 8. With zeros throughout, the result reads as success.
  m_peer.Answer(ToWire(ETransactionType::kCheckInFile), {ToWire(ETransactionType::kCheckInFileReply), Bytes(32, 0)});
  EXPECT_EQ(Server().CheckInFile(kDatabase, &m_version, nullptr, 0), 0);
  for (int32_t type : {120, 160}) {
    SCOPED_TRACE(type);
    const CTestReply request = LastRequest(type);
    EXPECT_EQ(request.UserId(), kUserId);
    EXPECT_EQ(request.DatabaseId(), kDatabase);
    // The check-in, request 160, leaves with the encrypt flag at 0, and the ordinary query,
    // request 120, with the flag at 1.
    EXPECT_EQ(request.frame.at(kFrameOffsetEncrypt), type == 160 ? 0 : 1);
  }
}

TEST_F(ClientLayoutTest, CreateProjectSendsTheRecordWithoutTheServersFields) {
  Reply(110, 111, CTestPayload().Int64(555).Int32(0).Int32(0).Bytes());
  m_project.creatorId = kUserId;
  m_project.contentStoreNumber = 3;
  int64_t newId = 0;
  EXPECT_EQ(Server().CreateProject(kDatabase, -1, &m_project, &newId), 0);
  EXPECT_EQ(newId, 555);
  const CTestReply request = LastRequest(110);
  // The 142 bytes are the 8-byte id in front, the 118-byte project record and 8 for each of the
  // two texts, whose stored sizes are added separately.
  ASSERT_EQ(request.frame.size(), static_cast<size_t>(66 + 142 + S("Main") + S("main line")));
  EXPECT_EQ(request.Int64At(0), -1);
  // Record bytes 0 to 19 go out as zeros, the place of the entity id at 8 included, although
  // m_project carries kProject.
  for (size_t i = 8; i < 8 + 20; ++i) EXPECT_EQ(request.payload[i], 0) << i;
  // ProjectEntityToRecord puts -1 into the four words from 94 to 109, so the zeros here show that
  // the request clears them after the conversion.
  for (size_t i = 8 + 94; i < 8 + 110; ++i) EXPECT_EQ(request.payload[i], 0) << i;
  EXPECT_EQ(request.Int64At(8 + 20), kUserId);
  EXPECT_EQ(request.Int32At(8 + 88), 3);
  // 8 + 118 = 126 is where the name begins, and a text begins with its length, 4 for "Main".
  EXPECT_EQ(request.Int32At(126), 4);
  // Without an answer the project's id becomes -1.
  m_project.parent = nullptr;
  m_peer.AnswerNothing(ToWire(ETransactionType::kCreateProject));
  EXPECT_EQ(Stepped([&] { return Server().CreateProjectUnderParent(kDatabase + 1, &m_project); }), 3);
  EXPECT_EQ(m_project.GetEntityId(), -1);
}

TEST_F(ClientLayoutTest, GetProjectFillsTheEntityFromTheRecordAndTheFlags) {
  CProjectEntity source;
  source.SetEntityId(kProject);
  source.projectType = kProjectTypeWorkspace;
  source.contentStoreNumber = 9;
  uint8_t record[kProjectRecordSize];
  // The record comes from the client's own conversion, so this test relies on the offsets that
  // ProjectEntityToRecord writes and adds the flags and the texts around them.
  ASSERT_TRUE(CClientDataServerInterface::ProjectEntityToRecord(record, &source));
  // Ten bytes stand ahead of the record: a first byte of 1 for a project that was found, five
  // flags and the access right. The flags alternate 1, 0, 1, 0, 1, so one read from a neighbouring
  // byte shows.
  Bytes payload = CTestPayload().Byte(1).Byte(1).Byte(0).Byte(1).Byte(0).Byte(1).Int32(2).Bytes();
  payload = Append(payload, Bytes(record, record + kProjectRecordSize));
  payload = Append(payload, CTestPayload().Text("Main").Text("desc").Bytes());
  Reply(114, 115, payload);
  CProjectEntity target;
  ASSERT_TRUE(Server().GetProject(kDatabase, kProject, &target));
  EXPECT_EQ(target.GetEntityId(), kProject);
  EXPECT_EQ(target.projectType, kProjectTypeWorkspace);
  EXPECT_EQ(target.contentStoreNumber, 9);
  EXPECT_TRUE(target.name == "Main");
  EXPECT_TRUE(target.description == "desc");
  EXPECT_EQ(target.branchBase, 1);
  EXPECT_EQ(target.branch, 0);
  EXPECT_EQ(target.branchTimeFlag, 1);
  EXPECT_EQ(target.branchStateFlag, 0);
  EXPECT_EQ(target.branchBlockFlag, 1);
  EXPECT_EQ(target.accessRight, 2);
}

TEST_F(ClientLayoutTest, CheckInSendsTheVersionFieldsAndKeepsTheReply) {
  m_version.contentKind = 2;
  m_version.crc = 0xA1B2C3D4u;
  m_version.plainSize = 300;
  const Bytes content(48, 0x5A);
  // In wire order: result 0, check-in time 7000, content index 3, version number 1, store number
  // 12 and the new entity id 4444. The store number goes to the project, the other values to the
  // version.
  Reply(160, 161,
        CTestPayload().Int32(0).Int64(7000).Int32(3).Int32(1).Int32(12).Int64(4444).Bytes());
  EXPECT_EQ(Server().CheckInFile(kDatabase, &m_version, content.data(), static_cast<int64_t>(content.size())), 0);
  const CTestReply request = LastRequest(160);
  const int64_t comment = S("version comment");
  // The 132 are the 66-byte header and 66 bytes of payload ahead of the comment's stored size. The
  // content comes last.
  ASSERT_EQ(request.frame.size(), static_cast<size_t>(132 + comment + 48));
  EXPECT_EQ(request.Int64At(0), kProject);
  EXPECT_EQ(request.Int64At(8), kFile);
  EXPECT_EQ(request.Int32At(16), 2);
  EXPECT_EQ(static_cast<uint32_t>(request.Int32At(44)), 0xA1B2C3D4u);
  EXPECT_EQ(request.Int32At(48), 300);
  // Two sizes travel: 300 at 48 is the plain size taken from the version, and 48 here is the
  // number of content bytes actually sent.
  EXPECT_EQ(request.Int32At(52), 48);
  // The content starts at payload offset 66 plus the comment's stored size, directly behind the
  // space reserved for the comment.
  EXPECT_EQ(request.payload.at(static_cast<size_t>(66 + comment)), 0x5A);
  EXPECT_EQ(m_version.checkInTime, 7000u);
  EXPECT_EQ(m_version.contentIndex, 3);
  EXPECT_EQ(m_version.versionNumber, 1);
  EXPECT_EQ(m_version.GetEntityId(), 4444);
  EXPECT_EQ(m_project.contentStoreNumber, 12);
  EXPECT_EQ(m_project.contentStoreCurrent, 1);

  // An empty file: no content bytes.
  EXPECT_EQ(Server().CheckInFile(kDatabase, &m_version, nullptr, 0), 0);
  EXPECT_EQ(LastRequest(160).frame.size(), static_cast<size_t>(132 + comment));
}

// Regression: a refused check-in's zeros overwrote the project's content store.
TEST_F(ClientLayoutTest, ARefusedCheckInKeepsTheVersionAndTheProject) {
  m_project.contentStoreNumber = 5;
  // Apart from the result of 3 the reply is zeros. Copying it regardless would turn the store
  // number 5 into 0 and the version's id 400 into 0.
  Reply(160, 161, CTestPayload().Int32(3).Int64(0).Int32(0).Int32(0).Int32(0).Int64(0).Bytes());
  EXPECT_EQ(Server().CheckInFile(kDatabase, &m_version, nullptr, 0), 3);
  EXPECT_EQ(m_project.contentStoreNumber, 5);
  EXPECT_EQ(m_version.GetEntityId(), 400);
}

TEST_F(ClientLayoutTest, SizesThatCannotTravelAreRefusedBeforeSending) {
  // One byte stands in for a far larger content. The size has to be refused before the content is
  // touched, since a copy of the stated length would run past this variable.
  const uint8_t byte = 0;
  EXPECT_EQ(Server().CheckInFile(kDatabase, &m_version, &byte, kCommDefaultMaxFrameSize), 2);
  // 2 to the power of 31 is one more than a signed 32-bit length field can hold, so the limit has
  // to be checked on the 64-bit size before it is narrowed.
  EXPECT_EQ(Server().CheckInFile(kDatabase, &m_version, &byte, int64_t{1} << 31), 2);
  EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kCheckInFile)), 0u);
}

TEST_F(ClientLayoutTest, AddFileAndCheckOutKeepTheirFieldsFromAnyResult) {
  // Reply 155 carries the id, the result, the creation time and the creator. The result of 2
  // reports a refusal, yet the file takes over the other three, the id of -1 among them.
  Reply(154, 155, CTestPayload().Int64(-1).Int32(2).Int64(8000).Int64(kUserId).Bytes());
  EXPECT_EQ(Server().AddFile(kDatabase, &m_file), 2);
  EXPECT_EQ(m_file.GetEntityId(), -1);
  EXPECT_EQ(m_file.creationTime, 8000u);
  EXPECT_EQ(m_file.creatorId, kUserId);
  const CTestReply add = LastRequest(154);
  EXPECT_EQ(add.Int64At(0), kProject);
  // The name follows the 8-byte project id, and 5 is the length of "a.txt".
  EXPECT_EQ(add.Int32At(8), 5);
  // The refused add left the file with an id of -1, so the id is put back before the check-out.
  m_file.SetEntityId(kFile);
  Reply(182, 183, CTestPayload().Int64(9000).Int32(3).Bytes());
  EXPECT_EQ(Server().CheckOutFile(kDatabase, &m_file), 3);
  // The check-out time is kept although the result, 3, is not a success.
  EXPECT_EQ(m_file.checkOutTime, 9000u);
}

TEST_F(ClientLayoutTest, VersionListsReadTheUserNameBeforeTheCommentAndStepByTheirTexts) {
  // The names and comments have different lengths, so the second record is found only if the step
  // uses the sizes of the first one's own texts.
  const Bytes entries = Append(VersionEntry(501, 1, "alice", "first"), VersionEntry(502, 2, "bob", "second one"));
  // Count 5 with 2 records: the two are kept.
  Reply(180, 181, Append(CTestPayload().Int32(5).Bytes(), entries));
  ASSERT_TRUE(Server().ListFileVersions(kDatabase, &m_file));
  ASSERT_EQ(m_file.GetVersions().size(), 2u);
  EXPECT_EQ(m_file.GetVersions()[0]->GetEntityId(), 501);
  EXPECT_TRUE(m_file.GetVersions()[0]->userName == "alice");
  EXPECT_TRUE(m_file.GetVersions()[0]->comment == "first");
  EXPECT_EQ(m_file.GetVersions()[1]->versionNumber, 2);
  EXPECT_TRUE(m_file.GetVersions()[1]->userName == "bob");
  EXPECT_TRUE(m_file.GetVersions()[1]->comment == "second one");
  EXPECT_EQ(m_file.GetVersions()[1]->file, &m_file);

  // A text past the end: the records before it.
  Bytes cut = Append(CTestPayload().Int32(2).Bytes(), entries);
  // This removes the comment and part of the space around the texts. The second record keeps its
  // 92 fixed bytes and S("bob") bytes, which hold the user name but not the comment as well.
  cut.resize(cut.size() - static_cast<size_t>(16 + S("second one")));
  Reply(180, 181, cut);
  ASSERT_TRUE(Server().ListFileVersions(kDatabase, &m_file));
  // The file held two versions from the call before, so a size of 1 also shows that a new list
  // replaces the old one.
  EXPECT_EQ(m_file.GetVersions().size(), 1u);
  // Count 0 empties the list and answers false.
  Reply(180, 181, CTestPayload().Int32(0).Bytes());
  EXPECT_FALSE(Server().ListFileVersions(kDatabase, &m_file));
  EXPECT_TRUE(m_file.GetVersions().empty());
}

TEST_F(ClientLayoutTest, RenameListsStepBySixtyFourAndTheirText) {
  // The second record starts 64 + S("old name") bytes after the first. A step without the text's
  // size would land inside the name.
  const Bytes entries = Append(RenameEntry(1, "old name"), RenameEntry(2, "x"));
  Reply(174, 175, Append(CTestPayload().Int32(5).Bytes(), entries));
  std::vector<std::unique_ptr<CRenameDataEntity>> records;
  ASSERT_TRUE(Server().GetFileRenameData(kDatabase, kProject, kFile, [&](std::unique_ptr<CRenameDataEntity> r) {
    records.push_back(std::move(r));
    return true;
  }));
  // The count in the reply says 5 but two records came, and the collector is called for those two.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1]->GetEntityId(), 2);
  EXPECT_TRUE(records[1]->oldName == "x");
  // The method links the record to the client before it hands it over; the reply carries no such
  // pointer.
  EXPECT_EQ(records[0]->dataManager, m_client.get());
  // A collector that refuses ends the method with false.
  EXPECT_FALSE(Server().GetFileRenameData(kDatabase, kProject, kFile,
                                          [](std::unique_ptr<CRenameDataEntity>) { return false; }));
}

TEST_F(ClientLayoutTest, BranchRequestsPlaceTheirFieldsAndSendTheLoggedInUser) {
  Reply(185, 186, CTestPayload().Int64(900).Int32(0).Bytes());
  CCreateBranchParameters branch;
  branch.sourceProject = &m_project;
  branch.branchLabel = &m_label;
  branch.name = "B";
  branch.branchKind = 2;
  EXPECT_EQ(Server().CreateBranch(kDatabase, &branch), 0);
  EXPECT_EQ(branch.newProjectId, 900);
  CTestReply request = LastRequest(185);
  // The fixed fields end at 36 and the four texts add 8 each, which makes 68. One text is "B" and
  // the other three are empty.
  EXPECT_EQ(request.frame.size(), static_cast<size_t>(66 + 68 + S("B") + 3 * S("")));
  EXPECT_EQ(request.Int64At(0), kProject);
  EXPECT_EQ(request.Int64At(8), -1);
  EXPECT_EQ(request.Int64At(16), kLabel);
  EXPECT_EQ(request.Int32At(24), 2);
  // The user in the parameters was left at its default of -1, and the request carries the
  // logged-in user instead.
  EXPECT_EQ(request.Int64At(28), kUserId);
  EXPECT_EQ(request.Int32At(36), 1);

  Reply(247, 248, CTestPayload().Int64(901).Int32(0).Bytes());
  CCopyBranchParameters copy;
  copy.sourceProject = &m_project;
  copy.parentProject = &m_project;
  copy.time = 123456;
  copy.option = 3;
  copy.userId = 17;
  EXPECT_EQ(Server().CopyBranch(kDatabase, &copy), 0);
  request = LastRequest(247);
  // Here too the fields end at 36, behind the option at 32, and four empty texts add their 32
  // bytes and stored sizes.
  EXPECT_EQ(request.frame.size(), static_cast<size_t>(66 + 68 + 4 * S("")));
  EXPECT_EQ(request.Int64At(8), kProject);
  // The user set in the parameters, 17, is what the request carries.
  EXPECT_EQ(request.Int64At(16), 17);
  EXPECT_EQ(request.Int64At(24), 123456);
  EXPECT_EQ(request.Int32At(32), 3);

  Reply(249, 250, CTestPayload().Int64(902).Int32(0).Bytes());
  CCreateWorkspaceParameters workspace;
  workspace.sourceProject = &m_project;
  workspace.time = 5555;
  EXPECT_EQ(Server().CreateWorkspace(kDatabase, &workspace), 0);
  request = LastRequest(249);
  // The fields of this request end at 32, four bytes earlier than in the two branch requests, so
  // the fixed part is 32 + 32 = 64. The 0 at offset 32 is the length of the first text.
  EXPECT_EQ(request.frame.size(), static_cast<size_t>(66 + 64 + 4 * S("")));
  EXPECT_EQ(request.Int64At(8), -1);
  EXPECT_EQ(request.Int64At(16), 5555);
  EXPECT_EQ(request.Int64At(24), kUserId);
  EXPECT_EQ(request.Int32At(32), 0);
  // With a source label the request carries the label's id in place of -1, and the label's time,
  // 7777, takes precedence over the 5555 set in the parameters.
  m_label.time = 7777;
  workspace.sourceLabel = &m_label;
  EXPECT_EQ(Server().CreateWorkspace(kDatabase, &workspace), 0);
  request = LastRequest(249);
  EXPECT_EQ(request.Int64At(8), kLabel);
  EXPECT_EQ(request.Int64At(16), 7777);
}

TEST_F(ClientLayoutTest, DatabaseRecordsComeFromTheServerLevelOrTheDatabase) {
  // The byte after the database id says whether the database is online. At 0 this reply is the
  // whole answer, and the database itself is not asked.
  Reply(108, 109, CTestPayload().Int32(0).Int64(kDatabase).Byte(0).Byte(0).Int64(111).Text("DB").Text("d").Bytes());
  std::unique_ptr<CClientDataDatabase> record = Server().GetDatabaseRecord(kDatabase);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->online, 0);
  EXPECT_EQ(record->creationTime, 111u);
  EXPECT_TRUE(record->name == "DB");
  EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kGetDatabaseDetails)), 0u);
  EXPECT_EQ(LastRequest(108).Int64At(0), kDatabase);
  Reply(108, 109, CTestPayload().Int32(0).Int64(kDatabase).Byte(1).Byte(0).Int64(111).Text("DB").Text("d").Bytes());
  // Reply 107 has one more 32-bit field ahead of the time, the access level. Time and name differ
  // from those in reply 109, so the checks below can tell which of the two filled the record.
  Reply(106, 107,
        CTestPayload().Int32(0).Int64(kDatabase).Byte(1).Byte(0).Int32(1).Int64(222).Text("Main DB").Text("x").Bytes());
  record = Server().GetDatabaseRecord(kDatabase);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->online, 1);
  EXPECT_EQ(record->accessLevel, 1);
  EXPECT_EQ(record->creationTime, 222u);
  EXPECT_TRUE(record->name == "Main DB");
  // A 109 with a result gives nothing, without asking the database.
  m_peer.ClearRequests();
  Reply(108, 109, CTestPayload().Int32(1).Int64(kDatabase).Byte(1).Byte(0).Int64(0).Text("").Text("").Bytes());
  EXPECT_EQ(Server().GetDatabaseRecord(kDatabase), nullptr);
  EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kGetDatabaseDetails)), 0u);
}

// --- malformed replies -----------------------------------------------------------

class ClientMalformedTest : public ClientRequestsTest {
 protected:
  void SetUp() override {
    ClientRequestsTest::SetUp();
    ConnectAndLogIn();
  }
};

TEST_F(ClientMalformedTest, RepliesShorterThanTheirFixedPartGiveTheDefault) {
  CClientDataServerInterface& s = Server();
  const struct {
    const char* name;
    int32_t request;
    int32_t reply;
    // The shortest payload the method accepts. The loop sends one byte less, so a case fails if
    // the length check is off by one.
    size_t fixed;
    std::function<int64_t()> call;
    // The replies are zeros, and a result of 0 would read as success. Codes such as 3, 4 and 7
    // therefore prove that the length alone led to the refusal.
    int64_t expected;
  } cases[] = {
      // Up to the last text's terminator: 14 + 6; 22 + 8 + 6.
      {"101", 100, 101, 20, [&] { return int64_t{s.GetGlobalOptions()}; }, 0},
      {"109", 108, 109, 36, [&] { return int64_t{s.GetDatabaseRecord(kDatabase) != nullptr}; }, 0},
      {"130", 129, 130, 36, [&] { return int64_t{s.GetProjectTotals(kDatabase, kProject) != nullptr}; }, 0},
      {"146", 145, 146, 20, [&] { return int64_t{s.CreateLabel(kDatabase, &m_label, 0, 0, 0, 0)}; }, 3},
      {"155", 154, 155, 28, [&] { return int64_t{s.AddFile(kDatabase, &m_file)}; }, 3},
      {"161", 160, 161, 32, [&] { return int64_t{s.CheckInFile(kDatabase, &m_version, nullptr, 0)}; }, 2},
      {"183", 182, 183, 12, [&] { return int64_t{s.CheckOutFile(kDatabase, &m_file)}; }, 7},
      {"186", 185,
       186, 12,
       [&] {
         // The parameters are local to the call, so the case starts with fresh ones and leaves the
         // fixture's members alone.
         CCreateBranchParameters branch;
         branch.sourceProject = &m_project;
         branch.branchLabel = &m_label;
         return int64_t{s.CreateBranch(kDatabase, &branch)};
       },
       4},
      {"244", 243, 244, 10,
       [&] { return int64_t{s.RenameProjectTreeNames(kDatabase, kProject, "a", "b", 0, nullptr, nullptr)}; }, 0},
      {"283", 282, 283, 8,
       [&] {
         const QVFileTime before = GetCurrentUtcFileTime();
         // A server time read from the zeros would lie before the clock reading, so a result of 1
         // means that the local time was used.
         return int64_t{s.GetServerTime(kDatabase) >= before};
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reply(c.request, c.reply, Bytes(c.fixed - 1, 0));
    EXPECT_EQ(c.call(), c.expected);
  }
  // 107 short after a 109 that sends to the database.
  Reply(108, 109, CTestPayload().Int32(0).Int64(kDatabase).Byte(1).Byte(0).Int64(1).Text("").Text("").Bytes());
  // Reply 107 has 26 fixed bytes, an empty first text takes 8 and the last one needs 6 up to its
  // terminator. One byte less than these 40 is sent.
  Reply(106, 107, Bytes(26 + 8 + 6 - 1, 0));
  EXPECT_EQ(s.GetDatabaseRecord(kDatabase), nullptr);
  // The short replies to the add, the label and the check-in must not have stored a field before
  // the length check failed.
  EXPECT_EQ(m_file.GetEntityId(), kFile);
  EXPECT_EQ(m_label.GetEntityId(), kLabel);
  EXPECT_EQ(m_version.contentIndex, -1);
}

TEST_F(ClientMalformedTest, IdListsKeepTheWholeIdsBeforeTheEndAndRefuseNegativeCounts) {
  CClientDataServerInterface& s = Server();
  std::vector<int64_t> ids;
  uint8_t out = 0;
  const struct {
    const char* name;
    int32_t request;
    int32_t reply;
    // The bytes a reply carries ahead of its count: none for four of the lists, eight for 113, and
    // two for 308.
    Bytes head;
    std::function<bool()> call;
  } cases[] = {
      {"105", 104, 105, {}, [&] { return s.ListDatabases(&ids); }},
      {"113", 112, 113, Bytes(8, 0), [&] { return s.ListVisibleProjects(kDatabase, &ids); }},
      {"119", 118, 119, {}, [&] { return s.ListSubprojects(kDatabase, kProject, &ids); }},
      {"122", 121, 122, {}, [&] { return s.ListProjectAncestors(kDatabase, kProject, &ids); }},
      {"148", 147, 148, {}, [&] { return s.ListLabels(kDatabase, kProject, &ids); }},
      {"308", 307, 308, Bytes{1, 9}, [&] { return s.HideProject(kDatabase, kProject, &ids, &out); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Count 3, two whole ids and half of a third.
    Bytes payload = Append(c.head, CTestPayload().Int32(3).Int64(11).Int64(12).Int32(13).Bytes());
    Reply(c.request, c.reply, payload);
    // The list starts with a foreign id, so the comparison below also shows that the method
    // replaces the content and does not append to it.
    ids = {99};
    EXPECT_TRUE(c.call());
    EXPECT_EQ(ids, (std::vector<int64_t>{11, 12}));
    Reply(c.request, c.reply, Append(c.head, CTestPayload().Int32(-1).Int64(11).Bytes()));
    EXPECT_FALSE(c.call());
    // After a refused count the list may be empty or still hold the earlier ids. A list with just
    // the 11 of the refused reply would mean that its data was used.
    EXPECT_TRUE((ids.empty() || ids == std::vector<int64_t>{11, 12}));
  }
}

TEST_F(ClientMalformedTest, TextsPastThePayloadGiveTheDefault) {
  CClientDataServerInterface& s = Server();
  Bytes cutText = CTestPayload().Text("abcdef").Bytes();
  // The text announces six letters, but after its 6 leading bytes just two are left, so its length
  // points past the end.
  cutText.resize(8);
  CProjectEntity target;
  target.name = "untouched";
  // Ten bytes of flags and access right, the first of them 1 so that the project counts as found,
  // and a full record. The cut name is then the one thing that can make the call fail.
  Bytes project115 = Append(Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Bytes(kProjectRecordSize, 0));
  Reply(114, 115, Append(project115, cutText));
  EXPECT_FALSE(s.GetProject(kDatabase, kProject, &target));
  EXPECT_TRUE(target.name == "untouched");
  CCoreString name = "n";
  CCoreString domain = "d";
  Reply(164, 165, Append(Bytes{1, 0}, cutText));
  EXPECT_FALSE(s.GetUserNames(kDatabase, kUserId, &name, &domain));
  EXPECT_TRUE(name == "n");
  int32_t users = 0;
  Reply(241, 242, Append(CTestPayload().Byte(1).Byte(0).Int32(1).Int64(5).Bytes(), cutText));
  // A list differs from a single record here: the call succeeds and leaves out the user whose text
  // is cut, so the collector is not called and users stays 0.
  EXPECT_TRUE(s.ListDatabaseUsers(kDatabase, [&](std::unique_ptr<CClientDataDBUser>) { return ++users > 0; }));
  EXPECT_EQ(users, 0);
  // 117: a length above the payload.
  CClientDataProjectSubcomponentManager contents;
  // A length of 100 is announced with four bytes behind it. The call fails and the object has no
  // buffer, while the next reply, whose length of 4 matches its four bytes, fills it.
  Reply(116, 117, CTestPayload().Int32(100).Int32(0).Bytes());
  EXPECT_FALSE(s.GetProjectContents(kDatabase, kProject, &contents));
  EXPECT_FALSE(contents.HasBuffer());
  Reply(116, 117, CTestPayload().Int32(4).Int32(77).Bytes());
  EXPECT_TRUE(s.GetProjectContents(kDatabase, kProject, &contents));
  EXPECT_EQ(contents.GetBuffer().size(), 4u);
  EXPECT_EQ(LastRequest(116).payload.at(14), 1);
}

TEST_F(ClientMalformedTest, ContentLengthsBeyondTheCapacityOrThePayloadWriteNothing) {
  CClientDataServerInterface& s = Server();
  const struct {
    const char* name;
    // The length stated in the reply, which is independent of the number of bytes sent. 17 exceeds
    // the 16-byte buffer although the bytes are there, 8 exceeds the 4 that came, and -1 is below
    // zero.
    int32_t length;
    size_t sent;
  } cases[] = {
      {"above the capacity", 17, 17},
      {"above the payload", 8, 4},
      {"negative", -1, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reply(176, 177, Append(CTestPayload().Byte(1).Byte(0).Int32(c.length).Bytes(), Bytes(c.sent, 0xAB)));
    uint8_t buffer[16] = {};
    int32_t length = sizeof buffer;
    EXPECT_EQ(s.GetVersionContent(kDatabase, 1, 2, buffer, &length), 0);
    // length goes in as the capacity and comes back as the content's size. On failure it keeps the
    // 16.
    EXPECT_EQ(length, 16);
    // The content sent is 0xAB throughout, so one byte that is not 0 would reveal a partial copy.
    for (uint8_t byte : buffer) EXPECT_EQ(byte, 0);
  }
  Reply(176, 177, Append(CTestPayload().Byte(1).Byte(0).Int32(3).Bytes(), Bytes{1, 2, 3}));
  uint8_t buffer[16] = {};
  int32_t length = sizeof buffer;
  EXPECT_EQ(s.GetVersionContent(kDatabase, 4, 5, buffer, &length), 1);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(buffer[2], 3);
  const CTestReply request = LastRequest(176);
  EXPECT_EQ(request.Int32At(0), 4);
  EXPECT_EQ(request.Int32At(4), 5);
  // The capacity goes out with the request, behind the two 32-bit arguments 4 and 5.
  EXPECT_EQ(request.Int32At(8), 16);
}

TEST_F(ClientMalformedTest, FixedRecordListsKeepTheWholeRecordsThatCame) {
  CClientDataServerInterface& s = Server();
  // Count 3 of 16-byte records, 40 bytes: two whole ones.
  Reply(198, 199, Append(CTestPayload().Byte(1).Byte(0).Int32(3).Bytes(), Bytes(40, 0x11)));
  CClientDataFileModificationTimestamps times;
  EXPECT_EQ(s.ListProjectFiles(kDatabase, &m_project, &times), 1);
  // 40 bytes hold two records of 16 with 8 left over, so neither the stated 3 nor the incomplete
  // third record counts.
  EXPECT_EQ(times.GetCount(), 2);
  // A record of this list has 28 bytes, so the 28 bytes sent make one record, whatever the stated
  // count of 2.
  Reply(200, 201, Append(CTestPayload().Byte(1).Byte(0).Int32(2).Bytes(), Bytes(28, 0x22)));
  CClientDataProjectCheckOutAllFiles checkOuts;
  EXPECT_EQ(s.CheckOutProject(kDatabase, &m_project, "*.*", &checkOuts), 1);
  EXPECT_EQ(checkOuts.GetCount(), 1);
  // The file pattern follows the 8-byte project id, and 3 is the length of "*.*".
  EXPECT_EQ(LastRequest(200).Int32At(8), 3);
  // The first byte reports success, so it is the count of -4 that makes the call return 0 and
  // leaves the holder without records.
  Reply(202, 203, CTestPayload().Byte(1).Byte(0).Int32(-4).Bytes());
  CClientDataProjectUndoCheckOut undos;
  EXPECT_EQ(s.UndoCheckOutProject(kDatabase, &m_project, &undos), 0);
  EXPECT_EQ(undos.GetCount(), 0);
}

}  // namespace
