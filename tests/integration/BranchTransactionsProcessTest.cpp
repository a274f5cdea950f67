// Branches, workspaces and merges, project-tree comparison, the database's
// administration requests and counts, and the project-tree rename, hide
// and tree-add requests, sent by a connection point to QVDataServer
// holding a copy of the standard fixture database. Each test starts the
// program on 127.0.0.1 in a temporary folder and stops it.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "dataserver/rights/UserRightsManager.h"
#include "foundation/CoreList.h"
#include "foundation/CoreTime.h"
#include "storage/AddFileVersionParameters.h"
#include "storage/CoreCreateBranchParameters.h"
#include "storage/CoreDBBranchRecord.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBFileManager.h"
#include "storage/CoreDBFileRecord.h"
#include "storage/CoreDBProjectRecord.h"
#include "support/DatabaseServerHarness.h"
#include "support/ScopedTestClock.h"
#include "support/StandardFixtureDatabase.h"
#include "support/TestConnectionPoint.h"
#include "support/TestDataServer.h"
#include "transport/CommFrameHeader.h"
#include "transport/TransactionTypes.h"

namespace {

// The two reply types shared by many requests. Status() and Value() test for them before reading
// the payload, and ExpectFailure uses them to choose between reading a byte, an int64 or an int32.
constexpr int32_t kStatus = ToWire(ETransactionType::kStatusReply);
constexpr int32_t kValue = ToWire(ETransactionType::kValueReply);
// Users the connection point announces: Full everywhere; Read/Write on
// Alpha; Read Only on the database; a second user with Full rights.
constexpr int64_t kOwner = 5001;
// Launch gives this user level 1 on Alpha and leaves the rest at the manager's default, which is
// why the tests can let it copy Zeta as well as branch Alpha.
constexpr int64_t kWriter = 5002;
// Level 2 on the whole database. Requests that change something must refuse this user, while a
// query may still answer it.
constexpr int64_t kReader = 5003;
// Has Full rights from Launch, but two tests announce it again with narrower rights to see how one
// limited project in a tree is handled.
constexpr int64_t kOther = 5004;
// Launch does not announce this id, so a request sent as this user carries no rights at all.
constexpr int64_t kUnknown = 5999;
const std::string kSecret = CTestDataServer::kDefaultLinkSecret;

// The ids come from the shared fixture object, not from the copy the server runs on. They hold for
// the copy too, so a test can build requests and prepare steps before or after the server starts.
const CStandardFixtureDatabase& Fixture() { return CDatabaseServerHarness::GetFixture(); }
int64_t Project(size_t index) { return Fixture().GetProjectId(index); }

// A narrow text record's characters at offset; empty when it does not fit.
std::string TextAt(const CTestReply& reply, size_t offset) {
  // Five bytes come before the characters: the int32 count and one more byte. Both this test and
  // the one below return an empty string when the record runs past the payload, so a short reply
  // fails a comparison of names instead of reading outside the vector.
  if (offset + 5 > reply.payload.size()) {
    return std::string();
  }
  const auto count = static_cast<size_t>(reply.Int32At(offset));
  if (offset + 5 + count > reply.payload.size()) {
    return std::string();
  }
  return std::string(reply.payload.begin() + static_cast<std::ptrdiff_t>(offset + 5),
                     reply.payload.begin() + static_cast<std::ptrdiff_t>(offset + 5 + count));
}

// The text's share of an entry's stride in the list replies: characters plus 9, so "Alpha" counts
// 14. It is not the distance from one text to the next, which is characters plus 8 as
// ComparedEntries and TextOffsets step it. The two must not be swapped.
size_t TextSize(const std::string& text) { return text.size() + 9; }

// 185's request.
std::vector<uint8_t> BranchRequest(int64_t source, int64_t parent, int64_t label, int32_t kind, int64_t user,
                                   const std::string& name, const std::string& labelName = "branch start") {
  // The fixed part is source at 0, parent at 8, label at 16, kind at 24 and user at 28, so the
  // first text starts at 36. FailureRows passes that 36 to TextOffsets, and a field added here
  // must move it. The user at 28 is separate from the one Send puts in the frame, which lets a
  // test make the two differ.
  return CTestPayload()
      .Int64(source)
      .Int64(parent)
      .Int64(label)
      .Int32(kind)
      .Int64(user)
      .Text(name)
      .Text("made by a test")
      .Text(labelName)
      .Text("its start")
      .Bytes();
}

std::vector<uint8_t> WorkspaceRequest(int64_t source, int64_t user, const std::string& name) {
  // Four int64 values put the user at 24 and the first text at 32, the start FailureRows gives for
  // this request. The label is the fixture's own label, so the source has to be a project that can
  // be branched at it, as Alpha and Gamma are here.
  return CTestPayload()
      .Int64(source)
      .Int64(Fixture().GetLabelId())
      .Int64(0)
      .Int64(user)
      .Text(name)
      .Text("a workspace")
      .Text(name + " start")
      .Text("")
      .Bytes();
}

// 247's request; option at +32 is the copy's project type.
std::vector<uint8_t> CopyRequest(int64_t source, int64_t user, const std::string& name, int32_t option = 0) {
  // The user is at 16, the time at 24 and the option at 32, with the first text at 36. The time is
  // read when the request is built, so two requests with equal arguments need not have equal
  // bytes.
  return CTestPayload()
      .Int64(source)
      .Int64(-1)
      .Int64(user)
      .Int64(static_cast<int64_t>(GetCurrentUtcFileTime()))
      .Int32(option)
      .Text(name)
      .Text("a copy")
      .Text(name + " start")
      .Text("")
      .Bytes();
}

// Many requests are just one project or record id, and this is also the first part of the longer
// request that Subproject builds.
std::vector<uint8_t> Id(int64_t id) { return CTestPayload().Int64(id).Bytes(); }

// The relay's two routing values, then the parameters.
std::vector<uint8_t> Relayed(const std::vector<uint8_t>& parameters) {
  // The two int32 values move the parameters by 8 bytes. Offsets into a relayed request must
  // include them: the count that follows one int64 parameter lies at 8 + 8 = 16, which is the 16
  // in FailureRows for type 304.
  std::vector<uint8_t> bytes = CTestPayload().Int32(1).Int32(1).Bytes();
  bytes.insert(bytes.end(), parameters.begin(), parameters.end());
  return bytes;
}

// A branch of source made on the facade before the server starts, with
// its start label; its root's id, -1 when refused.
int64_t MakeBranch(CCoreDBDataManager& database, int64_t source, const std::string& name, int32_t kind = 1) {
  // No label id is set, so the branch point is the branchTime given below. The caller's clock
  // matters: under a CScopedTestClock the branch is made at the test's time, otherwise at the real
  // one.
  CCoreCreateBranchParameters parameters;
  parameters.sourceProjectId = source;
  parameters.branchTime = GetCurrentUtcFileTime();
  parameters.name = CCoreString(name.c_str());
  parameters.labelName = CCoreString((name + " start").c_str());
  // The kind turns up as the new project's projectType: the tests create with 2 and read type 2,
  // and use 3 for a workspace.
  parameters.kind = kind;
  parameters.userId = kOwner;
  return database.CreateBranch(&parameters) ? parameters.newProjectId : -1;
}

// Fixture for the tests below. A test calls Prepare for what must be in the database beforehand,
// then Start, then sends requests over m_link, and last uses StopAndRead to look at what the
// server wrote. The database is opened directly only while the server is not running, so the two
// do not work on the folder at the same time.
class BranchTransactionsProcessTest : public ::testing::Test {
 protected:
  // Runs on the database copy before the server starts.
  void Prepare(std::function<void(CCoreDBDataManager&)> step) { m_steps.push_back(std::move(step)); }

  // Copies the fixture database, runs the prepared steps on the copy and starts the server on it.
  // An ASSERT that fails inside a step returns from that step only, and the later steps and Launch
  // still run. The test ends because it wraps this call in ASSERT_NO_FATAL_FAILURE, so callers
  // must keep that wrapper.
  void Start() {
    std::string problem;
    m_folder = m_server.AddFixtureDatabase("fixture", &problem);
    ASSERT_FALSE(m_folder.empty()) << problem;
    if (!m_steps.empty()) {
      CCoreDBDataManager database;
      ASSERT_TRUE(database.OpenDatabase(CCoreString(m_folder.c_str())));
      for (const auto& step : m_steps) {
        step(database);
      }
      // The database is closed before Launch, so the server opens a folder that holds what the
      // steps wrote and that this process no longer has open.
      ASSERT_TRUE(database.CloseDatabase());
    }
    ASSERT_NO_FATAL_FAILURE(Launch());
  }

  // Starts the server on the database as it is and announces the users.
  void Launch() {
    // Kept apart from Start so that a test can stop the server and run it again on the same
    // folder. Start would add a new copy and repeat the steps. A restarted server needs the
    // registration and the users again, so both are part of this method.
    ASSERT_TRUE(m_server.Start());
    ASSERT_TRUE(m_link.ConnectAndRegister(m_server.GetPort(), kSecret, 7));
    const int64_t database = CTestDataServer::GetFixtureDatabaseId();
    // A manager left as constructed means Full. The other two begin the same way and then narrow
    // one project or the database. The levels used in these tests run from 0 for Full through 1
    // for Read/Write and 2 for Read Only to 3 for None, so a higher number means fewer rights.
    CUserRightsManager full;
    CUserRightsManager writer;
    ASSERT_TRUE(writer.SetProjectRights(database, Project(CStandardFixtureDatabase::kAlpha), 1));
    CUserRightsManager reader;
    ASSERT_TRUE(reader.SetDatabaseRights(database, 2));
    uint8_t status = 0;
    ASSERT_TRUE(m_link.AnnounceUsers("D",
                                     {{kOwner, "owner", CTestConnectionPoint::PackRights(full)},
                                      {kWriter, "writer", CTestConnectionPoint::PackRights(writer)},
                                      {kReader, "reader", CTestConnectionPoint::PackRights(reader)},
                                      {kOther, "other", CTestConnectionPoint::PackRights(full)}},
                                     &status));
    ASSERT_EQ(status, 1);
  }

