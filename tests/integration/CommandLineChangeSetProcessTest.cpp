// QVCommandLine as a process against the three servers of CTestServerSide:
// the change-set commands (categories by typed paths, change sets, their
// activities and associations) and the selected change set that records
// the changes of the commands that follow.
//
// Each test works in categories and projects of its own, so that the tests
// do not depend on each other's order; only the first uses "Releases".

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/data/ChangeSet.h"
#include "client/data/ChangeSetActivity.h"
#include "client/data/ChangeSetCategory.h"
#include "client/data/DataManager.h"
#include "dataserver/rights/UserRightsManager.h"
#include "integration/ClientSession.h"
#include "integration/CommandLineRun.h"
#include "integration/DatabaseListWait.h"
#include "integration/TestServerSide.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "support/TestConnectionPoint.h"

namespace {

// Runs command sequences in a child process, compares the result lines it prints, and then reads
// the stored state back through a separate data manager. The servers, both databases and the users
// are set up once for the suite, while the fixture's folder is new for each test. Lines wraps
// commands in a log-in and a log-out and strips their two results; Run passes the arguments
// untouched, for sequences that log in or out midway. Write, AddProject and AddFile prepare local
// files and arguments. Inspect and the lookups built on it check the outcome. A selection and the
// changes it should record go into one call.
constexpr const char* kUser = "carol";
// Holds an apostrophe and a blank, so every log-in also carries both through the argument list.
constexpr const char* kPassword = "carol's password";
// Read Only on "Default": the server refuses her new categories.
constexpr const char* kReader = "rita";
constexpr const char* kReaderPassword = "rita's password";
const std::string kCompleted = " completed successfully";

// Builds the line expected for a refused command: "addcategory" with "Error Parameter 1" gives
// "addcategory << Failed (Error Parameter 1) >>". Parameters count from 1 after the command's
// name, so in most commands here 1 is the database and 2 the first path.
std::string Failed(const std::string& command, const std::string& reason) {
  return command + " << Failed (" + reason + ") >>";
}

// Works on a copy, which leaves the caller's string untouched by GetBuffer; an empty text returns
// early and its buffer is not read.
std::string Text(const CCoreString& text) {
  CCoreString copy(text);
  return copy.IsEmpty() ? std::string() : std::string(copy.GetBuffer());
}

class CommandLineChangeSetProcessTest : public ::testing::Test {
 protected:
  // Prepares the servers for all tests of the suite. A failure is not asserted here but kept in
  // s_problem, which SetUp turns into a failure of each test.
  static void SetUpTestSuite() {
    CTestSystemChangeWatch watch;
    s_side = std::make_unique<CTestServerSide>();
    if (s_side->IsReady()) {
      s_databaseId = s_side->AddDatabase("Default", ETestDatabase::kEmpty);
      s_otherId = s_side->AddDatabase("Other", ETestDatabase::kEmpty);
    }
    CUserRightsManager readOnly;
    // Without a database, or when the right cannot be set, readers becomes -1 and the condition
    // below reports the failure. The group gets the database right alone; its five other values
    // are zero.
    const int32_t readers =
        s_databaseId == -1 || !readOnly.SetDatabaseRights(s_databaseId, 2)
            ? -1
            : s_side->AddGroup("Readers", {0, 0, 0, 0, 0}, CTestConnectionPoint::PackRights(readOnly));
    // The order of the operands is the order of the set-up: both users exist before Start, and the
    // watch starts only once the servers run. The first operand that fails ends the chain, so no
    // later step runs on a half-made side. The wait comes last, so the tests begin only when a
    // log-in as carol is offered the databases.
    if (!s_side->IsReady() || s_databaseId == -1 || s_otherId == -1 || readers == -1 ||
        s_side->AddUser(kUser, "Carol Reed", kPassword) == -1 ||
        s_side->AddUser(kReader, "Rita Hall", kReaderPassword, readers) == -1 || !s_side->Start() ||
        !watch.Start(*s_side) || !WaitUntilTheSideOffers(*s_side, watch, kUser, kPassword, 2)) {
      // The side may fail without a text of its own; the fallback keeps s_problem from staying
      // empty, which SetUp would read as success.
      s_problem = s_side->GetProblem().empty() ? "the servers did not start" : s_side->GetProblem();
    }
  }
  static void TearDownTestSuite() {
    // s_side is null if the set-up never got as far as creating it. The result of Stop is dropped,
    // as the tests have already made their checks.
    if (s_side != nullptr) (void)s_side->Stop();
    s_side.reset();
  }
  // A fatal failure in SetUp keeps gtest from running the test body, so no test works against
  // servers that did not start.
  void SetUp() override { ASSERT_TRUE(s_problem.empty()) << s_problem; }

