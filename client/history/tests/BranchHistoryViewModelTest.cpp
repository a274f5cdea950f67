// The branch history window's model: root and focus, what is loaded, the
// events, the range and the layout, over records built in memory.
#include <gtest/gtest.h>

#include <functional>

#include "BranchHistoryViewFixture.h"
#include "foundation/CoreTime.h"
#include "support/ScopedTestClock.h"

namespace history_test {
namespace {

using Branch = CBranchHistoryEntityBranch;

// Root R (created at kStart) with branches A, B and C started an hour
// apart, A delivered into R at +5 h.
struct CFamily {
  // The pointers are borrowed: BuildFamily fills them with what AddProject returns, and the tests
  // use them to change records before Open and to look up entities after it.
  CProjectEntity* r;
  CProjectEntity* a;
  CProjectEntity* b;
  CProjectEntity* c;
};

class BranchHistoryModelTest : public BranchHistoryViewTest {
 protected:
  // Ids from first on, so that each case has a family of its own.
  CFamily BuildFamily(int64_t first = 100) {
    // The braces evaluate from left to right, so the projects are added in the order R, A, B, C
    // with ids first to first + 3. Other projects in a test need ids outside that span.
    CFamily f{AddProject(first, "R", kStart, kStart + 10 * kHour),
              AddProject(first + 1, "A", kStart + kHour, kStart + 6 * kHour),
              AddProject(first + 2, "B", kStart + 2 * kHour, kStart + 7 * kHour),
              AddProject(first + 3, "C", kStart + 3 * kHour, kStart + 8 * kHour)};
    // R's branch records are added in the order A, B, C. InconsistentRecordsEndWithFiniteEvents
    // relies on this when it takes the front record as A's.
    AddBranchRecord(f.r, f.a, kStart + kHour);
    AddBranchRecord(f.r, f.b, kStart + 2 * kHour, 2);
    AddBranchRecord(f.r, f.c, kStart + 3 * kHour, 0);
    // The merge starts at +5 h and ends a minute later, so its two times are distinct and a test
    // can tie something to the end alone.
    AddMerge(f.a, f.r, kStart + 5 * kHour, kStart + 5 * kHour + kMinute);
    return f;
  }
  // Every event index of every entity lies inside the events.
  void ExpectEventsInside() {
    const int32_t count = m_view->GetEventCount();
    // A branch can own up to three columns (start, line end, pending end) and a merge one. The
    // four projects and one merge of BuildFamily thus allow 3 * 4 + 1 = 13 events at most, fewer
    // when columns are shared.
    EXPECT_LE(count, static_cast<int32_t>(3 * m_view->GetBranches().size() + m_view->GetMerges().size()));
    for (const auto& branch : m_view->GetBranches()) {
      for (const int32_t index :
           {branch->GetEventIndex(), branch->GetLineEndEventIndex(), branch->GetPendingEndEventIndex()}) {
        EXPECT_LT(index, count);
        // -1 is allowed because it marks a moment that has no column of its own.
        EXPECT_GE(index, -1);
      }
    }
    for (const auto& merge : m_view->GetMerges()) EXPECT_LT(merge->GetEventIndex(), count);
  }
};

TEST_F(BranchHistoryModelTest, RootAndFocusFollowTheOpenedProject) {
  const CFamily f = BuildFamily();
  struct Case {
    const char* name;
    CProjectEntity* opened;
    CProjectEntity* root;
    CProjectEntity* focused;
    bool focusMode;
  };
  const Case cases[] = {
      {"a base with visible branches is the root", f.r, f.r, nullptr, false},
      {"a branch without branches: its base, the branch focused", f.b, f.r, f.b, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.opened);
    EXPECT_EQ(m_view->GetRootProject(), c.root);
    EXPECT_EQ(m_view->GetFocusedProject(), c.focused);
    EXPECT_EQ(m_view->IsFocusMode(), c.focusMode);
    // The expected start is R's in both cases, also when B was opened: the range begins with the
    // root and not with the opened project.
    EXPECT_EQ(m_view->GetRangeStart(), f.r->GetBranchStartTime());
    EXPECT_EQ(ToQString(m_view->BuildTitle()).toStdString(), "Branch History of R");
  }
  // The view still shows the last case here, B focused under R, so that case has to stay last for
  // this picture.
  Shot("focus-mode");
  // The only branch of its base: focus mode is cleared again.
  CProjectEntity* solo = AddProject(200, "Solo", kStart, kStart + kHour);
  CProjectEntity* child = AddProject(201, "Child", kStart + kMinute, kStart + kHour);
  AddBranchRecord(solo, child, kStart + kMinute);
  Open(child);
  EXPECT_EQ(m_view->GetRootProject(), solo);
  EXPECT_FALSE(m_view->IsFocusMode());
  // Neither a base nor a branch: an empty window, nothing loaded.
  CProjectEntity* lone = AddProject(300, "Lone", kStart, kStart + kHour);
  Open(lone);
  EXPECT_EQ(m_view->GetRootProject(), nullptr);
  EXPECT_TRUE(m_view->GetBranches().empty());
}

TEST_F(BranchHistoryModelTest, EventsShareColumnsAndSkipWhatIsNotShown) {
  struct Case {
    const char* name;
    // build runs before Open and changes the records the model is made from; check runs after it
    // and reads m_view. The number passed to both is an id that BuildFamily leaves free.
    std::function<void(const CFamily&, int64_t)> build;
    std::function<void(const CFamily&, int64_t)> check;
  };
  const Case cases[] = {
      {"two branches started in the same second share one column",
       [this](const CFamily& f, int64_t id) {
         // The twin's record starts at +1 h exactly like A's, so the two starts have to fall into
         // one event.
         CProjectEntity* twin = AddProject(id, "Twin", kStart + kHour, kStart + 6 * kHour);
         AddBranchRecord(f.r, twin, kStart + kHour);
       },
       [this](const CFamily& f, int64_t id) {
         // The project is looked up by id again because the pointer made in build is gone when
         // this lambda runs.
         EXPECT_EQ(EntityOf(f.a)->GetEventIndex(), EntityOf(Db(kAlpha)->FindProject(id))->GetEventIndex());
       }},
      {"a branch started with a merge shares the merge's column",
       [this](const CFamily& f, int64_t id) {
         // The record below starts at +5 h 1 min, the same moment at which BuildFamily ends the
         // merge of A into R, so a branch start and a merge meet in one column.
         CProjectEntity* late = AddProject(id, "Late", kStart + 5 * kHour, kStart + 6 * kHour);
         AddBranchRecord(f.r, late, kStart + 5 * kHour + kMinute);
       },
       [this](const CFamily&, int64_t id) {
         // A failed ASSERT leaves this lambda only, not the test. It guards front(), which must
         // not be called on an empty list; the loop below then goes on with the next case.
         ASSERT_EQ(m_view->GetMerges().size(), 1u);
         EXPECT_EQ(EntityOf(Db(kAlpha)->FindProject(id))->GetEventIndex(),
                   m_view->GetMerges().front()->GetEventIndex());
       }},
      {"a completed merge recorded in both projects is drawn once", [](const CFamily&, int64_t) {},
       [this](const CFamily& f, int64_t) {
         ASSERT_EQ(m_view->GetMerges().size(), 1u);
         EXPECT_EQ(m_view->GetMerges().front()->GetSourceProject(), f.a);
         EXPECT_EQ(m_view->GetMerges().front()->GetTargetProject(), f.r);
         EXPECT_EQ(m_view->GetMerges().front()->GetBaseSide(), EntityOf(f.r));
       }},
      {"an in-progress merge reported by both projects is drawn once per pair",
       [](const CFamily& f, int64_t) {
         // Both ends of the merge report it, through their status and through the merge marked in
         // progress by the last argument. Only one line may come of that.
         f.b->status = kProjectStatusMergeInProgress;
         f.r->status = kProjectStatusMergeInProgress;
         AddMerge(f.b, f.r, kStart + 9 * kHour, kStart + 9 * kHour, 1);
       },
       [this](const CFamily&, int64_t) {
         int inProgress = 0;
         // The merges in progress are counted instead of the whole list, because the completed
         // merge of A is in the list as well.
         for (const auto& merge : m_view->GetMerges()) inProgress += merge->IsInProgress() ? 1 : 0;
         EXPECT_EQ(inProgress, 1);
       }},
      {"a latest change after the window opened gets no column",
       [](const CFamily& f, int64_t) { f.c->totals->latestChangeTime = kOpened + kHour; },
       [this](const CFamily& f, int64_t) {
         const Branch* c = EntityOf(f.c);
         // C must still have its pending segment. Otherwise the -1 below would merely say that
         // there is nothing to end, not that the end lies after kOpened.
         ASSERT_TRUE(c->HasPendingSegment());
         EXPECT_EQ(c->GetPendingEndEventIndex(), -1);
         EXPECT_NE(c->GetEventIndex(), -1);
       }},
      {"hidden, missing and inactive projects are skipped",
       [this](const CFamily& f, int64_t id) {
         CProjectEntity* hidden = AddProject(id, "Hidden", kStart + kHour, kStart + kHour);
         AddBranchRecord(f.r, hidden, kStart + kHour);
         hidden->hidden = 1;
         // This record points to id + 1, an id no project was added under, so the loader meets a
         // branch it cannot resolve.
         auto missing = std::make_unique<CBranchDataEntity>();
         missing->otherProjectId = id + 1;
         EXPECT_TRUE(f.r->AddBranchRecord(std::move(missing)));
       },
       [this](const CFamily&, int64_t) { EXPECT_EQ(RowNames(), (std::vector<std::string>{"R", "A", "B", "C"})); }},
  };
  // The families of earlier cases stay in the database, so each case moves on by 100: the first
  // uses 1000 to 1003 plus 1050 and 1051, the second starts at 1100.
  int64_t first = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CFamily f = BuildFamily(first);
    c.build(f, first + 50);
    Open(f.r);
    c.check(f, first + 50);
    ExpectEventsInside();
    first += 100;
  }
}

TEST_F(BranchHistoryModelTest, AHiddenWorkspaceKeepsItsRowAndColumns) {
  const CFamily f = BuildFamily();
  CProjectEntity* workspace = AddProject(110, "Mine", kStart + 4 * kHour, kStart + 9 * kHour);
  AddBranchRecord(f.r, workspace, kStart + 4 * kHour, kProjectTypeWorkspace);
  Open(f.r);
  EXPECT_EQ(m_view->GetWorkspaceCount(), 1);
  // The values are read before the switch so that they can be compared after it. Hiding is a
  // matter of drawing: the workspace keeps its place, and the other lines do not jump when it is
  // toggled.
  const int32_t events = m_view->GetEventCount();
  const int row = EntityOf(workspace)->GetRowY();
  const int32_t column = EntityOf(workspace)->GetEventIndex();
  Shot("root-four-branches");
  m_view->ToggleWorkspaces();
  EXPECT_TRUE(IsDrawnHidden(*EntityOf(workspace)));
  EXPECT_EQ(m_view->GetEventCount(), events);
  EXPECT_EQ(EntityOf(workspace)->GetRowY(), row);
  EXPECT_EQ(EntityOf(workspace)->GetEventIndex(), column);
  EXPECT_EQ(ToQString(m_view->BuildTitle()).toStdString(), "Branch History of R (Workspaces Not Shown)");
  Shot("workspaces-hidden");
}

// Regression: inconsistent records made the event loop choose moments it
// never consumed, and cycles of branch records recursed for ever.
TEST_F(BranchHistoryModelTest, InconsistentRecordsEndWithFiniteEvents) {
  struct Case {
    const char* name;
    // build returns the project to open, which must also come out as the root.
    std::function<CProjectEntity*(int64_t)> build;
  };
  const Case cases[] = {
      {"a branch record whose start differs from its project's",
       [this](int64_t id) {
         const CFamily f = BuildFamily(id);
         // A now has three different starts: its project says +1 h, R's record +20 h, which is
         // later than anything else in the family, and A's own record +30 min.
         f.r->GetBranchRecords().front()->branchStartTime = kStart + 20 * kHour;
         f.a->FindOwnBranchRecord()->branchStartTime = kStart + 30 * kMinute;
         return f.r;
       }},
      {"a line end before the start",
       [this](int64_t id) {
         const CFamily f = BuildFamily(id);
         f.b->status = kProjectStatusCommittedFeature;
         // B starts at +2 h but its merge is over at +1 min, so a line that ends with the merge
         // would end before it begins.
         AddMerge(f.b, f.r, kStart + kMinute, kStart + kMinute);
         return f.r;
       }},
      {"merge times before the root's start",
       [this](int64_t id) {
         const CFamily f = BuildFamily(id);
         // Both merge times lie before kStart, where R and thus the display begin.
         AddMerge(f.c, f.r, kStart - 5 * kHour, kStart - 4 * kHour);
         return f.r;
       }},
      {"a merge record whose partner is missing",
       [this](int64_t id) {
         const CFamily f = BuildFamily(id);
         (void)AddMergeRecord(f.r, nullptr, 1, kStart + 2 * kHour, kStart + 2 * kHour);
         return f.r;
       }},
      {"two projects each recorded as the other's branch",
       [this](int64_t id) {
         CProjectEntity* x = AddProject(id, "X", kStart, kStart + kHour);
         CProjectEntity* y = AddProject(id + 1, "Y", kStart + kMinute, kStart + kHour);
         // The records are made by hand, one in each direction, so that X lists Y as a branch and
         // Y lists X. Following them without remembering visited projects would not end.
         for (auto [owner, other] : {std::pair{x, y}, std::pair{y, x}}) {
           owner->branchBase = 1;
           auto record = std::make_unique<CBranchDataEntity>();
           record->otherProjectId = other->GetEntityId();
           record->branchStartTime = kStart + kMinute;
           EXPECT_TRUE(owner->AddBranchRecord(std::move(record)));
         }
         return x;
       }},
  };
  int64_t first = 2000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CProjectEntity* root = c.build(first);
    Open(root);
    EXPECT_EQ(m_view->GetRootProject(), root);
    EXPECT_GT(m_view->GetEventCount(), 0);
    ExpectEventsInside();
    first += 100;
  }
  // This reads the view left by the loop, so the case with the cycle has to stay last in the
  // table.
  EXPECT_EQ(RowNames(), (std::vector<std::string>{"X", "Y"})) << "loading stops at the second visit";
}

