// The project view against the three servers: the databases and their
// projects as bob made them, expansion and selection, the context menu,
// drag and drop with its messages, the input gate, hiding and unhiding.
#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>
#include <vector>

#include "BrowserServerFixture.h"
#include "client/browser/BrowserStrings.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/UserPrompts.h"
#include "support/gui/GuiTestPixels.h"

namespace browser_test {
namespace {

// Projects are made on the servers first, then LogIn fills the tree and the tests act on it
// through clicks, keys, drags or direct calls on the view. Requests wait in a manual runner until
// RunAll delivers them, so results are read after it, and entries are looked up by path again
// after a change. The mouse tests aim at the row centre computed here, in viewport coordinates.
// That needs a laid-out tree with the row's parents expanded, because a row inside a collapsed
// parent has no rectangle.
QPoint CenterOf(CProjectTreeControl& tree, CProjectTreeControlEntry* entry) {
  return tree.visualItemRect(entry->GetItemHandle()).center();
}

TEST_F(BrowserServerTest, TwoDatabasesShowInNameOrderWithTheirRootsAndExpandOnDemand) {
  CProjectEntity* root = MakeRoot(m_alpha, "Root");
  CProjectEntity* x2 = MakeSub(root, "x2");
  (void)MakeSub(root, "x10");
  (void)MakeSub(x2, "Leaf");
  (void)MakeRoot(m_beta, "Gamma");
  ASSERT_TRUE(LogIn());
  ASSERT_EQ(Tree().topLevelItemCount(), 2);
  EXPECT_EQ(Tree().topLevelItem(0)->text(0), "Alpha");
  EXPECT_EQ(Tree().topLevelItem(1)->text(0), "Beta");
  EXPECT_EQ(View().GetPlaceholder(), nullptr);
  CProjectTreeControlEntry* rootEntry = EntryAt(m_alpha, "Root");
  ASSERT_NE(rootEntry, nullptr);
  // Not loaded yet: the button comes from the server's count.
  EXPECT_EQ(rootEntry->GetItemHandle()->childCount(), 0);
  // ShowIndicator draws the expand button on an item without children; under Qt's default policy
  // the row would have none, and nobody could open it.
  EXPECT_EQ(rootEntry->GetItemHandle()->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
  Expand(rootEntry);
  ASSERT_EQ(rootEntry->GetItemHandle()->childCount(), 2);
  // The digits compare as the numbers 2 and 10. Character by character, x10 would come first.
  EXPECT_EQ(rootEntry->GetItemHandle()->child(0)->text(0), "x2");
  EXPECT_EQ(rootEntry->GetItemHandle()->child(1)->text(0), "x10");
  // A path starts below the database and separates its steps with a backslash; the empty path used
  // further down stands for the database entry itself.
  Expand(EntryAt(m_alpha, "Root\\x2"));
  EXPECT_NE(EntryAt(m_alpha, "Root\\x2\\Leaf"), nullptr);
  View().show();
  ProcessPosted();
  (void)SaveScreenshot(View(), "project_tree_expanded_two_levels");
  // A second expansion sends nothing.
  rootEntry->GetItemHandle()->setExpanded(false);
  ProcessPosted();
  rootEntry->GetItemHandle()->setExpanded(true);
  ProcessPosted();
  // RunAll is not called before this count, since it would empty the queue and hide a request from
  // the second expansion.
  EXPECT_EQ(TestGuiEnvironment().ManualRunner().PendingCount(), 0u);
  // Beta's entry holds its root.
  Expand(EntryAt(m_beta, ""));
  EXPECT_NE(EntryAt(m_beta, "Gamma"), nullptr);
}

TEST_F(BrowserServerTest, PlaceholderAndNamesFollowWhatTheConnectionOffers) {
  ASSERT_TRUE(LogIn());
  // A database without name shows "Source Database".
  Manager().FindDatabaseInterface(m_beta)->SetName("");
  ASSERT_TRUE(View().ReloadDisplay());
  RunAll();
  ASSERT_EQ(Tree().topLevelItemCount(), 2);
  // The nameless database now comes first. Sorted by the text it shows, it would stand after
  // Alpha.
  EXPECT_EQ(Tree().topLevelItem(0)->text(0), "Source Database");
  EXPECT_EQ(Tree().topLevelItem(1)->text(0), "Alpha");
  // Regression: a rebuild started while another was pending added every
  // database twice.
  ASSERT_TRUE(View().ReloadDisplay());
  // There is no RunAll between the two calls, so the second rebuild starts while the requests of
  // the first are still waiting.
  ASSERT_TRUE(View().ReloadDisplay());
  RunAll();
  EXPECT_EQ(Tree().topLevelItemCount(), 2);
  // Connected without databases.
  (void)Manager().RemoveAllDatabaseInterfaces();
  ASSERT_TRUE(View().ReloadDisplay());
  RunAll();
  EXPECT_EQ(Tree().topLevelItemCount(), 0);
  // The placeholder exists just while there is nothing to list; with two databases in the tree it
  // is null, as the first test checks.
  ASSERT_NE(View().GetPlaceholder(), nullptr);
  EXPECT_EQ(View().GetPlaceholder()->GetText(), "There are no databases available");
}

TEST_F(BrowserServerTest, SelectingAProjectShowsItInTheStatusBarAndReselectingDoesNotReload) {
  CProjectEntity* root = MakeRoot(m_alpha, "Root");
  (void)MakeSub(root, "Child");
  ASSERT_TRUE(LogIn());
  int changes = 0;
  // Counts the view's own signal, which tells a real change of selection from a click that changes
  // nothing.
  QObject::connect(&View(), &CProjectView::fileProjectChanged, [&changes](CProjectEntity*) { ++changes; });
  CProjectTreeControlEntry* entry = EntryAt(m_alpha, "Root");
  ASSERT_NE(entry, nullptr);
  View().OnTreeEntryClicked(entry);
  RunAll();
  ASSERT_NE(View().GetSelectedProject(), nullptr);
  EXPECT_EQ(ToQString(View().GetSelectedProject()->name), "Root");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(Pane(0), "Root");
  EXPECT_EQ(Pane(CStatusBarManager::kFileCountPane), "0 Files");
  // Its children came with the selection.
  EXPECT_NE(EntryAt(m_alpha, "Root\\Child"), nullptr);
  // The entry is looked up again, not reused, because loading the children may have changed the
  // tree.
  View().OnTreeEntryClicked(EntryAt(m_alpha, "Root"));
  RunAll();
  // Still 1: a click on the project that is already selected gives no second signal.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(TestGuiEnvironment().ManualRunner().PendingCount(), 0u);
}

TEST_F(BrowserServerTest, TheContextMenuShowsTheProjectPopupAndPostsTheChosenCommand) {
  (void)MakeRoot(m_alpha, "Root");
  ASSERT_TRUE(LogIn());
  std::vector<int> ran;
  // Registers a handler that just records the id, so the test sees which command ran and how
  // often.
  View().Commands().Add(6190, [&ran] { ran.push_back(6190); });
  CScriptedPrompts::MenuItems items;
  for (const int id : ProjectPopupItems()) {
    // A zero in the popup list is no command and has no caption, so it is left out of what the
    // menu is expected to show.
    if (id != 0) items.emplace_back(id, BrowserCaption(id));
  }
  // The menu is scripted before the right click that opens it: it must offer exactly these items,
  // and 6190 is then chosen.
  TestGuiEnvironment().ExpectMenu(6190, items);
  CProjectTreeControlEntry* entry = EntryAt(m_alpha, "Root");
  ASSERT_NE(entry, nullptr);
  Tree().OnEntryRightClicked(entry, QPoint(40, 40));
  // The chosen command is posted and not run from inside the menu, so the queue has to be worked
  // off before the check.
  RunAll();
  EXPECT_EQ(ran, std::vector<int>{6190});
  // A new project: no files, no working folder, nothing checked out.
  const std::set<int> disabled = View().ContextMenuDisabledIdsNow();
  for (const int id : {6111, 6043, 6042, 6200, 6201, 6044, 6052, 6112}) EXPECT_EQ(disabled.count(id), 1u) << id;
  for (const int id : {6056, 6055, 6060, 6177, 6190}) EXPECT_EQ(disabled.count(id), 0u) << id;
  QMenu menu(&View());
  View().BuildContextMenu(menu);
  // popup returns at once, where exec would wait for a choice and never reach the screenshot.
  menu.popup(View().mapToGlobal(QPoint(40, 40)));
  ProcessPosted();
  (void)SaveScreenshot(menu, "project_context_menu");
  menu.close();
}

TEST_F(BrowserServerTest, ADragHighlightsAValidTargetAndADropReachesMoveProjectOrExplains) {
  // Both roots get an A1, which makes the name clash further down; Other exists once and can be
  // moved to B.
  CProjectEntity* a = MakeRoot(m_alpha, "A");
  CProjectEntity* b = MakeRoot(m_alpha, "B");
  (void)MakeSub(a, "A1");
  (void)MakeSub(b, "A1");
  (void)MakeSub(a, "Other");
  ASSERT_TRUE(LogIn());
  Expand(EntryAt(m_alpha, "A"));
  Expand(EntryAt(m_alpha, "B"));
  View().show();
  ProcessPosted();
  QWidget* viewport = Tree().viewport();
  // Leaves the button pressed, so that the highlight and the status bar can be checked in the
  // middle of a drag. The release is a step of its own.
  const auto drag = [&](const QString& from, const QString& to) {
    const QPoint start = CenterOf(Tree(), EntryAt(m_alpha, from));
    const QPoint end = CenterOf(Tree(), EntryAt(m_alpha, to));
    QTest::mousePress(viewport, Qt::RightButton, {}, start);
    // The press selects the project: its request runs before the moves.
    RunAll();
    // A short step away from the press comes first, then the jump to the target, as with a real
    // drag.
    SendMouseMove(*viewport, start + QPoint(10, 0), Qt::RightButton);
    SendMouseMove(*viewport, end, Qt::RightButton);
  };
  const auto release = [&](const QString& at) {
    QTest::mouseRelease(viewport, Qt::RightButton, {}, CenterOf(Tree(), EntryAt(m_alpha, at)));
    RunAll();
  };
  // A valid target: highlight and "Move %s to %s".
  ASSERT_EQ(EntryAt(m_alpha, "A\\Other")->GetProject()->GetEffectiveAccessRight(), 0);
  drag("A\\Other", "B");
  ASSERT_NE(Tree().GetDragImageList(), nullptr);
  EXPECT_EQ(Tree().GetDropHighlightItem(), EntryAt(m_alpha, "B")->GetItemHandle());
  EXPECT_EQ(Pane(0), "Move Other to B");
  (void)SaveScreenshot(View(), "project_tree_drag_highlight");
  // Empty space keeps the last highlight.
  SendMouseMove(*viewport, QPoint(5, viewport->height() - 3), Qt::RightButton);
  EXPECT_EQ(Tree().GetDropHighlightItem(), EntryAt(m_alpha, "B")->GetItemHandle());
  // The drop asks first; No moves nothing.
  TestGuiEnvironment().ExpectMessageBox("Are you sure you want to permanently move project 'Other' to 'B'?", kIdNo);
  release("B");
  // The request is counted although the answer was No, so the count shows how far a drop got and
  // not whether the project moved. The later drops must leave it at 1.
  EXPECT_EQ(View().GetMoveRequestCount(), 1);
  // A key ends a drag and clears the status bar.
  drag("A\\Other", "B");
  QTest::keyClick(&Tree(), Qt::Key_Shift);
  EXPECT_EQ(Tree().GetDropHighlightItem(), nullptr);
  EXPECT_EQ(Pane(0), "");
  // The button comes up over a valid target, but the key has already ended the drag: no question
  // is scripted here and none may appear.
  QTest::mouseRelease(viewport, Qt::RightButton, {}, CenterOf(Tree(), EntryAt(m_alpha, "B")));
  RunAll();
  EXPECT_EQ(View().GetMoveRequestCount(), 1);
  // A name clash is explained and nothing moves.
  TestGuiEnvironment().ExpectMessageBox("A project named 'A1' already exists in B.", kIdOk);
  drag("A\\A1", "B");
  release("B");
  EXPECT_EQ(View().GetMoveRequestCount(), 1);
  // Onto the current parent: no highlight, nothing happens.
  drag("A\\Other", "A");
  // Other already lies in A, so A is no target for it, although it would take a project from
  // elsewhere.
  EXPECT_EQ(Tree().GetDropHighlightItem(), nullptr);
  release("A");
  EXPECT_EQ(View().GetMoveRequestCount(), 1);
}

TEST_F(BrowserServerTest, ADropIntoTheDraggedSubtreeDoesNothingAndAFailedRequestSays8608) {
  CProjectEntity* a = MakeRoot(m_alpha, "A");
  (void)MakeSub(a, "A1");
  (void)MakeRoot(m_alpha, "B");
  ASSERT_TRUE(LogIn());
  Expand(EntryAt(m_alpha, "A"));
  // Starts at 0 so that the -1 checked below must have been written by DropProject.
  int64_t id = 0;
  // Dropped twice, first without selecting A and then with A selected. Neither drop may reach a
  // move request or show a message.
  View().DropProject(EntryAt(m_alpha, "A"), EntryAt(m_alpha, "A\\A1"), &id);
  Tree().SetSelectedEntry(EntryAt(m_alpha, "A"));
  View().DropProject(EntryAt(m_alpha, "A"), EntryAt(m_alpha, "A\\A1"), &id);
  RunAll();
  EXPECT_EQ(View().GetMoveRequestCount(), 0);
  EXPECT_EQ(id, -1);
  // Regression: a drop whose questions went unanswered read as "allowed" or
  // as 8611; it is refused with 8608.
  ASSERT_NE(m_side.Kill(ETestServer::kData), -1);
  // Two boxes in this order: the failed move is reported first, the lost database after it.
  TestGuiEnvironment().ExpectMessageBox("An error occurred moving project 'A1' to 'B'.", kIdOk);
  TestGuiEnvironment().ExpectMessageBox("The database 'Alpha' is offline.", kIdOk);
  Tree().SetSelectedEntry(EntryAt(m_alpha, "A\\A1"));
  View().DropProject(EntryAt(m_alpha, "A\\A1"), EntryAt(m_alpha, "B"), &id);
  RunAll();
  // The drop fails at the questions that come before the move, so no move request is counted.
  EXPECT_EQ(View().GetMoveRequestCount(), 0);
}

TEST_F(BrowserServerTest, TheInputGateStopsClicksKeysAndDragsAndDeleteRunsTheDeleteCommand) {
  (void)MakeRoot(m_alpha, "Root");
  ASSERT_TRUE(LogIn());
  int deletes = 0;
  View().Commands().Add(6060, [&deletes] { ++deletes; });
  CProjectTreeControlEntry* entry = EntryAt(m_alpha, "Root");
  View().OnTreeEntryClicked(entry);
  RunAll();
  EXPECT_TRUE(Tree().IsEnabledForInput());
  QTest::keyClick(&Tree(), Qt::Key_Delete);
  // The key runs the command directly, with no RunAll needed in between.
  EXPECT_EQ(deletes, 1);
  View().EnableInput(false);
  EXPECT_FALSE(Tree().IsEnabledForInput());
  QTest::keyClick(&Tree(), Qt::Key_Delete);
  // The gate has to stop the click before it asks the server for anything, which the empty queue
  // on the next line shows.
  Tree().OnEntryClicked(EntryAt(m_alpha, ""));
  EXPECT_EQ(TestGuiEnvironment().ManualRunner().PendingCount(), 0u);
  EXPECT_EQ(deletes, 1);
  View().EnableInput(true);
  (void)Manager().Disconnect();
  // Input was enabled again just above, so it is the disconnect that closes the gate.
  EXPECT_FALSE(Tree().IsEnabledForInput());
}

TEST_F(BrowserServerTest, UnhidingAProjectWhoseParentIsHiddenShowsBothAndClearsOption28) {
  CProjectEntity* root = MakeRoot(m_alpha, "Root");
  CProjectEntity* child = MakeSub(root, "Child");
  // The ids are kept because the checks at the end ask the manager by id, whatever has become of
  // the rows by then.
  const int64_t rootId = root->GetEntityId();
  const int64_t childId = child->GetEntityId();
  ASSERT_TRUE(LogIn());
  Expand(EntryAt(m_alpha, "Root"));
  ASSERT_NE(EntryAt(m_alpha, "Root\\Child"), nullptr);
  // The child goes first, while its row can still be found below Root; hiding Root takes the whole
  // branch out of the tree.
  ASSERT_TRUE(View().HideProject(EntryAt(m_alpha, "Root\\Child")->GetProject()));
  ASSERT_TRUE(View().HideProject(EntryAt(m_alpha, "Root")->GetProject()));
  EXPECT_EQ(EntryAt(m_alpha, "Root"), nullptr);
  std::vector<int64_t> hidden;
  ASSERT_TRUE(m_frame->GetClientOptions()->GetHiddenProjects(m_alpha, hidden));
  EXPECT_EQ(hidden.size(), 2u);
  bool unhidden = false;
  // Just the child's id is passed, yet the hidden parent has to come back too, or the child would
  // have no row to stand under. The callback has its answer once RunAll is through.
  View().UnhideProject(childId, [&unhidden](bool any) { unhidden = any; });
  RunAll();
  EXPECT_TRUE(unhidden);
  EXPECT_NE(EntryAt(m_alpha, "Root"), nullptr);
  EXPECT_NE(EntryAt(m_alpha, "Root\\Child"), nullptr);
  EXPECT_FALSE(Manager().IsProjectHidden(m_alpha, rootId));
  EXPECT_FALSE(Manager().IsProjectHidden(m_alpha, childId));
  hidden.clear();
  // Cleared can mean either that the option is not found or that its list is empty; both pass.
  EXPECT_FALSE(m_frame->GetClientOptions()->GetHiddenProjects(m_alpha, hidden) && !hidden.empty());
}

}  // namespace
}  // namespace browser_test
