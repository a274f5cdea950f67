/*
 * Moves a test cursor and a test clock over a stand-alone view and checks when the tip appears,
 * what it says, where it sits and which arrow it carries. The view double serves placeholder
 * records to the manager and checks on each call whether its line lock is held or free as
 * required. An event filter on the tip checks the same when the tip is shown or moved. Time passes
 * only through Advance, so a test first places the cursor and then advances the clock.
 */
#include "gui/PlaceholderTooltipManager.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QRect>
#include <thread>
#include <vector>

#include "gui/GuiResources.h"
#include "gui/GuiStrings.h"
#include "gui/GuiText.h"
#include "platform/StringTable.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

// The display's record as the double keeps it.
struct PlaceholderRecord {
  // In screen coordinates, since the hit test compares it with a global point.
  QRect global;
  int line = 0;
  // Together with kind and with the display being left or right, this chooses the arrow icon.
  int side = 0;
  int kind = 0;
  CCoreString text;
};

namespace {

class CViewDouble : public QWidget, public CPlaceholderTooltipView {
 public:
  [[nodiscard]] bool IsConnected() const override { return connected; }
  [[nodiscard]] bool ShowsPlaceholderTips() const override { return showsTips; }
  [[nodiscard]] CCoreLock& LineLock() override { return m_lock; }
  [[nodiscard]] bool IsActiveDisplay() const override { return active; }
  [[nodiscard]] bool IsLeftDisplay() const override { return left; }
  // The caller must hold the line lock. The line is written only on a hit, and the first match
  // wins. The returned pointer leads into the placeholders vector, so it holds only as long as
  // that vector is not refilled.
  [[nodiscard]] const PlaceholderRecord* FindPlaceholderAt(const QPoint& global, int* line) override {
    EXPECT_FALSE(LockIsFree()) << "hit test without the line lock";
    ++hitTests;
    for (const PlaceholderRecord& placeholder : placeholders) {
      if (placeholder.global.contains(global)) {
        *line = placeholder.line;
        return &placeholder;
      }
    }
    return nullptr;
  }
  // Here the lock must be free, the opposite of the hit test, so the manager has to release it
  // between the two calls. The line passed in must be the one the hit test reported for this
  // record.
  [[nodiscard]] CCoreString GetPlaceholderText(int line, const PlaceholderRecord* placeholder) override {
    EXPECT_TRUE(LockIsFree());
    EXPECT_EQ(line, placeholder->line);
    return placeholder->text;
  }
  [[nodiscard]] int GetPlaceholderSide(const PlaceholderRecord* placeholder) const override {
    return placeholder->side;
  }
  [[nodiscard]] int GetPlaceholderKind(const PlaceholderRecord* placeholder) const override {
    return placeholder->kind;
  }
  [[nodiscard]] QPoint MapToGlobal(const QPoint& local) const override { return mapToGlobal(local); }

  // Asked from another thread, since the lock lets its owner in again.
  bool LockIsFree() {
    bool free = false;
    std::thread probe([&] {
      free = m_lock.TryLock();
      if (free) {
        m_lock.Unlock();
      }
    });
    // The join makes sure the result is written before it is read, and that the thread ends before
    // the local variable does. A successful probe has already unlocked again, so asking leaves the
    // lock as it was.
    probe.join();
    return free;
  }

  bool connected = true;
  bool showsTips = true;
  bool active = true;
  bool left = true;
  // Grows with each hit test, so a count that stands still shows that the manager has stopped
  // looking.
  int hitTests = 0;
  std::vector<PlaceholderRecord> placeholders;

 private:
  CCoreLock m_lock;
};

// Fails the test when the tip is shown or moved while the view's lock is held.
class CLockWatcher : public QObject {
 public:
  explicit CLockWatcher(CViewDouble& view) : m_view(view) {}
  // Returns false so that the tip still handles the event. The counter lets a test prove that the
  // filter saw an event; without one the lock check would pass unnoticed.
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Show || event->type() == QEvent::Move) {
      ++checks;
      EXPECT_TRUE(m_view.LockIsFree()) << "tip placed under the line lock";
    }
    return false;
  }
  int checks = 0;

 private:
  CViewDouble& m_view;
};

