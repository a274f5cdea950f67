/*
 * Tests how CHierarchyDisplayManager turns the comparison engine's results into two trees of rows,
 * one for each side. A test adds results through the fixture's helpers, sets times or flags, calls
 * Build and then looks rows up by key with FindFirstRow and FindSecondRow. The two sides belong
 * together: an item present on one side only still gets a row of kind RowAbsent on the other, and
 * partners share key and number. Reset empties both the rows and the engine, so a test that builds
 * again after it sets m_project anew.
 */
#include "client/treeimagecompare/HierarchyDisplayManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/data/ClientHierarchyComparisonResultEntry.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/RenameDataEntity.h"
#include "client/engines/HierarchyComparisonManager.h"
#include "foundation/CoreStringUtf8.h"
#include "foundation/CoreTime.h"
#include "support/ProjectTreeFixture.h"

namespace {

using client_test::kBaseTime;
using client_test::kSecond;
using Row = CHierarchyDisplayEntry;
using Result = CHierarchyComparisonResultEntry;

std::string Str(const CCoreString& text) { return CoreStringToUtf8(text); }

class HierarchyDisplayManagerTest : public client_test::ProjectTreeTest {
 protected:
  HierarchyDisplayManagerTest() {
    database.SetOnline(true);
    manager.SetDatabaseInterface(&database);
    m_main = Root("Main", 1);
    // Main has id 1 and Sub id 2; the tests pass these numbers as parent ids and look up project
    // rows with them.
    m_sub = Child(m_main, "Sub", 2);
    m_display.m_dataManager = &manager;
    m_display.m_comparisonManager = &m_engine;
    m_display.m_project = m_main;
  }

  // A result the test hands the engine; ids as the server gives them.
  Result* Add(int32_t kind, int32_t itemType, int64_t firstId, int64_t secondId, int64_t parentId, const char* name,
              const char* newName) {
    auto result = std::make_unique<CClientHierarchyComparisonResultEntry>();
    result->m_changeKind = kind;
    result->m_itemType = itemType;
    result->m_firstId = firstId;
    result->m_secondId = secondId;
    result->m_parentId = parentId;
    result->m_databaseId = 7;
    result->m_name = name;
    result->m_newName = newName;
    EXPECT_TRUE(m_engine.AddResult(result.get()));
    // The engine keeps the result from here on. The returned pointer lets a test set further
    // fields before Build reads them, and holds only until the engine drops its results.
    return result.release();
  }
  Result* Changed(int64_t fileId, int64_t parentId, const char* name) {
    // A changed file is identified by its second id. File 10 gets 9010 as its first id, and the
    // tests find its rows under 10.
    return Add(Result::kContentChanged, Result::kFile, 9000 + fileId, fileId, parentId, name, name);
  }
  Result* AddedFile(int64_t fileId, int64_t parentId, const char* name) {
    // For an added file the first id is the file's own and the second is its parent's, the reverse
    // of where a changed file keeps its id.
    return Add(Result::kAdded, Result::kFile, fileId, parentId, parentId, name, name);
  }
  static void Version(CFileEntity* file, QVFileTime time, uint32_t crc) {
    auto version = std::make_unique<CFileVersionEntity>();
    version->checkInTime = time;
    version->crc = crc;
    ASSERT_TRUE(file->AddVersionEntity(std::move(version)));
  }

  [[nodiscard]] static std::vector<std::string> Names(const std::vector<std::unique_ptr<Row>>& rows) {
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(Str(row->m_name));
    return names;
  }
  // The rows of one side depth first in display order.
  static void Flatten(const std::vector<std::unique_ptr<Row>>& rows, std::vector<const Row*>* out) {
    // A parent goes out before its children, which is also the order in which Build numbers the
    // rows.
    for (const auto& row : rows) {
      out->push_back(row.get());
      Flatten(row->m_children, out);
    }
  }

