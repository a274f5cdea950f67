/*
 * Checks an index that finds categories by their full path and change sets by name, in one
 * database and across several. The tests create records through the fixture, bind the index to the
 * client and call Reload, which makes the categories known but leaves the change-set names to be
 * entered by a refresh or by AddChangeSet. Lookups ignore case. Records created or names removed
 * after a Reload show that the index is a snapshot, which has to be told of changes or loaded
 * again.
 */
#include "client/history/ChangeSetCrossDatabaseManager.h"

#include <gtest/gtest.h>

#include "ChangeSetTreeFixture.h"
#include "support/HashCollision.h"

namespace history_test {
namespace {

class CrossDatabaseIndexTest : public ChangeSetTreeTest {
 protected:
  // Binds the client on each call, so a test goes through here for its first Reload and may use
  // m_index directly afterwards.
  CChangeSetCrossDatabaseManager& Index() {
    m_index.SetDataManager(m_client.get());
    return m_index;
  }
  // Keeps the order of the list, on which the comparisons below rely. The cast is unchecked, so
  // the list may hold only change-set entries as payloads.
  static std::vector<CChangeSet*> Sets(CCoreList& list) {
    std::vector<CChangeSet*> sets;
    for (CCoreListElement* element = list.MoveFirst(); element != nullptr; element = element->GetNext()) {
      sets.push_back(static_cast<CChangeSetCrossDatabaseEntryChangeSet*>(element->GetPayload())->changeSet);
    }
    return sets;
  }

  CChangeSetCrossDatabaseManager m_index;
};

TEST_F(CrossDatabaseIndexTest, NamesEqualButForCaseShareOneKey) {
  CChangeSetCategory* release = AddCategory(kAlpha, 1, "Release");
  CChangeSet* upper = AddChangeSet(release, 10, "Fix");
  CChangeSet* lower = AddChangeSet(release, 11, "fix");
  ASSERT_TRUE(Index().Reload());
  EXPECT_TRUE(m_index.RefreshCategory(m_index.FindCategoryEntry(release)));
  // A refresh enters both sets under one key, and the lookup then yields lower, the one added
  // later.
  EXPECT_EQ(m_index.FindChangeSetByName("FIX", false), lower);
  CCoreList own;
  EXPECT_TRUE(m_index.CollectOwnMatch(upper, &own));
  // The match is looked up by name, not by identity: asking for upper returns lower, which holds
  // their common key.
  EXPECT_EQ(Sets(own), std::vector<CChangeSet*>{lower});

  ASSERT_TRUE(m_index.Reload());
  EXPECT_TRUE(m_index.AddChangeSet(upper));
  // AddChangeSet does not replace, unlike the refresh above: upper took the key first, so lower is
  // turned down.
  EXPECT_FALSE(m_index.AddChangeSet(lower));
}

TEST_F(CrossDatabaseIndexTest, MatchesAcrossDatabasesByPathAndName) {
  // Release, Fix, Patch in Alpha equals RELEASE, fix, patch in Beta when case is ignored. The
  // third set has the same name and a category of the same name, but that category lies at the
  // root, so its path differs.
  CChangeSet* alphaFix = AddChangeSet(AddCategory(kAlpha, 2, "Fix", AddCategory(kAlpha, 1, "Release")), 10, "Patch");
  CChangeSet* betaFix = AddChangeSet(AddCategory(kBeta, 6, "fix", AddCategory(kBeta, 5, "RELEASE")), 20, "patch");
  CChangeSet* rootFix = AddChangeSet(AddCategory(kBeta, 7, "Fix"), 21, "Patch");
  ASSERT_TRUE(Index().Reload());
  CCoreList matches;
  EXPECT_TRUE(m_index.CollectMatchesAcrossDatabases(alphaFix, &matches));
  // The set that was asked about is part of its own result, and Alpha's match comes before Beta's.
  EXPECT_EQ(Sets(matches), (std::vector<CChangeSet*>{alphaFix, betaFix}));
  CCoreList rootMatches;
  EXPECT_TRUE(m_index.CollectMatchesAcrossDatabases(rootFix, &rootMatches));
  EXPECT_EQ(Sets(rootMatches), std::vector<CChangeSet*>{rootFix});
}

TEST_F(CrossDatabaseIndexTest, CategoriesAddedAndRemovedByTheirFullPath) {
  CChangeSetCategory* release = AddCategory(kAlpha, 1, "Release");
  ASSERT_TRUE(Index().Reload());
  // Created after Reload, so the index does not know this category until it is added by hand.
  CChangeSetCategory* fix = AddCategory(kAlpha, 2, "Fix", release);
  EXPECT_EQ(m_index.FindCategoryEntry(fix), nullptr);
  EXPECT_TRUE(m_index.AddCategoryIfMissing(fix));
  EXPECT_FALSE(m_index.AddCategoryIfMissing(fix));
  EXPECT_NE(m_index.FindCategoryEntry(fix), nullptr);
  EXPECT_TRUE(m_index.RemoveCategory(fix));
  EXPECT_EQ(m_index.FindCategoryEntry(fix), nullptr);
  EXPECT_FALSE(m_index.RemoveCategory(fix));
  // Removing a category by its path leaves the entry of its parent in place.
  EXPECT_NE(m_index.FindCategoryEntry(release), nullptr);
}

TEST_F(CrossDatabaseIndexTest, ARemovedNameIsUnknownUntilTheNextReload) {
  CChangeSet* alpha = AddChangeSet(AddCategory(kAlpha, 1, "Release"), 10, "Fix");
  CChangeSet* beta = AddChangeSet(AddCategory(kBeta, 5, "Release"), 20, "Fix");
  ASSERT_TRUE(Index().Reload());
  EXPECT_TRUE(m_index.RefreshAllCategories());
  EXPECT_TRUE(m_index.IsNameKnown("fix"));
  EXPECT_TRUE(m_index.RemoveChangeSet(alpha));
  // Beta still has a set named Fix, yet removing Alpha's makes the whole name unknown. Only the
  // Reload and refresh below bring it back.
  EXPECT_FALSE(m_index.IsNameKnown("Fix"));
  EXPECT_EQ(m_index.FindChangeSetByName("Fix", true), nullptr);
  ASSERT_TRUE(m_index.Reload());
  EXPECT_TRUE(m_index.RefreshAllCategories());
  EXPECT_TRUE(m_index.IsNameKnown("Fix"));
  EXPECT_EQ(m_index.FindChangeSetByName("Fix", true), alpha);
  CCoreList matches;
  EXPECT_TRUE(m_index.CollectMatchesAcrossDatabases(alpha, &matches));
  EXPECT_EQ(Sets(matches), (std::vector<CChangeSet*>{alpha, beta}));
  EXPECT_FALSE(m_index.IsNameKnown(""));
}

TEST_F(CrossDatabaseIndexTest, EmptyIndexAnswersFalseAndSendsNothing) {
  CChangeSetCategory* release = AddCategory(kAlpha, 1, "Release");
  // Marks the change sets as not loaded, so an index that tried to read them would have to ask the
  // peer, and the request count at the end would show it.
  release->changeSetsLoaded = 0;
  // This index never gets a data manager, so it has no database to load and every call has to cope
  // with being empty.
  CChangeSetCrossDatabaseManager orphan;
  EXPECT_FALSE(orphan.Reload());
  EXPECT_EQ(orphan.GetDatabaseEntryCount(), 0);
  EXPECT_FALSE(orphan.AddCategoryIfMissing(release));
  EXPECT_FALSE(orphan.RefreshAllCategories());
  EXPECT_EQ(orphan.FindChangeSetByName("Fix", false), nullptr);
  EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kListChangeSets)), 0U);
}

