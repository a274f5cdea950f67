// The change-set panes of the task panel through the three servers as child
// processes: the period pane finds the fixture's change set with its
// activities and nothing after them, and the management pane moves the
// fixture's change set by a drag, seen by a data manager logged in afresh.
#include <gtest/gtest.h>

#include <QFile>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "client/app/ClientDataManager.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/data/ChangeSet.h"
#include "client/data/ChangeSetCategory.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/DatabaseInterface.h"
#include "client/history/ChangeSetActivityForPeriodPanel.h"
#include "client/history/ChangeSetManagementPanel.h"
#include "client/history/HistoryStrings.h"
#include "gui/GuiResources.h"
#include "gui/GuiText.h"
#include "gui/TaskPanelControlContainer.h"
#include "integration/ClientSession.h"
#include "integration/TestServerSide.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/UserPrompts.h"
#include "support/ScopedEnvironment.h"
#include "support/StandardFixtureDatabase.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

constexpr const char* kPassword = "alice's password";
// A day counted in 100-nanosecond steps: 86,400 seconds times 10,000,000 gives 864,000,000,000.
constexpr QVFileTime kDay = 864000000000LL;

// The fixture owns the servers, the temporary folder and the client's main frame. A test logs the
// frame in, opens a pane in it, works the pane as a user would, and may then ask the servers
// through a second client that shares nothing with the frame but the account.
class ChangeSetPanesIntegrationTest : public testing::Test {
 protected:
  // A failed assertion or a skip here keeps the test body from running, but gtest still calls
  // TearDown, which therefore has to cope with a null frame and with servers that never started.
  void SetUp() override {
    ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
    if (CTestServerSide::GetProgramPath(ETestServer::kConnectionPoint) == nullptr) {
      GTEST_SKIP() << "QVCPServer is not built";
    }
    // The account and the database are put in place before Start, so the servers find both when
    // they come up. A result of -1 means failure.
    ASSERT_NE(m_side.AddUser("alice", "alice", kPassword), -1);
    ASSERT_NE(m_side.AddDatabase("Standard", ETestDatabase::kStandardFixture), -1);
    ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
    RegisterClientStrings();
    RegisterGuiResources();
    RegisterHistoryStrings();
    // Stored interface options would carry over into the panes, so their file is removed first.
    // The result is ignored because a file that isn't there is just as good.
    QFile::remove(ToQString(CClientInterfaceOptions().GetFilePath()));
  }
  // Goes from the inside out: the container, which points at the frame and hosts the pane, then
  // the connection, then the frame, and the servers last, so the client can still disconnect from
  // a live server.
  void TearDown() override {
    m_container.reset();
    if (m_frame != nullptr) {
      m_frame->GetDataManager().Disconnect();
      m_frame.reset();
    }
    ProcessPosted();
    if (m_side.IsRunning(ETestServer::kData) || m_side.IsRunning(ETestServer::kConnectionPoint)) {
      (void)m_side.Stop();
    }
  }

