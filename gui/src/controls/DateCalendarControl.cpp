/*
 * Puts a custom header strip and custom day cells on Qt's calendar widget, and converts between
 * local days and UTC file times. The header sends clicks on its two buttons to ScrollBack and
 * ScrollForward, and is repainted when the page changes. paintCell gathers the state of one day
 * and hands it to the paint manager, which draws from that state alone. LocalDateOf and LocalToUtc
 * do the conversions for the methods that take or return times. When m_keepDay is set, a change of
 * page also moves the selection into the new month.
 */
#include "gui/DateCalendarControl.h"

#include <QBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QTableView>
#include <algorithm>
#include <array>

#include "foundation/CoreTime.h"
#include "gui/TimeSelectionTimePick.h"

namespace {

constexpr int kButtonWidth = 20;

// The local date of a UTC time; invalid when it cannot be converted.
QDate LocalDateOf(QVFileTime utc) {
  QVFileTime local = 0;
  PlatformSystemTime time;
  if (!PlatformUtcToLocalFileTime(utc, &local) || !PlatformFileTimeToSystemTime(local, &time)) {
    return QDate();
  }
  return QDate(time.year, time.month, time.day);
}

// The UTC time of hour:minute:second.ms local time on date; false when it
// cannot be converted.
bool LocalToUtc(const QDate& date, int hour, int minute, int second, int ms, QVFileTime* utc) {
  // Windows file times begin in 1601, so an earlier year has no value. The check also keeps a
  // negative year from wrapping in the cast to uint16_t below.
  if (!date.isValid() || date.year() < 1601) {
    return false;
  }
  PlatformSystemTime time;
  time.year = static_cast<uint16_t>(date.year());
  time.month = static_cast<uint16_t>(date.month());
  time.day = static_cast<uint16_t>(date.day());
  time.hour = static_cast<uint16_t>(hour);
  time.minute = static_cast<uint16_t>(minute);
  time.second = static_cast<uint16_t>(second);
  time.milliseconds = static_cast<uint16_t>(ms);
  QVFileTime local = 0;
  return PlatformSystemTimeToFileTime(time, &local) && PlatformLocalToUtcFileTime(local, utc);
}

// Our own header strip above Qt's grid: Qt's navigation bar is made of
// widgets the cell painting cannot reach.
class CCalendarHeader final : public QWidget {
 public:
  // The calendar is the parent as well as the reference, so Qt deletes the header along with it.
  explicit CCalendarHeader(CDateCalendarControl& calendar) : QWidget(&calendar), m_calendar(calendar) {
    setObjectName(QStringLiteral("header"));
    setFixedHeight(CDateCalendarControl::kHeaderHeight);
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setFont(m_calendar.font());
    m_calendar.GetPaintManager().DrawHeader(painter, rect(), m_calendar.Title(), m_calendar.PreviousButtonRect(),
                                            m_calendar.NextButtonRect());
  }
  void mousePressEvent(QMouseEvent* event) override {
    const QPoint at = event->position().toPoint();
    // These are the rectangles paintEvent draws, so the click areas match the picture. The press
    // is accepted outside them too, which keeps it from going on to the calendar.
    if (m_calendar.PreviousButtonRect().contains(at)) {
      m_calendar.ScrollBack(1);
    } else if (m_calendar.NextButtonRect().contains(at)) {
      m_calendar.ScrollForward(1);
    }
    event->accept();
  }

 private:
  CDateCalendarControl& m_calendar;
};

}  // namespace

// --- paint manager -------------------------------------------------------------------

QColor CDateCalendarControlPaintManager::GetTodayFocusColor() const {
  const QColor today = GetTodayColor();
  // Inverts red and flips the top bit of green and blue, which moves each of those two by 128, so
  // the dotted focus line differs from the today frame it lies beside. For example (200, 40, 130)
  // gives (55, 168, 2).
  return QColor(255 - today.red(), today.green() ^ 0x80, today.blue() ^ 0x80);
}

