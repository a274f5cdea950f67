/*
 * Checks how CHierarchyComparisonManager fills, orders, searches and clears its list of changes
 * between two project trees. The fixture connects the manager to a data double holding a small
 * tree. Tests either add entries by hand through Add, or store a comparison in the double and let
 * Compare fetch it, and then read the list back in order through Results(). Compare needs both
 * m_project and m_dataManager to be set beforehand. Other tests look at single entries, whose ids
 * mean different things depending on the change kind.
 */
#include "client/engines/HierarchyComparisonManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "EngineDataDouble.h"

namespace {

class HierarchyComparisonManagerTest : public testing::Test {
 protected:
  // Project 10 is the root and has no parent, hence -1. Project 11 lies in it and holds both
  // files. File 100 has the origin 500 and file 101 has none, a difference that the origin lookup
  // test relies on.
  HierarchyComparisonManagerTest() {
    m_data.AddProject(10, -1, "Root");
    m_data.AddProject(11, 10, "Sub");
    m_data.AddFile(100, 11, "renamed.txt", 0, 500);
    m_data.AddFile(101, 11, "plain.txt");
    m_manager.m_dataManager = &m_data;
  }

  // Appends an entry of the given item type, change kind, first id, second
  // id and parent; the manager owns it.
  CHierarchyComparisonResultEntry* Add(int32_t itemType, int32_t kind, int64_t firstId, int64_t secondId,
                                       int64_t parentId, const CCoreString& newName = "") {
    auto entry = std::make_unique<CHierarchyComparisonResultEntry>();
    entry->m_itemType = itemType;
    entry->m_changeKind = kind;
    entry->m_firstId = firstId;
    entry->m_secondId = secondId;
    entry->m_parentId = parentId;
    entry->m_newName = newName;
    EXPECT_TRUE(m_manager.AddResult(entry.get()));
    // The unique_ptr lets go only after AddResult has taken the entry. If it kept its hold, it
    // would delete an entry that the manager still lists.
    return entry.release();
  }

  // Returns the entries in list order, which is what the ordering tests compare. The pointers
  // still belong to the manager.
  std::vector<CHierarchyComparisonResultEntry*> Results() {
    std::vector<CHierarchyComparisonResultEntry*> results;
    for (auto* entry = m_manager.GetFirstResult(); entry != nullptr; entry = m_manager.GetNextResult()) {
      results.push_back(entry);
    }
    m_manager.EndResultIteration();
    return results;
  }

  static constexpr int32_t kFile = CHierarchyComparisonResultEntry::kFile;
  static constexpr int32_t kSub = CHierarchyComparisonResultEntry::kSubproject;
  static constexpr int32_t kAdded = CHierarchyComparisonResultEntry::kAdded;
  static constexpr int32_t kRenamed = CHierarchyComparisonResultEntry::kRenamed;

  // Declared ahead of m_manager and therefore destroyed after it, so the manager's pointer to the
  // data stays valid for its whole life.
  CEngineDataDouble m_data;
  CHierarchyComparisonManager m_manager;
};

TEST_F(HierarchyComparisonManagerTest, CompareWithoutProjectOrDataKeepsTheOldResults) {
  CHierarchyComparisonResultEntry* kept = Add(kFile, kAdded, 101, 11, 11);
  // The data manager is set at this point, so the missing project alone stops the comparison. The
  // second call turns this round, with a project but no data manager.
  EXPECT_EQ(m_manager.Compare(false), CHierarchyComparisonManager::kNoProject);
  m_manager.m_project = 10;
  m_manager.m_dataManager = nullptr;
  EXPECT_EQ(m_manager.Compare(false), CHierarchyComparisonManager::kNoDataManager);
  // Both refusals must come before the old list is dropped, so the entry added at the start is
  // still there.
  EXPECT_EQ(Results(), std::vector<CHierarchyComparisonResultEntry*>{kept});
}

TEST_F(HierarchyComparisonManagerTest, CompareFillsAndCompletesTheList) {
  // The file is stored ahead of the subproject that contains it, so the order expected below shows
  // that Compare also puts parents first.
  m_data.SetComparison(10, 0,
                       {CEngineDataDouble::Entry{kFile, kAdded, 101, 11, 11, -1, "plain.txt", "plain.txt"},
                        CEngineDataDouble::Entry{kSub, kAdded, 11, 10, 10, -1, "Sub", "Sub"}});
  m_manager.m_project = 10;
  m_manager.m_otherProject = 20;
  EXPECT_EQ(m_manager.Compare(false), CHierarchyComparisonManager::kCompared);
  const auto results = Results();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0]->m_firstId, 11);
  EXPECT_EQ(results[1]->m_firstId, 101);
  // Entries coming from the data side must point back to the manager that now lists them.
  EXPECT_EQ(results[1]->m_manager, &m_manager);
  ASSERT_NE(m_data.FindComparisonCall(10), nullptr);
  EXPECT_EQ(m_data.FindComparisonCall(10)->otherId, 20);
}