  CTestReply Send(int32_t type, int64_t user, const std::vector<uint8_t>& payload) {
    CTestReply reply;
    // The user given here goes into the frame and is the one whose rights count, whatever user the
    // payload names. A failed exchange is an EXPECT, so the caller gets back an empty CTestReply
    // and its own checks on type or size fail next.
    EXPECT_TRUE(m_link.Send(type, CTestDataServer::GetFixtureDatabaseId(), user, payload, &reply)) << "type " << type;
    return reply;
  }
  int32_t Status(const CTestReply& reply) const {
    // The -1 stands for a reply of another type or without a payload. It differs from the 0 and 1
    // that a status byte carries in these tests, so a wrong reply cannot pass as a refusal.
    return reply.Type() == kStatus && !reply.payload.empty() ? reply.payload[0] : -1;
  }
  // The fallback is -99 because -1 is a real answer here: an unknown merge record is answered with
  // -1.
  int64_t Value(const CTestReply& reply) const { return reply.Type() == kValue ? reply.Int64At(0) : -99; }

  // A new branch's id from 186 (-1 unless created with result 0).
  int64_t Branch(int64_t source, int64_t user, const std::string& name) {
    const CTestReply reply = Send(ToWire(ETransactionType::kCreateBranch), user,
                                  BranchRequest(source, -1, -1, 1, user, name, name + " start"));
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kCreateBranchReply));
    EXPECT_EQ(reply.Int32At(8), 0) << name;
    return reply.Int32At(8) == 0 ? reply.Int64At(0) : -1;
  }

  // A new subproject's id from 111, made as a client makes it.
  int64_t Subproject(int64_t parent, const std::string& name) {
    // The request is the parent's id, the image of a record left at its defaults, then the name
    // and an empty description. No times are set in the record, unlike in the Prepare steps that
    // call CreateProject directly, because the server stamps a project it creates.
    CCoreDBProjectRecord record;
    const CCoreDBProjectRecord::Image image = record.Encode();
    std::vector<uint8_t> request = Id(parent);
    request.insert(request.end(), image.begin(), image.end());
    const std::vector<uint8_t> texts = CTestPayload().Text(name).Text("").Bytes();
    request.insert(request.end(), texts.begin(), texts.end());
    const CTestReply reply = Send(ToWire(ETransactionType::kCreateProject), kOwner, request);
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kCreateProjectReply));
    EXPECT_EQ(reply.Int32At(8), 0) << name;
    // Returns -1 on a refusal, so a caller that goes on to use the id should assert on it first.
    return reply.Int32At(8) == 0 ? reply.Int64At(0) : -1;
  }

  // The project ids of a 295.
  static std::vector<int64_t> DeletedIds(const CTestReply& notification) {
    // The count is at 12 and the ids follow from 16, eight bytes apart: with two ids they are at
    // 16 and 24.
    std::vector<int64_t> ids;
    for (int32_t i = 0; i < notification.Int32At(12); ++i) {
      ids.push_back(notification.Int64At(16 + 8 * static_cast<size_t>(i)));
    }
    return ids;
  }

  // The server answers its clock.
  void ExpectAnswers() {
    // Sent with -1 for both database and user, so the answer depends on neither the users nor the
    // fixture database. It shows that the server still serves this link after the requests before
    // it.
    CTestReply reply;
    ASSERT_TRUE(m_link.Send(ToWire(ETransactionType::kGetServerTime), -1, -1, {}, &reply));
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kGetServerTimeReply));
  }

  // Stops the server and reads the database it left.
  void StopAndRead(const std::function<void(CCoreDBDataManager&)>& read) {
    // The server must have ended, with exit code 0, before the folder is opened here. An ASSERT
    // that fails inside read leaves the lambda and not this method, so CloseDatabase still runs.
    ASSERT_EQ(m_server.Stop(), 0);
    CCoreDBDataManager database;
    ASSERT_TRUE(database.OpenDatabase(CCoreString(m_folder.c_str())));
    read(database);
    database.CloseDatabase();
  }
  void StopAndCheckIntact() {
    // Compares the database with the fixture's own description. It suits tests whose requests are
    // all meant to change nothing, since a successful branch or rename would make the comparison
    // fail.
    StopAndRead([](CCoreDBDataManager& database) {
      std::string problem;
      EXPECT_TRUE(Fixture().Check(database, &problem)) << problem;
    });
  }

  // The 294s and 295s that came, waiting for count of them in all.
  std::vector<CTestReply> Notifications(int32_t type, size_t count, CTestConnectionPoint* link = nullptr) {
    std::vector<CTestReply> found;
    // Notifications are numbered from 1 and each call starts again at the first, so count is a
    // total since the link registered and not the number of new ones. To get the second
    // notification of a type, ask for 2 and look at index 1. When the wait fails the loop ends
    // with fewer than count, so callers must check the size before indexing.
    for (size_t n = 1;; ++n) {
      CTestReply notification;
      if (!(link != nullptr ? *link : m_link).WaitForNotification(n, &notification)) {
        break;
      }
      if (notification.Type() == type) {
        found.push_back(notification);
        if (found.size() == count) {
          break;
        }
      }
    }
    return found;
  }

  // Declared before m_link because members are destroyed in reverse order: the connection point
  // goes first and the server it talks to after it.
  CTestDataServer m_server;
  CTestConnectionPoint m_link;
  // Set by Start and empty until then. Launch and StopAndRead depend on it naming the copy that
  // the server runs on.
  std::string m_folder;
  // Run by Start in the order in which Prepare received them. The lambdas capture the test's
  // locals by reference, so ids they assign are ready once Start has returned.
  std::vector<std::function<void(CCoreDBDataManager&)>> m_steps;
};

// --- branches, copies and workspaces ----------------------------------------------------------

TEST_F(BranchTransactionsProcessTest, CreateBranchAnswersByTheSourceAndTheRightsAndNotifiesTheNewProjects) {
  ASSERT_NO_FATAL_FAILURE(Start());
  CTestConnectionPoint second;
  // Registered before the branch is made, since the check further down expects this second link to
  // hear of it as well.
  ASSERT_TRUE(second.ConnectAndRegister(m_server.GetPort(), kSecret, 8));
  const int64_t alpha = Project(CStandardFixtureDatabase::kAlpha);
  const int64_t label = Fixture().GetLabelId();
  struct Case {
    const char* name;
    int64_t user;
    std::vector<uint8_t> request;
    int32_t result;
  };
  // Result 1 covers missing rights, an unknown user and a payload that names someone else, 2 a
  // source that is deleted and 3 a name that is not allowed. The deleted source is requested
  // without a label.
  const std::vector<Case> cases = {
      {"deleted source", kOwner, BranchRequest(Fixture().GetDeletedProjectId(), -1, -1, 1, kOwner, "I2"), 2},
      {"read only", kReader, BranchRequest(alpha, -1, label, 1, kReader, "R"), 1},
      {"unknown user", kUnknown, BranchRequest(alpha, -1, label, 1, kUnknown, "U"), 1},
      {"a name with a separator", kOwner, BranchRequest(alpha, -1, label, 1, kOwner, "a/b"), 3},
      // Regression: the user at +28 recorded rights for whoever the client named.
      {"another user at +28", kWriter, BranchRequest(alpha, -1, label, 1, kOwner, "Other"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CTestReply reply = Send(ToWire(ETransactionType::kCreateBranch), c.user, c.request);
    ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kCreateBranchReply));
    ASSERT_EQ(reply.payload.size(), 12u);
    // A refusal has the same 12 bytes as a success, with -1 in place of the new id, so the reply
    // size does not tell the two apart.
    EXPECT_EQ(reply.Int64At(0), -1);
    EXPECT_EQ(reply.Int32At(8), c.result);
  }

  // Read/Write on the source is enough to branch. Kind 2 is used so that the stored projectType,
  // checked at the end, cannot be mistaken for the usual 1.
  const CTestReply made = Send(ToWire(ETransactionType::kCreateBranch), kWriter,
                               BranchRequest(alpha, -1, label, 2, kWriter, "Alpha feature"));
  ASSERT_EQ(made.Type(), ToWire(ETransactionType::kCreateBranchReply));
  EXPECT_EQ(made.Int32At(8), 0);
  const int64_t branch = made.Int64At(0);
  EXPECT_NE(branch, -1);
  // Each link hears of it, in its own link id.
  for (const auto& [link, linkId] : {std::pair{&m_link, 7}, std::pair{&second, 8}}) {
    SCOPED_TRACE(linkId);
    // Takes the first notification of this type on each link. As its first id must be the new
    // branch, the refused requests above are also shown to have sent none.
    const std::vector<CTestReply> added =
        Notifications(ToWire(ETransactionType::kUserRightsProjectsAddedNotification), 1, link);
    ASSERT_EQ(added.size(), 1u);
    const CTestReply& notification = added[0];
    EXPECT_EQ(notification.Int32At(0), linkId);
    EXPECT_EQ(notification.Int64At(4), CTestDataServer::GetFixtureDatabaseId());
    EXPECT_EQ(notification.Int64At(12), kWriter);
    // The ids stand together from 24 and the levels follow as a second run, not paired with the
    // ids. With two projects the ids are at 24 and 32, the levels at 40 and 44, and the payload
    // ends at 24 + 12 * 2 = 48.
    const auto count = static_cast<size_t>(notification.Int32At(20));
    ASSERT_GE(count, 1u);
    ASSERT_EQ(notification.payload.size(), 24 + 12 * count);
    EXPECT_EQ(notification.Int64At(24), made.Int64At(0));
    for (size_t i = 0; i < count; ++i) {
      // Level 1 is the right kWriter has on Alpha, the source, and the new projects are announced
      // with the same.
      EXPECT_EQ(notification.Int32At(24 + 8 * count + 4 * i), 1) << "entry " << i;
    }
  }
  StopAndRead([&](CCoreDBDataManager& database) {
    CCoreDBProjectRecord record;
    ASSERT_TRUE(database.GetProject(branch, &record));
    EXPECT_EQ(record.projectType, 2);
    EXPECT_TRUE(database.LabelNameExists(branch, CCoreString("branch start")));
  });
}

