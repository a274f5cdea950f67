/*
 * Tests two ways of showing one table's commands: a toolbar built from a resource and a ribbon
 * built by calls. Cut counts its runs, while Copy flips a flag that its own rule reports back, so
 * a control's state can be compared with the rule's. The ribbon fixture adds its bar to the window
 * of the base fixture. Most checks need the window shown or the layout activated first, since they
 * look at visibility and positions.
 */
#include "platform/gui/CommandToolBar.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLayout>
#include <QMainWindow>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/RibbonBar.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"

namespace {

constexpr int kCut = 10;
constexpr int kCopy = 11;

// Two 16 x 16 images of one colour each.
CImageStrip Strip(const QColor& first, const QColor& second) {
  QImage strip(32, 16, QImage::Format_ARGB32);
  for (int x = 0; x < 32; ++x) {
    for (int y = 0; y < 16; ++y) {
      // Columns 0 to 15 form the first image and 16 to 31 the second, matching the width of 16
      // passed below.
      strip.setPixelColor(x, y, x < 16 ? first : second);
    }
  }
  return CImageStrip(strip, 16);
}

class CommandBarsTest : public testing::Test {
 protected:
  CommandBarsTest() {
    m_table.Add(kCut, [this] { ++cuts; });
    m_table.Add(kCopy, [this] { copyChecked = !copyChecked; }, [this] { return CCommandState{copyEnabled, copyChecked}; });
    // The 0 stands for a separator, so this resource gives three actions with the separator in the
    // middle.
    CCommandResources::RegisterToolBar(200, {kCut, 0, kCopy});
  }

  CCommandToolBar* BuildToolBar() {
    // The strips are for normal, active and disabled icons, in that order, as the pixel checks
    // show.
    return CCommandToolBar::Build(&m_window, m_table, 200, Strip(Qt::red, Qt::green), Strip(Qt::yellow, Qt::cyan),
                                  Strip(QColor(100, 100, 100), QColor(150, 150, 150)));
  }

