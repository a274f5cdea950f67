// The three-way rows of merges the engine data double scripts, over loaded
// project entities of a data manager that is not connected (so the file
// merges, which ask the server for related files, are left out here).
#include "client/treeimagecompare/HierarchyThreeWayDisplayManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EngineDataDouble.h"
#include "client/engines/HierarchyComparisonResultsConflict.h"
#include "client/treeimagecompare/HierarchyViewStatistics.h"
#include "foundation/CoreStringUtf8.h"
#include "support/ProjectTreeFixture.h"

namespace {

using Row = CHierarchyDisplayEntry;
using Entry = CEngineDataDouble::Entry;
using Result = CHierarchyComparisonResultEntry;
using Conflict = CHierarchyComparisonResultsConflict;
using Manager = CHierarchyThreeWayDisplayManager;

std::string Str(const CCoreString& text) { return CoreStringToUtf8(text); }

// Main 10 (the branch base) with Sub 11, a.txt 100, b.txt 101, c.txt 102 and
// Sub/d.txt 110; its branch 20 with Sub 21 and the files 200, 201, 202, 210,
// each derived from Main's.
class HierarchyThreeWayRowsTest : public client_test::ProjectTreeTest {
 protected:
  static constexpr int64_t kMain = 10;
  static constexpr int64_t kBranch = 20;
  static constexpr QVFileTime kBranched = 1000;
  static constexpr QVFileTime kNew = 5000;

  HierarchyThreeWayRowsTest() {
    database.SetOnline(true);
    manager.SetDatabaseInterface(&database);
    CProjectEntity* main = Root("Main", kMain);
    CProjectEntity* sub = Child(main, "Sub", 11);
    CProjectEntity* branch = Root("Main 1.x", kBranch);
    branch->originId = kMain;
    branch->branch = 1;
    main->branchBase = 1;
    CProjectEntity* branchSub = Child(branch, "Sub", 21);
    branchSub->originId = 11;
    m_data.AddProject(kMain, -1, "Main", 100);
    m_data.AddProject(11, kMain, "Sub", 100);
    m_data.AddProject(kBranch, -1, "Main 1.x", kBranched, kMain);
    m_data.SetBranchTimes(kBranch, kBranched, kBranched);
    m_data.AddProject(21, kBranch, "Sub", kBranched, 11);
    const char* names[] = {"a.txt", "b.txt", "c.txt"};
    for (int64_t i = 0; i < 3; ++i) {
      AddFile(main, 100 + i, names[i], 100);
      AddFile(branch, 200 + i, names[i], kBranched, 100 + i);
    }
    AddFile(sub, 110, "d.txt", 100);
    AddFile(branchSub, 210, "d.txt", kBranched, 110);
    m_data.SetLastMergeTimes(kMain, kBranch, 1100, 1200);
  }

  void AddFile(CProjectEntity* project, int64_t id, const char* name, QVFileTime entered, int64_t origin = -1) {
    CFileEntity* file = File(project, name, id);
    file->originId = origin;
    m_data.AddFile(id, project->GetEntityId(), name, entered, origin);
  }
  CProjectEntity* AddProject(CProjectEntity* parent, int64_t id, const char* name) {
    m_data.AddProject(id, parent->GetEntityId(), name, kNew);
    return Child(parent, name, id);
  }

  // source and target as the window sets them; Main is the base.
  int32_t Build(int64_t source, int64_t target) {
    m_rows.SetDataManager(&manager);
    m_rows.m_merge.m_dataManager = &m_data;
    m_rows.m_merge.m_branchBaseProject = kMain;
    m_rows.m_merge.m_sourceProject = source;
    m_rows.m_merge.m_targetProject = target;
    m_rows.m_merge.m_sourceTime = 9000;
    return m_rows.Build();
  }
  void Changes(int64_t project, std::vector<Entry> entries, int32_t result = 0) {
    m_data.SetComparison(project, result, std::move(entries));
  }
  static Entry Changed(int64_t file, int64_t parent) {
    Entry entry;
    entry.changeKind = Result::kContentChanged;
    entry.firstId = 9000 + file;
    entry.secondId = file;
    entry.parentId = parent;
    return entry;
  }
  static Entry Added(int64_t id, int64_t parent, const char* name) {
    Entry entry;
    entry.changeKind = Result::kAdded;
    entry.firstId = id;
    entry.secondId = parent;
    entry.parentId = parent;
    entry.name = name;
    entry.newName = name;
    return entry;
  }

