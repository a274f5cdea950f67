// The three-way project rows of a branch against its base on the three
// servers: a file changed on both sides, one changed only on the branch and
// one added on the base each stand on one line in all three panes.
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "client/app/ClientDataManager.h"
#include "client/app/ClientStrings.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/MainFrame.h"
#include "client/data/CreateBranchParameters.h"
#include "client/data/DataManager.h"
#include "client/data/FileEntity.h"
#include "client/data/LabelEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/engines/CoreImage.h"
#include "client/engines/HierarchyComparisonResultEntry.h"
#include "client/engines/HierarchyComparisonResultsConflict.h"
#include "client/engines/HierarchyMergeEntries.h"
#include "client/engines/ImageFileFunctions.h"
#include "client/textcompare/ComparisonLauncherStrings.h"
#include "client/textcompare/ComparisonManager.h"
#include "client/textcompare/FileComparisonViewThreeWay.h"
#include "client/textcompare/FileComparisonViewTwoWay.h"
#include "client/textcompare/FileViewControl.h"
#include "client/textcompare/ImageWindowOpener.h"
#include "client/textcompare/TextCompareStrings.h"
#include "client/treeimagecompare/HierarchyThreeWayDisplayManager.h"
#include "client/treeimagecompare/HierarchyViewStrings.h"
#include "client/treeimagecompare/HierarchyViewThreeWay.h"
#include "client/treeimagecompare/HierarchyViewStatistics.h"
#include "client/treeimagecompare/ImageComparisonStrings.h"
#include "client/treeimagecompare/ImageComparisonViewThreeWay.h"
#include "client/treeimagecompare/ImageComparisonWindowOpener.h"
#include "foundation/CoreStringUtf8.h"
#include "foundation/CoreTime.h"
#include "gui/GuiResources.h"
#include "integration/ClientFiles.h"
#include "integration/ClientSession.h"
#include "integration/TestServerSide.h"
#include "platform/Clock.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

using Row = CHierarchyDisplayEntry;
using Rows = std::vector<std::unique_ptr<Row>>;

// Turns the client's string type into UTF-8 std::string, so names and paths can be compared with
// literals and joined with +.
std::string Str(const CCoreString& text) { return CoreStringToUtf8(text); }
Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string Numbered(const std::string& name, int32_t lines) {
  std::string text;
  for (int32_t i = 0; i < lines; ++i) text += name + " line " + std::to_string(i) + "\n";
  return text;
}

// Searches depth first: a row is compared before its children, and its whole subtree before its
// next sibling. The first match wins, so a name used in two projects gives the one met first; null
// when no row has it. The pointer belongs to the rows and dies when they are rebuilt.
Row* Named(const Rows& rows, const std::string& name) {
  for (const auto& row : rows) {
    if (Str(row->m_name) == name) return row.get();
    if (Row* found = Named(row->m_children, name); found != nullptr) return found;
  }
  return nullptr;
}

// The window under test with its connection check answered by a constant, so what the window does
// on that answer does not depend on the state of the session.
class CConnectedThreeWay final : public CHierarchyViewThreeWay {
 public:
  explicit CConnectedThreeWay(QWidget* parent) : CHierarchyViewThreeWay(parent) {}
  [[nodiscard]] bool IsConnectedToServer() const override { return true; }
};

// Hands the frame a launcher that lives inside the factory itself. The pointer given out is valid
// as long as the factory is, so the factory has to outlive the frame that was built with it.
class CLauncherFactory final : public CClientWindowFactory {
 public:
  CComparisonLauncher* GetComparisonLauncher() override { return &launcher; }
  CComparisonManager launcher;
};

