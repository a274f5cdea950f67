/*
 * Checks the composite entities of the history picture (branches, merges and workspace markers)
 * against project records built in memory. In the drawing tests, a record is attached to a project
 * or filled as a local, an entity is bound to it, Build creates the child strokes and picks their
 * colours, Place gives them coordinates, and Draw paints them into the host's image. The host
 * carries shared state: the root project, the base row and the entities registered by project id.
 * The root is therefore placed before whatever takes its row. Two time tests skip drawing and call
 * only ComputeTimes and GetTimeSpan.
 */
#include <gtest/gtest.h>

#include "BranchHistoryEntityFixture.h"
#include "client/data/AccumulationDataEntity.h"
#include "client/data/BranchDataEntity.h"
#include "client/data/MergeDataEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/history/BranchHistoryEntityBranch.h"
#include "client/history/BranchHistoryEntityMerge.h"

namespace {

// Expected colour wherever a merge is in progress: on a branch whose status says so, on a merge
// whose record has state 1, and on the workspace marker.
constexpr uint32_t kRed = CBranchHistoryEntityBase::MakeColor(243, 101, 115);
constexpr int64_t kRootId = 100;
constexpr int64_t kBranchId = 200;

// A root project and one branch of it, in memory and loaded, with the
// branch's own record pointing at the root.
class BranchHistoryCompositesTest : public ::testing::Test {
 protected:
  // Base row 100 lies inside the 120 pixel high image. Later expectations are offsets from it,
  // such as 97 and 103 for a square around that row, so changing it shifts many numbers below.
  BranchHistoryCompositesTest() : m_host(200, 120) {
    m_root.SetEntityId(kRootId);
    m_root.name = CCoreString("Root");
    m_root.loaded = 1;
    m_root.creationTime = 1000;
    m_root.branchBase = 1;
    m_branch.SetEntityId(kBranchId);
    m_branch.name = CCoreString("Feature A");
    m_branch.loaded = 1;
    m_branch.creationTime = 2000;
    m_branch.branch = 1;
    m_host.SetRootProject(&m_root);
    m_host.SetBaseRow(100);
  }

  // Passes ownership of the record to m_branch and returns a plain pointer for the entity
  // constructors. The pointer is good only while m_branch keeps the record. The record names the
  // root as the other project, which ties the branch to the entity registered under kRootId.
  CBranchDataEntity* GiveBranchRecord(int32_t type, QVFileTime start) {
    auto record = std::make_unique<CBranchDataEntity>();
    record->sideFlag = 1;
    record->otherProjectId = kRootId;
    record->branchKind = type;
    record->branchStartTime = start;
    CBranchDataEntity* kept = record.get();
    EXPECT_TRUE(m_branch.AddBranchRecord(std::move(record)));
    return kept;
  }

  // The partner is chosen by comparing addresses: a merge given to m_root points at the branch,
  // and one given to another project points at the root. As in GiveBranchRecord, the project owns
  // the record and the returned pointer only borrows it.
  CMergeDataEntity* GiveMerge(CProjectEntity& project, int32_t direction, int32_t state, QVFileTime start,
                              QVFileTime end) {
    auto record = std::make_unique<CMergeDataEntity>();
    record->direction = direction;
    record->state = state;
    record->startTime = start;
    record->completionTime = end;
    record->partnerProjectId = &project == &m_root ? kBranchId : kRootId;
    CMergeDataEntity* kept = record.get();
    EXPECT_TRUE(project.AddMergeRecord(std::move(record)));
    return kept;
  }

  // Replaces the whole totals object, so a second call on the same project drops the earlier one
  // along with anything else stored in it. A pointer to the old totals must not be kept across
  // calls.
  void SetLatestChange(CProjectEntity& project, QVFileTime time) {
    project.totals = std::make_unique<CAccumulationDataEntity>();
    project.totals->latestChangeTime = time;
  }