// Regression: without a label the branch point stayed at time 0 (1601).
TEST_F(BranchTransactionsProcessTest, ABranchWithoutALabelIsMadeAtTheServersCurrentTime) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // Read before the request is sent. Server and test run on one machine and read the same clock,
  // so a branch point made by the server cannot be earlier than this unless it was not set from
  // the current time.
  const QVFileTime before = GetCurrentUtcFileTime();
  const CTestReply reply =
      Send(ToWire(ETransactionType::kCreateBranch), kOwner,
           BranchRequest(Project(CStandardFixtureDatabase::kGamma), -1, -1, 1, kOwner, "Gamma now"));
  ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kCreateBranchReply));
  ASSERT_EQ(reply.Int32At(8), 0);
  const int64_t branch = reply.Int64At(0);
  StopAndRead([&](CCoreDBDataManager& database) {
    CCoreDBBranchRecord record;
    int64_t branchId = -1;
    // The branch point is kept in the branch record and not in the project record, so it is looked
    // up from the new root's id.
    ASSERT_TRUE(database.FindBranchSideRecord(branch, &record, &branchId));
    EXPECT_GE(record.branchTime, before);
  });
}

TEST_F(BranchTransactionsProcessTest, AWorkspaceBelongsToTheCallerAndACopyIsAnsweredAsABranch) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const int64_t alpha = Project(CStandardFixtureDatabase::kAlpha);
  // Regression: a workspace could be made for any owner the client named.
  CTestReply refused =
      Send(ToWire(ETransactionType::kCreateWorkspace), kWriter, WorkspaceRequest(alpha, kOwner, "Not mine"));
  ASSERT_EQ(refused.Type(), ToWire(ETransactionType::kCreateWorkspaceReply));
  EXPECT_EQ(refused.Int32At(8), 1);
  EXPECT_EQ(refused.Int64At(0), -1);

  const CTestReply workspace =
      Send(ToWire(ETransactionType::kCreateWorkspace), kWriter, WorkspaceRequest(alpha, kWriter, "Mine"));
  ASSERT_EQ(workspace.Type(), ToWire(ETransactionType::kCreateWorkspaceReply));
  ASSERT_EQ(workspace.payload.size(), 12u);
  EXPECT_EQ(workspace.Int32At(8), 0);
  const int64_t workspaceId = workspace.Int64At(0);

  const CTestReply copy = Send(ToWire(ETransactionType::kCopyBranch), kOwner,
                               CopyRequest(Project(CStandardFixtureDatabase::kZeta), kOwner, "Zeta again"));
  ASSERT_EQ(copy.Type(), ToWire(ETransactionType::kCopyBranchReply));
  ASSERT_EQ(copy.payload.size(), 12u);
  EXPECT_EQ(copy.Int32At(8), 0);
  EXPECT_NE(copy.Int64At(0), -1);
  // kOwner has Full rights on Zeta and still may not copy for kOther: the user in the payload has
  // to be the sender.
  const CTestReply copyForOther = Send(ToWire(ETransactionType::kCopyBranch), kOwner,
                                       CopyRequest(Project(CStandardFixtureDatabase::kZeta), kOther, "Zeta other"));
  EXPECT_EQ(copyForOther.Int32At(8), 1);

  StopAndRead([&](CCoreDBDataManager& database) {
    CCoreDBProjectRecord record;
    ASSERT_TRUE(database.GetProject(workspaceId, &record));
    EXPECT_EQ(record.projectType, 3);
    // The type alone would not show whose workspace it is, so the owner is checked on its own.
    EXPECT_EQ(record.ownerUserId, kWriter);
  });
}

// Regression: the option at +32 was read and dropped, so every copy was
// made unmanaged and a workspace copy was not the caller's.
TEST_F(BranchTransactionsProcessTest, ACopyGetsTheTypeItsOptionNamesAndAnUnknownTypeIsRefused) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const int64_t zeta = Project(CStandardFixtureDatabase::kZeta);
  struct Case {
    const char* name;
    int32_t option;
    int32_t result;
  };
  // The option becomes the projectType of the copy: 2 a feature branch, 3 a workspace. 7 and -1
  // name no type and are refused with 3, the result a branch request gives for a bad name.
  const std::vector<Case> cases = {
      {"Zeta feature", 2, 0}, {"Zeta private", 3, 0}, {"Zeta seven", 7, 3}, {"Zeta negative", -1, 3}};
  // Filled with the successful cases only and keyed by project name. The later lookups use
  // operator[], which would add a 0 for a misspelt name instead of failing.
  std::map<std::string, int64_t> made;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CTestReply reply =
        Send(ToWire(ETransactionType::kCopyBranch), kWriter, CopyRequest(zeta, kWriter, c.name, c.option));
    ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kCopyBranchReply));
    ASSERT_EQ(reply.payload.size(), 12u);
    EXPECT_EQ(reply.Int32At(8), c.result);
    if (c.result == 0) {
      EXPECT_NE(reply.Int64At(0), -1);
      made[c.name] = reply.Int64At(0);
    } else {
      EXPECT_EQ(reply.Int64At(0), -1);
    }
  }
  // A workspace copied as a workspace.
  const CTestReply copy = Send(ToWire(ETransactionType::kCopyBranch), kWriter,
                               CopyRequest(made["Zeta private"], kWriter, "Private again", 3));
  EXPECT_EQ(copy.Int32At(8), 0);
  made["Private again"] = copy.Int64At(0);
  ExpectAnswers();
  StopAndRead([&](CCoreDBDataManager& database) {
    CCoreDBProjectRecord record;
    ASSERT_TRUE(database.GetProject(made["Private again"], &record));
    EXPECT_EQ(record.projectType, 3);
    ASSERT_TRUE(database.GetProject(made["Zeta feature"], &record));
    EXPECT_EQ(record.projectType, 2);
    ASSERT_TRUE(database.GetProject(made["Zeta private"], &record));
    EXPECT_EQ(record.projectType, 3);
    EXPECT_EQ(record.ownerUserId, kWriter);
    for (const char* refused : {"Zeta seven", "Zeta negative"}) {
      SCOPED_TRACE(refused);
      // A refusal must leave no project behind. The lookup uses kNoneId as the parent, and the
      // same value is expected when the name is not found.
      EXPECT_EQ(database.FindSubprojectByName(kNoneId, CCoreString(refused)), kNoneId);
    }
  });
}

// --- merges -----------------------------------------------------------------------------------------

std::vector<uint8_t> MergeRequest(int64_t a, int64_t b, int64_t label) {
  // The two projects are at 0 and 8, the label at 16, and a closing int32 of 0 makes it 28 bytes.
  // In these tests a is the branch side and b the project it is merged with.
  return CTestPayload().Int64(a).Int64(b).Int64(label).Int32(0).Bytes();
}

std::vector<uint8_t> CompleteRequest(int64_t a, int64_t b, int64_t label) {
  // Begins like MergeRequest, but three texts follow the label from offset 24. The middle one is
  // empty to cover a text without characters.
  return CTestPayload().Int64(a).Int64(b).Int64(label).Text("done").Text("").Text("merged").Bytes();
}

TEST_F(BranchTransactionsProcessTest, StartMergeChecksInItsOrderAndPutsBothProjectsInAMerge) {
  const int64_t alpha = Project(CStandardFixtureDatabase::kAlpha);
  const int64_t gamma = Project(CStandardFixtureDatabase::kGamma);
  const int64_t delta = Project(CStandardFixtureDatabase::kDelta);
  const int64_t epsilon = Project(CStandardFixtureDatabase::kEpsilon);
  const CStandardFixtureDatabase::File* checkedOut = nullptr;
  // Picks the first file the fixture lists for Gamma. Which one does not matter, as a single
  // checked-out file is enough to refuse a merge.
  for (const auto& file : Fixture().GetFiles()) {
    if (file.project == CStandardFixtureDatabase::kGamma) {
      checkedOut = &file;
      break;
    }
  }
  ASSERT_NE(checkedOut, nullptr);
  const int64_t fileId = checkedOut->id;
  Prepare([&](CCoreDBDataManager& database) {
    QVFileTime time = 0;
    // The check-out is made by kOwner, the same user who later asks for the merge, so a user's own
    // check-outs block a merge too.
    ASSERT_TRUE(database.CheckOutFile(gamma, fileId, kOwner, &time));
    // The label a merge keeps may be deleted until then.
    ASSERT_TRUE(database.IsLabelFlagSet(Fixture().GetLabelId()));
    // Epsilon a committed feature branch.
    CCoreDBProjectRecord record;
    ASSERT_TRUE(database.GetProject(epsilon, &record));
    // Status 2 marks a committed feature branch, next to 0 for a project at rest and 1 for one in
    // a merge. It is written straight into the record, so no commit has to be carried out first.
    record.status = 2;
    ASSERT_TRUE(database.WriteProjectRecord(epsilon, record));
  });
  ASSERT_NO_FATAL_FAILURE(Start());
  struct Case {
    const char* name;
    int64_t user;
    std::vector<uint8_t> request;
    int32_t result;
  };
  // The order of the tests shows in which code wins. Rights come first: an id that does not exist
  // gives 1 because no rights can be found for it. In the last case Epsilon is committed and Gamma
  // has a checked-out file, and the answer is 5 and not 3, so the committed test comes before the
  // file test.
  const std::vector<Case> cases = {
      {"A equals B", kOwner, MergeRequest(alpha, alpha, Fixture().GetLabelId()), 1},
      {"read only", kReader, MergeRequest(delta, alpha, Fixture().GetLabelId()), 1},
      {"no rights on a project that is not there", kOwner, MergeRequest(delta, 987654321, Fixture().GetLabelId()), 1},
      // A checked-out file in Gamma; nothing changes.
      {"checked out", kOwner, MergeRequest(delta, gamma, Fixture().GetLabelId()), 3},
      {"a committed feature", kOwner, MergeRequest(delta, epsilon, Fixture().GetLabelId()), 5},
      {"a committed feature before checked-out files", kOwner, MergeRequest(epsilon, gamma, Fixture().GetLabelId()),
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CTestReply reply = Send(ToWire(ETransactionType::kStartMerge), c.user, c.request);
    ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kStartMergeReply));
    ASSERT_EQ(reply.payload.size(), 4u);
    EXPECT_EQ(reply.Int32At(0), c.result);
  }
  const int64_t label = Fixture().GetLabelId();
  // Also proves the cases above changed nothing: had one of them put Alpha or Delta in a merge,
  // this start would be answered with 4.
  EXPECT_EQ(Send(ToWire(ETransactionType::kStartMerge), kOwner, MergeRequest(delta, alpha, label)).Int32At(0), 0);
  // The merge keeps its label: deleting it is refused.
  const CTestReply deleteLabel =
      Send(ToWire(ETransactionType::kDeleteLabel), kOwner, CTestPayload().Int64(alpha).Int64(label).Bytes());
  ASSERT_EQ(deleteLabel.Type(), ToWire(ETransactionType::kDeleteLabelReply));
  EXPECT_EQ(deleteLabel.Int32At(0), 1);
  // In a merge: 4 comes before the checked-out and committed tests.
  EXPECT_EQ(Send(ToWire(ETransactionType::kStartMerge), kOwner, MergeRequest(delta, gamma, label)).Int32At(0), 4);
  EXPECT_EQ(Send(ToWire(ETransactionType::kStartMerge), kOwner, MergeRequest(epsilon, alpha, label)).Int32At(0), 4);
  // Only one side in a merge.
  EXPECT_EQ(Send(ToWire(ETransactionType::kCompleteMerge), kOwner, CompleteRequest(delta, gamma, label)).Int32At(0), 2);
  // Outside a merge.
  EXPECT_EQ(Send(ToWire(ETransactionType::kCancelMerge), kOwner, Id(gamma)).Int32At(0), 2);
  // In a merge: no undo.
  EXPECT_EQ(Send(ToWire(ETransactionType::kUndoLastMerge), kOwner, Id(alpha)).Int32At(0), 3);
  StopAndRead([&](CCoreDBDataManager& database) {
    CCoreDBProjectRecord record;
    ASSERT_TRUE(database.GetProject(alpha, &record));
    // Both sides carry status 1, not just the one being merged into. Gamma took part only in
    // refused requests and must still be 0.
    EXPECT_EQ(record.status, 1);
    ASSERT_TRUE(database.GetProject(delta, &record));
    EXPECT_EQ(record.status, 1);
    ASSERT_TRUE(database.GetProject(gamma, &record));
    EXPECT_EQ(record.status, 0);
    // The merge label is kept: DeleteLabel refuses it.
    EXPECT_FALSE(database.IsLabelFlagSet(label));
  });
}

