#include "client/app/CalendarLimits.h"

#include <QDate>

#include "client/data/ProjectEntity.h"
#include "foundation/CoreTime.h"
#include "gui/DateCalendarControl.h"
#include "gui/TimeSelectionTimePick.h"

namespace {

// The local calendar day of a UTC time; invalid when it cannot be converted.
QDate LocalDay(QVFileTime utc) {
  QVFileTime local = 0;
  PlatformSystemTime parts{};
  if (!PlatformUtcToLocalFileTime(utc, &local) || !PlatformFileTimeToSystemTime(local, &parts)) {
    return QDate();
  }
  return QDate(parts.year, parts.month, parts.day);
}

}  // namespace

bool LimitCalendarToProject(const CProjectEntity* project, CDateCalendarControl* calendar,
                            CTimeSelectionTimePick* timePick, QVFileTime utc, bool limit) {
  if (project == nullptr || calendar == nullptr || timePick == nullptr) {
    return false;
  }
  const QVFileTime minute = TruncateToLocalMinute(utc);
  const QDate lower = LocalDay(project->GetCreationTime());
  const QDate upper = LocalDay(minute);
  // A bound that does not convert leaves the range as it was.
  if (limit && lower.isValid() && upper.isValid() && lower <= upper) {
    calendar->setDateRange(lower, upper);
  }
  (void)calendar->SelectDay(minute);
  timePick->SetUtcTime(minute);
  return true;
}
