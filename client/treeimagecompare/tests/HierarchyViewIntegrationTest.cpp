// The two-way project comparison window between two labels of a project on
// the three servers: the rows and statistics of a file changed, one added
// and one deleted between the labels, and Show Differences of the changed
// file opening the two-way text window through the comparison launcher.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <memory>
#include <string>
#include <vector>

#include "client/app/ClientStrings.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/MainFrame.h"
#include "client/data/DataManager.h"
#include "client/data/FileEntity.h"
#include "client/data/LabelEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/textcompare/ComparisonLauncherStrings.h"
#include "client/textcompare/ComparisonManager.h"
#include "client/textcompare/FileComparisonViewTwoWay.h"
#include "client/textcompare/TextCompareStrings.h"
#include "client/treeimagecompare/HierarchyViewStrings.h"
#include "client/treeimagecompare/HierarchyViewTwoWay.h"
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

std::string Str(const CCoreString& text) { return CoreStringToUtf8(text); }
Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Answers yes to the connection question whatever the frame would say. The tests hand the window
// its data manager directly, so the answer must not depend on state in the frame.
class CConnectedTwoWay final : public CHierarchyViewTwoWay {
 public:
  explicit CConnectedTwoWay(QWidget* parent) : CHierarchyViewTwoWay(parent) {}
  [[nodiscard]] bool IsConnectedToServer() const override { return true; }
};

// Returns the address of its own launcher member, so the factory keeps ownership and the same
// launcher serves every request. The factory must therefore outlive the frame built on it.
class CLauncherFactory final : public CClientWindowFactory {
 public:
  CComparisonLauncher* GetComparisonLauncher() override { return &launcher; }
  CComparisonManager launcher;
};