// Paints from back to front: background, selection frame, number, today frame, focus lines. A
// later background choice replaces an earlier one, so selected wins over weekend. A day of another
// month ignores the other flags and returns early, with its own restore to match the save.
void CDateCalendarControlPaintManager::DrawDayCell(QPainter& painter, const QRect& cell, int day,
                                                   const CDayCellState& state) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  if (state.otherMonth) {
    painter.fillRect(cell, DayBackground());
    painter.setPen(OtherMonthDayText());
    painter.drawText(cell, Qt::AlignCenter | Qt::TextSingleLine, QString::number(day));
    painter.restore();
    return;
  }
  QColor background = DayBackground();
  if (state.weekend) {
    background = WeekendBackground();
  }
  if (state.selected) {
    background = GetSelectedDayBackground();
  }
  // Selection wins over the today highlight: when today is selected it gets the selection's
  // background and frame and no today frame.
  const bool todayFrame = state.highlightToday && state.today && !state.selected;
  painter.fillRect(cell, todayFrame ? TodayBackground() : background);
  // A one-pixel outline covers one pixel more than the rectangle's width and height. A 20 by 16
  // cell is therefore framed as 19 by 15, which keeps the lines inside the cell.
  const QRect frame = cell.adjusted(0, 0, -1, -1);
  painter.setBrush(Qt::NoBrush);
  if (state.selected) {
    painter.setPen(QPen(SelectedDayFrame(), 1));
    painter.drawRect(frame);
  }
  painter.setPen(DayText());
  painter.drawText(cell, Qt::AlignCenter | Qt::TextSingleLine, QString::number(day));
  if (todayFrame) {
    painter.setPen(QPen(GetTodayColor(), 1));
    painter.drawRect(frame);
  }
  if (state.focused) {
    const QRect inner = frame.adjusted(1, 1, -1, -1);
    if (todayFrame) {
      painter.setPen(QPen(GetTodayFocusColor(), 1, Qt::DotLine));
      painter.drawRect(inner);
    } else {
      // A solid white line under a dotted black one stays visible on light and dark backgrounds
      // alike.
      painter.setPen(QPen(QColor(255, 255, 255), 1));
      painter.drawRect(inner);
      painter.setPen(QPen(QColor(0, 0, 0), 1, Qt::DotLine));
      painter.drawRect(inner);
    }
  }
  painter.restore();
}

// Draws two triangles side by side, each 4 pixels wide, around the centre of rect. With the centre
// at x 11, startX is 7 and they span 7 to 11 and 11 to 15. The tip is at the smaller x when left
// is true.
void CDateCalendarControlPaintManager::DrawDoubleTriangle(QPainter& painter, const QRect& rect, bool left) {
  const int midY = rect.center().y();
  const int startX = rect.center().x() - 4;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 0, 0));
  for (int i = 0; i < 2; ++i) {
    const int x = startX + i * 4;
    QPolygon triangle;
    if (left) {
      triangle << QPoint(x, midY) << QPoint(x + 4, midY - 4) << QPoint(x + 4, midY + 4);
    } else {
      triangle << QPoint(x + 4, midY) << QPoint(x, midY - 4) << QPoint(x, midY + 4);
    }
    painter.drawPolygon(triangle);
  }
  painter.restore();
}

void CDateCalendarControlPaintManager::DrawHeader(QPainter& painter, const QRect& area, const QString& title,
                                                  const QRect& previous, const QRect& next) const {
  if (area.isEmpty()) {
    return;
  }
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.fillRect(area, GetHeaderBackground());
  painter.setPen(QPen(QColor(0, 0, 0), 1));
  painter.drawLine(area.left(), area.bottom(), area.right(), area.bottom());
  painter.setPen(DayText());
  // The bottom row is left out because the separator line occupies it.
  painter.drawText(area.adjusted(0, 0, 0, -1), Qt::AlignCenter | Qt::TextSingleLine, title);
  if (!previous.isEmpty()) {
    DrawDoubleTriangle(painter, previous, true);
  }
  if (!next.isEmpty()) {
    DrawDoubleTriangle(painter, next, false);
  }
  painter.restore();
}

// --- calendar ----------------------------------------------------------------------------

CDateCalendarControl::CDateCalendarControl(QWidget* parent) : QCalendarWidget(parent) {
  setFirstDayOfWeek(Qt::Sunday);
  setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  setGridVisible(false);
  setNavigationBarVisible(false);
  m_header = new CCalendarHeader(*this);
  // Index 0 places the header above Qt's grid. If the layout is not a box layout, the header
  // remains a child that no layout positions.
  if (auto* box = qobject_cast<QBoxLayout*>(layout()); box != nullptr) {
    box->insertWidget(0, m_header);
  }
  // Today from the process clock, as the today highlight takes it.
  if (const QDate today = Today(); today.isValid()) {
    setSelectedDate(today);
    setCurrentPage(today.year(), today.month());
  }
  // The signals are connected below, after the first selection, so the focused day has to be
  // copied here by hand.
  m_focusedDay = selectedDate();
  connect(this, &QCalendarWidget::currentPageChanged, this, [this](int /*year*/, int /*month*/) {
    ApplyKeepDay();
    m_header->update();
  });
  connect(this, &QCalendarWidget::selectionChanged, this, [this] { m_focusedDay = selectedDate(); });
}

CDateCalendarControl::~CDateCalendarControl() = default;

QString CDateCalendarControl::EnglishMonthName(int month) {
  static const std::array<const char*, 12> kNames = {"January", "February", "March",     "April",
                                                     "May",     "June",     "July",      "August",
                                                     "September", "October", "November", "December"};
  if (month < 1 || month > 12) {
    return QString();
  }
  return QString::fromLatin1(kNames[static_cast<size_t>(month - 1)]);
}

QString CDateCalendarControl::Title() const {
  return QStringLiteral("%1 %2").arg(EnglishMonthName(monthShown())).arg(yearShown());
}

QDate CDateCalendarControl::Today() { return LocalDateOf(GetCurrentUtcFileTime()); }

void CDateCalendarControl::SetFocusedDay(const QDate& day) {
  m_focusedDay = day;
  // Setting the day sends no signal, so the cells are repainted explicitly. The next change of
  // selection overwrites this day.
  updateCells();
}

