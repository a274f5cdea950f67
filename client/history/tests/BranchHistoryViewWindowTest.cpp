// The branch history window: mouse, tool-tips, menu, commands, title,
// placement and pictures, over records built in memory.
#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>

#include "BranchHistoryViewFixture.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/history/BranchHistorySetTimeRangeDialog.h"
#include "foundation/CoreTime.h"
#include "gui/ThemePictures.h"
#include "gui/TooltipWindow.h"
#include "platform/gui/ResourceImages.h"

namespace history_test {
namespace {

using View = CBranchHistoryView;

// A missing tool-tip gives an empty list, so the comparison in the test fails with a readable
// difference instead of a crash.
std::vector<std::string> Lines(const CTooltipWindow* tip) {
  std::vector<std::string> lines;
  if (tip == nullptr) return lines;
  for (const QString& line : tip->Lines()) lines.push_back(line.toStdString());
  return lines;
}

// Expected times go through the formatter instead of being written out, so the tests need not
// spell out any date format.
std::string Time(QVFileTime time) { return FormatFileTimeText(time, true, false).GetBuffer(); }

// A test calls Build first, then Open with one of the projects, and only then the helpers that go
// through m_view. Entities found in the view belong to it and have to be looked up again after a
// rebuild; the project pointers stay.
class BranchHistoryWindowTest : public BranchHistoryViewTest {
 protected:
  // Root R with branches A (delivered into R with a description), B, and
  // workspace W delivering into R from a workspace the data layer lacks.
  void Build() {
    m_r = AddProject(100, "R", kStart, kStart + 10 * kHour);
    m_a = AddProject(101, "A", kStart + kHour, kStart + 6 * kHour);
    m_b = AddProject(102, "B", kStart + 2 * kHour, kStart + 7 * kHour);
    // W's latest change equals its creation, unlike A and B, which were changed hours after they
    // started.
    m_w = AddProject(103, "W", kStart + 3 * kHour, kStart + 3 * kHour);
    AddBranchRecord(m_r, m_a, kStart + kHour);
    AddBranchRecord(m_r, m_b, kStart + 2 * kHour, 2);
    AddBranchRecord(m_r, m_w, kStart + 3 * kHour, kProjectTypeWorkspace);
    // The description holds an empty line between a and b, which the tool-tip test expects to find
    // again as a line of its own.
    AddMerge(m_a, m_r, kStart + 5 * kHour, kStart + 5 * kHour + kMinute, 0, "a\r\n\r\nb");
    // A delivery from a workspace that is gone.
    CMergeDataEntity* gone = AddMergeRecord(m_r, nullptr, 1, kStart + 4 * kHour, kStart + 4 * kHour);
    // The record was made without a partner, so the id is set by hand. It matches the branch
    // record below, whose branchKind is what tells that the vanished partner was a workspace.
    gone->partnerProjectId = 4242;
    auto workspaceRecord = std::make_unique<CBranchDataEntity>();
    workspaceRecord->otherProjectId = 4242;
    workspaceRecord->branchKind = kProjectTypeWorkspace;
    EXPECT_TRUE(m_r->AddBranchRecord(std::move(workspaceRecord)));
    m_labelA = AddLabel(m_a, 500, "A branched", kStart + kHour);
    // This ties label 500 to A's own branch record. ShowChanges uses it as the earlier side when A
    // has no newer merge label.
    m_a->FindOwnBranchRecord()->firstFurtherId = 500;
  }
  // Returns the first merge of that kind in the view's order, or null. The view keeps ownership.
  CBranchHistoryEntityMerge* MergeOfKind(EBranchHistoryEntityKind kind) const {
    for (const auto& merge : m_view->GetMerges()) {
      if (merge->GetKind() == kind) return merge.get();
    }
    return nullptr;
  }
  // The event and the test cursor are both moved, so that code reading the event and code asking
  // for the global cursor position see the same place.
  void Move(const QPoint& point) {
    SendMouseMove(*m_view, point);
    TestGuiEnvironment().TestCursor().MoveTo(m_view->mapToGlobal(point));
  }
  // Time moves by the test environment and not by waiting. Messages posted by timers that came due
  // are handled before the caller checks anything.
  void Rest(uint64_t ms) {
    TestGuiEnvironment().Advance(ms);
    ProcessPosted();
  }
  // Everything is released first, so at most one entity is fixed afterwards. Null leaves none,
  // which is how the tests express an empty selection.
  void Fix(CBranchHistoryEntityBase* entity) {
    for (const auto& branch : m_view->GetBranches()) branch->SetFixed(false);
    for (const auto& merge : m_view->GetMerges()) merge->SetFixed(false);
    if (entity != nullptr) entity->SetFixed(true);
  }
  CClientInterfaceOptions& Options() { return *m_frame->GetClientOptions(); }