  CProjectEntity* m_main = nullptr;
  CProjectEntity* m_sub = nullptr;
  // Declared before m_display and so destroyed after it, which keeps the engine pointer inside
  // m_display valid to the end.
  CHierarchyComparisonManager m_engine;
  CHierarchyDisplayManager m_display;
};

TEST_F(HierarchyDisplayManagerTest, WithoutDataManagerOrEngineNothingIsBuilt) {
  Changed(10, 1, "a.txt");
  m_display.m_dataManager = nullptr;
  EXPECT_EQ(m_display.Build(), CHierarchyDisplayManager::kNotBuilt);
  m_display.m_dataManager = &manager;
  m_display.m_comparisonManager = nullptr;
  EXPECT_EQ(m_display.Build(), CHierarchyDisplayManager::kNotBuilt);
  // Build gives up before it touches the results, so the engine still holds the one added above.
  EXPECT_EQ(m_engine.GetResultCount(), 1);
  EXPECT_TRUE(m_display.GetFirstRoots().empty());
}

TEST_F(HierarchyDisplayManagerTest, RenamedAndChangedFileIsOnePairOfChangedRowsUnderItsProjects) {
  struct Case {
    const char* trace;
    uint8_t nameFinal;
    const char* secondName;
  };
  for (const Case& c : {Case{"the rename's name", 0, "new.txt"}, Case{"the name is final", 1, "changed.txt"}}) {
    SCOPED_TRACE(c.trace);
    // Emptying the engine is enough between the cases, as Build itself discards the rows of the
    // previous one.
    m_engine.ClearResults();
    Result* rename = Add(Result::kRenamed, Result::kFile, 777, 10, 2, "old.txt", "new.txt");
    rename->m_renamedNameFinal = c.nameFinal;
    // The first ids 777 and 778 differ; the shared second id 10 is what joins the rename and the
    // change into one pair.
    Result* change = Add(Result::kContentChanged, Result::kFile, 778, 10, 2, "old.txt", "changed.txt");
    ASSERT_EQ(m_display.Build(), CHierarchyDisplayManager::kBuilt);
    const Row* first = m_display.FindFirstRow(10);
    const Row* second = m_display.FindSecondRow(10);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->m_rowKind, Row::RowChanged);
    EXPECT_EQ(second->m_rowKind, Row::RowChanged);
    // The pair keeps the content change as its result although the rename was added first.
    EXPECT_EQ(first->m_result, change);
    EXPECT_EQ(Str(first->m_name), "old.txt");
    EXPECT_EQ(Str(second->m_name), c.secondName);
    EXPECT_EQ(m_display.GetFirstRowCount(), 3);  // Main, Sub, the file
    ASSERT_EQ(m_display.GetSecondRoots().size(), 1u);
    EXPECT_EQ(Names(m_display.GetSecondRoots()), std::vector<std::string>{"Main"});
    // Rows of projects are found by the project's id, here that of Sub.
    EXPECT_EQ(second->m_parent, m_display.FindSecondRow(2));
  }
}

TEST_F(HierarchyDisplayManagerTest, ResultsOfOneItemCombine) {
  // A file changed and later deleted shows as deleted.
  Changed(10, 1, "gone.txt");
  // The deletion carries the file as its first id and the change above as its second, yet both
  // have to end up in the same pair.
  Add(Result::kDeleted, Result::kFile, 10, 1, 1, "gone.txt", "gone.txt");
  // An added file whose unbased record says so is replaced by a later add.
  Result* unbased = AddedFile(11, 1, "first.txt");
  unbased->m_unbasedData.m_counterpartId = 500;
  unbased->m_unbasedData.m_secondFlag = 1;
  Result* later = AddedFile(11, 1, "later.txt");
  // Without that flag the first add stays.
  Result* kept = AddedFile(12, 1, "kept.txt");
  AddedFile(12, 1, "ignored.txt");
  // No access: no row.
  Add(Result::kAdded, Result::kFile, 13, 1, 1, "secret.txt", "secret.txt")->m_entityRight = 3;
  // Renamed twice: the later name.
  Add(Result::kRenamed, Result::kSubproject, 2, 2, 1, "Sub", "Middle");
  // The second rename starts from the name the first one gave, so the second side must show the
  // end of the chain.
  Add(Result::kRenamed, Result::kSubproject, 2, 2, 1, "Middle", "Last");
  ASSERT_EQ(m_display.Build(), CHierarchyDisplayManager::kBuilt);

  ASSERT_NE(m_display.FindFirstRow(10), nullptr);
  EXPECT_EQ(m_display.FindFirstRow(10)->m_rowKind, Row::RowDeleted);
  EXPECT_EQ(m_display.FindSecondRow(10)->m_rowKind, Row::RowAbsent);
  ASSERT_NE(m_display.FindSecondRow(11), nullptr);
  // Compares pointers: the row refers to the later result itself, not just to an equal name.
  EXPECT_EQ(m_display.FindSecondRow(11)->m_result, later);
  // The added file has a placeholder on the first side, which keeps both trees the same length.
  EXPECT_EQ(m_display.FindFirstRow(11)->m_rowKind, Row::RowAbsent);
  EXPECT_EQ(m_display.FindSecondRow(11)->m_rowKind, Row::RowAdded);
  EXPECT_EQ(m_display.FindSecondRow(12)->m_result, kept);
  EXPECT_EQ(m_display.FindFirstRow(13), nullptr);
  // Without access there is not even a placeholder, on either side.
  EXPECT_EQ(m_display.FindSecondRow(13), nullptr);
  ASSERT_NE(m_display.FindSecondRow(2), nullptr);
  EXPECT_EQ(m_display.FindFirstRow(2)->m_rowKind, Row::RowRenamed);
  EXPECT_EQ(Str(m_display.FindSecondRow(2)->m_name), "Last");
  // The project kept its id through both renames, so the row points back to 2.
  EXPECT_EQ(m_display.FindSecondRow(2)->m_renamedFromId, 2);
  // The added files 11 and 12 count here through their placeholders; 13 does not.
  EXPECT_EQ(m_display.GetFirstRowCount(), 5);  // Main, Sub, three files
}