// Each test gets its own servers, a logged-in frame and an empty root project Main. The order
// inside a test matters: files go onto Main first, Branch copies that state, then both sides are
// changed, and last either BuildRows fills m_rows or OpenWindow makes a window with rows of its
// own. Source, Base, Target, RecordOf and FileConflictOf read m_rows and need BuildRows before
// them; Reveal reads the window's rows and needs OpenWindow.
class HierarchyThreeWayIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformSetClock(nullptr);
    ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
    // The users and the database are set up before Start. Alice is the client of every test; bob
    // is there for the test in which another user checks a file in.
    ASSERT_NE(m_side.AddUser("alice", "Alice Smith", "alice password"), -1);
    ASSERT_NE(m_side.AddUser("bob", "Bob Jones", "bob password"), -1);
    ASSERT_NE(m_side.AddDatabase("Default", ETestDatabase::kEmpty), -1);
    // The skip stands before Start, so no server is running then. TearDown still runs after a
    // skip, which is why it tests m_client and IsRunning before using them.
    if (CTestServerSide::GetProgramPath(ETestServer::kConnectionPoint) == nullptr) {
      GTEST_SKIP() << "QVCPServer is not built";
    }
    ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
    // Once the database is online for alice, the frame logs in: its text
    // panes paint only while it is connected.
    ASSERT_NE(LogInClient(m_side.GetClientPort(), "alice", "alice password", m_cache.GetPath()), nullptr);
    RegisterGuiResources();
    // SetUp runs once per test, but the string tables are to be added once per process. The
    // initialiser of a function-local static runs on the first pass only, so later tests find the
    // tables already added.
    static const bool added = [] {
      AddClientStrings(kTextCompareStrings);
      AddClientStrings(kComparisonLauncherStrings);
      AddClientStrings(kHierarchyViewStrings);
      AddClientStrings(kImageComparisonStrings);
      return true;
    }();
    (void)added;
    RegisterClientStrings();
    // The frame takes the factory's address and owns the data manager. The launcher can get its
    // owner only afterwards, once the frame exists.
    m_frame = std::make_unique<CMainFrame>(&m_factory, std::make_unique<CClientDataManager>());
    m_factory.launcher.m_pOwner = m_frame.get();
    InstallImageComparisonWindows();
    m_client = &m_frame->GetDataManager();
    // The version cache is closed, pointed at the test's temporary folder and opened again before
    // the client connects, so that the file versions of this session are kept there from the
    // start.
    m_client->GetFileVersionCache().Close();
    m_client->GetFileVersionCache().SetFolder(CCoreString(m_cache.GetPath().c_str()));
    ASSERT_TRUE(m_client->GetFileVersionCache().Open());
    // The steps depend on each other and && stops at the first that fails. LogIn is the odd one:
    // it answers 0 for success, where the others answer true.
    ASSERT_TRUE(m_client->SetServerAddress("127.0.0.1") && m_client->SetServerPort(m_side.GetClientPort()) &&
                m_client->Connect() && m_client->LogIn("alice", "alice password") == 0 &&
                m_client->SynchronizeAfterConnect() && m_client->SelectFirstOnlineDatabase());
    int32_t result = -1;
    m_main = m_client->CreateRootProject(Text("Main"), GetCurrentUtcFileTime(), Text(""), &result);
    ASSERT_NE(m_main, nullptr);
    // Add and AddBytes write their files below this folder before adding them, and give up when a
    // project has none.
    ASSERT_TRUE(m_main->SetAndStoreWorkingFolder(m_mainFolder.GetPathString()));
  }
  // Takes things down in the reverse of their use. The window is a child widget of the frame but
  // is owned by m_window, so it must go first: a frame destroyed before it would delete its child,
  // and m_window would delete it again. The rows and m_client point into the frame's data manager
  // and are dropped before the frame as well.
  void TearDown() override {
    m_window.reset();
    SetImageWindowOpener(nullptr);
    m_rows.reset();
    // Still null when SetUp stopped before the frame was made, by a skip or a failed assertion.
    if (m_client != nullptr) m_client->Disconnect();
    m_client = nullptr;
    m_frame.reset();
    if (m_side.IsRunning(ETestServer::kData)) {
      EXPECT_TRUE(m_side.Stop());
    }
  }

  // Writes the text into the project's working folder and adds that file to the project. The name
  // is joined directly to the folder, so effectiveWorkingFolder has to end in a separator. Null
  // when there is no folder or the write fails; an error result from AddFile is recorded as a test
  // failure, and whatever AddFile returned is passed on.
  CFileEntity* Add(CProjectEntity* project, const std::string& name, const std::string& text) {
    const std::string folder = Str(project->effectiveWorkingFolder);
    if (folder.empty() || !WriteAll(folder + name, Of(text))) return nullptr;
    int32_t result = -1;
    CFileEntity* file = project->AddFile(Text(name), Text(folder + name), Text("first"), &result);
    EXPECT_EQ(result, 0) << name;
    return file;
  }
  static bool Change(CFileEntity* file, const std::string& text) { return ChangeBytes(file, Of(text)); }
  // Makes one new version: check out, replace the whole working file, check in. It stops at the
  // first step that fails. CheckOut reports success as 0, CheckIn as true.
  static bool ChangeBytes(CFileEntity* file, const Bytes& bytes) {
    if (file->CheckOut(true, false) != 0) return false;
    if (!WriteAll(Str(file->GetWorkingFilePath()), bytes)) return false;
    return file->CheckIn(Text("changed"), false);
  }
  // Does for raw bytes what Add does for text, under the same conditions; the tests use it for
  // images and binary files.
  CFileEntity* AddBytes(CProjectEntity* project, const std::string& name, const Bytes& bytes) {
    const std::string folder = Str(project->effectiveWorkingFolder);
    if (folder.empty() || !WriteAll(folder + name, bytes)) return nullptr;
    int32_t result = -1;
    CFileEntity* file = project->AddFile(Text(name), Text(folder + name), Text("first"), &result);
    EXPECT_EQ(result, 0) << name;
    return file;
  }
  // An 8 x 8 white PNG with the given pixels painted (x, y, colour reference).
  Bytes Png(const std::vector<std::array<uint32_t, 3>>& pixels) {
    CCoreImage image;
    EXPECT_TRUE(image.Create(8, 8));
    for (const auto& [x, y, colour] : pixels) {
      (void)image.SetPixelColorRef(static_cast<int32_t>(x), static_cast<int32_t>(y), colour);
    }
    // Every call writes to the same scratch path and reads the bytes straight back, so an earlier
    // image is overwritten without harm: callers keep the returned bytes, not the file.
    const std::string path = m_scratch.GetPath() + "/image.png";
    EXPECT_TRUE(SaveImageFile(image, Text(path), 1));
    return ReadAll(path);
  }
  // The merge's record of a file, by the file's origin id; null when none.
  const CHierarchyMergeFileEntry* RecordOf(const std::string& name) {
    // The key is the origin id that Main's file entity answers, not a field of its row. Null can
    // therefore mean that Main has no such file or that the merge recorded nothing for it.
    CFileEntity* file = m_main->FindFileByName(Text(name), true);
    return file != nullptr ? m_rows->m_merge.FindFileEntry(file->GetOriginId()) : nullptr;
  }
  // The kind-4 conflict linked to the base row of name; null when none.
  const CHierarchyComparisonResultsConflict* FileConflictOf(const std::string& name) {
    // A missing base row and a row without such a conflict both answer null, so tests check that
    // the row exists before they read anything into a null.
    const Row* base = Base(name);
    return base != nullptr ? base->FindConflictOfKind(CHierarchyComparisonResultsConflict::kUnbasedFile) : nullptr;
  }
  // Labels Main as it stands now and makes the branch from that label. Files added to Main before
  // this call are on the branch too; those added later are on Main alone. The branch also gets its
  // own working folder, but its files are not fetched here: callers run GetLatestVersion before
  // they change any. Null when a step failed.
  CProjectEntity* Branch() {
    int32_t result = -1;
    CCreateBranchParameters parameters;
    parameters.sourceProject = m_main;
    parameters.branchLabel = m_main->CreateLabel(Text("R1"), Text(""), 0, false, 0, 0, 0, 0, &result);
    parameters.name = "Main 1.x";
    parameters.labelName = "Branched 1.x";
    if (parameters.branchLabel == nullptr || m_client->CreateMaintenanceBranch(&parameters) != 0) return nullptr;
    // CreateMaintenanceBranch leaves the id of the new project in the parameters, which is the way
    // to find its entity.
    CProjectEntity* branch = m_client->FindProjectById(parameters.newProjectId);
    if (branch == nullptr || !branch->SetAndStoreWorkingFolder(m_branchFolder.GetPathString())) return nullptr;
    return branch;
  }
  // The three-way rows of branch against Main, its base, as the compare to
  // base window asks for them.
  int32_t BuildRows(CProjectEntity* branch) {
    // Each call starts from a new manager, so row pointers taken from an earlier build are no
    // longer valid after it.
    m_rows = std::make_unique<CHierarchyThreeWayDisplayManager>();
    m_rows->SetDataManager(m_client);
    // Main has two parts here: as the base it stands for the state the branch was made from, as
    // the target for its own later changes. The branch is the source.
    m_rows->m_merge.m_branchBaseProject = m_main->GetEntityId();
    m_rows->m_merge.m_sourceProject = branch->GetEntityId();
    m_rows->m_merge.m_targetProject = m_main->GetEntityId();
    // Read at the time of the build, after the test has made its changes, so that the branch's
    // check-ins lie before it.
    m_rows->m_merge.m_sourceTime = GetCurrentUtcFileTime();
    return m_rows->Build();
  }
  // Ten files on Main and its branch: file0.txt changed on both in the
  // same line, file1.txt only on the branch, added.txt added on Main. The
  // branch; null when a step failed.
  CProjectEntity* BranchWithChanges() {
  // Only file0.txt and file1.txt are changed below. The other eight stay equal on both sides and
  // are there to show that unchanged files get no row.
  for (int32_t i = 0; i < 10; ++i) {
    const std::string name = "file" + std::to_string(i) + ".txt";
    if (Add(m_main, name, Numbered(name, 6)) == nullptr) return nullptr;
  }
  CProjectEntity* branch = Branch();
  // The branch's files are written to its working folder before any of them is checked out and
  // changed.
  if (branch == nullptr || branch->GetLatestVersion(nullptr, false) != CProjectEntity::kGetWritten) return nullptr;
  CFileEntity* bothOnBranch = branch->FindFileByName(Text("file0.txt"), true);
  CFileEntity* onlyOnBranch = branch->FindFileByName(Text("file1.txt"), true);
  CFileEntity* bothOnMain = m_main->FindFileByName(Text("file0.txt"), true);
  if (bothOnBranch == nullptr || onlyOnBranch == nullptr || bothOnMain == nullptr) return nullptr;
  if (!Change(bothOnBranch, "file0.txt line 0\nBRANCH\nfile0.txt line 2\nfile0.txt line 3\n")) return nullptr;
  // All six old lines stay and "more" follows as a seventh, so the comparison with the base has
  // one added line and nothing else.
  if (!Change(onlyOnBranch, Numbered("file1.txt", 6) + "more\n")) return nullptr;
  if (!Change(bothOnMain, "file0.txt line 0\nMAIN\nfile0.txt line 2\nfile0.txt line 3\n")) return nullptr;
  // Added after the branch was made, so the branch has no counterpart and the source and base
  // panes have to show placeholders.
  if (Add(m_main, "added.txt", "new\n") == nullptr) return nullptr;

    return branch;
  }
  // The projects, the data manager and the captions are set before show, because the window is
  // expected to have built its rows by the end of Settle. The window gets the projects themselves
  // and makes its own rows; m_rows stays empty. A failed assertion here leaves this helper only,
  // not the calling test.
  void OpenWindow(CProjectEntity* branch) {
    m_window = std::make_unique<CConnectedThreeWay>(m_frame.get());
    m_window->m_mainFrame = m_frame.get();
    m_window->m_dataManager = m_client;
    m_window->m_project = branch;
    m_window->m_baseProject = m_main;
    m_window->m_targetProject = m_main;
    m_window->SetSourceCaption("Main 1.x [Latest Version]");
    m_window->SetBaseCaption("Main [Base]");
    m_window->SetTargetCaption("Main [Latest Version]");
    m_window->resize(1200, 760);
    m_window->show();
    Settle();
    ASSERT_TRUE(m_window->IsInitialised());
  }
  // Work run by RunPending can post new Qt events, and those can lead to more pending work. The
  // loop therefore alternates the two until a round finds nothing pending.
  static void Settle() {
    do {
      QApplication::processEvents();
    } while (TestGuiEnvironment().RunPending() > 0);
  }
  // The base pane's entry of a row, revealed in all three panes.
  void Reveal(const std::string& name) {
    // The row is looked up by name in the source rows, and its row number then finds the pane's
    // entry. This works for files the source lacks too, since they have a placeholder there under
    // the same name.
    Row* source = Named(m_window->GetRows().m_sourceRows.GetSecondRoots(), name);
    ASSERT_NE(source, nullptr) << name;
    CHierarchyViewControlEntry* entry = m_window->GetFirstPane().FindEntry(source->m_rowNumber);
    ASSERT_NE(entry, nullptr) << name;
    m_window->RevealRow(entry);
    Settle();
  }
  // The three panes come from two sets of rows. The source rows hold a comparison of base and
  // source: the base in the first roots, the source in the second. The target pane is the second
  // side of the target rows.
  Row* Source(const std::string& name) { return Named(m_rows->m_sourceRows.GetSecondRoots(), name); }
  Row* Base(const std::string& name) { return Named(m_rows->m_sourceRows.GetFirstRoots(), name); }
  Row* Target(const std::string& name) { return Named(m_rows->m_targetRows.GetSecondRoots(), name); }

  // Members are destroyed from the bottom up, so the servers and folders declared first outlast
  // the client objects that use them.
  CTestServerSide m_side;
  CTemporaryFolder m_cache{"three-way-cache"};
  CTemporaryFolder m_mainFolder{"three-way-main"};
  CTemporaryFolder m_branchFolder{"three-way-branch"};
  CTemporaryFolder m_scratch{"three-way-scratch"};
  // The frame's own, logged in.
  CDataManager* m_client = nullptr;
  CProjectEntity* m_main = nullptr;
  std::unique_ptr<CHierarchyThreeWayDisplayManager> m_rows;
  // Declared before m_frame so that it is destroyed after it: the frame was given its address and
  // the launcher inside it.
  CLauncherFactory m_factory;
  std::unique_ptr<CMainFrame> m_frame;
  std::unique_ptr<CConnectedThreeWay> m_window;
};