  CProjectEntity* m_r = nullptr;
  CProjectEntity* m_a = nullptr;
  CProjectEntity* m_b = nullptr;
  CProjectEntity* m_w = nullptr;
  CLabelEntity* m_labelA = nullptr;
};

TEST_F(BranchHistoryWindowTest, MouseSelectsFixesAndOpensProperties) {
  Build();
  Open(m_r);
  Shot("root-three-branches-and-merges");
  CBranchHistoryEntityBranch* a = EntityOf(m_a);
  CBranchHistoryEntityBranch* b = EntityOf(m_b);
  Move(OnLine(a));
  EXPECT_TRUE(a->IsSelected());
  Move(OnLine(b));
  // Selection by hovering moves with the pointer and leaves A as soon as B is reached; the click
  // below is what makes it last.
  EXPECT_FALSE(a->IsSelected());
  EXPECT_TRUE(b->IsSelected());
  QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, OnLine(b));
  EXPECT_TRUE(b->IsFixed());
  EXPECT_EQ(m_view->GetSelectedEntity(), b);
  Shot("branch-fixed");
  // A double click opens the entity's properties; on a tick the merge's.
  TestGuiEnvironment().ExpectDialog("CBranchHistoryBranchDialog", [](QDialog& dialog) { dialog.done(1); });
  // B is still fixed from the click before, and the double click goes to A, so the properties
  // follow the pointer and not the fixed entity.
  QTest::mouseDClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, OnLine(a));
  CBranchHistoryEntityMerge* merge = MergeOfKind(EBranchHistoryEntityKind::kMerge);
  ASSERT_NE(merge, nullptr);
  CBranchHistoryTimelineEvent tick;
  // The merge is hit through its column on the time axis instead of its line, which checks that a
  // tick leads to the entity behind it.
  const int x = m_view->ColumnOf(merge->GetEventIndex());
  TestGuiEnvironment().ExpectDialog("CBranchHistoryMergeDialog", [](QDialog& dialog) { dialog.done(1); });
  QTest::mouseDClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(x, m_view->GetAxisY()));
  EXPECT_EQ(m_view->GetSelectedEntity(), nullptr) << "every entity is let go after the properties";
}