  // Declared before the table and so destroyed after it: bars owned by the window outlive the
  // table and must not use it in their destructors.
  QMainWindow m_window;
  CCommandTable m_table;
  int cuts = 0;
  bool copyChecked = false;
  bool copyEnabled = true;
};

TEST_F(CommandBarsTest, ToolBarHasTheResourcesButtonsWithIconsFromTheThreeStrips) {
  CCommandToolBar* toolBar = BuildToolBar();
  ASSERT_NE(toolBar, nullptr);
  ASSERT_EQ(toolBar->actions().size(), 3);
  EXPECT_EQ(toolBar->actions()[0], m_table.Action(kCut));
  EXPECT_TRUE(toolBar->actions()[1]->isSeparator());
  EXPECT_EQ(toolBar->actions()[2], m_table.Action(kCopy));
  EXPECT_FALSE(toolBar->isMovable());
  EXPECT_FALSE(toolBar->isFloatable());
  EXPECT_EQ(m_window.toolBarArea(toolBar), Qt::TopToolBarArea);
  // Copy is the second button and takes the second image of each strip, so the separator uses up
  // no image. Pixel (8, 8) lies in the middle of the 16 x 16 icon.
  const QIcon icon = m_table.Action(kCopy)->icon();
  EXPECT_EQ(icon.pixmap(QSize(16, 16), QIcon::Disabled).toImage().pixelColor(8, 8), QColor(150, 150, 150));
  EXPECT_EQ(icon.pixmap(QSize(16, 16), QIcon::Active).toImage().pixelColor(8, 8), QColor(Qt::cyan));
  EXPECT_EQ(icon.pixmap(QSize(16, 16), QIcon::Normal).toImage().pixelColor(8, 8), QColor(Qt::green));
  toolBar->SetCaptionStyle(kCopy);
  EXPECT_EQ(qobject_cast<QToolButton*>(toolBar->widgetForAction(m_table.Action(kCopy)))->toolButtonStyle(),
            Qt::ToolButtonTextBesideIcon);
  m_window.resize(200, 80);
  m_window.show();
  SaveScreenshot(m_window, "toolbar");
  // No toolbar resource is registered under 201, so there is nothing to build.
  EXPECT_EQ(CCommandToolBar::Build(&m_window, m_table, 201, CImageStrip(), CImageStrip(), CImageStrip()), nullptr);
}

TEST_F(CommandBarsTest, ToolBarStateRoundTripsAndGarbageChangesNothing) {
  CCommandToolBar* toolBar = BuildToolBar();
  ASSERT_NE(toolBar, nullptr);
  EXPECT_EQ(toolBar->SaveState(), "side=top visible=1");
  ASSERT_TRUE(toolBar->RestoreState("side=left visible=0"));
  EXPECT_EQ(m_window.toolBarArea(toolBar), Qt::LeftToolBarArea);
  EXPECT_TRUE(toolBar->isHidden());
  const QString saved = toolBar->SaveState();
  EXPECT_EQ(saved, "side=left visible=0");
  // Some of these have one valid half, such as side=top with visible=2. The bar is at the left and
  // hidden now, so applying just that half would show up in the saved state.
  for (const char* bad : {"garbage", "", "side=right visible=1", "side=top visible=2", "side=top"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(toolBar->RestoreState(bad));
    EXPECT_EQ(toolBar->SaveState(), saved);
  }
  ASSERT_TRUE(toolBar->RestoreState("side=top visible=1"));
  EXPECT_EQ(m_window.toolBarArea(toolBar), Qt::TopToolBarArea);
  EXPECT_FALSE(toolBar->isHidden());
}

class RibbonBarTest : public CommandBarsTest {
 protected:
  // Created without a parent; InstallIn hands the ribbon over to the window, which deletes it.
  RibbonBarTest() : m_ribbon(new CRibbonBar(m_table)) {
    m_ribbon->InstallIn(m_window);
    const int tab = m_ribbon->AddTab("Home");
    const int group = m_ribbon->AddGroup(tab, "Clipboard");
    // Works because the base fixture has already added the commands: for an unknown id the ribbon
    // returns null.
    m_cut = m_ribbon->AddButton(group, kCut, false);
    m_copy = m_ribbon->AddCheckBox(group, kCopy, true);
    m_ribbon->AddTab("View");
    m_window.resize(300, 200);
  }

  CRibbonBar* m_ribbon;
  QToolButton* m_cut = nullptr;
  QCheckBox* m_copy = nullptr;
};

TEST_F(RibbonBarTest, MinimisedRibbonPopsAPageUpUntilACommandRuns) {
  ASSERT_NE(m_cut, nullptr);
  ASSERT_NE(m_copy, nullptr);
  EXPECT_EQ(m_window.menuWidget(), m_ribbon);
  // Only group 0 exists, so 7 is out of range and no button is made.
  EXPECT_EQ(m_ribbon->AddButton(7, kCut, false), nullptr);
  ShowActive(m_window);
  SaveScreenshot(m_window, "ribbon");
  EXPECT_TRUE(m_cut->isVisible());
  m_ribbon->SetMinimized(true);
  EXPECT_TRUE(m_ribbon->IsMinimized());
  // The pages now sit in the popup, which is not shown yet.
  EXPECT_FALSE(m_cut->isVisible());
  QTabBar* tabs = m_ribbon->TabBar();
  // Tab 0 is already current, so this click changes no index; the popup must open all the same.
  QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(0).center());
  EXPECT_TRUE(m_ribbon->IsPagePoppedUp());
  EXPECT_TRUE(m_cut->isVisible());
  SaveScreenshot(m_window, "ribbon-minimised");
  QTest::mouseClick(m_cut, Qt::LeftButton);
  EXPECT_EQ(cuts, 1);
  // Running Cut made the table emit executed, which closes the popup.
  EXPECT_FALSE(m_ribbon->IsPagePoppedUp());
  m_ribbon->SetMinimized(false);
  EXPECT_TRUE(m_cut->isVisible());
}

TEST_F(RibbonBarTest, CheckBoxShowsTheRulesState) {
  ShowActive(m_window);
  QTest::mouseClick(m_copy, Qt::LeftButton);
  EXPECT_TRUE(copyChecked);
  // The box is set from the action after the command has run, so this also shows that the action
  // was updated in time.
  EXPECT_TRUE(m_copy->isChecked());
  copyEnabled = false;
  // Nothing has been clicked, so an explicit update is needed to carry the rule's new answer to
  // the action and on to the box.
  m_table.UpdateAll();
  EXPECT_FALSE(m_copy->isEnabled());
}

TEST_F(RibbonBarTest, QuickAccessButtonsHideAndTheBarMovesBelowAndBack) {
  QToolButton* cut = m_ribbon->AddQuickAccessButton(kCut, false, true);
  QToolButton* copy = m_ribbon->AddQuickAccessButton(kCopy, true, false);
  ASSERT_NE(copy, nullptr);
  ShowActive(m_window);
  EXPECT_TRUE(m_ribbon->IsQuickAccessHidden(kCut));
  // Accepts either no button at all or one that is not visible for the hidden command.
  EXPECT_FALSE(cut != nullptr && cut->isVisible());
  EXPECT_TRUE(copy->isVisible());
  m_ribbon->SetQuickAccessHidden(kCut, false);
  EXPECT_FALSE(m_ribbon->IsQuickAccessHidden(kCut));
  // Hiding and showing work on the bar's own proxy, so the table's action keeps its own
  // visibility.
  EXPECT_TRUE(m_table.Action(kCut)->isVisible());
  QWidget* bar = m_ribbon->QuickAccessBar();
  EXPECT_FALSE(m_ribbon->IsQuickAccessBelow());
  // Applies the pending layout at once; without it the positions compared next could still be the
  // old ones.
  m_ribbon->layout()->activate();
  EXPECT_LT(bar->y(), m_ribbon->TabBar()->mapTo(m_ribbon, QPoint(0, 0)).y());
  m_ribbon->SetQuickAccessBelow(true);
  m_ribbon->layout()->activate();
  EXPECT_TRUE(m_ribbon->IsQuickAccessBelow());
  EXPECT_GT(bar->y(), m_ribbon->TabBar()->mapTo(m_ribbon, QPoint(0, 0)).y());
  m_ribbon->SetQuickAccessBelow(false);
  m_ribbon->layout()->activate();
  EXPECT_LT(bar->y(), m_ribbon->TabBar()->mapTo(m_ribbon, QPoint(0, 0)).y());
  // The proxy passes triggers to the original but not back, so Cut runs exactly once.
  m_table.Action(kCut)->trigger();
  EXPECT_EQ(cuts, 1);
  // Goes from the button to the proxy, on to the table's action and so to Copy's handler, which
  // flips the flag.
  copy->click();
  EXPECT_TRUE(copyChecked);
}

}  // namespace