// Ten files on Main and its branch: file0 changed on both in the same line,
// file1 only on the branch, added.txt added on Main.
TEST_F(HierarchyThreeWayIntegrationTest, EveryEntityStandsOnOneLineInAllThreePanes) {
  CProjectEntity* branch = BranchWithChanges();
  ASSERT_NE(branch, nullptr);
  ASSERT_EQ(BuildRows(branch), CHierarchyThreeWayDisplayManager::kBuilt);
  // The base pane's root carries the base project's name.
  ASSERT_FALSE(m_rows->m_sourceRows.GetFirstRoots().empty());
  EXPECT_EQ(Str(m_rows->m_sourceRows.GetFirstRoots().front()->m_name), "Main");

  // The row kinds expected in the source and target panes. A side that did not change the file
  // holds RowAbsent, as the target does for file1.txt, though Main still has that file.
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
    // An unnumbered row has -1. Without this check three rows that were never numbered would pass
    // the two comparisons below.
    EXPECT_NE(base->m_rowNumber, -1);
    EXPECT_EQ(source->m_rowNumber, base->m_rowNumber);
    EXPECT_EQ(target->m_rowNumber, base->m_rowNumber);
    // Compares pointers: starting from the base row's id, the lookups must reach the very rows the
    // search by name found, placeholders included.
    EXPECT_EQ(m_rows->FindSourceRow(base->m_entityId), source);
    EXPECT_EQ(m_rows->FindTargetRow(base->m_entityId), target);
  }
  // m_isOriginal is 0 on rows that were put in to keep the panes in line, here the base and source
  // rows of a file that exists on the target alone.
  EXPECT_EQ(Base("added.txt")->m_isOriginal, 0);
  EXPECT_EQ(Base("added.txt")->m_rowKind, Row::RowAbsent);
  EXPECT_EQ(Source("added.txt")->m_isOriginal, 0);
  EXPECT_TRUE(m_rows->IsChangedOnBothSides(Base("file0.txt")));
  EXPECT_TRUE(m_rows->IsChangedOnOneSide(Base("file1.txt")));
  // One of the eight files nobody changed; it must not show up as a row.
  EXPECT_EQ(Target("file2.txt"), nullptr);
}

