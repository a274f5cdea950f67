/*
 * Exercises a status bar of four panes on a bare main window: widths derived from the text, index
 * checks, removal of ampersands, and carrying the state from one bar to another in a context
 * object. Each test starts with a fresh window and bar, sets texts and reads back text, width and
 * visibility. Reading text after a paint needs care, because drawing a pane can change what it
 * stores.
 */
#include "gui/StatusBarManager.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QMainWindow>

#include "gui/ApplicationMainFrameStatusBarContext.h"
#include "gui/GuiText.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

class StatusBarManagerTest : public testing::Test {
 protected:
  // Nothing here deletes the bar: Create installs it as the window's status bar, and a QMainWindow
  // owns its status bar.
  void SetUp() override {
    m_window.resize(700, 300);
    m_bar = new CStatusBarManager();
    ASSERT_TRUE(m_bar->Create(&m_window));
  }

  // Measured with the bar's own font, so the expected widths hold whatever font the platform
  // supplies.
  [[nodiscard]] int TextWidth(const char* text) const {
    return QFontMetrics(m_bar->font()).horizontalAdvance(QString::fromUtf8(text));
  }
  [[nodiscard]] std::string Text(int pane) const { return m_bar->PaneText(pane).GetBuffer(); }

  QMainWindow m_window;
  CStatusBarManager* m_bar = nullptr;
};

TEST_F(StatusBarManagerTest, EmptyPanesAreFiftyWideAndTheMessagePaneStretches) {
  EXPECT_EQ(m_bar->objectName(), "59393");
  EXPECT_EQ(m_window.statusBar(), m_bar);
  EXPECT_TRUE(m_bar->IsPaneStretched(0));
  for (int i = 1; i < CStatusBarManager::kPaneCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(m_bar->IsPaneStretched(i));
    EXPECT_EQ(m_bar->PaneWidth(i), 50);
    EXPECT_EQ(m_bar->PaneWidget(i)->minimumWidth(), 50);
    EXPECT_EQ(m_bar->PaneWidget(i)->maximumWidth(), 50);
  }
  // Of 700 pixels the fixed panes take 3 * 50 = 150, so the limit of 300 leaves ample room for
  // spacing.
  m_window.show();
  // The stretching pane takes what the three fixed ones leave.
  EXPECT_GT(m_bar->PaneWidget(0)->width(), 300);
}

TEST_F(StatusBarManagerTest, PanesAreAsWideAsTheirTextPlusThirty) {
  struct Case {
    int pane;
    const char* text;
    int width;
  };
  // Empty text is the special case: it gives the default of 50, not 0 + 30.
  for (const Case& c : {Case{2, "Main", TextWidth("Main") + 30}, Case{1, "Database 7", TextWidth("Database 7") + 30},
                        Case{3, "", 50}, Case{0, "Ready", TextWidth("Ready") + 30}}) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(m_bar->SetPaneText(c.pane, c.text));
    EXPECT_EQ(m_bar->PaneWidth(c.pane), c.width);
    EXPECT_EQ(m_bar->PaneWidget(c.pane)->minimumWidth(), c.width);
  }
  EXPECT_TRUE(m_bar->IsPaneStretched(0));
  ASSERT_TRUE(m_bar->SetUserPaneText(""));
  EXPECT_EQ(m_bar->PaneWidth(2), 50);
}

TEST_F(StatusBarManagerTest, PanesOutOfRangeDoNothing) {
  // These are the nearest indexes on either side of the valid range 0 to 3.
  for (int pane : {-1, 4}) {
    SCOPED_TRACE(pane);
    EXPECT_FALSE(m_bar->SetPaneText(pane, "x"));
    EXPECT_FALSE(m_bar->StripPaneAmpersands(pane));
    EXPECT_EQ(m_bar->PaneWidth(pane), 0);
    EXPECT_EQ(m_bar->PaneWidget(pane), nullptr);
  }
  CStatusBarManager uncreated;
  EXPECT_FALSE(uncreated.Create(nullptr));
  EXPECT_FALSE(uncreated.InitPanes());
  EXPECT_FALSE(uncreated.SetMessagePaneText("x"));
}

TEST_F(StatusBarManagerTest, AmpersandsGoFromTheStoredTextWhenThePaneIsPainted) {
  ASSERT_TRUE(m_bar->SetMessagePaneText("&File"));
  // The setter keeps the ampersand; the paint forced by the grab below removes it from the stored
  // text, not just from the drawing.
  EXPECT_EQ(Text(0), "&File");
  m_window.show();
  (void)GrabImage(*m_bar->PaneWidget(0));
  EXPECT_EQ(Text(0), "File");
  // Pane 1 has no text yet, so there is nothing to strip and the answer is false.
  EXPECT_FALSE(m_bar->StripPaneAmpersands(1));
  // A doubled ampersand is not an escape here: both go, which leaves two spaces in a row.
  ASSERT_TRUE(m_bar->SetDatabasePaneText(FromQString("&Übersicht && mehr", true)));
  EXPECT_TRUE(m_bar->StripPaneAmpersands(1));
  EXPECT_EQ(ToQString(m_bar->PaneText(1)), QString::fromUtf8("Übersicht  mehr"));
  EXPECT_TRUE(m_bar->PaneText(1).IsWide());
}

TEST_F(StatusBarManagerTest, AFreshContextEmptiesAndHidesEveryPane) {
  for (int i = 0; i < CStatusBarManager::kPaneCount; ++i) {
    ASSERT_TRUE(m_bar->SetPaneText(i, "text"));
  }
  const CApplicationMainFrameStatusBarContext fresh;
  EXPECT_TRUE(m_bar->ApplyContext(fresh));
  for (int i = 0; i < CStatusBarManager::kPaneCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Text(i), "");
    EXPECT_FALSE(m_bar->IsPaneShown(i));
    EXPECT_EQ(m_bar->PaneWidth(i), 50);
  }
}

TEST_F(StatusBarManagerTest, CapturedContextRestoresTextsAndVisibility) {
  const char* texts[] = {"Ready", "db", "", "12 files"};
  for (int i = 0; i < CStatusBarManager::kPaneCount; ++i) {
    ASSERT_TRUE(m_bar->SetPaneText(i, texts[i]));
  }
  // This hides pane 1, which must still carry its text "db" and its width into the other bar.
  ASSERT_TRUE(m_bar->HideDatabasePane());
  CApplicationMainFrameStatusBarContext context;
  m_bar->CaptureContext(context);
  EXPECT_FALSE(context.At(1).shown);
  EXPECT_TRUE(context.At(3).shown);

  QMainWindow other;
  auto* bar = new CStatusBarManager();
  ASSERT_TRUE(bar->Create(&other));
  ASSERT_TRUE(bar->ApplyContext(context));
  for (int i = 0; i < CStatusBarManager::kPaneCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::string(bar->PaneText(i).GetBuffer()), texts[i]);
    EXPECT_EQ(bar->IsPaneShown(i), i != 1);
    EXPECT_EQ(bar->PaneWidth(i), m_bar->PaneWidth(i));
  }
  context.ResetContext();
  EXPECT_TRUE(context.At(0).text.IsEmpty());
  EXPECT_FALSE(context.At(0).shown);
}

}  // namespace
