#pragma once
// The time and date helpers every program links: making, comparing,
// shifting, formatting and parsing UTC FILETIME values (100 ns since
// 1601-01-01 UTC); the calendar questions of the date pickers and history
// views, on the local date; the process-wide date-order setting that decides
// the order of day and month in every date text and the thousands separator
// in every number text; the storage engine's null time (the epoch); and the
// two-halves helpers of 64-bit record fields.
//
// Local means the time zone of the computer (TZ honoured), through the
// platform clock's conversions. "Now" is read from the process clock
// (PlatformGetClock), so tests set it.
//
// Thread safety: every function may run on any thread. The date-order
// setting is atomic: a reader sees the old or the new value. Changing TZ
// while another thread converts is not safe (see platform/Clock.h).

#include <cstdint>

#include "foundation/CoreString.h"
#include "platform/Clock.h"

// --- current time and arithmetic -------------------------------------------

// The process clock's UTC time, cut to whole milliseconds.
[[nodiscard]] QVFileTime GetCurrentUtcFileTime();

// 0 for seconds <= 0; else (seconds + 11644473600) * 10000000, and
// UINT64_MAX when that is beyond the FILETIME range.
[[nodiscard]] QVFileTime UnixTimeToFileTime(int64_t seconds);

// second - first in 100-ns units, then in whole seconds and whole
// milliseconds, truncated toward zero.
[[nodiscard]] int64_t FileTimeDifference(QVFileTime first, QVFileTime second);
[[nodiscard]] int64_t FileTimeDifferenceSeconds(QVFileTime first, QVFileTime second);
[[nodiscard]] int64_t FileTimeDifferenceMs(QVFileTime first, QVFileTime second);

// The time moved by days or milliseconds (backwards for a negative count);
// a result before 1601 gives 0, one beyond the range UINT64_MAX.
[[nodiscard]] QVFileTime AddDaysToFileTime(QVFileTime time, int32_t days);
[[nodiscard]] QVFileTime AddMillisecondsToFileTime(QVFileTime time, int32_t milliseconds);

// --- calendar questions, on the local date of a UTC time --------------------

// 1-31 and 1-12; 0 when the time cannot be converted.
[[nodiscard]] int32_t GetLocalDayOfMonth(QVFileTime time);
[[nodiscard]] int32_t GetLocalMonth(QVFileTime time);
// Gregorian leap year of the local date; a time that cannot be converted
// counts as year 0, a leap year.
[[nodiscard]] bool IsLocalLeapYear(QVFileTime time);
// 28 or 29 (IsLocalLeapYear of time) for month 2; 30 for 4, 6, 9 and 11; 31
// for every other number, out-of-range numbers included.
[[nodiscard]] int32_t GetDaysInMonth(QVFileTime time, int32_t month);

// UTC times of 00:00:00.000 and 23:59:59.999 local time on the local day of
// time, of time with its local seconds and milliseconds cleared, and of
// 00:00:00.000 local time on day 1 of its local month. A time that cannot be
// converted is returned unchanged; when only the last step, local to UTC,
// fails, the local-clock value is returned.
[[nodiscard]] QVFileTime GetLocalDayStart(QVFileTime time);
[[nodiscard]] QVFileTime GetLocalDayEnd(QVFileTime time);
[[nodiscard]] QVFileTime TruncateToLocalMinute(QVFileTime time);
[[nodiscard]] QVFileTime GetLocalMonthStart(QVFileTime time);

// --- texts from times --------------------------------------------------------

