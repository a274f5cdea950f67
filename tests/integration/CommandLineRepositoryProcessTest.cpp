// QVCommandLine as a process against the three servers of CTestServerSide:
// the commands that delete, rename and move projects, make and delete
// labels, get projects and files as of a label, create branches and
// workspaces, and rename, delete, move, undo and get single files.
//
// Each test seeds its own projects <prefix>Tools (a.txt and b.txt in two
// versions each, the label L1 on version 1), <prefix>Tools/Sub (c.txt, one
// version), <prefix>Branches and <prefix>Other, so that the tests do not
// depend on each other's order.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/data/DataManager.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/LabelEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreTime.h"
#include "integration/ClientSession.h"
#include "integration/CommandLineRun.h"
#include "integration/DatabaseListWait.h"
#include "integration/TestServerSide.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"

namespace {

constexpr const char* kUser = "carol";
constexpr const char* kPassword = "carol's password";
// The leading space lets a test append this to a bare command name, so "login" + kCompleted is
// "login completed successfully".
const std::string kCompleted = " completed successfully";

// The reason is either a general one or "Error Parameter N", where N counts the command's own
// arguments from 1. In "-moveproject Default /POther2 /Nope" the bad target is the third argument,
// so the line is "moveproject << Failed (Error Parameter 3) >>".
std::string Failed(const std::string& command, const std::string& reason) {
  return command + " << Failed (" + reason + ") >>";
}

// The servers are started once for the suite and shared by its tests, while the temporary folder
// and the seeded paths belong to one test. A test calls Seed first, then runs commands through
// Line or Lines and compares the printed results. What the program does not print is checked on
// disk with Read and IsWritable, or on the server through Inspect and Find.
class CommandLineRepositoryProcessTest : public ::testing::Test {
 protected:
  // The steps depend on their order: the database and the user are added before Start, and the
  // chain stops at the first step that fails. A failure is kept as text in s_problem for SetUp to
  // report. The fallback text matters, because an empty s_problem means success and the tests
  // would then run without servers.
  static void SetUpTestSuite() {
    CTestSystemChangeWatch watch;
    s_side = std::make_unique<CTestServerSide>();
    if (s_side->IsReady()) s_databaseId = s_side->AddDatabase("Default", ETestDatabase::kEmpty);
    if (!s_side->IsReady() || s_side->AddUser(kUser, "Carol Reed", kPassword) == -1 || s_databaseId == -1 ||
        !s_side->Start() || !watch.Start(*s_side) || !WaitUntilTheSideOffers(*s_side, watch, kUser, kPassword, 1)) {
      s_problem = s_side->GetProblem().empty() ? "the servers did not start" : s_side->GetProblem();
    }
  }
  static void TearDownTestSuite() {
    if (s_side != nullptr) (void)s_side->Stop();
    s_side.reset();
  }
  // A fatal failure here makes gtest skip the test body, so after a failed start the tests report
  // the stored problem and do not try to reach the servers.
  void SetUp() override { ASSERT_TRUE(s_problem.empty()) << s_problem; }

  static std::vector<std::string> Joined(std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
  }

  // One call: log in, the commands, log out.
  SCommandLineRun Call(const std::vector<std::string>& commands, const std::vector<std::string>& environment = {}) {
    // Each call logs in again, so a change seen by a later call must have reached the server and
    // cannot be state left in the program from an earlier command.
    const std::vector<std::string> login = {"-login", "127.0.0.1", std::to_string(s_side->GetClientPort()), kUser,
                                            kPassword};
    return RunCommandLine(m_folder, *s_side, Joined(login, Joined(commands, {"-logout"})), environment);
  }
  // The result lines between the log-in's and the log-out's.
  std::vector<std::string> Lines(const std::vector<std::string>& commands,
                                 const std::vector<std::string>& environment = {}) {
    const SCommandLineRun run = Call(commands, environment);
    // The size check comes first because front, back and the range returned below need both the
    // log-in and the log-out line. With 11 commands the run should have 13 lines, of which the
    // middle 11 are returned. A bad run is reported with its raw output and the test goes on with
    // the untrimmed lines.
    if (run.lines.size() < 2 || run.lines.front() != "login" + kCompleted || run.lines.back() != "logout" + kCompleted) {
      ADD_FAILURE() << run.raw;
      return run.lines;
    }
    return std::vector<std::string>(run.lines.begin() + 1, run.lines.end() - 1);
  }
  // The single result line of one command.
  std::string Line(const std::vector<std::string>& command, const std::vector<std::string>& environment = {}) {
    const std::vector<std::string> lines = Lines(command, environment);
    // Another count than one gives a text such as "(2 lines)", which matches no expected result,
    // so the caller's comparison fails and shows the count.
    return lines.size() == 1 ? lines.front() : "(" + std::to_string(lines.size()) + " lines)";
  }