QRect CDateCalendarControl::PreviousButtonRect() const { return QRect(2, 0, kButtonWidth, kHeaderHeight - 1); }

QRect CDateCalendarControl::NextButtonRect() const {
  // The rectangle is in the header's coordinates. At a width of 200 the button starts at 178 and
  // ends at 197, two pixels short of the edge like the one on the left.
  const int width = m_header != nullptr ? m_header->width() : this->width();
  return QRect(width - kButtonWidth - 2, 0, kButtonWidth, kHeaderHeight - 1);
}

// Returns the selected day at 01:01:01.001 local time, as UTC, so the time part carries no
// information. If the conversion fails, the current time is returned.
QVFileTime CDateCalendarControl::GetSelectedDay() const {
  QVFileTime utc = 0;
  return LocalToUtc(selectedDate(), 1, 1, 1, 1, &utc) ? utc : GetCurrentUtcFileTime();
}

QVFileTime CDateCalendarControl::GetFirstMonthDay() const {
  QVFileTime utc = 0;
  return LocalToUtc(QDate(yearShown(), monthShown(), 1), 1, 1, 1, 1, &utc) ? utc : GetCurrentUtcFileTime();
}

bool CDateCalendarControl::SelectDay(QVFileTime time) {
  const QDate day = LocalDateOf(time);
  if (!day.isValid()) {
    return false;
  }
  setSelectedDate(day);
  // Qt holds the selection within its minimum and maximum dates, so reading it back tells whether
  // this very day was taken.
  const bool selected = selectedDate() == day;
  if (selected) {
    setCurrentPage(day.year(), day.month());
  }
  updateCells();
  return selected;
}

bool CDateCalendarControl::SelectDayInFirstMonth(int day) {
  QVFileTime utc = 0;
  // A day the shown month lacks, such as 31 in April, makes an invalid date; the method then
  // returns false and leaves the selection alone.
  if (!LocalToUtc(QDate(yearShown(), monthShown(), day), 1, 1, 1, 1, &utc)) {
    return false;
  }
  return SelectDay(utc);
}

void CDateCalendarControl::ScrollBack(int months) {
  // Counting from the first of the month means addMonths never has to shorten the day. One month
  // back from January 2024 gives December 2023.
  const QDate first = QDate(yearShown(), monthShown(), 1).addMonths(-months);
  setCurrentPage(first.year(), first.month());
}

void CDateCalendarControl::ScrollForward(int months) {
  const QDate first = QDate(yearShown(), monthShown(), 1).addMonths(months);
  setCurrentPage(first.year(), first.month());
}

// Runs after a page change and moves the selection to the same day number in the month now shown.
// The flag stops the page and selection changes made here from entering the method again.
void CDateCalendarControl::ApplyKeepDay() {
  if (!m_keepDay || m_applyingKeepDay) {
    return;
  }
  const QDate selected = selectedDate();
  if (!selected.isValid() || (selected.year() == yearShown() && selected.month() == monthShown())) {
    return;
  }
  m_applyingKeepDay = true;
  const int days = GetDaysInMonth(GetFirstMonthDay(), monthShown());
  // With the 31st selected and a 30-day month shown, min(31, 30) selects the 30th. The next page
  // starts from that 30, not from the earlier 31.
  SelectDayInFirstMonth(std::min(selected.day(), days));
  m_applyingKeepDay = false;
}

void CDateCalendarControl::paintCell(QPainter* painter, const QRect& rect, QDate date) const {
  if (painter == nullptr) {
    return;
  }
  CDayCellState state;
  if (date.year() != yearShown() || date.month() != monthShown()) {
    // The other flags keep their defaults, so a day outside the shown month is not marked as
    // selected, today or focused.
    state.otherMonth = true;
    painter->setFont(font());
    m_paintManager.DrawDayCell(*painter, rect, date.day(), state);
    return;
  }
  state.weekend = date.dayOfWeek() == Qt::Saturday || date.dayOfWeek() == Qt::Sunday;
  state.selected = date == selectedDate();
  state.today = date == Today();
  state.highlightToday = m_highlightToday;
  // Keyboard focus usually sits on the table view inside Qt's calendar, so asking the calendar
  // alone would miss it.
  const QWidget* view = findChild<QTableView*>();
  const bool focus = hasFocus() || (view != nullptr && view->hasFocus());
  state.focused = focus && date == m_focusedDay;
  painter->setFont(font());
  m_paintManager.DrawDayCell(*painter, rect, date.day(), state);
}

// Reads the selected date and the picked hour and minute as local time and returns UTC, with
// seconds and milliseconds set to 0. The result is 0 when the picker gives no time or the date
// cannot be converted.
QVFileTime CombineDateAndTime(const CDateCalendarControl& calendar, const CTimeSelectionTimePick& timePick) {
  PlatformSystemTime time;
  if (!timePick.GetTime(time)) {
    return 0;
  }
  QVFileTime utc = 0;
  return LocalToUtc(calendar.selectedDate(), time.hour, time.minute, 0, 0, &utc) ? utc : 0;
}
