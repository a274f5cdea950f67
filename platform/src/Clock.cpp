/*
 * Converts between FILETIME (100 ns ticks since 1601), Unix time, local time and calendar fields,
 * and gives out the clock in use. The Unix and local conversions go through Split, which yields
 * seconds since 1970 and leftover ticks, or Join, which reverses it and refuses what a FILETIME
 * cannot hold. The calendar conversions count days with DaysFromCivil and CivilFromDays.
 * PlatformGetClock returns the clock set by PlatformSetClock, or the system clock when none is
 * set.
 */
#include "platform/Clock.h"

#include <time.h>

#include <cstdint>

namespace {

constexpr uint64_t kTicksPerMinute = 60 * kFileTimeTicksPerSecond;
constexpr uint64_t kTicksPerHour = 60 * kTicksPerMinute;
// Days from 1970-01-01 back to 1601-01-01.
constexpr int64_t kUnixEpochDays = kFileTimeUnixEpochSeconds / 86400;
// Calendar conversions refuse values from 2^63 up; Split and Join work on the full 64 bits.
constexpr QVFileTime kFirstInvalidSystemTime = uint64_t{1} << 63;

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12).
int64_t DaysFromCivil(int64_t year, uint32_t monthOfYear, uint32_t day) {
  const int64_t month = monthOfYear;
  // Years are counted from March, which puts the leap day at the very end, where it shifts no
  // other month.
  year -= month <= 2 ? 1 : 0;
  // Division truncates toward zero, so negative years are moved down first to get the floor.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  // From March on, each five months have 153 days, so (153 * m + 2) / 5 gives the days before
  // month m: 0 for March, 31 for April, 61 for May.
  const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + int64_t{day} - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era is 400 years or 146097 days, and 719468 is the day number of 1970-01-01 counted from
  // 0000-03-01. For 2000-03-01 that is 5 * 146097 + 0 - 719468 = 11017.
  return era * 146097 + dayOfEra - 719468;
}

struct CivilDate {
  int64_t year;
  uint32_t month;
  uint32_t day;
};

