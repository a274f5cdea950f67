/*
 * Exercises the in-memory trees behind change sets: categories linked by parent id, and activities
 * nested below a change set or another activity. The category tests fill a map, call LinkTree to
 * turn ids into parent pointers, and then check paths, moves and refused cycles. The activity
 * tests check ownership, counts over the whole tree and the sort order. Two tests build chains of
 * 100000 levels, deep enough that a recursive walk could exhaust the stack.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/data/ChangeSet.h"
#include "client/data/ChangeSetActivity.h"
#include "client/data/ChangeSetCategory.h"

namespace {

// The parent is only an id at this point; the pointer to it is set when LinkTree runs. An id of -1
// makes a root.
std::unique_ptr<CChangeSetCategory> Category(int64_t id, const char* name, int64_t parentId = -1) {
  auto category = std::make_unique<CChangeSetCategory>();
  category->SetEntityId(id);
  category->name = name;
  category->parentId = parentId;
  return category;
}

std::unique_ptr<CChangeSetActivity> Activity(int32_t kind, const char* path) {
  auto activity = std::make_unique<CChangeSetActivity>();
  activity->kind = kind;
  activity->SetPath(path);
  return activity;
}

std::vector<std::string> Paths(const std::vector<std::unique_ptr<CChangeSetActivity>>& list) {
  std::vector<std::string> paths;
  for (const auto& activity : list) {
    CCoreString copy = activity->path;
    paths.emplace_back(copy.GetBuffer());
  }
  return paths;
}

// Holds one chain for its tests: A (1) contains b (2), which contains c (3).
class CategoryPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_map.Add(Category(1, "A")));
    ASSERT_TRUE(m_map.Add(Category(2, "b", 1)));
    ASSERT_TRUE(m_map.Add(Category(3, "c", 2)));
    ASSERT_TRUE(m_map.LinkTree());
  }
  // As the database interface resolves a path: the root by exact name, the
  // rest below it.
  CChangeSetCategory* Resolve(const char* path) {
    CCoreString first;
    CCoreString rest;
    if (CCoreString(path).IsEmpty()) return nullptr;
    CChangeSetCategory::SplitPath(path, &first, &rest);
    for (CChangeSetCategory* root : m_map.GetRoots()) {
      // The first root with the right name decides: if the rest is not found below it, the answer
      // is null and no other root is tried.
      if (root->name == first) return rest.IsEmpty() ? root : root->FindSubcategoryByPath(rest);
    }
    return nullptr;
  }

  CChangeSetCategoryMap m_map;
};

TEST_F(CategoryPathTest, PathsResolveTheRootByExactNameAndTheRestInAnyCase) {
  struct Case {
    const char* path;
    int64_t expected;  // -1: none
  };
  // The root must match in case, so a|||b|||c finds nothing, while A|||B|||C still reaches 3.
  // Leading, trailing and doubled separators are skipped: A||||||b gives 2.
  const Case cases[] = {
      {"A|||b|||c", 3}, {"A|||B|||C", 3}, {"a|||b|||c", -1}, {"|||A|||b|||c", 3}, {"A|||b|||c|||", 3},
      {"A|||b", 2},     {"A", 1},         {"", -1},          {"A|||x", -1},        {"A||||||b", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CChangeSetCategory* found = Resolve(c.path);
    EXPECT_EQ(found != nullptr ? found->GetEntityId() : -1, c.expected);
  }
  EXPECT_EQ(m_map.Find(3)->GetPath(), CCoreString("A|||b|||c"));
  // An empty path does not mean the category itself, which is why Resolve tests for an empty rest
  // before it searches below the root.
  EXPECT_EQ(m_map.Find(1)->FindSubcategoryByPath(""), nullptr);
}

TEST_F(CategoryPathTest, MovingACategoryRefreshesTheCachedPathsBelowIt) {
  ASSERT_TRUE(m_map.Add(Category(4, "D")));
  CChangeSetCategory* b = m_map.Find(2);
  CChangeSetCategory* c = m_map.Find(3);
  // This call comes before the move on purpose: it fills the cached path that the move then has to
  // renew.
  EXPECT_EQ(c->GetPath(), CCoreString("A|||b|||c"));
  // Taking b out of A does not free it; the pointer is used again to put it below D.
  ASSERT_TRUE(m_map.Find(1)->RemoveSubcategory(b));
  ASSERT_TRUE(m_map.Find(4)->AddSubcategory(b));
  EXPECT_EQ(c->GetPath(), CCoreString("D|||b|||c"));
  // A category never goes below itself or its own descendants.
  EXPECT_FALSE(c->AddSubcategory(m_map.Find(4)));
  EXPECT_FALSE(c->AddSubcategory(c));
}

TEST(CategoryMapTest, LinkingRefusesEveryParentLinkThatWouldCloseACycle) {
  CChangeSetCategoryMap map;
  // Categories 1 and 2 name each other as parent, 3 names itself, and 4 names an id that is not in
  // the map.
  ASSERT_TRUE(map.Add(Category(1, "A", 2)));
  ASSERT_TRUE(map.Add(Category(2, "B", 1)));
  ASSERT_TRUE(map.Add(Category(3, "Self", 3)));
  ASSERT_TRUE(map.Add(Category(4, "Orphan", 77)));
  // An id already in the map is refused.
  EXPECT_FALSE(map.Add(Category(4, "Twice")));
  ASSERT_TRUE(map.LinkTree());
  // A goes below B; B's link to A would close the loop, so B stays a root.
  EXPECT_EQ(map.Find(1)->parent, map.Find(2));
  EXPECT_EQ(map.Find(2)->parent, nullptr);
  EXPECT_EQ(map.Find(3)->parent, nullptr);
  EXPECT_EQ(map.Find(4)->parent, nullptr);
  // The roots are B, Self and Orphan; A is the one category that found a parent.
  EXPECT_EQ(map.GetRoots().size(), 3u);
  EXPECT_EQ(map.Find(2)->entryCount, 1);
  EXPECT_EQ(map.Find(1)->GetPath(), CCoreString("B|||A"));
  CChangeSetCategoryMap empty;
  EXPECT_FALSE(empty.LinkTree());
}

TEST(CategoryMapTest, AChainOfAHundredThousandIsLinkedAndFreedWithoutRecursion) {
  CChangeSetCategoryMap map;
  constexpr int64_t kDepth = 100000;
  // Added from the deepest id upwards, so every child enters the map before its parent and linking
  // cannot depend on the order. Id 1 gets -1 and becomes the single root.
  for (int64_t id = kDepth; id >= 1; --id) ASSERT_TRUE(map.Add(Category(id, "n", id - 1 > 0 ? id - 1 : -1)));
  ASSERT_TRUE(map.LinkTree());
  EXPECT_EQ(map.GetRoots().size(), 1u);
  EXPECT_EQ(map.Find(kDepth)->parent, map.Find(kDepth - 1));
}

TEST(ChangeSetTest, OwnsItsActivitiesAndTellsItsDisplayName) {
  CChangeSetCategory category;
  auto owned = std::make_unique<CChangeSet>();
  // The plain pointer stays usable after the move below, since the category then owns the same
  // object.
  CChangeSet* set = owned.get();
  set->SetEntityId(50);
  set->name = "Fix";
  ASSERT_TRUE(category.AddChangeSet(std::move(owned)));
  EXPECT_EQ(set->category, &category);
  EXPECT_EQ(category.entryCount, 1);
  EXPECT_EQ(set->GetDisplayName(), CCoreString("Fix"));
  set->displayText = "Shown";
  // A display text, once set, takes precedence over the name.
  EXPECT_EQ(set->GetDisplayName(), CCoreString("Shown"));
  EXPECT_FALSE(set->IsUncategorized());
  category.kind = kCategoryKindUncategorized;
  EXPECT_TRUE(set->IsUncategorized());

  // Builds a tree of four: the project check-in holds a.txt (checked in) and b.txt (added), and
  // a.txt in turn holds c.txt (added).
  auto top = Activity(kActivityCheckInProject, "\\P");
  CChangeSetActivity* parent = top.get();
  parent->SetEntityId(7);
  ASSERT_TRUE(set->AddActivity(std::move(top)));
  ASSERT_TRUE(parent->AddChildActivity(Activity(kActivityCheckInFile, "\\P/a.txt")));
  ASSERT_TRUE(parent->AddChildActivity(Activity(kActivityAddFile, "\\P/b.txt")));
  CChangeSetActivity* child = parent->children[0].get();
  ASSERT_TRUE(child->AddChildActivity(Activity(kActivityAddFile, "\\P/c.txt")));
  EXPECT_EQ(parent->ownerKind, kActivityOwnedByChangeSet);
  // The owner id follows the direct owner: 50 is the change set, while the child below carries its
  // parent activity's 7.
  EXPECT_EQ(parent->ownerId, 50);
  EXPECT_EQ(child->ownerKind, kActivityOwnedByActivity);
  EXPECT_EQ(child->ownerId, 7);
  // Two levels down, the change set is still found through the chain of parents.
  EXPECT_EQ(child->children[0]->GetChangeSet(), set);
  // Counts reach below the direct children: b.txt and c.txt make two added files, a.txt the one
  // checked in.
  EXPECT_EQ(parent->CountAddedFiles(), 2);
  EXPECT_EQ(parent->CountCheckedInFiles(), 1);
  EXPECT_EQ(child->name, CCoreString("a.txt"));
  EXPECT_EQ(child->GetItemName(), CCoreString("a.txt"));
  // Only direct activities count here, so the four in the tree give 1.
  EXPECT_EQ(set->activityCount, 1);

  // Ownership passes to taken, which keeps the object alive, so the parent pointer is still valid
  // for the second removal that finds nothing.
  std::unique_ptr<CChangeSetActivity> taken = set->RemoveActivity(parent);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->ownerChangeSet, nullptr);
  EXPECT_EQ(set->activityCount, 0);
  EXPECT_EQ(set->RemoveActivity(parent), nullptr);
}

TEST(ActivitySortTest, KindsInOrderMergesLastAndNumbersByValueAtEveryLevel) {
  CChangeSet set;
  ASSERT_TRUE(set.AddActivity(Activity(kActivityMerge, "\\Merge")));
  ASSERT_TRUE(set.AddActivity(Activity(kActivityCheckInFile, "\\p/File10.txt")));
  ASSERT_TRUE(set.AddActivity(Activity(kActivityCheckInFile, "\\p/file2.txt")));
  ASSERT_TRUE(set.AddActivity(Activity(kActivityCheckInFile, "\\p/FILE3.txt")));
  ASSERT_TRUE(set.AddActivity(Activity(kActivityAddProject, "\\p")));
  // The project was added last, so it is at the back until the sort moves it to the front.
  CChangeSetActivity* project = set.activities.back().get();
  ASSERT_TRUE(project->AddChildActivity(Activity(kActivityAddFile, "\\p/z")));
  ASSERT_TRUE(project->AddChildActivity(Activity(kActivityAddFile, "\\p/a")));
  set.SortActivities();
  // The kind decides first, with the project ahead of the file check-ins and the merge last.
  // Within a kind, case is ignored and digits compare as numbers: 2, 3, 10, where plain text order
  // would put File10 before file2.
  EXPECT_EQ(Paths(set.activities),
            (std::vector<std::string>{"\\p", "\\p/file2.txt", "\\p/FILE3.txt", "\\p/File10.txt", "\\Merge"}));
  EXPECT_EQ(Paths(set.activities[0]->children), (std::vector<std::string>{"\\p/a", "\\p/z"}));
}

TEST(ActivityTreeTest, ADeepNestingIsCountedSortedAndFreedWithoutRecursion) {
  auto root = Activity(kActivityAddProjectTree, "\\root");
  CChangeSetActivity* at = root.get();
  for (int i = 0; i < 100000; ++i) {
    ASSERT_TRUE(at->AddChildActivity(Activity(kActivityAddProject, "\\p")));
    at = at->children.back().get();
  }
  // The root is of another kind and is not counted, so the result equals the number of loop
  // rounds.
  EXPECT_EQ(root->CountAddedProjects(), 100000);
  std::vector<std::unique_ptr<CChangeSetActivity>> list;
  // Sorting and deleting work on a list of owners, so the root moves into one first.
  list.push_back(std::move(root));
  CChangeSetActivity::SortTree(list);
  // Called explicitly, because letting nested unique_ptr members free each other would recurse
  // once per level.
  DeleteActivityTree(list);
  EXPECT_TRUE(list.empty());
}

}  // namespace
