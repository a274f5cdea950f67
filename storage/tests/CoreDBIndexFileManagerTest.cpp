/*
 * Tests how the index file manager adds, finds, moves, flags and lists records, and how it keeps
 * them on disk. The fixture creates a fresh file index, and its helpers turn the manager's lists
 * into vectors of ids. A typical test changes something, checks what memory answers, then calls
 * Reopen() and checks what the file gives back. The manager also keeps child lists and live
 * counts, which are compared with full listings. Several tests let a write fail, to show that
 * memory does not run ahead of the file.
 */
#include "storage/CoreDBIndexFileManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "IndexTestSupport.h"
#include "storage/CoreDBIndexKinds.h"
#include "support/FileFaultInjection.h"
#include "support/TemporaryFolder.h"

namespace {

// A parent id need not have a record of its own. Several tests use kRoot or kOther as a parent
// without ever adding it.
constexpr int64_t kRoot = 1;
constexpr int64_t kA = 11;
constexpr int64_t kB = 12;
constexpr int64_t kC = 13;
constexpr int64_t kOther = 2;

// A file index in a fresh database folder: the verbs add, list and reopen.
class IndexTest : public ::testing::Test {
 protected:
  static constexpr const char* kName = "FileIndex.dat";

  IndexTest() : m_owner(m_folder.GetPath()) {
    m_index.SetOwner(&m_owner);
    // An EXPECT, because the ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(m_index.Create());
  }

  void Add(int64_t id, int64_t parentId, int64_t dataReference = 0) {
    // A failure ends only this helper. The calling test runs on, so the id is printed to show
    // which add went wrong.
    ASSERT_TRUE(m_index.AddRecord(id, parentId, dataReference)) << "id " << id;
  }

  // Closing drops the records in memory, so whatever is found afterwards came from the file.
  [[nodiscard]] bool Reopen() {
    m_index.Close();
    return m_index.Open();
  }

  [[nodiscard]] std::vector<int64_t> Children(int64_t parentId) {
    // The result of the call is ignored, since false for a parent without children says no more
    // than the empty list does. The two helpers below do the same.
    CCoreList list;
    (void)m_index.GetChildren(parentId, list);
    return RecordIds(list);
  }

  [[nodiscard]] std::vector<int64_t> LiveChildren(int64_t parentId) {
    CCoreList list;
    (void)m_index.GetLiveChildren(parentId, list);
    return RecordIds(list);
  }

  // The kept counts agree with listings: the live children of each parent
  // the tests use, and the live and deleted records of the whole index.
  void ExpectLiveCountsAgree() {
    // Covers top-level records, two ordinary parents and kA, which gains a child of its own during
    // the count test.
    for (const int64_t parent : {kNoneId, kRoot, kOther, kA}) {
      SCOPED_TRACE(parent);
      EXPECT_EQ(m_index.CountLiveChildren(parent), static_cast<int64_t>(LiveChildren(parent).size()));
    }
    EXPECT_EQ(m_index.GetLiveRecordCount(), static_cast<int64_t>(Records(true).size()));
    CCoreList all;
    (void)m_index.EnumerateRecords(all, false);
    int64_t deleted = 0;
    for (void* record = all.IterFirst(); record != nullptr; record = all.IterNext()) {
      deleted += m_index.IsDeleted(static_cast<const CCoreDBIndexRecord*>(record)) ? 1 : 0;
    }
    EXPECT_EQ(m_index.CountDeletedRecords(), deleted);
    // Live and deleted records need not add up to the total, because a record with another flag
    // value belongs to neither count.
    EXPECT_EQ(m_index.HasDeletedRecords(), deleted > 0);
  }

  [[nodiscard]] std::vector<int64_t> Records(bool skipDeleted) {
    CCoreList list;
    (void)m_index.EnumerateRecords(list, skipDeleted);
    return RecordIds(list);
  }