  // Returns the log-in as separate arguments, ready to be put before other commands or in the
  // middle of a sequence. It reads the port from s_side, so it needs a started side.
  static std::vector<std::string> Login(const char* user = kUser, const char* password = kPassword) {
    return {"-login", "127.0.0.1", std::to_string(s_side->GetClientPort()), user, password};
  }
  // The result lines of one call: the commands as they stand.
  std::vector<std::string> Run(const std::vector<std::string>& commands) {
    return RunCommandLine(m_folder, *s_side, commands).lines;
  }
  // The result lines between the log-in's and the log-out's of one call.
  std::vector<std::string> Lines(const std::vector<std::string>& commands, const char* user = kUser,
                                 const char* password = kPassword) {
    std::vector<std::string> arguments = Login(user, password);
    arguments.insert(arguments.end(), commands.begin(), commands.end());
    arguments.emplace_back("-logout");
    const SCommandLineRun run = RunCommandLine(m_folder, *s_side, arguments);
    // Both outer lines must be the expected ones before they are cut off; otherwise the raw output
    // goes into the failure and the caller gets all lines. The size check comes first because
    // front and back need an element, and one line cannot serve as both log-in and log-out.
    if (run.lines.size() < 2 || run.lines.front() != "login" + kCompleted || run.lines.back() != "logout" + kCompleted) {
      ADD_FAILURE() << run.raw;
      return run.lines;
    }
    return std::vector<std::string>(run.lines.begin() + 1, run.lines.end() - 1);
  }
  // For a call with a single command. Any other number of lines turns into a text such as "(0
  // lines)", which equals no expected result and shows the count in the failure message.
  std::string Line(const std::vector<std::string>& command, const char* user = kUser,
                   const char* password = kPassword) {
    const std::vector<std::string> lines = Lines(command, user, password);
    return lines.size() == 1 ? lines.front() : "(" + std::to_string(lines.size()) + " lines)";
  }
  // Every line completed.
  void ExpectCompleted(const std::vector<std::string>& commands) {
    // Searches for the common ending instead of comparing whole lines, so callers need not spell
    // out the command names. A failed line does not stop the loop, and each one is reported.
    for (const std::string& line : Lines(commands)) EXPECT_NE(line.find(kCompleted), std::string::npos) << line;
  }

  // Returns what the helper gives back for the file, which AddFile passes on as the local path
  // argument. A name may include a folder, as in "RecProjwork/a.txt"; AddProject has created that
  // folder before.
  std::string Write(const std::string& name, const std::string& text) {
    return WriteCommandLineFile(m_folder, name, text);
  }

  // A top-level project of database with the working folder <name>work.
  void AddProject(const std::string& database, const std::string& name) {
    // The folder is created first, so that it exists when the command makes it the working folder.
    // "RecProj" gives the folder "RecProjwork" and the project path "/RecProj".
    std::filesystem::create_directories(m_folder.PathOf(name + "work"));
    ExpectCompleted({"-addproject", database, "/", name, "-setworkingfolder", database, "/" + name,
                     m_folder.PathOf(name + "work")});
  }
  // "-addfile" of a new local file <project>work/<file>.
  std::vector<std::string> AddFile(const std::string& database, const std::string& project,
                                   const std::string& file) {
    // The local file is written right now, but the server learns of it only when the caller runs
    // the returned arguments. The file's content is its own name and a newline.
    return {"-addfile", database, "/" + project, Write(project + "work/" + file, file + "\n")};
  }