TEST_F(HierarchyDisplayManagerTest, OnlyResultsOfKindThreeLeaveNoRowsAndResetTheEngine) {
  Add(3, Result::kFile, 10, 1, 1, "a.txt", "a.txt");
  Add(3, Result::kFile, 11, 1, 1, "b.txt", "b.txt");
  EXPECT_EQ(m_display.Build(), CHierarchyDisplayManager::kNotBuilt);
  // Unlike a Build without data manager or engine, which leaves the results alone, this one clears
  // them and the project as well.
  EXPECT_EQ(m_engine.GetResultCount(), 0);
  EXPECT_EQ(m_display.m_project, nullptr);
  EXPECT_TRUE(m_display.GetFirstRoots().empty());
  EXPECT_TRUE(m_display.GetSecondRoots().empty());
}

TEST_F(HierarchyDisplayManagerTest, FileChangesOfEqualContentAreDroppedOnlyBetweenDifferentTimes) {
  const QVFileTime early = kBaseTime + 10 * kSecond;
  const QVFileTime late = kBaseTime + 100 * kSecond;
  CFileEntity* same = File(m_main, "same.txt", 10);
  Version(same, early, 0x1234);
  // Checked in one second before the later comparison time, so it is the version in force then.
  // Its checksum equals the first one's, while other.txt gets a different one.
  Version(same, late - kSecond, 0x1234);
  CFileEntity* other = File(m_main, "other.txt", 11);
  Version(other, early, 0x1234);
  Version(other, late - kSecond, 0x5678);
  struct Case {
    const char* trace;
    QVFileTime second;
    bool withOther;
    int32_t state;
    int32_t left;
  };
  // With equal times the checksums do not matter and the change stays. With different times
  // same.txt goes: beside other.txt that leaves one result, alone it leaves none and Build reports
  // kNoDifferences.
  for (const Case& c : {Case{"equal times keep it", early, false, CHierarchyDisplayManager::kBuilt, 1},
                        Case{"equal checksums drop it", late, true, CHierarchyDisplayManager::kBuilt, 1},
                        Case{"nothing left", late, false, CHierarchyDisplayManager::kNoDifferences, 0}}) {
    SCOPED_TRACE(c.trace);
    (void)m_display.Reset();
    // Reset has just cleared the state of the previous case, so project, times and results are all
    // given again.
    m_display.m_project = m_main;
    m_display.m_firstTime = early;
    m_display.m_secondTime = c.second;
    Changed(10, 1, "same.txt");
    if (c.withOther) Changed(11, 1, "other.txt");
    EXPECT_EQ(m_display.Build(), c.state);
    EXPECT_EQ(m_engine.GetResultCount(), c.left);
    // The row of same.txt exists only in the case with equal times.
    EXPECT_EQ(m_display.FindFirstRow(10) != nullptr, c.second == early);
  }
}