TEST_F(BranchHistoryWindowTest, TooltipsFollowTheRestingPointer) {
  Build();
  Open(m_r);
  CBranchHistoryEntityBranch* a = EntityOf(m_a);
  Move(OnLine(a));
  // The delay is 2000 ms: nothing may show after 1999, and the next millisecond completes it.
  Rest(1999);
  EXPECT_FALSE(m_view->IsTooltipShown()) << "1999 ms is not yet enough";
  Rest(1);
  // Another 500 ms pass before the tool-tip is asked for. The test does not pin down at which
  // point within them it appears.
  Rest(500);
  ASSERT_TRUE(m_view->IsTooltipShown());
  EXPECT_EQ(Lines(m_view->GetTooltip()),
            (std::vector<std::string>{"Branch: A", "Created: " + Time(kStart + kHour), "Created By: Bob Jones"}));
  Shot("tooltip-branch");
  (void)SaveScreenshot(*m_view->GetTooltip(), QStringLiteral("tooltip-branch-window"));
  // Another entity starts the delay again.
  CBranchHistoryEntityMerge* merge = MergeOfKind(EBranchHistoryEntityKind::kMerge);
  Move(OnMerge(merge));
  EXPECT_FALSE(m_view->IsTooltipShown());
  // The time spent on A does not count for the merge, so the full delay has to pass again.
  Rest(2000);
  Rest(500);
  ASSERT_TRUE(m_view->IsTooltipShown());
  EXPECT_EQ(Lines(m_view->GetTooltip()),
            (std::vector<std::string>{"Merge Type: Delivery To Base", "Completed: " + Time(kStart + 5 * kHour + kMinute),
                                      "Owner: Bob Jones", "", "Description:", "", "a", "", "b"}));
  Shot("tooltip-merge");
  (void)SaveScreenshot(*m_view->GetTooltip(), QStringLiteral("tooltip-merge-window"));
  CBranchHistoryEntityMerge* delivery = MergeOfKind(EBranchHistoryEntityKind::kWorkspaceInMerge);
  ASSERT_NE(delivery, nullptr);
  // The lines are taken from the view directly, without moving the pointer. This is the delivery
  // from project 4242, recognised as a workspace's although the project itself cannot be found.
  EXPECT_EQ(m_view->TooltipLines(delivery).front(), CCoreString("Merge Type: Workspace Delivery To Base"));
  // Off every entity the tool-tip goes.
  Move(QPoint(5, m_view->GetDisplayRect().top + 5));
  EXPECT_FALSE(m_view->IsTooltipShown());
  // The tool-tip window is kept when it hides, so both the view's own state and the window's are
  // checked.
  EXPECT_FALSE(m_view->GetTooltip()->IsShown());
}

TEST_F(BranchHistoryWindowTest, WithTooltipsOffSelectionAndTheMarkerStillWork) {
  Build();
  Open(m_r);
  ASSERT_TRUE(Enabled(View::kCommandDisplayTooltips));
  EXPECT_TRUE(m_view->GetCommandTarget()->Action(View::kCommandDisplayTooltips)->isChecked());
  m_view->GetCommandTarget()->Post(View::kCommandDisplayTooltips);
  ProcessPosted();
  // The variable starts as true, so the false expected below can only have come from the stored
  // option.
  bool show = true;
  ASSERT_TRUE(Options().GetBranchHistoryTooltips(show));
  EXPECT_FALSE(show);
  CBranchHistoryEntityBranch* a = EntityOf(m_a);
  Move(OnLine(a));
  // 2500 ms is the total after which TooltipsFollowTheRestingPointer expects a tool-tip, so its
  // absence here comes from the option and not from too short a wait.
  Rest(2500);
  EXPECT_FALSE(m_view->IsTooltipShown());
  EXPECT_TRUE(a->IsSelected());
  // On the axis the marker takes the index of the column under the pointer, here the one in which
  // A starts.
  const int x = m_view->ColumnOf(a->GetEventIndex());
  Move(QPoint(x, m_view->GetAxisY()));
  EXPECT_EQ(m_view->GetTimeline().GetMarkerIndex(), a->GetEventIndex());
  Shot("axis-marker");
}