TEST_F(BranchTransactionsProcessTest, AMergeCompletesIsUndoneAndAResetReportsTheProjectsItRemoved) {
  const int64_t gamma = Project(CStandardFixtureDatabase::kGamma);
  int64_t branch = -1;
  int64_t mergeLabel = -1;
  int64_t late = -1;
  // Taken before Prepare and so before the branch and Late are made. The reset further down uses
  // it as its point in time, so moving it below Start would leave Late in place.
  const QVFileTime before = GetCurrentUtcFileTime();
  Prepare([&](CCoreDBDataManager& database) {
    branch = MakeBranch(database, gamma, "Gamma work");
    ASSERT_NE(branch, -1);
    // The label is put on the branch because that is the first project in the merge requests
    // below. It is used for both starts, so it also has to outlive the cancel.
    mergeLabel = database.CreateLabel(branch, CCoreString("Gamma work merge"), CCoreString(""), 0, 1,
                                      GetCurrentUtcFileTime(), kOwner);
    ASSERT_NE(mergeLabel, -1);
    CCoreDBProjectRecord record;
    record.creationTime = GetCurrentUtcFileTime();
    record.modificationTime = record.creationTime;
    late = database.CreateProject(gamma, &record, CCoreString("Late"), CCoreString(""), kOwner);
    ASSERT_NE(late, -1);
  });
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(Send(ToWire(ETransactionType::kStartMerge), kOwner, MergeRequest(branch, gamma, mergeLabel)).Int32At(0), 0);
  // Naming Gamma is enough to end the merge for both sides. The repeated cancel finds no merge and
  // answers 2, and the start after it succeeds again, which it could not with the branch still in
  // a merge.
  EXPECT_EQ(Send(ToWire(ETransactionType::kCancelMerge), kOwner, Id(gamma)).Int32At(0), 0);
  EXPECT_EQ(Send(ToWire(ETransactionType::kCancelMerge), kOwner, Id(gamma)).Int32At(0), 2);
  EXPECT_EQ(Send(ToWire(ETransactionType::kStartMerge), kOwner, MergeRequest(branch, gamma, mergeLabel)).Int32At(0), 0);
  // What the merge adds to Gamma goes again with its undo.
  const int64_t merged = Subproject(gamma, "Merged in");
  ASSERT_NE(merged, -1);
  // The refusal for Read Only is tried first, while the merge is still open. After the completion
  // below there would be no open merge left to refuse.
  EXPECT_EQ(
      Send(ToWire(ETransactionType::kCompleteMerge), kReader, CompleteRequest(branch, gamma, mergeLabel)).Int32At(0),
      1);
  EXPECT_EQ(
      Send(ToWire(ETransactionType::kCompleteMerge), kOwner, CompleteRequest(branch, gamma, mergeLabel)).Int32At(0), 0);
  EXPECT_EQ(Send(ToWire(ETransactionType::kUndoLastMerge), kReader, Id(gamma)).Int32At(0), 1);
  EXPECT_EQ(Send(ToWire(ETransactionType::kUndoLastMerge), kOwner, Id(gamma)).Int32At(0), 0);
  std::vector<CTestReply> deleted = Notifications(ToWire(ETransactionType::kUserRightsProjectsDeletedNotification), 1);
  ASSERT_EQ(deleted.size(), 1u);
  // Exactly one id is expected. Late is also under Gamma, but it was made before the merge started
  // and must survive the undo.
  EXPECT_EQ(DeletedIds(deleted[0]), std::vector<int64_t>{merged});

  // Rolling Gamma's relations back to before Late was made removes it.
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kResetMergeRelations), kOwner,
                        CTestPayload().Int64(gamma).Int64(static_cast<int64_t>(before)).Bytes())),
            1);
  // Asks for two because the undo's notification is counted again from the start. The new one is
  // at index 1.
  deleted = Notifications(ToWire(ETransactionType::kUserRightsProjectsDeletedNotification), 2);
  ASSERT_EQ(deleted.size(), 2u);
  const std::vector<int64_t> ids = DeletedIds(deleted[1]);
  // A search and not an exact list, because the reset may report further projects beside Late.
  EXPECT_NE(std::find(ids.begin(), ids.end(), late), ids.end());
  // Rights pass on a removed project's index entry; its record is gone.
  EXPECT_EQ(Send(ToWire(ETransactionType::kStartMerge), kOwner, MergeRequest(late, gamma, mergeLabel)).Int32At(0), 2);
}

// --- merge relations and origins -----------------------------------------------------------------

TEST_F(BranchTransactionsProcessTest, MergeQueriesAnswerByTheirRights) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const int64_t epsilon = Project(CStandardFixtureDatabase::kEpsilon);
  const int64_t zeta = Project(CStandardFixtureDatabase::kZeta);
  CTestReply reply =
      Send(ToWire(ETransactionType::kGetUnbasedData), kOwner, CTestPayload().Int64(zeta).Int32(0).Bytes());
  // With no file ids in the request the reply is still 24 bytes with a count of 0 at offset 2.
  // That is also the form of the failure listed for type 291, so size and count do not separate an
  // empty result from a refusal.
  ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kGetUnbasedDataReply));
  EXPECT_EQ(reply.payload.size(), 24u);
  EXPECT_EQ(reply.Int32At(2), 0);

  // The int32 is the number of file ids behind it, one here. FailureRows raises this same count at
  // offset 8.
  reply = Send(ToWire(ETransactionType::kGetUnbasedData), kOwner,
               CTestPayload().Int64(epsilon).Int32(1).Int64(Fixture().GetTreeMergeTargetFileId()).Bytes());
  ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kGetUnbasedDataReply));

  for (const uint8_t withFiles : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE(withFiles);
    reply =
        Send(ToWire(ETransactionType::kGetMergeFileState), kOwner, CTestPayload().Int64(zeta).Byte(withFiles).Bytes());
    ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kGetMergeFileStateReply));
    // Four bytes of count, 16 bytes for each pair of ids and 8 more: one pair makes 28 bytes. The
    // first pair is the projects themselves, Epsilon and Zeta. Pairs for files come only when the
    // flag is 1, so without it n must be exactly 1.
    const auto n = static_cast<size_t>(reply.Int32At(0));
    EXPECT_EQ(reply.payload.size(), 12 + 16 * n);
    ASSERT_GE(n, 1u);
    EXPECT_EQ(reply.Int64At(4), epsilon);
    EXPECT_EQ(reply.Int64At(12), zeta);
    if (withFiles == 1) {
      EXPECT_GT(n, 1u);
    } else {
      EXPECT_EQ(n, 1u);
    }
  }
  // An id that belongs to no merge record and a user without rights both give -1, as this check
  // and the kUnknown one below show.
  EXPECT_EQ(Value(Send(ToWire(ETransactionType::kGetMergeRecordProject), kOwner, Id(987654321))), -1);
  EXPECT_EQ(
      Value(Send(ToWire(ETransactionType::kGetMergeRecordProject), kOwner, Id(Fixture().GetFirstMergeRecordId()))),
      Project(CStandardFixtureDatabase::kDelta));
  EXPECT_EQ(Value(Send(ToWire(ETransactionType::kResolveMergeProject), kUnknown,
                       CTestPayload().Int64(zeta).Int64(epsilon).Int64(zeta).Bytes())),
            -1);
  reply = Send(ToWire(ETransactionType::kGetMergeFileData), kUnknown,
               CTestPayload().Int64(zeta).Int64(1).Int32(0).Int32(0).Bytes());
  ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kGetMergeFileDataReply));
  EXPECT_EQ(reply.Int64At(0), -1);
  EXPECT_EQ(reply.Int64At(8), -1);
  // Regression: Read Only could roll merge relations back.
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kResetMergeRelations), kReader,
                        CTestPayload().Int64(zeta).Int64(0).Bytes())),
            0);
  // The same project is asked about twice with different users, so the difference in the answer
  // comes from the rights and not from Gamma's state.
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kCheckProjectCanBranch), kReader,
                        Id(Project(CStandardFixtureDatabase::kGamma)))),
            0);
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kCheckProjectCanBranch), kOwner,
                        Id(Project(CStandardFixtureDatabase::kGamma)))),
            1);
  // The roll-back refused above would have altered merge data, so the comparison with the fixture
  // covers what the status byte alone cannot.
  StopAndCheckIntact();
}

// --- comparison -----------------------------------------------------------------------------------------