  std::string Write(const std::string& name, const std::string& text) {
    return WriteCommandLineFile(m_folder, name, text);
  }
  std::string Read(const std::string& name) const {
    // The placeholder makes a comparison with expected content fail readably when the file was not
    // written.
    if (!std::filesystem::exists(m_folder.PathOf(name))) return "(missing)";
    const std::vector<uint8_t> bytes = m_folder.ReadFile(name);
    return std::string(bytes.begin(), bytes.end());
  }
  bool IsWritable(const std::string& name) const {
    // Only the owner's write bit counts. For a path that does not exist the status carries
    // perms::unknown, which has all bits set, so the answer is then true.
    const auto perms = std::filesystem::status(m_folder.PathOf(name)).permissions();
    return (perms & std::filesystem::perms::owner_write) != std::filesystem::perms::none;
  }

  static std::string Version(const std::string& file, int32_t version) {
    return file + " version " + std::to_string(version) + "\n";
  }

  // The projects of the class comment, the working folder of <prefix>Tools
  // in "<prefix>work".
  void Seed(const std::string& prefix) {
    // The prefix keeps the tests apart on the shared server: "P" gives the server path "/PTools"
    // and the folder name "Pwork". m_work is relative to m_folder, as Write and Read expect, so
    // commands get it through PathOf. An ASSERT in this function returns from Seed alone, which is
    // why tests wrap the call in ASSERT_NO_FATAL_FAILURE.
    m_tools = "/" + prefix + "Tools";
    m_branches = "/" + prefix + "Branches";
    m_other = "/" + prefix + "Other";
    m_work = prefix + "work";
    const std::string a = Write(m_work + "/a.txt", Version("a", 1));
    const std::string b = Write(m_work + "/b.txt", Version("b", 1));
    const std::string c = Write(m_work + "/Sub/c.txt", Version("c", 1));
    // The order carries meaning: projects exist before files are added to them, and L1 is made
    // before the second versions are checked in, so it marks version 1 of the files. The commands
    // are four addproject, one setworkingfolder, three addfile, one createlabel and two
    // checkoutfile, which makes the 11 lines checked below.
    const std::vector<std::string> created =
        Lines({"-addproject", "Default", "/", prefix + "Tools", "-addproject", "Default", m_tools, "Sub",
               "-addproject", "Default", "/", prefix + "Branches", "-addproject", "Default", "/", prefix + "Other",
               "-setworkingfolder", "Default", m_tools, m_folder.PathOf(m_work), "-addfile", "Default", m_tools, a,
               "-addfile", "Default", m_tools, b, "-addfile", "Default", m_tools + "/Sub", c, "-createlabel",
               "Default", m_tools, "L1", "first", "-checkoutfile", "Default", m_tools, "a.txt", "-checkoutfile",
               "Default", m_tools, "b.txt"});
    ASSERT_EQ(created.size(), 11U);
    for (const std::string& line : created) ASSERT_NE(line.find(kCompleted), std::string::npos) << line;
    // The new text is written after the check-outs because a check-out writes the working file
    // itself. This is also why the check-ins need a second call. c.txt is not checked out here and
    // stays at version 1.
    Write(m_work + "/a.txt", Version("a", 2));
    Write(m_work + "/b.txt", Version("b", 2));
    ASSERT_EQ(Lines({"-checkinfile", "Default", m_tools, "a.txt", "second", "-checkinfile", "Default", m_tools,
                     "b.txt", "second"}),
              (std::vector<std::string>{"checkinfile" + kCompleted, "checkinfile" + kCompleted}));
  }

