// The change-set tree's drag moves through the three servers as child
// processes: a change set dragged onto another category and one of its
// activities dragged onto another change set, both seen by a data manager
// logged in afresh.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QTreeWidgetItem>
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
#include "client/history/ChangeSetDisplayControl.h"
#include "client/history/HistoryStrings.h"
#include "gui/GuiResources.h"
#include "gui/GuiText.h"
#include "integration/ClientSession.h"
#include "integration/DatabaseListWait.h"
#include "integration/TestServerSide.h"
#include "platform/gui/PixelRect.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

constexpr const char* kPassword = "alice's password";

// Drives the tree control by itself, without a pane around it. The tree borrows the data manager
// of m_frame, so the frame has to outlive it.
class ChangeSetTreeIntegrationTest : public testing::Test {
 protected:
  // When an assertion fails or the test is skipped here, the body doesn't run but TearDown does,
  // with m_tree and m_frame still null.
  void SetUp() override {
    ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
    if (CTestServerSide::GetProgramPath(ETestServer::kConnectionPoint) == nullptr) {
      GTEST_SKIP() << "QVCPServer is not built";
    }
    // User and database are registered while the servers are down, so both are known from the
    // first login on.
    ASSERT_NE(m_side.AddUser("alice", "alice", kPassword), -1);
    ASSERT_NE(m_side.AddDatabase("Standard", ETestDatabase::kStandardFixture), -1);
    ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
    RegisterClientStrings();
    RegisterGuiResources();
    RegisterHistoryStrings();
    QFile::remove(ToQString(CClientInterfaceOptions().GetFilePath()));
  }
  // The tree holds a pointer to the frame's data manager and is destroyed first. The running check
  // covers a SetUp that ended before Start.
  void TearDown() override {
    m_tree.reset();
    if (m_frame != nullptr) {
      m_frame->GetDataManager().Disconnect();
      m_frame.reset();
    }
    ProcessPosted();
    if (m_side.IsRunning(ETestServer::kData) || m_side.IsRunning(ETestServer::kConnectionPoint)) {
      (void)m_side.Stop();
    }
  }

  // Separate cache names keep the checking client from answering out of what an earlier client
  // stored; null stands for a failed login.
  std::unique_ptr<CDataManager> FreshClient(const std::string& cache) {
    return LogInClient(m_side.GetClientPort(), "alice", kPassword, m_folder.GetPath() + "/" + cache);
  }
  // The frame's data manager logged in, its first database current.
  bool LogInFrame() {
    m_frame = std::make_unique<CMainFrame>(nullptr, std::make_unique<CClientDataManager>());
    CClientDataManager& manager = m_frame->GetDataManager();
    // Evaluation stops at the first step that fails: address and port before the connection, the
    // connection before the login, and the database choice after synchronizing. LogIn is compared
    // with 0 because that is its success value.
    return manager.SetServerAddress("127.0.0.1") && manager.SetServerPort(m_side.GetClientPort()) &&
           manager.Connect() && manager.LogIn("alice", kPassword) == 0 && manager.SynchronizeAfterConnect() &&
           manager.SelectFirstOnlineDatabase();
  }
  // Looks an entry up among the children, expanding the parent first if that hasn't happened yet.
  // Null goes in and comes out unchanged, which lets the test nest calls along a path.
  CChangeSetDisplayControlEntry* Child(CChangeSetDisplayControlEntry* entry, const std::string& text) {
    if (entry == nullptr) return nullptr;
    if (!entry->WasExpanded()) {
      m_tree->RequestExpansion(entry);
      TestGuiEnvironment().RunPending();
    }
    for (CCoreListElement* element = entry->GetChildren().MoveFirst(); element != nullptr;
         element = element->GetNext()) {
      auto* child = static_cast<CChangeSetDisplayControlEntry*>(element->GetPayload());
      // An empty text accepts the first child, for entries whose label the test doesn't know;
      // otherwise the label must match in full.
      if (text.empty() || ToQString(child->GetText()).toStdString() == text) return child;
    }
    return nullptr;
  }
  CChangeSetDisplayControlEntry* Root() {
    return static_cast<CChangeSetDisplayControlEntry*>(m_tree->GetRootEntries().GetHead());
  }
  // Gives the centre of the label in viewport coordinates. It may scroll the tree, so Drag asks
  // again before the press, the move and the release and keeps no point from an earlier step.
  QPoint LabelOf(CChangeSetDisplayControlEntry* entry) {
    std::vector<QTreeWidgetItem*> ancestors;
    for (QTreeWidgetItem* item = entry->GetItemHandle()->parent(); item != nullptr; item = item->parent()) {
      ancestors.push_back(item);
    }
    // The list was gathered from the inside out, so it is walked backwards to open the outermost
    // branch first. For an activity it holds change set, category, root, and root is opened first.
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) (*it)->setExpanded(true);
    m_tree->scrollToItem(entry->GetItemHandle());
    CPixelRect rect;
    EXPECT_TRUE(m_tree->GetItemRect(entry->GetItemHandle(), true, rect));
    return rect.ToQRect().center();
  }
  // One complete right-button drag. The null checks catch lookups that found nothing. A failed
  // assertion ends this helper while the test goes on, so the test checks the new parent itself
  // after the call.
  void Drag(CChangeSetDisplayControlEntry* from, CChangeSetDisplayControlEntry* onto) {
    ASSERT_NE(from, nullptr);
    ASSERT_NE(onto, nullptr);
    QTest::mousePress(m_tree->viewport(), Qt::RightButton, Qt::NoModifier, LabelOf(from));
    SendMouseMove(*m_tree->viewport(), LabelOf(onto), Qt::RightButton);
    // The drop target exists while the button is held, so it is checked before the release.
    ASSERT_EQ(m_tree->GetDropTarget(), onto);
    QTest::mouseRelease(m_tree->viewport(), Qt::RightButton, Qt::NoModifier, LabelOf(onto));
    TestGuiEnvironment().RunPending();
  }

  CTestServerSide m_side;
  CTemporaryFolder m_folder{"change-set-tree"};
  // Needs m_folder to be built already, which the order of declaration guarantees.
  CScopedEnvironment m_userData{"QV_USER_DATA_DIR", m_folder.GetPath().c_str()};
  std::unique_ptr<CMainFrame> m_frame;
  std::unique_ptr<CChangeSetDisplayControl> m_tree;
};

