/*
 * Drives a CNativeDisplayControl inside a plain host widget and checks what it does to focus,
 * commands, geometry, pixels and fonts. The fixture builds a shown 200 x 150 host with the control
 * filling it, and RegisterThree adds line edits for the tests that need a focus order. Small
 * subclasses override one virtual method each to record a call or change a colour. Tool bar tests
 * first register the bar's resource and give the control an owner frame and a command target,
 * because the control is asked for the bar only after that.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <memory>

#include "gui/ApplicationMainFrame.h"
#include "gui/NativeDisplayControl.h"
#include "gui/NonResizableDialog.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/CommandToolBar.h"
#include "platform/gui/FontTable.h"
#include "platform/gui/GuiIdle.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"

namespace {

constexpr int kToolBarNumber = 6401;
constexpr int kFirstCommand = 6410;

// A control that paints a child's surroundings straight on the screen.
class CAroundChildControl : public CNativeDisplayControl {
 public:
  QWidget* child = nullptr;
  bool painted = false;

 protected:
  // Fills the off-screen image blue, copies it to the screen and only then paints around the
  // child. In the other order the blue copy would cover the surroundings again. The result goes
  // into a field because Paint itself returns nothing.
  void Paint() override {
    QPainter* image = PrepareOffScreen();
    if (image != nullptr) {
      image->fillRect(rect(), QColor(0, 0, 255));
      CopyOffScreen(0);
    }
    painted = PaintAroundChild(child);
  }
};

class NativeDisplayControlTest : public testing::Test {
 protected:
  // The host gets its size before FitToParent, which takes the control's size from it. The number
  // 300 comes back later as the control's object name.
  void SetUp() override {
    m_host.resize(200, 150);
    m_control = new CNativeDisplayControl();
    ASSERT_TRUE(m_control->CreateInParent(&m_host, 300));
    m_host.show();
    m_control->FitToParent();
  }

  // Three line edits A, B and C registered in that order, A focused.
  void RegisterThree() {
    for (int i = 0; i < 3; ++i) {
      m_edits[i] = new QLineEdit(m_control);
      // The rows start at y 10, 40 and 70, so the last one ends at 94, inside the host's 150
      // pixels.
      m_edits[i]->setGeometry(10, 10 + 30 * i, 100, 24);
      m_edits[i]->show();
      ASSERT_TRUE(m_control->AddChildControl(m_edits[i]));
    }
    // The window has to be active before setFocus, or QApplication::focusWidget would not report
    // the edit.
    ASSERT_TRUE(ShowActive(m_host));
    m_edits[0]->setFocus();
  }

  QWidget m_host;
  CNativeDisplayControl* m_control = nullptr;
  QLineEdit* m_edits[3] = {};
};

TEST_F(NativeDisplayControlTest, CreationNamesTheControlAndFollowsTheParent) {
  EXPECT_EQ(m_control->objectName(), QStringLiteral("300"));
  EXPECT_EQ(m_control->geometry(), QRect(0, 0, 200, 150));
  m_host.resize(250, 120);
  // The result tells whether the size changed: true after the host's resize, false on the second
  // call, when the control already matches its parent.
  EXPECT_TRUE(m_control->UpdateLayout());
  EXPECT_EQ(m_control->size(), QSize(250, 120));
  EXPECT_FALSE(m_control->UpdateLayout());
  CNativeDisplayControl orphan;
  EXPECT_FALSE(orphan.CreateInParent(nullptr, 1));
  QWidget other;
  auto* control = new CNativeDisplayControl();
  // Without a number of the caller's own the control is named 265.
  EXPECT_TRUE(control->CreateInParentDefault(&other));
  EXPECT_EQ(control->objectName(), QStringLiteral("265"));
}

// Tab among A, B and C skips what cannot take the focus, also after wrapping.
TEST_F(NativeDisplayControlTest, TabSkipsDisabledChildren) {
  RegisterThree();
  struct Case {
    const char* name;
    bool bDisabled;
    bool cDisabled;
    int from;
    bool backwards;
    int expected;
  };
  // The from and expected values index m_edits. With B and C both disabled the walk comes round to
  // A again, so the focus stays where it was instead of leaving the control.
  const Case cases[] = {
      {"B disabled, Tab from A", true, false, 0, false, 2},
      {"B disabled, Tab from C", true, false, 2, false, 0},
      {"B disabled, Shift+Tab from A", true, false, 0, true, 2},
      {"B and C disabled, Tab from A", true, true, 0, false, 0},
      {"all enabled, Tab from A", false, false, 0, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share the same edits, so each row sets both states anew. This comes before
    // setFocus, because a disabled widget does not take the focus.
    m_edits[1]->setEnabled(!c.bDisabled);
    m_edits[2]->setEnabled(!c.cDisabled);
    m_edits[c.from]->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), m_edits[c.from]);
    // A null start means the child that has the focus, so the question is asked before the key
    // press below moves it.
    EXPECT_EQ(m_control->GetNextChildControl(nullptr, c.backwards), m_edits[c.expected]);
    QTest::keyClick(m_edits[c.from], Qt::Key_Tab, c.backwards ? Qt::ShiftModifier : Qt::NoModifier);
    EXPECT_EQ(QApplication::focusWidget(), m_edits[c.expected]);
  }
}

// Tab from a child the control does not know moves the focus one step, by the dialog.
TEST_F(NativeDisplayControlTest, TabFromAnUnregisteredChildIsLeftToTheHost) {
  CNonResizableDialog dialog(1, nullptr);
  dialog.resize(300, 200);
  auto* control = new CNativeDisplayControl();
  ASSERT_TRUE(control->CreateInParent(&dialog, 5));
  // The control takes only the left 200 pixels of the dialog; the two edits that belong to the
  // dialog itself stand to the right of it.
  control->setGeometry(0, 0, 200, 150);
  auto* registered = new QLineEdit(control);
  registered->setGeometry(10, 10, 100, 24);
  ASSERT_TRUE(control->AddChildControl(registered));
  auto* loose = new QLineEdit(control);
  loose->setGeometry(10, 40, 100, 24);
  auto* after = new QLineEdit(&dialog);
  after->setGeometry(210, 10, 60, 24);
  // A second edit behind the expected one makes a double step visible: if both the control and the
  // dialog acted on one Tab, the focus would end here instead of on the edit before it.
  auto* last = new QLineEdit(&dialog);
  last->setGeometry(210, 40, 60, 24);
  ASSERT_TRUE(ShowActive(dialog));
  loose->setFocus();
  // For a child that was never registered there is no next child, and the null result leaves the
  // key to the dialog.
  EXPECT_EQ(control->GetNextChildControl(loose, false), nullptr);
  QTest::keyClick(loose, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), after);
  // Inside the control the walk consumes the key: the dialog moves nothing more.
  registered->setFocus();
  QTest::keyClick(registered, Qt::Key_Tab);
  // With a single registered child the walk wraps to that same child.
  EXPECT_EQ(QApplication::focusWidget(), registered);

  // Removal succeeds once per registered child: false for one never added, true for the known one,
  // false when it is repeated.
  EXPECT_FALSE(control->RemoveChildControl(loose));
  EXPECT_TRUE(control->RemoveChildControl(registered));
  EXPECT_FALSE(control->RemoveChildControl(registered));
}

TEST_F(NativeDisplayControlTest, F1RunsTheHelpCommandOnceThroughTheNearestTable) {
  RegisterThree();
  CCommandTable outer;
  int outerRuns = 0;
  outer.Add(kHelpCommandId, [&outerRuns] { ++outerRuns; });
  // Two tables know the same command: this one on the host, the other on the control. F1 is
  // pressed in an edit inside the control, so the control's table is the nearer one and the host's
  // must stay untouched.
  outer.AttachTo(&m_host);
  ASSERT_EQ(m_control->CreateCommandTarget(), 1);
  int runs = 0;
  m_control->GetCommandTarget()->Add(kHelpCommandId, [&runs] { ++runs; });
  QTest::keyClick(m_edits[1], Qt::Key_F1);
  // Posted events are delivered before counting, so a command that was posted is included and a
  // second run would show up too.
  ProcessPosted();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(outerRuns, 0);
}

class CIdleCountingControl : public CNativeDisplayControl {
 public:
  // Counts the call and still passes it to the base class, since the test also expects the
  // action's state to be refreshed.
  int UpdateCommandTarget() override {
    ++updates;
    return CNativeDisplayControl::UpdateCommandTarget();
  }
  int updates = 0;
};

TEST_F(NativeDisplayControlTest, IdleUpdatesTheCommandTarget) {
  CIdleCountingControl control;
  ASSERT_EQ(control.CreateCommandTarget(), 1);
  bool enabled = false;
  QAction* action = control.GetCommandTarget()->Add(
      kFirstCommand, [] {},
      [&enabled] {
        return CCommandState{enabled, false};
      });
  // Changed only after the action was added. The callback reads the variable by reference, so the
  // action can pick up the new value only when its state is asked for again.
  enabled = true;
  emit CGuiIdle::Instance().idle();
  EXPECT_EQ(control.updates, 1);
  EXPECT_TRUE(action->isEnabled());
  // Creating the target again reports success but must not subscribe to the idle signal twice: the
  // second signal would then raise the count from 1 to 3 instead of 2.
  ASSERT_EQ(control.CreateCommandTarget(), 1);
  emit CGuiIdle::Instance().idle();
  EXPECT_EQ(control.updates, 2);
}

TEST_F(NativeDisplayControlTest, Geometry) {
  m_host.resize(100, 60);
  m_control->FitToParent();
  CPixelRect rect(5, 7, 50, 40);
  m_control->GetDisplayWidth(rect);
  // The first and third values are replaced by an inset of 12 from each side of the 100 pixel wide
  // control: 12 and 100 - 12 = 88. The second and fourth pass through unchanged.
  EXPECT_EQ(rect, CPixelRect(12, 7, 88, 40));

  QSize before;
  // Measured before and after the host is grabbed as an image, since drawing must not change the
  // font that the measurement uses.
  ASSERT_TRUE(m_control->GetTextExtent("Measured text", before));
  EXPECT_GT(before.width(), 0);
  EXPECT_EQ(before.height(), 14);
  (void)GrabImage(m_host);
  QSize after;
  ASSERT_TRUE(m_control->GetTextExtent("Measured text", after));
  EXPECT_EQ(before, after);

  // Neither an owner frame nor a command target is set here; creation fails and leaves no tool bar
  // behind.
  EXPECT_FALSE(m_control->CreateToolBar(0, kToolBarNumber, 1, 2, 3, 0, 16));
  EXPECT_EQ(m_control->GetToolBar(), nullptr);
}

TEST_F(NativeDisplayControlTest, DisplayRectangleStartsBelowTheToolBar) {
  CCommandResources::RegisterToolBar(kToolBarNumber, {kFirstCommand, 0, kFirstCommand + 1});
  CApplicationMainFrame frame;
  m_control->SetOwnerFrame(&frame);
  ASSERT_EQ(m_control->CreateCommandTarget(), 1);
  ASSERT_TRUE(m_control->CreateToolBar(0, kToolBarNumber, 1, 2, 3, 0, 16));
  CCommandToolBar* toolBar = m_control->GetToolBar();
  ASSERT_NE(toolBar, nullptr);
  EXPECT_GT(toolBar->height(), 0);
  // The top of the display area is the bar's height alone, although the bar itself sits one pixel
  // down, at y 1.
  EXPECT_EQ(m_control->DisplayRect().top, toolBar->height());
  EXPECT_EQ(toolBar->y(), 1);
  // A hidden bar takes no room, so the display area starts at the top again.
  toolBar->hide();
  EXPECT_EQ(m_control->DisplayRect().top, 0);
}

// A background apart from white, so that white edges show against it.
class CTintedControl : public CNativeDisplayControl {
 public:
  [[nodiscard]] QColor GetBackgroundColor() const override { return QColor(200, 220, 240); }
};

TEST_F(NativeDisplayControlTest, BorderPixels) {
  const QColor grey(169, 177, 184);
  const QColor white(255, 255, 255);
  const QColor tint(200, 220, 240);
  struct Case {
    const char* name;
    bool border;
    bool bottomLine;
    bool whiteFrame;
    std::vector<CExpectedPixel> pixels;
  };
  // In a 50 x 30 control, (49, 29) is the last pixel. With the border on, grey wins over the white
  // frame; the bottom line variant keeps grey for the lowest row only and leaves the other edges
  // white. The tint at (1, 1) shows that an edge is one pixel thick.
  const Case cases[] = {
      {"border", true, false, true, {{0, 0, grey}, {49, 29, grey}, {25, 0, grey}, {0, 15, grey}, {1, 1, tint}}},
      {"bottom line", true, true, true, {{0, 0, white}, {25, 0, white}, {49, 15, white}, {25, 29, grey}, {1, 1, tint}}},
      {"white frame", false, false, true, {{0, 0, white}, {49, 29, white}, {1, 1, tint}}},
      {"neither", false, false, false, {{0, 0, tint}, {49, 29, tint}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget parent;
    parent.resize(50, 30);
    auto* control = new CTintedControl();
    control->SetBorderDrawn(c.border);
    control->SetBottomLineBorder(c.bottomLine);
    control->SetWhiteFrameDrawn(c.whiteFrame);
    ASSERT_TRUE(control->CreateInParent(&parent, 1));
    control->FitToParent();
    EXPECT_TRUE(ExpectPixels(GrabImage(*control), c.pixels));
  }
  auto* child = new QWidget(m_control);
  child->show();
  // Asked for (0, 0), the child ends at (1, 1): the control shifts it so that it does not cover
  // the one-pixel edge.
  child->move(0, 0);
  EXPECT_EQ(child->pos(), QPoint(1, 1));
}

TEST_F(NativeDisplayControlTest, PaintingFillsTheBackgroundAndAroundAChild) {
  EXPECT_TRUE(ExpectPixels(GrabImage(*m_control), {{10, 10, QColor(255, 255, 255)}}));

  QWidget parent;
  parent.resize(120, 100);
  auto* control = new CAroundChildControl();
  control->SetBorderDrawn(false);
  control->SetWhiteFrameDrawn(false);
  ASSERT_TRUE(control->CreateInParent(&parent, 2));
  control->FitToParent();
  control->child = new QWidget(control);
  // The child covers x 40 to 69 and y 30 to 49. Of the sampled points only (50, 40) lies inside;
  // (75, 40) is to its right and (50, 60) below it.
  control->child->setGeometry(40, 30, 30, 20);
  // Drawn without children: the child's rectangle keeps the blue image.
  QImage image(120, 100, QImage::Format_ARGB32);
  // Black is neither the blue image nor the white background, so a pixel that nobody painted would
  // fail the check.
  image.fill(Qt::black);
  control->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
  EXPECT_TRUE(control->painted);
  EXPECT_TRUE(ExpectPixels(image, {{10, 10, QColor(255, 255, 255)},
                                   {50, 40, QColor(0, 0, 255)},
                                   {75, 40, QColor(255, 255, 255)},
                                   {50, 60, QColor(255, 255, 255)}}));
  EXPECT_FALSE(control->PaintAroundChild(nullptr));
}

TEST_F(NativeDisplayControlTest, FontsAreKeptWhole) {
  EXPECT_FALSE(m_control->SetFontByName("", 14));
  // The name has 49 characters and must come back unshortened.
  const QString longFace = "A face name far longer than thirty-one characters";
  ASSERT_TRUE(m_control->SetFontByName(longFace, -12));
  ASSERT_NE(m_control->GetFontObject(), nullptr);
  EXPECT_EQ(CFontTable::FromQFont(*m_control->GetFontObject()).face, longFace);
  EXPECT_FALSE(m_control->SetFontLike(nullptr));
  ASSERT_TRUE(m_control->CreateDefaultFont());
  // A cell of 14 pixels holds the dialog face at 12.
  EXPECT_EQ(m_control->GetFontObject()->pixelSize(), 12);
  EXPECT_EQ(CFontTable::FromQFont(*m_control->GetFontObject()).weight, 400);
  EXPECT_EQ(QFontMetrics(*m_control->GetFontObject()).height(), 14);
  // Copied out first, because the next call replaces the control's font and its source should not
  // be the object being replaced.
  const QFont copy = *m_control->GetFontObject();
  ASSERT_TRUE(m_control->SetFontLikeWithHeight(&copy, 20));
  EXPECT_EQ(CFontTable::FromQFont(*m_control->GetFontObject()).height, 20);

  QImage image(10, 10, QImage::Format_ARGB32);
  QPainter painter(&image);
  const QFont original = painter.font();
  EXPECT_TRUE(m_control->SelectControlFont(&painter));
  EXPECT_EQ(painter.font(), *m_control->GetFontObject());
  // Takes no painter: the control remembers the one given to SelectControlFont, which must
  // therefore live until this call. It puts the painter's former font back, and a second call
  // finds nothing selected and returns false.
  EXPECT_TRUE(m_control->DeselectControlFont());
  EXPECT_EQ(painter.font(), original);
  EXPECT_FALSE(m_control->DeselectControlFont());
}

TEST_F(NativeDisplayControlTest, Screenshot) {
  CCommandResources::RegisterToolBar(kToolBarNumber, {kFirstCommand, 0, kFirstCommand + 1});
  CApplicationMainFrame frame;
  m_control->SetOwnerFrame(&frame);
  m_control->CreateCommandTarget();
  // Both commands get their texts before the tool bar is created, so that the saved picture shows
  // labelled buttons.
  m_control->GetCommandTarget()->Add(kFirstCommand, [] {})->setText("Refresh");
  m_control->GetCommandTarget()->Add(kFirstCommand + 1, [] {})->setText("Compare");
  ASSERT_TRUE(m_control->CreateToolBar(0, kToolBarNumber, 1, 2, 3, 0, 16));
  SaveScreenshot(m_host, "control-with-toolbar");
}

}  // namespace