TEST_F(HierarchyComparisonManagerTest, DisplayFlagsStartClearInFreshAndComparedEntries) {
  // Collects the four flags as integers, so that one comparison covers them all and a failure
  // prints their values.
  auto flags = [](const CHierarchyComparisonResultEntry& entry) {
    return std::vector<int>{entry.m_renamedNameFinal, entry.m_mergeMark, entry.m_binaryConflict, entry.m_showable};
  };
  const std::vector<int> clear{0, 0, 0, 0};
  EXPECT_EQ(flags(CHierarchyComparisonResultEntry()), clear);
  m_data.SetComparison(10, 0,
                       {CEngineDataDouble::Entry{kFile, kAdded, 101, 11, 11, -1, "plain.txt", "plain.txt"},
                        CEngineDataDouble::Entry{kFile, kRenamed, 500, 100, 11, -1, "old.txt", "renamed.txt"}});
  m_manager.m_project = 10;
  ASSERT_EQ(m_manager.Compare(false), CHierarchyComparisonManager::kCompared);
  // Marks the first round's entries. If the second comparison handed out used entries without
  // clearing them, the mark would show up below.
  for (CHierarchyComparisonResultEntry* entry : Results()) {
    entry->m_showable = 1;
  }
  m_manager.Reset();
  // The project is set again after Reset but the data manager is not, because Reset keeps that
  // pointer.
  m_manager.m_project = 10;
  ASSERT_EQ(m_manager.Compare(false), CHierarchyComparisonManager::kCompared);
  const auto results = Results();
  ASSERT_EQ(results.size(), 2u);
  for (CHierarchyComparisonResultEntry* entry : results) {
    EXPECT_EQ(flags(*entry), clear);
  }
}

TEST_F(HierarchyComparisonManagerTest, ProjectComesAheadOfItsContentsAndTheRestKeepsItsOrder) {
  CHierarchyComparisonResultEntry* inside = Add(kFile, kAdded, 101, 11, 11);
  CHierarchyComparisonResultEntry* elsewhere = Add(kFile, kAdded, 102, 10, 10);
  CHierarchyComparisonResultEntry* other = Add(kFile, kAdded, 103, 10, 10);
  // The subproject is added last, after a file inside it. It has to move up in front of that file,
  // while the two files of project 10 keep their order behind.
  CHierarchyComparisonResultEntry* project = Add(kSub, kAdded, 11, 10, 10);
  m_manager.Complete();
  EXPECT_EQ(Results(), (std::vector<CHierarchyComparisonResultEntry*>{project, inside, elsewhere, other}));
}

TEST_F(HierarchyComparisonManagerTest, SubprojectWithTwoEntriesLeavesTheOrderAlone) {
  CHierarchyComparisonResultEntry* inside = Add(kFile, kAdded, 101, 11, 11);
  CHierarchyComparisonResultEntry* added = Add(kSub, kAdded, 11, 10, 10);
  CHierarchyComparisonResultEntry* renamed = Add(kSub, kRenamed, -1, 11, 10);
  // Calls the ordering step by itself. Subproject 11 has two entries here, as the first id of the
  // addition and the second id of the rename, and the list then stays as it was although a file
  // inside it comes first.
  m_manager.OrderParentsFirst();
  EXPECT_EQ(Results(), (std::vector<CHierarchyComparisonResultEntry*>{inside, added, renamed}));
}

