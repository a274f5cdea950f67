// The time field and its calendar: what the field shows, where the
// calendar opens, the limits of its days, the typed time and what OK and
// Cancel give back.
#include <gtest/gtest.h>

#include <QDate>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <memory>

#include "client/app/ClientStrings.h"
#include "client/browser/BrowserPictures.h"
#include "client/browser/TimeSelection.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreTime.h"
#include "gui/DateCalendarControl.h"
#include "gui/GuiResources.h"
#include "gui/TimeSelectionTimePick.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

// File times count steps of 100 nanoseconds: 86,400 seconds times 10,000,000 steps is one day.
constexpr QVFileTime kDay = 864000000000ULL;

// Counts the notifications, so that a test can tell an accepted calendar from a cancelled one even
// where the time itself would look the same.
class CCountingField : public CTimeSelection {
 public:
  void OnTimeChanged() override { ++changes; }
  int changes = 0;
};

// Puts a counting field into a small host window and drives the calendar through it. Since the
// calendar runs as a dialog, a test passes its checks to OpenWith as an action, and the action
// must itself end the calendar with OnCancel or the OK button. What the field kept is checked
// after OpenWith returns.
class TimeSelectionTest : public testing::Test {
 protected:
  void SetUp() override {
    RegisterClientStrings();
    RegisterGuiResources();
    (void)RegisterBrowserPictures();
    m_host.resize(400, 200);
    ASSERT_TRUE(m_field.CreateInParent(&m_host, 265));
    m_field.setGeometry(20, 20, 180, 22);
    m_host.show();
    ProcessPosted();
  }
  // Opens the calendar with action inside its run.
  void OpenWith(std::function<void(CTimeSelectionCalendar&)> action) {
    // Registered before OpenCalendar, which doesn't come back until the calendar is closed. The
    // cast relies on the class name given here.
    TestGuiEnvironment().ExpectDialog("CTimeSelectionCalendar", [action](QDialog& shown) {
      action(static_cast<CTimeSelectionCalendar&>(shown));
    });
    m_field.OpenCalendar();
  }
  static QDate LocalDate(QVFileTime utc) {
    QVFileTime local = 0;
    PlatformSystemTime parts{};
    // Converted to local time before the date is taken, because the calendar shows local days:
    // 23:30 UTC is already the next day at UTC+1.
    EXPECT_TRUE(PlatformUtcToLocalFileTime(utc, &local));
    EXPECT_TRUE(PlatformFileTimeToSystemTime(local, &parts));
    return QDate(parts.year, parts.month, parts.day);
  }

  // The host is declared before the field so that it is destroyed after it. In the other order the
  // host would delete its child, which is a member and not a heap object.
  QWidget m_host;
  CCountingField m_field;
};

TEST_F(TimeSelectionTest, AFieldWithoutTimeShowsNothingAndItsCalendarOpensOnToday) {
  EXPECT_FALSE(m_field.IsTimeSet());
  EXPECT_TRUE(m_field.GetTimeText().isEmpty());
  // The icon starts 20 pixels in from the right edge, at x 160 for a field 180 wide.
  EXPECT_EQ(CTimeSelectionControl::IconPosition(180, 22).x(), 180 - 20);
  EXPECT_EQ(m_field.GetIconList().Count(), 1);
  OpenWith([](CTimeSelectionCalendar& calendar) {
    EXPECT_EQ(calendar.Calendar()->selectedDate(), CDateCalendarControl::Today());
    calendar.OnCancel();
  });
  EXPECT_FALSE(m_field.IsTimeSet());
  EXPECT_EQ(m_field.changes, 0);
}

TEST_F(TimeSelectionTest, ATypedTimeAppliedWithEnterStaysOpenAndOkGivesThatTimeOfDayInUtc) {
  const QVFileTime start = GetCurrentUtcFileTime() - 3 * kDay;
  ASSERT_TRUE(m_field.SetTime(start));
  QDate day;
  OpenWith([&day](CTimeSelectionCalendar& calendar) {
    calendar.TimeEntry()->clear();
    QTest::keyClicks(calendar.TimeEntry(), "930p");
    QTest::keyClick(calendar.TimeEntry(), Qt::Key_Return);
    EXPECT_EQ(calendar.TimeEntry()->text(), "09:30 PM");
    // Return in a dialog usually presses the default button; here it only applies the typed time.
    EXPECT_TRUE(calendar.isVisible());
    // A time that is none keeps the previous one.
    calendar.TimeEntry()->clear();
    QTest::keyClicks(calendar.TimeEntry(), "99");
    QTest::keyClick(calendar.TimeEntry(), Qt::Key_Return);
    EXPECT_EQ(calendar.TimeEntry()->text(), "09:30 PM");
    // Read before OK is clicked, while the calendar is still open.
    day = calendar.Calendar()->selectedDate();
    QTest::mouseClick(calendar.OkButton(), Qt::LeftButton);
  });
  EXPECT_EQ(day, LocalDate(start));
  // Seconds and milliseconds stay zero, so the exact comparison below also shows that those of the
  // start time are not carried over. The typed "930p" becomes 21:30 local time on the selected
  // day.
  PlatformSystemTime local{};
  local.year = static_cast<uint16_t>(day.year());
  local.month = static_cast<uint16_t>(day.month());
  local.day = static_cast<uint16_t>(day.day());
  local.hour = 21;
  local.minute = 30;
  QVFileTime localTime = 0;
  QVFileTime expected = 0;
  ASSERT_TRUE(PlatformSystemTimeToFileTime(local, &localTime));
  ASSERT_TRUE(PlatformLocalToUtcFileTime(localTime, &expected));
  EXPECT_EQ(m_field.GetTime(), expected);
  // One notification for OK; the SetTime call at the start adds none.
  EXPECT_EQ(m_field.changes, 1);
}