// Regression: the option was switched off for the length of every modal
// step, and a close or crash meanwhile left it off.
TEST_F(BranchHistoryWindowTest, APropertyDialogLeavesTheOptionAlone) {
  Build();
  Open(m_r);
  bool seen = false;
  TestGuiEnvironment().ExpectDialog("CBranchHistoryBranchDialog", [&](QDialog& dialog) {
    bool show = true;
    seen = true;
    // The getter's result tells whether the option was ever stored. False inside the dialog means
    // that opening it wrote nothing, not even for a moment.
    EXPECT_FALSE(Options().GetBranchHistoryTooltips(show)) << "never written";
    dialog.done(1);
  });
  m_view->ShowProperties(EntityOf(m_a));
  // Without this flag the test could pass although the dialog, and with it the check inside, never
  // ran.
  EXPECT_TRUE(seen);
  // With nothing stored the tool-tips count as on.
  EXPECT_TRUE(m_view->AreTooltipsOn());
}

TEST_F(BranchHistoryWindowTest, TheMenuFollowsTheEntityUnderThePointer) {
  Build();
  Open(m_r);
  // The same list is expected for empty space and for a branch: entries are disabled where they do
  // not apply, not left out, so their order and texts stay the same.
  const CScriptedPrompts::MenuItems items = {
      {View::kCommandFocusOnBranch, "&Focus on Branch"}, {View::kCommandFocusOnParent, "Focus on P&arent"},
      {View::kCommandToggleMerges, "Toggle &Merge Display"}, {View::kCommandToggleNames, "Toggle &Branch Name Display"},
      {View::kCommandToggleWorkspaces, "Toggle &Workspace Display"},
      {View::kCommandSetTimeRange, "Set Display &Time Range..."}, {View::kCommandStartMerge, "&Start Merge..."},
      {View::kCommandResumeMerge, "&Resume Merge..."}, {View::kCommandCompleteMerge, "&Complete Merge..."},
      {View::kCommandShowChanges, "Show C&hanges..."}, {View::kCommandGotoProjectView, "&Goto Project View..."},
      {View::kCommandDisplayTooltips, "&Display Tooltips"}, {View::kCommandProperties, "Properties..."}};
  // On empty space Properties is disabled: choosing it opens nothing.
  TestGuiEnvironment().ExpectMenu(View::kCommandProperties, items);
  QTest::mousePress(m_view.get(), Qt::RightButton, Qt::NoModifier, QPoint(5, m_view->GetDisplayRect().top + 5));
  ProcessPosted();
  // On a branch it opens the branch's.
  TestGuiEnvironment().ExpectMenu(View::kCommandProperties, items);
  // Menu and dialog are both scripted before the press, because the press leads to the menu and
  // the chosen command to the dialog.
  TestGuiEnvironment().ExpectDialog("CBranchHistoryBranchDialog", [](QDialog& dialog) { dialog.done(1); });
  QTest::mousePress(m_view.get(), Qt::RightButton, Qt::NoModifier, OnLine(EntityOf(m_b)));
  ProcessPosted();
  QTest::mouseRelease(m_view.get(), Qt::RightButton, Qt::NoModifier, OnLine(EntityOf(m_b)));
}

