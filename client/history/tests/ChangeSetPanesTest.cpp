// The change-set panes of the main window's task panel: the management pane
// in a test host of the pane container, and the two activity panes.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>

#include "ChangeSetInputFixture.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/history/AddChangeSetDataDialog.h"
#include "client/history/ChangeSetActivityForPeriodPanel.h"
#include "client/history/ChangeSetActivityForUserPanel.h"
#include "client/history/ChangeSetActivityProperties.h"
#include "client/history/ChangeSetManagementDialog.h"
#include "client/history/ChangeSetManagementPanel.h"
#include "gui/TaskPanelControlContainer.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/UserPrompts.h"

namespace history_test {
namespace {

using Commands = CChangeSetManagementCommands;
using client_test::Bytes;

constexpr int kWidth = 900;
constexpr int kHeight = 560;

// Fixture for every test here. A test first scripts the peer's answers and fills the frame's data,
// then opens a pane: opening runs the pending work, so a request made on creation needs its answer
// ready by then.
class ChangeSetPanesTest : public ChangeSetInputTest {
 protected:
  void TearDown() override {
    // The container was given m_frame as its owner and its hosted pane was created with it, so
    // both go before the base class tears down what it set up.
    m_container.reset();
    ChangeSetInputTest::TearDown();
  }
  // The container of the frame, shown, without a task panel.
  CTaskPanelControlContainer& Container() {
    // Created on first use, so a test that builds its pane directly never gets a container. Later
    // calls return the same one, which lets a second Open replace the pane of the first.
    if (m_container == nullptr) {
      m_container = std::make_unique<CTaskPanelControlContainer>();
      m_container->SetOwnerFrame(m_frame.get());
      m_container->resize(kWidth, kHeight);
      m_container->show();
    }
    return *m_container;
  }
  // The category list the 204 of a pane's creation answers with.
  void ScriptReload(int64_t id, const std::string& name) {
    m_peer.Answer(ToWire(ETransactionType::kListChangeSetCategories),
                  {ToWire(ETransactionType::kListChangeSetCategoriesReply), CategoryList(id, name, 0)});
    // Scripted along with the categories, so a request for the change sets of the listed category
    // also finds an answer, an empty one.
    ScriptNoChangeSets();
  }
  void ScriptNoChangeSets() {
    m_peer.Answer(ToWire(ETransactionType::kListChangeSets),
                  {ToWire(ETransactionType::kListChangeSetsReply), CTestPayload().Byte(1).Byte(0).Int32(0).Bytes()});
  }
  // The Int32 is the number of users that follow: zero here, four in the test of the user list,
  // where four rows are appended.
  void ScriptNoUsers() {
    m_peer.Answer(ToWire(ETransactionType::kListDatabaseUsers),
                  {ToWire(ETransactionType::kListDatabaseUsersReply), CTestPayload().Byte(1).Byte(0).Int32(0).Bytes()});
  }
  void ScriptNoActivities() {
    m_peer.Answer(ToWire(ETransactionType::kListChangeSetActivities),
                  {ToWire(ETransactionType::kListChangeSetActivitiesReply), Bytes(8, 0)});
  }
  // Opens the pane of a task panel command the way the frame does, through the factory and the
  // container. T must be the pane's class or a base of it, because the static_cast does not check.
  // The reference is good only until another pane, or null, is hosted.
  template <typename T>
  T& Open(int command) {
    std::unique_ptr<CTaskPanelControlBase> pane = CreateChangeSetPane(command, *m_frame, &Container());
    EXPECT_NE(pane, nullptr);
    auto* raw = static_cast<T*>(pane.get());
    // The container takes ownership here; raw is kept only to reach the pane afterwards.
    Container().SetHostedPane(pane.release());
    // Work the pane posted while being created, such as the category reload, runs now. The layout
    // follows it, so tests can read geometry at once.
    TestGuiEnvironment().RunPending();
    raw->LayoutDisplay();
    return *raw;
  }
  CChangeSetManagementPanel& Management() { return Open<CChangeSetManagementPanel>(6032); }
  CChangeSetActivityForPeriodPanel& Period() { return Open<CChangeSetActivityForPeriodPanel>(6028); }
  CChangeSetActivityForUserPanel& User() { return Open<CChangeSetActivityForUserPanel>(6030); }