// The entries of 281 from offset 8: the first entity id, the kind, the two
// levels and the two names, stepped by 90 + T(left) + T(right).
struct ComparedEntry {
  int64_t first;
  int32_t kind;
  int32_t entityLevel;
  int32_t holderLevel;
  std::string left;
  std::string right;
};

std::vector<ComparedEntry> ComparedEntries(const CTestReply& reply) {
  std::vector<ComparedEntry> entries;
  // Skips the result and the count. The loop depends on the count at 4, so a failure reply must
  // have been ruled out by the caller before its entries are read.
  size_t at = 8;
  for (int32_t i = 0; i < reply.Int32At(4); ++i) {
    EXPECT_LE(at + 90, reply.payload.size());
    // The left name starts 74 bytes into the entry and the right name 8 bytes plus the left's
    // characters later. With an empty left name and "Opened" on the right, the right text is at 82
    // and the entry takes 90 + 9 + 15 = 114 bytes.
    ComparedEntry entry{reply.Int64At(at), reply.Int32At(at + 58), reply.Int32At(at + 66), reply.Int32At(at + 70), TextAt(reply, at + 74), ""};
    entry.right = TextAt(reply, at + 74 + entry.left.size() + 8);
    at += 90 + TextSize(entry.left) + TextSize(entry.right);
    entries.push_back(entry);
  }
  // Ending exactly at the payload's end shows that the stride was right for all entries. A wrong
  // stride would otherwise give entries with plausible but false fields.
  EXPECT_EQ(at, reply.payload.size());
  return entries;
}

TEST_F(BranchTransactionsProcessTest, TheComparisonOfABranchListsItsChangesWithTheirLevelsAndNames) {
  const int64_t gamma = Project(CStandardFixtureDatabase::kGamma);
  int64_t branch = -1;
  int64_t closed = -1;
  QVFileTime start = 0;
  Prepare([&](CCoreDBDataManager& database) {
    // Each change a millisecond after the last: the window leaves its start
    // out, and the real clock can read the same twice.
    CScopedTestClock clock(GetCurrentUtcFileTime());
    branch = MakeBranch(database, gamma, "Gamma changed");
    ASSERT_NE(branch, -1);
    // The start of the window lies a millisecond after the branch and a millisecond before the
    // first change. What the branch took over from Gamma is therefore outside the window, and
    // Closed and the files are inside it.
    clock.AdvanceMs(1);
    start = clock.GetSystemFileTime();
    clock.AdvanceMs(1);
    // As the server stamps a new project: it is added when it was last
    // changed.
    CCoreDBProjectRecord record;
    record.creationTime = clock.GetSystemFileTime();
    record.modificationTime = record.creationTime;
    closed = database.CreateProject(branch, &record, CCoreString("Closed"), CCoreString(""), kOwner);
    ASSERT_NE(closed, -1);
    // A file with a version in the branch and one in Closed.
    const std::vector<uint8_t> contents(64, 0x41);
    // The branch and Closed get a file each, so that one file can be seen by everyone with rights
    // on the branch while the other depends on the rights on Closed.
    for (const int64_t project : {branch, closed}) {
      clock.AdvanceMs(1);
      QVFileTime time = 0;
      const int64_t file = database.AddFile(project, CCoreString(project == closed ? "hidden.txt" : "added.txt"),
                                            CCoreString(""), kOwner, &time);
      ASSERT_NE(file, -1);
      CAddFileVersionParameters version;
      version.projectId = project;
      version.fileId = file;
      version.userId = kOwner;
      version.contents = contents.data();
      // Both sizes are the 64 bytes of contents.
      version.storedSize = static_cast<int32_t>(contents.size());
      version.originalSize = version.storedSize;
      version.comment = "first";
      ASSERT_TRUE(database.AddFileVersion(&version));
    }
  });
  ASSERT_NO_FATAL_FAILURE(Start());
  // Created through the server on the real clock, after the scoped test clock ended with the
  // Prepare step. Opened therefore has a later time than the prepared changes.
  const int64_t opened = Subproject(branch, "Opened");
  ASSERT_NE(opened, -1);
  CUserRightsManager limited;
  // Level 3 on Closed takes away one subproject of the branch and leaves the branch itself
  // readable. Announcing kOther again replaces the Full rights that Launch gave it.
  ASSERT_TRUE(limited.SetProjectRights(CTestDataServer::GetFixtureDatabaseId(), closed, 3));
  ASSERT_TRUE(m_link.AnnounceUsers("D", {{kOther, "other", CTestConnectionPoint::PackRights(limited)}}));
  // The last two values are the window. 36000000000 units of 100 ns are one hour, so the end lies
  // well after Opened was made even if the clock moves while the test runs.
  const std::vector<uint8_t> request = CTestPayload()
                                           .Int64(branch)
                                           .Int64(-1)
                                           .Int64(-1)
                                           .Int64(static_cast<int64_t>(start))
                                           .Int64(static_cast<int64_t>(GetCurrentUtcFileTime()) + 36000000000LL)
                                           .Bytes();
  CTestReply reply = Send(ToWire(ETransactionType::kGetHierarchyComparison), kOwner, request);
  ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kGetHierarchyComparisonReply));
  EXPECT_EQ(reply.Int32At(0), 0);
  const std::vector<ComparedEntry> all = ComparedEntries(reply);
  // Kind 0 is a project and kind 1 a file. An id of -1 matches any entity, for the files whose ids
  // were not kept. The name is compared on the right, the side that shows what was added in the
  // branch.
  const auto listed = [](const std::vector<ComparedEntry>& entries, int32_t kind, int64_t id, const char* name) {
    return std::any_of(entries.begin(), entries.end(), [&](const ComparedEntry& entry) {
      return entry.kind == kind && (id == -1 || entry.first == id) && entry.right == name;
    });
  };
  // kOwner has Full rights, so both levels are 0 throughout. It is the counterpart to the check on
  // the limited user's levels below.
  for (const ComparedEntry& entry : all) {
    EXPECT_EQ(entry.entityLevel, 0);
    EXPECT_EQ(entry.holderLevel, 0);
  }
  // Both new subprojects and both new files.
  EXPECT_TRUE(listed(all, 0, closed, "Closed"));
  EXPECT_TRUE(listed(all, 0, opened, "Opened"));
  EXPECT_TRUE(listed(all, 1, -1, "added.txt"));
  EXPECT_TRUE(listed(all, 1, -1, "hidden.txt"));

  reply = Send(ToWire(ETransactionType::kGetHierarchyComparison), kOther, request);
  ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kGetHierarchyComparisonReply));
  EXPECT_EQ(reply.Int32At(0), 0);
  // Closed and what it holds are None to this user.
  const std::vector<ComparedEntry> seen = ComparedEntries(reply);
  // Exactly two entries fewer: Closed and hidden.txt. An exact count catches an entry that is lost
  // or kept by mistake without being named in the checks that follow.
  EXPECT_EQ(seen.size(), all.size() - 2);
  EXPECT_FALSE(listed(seen, 0, closed, "Closed"));
  EXPECT_FALSE(listed(seen, 1, -1, "hidden.txt"));
  EXPECT_TRUE(listed(seen, 0, opened, "Opened"));
  for (const ComparedEntry& entry : seen) {
    // 3 is None, and an entry at that level should have been left out of the reply instead of
    // being sent with its level.
    EXPECT_LT(entry.entityLevel, 3);
  }

  std::vector<uint8_t> missing = request;
  // Overwrites the first four bytes of the eight-byte project id at offset 0 and leaves the window
  // as it is, so the project is the one difference from the good request.
  SetFrameInt32(missing.data(), 0, 987654321);
  for (const auto& [name, user, payload] : {std::tuple{"unknown user", kUnknown, request},
                                            std::tuple{"missing project", kOwner, missing}}) {
    SCOPED_TRACE(name);
    reply = Send(ToWire(ETransactionType::kGetHierarchyComparison), user, payload);
    ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kGetHierarchyComparisonReply));
    EXPECT_EQ(reply.Int32At(0), 4);
    // A failure keeps a fixed size of 98 bytes, the same as in FailureRows for type 280, with the
    // result 4 at the front.
    EXPECT_EQ(reply.payload.size(), 98u);
  }
}
// --- counts and administration ------------------------------------------------------------------------

TEST_F(BranchTransactionsProcessTest, TheCountsAreTheFixturesAndZeroForAnUnknownUser) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // The server runs once and is stopped before the counts are read, so the expected numbers
  // describe the database as a run of the server leaves it. The counts are copied into the map
  // before the database is closed, and files refers to an object inside database, so it is not
  // used after that.
  ASSERT_EQ(m_server.Stop(), 0);
  CCoreDBDataManager database;
  ASSERT_TRUE(database.OpenDatabase(CCoreString(m_folder.c_str())));
  CCoreDBDataManagerFM& files = database.GetFileManager();
  const std::map<int32_t, int64_t> expected = {{168, files.CountLiveProjects()},
                                               {169, files.CountLabels()},
                                               {170, files.CountLiveFiles()},
                                               {171, files.CountCheckedOutFiles()}};
  database.CloseDatabase();
  ASSERT_TRUE(m_server.Start());
  ASSERT_TRUE(m_link.ConnectAndRegister(m_server.GetPort(), kSecret, 7));
  // Announces just kOwner with empty rights, without the other users Launch would add. kUnknown is
  // still unannounced and gets 0 for every count.
  ASSERT_TRUE(m_link.AnnounceUsers("D", {{kOwner, "owner", {}}}));
  for (const auto& [type, count] : expected) {
    SCOPED_TRACE(type);
    EXPECT_EQ(Value(Send(type, kOwner, {})), count);
    EXPECT_EQ(Value(Send(type, kUnknown, {})), 0);
  }
  // Ties the number of live projects to a fixed value. The loop alone compares the server with the
  // same storage code and would not notice both being wrong together.
  EXPECT_EQ(expected.at(168), 8);
}