  // A data manager of the test's own, logged in as the user, with database
  // current.
  std::unique_ptr<CDataManager> Inspect(const char* database = "Default") {
    // The variable is needed while the client logs in and is put back on return. Folder and cache
    // are separate ones, named for the inspector.
    CScopedEnvironment userData("QV_USER_DATA_DIR", m_folder.PathOf("inspector").c_str());
    std::unique_ptr<CDataManager> client =
        LogInClient(s_side->GetClientPort(), kUser, kPassword, m_folder.PathOf("inspector-cache"));
    if (client == nullptr) return nullptr;
    // Lookups by category path work in the current database, so it is chosen before the client is
    // handed out.
    client->SetDatabaseInterface(client->FindDatabaseByName(database));
    return client;
  }
  // Whether a "|||" path names a category of Default.
  bool HasCategory(const std::string& path) {
    std::unique_ptr<CDataManager> client = Inspect();
    // Without this check a failed log-in would return false and let an EXPECT_FALSE on the result
    // pass unnoticed.
    EXPECT_NE(client, nullptr);
    return client != nullptr && client->FindChangeSetCategoryByPath(path.c_str()) != nullptr;
  }
  // The change sets of a category of Default, "(missing)" for none.
  std::vector<std::string> ChangeSets(const std::string& path) {
    std::unique_ptr<CDataManager> client = Inspect();
    CChangeSetCategory* category = client == nullptr ? nullptr : client->FindChangeSetCategoryByPath(path.c_str());
    // A failed log-in also ends here, so "(missing)" stands for both cases. No test expects that
    // text, so either one shows up as a mismatch.
    if (category == nullptr) return {"(missing)"};
    // The list is loaded from the server before it is read. The names are copied into plain
    // strings, since the client and its objects end with this method.
    category->LoadChangeSets();
    std::vector<std::string> names;
    for (const auto& set : category->changeSets) names.push_back(Text(set->name));
    return names;
  }
  // The texts of the activities of a change set of Default, "(missing)"
  // when there is no such change set, "(no client)" when the inspection
  // cannot log in.
  std::vector<std::string> Activities(const std::string& path, const std::string& name) {
    std::unique_ptr<CDataManager> client = Inspect();
    if (client == nullptr) return {"(no client)"};
    CChangeSetCategory* category = client->FindChangeSetCategoryByPath(path.c_str());
    CChangeSet* set = category == nullptr ? nullptr : category->FindChangeSetByName(name.c_str());
    // A missing category and a missing set give the same text, which keeps "no such set" apart
    // from a set without activities, for which the list is empty.
    if (set == nullptr) return {"(missing)"};
    set->LoadActivities();
    std::vector<std::string> texts;
    for (const auto& activity : set->activities) texts.push_back(Text(activity->path));
    return texts;
  }
  // The texts of every activity of every change set of database.
  std::vector<std::string> AllActivities(const char* database) {
    // Looks through the whole database and not one set, so a test can show that a change was
    // recorded nowhere, not even in a wrong set.
    std::unique_ptr<CDataManager> client = Inspect(database);
    std::vector<std::string> texts;
    if (client == nullptr) return {"(no client)"};
    client->CollectChangeSetCategories([&](CChangeSetCategory* category) {
      category->LoadChangeSets();
      for (const auto& set : category->changeSets) {
        set->LoadActivities();
        for (const auto& activity : set->activities) texts.push_back(Text(activity->path));
      }
      return true;
    });
    return texts;
  }
  // Tells whether at least one text ends with tail; an empty list gives false. Tests pass a tail
  // such as "/a.txt", with the slash, so that a longer file name with the same ending does not
  // match.
  static bool EndsWith(const std::vector<std::string>& texts, const std::string& tail) {
    for (const std::string& text : texts) {
      // The length is compared first because the subtraction is unsigned and would wrap around for
      // a text shorter than tail.
      if (text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0) return true;
    }
    return false;
  }

