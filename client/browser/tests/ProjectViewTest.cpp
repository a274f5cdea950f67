// The project view without a server: the placeholder logged out, the
// progress relay of every event code, the drop tests of a drag, and the
// tree's order and look-ups over entities the tests build.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QProgressBar>
#include <QPushButton>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BrowserTestFixture.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/browser/ProgressIndicatorEvent.h"
#include "gui/GuiResources.h"
#include "gui/ProgressIndicatorDialog.h"
#include "gui/ProgressIndicatorExecutor.h"
#include "gui/StaticField.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace browser_test {
namespace {

using ProjectViewTest = BrowserTest;

// The box of row of non-white pixels: top, bottom, left, right; top -1
// when the image is white.
struct CInk {
  int top = -1;
  int bottom = -1;
  int left = -1;
  int right = -1;
};
// Rows are scanned from top to bottom, so the first inked row fixes top and each later one
// overwrites bottom; left and right need a comparison because every row starts again at x 0. Ink
// at (5, 2) and (3, 4) gives top 2, bottom 4, left 3, right 5.
CInk InkOf(const QImage& image) {
  CInk ink;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // Only exact white is skipped, so the pale edge pixels of smoothed text count as ink too.
      if (image.pixelColor(x, y) == QColor(Qt::white)) continue;
      if (ink.top < 0) ink.top = y;
      ink.bottom = y;
      // The unset -1 would win every std::min, so the first inked pixel is taken as it is;
      // std::max needs no such test, since any x is above -1.
      ink.left = ink.left < 0 ? x : std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
    }
  }
  return ink;
}

TEST_F(ProjectViewTest, LoggedOutThePlaceholderSaysSoOnWhiteWithTheTextCentred) {
  RegisterClientStrings();
  RegisterGuiResources();
  CMainFrame frame;
  view->SetFrame(&frame);
  EXPECT_FALSE(view->ReloadDisplay());
  CProjectViewEmptyViewWindow* placeholder = view->GetPlaceholder();
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(placeholder->GetText(), "You are not logged in to a Connection Point Server");
  view->show();
  ProcessPosted();
  const QImage image = GrabImage(*view);
  const CInk ink = InkOf(image);
  // Without ink the box stays at -1 and the position checks below would mean nothing, so the test
  // stops here.
  ASSERT_GE(ink.top, 0);
  const QFontMetrics metrics(placeholder->font());
  // Vertically the text stands on the middle line, not around it: in a view 300 high with a line
  // height of 16, ink may lie in rows 134 to 150.
  EXPECT_GE(ink.top, view->height() / 2 - metrics.height());
  EXPECT_LE(ink.bottom, view->height() / 2);
  // Ink rarely fills a glyph's advance width exactly, hence the tolerance: ink from 51 to 148 has
  // its middle at 99.5, which passes for a view 200 wide.
  EXPECT_NEAR((ink.left + ink.right) / 2.0, view->width() / 2.0, 3.0);
  (void)SaveScreenshot(*view, "project_view_placeholder_logged_out");
  // The frame is a local that dies with this test while the view belongs to the fixture, so the
  // view must let go of it first.
  view->SetFrame(nullptr);
}

// One event code sent to the event directly, and what the box shows then.
struct CProgressCase {
  int32_t code;
  // Chooses whether event.item carries the project or null.
  bool withEntity;
  const char* text;
  // True when the bar's value must rise; by how much is not checked.
  bool steps;
  // Null: the status line keeps its text.
  const char* status;
};