  // A data manager of the test's own, logged in as the user, with Default
  // current.
  std::unique_ptr<CDataManager> Inspect() {
    // The variable is set before the log-in so that this client uses a data folder of its own
    // under the test's folder.
    CScopedEnvironment userData("QV_USER_DATA_DIR", m_folder.PathOf("inspector").c_str());
    std::unique_ptr<CDataManager> client =
        LogInClient(s_side->GetClientPort(), kUser, kPassword, m_folder.PathOf("inspector-cache"));
    // A failed log-in is passed on as null, and the tests assert on it before they use the client.
    if (client == nullptr) return nullptr;
    client->SetDatabaseInterface(client->FindDatabaseByName("Default"));
    return client;
  }
  // Walks the path one name at a time, starting at 1 to skip the leading slash. For "/PTools/Sub"
  // the first slash found is at 7, so "PTools" is looked up among the root projects; start becomes
  // 8 and "Sub" is looked up below it; start is then 12, past the length of 11, and the loop ends.
  // A name that is not found gives null at once, and so does an empty path. Callers keep the
  // client alive while they use the result.
  static CProjectEntity* Find(CDataManager& client, const std::string& path) {
    CProjectEntity* project = nullptr;
    size_t start = 1;
    while (start <= path.size()) {
      size_t end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      const CCoreString name(path.substr(start, end - start).c_str());
      project = project == nullptr ? client.FindRootProjectByName(name, false) : project->FindSubprojectByName(name);
      if (project == nullptr) return nullptr;
      start = end + 1;
    }
    // The tests read labels and the project type from the result, so the project at the end of the
    // path is loaded before it is returned.
    if (project != nullptr) project->EnsureLoaded();
    return project;
  }