// Two placeholders side by side in a 300 x 100 view at (100, 100).
class PlaceholderTooltipManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    RegisterGuiResources();
    PlatformRegisterStringTable(nullptr, kGuiFrameworkStrings);
    m_view.setGeometry(100, 100, 300, 100);
    // The fields are rectangle, line, side, kind and text. The gap between x 150 and 199 belongs
    // to neither placeholder.
    m_view.placeholders = {{QRect(110, 110, 40, 14), 3, 1, 0, "moved text"},
                           {QRect(200, 110, 40, 14), 5, 2, 1, "other text"}};
    m_manager = std::make_unique<CPlaceholderTooltipManager>();
    // The view comes before Attach, which fails without one.
    m_manager->SetView(&m_view);
    ASSERT_TRUE(m_manager->Attach());
    m_manager->Tip().SetFading(false);
    m_manager->Tip().installEventFilter(&m_watcher);
  }
  // The manager goes first, while the view, the event filter and the string table it was set up
  // with still exist.
  void TearDown() override {
    m_manager.reset();
    PlatformUnregisterStringTable(nullptr);
  }
  void RestOn(int index) {
    TestGuiEnvironment().TestCursor().MoveTo(m_view.placeholders[static_cast<size_t>(index)].global.center());
  }
  void Advance(uint64_t ms) { TestGuiEnvironment().Advance(ms); }
  [[nodiscard]] bool TipShown() { return m_manager->Tip().IsShown() && m_manager->Tip().isVisible(); }
  [[nodiscard]] QString TipText() {
    const auto& lines = m_manager->Tip().Lines();
    return lines.empty() ? QString() : lines.front();
  }

  CViewDouble m_view;
  CLockWatcher m_watcher{m_view};
  std::unique_ptr<CPlaceholderTooltipManager> m_manager;
};

TEST_F(PlaceholderTooltipManagerTest, RestingOnAPlaceholderShowsItsTextAfterFifteenHundredMs) {
  RestOn(0);
  Advance(0);
  Advance(1000);
  EXPECT_FALSE(TipShown());
  Advance(500);
  ASSERT_TRUE(TipShown());
  EXPECT_EQ(TipText(), "moved text");
  const QPoint cursor = m_view.placeholders[0].global.center();
  // The tip stands directly above the cursor with its left edge at the cursor's x. QRect::bottom()
  // is the last row inside the rectangle, hence the + 1.
  EXPECT_EQ(m_manager->Tip().geometry().bottom() + 1, cursor.y());
  EXPECT_EQ(m_manager->Tip().geometry().left(), cursor.x());
  EXPECT_GT(m_watcher.checks, 0);

  // Moving to the other placeholder hides the tip within 500 ms, and the full rest counts from
  // there: still nothing after 500 + 1000, shown after 500 + 1000 + 500 = 2000 ms.
  RestOn(1);
  Advance(500);
  EXPECT_FALSE(TipShown());
  Advance(1000);
  EXPECT_FALSE(TipShown());
  Advance(500);
  ASSERT_TRUE(TipShown());
  EXPECT_EQ(TipText(), "other text");
}

TEST_F(PlaceholderTooltipManagerTest, LeavingThePlaceholdersHidesTheTip) {
  RestOn(0);
  Advance(1500);
  ASSERT_TRUE(TipShown());
  // Still inside the view, which reaches to (399, 199), but on no placeholder.
  TestGuiEnvironment().TestCursor().MoveTo(QPoint(390, 190));
  Advance(500);
  EXPECT_FALSE(TipShown());
  EXPECT_EQ(m_manager->CurrentPlaceholder(), nullptr);
}

TEST_F(PlaceholderTooltipManagerTest, BlanksShowBetweenQuotes) {
  m_view.placeholders[0].text = "   ";
  RestOn(0);
  Advance(1500);
  ASSERT_TRUE(TipShown());
  EXPECT_EQ(TipText(), "'   '");
}