TEST_F(HierarchyThreeWayIntegrationTest, TheWindowShowsTheConflictAndThePlaceholdersOnTheirLines) {
  CProjectEntity* branch = BranchWithChanges();
  ASSERT_NE(branch, nullptr);
  OpenWindow(branch);
  EXPECT_EQ(m_window->windowTitle(), "Project Comparison to Base View [Main 1.x to Main]");
  EXPECT_EQ(m_window->BaseCaptionField().FullText(), "Main [Base]");
  // Three panes of (W - 42) / 3, 12 apart, the bar right of the third.
  const QRect first = m_window->GetFirstPane().geometry();
  const QRect middle = m_window->GetMiddlePane().geometry();
  const QRect second = m_window->GetSecondPane().geometry();
  EXPECT_EQ(first.width(), middle.width());
  EXPECT_EQ(middle.width(), second.width());
  // QRect::right() is the last column inside the rectangle, so the first free column is right() +
  // 1 and the gap of 12 starts there. A pane from 0 with width 100 has right() 99, and the next
  // one begins at 112.
  EXPECT_EQ(middle.left(), first.right() + 1 + 12);
  EXPECT_EQ(second.left(), middle.right() + 1 + 12);
  EXPECT_EQ(m_window->VerticalScrollBar().geometry().left(), second.right() + 1);

  Row* conflict = Named(m_window->GetRows().m_sourceRows.GetFirstRoots(), "file0.txt");
  ASSERT_NE(conflict, nullptr);
  // Both the flag and the list of conflicts on the base row have to be set; the row pointer is
  // used again below to check the line F5 goes to.
  EXPECT_EQ(conflict->m_hasConflict, 1);
  ASSERT_FALSE(conflict->m_conflicts.empty());
  EXPECT_EQ(conflict->m_conflicts.front()->m_kind, CHierarchyComparisonResultsConflict::kUnbasedFile);
  const CHierarchyViewStatistics& s = m_window->GetStatistics();
  EXPECT_EQ(s.m_textConflicts, 1U);
  EXPECT_GE(s.m_conflicts, 1U);
  // "Conflicts:" under each group: the project's 35 down at +144/+224, the
  // text and image groups' 20 down at +174/+284.
  m_window->GetStatisticsPanel().repaint();
  // Positions are kept as offsets from the group's top left corner, so the check holds wherever
  // the panel lays the group out. dx is the caption's offset, valueDx that of its number.
  struct Drawn {
    int group;
    int dy;
    int dx;
    int valueDx;
    int64_t value;
  };
  // The project's group counts all conflicts, the other two those of text and of images. file0.txt
  // is text, so they show 1 and 0.
  const Drawn expected[] = {{8485, 35, 144, 224, static_cast<int64_t>(s.m_conflicts)},
                            {8490, 20, 174, 284, 1},
                            {8481, 20, 174, 284, 0}};
  std::vector<CHierarchyViewBase::StatisticDrawn> conflicts;
  // 8196 is the id of the caption "Conflicts:". The filter keeps the order of drawing, and the
  // loop below pairs the entries with expected by index.
  for (const auto& drawn : m_window->DrawnStatistics()) {
    if (drawn.stringId == 8196) conflicts.push_back(drawn);
  }
  // Also guards the loop, which indexes expected with the size of conflicts.
  ASSERT_EQ(conflicts.size(), 3U);
  for (size_t i = 0; i < conflicts.size(); ++i) {
    SCOPED_TRACE(expected[i].group);
    CViewHeaderPanelGroup* group = m_window->GetStatisticsPanel().FindGroup(expected[i].group);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(conflicts[i].y, group->GetRect().top + expected[i].dy);
    EXPECT_EQ(conflicts[i].x, group->GetRect().left + expected[i].dx);
    EXPECT_EQ(conflicts[i].valueX, group->GetRect().left + expected[i].valueDx);
    EXPECT_EQ(conflicts[i].value, expected[i].value);
  }

  // F5 reveals the conflict row in all three panes.
  ASSERT_TRUE(m_window->CanGoToNextConflict() || m_window->CanGoToPreviousConflict());
  // Clears the selection first, so that a selected row afterwards can only come from the key.
  m_window->GetFirstPane().SetSelected(nullptr);
  EXPECT_TRUE(m_window->HandleKey(Qt::Key_F5, Qt::NoModifier));
  Settle();
  ASSERT_NE(m_window->GetFirstPane().GetSelected(), nullptr);
  EXPECT_EQ(Str(m_window->GetFirstPane().GetSelected()->m_row->m_name), "file0.txt");
  ASSERT_NE(m_window->GetMiddlePane().GetSelected(), nullptr);
  ASSERT_NE(m_window->GetSecondPane().GetSelected(), nullptr);
  // Each pane has entries of its own, so the panes are compared by row number and not by entry.
  EXPECT_EQ(m_window->GetMiddlePane().GetSelected()->GetRowNumber(), conflict->m_rowNumber);
  EXPECT_EQ(m_window->GetSecondPane().GetSelected()->GetRowNumber(), conflict->m_rowNumber);
  (void)SaveScreenshot(*m_window, "three-way-conflict");

  Reveal("added.txt");
  const Row* placeholder = m_window->GetFirstPane().GetSelected()->m_row;
  EXPECT_EQ(placeholder->m_rowKind, Row::RowAbsent);
  // Regression: the strip looked entities up without a data manager and
  // stayed empty after every reveal.
  const auto& lines = m_window->GetInfoStrip().GetLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(Str(lines.front()->m_value), "added.txt");
  // The first pane has a placeholder selected, yet the window answers the kind of the target's
  // row, the side where something happened.
  EXPECT_EQ(m_window->GetSelectedRowKind(), Row::RowAdded);
  // From the source placeholder the cycle passes over the base placeholder.
  const CHierarchyViewControlEntry* counterpart =
      m_window->GetCounterpartAtSameIndex(m_window->GetFirstPane().GetSelected());
  ASSERT_NE(counterpart, nullptr);
  EXPECT_EQ(counterpart->m_control, &m_window->GetSecondPane());
  EXPECT_EQ(counterpart->m_row->m_rowKind, Row::RowAdded);
  (void)SaveScreenshot(*m_window, "three-way-added-on-target");
}