// Regression: names were told apart by their 64-bit hash alone.
TEST_F(CrossDatabaseIndexTest, TwoNamesWithOneHashStayApart) {
  const auto names = FindTextsWithOneHash('0', 24, 3);
  ASSERT_TRUE(names.has_value());
  // The test proves something only if the two hashes really are equal, so this is asserted before
  // the index is used.
  ASSERT_EQ(CCoreString(names->first.c_str()).GetHash(), CCoreString(names->second.c_str()).GetHash());
  CChangeSetCategory* release = AddCategory(kAlpha, 1, "Release");
  CChangeSet* first = AddChangeSet(release, 10, names->first);
  CChangeSet* second = AddChangeSet(release, 11, names->second);
  ASSERT_TRUE(Index().Reload());
  EXPECT_TRUE(m_index.AddChangeSet(first));
  EXPECT_TRUE(m_index.AddChangeSet(second));
  EXPECT_TRUE(m_index.IsNameKnown(names->second.c_str()));
  EXPECT_EQ(m_index.FindChangeSetByName(names->first.c_str(), true), first);
  EXPECT_EQ(m_index.FindChangeSetByName(names->second.c_str(), true), second);
  // Both names lead to the same hash, so removal has to compare the text too, or second would be
  // lost along with first.
  EXPECT_TRUE(m_index.RemoveChangeSet(first));
  EXPECT_TRUE(m_index.IsNameKnown(names->second.c_str()));
  EXPECT_FALSE(m_index.IsNameKnown(names->first.c_str()));
}

}  // namespace
}  // namespace history_test