TEST_F(BranchHistoryWindowTest, EachCommandFollowsItsRule) {
  Build();
  // The status and the record are set before Open, so that the model is built with A's merge in
  // progress.
  m_a->status = kProjectStatusMergeInProgress;
  (void)AddMergeRecord(m_a, m_r, 0, kStart + 9 * kHour, kStart + 9 * kHour, 1);
  Open(m_r);
  CBranchHistoryEntityBranch* a = EntityOf(m_a);
  CBranchHistoryEntityBranch* b = EntityOf(m_b);
  CBranchHistoryEntityMerge* merge = MergeOfKind(EBranchHistoryEntityKind::kMerge);
  struct Case {
    const char* name;
    CBranchHistoryEntityBase* selected;
    std::vector<int> enabled;
  };
  const std::vector<int> always = {View::kCommandToggleMerges, View::kCommandToggleNames,
                                   View::kCommandToggleWorkspaces, View::kCommandSetTimeRange,
                                   View::kCommandDisplayTooltips};
  // The list is taken by value, so the commands that need no selection can be appended to it
  // without touching the caller's.
  const auto with = [&](std::vector<int> ids) {
    ids.insert(ids.end(), always.begin(), always.end());
    return ids;
  };
  // Resume and Complete appear for A alone, the project with a merge in progress. R has no base,
  // so neither Focus on Parent nor the merge commands are expected for it.
  const Case cases[] = {
      {"nothing selected", nullptr, with({})},
      {"a branch with changes to merge and a merge of its own in progress", a,
       with({View::kCommandFocusOnBranch, View::kCommandCompleteMerge, View::kCommandResumeMerge,
             View::kCommandShowChanges, View::kCommandGotoProjectView, View::kCommandProperties,
             View::kCommandStartMerge})},
      {"a feature branch", b,
       with({View::kCommandFocusOnBranch, View::kCommandShowChanges, View::kCommandGotoProjectView,
             View::kCommandProperties, View::kCommandStartMerge})},
      {"the root", EntityOf(m_r), with({View::kCommandGotoProjectView, View::kCommandProperties})},
      {"a completed merge", merge, with({View::kCommandShowChanges, View::kCommandProperties})},
  };
  const std::vector<int> all = {View::kCommandFocusOnParent, View::kCommandFocusOnBranch, View::kCommandToggleMerges,
                                View::kCommandToggleNames, View::kCommandToggleWorkspaces, View::kCommandSetTimeRange,
                                View::kCommandStartMerge, View::kCommandResumeMerge, View::kCommandCompleteMerge,
                                View::kCommandShowChanges, View::kCommandGotoProjectView, View::kCommandProperties,
                                View::kCommandDisplayTooltips};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fix(c.selected);
    // All 13 commands are asked in each case, so one that is enabled by mistake fails just like
    // one that is missing.
    for (const int id : all) {
      const bool expected = std::find(c.enabled.begin(), c.enabled.end(), id) != c.enabled.end();
      EXPECT_EQ(Enabled(id), expected) << "command " << id;
    }
  }
  // Every handler asks its rule again: a merge command on a merge does nothing.
  Fix(merge);
  // Post sends the command without going through the menu, so its disabled entry does not help
  // here and the handler itself has to refuse.
  m_view->GetCommandTarget()->Post(View::kCommandStartMerge);
  m_view->GetCommandTarget()->Post(View::kCommandFocusOnBranch);
  ProcessPosted();
  EXPECT_TRUE(m_owner.selected.empty());
  EXPECT_EQ(m_view->GetRootProject(), m_r);
}

TEST_F(BranchHistoryWindowTest, FocusOnBranchAndParentRebuild) {
  Build();
  CProjectEntity* sub = AddProject(110, "Sub", kStart + 6 * kHour, kStart + 8 * kHour);
  // Sub hangs below B and not below R, which gives B a branch of its own and makes it fit to be a
  // root later.
  AddBranchRecord(m_b, sub, kStart + 6 * kHour);
  Open(m_r);
  // Merges are hidden before the first rebuild so that the check after it can show that the switch
  // survives.
  m_view->ToggleMerges();
  // The root keeps its place while its branch has two or more children.
  Fix(EntityOf(m_b));
  ASSERT_TRUE(m_view->FocusOnBranch());
  // The rebuild is left pending by FocusOnBranch. Root, focus and entities may be read only after
  // it has run.
  TestGuiEnvironment().RunPending();
  EXPECT_EQ(m_view->GetRootProject(), m_r);
  EXPECT_EQ(m_view->GetFocusedProject(), m_b);
  EXPECT_TRUE(m_view->IsFocusMode());
  EXPECT_TRUE(m_view->AreMergesHidden()) << "the switches are applied again";
  // A is still found in the model while B is focused; it is merely not visible.
  EXPECT_FALSE(EntityOf(m_a)->IsVisible());
  EXPECT_TRUE(EntityOf(sub)->IsVisible());
  Shot("focus-on-branch");
  // Again on the focused branch: it becomes the root.
  Fix(EntityOf(m_b));
  ASSERT_TRUE(m_view->FocusOnBranch());
  TestGuiEnvironment().RunPending();
  EXPECT_EQ(m_view->GetRootProject(), m_b);
  EXPECT_EQ(m_view->GetFocusedProject(), nullptr);
  ASSERT_TRUE(Enabled(View::kCommandFocusOnParent));
  // Going to the parent shows R with its whole family again, without B staying focused.
  ASSERT_TRUE(m_view->FocusOnParent());
  TestGuiEnvironment().RunPending();
  EXPECT_EQ(m_view->GetRootProject(), m_r);
  EXPECT_FALSE(m_view->IsFocusMode());
  // Sub follows its base B although it started at +6 h and W at +3 h: a branch's own branches are
  // listed before its next sibling.
  EXPECT_EQ(RowNames(), (std::vector<std::string>{"R", "A", "B", "Sub", "W"}));
}