// Each test gets its own servers, a logged-in client for alice and an empty project with a working
// folder. The tests make labels and changes there, then compare the two label times through
// OpenLabels.
class HierarchyViewIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformSetClock(nullptr);
    ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
    // The accounts and the database are added before the servers are started. The value -1 marks a
    // failed addition.
    ASSERT_NE(m_side.AddUser("alice", "Alice Smith", "alice password"), -1);
    ASSERT_NE(m_side.AddUser("bob", "Bob Jones", "bob password"), -1);
    ASSERT_NE(m_side.AddDatabase("Default", ETestDatabase::kEmpty), -1);
    // TearDown still runs after a skip or a failed assertion here, which is why it tests m_client
    // and the running state before using them.
    if (CTestServerSide::GetProgramPath(ETestServer::kConnectionPoint) == nullptr) {
      GTEST_SKIP() << "QVCPServer is not built";
    }
    ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
    RegisterGuiResources();
    // The static initialiser runs once per process, while SetUp runs for each test, so the string
    // tables are added a single time however many tests follow.
    static const bool added = [] {
      AddClientStrings(kTextCompareStrings);
      AddClientStrings(kComparisonLauncherStrings);
      AddClientStrings(kHierarchyViewStrings);
      return true;
    }();
    (void)added;
    // Comes after the tables are added, and unlike them is repeated for each test.
    RegisterClientStrings();
    m_client = LogInClient(m_side.GetClientPort(), "alice", "alice password", m_cache.GetPath());
    ASSERT_NE(m_client, nullptr);
    int32_t result = -1;
    m_main = m_client->CreateRootProject(Text("Main"), GetCurrentUtcFileTime(), Text(""), &result);
    ASSERT_NE(m_main, nullptr);
    ASSERT_TRUE(m_main->SetAndStoreWorkingFolder(m_folder.GetPathString()));
    // The frame is built from the factory and the launcher needs the frame, so the owner stays
    // null until the frame exists.
    m_factory.launcher.m_pOwner = nullptr;
    m_frame = std::make_unique<CMainFrame>(&m_factory);
    m_factory.launcher.m_pOwner = m_frame.get();
  }
  void TearDown() override {
    // The window is a Qt child of the frame and is also held by a unique_ptr. It must go first: a
    // frame destroyed earlier would delete its child, and the unique_ptr would then delete it
    // again. The client goes after both, since the window holds raw pointers to it and to its
    // project.
    m_window.reset();
    m_frame.reset();
    if (m_client) m_client->Disconnect();
    m_client.reset();
    if (m_side.IsRunning(ETestServer::kData)) {
      EXPECT_TRUE(m_side.Stop());
    }
  }

  // Writes the text into the working folder and adds that file to the project. A failed write
  // gives null, while a nonzero result is only recorded as a failure, so callers check the
  // returned pointer themselves.
  CFileEntity* Add(const std::string& name, const std::string& text) {
    const std::string path = m_folder.PathOf(name);
    if (!WriteAll(path, Of(text))) return nullptr;
    int32_t result = -1;
    CFileEntity* file = m_main->AddFile(Text(name), Text(path), Text("first"), &result);
    EXPECT_EQ(result, 0) << name;
    return file;
  }
  // Checks the file out, overwrites its working copy and checks it in, stopping with false at the
  // first step that fails. CheckOut reports success as 0, CheckIn as true.
  static bool Change(CFileEntity* file, const std::string& text) {
    if (file->CheckOut(true, false) != 0) return false;
    if (!WriteAll(Str(file->GetWorkingFilePath()), Of(text))) return false;
    return file->CheckIn(Text("changed"), false);
  }
  // Qt events can queue pending work and pending work can post new events, so the two alternate
  // until a round finds nothing pending. Events are processed at least once.
  static void Settle() {
    do {
      QApplication::processEvents();
    } while (TestGuiEnvironment().RunPending() > 0);
  }
  // The window of Main from L1 at first to L2 at second, initialised and
  // shown.
  void OpenLabels(QVFileTime first, QVFileTime second) {
    m_window = std::make_unique<CConnectedTwoWay>(m_frame.get());
    // The project, the times and the captions are set before OnInitDialog, which sets up the
    // comparison from them.
    m_window->m_mainFrame = m_frame.get();
    m_window->m_dataManager = m_client.get();
    m_window->m_project = m_main;
    m_window->m_firstTime = first;
    m_window->m_secondTime = second;
    m_window->SetSourceCaption("Main [L1]");
    m_window->SetTargetCaption("Main [L2]");
    ASSERT_TRUE(m_window->OnInitDialog());
    Settle();
    m_window->resize(1100, 760);
    m_window->show();
    Settle();
    ASSERT_TRUE(m_window->IsInitialised());
  }
  // Searches the second side's rows at any depth, using an explicit stack of child lists instead
  // of recursion. Null means no row has the name, which a test uses to show that an unchanged file
  // is left out. The pointer belongs to the display manager.
  Row* SecondRowNamed(const char* name) {
    std::vector<const std::vector<std::unique_ptr<Row>>*> pending{&m_window->GetDisplayManager().GetSecondRoots()};
    while (!pending.empty()) {
      const auto* rows = pending.back();
      pending.pop_back();
      for (const auto& row : *rows) {
        if (Str(row->m_name) == name) return row.get();
        pending.push_back(&row->m_children);
      }
    }
    return nullptr;
  }

  // The entry of name in pane, revealed and selected in both panes, pane
  // focused.
  CHierarchyViewControlEntry* FocusRow(CHierarchyViewControl& pane, const char* name) {
    for (CHierarchyViewControlEntry* entry : CHierarchyViewBase::TreeOrder(pane)) {
      if (Str(entry->m_row->m_name) != name) continue;
      // A row has the same number in both panes, so the first pane's entry can be revealed even
      // when the name was found in the second.
      m_window->RevealRow(m_window->GetFirstPane().FindEntry(entry->GetRowNumber()));
      // Done after the reveal, with the selection of the requested pane, so that this pane is the
      // one View File acts on.
      m_window->OnRowSelected(pane, pane.GetSelected());
      return pane.GetSelected();
    }
    return nullptr;
  }
  // The bytes of the copy the last View File opened.
  static std::string LastViewedText() {
    // The bracketed texts match no file content used here, so a failed comparison tells a missing
    // copy from an unreadable one.
    if (TestGuiEnvironment().OpenedUrls().empty()) return "<nothing opened>";
    QFile file(TestGuiEnvironment().OpenedUrls().back().toLocalFile());
    if (!file.open(QIODevice::ReadOnly)) return "<unreadable>";
    return file.readAll().toStdString();
  }

  // Members are destroyed in reverse order, so the servers and folders outlast the client, and the
  // factory outlasts the frame.
  CTestServerSide m_side;
  CTemporaryFolder m_cache{"tree-window-cache"};
  CTemporaryFolder m_folder{"tree-window-main"};
  std::unique_ptr<CDataManager> m_client;
  // Obtained from m_client and not owned here; it must not be used once the client is reset.
  CProjectEntity* m_main = nullptr;
  CLauncherFactory m_factory;
  std::unique_ptr<CMainFrame> m_frame;
  std::unique_ptr<CConnectedTwoWay> m_window;
};