TEST_F(BranchTransactionsProcessTest, ListDatabaseProjectsStepsByTheNamesAndLeavesDeletedChildrenOut) {
  const int64_t gamma = Project(CStandardFixtureDatabase::kGamma);
  Prepare([&](CCoreDBDataManager& database) {
    CCoreList removed;
    // Theta is Gamma's one child, so deleting it leaves Gamma with a child on record but none to
    // list. The server is not running yet and finds the deletion already made.
    ASSERT_TRUE(database.DeleteProject(Project(CStandardFixtureDatabase::kTheta), false, kOwner, &removed));
  });
  ASSERT_NO_FATAL_FAILURE(Start());
  // The id -1 asks for the projects at the top, and a project's id further down asks for its
  // children.
  CTestReply reply = Send(ToWire(ETransactionType::kListDatabaseProjects), kOwner, Relayed(Id(-1)));
  ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kListDatabaseProjectsReply));
  const auto m = static_cast<size_t>(reply.Int32At(2));
  EXPECT_EQ(reply.payload[0], 1);
  EXPECT_GE(m, 6u);
  // Entries start at 6 and each name lies 18 bytes into its entry. The stride is 26 + TextSize, so
  // the entry for "Alpha" takes 26 + 14 = 40 bytes. A wrong step would make the later names
  // unreadable and the search for "Alpha" could miss it.
  size_t at = 6;
  std::vector<std::string> names;
  for (size_t i = 0; i < m; ++i) {
    names.push_back(TextAt(reply, at + 18));
    at += 26 + TextSize(names.back());
  }
  EXPECT_NE(std::find(names.begin(), names.end(), "Alpha"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "Iota"), names.end());
  // Gamma's one child is deleted.
  reply = Send(ToWire(ETransactionType::kListDatabaseProjects), kOwner, Relayed(Id(gamma)));
  ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kListDatabaseProjectsReply));
  EXPECT_EQ(reply.Int32At(2), 0);
  // Even an empty list has more than the 6 leading bytes, so a size of 6 would mean a cut reply
  // and not an empty one.
  EXPECT_GT(reply.payload.size(), 6u);

  reply = Send(ToWire(ETransactionType::kResetProjectRights), kOwner,
               Relayed(Id(Project(CStandardFixtureDatabase::kAlpha))));
  ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kResetProjectRightsReply));
  // A count at 0 and ids from 4. Alpha's one listed project is Beta and the requested project is
  // not part of its own list. The same form is used by the two replies after this one.
  ASSERT_EQ(reply.Int32At(0), 1);
  EXPECT_EQ(reply.Int64At(4), Project(CStandardFixtureDatabase::kBeta));

  reply = Send(ToWire(ETransactionType::kEnableProjectOnly), kOwner,
               Relayed(CTestPayload().Int64(Project(CStandardFixtureDatabase::kAlpha)).Byte(0).Bytes()));
  ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kEnableProjectOnlyReply));
  ASSERT_EQ(reply.Int32At(0), 1);
  EXPECT_EQ(reply.Int64At(4), Project(CStandardFixtureDatabase::kBeta));

  // Not wrapped in Relayed: a single int32 comes before the project id, so the id is at 4 and not
  // at 8.
  reply = Send(ToWire(ETransactionType::kReassignWorkspaceOnDataServer), kOwner,
               CTestPayload().Int32(1).Int64(Project(CStandardFixtureDatabase::kZeta)).Bytes());
  ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kReassignWorkspaceOnDataServerReply));
  ASSERT_GE(reply.Int32At(0), 1);
  EXPECT_EQ(reply.Int64At(4), Project(CStandardFixtureDatabase::kEpsilon));
}

TEST_F(BranchTransactionsProcessTest, EnableProjectOnlyListsWorkspacesOnlyWhenAsked) {
  const int64_t beta = Project(CStandardFixtureDatabase::kBeta);
  int64_t desk = -1;
  int64_t shelf = -1;
  Prepare([&](CCoreDBDataManager& database) {
    CCoreDBProjectRecord record;
    record.creationTime = GetCurrentUtcFileTime();
    record.modificationTime = record.creationTime;
    // One record serves both projects and is changed in between: type 3 makes Desk a workspace and
    // type 0 makes Shelf an ordinary subproject.
    record.projectType = 3;
    desk = database.CreateProject(beta, &record, CCoreString("Desk"), CCoreString(""), kOwner);
    record.projectType = 0;
    shelf = database.CreateProject(beta, &record, CCoreString("Shelf"), CCoreString(""), kOwner);
    ASSERT_NE(desk, -1);
    ASSERT_NE(shelf, -1);
  });
  ASSERT_NO_FATAL_FAILURE(Start());
  // The lists are compared in order, and Desk was created before Shelf. Swapping the two calls in
  // Prepare would mean swapping the expected ids as well.
  for (const auto& [withWorkspaces, expected] :
       {std::pair{uint8_t{0}, std::vector<int64_t>{shelf}}, std::pair{uint8_t{1}, std::vector<int64_t>{desk, shelf}}}) {
    SCOPED_TRACE(static_cast<int>(withWorkspaces));
    const CTestReply reply = Send(ToWire(ETransactionType::kEnableProjectOnly), kOwner,
                                  Relayed(CTestPayload().Int64(beta).Byte(withWorkspaces).Bytes()));
    ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kEnableProjectOnlyReply));
    std::vector<int64_t> ids;
    for (int32_t i = 0; i < reply.Int32At(0); ++i) {
      ids.push_back(reply.Int64At(4 + 8 * static_cast<size_t>(i)));
    }
    EXPECT_EQ(reply.payload.size(), 4 + 8 * ids.size());
    EXPECT_EQ(ids, expected);
  }
}

TEST_F(BranchTransactionsProcessTest, MoveWorkspaceGivesAWorkspaceItsNewOwnerAndLeavesOtherProjects) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const int64_t alpha = Project(CStandardFixtureDatabase::kAlpha);
  const CTestReply workspace =
      Send(ToWire(ETransactionType::kCreateWorkspace), kOwner, WorkspaceRequest(alpha, kOwner, "Moving"));
  ASSERT_EQ(workspace.Int32At(8), 0);
  const int64_t workspaceId = workspace.Int64At(0);
  // Three int64 values go behind the routing values: a 0, the project and the new owner. The
  // sender is kOwner in both moves, so the different answers come from the project.
  auto move = [&](int64_t project, int64_t owner) {
    return Status(Send(ToWire(ETransactionType::kMoveWorkspace), kOwner,
                       Relayed(CTestPayload().Int64(0).Int64(project).Int64(owner).Bytes())));
  };
  // Alpha is not a workspace, so it is refused, and the end of the test checks that its owner is
  // still the fixture's user.
  EXPECT_EQ(move(alpha, kOther), 0);
  EXPECT_EQ(move(workspaceId, kOther), 1);

  CTestReply reply = Send(ToWire(ETransactionType::kListWorkspaces), kOwner, Relayed(Id(0)));
  ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kListWorkspacesReply));
  ASSERT_EQ(reply.Int32At(2), 1);
  // An entry holds the workspace at 6, the project it was made from at 14, the owner at 22 and the
  // name at 30. The owner is already kOther, so the list reflects the move without a restart of
  // the server.
  EXPECT_EQ(reply.Int64At(6), workspaceId);
  EXPECT_EQ(reply.Int64At(14), alpha);
  EXPECT_EQ(reply.Int64At(22), kOther);
  EXPECT_EQ(TextAt(reply, 30), "Moving");

  // One entry mapping a user to itself: done, nothing to replace.
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kUpdateUserAssignments), kOwner,
                        Relayed(CTestPayload().Int64(0).Int32(1).Int64(kOwner).Int64(kOwner).Bytes()))),
            1);
  // A count of 0 has nothing to work on and is answered with 0, unlike the entry above that maps a
  // user to itself.
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kUpdateUserAssignments), kOwner,
                        Relayed(CTestPayload().Int64(0).Int32(0).Bytes()))),
            0);
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kUndoAllCheckOuts), kOwner,
                        Relayed(CTestPayload().Int64(0).Int64(alpha).Bytes()))),
            0);
  // Alpha is in no merge here, so there is nothing to cancel and the answer is 0.
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kCancelProjectMerge), kOwner,
                        Relayed(CTestPayload().Int64(0).Int64(alpha).Bytes()))),
            0);
  StopAndRead([&](CCoreDBDataManager& database) {
    CCoreDBProjectRecord record;
    ASSERT_TRUE(database.GetProject(workspaceId, &record));
    EXPECT_EQ(record.ownerUserId, kOther);
    ASSERT_TRUE(database.GetProject(alpha, &record));
    EXPECT_EQ(record.ownerUserId, CStandardFixtureDatabase::kUserId);
  });
}

TEST_F(BranchTransactionsProcessTest, MovingAWorkspaceCancelsItsMergeAndReleasesItsCheckOuts) {
  const int64_t alpha = Project(CStandardFixtureDatabase::kAlpha);
  int64_t workspace = -1;
  int64_t file = -1;
  Prepare([&](CCoreDBDataManager& database) {
    // Kind 3 makes the branch a workspace, which the move requires, and kOwner is its first owner
    // through MakeBranch.
    workspace = MakeBranch(database, alpha, "Busy", 3);
    ASSERT_NE(workspace, -1);
    const int64_t label =
        database.CreateLabel(workspace, CCoreString("Busy merge"), CCoreString(""), 0, 1, GetCurrentUtcFileTime(), kOwner);
    ASSERT_NE(label, -1);
    ASSERT_TRUE(database.StartMerge(workspace, alpha, label, 0, kOwner));
    file = database.FindFileByName(workspace, CCoreString("readme.txt"));
    ASSERT_NE(file, -1);
    QVFileTime time = 0;
    // Checked out after the merge has started, since checked-out files refuse a start when it is
    // requested from the server. The user is kWriter, neither the old owner nor the new one, so
    // the move must release check-outs whoever made them.
    ASSERT_TRUE(database.CheckOutFile(workspace, file, kWriter, &time));
  });
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kMoveWorkspace), kOwner,
                        Relayed(CTestPayload().Int64(0).Int64(workspace).Int64(kOther).Bytes()))),
            1);
  StopAndRead([&](CCoreDBDataManager& database) {
    CCoreDBProjectRecord record;
    ASSERT_TRUE(database.GetProject(workspace, &record));
    EXPECT_EQ(record.ownerUserId, kOther);
    // Cancelling has to show on both sides and in the merge data: the workspace and Alpha go back
    // to status 0, and no merge is in progress for the workspace.
    EXPECT_EQ(record.status, 0);
    EXPECT_FALSE(database.IsMergeInProgress(workspace));
    ASSERT_TRUE(database.GetProject(alpha, &record));
    EXPECT_EQ(record.status, 0);
    // The project's count and the flag in the file's own record are checked separately, because
    // clearing one and not the other would leave the two at odds.
    EXPECT_EQ(database.GetFileManager().GetCheckedOutCount(workspace), 0);
    CCoreDBFileRecord checkedOut;
    CCoreString name;
    CCoreString description;
    ASSERT_TRUE(database.GetFileAndTexts(file, &checkedOut, &name, &description));
    EXPECT_EQ(checkedOut.checkedOutFlag, 0);
  });
}