TEST_F(HierarchyDisplayManagerTest, UnchangedProjectsAppearOncePerSideNamedAtThatSidesTime) {
  CProjectEntity* deep = Child(m_sub, "Deep", 3);
  auto rename = std::make_unique<CRenameDataEntity>();
  // The rename at 50 s lies between the compared times 10 s and 90 s, so the first side must use
  // the old name and the second the present one.
  rename->time = kBaseTime + 50 * kSecond;
  rename->oldName = "Shallow";
  ASSERT_TRUE(deep->AddRenameRecord(std::move(rename)));
  m_display.m_firstTime = kBaseTime + 10 * kSecond;
  m_display.m_secondTime = kBaseTime + 90 * kSecond;
  Changed(10, 3, "a.txt");
  Changed(11, 3, "b.txt");
  ASSERT_EQ(m_display.Build(), CHierarchyDisplayManager::kBuilt);

  for (int32_t side = 0; side < 2; ++side) {
    SCOPED_TRACE(side);
    const auto& roots = side == 0 ? m_display.GetFirstRoots() : m_display.GetSecondRoots();
    ASSERT_EQ(roots.size(), 1u);
    const Row& main = *roots[0];
    EXPECT_EQ(main.m_rowKind, Row::RowUnchanged);
    // The rows of Main, Sub and Deep come from the project tree, only to hold the changed files,
    // so there is no result behind them.
    EXPECT_EQ(main.m_result, nullptr);
    ASSERT_EQ(main.m_children.size(), 1u);
    const Row& sub = *main.m_children[0];
    EXPECT_EQ(Str(sub.m_name), "Sub");
    ASSERT_EQ(sub.m_children.size(), 1u);
    const Row& deepRow = *sub.m_children[0];
    EXPECT_EQ(deepRow.m_rowKind, Row::RowUnchanged);
    EXPECT_EQ(Str(deepRow.m_name), side == 0 ? "Shallow" : "Deep");
    // Both files hang under one Deep row; a second change in a project must not add the project
    // again.
    EXPECT_EQ(Names(deepRow.m_children), (std::vector<std::string>{"a.txt", "b.txt"}));
  }
  // Main, Sub, Deep and the two files.
  EXPECT_EQ(m_display.GetFirstRowCount(), 5);
  EXPECT_EQ(m_display.GetSecondRowCount(), 5);
  // Build resolves names at each side's time and must leave the database at the present time
  // again, or later names would come out as of a compared time.
  EXPECT_EQ(database.GetNameResolutionTime(), GetCurrentUtcFileTime());
}

TEST_F(HierarchyDisplayManagerTest, ProjectsComeFirstInNaturalOrderAndBothSidesShareNumbers) {
  CProjectEntity* zeta = Child(m_main, "zeta", 3);
  // Created after zeta and with the higher id, so only sorting by name can put it first.
  CProjectEntity* alpha = Child(m_main, "alpha", 4);
  Changed(10, 1, "n10.txt");
  // Natural order compares the digits as numbers, so n2 comes before n10; plain text order would
  // reverse them.
  Changed(11, 1, "n2.txt");
  Changed(12, zeta->GetEntityId(), "z.txt");
  AddedFile(13, alpha->GetEntityId(), "a.txt");
  Add(Result::kDeleted, Result::kFile, 14, 1, 1, "n1.txt", "n1.txt");
  ASSERT_EQ(m_display.Build(), CHierarchyDisplayManager::kBuilt);

  ASSERT_EQ(m_display.GetFirstRoots().size(), 1u);
  EXPECT_EQ(Names(m_display.GetFirstRoots()[0]->m_children),
            (std::vector<std::string>{"alpha", "zeta", "n1.txt", "n2.txt", "n10.txt"}));
  std::vector<const Row*> first;
  std::vector<const Row*> second;
  Flatten(m_display.GetFirstRoots(), &first);
  Flatten(m_display.GetSecondRoots(), &second);
  // Equal lengths depend on the placeholders: a.txt is missing on the first side and n1.txt on the
  // second.
  ASSERT_EQ(first.size(), second.size());
  for (size_t i = 0; i < first.size(); ++i) {
    SCOPED_TRACE(Str(first[i]->m_name));
    // Numbers run depth first from 0: Main 0, alpha 1, a.txt 2, zeta 3, z.txt 4, then n1.txt 5,
    // n2.txt 6 and n10.txt 7.
    EXPECT_EQ(first[i]->m_rowNumber, static_cast<int32_t>(i));
    EXPECT_EQ(second[i]->m_rowKey, first[i]->m_rowKey);
    EXPECT_EQ(second[i]->m_rowNumber, first[i]->m_rowNumber);
  }
}

TEST_F(HierarchyDisplayManagerTest, RowsAreKeyedByTheirOriginWhenTheyHaveOne) {
  Changed(10, 1, "a.txt")->m_firstOriginId = 4711;
  Changed(11, 1, "b.txt");
  ASSERT_EQ(m_display.Build(), CHierarchyDisplayManager::kBuilt);
  EXPECT_NE(m_display.FindFirstRow(4711), nullptr);
  EXPECT_EQ(m_display.FindFirstRow(10), nullptr);
  // Only the key changes; the row still carries the file's own id.
  EXPECT_EQ(m_display.FindSecondRow(4711)->m_entityId, 10);
  EXPECT_NE(m_display.FindSecondRow(11), nullptr);

  (void)m_display.Reset();
  // With this off the origin id is ignored, and the same result is keyed by its entity id 10.
  m_display.m_keyByOriginId = 0;
  m_display.m_project = m_main;
  Changed(10, 1, "a.txt")->m_firstOriginId = 4711;
  ASSERT_EQ(m_display.Build(), CHierarchyDisplayManager::kBuilt);
  EXPECT_NE(m_display.FindFirstRow(10), nullptr);
  EXPECT_EQ(m_display.FindFirstRow(4711), nullptr);
}