TEST_F(HierarchyViewIntegrationTest, TwoLabelsShowTheirChangesAndTheChangedFileOpensItsTextWindow) {
  CFileEntity* changed = Add("changed.txt", "alpha\nbeta\ngamma\n");
  CFileEntity* deleted = Add("deleted.txt", "one\ntwo\n");
  ASSERT_NE(changed, nullptr);
  ASSERT_NE(deleted, nullptr);
  ASSERT_NE(Add("kept.txt", "same\n"), nullptr);
  // A label made later may replace the project's label records: the times
  // are kept, not the records.
  CLabelEntity* first = m_main->CreateLabel(Text("L1"), Text(""), 0, false, 0, 0, 0, 0);
  ASSERT_NE(first, nullptr);
  const QVFileTime firstTime = first->time;
  // Against the L1 text, beta becomes BETA, one changed line, and delta is appended, one added
  // line. No line is deleted, which the statistics below rely on.
  ASSERT_TRUE(Change(changed, "alpha\nBETA\ngamma\ndelta\n"));
  ASSERT_NE(Add("added.txt", "new\nlines\nhere\n"), nullptr);
  ASSERT_TRUE(m_main->DeleteFile(deleted));
  CLabelEntity* second = m_main->CreateLabel(Text("L2"), Text(""), 0, false, 0, 0, 0, 0);
  ASSERT_NE(second, nullptr);
  const QVFileTime secondTime = second->time;
  ASSERT_LT(firstTime, secondTime);

  ASSERT_NO_FATAL_FAILURE(OpenLabels(firstTime, secondTime));
  EXPECT_EQ(m_window->windowTitle(), "Project Comparison View [Main L1 to L2]");

  Row* changedRow = SecondRowNamed("changed.txt");
  Row* addedRow = SecondRowNamed("added.txt");
  Row* deletedRow = SecondRowNamed("deleted.txt");
  ASSERT_NE(changedRow, nullptr);
  ASSERT_NE(addedRow, nullptr);
  ASSERT_NE(deletedRow, nullptr);
  EXPECT_EQ(changedRow->m_rowKind, Row::RowChanged);
  EXPECT_EQ(addedRow->m_rowKind, Row::RowAdded);
  // The deleted file still has a row on the second side, as a placeholder marked absent.
  EXPECT_EQ(deletedRow->m_rowKind, Row::RowAbsent);
  EXPECT_EQ(SecondRowNamed("kept.txt"), nullptr);
  const CHierarchyViewStatistics& s = m_window->GetStatistics();
  EXPECT_EQ(s.m_adds, 1U);
  EXPECT_EQ(s.m_deletes, 1U);
  EXPECT_EQ(s.m_changedFiles, 1U);
  // Equal to the one added, one deleted and one changed file together.
  EXPECT_EQ(s.m_modifications, 3U);
  EXPECT_EQ(s.m_addedLines, 3U + 1U);  // the added file's three, the changed file's one
  EXPECT_EQ(s.m_changedLines, 1U);
  // Both come from deleted.txt; the replaced beta counts as a changed line, not as a deletion and
  // an addition.
  EXPECT_EQ(s.m_deletedLines, 2U);

  CHierarchyViewControlEntry* entry = m_window->GetFirstPane().FindEntry(changedRow->m_rowNumber);
  ASSERT_NE(entry, nullptr);
  m_window->RevealRow(entry);
  (void)SaveScreenshot(*m_window, "two-labels");
  bool shown = false;
  // The handler is registered before ShowDifferences, because it has to be waiting when the text
  // window opens. It rejects the window to close it again.
  TestGuiEnvironment().ExpectDialog(CClientResizableDialog::staticMetaObject.className(), [&](QDialog& window) {
    // A cast to a reference throws if another kind of window opened, so a wrong dialog cannot pass
    // unnoticed.
    auto& text = dynamic_cast<CFileComparisonViewTwoWay&>(window);
    shown = true;
    EXPECT_EQ(text.m_pPane, m_window.get());
    EXPECT_EQ(text.Statistics().m_nChanges, 1);
    EXPECT_EQ(text.Statistics().m_nAdds, 1);
    window.reject();
  });
  ASSERT_TRUE(m_window->ShowDifferences(entry));
  Settle();
  // The checks inside the handler count only if it ran, and this flag proves that it did.
  EXPECT_TRUE(shown);
}

