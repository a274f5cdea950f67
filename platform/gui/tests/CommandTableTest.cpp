/*
 * Tests the command table and the menus built from it: captions, the moments at which state rules
 * run, key matching, posting, and commands during a request. Each test gets a fresh table with
 * strings and a menu resource registered, and counters show which handlers and rules have run.
 * Posted work and requests are driven by hand with ProcessPosted and RunPending, so the state in
 * between can be checked.
 */
#include "platform/gui/CommandTable.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <QWidget>
#include <memory>

#include "platform/StringTable.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

constexpr int kSave = 1;
constexpr int kOpen = 2;
constexpr int kClose = 3;

// The part before the newline becomes the caption and the part after it the tool tip.
const PlatformStringEntry kTexts[] = {
    {100, "&Save\nSave the file"},
    {101, "&Open\nOpen a file"},
    {102, "Close"},
};

// Three commands; Save's rule counts its runs and follows saveAllowed.
class CommandTableTest : public testing::Test {
 protected:
  CommandTableTest() {
    PlatformRegisterStringTable(nullptr, kTexts);
    m_table.Add(
        kSave, [this] { ++saves; },
        [this] {
          ++saveRuleRuns;
          return CCommandState{saveAllowed, false};
        },
        100, QIcon(), "Ctrl+S");
    // Open has an empty rule and still counts as enabled while no request runs.
    m_table.Add(kOpen, [this] { ++opens; }, {}, 101);
    m_table.Add(kClose, [] {}, [] { return CCommandState{true, true}; }, 102);
    CCommandResources::RegisterMenu(500, {CMenuItem::SubMenu("&File", {CMenuItem::Command(kSave), CMenuItem::Separator(),
                                                                       CMenuItem::Command(kOpen),
                                                                       CMenuItem::SubMenu("More", {CMenuItem::Command(kClose)})})});
  }
  // Unregisters under the same null key the constructor used, because the string registration
  // outlives the table.
  ~CommandTableTest() override { PlatformUnregisterStringTable(nullptr); }

  CCommandTable m_table;
  int saves = 0;
  int opens = 0;
  int saveRuleRuns = 0;
  bool saveAllowed = true;
};

TEST_F(CommandTableTest, MenuShowsCaptionsWithShortcutTextAndNoKeySequences) {
  std::unique_ptr<QMenu> menu(CCommandResources::BuildMenu(500, 0, m_table));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->title(), "&File");
  ASSERT_EQ(menu->actions().size(), 4);
  EXPECT_EQ(menu->actions()[0]->text(), "&Save\tCtrl+S");
  EXPECT_EQ(menu->actions()[0]->toolTip(), "Save the file");
  EXPECT_TRUE(menu->actions()[1]->isSeparator());
  EXPECT_EQ(menu->actions()[2]->text(), "&Open");
  ASSERT_NE(menu->actions()[3]->menu(), nullptr);
  EXPECT_EQ(menu->actions()[3]->menu()->actions()[0]->text(), "Close");
  for (const int id : m_table.Ids()) {
    SCOPED_TRACE(id);
    // The shortcut appears only as text after the tab in the caption. A key sequence on the action
    // would let Qt trigger it by itself, besides HandleKey.
    EXPECT_TRUE(m_table.Action(id)->shortcut().isEmpty());
    EXPECT_EQ(m_table.Action(id)->data().toInt(), id);
  }
  // The menu resource 500 has one entry, so index 1 is out of range, and 501 was not registered;
  // both give null.
  EXPECT_EQ(CCommandResources::BuildMenu(500, 1, m_table), nullptr);
  EXPECT_EQ(CCommandResources::BuildMenu(501, 0, m_table), nullptr);
}

TEST_F(CommandTableTest, RulesRunBeforeMenusShowAfterHandlersAndOnceAfterInput) {
  std::unique_ptr<QMenu> menu(CCommandResources::BuildMenu(500, 0, m_table));
  // Setting up the table and the menu may already have run the rule, so the count starts afresh
  // here.
  saveRuleRuns = 0;
  emit menu->aboutToShow();
  EXPECT_EQ(saveRuleRuns, 1);
  EXPECT_TRUE(m_table.Execute(kOpen));
  EXPECT_EQ(opens, 1);
  // One run came from aboutToShow and one from the update after Open's handler, although Save
  // itself was not executed.
  EXPECT_EQ(saveRuleRuns, 2);
  EXPECT_TRUE(m_table.Action(kClose)->isChecked());
  QWidget window;
  window.show();
  // Works off what showing the window has queued, so that the count below comes from the key
  // alone.
  ProcessPosted();
  saveRuleRuns = 0;
  QTest::keyClick(&window, Qt::Key_X);
  // The key press only queues the update, so the rule has not run yet; the next ProcessPosted runs
  // it once.
  EXPECT_EQ(saveRuleRuns, 0);
  ProcessPosted();
  EXPECT_EQ(saveRuleRuns, 1);
  saveAllowed = false;
  // The table does not notice a changed variable by itself; the action follows only at an update.
  m_table.UpdateAll();
  EXPECT_FALSE(m_table.Action(kSave)->isEnabled());
}