  // A client with a cache folder of its own under the temporary folder. Callers pass different
  // names, "setup" and "fresh", so what the later one reads can't come from the cache of the
  // earlier one. Null means the login failed.
  std::unique_ptr<CDataManager> FreshClient(const std::string& cache) {
    return LogInClient(m_side.GetClientPort(), "alice", kPassword, m_folder.GetPath() + "/" + cache);
  }
  // The steps build on one another and stop at the first failure. LogIn reports success as 0,
  // unlike its neighbours, which return true. The frame stays in m_frame even when a step fails,
  // so TearDown still disconnects it.
  bool LogInFrame() {
    m_frame = std::make_unique<CMainFrame>(nullptr, std::make_unique<CClientDataManager>());
    CClientDataManager& manager = m_frame->GetDataManager();
    return manager.SetServerAddress("127.0.0.1") && manager.SetServerPort(m_side.GetClientPort()) &&
           manager.Connect() && manager.LogIn("alice", kPassword) == 0 && manager.SynchronizeAfterConnect() &&
           manager.SelectFirstOnlineDatabase();
  }
  // Work that runs may queue more work, so one pass isn't enough; the loop ends when a pass
  // reports that it ran nothing.
  static void RunAll() {
    while (TestGuiEnvironment().RunPending() > 0) {
    }
  }
  // The pane of command in a container of the frame, shown.
  template <typename T>
  T& Open(int command) {
    m_container = std::make_unique<CTaskPanelControlContainer>();
    m_container->SetOwnerFrame(m_frame.get());
    m_container->resize(900, 560);
    m_container->show();
    std::unique_ptr<CTaskPanelControlBase> pane = CreateChangeSetPane(command, *m_frame, m_container.get());
    EXPECT_NE(pane, nullptr);
    // The cast isn't checked, so T must be the class made for the command: the tests pair 6028
    // with CChangeSetActivityForPeriodPanel and 6032 with CChangeSetManagementPanel. The pointer
    // is taken now because release() below empties the unique_ptr.
    auto* raw = static_cast<T*>(pane.get());
    m_container->SetHostedPane(pane.release());
    RunAll();
    return *raw;
  }
  // Finds the first child whose text equals the given one exactly. A null entry gives null, so
  // calls can be nested to walk down a path and the outcome checked once at the end.
  static CChangeSetDisplayControlEntry* Child(CChangeSetDisplayControl& tree, CChangeSetDisplayControlEntry* entry,
                                              const std::string& text) {
    if (entry == nullptr) return nullptr;
    // Children are filled in on demand, so an entry not yet expanded would look empty. The request
    // is completed by the queued work; an entry expanded earlier is searched as it stands.
    if (!entry->WasExpanded()) {
      tree.RequestExpansion(entry);
      RunAll();
    }
    for (CCoreListElement* element = entry->GetChildren().MoveFirst(); element != nullptr;
         element = element->GetNext()) {
      auto* child = static_cast<CChangeSetDisplayControlEntry*>(element->GetPayload());
      if (ToQString(child->GetText()).toStdString() == text) return child;
    }
    return nullptr;
  }
  static CChangeSetDisplayControlEntry* Root(CChangeSetDisplayControl& tree) {
    return static_cast<CChangeSetDisplayControlEntry*>(tree.GetRootEntries().GetHead());
  }
  // The middle of the entry's label in viewport coordinates, for use as a mouse position.
  // Scrolling to one entry can shift the others, so the point should be fetched right before the
  // event that uses it.
  static QPoint LabelOf(CChangeSetDisplayControl& tree, CChangeSetDisplayControlEntry* entry) {
    // A row inside a collapsed branch has no place on screen, so the ancestors are opened. The
    // walk starts at the parent, leaving the entry's own state alone.
    for (QTreeWidgetItem* item = entry->GetItemHandle()->parent(); item != nullptr; item = item->parent()) {
      item->setExpanded(true);
    }
    tree.scrollToItem(entry->GetItemHandle());
    CPixelRect rect;
    EXPECT_TRUE(tree.GetItemRect(entry->GetItemHandle(), true, rect));
    return rect.ToQRect().center();
  }
  // Runs the search as a user would, through the command. The actions are updated after the period
  // is set, because the enabled state asserted next has to reflect the new period. A failed
  // assertion leaves this helper but not the calling test.
  static void Retrieve(CChangeSetActivityForPeriodPanel& pane, QVFileTime start, QVFileTime end) {
    pane.SetPeriod(start, end);
    pane.GetCommandTarget()->UpdateAll();
    ASSERT_TRUE(pane.GetCommandTarget()->Action(6029)->isEnabled());
    pane.GetCommandTarget()->Action(6029)->trigger();
    RunAll();
  }

  CTestServerSide m_side;
  CTemporaryFolder m_folder{"change-set-panes"};
  // Members are built in the order of declaration, so m_folder must stand above this line, which
  // reads its path. The variable is set before SetUp runs and stays set until the frame and the
  // container are gone.
  CScopedEnvironment m_userData{"QV_USER_DATA_DIR", m_folder.GetPath().c_str()};
  std::unique_ptr<CMainFrame> m_frame;
  std::unique_ptr<CTaskPanelControlContainer> m_container;
};