TEST_F(ChangeSetTreeIntegrationTest, DraggedChangeSetAndActivityAreMovedOnTheServer) {
  {
    std::unique_ptr<CDataManager> setup = FreshClient("setup");
    ASSERT_NE(setup, nullptr);
    auto second = std::make_unique<CChangeSetCategory>();
    second->name = "Second category";
    CChangeSetCategory* added = nullptr;
    ASSERT_EQ(setup->GetDatabaseInterface()->AddChangeSetCategory(std::move(second), &added), 0);
    auto other = std::make_unique<CChangeSet>();
    other->name = "Other change set";
    ASSERT_EQ(setup->AddChangeSet(added, std::move(other)), 0);
    setup->Disconnect();
  }
  ASSERT_TRUE(LogInFrame());
  m_tree = std::make_unique<CChangeSetDisplayControl>();
  ASSERT_TRUE(m_tree->CreateControl());
  m_tree->SetDataManager(&m_frame->GetDataManager());
  // Set before the first drag; the test takes on here what a pane hosting the tree would otherwise
  // decide.
  m_tree->m_allowDrag = true;
  // The rows need a real size and a visible widget, or there would be no label positions to aim
  // the mouse at.
  m_tree->resize(420, 360);
  m_tree->show();
  ASSERT_TRUE(m_tree->RefillTree());
  TestGuiEnvironment().RunPending();
  // Filling is finished by the pending work, and the mouse events below need a tree that accepts
  // input again.
  ASSERT_TRUE(m_tree->IsEnabledForInput());

  ASSERT_NE(Root(), nullptr);
  CChangeSetDisplayControlEntry* first = Child(Child(Root(), "Fixture category"), "First change set");
  CChangeSetDisplayControlEntry* second = Child(Root(), "Second category");
  Drag(first, second);
  // Fatal, because the lookups that follow go through the new parent and would make no sense after
  // a failed move.
  ASSERT_EQ(first->GetParent(), second);
  CChangeSetDisplayControlEntry* activity = Child(first, "");
  CChangeSetDisplayControlEntry* other = Child(second, "Other change set");
  ASSERT_NE(activity, nullptr);
  // GetActivity() is about to be dereferenced, so the entry must be known to be an activity.
  ASSERT_EQ(activity->GetKind(), kEntryActivity);
  // The fresh client builds its own objects, so pointers can't be compared across the two; the id
  // is what identifies the activity there.
  const int64_t movedId = activity->GetActivity()->GetEntityId();
  Drag(activity, other);
  EXPECT_EQ(activity->GetParent(), other);
  EXPECT_TRUE(SaveScreenshot(*m_tree, "change-set-tree-moved-on-the-server"));

  std::unique_ptr<CDataManager> fresh = FreshClient("fresh");
  ASSERT_NE(fresh, nullptr);
  CChangeSetCategory* category = fresh->FindChangeSetCategoryByPath("Second category");
  ASSERT_NE(category, nullptr);
  CChangeSet* moved = category->FindChangeSetByName("First change set");
  ASSERT_NE(moved, nullptr);
  CChangeSet* target = category->FindChangeSetByName("Other change set");
  ASSERT_NE(target, nullptr);
  // Activities are loaded on request, so the list is not read before this call.
  ASSERT_TRUE(target->LoadActivities());
  // The target was created without activities, so the dragged one must be alone in it: 0 + 1 = 1.
  // The source keeps two of the fixture's three: 3 - 1 = 2.
  ASSERT_EQ(target->activities.size(), 1U);
  EXPECT_EQ(target->activities.front()->GetEntityId(), movedId);
  ASSERT_TRUE(moved->LoadActivities());
  EXPECT_EQ(moved->activities.size(), 2U);
  // Shows a move and not a copy: the old category no longer has the change set.
  EXPECT_EQ(fresh->FindChangeSetCategoryByPath("Fixture category")->FindChangeSetByName("First change set"), nullptr);
  fresh->Disconnect();
}

}  // namespace