  static std::unique_ptr<CTestServerSide> s_side;
  static std::string s_problem;
  static int64_t s_databaseId;
  CTemporaryFolder m_folder{"commandline-repository"};
  std::string m_tools;
  std::string m_branches;
  std::string m_other;
  std::string m_work;
};

std::unique_ptr<CTestServerSide> CommandLineRepositoryProcessTest::s_side;
std::string CommandLineRepositoryProcessTest::s_problem;
int64_t CommandLineRepositoryProcessTest::s_databaseId = -1;

// A "deletelabel" of a label no project has is the probe: "Error Parameter
// 3" when the project is found, "Error Parameter 2" when not.
std::vector<std::string> Probe(const std::string& path) { return {"-deletelabel", "Default", path, "NoSuchLabel"}; }
// Both outcomes are failures, so a probe tells whether a path exists without changing anything on
// the server.
const std::string kFound = Failed("deletelabel", "Error Parameter 3");
const std::string kNotFound = Failed("deletelabel", "Error Parameter 2");

TEST_F(CommandLineRepositoryProcessTest, ProjectsAreRenamedMovedAndDeleted) {
  ASSERT_NO_FATAL_FAILURE(Seed("P"));
  struct SCase {
    std::vector<std::string> command;
    std::string printed;
    // Probes after the command and what each prints.
    std::vector<std::pair<std::string, std::string>> then;
  };
  // The cases build on each other and must stay in this order: POther becomes POther2, a move to a
  // missing target leaves it at the root, the next move puts it under the branches project, and
  // the delete removes it there, so the repeated delete no longer finds its path. The first case
  // shows that a new name differing from "PTools" only in case is refused.
  const std::vector<SCase> cases = {
      {{"-renameproject", "Default", m_tools, "ptools"}, Failed("renameproject", "Error Parameter 3"), {}},
      {{"-renameproject", "Default", "/Nope", "X"}, Failed("renameproject", "Error Parameter 2"), {}},
      {{"-renameproject", "Default", m_other, "POther2"},
       "renameproject" + kCompleted,
       {{"/POther2", kFound}, {m_other, kNotFound}}},
      {{"-moveproject", "Default", "/POther2", "/Nope"}, Failed("moveproject", "Error Parameter 3"), {}},
      {{"-moveproject", "Default", "/POther2", m_branches},
       "moveproject" + kCompleted,
       {{m_branches + "/POther2", kFound}}},
      {{"-deleteproject", "Default", m_branches + "/POther2"},
       "deleteproject" + kCompleted,
       {{m_branches + "/POther2", kNotFound}}},
      {{"-deleteproject", "Default", m_branches + "/POther2"}, Failed("deleteproject", "Error Parameter 2"), {}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.command[0] + " " + c.command[2]);
    // The command and its probes are separate calls, so the probes see what the server holds after
    // the command.
    EXPECT_EQ(Line(c.command), c.printed);
    for (const auto& [path, printed] : c.then) {
      SCOPED_TRACE(path);
      EXPECT_EQ(Line(Probe(path)), printed);
    }
  }
  // In one call the later commands see the earlier ones' changes.
  EXPECT_EQ(Lines({"-addproject", "Default", "/", "PTop", "-renameproject", "Default", "/PTop", "PTop2",
                   "-moveproject", "Default", "/PTop2", m_tools + "/Sub", "-deleteproject", "Default",
                   m_tools + "/Sub/PTop2", "-deleteproject", "Default", m_tools + "/Sub/PTop2"}),
            (std::vector<std::string>{"addproject" + kCompleted, "renameproject" + kCompleted,
                                      "moveproject" + kCompleted, "deleteproject" + kCompleted,
                                      Failed("deleteproject", "Error Parameter 2")}));
}

TEST_F(CommandLineRepositoryProcessTest, LabelsAreCreatedBackDatedAndDeleted) {
  ASSERT_NO_FATAL_FAILURE(Seed("L"));
  // A second label with the same name on the same project is refused as a failed command, not as a
  // bad parameter.
  EXPECT_EQ(Lines({"-createlabel", "Default", m_tools, "L2", "second", "-createlabel", "Default", m_tools, "L2",
                   "second"}),
            (std::vector<std::string>{"createlabel" + kCompleted, Failed("createlabel", "Command Processing Failed")}));
  // Five hours east of UTC: 10:00 local is 05:00 UTC. The server moves a
  // label that would precede the project's last change up to that change,
  // so the exact time is seen on a date after it.
  EXPECT_EQ(Lines({"-createbacklabel", "Default", m_tools, "03/14/2024 10:00:00 AM", "L0", "back", "-createbacklabel",
                   "Default", m_tools, "03/14/2099 10:00:00 AM", "L9", "ahead"},
                  {"TZ=QVT-5"}),
            (std::vector<std::string>(2, "createbacklabel" + kCompleted)));
  // L1 belongs to the parent project. The expected reason differs from the one for an unknown name
  // on the next line, which is "Error Parameter 3".
  EXPECT_EQ(Line({"-deletelabel", "Default", m_tools + "/Sub", "L1"}), Failed("deletelabel", "Command Processing Failed"));
  EXPECT_EQ(Line({"-deletelabel", "Default", m_tools, "Nope"}), Failed("deletelabel", "Error Parameter 3"));
  EXPECT_EQ(Line({"-createlabel", "Default", "/Nope", "L3"}), Failed("createlabel", "Error Parameter 2"));

  // The program prints neither times nor comments of labels, so they are read through a client
  // that logs in after the labels were made.
  std::unique_ptr<CDataManager> client = Inspect();
  ASSERT_NE(client, nullptr);
  CProjectEntity* tools = Find(*client, m_tools);
  ASSERT_NE(tools, nullptr);
  const CLabelEntity* back = tools->FindLabelByName("L0");
  const CLabelEntity* ahead = tools->FindLabelByName("L9");
  const CLabelEntity* now = tools->FindLabelByName("L2");
  const CLabelEntity* first = tools->FindLabelByName("L1");
  ASSERT_TRUE(back != nullptr && ahead != nullptr && now != nullptr && first != nullptr);
  // 4077165600 is 10:00:00 UTC on 14 March 2099 in Unix seconds. Taking off 18000 seconds gives
  // 05:00:00 UTC, the moment meant by 10:00 in a zone five hours east. In a TZ value the sign is
  // the offset from local time to UTC, so "QVT-5" lies east.
  EXPECT_EQ(ahead->time, UnixTimeToFileTime(4077165600 - 5 * 3600));
  EXPECT_TRUE(back->comment == "back");
  // 1710410400 is 10:00:00 UTC on 14 March 2024, later than the 05:00 UTC that was asked for. A
  // greater time therefore shows that the label was moved up to the project's last change.
  EXPECT_GT(back->time, UnixTimeToFileTime(1710410400));
  EXPECT_GT(now->time, first->time);
  // The label on /Tools stayed when its subproject was asked to delete it.
  EXPECT_NE(tools->FindLabelByName("L1"), nullptr);

  // The project's own label is deleted, once.
  EXPECT_EQ(Lines({"-deletelabel", "Default", m_tools, "L2", "-deletelabel", "Default", m_tools, "L2"}),
            (std::vector<std::string>{"deletelabel" + kCompleted, Failed("deletelabel", "Error Parameter 3")}));
}

TEST_F(CommandLineRepositoryProcessTest, ProjectsAreGotAsOfALabel) {
  ASSERT_NO_FATAL_FAILURE(Seed("G"));
  const std::string copy = m_folder.PathOf("label-copy");
  // The get includes subprojects: Sub/c.txt is expected in the copy although the command names
  // just the parent.
  EXPECT_EQ(Line({"-getlabelproject", "Default", m_tools, "L1", copy}), "getlabelproject" + kCompleted);
  EXPECT_EQ(Read("label-copy/a.txt"), Version("a", 1));
  EXPECT_EQ(Read("label-copy/b.txt"), Version("b", 1));
  EXPECT_EQ(Read("label-copy/Sub/c.txt"), Version("c", 1));
  EXPECT_EQ(Line({"-getlabelproject", "Default", m_tools, "Nope", m_folder.PathOf("nope-copy")}),
            Failed("getlabelproject", "Error Parameter 3"));
  // An unknown label must be refused before anything is created on disk.
  EXPECT_FALSE(std::filesystem::exists(m_folder.PathOf("nope-copy")));

  // The subproject has no label of its own: L1 comes from the server's list
  // of the labels that apply to it.
  const std::string sub = m_folder.PathOf("sub-copy//here\\");
  EXPECT_EQ(Line({"-getlabelproject", "Default", m_tools + "/Sub", "L1", sub}), "getlabelproject" + kCompleted);
  // The target was given with a doubled slash and a trailing backslash; the files are expected
  // under the plain path "sub-copy/here".
  EXPECT_EQ(Read("sub-copy/here/c.txt"), Version("c", 1));

  // A writable, edited copy is kept; the other files are written.
  Write("label-copy/a.txt", "edited locally\n");
  // With b.txt removed, finding it again after the next get proves that the get went on past the
  // file it had to keep.
  std::filesystem::remove(m_folder.PathOf("label-copy/b.txt"));
  // One kept file is enough to make the whole command report failure, even though b.txt is
  // written.
  EXPECT_EQ(Line({"-getlabelproject", "Default", m_tools, "L1", copy}),
            Failed("getlabelproject", "Command Processing Failed"));
  EXPECT_EQ(Read("label-copy/a.txt"), "edited locally\n");
  EXPECT_EQ(Read("label-copy/b.txt"), Version("b", 1));

  // The gets went elsewhere: the working folder still holds the latest.
  EXPECT_EQ(Line({"-getlatestproject", "Default", m_tools, m_folder.PathOf("latest")}),
            "getlatestproject" + kCompleted);
  EXPECT_EQ(Read("latest/a.txt"), Version("a", 2));
  EXPECT_EQ(Read(m_work + "/a.txt"), Version("a", 2));
}

TEST_F(CommandLineRepositoryProcessTest, BranchesAndWorkspacesAreCreated) {
  ASSERT_NO_FATAL_FAILURE(Seed("B"));
  EXPECT_EQ(Line({"-createbranch", "Default", m_tools, "L1", m_branches, "feature", "B1", "desc"}),
            "createbranch" + kCompleted);
  // The "-" stands in place of a parent project, and the workspace is later looked up at the root
  // as "/W1". The trailing comment argument is left out here, which is accepted.
  EXPECT_EQ(Line({"-createbranch", "Default", m_tools, "L1", "-", "workspace", "W1"}), "createbranch" + kCompleted);
  EXPECT_EQ(Line({"-createbranch", "Default", m_tools, "Nope", m_branches, "maintenance", "B2"}),
            Failed("createbranch", "Error Parameter 3"));
  EXPECT_EQ(Line({"-createbranch", "Default", "/Nope", "L1", m_branches, "unmanaged", "B3"}),
            Failed("createbranch", "Error Parameter 2"));
  // The type word is accepted in capitals too; the table below expects B4 to have the same type as
  // a lower-case "maintenance" would ask for.
  EXPECT_EQ(Line({"-createbranch", "Default", m_tools, "L1", m_branches, "MAINTENANCE", "B4"}),
            "createbranch" + kCompleted);

  // The branch holds the files as of L1.
  EXPECT_EQ(Line({"-getlatestproject", "Default", m_branches + "/B1", m_folder.PathOf("b1")}),
            "getlatestproject" + kCompleted);
  EXPECT_EQ(Read("b1/a.txt"), Version("a", 1));
  EXPECT_EQ(Read("b1/b.txt"), Version("b", 1));

  std::unique_ptr<CDataManager> client = Inspect();
  ASSERT_NE(client, nullptr);
  struct SBranch {
    std::string path;
    int32_t type;
    std::string name;
  };
  // The expected types come from the words passed to createbranch: feature for B1, workspace for
  // W1 and MAINTENANCE for B4.
  for (const SBranch& b : std::vector<SBranch>{{m_branches + "/B1", kProjectTypeFeature, "B1"},
                                               {"/W1", kProjectTypeWorkspace, "W1"},
                                               {m_branches + "/B4", kProjectTypeMaintenance, "B4"}}) {
    SCOPED_TRACE(b.path);
    CProjectEntity* branch = Find(*client, b.path);
    ASSERT_NE(branch, nullptr);
    EXPECT_EQ(branch->projectType, b.type);
    const CLabelEntity* label = branch->FindLabelByNameInAncestors(("Creation of branch " + b.name).c_str());
    if (label == nullptr) {
      // The branch point label may stay with the project branched from.
      label = Find(*client, m_tools)->FindLabelByName(("Creation of branch " + b.name).c_str());
    }
    ASSERT_NE(label, nullptr);
    CCoreString comment(label->comment);
    // B1 was given the comment "desc" and the other two none, yet the same generated text is
    // expected on the labels of all three.
    EXPECT_STREQ(comment.GetBuffer(), ("This marks the creation of the " + b.name + " branch").c_str());
  }
}

TEST_F(CommandLineRepositoryProcessTest, FilesAreRenamedDeletedMovedAndGot) {
  ASSERT_NO_FATAL_FAILURE(Seed("F"));
  // This workspace serves as a target that exists but to which a file may not be moved.
  ASSERT_EQ(Line({"-createbranch", "Default", m_tools, "L1", "-", "workspace", "FW1"}), "createbranch" + kCompleted);
  const std::string get = m_folder.PathOf("got");
  struct SCase {
    std::vector<std::string> command;
    std::string printed;
  };
  // The rows run in order on the same files. b.txt becomes c.txt, is got under that name and is
  // then deleted; the second delete fails as a command, while a name the project never had gives
  // "Error Parameter 3". a.txt is got by label before its move, since L1 belongs to the project it
  // leaves. A move to "/FW1" fails on the same parameter as a move to a missing project.
  const std::vector<SCase> cases = {
      {{"-renamefile", "Default", m_tools, "nope.txt", "x.txt"}, Failed("renamefile", "Error Parameter 3")},
      {{"-renamefile", "Default", m_tools, "b.txt", "c.txt"}, "renamefile" + kCompleted},
      // The old name is gone, the new one is there.
      {{"-renamefile", "Default", m_tools, "b.txt", "d.txt"}, Failed("renamefile", "Error Parameter 3")},
      {{"-getlatestfile", "Default", m_tools, "c.txt", get}, "getlatestfile" + kCompleted},
      {{"-deletefile", "Default", m_tools, "c.txt"}, "deletefile" + kCompleted},
      {{"-deletefile", "Default", m_tools, "c.txt"}, Failed("deletefile", "Command Processing Failed")},
      {{"-movefile", "Default", m_tools, "nope.txt", m_branches}, Failed("movefile", "Error Parameter 3")},
      {{"-movefile", "Default", m_tools, "a.txt", "/Nope"}, Failed("movefile", "Error Parameter 4")},
      {{"-movefile", "Default", m_tools, "a.txt", "/FW1"}, Failed("movefile", "Error Parameter 4")},
      {{"-getlabelfile", "Default", m_tools, "a.txt", "L1", m_folder.PathOf("labelled")}, "getlabelfile" + kCompleted},
      {{"-getlabelfile", "Default", m_tools, "a.txt", "Nope", get}, Failed("getlabelfile", "Error Parameter 4")},
      {{"-movefile", "Default", m_tools, "a.txt", m_branches}, "movefile" + kCompleted},
      {{"-getlatestfile", "Default", m_tools, "a.txt", get}, Failed("getlatestfile", "Error Parameter 3")},
      {{"-getlatestfile", "Default", m_branches, "nope.txt", get}, Failed("getlatestfile", "Error Parameter 3")},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.command[0] + " " + c.command[3] + " " + c.command.back());
    EXPECT_EQ(Line(c.command), c.printed);
  }
  // The renamed file keeps its content: c.txt holds the second version of what was b.txt.
  EXPECT_EQ(Read("got/c.txt"), Version("b", 2));