// Local date as "%m/%d/%Y" (date order 0) or "%d/%m/%Y" (1), the year shown
// as 9999 at most; with time, " %I:%M:%S %p" (withSeconds) or " %I:%M %p" is
// appended. Empty for 0 or a time that cannot be converted. Any other date
// order gives no date part, only the time when asked for.
[[nodiscard]] CCoreString FormatFileTimeText(QVFileTime time, bool withTime, bool withSeconds);
// Local time of day as "%I:%M %p" ("02:30 PM").
[[nodiscard]] CCoreString FormatFileTimeShort(QVFileTime time);
// Local date and time for a file name: "%m_%d_%Y_%I_%M_%S_%p" (date order
// 0) or "%d_%m_%Y_%I_%M_%S_%p" (1); empty for any other date order.
[[nodiscard]] CCoreString FormatFileTimeForFileName(QVFileTime time);
// Decimal text with groups of three digits separated by '.' (date order 1)
// or ',' (any other): 1234567 gives "1,234,567". A negative number is its
// magnitude so grouped, after a '-'.
[[nodiscard]] CCoreString FormatNumberWithSeparators(int64_t number);

// --- times from texts ---------------------------------------------------------

// Replaces every '/', '\' and '.' by '-'; true when anything was replaced.
bool NormalizeDateSeparators(CCoreString& text);

// Reads a local date or date and time into *out (cleared first; milliseconds
// and day of week stay 0). Without "AM"/"PM": "year-month-day" or
// "year-month-day hour:minute:second", where a text whose third field is
// above 31 is read as month-day-year ("12/25/2009"). With "AM"/"PM" (any
// case): "month-day-year hour:minute[:second]" for date order 0,
// "day-month-year ..." for 1; 12 AM is hour 0, PM adds 12 below 12. '/', '\'
// and '.' count as '-'. Fields the text does not give stay 0. False when the
// text does not give the three date fields (then *out holds what was read).
// Whether the record is a valid date is not checked here.
// REQUIRES: out is not null.
[[nodiscard]] bool ParseDateTimeText(const CCoreString& text, PlatformSystemTime* out);

// The UTC time of text read by ParseDateTimeText as local time. False, and
// *out 0, for an empty text, one that ParseDateTimeText refuses, and one
// whose record is not a valid local time (month 25, 30 February).
// REQUIRES: out is not null.
[[nodiscard]] bool ParseDateTimeTextToFileTime(const CCoreString& text, QVFileTime* out);

// --- the date-order setting -----------------------------------------------------

// 0 (month first, ',' thousands separator) or 1 (day first, '.'); 0 at
// program start. It is the global option 70: the client sets it after each
// log-in, the administrator when it loads or changes the global options.
void SetDateOrder(int32_t order);
[[nodiscard]] int32_t GetDateOrder();

// --- the epoch: the storage engine's null time ----------------------------------

// The UTC time of 1970-01-01 00:00:00 local time: the zero point that means
// that no time is set. Under UTC it is 116444736000000000; one hour east of
// UTC an hour earlier.
[[nodiscard]] QVFileTime GetEpochFileTime();
// True when value is set: not 0, and later than GetEpochFileTime.
[[nodiscard]] bool IsLaterThanEpoch(QVFileTime value);

// --- 64-bit record fields held as two 32-bit halves, low half first ---------------

// Sets *value to 0; true. REQUIRES: value is not null.
bool ClearFileTime(QVFileTime* value);
[[nodiscard]] int64_t MakeInt64(uint32_t low, uint32_t high);
// A time's two halves as the wire's int32 fields carry them (MakeInt64 joins
// them again).
[[nodiscard]] constexpr int32_t FileTimeLow(QVFileTime time) {
  return static_cast<int32_t>(static_cast<uint32_t>(time & 0xFFFFFFFFu));
}
[[nodiscard]] constexpr int32_t FileTimeHigh(QVFileTime time) {
  return static_cast<int32_t>(static_cast<uint32_t>(time >> 32));
}
// REQUIRES: halves points to two values, the low half first.
[[nodiscard]] int64_t GetInt64FromHalves(const uint32_t* halves);
// Sets *id to the no-entity id (-1 in both halves) and returns it.
// REQUIRES: id is not null.
int64_t ClearEntityId(int64_t* id);
// REQUIRES: destination is not null.
void CopyEntityId(int64_t* destination, int64_t source);
