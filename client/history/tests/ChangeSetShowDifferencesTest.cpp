// Show Differences of the change-set management dialog and pane: the results its
// activities make, the question about associated change sets, the
// comparison window's title and captions, and the enabled state of every
// item of the window's context menu.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "ChangeSetInputFixture.h"
#include "client/app/ClientWindowFactory.h"
#include "client/data/RenameDataEntity.h"
#include "client/engines/HierarchyComparisonManager.h"
#include "client/history/ChangeSetDifferences.h"
#include "client/history/ChangeSetManagementDialog.h"
#include "client/history/ChangeSetManagementPanel.h"
#include "gui/TaskPanelControlContainer.h"
#include "platform/gui/UserPrompts.h"

namespace history_test {
namespace {

using Dialog = CChangeSetManagementDialog;
using Difference = CChangeSetDifference;

constexpr int64_t kMain = 100;
constexpr int64_t kTodo = 200;
constexpr int64_t kRename = 400;
// One hour in units of 100 nanoseconds: 3600 seconds times 10,000,000.
constexpr QVFileTime kHour = 36000000000LL;

// The project windows of the factory: RunResults records what it was
// given and fills an engine of its own.
class CRecordingProjectWindows : public CProjectComparisonWindows {
 public:
  // The other comparisons return false and record nothing, so runs counts calls of RunResults
  // alone.
  bool RunTwoWay(QWidget*, CProjectEntity*, const CProjectComparisonCaptions&, QVFileTime, QVFileTime) override {
    return false;
  }
  bool RunTwoWayWithWorkingFolder(QWidget*, CProjectEntity*, const CProjectComparisonCaptions&) override {
    return false;
  }
  bool RunThreeWay(QWidget*, CProjectEntity*, CProjectEntity*, const CProjectComparisonCaptions&) override {
    return false;
  }
  bool RunDifferenceForPeriod(QWidget*, CProjectEntity*) override { return false; }
  bool RunMerge(QWidget*, QVFileTime, CProjectEntity*, CProjectEntity*, CProjectEntity*, const CCoreString&, bool*,
                bool*) override {
    return false;
  }
  bool RunResults(QWidget*, const CCoreString& text, const CProjectComparisonCaptions& captions,
                  const std::function<void(CHierarchyComparisonManager&)>& fill) override {
    ++runs;
    title = ToQString(text).toStdString();
    source = ToQString(captions.source).toStdString();
    target = ToQString(captions.target).toStdString();
    // The engine is reused between runs. Without clearing it, a run with two results followed by
    // one with a single result would count three.
    engine.ClearResults();
    fill(engine);
    // An empty fill is reported as a window that was not shown.
    return engine.GetResultCount() > 0;
  }