  // After the move the file is found in its new project.
  const std::string latest = m_folder.PathOf("latest//a\\");
  const std::string labelled = m_folder.PathOf("labelled");
  // L1 is a label of the project the file came from, not of its new
  // project or an ancestor of it.
  EXPECT_EQ(Lines({"-getlatestfile", "Default", m_branches, "a.txt", latest, "-getlabelfile", "Default", m_branches,
                   "a.txt", "L1", labelled}),
            (std::vector<std::string>{"getlatestfile" + kCompleted, Failed("getlabelfile", "Error Parameter 4")}));
  // The target "latest//a\" with its doubled slash and trailing backslash is expected to mean the
  // folder "latest/a".
  EXPECT_EQ(Read("latest/a/a.txt"), Version("a", 2));
  EXPECT_FALSE(IsWritable("latest/a/a.txt"));
  // This copy comes from the getlabelfile in the table, before the move. The refused get into the
  // same folder must leave it as it was.
  EXPECT_EQ(Read("labelled/a.txt"), Version("a", 1));

  // a.txt is in this project, but the refusal names the project, parameter 2, and not the file.
  // Seed gave a working folder to the tools project and none to this one.
  EXPECT_EQ(Line({"-undocofile", "Default", m_branches, "a.txt"}), Failed("undocofile", "Error Parameter 2"));
}

