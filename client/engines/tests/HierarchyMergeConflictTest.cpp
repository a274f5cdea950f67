/*
 * Checks which changes on the source and target side of a hierarchy merge become conflicts, and
 * how those conflicts are resolved. The merge tests put files into the data double, list each
 * side's changes, call RunMerge and look at the conflicts it made. Others build conflicts by hand
 * to check the setters, the blocking rules and the id maps. In a conflict m_first is the source
 * side's entry and m_second the target side's, also where the merge had to make one of them
 * itself. The last test covers the name comparison.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "HierarchyMergeTestFixture.h"
#include "client/engines/EntityNames.h"
#include "client/engines/HierarchyMergeManager.h"
#include "foundation/CoreStringUtf8.h"

namespace {

using Conflict = CHierarchyComparisonResultsConflict;
using ResultEntry = CHierarchyComparisonResultEntry;

// The conflict passes over small trees of the fixture. Everything a test adds
// enters its tree at kNew, after the branch, and so is new since the base.
class HierarchyMergeConflictTest : public HierarchyMergeTest {
 protected:
  // Takes the entry by value, so the caller's entry stays as it was and a named copy is returned.
  static Entry Named(Entry entry, const CCoreString& name, const CCoreString& newName) {
    entry.name = name;
    entry.newName = newName;
    return entry;
  }

  // A wrong count is reported without stopping, and without any conflict the result is null, so
  // callers assert on the pointer before they use it.
  [[nodiscard]] Conflict* OnlyConflict() {
    EXPECT_EQ(m_merge.GetConflictCount(), 1);
    Conflict* conflict = m_merge.GetFirstConflict();
    m_merge.EndConflictIteration();
    return conflict;
  }

  // An entry owned by one of the merge's comparisons.
  ResultEntry* Own(bool source, int32_t changeKind, int32_t itemType = ResultEntry::kFile) {
    auto entry = std::make_unique<ResultEntry>();
    entry->m_changeKind = changeKind;
    entry->m_itemType = itemType;
    // An entry uses up two ids, so entries made here never share one: the first gets 7000 and
    // 7001, the next 7002 and 7003.
    entry->m_firstId = m_nextId++;
    entry->m_secondId = m_nextId++;
    CHierarchyComparisonManager& comparison = source ? m_merge.m_sourceComparison : m_merge.m_targetComparison;
    EXPECT_TRUE(comparison.AddResult(entry.get()));
    // The comparison owns the entry from here on; the unique_ptr must not delete it as well.
    return entry.release();
  }

  int64_t m_nextId = 7000;
};

TEST_F(HierarchyMergeConflictTest, BothSidesAddingAFileOfOneNameMakeAnAddConflict) {
  struct Case {
    const char* name;
    CCoreString sourceName;
    CCoreString targetName;
    const char* targetBytes;
    int32_t conflicts;
    int32_t resolution;
    int32_t blocking;
  };
  // Equal contents are settled at once in favour of the source and block nothing, while different
  // contents wait for a choice. The literals are split because 'b' is a hex digit and would
  // otherwise be read as part of the escape before it.
  const Case cases[] = {
      {"equal contents", "Readme.TXT", "readme.txt", "hello", 1, Conflict::kKeepSource, 0},
      {"different contents", "Readme.TXT", "readme.txt", "other", 1, Conflict::kUnresolved, 1},
      // Only ASCII letters fold: these are two names.
      {"non-ASCII case", "\xC3\x84" "bc.txt", "\xC3\xA4" "bc.txt", "hello", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the previous case's conflicts and sets the merge up again; the counts below would
    // otherwise include them.
    m_merge.Reset();
    SetUpMerge(kSource, kTarget);
    m_data.AddFile(150, kSource, c.sourceName, kNew);
    m_data.AddFile(250, kTarget, c.targetName, kNew);
    m_data.AddVersion(150, 1500, kNew, "hello");
    m_data.AddVersion(250, 2500, kNew, c.targetBytes);
    SourceChanges({Addition(150, kSource, c.sourceName)});
    TargetChanges({Addition(250, kTarget, c.targetName)});
    ASSERT_TRUE(RunMerge());
    ASSERT_EQ(CountConflicts(Conflict::kAdd), c.conflicts);
    EXPECT_EQ(m_merge.GetConflictCount(), c.conflicts);
    EXPECT_EQ(m_merge.CountBlockingConflicts(), c.blocking);
    // Without a conflict there is no entry to look at, and FindConflict is not expected to find
    // one.
    if (c.conflicts == 0) continue;
    // The conflict is looked up by its source entity, and its second entry must then be the
    // target's file.
    const Conflict* conflict = m_merge.FindConflict(150);
    ASSERT_NE(conflict, nullptr);
    EXPECT_EQ(conflict->m_resolution, c.resolution);
    EXPECT_EQ(conflict->m_second->GetEntityId(), 250);
  }
}

TEST_F(HierarchyMergeConflictTest, BothSidesAddingASubprojectOfOneNameMakeAResolvedAddConflict) {
  // Folders 11 and 21 are counterparts of each other, so "Lib" and "lib" would land in the same
  // place after the merge.
  m_data.AddProject(15, 11, "Lib", kNew);
  m_data.AddProject(25, 21, "lib", kNew);
  SourceChanges({Addition(15, 11, "Lib", ResultEntry::kSubproject)});
  TargetChanges({Addition(25, 21, "lib", ResultEntry::kSubproject)});
  ASSERT_TRUE(RunMerge());
  const Conflict* conflict = OnlyConflict();
  ASSERT_NE(conflict, nullptr);
  EXPECT_EQ(conflict->m_kind, Conflict::kAdd);
  // The conflict is created already resolved, which is why it counts neither as blocking nor as
  // unresolved.
  EXPECT_EQ(conflict->m_resolution, Conflict::kKeepSource);
  EXPECT_FALSE(conflict->IsBlocking());
  EXPECT_EQ(m_merge.CountBlockingConflicts(), 0);
  EXPECT_EQ(m_merge.CountUnresolvedConflicts(), 0);
}

TEST_F(HierarchyMergeConflictTest, SubprojectsOfOneNameInDifferentFoldersMakeNoConflict) {
  m_data.AddProject(15, 11, "Lib", kNew);
  // This one lies directly in the target project, whose source counterpart is kSource and not
  // folder 11. The same name in another folder does not clash.
  m_data.AddProject(25, kTarget, "Lib", kNew);
  SourceChanges({Addition(15, 11, "Lib", ResultEntry::kSubproject)});
  TargetChanges({Addition(25, kTarget, "Lib", ResultEntry::kSubproject)});
  ASSERT_TRUE(RunMerge());
  EXPECT_EQ(m_merge.GetConflictCount(), 0);
}

// A new file with a counterpart on the other side is deleted on one side and
// a file of the counterpart's name added at its place.
class DeleteAndReaddTest : public HierarchyMergeConflictTest {
 protected:
  // Files 160 and 260 are the counterparts, and 161 and 261 the later files that take their place.
  // The names differ in case only, so the tests can see which of the two spellings a conflict
  // keeps.
  DeleteAndReaddTest() {
    m_data.AddFile(160, kSource, "x.txt", kNew);
    m_data.AddFile(260, kTarget, "x.txt", kNew);
    m_data.AddFile(161, kSource, "X.txt", kNew + 1);
    m_data.AddFile(261, kTarget, "X.txt", kNew + 1);
  }
};

TEST_F(DeleteAndReaddTest, ASourceDeletionAndReaddMakeADeleteAndReaddConflict) {
  struct Case {
    const char* name;
    std::vector<Entry> target;
  };
  const Case cases[] = {
      {"no target entry", {}},
      {"a target change", {Named(ContentChange(260, kTarget), "x.txt", "x.txt")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_merge.Reset();
    SetUpMerge(kSource, kTarget);
    // Links the deleted source file 160 to its target counterpart 260. The two have no common
    // base, so nothing else ties them together.
    m_data.SetUnbased(160, kTarget, 260);
    SourceChanges({Deletion(160, kSource), Addition(161, kSource, "X.txt")});
    TargetChanges(c.target);
    ASSERT_TRUE(RunMerge());
    const Conflict* conflict = OnlyConflict();
    ASSERT_NE(conflict, nullptr);
    EXPECT_EQ(conflict->m_kind, Conflict::kDeleteAndReadd);
    EXPECT_EQ(conflict->m_resolution, Conflict::kUseResolvedName);
    // The resolved name is the spelling of the surviving counterpart 260, not the "X.txt" of the
    // file added again.
    EXPECT_EQ(conflict->m_resolvedName, CCoreString("x.txt"));
    EXPECT_EQ(conflict->m_first->GetEntityId(), 161);
    const ResultEntry* second = conflict->m_second;
    EXPECT_EQ(second->GetEntityId(), 260);
    EXPECT_EQ(second->m_manager, &m_merge.m_targetComparison);
    // With no change on the target side there is no entry for 260, so the merge makes one: an
    // addition, new since the base, that the data manager supplies and the target comparison owns.
    // In the other case the existing change entry is used.
    if (c.target.empty()) {
      EXPECT_TRUE(second->IsFileAdd());
      EXPECT_EQ(second->m_parentId, kTarget);
      EXPECT_EQ(second->m_newSinceBase, 1);
      EXPECT_EQ(m_data.CountCalls("NewResultEntry"), 1);
    }
    // The conflict replaces the deletion, whose entry is taken out of the source comparison. The
    // addition of 161 is the one entry left there.
    EXPECT_EQ(m_merge.m_sourceComparison.FindResult(160, ResultEntry::kDeleted), nullptr);
    EXPECT_EQ(m_merge.m_sourceComparison.GetResultCount(), 1);
  }
}

TEST_F(DeleteAndReaddTest, ATargetDeletionAndReaddMakeTheMirrorConflict) {
  m_data.SetUnbased(260, kSource, 160);
  // File 102 has nothing to do with the deleted pair. The source side therefore has changes but no
  // entry for 160, and the merge has to make that entry.
  SourceChanges({ContentChange(102, kSource)});
  TargetChanges({Deletion(260, kTarget), Addition(261, kTarget, "X.txt")});
  ASSERT_TRUE(RunMerge());
  const Conflict* conflict = OnlyConflict();
  ASSERT_NE(conflict, nullptr);
  EXPECT_EQ(conflict->m_kind, Conflict::kDeleteAndReadd);
  EXPECT_EQ(conflict->m_resolution, Conflict::kUseResolvedName);
  // Here 160 is the surviving counterpart, so its spelling "x.txt" wins over the "X.txt" added on
  // the target side.
  EXPECT_EQ(conflict->m_resolvedName, CCoreString("x.txt"));
  // The source-side entry comes first: the one made for the counterpart.
  EXPECT_EQ(conflict->m_first->GetEntityId(), 160);
  EXPECT_TRUE(conflict->m_first->IsFileAdd());
  EXPECT_EQ(conflict->m_first->m_manager, &m_merge.m_sourceComparison);
  EXPECT_EQ(conflict->m_second->GetEntityId(), 261);
  EXPECT_EQ(m_merge.m_targetComparison.FindResult(260, ResultEntry::kDeleted), nullptr);
}

TEST_F(HierarchyMergeConflictTest, ChangesOfCounterpartFilesMakeTheirConflicts) {
  struct Case {
    const char* name;
    Entry source;
    std::vector<Entry> target;
    uint8_t firstFlag;
    int32_t kind;  // -1: no conflict
    bool sourceDeletion;
  };
  // The first two rows differ in the flag alone: with 1 the same two content changes make no
  // conflict. A deletion on one side against a change on the other gives a deletion conflict, and
  // a deletion on both sides gives none.
  const Case cases[] = {
      {"content changes", ContentChange(180, kSource), {ContentChange(280, kTarget)}, 0, Conflict::kCounterpartContent,
       false},
      {"merged separately", ContentChange(180, kSource), {ContentChange(280, kTarget)}, 1, -1, false},
      {"no target entry", ContentChange(180, kSource), {}, 0, Conflict::kCounterpartContent, false},
      {"source deletion", Deletion(180, kSource), {ContentChange(280, kTarget)}, 0, Conflict::kDeletion, true},
      {"target deletion", ContentChange(180, kSource), {Deletion(280, kTarget)}, 0, Conflict::kDeletion, false},
      {"deleted on both sides", Deletion(180, kSource), {Deletion(280, kTarget)}, 0, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_merge.Reset();
    SetUpMerge(kSource, kTarget);
    m_data.AddFile(180, kSource, "n.txt", kNew);
    m_data.AddFile(280, kTarget, "n.txt", kNew);
    // The link is stored in both directions, and the flag goes with the direction from source to
    // target.
    m_data.SetUnbased(180, kTarget, 280, c.firstFlag);
    m_data.SetUnbased(280, kSource, 180);
    SourceChanges({c.source});
    TargetChanges(c.target);
    ASSERT_TRUE(RunMerge());
    if (c.kind == -1) {
      EXPECT_EQ(m_merge.GetConflictCount(), 0);
      continue;
    }
    const Conflict* conflict = OnlyConflict();
    ASSERT_NE(conflict, nullptr);
    EXPECT_EQ(conflict->m_kind, c.kind);
    EXPECT_EQ(conflict->IsSourceDeletion(), c.sourceDeletion);
    // The source file comes first even when it is the target that deleted its copy;
    // IsSourceDeletion tells the two deletion cases apart.
    EXPECT_EQ(conflict->m_first->GetEntityId(), 180);
    EXPECT_EQ(conflict->m_second->GetEntityId(), 280);
    // The target did not touch 280, so its entry is made for the conflict. It is written as an
    // addition with the file's present folder and name, and is listed in the target comparison
    // like a fetched one.
    if (c.target.empty()) {
      const ResultEntry* made = conflict->m_second;
      EXPECT_TRUE(made->IsFileAdd());
      EXPECT_EQ(made->m_parentId, kTarget);
      EXPECT_EQ(made->m_newName, CCoreString("n.txt"));
      EXPECT_EQ(made->m_manager, &m_merge.m_targetComparison);
      EXPECT_EQ(m_merge.m_targetComparison.GetResultCount(), 1);
    }
  }
}

TEST_F(HierarchyMergeConflictTest, ASourceRenameOntoAnUnrelatedTargetFileClashes) {
  // File 205 is no relative of file 100, whose own copy in the target is 200. The source's rename
  // would put two different files under one name.
  m_data.AddFile(205, kTarget, "other.txt", kBranch);
  m_data.RenameFile(100, 2000, "other.txt");
  SourceChanges({Rename(100, kSource, "a.txt", "other.txt")});
  TargetChanges({});
  ASSERT_TRUE(RunMerge());
  const Conflict* conflict = OnlyConflict();
  ASSERT_NE(conflict, nullptr);
  EXPECT_EQ(conflict->m_kind, Conflict::kRename);
  EXPECT_EQ(conflict->m_first->GetEntityId(), 100);
  // The entry made for the renamed file's copy in the target, completed.
  const ResultEntry* made = conflict->m_second;
  EXPECT_EQ(made->m_manager, &m_merge.m_targetComparison);
  // A rename carries its entity in the second id and leaves the first at -1. The entity is 200,
  // the renamed file's copy, and not 205, the file that holds the name.
  EXPECT_EQ(made->m_firstId, -1);
  EXPECT_EQ(made->m_changeKind, ResultEntry::kRenamed);
  EXPECT_EQ(made->GetEntityId(), 200);
  EXPECT_EQ(made->m_parentId, kTarget);
  // The copy in the target was not renamed, so its entry keeps the name "a.txt".
  EXPECT_EQ(made->m_newName, CCoreString("a.txt"));
  // File 200 goes back to file 100, which shows that the made entry also went through the origin
  // lookup.
  EXPECT_EQ(made->m_secondOriginId, 100);
  EXPECT_EQ(m_merge.CountBlockingConflicts(), 1);
}

TEST_F(HierarchyMergeConflictTest, RenamesThatMeetNoOtherItemDoNotClash) {
  struct Case {
    const char* name;
    int64_t renamed;
    CCoreString to;
    std::vector<Entry> target;
  };
  // In the second row the name is already in use in the target, but by 200, the copy of the
  // renamed file itself, so no other item is met. In the third row nothing holds the name.
  const Case cases[] = {
      // A new file without counterpart renamed to the name of a file the
      // target added: the add-add pass's matter.
      {"onto a target addition", 190, "shared.txt", {Addition(290, kTarget, "shared.txt")}},
      {"onto its own copy's name", 100, "a.txt", {}},
      {"onto a free name", 100, "free.txt", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_merge.Reset();
    SetUpMerge(kSource, kTarget);
    m_data.AddFile(190, kSource, "mine.txt", kNew);
    m_data.AddFile(290, kTarget, "shared.txt", kNew);
    SourceChanges({Rename(c.renamed, kSource, "old.txt", c.to)});
    TargetChanges(c.target);
    ASSERT_TRUE(RunMerge());
    EXPECT_EQ(m_merge.GetConflictCount(), 0);
  }
}

TEST_F(HierarchyMergeConflictTest, ATargetReaddOfADeletedFileMarksTheDeletionConflict) {
  m_data.AddFile(251, kTarget, "B.TXT", kNew);
  SourceChanges({ContentChange(101, kSource)});
  // The deletion is given the name "b.txt", which equals the added "B.TXT" once ASCII letters are
  // folded. The two files have different ids, 201 and 251.
  TargetChanges({Named(Deletion(201, kTarget, 101), "b.txt", "b.txt"), Addition(251, kTarget, "B.TXT")});
  ASSERT_TRUE(RunMerge());
  Conflict* conflict = OnlyConflict();
  ASSERT_NE(conflict, nullptr);
  EXPECT_TRUE(conflict->IsBasedDeletion());
  // The new file of the same name does not make a second conflict; it marks the one between the
  // source's change and the target's deletion.
  EXPECT_EQ(conflict->m_readded, 1);
  EXPECT_TRUE(m_merge.HasOpenReaddedDeletion());
  // Settles the marked conflict by keeping the deletion, after which it no longer counts as open.
  EXPECT_TRUE(m_merge.ResolveReaddedDeletions());
  EXPECT_EQ(conflict->m_resolution, Conflict::kKeepDeletion);
  EXPECT_FALSE(m_merge.HasOpenReaddedDeletion());
}

TEST_F(HierarchyMergeConflictTest, AnUnbasedConflictOfContentChangesBlocksOnlyOnceMarked) {
  ResultEntry* first = Own(true, ResultEntry::kContentChanged);
  ResultEntry* second = Own(false, ResultEntry::kContentChanged);
  Conflict* conflict = m_merge.CreateConflict(first, second, Conflict::kUnbasedFile);
  ASSERT_NE(conflict, nullptr);
  // Unresolved and blocking are separate states: this conflict counts as unresolved at once, but
  // does not hold up the merge yet.
  EXPECT_FALSE(conflict->IsBlocking());
  EXPECT_EQ(m_merge.CountBlockingConflicts(), 0);
  EXPECT_EQ(m_merge.CountUnresolvedConflicts(), 1);
  // The mark is set on an entry after the conflict was made, and both IsBlocking and the count
  // follow it, so neither may rely on a state stored at creation.
  second->m_unbasedConflictMark = 1;
  EXPECT_TRUE(conflict->IsBlocking());
  EXPECT_EQ(m_merge.CountBlockingConflicts(), 1);
  EXPECT_TRUE(conflict->SetUnbasedResolution(Conflict::kMergeContents));
  // A resolution ends the blocking although the mark on the entry is still set.
  EXPECT_FALSE(conflict->IsBlocking());
  EXPECT_EQ(m_merge.CountBlockingConflicts(), 0);
}

TEST_F(HierarchyMergeConflictTest, EachSetterTakesOnlyItsOwnKindWithBothEntries) {
  using Setter = bool (*)(Conflict&);
  struct SetterCase {
    const char* name;
    int32_t kind;
    Setter set;
    int32_t resolution;
  };
  // Lambdas without captures turn into plain function pointers, so the five setters fit one table
  // although they take different arguments. The value in a row is one that its setter accepts.
  const SetterCase setters[] = {
      {"rename", Conflict::kRename, [](Conflict& c) { return c.SetRenameResolution("new.txt"); },
       Conflict::kUseResolvedName},
      {"deletion", Conflict::kDeletion, [](Conflict& c) { return c.SetDeletionResolution(2); }, 2},
      {"add", Conflict::kAdd, [](Conflict& c) { return c.SetAddResolution(5); }, 5},
      {"unbased", Conflict::kUnbasedFile, [](Conflict& c) { return c.SetUnbasedResolution(6); }, 6},
      {"content", Conflict::kCounterpartContent, [](Conflict& c) { return c.SetContentResolution(4); }, 4},
  };
  ResultEntry first;
  ResultEntry second;
  for (const SetterCase& setter : setters) {
    // Goes through the kinds by number, so a new kind above 5 would need a higher limit here.
    for (int32_t kind = 0; kind <= 5; ++kind) {
      for (const bool bothEntries : {true, false}) {
        SCOPED_TRACE(std::string(setter.name) + " on kind " + std::to_string(kind) +
                     (bothEntries ? "" : " without Second"));
        Conflict conflict;
        conflict.m_kind = kind;
        conflict.m_first = &first;
        conflict.m_second = bothEntries ? &second : nullptr;
        conflict.m_resolvedName = "before";
        // Of the 5 * 6 * 2 = 60 combinations just five may succeed, one for each setter.
        const bool takes = kind == setter.kind && bothEntries;
        EXPECT_EQ(setter.set(conflict), takes);
        // A refused call leaves the resolution at its initial 0. The name below may change through
        // the rename setter alone, so the other setters keep "before" even when they succeed.
        EXPECT_EQ(conflict.m_resolution, takes ? setter.resolution : 0);
        EXPECT_EQ(conflict.m_resolvedName, CCoreString(takes && kind == Conflict::kRename ? "new.txt" : "before"));
      }
    }
  }
}

// Regression: the setters stored any value, which staging then read as a
// resolution of another meaning or none.
TEST_F(HierarchyMergeConflictTest, EachSetterTakesOnlyTheResolutionsOfItsKind) {
  using Setter = bool (*)(Conflict&, int32_t);
  struct Case {
    const char* name;
    int32_t kind;
    Setter set;
    std::vector<int32_t> taken;
  };
  // The rename setter is absent because it takes a name and not a number. Among the setters
  // listed, the unbased one is alone in accepting 0.
  const Case cases[] = {
      {"deletion", Conflict::kDeletion, [](Conflict& c, int32_t v) { return c.SetDeletionResolution(v); }, {1, 2}},
      {"add", Conflict::kAdd, [](Conflict& c, int32_t v) { return c.SetAddResolution(v); }, {4, 5}},
      {"unbased", Conflict::kUnbasedFile, [](Conflict& c, int32_t v) { return c.SetUnbasedResolution(v); },
       {0, 4, 5, 6}},
      {"content", Conflict::kCounterpartContent, [](Conflict& c, int32_t v) { return c.SetContentResolution(v); },
       {4, 5}},
  };
  ResultEntry first;
  ResultEntry second;
  for (const Case& c : cases) {
    // Covers the numbers on both sides of the accepted ones, a negative value and a large one.
    for (const int32_t value : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 1000}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(value));
      Conflict conflict;
      conflict.m_kind = c.kind;
      conflict.m_first = &first;
      conflict.m_second = &second;
      // 99 is not among the values tried, so a stored value can always be told from an untouched
      // field.
      conflict.m_resolution = 99;
      const bool taken = std::find(c.taken.begin(), c.taken.end(), value) != c.taken.end();
      EXPECT_EQ(c.set(conflict, value), taken);
      EXPECT_EQ(conflict.m_resolution, taken ? value : 99);
    }
  }
}

TEST_F(HierarchyMergeConflictTest, AddConflictIdMapsHoldAddAndDeleteAndReaddConflicts) {
  struct Case {
    int32_t kind;
    bool listed;
  };
  const Case cases[] = {
      {Conflict::kAdd, true},
      {Conflict::kDeleteAndReadd, true},
      {Conflict::kDeletion, false},
      {Conflict::kRename, false},
  };
  std::vector<std::pair<int64_t, int64_t>> listed;
  for (const Case& c : cases) {
    ResultEntry* first = Own(true, ResultEntry::kAdded);
    // An added entry's entity is its first id, so the first conflict pairs 7000 with 7002, and the
    // forward map must lead from 7000 to 7002 and the backward map from 7002 to 7000.
    ResultEntry* second = Own(false, ResultEntry::kAdded);
    // Neither is new since the base: this map does not ask.
    ASSERT_NE(m_merge.CreateConflict(first, second, c.kind), nullptr);
    if (c.listed) listed.emplace_back(first->GetEntityId(), second->GetEntityId());
  }
  // A conflict that lost its Second is left out.
  Conflict* broken = m_merge.CreateConflict(Own(true, ResultEntry::kAdded), Own(false, ResultEntry::kAdded), Conflict::kAdd);
  ASSERT_NE(broken, nullptr);
  // The two Own calls above may run in either order, so the id is read from the conflict and not
  // worked out in advance.
  const int64_t brokenId = broken->m_first->GetEntityId();
  broken->m_second = nullptr;

  CCoreOptimizedMap forward;
  CCoreOptimizedMap backward;
  // A conflict without its second entry is passed over and does not make the call fail.
  EXPECT_TRUE(m_merge.FillAddConflictIdMaps(&forward, &backward));
  EXPECT_EQ(forward.GetCount(), static_cast<int32_t>(listed.size()));
  EXPECT_EQ(backward.GetCount(), static_cast<int32_t>(listed.size()));
  for (const auto& [first, second] : listed) {
    // Lookup returns null for a missing key, so this must stop the test before the value is read
    // through the pointer.
    ASSERT_NE(forward.Lookup(first), nullptr);
    EXPECT_EQ(*static_cast<int64_t*>(forward.Lookup(first)), second);
    ASSERT_NE(backward.Lookup(second), nullptr);
    EXPECT_EQ(*static_cast<int64_t*>(backward.Lookup(second)), first);
  }
  EXPECT_EQ(forward.Lookup(brokenId), nullptr);
}

// Regression: a deletion conflict whose First is the source's deletion gave
// the user the opposite of the resolution chosen.
TEST_F(HierarchyMergeConflictTest, DeletionResolutionsMeanTheSameOnEitherSide) {
  for (const bool sourceDeleted : {true, false}) {
    SCOPED_TRACE(sourceDeleted ? "source deletion" : "target deletion");
    ResultEntry* source = Own(true, sourceDeleted ? ResultEntry::kDeleted : ResultEntry::kContentChanged);
    ResultEntry* target = Own(false, sourceDeleted ? ResultEntry::kContentChanged : ResultEntry::kDeleted);
    // Both rounds add to the same merge, so the conflict is used through the returned pointer;
    // OnlyConflict would report two in the second round.
    Conflict* conflict = m_merge.CreateConflict(source, target, Conflict::kDeletion);
    ASSERT_NE(conflict, nullptr);
    EXPECT_EQ(conflict->IsSourceDeletion(), sourceDeleted);
    // The deletion and the change are told apart by the entries' change kinds and not by their
    // place: the source entry stays first in both rounds, whichever of the two it is.
    EXPECT_EQ(conflict->GetDeletionEntry(), sourceDeleted ? source : target);
    EXPECT_EQ(conflict->GetChangedEntry(), sourceDeleted ? target : source);
    // Until a resolution is set, the conflict does not count as keeping the deletion.
    EXPECT_FALSE(conflict->KeepsDeletion());
    ASSERT_TRUE(conflict->SetDeletionResolution(Conflict::kKeepDeletion));
    EXPECT_TRUE(conflict->KeepsDeletion());
    // A resolution can be replaced by another one, and the answer follows the latest.
    ASSERT_TRUE(conflict->SetDeletionResolution(Conflict::kKeepChange));
    EXPECT_FALSE(conflict->KeepsDeletion());
  }
}

// Regression: a rename resolution took any text, although it becomes a path
// component of the staged tree and a stored text of at most 259 bytes.
TEST_F(HierarchyMergeConflictTest, ARenameResolutionRefusesNamesThatCannotBeAPathComponent) {
  ResultEntry first;
  ResultEntry second;
  CCoreString withNul("abc");
  // A text built from a C string would end at the zero byte, so the byte is put into "abc"
  // afterwards, in the middle of the name.
  ASSERT_TRUE(withNul.SetAt(1, '\0'));
  // Covers path separators, a colon, the two dot names, an empty name and control characters. The
  // last name is 260 bytes long, one more than the limit.
  const CCoreString refused[] = {"a/b", "a:b", "a\\b", "..", ".", "", withNul, "tab\there",
                                 CCoreString(std::string(260, 'n').c_str())};
  for (const CCoreString& name : refused) {
    SCOPED_TRACE(CoreStringToUtf8(name));
    Conflict conflict;
    conflict.m_first = &first;
    conflict.m_second = &second;
    conflict.m_resolution = 0;
    conflict.m_resolvedName = "kept";
    // A refusal must leave both fields as they were, so the name is checked before anything is
    // stored.
    EXPECT_FALSE(conflict.SetRenameResolution(name));
    EXPECT_EQ(conflict.m_resolution, 0);
    EXPECT_EQ(conflict.m_resolvedName, CCoreString("kept"));
  }
  // Letters outside ASCII are allowed, and 259 bytes is the longest name that still fits.
  const CCoreString accepted[] = {"new.txt", "\xC3\xBC" "ber.txt", CCoreString(std::string(259, 'n').c_str())};
  for (const CCoreString& name : accepted) {
    SCOPED_TRACE(CoreStringToUtf8(name));
    Conflict conflict;
    conflict.m_first = &first;
    conflict.m_second = &second;
    EXPECT_TRUE(conflict.SetRenameResolution(name));
    EXPECT_EQ(conflict.m_resolution, Conflict::kUseResolvedName);
    EXPECT_EQ(CoreStringToUtf8(conflict.m_resolvedName), CoreStringToUtf8(name));
  }
}

// Folding leaves letters outside ASCII alone, so a capital and a small umlaut stay different, and
// a trailing space counts too.
TEST(EntityNamesTest, NamesFoldAsciiLettersOnly) {
  EXPECT_TRUE(EntityNamesEqualNoCase("Readme.TXT", "readme.txt"));
  EXPECT_FALSE(EntityNamesEqualNoCase("\xC3\x84" "bc", "\xC3\xA4" "bc"));
  EXPECT_FALSE(EntityNamesEqualNoCase("a.txt", "a.txt "));
  CCoreString wide;
  ASSERT_TRUE(wide.AssignWide(u"\u00C4BC"));
  EXPECT_EQ(CoreStringToUtf8(wide), "\xC3\x84" "BC");
  // One name was assigned as wide text and the other as UTF-8 bytes. They still match, since the
  // umlaut is the same in both and just "BC" has to fold.
  EXPECT_TRUE(EntityNamesEqualNoCase(wide, "\xC3\x84" "bc"));
}

}  // namespace