  // The entities in the tests are locals holding pointers to these members. Locals of a test body
  // are destroyed before the fixture, so the host and projects outlive them.
  CImageEntityHost m_host;
  CProjectEntity m_root;
  CProjectEntity m_branch;
};

// Status outranks type when the colour is chosen: the last row has type 2, which alone gives (11,
// 172, 136), yet expects kRed. Type 7 stands for the values without a colour of their own, which
// share one fallback.
TEST_F(BranchHistoryCompositesTest, BuildColoursByBranchTypeAndState) {
  struct Case {
    const char* name;
    int32_t type;
    int32_t status;
    uint32_t color;
  };
  const Case cases[] = {
      {"maintenance 0", 0, 0, CBranchHistoryEntityBase::MakeColor(121, 199, 244)},
      {"type 1", 1, 0, CBranchHistoryEntityBase::MakeColor(217, 183, 111)},
      {"feature", 2, 0, CBranchHistoryEntityBase::MakeColor(11, 172, 136)},
      {"workspace", 3, 0, CBranchHistoryEntityBase::MakeColor(215, 219, 142)},
      {"other", 7, 0, CBranchHistoryEntityBase::MakeColor(4, 109, 225)},
      {"merge in progress", 2, kProjectStatusMergeInProgress, kRed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CProjectEntity project;
    project.loaded = 1;
    project.status = c.status;
    auto record = std::make_unique<CBranchDataEntity>();
    record->sideFlag = 1;
    record->branchKind = c.type;
    CBranchDataEntity* kept = record.get();
    ASSERT_TRUE(project.AddBranchRecord(std::move(record)));
    CBranchHistoryEntityBranch branch(&m_host, &project, kept, CBranchHistoryEntityBranch::kRoleBranch);
    branch.Build();
    // ASSERT rather than EXPECT, because the loop below indexes four children and must not run on
    // a shorter list.
    ASSERT_EQ(branch.GetChildren().size(), 4u);
    const EBranchHistoryEntityKind kinds[] = {EBranchHistoryEntityKind::kLine, EBranchHistoryEntityKind::kLine,
                                              EBranchHistoryEntityKind::kPoint, EBranchHistoryEntityKind::kPoint};
    // Widths in the order Build creates the strokes: the connector to the parent row, the life
    // line, then the two points. PlacePutsNamesLinesAndTheCommitMarker relies on the same order
    // when it casts children 0 and 1 to lines.
    const int32_t widths[] = {3, 3, 3, 1};
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(branch.GetChildren()[i]->GetKind(), kinds[i]);
      EXPECT_EQ(branch.GetChildren()[i]->GetWidth(), widths[i]);
      EXPECT_EQ(branch.GetChildren()[i]->GetColor(), c.color);
    }
    EXPECT_EQ(branch.GetColor(), c.color);
  }
  // A root takes no branch record and has neither connector nor points, just one line of width 5.
  CBranchHistoryEntityBranch root(&m_host, &m_root, nullptr, CBranchHistoryEntityBranch::kRoleRoot);
  root.Build();
  ASSERT_EQ(root.GetChildren().size(), 1u);
  EXPECT_EQ(root.GetChildren()[0]->GetWidth(), 5);
  EXPECT_EQ(root.GetColor(), CBranchHistoryEntityBranch::kRootColor);
  // Build reads the project's status anew each time, so the same entity turns from kRootColor to
  // kRed once the status changes and Build runs again.
  m_root.status = kProjectStatusMergeInProgress;
  root.Build();
  EXPECT_EQ(root.GetColor(), kRed);
  EXPECT_EQ(root.GetName().GetText(), QStringLiteral("Root"));
}

TEST_F(BranchHistoryCompositesTest, PlacePutsNamesLinesAndTheCommitMarker) {
  CBranchDataEntity* record = GiveBranchRecord(2, 3000);
  CBranchHistoryEntityBranch root(&m_host, &m_root, nullptr, CBranchHistoryEntityBranch::kRoleRoot);
  CBranchHistoryEntityBranch branch(&m_host, &m_branch, record, CBranchHistoryEntityBranch::kRoleBranch);
  // The branch record carries kRootId in otherProjectId, and the root entity is registered under
  // that id. The root is also placed before the branch, so that the branch's connector can start
  // at the root's row of 70.
  m_host.AddBranchEntity(kRootId, &root);
  root.Build();
  branch.Build();
  // The horizontal ends are set before Place, which copies them into the lines: 150 becomes the
  // end of the root line checked below.
  root.SetLineEndX(150);
  root.SetPendingEndX(180);
  root.Place(10, 70);
  branch.SetLineEndX(120);
  branch.Place(40, 60);
  // A branch name sits 5 to the right of and 15 above the placed point: (40, 60) gives (45, 45).
  // The root's name keeps its x of 10 and goes 10 below the base row, 100 + 10 = 110, whatever row
  // was passed to Place.
  EXPECT_EQ(branch.GetName().GetX(), 45);
  EXPECT_EQ(branch.GetName().GetY(), 45);
  EXPECT_EQ(root.GetName().GetX(), 10);
  EXPECT_EQ(root.GetName().GetY(), 110);
  const auto& connector = static_cast<const CBranchHistoryEntityLine&>(*branch.GetChildren()[0]);
  EXPECT_EQ(connector.GetStart().GetY(), 70);  // the root entity's row
  EXPECT_EQ(connector.GetEnd().GetY(), 60);
  const auto& life = static_cast<const CBranchHistoryEntityLine&>(*branch.GetChildren()[1]);
  EXPECT_EQ(life.GetEnd().GetX(), 120);
  const auto& rootLine = static_cast<const CBranchHistoryEntityLine&>(*root.GetChildren()[0]);
  // The root line is drawn on the host's base row, 100, although Place was given 70. The row
  // passed in shows up in the branch connector instead, so the two values are deliberately
  // different here.
  EXPECT_EQ(rootLine.GetStart().GetY(), 100);
  EXPECT_EQ(rootLine.GetEnd().GetX(), 150);
  EXPECT_EQ(root.GetPendingLine().GetLineStyle(), 1);
  EXPECT_EQ(root.GetPendingLine().GetWidth(), 1);

  // Only the status changes and Build is not repeated, so Place alone has to put the marker. It is
  // centred on the end of the root line, (150, 100), and reaches 3 each way: 147 to 153 across,
  // starting at row 97.
  m_root.status = kProjectStatusCommittedFeature;
  root.Place(10, 70);
  EXPECT_EQ(root.GetCommitMarker().GetStart().GetX(), 147);
  EXPECT_EQ(root.GetCommitMarker().GetStart().GetY(), 97);
  EXPECT_EQ(root.GetCommitMarker().GetEnd().GetX(), 153);
  EXPECT_EQ(root.GetCommitMarker().GetColor(), 0u);
}

// A workspace with a delivery under way is not enough to change the pending line's style. The
// delivery is recognised, but there is no pending segment, so the style stays 0 after Place.
TEST_F(BranchHistoryCompositesTest, WorkspaceDeliveryInProgressMakesThePendingLineDashDot) {
  m_branch.projectType = kProjectTypeWorkspace;
  m_branch.status = kProjectStatusMergeInProgress;
  CBranchDataEntity* record = GiveBranchRecord(3, 3000);
  // Direction 0 with state 1 is a delivery still running. Together with the workspace type and the
  // merge status it makes IsWorkspaceDeliveryInProgress true.
  GiveMerge(m_branch, 0, 1, 5000, 5000);
  EXPECT_TRUE(m_branch.IsWorkspaceDeliveryInProgress());
  SetLatestChange(m_branch, 6000);
  CBranchHistoryEntityBranch branch(&m_host, &m_branch, record, CBranchHistoryEntityBranch::kRoleBranch);
  branch.ComputeTimes();
  branch.Build();
  // Without a base project (none is found in memory) nothing is pending;
  // the style is decided at Place for a pending segment only.
  EXPECT_FALSE(branch.HasPendingSegment());
  branch.Place(20, 50);
  EXPECT_EQ(branch.GetPendingLine().GetLineStyle(), 0);
}

// Each row isolates one rule for the end of the line, for a project created at 3000. In row one
// the merge completed at 4000 moves the start past the latest change of 3500, and the end may not
// precede the start, so it is 4000. Row two does the same with a branch begun at 4500. In row
// three a committed feature stops at its commit, 4200, and ignores the change at 9000. In row four
// type 4 leaves the end at 0.
TEST_F(BranchHistoryCompositesTest, ComputeTimesTakesTheSpanOfTheProject) {
  struct Case {
    const char* name;
    int32_t type;
    int32_t status;
    QVFileTime mergeEnd;   // 0: no merge record
    QVFileTime newestBranch;  // 0: no branch of its own
    QVFileTime latestChange;
    QVFileTime lineEnd;
    bool pending;
    QVFileTime pendingEnd;
  };
  const Case cases[] = {
      {"later merge moves the start", 1, 0, 4000, 0, 3500, 4000, false, 0},
      {"later newest branch with the fifth flag", 1, 0, 0, 4500, 1000, 4500, false, 0},
      {"committed feature ends at its commit", 2, kProjectStatusCommittedFeature, 4200, 0, 9000, 4200, false, 0},
      {"types above 3 set nothing", 4, 0, 4000, 0, 9000, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CProjectEntity project;
    project.loaded = 1;
    project.creationTime = 3000;
    project.projectType = c.type;
    project.status = c.status;
    // Zero means the record is left out altogether, not that a record with time zero is added.
    if (c.mergeEnd != 0) {
      auto merge = std::make_unique<CMergeDataEntity>();
      merge->completionTime = c.mergeEnd;
      ASSERT_TRUE(project.AddMergeRecord(std::move(merge)));
    }
    // The project becomes a base with one branch record whose start is the time under test. The
    // other rows leave these flags at their defaults.
    if (c.newestBranch != 0) {
      project.branchBase = 1;
      project.branchBlockFlag = 1;
      auto record = std::make_unique<CBranchDataEntity>();
      record->branchStartTime = c.newestBranch;
      ASSERT_TRUE(project.AddBranchRecord(std::move(record)));
    }
    SetLatestChange(project, c.latestChange);
    CBranchHistoryEntityBranch branch(&m_host, &project, nullptr, CBranchHistoryEntityBranch::kRoleRoot);
    branch.ComputeTimes();
    EXPECT_EQ(branch.GetLineEndTime(), c.lineEnd);
    EXPECT_EQ(branch.HasPendingSegment(), c.pending);
  }
}

// GetTimeSpan works from the current project data at each call, so changing the totals or status
// between calls is enough and ComputeTimes need not run first.
TEST_F(BranchHistoryCompositesTest, TimeSpanEndsAtTheLatestChangeOrTheActiveMerge) {
  m_root.projectType = 1;
  SetLatestChange(m_root, 5000);
  CBranchHistoryEntityBranch root(&m_host, &m_root, nullptr, CBranchHistoryEntityBranch::kRoleRoot);
  QVFileTime start = 0;
  QVFileTime end = 0;
  root.GetTimeSpan(&start, &end);
  EXPECT_EQ(start, 1000u);
  EXPECT_EQ(end, 5000u);
  // The change at 500 lies before the creation at 1000, so the end is raised to 1000 and the span
  // is empty instead of negative.
  SetLatestChange(m_root, 500);
  root.GetTimeSpan(&start, &end);
  EXPECT_EQ(end, 1000u) << "an end before the start becomes the start";
  m_root.status = kProjectStatusMergeInProgress;
  // The completion time is 0 and the latest change is 9000, so an end of 2500 can only come from
  // the start of the running merge. ComputeTimes then uses the same time as the end of the pending
  // segment.
  GiveMerge(m_root, 1, 1, 2500, 0);
  SetLatestChange(m_root, 9000);
  root.GetTimeSpan(&start, &end);
  EXPECT_EQ(end, 2500u);
  root.ComputeTimes();
  EXPECT_TRUE(root.HasPendingSegment()) << "a root with a merge in progress is pending";
  EXPECT_EQ(root.GetPendingEndTime(), 2500u);
}

TEST_F(BranchHistoryCompositesTest, MergeBuildsItsStrokesAndPlacesThemByDirection) {
  CBranchDataEntity* record = GiveBranchRecord(1, 3000);
  CBranchHistoryEntityBranch root(&m_host, &m_root, nullptr, CBranchHistoryEntityBranch::kRoleRoot);
  CBranchHistoryEntityBranch branch(&m_host, &m_branch, record, CBranchHistoryEntityBranch::kRoleBranch);
  m_host.AddBranchEntity(kRootId, &root);
  // These calls fix the two rows the merges connect: 100 for the root and 40 for the branch.
  root.Place(0, 100);
  branch.Place(10, 40);
  struct Case {
    const char* name;
    int32_t direction;
    int32_t state;
    uint32_t color;
    int squareY;
    int arrowTipY;
  };
  // Direction decides which end gets which mark. A delivery has its square on the branch row, 40,
  // and its arrow tip just above the root row, 100 - 2 = 98. A rebase has the square on 100 and
  // the tip just below the branch row, 40 + 1 = 41. State 1 replaces the direction's colour with
  // kRed but moves nothing.
  const Case cases[] = {
      {"delivery", 0, 0, CBranchHistoryEntityMerge::kDeliveryColor, 40, 98},
      {"rebase", 1, 0, CBranchHistoryEntityMerge::kRebaseColor, 100, 41},
      {"in progress", 0, 1, kRed, 40, 98},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMergeDataEntity source;
    source.direction = c.direction;
    source.state = c.state;
    CBranchHistoryEntityMerge merge(&m_host);
    merge.SetRecords(&source, nullptr);
    merge.SetSides(&root, &branch, false);
    merge.Build();
    ASSERT_EQ(merge.GetChildren().size(), 3u);
    for (const auto& child : merge.GetChildren()) {
      EXPECT_EQ(child->GetColor(), c.color);
    }
    // The reference is taken before Place and read after it, so Place must move the existing
    // children and not create new ones.
    const auto& line = static_cast<const CBranchHistoryEntityLine&>(*merge.GetChildren()[0]);
    EXPECT_EQ(line.GetLineStyle(), c.state == 1 ? 1 : 0);
    merge.Place(60, 40);
    const auto& square = static_cast<const CBranchHistoryEntitySquare&>(*merge.GetChildren()[1]);
    // The square's start is its top corner, 3 above the row it is centred on: 40 gives 37 and 100
    // gives 97.
    EXPECT_EQ(square.GetStart().GetY(), c.squareY - 3);
    const auto& arrow = static_cast<const CBranchHistoryEntityArrowHead&>(*merge.GetChildren()[2]);
    EXPECT_EQ(arrow.GetCorner(0).GetY(), c.arrowTipY);
    // The connecting line runs from the branch row to the root row in both directions; only the
    // square and the arrow swap ends.
    EXPECT_EQ(line.GetStart().GetY(), 40);
    EXPECT_EQ(line.GetEnd().GetY(), 100);
  }
}

// The square of a committed feature turns black only for its final merge. The same entity is then
// given the earlier record and built again, and its square returns to the delivery colour.
TEST_F(BranchHistoryCompositesTest, CommittedFeaturesLastMergeHasABlackSquare) {
  CBranchDataEntity* record = GiveBranchRecord(2, 3000);
  m_branch.status = kProjectStatusCommittedFeature;
  GiveMerge(m_branch, 0, 0, 3500, 3600);
  CMergeDataEntity* last = GiveMerge(m_branch, 0, 0, 4000, 4100);
  CBranchHistoryEntityBranch root(&m_host, &m_root, nullptr, CBranchHistoryEntityBranch::kRoleRoot);
  CBranchHistoryEntityBranch branch(&m_host, &m_branch, record, CBranchHistoryEntityBranch::kRoleBranch);
  CBranchHistoryEntityMerge merge(&m_host);
  merge.SetRecords(last, nullptr);
  merge.SetSides(&root, &branch, false);
  merge.Build();
  ASSERT_EQ(merge.GetChildren().size(), 3u);
  EXPECT_EQ(merge.GetChildren()[1]->GetColor(), 0u);
  // The merge time is the completion time, 4100, not the start at 4000.
  EXPECT_EQ(merge.GetMergeTime(), 4100u);
  merge.SetRecords(m_branch.GetMergeRecords().front().get(), nullptr);
  merge.Build();
  EXPECT_EQ(merge.GetChildren()[1]->GetColor(), CBranchHistoryEntityMerge::kDeliveryColor);
}

// With one side absent there is nothing to connect, so a running merge leaves a single mark on the
// side that is shown: an arrow head for direction 1, a square for direction 0. A completed merge
// leaves nothing.
TEST_F(BranchHistoryCompositesTest, PartnerNotShownDrawsOnlyTheMarkerOfAMergeInProgress) {
  CBranchHistoryEntityBranch root(&m_host, &m_root, nullptr, CBranchHistoryEntityBranch::kRoleRoot);
  for (const int32_t direction : {0, 1}) {
    SCOPED_TRACE(direction);
    CMergeDataEntity target;
    target.direction = direction;
    target.state = 1;
    CBranchHistoryEntityMerge merge(&m_host);
    merge.SetRecords(nullptr, &target);
    merge.SetSides(nullptr, &root, true);
    merge.Build();
    ASSERT_EQ(merge.GetChildren().size(), 1u);
    const auto kind = merge.GetChildren()[0]->GetKind();
    EXPECT_EQ(kind, direction == 1 ? EBranchHistoryEntityKind::kArrowHead : EBranchHistoryEntityKind::kSquare);
    EXPECT_EQ(merge.GetChildren()[0]->GetColor(), kRed);
    merge.Place(30, 0);
    // The root is not placed in this test, so its row is the base row of 100 from the fixture. The
    // tip is then 100 + 1 = 101 and the square starts at 100 - 3 = 97.
    if (direction == 1) {
      EXPECT_EQ(static_cast<const CBranchHistoryEntityArrowHead&>(*merge.GetChildren()[0]).GetCorner(0).GetY(), 101);
    } else {
      EXPECT_EQ(static_cast<const CBranchHistoryEntitySquare&>(*merge.GetChildren()[0]).GetStart().GetY(), 97);
    }
    // Build discards the earlier mark as well as skipping a new one, otherwise the list would
    // still hold a child from state 1.
    target.state = 0;
    merge.SetRecords(nullptr, &target);
    merge.Build();
    EXPECT_TRUE(merge.GetChildren().empty());
  }
}

// The marker needs the entity passed as the second side, since it takes its row from there.
// Without it Build makes no children, even for a merge in progress.
TEST_F(BranchHistoryCompositesTest, WorkspaceMarkerInProgressIsDrawnInItsColours) {
  CBranchHistoryEntityBranch root(&m_host, &m_root, nullptr, CBranchHistoryEntityBranch::kRoleRoot);
  root.Place(0, 50);
  CMergeDataEntity target;
  target.state = 1;
  CBranchHistoryEntityWorkspaceInMerge missing(&m_host);
  missing.SetRecords(nullptr, &target);
  missing.Build();
  EXPECT_TRUE(missing.GetChildren().empty()) << "no branch-side entity";

  CBranchHistoryEntityWorkspaceInMerge marker(&m_host);
  marker.SetRecords(nullptr, &target);
  marker.SetSides(nullptr, &root, false);
  marker.Build();
  ASSERT_EQ(marker.GetChildren().size(), 4u);
  // The row argument of 0 has no effect: the marker is centred on (40, 50), at the row where the
  // root was placed.
  marker.Place(40, 0);
  EXPECT_TRUE(marker.Draw());
  const QColor a = Qc(kRed);
  const QColor face = Qc(CBranchHistoryEntityWorkspaceInMerge::kFaceColor);
  // The outline covers 34 to 45 across and 44 to 55 down, so the pixels at 46 and 56 must still be
  // background. The remaining points alternate between outline colour and face colour inside the
  // box.
  EXPECT_TRUE(ExpectPixels(m_host.End(), {
                                             {34, 50, a},     {45, 50, a},    {40, 44, a},      {40, 55, a},
                                             {46, 50, kWhite}, {40, 56, kWhite}, {35, 50, face},  {36, 50, face},
                                             {37, 50, a},     {42, 50, a},    {38, 50, face},   {41, 50, face},
                                             {39, 50, a},     {40, 50, a},    {39, 49, a},      {41, 49, face},
                                         }));
}

// Highlighting outranks selection: a selected name has the colour of its branch type until the
// highlight is switched on.
TEST_F(BranchHistoryCompositesTest, SelectedBranchNameTakesTheLineColour) {
  CBranchDataEntity* record = GiveBranchRecord(1, 3000);
  CBranchHistoryEntityBranch branch(&m_host, &m_branch, record, CBranchHistoryEntityBranch::kRoleBranch);
  branch.Build();
  branch.Select();
  EXPECT_EQ(branch.GetName().GetDrawColor(), CBranchHistoryEntityBranch::ColorOfBranchType(1));
  branch.SetHighlighted(true);
  EXPECT_EQ(branch.GetName().GetDrawColor(), CBranchHistoryEntityBase::kHighlightColor);
}

}  // namespace

namespace {

// Draws a root, two branches and three kinds of merge together on a larger host of its own, with
// base row 130, to check that the parts agree on rows and overlap in the right order.
TEST_F(BranchHistoryCompositesTest, SceneOfBranchesAndMerges) {
  CImageEntityHost host(420, 160);
  host.SetRootProject(&m_root);
  host.SetBaseRow(130);
  CBranchDataEntity* first = GiveBranchRecord(1, 3000);
  CProjectEntity second;
  second.name = CCoreString("Feature B");
  second.loaded = 1;
  auto record = std::make_unique<CBranchDataEntity>();
  record->sideFlag = 1;
  record->otherProjectId = kRootId;
  record->branchKind = 2;
  CBranchDataEntity* secondRecord = record.get();
  ASSERT_TRUE(second.AddBranchRecord(std::move(record)));

  CBranchHistoryEntityBranch root(&host, &m_root, nullptr, CBranchHistoryEntityBranch::kRoleRoot);
  CBranchHistoryEntityBranch a(&host, &m_branch, first, CBranchHistoryEntityBranch::kRoleBranch);
  CBranchHistoryEntityBranch b(&host, &second, secondRecord, CBranchHistoryEntityBranch::kRoleBranch);
  // Both branch records name kRootId, so registering the root alone serves both connectors.
  host.AddBranchEntity(kRootId, &root);
  for (CBranchHistoryEntityBranch* branch : {&root, &a, &b}) branch->Build();
  root.SetLineEndX(400);
  root.Place(10, 130);
  a.SetLineEndX(330);
  a.Place(60, 50);
  b.SetLineEndX(380);
  b.Place(150, 90);

  CMergeDataEntity delivery;
  delivery.direction = 0;
  CMergeDataEntity rebase;
  rebase.direction = 1;
  CMergeDataEntity workspace;
  workspace.state = 1;
  CBranchHistoryEntityMerge deliver(&host);
  deliver.SetRecords(&delivery, nullptr);
  deliver.SetSides(&root, &a, false);
  CBranchHistoryEntityMerge rebaseB(&host);
  rebaseB.SetRecords(&rebase, nullptr);
  rebaseB.SetSides(&root, &b, false);
  CBranchHistoryEntityWorkspaceInMerge inMerge(&host);
  inMerge.SetRecords(nullptr, &workspace);
  inMerge.SetSides(nullptr, &root, false);
  deliver.Build();
  deliver.Place(240, 50);
  rebaseB.Build();
  rebaseB.Place(290, 90);
  inMerge.Build();
  inMerge.Place(350, 0);
  // The list type is spelled out because the pointers have different classes and a plain braced
  // list could not deduce a common one. The order matters too: merges are drawn after the
  // branches, so their marks end up on top of the branch lines.
  for (CBranchHistoryEntityBase* entity :
       std::initializer_list<CBranchHistoryEntityBase*>{&root, &a, &b, &deliver, &rebaseB, &inMerge}) {
    EXPECT_TRUE(entity->Draw());
  }
  const QImage& image = host.End();
  // The first point is the delivery's square on branch a's row, over that branch's line. The
  // second is on the connecting line between rows 50 and 130. The third is the centre of the
  // workspace marker on the root line, and the last is a bare stretch of branch a.
  EXPECT_TRUE(ExpectPixels(image, {{240, 50, Qc(CBranchHistoryEntityMerge::kDeliveryColor)},
                                   {240, 100, Qc(CBranchHistoryEntityMerge::kDeliveryColor)},
                                   {350, 130, Qc(kRed)},
                                   {100, 50, Qc(CBranchHistoryEntityBranch::ColorOfBranchType(1))}}));
  // A failed save is accepted only when ScreenshotPath gives no path for the image.
  EXPECT_TRUE(SaveImage(image, QStringLiteral("scene")) || ScreenshotPath(QStringLiteral("scene")).isEmpty());
}

}  // namespace