TEST_F(BranchHistoryModelTest, ActivityInTheRangeIsCutToLocalMinutes) {
  const CFamily f = BuildFamily();
  Open(f.r);
  // Quiet and Inner get times 100 hours before kStart, far outside the tested hour, so that a case
  // has to bring the activity itself.
  CProjectEntity* quiet = AddProject(400, "Quiet", kStart - 100 * kHour, kStart - 100 * kHour);
  CProjectEntity* inner = AddProject(401, "Inner", kStart - 100 * kHour, kStart - 100 * kHour);
  // The time is cut to a whole local minute so that adding 59 * kMinute / 60, which is 59 seconds,
  // stays within the same minute.
  const QVFileTime minute = TruncateToLocalMinute(kStart + 50 * kHour);
  struct Case {
    const char* name;
    std::function<void()> set;
    bool active;
  };
  const Case cases[] = {
      {"nothing in the range", [] {}, false},
      {"created in it", [&] { quiet->creationTime = minute + 59 * kMinute / 60; }, true},
      {"changed in it", [&] { quiet->totals->latestChangeTime = minute; }, true},
      {"a merge started in it", [&] { (void)AddMergeRecord(quiet, inner, 0, minute, kStart - 90 * kHour); }, true},
      {"a merge ended in it", [&] { (void)AddMergeRecord(quiet, inner, 0, kStart - 90 * kHour, minute); }, true},
      {"a branch started in it", [&] { AddBranchRecord(quiet, inner, minute); }, true},
      {"a branch active in it", [&] {
         AddBranchRecord(quiet, inner, kStart - 90 * kHour);
         inner->totals->latestChangeTime = minute;
       }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the times are put back. Merge and branch records stay with Quiet from case to case, so
    // the case that expects no activity has to come first.
    quiet->creationTime = kStart - 100 * kHour;
    quiet->totals->latestChangeTime = kStart - 100 * kHour;
    inner->totals->latestChangeTime = kStart - 100 * kHour;
    // 10:00:59 of the range's last minute counts.
    m_view->SetRange(minute - kHour, minute, false, true);
    c.set();
    EXPECT_EQ(m_view->IsActiveInRange(quiet), c.active);
  }
  // The end of the range stands for its whole minute: 59 seconds after it is still inside, 60
  // seconds after it is outside.
  EXPECT_TRUE(m_view->IsTimeInRange(minute + 59 * kMinute / 60));
  EXPECT_FALSE(m_view->IsTimeInRange(minute + kMinute));
}

TEST_F(BranchHistoryModelTest, ARangeThatExcludesEverythingIsReset) {
  const CFamily f = BuildFamily();
  Open(f.r);
  // The range ends 40 hours before R was created. The last two arguments are the include-all and
  // the custom flag, which the rebuild is expected to swap.
  m_view->SetRange(kStart - 50 * kHour, kStart - 40 * kHour, false, true);
  // The reset range ends now.
  CScopedTestClock clock(kOpened);
  // The answer has to be scripted before Rebuild, since the box is shown in the middle of that
  // call.
  TestGuiEnvironment().ExpectMessageBox(
      "The current time range selection excludes all branch and merge activity for R.*", 1);
  ASSERT_TRUE(m_view->Rebuild(f.r));
  ASSERT_FALSE(TestGuiEnvironment().ScriptedPrompts().Records().empty());
  EXPECT_EQ(TestGuiEnvironment().ScriptedPrompts().Records().back().type, kMbIconInformation);
  EXPECT_TRUE(m_view->IsIncludeAllTimes());
  EXPECT_FALSE(m_view->IsCustomRange());
  EXPECT_EQ(m_view->GetRangeStart(), f.r->GetBranchStartTime());
  EXPECT_EQ(RowNames(), (std::vector<std::string>{"R", "A", "B", "C"}));
}

TEST_F(BranchHistoryModelTest, LayoutFitsTheDisplayRectangle) {
  const CFamily f = BuildFamily();
  Open(f.r);
  for (const QSize size : {QSize(800, 500), QSize(640, 420), QSize(1200, 700)}) {
    SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height());
    m_view->resize(size);
    ProcessPosted();
    const CPixelRect r = m_view->GetDisplayRect();
    EXPECT_EQ(m_view->GetXStart(), r.left + 30);
    EXPECT_EQ(m_view->GetXEnd(), r.right - 2 * r.left - 30);
    // n events divide the width into n + 1 gaps, so no column falls on either edge. With 9 events
    // between x = 30 and 770 the spacing is 74, the first column is at 104 and the last at 696.
    const double spacing = static_cast<double>(m_view->GetXEnd() - m_view->GetXStart()) / (m_view->GetEventCount() + 1);
    EXPECT_DOUBLE_EQ(m_view->GetSpacing(), spacing);
    EXPECT_EQ(m_view->GetAxisY(), r.bottom - 35);
    EXPECT_EQ(m_view->GetBaseRow(), r.bottom - 90);
    // Three is the number of rows above the root. For a rectangle from 0 to 500 the spacing is
    // (500 - 110) / 3 = 130, which puts R at 410, A at 280 and C at 20.
    EXPECT_EQ(m_view->GetRowSpacing(), (r.bottom - r.top - 110) / 3);
    // The first column is cut to a whole pixel before the others are added to it. With a start of
    // 30 and a spacing of 74.5 it is 104, and the next is 178; without this cut the next would be
    // 179.
    const int x0 = static_cast<int>(m_view->GetXStart() + spacing);
    for (int32_t i = 0; i < m_view->GetEventCount(); ++i) {
      EXPECT_EQ(m_view->ColumnOf(i), static_cast<int>(x0 + i * spacing));
    }
    // Indexes outside the events, on either side, give 0, so an entity whose index is -1 can be
    // asked for its column without a check.
    EXPECT_EQ(m_view->ColumnOf(-1), 0);
    EXPECT_EQ(m_view->ColumnOf(m_view->GetEventCount()), 0);
    // Rows by creation: R on the base row, C highest.
    EXPECT_EQ(EntityOf(f.r)->GetRowY(), m_view->GetBaseRow());
    EXPECT_EQ(EntityOf(f.a)->GetRowY(), m_view->GetBaseRow() - m_view->GetRowSpacing());
    EXPECT_EQ(EntityOf(f.c)->GetRowY(), m_view->GetTopRowY());
  }
  // One branch: the spacing divides by 1.
  CProjectEntity* solo = AddProject(200, "Solo", kStart, kStart + kHour);
  CProjectEntity* child = AddProject(201, "Child", kStart + kMinute, kStart + kHour);
  AddBranchRecord(solo, child, kStart + kMinute);
  Open(solo);
  const CPixelRect r = m_view->GetDisplayRect();
  EXPECT_EQ(m_view->GetRowSpacing(), r.bottom - r.top - 110);
}

}  // namespace
}  // namespace history_test