TEST_F(TimeSelectionTest, CancelChangesNothingAndRunsNoChangeNotification) {
  const QVFileTime start = GetCurrentUtcFileTime() - kDay;
  ASSERT_TRUE(m_field.SetTime(start));
  OpenWith([](CTimeSelectionCalendar& calendar) {
    // Moves the selection first, so that Cancel has a change to discard.
    calendar.Calendar()->setSelectedDate(calendar.Calendar()->selectedDate().addDays(-1));
    calendar.OnCancel();
  });
  EXPECT_EQ(m_field.GetTime(), start);
  EXPECT_EQ(m_field.changes, 0);
}

TEST_F(TimeSelectionTest, AProjectOrARangeLimitsTheDaysThatCanBeChosen) {
  CProjectEntity project;
  const QVFileTime now = GetCurrentUtcFileTime();
  project.creationTime = now - 10 * kDay;
  m_field.SetLowerLimitProject(&project);
  ASSERT_TRUE(m_field.SetTime(now));
  OpenWith([&](CTimeSelectionCalendar& calendar) {
    EXPECT_EQ(calendar.Calendar()->minimumDate(), LocalDate(project.creationTime));
    calendar.OnCancel();
  });
  // The project's limit is taken away before the range is set, so the minimum checked next, five
  // days back instead of ten, comes from the range alone.
  m_field.SetLowerLimitProject(nullptr);
  ASSERT_TRUE(m_field.SetAllowedRange(now - 5 * kDay, now - 2 * kDay));
  ASSERT_TRUE(m_field.SetTime(now - 3 * kDay));
  OpenWith([&](CTimeSelectionCalendar& calendar) {
    EXPECT_EQ(calendar.Calendar()->minimumDate(), LocalDate(now - 5 * kDay));
    EXPECT_EQ(calendar.Calendar()->maximumDate(), LocalDate(now - 2 * kDay));
    calendar.OnCancel();
  });
}

TEST_F(TimeSelectionTest, NearTheScreensBottomRightCornerTheCalendarOpensFullyOnScreenInsideItsFrame) {
  const QRect desktop(0, 0, 1024, 768);
  const QSize size(200, 240);
  // The calendar's right edge goes to the given x: 500 - 200 = 300, with y unchanged.
  EXPECT_EQ(CTimeSelectionCalendar::PlaceAt(QPoint(500, 300), size, desktop), QPoint(300, 300));
  const QPoint corner = CTimeSelectionCalendar::PlaceAt(QPoint(1100, 760), size, desktop);
  // 1100 - 200 = 900 would reach past 1024, so x becomes 824. From y 760 the calendar would end at
  // 1000, so it moves up to 499 and ends at 739, leaving 29 pixels free below.
  EXPECT_EQ(corner, QPoint(1024 - 200, 768 - 29 - 240));
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  m_host.move(screen.right() - m_host.width(), screen.bottom() - m_host.height());
  // The field sits in the host's lower right corner, at (220, 176) in a host of 400 by 200, so the
  // calendar has no room below it.
  m_field.setGeometry(m_host.width() - 180, m_host.height() - 24, 180, 22);
  ASSERT_TRUE(m_field.SetTime(133000000000000000ULL));
  ProcessPosted();
  OpenWith([&](CTimeSelectionCalendar& calendar) {
    const QRect placed = calendar.frameGeometry();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 on both sides. On a
    // screen 768 high the calendar's last row may be 738 at most.
    EXPECT_LE(placed.bottom() + 1, screen.bottom() + 1 - 29);
    EXPECT_LE(placed.right(), screen.right());
    const QImage image = GrabImage(calendar);
    // The frame colour is sampled at the top left corner and halfway down the right edge, where a
    // frame wider than the window would be cut off.
    EXPECT_EQ(image.pixelColor(0, 0), QColor(169, 177, 184));
    EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() / 2), QColor(169, 177, 184));
    (void)SaveScreenshot(calendar, "time_selection_calendar_bottom_right");
    calendar.OnCancel();
  });
}

}  // namespace