  int runs = 0;
  std::string title;
  std::string source;
  std::string target;
  CHierarchyComparisonManager engine;
};

class CProjectWindowsFactory : public CClientWindowFactory {
 public:
  // The factory keeps ownership; callers get a pointer to its member, valid as long as the
  // fixture's factory lives.
  CProjectComparisonWindows* GetProjectComparisonWindows() override { return &windows; }
  CRecordingProjectWindows windows;
};

class ChangeSetShowDifferencesTest : public ChangeSetInputTest {
 protected:
  // The factory is put in place in the constructor, so it is already set when the base SetUp runs.
  ChangeSetShowDifferencesTest() { m_factory = &m_windowsFactory; }
  void SetUp() override {
    ChangeSetInputTest::SetUp();
    // The reply is computed for each request instead of being fixed, so a test can give every
    // change set its own associations, even after SetUp.
    m_peer.AnswerBy(ToWire(ETransactionType::kListChangeSetAssociations),
                    [this](const CScriptedRequest& request) -> std::optional<CScriptedAnswer> {
                      // Associate writes the map that this callback reads, so both hold the same
                      // mutex, here until the payload has been built from the referenced list.
                      std::lock_guard<std::mutex> guard(m_associationsMutex);
                      // An id that was never associated gets an empty list from operator[], which
                      // makes a valid reply with a count of 0.
                      const std::vector<int64_t>& ids = m_associations[request.frame.Int64At(0)];
                      CTestPayload payload;
                      payload.Byte(1).Byte(0).Int32(static_cast<int32_t>(ids.size()));
                      for (int64_t id : ids) payload.Int64(id);
                      return CScriptedAnswer{ToWire(ETransactionType::kListChangeSetAssociationsReply),
                                             payload.Bytes()};
                    });
    m_main = AddRootProject(kAlpha, kMain, "Main");
    m_todo = AddFile(m_main, kTodo, "todo.txt", {{301, 1}, {302, 2}, {303, 3}});
    // Version 1 is checked in at kTime plus one hour, version 2 at plus two and version 3 at plus
    // three. The distinct times let a test tell which versions a result compares.
    for (int32_t number = 1; number <= 3; ++number) {
      m_todo->FindVersionByNumber(number)->checkInTime = kTime + number * kHour;
    }
    // The record is filled before it is moved into the file, which owns it from then on. Its time
    // lies an hour before kTime, so a rename's source time differs from the time of its activity.
    auto record = std::make_unique<CRenameDataEntity>();
    record->SetEntityId(kRename);
    record->oldName = "todo draft.txt";
    record->time = kTime - kHour;
    ASSERT_TRUE(m_todo->AddRenameRecord(std::move(record)));
    m_release = AddCategory(kAlpha, 1, "Release");
  }
  // The dialog holds a pointer to the frame, so it is destroyed before the base fixture takes its
  // own objects down.
  void TearDown() override {
    m_dialog.reset();
    ChangeSetInputTest::TearDown();
  }
  void Associate(const CChangeSet* set, std::vector<int64_t> ids) {
    std::lock_guard<std::mutex> guard(m_associationsMutex);
    m_associations[set->GetEntityId()] = std::move(ids);
  }
  // An activity of set about item, held by object.
  static CChangeSetActivity* Activity(CChangeSet* set, int64_t id, int32_t kind, const std::string& path,
                                      int64_t item, int64_t object, QVFileTime time = kTime) {
    // The two ids are stored in projectId and fileId whatever the kind, and their meaning changes
    // with it. A check-in has version 302 as item and file 200 as object; an added file has the
    // new file 250 as item and its parent project 100 as object.
    CChangeSetActivity* activity = AddActivity(set, id, kind, path, client_test::kUserId, time);
    activity->projectId = item;
    activity->fileId = object;
    return activity;
  }
  Dialog& Open() {
    m_dialog = std::make_unique<Dialog>(4003, nullptr);
    m_dialog->SetOwnerFrame(m_frame.get());
    // Initialisation is called directly and needs the owner frame set above; pending events are
    // run afterwards so that the caller gets a settled tree.
    EXPECT_TRUE(m_dialog->OnInitDialog());
    m_dialog->show();
    TestGuiEnvironment().RunPending();
    return *m_dialog;
  }
  // Walks from a root down by entry text, expanding each level before looking for the next name,
  // so {"Alpha", "Release", "Fix"} expands Alpha and then Release but not Fix. The path must not
  // be empty. A name that is not found fails the test and returns null, so callers that use the
  // entry directly check it first.
  CChangeSetDisplayControlEntry* Entry(const std::vector<std::string>& path) {
    CChangeSetDisplayControlEntry* entry = nullptr;
    for (CCoreListElement* element = m_dialog->GetTree()->GetRootEntries().MoveFirst(); element != nullptr;
         element = element->GetNext()) {
      auto* root = static_cast<CChangeSetDisplayControlEntry*>(element->GetPayload());
      if (ToQString(root->GetText()).toStdString() == path.front()) entry = root;
    }
    for (size_t i = 1; i < path.size() && entry != nullptr; ++i) {
      if (!entry->WasExpanded()) Expand(*m_dialog->GetTree(), entry);
      entry = ChildNamed(entry, path[i]);
    }
    EXPECT_NE(entry, nullptr) << path.back();
    return entry;
  }
  // The command states are refreshed explicitly after the selection, because the tests read
  // whether an action is enabled right after this call.
  void Select(CChangeSetDisplayControlEntry* entry) {
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(m_dialog->GetTree()->SelectEntry(entry));
    TestGuiEnvironment().RunPending();
    m_dialog->Commands()->UpdateAll();
  }
  CRecordingProjectWindows& Windows() { return m_windowsFactory.windows; }