  // Finds a top-level entry by its exact text and returns the first match, or null. Callers assert
  // on the result before they use it.
  static CChangeSetDisplayControlEntry* RootOf(CChangeSetDisplayControl& tree, const std::string& name) {
    for (CCoreListElement* element = tree.GetRootEntries().MoveFirst(); element != nullptr;
         element = element->GetNext()) {
      auto* entry = static_cast<CChangeSetDisplayControlEntry*>(element->GetPayload());
      if (ToQString(entry->GetText()).toStdString() == name) return entry;
    }
    return nullptr;
  }
  // The actions are refreshed before the read, so the answer reflects the current selection and
  // period and not the state at the last update.
  static bool Enabled(CChangeSetManagementPanel& pane, int id) {
    pane.GetCommandTarget()->UpdateAll();
    return pane.GetCommandTarget()->Action(id)->isEnabled();
  }
  // Counts what the peer has received so far. Tests that care about one step alone call
  // ClearRequests just before it.
  size_t Count(ETransactionType type) { return m_peer.CountRequests(ToWire(type)); }
  static void Shot(QWidget& widget, const char* name) { (void)SaveScreenshot(widget, QString::fromUtf8(name)); }

  std::unique_ptr<CTaskPanelControlContainer> m_container;
};

// --- the management pane --------------------------------------------------------------

TEST_F(ChangeSetPanesTest, TheManagementPaneReloadsOnceAndStartsAndEndsAtTheLastTarget) {
  AddCategory(kAlpha, 1, "Release");
  // The stored id decides which entry the pane selects at the start: 1 is Release, which the
  // scripted reload returns under the same id.
  ASSERT_TRUE(m_frame->GetClientOptions()->SetManagedChangeSetId(1));
  ScriptReload(1, "Release");
  CChangeSetManagementPanel& pane = Management();
  EXPECT_EQ(Count(ETransactionType::kListChangeSetCategories), 1u);
  ASSERT_NE(pane.SelectedEntry(), nullptr);
  EXPECT_EQ(ToQString(pane.SelectedEntry()->GetText()), "Release");
  EXPECT_TRUE(pane.GetTree().m_allowDrag);
  Shot(pane, "management");

  // The close hook stores the selection when the pane is replaced.
  ASSERT_TRUE(m_frame->GetClientOptions()->SetManagedChangeSetId(-1));
  // The option has just been reset to -1, so the 1 expected after the pane is closed must have
  // been written since then and cannot be left over from the set-up.
  CChangeSetDisplayControlEntry* alpha = RootOf(pane.GetTree(), "Alpha");
  ASSERT_NE(alpha, nullptr);
  EXPECT_TRUE(pane.GetTree().SelectEntry(ChildNamed(alpha, "Release")));
  // Hosting null closes the pane. Neither pane nor alpha is used after this point.
  Container().SetHostedPane(nullptr);
  EXPECT_EQ(m_frame->GetClientOptions()->GetManagedChangeSetId(), 1);

  // Cleared so that the count of zero below speaks for the dialog alone: unlike the pane, it does
  // not reload the categories, and it takes its selection from the id the pane has just stored.
  m_peer.ClearRequests();
  CChangeSetManagementDialog dialog(4003, nullptr);
  dialog.SetOwnerFrame(m_frame.get());
  // Called directly, so the dialog is initialised without a modal loop.
  EXPECT_TRUE(dialog.OnInitDialog());
  TestGuiEnvironment().RunPending();
  EXPECT_EQ(Count(ETransactionType::kListChangeSetCategories), 0u);
  ASSERT_NE(dialog.SelectedEntry(), nullptr);
  EXPECT_EQ(ToQString(dialog.SelectedEntry()->GetText()), "Release");
}

TEST_F(ChangeSetPanesTest, TheManagementPaneRunsTheDialogsCommands) {
  AddCategory(kAlpha, 1, "Release");
  ScriptReload(1, "Release");
  CChangeSetManagementPanel& pane = Management();
  CChangeSetDisplayControlEntry* alpha = RootOf(pane.GetTree(), "Alpha");
  ASSERT_NE(alpha, nullptr);
  // Opened first, so that the lookups by ChildNamed below find the categories under Alpha.
  Expand(pane.GetTree(), alpha);
  EXPECT_TRUE(pane.GetTree().SelectEntry(alpha));
  // On a database entry only a category can be added; a change set needs a category, and the entry
  // has no properties.
  EXPECT_TRUE(Enabled(pane, Commands::kCommandAddCategory));
  EXPECT_FALSE(Enabled(pane, Commands::kCommandAddChangeSet));
  EXPECT_FALSE(Enabled(pane, Commands::kCommandProperties));
  // Add Category from the toolbar's action.
  m_peer.Answer(ToWire(ETransactionType::kAddChangeSetCategory),
                {ToWire(ETransactionType::kAddChangeSetCategoryReply), CTestPayload().Int64(kTime).Int64(5).Int32(0).Bytes()});
  // Registered before the trigger, because the dialog is shown while the command runs. The handler
  // plays the user: it checks the title, enters the name and closes with OK, after which the
  // command sends its request.
  TestGuiEnvironment().ExpectDialog("CAddChangeSetDataDialog", [](QDialog& shown) {
    auto& dialog = static_cast<CAddChangeSetDataDialog&>(shown);
    EXPECT_EQ(dialog.windowTitle(), "Add Change Set Category");
    dialog.SetName("Hotfix");
    dialog.done(kDialogOkId);
  });
  pane.GetCommandTarget()->Action(Commands::kCommandAddCategory)->trigger();
  TestGuiEnvironment().RunPending();
  EXPECT_EQ(Count(ETransactionType::kAddChangeSetCategory), 1u);
  // The name typed in the dialog has to turn up below Alpha without another reload.
  EXPECT_NE(ChildNamed(alpha, "Hotfix"), nullptr);
  // The entry menu is the dialog's pop-up 4.
  const CChangeSetDisplayControlEntry* release = ChildNamed(alpha, "Release");
  ASSERT_NE(release, nullptr);
  EXPECT_TRUE(pane.GetTree().SelectEntry(const_cast<CChangeSetDisplayControlEntry*>(release)));
  TestGuiEnvironment().ExpectMenu(0, {{6041, "&Show Differences..."},
                                      {6033, "Add &Category..."},
                                      {6034, "&Add Change Set..."},
                                      {6039, "&Find..."},
                                      {6061, "&Edit..."},
                                      {6058, "&Delete..."},
                                      {6040, "&Manage Associations..."},
                                      {6038, "Expand All Children"},
                                      {6036, "Collapse All Children"},
                                      {6037, "E&xpand All"},
                                      {6035, "C&ollapse All"},
                                      {6177, "Properties..."}});
  pane.ShowContextMenu(const_cast<CChangeSetDisplayControlEntry*>(release), pane.mapToGlobal(QPoint(60, 80)));
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  // Delete through the shared handler, asked by the category's name.
  m_peer.AnswerStatus(ToWire(ETransactionType::kDeleteChangeSetCategory), 1);
  // The question and its answer are scripted before the trigger for the same reason as the dialog.
  // Answering Yes is what lets the request go out.
  TestGuiEnvironment().ExpectMessageBox("Are you sure you want to delete 'Release'?", kIdYes);
  pane.GetCommandTarget()->Action(Commands::kCommandDeleteButton)->trigger();
  TestGuiEnvironment().RunPending();
  EXPECT_EQ(Count(ETransactionType::kDeleteChangeSetCategory), 1u);
  // Looked up again by name, since release pointed at the entry the deletion has removed.
  EXPECT_EQ(ChildNamed(alpha, "Release"), nullptr);
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
}

// Regression: the pane's empty-space menu offered Edit, Delete and Manage
// Associations of the selected entry.
TEST_F(ChangeSetPanesTest, ThePanesEmptySpaceMenuOffersNoEntryCommand) {
  AddCategory(kAlpha, 1, "Release");
  ScriptReload(1, "Release");
  CChangeSetManagementPanel& pane = Management();
  CChangeSetDisplayControlEntry* alpha = RootOf(pane.GetTree(), "Alpha");
  ASSERT_NE(alpha, nullptr);
  Expand(pane.GetTree(), alpha);
  CChangeSetDisplayControlEntry* release = ChildNamed(alpha, "Release");
  ASSERT_NE(release, nullptr);
  // Release is selected before either menu is opened, so the empty-space case cannot pass merely
  // because nothing was selected.
  EXPECT_TRUE(pane.GetTree().SelectEntry(release));
  TestGuiEnvironment().RunPending();
  // 6041 6033 6034 6039 6061 6058 6040 6038 6036 6037 6035 6177 (Find, 6039,
  // whenever an entry is selected)
  const int order[] = {6041, 6033, 6034, 6039, 6061, 6058, 6040, 6038, 6036, 6037, 6035, 6177};
  for (const bool onEntry : {true, false}) {
    SCOPED_TRACE(onEntry ? "on the category" : "on empty space");
    // No captions are given, as the test of the commands compares them; here only the enabled
    // states matter.
    TestGuiEnvironment().ExpectMenu(0);
    pane.ShowContextMenu(onEntry ? release : nullptr, pane.mapToGlobal(QPoint(60, 80)));
    TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
    std::string states;
    // Going through the fixed order makes the string independent of the menu's own order. An id
    // the menu lacks adds no character, so the string comes out short and the comparison fails.
    for (const int id : order) {
      for (const auto& [shown, enabled] : TestGuiEnvironment().ScriptedPrompts().LastMenuStates()) {
        if (shown == id) states += enabled ? '1' : '0';
      }
    }
    // Each digit belongs to the id at the same place in order. On the category only 6041 and 6040
    // are off. On empty space the ones at places 2, 4, 8 and 9 leave just 6033, 6039, 6038 and
    // 6036 enabled, so Edit (6061), Delete (6058) and Manage Associations (6040) are off although
    // Release was selected.
    EXPECT_EQ(states, onEntry ? "011111011111" : "010100011000");
  }
}

TEST_F(ChangeSetPanesTest, ThePaneNamesAChangeSetByItsNameWhereTheDialogGivesTheDisplayText) {
  CChangeSet changeSet;
  changeSet.name = "Fix";
  changeSet.displayText = "(42) Fix the build";
  // Both hosts are built bare, without a frame or container, because the name depends only on the
  // change set passed in.
  CChangeSetManagementPanel pane;
  CChangeSetManagementDialog dialog(4003, nullptr);
  // Asked through the common base class, so the same call on the same change set shows where the
  // two hosts differ.
  EXPECT_EQ(ToQString(static_cast<CChangeSetManagementHost&>(pane).ChangeSetQuestionName(&changeSet)), "Fix");
  EXPECT_EQ(ToQString(static_cast<CChangeSetManagementHost&>(dialog).ChangeSetQuestionName(&changeSet)),
            "(42) Fix the build");
}

TEST_F(ChangeSetPanesTest, TheHostHasAGreyTopEdgeAndFollowsThePane) {
  ScriptReload(1, "Release");
  CChangeSetManagementPanel& pane = Management();
  CChangeSetManagementControl& host = pane.GetHostControl();
  const CPixelRect display = pane.DisplayRect();
  // The display rectangle may reach past the pane's contents, so the host is expected to be
  // clipped to them.
  EXPECT_EQ(host.geometry(), display.ToQRect().intersected(pane.contentsRect()));
  EXPECT_GT(display.top, 0);
  const QImage image = GrabImage(host);
  const int w = image.width();
  const int h = image.height();
  // Samples the middle of each edge: only the top one is grey, while left, right and bottom are
  // white.
  EXPECT_TRUE(ExpectPixels(image, {{w / 2, 0, QColor(169, 177, 184)},
                                   {0, h / 2, Qt::white},
                                   {w - 1, h / 2, Qt::white},
                                   {w / 2, h - 1, Qt::white}}));
  // The tree leaves one pixel free on every side, which keeps the grey edge visible. A host of 400
  // by 300 would hold a tree of 398 by 298 at (1, 1).
  EXPECT_EQ(pane.GetTree().geometry(), QRect(1, 1, host.width() - 2, host.height() - 2));

  pane.resize(pane.width() + 100, pane.height() + 60);
  QCoreApplication::processEvents();
  // The host follows the pane in both directions, reaching its full width and its bottom edge, and
  // the tree keeps its one-pixel margin.
  EXPECT_EQ(host.width(), pane.contentsRect().width());
  EXPECT_EQ(host.geometry().bottom(), pane.contentsRect().bottom());
  EXPECT_EQ(pane.GetTree().geometry(), QRect(1, 1, host.width() - 2, host.height() - 2));

  // With an empty display rectangle the tree stays where it is.
  const QRect kept = pane.GetTree().geometry();
  const QRect hostKept = host.geometry();
  pane.resize(pane.width(), 0);
  // A height of zero is no failure: the layout still returns true but moves neither the host nor
  // the tree.
  EXPECT_TRUE(pane.LayoutDisplay());
  EXPECT_EQ(host.geometry(), hostKept);
  EXPECT_EQ(pane.GetTree().geometry(), kept);
}

// --- the activity panes -------------------------------------------------------------

class ChangeSetActivityTest : public ChangeSetPanesTest {
 protected:
  // The period runs from day 10 to day 20 after kTime. Categories and change sets are created at
  // kTime unless a test says otherwise, so by default none is left out for being created too late.
  static constexpr QVFileTime kStart = kTime + 10 * kDay;
  static constexpr QVFileTime kEnd = kTime + 20 * kDay;