TEST_F(PlaceholderTooltipManagerTest, ArrowPointsToTheSideTheTextComesFrom) {
  // The side alone decides when it is 2: icon 0 on both displays. In the other rows the display
  // and the kind matter too, for example icon 1 on the left but 3 on the right for side 0 and kind
  // 1. The unknown kind 5 changes nothing.
  struct Case {
    int side;
    bool left;
    int kind;
    int icon;
  };
  // -1: the icon stays as it was (3, set before).
  const std::vector<Case> cases = {{2, false, 0, 0}, {2, true, 0, 0},  {0, true, 1, 1}, {0, false, 1, 3},
                                   {1, true, 0, 2},  {1, false, 1, 3}, {1, true, 5, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "side " << c.side << " left " << c.left << " kind " << c.kind);
    m_manager->HideTip();
    m_manager->Tip().SetIconIndex(3);
    m_view.left = c.left;
    m_view.placeholders[0].side = c.side;
    m_view.placeholders[0].kind = c.kind;
    // Each row rests on the same placeholder, so the cursor first leaves it for 500 ms. The
    // manager then sees a new arrival and reads the changed side and kind. The 2000 ms afterwards
    // cover noticing the cursor and the 1500 ms rest.
    TestGuiEnvironment().TestCursor().MoveTo(QPoint(390, 190));
    Advance(500);
    RestOn(0);
    Advance(2000);
    ASSERT_TRUE(TipShown());
    EXPECT_EQ(m_manager->Tip().IconIndex(), c.icon < 0 ? 3 : c.icon);
  }
}

TEST_F(PlaceholderTooltipManagerTest, NoTipWhileDisconnectedFlagClearOrNotTheActiveDisplay) {
  struct Case {
    const char* name;
    bool connected;
    bool showsTips;
    bool active;
  };
  // Each row turns off exactly one condition, so each of them alone must keep the tip away, even
  // after twice the usual 1500 ms.
  for (const Case& c : std::vector<Case>{
           {"disconnected", false, true, true}, {"flag clear", true, false, true}, {"not active", true, true, false}}) {
    SCOPED_TRACE(c.name);
    m_view.connected = c.connected;
    m_view.showsTips = c.showsTips;
    m_view.active = c.active;
    RestOn(0);
    Advance(3000);
    EXPECT_FALSE(TipShown());
  }
}

TEST_F(PlaceholderTooltipManagerTest, InactiveManagerHidesItsTipAndStopsSampling) {
  RestOn(0);
  Advance(1500);
  ASSERT_TRUE(TipShown());
  m_manager->SetActive(false);
  // Hidden at once, without the clock moving.
  EXPECT_FALSE(TipShown());
  EXPECT_EQ(m_manager->CurrentPlaceholder(), nullptr);
  // Taken after the manager was made inactive; 3000 ms later the number must be the same. Once
  // active again, the manager shows the tip although the cursor never moved.
  const int hitTests = m_view.hitTests;
  Advance(3000);
  EXPECT_FALSE(TipShown());
  EXPECT_EQ(m_view.hitTests, hitTests);
  m_manager->SetActive(true);
  Advance(1500);
  EXPECT_TRUE(TipShown());
}

TEST_F(PlaceholderTooltipManagerTest, AttachNeedsAViewThatIsAWidget) {
  // No view was set, so there is no widget to attach to.
  CPlaceholderTooltipManager lone;
  EXPECT_FALSE(lone.Attach());
}

TEST_F(PlaceholderTooltipManagerTest, TipLeavesRoomForTheArrow) {
  RestOn(0);
  Advance(1500);
  ASSERT_TRUE(TipShown());
  EXPECT_EQ(m_manager->Tip().LineRect(0).topLeft(), QPoint(24, 5));
  // The text has 5 pixels on either side, and the arrow adds 19 on the left: the line starts at 5
  // + 19 = 24, and the tip is 10 + 19 wider than its text.
  EXPECT_EQ(m_manager->Tip().width(), m_manager->Tip().LineRect(0).width() + 10 + 19);
  // Matches the icon indexes 0 to 3 used for the arrows. The placeholder here has side 1 and kind
  // 0 on the left display, which selects icon 2.
  EXPECT_EQ(m_manager->Icons().Count(), 4);
  // The green arrow pointing left, its top-left corner at (3, 5).
  EXPECT_TRUE(ExpectPixels(GrabImage(m_manager->Tip()), {{3 + 5, 5 + 7, QColor(40, 150, 40)}}));
  SaveScreenshot(m_manager->Tip(), "placeholder");
}

}  // namespace
