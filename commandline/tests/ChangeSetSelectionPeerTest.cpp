// The selected change set and new category paths against a scripted
// connection point server, which can refuse the activation (224) and one
// level of a path as no real server does: the processor runs in the
// test's own process.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "commandline/CommandLineInterface.h"
#include "commandline/CommandLineStrings.h"
#include "support/DatabaseServerHarness.h"
#include "support/ScopedEnvironment.h"
#include "support/ScriptedPeer.h"
#include "support/TemporaryFolder.h"
#include "transport/CommSocketClient.h"
#include "transport/TransactionTypes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The scripted replies hand out these ids, and the tests compare them with the ids that the
// program keeps or sends back in its requests.
constexpr int64_t kDatabase = 7;
constexpr int64_t kCategory = 70;
constexpr int64_t kChangeSet = 700;

class ChangeSetSelectionPeerTest : public ::testing::Test {
 protected:
  // Scripts the whole conversation from the log-in to the change set listing, so a test adds only
  // the answers it is about. The tests with a second database script some of these types again and
  // rely on the later answer being the one used.
  void SetUp() override {
    RegisterCommandLineStrings();
    // A fatal failure here ends SetUp, and gtest then skips the test body, so no test runs against
    // a peer that did not start.
    ASSERT_TRUE(m_peer.Start());
    m_peer.Answer(ToWire(ETransactionType::kUserLogIn),
                  {ToWire(ETransactionType::kUserLogInReply),
                   CTestPayload().Int32(0).Int64(42).Int32(0).Text("Alice Smith").Text("CP One").Bytes()});
    m_peer.Answer(ToWire(ETransactionType::kGetGlobalOptions),
                  {ToWire(ETransactionType::kGetGlobalOptionsReply), CTestPayload()
                                                                         .Byte(1)
                                                                         .Byte(0)
                                                                         .Byte(1)
                                                                         .Byte(0)
                                                                         .Byte(1)
                                                                         .Byte(0)
                                                                         .Int32(0)
                                                                         .Int32(0)
                                                                         .Text("corp")
                                                                         .Text("")
                                                                         .Bytes()});
    m_peer.AnswerStatus(ToWire(ETransactionType::kUserLogOut), 1);
    // The count comes first and then that many ids. A test with two databases sends 2 followed by
    // both ids.
    m_peer.Answer(ToWire(ETransactionType::kListDatabases),
                  {ToWire(ETransactionType::kListDatabasesReply), CTestPayload().Int32(1).Int64(kDatabase).Bytes()});
    // The name DB, here and in the details reply, is what the tests pass as the database argument.
    // The two replies have to agree on it and on the id.
    m_peer.Answer(ToWire(ETransactionType::kGetDatabaseInformation),
                  {ToWire(ETransactionType::kGetDatabaseInformationReply),
                   CTestPayload().Int32(0).Int64(kDatabase).Byte(1).Byte(0).Int64(111).Text("DB").Text("").Bytes()});
    m_peer.Answer(
        ToWire(ETransactionType::kGetDatabaseDetails),
        {ToWire(ETransactionType::kGetDatabaseDetailsReply),
         CTestPayload().Int32(0).Int64(kDatabase).Byte(1).Byte(0).Int32(0).Int64(222).Text("DB").Text("").Bytes()});
    m_peer.Answer(ToWire(ETransactionType::kListVisibleProjects),
                  {ToWire(ETransactionType::kListVisibleProjectsReply), Bytes(8, 0)});
    // The one category that exists from the start. Commands reach it by the name Releases, and a
    // category made below it has to carry kCategory in its request.
    m_peer.Answer(ToWire(ETransactionType::kListChangeSetCategories),
                  {ToWire(ETransactionType::kListChangeSetCategoriesReply), CTestPayload()
                                                                                .Byte(1)
                                                                                .Byte(0)
                                                                                .Int32(1)
                                                                                .Int64(0)
                                                                                .Int64(42)
                                                                                .Int64(kCategory)
                                                                                .Int64(-1)
                                                                                .Int32(1)
                                                                                .Int32(0)
                                                                                .Text("Releases")
                                                                                .Text("")
                                                                                .Bytes()});
    // CS3 is the name that the commands select or delete, and kChangeSet is the id the processor
    // has to report as selected afterwards.
    m_peer.Answer(ToWire(ETransactionType::kListChangeSets),
                  {ToWire(ETransactionType::kListChangeSetsReply), CTestPayload()
                                                                       .Byte(1)
                                                                       .Byte(0)
                                                                       .Int32(1)
                                                                       .Int64(0)
                                                                       .Int64(42)
                                                                       .Int64(kChangeSet)
                                                                       .Int32(0)
                                                                       .Text("CS3")
                                                                       .Text("")
                                                                       .Bytes()});
    // Status 1 is the default for ending a selection; the last test replaces it with 0.
    m_peer.AnswerStatus(ToWire(ETransactionType::kUnselectChangeSet), 1);
    // The server refuses the new project: only the order of the requests
    // before it counts here.
    m_peer.Answer(ToWire(ETransactionType::kCreateProject),
                  {ToWire(ETransactionType::kCreateProjectReply), CTestPayload().Int64(-1).Int32(1).Bytes()});
  }
  void TearDown() override { m_peer.Stop(); }