TEST_F(ProjectViewTest, EveryEventCodeStepsAndWritesTheStatusLineAsTheTableSays) {
  CProjectEntity* project = Root("Alpha", 1);
  // Codes 1, 6 and 8 come with and without the entity, code 3 with and without a text. Where that
  // piece is missing the status line is expected to hide, yet 6 and 8 still step the bar.
  const std::vector<CProgressCase> cases = {
      {1, true, "\\Alpha", false, "Localizing Project: \\Alpha"},
      {1, false, "\\Alpha", false, ""},
      {2, true, "", true, nullptr},
      {3, false, "/work/alpha/src/", false, "Processing Folder: /work/alpha/src"},
      {3, false, "", false, ""},
      {4, false, "", true, nullptr},
      {6, true, "", true, "Checking Out: Alpha"},
      {6, false, "", true, ""},
      {7, true, "", true, "Checking In: Alpha"},
      {8, true, "", true, "Undoing Check Out For: Alpha"},
      {8, false, "", true, ""},
      {9, false, "Alpha into Beta", true, "Merging: Alpha into Beta"},
      {10, true, "", true, "Undoing merge for Alpha"},
      {11, false, "", true, "Reconciling added and removed entries..."},
      {12, true, "", true, "Checking in modified files: Alpha"},
      {13, false, "", true, "Updating merge data records..."},
  };
  for (const CProgressCase& test : cases) {
    SCOPED_TRACE(test.code);
    CProgressIndicatorEvent event;
    // The event reaches the progress box through its owner view; the next test shows that without
    // one Notify leaves the box alone.
    event.SetOwnerView(view.get());
    ASSERT_TRUE(view->BeginProgress(0, &event, nullptr));
    view->SetProgressRange(4);
    // A known text is put in the status line first, so that a code which leaves the line alone can
    // be told from one that hides or rewrites it.
    view->SetProgressDetail("before");
    ProcessPosted();
    CProgressIndicatorDialog* box = view->GetProgress()->Dialog();
    ASSERT_NE(box, nullptr);
    // Read only after the posted updates have run, so the range set above cannot be mistaken for a
    // step made by the event.
    const int before = box->Bar()->value();
    event.item = test.withEntity ? project : nullptr;
    event.text = test.text;
    event.Notify(test.code);
    ProcessPosted();
    EXPECT_EQ(box->Bar()->value() > before, test.steps);
    // Three outcomes are told apart: an empty status means the line is hidden, null means it still
    // shows "before", and any other text must match in full. Code 3 with "/work/alpha/src/" must
    // therefore show the folder without its closing slash.
    if (test.status != nullptr && *test.status == '\0') {
      EXPECT_TRUE(box->DetailLine()->isHidden());
    } else {
      EXPECT_FALSE(box->DetailLine()->isHidden());
      EXPECT_EQ(box->DetailLine()->FullText(), QString(test.status != nullptr ? test.status : "before"));
    }
    if (test.code == 6 && test.withEntity) (void)SaveScreenshot(*box, "progress_box_with_status_line");
    // Each row closes its own progress, so the next one starts with a new BeginProgress and no
    // value or text left over.
    EXPECT_TRUE(view->EndProgress());
  }
}

TEST_F(ProjectViewTest, WithoutOwnerViewOrBoxAnEventChangesNothingAndARangeOfZeroIsOneStep) {
  CProgressIndicatorEvent lonely;
  ASSERT_TRUE(view->BeginProgress(0, &lonely, nullptr));
  view->SetProgressRange(0);
  view->SetProgressText(-1);
  view->SetProgressDetail("kept");
  // With an owner view, code 6 without an entity hides the status line, as the table above has it.
  // This event has no owner view, so "kept" must survive.
  lonely.Notify(6);
  ProcessPosted();
  CProgressIndicatorDialog* box = view->GetProgress()->Dialog();
  EXPECT_EQ(box->DetailLine()->FullText(), "kept");
  // The cancel button shows because an event was passed to BeginProgress; the null event further
  // down leaves it hidden.
  EXPECT_FALSE(box->CancelButton()->isHidden());
  EXPECT_TRUE(view->EndProgress());
  // The progress is already closed, so a second end has nothing to do and reports false.
  EXPECT_FALSE(view->EndProgress());
  CProgressIndicatorEvent event;
  event.SetOwnerView(view.get());
  event.Notify(7);  // no box: nothing to change, nothing breaks
  ASSERT_TRUE(view->BeginProgress(0, nullptr, nullptr));
  ProcessPosted();
  EXPECT_TRUE(view->GetProgress()->Dialog()->CancelButton()->isHidden());
  EXPECT_TRUE(view->EndProgress());
}