// The inverse of DaysFromCivil, with the same March-based years and 400-year eras.
CivilDate CivilFromDays(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  // Takes the leap days out before dividing by 365. On the last day of an era, 146096, this is
  // (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would be 400, a year too many.
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Month index 0 is March, and 10 and 11 are January and February of the next calendar year. Day
  // 306 gives index 10 and day 1, which is January 1.
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  const uint32_t day = static_cast<uint32_t>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  const uint32_t month = static_cast<uint32_t>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

bool IsLeapYear(uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month must be 1 to 12, since it indexes the table; the caller tests it first.
uint32_t DaysInMonth(uint32_t year, uint32_t month) {
  static constexpr uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// A local or UTC FILETIME as whole seconds since 1970 plus the rest.
struct SplitTime {
  int64_t seconds;
  uint64_t subSecondTicks;
};

SplitTime Split(QVFileTime time) {
  // Dividing while still unsigned keeps the remainder positive for times before 1970 too; only the
  // seconds become negative.
  return {static_cast<int64_t>(time / kFileTimeTicksPerSecond) - kFileTimeUnixEpochSeconds,
          time % kFileTimeTicksPerSecond};
}

// Joins seconds since 1970 and sub-second ticks; false outside the FILETIME
// range.
bool Join(int64_t seconds, uint64_t subSecondTicks, QVFileTime* out) {
  if (seconds < -kFileTimeUnixEpochSeconds) {
    return false;
  }
  const uint64_t since1601 = static_cast<uint64_t>(seconds + kFileTimeUnixEpochSeconds);
  // Tested by division, because the product itself could wrap around.
  if (since1601 > (UINT64_MAX - subSecondTicks) / kFileTimeTicksPerSecond) {
    return false;
  }
  *out = since1601 * kFileTimeTicksPerSecond + subSecondTicks;
  return true;
}

class CSystemClock final : public CPlatformClock {
 public:
  QVFileTime GetSystemFileTime() const override { return PlatformGetSystemFileTime(); }
  uint64_t GetTickMs() const override { return PlatformTickMs(); }
};

CPlatformClock& SystemClock() {
  // Never destroyed: other threads may still read the time while the
  // process exits.
  static CSystemClock* const s_systemClock = new CSystemClock();
  return *s_systemClock;
}

// Null stands for the system clock.
std::atomic<CPlatformClock*> s_installedClock{nullptr};

}  // namespace

QVFileTime PlatformGetSystemFileTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return PlatformUnixToFileTime(now.tv_sec, static_cast<uint32_t>(now.tv_nsec));
}

uint64_t PlatformTickMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

// Clamps instead of failing: times before 1601 give 0, times past the range UINT64_MAX.
// Nanoseconds are cut to whole ticks, so 199 becomes 1.
QVFileTime PlatformUnixToFileTime(int64_t seconds, uint32_t nanoseconds) {
  if (seconds < -kFileTimeUnixEpochSeconds) {
    return 0;
  }
  // Keeps the addition in Join from overflowing a signed value.
  if (seconds > INT64_MAX - kFileTimeUnixEpochSeconds) {
    return UINT64_MAX;
  }
  QVFileTime result = 0;
  return Join(seconds, nanoseconds / 100, &result) ? result : UINT64_MAX;
}

// Half a second before 1970 gives -1 seconds and 500000000 nanoseconds: the fraction counts
// forward from the second.
int64_t PlatformFileTimeToUnix(QVFileTime time, uint32_t* nanoseconds) {
  const SplitTime split = Split(time);
  if (nanoseconds != nullptr) {
    *nanoseconds = static_cast<uint32_t>(split.subSecondTicks * 100);
  }
  return split.seconds;
}

bool PlatformUtcToLocalFileTime(QVFileTime utc, QVFileTime* local) {
  *local = 0;
  const SplitTime split = Split(utc);
  const time_t seconds = static_cast<time_t>(split.seconds);
  tm fields{};
  // localtime_r need not look at TZ again by itself; tzset makes it.
  tzset();
  if (localtime_r(&seconds, &fields) == nullptr) {
    return false;
  }
  // Reads the local calendar fields as if they were UTC, which builds the zone's offset, daylight
  // saving included, into the result.
  const int64_t days = DaysFromCivil(int64_t{fields.tm_year} + 1900, static_cast<uint32_t>(fields.tm_mon + 1),
                                     static_cast<uint32_t>(fields.tm_mday));
  const int64_t localSeconds = days * 86400 + fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec;
  return Join(localSeconds, split.subSecondTicks, local);
}

bool PlatformLocalToUtcFileTime(QVFileTime local, QVFileTime* utc) {
  *utc = 0;
  const SplitTime split = Split(local);
  // Rounds down, so that one second before 1970 falls on day -1 at second 86399, not on day 0 at a
  // negative time.
  const int64_t days = split.seconds >= 0 ? split.seconds / 86400 : (split.seconds - 86399) / 86400;
  const int64_t secondOfDay = split.seconds - days * 86400;
  const CivilDate date = CivilFromDays(days);
  tm fields{};
  fields.tm_year = static_cast<int>(date.year - 1900);
  fields.tm_mon = static_cast<int>(date.month) - 1;
  fields.tm_mday = static_cast<int>(date.day);
  fields.tm_hour = static_cast<int>(secondOfDay / 3600);
  fields.tm_min = static_cast<int>(secondOfDay / 60 % 60);
  fields.tm_sec = static_cast<int>(secondOfDay % 60);
  // Lets mktime decide whether daylight saving applies at this local time.
  fields.tm_isdst = -1;
  // mktime's -1 is also a valid time; an untouched day of week tells failure.
  fields.tm_wday = -1;
  const time_t seconds = mktime(&fields);
  if (seconds == static_cast<time_t>(-1) && fields.tm_wday == -1) {
    return false;
  }
  return Join(static_cast<int64_t>(seconds), split.subSecondTicks, utc);
}

bool PlatformFileTimeToSystemTime(QVFileTime time, PlatformSystemTime* out) {
  *out = PlatformSystemTime{};
  if (time >= kFirstInvalidSystemTime) {
    return false;
  }
  const uint64_t days = time / kFileTimeTicksPerDay;
  uint64_t rest = time % kFileTimeTicksPerDay;
  const CivilDate date = CivilFromDays(static_cast<int64_t>(days) - kUnixEpochDays);
  out->year = static_cast<uint16_t>(date.year);
  out->month = static_cast<uint16_t>(date.month);
  out->day = static_cast<uint16_t>(date.day);
  // 1601-01-01 was a Monday.
  out->dayOfWeek = static_cast<uint16_t>((days + 1) % 7);
  out->hour = static_cast<uint16_t>(rest / kTicksPerHour);
  rest %= kTicksPerHour;
  out->minute = static_cast<uint16_t>(rest / kTicksPerMinute);
  rest %= kTicksPerMinute;
  out->second = static_cast<uint16_t>(rest / kFileTimeTicksPerSecond);
  rest %= kFileTimeTicksPerSecond;
  // Ticks below a millisecond are dropped, so a conversion back may give a slightly earlier time.
  out->milliseconds = static_cast<uint16_t>(rest / kFileTimeTicksPerMs);
  return true;
}

bool PlatformSystemTimeToFileTime(const PlatformSystemTime& time, QVFileTime* out) {
  *out = 0;
  // Year 30828 is the last one that holds values below 2^63.
  if (time.year < 1601 || time.year > 30828 || time.month < 1 || time.month > 12 || time.day < 1 ||
      time.day > DaysInMonth(time.year, time.month) || time.hour > 23 || time.minute > 59 || time.second > 59 ||
      time.milliseconds > 999) {
    return false;
  }
  const uint64_t days = static_cast<uint64_t>(DaysFromCivil(time.year, time.month, time.day) + kUnixEpochDays);
  const uint64_t value = days * kFileTimeTicksPerDay + time.hour * kTicksPerHour + time.minute * kTicksPerMinute +
                         time.second * kFileTimeTicksPerSecond + time.milliseconds * kFileTimeTicksPerMs;
  // Year 30828 passes the field test as a whole, but its last months lie beyond the limit.
  if (value >= kFirstInvalidSystemTime) {
    return false;
  }
  *out = value;
  return true;
}

CPlatformClock& PlatformGetClock() {
  CPlatformClock* installed = s_installedClock.load(std::memory_order_acquire);
  return installed != nullptr ? *installed : SystemClock();
}

// Null brings the system clock back. The release store pairs with the acquire load in
// PlatformGetClock, so a reader sees the clock fully built. Ownership stays with the caller, and
// the clock must outlive every use of the returned reference.
void PlatformSetClock(CPlatformClock* clock) { s_installedClock.store(clock, std::memory_order_release); }

CPlatformManualClock::CPlatformManualClock(QVFileTime systemFileTime, uint64_t tickMs)
    : m_systemFileTime(systemFileTime), m_tickMs(tickMs) {}

QVFileTime CPlatformManualClock::GetSystemFileTime() const { return m_systemFileTime.load(); }

uint64_t CPlatformManualClock::GetTickMs() const { return m_tickMs.load(); }

void CPlatformManualClock::SetSystemFileTime(QVFileTime time) { m_systemFileTime.store(time); }

void CPlatformManualClock::SetTickMs(uint64_t ms) { m_tickMs.store(ms); }

// Moves both times by the same span. Each addition is atomic but the pair is not, so a reader in
// between sees only the first.
void CPlatformManualClock::AdvanceMs(uint64_t ms) {
  m_systemFileTime.fetch_add(ms * kFileTimeTicksPerMs);
  m_tickMs.fetch_add(ms);
}