  Row* SourceRow(int64_t id) const { return m_rows.FindSourceRow(id); }
  Row* BaseRow(int64_t id) const { return m_rows.FindBaseRow(id); }
  Row* TargetRow(int64_t id) const { return m_rows.FindTargetRow(id); }
  // The three rows of the entity exist and share their line.
  void ExpectOnOneLine(int64_t id) const {
    SCOPED_TRACE(id);
    const Row* source = SourceRow(id);
    const Row* base = BaseRow(id);
    const Row* target = TargetRow(id);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(base, nullptr);
    ASSERT_NE(target, nullptr);
    EXPECT_NE(base->m_rowNumber, -1);
    EXPECT_EQ(source->m_rowNumber, base->m_rowNumber);
    EXPECT_EQ(target->m_rowNumber, base->m_rowNumber);
  }

  CEngineDataDouble m_data;
  Manager m_rows;
};

TEST_F(HierarchyThreeWayRowsTest, BuildAnswersWhyNoRowsWereMade) {
  struct Case {
    const char* name;
    const char* failing;
    int32_t sourceResult;
    int32_t targetResult;
    bool withChanges;
    int32_t expected;
  };
  const Case cases[] = {
      {"the merge cannot run", "ListProjectTreeIds", 0, 0, true, Manager::kMergeFailed},
      {"the first comparison failed", "", 2, 0, true, 2},
      {"the first comparison listed nothing", "", 3, 0, false, Manager::kNothingToMerge},
      {"nothing to merge", "", 0, 3, false, Manager::kNothingToMerge},
      {"built", "", 0, 0, true, Manager::kBuilt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.failing != 0) m_data.Fail(c.failing);
    Changes(kBranch, c.withChanges ? std::vector<Entry>{Changed(201, kBranch)} : std::vector<Entry>{},
            c.sourceResult);
    Changes(kMain, {}, c.targetResult);
    EXPECT_EQ(Build(kBranch, kMain), c.expected);
    EXPECT_EQ(m_rows.m_sourceRows.GetFirstRoots().empty(), c.expected != Manager::kBuilt);
    if (*c.failing != 0) m_data.Heal(c.failing);
  }
}

TEST_F(HierarchyThreeWayRowsTest, AnEntityOnlyTheTargetAddedStandsOnOneLineAsPlaceholders) {
  AddFile(manager.FindProjectById(kMain), 150, "new.txt", kNew);
  Changes(kBranch, {Changed(201, kBranch)});
  Changes(kMain, {Added(150, kMain, "new.txt")});
  ASSERT_EQ(Build(kBranch, kMain), Manager::kBuilt);
  ExpectOnOneLine(150);
  EXPECT_EQ(TargetRow(150)->m_rowKind, Row::RowAdded);
  for (const Row* placeholder : {SourceRow(150), BaseRow(150)}) {
    EXPECT_EQ(placeholder->m_rowKind, Row::RowAbsent);
    EXPECT_EQ(placeholder->m_isOriginal, 0);
  }
  ExpectOnOneLine(201);
  // The base pane's root takes the base project's name.
  ASSERT_EQ(m_rows.m_sourceRows.GetFirstRoots().size(), 1U);
  EXPECT_EQ(Str(m_rows.m_sourceRows.GetFirstRoots().front()->m_name), "Main");
}

// Regression: the source placeholder of a base row copied from the target
// was entered under the target's id, where FindSourceRow never looks when
// that id is the target's own, and the panes fell out of line.
TEST_F(HierarchyThreeWayRowsTest, ASourcePlaceholderIsEnteredUnderTheSourceId) {
  Changes(kMain, {Changed(101, kMain)});
  Changes(kBranch, {Changed(200, kBranch)});
  ASSERT_EQ(Build(kMain, kBranch), Manager::kBuilt);
  const Row* base = BaseRow(200);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->m_isOriginal, 0);
  const Row* source = SourceRow(base->m_entityId);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->m_rowKind, Row::RowAbsent);
  EXPECT_EQ(source->m_entityId, 100);
  ExpectOnOneLine(200);
  EXPECT_TRUE(m_rows.IsChangedOnOneSide(base));
}