TEST_F(HierarchyThreeWayIntegrationTest, ShowDifferencesComparesTheChangedSidesWithTheBase) {
  CProjectEntity* branch = BranchWithChanges();
  ASSERT_NE(branch, nullptr);
  OpenWindow(branch);
  // Changed only on the branch: the base against the branch.
  Reveal("file1.txt");
  // Set inside the dialog handler. Without it the test would not notice a ShowDifferences that
  // returned true and opened no window.
  bool shown = false;
  // The handler is in place before ShowDifferences opens the dialog. It is registered under the
  // base class of the comparison windows; the cast inside then tells the two-way window from the
  // three-way one.
  TestGuiEnvironment().ExpectDialog(CClientResizableDialog::staticMetaObject.className(), [&](QDialog& window) {
    auto* text = dynamic_cast<CFileComparisonViewTwoWay*>(&window);
    ASSERT_NE(text, nullptr);
    shown = true;
    // The one line "more" that the branch appended to file1.txt.
    EXPECT_EQ(text->Statistics().m_nAdds, 1);
    window.reject();
  });
  ASSERT_TRUE(m_window->ShowDifferences(m_window->GetFirstPane().GetSelected()));
  Settle();
  EXPECT_TRUE(shown);

  // Changed on both: the three versions, with this window as the calling pane.
  Reveal("file0.txt");
  // Reset, since the first dialog left it true.
  shown = false;
  TestGuiEnvironment().ExpectDialog(CClientResizableDialog::staticMetaObject.className(), [&](QDialog& window) {
    auto* text = dynamic_cast<CFileComparisonViewThreeWay*>(&window);
    ASSERT_NE(text, nullptr);
    shown = true;
    // The three texts reach their panes (a frame not logged in painted them blank).
    (void)window.grab();
    // Counts rows painted by the grab above, so the grab has to come first.
    for (CFileViewControl* pane : {text->GetFirstView(), text->GetBaseView(), text->GetSecondView()}) {
      ASSERT_NE(pane, nullptr);
      EXPECT_GT(pane->GetPaintedRowCount(), 0);
    }
    (void)SaveScreenshot(window, "three-versions");
    window.reject();
  });
  ASSERT_TRUE(m_window->ShowDifferences(m_window->GetFirstPane().GetSelected()));
  Settle();
  EXPECT_TRUE(shown);

  // The three-version window's next file: file1.txt, after file0.txt in the
  // base pane, with its three versions; the selection moves there, and back.
  CComparisonCallingPane::CAdjacentChangedFile next;
  // The step starts from the selected file0.txt; true asks for the following file, false for the
  // one before.
  ASSERT_TRUE(m_window->GetAdjacentChangedFile(true, &next));
  ASSERT_NE(next.file, nullptr);
  EXPECT_EQ(Str(next.file->name), "file1.txt");
  ASSERT_NE(next.first, nullptr);
  ASSERT_NE(next.base, nullptr);
  ASSERT_NE(next.second, nullptr);
  // file1.txt was changed on the branch alone, so the first version differs from the base while
  // Main's version still has the base's content.
  EXPECT_NE(next.first->crc, next.base->crc);
  EXPECT_EQ(next.second->crc, next.base->crc);
  EXPECT_EQ(Str(next.title), "file1.txt");
  EXPECT_FALSE(next.firstCaption.IsEmpty() || next.baseCaption.IsEmpty() || next.secondCaption.IsEmpty());
  ASSERT_NE(m_window->GetMiddlePane().GetSelected(), nullptr);
  EXPECT_EQ(Str(m_window->GetMiddlePane().GetSelected()->m_row->m_name), "file1.txt");
  EXPECT_EQ(Str(m_window->GetFirstPane().GetSelected()->m_row->m_name), "file1.txt");
  // file1.txt is the last file to step to, so going forward again answers false.
  EXPECT_FALSE(m_window->GetAdjacentChangedFile(true, &next));
  CComparisonCallingPane::CAdjacentChangedFile previous;
  ASSERT_TRUE(m_window->GetAdjacentChangedFile(false, &previous));
  EXPECT_EQ(Str(previous.file->name), "file0.txt");
  EXPECT_EQ(Str(m_window->GetSecondPane().GetSelected()->m_row->m_name), "file0.txt");
}