// Regression: second-side rows without a first-side counterpart all kept
// row number -1 and so shared one pane entry.
TEST_F(HierarchyDisplayManagerTest, SecondSideRowsWithoutCounterpartGetNumbersOfTheirOwnAndComeFirst) {
  Changed(10, 1, "b.txt");
  Changed(11, 1, "c.txt");
  ASSERT_EQ(m_display.Build(), CHierarchyDisplayManager::kBuilt);
  Row* main = m_display.FindSecondRow(1);
  ASSERT_NE(main, nullptr);
  for (const int64_t key : {900, 901}) {
    auto alone = std::make_unique<Row>();
    alone->m_name = key == 900 ? "x.txt" : "y.txt";
    alone->m_entityId = alone->m_rowKey = key;
    alone->m_entityKind = Row::kFile;
    alone->m_rowKind = Row::RowAdded;
    // Side 1 is the second side. The first side gets no partner row, unlike with the rows Build
    // makes.
    ASSERT_NE(m_display.AddRow(1, main, std::move(alone)), nullptr);
  }
  // Needed because these rows were added after Build had numbered the others.
  m_display.NumberRows();
  const int32_t x = m_display.FindSecondRow(900)->m_rowNumber;
  const int32_t y = m_display.FindSecondRow(901)->m_rowNumber;
  // Main, b.txt and c.txt already use 0 to 2, so the rows without a partner go on with 3 and 4.
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 4);
  // Position and number differ here: the rows numbered 3 and 4 are shown before 1 and 2.
  EXPECT_EQ(Names(main->m_children), (std::vector<std::string>{"x.txt", "y.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(m_display.FindSecondRow(10)->m_rowNumber, m_display.FindFirstRow(10)->m_rowNumber);
}

TEST_F(HierarchyDisplayManagerTest, LocalStatesFollowTheFiles) {
  CFileEntity* held = File(m_main, "held.txt", 10);
  held->checkedOut = 1;
  File(m_main, "plain.txt", 11);
  // With this on, the rows take their local state from the files in the project tree, which match
  // the results by id.
  m_display.m_collectLocalStatus = 1;
  Changed(10, 1, "held.txt");
  Changed(11, 1, "plain.txt");
  ASSERT_EQ(m_display.Build(), CHierarchyDisplayManager::kBuilt);
  for (const Row* row : {m_display.FindFirstRow(10), m_display.FindSecondRow(10)}) {
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->m_checkedOut, 1);
  }
  EXPECT_EQ(m_display.FindSecondRow(11)->m_checkedOut, 0);
  // Without a working folder no copy is missing, renegade or stale.
  EXPECT_EQ(m_display.FindSecondRow(11)->m_missing, 0);
  EXPECT_EQ(m_display.FindSecondRow(11)->m_renegade, 0);
}

TEST_F(HierarchyDisplayManagerTest, ABuildAgainStartsFromFreshRows) {
  Changed(10, 1, "a.txt");
  ASSERT_EQ(m_display.Build(), CHierarchyDisplayManager::kBuilt);
  ASSERT_EQ(m_display.Build(), CHierarchyDisplayManager::kBuilt);
  EXPECT_EQ(m_display.GetFirstRoots().size(), 1u);
  // Main and the file; rows left over from the first Build would double this.
  EXPECT_EQ(m_display.GetFirstRowCount(), 2);
  // Numbering starts again at 0 with Main and does not go on from the first Build.
  EXPECT_EQ(m_display.FindSecondRow(10)->m_rowNumber, 1);
}

TEST_F(HierarchyDisplayManagerTest, ResetFreesTheRowsAndTheEnginesResults) {
  Changed(10, 1, "a.txt");
  ASSERT_EQ(m_display.Build(), CHierarchyDisplayManager::kBuilt);
  EXPECT_TRUE(m_display.Reset());
  EXPECT_EQ(m_display.m_buildState, CHierarchyDisplayManager::kNotBuilt);
  EXPECT_EQ(m_display.FindFirstRow(10), nullptr);
  EXPECT_EQ(m_engine.GetResultCount(), 0);
  // Reset also takes the project out of the engine, for which -1 stands.
  EXPECT_EQ(m_engine.m_project, -1);
  // The return value tells whether there was anything to reset; the second call finds nothing.
  EXPECT_FALSE(m_display.Reset());
}

}  // namespace