  // Adds a category below Alpha with a chosen creation time, which matters because retrieval skips
  // categories created after the period's end.
  CChangeSetCategory* Category(int64_t id, const std::string& name, QVFileTime created = kTime) {
    CChangeSetCategory* category = AddCategory(kAlpha, id, name);
    category->creationTime = created;
    return category;
  }
  static CChangeSet* Set(CChangeSetCategory* category, int64_t id, const std::string& name,
                         QVFileTime created = kTime) {
    CChangeSet* set = AddChangeSet(category, id, name);
    set->creationTime = created;
    return set;
  }
  // Runs a retrieval as the user would, through the toolbar's action. It takes the per-user pane
  // too, which derives from the period pane.
  CChangeSetActivityForPeriodPanel& Retrieved(CChangeSetActivityForPeriodPanel& pane) {
    pane.SetPeriod(kStart, kEnd);
    // Read without UpdateAll, so SetPeriod itself must have brought the action up to date. The
    // check matters because triggering a disabled QAction does nothing.
    EXPECT_TRUE(pane.GetCommandTarget()->Action(Commands::kCommandRetrieveActivity)->isEnabled());
    pane.GetCommandTarget()->Action(Commands::kCommandRetrieveActivity)->trigger();
    TestGuiEnvironment().RunPending();
    // A second round, for work that was queued during the first.
    TestGuiEnvironment().RunPending();
    return pane;
  }
  // The texts below the entry, its items opened.
  static std::vector<std::string> Below(CChangeSetDisplayControlEntry* entry) { return ItemTexts(entry); }
};

TEST_F(ChangeSetActivityTest, APeriodPaneStartsEmptyAndSwapsAnEndBeforeTheStart) {
  CChangeSetActivityForPeriodPanel& pane = Period();
  // A new pane has an empty period, start equal to end, and so nothing to retrieve. It also sends
  // no category request, which is why this test scripts no reload.
  EXPECT_EQ(pane.GetPeriodStart(), pane.GetPeriodEnd());
  EXPECT_FALSE(Enabled(pane, Commands::kCommandRetrieveActivity));
  EXPECT_EQ(Count(ETransactionType::kListChangeSetCategories), 0u);
  EXPECT_EQ(pane.GetTree().GetRootEntryCount(), 0);

  pane.SetPeriod(kStart, kEnd);
  EXPECT_TRUE(Enabled(pane, Commands::kCommandRetrieveActivity));
  // False stands for the end selector. The end moves to day 9 while the start is day 10, so the
  // pane swaps them: the period becomes day 9 to day 10, and both selectors must show the swapped
  // times.
  pane.OnSelectorTimeChanged(false, kStart - kDay);
  EXPECT_EQ(pane.GetPeriodStart(), kStart - kDay);
  EXPECT_EQ(pane.GetPeriodEnd(), kStart);
  EXPECT_EQ(pane.GetStartSelector().GetTime(), kStart - kDay);
  EXPECT_EQ(pane.GetEndSelector().GetTime(), kStart);
}

TEST_F(ChangeSetActivityTest, RetrievalFindsTheActivityOfThePeriodEndsIncluded) {
  CChangeSetCategory* release = Category(1, "Release");
  CChangeSetCategory* later = Category(2, "Later", kEnd + 1);
  CChangeSetCategory* hotfix = Category(3, "Hotfix");
  // The first two activities lie exactly on the two ends and count. The third is one tick too
  // early. The last two fall inside the period, but one's change set and the other's category were
  // created one tick after its end, so neither may appear.
  AddActivity(Set(release, 10, "At start"), 100, 0, "$/a.txt", client_test::kUserId, kStart);
  AddActivity(Set(release, 11, "At end"), 101, 0, "$/b.txt", kOtherUser, kEnd);
  AddActivity(Set(release, 12, "Before"), 102, 0, "$/c.txt", client_test::kUserId, kStart - 1);
  AddActivity(Set(release, 13, "Created after", kEnd + 1), 103, 0, "$/d.txt", client_test::kUserId, kStart + 1);
  AddActivity(Set(later, 20, "In later"), 104, 0, "$/e.txt", client_test::kUserId, kStart + 1);
  CChangeSet* unread = Set(hotfix, 30, "Unread");
  // Marked as not loaded, so the retrieval has to ask the peer for its activities; the scripted
  // answer brings none, and Hotfix stays out of the tree.
  unread->activitiesLoaded = 0;
  // Reading this category would need a request for its change sets, so the count of zero below
  // proves that it was skipped.
  later->changeSetsLoaded = 0;
  ScriptNoActivities();
  CChangeSetActivityForPeriodPanel& pane = Period();
  m_peer.ClearRequests();
  pane.SetPeriod(kStart, kEnd);
  // The call only starts the retrieval: it returns true before any request has been sent, and the
  // pending work does the rest.
  EXPECT_TRUE(pane.RetrieveActivity(CChangeSetActivityForPeriodPanel::kAllUsers));
  EXPECT_EQ(Count(ETransactionType::kListChangeSets), 0u);
  EXPECT_EQ(Count(ETransactionType::kListChangeSetActivities), 0u);
  TestGuiEnvironment().RunPending();
  TestGuiEnvironment().RunPending();
  // The category created after the end is not read; the unread change set is.
  EXPECT_EQ(Count(ETransactionType::kListChangeSets), 0u);
  EXPECT_EQ(Count(ETransactionType::kListChangeSetActivities), 1u);
  CChangeSetDisplayControlEntry* alpha = RootOf(pane.GetTree(), "Alpha");
  ASSERT_NE(alpha, nullptr);
  // Neither Later nor Hotfix may be listed: a category appears only if one of its change sets was
  // found.
  EXPECT_EQ(Below(alpha), std::vector<std::string>({"Release"}));
  CChangeSetDisplayControlEntry* releaseEntry = ChildNamed(alpha, "Release");
  EXPECT_EQ(Below(releaseEntry), std::vector<std::string>({"At end", "At start"}));
  EXPECT_TRUE(releaseEntry->GetItemHandle()->isExpanded());
  // Every user's activity of the period below a change set.
  CChangeSetDisplayControlEntry* atEnd = ChildNamed(releaseEntry, "At end");
  ASSERT_NE(atEnd, nullptr);
  EXPECT_TRUE(atEnd->WasExpanded());
  EXPECT_EQ(Children(atEnd).size(), 1u);
  Shot(pane, "period-retrieved");
}

TEST_F(ChangeSetActivityTest, NothingFoundSaysSoAndLeavesTheTreeEmpty) {
  AddActivity(Set(Category(1, "Release"), 10, "Old"), 100, 0, "$/a.txt", client_test::kUserId, kStart - kDay);
  CChangeSetActivityForPeriodPanel& pane = Period();
  // The only activity is on day 9, one day before the period, so the retrieval ends in this
  // message.
  TestGuiEnvironment().ExpectMessageBox("No activity was found for the selected time period.", kIdOk);
  Retrieved(pane);
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  // Stops the test before back() would be called on an empty list.
  ASSERT_FALSE(TestGuiEnvironment().ScriptedPrompts().Records().empty());
  EXPECT_EQ(TestGuiEnvironment().ScriptedPrompts().Records().back().type, kMbIconInformation);
  EXPECT_EQ(pane.GetTree().GetRootEntryCount(), 0);
}

// Regression: a category whose found change sets had another category's
// between them was listed twice.
TEST_F(ChangeSetActivityTest, InterleavedCategoriesShareOneEntry) {
  CChangeSetCategory* release = Category(1, "Release");
  CChangeSetCategory* hotfix = Category(2, "Hotfix");
  CChangeSet* first = Set(release, 10, "First");
  CChangeSet* between = Set(hotfix, 20, "Between");
  CChangeSet* second = Set(release, 11, "Second");
  CChangeSetActivityForPeriodPanel& pane = Period();
  // Passes the found change sets in directly, so their order is fixed: Release, Hotfix, Release.
  // The third must join the entry made for the first, giving two categories, with First and Second
  // both under Release.
  pane.FillFound({first, between, second});
  TestGuiEnvironment().RunPending();
  CChangeSetDisplayControlEntry* alpha = RootOf(pane.GetTree(), "Alpha");
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(Below(alpha), std::vector<std::string>({"Release", "Hotfix"}));
  EXPECT_EQ(Below(ChildNamed(alpha, "Release")), std::vector<std::string>({"First", "Second"}));
}

TEST_F(ChangeSetActivityTest, ThePopupFollowsTheEntryAndADoubleClickOpensProperties) {
  AddActivity(Set(Category(1, "Release"), 10, "Fix"), 100, 0, "$/a.txt", client_test::kUserId, kStart);
  CChangeSetActivityForPeriodPanel& pane = Period();
  // The tree is still empty, so there is nothing to expand or collapse.
  EXPECT_FALSE(Enabled(pane, Commands::kCommandExpandAll));
  EXPECT_FALSE(Enabled(pane, Commands::kCommandCollapseAll));
  Retrieved(pane);
  CChangeSetDisplayControlEntry* alpha = RootOf(pane.GetTree(), "Alpha");
  ASSERT_NE(alpha, nullptr);
  CChangeSetDisplayControlEntry* release = ChildNamed(alpha, "Release");
  // One flag covers both Expand All and Collapse All, which are expected to change together.
  struct Case {
    CChangeSetDisplayControlEntry* entry;
    bool differences, expandAll, properties;
  };
  for (const Case& item : {Case{alpha, false, true, false}, Case{release, false, true, true}}) {
    SCOPED_TRACE(ToQString(item.entry->GetText()).toStdString());
    EXPECT_TRUE(pane.GetTree().SelectEntry(item.entry));
    EXPECT_EQ(Enabled(pane, Commands::kCommandShowDifferences), item.differences);
    EXPECT_EQ(Enabled(pane, Commands::kCommandExpandAll), item.expandAll);
    EXPECT_EQ(Enabled(pane, Commands::kCommandCollapseAll), item.expandAll);
    EXPECT_EQ(Enabled(pane, Commands::kCommandProperties), item.properties);
  }
  // Compared with the management pane's menu, the commands that change data are gone: 6033, 6034,
  // 6061, 6058 and 6040.
  TestGuiEnvironment().ExpectMenu(0, {{6041, "&Show Differences..."},
                                      {6039, "&Find..."},
                                      {6038, "Expand All Children"},
                                      {6036, "Collapse All Children"},
                                      {6037, "E&xpand All"},
                                      {6035, "C&ollapse All"},
                                      {6177, "Properties..."}});
  pane.ShowContextMenu(release, pane.mapToGlobal(QPoint(40, 200)));
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  // Nothing on empty space.
  pane.ShowContextMenu(nullptr, pane.mapToGlobal(QPoint(40, 400)));
  // No menu was scripted for the null entry, as none should open.
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  // A double click opens the entry's properties.
  CChangeSetDisplayControlEntry* fix = ChildNamed(release, "Fix");
  ASSERT_NE(fix, nullptr);
  EXPECT_FALSE(Children(fix).empty());
  EXPECT_TRUE(pane.GetTree().SelectEntry(fix));
  m_peer.Answer(ToWire(ETransactionType::kGetUserNames),
                {ToWire(ETransactionType::kGetUserNamesReply),
                 CTestPayload().Byte(1).Byte(0).Text("Alice Smith").Text("corp").Bytes()});
  // The expected name is read from a properties dialog made for the same entry, so the test does
  // not depend on how that name is spelled. The handler dismisses the dialog.
  TestGuiEnvironment().ExpectDialog(MakeChangeSetPropertiesDialog(fix, nullptr)->objectName(),
                                    [](QDialog& shown) { shown.reject(); });
  EXPECT_TRUE(pane.OpenEntry(fix));
  TestGuiEnvironment().RunPending();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
}

TEST_F(ChangeSetActivityTest, TheLayoutIsOneTableOfGeometries) {
  ScriptNoUsers();
  CChangeSetActivityForUserPanel& pane = User();
  const int top = pane.DisplayRect().top;
  // The height is chosen so that the boxes end at y = 92 wherever the display begins. With a top
  // of 30, the box starts at 42 and is 50 high.
  const QRect start(12, top + 12, 170, 92 - (top + 12));
  struct Row {
    const char* name;
    QWidget* widget;
    QRect rect;
  };
  // Each box is 170 wide with a gap of 12, so the three start at x = 12, 194 and 376. The tree
  // host begins at 104, again 12 below the boxes.
  const QRect end = start.translated(170 + 12, 0);
  const QRect user = end.translated(170 + 12, 0);
  // The selectors sit inside their box, 12 in from the left, right and bottom and 17 from the top.
  // A box of 170 by 50 leaves 146 by 21.
  const auto inside = [](const QRect& box) { return box.adjusted(12, 17, -12, -12); };
  const Row rows[] = {
      {"start box", &pane.GetStartBox(), start},
      {"start selector", &pane.GetStartSelector(), inside(start)},
      {"end box", &pane.GetEndBox(), end},
      {"end selector", &pane.GetEndSelector(), inside(end)},
      {"user box", &pane.GetUserBox(), user},
      {"tree host", &pane.GetHostControl(),
       QRect(0, 104, pane.DisplayRect().Width(), pane.DisplayRect().bottom - 104).intersected(pane.contentsRect())},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.widget->geometry(), row.rect);
  }
  // Only the list's corner and width follow the table; its height is not compared.
  EXPECT_EQ(pane.GetUserList().geometry().topLeft(), inside(user).topLeft());
  EXPECT_EQ(pane.GetUserList().width(), inside(user).width());
}

TEST_F(ChangeSetActivityTest, TheUserListNamesTheUsersAndLimitsTheRetrieval) {
  AddActivity(Set(Category(1, "Release"), 10, "Mine"), 100, 0, "$/a.txt", client_test::kUserId, kStart);
  AddActivity(Set(Category(2, "Hotfix"), 20, "Theirs"), 101, 0, "$/b.txt", kOtherUser, kStart);
  // Users of this server, of none and of another; an empty name of this
  // server gives an empty text.
  const std::string here = ToQString(m_frame->GetDomainName()).toStdString();
  struct Row {
    int64_t id;
    std::string name, domain;
  };
  const Row rows[] = {{kOtherUser, "ann", "EAST"}, {99, "", here}, {98, "bob", ""}, {client_test::kUserId, "tester", here}};
  Bytes users = CTestPayload().Byte(1).Byte(0).Int32(4).Bytes();
  for (const Row& row : rows) {
    // A row is the user's id followed by the name and the domain, and the number of rows must
    // match the 4 in the header.
    users = client_test::Append(users, CTestPayload().Int64(row.id).Bytes());
    users = client_test::Append(users, Texts({row.name, row.domain}));
  }
  m_peer.Answer(ToWire(ETransactionType::kListDatabaseUsers), {ToWire(ETransactionType::kListDatabaseUsersReply), users});
  CChangeSetActivityForUserPanel& pane = User();
  QComboBox& list = pane.GetUserList();
  std::vector<std::string> texts;
  for (int i = 0; i < list.count(); ++i) texts.push_back(list.itemText(i).toStdString());
  // The user without a name is left out, so four rows give three texts. Bob has no domain and
  // counts as remote, unless this server's own domain is empty too; then he is local and shown by
  // name alone.
  EXPECT_EQ(texts, std::vector<std::string>({"ann (EAST)", here.empty() ? "bob" : "bob (Remote)", "tester"}));
  // The current user is preselected. The index is 2 and not 3 because of the row left out, so the
  // pane must still map that position to the right id, as the next check shows.
  EXPECT_EQ(list.currentIndex(), 2);
  EXPECT_EQ(pane.RetrievalUser(), client_test::kUserId);
  list.showPopup();
  QCoreApplication::processEvents();
  Shot(pane, "user-pane");
  Shot(*list.view()->window(), "user-list-open");
  list.hidePopup();
  Retrieved(pane);
  CChangeSetDisplayControlEntry* alpha = RootOf(pane.GetTree(), "Alpha");
  ASSERT_NE(alpha, nullptr);
  // Hotfix holds only the other user's activity, so it is filtered out.
  EXPECT_EQ(Below(alpha), std::vector<std::string>({"Release"}));

  // With no user selected the pane retrieves for everyone, and both categories appear.
  list.setCurrentIndex(-1);
  EXPECT_EQ(pane.RetrievalUser(), CChangeSetActivityForPeriodPanel::kAllUsers);
  Retrieved(pane);
  // Fetched again, because the second retrieval refills the tree and the earlier entry may be
  // gone.
  alpha = RootOf(pane.GetTree(), "Alpha");
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(Below(alpha), std::vector<std::string>({"Release", "Hotfix"}));
}

TEST_F(ChangeSetActivityTest, NoUsersLeaveTheListEmptyAndRetrieveForEveryone) {
  ScriptNoUsers();
  CChangeSetActivityForUserPanel& pane = User();
  EXPECT_EQ(pane.GetUserList().count(), 0);
  // An empty list has no current user, so it behaves like the cleared selection above.
  EXPECT_EQ(pane.RetrievalUser(), CChangeSetActivityForPeriodPanel::kAllUsers);
}

TEST_F(ChangeSetActivityTest, TheHelpTopicsArePerPane) {
  ScriptNoUsers();
  ScriptReload(1, "Release");
  struct Row {
    int command;
    int32_t topic;
  };
  for (const Row& row : {Row{6032, 1012}, Row{6028, 1018}, Row{6030, 1019}}) {
    SCOPED_TRACE(row.command);
    // The cast holds for all three commands, since the activity panes derive from the management
    // pane. Each round replaces the pane of the one before, so the reference is used only within
    // its own round.
    auto& pane = Open<CChangeSetManagementPanel>(row.command);
    EXPECT_EQ(static_cast<CChangeSetManagementHost&>(pane).HostHelpTopic(), row.topic);
  }
}

}  // namespace
}  // namespace history_test