TEST_F(HierarchyViewIntegrationTest, ViewFileOpensTheVersionOfThePaneItWasAskedIn) {
  CFileEntity* changed = Add("changed.txt", "alpha\nbeta\n");
  CFileEntity* deleted = Add("deleted.txt", "one\ntwo\n");
  ASSERT_NE(changed, nullptr);
  ASSERT_NE(deleted, nullptr);
  CLabelEntity* first = m_main->CreateLabel(Text("L1"), Text(""), 0, false, 0, 0, 0, 0);
  ASSERT_NE(first, nullptr);
  const QVFileTime firstTime = first->time;
  ASSERT_TRUE(Change(changed, "alpha\nBETA\n"));
  ASSERT_NE(Add("added.txt", "new\nlines\n"), nullptr);
  ASSERT_TRUE(m_main->DeleteFile(deleted));
  // A later version than the second label: View File keeps to the label.
  CLabelEntity* second = m_main->CreateLabel(Text("L2"), Text(""), 0, false, 0, 0, 0, 0);
  ASSERT_NE(second, nullptr);
  const QVFileTime secondTime = second->time;
  // The file now has three texts: beta at L1, BETA at L2 and later after both. Opening the newest
  // version instead of the one at the label would show the last.
  ASSERT_TRUE(Change(changed, "alpha\nlater\n"));

  ASSERT_NO_FATAL_FAILURE(OpenLabels(firstTime, secondTime));

  struct Case {
    const char* name;
    bool secondPane;
    const char* text;  // null: View File is off
  };
  for (const Case& c :
       {Case{"changed.txt", false, "alpha\nbeta\n"}, Case{"changed.txt", true, "alpha\nBETA\n"},
        Case{"added.txt", true, "new\nlines\n"},
        // The added file's placeholder, and a deleted file on either side.
        Case{"added.txt", false, nullptr}, Case{"deleted.txt", false, nullptr}, Case{"deleted.txt", true, nullptr}}) {
    SCOPED_TRACE(std::string(c.name) + (c.secondPane ? " second pane" : " first pane"));
    CHierarchyViewControl& pane = c.secondPane ? m_window->GetSecondPane() : m_window->GetFirstPane();
    ASSERT_NE(FocusRow(pane, c.name), nullptr);
    if (c.text == nullptr) {
      EXPECT_FALSE(m_window->CanViewFile());
      continue;
    }
    ASSERT_TRUE(m_window->CanViewFile());
    // Counting before the call shows that exactly one copy was opened, so the copy left by the
    // previous case cannot satisfy the text check.
    const size_t opened = TestGuiEnvironment().OpenedUrls().size();
    ASSERT_TRUE(m_window->ViewFile());
    Settle();
    ASSERT_EQ(TestGuiEnvironment().OpenedUrls().size(), opened + 1);
    EXPECT_EQ(LastViewedText(), c.text);
    EXPECT_TRUE(TestGuiEnvironment().OpenedUrls().back().toLocalFile().endsWith(QString::fromLatin1(c.name)));
  }
}