  CTemporaryFolder m_folder{"index"};
  CTestDatabaseOwner m_owner;
  CFileIndexFileManager m_index;
};

TEST_F(IndexTest, ChildrenKeepTheOrderTheyJoinedAndTheFileOrderAfterAReopen) {
  Add(kRoot, kNoneId);
  Add(kA, kRoot);
  Add(kB, kRoot);
  Add(kC, kRoot);
  EXPECT_EQ(Children(kRoot), (std::vector<int64_t>{kA, kB, kC}));
  EXPECT_EQ(Children(kNoneId), (std::vector<int64_t>{kRoot}));

  // The caller names the old parent as well as the new one. The record joins the end of the new
  // parent's list, so moving kA away and back leaves it behind kB and kC.
  ASSERT_TRUE(m_index.MoveRecord(kA, kRoot, kOther));
  EXPECT_EQ(Children(kRoot), (std::vector<int64_t>{kB, kC}));
  EXPECT_EQ(Children(kOther), (std::vector<int64_t>{kA}));
  EXPECT_EQ(m_index.GetParentId(kA), kOther);
  ASSERT_TRUE(m_index.MoveRecord(kA, kOther, kRoot));
  EXPECT_EQ(Children(kRoot), (std::vector<int64_t>{kB, kC, kA}));
  EXPECT_TRUE(Children(kOther).empty());

  // The order in memory is not stored. Loading rebuilds the lists in file order, where kA still
  // has its first place, so it leads again.
  ASSERT_TRUE(Reopen());
  EXPECT_EQ(Children(kRoot), (std::vector<int64_t>{kA, kB, kC}));
  EXPECT_EQ(m_index.GetParentId(kA), kRoot);
  EXPECT_EQ(Records(false), (std::vector<int64_t>{kRoot, kA, kB, kC}));
}

TEST_F(IndexTest, ChildrenGoInFrontOfWhatTheListHeld) {
  Add(kA, kRoot);
  Add(kB, kRoot);
  CCoreList list;
  int64_t marker = 0;
  // A foreign entry shows where the children are put: they go in front in their own order, and the
  // marker ends up third. A caller that reuses a list has to empty it first.
  ASSERT_TRUE(list.AddTail(&marker));
  ASSERT_TRUE(m_index.GetChildren(kRoot, list));
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ(static_cast<const CCoreDBIndexRecord*>(list.GetAt(0))->id, kA);
  EXPECT_EQ(static_cast<const CCoreDBIndexRecord*>(list.GetAt(1))->id, kB);
  EXPECT_EQ(list.GetAt(2), &marker);
  // A parent without children gives false and leaves the list as it is, here with its three
  // entries.
  EXPECT_FALSE(m_index.GetChildren(kOther, list));
  EXPECT_EQ(list.GetCount(), 3);
}

TEST_F(IndexTest, MoveRecordRefusesWhatItCannotFind) {
  Add(kA, kRoot);
  EXPECT_FALSE(m_index.MoveRecord(99, kRoot, kOther));   // no such id
  EXPECT_FALSE(m_index.MoveRecord(kA, kOther, kRoot));   // the old parent has no child list
  ASSERT_TRUE(m_index.MoveRecord(kA, kRoot, kOther));
  EXPECT_FALSE(m_index.MoveRecord(kA, kRoot, kOther));   // the old parent's list is empty now
  // The three refused moves left no second entry and did not take kA out of its new list.
  EXPECT_EQ(Children(kOther), (std::vector<int64_t>{kA}));
}

TEST_F(IndexTest, ADeletedRecordIsFoundByIdButLeftOutOfTheLiveWalks) {
  Add(kRoot, kNoneId, 100);
  Add(kA, kRoot, 110);
  Add(kB, kRoot, 120);
  ASSERT_TRUE(m_index.MarkDeleted(kA));
  // The same checks run twice, first on the changed memory and then on what was loaded from the
  // file, so the deleted flag must have been written too.
  for (const bool reopened : {false, true}) {
    SCOPED_TRACE(reopened ? "after a reopen" : "in memory");
    if (reopened) {
      ASSERT_TRUE(Reopen());
    }
    const CCoreDBIndexRecord* record = m_index.FindRecord(kA);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(m_index.IsDeleted(record));
    EXPECT_EQ(m_index.GetParentId(kA), kRoot);
    EXPECT_EQ(m_index.GetDataReference(kA), 110);
    // GetChildren still lists the deleted record, and only the live variants leave it out. Code
    // that must not see deleted children has to choose the right call.
    EXPECT_EQ(Children(kRoot), (std::vector<int64_t>{kA, kB}));
    EXPECT_EQ(LiveChildren(kRoot), (std::vector<int64_t>{kB}));
    EXPECT_EQ(Records(false), (std::vector<int64_t>{kRoot, kA, kB}));
    EXPECT_EQ(Records(true), (std::vector<int64_t>{kRoot, kB}));
    CCoreList ids;
    ASSERT_TRUE(m_index.CollectLiveChildIds(kRoot, ids));
    EXPECT_EQ(Int64Values(ids), (std::vector<int64_t>{kB}));
    EXPECT_TRUE(m_index.HasDeletedRecords());
    EXPECT_EQ(m_index.CountDeletedRecords(), 1);
  }
}

TEST_F(IndexTest, AFlagOtherThanZeroOrOneIsNeitherLiveNorDeleted) {
  Add(kA, kRoot);
  Add(kB, kRoot);
  // The two live walks use different tests. Skipping deleted records in EnumerateRecords keeps
  // flag 0 only, while the live children leave out flag 1 only. With flag 2, kA is therefore
  // missing from the first and present in the second.
  ASSERT_TRUE(m_index.SetDeletedFlag(kA, 2));
  EXPECT_FALSE(m_index.IsDeleted(m_index.FindRecord(kA)));
  EXPECT_FALSE(m_index.HasDeletedRecords());
  EXPECT_EQ(Records(true), (std::vector<int64_t>{kB}));
  EXPECT_EQ(LiveChildren(kRoot), (std::vector<int64_t>{kA, kB}));
  EXPECT_FALSE(m_index.IsDeleted(nullptr));
}

TEST_F(IndexTest, TheKeptCountsFollowEveryChangeReopenAndCompaction) {
  Add(kRoot, kNoneId, 1);
  Add(kA, kRoot, 2);
  Add(kB, kRoot, 3);
  Add(kC, kRoot, 4);
  Add(kOther, kNoneId, 5);
  EXPECT_EQ(m_index.CountLiveChildren(kRoot), 3);
  EXPECT_EQ(m_index.CountLiveChildren(99), 0) << "no such parent";
  // The steps run in order on one index, and each builds on the state left by those before it, so
  // they cannot be reordered freely. Deleting kA takes the live children of kRoot from 3 to 2 and
  // the live records from 5 to 4. Deleting it again must change neither. Giving kB flag 2 lowers
  // the live records to 3 but leaves the live children at 2.
  const struct {
    const char* name;
    std::function<bool()> change;
  } steps[] = {
      {"mark deleted", [&] { return m_index.MarkDeleted(kA); }},
      {"mark deleted again", [&] { return m_index.MarkDeleted(kA); }},
      {"flag neither live nor deleted", [&] { return m_index.SetDeletedFlag(kB, 2); }},
      {"deleted back to live", [&] { return m_index.SetDeletedFlag(kA, 0); }},
      {"deleted through the flag", [&] { return m_index.SetDeletedFlag(kC, 1); }},
      {"move a live record", [&] { return m_index.MoveRecord(kA, kRoot, kOther); }},
      {"move a deleted record", [&] { return m_index.MoveRecord(kC, kRoot, kOther); }},
      {"delete after a move", [&] { return m_index.MarkDeleted(kA); }},
      {"repeated id", [&] { return m_index.AddRecord(kB, kOther, 6); }},
      {"delete the newer of a repeated id", [&] { return m_index.MarkDeleted(kB); }},
      {"add under a deleted parent", [&] { return m_index.AddRecord(21, kA, 7); }},
      {"failed mark", [&] {
         // Makes the first write fail. The negated result turns an expected failure into a passing
         // step, after which the counts must still agree with the listings. The later failing
         // steps work the same way.
         CFileFaultScope faults;
         faults.Fail(FileFaultKind::kWrite, 1);
         return !m_index.MarkDeleted(21);
       }},
      {"failed move", [&] {
         CFileFaultScope faults;
         faults.Fail(FileFaultKind::kWrite, 1);
         return !m_index.MoveRecord(21, kA, kRoot);
       }},
      {"failed add", [&] {
         CFileFaultScope faults;
         faults.Fail(FileFaultKind::kWrite, 1);
         return !m_index.AddRecord(31, kRoot, 8);
       }},
      {"failed flag change", [&] {
         CFileFaultScope faults;
         faults.Fail(FileFaultKind::kWrite, 1);
         return !m_index.SetDeletedFlag(kB, 0);
       }},
      // kRoot's list does not hold kC: it stays listed under kOther too.
      {"move from a list that does not hold it", [&] { return m_index.MoveRecord(kC, kRoot, kA); }},
      {"a record listed twice back to live", [&] { return m_index.SetDeletedFlag(kC, 0); }},
      {"compact", [&] { return m_index.Compact(); }},
      {"reopen", [&] { return Reopen(); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_TRUE(step.change());
    // Checked after every step, so the trace names the first change that let a count drift and not
    // just the end result.
    ExpectLiveCountsAgree();
  }
}

TEST_F(IndexTest, AddRecordTracksTheHighestIdAndRefusesNegativeReferences) {
  Add(50, kNoneId, 1);
  // An unchanged size shows that the negative reference was refused before anything was appended.
  const int64_t size = m_folder.FileSize(kName);
  EXPECT_FALSE(m_index.AddRecord(60, kNoneId, -1));
  EXPECT_EQ(m_folder.FileSize(kName), size);
  EXPECT_EQ(m_index.FindRecord(60), nullptr);
  // A smaller id added later must not lower the highest id, which stays at 50 and is the same
  // after loading.
  Add(20, kNoneId, 2);
  EXPECT_EQ(m_index.GetHighestId(), 50);
  EXPECT_FALSE(m_index.SetDataReference(20, -5));
  EXPECT_EQ(m_index.GetDataReference(20), 2);

  ASSERT_TRUE(Reopen());
  EXPECT_EQ(m_index.GetHighestId(), 50);
  EXPECT_EQ(m_index.GetCount(), 2);
  // A closed index reports 0 as its highest id and accepts no records.
  m_index.Close();
  EXPECT_EQ(m_index.GetHighestId(), 0);
  EXPECT_FALSE(m_index.AddRecord(70, kNoneId, 0));
}

TEST_F(IndexTest, AbsentIdsFindNothingAndChangeNothing) {
  Add(kA, kRoot, 5);
  EXPECT_EQ(m_index.FindRecord(kNoneId), nullptr);
  EXPECT_EQ(m_index.FindRecord(99), nullptr);
  // An absent id gives 0, which is also a valid reference. Callers that must tell the two apart
  // have to use FindRecord.
  EXPECT_EQ(m_index.GetDataReference(99), 0);
  EXPECT_EQ(m_index.GetParentId(99), kNoneId);
  EXPECT_FALSE(m_index.MarkDeleted(99));
  EXPECT_FALSE(m_index.SetDeletedFlag(99, 1));
  EXPECT_FALSE(m_index.SetDataReference(99, 1));
  CCoreList values;
  EXPECT_FALSE(m_index.GetDataReferenceChain(99, values));
  EXPECT_FALSE(m_index.HasDeletedRecords());
}

TEST_F(IndexTest, AncestorsAndReferenceChainsFollowTheParents) {
  Add(kRoot, kNoneId, 100);
  Add(kA, kRoot, 110);
  Add(kB, kA, 120);
  Add(kC, 77, 130);  // its parent is not in this index
  EXPECT_TRUE(m_index.IsSameOrAncestor(kB, kB));
  EXPECT_TRUE(m_index.IsSameOrAncestor(kRoot, kB));
  EXPECT_FALSE(m_index.IsSameOrAncestor(kB, kRoot));
  // 77 counts as an ancestor although it has no record, because kC names it as parent. The walk
  // ends there, so nothing above 77 can be found.
  EXPECT_TRUE(m_index.IsSameOrAncestor(77, kC));
  EXPECT_FALSE(m_index.IsSameOrAncestor(kRoot, kC));
  // kNoneId marks the end of a chain and is not an ancestor, even though the root has it as its
  // parent.
  EXPECT_FALSE(m_index.IsSameOrAncestor(kNoneId, kB));
  EXPECT_FALSE(m_index.IsSameOrAncestor(kB, kNoneId));

  CCoreList values;
  ASSERT_TRUE(m_index.GetDataReferenceChain(kB, values));
  // The chain runs from the top down to the record itself, the reverse of the order in which the
  // parents are followed.
  EXPECT_EQ(Int64Values(values), (std::vector<int64_t>{100, 110, 120}));
  // The same list is passed again and then holds only 130, so the call replaces its contents. The
  // chain starts at kC because its parent has no record.
  ASSERT_TRUE(m_index.GetDataReferenceChain(kC, values));
  EXPECT_EQ(Int64Values(values), (std::vector<int64_t>{130}));
}

TEST_F(IndexTest, ParentChainsInACircleEndInsteadOfRunningForever) {
  // Regression: a damaged file whose parents form a circle made the ancestor walks loop for ever.
  Add(kA, kB, 1);
  Add(kB, kA, 2);
  EXPECT_FALSE(m_index.IsSameOrAncestor(kRoot, kA));
  EXPECT_TRUE(m_index.IsSameOrAncestor(kB, kA));
  CCoreList values;
  EXPECT_TRUE(m_index.GetDataReferenceChain(kA, values));
  // Only the end of the walk is pinned, not its exact length: two records form the circle, and at
  // most one extra entry is tolerated.
  EXPECT_LE(values.GetCount(), 3);
}

TEST_F(IndexTest, AFailedWriteLeavesTheRecordInMemoryAsItIsOnDisk) {
  Add(kRoot, kNoneId, 1);
  Add(kA, kRoot, 2);
  const struct {
    const char* name;
    std::function<bool()> change;
  } cases[] = {
      {"mark deleted", [&] { return m_index.MarkDeleted(kA); }},
      {"set flag", [&] { return m_index.SetDeletedFlag(kA, 3); }},
      {"set data reference", [&] { return m_index.SetDataReference(kA, 99); }},
      {"move", [&] { return m_index.MoveRecord(kA, kRoot, kOther); }},
      {"add", [&] { return m_index.AddRecord(kB, kRoot, 3); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first pass checks the records in memory and the second those loaded from the file. As
    // every change fails, each pass begins with the same two records.
    for (const bool reopened : {false, true}) {
      CFileFaultScope faults;
      faults.Fail(FileFaultKind::kWrite, 1);
      EXPECT_FALSE(c.change());
      // Cleared before the reopen, so that closing and loading are not disturbed by the fault
      // meant for the change.
      faults.Clear();
      if (reopened) {
        ASSERT_TRUE(Reopen());
      }
      const CCoreDBIndexRecord* record = m_index.FindRecord(kA);
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(record->deletedFlag, 0);
      EXPECT_EQ(record->dataReference, 2);
      EXPECT_EQ(record->parentId, kRoot);
      // The child lists have to be untouched as well. A failed move must neither take kA out of
      // one list nor leave it in the other.
      EXPECT_EQ(Children(kRoot), (std::vector<int64_t>{kA}));
      EXPECT_TRUE(Children(kOther).empty());
      EXPECT_EQ(m_index.FindRecord(kB), nullptr);
      EXPECT_EQ(m_index.GetCount(), 2);
    }
  }
}

TEST_F(IndexTest, AnInterruptedRunOfAppendsCostsNoMoreThanTheAppendThatWasRunning) {
  const std::vector<int64_t> ids = {kA, kB, kC};
  std::vector<uint8_t> atCrash;
  std::vector<bool> succeeded;
  RunByteBudgetLoop(
      3 * 36 + 1,
      [&] {
        ASSERT_TRUE(m_index.Create());
        // The header on disk says there are no records, so the ones appended later can be found
        // only if loading works out the count from the file itself.
        ASSERT_TRUE(m_index.SaveHeader());
      },
      [&] {
        succeeded.clear();
        for (const int64_t id : ids) succeeded.push_back(m_index.AddRecord(id, kRoot, id));
        atCrash = m_folder.ReadFile(kName);  // the power goes here: no header write follows
      },
      [&](uint64_t n) {
        SCOPED_TRACE("disk full after " + std::to_string(n) + " bytes");
        // An append needs 36 bytes, so 71 bytes allow one whole record, and the 35 bytes left over
        // must not count as a second.
        const size_t whole = n / 36;
        for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(succeeded[i], i < whole);
        m_index.Close();
        // Puts back the file as it was at the cut, undoing whatever the Close wrote, so the load
        // sees the old header with the appended records behind it.
        ASSERT_TRUE(m_folder.WriteFile(kName, atCrash));
        ASSERT_TRUE(m_index.Open());
        const auto kept = static_cast<std::ptrdiff_t>(std::min(whole, ids.size()));
        EXPECT_EQ(Children(kRoot), std::vector<int64_t>(ids.begin(), ids.begin() + kept));
      });
}

TEST_F(IndexTest, CreateAndOpenNeedAPathAndOpenNeedsTheFile) {
  // The base class supplies no file name, so its path is empty and both calls stop before touching
  // the disk.
  CCoreDBIndexFileManager plain;
  plain.SetOwner(&m_owner);
  EXPECT_TRUE(plain.GetFilePath().IsEmpty());
  EXPECT_FALSE(plain.Create());
  EXPECT_EQ(plain.GetLastFileResult(), CoreDBIndexFileResult::kNoPath);
  EXPECT_FALSE(plain.Open());
  EXPECT_EQ(plain.GetLastFileResult(), CoreDBIndexFileResult::kNoPath);

  // Has a file name but no file in this folder, which gives a different result from having no
  // path.
  CLabelIndexFileManager labels;
  labels.SetOwner(&m_owner);
  EXPECT_FALSE(labels.Open());
  EXPECT_EQ(labels.GetLastFileResult(), CoreDBIndexFileResult::kCannotOpen);
  // Close returns true only when something was open, so an index that never opened and one already
  // closed both give false.
  EXPECT_FALSE(labels.Close());
  EXPECT_TRUE(m_index.Close());
  EXPECT_FALSE(m_index.Close());
}

TEST_F(IndexTest, CreateMakesTheMissingFolderAndEmptiesAnExistingFile) {
  Add(kA, kRoot);
  ASSERT_TRUE(m_index.Create());
  EXPECT_EQ(m_folder.FileSize(kName), 64);
  EXPECT_EQ(m_index.GetCount(), 0);

  // Neither of the two folder levels exists yet, so Create has to make both.
  CTestDatabaseOwner deeper(m_folder.GetPath() + "new/database");
  CFileIndexFileManager index;
  index.SetOwner(&deeper);
  CCoreString path = index.GetFilePath();
  EXPECT_EQ(std::string(path.GetBuffer()), m_folder.GetPath() + "new/database/FileIndex.dat");
  ASSERT_TRUE(index.Create());
  EXPECT_EQ(m_folder.FileSize("new/database/FileIndex.dat"), 64);
}

TEST_F(IndexTest, OpenOrCreateCreatesAMissingIndexButNeverReplacesADamagedOne) {
  m_index.Close();
  CMoveDataIndexFileManager moves;
  // The call passes the owner on to the other index, which had none, and works although m_index
  // itself is closed.
  ASSERT_TRUE(m_index.OpenOrCreate(&moves));
  EXPECT_EQ(moves.GetOwner(), &m_owner);
  EXPECT_EQ(m_folder.FileSize("MoveIndex.dat"), 64);
  // Gives the new file some contents, so the next OpenOrCreate proves that it opened the file and
  // did not create it again.
  ASSERT_TRUE(moves.AddRecord(kA, kRoot, 0));
  moves.Close();
  ASSERT_TRUE(m_index.OpenOrCreate(&moves));
  EXPECT_EQ(moves.GetCount(), 1);
  moves.Close();

  // A file that exists but cannot be loaded must be reported and left byte for byte as it is.
  // Creating a new one in its place would destroy the records.
  ASSERT_TRUE(m_folder.FlipByte("MoveIndex.dat", 3));
  const std::vector<uint8_t> damaged = m_folder.ReadFile("MoveIndex.dat");
  EXPECT_FALSE(m_index.OpenOrCreate(&moves));
  EXPECT_EQ(moves.GetLastFileResult(), CoreDBIndexFileResult::kBadMagic);
  EXPECT_EQ(m_folder.ReadFile("MoveIndex.dat"), damaged);
}

TEST_F(IndexTest, RepeatedIdsAreKeptAndTheNewestIsFound) {
  Add(kA, kRoot, 1);
  Add(kA, kOther, 2);
  EXPECT_EQ(m_index.GetCount(), 2);
  // Lookup by id gives the record added last, with reference 2. Loading in file order leads to the
  // same answer.
  EXPECT_EQ(m_index.GetDataReference(kA), 2);
  ASSERT_TRUE(Reopen());
  EXPECT_EQ(m_index.GetDataReference(kA), 2);
  // The older record is hidden from lookup by id but is still listed under its own parent.
  EXPECT_EQ(Children(kRoot), (std::vector<int64_t>{kA}));
}

}  // namespace
