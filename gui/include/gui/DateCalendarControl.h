#pragma once
// The one-month calendar of the period selectors' pop-up. Weeks start on
// Sunday; weekends, the selected day and today have colours of their own
// (CDateCalendarControlPaintManager). Qt's navigation bar is replaced by a
// header strip of our own, white with a black bottom line, the month and
// year in its middle and double-triangle buttons that scroll one month.
// After every month change the selected day keeps its day number, cut to
// the length of the new month (31 March back one month is 29 February in a
// leap year). CombineDateAndTime joins the selected day and a time entry's
// time into one UTC FILETIME. Days are shown and chosen in local time.
//
// Thread safety: GUI thread only.

#include <QCalendarWidget>
#include <QColor>
#include <QDate>
#include <QRect>
#include <QString>
#include <QWidget>

#include "platform/Clock.h"

class CTimeSelectionTimePick;
class QPainter;

// How one day cell is to be drawn.
struct CDayCellState {
  bool weekend = false;
  bool selected = false;
  bool today = false;
  bool highlightToday = true;
  bool focused = false;
  // A day of the previous or next month shown beside the month.
  bool otherMonth = false;
};

// Colours and drawing of the calendar's day cells and its header strip.
class CDateCalendarControlPaintManager {
 public:
  virtual ~CDateCalendarControlPaintManager() = default;

  [[nodiscard]] virtual QColor GetSelectedDayBackground() const { return QColor(255, 239, 196); }
  [[nodiscard]] virtual QColor GetHeaderBackground() const { return QColor(255, 255, 255); }
  [[nodiscard]] virtual QColor GetTodayColor() const { return QColor(0, 140, 0); }
  [[nodiscard]] static QColor SelectedDayFrame() { return QColor(224, 160, 0); }
  [[nodiscard]] static QColor TodayBackground() { return QColor(205, 255, 205); }
  [[nodiscard]] static QColor WeekendBackground() { return QColor(236, 245, 255); }
  [[nodiscard]] static QColor DayBackground() { return QColor(255, 255, 255); }
  [[nodiscard]] static QColor DayText() { return QColor(0, 0, 0); }
  // The grey text of the days of the neighbouring months.
  [[nodiscard]] static QColor OtherMonthDayText() { return QColor(128, 128, 128); }
  // The focus rectangle's colour inside the today frame: the today colour
  // with its red inverted and the top bits of green and blue flipped.
  [[nodiscard]] QColor GetTodayFocusColor() const;

  // One day, its number day, in cell: a day of the shown month in the
  // colours of its state; a day of a neighbouring month (otherMonth) only
  // in grey on the day background.
  virtual void DrawDayCell(QPainter& painter, const QRect& cell, int day, const CDayCellState& state) const;
  // The header strip in area: the fill, the bottom line, the title centred
  // and the two buttons where their rectangles are not empty.
  virtual void DrawHeader(QPainter& painter, const QRect& area, const QString& title, const QRect& previous,
                          const QRect& next) const;
  // A double triangle pointing left (or right) in rect.
  static void DrawDoubleTriangle(QPainter& painter, const QRect& rect, bool left);
};

class CDateCalendarControl : public QCalendarWidget {
  Q_OBJECT

 public:
  static constexpr int kHeaderHeight = 22;

  // Shows and selects today, from the process clock.
  explicit CDateCalendarControl(QWidget* parent = nullptr);
  ~CDateCalendarControl() override;

  // "March 2024": the English month name and the year of the month shown.
  [[nodiscard]] QString Title() const;
  [[nodiscard]] static QString EnglishMonthName(int month);

  // The selected day, and the first day of the month shown, at
  // 01:01:01.001 local time in UTC; the current time when that cannot be
  // converted.
  [[nodiscard]] QVFileTime GetSelectedDay() const;
  [[nodiscard]] virtual QVFileTime GetFirstMonthDay() const;
  // Selects the local day of time and shows its month; true when it was
  // selected (a day outside the date range is not).
  bool SelectDay(QVFileTime time);
  // Selects day of the month shown; false when it cannot be converted.
  virtual bool SelectDayInFirstMonth(int day);

  // Scrolls months back or forward, then applies the keep-day rule.
  virtual void ScrollBack(int months);
  virtual void ScrollForward(int months);

  [[nodiscard]] bool IsKeepDayOnMonthChange() const { return m_keepDay; }
  void SetKeepDayOnMonthChange(bool keep) { m_keepDay = keep; }
  [[nodiscard]] bool IsTodayHighlighted() const { return m_highlightToday; }
  void SetTodayHighlighted(bool highlight) { m_highlightToday = highlight; }

  // The local date of the process clock.
  [[nodiscard]] static QDate Today();
  // The day the focus rectangle marks; the selected day after each
  // selection.
  [[nodiscard]] QDate GetFocusedDay() const { return m_focusedDay; }
  void SetFocusedDay(const QDate& day);

  [[nodiscard]] const CDateCalendarControlPaintManager& GetPaintManager() const { return m_paintManager; }
  [[nodiscard]] QWidget* GetHeader() const { return m_header; }
  // The header's button rectangles, in the header's coordinates.
  [[nodiscard]] QRect PreviousButtonRect() const;
  [[nodiscard]] QRect NextButtonRect() const;

 protected:
  void paintCell(QPainter* painter, const QRect& rect, QDate date) const override;

 private:
  void ApplyKeepDay();

  CDateCalendarControlPaintManager m_paintManager;
  QWidget* m_header = nullptr;
  QDate m_focusedDay;
  bool m_keepDay = true;
  bool m_highlightToday = true;
  bool m_applyingKeepDay = false;
};

// The calendar's selected day at the time entry's hour and minute, taken as
// local time, in UTC; 0 when that cannot be converted.
[[nodiscard]] QVFileTime CombineDateAndTime(const CDateCalendarControl& calendar,
                                            const CTimeSelectionTimePick& timePick);