// This client's version list of the file predates another user's
// check-in inside the period: the build brings it up to date (once per
// project) and counts the change.
TEST_F(HierarchyViewIntegrationTest, AVersionAnotherUserCheckedInIsCounted) {
  CFileEntity* changed = Add("changed.txt", "alpha\nbeta\n");
  ASSERT_NE(changed, nullptr);
  ASSERT_NE(Add("kept.txt", "same\n"), nullptr);
  CLabelEntity* first = m_main->CreateLabel(Text("L1"), Text(""), 0, false, 0, 0, 0, 0);
  ASSERT_NE(first, nullptr);
  const QVFileTime firstTime = first->time;
  QVFileTime secondTime = 0;
  {
    // Bob's session has its own cache and working folder, so his check-in leaves alice's local
    // files alone. Both are declared before the session and so outlive it.
    CTemporaryFolder cache{"tree-window-other-cache"};
    CTemporaryFolder folder{"tree-window-other-main"};
    std::unique_ptr<CDataManager> other = LogInClient(m_side.GetClientPort(), "bob", "bob password", cache.GetPath());
    ASSERT_NE(other, nullptr);
    CProjectEntity* main = other->FindProjectById(m_main->GetEntityId());
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(main->EnsureLoaded());
    ASSERT_TRUE(main->SetAndStoreWorkingFolder(folder.GetPathString()));
    CFileEntity* theirs = main->FindFileByName(Text("changed.txt"), true);
    ASSERT_NE(theirs, nullptr);
    ASSERT_TRUE(Change(theirs, "alpha\nBETA\nmore\n"));
    CLabelEntity* second = main->CreateLabel(Text("L2"), Text(""), 0, false, 0, 0, 0, 0);
    ASSERT_NE(second, nullptr);
    // The time is copied out because the label record belongs to bob's session, which ends with
    // this block.
    secondTime = second->time;
    other->Disconnect();
  }
  // Shows that alice's list is still behind: at the time of L2 it knows only version 1. Without
  // this the test could pass with nothing to refresh.
  ASSERT_EQ(changed->FindVersionAtTime(secondTime, false)->versionNumber, 1);

  ASSERT_NO_FATAL_FAILURE(OpenLabels(firstTime, secondTime));
  Row* changedRow = SecondRowNamed("changed.txt");
  ASSERT_NE(changedRow, nullptr);
  EXPECT_EQ(changedRow->m_rowKind, Row::RowChanged);
  EXPECT_TRUE(changedRow->m_result->m_showable != 0);
  EXPECT_EQ(m_window->GetStatistics().m_changedFiles, 1U);
  EXPECT_EQ(m_window->GetStatistics().m_changedLines, 1U);
  EXPECT_EQ(m_window->GetStatistics().m_addedLines, 1U);
  ASSERT_NE(changed->FindVersionAtTime(secondTime, false), nullptr);
  // The same entity now gives version 2 for the same time, so opening the window updated alice's
  // list in place.
  EXPECT_EQ(changed->FindVersionAtTime(secondTime, false)->versionNumber, 2);
}

}  // namespace