TEST_F(ProjectViewTest, ChildrenSortWorkspacesFirstThenNaturallyAndHiddenOrDeletedAreNeverAdded) {
  CProjectTreeControlEntry* db = DatabaseEntry(database);
  CProjectEntity* root = Root("Root", 1);
  CProjectTreeControlEntry* rootEntry = Show(root, db);
  // x10 is made and shown before x2, and a plain character comparison would also put it first, so
  // only a natural sort gives the order expected below.
  CProjectEntity* x10 = Child(root, "x10", 2);
  CProjectEntity* x2 = Child(root, "x2", 3);
  // By name "zz" would come last; the project type set on the next line is what must bring it to
  // the front.
  CProjectEntity* workspace = Child(root, "zz", 4);
  workspace->projectType = 3;
  CProjectEntity* hidden = Child(root, "hidden", 5);
  // The flags are set before the entry is asked for, because AddProjectEntry refuses by the
  // entity's state at that moment and returns null.
  hidden->hidden = 1;
  CProjectEntity* deleted = Child(root, "deleted", 6);
  deleted->deleted = 1;
  for (CProjectEntity* child : {x10, x2, workspace}) (void)Show(child, rootEntry);
  EXPECT_EQ(view->GetTree().AddProjectEntry(hidden, rootEntry), nullptr);
  EXPECT_EQ(view->GetTree().AddProjectEntry(deleted, rootEntry), nullptr);
  ASSERT_TRUE(rootEntry->SortChildren());
  QTreeWidgetItem* item = rootEntry->GetItemHandle();
  // Five children exist but three items are expected, which also shows that the two refused
  // projects left no item behind.
  ASSERT_EQ(item->childCount(), 3);
  EXPECT_EQ(item->child(0)->text(0), "zz");
  EXPECT_EQ(item->child(1)->text(0), "x2");
  EXPECT_EQ(item->child(2)->text(0), "x10");
}

TEST_F(ProjectViewTest, EmptyHugeAndControlCharacterNamesShowAsTextAndTheTreeStillWorks) {
  CProjectTreeControlEntry* db = DatabaseEntry(database);
  CProjectEntity* root = Root("Root", 1);
  CProjectTreeControlEntry* rootEntry = Show(root, db);
  const std::string huge(10000, 'h');
  CProjectEntity* empty = Child(root, "", 2);
  CProjectEntity* big = Child(root, huge.c_str(), 3);
  // The tab escape ends before "here", while \x01 has to stand last: a hex escape takes in every
  // hex digit that follows it.
  CProjectEntity* control = Child(root, "tab\there\x01", 4);
  for (CProjectEntity* child : {empty, big, control}) ASSERT_NE(Show(child, rootEntry), nullptr);
  ASSERT_TRUE(rootEntry->SortChildren());
  EXPECT_EQ(rootEntry->GetItemHandle()->childCount(), 3);
  // The item keeps the whole name; nothing shortens it on the way into the tree.
  EXPECT_EQ(view->GetTree().FindProjectEntry(big)->GetItemHandle()->text(0).size(), 10000);
  view->show();
  // Children of a collapsed item are not painted, so the root is expanded to make the odd names go
  // through drawing.
  rootEntry->GetItemHandle()->setExpanded(true);
  ProcessPosted();
  EXPECT_FALSE(GrabImage(*view).isNull());
  EXPECT_TRUE(view->GetTree().SelectProjectEntry(control, true));
  EXPECT_EQ(view->GetSelectedProject(), control);
}

TEST_F(ProjectViewTest, FindProjectEntryNeverFindsAProjectOfAnotherDatabase) {
  CProjectTreeControlEntry* db = DatabaseEntry(database);
  CProjectEntity* root = Root("Root", 1);
  (void)Show(root, db);
  CDatabaseInterface other{&manager};
  other.SetDatabaseId(8);
  auto stranger = std::make_unique<CProjectEntity>();
  // The same id as the root but under another database, so a look-up by id alone would wrongly
  // return the root's entry.
  stranger->SetEntityId(1);
  // The entity is declared after the interface it points to and is therefore destroyed before it.
  stranger->databaseInterface = &other;
  EXPECT_NE(view->GetTree().FindProjectEntry(root), nullptr);
  EXPECT_EQ(view->GetTree().FindProjectEntry(stranger.get()), nullptr);
}

