#pragma once
// Bounds a month calendar by a project's life: the days from the project's
// creation to a given time, the day of that time selected and the time put
// into the time entry. Used by the time-selection calendar and the dialogs
// that choose a moment of a project's history.
//
// Thread safety: GUI thread only.

#include "platform/Clock.h"

class CDateCalendarControl;
class CProjectEntity;
class CTimeSelectionTimePick;

// False, changing nothing, without a project, calendar or time entry. Else
// the local day of utc (seconds dropped) is selected and shown; with limit
// the calendar's range runs from the project's creation day to that day;
// the time entry gets utc with its seconds dropped. True.
bool LimitCalendarToProject(const CProjectEntity* project, CDateCalendarControl* calendar,
                            CTimeSelectionTimePick* timePick, QVFileTime utc, bool limit);