  // The result lines of one run of commands (after a log-in) in program;
  // the program stays connected.
  std::vector<std::string> Run(CCommandLineInterface& program, const std::vector<std::string>& commands) {
    // Each run logs in first, so its first result line is the one for login and the lines for
    // commands follow in their order.
    std::vector<std::string> arguments = {"QVCommandLine", "-login", "127.0.0.1", std::to_string(m_peer.GetPort()),
                                          "alice", "secret"};
    arguments.insert(arguments.end(), commands.begin(), commands.end());
    std::vector<const char*> argv;
    // The pointers refer to the strings in arguments, so that vector must be complete before this
    // loop and must not change until Parse is done.
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    program.GetParser().Clear();
    EXPECT_TRUE(program.GetParser().Parse(static_cast<int>(argv.size()), argv.data()));
    ::testing::internal::CaptureStdout();
    program.GetProcessor().ProcessCommands(program.GetParser());
    // Ends the capture started just before ProcessCommands. gtest allows only one capture of
    // stdout at a time, so the two calls have to stay paired, with no return between them.
    const std::string printed = ::testing::internal::GetCapturedStdout();
    std::vector<std::string> lines;
    // Splits the output at "\r\n"; a last piece without that ending is dropped, so an unfinished
    // line shows up as a missing one.
    for (size_t start = 0; start < printed.size();) {
      const size_t end = printed.find("\r\n", start);
      if (end == std::string::npos) break;
      const size_t text = printed.find("]: ", start);
      // Cuts the time stamp off, as it differs from run to run. In "[x]: ok" the mark "]: " is at
      // 2 and the line ends at 7, so 2 characters from 5 on are kept: "ok". The check against end
      // stops a line without a stamp from using the mark of a later line; such a line is kept
      // whole.
      lines.push_back(text != std::string::npos && text < end ? printed.substr(text + 3, end - text - 3)
                                                              : printed.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }
  // The positions of the requests of type among all the peer received.
  std::vector<size_t> Positions(int32_t type) const {
    // The indexes count requests of all types in one list, so a smaller position means an earlier
    // request even between two different types.
    std::vector<size_t> positions;
    const std::vector<CScriptedRequest> requests = m_peer.GetRequests();
    for (size_t i = 0; i < requests.size(); ++i) {
      if (requests[i].frame.Type() == type) positions.push_back(i);
    }
    return positions;
  }

  // The order of these members matters: the folder must exist before its path goes into the
  // environment, and, as members are destroyed in reverse, the variable is put back before the
  // folder object goes.
  CTemporaryFolder m_folder{"commandline-selection"};
  CScopedEnvironment m_userData{"QV_USER_DATA_DIR", m_folder.GetPath().c_str()};
  CScriptedPeer m_peer{CCommSocketClient::kConnectionClass};
};

// Selecting activates the change set once, and the change that follows activates it again. The
// refused project creation leaves the selection in place, which the checks on the processor
// confirm.
TEST_F(ChangeSetSelectionPeerTest, AnAcceptedSelectionIsActivatedBeforeEachChange) {
  m_peer.AnswerStatus(ToWire(ETransactionType::kSelectChangeSet), 1);
  CCommandLineInterface program;
  program.Initialise();
  EXPECT_EQ(Run(program, {"-selectchangeset", "DB", "Releases", "CS3", "-addproject", "DB", "/", "P1"}),
            (std::vector<std::string>{"login completed successfully", "selectchangeset completed successfully",
                                      "addproject << Failed (Command Processing Failed) >>"}));
  EXPECT_TRUE(program.GetProcessor().HasSelectedChangeSet());
  EXPECT_EQ(program.GetProcessor().GetSelectedChangeSetId(), kChangeSet);
  const std::vector<size_t> activations = Positions(224);
  const std::vector<size_t> changes = Positions(110);
  ASSERT_EQ(activations.size(), 2U);
  ASSERT_EQ(changes.size(), 1U);
  // The first activation belongs to selectchangeset itself. The second is the one made for
  // addproject, and it has to reach the server before the project request, or the change would not
  // be recorded in the change set.
  EXPECT_LT(activations[1], changes[0]);
  // Run leaves the program connected, so the test ends the connection itself while the peer is
  // still there to answer; TearDown stops the peer afterwards.
  program.GetDataManager().Disconnect();
}

TEST_F(ChangeSetSelectionPeerTest, AChangeOnAnotherDatabaseEndsItsActiveChangeSetFirst) {
  constexpr int64_t kOther = 8;
  m_peer.AnswerStatus(ToWire(ETransactionType::kSelectChangeSet), 1);
  m_peer.Answer(
      ToWire(ETransactionType::kListDatabases),
      {ToWire(ETransactionType::kListDatabasesReply), CTestPayload().Int32(2).Int64(kDatabase).Int64(kOther).Bytes()});
  // Names a database by the id in the request. The fixed answers of SetUp would call both
  // databases DB, and the commands could not find DB2.
  const auto name = [](const CScriptedRequest& request) { return request.frame.DatabaseId() == kOther ? "DB2" : "DB"; };
  // The payload keeps the layout of the information reply in SetUp; only the id and the name come
  // from the request. The next answer does the same for the details reply.
  m_peer.AnswerBy(108, [name](const CScriptedRequest& request) {
    return CScriptedAnswer{109, CTestPayload().Int32(0).Int64(request.frame.DatabaseId()).Byte(1).Byte(0).Int64(111)
                                    .Text(name(request)).Text("").Bytes()};
  });
  m_peer.AnswerBy(106, [name](const CScriptedRequest& request) {
    return CScriptedAnswer{107, CTestPayload().Int32(0).Int64(request.frame.DatabaseId()).Byte(1).Byte(0).Int32(0)
                                    .Int64(222).Text(name(request)).Text("").Bytes()};
  });
  CCommandLineInterface program;
  program.Initialise();
  // The change on DB2 comes between the selection and the change on DB, so the run shows both the
  // switch away from the selected database and the way back.
  EXPECT_EQ(Run(program, {"-selectchangeset", "DB", "Releases", "CS3", "-addproject", "DB2", "/", "P1", "-addproject",
                          "DB", "/", "P2"}),
            (std::vector<std::string>{"login completed successfully", "selectchangeset completed successfully",
                                      "addproject << Failed (Command Processing Failed) >>",
                                      "addproject << Failed (Command Processing Failed) >>"}));
  // Activation, end on DB2, DB2's change, activation, DB's change.
  std::vector<std::pair<int32_t, int64_t>> sequence;
  // Keeps only activations, ends and project requests, each with its database. Listings and the
  // log-in may come in between without disturbing the comparison.
  for (const CScriptedRequest& request : m_peer.GetRequests()) {
    const int32_t type = request.frame.Type();
    if (type == 224 || type == 225 || type == 110) sequence.emplace_back(type, request.frame.DatabaseId());
  }
  // Comparing the whole list checks the order and also that no extra activation or end was sent.
  // The end goes to database 8, where the change is made, and not to 7, which holds the selected
  // change set.
  EXPECT_EQ(sequence, (std::vector<std::pair<int32_t, int64_t>>{
                          {224, kDatabase}, {225, kOther}, {110, kOther}, {224, kDatabase}, {110, kDatabase}}));
  // Ending the change set on the other database does not drop the selection itself: it is still
  // there for later changes on DB.
  EXPECT_TRUE(program.GetProcessor().HasSelectedChangeSet());
  program.GetDataManager().Disconnect();
}

// Regression: the selection pointed at the deleted change set, and the
// next change used freed memory.
TEST_F(ChangeSetSelectionPeerTest, ADeletedSelectionIsEndedAndClearedAtTheNextChange) {
  m_peer.AnswerStatus(ToWire(ETransactionType::kSelectChangeSet), 1);
  m_peer.AnswerStatus(ToWire(ETransactionType::kDeleteChangeSet), 1);
  CCommandLineInterface program;
  program.Initialise();
  EXPECT_EQ(Run(program, {"-selectchangeset", "DB", "Releases", "CS3", "-deletechangeset", "DB", "Releases", "CS3",
                          "-addproject", "DB", "/", "P1"}),
            (std::vector<std::string>{"login completed successfully", "selectchangeset completed successfully",
                                      "deletechangeset completed successfully",
                                      "addproject << Failed (Command Processing Failed) >>"}));
  // Types alone are enough here, as only one database takes part.
  std::vector<int32_t> sequence;
  for (const CScriptedRequest& request : m_peer.GetRequests()) {
    const int32_t type = request.frame.Type();
    if (type == 224 || type == 225 || type == 215 || type == 110) sequence.push_back(type);
  }
  // The deletion (215) sends no end by itself. The end (225) comes with the next change, just
  // before its request, and there is no second 224 because the selected change set is gone.
  EXPECT_EQ(sequence, (std::vector<int32_t>{224, 215, 225, 110}));
  EXPECT_FALSE(program.GetProcessor().HasSelectedChangeSet());
  program.GetDataManager().Disconnect();
}

// Regression: a refused level was skipped and the rest of the path made
// below the level above it.
TEST_F(ChangeSetSelectionPeerTest, ARefusedLevelEndsTheNewCategoryPath) {
  // Refuses every new category: the reply carries -1 where an accepted one would need an id to
  // build the next level on.
  m_peer.Answer(ToWire(ETransactionType::kAddChangeSetCategory), {ToWire(ETransactionType::kAddChangeSetCategoryReply),
                                                                  CTestPayload().Int64(0).Int64(-1).Int32(3).Bytes()});
  CCommandLineInterface program;
  program.Initialise();
  // Releases is already in the category listing, so New is the first level that has to be made and
  // Q1 would be the second.
  EXPECT_EQ(Run(program, {"-addcategory", "DB", "Releases/New/Q1"}),
            (std::vector<std::string>{"login completed successfully", "addcategory << Failed (Error Parameter 2) >>"}));
  // Only New was asked for, below Releases.
  const std::vector<CScriptedRequest> asked = m_peer.GetRequests(ToWire(ETransactionType::kAddChangeSetCategory));
  // A second request would mean that Q1 was tried after New had been refused.
  ASSERT_EQ(asked.size(), 1U);
  // The parent id in the request must be 70, the id that the listing gave for Releases.
  EXPECT_EQ(asked[0].frame.Int64At(4), kCategory);
  program.GetDataManager().Disconnect();
}

// Regression: a refused activation was reported as a selection, and the
// changes that followed were silently not recorded.
TEST_F(ChangeSetSelectionPeerTest, ARefusedActivationFailsAndSelectsNothing) {
  // Status 0 refuses the activation, where the other tests answer 1.
  m_peer.AnswerStatus(ToWire(ETransactionType::kSelectChangeSet), 0);
  CCommandLineInterface program;
  program.Initialise();
  // A failed command does not stop the run: addproject is still carried out after the failed
  // selection, and fails only because the server refuses the project.
  EXPECT_EQ(Run(program, {"-selectchangeset", "DB", "Releases", "CS3", "-addproject", "DB", "/", "P1"}),
            (std::vector<std::string>{"login completed successfully",
                                      "selectchangeset << Failed (Command Processing Failed) >>",
                                      "addproject << Failed (Command Processing Failed) >>"}));
  EXPECT_FALSE(program.GetProcessor().HasSelectedChangeSet());
  // The change after it asks for no activation.
  EXPECT_EQ(Positions(224).size(), 1U);
  // With nothing selected, the change goes out without an activation, so its request must be
  // there.
  EXPECT_EQ(Positions(110).size(), 1U);
  program.GetDataManager().Disconnect();
}

// Regression: a change whose activation was refused was still sent and
// reported as made, recorded in no change set.
TEST_F(ChangeSetSelectionPeerTest, AChangeWhoseActivationIsRefusedFailsUnsent) {
  // The counter is atomic because the peer answers while the test's thread is inside
  // ProcessCommands. It is local and captured by reference, so no activation may arrive once the
  // test body has ended.
  std::atomic<int32_t> activations{0};
  m_peer.AnswerBy(224, [&activations](const CScriptedRequest&) {
    // fetch_add returns the value before the addition: 0 on the first call, which answers 1 and
    // accepts the selection, then 1 on the second, which answers 0 and refuses the activation for
    // addproject.
    return CScriptedAnswer{7, {static_cast<uint8_t>(activations.fetch_add(1) == 0 ? 1 : 0)}};
  });
  CCommandLineInterface program;
  program.Initialise();
  EXPECT_EQ(Run(program, {"-selectchangeset", "DB", "Releases", "CS3", "-addproject", "DB", "/", "P1"}),
            (std::vector<std::string>{"login completed successfully", "selectchangeset completed successfully",
                                      "addproject << Failed (Command Processing Failed) >>"}));
  EXPECT_EQ(Positions(224).size(), 2U);
  // The result line is the same when the server refuses the project, so only the absence of the
  // project request shows that the change was held back.
  EXPECT_TRUE(Positions(110).empty());
  program.GetDataManager().Disconnect();
}

// The server answers an end with 0 when it held no change set: the change
// on the other database still goes.
TEST_F(ChangeSetSelectionPeerTest, AnEndTheServerAnswersWithNoneSelectedLetsTheChangeGo) {
  constexpr int64_t kOther = 8;
  m_peer.AnswerStatus(224, 1);
  // Replaces the 1 from SetUp, so the end sent before the change on DB2 is answered with 0.
  m_peer.AnswerStatus(225, 0);
  m_peer.Answer(104, {105, CTestPayload().Int32(2).Int64(kDatabase).Int64(kOther).Bytes()});
  const auto name = [](const CScriptedRequest& request) { return request.frame.DatabaseId() == kOther ? "DB2" : "DB"; };
  m_peer.AnswerBy(108, [name](const CScriptedRequest& request) {
    return CScriptedAnswer{109, CTestPayload()
                                    .Int32(0)
                                    .Int64(request.frame.DatabaseId())
                                    .Byte(1)
                                    .Byte(0)
                                    .Int64(111)
                                    .Text(name(request))
                                    .Text("")
                                    .Bytes()};
  });
  m_peer.AnswerBy(106, [name](const CScriptedRequest& request) {
    return CScriptedAnswer{107, CTestPayload()
                                    .Int32(0)
                                    .Int64(request.frame.DatabaseId())
                                    .Byte(1)
                                    .Byte(0)
                                    .Int32(0)
                                    .Int64(222)
                                    .Text(name(request))
                                    .Text("")
                                    .Bytes()};
  });
  CCommandLineInterface program;
  program.Initialise();
  // The result lines are not compared: addproject fails here in any case, because the server
  // refuses the project. What counts is whether its request was sent.
  Run(program, {"-selectchangeset", "DB", "Releases", "CS3", "-addproject", "DB2", "/", "P1"});
  const std::vector<CScriptedRequest> changes = m_peer.GetRequests(110);
  ASSERT_EQ(changes.size(), 1U);
  // The one project request must be for DB2, which shows that the 0 did not hold it back.
  EXPECT_EQ(changes[0].frame.DatabaseId(), kOther);
  program.GetDataManager().Disconnect();
}

}  // namespace
