// The pure rules of the project view on entities whose fields the tests
// set, with no server: the state images of projects and databases, the
// workspace and modify rules, and the greying of the context menu.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "BrowserTestFixture.h"
#include "client/browser/ProjectStateRules.h"

namespace browser_test {
namespace {

using ProjectStateRulesTest = BrowserTest;

// One row of a table test, the pattern most of this file follows: build fresh entities, let the
// row change a few fields, ask the rule and compare. Fresh entities keep one row's changes out of
// the next. The expected pair is the normal image followed by the one for the selected state. The
// later tables work the same way for the modify rule and the menu, with a menu input in place of
// the parent.
struct CImageCase {
  const char* name;
  std::function<void(CProjectEntity&, CProjectEntity&)> setup;  // (parent, project)
  CImagePair expected;
};

TEST_F(ProjectStateRulesTest, ProjectImagesFollowTypeStateBranchLookAndFlag) {
  const std::vector<CImageCase> cases = {
      {"merge in progress", [](CProjectEntity&, CProjectEntity& p) { p.status = 1; }, {0, 1}},
      {"committed feature", [](CProjectEntity&, CProjectEntity& p) { p.status = 2; }, {2, 3}},
      {"plain nobody", [](CProjectEntity&, CProjectEntity&) {}, {4, 5}},
      {"plain by me", [](CProjectEntity&, CProjectEntity& p) { Totals(&p, 3, 1, 1); }, {12, 13}},
      {"plain others only", [](CProjectEntity&, CProjectEntity& p) { Totals(&p, 3, 2, 0); }, {32, 33}},
      {"plain flagged stays plain", [](CProjectEntity&, CProjectEntity& p) { p.branchStateFlag = 1; }, {4, 5}},
      {"plain by me flagged", [](CProjectEntity&, CProjectEntity& p) { Totals(&p, 3, 1, 1); p.branchStateFlag = 1; },
       {12, 13}},
      {"unmanaged in a branch, others only, flagged",
       [](CProjectEntity& parent, CProjectEntity& p) {
         // The branch mark is on the parent alone, yet it makes the flag count. The plain project
         // above has the same flag and keeps 4 and 5.
         parent.branch = 1;
         p.branchStateFlag = 1;
         // The numbers are the files, those checked out and those checked out by me: three files,
         // two of them out, none mine.
         Totals(&p, 3, 2, 0);
       },
       {44, 45}},
      {"unmanaged branch itself", [](CProjectEntity&, CProjectEntity& p) { p.branch = 1; }, {10, 11}},
      {"maintenance nobody", [](CProjectEntity&, CProjectEntity& p) { p.projectType = 1; }, {6, 7}},
      {"maintenance flagged", [](CProjectEntity&, CProjectEntity& p) { p.projectType = 1; p.branchStateFlag = 1; },
       {20, 21}},
      {"feature by me flagged",
       [](CProjectEntity&, CProjectEntity& p) {
         // Type, flag and my own check-out act together here. The flag and a check-out of mine on
         // an unmanaged project give just 12 and 13, as if the flag were not set.
         p.projectType = 2;
         p.branchStateFlag = 1;
         Totals(&p, 3, 1, 1);
       },
       {28, 29}},
      {"workspace by others", [](CProjectEntity&, CProjectEntity& p) { p.projectType = 3; Totals(&p, 3, 1, 0); },
       {48, 49}},
      {"workspace flagged by others",
       [](CProjectEntity&, CProjectEntity& p) {
         // The flag is the one difference from the row before, and it moves the pair from 48 and
         // 49 to 52 and 53.
         p.projectType = 3;
         p.branchStateFlag = 1;
         Totals(&p, 3, 1, 0);
       },
       {52, 53}},
      {"merges below", [](CProjectEntity&, CProjectEntity& p) { p.projectType = 2; Totals(&p, 3, 1, 1, 1); }, {0, 1}},
  };
  // In the last row a fifth total of 1 outweighs both the feature type and my check-out: the
  // result is 0 and 1, the pair of a project whose own status is a merge.
  for (const CImageCase& test : cases) {
    SCOPED_TRACE(test.name);
    CProjectEntity* parent = Root("Parent", 1);
    CProjectEntity* project = Child(parent, "Project", 2);
    test.setup(*parent, *project);
    // -1 is no image, so a call that leaves either output untouched fails the comparison.
    int32_t image = -1;
    int32_t selected = -1;
    view->GetProjectImages(project, image, selected);
    EXPECT_EQ((CImagePair{image, selected}), test.expected);
  }
  int32_t image = -1;
  int32_t selected = -1;
  // A null project is allowed and gives 54 and 55, the pair that an online database with nothing
  // checked out shows in the next test.
  view->GetProjectImages(nullptr, image, selected);
  EXPECT_EQ((CImagePair{image, selected}), (CImagePair{54, 55}));
}

TEST_F(ProjectStateRulesTest, DatabaseEntryImagesFollowOnlineAndTheRootsCheckOuts) {
  CProjectTreeControlEntry* entry = DatabaseEntry(database);
  std::unique_ptr<CProjectEntity> root = MakeProject("Root", 1);
  // The pointer is taken before the move, because the database owns the root afterwards and the
  // unique_ptr is then empty.
  CProjectEntity* project = root.get();
  ASSERT_TRUE(database.AddRootProject(std::move(root)));
  // Asks anew on each call, so the same entry can be checked after each change of state.
  const auto images = [&] {
    int32_t image = -1;
    int32_t selected = -1;
    view->GetTreeEntryImages(entry, image, selected);
    return CImagePair{image, selected};
  };
  database.SetOnline(false);
  // An offline database shows the same image whether it is selected or not.
  EXPECT_EQ(images(), (CImagePair{60, 60}));
  database.SetOnline(true);
  EXPECT_EQ(images(), (CImagePair{54, 55}));
  Totals(project, 4, 2, 0);
  // Two of the root's four files are out and none is mine. With one of them mine, the pair below
  // changes to 56 and 57.
  EXPECT_EQ(images(), (CImagePair{58, 59}));
  Totals(project, 4, 2, 1);
  EXPECT_EQ(images(), (CImagePair{56, 57}));
}

TEST_F(ProjectStateRulesTest, TheWorkspaceRuleLimitsBranchesBasesAndTheirSubprojects) {
  struct CCase {
    const char* name;
    std::function<CProjectEntity*()> make;
    // The answer expected when both flags of CanModifyProject are true.
    bool modifiableWithOption;
  };
  const std::vector<CCase> cases = {
      {"plain project", [&] { return Child(Root("R", 1), "P", 2); }, true},
      {"branch", [&] { CProjectEntity* p = Child(Root("R", 1), "P", 2); p->branch = 1; return p; }, false},
      {"base", [&] { CProjectEntity* p = Child(Root("R", 1), "P", 2); p->branchBase = 1; return p; }, false},
      {"below a branch",
       [&] {
         CProjectEntity* r = Root("R", 1);
         // The mark is on the root and the question is about its child, so the rule has to look up
         // through the parents.
         r->branch = 1;
         return Child(r, "P", 2);
       },
       false},
      {"below a base",
       [&] {
         CProjectEntity* r = Root("R", 1);
         r->branchBase = 1;
         return Child(r, "P", 2);
       },
       false},
      {"workspace", [&] { CProjectEntity* r = Root("W", 1); r->projectType = 3; r->branch = 1; return r; }, true},
      {"inside a workspace",
       [&] {
         // This root carries the same branch mark as in "below a branch"; type 3 is what lifts the
         // limit, for the workspace and for what lies inside it.
         CProjectEntity* r = Root("W", 1);
         r->projectType = 3;
         r->branch = 1;
         return Child(r, "P", 2);
       },
       true},
  };
  for (const CCase& test : cases) {
    SCOPED_TRACE(test.name);
    CProjectEntity* project = test.make();
    // With just one of the two flags set, each project in the table can be modified. The limit
    // needs both, which is the call in the middle.
    EXPECT_TRUE(CanModifyProject(project, true, false));
    EXPECT_EQ(CanModifyProject(project, true, true), test.modifiableWithOption);
    EXPECT_TRUE(CanModifyProject(project, false, true));
  }
}

// The context menu of a selected project of an online database, by rule.
struct CMenuCase {
  const char* name;
  std::function<void(CProjectEntity&, CContextMenuInput&)> setup;
  // Both sets are samples: an id that stands in neither is not checked for that row.
  std::set<int> greyed;
  std::set<int> enabled;
};

TEST_F(ProjectStateRulesTest, TheContextMenuGreysByTheSevenRulesInOrder) {
  const std::vector<CMenuCase> cases = {
      {"everything usable", [](CProjectEntity&, CContextMenuInput&) {}, {6052, 6112, 6192},
       {6111, 6043, 6042, 6200, 6201, 6044, 6056, 6060, 6177}},
      {"empty working folder", [](CProjectEntity& p, CContextMenuInput&) { p.effectiveWorkingFolder = ""; },
       {6111, 6043, 6042, 6201, 6044}, {6200, 6056}},
      {"nothing checked out by me", [](CProjectEntity& p, CContextMenuInput&) { Totals(&p, 5, 1, 0); },
       {6042, 6200, 6201}, {6111, 6043, 6044}},
      {"all files checked out", [](CProjectEntity& p, CContextMenuInput&) { Totals(&p, 5, 5, 1); }, {6043, 6044},
       {6111, 6042, 6200}},
      {"no files", [](CProjectEntity& p, CContextMenuInput&) { Totals(&p, 0, 0, 0); },
       {6111, 6043, 6042, 6200, 6201, 6044}, {6056, 6177}},
      {"not writable", [](CProjectEntity& p, CContextMenuInput&) { p.accessRight = 2; },
       {6056, 6179, 6060, 6008, 6166, 6055, 6054, 6197, 6052, 6183, 6043, 6042, 6200, 6201, 6044}, {6111, 6177}},
      {"a branch with workspaces required",
       [](CProjectEntity& p, CContextMenuInput& input) {
         // 6052 and 6112 are greyed for the plain project in the first row, but enabled with these
         // two settings, while the commands that change files are greyed.
         p.branch = 1;
         input.requireWorkspaces = true;
       },
       {6056, 6043, 6042, 6200, 6201, 6179, 6060, 6008, 6166, 6055, 6054, 6197, 6044}, {6052, 6111, 6112}},
      {"others hold files", [](CProjectEntity& p, CContextMenuInput&) { Totals(&p, 5, 3, 1); }, {6060}, {6179}},
      {"an own test refuses",
       [](CProjectEntity&, CContextMenuInput& input) { input.ownTest = [](int id) { return id != 6187; }; }, {6187},
       {6051}},
      {"hidden projects and commands enabled",
       [](CProjectEntity&, CContextMenuInput& input) { input.currentDatabaseHasHiddenProjects = true; }, {},
       {6192}},
      {"hidden projects, commands disabled",
       [](CProjectEntity&, CContextMenuInput& input) {
         // 6192 needs hidden projects and enabled commands together. The first row lacks the one,
         // this row the other, and the row above has both.
         input.currentDatabaseHasHiddenProjects = true;
         input.commandsEnabled = false;
       },
       {6192}, {}},
  };
  for (const CMenuCase& test : cases) {
    SCOPED_TRACE(test.name);
    CProjectEntity* project = Child(Root("R", 1), "P", 2);
    project->effectiveWorkingFolder = "/work/P/";
    Totals(project, 5, 1, 1);
    CContextMenuInput input;
    input.project = project;
    input.databaseOnline = true;
    input.commandsEnabled = true;
    // Runs after the defaults so that it can override them: "no files" replaces the totals 5, 1, 1
    // with 0, 0, 0 and keeps the working folder.
    test.setup(*project, input);
    const std::set<int> disabled = ContextMenuDisabledIds(input);
    for (const int id : test.greyed) EXPECT_EQ(disabled.count(id), 1u) << id;
    for (const int id : test.enabled) EXPECT_EQ(disabled.count(id), 0u) << id;
  }
}

TEST_F(ProjectStateRulesTest, ADatabaseEntryOrAnOfflineDatabaseGreysThePartsTwentyNineItems) {
  const std::set<int> offline = {6111, 6200, 6201, 6184, 6055, 6054, 6060, 6190, 6008, 6166,
                                 6043, 6042, 6197, 6052, 6183, 6202, 6051, 6187, 6044, 6112,
                                 6053, 6188, 6115, 6116, 6117, 6000, 6176, 6057, 6177};
  // A set drops duplicates without notice, so an id typed twice above would show up here as a size
  // below 29.
  ASSERT_EQ(offline.size(), 29u);
  CProjectEntity* project = Child(Root("R", 1), "P", 2);
  project->effectiveWorkingFolder = "/work/P/";
  // With a folder, files and a check-out of mine the project is usable in itself, so the greying
  // comes from the offline database.
  Totals(project, 5, 1, 1);
  for (const bool withProject : {false, true}) {
    SCOPED_TRACE(withProject ? "offline project" : "database entry");
    CContextMenuInput input;
    input.project = withProject ? project : nullptr;
    // The two rounds are a null project with the database online, and a usable project with it
    // offline.
    input.databaseOnline = !withProject;
    input.commandsEnabled = true;
    std::set<int> disabled = ContextMenuDisabledIds(input);
    EXPECT_EQ(disabled.count(6192), 1u);
    // 6192 is greyed here because the input has no hidden projects. It is not in the common set
    // and has to go before the exact comparison.
    disabled.erase(6192);
    // Compares whole sets, so a command greyed in excess fails here as well, which the sampled
    // rows above would not notice.
    EXPECT_EQ(disabled, offline);
  }
}

}  // namespace
}  // namespace browser_test