// Five files, all changed on both sides, differ in how the changes meet: the same new content, a
// shared change plus one of the branch's own, two binary contents, pixels in different places, and
// one pixel in two colours. Binary.dat and clash.png must come out as conflicts, the others not.
TEST_F(HierarchyThreeWayIntegrationTest, FileMergesDecideWhichChangedFilesConflict) {
  const Bytes white = Png({});
  for (const char* name : {"same.txt", "identical.txt"}) ASSERT_NE(Add(m_main, name, Numbered(name, 6)), nullptr);
  ASSERT_NE(AddBytes(m_main, "binary.dat", Bytes{0, 1, 2, 'b', 'a', 's', 'e'}), nullptr);
  for (const char* name : {"apart.png", "clash.png"}) ASSERT_NE(AddBytes(m_main, name, white), nullptr);
  CProjectEntity* branch = Branch();
  ASSERT_NE(branch, nullptr);
  ASSERT_EQ(branch->GetLatestVersion(nullptr, false), CProjectEntity::kGetWritten);
  const auto on = [](CProjectEntity* project, const char* name) { return project->FindFileByName(Text(name), true); };
  const std::string identical = Numbered("identical.txt", 6);
  const std::string both = "identical.txt line 0\nSAME\n" + identical.substr(identical.find("identical.txt line 2"));
  std::string branchOnly = both;
  branchOnly.replace(branchOnly.find("identical.txt line 4"), 20, "BRANCH ONLY");
  ASSERT_TRUE(Change(on(branch, "same.txt"), "one change\n"));
  ASSERT_TRUE(Change(on(m_main, "same.txt"), "one change\n"));
  ASSERT_TRUE(Change(on(branch, "identical.txt"), branchOnly));
  ASSERT_TRUE(Change(on(m_main, "identical.txt"), both));
  ASSERT_TRUE(ChangeBytes(on(branch, "binary.dat"), Bytes{0, 1, 2, 'b', 'r', 'a', 'n', 'c', 'h'}));
  ASSERT_TRUE(ChangeBytes(on(m_main, "binary.dat"), Bytes{0, 1, 2, 'm', 'a', 'i', 'n'}));
  // The sides paint different pixels, (1, 1) and (6, 6), so both changes can stand together. In
  // clash.png both paint (2, 2), each in another colour.
  ASSERT_TRUE(ChangeBytes(on(branch, "apart.png"), Png({{1, 1, 0x0000FFu}})));
  ASSERT_TRUE(ChangeBytes(on(m_main, "apart.png"), Png({{6, 6, 0xFF0000u}})));
  ASSERT_TRUE(ChangeBytes(on(branch, "clash.png"), Png({{2, 2, 0x0000FFu}})));
  ASSERT_TRUE(ChangeBytes(on(m_main, "clash.png"), Png({{2, 2, 0x00FF00u}})));
  ASSERT_EQ(BuildRows(branch), CHierarchyThreeWayDisplayManager::kBuilt);

  // What the merge keeps for a file: no record, a record whose single block is all zero and
  // unresolved, or one whose single block is marked resolved because both sides made the same
  // change.
  enum class ERecord { kNone, kEmpty, kIdentical };
  struct Case {
    const char* name;
    bool conflict;
    int32_t contentClass;
    ERecord record;
  };
  const Case cases[] = {
      {"same.txt", false, Row::kText, ERecord::kNone},
      // The identical block is recorded as settled, and is no conflict.
      // Regression: records went under the row's origin id, often unset.
      {"identical.txt", false, Row::kText, ERecord::kIdentical},
      {"binary.dat", true, Row::kBinary, ERecord::kEmpty},
      {"apart.png", false, Row::kImage, ERecord::kNone},
      {"clash.png", true, Row::kImage, ERecord::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Source, base, target; index 1 below is the base row, which the questions about changed sides
    // take.
    Row* three[] = {Source(c.name), Base(c.name), Target(c.name)};
    for (Row* row : three) ASSERT_NE(row, nullptr);
    EXPECT_TRUE(m_rows->IsChangedOnBothSides(three[1]));
    const CHierarchyComparisonResultsConflict* conflict = FileConflictOf(c.name);
    EXPECT_EQ(conflict != nullptr, c.conflict);
    for (Row* row : three) {
      EXPECT_EQ(row->m_contentClass, c.contentClass);
      EXPECT_EQ(row->m_hasConflict, c.conflict ? 1 : 0);
      if (conflict != nullptr) {
        // The conflict is one shared object: all three rows must link the same pointer, not
        // conflicts of their own.
        EXPECT_NE(std::find(row->m_conflicts.begin(), row->m_conflicts.end(), conflict), row->m_conflicts.end());
      }
      ASSERT_NE(row->m_result, nullptr);
      // Tells a binary file from other conflicts: clash.png conflicts as well, but its results do
      // not carry this flag.
      EXPECT_EQ(row->m_result->m_binaryConflict, c.contentClass == Row::kBinary ? 1 : 0);
    }
    const CHierarchyMergeFileEntry* record = RecordOf(c.name);
    EXPECT_EQ(record != nullptr, c.record != ERecord::kNone);
    if (record == nullptr) continue;
    // The loop has passed over files without a record. Exactly one block is required before
    // begin() is read.
    ASSERT_EQ(record->m_results.size(), 1U);
    const CHierarchyMergeFileConflictResult& block = *record->m_results.begin()->second;
    if (c.record == ERecord::kEmpty) {
      EXPECT_EQ(block.m_number, 0);
      EXPECT_EQ(block.m_firstValue, 0);
      EXPECT_EQ(block.m_secondValue, 0);
      EXPECT_EQ(block.m_resolved, 0);
    } else {
      EXPECT_EQ(block.m_firstValue, 1);
      EXPECT_EQ(block.m_secondValue, 1);
      EXPECT_EQ(block.m_resolved, 1);
    }
  }
  // Pixels each side changed go into its row.
  EXPECT_EQ(Source("apart.png")->m_pixelCount, 1);
  EXPECT_EQ(Target("apart.png")->m_pixelCount, 1);
  CHierarchyViewStatistics s;
  m_rows->FillConflictStatistics(s);
  // The two conflicts are binary.dat and clash.png. The binary file counts in the total but in
  // neither the text nor the image figure, so 0 + 1 stands beside 2.
  EXPECT_EQ(s.m_textConflicts, 0U);
  EXPECT_EQ(s.m_imageConflicts, 1U);
  EXPECT_EQ(s.m_conflicts, 2U);
}

TEST_F(HierarchyThreeWayIntegrationTest, ShowDifferencesGoesByTheContentOfTheVersions) {
  ASSERT_NE(AddBytes(m_main, "binary.dat", Bytes{0, 1, 2, 'b', 'a', 's', 'e'}), nullptr);
  ASSERT_NE(AddBytes(m_main, "apart.png", Png({})), nullptr);
  ASSERT_NE(Add(m_main, "back.txt", Numbered("back.txt", 3)), nullptr);
  CProjectEntity* branch = Branch();
  ASSERT_NE(branch, nullptr);
  ASSERT_EQ(branch->GetLatestVersion(nullptr, false), CProjectEntity::kGetWritten);
  const auto on = [](CProjectEntity* project, const char* name) { return project->FindFileByName(Text(name), true); };
  // Both sides change the file, each in its own way, so there are three versions to show and it is
  // their content that decides what ShowDifferences does.
  ASSERT_TRUE(ChangeBytes(on(branch, "binary.dat"), Bytes{0, 1, 2, 'b', 'r', 'a', 'n', 'c', 'h'}));
  ASSERT_TRUE(ChangeBytes(on(m_main, "binary.dat"), Bytes{0, 1, 2, 'm', 'a', 'i', 'n'}));
  ASSERT_TRUE(ChangeBytes(on(branch, "apart.png"), Png({{1, 1, 0x0000FFu}})));
  ASSERT_TRUE(ChangeBytes(on(m_main, "apart.png"), Png({{6, 6, 0xFF0000u}})));
  // Changed on the branch and back: a new version of the base's content.
  ASSERT_TRUE(Change(on(branch, "back.txt"), "other\n"));
  // The second check-in restores the three original lines. The branch then has newer versions, so
  // the file gets a row, but nothing differs from the base.
  ASSERT_TRUE(Change(on(branch, "back.txt"), Numbered("back.txt", 3)));
  OpenWindow(branch);

  Reveal("binary.dat");
  // The box is scripted before the call that raises it. ShowDifferences then answers false because
  // no comparison was opened.
  TestGuiEnvironment().ExpectMessageBox("'binary.dat' is a binary file and cannot be shown in a comparison.", 1);
  EXPECT_FALSE(m_window->ShowDifferences(m_window->GetFirstPane().GetSelected()));
  Reveal("back.txt");
  TestGuiEnvironment().ExpectMessageBox("The selected versions are identical.", 1);
  EXPECT_FALSE(m_window->ShowDifferences(m_window->GetFirstPane().GetSelected()));
  // Fails when one of the two scripted boxes never came up, which the false results alone would
  // not show.
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();

  // Three images: the three-way image window, this window its calling pane.
  Reveal("apart.png");
  bool shown = false;
  TestGuiEnvironment().ExpectDialog(CImageComparisonViewThreeWay::staticMetaObject.className(), [&](QDialog& window) {
    shown = true;
    (void)SaveScreenshot(window, "three-images");
    window.reject();
  });
  ASSERT_TRUE(m_window->ShowDifferences(m_window->GetFirstPane().GetSelected()));
  Settle();
  EXPECT_TRUE(shown);
}

// Covers every way a line enters the statistics: changed on the branch, changed on Main, added on
// either side, and deleted on both. The totals at the end add up these parts.
TEST_F(HierarchyThreeWayIntegrationTest, FilesOneSideChangedCountTheirLinesOnce) {
  for (const char* name : {"branch-changed.txt", "main-changed.txt"}) {
    ASSERT_NE(Add(m_main, name, Numbered(name, 6)), nullptr);
  }
  ASSERT_NE(Add(m_main, "gone.txt", Numbered("gone.txt", 3)), nullptr);
  CProjectEntity* branch = Branch();
  ASSERT_NE(branch, nullptr);
  ASSERT_EQ(branch->GetLatestVersion(nullptr, false), CProjectEntity::kGetWritten);
  ASSERT_TRUE(Change(branch->FindFileByName(Text("branch-changed.txt"), true),
                     Numbered("branch-changed.txt", 6) + "one\ntwo\n"));
  const std::string changed = Numbered("main-changed.txt", 6);
  ASSERT_TRUE(Change(m_main->FindFileByName(Text("main-changed.txt"), true),
                     "first\n" + changed.substr(changed.find('\n') + 1)));
  // The same file is deleted on both sides. Its three lines must be counted once, not once for
  // each copy.
  ASSERT_TRUE(branch->DeleteFile(branch->FindFileByName(Text("gone.txt"), true)));
  ASSERT_TRUE(m_main->DeleteFile(m_main->FindFileByName(Text("gone.txt"), true)));
  ASSERT_NE(Add(m_main, "added.txt", "a\nb\n"), nullptr);
  ASSERT_NE(Add(branch, "new-on-branch.txt", "1\n2\n3\n4\n"), nullptr);
  OpenWindow(branch);
  CHierarchyThreeWayDisplayManager& rows = m_window->GetRows();
  // The fixture's Source and Target read m_rows, which is empty when a window was opened, so these
  // look into the window's own rows.
  const auto source = [&](const char* name) { return Named(rows.m_sourceRows.GetSecondRoots(), name); };
  const auto target = [&](const char* name) { return Named(rows.m_targetRows.GetSecondRoots(), name); };
  ASSERT_NE(source("branch-changed.txt"), nullptr);
  EXPECT_EQ(source("branch-changed.txt")->m_addedLines, 2);
  ASSERT_NE(target("main-changed.txt"), nullptr);
  EXPECT_EQ(target("main-changed.txt")->m_changedLines, 1);
  ASSERT_NE(target("added.txt"), nullptr);
  EXPECT_EQ(target("added.txt")->m_lineCount, 2);
  ASSERT_NE(source("new-on-branch.txt"), nullptr);
  EXPECT_EQ(source("new-on-branch.txt")->m_lineCount, 4);
  // Regression: each branch's copy was counted under its own id, twice.
  ASSERT_EQ(rows.m_deletedLineCounts.size(), 1U);
  // The three lines of gone.txt, under a single entry for both copies.
  EXPECT_EQ(rows.m_deletedLineCounts.begin()->second, 3);
  const CHierarchyViewStatistics& s = m_window->GetStatistics();
  // Two lines appended to branch-changed.txt, two in added.txt and four in new-on-branch.txt: 2 +
  // 2 + 4 = 8. New files count with all their lines.
  EXPECT_EQ(s.m_addedLines, 8U);
  EXPECT_EQ(s.m_changedLines, 1U);
  EXPECT_EQ(s.m_deletedLines, 3U);
  // branch-changed.txt and main-changed.txt; files that were added or deleted are not counted as
  // changed.
  EXPECT_EQ(s.m_changedFiles, 2U);
}

// This client's version list of Main's file predates another user's
// check-in: the build brings it up to date (once per project) and merges
// the version the other user checked in.
TEST_F(HierarchyThreeWayIntegrationTest, AVersionAnotherUserCheckedInIsMerged) {
  ASSERT_NE(Add(m_main, "file0.txt", Numbered("file0.txt", 4)), nullptr);
  CProjectEntity* branch = Branch();
  ASSERT_NE(branch, nullptr);
  ASSERT_EQ(branch->GetLatestVersion(nullptr, false), CProjectEntity::kGetWritten);
  ASSERT_TRUE(Change(branch->FindFileByName(Text("file0.txt"), true), "file0.txt line 0\nBRANCH\n"));
  CFileEntity* mine = m_main->FindFileByName(Text("file0.txt"), true);
  ASSERT_NE(mine, nullptr);
  {
    // Bob's client has its own cache and working folder, so nothing he does reaches alice's copies
    // on disk. It is disconnected and gone at the end of the block, before the rows are built.
    CTemporaryFolder cache{"three-way-other-cache"};
    CTemporaryFolder folder{"three-way-other-main"};
    std::unique_ptr<CDataManager> other = LogInClient(m_side.GetClientPort(), "bob", "bob password", cache.GetPath());
    ASSERT_NE(other, nullptr);
    // The same project on the server, but another object: entities belong to one data manager, so
    // bob needs his own, and loads it before looking for files.
    CProjectEntity* main = other->FindProjectById(m_main->GetEntityId());
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(main->EnsureLoaded());
    ASSERT_TRUE(main->SetAndStoreWorkingFolder(folder.GetPathString()));
    CFileEntity* theirs = main->FindFileByName(Text("file0.txt"), true);
    ASSERT_NE(theirs, nullptr);
    ASSERT_TRUE(Change(theirs, "file0.txt line 0\nMAIN\n"));
    other->Disconnect();
  }
  // Makes sure of the starting point: alice's client still takes version 1 for the current one.
  // Without this the test could pass with a list that was up to date all along.
  ASSERT_EQ(mine->GetCurrentVersion(false)->versionNumber, 1);

  ASSERT_EQ(BuildRows(branch), CHierarchyThreeWayDisplayManager::kBuilt);
  Row* base = Base("file0.txt");
  ASSERT_NE(base, nullptr);
  EXPECT_TRUE(m_rows->IsChangedOnBothSides(base));
  CHierarchyThreeWayDisplayManager::FileVersions versions;
  ASSERT_TRUE(m_rows->GetFileVersions(base, &versions));
  ASSERT_NE(versions.target, nullptr);
  // Bob's check-in made version 2 of Main's file, and the base stays at version 1, the one the
  // branch was made from.
  EXPECT_EQ(versions.target->versionNumber, 2);
  EXPECT_NE(versions.source, nullptr);
  ASSERT_NE(versions.base, nullptr);
  EXPECT_EQ(versions.base->versionNumber, 1);
  EXPECT_NE(FileConflictOf("file0.txt"), nullptr);
}

TEST_F(HierarchyThreeWayIntegrationTest, WithNothingToMergeTheWindowSaysSoAndCloses) {
  ASSERT_NE(Add(m_main, "a.txt", Numbered("a.txt", 3)), nullptr);
  CProjectEntity* branch = Branch();
  ASSERT_NE(branch, nullptr);
  // As the project view has them after a refresh.
  ASSERT_TRUE(branch->ReloadLabelsAndBranchRecords());
  ASSERT_TRUE(m_main->ReloadLabelsAndBranchRecords());
  // The question marks stand where the captions have square brackets. The box is scripted before
  // the window is shown, since showing it is what raises the box.
  TestGuiEnvironment().ExpectMessageBox(
      "There are no changes between 'Main 1.x ?Latest Version?' and 'Main ?Latest Version?'.", 1);
  // Sets the window up by hand because OpenWindow asserts that it is initialised, and here it must
  // not be.
  m_window = std::make_unique<CConnectedThreeWay>(m_frame.get());
  m_window->m_mainFrame = m_frame.get();
  m_window->m_dataManager = m_client;
  m_window->m_project = branch;
  m_window->m_baseProject = m_main;
  m_window->m_targetProject = m_main;
  m_window->SetSourceCaption("Main 1.x [Latest Version]");
  m_window->SetBaseCaption("Main [Base]");
  m_window->SetTargetCaption("Main [Latest Version]");
  m_window->show();
  Settle();
  EXPECT_FALSE(m_window->IsInitialised());
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
}

TEST_F(HierarchyThreeWayIntegrationTest, WithoutConflictsTheConflictKeysDoNothing) {
  for (const char* name : {"a.txt", "b.txt"}) ASSERT_NE(Add(m_main, name, Numbered(name, 4)), nullptr);
  CProjectEntity* branch = Branch();
  ASSERT_NE(branch, nullptr);
  ASSERT_EQ(branch->GetLatestVersion(nullptr, false), CProjectEntity::kGetWritten);
  CFileEntity* changed = branch->FindFileByName(Text("a.txt"), true);
  ASSERT_NE(changed, nullptr);
  // A fifth line on the branch only. There is something to merge, so the window opens, but Main
  // did not touch the file and no conflict can arise.
  ASSERT_TRUE(Change(changed, Numbered("a.txt", 5)));
  OpenWindow(branch);
  EXPECT_EQ(m_window->GetRows().m_merge.GetConflictCount(), 0);
  EXPECT_FALSE(m_window->CanGoToNextConflict());
  EXPECT_FALSE(m_window->CanGoToPreviousConflict());
  // Whatever is selected now, null included, must still be selected after both keys. HandleKey
  // answers true all the same: the keys count as handled even with nowhere to go.
  CHierarchyViewControlEntry* before = m_window->GetFirstPane().GetSelected();
  EXPECT_TRUE(m_window->HandleKey(Qt::Key_F5, Qt::NoModifier));
  EXPECT_TRUE(m_window->HandleKey(Qt::Key_F4, Qt::NoModifier));
  EXPECT_EQ(m_window->GetFirstPane().GetSelected(), before);
  EXPECT_EQ(m_window->GetStatistics().m_conflicts, 0U);
}

TEST_F(HierarchyThreeWayIntegrationTest, ADeletionAddedBackOnTheTargetIsWarnedOfOnce) {
  for (const char* name : {"a.txt", "b.txt"}) ASSERT_NE(Add(m_main, name, Numbered(name, 4)), nullptr);
  CProjectEntity* branch = Branch();
  ASSERT_NE(branch, nullptr);
  ASSERT_EQ(branch->GetLatestVersion(nullptr, false), CProjectEntity::kGetWritten);
  CFileEntity* onBranch = branch->FindFileByName(Text("a.txt"), true);
  CFileEntity* onMain = m_main->FindFileByName(Text("a.txt"), true);
  ASSERT_NE(onBranch, nullptr);
  ASSERT_NE(onMain, nullptr);
  ASSERT_TRUE(Change(onBranch, Numbered("a.txt", 5)));
  // Main's a.txt is deleted and a new file of the same name takes its place, while the branch
  // still has a change to the file that was deleted.
  ASSERT_TRUE(m_main->DeleteFile(onMain));
  ASSERT_NE(Add(m_main, "a.txt", "again\n"), nullptr);
  // Scripted before OpenWindow because the warning comes up while the window opens. The star
  // stands for the rest of the message.
  TestGuiEnvironment().ExpectMessageBox("One or more files or projects have been deleted*", 1);
  OpenWindow(branch);
  Settle();
  ASSERT_TRUE(m_window->GetRows().m_merge.HasOpenReaddedDeletion());
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
}

}  // namespace
