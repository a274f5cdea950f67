#pragma once
// CTimeSelection: the client's field for one point in time: the date and
// time as text with the calendar button (picture 2114) at its right; a
// click opens CTimeSelectionCalendar right under it. A lower-limit project
// keeps the calendar from days before the project's creation; an allowed
// range keeps it between two days. Derived fields react to a new time in
// OnTimeChanged, which runs only after the calendar's OK.
//
// CTimeSelectionCalendar (dialog 4120, no caption, a one-pixel frame of
// RGB(169, 177, 184)): the month calendar (3482) and the time-of-day entry
// (3483) with OK and Cancel. Enter applies the typed time and keeps the
// calendar open; OK returns the selected day at the entry's time of day,
// taken as local time, in UTC. The window opens with its right edge at the
// field's right and its top 2 px under the field, moved up and left to stay
// on the screen (its bottom at most the desktop's height less 29).
//
// Thread safety: GUI thread only.

#include <QPoint>

#include "client/app/ClientNonResizableDialog.h"
#include "gui/TimeSelectionControl.h"
#include "platform/Clock.h"

class CApplicationMainFrame;
class CCommandTable;
class CDateCalendarControl;
class CProjectEntity;
class CTimeSelectionTimePick;
class QPushButton;

class CTimeSelectionCalendar : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4120;
  static constexpr int kCalendarId = 3482;
  static constexpr int kTimeId = 3483;
  static constexpr int kHelpContext = 1099;
  // Below the desktop's bottom edge the calendar keeps this free.
  static constexpr int kBottomReserve = 29;

  explicit CTimeSelectionCalendar(QWidget* field);
  ~CTimeSelectionCalendar() override;

  void SetTime(QVFileTime utc);
  // The screen point of the field's right edge and 2 px under its bottom,
  // and the lower-limit project (null: none).
  void SetAnchor(const QPoint& anchor, const CProjectEntity* project);
  void SetAllowedRange(QVFileTime earliest, QVFileTime latest);
  void SetHelpFrame(CApplicationMainFrame* frame) { m_helpFrame = frame; }
  // After OK: the chosen time (UTC).
  [[nodiscard]] QVFileTime GetTime() const { return m_time; }

  bool OnInitDialog() override;
  void OnOK() override;
  bool HandleDialogKey(QWidget* target, QKeyEvent& key) override;

  [[nodiscard]] CDateCalendarControl* Calendar() const { return m_calendar; }
  [[nodiscard]] CTimeSelectionTimePick* TimeEntry() const { return m_timePick; }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }
  // Where the window goes for anchor on a desktop of that geometry.
  [[nodiscard]] static QPoint PlaceAt(const QPoint& anchor, const QSize& size, const QRect& desktop);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CDateCalendarControl* m_calendar = nullptr;
  CTimeSelectionTimePick* m_timePick = nullptr;
  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
  std::unique_ptr<CCommandTable> m_commands;
  QVFileTime m_time;
  QPoint m_anchor;
  const CProjectEntity* m_project = nullptr;
  CApplicationMainFrame* m_helpFrame = nullptr;
  bool m_ranged = false;
  QVFileTime m_earliest;
  QVFileTime m_latest;
};

class CTimeSelection : public CTimeSelectionControl {
  Q_OBJECT

 public:
  static constexpr int kButtonPicture = 2114;

  CTimeSelection();
  ~CTimeSelection() override;

  // The project is the lower limit (null: none); then CreateInParent.
  bool CreateWithProject(QWidget* parent, const CProjectEntity* project, int id);
  // Creates the field (or re-binds it to parent) with the button picture
  // and the parent's font.
  bool CreateInParent(QWidget* parent, int id) override;
  // true.
  virtual bool SetAllowedRange(QVFileTime earliest, QVFileTime latest);
  void SetLowerLimitProject(const CProjectEntity* project) { m_project = project; }
  void SetHelpFrame(CApplicationMainFrame* frame) { m_helpFrame = frame; }

  // Runs the calendar; OK sets the time and runs OnTimeChanged.
  virtual void OpenCalendar();
  void OpenPicker() override { OpenCalendar(); }

 private:
  const CProjectEntity* m_project = nullptr;
  bool m_ranged = false;
  QVFileTime m_earliest;
  QVFileTime m_latest;
  CApplicationMainFrame* m_helpFrame = nullptr;
};
