/*
 * Lets the user pick a UTC date and time in a frameless popup that opens under a field. The field
 * holds the project and an optional range, and passes them with its current time to a new popup on
 * each opening. The popup needs these values before it is run, because it builds its calendar and
 * applies the limits while it initialises. On OK the calendar's day and the entry's time are
 * merged into one UTC time, which the field takes over before it reports the change; any other
 * ending leaves the field's time alone.
 */
#include "client/browser/TimeSelection.h"

#include <QDate>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include "client/app/CalendarLimits.h"
#include "foundation/CoreTime.h"
#include "gui/ApplicationMainFrame.h"
#include "gui/DateCalendarControl.h"
#include "gui/GuiDrawing.h"
#include "gui/GuiFunctions.h"
#include "gui/TimeSelectionTimePick.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/UserPrompts.h"

namespace {

// The local day of a UTC time; invalid when it does not convert.
QDate LocalDay(QVFileTime utc) {
  // The shift to local time comes before the split into parts, because the day can differ: 23:30
  // UTC is already the next day two hours east.
  QVFileTime local = 0;
  PlatformSystemTime parts{};
  if (!PlatformUtcToLocalFileTime(utc, &local) || !PlatformFileTimeToSystemTime(local, &parts)) return QDate();
  return QDate(parts.year, parts.month, parts.day);
}

// The frame colour 0xB8B1A9 as a COLORREF: red is its low byte.
const QColor kFrameColour(0xA9, 0xB1, 0xB8);

}  // namespace

// --- the calendar ------------------------------------------------------------------------------

CTimeSelectionCalendar::CTimeSelectionCalendar(QWidget* field)
    : CClientNonResizableDialog(kTemplateId, field),
      m_commands(std::make_unique<CCommandTable>()),
      m_time(GetCurrentUtcFileTime()),
      m_earliest(m_time),
      m_latest(m_time) {
  setObjectName(QStringLiteral("CTimeSelectionCalendar"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  SetTemplateSize(126, 141);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  m_timePick = new CTimeSelectionTimePick(this);
  m_timePick->setObjectName(QString::number(kTimeId));
  m_timePick->setGeometry(units.Rect(7, 104, 112, 13));
  m_timePick->SetUtcTime(m_time);
  m_ok = MakeDialogButton(this, "&OK", kDialogOkId, units.Rect(7, 121, 54, 14));
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "Cancel", kDialogCancelId, units.Rect(65, 121, 54, 14));
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  // The frame is read when the command runs, so it may be set after construction; without one,
  // help does nothing.
  m_commands->Add(kHelpCommandId, [this] {
    if (m_helpFrame != nullptr) (void)m_helpFrame->ShowHelpTopic(kHelpContext);
  });
  m_commands->AttachTo(this);
}

CTimeSelectionCalendar::~CTimeSelectionCalendar() = default;

// Updates the entry at once, but the calendar's day is taken from m_time in OnInitDialog, so call
// this before the dialog runs.
void CTimeSelectionCalendar::SetTime(QVFileTime utc) {
  m_time = utc;
  m_timePick->SetUtcTime(utc);
}

void CTimeSelectionCalendar::SetAnchor(const QPoint& anchor, const CProjectEntity* project) {
  m_anchor = anchor;
  m_project = project;
}

void CTimeSelectionCalendar::SetAllowedRange(QVFileTime earliest, QVFileTime latest) {
  m_earliest = earliest;
  m_latest = latest;
  m_ranged = true;
}

// The anchor is the popup's top right corner. On a desktop 1024 wide, a popup 200 wide anchored at
// x 1100 starts at 900, would end at 1100, and is moved to 824. The left and top checks come last,
// so a popup larger than the desktop keeps its top left corner visible.
QPoint CTimeSelectionCalendar::PlaceAt(const QPoint& anchor, const QSize& size, const QRect& desktop) {
  QPoint topLeft(anchor.x() - size.width(), anchor.y());
  const int lowest = desktop.bottom() + 1 - kBottomReserve;
  if (topLeft.y() + size.height() > lowest) topLeft.setY(lowest - size.height());
  if (topLeft.x() + size.width() > desktop.right() + 1) topLeft.setX(desktop.right() + 1 - size.width());
  if (topLeft.x() < desktop.left()) topLeft.setX(desktop.left());
  if (topLeft.y() < desktop.top()) topLeft.setY(desktop.top());
  return topLeft;
}

bool CTimeSelectionCalendar::OnInitDialog() {
  const bool started = CClientNonResizableDialog::OnInitDialog();
  const QRect entry = m_timePick->geometry();
  // The size must be final before PlaceAt reads it. The entry's left margin is repeated on its
  // right.
  resize(entry.right() + 1 + entry.left(), m_ok->geometry().bottom() + 1 + 12);
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect desktop = screen != nullptr ? screen->geometry() : QRect(0, 0, 1024, 768);
  move(PlaceAt(m_anchor, size(), desktop));
  m_calendar = new CDateCalendarControl(this);
  m_calendar->setObjectName(QString::number(kCalendarId));
  // Both corners are inclusive: with the entry's top at 120 the calendar ends at row 109, leaving
  // ten rows free.
  m_calendar->setGeometry(QRect(QPoint(3, 3), QPoint(entry.right(), entry.top() - 10 - 1)));
  m_calendar->show();
  if (m_ranged) {
    const QDate earliest = LocalDay(TruncateToLocalMinute(m_earliest));
    const QDate latest = LocalDay(TruncateToLocalMinute(m_latest));
    // A reversed range shrinks to the earliest day alone; if either end does not convert, no range
    // is set.
    if (earliest.isValid() && latest.isValid()) m_calendar->setDateRange(earliest, std::max(earliest, latest));
    m_calendar->update();
  }
  const QVFileTime minute = TruncateToLocalMinute(m_time);
  if (m_project != nullptr) {
    (void)LimitCalendarToProject(m_project, m_calendar, m_timePick, minute, true);
  } else {
    (void)m_calendar->SelectDay(minute);
    m_timePick->SetUtcTime(minute);
  }
  m_calendar->update();
  m_timePick->setFocus();
  return started;
}

// Enter applies the typed time and stops here, so it does not reach the base class's key handling.
bool CTimeSelectionCalendar::HandleDialogKey(QWidget* target, QKeyEvent& key) {
  if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) {
    (void)m_timePick->ApplyText();
    return true;
  }
  return CClientNonResizableDialog::HandleDialogKey(target, key);
}