  CProjectWindowsFactory m_windowsFactory;
  std::mutex m_associationsMutex;
  std::unordered_map<int64_t, std::vector<int64_t>> m_associations;
  CProjectEntity* m_main = nullptr;
  CFileEntity* m_todo = nullptr;
  CChangeSetCategory* m_release = nullptr;
  std::unique_ptr<Dialog> m_dialog;
};

// What one collected result should hold: source is the state before the change and target the
// state after it. For an added or deleted item both sides carry the same name and time.
struct CExpectedResult {
  int32_t kind;
  bool file;
  const char* source;
  const char* target;
  QVFileTime sourceTime;
  QVFileTime targetTime;
};

TEST_F(ChangeSetShowDifferencesTest, ActivitiesMakeOneResultPerChangedItem) {
  struct CActivity {
    int32_t kind;
    const char* path;
    int64_t item;
    int64_t object;
  };
  struct Case {
    const char* trace;
    std::vector<CActivity> activities;
    std::vector<CExpectedResult> results;
  };
  // For the two check-ins, the source is the version before the first one and the target is the
  // last one: 302 is version 2, so the result runs from version 1 at kTime plus one hour to
  // version 3 at plus three hours. Version 301 has no predecessor and therefore gives no result.
  const Case cases[] = {
      {"a file added and deleted again leaves nothing",
       {{kActivityAddFile, "$/Main/new.txt", 250, kMain}, {kActivityDeleteFile, "$/Main/new.txt", 250, kMain}},
       {}},
      {"an added project",
       {{kActivityAddProject, "$/Main/Sub", 120, kMain}},
       {{Difference::kAdded, false, "Sub", "Sub", kTime, kTime}}},
      {"a rename names the rename record's previous name",
       {{kActivityRenameFile, "$/Main/todo.txt", kRename, kTodo}},
       {{Difference::kRenamed, true, "todo draft.txt", "todo.txt", kTime - kHour, kTime}}},
      {"a rename then a delete leaves the delete",
       {{kActivityRenameFile, "$/Main/todo.txt", kRename, kTodo}, {kActivityDeleteFile, "$/Main/todo.txt", kTodo, kMain}},
       {{Difference::kDeleted, true, "todo.txt", "todo.txt", kTime, kTime}}},
      {"two check-ins of one file make one result over both",
       {{kActivityCheckInFile, "$/Main/todo.txt", 302, kTodo}, {kActivityCheckInFile, "$/Main/todo.txt", 303, kTodo}},
       {{Difference::kModified, true, "todo.txt", "todo.txt", kTime + kHour, kTime + 3 * kHour}}},
      {"the first version of a file is no change", {{kActivityCheckInFile, "$/Main/todo.txt", 301, kTodo}}, {}},
      {"a version that is not there adds nothing", {{kActivityCheckInFile, "$/Main/todo.txt", 399, kTodo}}, {}},
  };
  // Change sets and activities draw from one counter, so no id repeats across the cases: the first
  // set gets 1001 and its first activity 1002.
  int64_t id = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    CChangeSet* set = AddChangeSet(m_release, ++id, c.trace);
    CChangeSetDifferenceCollector collector(&Client());
    for (const CActivity& a : c.activities) {
      (void)collector.AddActivityChanges(Activity(set, ++id, a.kind, a.path, a.item, a.object));
    }
    // The size is asserted, not just expected, because the loop below indexes the results by the
    // expected count.
    ASSERT_EQ(collector.GetResults().size(), c.results.size());
    for (size_t i = 0; i < c.results.size(); ++i) {
      const Difference& got = collector.GetResults()[i];
      const CExpectedResult& want = c.results[i];
      EXPECT_EQ(got.changeKind, want.kind);
      EXPECT_EQ(got.file, want.file);
      EXPECT_EQ(got.databaseId, kAlpha);
      EXPECT_EQ(ToQString(got.sourceName).toStdString(), want.source);
      EXPECT_EQ(ToQString(got.targetName).toStdString(), want.target);
      EXPECT_EQ(got.sourceTime, want.sourceTime);
      EXPECT_EQ(got.targetTime, want.targetTime);
      // The parent is the project even where the activity does not name it: renames and check-ins
      // carry file 200 as their object, so project 100 has to come from the file itself.
      EXPECT_EQ(got.parentId, kMain);
    }
    // Filling reports how many results the engine took, and each collected result must be
    // accepted, including the case of none.
    CHierarchyComparisonManager engine;
    EXPECT_EQ(CChangeSetDifferenceCollector::FillEngine(collector.GetResults(), engine),
              static_cast<int32_t>(c.results.size()));
  }
}

TEST_F(ChangeSetShowDifferencesTest, NestedActivitiesCountAsTheirParent) {
  CChangeSet* set = AddChangeSet(m_release, 10, "Fix");
  CChangeSetActivity* tree = Activity(set, 20, kActivityAddProjectTree, "$/Main/Sub", 120, kMain);
  // This child repeats the project its parent already stands for, so three activities give two
  // results: Sub and a.txt. The file's parent is 120, the project added by the tree.
  AddChild(tree, 21, kActivityAddProject, "$/Main/Sub")->fileId = kMain;
  AddChild(tree, 22, kActivityAddFile, "$/Main/Sub/a.txt")->fileId = 120;
  CChangeSetDifferenceCollector collector(&Client());
  EXPECT_TRUE(collector.AddActivityChanges(tree));
  ASSERT_EQ(collector.GetResults().size(), 2u);
  EXPECT_EQ(ToQString(collector.GetResults()[1].targetName), "a.txt");
  EXPECT_TRUE(collector.GetResults()[1].file);
  EXPECT_EQ(collector.GetResults()[1].parentId, 120);
}

TEST_F(ChangeSetShowDifferencesTest, TheWindowIsTitledByTheEntryAndCaptionedBeforeAndAfter) {
  CChangeSet* fix = AddChangeSet(m_release, 10, "Fix");
  Activity(fix, 20, kActivityRenameFile, "$/Main/todo.txt", kRename, kTodo);
  // A rename and a check-in of the same file stay two results for the whole change set, while
  // selecting the rename activity alone gives one.
  Activity(fix, 21, kActivityCheckInFile, "$/Main/todo.txt", 303, kTodo, kTime + 3 * kHour);
  Open();
  struct Case {
    std::vector<std::string> path;
    const char* title;
    const char* side;
    int32_t results;
  };
  CChangeSetDisplayControlEntry* fixEntry = Entry({"Alpha", "Release", "Fix"});
  ASSERT_NE(fixEntry, nullptr);
  Expand(*m_dialog->GetTree(), fixEntry);
  std::vector<std::string> rename{"Alpha", "Release", "Fix"};
  // The rename entry's display text is taken from the tree instead of being written out here.
  // Exactly one match makes the path four names long, which is asserted below.
  for (CChangeSetDisplayControlEntry* child : Children(fixEntry)) {
    if (child->GetActivity() != nullptr && child->GetActivity()->kind == kActivityRenameFile) {
      rename.push_back(ToQString(child->GetText()).toStdString());
    }
  }
  ASSERT_EQ(rename.size(), 4u);
  const Case cases[] = {
      {{"Alpha", "Release", "Fix"}, "Project Comparison View for Change Set [Fix]", "Fix", 2},
      {rename, "Project Comparison View for Change Set Activity [$/Main/todo.txt]", "$/Main/todo.txt", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Select(Entry(c.path));
    ASSERT_TRUE(m_dialog->Commands()->Action(Dialog::kCommandShowDifferences)->isEnabled());
    if (c.results == 2) {
      EXPECT_TRUE(SaveScreenshot(*m_dialog, "show-differences-enabled"));
    }
    // The recorder is shared by both cases, so each one checks that the count grew by one rather
    // than its absolute value.
    const int runs = Windows().runs;
    ASSERT_TRUE(m_dialog->ShowDifferences());
    // The command returns before the comparison has been shown: controls are disabled at this
    // point, and running the pending events shows the window and enables them again.
    EXPECT_FALSE(m_dialog->AreControlsEnabled());
    TestGuiEnvironment().RunPending();
    EXPECT_EQ(Windows().runs, runs + 1);
    EXPECT_EQ(Windows().title, c.title);
    EXPECT_EQ(Windows().source, std::string(c.side) + " [Before Activity]");
    EXPECT_EQ(Windows().target, std::string(c.side) + " [After Activity]");
    EXPECT_EQ(Windows().engine.GetResultCount(), c.results);
    EXPECT_TRUE(m_dialog->AreControlsEnabled());
    EXPECT_TRUE(m_dialog->GetTree()->isEnabled());
  }
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
}

TEST_F(ChangeSetShowDifferencesTest, ADatabaseSubEntryIsTitledByItsDatabase) {
  Activity(AddChangeSet(m_release, 10, "Fix"), 20, kActivityRenameFile, "$/Main/todo.txt", kRename, kTodo);
  AddRootProject(kBeta, 500, "Side");
  // The change set in Beta has the same category and name as the one in Alpha, and the tree shows
  // it as a Beta entry below Alpha's Fix.
  CChangeSet* betaFix = AddChangeSet(AddCategory(kBeta, 5, "Release"), 50, "Fix");
  // The activity adds a root project, so it has -1 in place of a parent id.
  Activity(betaFix, 60, kActivityAddProject, "$/Side", 500, -1);
  Open();
  Select(Entry({"Alpha", "Release", "Fix", "Beta"}));
  ASSERT_EQ(m_dialog->SelectedEntry()->GetKind(), kEntryDatabaseSubEntry);
  ASSERT_TRUE(m_dialog->ShowDifferences());
  TestGuiEnvironment().RunPending();
  EXPECT_EQ(Windows().title, "Project Comparison View for Change Set Database [Beta]");
  EXPECT_EQ(Windows().source, "Fix [Before Activity]");
  // One result means that Alpha's rename is left out when the Beta entry is selected. The title
  // names the database, but the captions still use the change set's name.
  EXPECT_EQ(Windows().engine.GetResultCount(), 1);
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
}

TEST_F(ChangeSetShowDifferencesTest, NothingToShowSaysTheDataIsNotAccessible) {
  CChangeSet* first = AddChangeSet(m_release, 10, "First version only");
  Activity(first, 20, kActivityCheckInFile, "$/Main/todo.txt", 301, kTodo);
  Open();
  Select(Entry({"Alpha", "Release", "First version only"}));
  TestGuiEnvironment().ExpectMessageBox("The data associated with this change set activity is not*", kIdOk);
  // The command still returns true although there is nothing to compare; the user learns of it
  // from the message, and the window is not run.
  ASSERT_TRUE(m_dialog->ShowDifferences());
  TestGuiEnvironment().RunPending();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(TestGuiEnvironment().ScriptedPrompts().Records().back().type, kMbIconError);
  EXPECT_EQ(Windows().runs, 0);
  // The controls must also come back on the path that ends in a message, or the dialog would stay
  // locked.
  EXPECT_TRUE(m_dialog->AreControlsEnabled());
}

TEST_F(ChangeSetShowDifferencesTest, ACheckedInFileComparesItsVersionsNotTheProject) {
  CChangeSet* fix = AddChangeSet(m_release, 10, "Fix");
  // Version 303 has predecessors, so the collector could make a result from it. A run count of 0
  // therefore shows that the project window is not used for a single checked-in file.
  Activity(fix, 20, kActivityCheckInFile, "$/Main/todo.txt", 303, kTodo);
  Open();
  CChangeSetDisplayControlEntry* fixEntry = Entry({"Alpha", "Release", "Fix"});
  Expand(*m_dialog->GetTree(), fixEntry);
  ASSERT_EQ(Children(fixEntry).size(), 1u);
  Select(Children(fixEntry).front());
  // The frame has no comparison launcher here: the versions' comparison
  // does not start, and nothing else is shown instead.
  TestGuiEnvironment().ExpectMessageBox("The data associated with this change set activity is not*", kIdOk);
  ASSERT_TRUE(m_dialog->ShowDifferences());
  TestGuiEnvironment().RunPending();
  EXPECT_EQ(Windows().runs, 0);
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
}

TEST_F(ChangeSetShowDifferencesTest, AssociatedChangeSetsAreIncludedAsTheUserAnswers) {
  CChangeSet* fix = AddChangeSet(m_release, 10, "Fix");
  Activity(fix, 20, kActivityRenameFile, "$/Main/todo.txt", kRename, kTodo);
  CChangeSet* other = AddChangeSet(AddCategory(kAlpha, 2, "Other"), 11, "Follow-up");
  // About a project the client has: its text needs no request.
  Activity(other, 30, kActivityAddProject, "$/Main", kMain, -1);
  // The association is in the map before the dialog opens, so a request made at any later point
  // gets it.
  Associate(fix, {11});
  Open();
  struct Case {
    int answer;
    bool shown;
    int32_t results;
  };
  // Yes gives the rename plus the project added by Follow-up, 2 results; No gives the rename
  // alone, 1; Cancel makes the command return false and opens nothing.
  for (const Case& c : {Case{kIdYes, true, 2}, Case{kIdNo, true, 1}, Case{kIdCancel, false, 0}}) {
    SCOPED_TRACE(c.answer);
    Select(Entry({"Alpha", "Release", "Fix"}));
    const int runs = Windows().runs;
    TestGuiEnvironment().ExpectMessageBox(
        "'Fix' contains associated change sets.\n\nDo you want to include the associated change set results?",
        c.answer);
    EXPECT_EQ(m_dialog->ShowDifferences(), c.shown);
    TestGuiEnvironment().RunPending();
    TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
    const CPromptRecord& asked = TestGuiEnvironment().ScriptedPrompts().Records().back();
    EXPECT_EQ(asked.type, kMbYesNoCancel | kMbIconQuestion);
    EXPECT_EQ(Windows().runs, runs + (c.shown ? 1 : 0));
    // After Cancel the engine still holds the result of the No run before it, so its count says
    // nothing about this case.
    if (c.shown) {
      EXPECT_EQ(Windows().engine.GetResultCount(), c.results);
    }
    // Each of the three answers has to leave the dialog usable, Cancel included.
    EXPECT_TRUE(m_dialog->AreControlsEnabled());
    EXPECT_TRUE(m_dialog->GetTree()->isEnabled());
  }
}

// The management pane runs the same command; its question names the
// change set by its name where the dialog gives the display text.
TEST_F(ChangeSetShowDifferencesTest, TheManagementPaneShowsDifferencesAndAsksByTheName) {
  // The pane's creation reloads the database's change sets.
  m_peer.Answer(ToWire(ETransactionType::kListChangeSetCategories),
                {ToWire(ETransactionType::kListChangeSetCategoriesReply), CategoryList(1, "Release", 0)});
  m_peer.Answer(ToWire(ETransactionType::kListChangeSets),
                {ToWire(ETransactionType::kListChangeSetsReply), CTestPayload().Byte(1).Byte(0).Int32(0).Bytes()});
  CTaskPanelControlContainer container;
  container.SetOwnerFrame(m_frame.get());
  container.resize(900, 560);
  container.show();
  std::unique_ptr<CTaskPanelControlBase> made =
      CreateChangeSetPane(CChangeSetManagementPanel::kPaneCommand, *m_frame, &container);
  ASSERT_NE(made, nullptr);
  auto* pane = static_cast<CChangeSetManagementPanel*>(made.get());
  // The unique_ptr gives up the pane to the container here; the raw pointer taken before stays in
  // use for the rest of the test.
  container.SetHostedPane(made.release());
  TestGuiEnvironment().RunPending();
  // The category is looked up in the pane after the reload rather than taken from m_release,
  // because the tree is searched below by comparing pointers.
  CChangeSetCategory* release = pane->FindCategoryById(1);
  ASSERT_NE(release, nullptr);
  CChangeSet* fix = AddChangeSet(release, 10, "Fix");
  // The display text is made different from the name so that the question, which uses the name,
  // and the captions, which use the display text, can be told apart.
  fix->displayText = "(10) Fix the build";
  Activity(fix, 20, kActivityRenameFile, "$/Main/todo.txt", kRename, kTodo);
  CChangeSet* other = AddChangeSet(AddCategory(kAlpha, 2, "Other"), 11, "Follow-up");
  Activity(other, 30, kActivityAddProject, "$/Main", kMain, -1);
  Associate(fix, {11});
  // The change sets were added after the pane had loaded its data, so the tree has to be refilled
  // to show them.
  ASSERT_TRUE(pane->GetTree().RefillTree());
  TestGuiEnvironment().RunPending();
  CChangeSetDisplayControlEntry* fixEntry = nullptr;
  // The entry is found by its category and change set objects, not by text, so the search does not
  // depend on how the pane words its entries.
  for (CCoreListElement* element = pane->GetTree().GetRootEntries().MoveFirst(); element != nullptr;
       element = element->GetNext()) {
    auto* root = static_cast<CChangeSetDisplayControlEntry*>(element->GetPayload());
    if (!root->WasExpanded()) Expand(pane->GetTree(), root);
    for (CChangeSetDisplayControlEntry* category : Children(root)) {
      if (category->GetCategory() != release) continue;
      if (!category->WasExpanded()) Expand(pane->GetTree(), category);
      for (CChangeSetDisplayControlEntry* set : Children(category)) {
        if (set->GetChangeSet() == fix) fixEntry = set;
      }
    }
  }
  ASSERT_NE(fixEntry, nullptr);
  EXPECT_TRUE(pane->GetTree().SelectEntry(fixEntry));
  TestGuiEnvironment().RunPending();
  pane->GetCommandTarget()->UpdateAll();
  ASSERT_TRUE(pane->GetCommandTarget()->Action(Dialog::kCommandShowDifferences)->isEnabled());
  TestGuiEnvironment().ExpectMessageBox(
      "'Fix' contains associated change sets.\n\nDo you want to include the associated change set results?", kIdNo);
  // The action itself is triggered, so the test covers the pane's command wiring and not just the
  // function behind it.
  pane->GetCommandTarget()->Action(Dialog::kCommandShowDifferences)->trigger();
  TestGuiEnvironment().RunPending();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(Windows().runs, 1);
  EXPECT_EQ(Windows().engine.GetResultCount(), 1);
  EXPECT_EQ(Windows().source, "(10) Fix the build [Before Activity]");
  EXPECT_TRUE(pane->SharedCommands().AreControlsEnabled());
  (void)SaveScreenshot(container, "show-differences-pane");
  // The pane is taken out of the container before the container goes out of scope.
  container.SetHostedPane(nullptr);
}

// Items of pop-up 4 in menu order; '1' enabled.
constexpr int kMenuOrder[] = {6041, 6033, 6034, 6039, 6061, 6058, 6040, 6038, 6036, 6037, 6035, 6177};

// Regression: the empty-space menu offered Edit, Delete and Manage
// Associations, and its items kept the states of the menu before.
TEST_F(ChangeSetShowDifferencesTest, EveryMenuItemFollowsTheEntryKindAndTheAccessLevel) {
  CChangeSet* fix = AddChangeSet(m_release, 10, "Fix");
  Activity(fix, 20, kActivityRenameFile, "$/Main/todo.txt", kRename, kTodo);
  // The inner call runs first and creates Parent, which then holds a subcategory, in contrast to
  // Release, which holds a change set.
  AddCategory(kAlpha, 3, "Child", AddCategory(kAlpha, 2, "Parent"));
  Open();
  CChangeSetDisplayControlEntry* fixEntry = Entry({"Alpha", "Release", "Fix"});
  ASSERT_NE(fixEntry, nullptr);
  Expand(*m_dialog->GetTree(), fixEntry);
  ASSERT_FALSE(Children(fixEntry).empty());
  CChangeSetDisplayControlEntry* activity = Children(fixEntry).front();
  struct Case {
    int32_t access;
    const char* what;
    CChangeSetDisplayControlEntry* entry;
    bool onEntry;
    // 6041 6033 6034 6039 6061 6058 6040 6038 6036 6037 6035 6177 (Find, 6039,
    // whenever an entry is selected)
    const char* enabled;
  };
  // The category rows show how to read the strings: Release, which holds change sets, has 6034 on
  // and 6033 off, while Parent, which holds subcategories, has them the other way round. For a
  // change set, level 1 turns off 6058, and levels 2 and 3 also turn off 6061 and 6040. The
  // empty-space rows are equal at levels 0 and 2.
  const Case cases[] = {
      {0, "database", Entry({"Alpha"}), true, "010100011110"},
      {0, "category with change sets", Entry({"Alpha", "Release"}), true, "001111011111"},
      {0, "category with subcategories", Entry({"Alpha", "Parent"}), true, "010111011111"},
      {0, "change set", fixEntry, true, "100111111111"},
      {0, "activity", activity, true, "100100011111"},
      {1, "database", Entry({"Alpha"}), true, "000100011110"},
      {1, "category", Entry({"Alpha", "Release"}), true, "000110011111"},
      {1, "change set", fixEntry, true, "100110111111"},
      {2, "category", Entry({"Alpha", "Release"}), true, "000100011111"},
      {2, "change set", fixEntry, true, "100100011111"},
      {3, "database", Entry({"Alpha"}), true, "000100011110"},
      {3, "change set", fixEntry, true, "100100011111"},
      {0, "empty space, a change set selected", fixEntry, false, "010100011000"},
      {2, "empty space, read only", fixEntry, false, "010100011000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "access " << c.access << ", " << c.what);
    // The level is set before selecting, so the command update inside Select already works with
    // it.
    Db(kAlpha)->SetAccessLevel(c.access);
    Select(c.entry);
    TestGuiEnvironment().ExpectMenu(0);
    // Null stands for a click on empty space. The change set stays selected in that case, which
    // shows that the menu follows the clicked place and not just the selection.
    m_dialog->ShowContextMenu(c.onEntry ? c.entry : nullptr, m_dialog->mapToGlobal(QPoint(60, 80)));
    TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
    std::string states;
    // The outer loop fixes the order of the digits, whatever order the menu reports. An item
    // absent from the menu adds no digit, so the string comes out too short and the comparison
    // fails.
    for (const int id : kMenuOrder) {
      for (const auto& [shown, enabled] : TestGuiEnvironment().ScriptedPrompts().LastMenuStates()) {
        if (shown == id) states += enabled ? '1' : '0';
      }
    }
    EXPECT_EQ(states, c.enabled);
  }
  Db(kAlpha)->SetAccessLevel(0);
}

}  // namespace
}  // namespace history_test