  // The static members belong to the suite and are filled once by SetUpTestSuite. gtest makes a
  // new fixture object for each test, so m_folder starts anew every time.
  static std::unique_ptr<CTestServerSide> s_side;
  static std::string s_problem;
  static int64_t s_databaseId;
  static int64_t s_otherId;
  CTemporaryFolder m_folder{"commandline-changesets"};
};

std::unique_ptr<CTestServerSide> CommandLineChangeSetProcessTest::s_side;
std::string CommandLineChangeSetProcessTest::s_problem;
// -1 marks a database that was not added; the ids keep it when the side is not ready, and the
// set-up then reports a problem.
int64_t CommandLineChangeSetProcessTest::s_databaseId = -1;
int64_t CommandLineChangeSetProcessTest::s_otherId = -1;

TEST_F(CommandLineChangeSetProcessTest, CategoriesAndChangeSetsAnswerByTheirPaths) {
  // "Releases" and CS3 are the ground for the cases below, hence the fatal assertion.
  ASSERT_EQ(Lines({"-addcategory", "Default", "Releases", "-addchangeset", "Default", "Releases", "CS3"}),
            (std::vector<std::string>{"addcategory" + kCompleted, "addchangeset" + kCompleted}));
  // One call of the program: the commands between log-in and log-out, and the result lines they
  // must print, in order.
  struct SCase {
    std::vector<std::string> commands;
    std::vector<std::string> printed;
  };
  const auto one = [](const std::string& line) { return std::vector<std::string>{line}; };
  // The cases run in this order and build on each other: Releases/2024/Q1 is made first, 2024 is
  // renamed to Year2024, then moved to the top by an empty parent path, and later cases use
  // Year2024/Q1. Inserting or swapping cases changes what the following ones find. Some cases have
  // more than one wrong parameter and fix which is reported: moving from "Nope" to "Nope2" gives
  // parameter 4, so the target is judged before the source. In the same way an association with
  // both sets missing names 5, not 3.
  const std::vector<SCase> cases = {
      {{"-addcategory", "Default", "Releases/2024/Q1", "first quarter"}, one("addcategory" + kCompleted)},
      // The three paths address one category. (The server keeps change
      // sets only in categories without subcategories: Q1, not 2024.)
      {{"-addchangeset", "Default", "/Releases/2024/Q1/", "CS1", "-editchangeset", "Default",
        "\\Releases\\\\2024\\Q1", "CS1", "CS2", "-deletechangeset", "Default", "Releases//2024//Q1", "CS2"},
       {"addchangeset" + kCompleted, "editchangeset" + kCompleted, "deletechangeset" + kCompleted}},
      {{"-addchangeset", "Default", "Nope", "CS1"}, one(Failed("addchangeset", "Error Parameter 2"))},
      {{"-editchangeset", "Default", "Releases", "Nope", "New"}, one(Failed("editchangeset", "Error Parameter 3"))},
      {{"-editcategory", "Default", "Releases/2024", "Year2024"}, one("editcategory" + kCompleted)},
      {{"-movecategory", "Default", "Releases/Year2024", ""}, one("movecategory" + kCompleted)},
      // Regression: a parent path that named nothing moved the category to
      // the top level.
      {{"-movecategory", "Default", "Year2024", "Nope"}, one(Failed("movecategory", "Error Parameter 3"))},
      {{"-deletecategory", "Default", "Nope"}, one(Failed("deletecategory", "Error Parameter 2"))},
      // The same category typed twice.
      {{"-movechangeset", "Default", "Releases", "CS3", "/Releases/"},
       one(Failed("movechangeset", "Command Processing Failed"))},
      {{"-movechangeset", "Default", "Nope", "CS3", "Nope2"}, one(Failed("movechangeset", "Error Parameter 4"))},
      {{"-movechangeset", "Default", "Releases", "Nope", "Year2024/Q1"}, one(Failed("movechangeset", "Error Parameter 3"))},
      {{"-addchangeset", "Default", "Year2024/Q1", "CS4"}, one("addchangeset" + kCompleted)},
      {{"-addassociation", "Default", "Releases", "CS3", "Year2024/Q1", "CS4", "-addassociation", "Default",
        "Releases", "CS3", "Year2024/Q1", "CS4"},
       {"addassociation" + kCompleted, Failed("addassociation", "Error Parameter 5")}},
      {{"-addassociation", "Default", "Nope", "CS3", "Nope", "CS4"}, one(Failed("addassociation", "Error Parameter 4"))},
      {{"-addassociation", "Default", "Releases", "Nope", "Year2024/Q1", "Nope"},
       one(Failed("addassociation", "Error Parameter 5"))},
      {{"-deleteassociation", "Default", "Releases", "CS3", "Year2024/Q1", "CS4"},
       one("deleteassociation" + kCompleted)},
      // Once deleted, the two may be associated again.
      {{"-addassociation", "Default", "Releases", "CS3", "Year2024/Q1", "CS4"}, one("addassociation" + kCompleted)},
      {{"-selectchangeset", "Default", "Releases", "Nope"}, one(Failed("selectchangeset", "Error Parameter 3"))},
      {{"-selectchangeset", "Default", "Nope", "CS3"}, one(Failed("selectchangeset", "Error Parameter 2"))},
      {{"-addcategory", "Nope", "X"}, one(Failed("addcategory", "Error Parameter 1"))},
  };
  for (const SCase& c : cases) {
    // Names the command and its second parameter in a failure, so each case needs at least three
    // arguments.
    SCOPED_TRACE(c.commands[0] + " " + c.commands[2]);
    EXPECT_EQ(Lines(c.commands), c.printed);
  }
  // 2024 (now Year2024, moved to the top) got Q1 below it; the category
  // that did not move stayed at the top.
  EXPECT_TRUE(HasCategory("Year2024|||Q1"));
  // The old places must be gone as well; a copy left behind by the rename or the move would show
  // here.
  EXPECT_FALSE(HasCategory("Releases|||Year2024"));
  EXPECT_FALSE(HasCategory("Releases|||2024"));
  // CS3 is still in place after the refused moves, and the set renamed from CS1 to CS2 is gone
  // from Q1, which holds CS4 alone.
  EXPECT_EQ(ChangeSets("Releases"), (std::vector<std::string>{"CS3"}));
  EXPECT_EQ(ChangeSets("Year2024|||Q1"), (std::vector<std::string>{"CS4"}));
  // Both levels made by one path, and a category moved back under another.
  EXPECT_EQ(Lines({"-addcategory", "Default", "Releases/2025/Q2", "-movecategory", "Default", "Year2024",
                   "Releases", "-movechangeset", "Default", "Releases/Year2024/Q1", "CS4", "Releases/2025/Q2", "-deletecategory",
                   "Default", "Releases\\Year2024\\Q1"}),
            (std::vector<std::string>{"addcategory" + kCompleted, "movecategory" + kCompleted,
                                      "movechangeset" + kCompleted, "deletecategory" + kCompleted}));
  EXPECT_TRUE(HasCategory("Releases|||2025|||Q2"));
  EXPECT_TRUE(HasCategory("Releases|||Year2024"));
  // Only Q1 was deleted. Its parent stays, and CS4 had moved to Q2 before the deletion, as the
  // next check shows.
  EXPECT_FALSE(HasCategory("Releases|||Year2024|||Q1"));
  EXPECT_EQ(ChangeSets("Releases|||2025|||Q2"), (std::vector<std::string>{"CS4"}));
}

// Regression: a level the server refused was skipped, and the rest of the
// path was made below the level above it.
TEST_F(CommandLineChangeSetProcessTest, ALevelTheServerRefusesEndsTheNewPath) {
  // Carol makes the parent, so the refusal that follows concerns the new levels and not a missing
  // "Guarded".
  ASSERT_EQ(Line({"-addcategory", "Default", "Guarded"}), "addcategory" + kCompleted);
  // Two levels are missing here, New and Q1. The refusal of New must end the command, and the
  // whole path, parameter 2, is reported.
  EXPECT_EQ(Line({"-addcategory", "Default", "Guarded/New/Q1"}, kReader, kReaderPassword),
            Failed("addcategory", "Error Parameter 2"));
  // The same refusal for a path of one level, where the new category would have no parent.
  EXPECT_EQ(Line({"-addcategory", "Default", "GuardedTop"}, kReader, kReaderPassword),
            Failed("addcategory", "Error Parameter 2"));
  // Inspect logs in as carol, so the check does not depend on what the reader's rights let her
  // see.
  std::unique_ptr<CDataManager> client = Inspect();
  ASSERT_NE(client, nullptr);
  CChangeSetCategory* guarded = client->FindChangeSetCategoryByPath("Guarded");
  ASSERT_NE(guarded, nullptr);
  // Neither New nor a Q1 that skipped it may be below "Guarded"; the next line rules out a Q1 at
  // the top level.
  EXPECT_TRUE(guarded->subcategories.empty());
  EXPECT_EQ(client->FindChangeSetCategoryByPath("Q1"), nullptr);
  EXPECT_EQ(client->FindChangeSetCategoryByPath("GuardedTop"), nullptr);
}

// Follows one selection through recording, a change on another database, a new log-in,
// unselecting, a failed selection and the deletion of the selected set. Each file has a name of
// its own, so the tail of an activity's text tells which step recorded it.
TEST_F(CommandLineChangeSetProcessTest, TheSelectedChangeSetRecordsTheChangesOfItsDatabase) {
  AddProject("Default", "RecProj");
  AddProject("Other", "OtherProj");
  ExpectCompleted({"-addcategory", "Default", "Rec", "-addchangeset", "Default", "Rec", "RecSet", "-addchangeset",
                   "Default", "Rec", "Doomed"});
  const std::vector<std::string> added = AddFile("Default", "RecProj", "a.txt");
  // No change set is selected yet, so adding and checking out a.txt leave no activity in RecSet.
  // The activity found later must come from the check-in.
  ExpectCompleted({added[0], added[1], added[2], added[3], "-checkoutfile", "Default", "/RecProj", "a.txt"});
  // The local file changes after the check-out and before the check-in of the next call, so there
  // is a new version to store.
  Write("RecProjwork/a.txt", "a.txt, second\n");

  // The check-in is recorded; a change on another database is not, and
  // the next change on Default is recorded again.
  std::vector<std::string> commands = {"-selectchangeset", "Default", "Rec", "RecSet", "-checkinfile", "Default",
                                       "/RecProj", "a.txt", "second"};
  // other.txt stands between two changes on Default on purpose: b.txt shows that the change on the
  // other database did not end the selection.
  for (const auto& more : {AddFile("Other", "OtherProj", "other.txt"), AddFile("Default", "RecProj", "b.txt")}) {
    commands.insert(commands.end(), more.begin(), more.end());
  }
  EXPECT_EQ(Lines(commands), (std::vector<std::string>{"selectchangeset" + kCompleted, "checkinfile" + kCompleted,
                                                       "addfile" + kCompleted, "addfile" + kCompleted}));
  std::vector<std::string> recorded = Activities("Rec", "RecSet");
  // Compared by the tail only, since the activity's text holds more than the file's name.
  EXPECT_TRUE(EndsWith(recorded, "/a.txt"));
  EXPECT_TRUE(EndsWith(recorded, "/b.txt"));
  EXPECT_FALSE(EndsWith(recorded, "/other.txt"));
  // The change must not land in a change set of its own database either.
  EXPECT_FALSE(EndsWith(AllActivities("Other"), "/other.txt"));

  // Without a connection "unselectchangeset" keeps the selection; it
  // outlives "logout" and "login" (regression: the selection pointed into
  // the objects that these free).
  commands = Login();
  // The vector type is written out because a list that mixes braced lists and calls gives the
  // compiler no type to deduce. All parts are joined into one call, so the selection has to last
  // within a single process.
  for (const auto& more : std::vector<std::vector<std::string>>{
           {"-selectchangeset", "Default", "Rec", "RecSet", "-logout", "-unselectchangeset"},
           Login(),
           AddFile("Default", "RecProj", "c.txt"),
           {"-logout"}}) {
    commands.insert(commands.end(), more.begin(), more.end());
  }
  // Run is used here and not Lines, because the log-outs and the second log-in are part of what is
  // tested and their lines are compared too.
  EXPECT_EQ(Run(commands),
            (std::vector<std::string>{"login" + kCompleted, "selectchangeset" + kCompleted, "logout" + kCompleted,
                                      Failed("unselectchangeset", "Not Logged In"), "login" + kCompleted,
                                      "addfile" + kCompleted, "logout" + kCompleted}));
  // c.txt was added after the second log-in with no new selection, so its activity proves that the
  // first one still held.
  EXPECT_TRUE(EndsWith(Activities("Rec", "RecSet"), "/c.txt"));

  // Unselected, and selected by a name that is not there: nothing records.
  commands = {"-selectchangeset", "Default", "Rec", "RecSet", "-unselectchangeset"};
  // d.txt follows an unselect. e.txt follows a good selection and then one that fails, so the
  // failed selection must also drop the set selected before it.
  for (const auto& more : std::vector<std::vector<std::string>>{
           AddFile("Default", "RecProj", "d.txt"),
           {"-selectchangeset", "Default", "Rec", "RecSet", "-selectchangeset", "Default", "Rec", "Nope"},
           AddFile("Default", "RecProj", "e.txt")}) {
    commands.insert(commands.end(), more.begin(), more.end());
  }
  EXPECT_EQ(Lines(commands), (std::vector<std::string>{"selectchangeset" + kCompleted, "unselectchangeset" + kCompleted,
                                                       "addfile" + kCompleted, "selectchangeset" + kCompleted,
                                                       Failed("selectchangeset", "Error Parameter 3"),
                                                       "addfile" + kCompleted}));

  // Regression: a deleted selection was used at the next change.
  commands = {"-selectchangeset", "Default", "Rec", "Doomed", "-deletechangeset", "Default", "Rec", "Doomed"};
  // The file is added in the same call that selects "Doomed" and deletes it, and the add must
  // still complete with its selection gone.
  const std::vector<std::string> last = AddFile("Default", "RecProj", "f.txt");
  commands.insert(commands.end(), last.begin(), last.end());
  EXPECT_EQ(Lines(commands), (std::vector<std::string>{"selectchangeset" + kCompleted, "deletechangeset" + kCompleted,
                                                       "addfile" + kCompleted}));
  // All sets of Default are searched, so an activity stored under a set other than RecSet would be
  // found too.
  const std::vector<std::string> everywhere = AllActivities("Default");
  EXPECT_FALSE(EndsWith(everywhere, "/d.txt"));
  EXPECT_FALSE(EndsWith(everywhere, "/e.txt"));
  EXPECT_FALSE(EndsWith(everywhere, "/f.txt"));
  // "Doomed" stays deleted; adding f.txt did not bring it back.
  EXPECT_EQ(ChangeSets("Rec"), (std::vector<std::string>{"RecSet"}));
}

// Regression: the first activity whose text merely contained the given
// text was moved.
TEST_F(CommandLineChangeSetProcessTest, AnActivityIsMovedByAnEqualOrAUniqueText) {
  AddProject("Default", "ActProj");
  // Source and target set are in different categories, so each move has to resolve both paths.
  ExpectCompleted({"-addcategory", "Default", "ActFrom", "-addchangeset", "Default", "ActFrom", "Acts",
                   "-addcategory", "Default", "ActTo", "-addchangeset", "Default", "ActTo", "ActTarget"});
  // Selecting "Acts" turns the two added files into its two activities. The file names share "fix"
  // and differ in the last word, which gives the texts for the ambiguous and the unique match.
  std::vector<std::string> commands = {"-selectchangeset", "Default", "ActFrom", "Acts"};
  for (const auto& more : {AddFile("Default", "ActProj", "fix login"), AddFile("Default", "ActProj", "fix logout")}) {
    commands.insert(commands.end(), more.begin(), more.end());
  }
  ExpectCompleted(commands);
  // The size is asserted first because the next lines read elements 0 and 1.
  ASSERT_EQ(Activities("ActFrom", "Acts").size(), 2U);
  const std::string login = Activities("ActFrom", "Acts")[0];
  const std::string logout = Activities("ActFrom", "Acts")[1];
  // The comparisons below rely on the first activity being the one of "fix login", so that order
  // is checked before any move.
  ASSERT_TRUE(EndsWith({login}, "/fix login")) << login;

  // "fix" occurs in both texts, so it picks none, and parameter 4, the activity's text, is
  // refused.
  EXPECT_EQ(Line({"-movechangesetactivity", "Default", "ActFrom", "Acts", "fix", "ActTo", "ActTarget"}),
            Failed("movechangesetactivity", "Error Parameter 4"));
  // "Fix Login" occurs in one text only, and its capitals differ from the file's name, so the
  // match ignores case.
  EXPECT_EQ(Line({"-movechangesetactivity", "Default", "ActFrom", "Acts", "Fix Login", "ActTo", "ActTarget"}),
            "movechangesetactivity" + kCompleted);
  // The full texts are compared: the right activity moved with its text unchanged, and the other
  // one stayed.
  EXPECT_EQ(Activities("ActTo", "ActTarget"), (std::vector<std::string>{login}));
  EXPECT_EQ(Activities("ActFrom", "Acts"), (std::vector<std::string>{logout}));
  // The first command moves the last activity, so its repetition finds nothing and names parameter
  // 4. The third has both change sets wrong and reports 6, the target, before 3, the source. The
  // fourth has a wrong target category and a text that is no longer there, and reports 5 before 4.
  EXPECT_EQ(Lines({"-movechangesetactivity", "Default", "ActFrom", "Acts", "logout", "ActTo", "ActTarget",
                   "-movechangesetactivity", "Default", "ActFrom", "Acts", "logout", "ActTo", "ActTarget",
                   "-movechangesetactivity", "Default", "ActFrom", "Nope", "logout", "ActTo", "Nope",
                   "-movechangesetactivity", "Default", "ActFrom", "Acts", "logout", "Nope", "ActTarget"}),
            (std::vector<std::string>{"movechangesetactivity" + kCompleted,
                                      Failed("movechangesetactivity", "Error Parameter 4"),
                                      Failed("movechangesetactivity", "Error Parameter 6"),
                                      Failed("movechangesetactivity", "Error Parameter 5")}));
  // Two activities, not three: the repeated and the refused moves added nothing to the target.
  EXPECT_EQ(Activities("ActTo", "ActTarget").size(), 2U);
  EXPECT_TRUE(Activities("ActFrom", "Acts").empty());
}

}  // namespace
