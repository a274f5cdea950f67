// The related-projects tree's order over a hand-built branch family: the
// root base first, the others by type and natural name, and a branch whose
// base comes later at the top level.
#include <gtest/gtest.h>

#include <QTreeWidgetItem>
#include <functional>

#include "client/browser/BrowserPictures.h"
#include "client/browser/ProjectPropertiesDialog.h"
#include "gui/GuiText.h"
#include "support/ProjectTreeFixture.h"

namespace {

class RelatedProjectsTest : public client_test::ProjectTreeTest {
 protected:
  void SetUp() override {
    (void)RegisterBrowserPictures();
    manager.SetDatabaseInterface(&database);
  }
  // A root branch of base of type.
  CProjectEntity* BranchOf(CProjectEntity* base, const char* branchName, int64_t id, int32_t type) {
    CProjectEntity* made = Root(branchName, id);
    made->projectType = type;
    made->branch = 1;
    base->branchBase = 1;
    (void)Branch(made, 1, base->GetEntityId(), type);
    (void)Branch(base, 0, id, type);
    return made;
  }
  static QStringList Items(CProjectPropertiesRelatedDisplay& tree) {
    QStringList items;
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
      items << QString::number(depth) + ":" + item->text(0);
      for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree.topLevelItemCount(); ++i) walk(tree.topLevelItem(i), 0);
    return items;
  }
};

TEST_F(RelatedProjectsTest, TheRootComesFirstThenTypeAndNaturalNameAndALaterBaseLeavesItsBranchAtTheTop) {
  CProjectEntity* base = Root("Base", 1);
  CProjectEntity* feat = BranchOf(base, "feat", 2, 2);
  (void)BranchOf(base, "m10", 3, 1);
  (void)BranchOf(base, "m2", 4, 1);
  // A maintenance branch of the feature branch sorts before its base.
  CProjectEntity* fix = BranchOf(feat, "fix", 5, 1);
  (void)BranchOf(base, "ws", 6, 3);

  // From any member the family is the same.
  const std::vector<CProjectEntity*> family = CProjectPropertiesRelatedDisplay::CollectFamily(fix);
  ASSERT_EQ(family.size(), 6u);
  EXPECT_EQ(family.front(), base);

  CProjectPropertiesRelatedProjectsPage page;
  page.SetProject(fix);
  page.resize(400, 300);
  ASSERT_TRUE(page.Tree().CreateControl());
  ASSERT_TRUE(page.Tree().PopulateRelated(family));
  EXPECT_EQ(Items(page.Tree()), (QStringList{"0:Base", "1:m2", "1:m10", "1:feat", "1:ws", "0:fix"}));
  ASSERT_NE(page.Tree().currentItem(), nullptr);
  EXPECT_EQ(page.Tree().currentItem()->text(0), QStringLiteral("fix"));
}

// Regression: a family whose records loop (a damaged cache) must not walk
// for ever.
TEST_F(RelatedProjectsTest, AFamilyWhoseBaseRecordsLoopIsCollectedOnce) {
  CProjectEntity* a = Root("a", 1);
  CProjectEntity* b = BranchOf(a, "b", 2, 1);
  (void)Branch(a, 1, 2, 1);
  a->branch = 1;
  b->branchBase = 1;
  (void)Branch(b, 0, 1, 1);
  const std::vector<CProjectEntity*> family = CProjectPropertiesRelatedDisplay::CollectFamily(a);
  EXPECT_EQ(family.size(), 2u);
}

}  // namespace