// Typed text is applied first so that it counts in the result. A zero result keeps the earlier
// time, and the dialog still closes with OK.
void CTimeSelectionCalendar::OnOK() {
  (void)m_timePick->ApplyText();
  const QVFileTime chosen = m_calendar != nullptr ? CombineDateAndTime(*m_calendar, *m_timePick) : 0;
  if (chosen != 0) {
    m_time = chosen;
    m_timePick->SetUtcTime(chosen);
  }
  CClientNonResizableDialog::OnOK();
}

void CTimeSelectionCalendar::paintEvent(QPaintEvent* event) {
  CClientNonResizableDialog::paintEvent(event);
  QPainter painter(this);
  (void)DrawWindowFrame(painter, this, kFrameColour, 1);
}

// --- the field ------------------------------------------------------------------------------------

CTimeSelection::CTimeSelection() : m_earliest(GetCurrentUtcFileTime()), m_latest(m_earliest) {}

CTimeSelection::~CTimeSelection() = default;

bool CTimeSelection::CreateWithProject(QWidget* parent, const CProjectEntity* project, int id) {
  m_project = project;
  return CreateInParent(parent, id);
}

// A repeated call with the same parent skips the creation, but still refreshes the picture and
// font.
bool CTimeSelection::CreateInParent(QWidget* parent, int id) {
  bool created = true;
  if (parentWidget() == nullptr || parentWidget() != parent) {
    created = CTimeSelectionControl::CreateInParent(parent, id);
  }
  (void)LoadIcon(kButtonPicture);
  if (parent != nullptr) setFont(parent->font());
  return created;
}

bool CTimeSelection::SetAllowedRange(QVFileTime earliest, QVFileTime latest) {
  m_earliest = earliest;
  m_latest = latest;
  m_ranged = true;
  return true;
}

void CTimeSelection::OpenCalendar() {
  CTimeSelectionCalendar calendar(this);
  const QRect global(mapToGlobal(QPoint(0, 0)), size());
  // right() and bottom() are inclusive, hence the + 1. PlaceAt subtracts the popup's width, so its
  // right edge lines up with the field's, two pixels below it.
  calendar.SetAnchor(QPoint(global.right() + 1, global.bottom() + 1 + 2), m_project);
  calendar.SetHelpFrame(m_helpFrame);
  if (m_ranged) calendar.SetAllowedRange(m_earliest, m_latest);
  calendar.SetTime(GetTime());
  if (GuiEnvironment().Prompts().RunDialog(calendar) == kDialogOkId) {
    (void)SetTime(calendar.GetTime());
    OnTimeChanged();
  }
}