TEST_F(HierarchyThreeWayRowsTest, MissingParentProjectsAreMadeOnTheSidesThatLackThem) {
  // Only the target changed anything in Sub: neither the base nor the
  // source pane had a row for Sub.
  Changes(kMain, {Changed(101, kMain)});
  Changes(kBranch, {Changed(210, 21)});
  ASSERT_EQ(Build(kMain, kBranch), Manager::kBuilt);
  ExpectOnOneLine(210);
  ExpectOnOneLine(11);
  for (const Row* sub : {SourceRow(11), BaseRow(11)}) {
    EXPECT_TRUE(sub->IsProject());
    EXPECT_EQ(sub->m_rowKind, Row::RowUnchanged);
    EXPECT_EQ(Str(sub->m_name), "Sub");
  }
  EXPECT_EQ(BaseRow(210)->m_parent, BaseRow(11));
  EXPECT_EQ(SourceRow(210)->m_parent, SourceRow(11));
  // Projects before files: Main, Sub, Sub's file, then Main's file.
  EXPECT_EQ(BaseRow(kMain)->m_rowNumber, 0);
  EXPECT_EQ(BaseRow(11)->m_rowNumber, 1);
  EXPECT_EQ(BaseRow(210)->m_rowNumber, 2);
  EXPECT_EQ(BaseRow(101)->m_rowNumber, 3);
  ASSERT_EQ(m_rows.m_sourceRows.GetSecondRoots().size(), 1U);
  const auto& children = m_rows.m_sourceRows.GetSecondRoots().front()->m_children;
  ASSERT_EQ(children.size(), 2U);
  EXPECT_TRUE(children.front()->IsProject());
}

TEST_F(HierarchyThreeWayRowsTest, BaseRowsTheTargetLacksGetPlaceholdersThere) {
  // Only the source changed anything in Sub: the target pane lacked Sub,
  // which stands there as a placeholder under the target's id.
  Changes(kMain, {Changed(110, 11)});
  Changes(kBranch, {Changed(201, kBranch)});
  ASSERT_EQ(Build(kMain, kBranch), Manager::kBuilt);
  ExpectOnOneLine(110);
  ExpectOnOneLine(11);
  const Row* sub = TargetRow(11);
  EXPECT_EQ(sub->m_entityId, 21);
  EXPECT_EQ(sub->m_rowKind, Row::RowAbsent);
  EXPECT_EQ(sub->m_isOriginal, 0);
  EXPECT_EQ(Str(sub->m_name), "Sub");
  EXPECT_EQ(TargetRow(110)->m_rowKind, Row::RowAbsent);
  EXPECT_EQ(TargetRow(110)->m_parent, sub);
}

TEST_F(HierarchyThreeWayRowsTest, ConflictStatisticsCountTextAndImageConflictsApart) {
  Changes(kBranch, {Changed(200, kBranch), Changed(201, kBranch), Changed(202, kBranch)});
  Changes(kMain, {Changed(100, kMain), Changed(101, kMain), Changed(102, kMain)});
  ASSERT_EQ(Build(kBranch, kMain), Manager::kBuilt);
  // Without the server no file was merged: the test makes the conflicts.
  EXPECT_EQ(m_rows.m_merge.GetConflictCount(), 0);
  struct Case {
    int64_t id;
    int32_t contentClass;
    int32_t resolution;
  };
  const Case cases[] = {{100, Row::kText, 0}, {101, Row::kText, Conflict::kMergeContents}, {102, Row::kImage, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Row* base = BaseRow(c.id);
    Row* target = TargetRow(c.id);
    ASSERT_NE(base, nullptr);
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(m_rows.IsChangedOnBothSides(base));
    base->m_contentClass = c.contentClass;
    Conflict* conflict = m_rows.m_merge.CreateConflict(base->m_result, target->m_result, Conflict::kUnbasedFile);
    ASSERT_NE(conflict, nullptr);
    conflict->m_resolution = c.resolution;
  }
  CHierarchyViewStatistics s;
  s.m_textConflicts = 9;
  m_rows.FillConflictStatistics(s);
  EXPECT_EQ(s.m_conflicts, 3U);
  EXPECT_EQ(s.m_unresolvedConflicts, static_cast<uint64_t>(m_rows.m_merge.CountUnresolvedConflicts()));
  EXPECT_EQ(s.m_textConflicts, 2U);
  EXPECT_EQ(s.m_unresolvedTextConflicts, 1U);
  EXPECT_EQ(s.m_imageConflicts, 1U);
  EXPECT_EQ(s.m_unresolvedImageConflicts, 1U);
}

}  // namespace
