/*
 * Checks a month calendar control against a manual clock that stands at one fixed instant, so the
 * results don't depend on the day the tests run. The fixture swaps that clock in before it builds
 * the calendar and puts the old one back after the calendar is gone. The tests that compare file
 * times repeat their work under several TZ values, since the control answers in UTC for days
 * chosen in local time. The painting tests draw cells or grab the widget into an image and compare
 * exact colours, either at chosen points or by counting pixels.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTableView>
#include <QTest>
#include <algorithm>

#include "gui/DateCalendarControl.h"
#include "gui/TimeSelectionTimePick.h"
#include "support/ScopedEnvironment.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"

namespace {

// These are POSIX TZ strings, whose sign is the reverse of the usual notation: "UTC-9" is nine
// hours ahead of UTC and "UTC8" eight hours behind. Together they cover no shift, a local date
// that may run ahead of UTC and one that may lag behind it.
const char* const kZones[] = {"UTC0", "UTC-9", "UTC8"};

// Reads the fields as wall-clock time in the zone set at the moment of the call, so it must run
// while the loop's CScopedEnvironment is alive. For 20 May 23:30 it gives 14:30 of the same day
// under "UTC-9" but 07:30 of 21 May under "UTC8". The checks are EXPECT because gtest's ASSERT
// can't be used in a function that returns a value.
QVFileTime LocalToUtc(const QDate& date, int hour, int minute, int second = 0, int ms = 0) {
  PlatformSystemTime time;
  time.year = static_cast<uint16_t>(date.year());
  time.month = static_cast<uint16_t>(date.month());
  time.day = static_cast<uint16_t>(date.day());
  time.hour = static_cast<uint16_t>(hour);
  time.minute = static_cast<uint16_t>(minute);
  time.second = static_cast<uint16_t>(second);
  time.milliseconds = static_cast<uint16_t>(ms);
  QVFileTime local = 0;
  QVFileTime utc = 0;
  EXPECT_TRUE(PlatformSystemTimeToFileTime(time, &local));
  EXPECT_TRUE(PlatformLocalToUtcFileTime(local, &utc));
  return utc;
}

// Counts exact matches of the colour, so blended pixels at the edges of glyphs are left out.
// Callers therefore compare with loose lower bounds, or with 0 for a colour that must not appear.
int CountPixels(const QImage& image, const QColor& colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y) == colour) {
        ++count;
      }
    }
  }
  return count;
}

// Today is 13 March 2024 (a Wednesday) in every zone the tests use.
class DateCalendarControlTest : public testing::Test {
 protected:
  // The clock goes in first because the new calendar starts with today selected, which the SetUp
  // test checks.
  void SetUp() override {
    m_previousClock = &PlatformGetClock();
    PlatformSetClock(&m_clock);
    m_calendar = std::make_unique<CDateCalendarControl>();
    m_calendar->resize(260, 200);
  }
  // The calendar goes before its clock is taken away. Restoring the old clock keeps later tests
  // off m_clock, which dies with this fixture.
  void TearDown() override {
    m_calendar.reset();
    PlatformSetClock(m_previousClock);
  }
  // Sets the page as well as the date, so a test starts on the selected date's month whatever page
  // the row before it left on show.
  void Select(const QDate& date) {
    m_calendar->setSelectedDate(date);
    m_calendar->setCurrentPage(date.year(), date.month());
  }

  // Noon UTC is 21:00 under "UTC-9" and 04:00 under "UTC8", so the local date is 13 March in all
  // three zones. A time near midnight would break that.
  CPlatformManualClock m_clock{PlatformUnixToFileTime(1710331200)};  // 2024-03-13 12:00 UTC
  CPlatformClock* m_previousClock = nullptr;
  std::unique_ptr<CDateCalendarControl> m_calendar;
};

TEST_F(DateCalendarControlTest, SetUp) {
  EXPECT_EQ(m_calendar->firstDayOfWeek(), Qt::Sunday);
  EXPECT_EQ(m_calendar->verticalHeaderFormat(), QCalendarWidget::NoVerticalHeader);
  EXPECT_FALSE(m_calendar->isGridVisible());
  EXPECT_FALSE(m_calendar->isNavigationBarVisible());
  EXPECT_TRUE(m_calendar->IsKeepDayOnMonthChange());
  EXPECT_TRUE(m_calendar->IsTodayHighlighted());
  EXPECT_EQ(CDateCalendarControl::Today(), QDate(2024, 3, 13));
  EXPECT_EQ(m_calendar->selectedDate(), QDate(2024, 3, 13));
  EXPECT_EQ(m_calendar->monthShown(), 3);
  EXPECT_EQ(m_calendar->GetFocusedDay(), QDate(2024, 3, 13));
  EXPECT_EQ(CDateCalendarControl::EnglishMonthName(2), QStringLiteral("February"));
  // A month number past 12 gives an empty string. The comparison doesn't tell a null QString from
  // an empty one.
  EXPECT_EQ(CDateCalendarControl::EnglishMonthName(13), QString());
}

// The day number is kept when the month changes and is cut to the last day of a shorter month: 31
// March back one gives 29 February in 2024 but 28 February in 2023. The rows also cross a year end
// in both directions.
TEST_F(DateCalendarControlTest, KeepDayOnEveryMonthChange) {
  struct Row {
    QDate from;
    int months;  // negative: back
    QDate to;
  };
  const Row rows[] = {
      {QDate(2024, 3, 31), -1, QDate(2024, 2, 29)}, {QDate(2023, 3, 31), -1, QDate(2023, 2, 28)},
      {QDate(2024, 4, 30), 1, QDate(2024, 5, 30)},  {QDate(2024, 1, 31), 1, QDate(2024, 2, 29)},
      {QDate(2024, 1, 15), 1, QDate(2024, 2, 15)},  {QDate(2024, 12, 31), 2, QDate(2025, 2, 28)},
      {QDate(2024, 1, 1), -1, QDate(2023, 12, 1)},
  };
  for (const char* zoneName : kZones) {
    // Restored at the end of each pass. Both the control's conversions and LocalToUtc for the
    // expected values run inside it.
    CScopedEnvironment zone("TZ", zoneName);
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(zoneName) + " " + row.from.toString(Qt::ISODate).toStdString());
      Select(row.from);
      if (row.months < 0) {
        // ScrollBack takes a positive count, so the row's sign is dropped here.
        m_calendar->ScrollBack(-row.months);
      } else {
        m_calendar->ScrollForward(row.months);
      }
      EXPECT_EQ(m_calendar->selectedDate(), row.to);
      EXPECT_EQ(m_calendar->monthShown(), row.to.month());
      // The day comes back as the UTC form of 01:01:01.001 local time on that day, not of
      // midnight. The first day of the month uses the same time of day.
      EXPECT_EQ(m_calendar->GetSelectedDay(), LocalToUtc(row.to, 1, 1, 1, 1));
      EXPECT_EQ(m_calendar->GetFirstMonthDay(), LocalToUtc(QDate(row.to.year(), row.to.month(), 1), 1, 1, 1, 1));
    }
    // Qt's own scrolling and our header's buttons keep the day too.
    Select(QDate(2024, 3, 31));
    m_calendar->showPreviousMonth();
    EXPECT_EQ(m_calendar->selectedDate(), QDate(2024, 2, 29));
    m_calendar->show();
    QWidget* header = m_calendar->GetHeader();
    // The button rectangles are in the header's own coordinates, so the click goes to the header
    // and not to the calendar. The result is 29 March, not 31: the day cut in February is the one
    // kept from then on.
    QTest::mouseClick(header, Qt::LeftButton, Qt::NoModifier, m_calendar->NextButtonRect().center());
    EXPECT_EQ(m_calendar->selectedDate(), QDate(2024, 3, 29));
    // Two clicks lead from 29 March over 29 February to 29 January. February 2024 has a 29th, so
    // nothing is cut on the way.
    QTest::mouseClick(header, Qt::LeftButton, Qt::NoModifier, m_calendar->PreviousButtonRect().center());
    QTest::mouseClick(header, Qt::LeftButton, Qt::NoModifier, m_calendar->PreviousButtonRect().center());
    EXPECT_EQ(m_calendar->selectedDate(), QDate(2024, 1, 29));
    // The keyboard's month keys.
    auto* view = m_calendar->findChild<QTableView*>();
    ASSERT_NE(view, nullptr);
    Select(QDate(2024, 3, 31));
    // The keys are sent to the table view inside the calendar widget, as they would be with the
    // focus in the grid.
    QTest::keyClick(view, Qt::Key_PageUp);
    EXPECT_EQ(m_calendar->selectedDate(), QDate(2024, 2, 29));
    QTest::keyClick(view, Qt::Key_PageDown);
    EXPECT_EQ(m_calendar->selectedDate(), QDate(2024, 3, 29));
    Select(QDate(2024, 1, 29));
    // With the option off, scrolling leaves the selected date where it was. It is turned on again
    // below because the next zone's pass uses the same calendar.
    m_calendar->SetKeepDayOnMonthChange(false);
    m_calendar->ScrollForward(1);
    EXPECT_EQ(m_calendar->selectedDate(), QDate(2024, 1, 29));
    m_calendar->SetKeepDayOnMonthChange(true);
  }
}

TEST_F(DateCalendarControlTest, SelectDayTakesTheLocalDay) {
  for (const char* zoneName : kZones) {
    CScopedEnvironment zone("TZ", zoneName);
    SCOPED_TRACE(zoneName);
    Select(QDate(2024, 1, 10));
    // Late in the local evening of 20 May: UTC may be on another day.
    EXPECT_TRUE(m_calendar->SelectDay(LocalToUtc(QDate(2024, 5, 20), 23, 30)));
    EXPECT_EQ(m_calendar->selectedDate(), QDate(2024, 5, 20));
    EXPECT_EQ(m_calendar->monthShown(), 5);
    // The day number counts within the month on show, here May with its 31 days, so 31 is taken
    // and 32 is refused.
    EXPECT_TRUE(m_calendar->SelectDayInFirstMonth(31));
    EXPECT_EQ(m_calendar->selectedDate(), QDate(2024, 5, 31));
    EXPECT_FALSE(m_calendar->SelectDayInFirstMonth(32));
    // Puts 28 May outside the allowed range, so SelectDay must refuse it. The wide range set
    // afterwards lets the next pass select 10 January again.
    m_calendar->setDateRange(QDate(2024, 5, 1), QDate(2024, 5, 25));
    EXPECT_FALSE(m_calendar->SelectDay(LocalToUtc(QDate(2024, 5, 28), 12, 0)));
    m_calendar->setDateRange(QDate(1900, 1, 1), QDate(3000, 1, 1));
  }
}

// The date comes from the calendar, and the hour and minute from the time control. The picker's
// own date, 2 January 2000, and its 40 seconds must not show in the result, which is 20 May
// 09:30:00 local time.
TEST_F(DateCalendarControlTest, CombineDateAndTime) {
  for (const char* zoneName : kZones) {
    CScopedEnvironment zone("TZ", zoneName);
    SCOPED_TRACE(zoneName);
    CTimeSelectionTimePick pick;
    PlatformSystemTime time;
    time.year = 2000;
    time.month = 1;
    time.day = 2;
    time.hour = 9;
    time.minute = 30;
    time.second = 40;
    ASSERT_TRUE(pick.SetTime(time));
    Select(QDate(2024, 5, 20));
    EXPECT_EQ(CombineDateAndTime(*m_calendar, pick), LocalToUtc(QDate(2024, 5, 20), 9, 30));
    // A picker set to this value gives no usable time, and the combination is then 0 rather than
    // the bare date.
    pick.SetUtcTime(UINT64_MAX);
    EXPECT_EQ(CombineDateAndTime(*m_calendar, pick), 0U);
  }
}

// Fixes which state wins when several apply: selected beats both weekend and today, and today gets
// its fill and frame only while highlightToday is on.
TEST_F(DateCalendarControlTest, DayCellPixels) {
  const CDateCalendarControlPaintManager manager;
  EXPECT_EQ(manager.GetTodayFocusColor(), QColor(255, 12, 128));
  struct Row {
    const char* name;
    CDayCellState state;
    QColor fill;
    QColor frame;  // the fill again: no frame
  };
  CDayCellState today;
  today.today = true;
  CDayCellState selectedWeekend;
  selectedWeekend.weekend = true;
  selectedWeekend.selected = true;
  CDayCellState weekend;
  weekend.weekend = true;
  CDayCellState selectedToday = today;
  selectedToday.selected = true;
  CDayCellState todayUnhighlighted = today;
  todayUnhighlighted.highlightToday = false;
  const Row rows[] = {
      {"today", today, QColor(205, 255, 205), QColor(0, 140, 0)},
      {"selected weekend", selectedWeekend, QColor(255, 239, 196), QColor(224, 160, 0)},
      {"weekend", weekend, QColor(236, 245, 255), QColor(236, 245, 255)},
      {"selected today", selectedToday, QColor(255, 239, 196), QColor(224, 160, 0)},
      {"today not highlighted", todayUnhighlighted, QColor(255, 255, 255), QColor(255, 255, 255)},
      {"plain", CDayCellState(), QColor(255, 255, 255), QColor(255, 255, 255)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QImage image(30, 20, QImage::Format_ARGB32);
    // Magenta is in none of the expected colours, so a pixel that the cell drawing leaves out
    // fails the check.
    image.fill(QColor(255, 0, 255));
    QPainter painter(&image);
    manager.DrawDayCell(painter, QRect(0, 0, 30, 20), 16, row.state);
    painter.end();
    // The first two points lie inside opposite corners, clear of the number. The other four are
    // the middles of the left, right, top and bottom edges, where a frame would run.
    EXPECT_TRUE(ExpectPixels(image, {{2, 2, row.fill},
                                     {27, 17, row.fill},
                                     {0, 10, row.frame},
                                     {29, 10, row.frame},
                                     {15, 0, row.frame},
                                     {15, 19, row.frame}}));
  }
  // The focused day inside the today frame: a dotted rectangle one pixel in,
  // in the inverted today colour; elsewhere black dots on white.
  for (const bool isToday : {true, false}) {
    SCOPED_TRACE(isToday ? "focused today" : "focused day");
    CDayCellState focused;
    focused.today = isToday;
    focused.focused = true;
    QImage image(30, 20, QImage::Format_ARGB32);
    image.fill(QColor(255, 0, 255));
    QPainter painter(&image);
    manager.DrawDayCell(painter, QRect(0, 0, 30, 20), 13, focused);
    painter.end();
    const QColor dots = isToday ? QColor(255, 12, 128) : QColor(0, 0, 0);
    int dotted = 0;
    int other = 0;
    // Walks the row one pixel below the top edge, from x 1 to 28. More than 4 but fewer than 28
    // dots tells a dotted line from none and from a solid one, and no third colour may appear
    // between the dots.
    for (int x = 1; x <= 28; ++x) {
      const QColor pixel = image.pixelColor(x, 1);
      if (pixel == dots) {
        ++dotted;
      } else if (pixel != (isToday ? QColor(205, 255, 205) : QColor(255, 255, 255))) {
        ++other;
      }
    }
    EXPECT_GT(dotted, 4);
    EXPECT_LT(dotted, 28);
    EXPECT_EQ(other, 0);
    // The focus rectangle must not cover the edge itself: the today frame stays whole at y 0, and
    // another day has no frame there.
    EXPECT_EQ(image.pixelColor(15, 0), isToday ? QColor(0, 140, 0) : QColor(255, 255, 255));
  }
}

// Regression: the days of the neighbouring months were drawn in black like
// the month's own.
TEST_F(DateCalendarControlTest, NeighbouringMonthsDaysAreGrey) {
  // Weekend and today are set along with otherMonth to show that otherMonth overrides both: the
  // cell stays white and its number grey.
  const CDateCalendarControlPaintManager manager;
  CDayCellState state;
  state.otherMonth = true;
  state.weekend = true;
  state.today = true;
  QImage image(30, 20, QImage::Format_ARGB32);
  image.fill(QColor(255, 0, 255));
  QPainter painter(&image);
  manager.DrawDayCell(painter, QRect(0, 0, 30, 20), 28, state);
  painter.end();
  EXPECT_TRUE(ExpectPixels(image, {{1, 1, QColor(255, 255, 255)}, {28, 18, QColor(255, 255, 255)}}));
  EXPECT_GT(CountPixels(image, QColor(128, 128, 128)), 0);
  EXPECT_EQ(CountPixels(image, QColor(0, 0, 0)), 0);

  // The calendar showing March 2024 paints 28 February and 6 April so, and
  // its own days in black.
  struct CExposedCalendar : CDateCalendarControl {
    using CDateCalendarControl::paintCell;
  } calendar;
  // The using-declaration above makes the protected paintCell callable from here. The page must be
  // March 2024, as it decides which dates count as neighbours. Of those painted, 6 April is a
  // Saturday, so it also covers a neighbour's weekend, while 28 March is neither today, selected
  // nor a weekend.
  calendar.setSelectedDate(QDate(2024, 3, 20));
  calendar.setCurrentPage(2024, 3);
  for (const QDate& date : {QDate(2024, 2, 28), QDate(2024, 4, 6), QDate(2024, 3, 28)}) {
    SCOPED_TRACE(date.toString(Qt::ISODate).toStdString());
    const bool own = date.month() == 3;
    QImage cell(30, 20, QImage::Format_ARGB32);
    cell.fill(QColor(255, 0, 255));
    QPainter cellPainter(&cell);
    calendar.paintCell(&cellPainter, QRect(0, 0, 30, 20), date);
    cellPainter.end();
    // The darkest pixel of the number: black, or no darker than the grey
    // (the edges of the glyphs blend it with the white).
    int darkest = 255;
    // value() is the largest of the three channels: 0 for black, 128 for the grey and 255 for
    // white. It is 255 for the magenta background too, so that can't lower the minimum.
    for (int y = 0; y < cell.height(); ++y) {
      for (int x = 0; x < cell.width(); ++x) darkest = std::min(darkest, cell.pixelColor(x, y).value());
    }
    if (own) {
      EXPECT_LT(darkest, 100);
    } else {
      EXPECT_GE(darkest, 128);
      // Below 255 means that a number was drawn at all; without this check a blank cell would
      // pass.
      EXPECT_LT(darkest, 255);
    }
  }
}

TEST_F(DateCalendarControlTest, MonthWithTodaySelectedDayAndWeekendAndHeader) {
  Select(QDate(2024, 3, 16));  // a Saturday
  m_calendar->show();
  EXPECT_EQ(m_calendar->Title(), QStringLiteral("March 2024"));
  const QImage image = GrabImage(*m_calendar);
  // Each kind of cell shows in its colours: one today, one selected day,
  // the other nine weekend days of March (the adjacent months' days are
  // grey on white).
  EXPECT_GT(CountPixels(image, QColor(205, 255, 205)), 50);
  EXPECT_GT(CountPixels(image, QColor(0, 140, 0)), 20);
  EXPECT_GT(CountPixels(image, QColor(255, 239, 196)), 50);
  EXPECT_GT(CountPixels(image, QColor(224, 160, 0)), 20);
  // March 2024 has ten weekend days, and the selected 16th takes the selection colour, which
  // leaves nine. The bound of 400 pixels is for all of them together.
  EXPECT_GT(CountPixels(image, QColor(236, 245, 255)), 8 * 50);

  QWidget* header = m_calendar->GetHeader();
  ASSERT_NE(header, nullptr);
  EXPECT_TRUE(header->isVisible());
  EXPECT_EQ(header->height(), CDateCalendarControl::kHeaderHeight);
  const QImage strip = GrabImage(*header);
  const int bottom = strip.height() - 1;
  const int right = strip.width() - 1;
  // The header is white down to a black line in its last row, which runs from the first pixel to
  // the last.
  EXPECT_TRUE(ExpectPixels(strip, {{30, 2, QColor(255, 255, 255)},
                                   {right - 30, 2, QColor(255, 255, 255)},
                                   {30, bottom, QColor(0, 0, 0)},
                                   {0, bottom, QColor(0, 0, 0)},
                                   {right, bottom, QColor(0, 0, 0)},
                                   {30, bottom - 1, QColor(255, 255, 255)}}));
  // The two buttons are drawn in black.
  EXPECT_GT(CountPixels(strip.copy(m_calendar->PreviousButtonRect()), QColor(0, 0, 0)), 10);
  EXPECT_GT(CountPixels(strip.copy(m_calendar->NextButtonRect()), QColor(0, 0, 0)), 10);
  SaveScreenshot(*m_calendar, "calendar");

  // With the focus in the grid, the focused day inside the today frame gets
  // its dotted rectangle in the inverted today colour.
  EXPECT_EQ(CountPixels(image, QColor(255, 12, 128)), 0);
  // The grid can hold the keyboard focus only in an active window, so the window is activated
  // before setFocus. The image counted above was grabbed before that.
  ASSERT_TRUE(ShowActive(*m_calendar));
  auto* view = m_calendar->findChild<QTableView*>();
  ASSERT_NE(view, nullptr);
  view->setFocus();
  m_calendar->SetFocusedDay(QDate(2024, 3, 13));
  EXPECT_GT(CountPixels(GrabImage(*m_calendar), QColor(255, 12, 128)), 10);
  m_calendar->ScrollForward(1);
  EXPECT_EQ(m_calendar->Title(), QStringLiteral("April 2024"));
}

}  // namespace