TEST_F(ChangeSetPanesIntegrationTest, ThePeriodPaneFindsTheFixturesActivityAndNothingAfterIt) {
  ASSERT_TRUE(LogInFrame());
  auto& pane = Open<CChangeSetActivityForPeriodPanel>(6028);
  const QVFileTime start = CStandardFixtureDatabase::kStartTime;
  // The window opens at the fixture's own start time and lasts one day, so the result doesn't
  // depend on the current date.
  Retrieve(pane, start, start + kDay);
  CChangeSetDisplayControl& tree = pane.GetTree();
  ASSERT_EQ(tree.GetRootEntryCount(), 1);
  CChangeSetDisplayControlEntry* category = Child(tree, Root(tree), "Fixture category");
  ASSERT_NE(category, nullptr);
  CChangeSetDisplayControlEntry* first = Child(tree, category, "First change set");
  ASSERT_NE(first, nullptr);
  // The lookups above asked for the children of the root and the category at most, so a change set
  // that is already expanded was filled by the pane itself.
  EXPECT_TRUE(first->WasExpanded());
  std::vector<int32_t> kinds;
  for (CCoreListElement* element = first->GetChildren().MoveFirst(); element != nullptr;
       element = element->GetNext()) {
    auto* activity = static_cast<CChangeSetDisplayControlEntry*>(element->GetPayload());
    // Children without an activity are passed over, so the list holds activity kinds and nothing
    // else.
    if (activity->GetActivity() != nullptr) kinds.push_back(activity->GetActivity()->kind);
  }
  // Sorting makes the check independent of the order in the tree. The comparison is still exact: a
  // missing, additional or repeated kind fails it.
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, std::vector<int32_t>({6, 7, 9}));
  EXPECT_TRUE(SaveScreenshot(pane, "period-pane-on-the-server"));

  // The answer must be scripted before the search, because the box comes up while Retrieve is
  // running.
  TestGuiEnvironment().ExpectMessageBox("No activity was found for the selected time period.", kIdOk);
  // Days two to three after the start, a full day clear of the first window. The tree still holds
  // the first result at this point, so the count of 0 also shows that a new search clears it.
  Retrieve(pane, start + 2 * kDay, start + 3 * kDay);
  EXPECT_EQ(tree.GetRootEntryCount(), 0);
  // An empty tree alone would not prove that the user was told; this fails if the scripted box
  // never appeared.
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
}

TEST_F(ChangeSetPanesIntegrationTest, TheManagementPaneMovesADraggedChangeSetOnTheServer) {
  {
    // The setup client writes, disconnects and is destroyed before the frame logs in, so the pane
    // gets the new category from the servers.
    std::unique_ptr<CDataManager> setup = FreshClient("setup");
    ASSERT_NE(setup, nullptr);
    auto second = std::make_unique<CChangeSetCategory>();
    second->name = "Second category";
    // Ownership of the category moves into the call, which hands back the added object here;
    // AddChangeSet needs it as the place for the second change set.
    CChangeSetCategory* added = nullptr;
    ASSERT_EQ(setup->GetDatabaseInterface()->AddChangeSetCategory(std::move(second), &added), 0);
    auto other = std::make_unique<CChangeSet>();
    other->name = "Other change set";
    ASSERT_EQ(setup->AddChangeSet(added, std::move(other)), 0);
    setup->Disconnect();
  }
  ASSERT_TRUE(LogInFrame());
  auto& pane = Open<CChangeSetManagementPanel>(6032);
  CChangeSetDisplayControl& tree = pane.GetTree();
  ASSERT_NE(Root(tree), nullptr);
  // If the category is missing, the inner call gives null and the outer one passes it on to the
  // assertion below.
  CChangeSetDisplayControlEntry* first = Child(tree, Child(tree, Root(tree), "Fixture category"), "First change set");
  CChangeSetDisplayControlEntry* second = Child(tree, Root(tree), "Second category");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  QTest::mousePress(tree.viewport(), Qt::RightButton, Qt::NoModifier, LabelOf(tree, first));
  // The target's position is worked out after the press, once the tree has settled its scrolling
  // for the source.
  SendMouseMove(*tree.viewport(), LabelOf(tree, second), Qt::RightButton);
  // Checked while the button is still down, since the release ends the drag. A miss is reported
  // here and not as a puzzling failure after the drop.
  ASSERT_EQ(tree.GetDropTarget(), second);
  QTest::mouseRelease(tree.viewport(), Qt::RightButton, Qt::NoModifier, LabelOf(tree, second));
  RunAll();
  // The same entry object has to hang under the new parent: the move takes the entry along and
  // does not build another one.
  EXPECT_EQ(first->GetParent(), second);
  EXPECT_TRUE(SaveScreenshot(pane, "management-pane-on-the-server"));

  std::unique_ptr<CDataManager> fresh = FreshClient("fresh");
  ASSERT_NE(fresh, nullptr);
  CChangeSetCategory* category = fresh->FindChangeSetCategoryByPath("Second category");
  ASSERT_NE(category, nullptr);
  // The pane could show the move without having stored it. This client has its own login and
  // cache, so finding the change set here proves that the servers recorded it.
  EXPECT_NE(category->FindChangeSetByName("First change set"), nullptr);
  fresh->Disconnect();
}