// --- project trees ---------------------------------------------------------------------------------------

std::vector<uint8_t> RenameRequest(int64_t project, const std::string& find, const std::string& replacement,
                                   uint8_t ignoreCase = 0) {
  // The ignore-case flag is at 8, a zero byte at 9 and the texts start at 10, the offset
  // FailureRows uses for this request.
  return CTestPayload().Int64(project).Byte(ignoreCase).Byte(0).Text(find).Text(replacement).Bytes();
}

// A rename reply in its three parts: the byte at 0, the number of names changed at 2 and the
// number that could not be changed at 6. In the cases below the first is 1 exactly when something
// was changed, so failures alone leave it at 0.
struct RenameCounts {
  int32_t any;
  int32_t changed;
  int32_t failed;
};

TEST_F(BranchTransactionsProcessTest, RenameProjectTreeNamesReplacesAndCountsWhatCouldNotBeRenamed) {
  int64_t banana = -1;
  const int64_t gamma = Project(CStandardFixtureDatabase::kGamma);
  const int64_t theta = Project(CStandardFixtureDatabase::kTheta);
  Prepare([&](CCoreDBDataManager& database) {
    QVFileTime time = 0;
    // Names are chosen for the cases: "banana" for repeated matches, "q1" and "qq1" to end up with
    // one name, and "zz.txt" in Theta as a match for the requests that must be refused whole.
    banana = database.AddFile(gamma, CCoreString("banana"), CCoreString(""), kOwner, &time);
    ASSERT_NE(banana, -1);
    ASSERT_NE(database.AddFile(gamma, CCoreString("q1"), CCoreString(""), kOwner, &time), -1);
    ASSERT_NE(database.AddFile(gamma, CCoreString("qq1"), CCoreString(""), kOwner, &time), -1);
    ASSERT_NE(database.AddFile(theta, CCoreString("zz.txt"), CCoreString(""), kOwner, &time), -1);
  });
  ASSERT_NO_FATAL_FAILURE(Start());
  auto rename = [&](int64_t user, const std::vector<uint8_t>& payload) {
    const CTestReply reply = Send(ToWire(ETransactionType::kRenameProjectTreeNames), user, payload);
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kRenameProjectTreeNamesReply));
    EXPECT_EQ(reply.payload.size(), 10u);
    return RenameCounts{reply.payload.empty() ? -1 : reply.payload[0], reply.Int32At(2), reply.Int32At(6)};
  };
  struct Case {
    const char* name;
    int64_t user;
    std::vector<uint8_t> request;
    RenameCounts expected;
  };
  // The cases run in order on one database, and later ones use names left by earlier ones.
  // Replacing "a" by "aa" turns "banana" into "baanaanaa", without matching again in the text just
  // put in, and the next three cases look for that result. Reordering them changes the counts.
  const std::vector<Case> cases = {
      {"found nowhere", kOwner, RenameRequest(gamma, "nowhere", "x"), {0, 0, 0}},
      // Gamma, data.bin, banana and Theta.
      {"a to aa", kOwner, RenameRequest(gamma, "a", "aa"), {1, 4, 0}},
      {"case only", kOwner, RenameRequest(gamma, "baanaanaa", "BAANAANAA"), {0, 0, 1}},
      {"case ignored, same name", kOwner, RenameRequest(gamma, "BAANAANAA", "baanaanaa", 1), {0, 0, 0}},
      {"empty result", kOwner, RenameRequest(gamma, "baanaanaa", ""), {0, 0, 1}},
      {"two files, one name", kOwner, RenameRequest(gamma, "q", ""), {1, 1, 1}},
      {"a separator", kOwner, RenameRequest(gamma, "z", "/"), {0, 0, 0}},
      {"a control character", kOwner, RenameRequest(gamma, "z\x01", "y"), {0, 0, 0}},
      {"read only", kReader, RenameRequest(gamma, "zz", "yy"), {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RenameCounts counts = rename(c.user, c.request);
    EXPECT_EQ(counts.any, c.expected.any);
    EXPECT_EQ(counts.changed, c.expected.changed);
    EXPECT_EQ(counts.failed, c.expected.failed);
  }
  StopAndRead([&](CCoreDBDataManager& database) {
    CCoreDBFileRecord record;
    CCoreString name;
    CCoreString description;
    ASSERT_TRUE(database.GetFileAndTexts(banana, &record, &name, &description));
    // The name is the one the second case produced, which shows that the later refused and failed
    // cases left it alone.
    EXPECT_STREQ(name.GetBuffer(), "baanaanaa");
  });
}

// Regression: full rights on the root were enough to rename below it.
TEST_F(BranchTransactionsProcessTest, ASubprojectWithoutFullRightsKeepsItsNames) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const int64_t alpha = Project(CStandardFixtureDatabase::kAlpha);
  const int64_t beta = Project(CStandardFixtureDatabase::kBeta);
  CUserRightsManager limited;
  // Full on Alpha and Read/Write on Beta, a project in Alpha's tree. The rename starts at Alpha,
  // so the rights have to be looked at for each project on the way down.
  ASSERT_TRUE(limited.SetProjectRights(CTestDataServer::GetFixtureDatabaseId(), beta, 1));
  ASSERT_TRUE(m_link.AnnounceUsers("D", {{kOther, "other", CTestConnectionPoint::PackRights(limited)}}));
  // "t" is in Beta's notes.txt and in Alpha's readme.txt and main.cpp.
  const CTestReply reply =
      Send(ToWire(ETransactionType::kRenameProjectTreeNames), kOther, RenameRequest(alpha, ".txt", ".text"));
  ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kRenameProjectTreeNamesReply));
  // One changed and one failed: readme.txt in Alpha becomes readme.text, while notes.txt in Beta
  // counts as not renamed instead of being passed over in silence.
  EXPECT_EQ(reply.Int32At(2), 1);
  EXPECT_EQ(reply.Int32At(6), 1);
  // Here 1 means that some project in the tree lacks Full rights and 0 that the whole tree can be
  // renamed, the reverse of the other status replies. FailureRows accordingly lists 1 as the
  // failure of type 266.
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kCheckProjectTreeRenameRights), kOther, Id(alpha))), 1);
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kCheckProjectTreeRenameRights), kOther, Id(beta))), 1);
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kCheckProjectTreeRenameRights), kOwner, Id(alpha))), 0);
  StopAndRead([&](CCoreDBDataManager& database) {
    EXPECT_NE(database.FindFileByName(beta, CCoreString("notes.txt")), -1);
    EXPECT_NE(database.FindFileByName(alpha, CCoreString("readme.text")), -1);
  });
}

TEST_F(BranchTransactionsProcessTest, HideAndFinishTreeAddAnswerForTheCallersTree) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const int64_t gamma = Project(CStandardFixtureDatabase::kGamma);
  CTestReply reply = Send(ToWire(ETransactionType::kHideProject), kOwner, Id(gamma));
  ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kHideProjectReply));
  // 14 bytes plus 8 for each id, so one id makes 22. The count is at 2 and the ids start at 6. The
  // byte at 1 is 0 while Gamma is the only project listed and turns to 1 below, when a workspace
  // joins it.
  ASSERT_EQ(reply.payload.size(), 22u);
  EXPECT_EQ(reply.payload[0], 1);
  EXPECT_EQ(reply.payload[1], 0);
  EXPECT_EQ(reply.Int32At(2), 1);
  EXPECT_EQ(reply.Int64At(6), gamma);

  // Regression: the caller's own workspace was left out and another's let in.
  const CTestReply mine =
      Send(ToWire(ETransactionType::kCreateWorkspace), kOwner, WorkspaceRequest(gamma, kOwner, "Own"));
  const CTestReply theirs =
      Send(ToWire(ETransactionType::kCreateWorkspace), kOther, WorkspaceRequest(gamma, kOther, "Theirs"));
  ASSERT_EQ(mine.Int32At(8), 0);
  ASSERT_EQ(theirs.Int32At(8), 0);
  reply = Send(ToWire(ETransactionType::kHideProject), kOwner, Id(gamma));
  ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kHideProjectReply));
  std::vector<int64_t> ids;
  for (int32_t i = 0; i < reply.Int32At(2); ++i) {
    ids.push_back(reply.Int64At(6 + 8 * static_cast<size_t>(i)));
  }
  EXPECT_EQ(reply.payload.size(), 14 + 8 * ids.size());
  // Both workspaces were made from Gamma and differ in their owner. The caller's own must be in
  // the list and the other user's must not.
  EXPECT_NE(std::find(ids.begin(), ids.end(), mine.Int64At(0)), ids.end());
  EXPECT_EQ(std::find(ids.begin(), ids.end(), theirs.Int64At(0)), ids.end());
  EXPECT_EQ(reply.payload[1], 1);
  // Regression: anyone learnt the tree's branches.
  reply = Send(ToWire(ETransactionType::kHideProject), kUnknown, Id(gamma));
  EXPECT_EQ(reply.Int32At(2), 0);

  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kFinishProjectTreeAdd), kOwner, Id(987654321))), 0);
  // Read Only is not enough for this request, and a project that does not exist gets the same 0.
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kFinishProjectTreeAdd), kReader, Id(gamma))), 0);
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kFinishProjectTreeAdd), kOwner, Id(gamma))), 1);
}

// --- malformed requests and rights ----------------------------------------------------------------

// How a failure looks: reply type, result offset and value (the status
// byte of a status reply, the int64 of a value reply or of 290), and the
// payload size where it is fixed (0: any).
struct Failure {
  int32_t type;
  int64_t offset;
  int64_t value;
  size_t size;
};

// Who is refused a good request: nobody (relayed), a user without rights
// (unknown), or also a user with Read Only.
enum class Refused { kNobody, kWithoutRights, kReadOnly };