TEST_F(HierarchyComparisonManagerTest, EntityAndOriginIdsByChangeKind) {
  struct Case {
    int32_t kind;
    int64_t firstId, secondId, firstOrigin, secondOrigin;
    int64_t entityId, originId, versionId;
  };
  // Renames and content changes carry the entity in the second id, additions and deletions in the
  // first. The origin is taken from the same side and falls back to the entity id when it is -1:
  // the deletion of 7 with first origin 4 gives 4, the addition of 7 without one gives 7. Only the
  // content change has a version id, its first id 900.
  const Case cases[] = {
      {kRenamed, -1, 7, -1, -1, 7, 7, -1},
      {CHierarchyComparisonResultEntry::kContentChanged, 900, 7, -1, 3, 7, 3, 900},
      {kAdded, 7, 10, -1, -1, 7, 7, -1},
      {CHierarchyComparisonResultEntry::kDeleted, 7, 10, 4, -1, 7, 4, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    CHierarchyComparisonResultEntry entry;
    entry.m_changeKind = c.kind;
    entry.m_firstId = c.firstId;
    entry.m_secondId = c.secondId;
    entry.m_firstOriginId = c.firstOrigin;
    entry.m_secondOriginId = c.secondOrigin;
    EXPECT_EQ(entry.GetEntityId(), c.entityId);
    EXPECT_EQ(entry.GetOriginId(), c.originId);
    EXPECT_EQ(entry.GetVersionId(), c.versionId);
  }
}

TEST_F(HierarchyComparisonManagerTest, UpdateOriginIdsLooksUpRenamedFiles) {
  CHierarchyComparisonResultEntry* withOrigin = Add(kFile, kRenamed, -1, 100, 11);
  CHierarchyComparisonResultEntry* withoutOrigin = Add(kFile, kRenamed, -1, 101, 11);
  CHierarchyComparisonResultEntry* subproject = Add(kSub, kRenamed, -1, 11, 10);
  m_manager.UpdateOriginIds();
  EXPECT_EQ(withOrigin->m_secondOriginId, 500);
  // A file without an origin counts as its own origin, and so does the subproject below.
  EXPECT_EQ(withoutOrigin->m_secondOriginId, 101);
  EXPECT_EQ(subproject->m_secondOriginId, 11);

  m_data.Fail("GetFileProjectId");
  m_manager.UpdateOriginIds();
  // A failed lookup overwrites the 500 found before with -1 and does not leave the old value
  // standing. GetOriginId then falls back to the entity id, 100.
  EXPECT_EQ(withOrigin->m_secondOriginId, -1);
  EXPECT_EQ(withOrigin->GetOriginId(), 100);
}

TEST_F(HierarchyComparisonManagerTest, CompleteSortedOrdersByNewNameNaturally) {
  CHierarchyComparisonResultEntry* ten = Add(kFile, kAdded, 1, 10, 10, "File10");
  CHierarchyComparisonResultEntry* two = Add(kFile, kAdded, 2, 10, 10, "file2");
  CHierarchyComparisonResultEntry* one = Add(kFile, kAdded, 3, 10, 10, "file1");
  m_manager.CompleteSorted();
  // Digits compare as numbers and case is ignored. Plain byte order would put "File10" first,
  // since 'F' sorts before 'f'.
  EXPECT_EQ(Results(), (std::vector<CHierarchyComparisonResultEntry*>{one, two, ten}));

  CHierarchyComparisonManager single;
  auto entry = std::make_unique<CHierarchyComparisonResultEntry>();
  ASSERT_TRUE(single.AddResult(entry.get()));
  CHierarchyComparisonResultEntry* only = entry.release();
  // A list of one entry has nothing to compare and must come through sorting unchanged.
  single.SortByName();
  EXPECT_EQ(single.GetResultAt(0), only);
}

// Regression: DeleteResult set the Manager of another manager's entry before
// it found the entry was not in its list.
TEST_F(HierarchyComparisonManagerTest, DeleteResultOfAnotherManagersEntryChangesNothing) {
  CHierarchyComparisonManager other;
  auto entry = std::make_unique<CHierarchyComparisonResultEntry>();
  ASSERT_TRUE(other.AddResult(entry.get()));
  CHierarchyComparisonResultEntry* foreign = entry.release();
  // Gives m_manager an entry of its own, so that the foreign one is looked for in a list that is
  // not empty.
  Add(kFile, kAdded, 101, 11, 11);
  EXPECT_FALSE(m_manager.DeleteResult(foreign));
  EXPECT_FALSE(m_manager.DeleteResult(nullptr));
  EXPECT_EQ(foreign->m_manager, &other);
  EXPECT_EQ(other.GetResultCount(), 1);
  EXPECT_EQ(m_manager.GetResultCount(), 1);
  // The owning manager can still delete the entry, which shows that the refused calls left its
  // list intact.
  EXPECT_TRUE(other.DeleteResult(foreign));
  EXPECT_EQ(other.GetResultCount(), 0);
}

TEST_F(HierarchyComparisonManagerTest, FindsEntriesByIdAndKind) {
  CHierarchyComparisonResultEntry* added = Add(kFile, kAdded, 101, 11, 11);
  CHierarchyComparisonResultEntry* renamed = Add(kFile, kRenamed, -1, 100, 11);
  EXPECT_EQ(m_manager.FindResult(101, kAdded), added);
  // The id alone is not enough; the change kind has to match as well.
  EXPECT_EQ(m_manager.FindResult(101, kRenamed), nullptr);
  // A renamed entry has -1 as its first id, so it is found by its second id or by its entity id.
  EXPECT_EQ(m_manager.FindResultBySecondId(100, kRenamed), renamed);
  EXPECT_EQ(m_manager.FindResultByEntityId(100), renamed);
  EXPECT_EQ(m_manager.GetDatabaseId(), m_data.m_databaseId);
  m_manager.Reset();
  EXPECT_EQ(m_manager.GetResultCount(), 0);
  EXPECT_EQ(m_manager.m_dataManager, &m_data);
}

}  // namespace