// Regression: a drop onto an empty category never loaded freed the moved change set and the tree used it.
TEST_F(ChangeSetPanesIntegrationTest, TheManagementPaneMovesADraggedChangeSetIntoAnEmptyCategory) {
  {
    std::unique_ptr<CDataManager> setup = FreshClient("setup");
    ASSERT_NE(setup, nullptr);
    auto empty = std::make_unique<CChangeSetCategory>();
    empty->name = "Empty category";
    ASSERT_EQ(setup->GetDatabaseInterface()->AddChangeSetCategory(std::move(empty), nullptr), 0);
    setup->Disconnect();
  }
  ASSERT_TRUE(LogInFrame());
  auto& pane = Open<CChangeSetManagementPanel>(6032);
  CChangeSetDisplayControl& tree = pane.GetTree();
  ASSERT_NE(Root(tree), nullptr);
  CChangeSetDisplayControlEntry* first = Child(tree, Child(tree, Root(tree), "Fixture category"), "First change set");
  CChangeSetDisplayControlEntry* empty = Child(tree, Root(tree), "Empty category");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(empty, nullptr);
  // The case depends on this state. Finding the category expanded its parent but not the category
  // itself, so its change sets have not been fetched when the drop arrives.
  ASSERT_EQ(empty->GetCategory()->changeSetsLoaded, 0);
  QTest::mousePress(tree.viewport(), Qt::RightButton, Qt::NoModifier, LabelOf(tree, first));
  SendMouseMove(*tree.viewport(), LabelOf(tree, empty), Qt::RightButton);
  ASSERT_EQ(tree.GetDropTarget(), empty);
  QTest::mouseRelease(tree.viewport(), Qt::RightButton, Qt::NoModifier, LabelOf(tree, empty));
  RunAll();
  ASSERT_EQ(first->GetParent(), empty);
  ASSERT_NE(first->GetChangeSet(), nullptr);
  // Both directions must lead to the same object: the change set names its new category, and the
  // category finds that very change set by id. Comparing pointers rules out a second copy loaded
  // beside the moved one.
  EXPECT_EQ(first->GetChangeSet()->category, empty->GetCategory());
  EXPECT_EQ(empty->GetCategory()->FindLoadedChangeSetById(first->GetChangeSet()->GetEntityId()),
            first->GetChangeSet());
  // The selection has to follow the entry to its new place and still point at a live object.
  EXPECT_EQ(tree.GetSelectedEntry(), first);
  EXPECT_TRUE(SaveScreenshot(pane, "management-pane-into-an-empty-category"));

  std::unique_ptr<CDataManager> fresh = FreshClient("fresh");
  ASSERT_NE(fresh, nullptr);
  CChangeSetCategory* category = fresh->FindChangeSetCategoryByPath("Empty category");
  ASSERT_NE(category, nullptr);
  EXPECT_NE(category->FindChangeSetByName("First change set"), nullptr);
  fresh->Disconnect();
}

}  // namespace