TEST_F(ProjectViewTest, AnUnloadedProjectShowsAnExpandButtonFromTheFetchedCount) {
  CProjectTreeControlEntry* db = DatabaseEntry(database);
  CProjectEntity* root = Root("Root", 1);
  // Cleared before the entry is made, so the tree meets the project as not yet loaded.
  root->loaded = 0;
  CProjectTreeControlEntry* entry = Show(root, db);
  EXPECT_EQ(entry->GetItemHandle()->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);
  // A negative count and the largest 32-bit one: -1 must show no button, 2147483647 must show one.
  for (const int64_t count : {int64_t{-1}, int64_t{2147483647}}) {
    SCOPED_TRACE(count);
    entry->SetIndicatorCount(count);
    entry->UpdateChildIndicator();
    EXPECT_EQ(entry->GetItemHandle()->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator, count > 0);
    EXPECT_EQ(entry->GetItemHandle()->childCount(), 0);
  }
}

// A drag of one project over a target: whether the target takes it.
struct CDropCase {
  const char* name;
  // Gives the dragged entry first and the target second.
  std::function<std::pair<CProjectTreeControlEntry*, CProjectTreeControlEntry*>()> make;
  bool accepted;
};

TEST_F(ProjectViewTest, DropTargetsFollowTheDatabaseWorkspaceParentAndSelfRules) {
  CProjectTreeControlEntry* db = DatabaseEntry(database);
  CDatabaseInterface other{&manager};
  other.SetDatabaseId(8);
  other.SetName("Other");
  CProjectTreeControlEntry* otherDb = DatabaseEntry(other);
  CProjectEntity* a = Root("A", 1);
  CProjectEntity* b = Root("B", 2);
  CProjectEntity* a1 = Child(a, "A1", 3);
  CProjectEntity* ws = Root("WS", 4);
  // WS is a workspace and a branch, while BR below is a branch only. WS1 and WS2 share the branch
  // ancestor WS, and BR1 has BR, which is what separates the refused move from the accepted one.
  ws->projectType = 3;
  ws->branch = 1;
  CProjectEntity* ws1 = Child(ws, "WS1", 5);
  CProjectEntity* ws2 = Child(ws, "WS2", 6);
  CProjectEntity* branchRoot = Root("BR", 7);
  branchRoot->branch = 1;
  CProjectEntity* br1 = Child(branchRoot, "BR1", 8);
  CProjectTreeControlEntry* ea = Show(a, db);
  CProjectTreeControlEntry* eb = Show(b, db);
  CProjectTreeControlEntry* ea1 = Show(a1, ea);
  CProjectTreeControlEntry* ews = Show(ws, db);
  CProjectTreeControlEntry* ews1 = Show(ws1, ews);
  CProjectTreeControlEntry* ews2 = Show(ws2, ews);
  CProjectTreeControlEntry* ebr = Show(branchRoot, db);
  CProjectTreeControlEntry* ebr1 = Show(br1, ebr);
  // A1 is dragged in four rows and only the target changes: the other database and its present
  // parent A refuse it, its own database and B take it.
  const std::vector<CDropCase> cases = {
      {"another database", [&] { return std::pair{ea1, otherDb}; }, false},
      {"a root onto its database", [&] { return std::pair{ea, db}; }, false},
      {"a subproject onto its database", [&] { return std::pair{ea1, db}; }, true},
      {"an ordinary project into a workspace", [&] { return std::pair{eb, ews1}; }, false},
      {"a workspace dragged", [&] { return std::pair{ews, eb}; }, false},
      {"in a workspace onto another branch ancestor", [&] { return std::pair{ews1, ebr1}; }, false},
      {"in a workspace within it", [&] { return std::pair{ews1, ews2}; }, true},
      {"the current parent", [&] { return std::pair{ea1, ea}; }, false},
      {"the project itself", [&] { return std::pair{ea, ea}; }, false},
      {"another project", [&] { return std::pair{ea1, eb}; }, true},
  };
  for (const CDropCase& test : cases) {
    SCOPED_TRACE(test.name);
    auto [dragged, target] = test.make();
    // CanDropOn receives only the target and takes the dragged project from the tree's selection,
    // so the selection must be set before each question.
    view->GetTree().SetSelectedEntry(dragged);
    EXPECT_EQ(view->GetTree().CanDropOn(target), test.accepted);
  }
}

}  // namespace
}  // namespace browser_test