TEST_F(BranchHistoryWindowTest, DisplaySwitchesAndTitle) {
  Build();
  m_w->status = kProjectStatusMergeInProgress;
  Open(m_r);
  m_view->ToggleMerges();
  for (const auto& merge : m_view->GetMerges()) EXPECT_TRUE(IsDrawnHidden(*merge));
  Shot("merges-hidden");
  m_view->ToggleNames();
  Shot("names-hidden");
  m_view->ToggleWorkspaces();
  Shot("all-switches-off");
  // Both ends are cut to whole minutes before they serve as the range and as the expected title
  // text.
  const QVFileTime start = TruncateToLocalMinute(kStart);
  const QVFileTime end = TruncateToLocalMinute(kStart + 9 * kHour);
  struct Case {
    bool includeAll;
    std::string title;
  };
  const std::string wrapped =
      "Branch History of R (Merges Not Shown) (Branch Names Not Shown) (Workspaces Not Shown)";
  // The range is added behind the notes on hidden parts, and only when not all times are included.
  const Case cases[] = {{true, wrapped}, {false, wrapped + " [" + Time(start) + " to " + Time(end) + "]"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    m_view->SetRange(start, end, c.includeAll, !c.includeAll);
    // The test refreshes the title itself after setting the range directly, without a rebuild.
    m_view->UpdateTitle();
    EXPECT_EQ(m_view->windowTitle().toStdString(), c.title);
  }
  Shot("range-title");
  // A second toggle undoes the first. With all times included again, the title is back to its
  // plain form.
  m_view->ToggleMerges();
  m_view->ToggleNames();
  m_view->ToggleWorkspaces();
  m_view->SetRange(start, end, true, false);
  m_view->UpdateTitle();
  EXPECT_EQ(m_view->windowTitle().toStdString(), "Branch History of R");
}

TEST_F(BranchHistoryWindowTest, SetTimeRangeRebuildsOnOk) {
  Build();
  Open(m_r);
  // This is read before the dialog, while the window still covers all times; the rebuild replaces
  // the events.
  const QVFileTime first = m_view->GetFirstEventTime();
  TestGuiEnvironment().ExpectDialog("CBranchHistorySetTimeRangeDialog", [&](QDialog& dialog) {
    auto& range = static_cast<CBranchHistorySetTimeRangeDialog&>(dialog);
    range.SetIncludeAllTimes(false);
    // The range runs from +1.5 h to +2.5 h. B starts at +2 h and is inside, while A at +1 h and W
    // at +3 h lie on either side of it. R is kept as the root although it began earlier.
    range.SetStartTime(kStart + 90 * kMinute);
    range.SetEndTime(kStart + 150 * kMinute);
    dialog.done(1);
  });
  ASSERT_TRUE(m_view->SetTimeRange());
  TestGuiEnvironment().RunPending();
  EXPECT_EQ(first, kStart);
  EXPECT_TRUE(m_view->IsCustomRange());
  EXPECT_FALSE(m_view->IsIncludeAllTimes());
  EXPECT_EQ(m_view->GetRangeStart(), kStart + 90 * kMinute);
  // B starts inside, A was created before and only merges later.
  EXPECT_EQ(RowNames(), (std::vector<std::string>{"R", "B"}));
  Shot("time-range");
}

TEST_F(BranchHistoryWindowTest, ShowChangesComparesLabels) {
  Build();
  Open(m_r);
  // A reference to the list the test's comparison service fills, so each later call shows up here
  // without asking again.
  auto& runs = m_factory.comparisons.runs;
  // A branch: its branch label against now.
  Fix(EntityOf(m_a));
  ASSERT_TRUE(m_view->ShowChanges());
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs.back().project, m_a);
  EXPECT_EQ(runs.back().timeA, kStart + kHour);
  // A newer label of its latest completed merge replaces it.
  CMergeDataEntity* own = m_a->GetMergeRecords().front().get();
  // Label 501 at +5 h is newer than the branch label 500 at +1 h, so the comparison should start
  // from it. No rebuild is needed in between: the changed record counts at the next call.
  AddLabel(m_a, 501, "A merged", kStart + 5 * kHour);
  own->labelId = 501;
  ASSERT_TRUE(m_view->ShowChanges());
  EXPECT_EQ(runs.back().timeA, kStart + 5 * kHour);
  // A merge: the target's start label against its target label.
  CMergeDataEntity* target = m_r->GetMergeRecords().front().get();
  AddLabel(m_r, 600, "R before", kStart + 4 * kHour);
  AddLabel(m_r, 601, "R after", kStart + 5 * kHour + kMinute);
  // The two labels frame the merge on R's side: 600 at +4 h is the state before it, 601 at +5 h 1
  // min the state after it.
  target->secondTargetLabelId = 600;
  target->labelId = 601;
  Fix(MergeOfKind(EBranchHistoryEntityKind::kMerge));
  ASSERT_TRUE(m_view->ShowChanges());
  EXPECT_EQ(runs.back().project, m_r);
  EXPECT_EQ(runs.back().timeA, kStart + 4 * kHour);
  EXPECT_EQ(runs.back().timeB, kStart + 5 * kHour + kMinute);
  // Without a label nothing happens.
  target->secondTargetLabelId = -1;
  EXPECT_FALSE(m_view->ShowChanges());
  EXPECT_EQ(runs.size(), 3u);
}