// The type is the request's number and failure holds the reply's. good must be well formed, since
// the tests cut it and raise its counts, and a request already broken would hide which change
// caused the refusal.
struct Row {
  int32_t type;
  std::vector<uint8_t> good;
  Failure failure;
  std::vector<size_t> lengths;  // texts and counts to raise
  Refused refused;
};

// Reads each text's count to find the next one, 8 bytes plus the characters further on. For the
// branch request named "Cut" the first texts are at 36, at 36 + 8 + 3 = 47 and at 47 + 8 + 14 =
// 69. The bound on at + 4 keeps the count inside the payload if start or count is too large.
std::vector<size_t> TextOffsets(const std::vector<uint8_t>& payload, size_t start, size_t count) {
  std::vector<size_t> offsets;
  for (size_t i = 0, at = start; i < count && at + 4 <= payload.size(); ++i) {
    offsets.push_back(at);
    at += 8 + static_cast<size_t>(GetFrameInt32(payload.data(), static_cast<int32_t>(at)));
  }
  return offsets;
}

// One good request of every transaction with its failure form.
std::vector<Row> FailureRows() {
  const int64_t alpha = Project(CStandardFixtureDatabase::kAlpha);
  const int64_t gamma = Project(CStandardFixtureDatabase::kGamma);
  const int64_t delta = Project(CStandardFixtureDatabase::kDelta);
  const int64_t zeta = Project(CStandardFixtureDatabase::kZeta);
  const int64_t label = Fixture().GetLabelId();
  // Requests with texts are built first, because the row needs the bytes twice: as the request and
  // to find its text offsets. The starts passed below must match the fixed parts written by the
  // request builders.
  const std::vector<uint8_t> branch = BranchRequest(alpha, -1, label, 1, kOwner, "Cut");
  const std::vector<uint8_t> copy = CopyRequest(zeta, kOwner, "Cut copy");
  const std::vector<uint8_t> workspace = WorkspaceRequest(alpha, kOwner, "Cut workspace");
  const std::vector<uint8_t> complete = CompleteRequest(delta, alpha, label);
  const std::vector<uint8_t> rename = RenameRequest(alpha, "e", "E");
  const std::vector<uint8_t> moved = Relayed(CTestPayload().Int64(0).Int64(alpha).Bytes());
  return {
      {185, branch, {186, 8, 1, 12}, TextOffsets(branch, 36, 4), Refused::kReadOnly},
      {247, copy, {248, 8, 1, 12}, TextOffsets(copy, 36, 4), Refused::kReadOnly},
      {249, workspace, {250, 8, 1, 12}, TextOffsets(workspace, 32, 4), Refused::kReadOnly},
      {188, MergeRequest(delta, alpha, label), {189, 0, 1, 4}, {}, Refused::kReadOnly},
      {190, complete, {191, 0, 1, 4}, TextOffsets(complete, 24, 3), Refused::kReadOnly},
      {280, CTestPayload().Int64(gamma).Int64(-1).Int64(-1).Int64(0).Int64(1).Bytes(), {281, 0, 4, 98}, {},
       Refused::kWithoutRights},
      {291, CTestPayload().Int64(gamma).Int32(1).Int64(gamma).Bytes(), {292, 2, 0, 24}, {8}, Refused::kWithoutRights},
      {304, Relayed(CTestPayload().Int64(0).Int32(1).Int64(kOther).Int64(kOwner).Bytes()), {kStatus, 0, 0, 2}, {16},
       Refused::kNobody},
      {243, rename, {244, 2, 0, 10}, TextOffsets(rename, 10, 2), Refused::kReadOnly},
      {187, Id(gamma), {kStatus, 0, 0, 2}, {}, Refused::kReadOnly},
      {192, Id(alpha), {193, 0, 1, 4}, {}, Refused::kReadOnly},
      {194, Id(alpha), {195, 0, 1, 4}, {}, Refused::kReadOnly},
      {245, Id(Fixture().GetFirstMergeRecordId()), {kValue, 0, -1, 8}, {}, Refused::kWithoutRights},
      {286, CTestPayload().Int64(zeta).Byte(1).Bytes(), {287, 0, 0, 12}, {}, Refused::kWithoutRights},
      {288, CTestPayload().Int64(zeta).Int64(zeta).Int64(zeta).Bytes(), {kValue, 0, -1, 8}, {}, Refused::kWithoutRights},
      {289, CTestPayload().Int64(gamma).Int64(1).Int32(0).Int32(0).Bytes(), {290, 0, -1, 16}, {}, Refused::kWithoutRights},
      {293, CTestPayload().Int64(gamma).Int64(0).Bytes(), {kStatus, 0, 0, 2}, {}, Refused::kReadOnly},
      {168, {}, {kValue, 0, 0, 8}, {}, Refused::kWithoutRights},
      {169, {}, {kValue, 0, 0, 8}, {}, Refused::kWithoutRights},
      {170, {}, {kValue, 0, 0, 8}, {}, Refused::kWithoutRights},
      {171, {}, {kValue, 0, 0, 8}, {}, Refused::kWithoutRights},
      {259, Relayed(Id(-1)), {260, 2, 0, 32}, {}, Refused::kNobody},
      {264, Relayed(Id(alpha)), {265, 0, 0, 4}, {}, Refused::kNobody},
      {275, moved, {kStatus, 0, 0, 2}, {}, Refused::kNobody},
      {276, moved, {kStatus, 0, 0, 2}, {}, Refused::kNobody},
      {277, Relayed(Id(0)), {278, 2, 0, 14}, {}, Refused::kNobody},
      {279, Relayed(CTestPayload().Int64(0).Int64(alpha).Int64(kOther).Bytes()), {kStatus, 0, 0, 2}, {},
       Refused::kNobody},
      {284, Relayed(CTestPayload().Int64(alpha).Byte(1).Bytes()), {285, 0, 0, 4}, {}, Refused::kNobody},
      {297, CTestPayload().Int32(1).Int64(zeta).Bytes(), {298, 0, 0, 4}, {}, Refused::kNobody},
      {266, Id(alpha), {kStatus, 0, 1, 2}, {}, Refused::kReadOnly},
      {306, Id(gamma), {kStatus, 0, 0, 2}, {}, Refused::kReadOnly},
      {307, Id(gamma), {308, 2, 0, 14}, {}, Refused::kWithoutRights},
  };
}

// Checks the type before the value, since the type decides how the value is read: a byte for
// kStatus, an int64 for kValue and 290, an int32 for the rest. The ASSERTs leave only this
// function, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
void ExpectFailure(const Row& row, const CTestReply& reply) {
  ASSERT_EQ(reply.Type(), row.failure.type);
  if (row.failure.size != 0) {
    EXPECT_EQ(reply.payload.size(), row.failure.size);
  }
  const auto at = static_cast<size_t>(row.failure.offset);
  if (row.failure.type == kStatus) {
    ASSERT_FALSE(reply.payload.empty());
    EXPECT_EQ(reply.payload[0], row.failure.value);
  } else if (row.failure.type == kValue || row.failure.type == 290) {
    EXPECT_EQ(reply.Int64At(at), row.failure.value);
  } else {
    EXPECT_EQ(reply.Int32At(at), row.failure.value);
  }
}

// A user without rights, and one with Read Only where the request needs
// more, gets the request's refusal; nothing changes.
TEST_F(BranchTransactionsProcessTest, EachRequestRefusesAUserWithoutItsRights) {
  ASSERT_NO_FATAL_FAILURE(Start());
  for (const Row& row : FailureRows()) {
    SCOPED_TRACE("type " + std::to_string(row.type));
    // Relayed requests are not judged by the rights of the user in the frame, so there is no
    // refusal to expect from them.
    if (row.refused == Refused::kNobody) {
      continue;
    }
    ASSERT_NO_FATAL_FAILURE(ExpectFailure(row, Send(row.type, kUnknown, row.good)));
    if (row.refused == Refused::kReadOnly) {
      ASSERT_NO_FATAL_FAILURE(ExpectFailure(row, Send(row.type, kReader, row.good)));
    }
  }
  // One comparison after the whole table is enough here, as no request in the loop is meant to
  // succeed.
  StopAndCheckIntact();
}

// Each request cut at every length, and each text or count raised past the
// payload, gets its failure reply; after each request's forms the database
// is as it was and the next request is answered.
TEST_F(BranchTransactionsProcessTest, MalformedRequestsGetTheirFailureRepliesAndChangeNothing) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::vector<Row> rows = FailureRows();
  // Sent as kOwner, who has Full rights, so that a failure comes from the payload and not from
  // missing rights.
  auto check = [&](const Row& row, const std::vector<uint8_t>& payload) {
    ExpectFailure(row, Send(row.type, kOwner, payload));
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("type " + std::to_string(row.type));
    // A text's padding behind its terminator is not needed.
    const bool endsInText =
        row.type == 185 || row.type == 247 || row.type == 249 || row.type == 190 || row.type == 243;
    // The last two bytes of a request that ends in a text can be missing without harm, so cutting
    // them would give a normal answer and might change the database. The loop stays below needed:
    // an 8-byte id is cut to 0 through 7 bytes. The requests without a payload, 168 to 171, have
    // no cuts at all.
    const size_t needed = row.good.size() - (endsInText ? 2 : 0);
    for (size_t cut = 0; cut < needed; ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      ASSERT_NO_FATAL_FAILURE(check(row, std::vector<uint8_t>(row.good.begin(), row.good.begin() + cut)));
    }
    for (const size_t at : row.lengths) {
      SCOPED_TRACE("raised at " + std::to_string(at));
      std::vector<uint8_t> raised = row.good;
      // One more than the payload's size cannot fit wherever the count stands. In the 20-byte
      // request of type 291 the count at 8 goes from 1 to 21.
      SetFrameInt32(raised.data(), static_cast<int32_t>(at), static_cast<int32_t>(raised.size()) + 1);
      ASSERT_NO_FATAL_FAILURE(check(row, raised));
    }
    ASSERT_NO_FATAL_FAILURE(ExpectAnswers());
    // Stopping and comparing after each row ties a change to the request type in the trace. Launch
    // then runs the server again on the same folder, where Start would bring in a new copy and
    // lose what earlier rows left.
    ASSERT_NO_FATAL_FAILURE(StopAndCheckIntact());
    ASSERT_NO_FATAL_FAILURE(Launch());
  }
}

}  // namespace