TEST_F(CommandLineRepositoryProcessTest, UndoingCheckOutsPutsBackTheCurrentVersion) {
  ASSERT_NO_FATAL_FAILURE(Seed("U"));
  // A get of one file into another folder leaves the stored working folder:
  // the check-out after it in the same call writes there.
  EXPECT_EQ(Lines({"-getlatestfile", "Default", m_tools, "a.txt", m_folder.PathOf("elsewhere"), "-checkoutfile",
                   "Default", m_tools, "a.txt", "-checkoutfile", "Default", m_tools, "b.txt", "-checkoutfile",
                   "Default", m_tools + "/Sub", "c.txt"}),
            (std::vector<std::string>{"getlatestfile" + kCompleted, "checkoutfile" + kCompleted,
                                      "checkoutfile" + kCompleted, "checkoutfile" + kCompleted}));
  EXPECT_EQ(Read("elsewhere/a.txt"), Version("a", 2));
  EXPECT_FALSE(IsWritable("elsewhere/a.txt"));
  // A checked-out file is writable, while a plain get leaves its copy read-only. The checks below
  // use this difference to see that a check-out has ended.
  EXPECT_TRUE(IsWritable(m_work + "/a.txt"));
  Write(m_work + "/a.txt", "edited a\n");
  Write(m_work + "/b.txt", "edited b\n");
  Write(m_work + "/Sub/c.txt", "edited c\n");
  EXPECT_EQ(Line({"-undocofile", "Default", m_tools, "a.txt"}), "undocofile" + kCompleted);
  EXPECT_EQ(Read(m_work + "/a.txt"), Version("a", 2));
  EXPECT_FALSE(IsWritable(m_work + "/a.txt"));
  // Undoing one file must not touch another that is checked out in the same project.
  EXPECT_EQ(Read(m_work + "/b.txt"), "edited b\n");
  EXPECT_EQ(Line({"-undocofile", "Default", m_tools, "nope.txt"}), Failed("undocofile", "Error Parameter 3"));

  // The project-wide undo covers b.txt and, in the subproject, c.txt. a.txt was already undone
  // above, and this does not make the command fail.
  EXPECT_EQ(Line({"-undocoproject", "Default", m_tools}), "undocoproject" + kCompleted);
  EXPECT_EQ(Read(m_work + "/b.txt"), Version("b", 2));
  EXPECT_FALSE(IsWritable(m_work + "/b.txt"));
  // Seed checked in no second version of c.txt, so its current version is 1 where b.txt goes back
  // to 2.
  EXPECT_EQ(Read(m_work + "/Sub/c.txt"), Version("c", 1));
  EXPECT_FALSE(IsWritable(m_work + "/Sub/c.txt"));
  EXPECT_EQ(Line({"-undocoproject", "Default", "/Nope"}), Failed("undocoproject", "Error Parameter 2"));

  // Nothing is checked out any more: a check-in has nothing to take.
  EXPECT_EQ(Line({"-checkinfile", "Default", m_tools, "b.txt", "none"}),
            Failed("checkinfile", "Command Processing Failed"));
}

}  // namespace