TEST_F(BranchHistoryWindowTest, MergeCommandsAskAndHandOver) {
  Build();
  m_a->status = kProjectStatusMergeInProgress;
  (void)AddMergeRecord(m_a, m_r, 0, kStart + 9 * kHour, kStart + 9 * kHour, 1);
  // command is what the window receives, handed is the different id it passes on to the project
  // view once the user agrees.
  struct Case {
    int command;
    int handed;
    const char* question;
    CProjectEntity* project;
  };
  // Start is tried on B, which has no merge in progress; Complete and Resume need one and are
  // tried on A.
  const Case cases[] = {
      {View::kCommandStartMerge, View::kProjectStartMerge, "*closed to perform the start merge*", m_b},
      {View::kCommandCompleteMerge, View::kProjectCompleteMerge, "*closed to perform the complete merge*", m_a},
      {View::kCommandResumeMerge, View::kProjectResumeMerge, "*closed to perform the resume merge*", m_a},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question);
    // No keeps the window open; the browser refusing asks nothing.
    Open(m_r);
    Fix(EntityOf(c.project));
    TestGuiEnvironment().ExpectMessageBox(c.question, kIdNo);
    m_view->GetCommandTarget()->Post(c.command);
    ProcessPosted();
    EXPECT_TRUE(m_view->isVisible());
    // No message box is scripted for this second attempt: the browser is asked to select the
    // project before the user is asked anything, and its refusal ends the command.
    m_owner.allowSelection = false;
    m_view->GetCommandTarget()->Post(c.command);
    ProcessPosted();
    m_owner.allowSelection = true;
    // Neither the No nor the refusal may have handed a command on.
    EXPECT_TRUE(m_owner.posted.empty());
    // Yes: handed to the project view, the window closes.
    TestGuiEnvironment().ExpectMessageBox(c.question, kIdYes);
    m_view->GetCommandTarget()->Post(c.command);
    ProcessPosted();
    EXPECT_EQ(m_owner.posted, std::vector<int>{c.handed});
    EXPECT_EQ(m_owner.selected.back(), c.project);
    EXPECT_FALSE(m_view->isVisible());
    // The list is emptied so that the next case can compare it as a whole with its single command.
    m_owner.posted.clear();
  }
}