TEST_F(CommandTableTest, PostRunsAfterTheHandlerAndOnlyWhenTheRuleStillAllows) {
  m_table.Post(kSave);
  EXPECT_EQ(saves, 0);
  ProcessPosted();
  EXPECT_EQ(saves, 1);
  m_table.Post(kSave);
  // The rule allowed Save when it was posted but refuses it when its turn comes, so the count
  // stays at 1.
  saveAllowed = false;
  ProcessPosted();
  EXPECT_EQ(saves, 1);
}

TEST_F(CommandTableTest, KeysFireOnExactModifiers) {
  m_table.SetKey(kSave, Qt::Key_S, Qt::ControlModifier);
  const QKeyEvent ctrlS(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier);
  // The extra Shift must keep this from matching Ctrl+S; HandleKey then returns false and the
  // count stays at 1.
  const QKeyEvent ctrlShiftS(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(m_table.HandleKey(ctrlS));
  EXPECT_EQ(saves, 1);
  EXPECT_FALSE(m_table.HandleKey(ctrlShiftS));
  EXPECT_EQ(saves, 1);
}

TEST_F(CommandTableTest, WhileARequestRunsEveryCommandIsDisabledAndNoRuleRuns) {
  QObject owner;
  // The test environment holds the request back until RunPending, so the table stays busy through
  // all the checks in between.
  ASSERT_TRUE(GuiEnvironment().Requests().Run<int>(&owner, [] { return 1; }, [](int) {}));
  saveRuleRuns = 0;
  // The busy state is enough for this answer: the count checked below shows that Save's rule was
  // not asked.
  EXPECT_FALSE(m_table.StateOf(kSave).enabled);
  m_table.UpdateAll();
  EXPECT_FALSE(m_table.Action(kSave)->isEnabled());
  EXPECT_FALSE(m_table.Action(kOpen)->isEnabled());
  EXPECT_FALSE(m_table.Execute(kOpen));
  EXPECT_EQ(opens, 0);
  EXPECT_EQ(saveRuleRuns, 0);
  TestGuiEnvironment().RunPending();
  EXPECT_TRUE(m_table.Action(kOpen)->isEnabled());
  // The end of the request updates the table once, which is the rule's first run since the reset.
  EXPECT_EQ(saveRuleRuns, 1);
}

TEST_F(CommandTableTest, ACommandAllowedWhileBusyKeepsItsRuleWhileARequestRuns) {
  m_table.AllowWhileBusy(kSave);
  QObject owner;
  ASSERT_TRUE(GuiEnvironment().Requests().Run<int>(&owner, [] { return 1; }, [](int) {}));
  m_table.UpdateAll();
  EXPECT_TRUE(m_table.Action(kSave)->isEnabled());
  EXPECT_FALSE(m_table.Action(kOpen)->isEnabled());
  EXPECT_TRUE(m_table.Execute(kSave));
  EXPECT_EQ(saves, 1);
  // The exemption covers only the running request: Save's own rule can still disable it.
  saveAllowed = false;
  EXPECT_FALSE(m_table.StateOf(kSave).enabled);
  TestGuiEnvironment().RunPending();
}

TEST_F(CommandTableTest, NearestTableUpTheParentChainGetsHelp) {
  int helps = 0;
  m_table.Add(kHelpCommandId, [&helps] { ++helps; });
  QWidget grandparent;
  // The grandparent owns both widgets and deletes them.
  auto* parent = new QWidget(&grandparent);
  auto* child = new QWidget(parent);
  EXPECT_EQ(CCommandTable::FindCommandTable(child), nullptr);
  m_table.AttachTo(&grandparent);
  EXPECT_EQ(CCommandTable::FindCommandTable(child), &m_table);
  CCommandTable inner;
  inner.AttachTo(parent);
  // The search starts at the widget and goes upwards, so the table on the parent is met before the
  // one on the grandparent.
  EXPECT_EQ(CCommandTable::FindCommandTable(child), &inner);
  // Starts at the grandparent, so it finds m_table and not inner. The help command is only posted
  // here and runs in ProcessPosted.
  EXPECT_TRUE(CCommandTable::PostHelp(&grandparent));
  ProcessPosted();
  EXPECT_EQ(helps, 1);
}

}  // namespace