TEST_F(BranchHistoryWindowTest, GotoProjectViewSelectsAndCloses) {
  Build();
  Open(m_r);
  Fix(EntityOf(m_b));
  m_owner.allowSelection = false;
  // A refused selection must leave the window open, or the user would lose it without reaching the
  // project.
  EXPECT_FALSE(m_view->GotoProjectView());
  EXPECT_TRUE(m_view->isVisible());
  m_owner.allowSelection = true;
  ASSERT_TRUE(m_view->GotoProjectView());
  ProcessPosted();
  EXPECT_EQ(m_owner.selected.back(), m_b);
  EXPECT_FALSE(m_view->isVisible());
}

TEST_F(BranchHistoryWindowTest, PlacementHelpAndPictures) {
  Build();
  Open(m_r);
  // The size is changed by hand so that the values found after closing must come from this window.
  m_view->setGeometry(40, 50, 700, 450);
  ProcessPosted();
  (void)m_view->close();
  ProcessPosted();
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  ASSERT_TRUE(m_frame->GetClientWindowPosition(static_cast<int32_t>(EClientWindow::kBranchHistoryView), left, top,
                                               width, height));
  EXPECT_EQ(width, 700);
  EXPECT_EQ(height, 450);
  // A second window is set up step by step over the same frame, which carries the stored
  // placement. The frame has to be set before OnInitDialog, where the size is expected to be
  // restored.
  m_view = std::make_unique<CBranchHistoryView>(&m_owner, m_r);
  m_view->SetOwnerFrame(m_frame.get());
  ASSERT_TRUE(m_view->OnInitDialog());
  EXPECT_EQ(m_view->width(), 700);
  EXPECT_EQ(m_view->height(), 450);
  TestGuiEnvironment().RunPending();
  m_view->GetCommandTarget()->Post(kHelpCommandId);
  ProcessPosted();
  EXPECT_EQ(m_historyFrame->helpTopics, std::vector<int32_t>{1053});
  // Every cell of the toolbar's three strips is drawn at 20 px.
  for (const CThemePicture& picture : BranchHistoryToolBarPictureTable()) {
    SCOPED_TRACE(picture.number);
    const QImage strip = CResourceImages::Bitmap(picture.number);
    // Thirteen cells of 20 px make 260 px. The width is asserted first because the loop below cuts
    // its cells from it, the last one starting at 240.
    ASSERT_EQ(strip.width(), 20 * 13);
    for (int cell = 0; cell < 13; ++cell) {
      EXPECT_FALSE(CThemePictures::IsBlank(strip, QRect(cell * 20, 0, 20, 20))) << "cell " << cell;
    }
  }
}

TEST_F(BranchHistoryWindowTest, TheBrowsersCommandOpensTheSelectedProject) {
  Build();
  CBranchHistoryCommand command;
  // Build has filled the data but no window is opened, so the command finds no project view to
  // take a selection from and returns 0.
  EXPECT_EQ(command.Run(*m_frame), 0) << "without a project view nothing opens";
}

}  // namespace
}  // namespace history_test
