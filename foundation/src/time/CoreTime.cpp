/*
 * Does arithmetic on UTC file times, turns them into local calendar fields and text, and parses
 * text back into them. Calendar changes go through a local record: the time is converted, some
 * fields are altered, and the record is converted back to UTC. A file time of 0 stands for no time
 * in several functions. The one piece of shared state is the date order, which both formatting and
 * parsing consult, so text should be parsed under the order it was written with.
 */
#include "foundation/CoreTime.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstddef>
#include <ctime>
#include <string>

#include "foundation/EntityId.h"

namespace {

// 0 puts the month first and 1 the day first; the formatters write no date for other values.
std::atomic<int32_t> s_dateOrder{0};

// The run-time library's formatting buffer: texts are at most 259
// characters.
constexpr size_t kFormatBufferSize = 260;
constexpr int32_t kMaxShownYear = 9999;

// Moves time by count units and saturates instead of wrapping: at UINT64_MAX going up and at 0
// going down. The room left is compared in whole units before multiplying, so the product cannot
// overflow either.
QVFileTime Shift(QVFileTime time, int64_t count, uint64_t unit) {
  if (count >= 0) {
    const auto steps = static_cast<uint64_t>(count);
    return steps > (UINT64_MAX - time) / unit ? UINT64_MAX : time + steps * unit;
  }
  // Negating in unsigned arithmetic gives the right magnitude even for INT64_MIN, which has no
  // positive signed counterpart.
  const uint64_t steps = 0 - static_cast<uint64_t>(count);
  return steps > time / unit ? 0 : time - steps * unit;
}

bool ToLocalRecord(QVFileTime utc, PlatformSystemTime* out) {
  *out = PlatformSystemTime{};
  QVFileTime local = 0;
  return PlatformUtcToLocalFileTime(utc, &local) && PlatformFileTimeToSystemTime(local, out);
}

bool LocalRecordToUtc(const PlatformSystemTime& record, QVFileTime* utc) {
  *utc = 0;
  QVFileTime local = 0;
  return PlatformSystemTimeToFileTime(record, &local) && PlatformLocalToUtcFileTime(local, utc);
}

// Changes the local record of time with change and converts it back.
template <typename Change>
QVFileTime ChangeLocal(QVFileTime time, Change change) {
  PlatformSystemTime record;
  // A time that has no local form comes back unchanged, so callers cannot tell this from a change
  // that had no effect.
  if (!ToLocalRecord(time, &record)) {
    return time;
  }
  change(record);
  QVFileTime local = 0;
  if (!PlatformSystemTimeToFileTime(record, &local)) {
    return time;
  }
  QVFileTime utc = 0;
  return PlatformLocalToUtcFileTime(local, &utc) ? utc : local;
}

void StartOfDay(PlatformSystemTime& record) {
  record.hour = 0;
  record.minute = 0;
  record.second = 0;
  record.milliseconds = 0;
}

// Formats the local time of a UTC time with strftime; empty when the time
// cannot be converted or the format gives nothing.
CCoreString FormatLocal(QVFileTime time, const std::string& format, bool clampYear) {
  PlatformSystemTime record;
  if (!ToLocalRecord(time, &record)) {
    return CCoreString();
  }
  int32_t year = record.year;
  if (clampYear && year > kMaxShownYear) {
    year = kMaxShownYear;
  }
  std::tm fields{};
  fields.tm_sec = record.second;
  fields.tm_min = record.minute;
  fields.tm_hour = record.hour;
  fields.tm_mday = record.day;
  // std::tm counts months from 0 and years from 1900, so March 2024 becomes 2 and 124.
  fields.tm_mon = record.month - 1;
  fields.tm_year = year - 1900;
  fields.tm_wday = record.dayOfWeek;
  fields.tm_yday = 0;
  fields.tm_isdst = -1;
  char buffer[kFormatBufferSize];
  const size_t length = std::strftime(buffer, sizeof(buffer), format.c_str(), &fields);
  // strftime gives 0 both for an empty format and for text that does not fit, and the buffer's
  // contents cannot be relied on in the second case.
  if (length == 0) {
    return CCoreString();
  }
  return CCoreString(std::string(buffer, length).c_str());
}

// Reads fields the way sscanf reads "%ld-%ld-%ld %ld:%ld:%ld": separators
// holds what stands between the fields in turn, a blank matching any run of
// white space (none included). Each field is an optionally signed decimal
// after optional white space; a field too large for 32 bits saturates, as
// strtol does with a 32-bit long. Returns the number of fields read.
int32_t ScanFields(const char* text, const char* separators, int64_t* fields, int32_t count) {
  const char* p = text;
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0) {
      const char separator = separators[i - 1];
      if (separator == ' ') {
        while (std::isspace(static_cast<unsigned char>(*p)) != 0) ++p;
      } else if (*p == separator) {
        ++p;
      } else {
        return i;
      }
    }
    while (std::isspace(static_cast<unsigned char>(*p)) != 0) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
      negative = *p == '-';
      // A sign is read after the separator, so "5--3" under a '-' separator gives 5 and -3;
      // ParseDateTimeText turns the negative value down later.
      ++p;
    }
    if (std::isdigit(static_cast<unsigned char>(*p)) == 0) {
      return i;
    }
    int64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)) != 0; ++p) {
      // Digits stop being added once the value exceeds INT32_MAX, which keeps it far below the
      // 64-bit limit while still marking it as too large. The remaining digits are skipped so that
      // the next separator is found.
      if (value <= INT32_MAX) value = value * 10 + (*p - '0');
    }
    if (negative) {
      value = value > int64_t{INT32_MAX} + 1 ? INT32_MIN : -value;
    } else if (value > INT32_MAX) {
      value = INT32_MAX;
    }
    fields[i] = value;
  }
  return count;
}

}  // namespace

QVFileTime GetCurrentUtcFileTime() {
  const QVFileTime now = PlatformGetClock().GetSystemFileTime();
  // Drops the part below a millisecond, so the result is a whole number of milliseconds.
  return now - now % kFileTimeTicksPerMs;
}

// Zero and negative seconds give 0, which CNISTTime::QueryServer takes as a failed query.
QVFileTime UnixTimeToFileTime(int64_t seconds) { return seconds <= 0 ? 0 : PlatformUnixToFileTime(seconds); }

// Positive when second is the later time; the unsigned difference wraps and the cast restores its
// sign.
int64_t FileTimeDifference(QVFileTime first, QVFileTime second) { return static_cast<int64_t>(second - first); }

int64_t FileTimeDifferenceSeconds(QVFileTime first, QVFileTime second) {
  // The division rounds towards zero, so a gap of -1.5 seconds gives -1.
  return FileTimeDifference(first, second) / static_cast<int64_t>(kFileTimeTicksPerSecond);
}

int64_t FileTimeDifferenceMs(QVFileTime first, QVFileTime second) {
  return FileTimeDifference(first, second) / static_cast<int64_t>(kFileTimeTicksPerMs);
}

QVFileTime AddDaysToFileTime(QVFileTime time, int32_t days) { return Shift(time, days, kFileTimeTicksPerDay); }

QVFileTime AddMillisecondsToFileTime(QVFileTime time, int32_t milliseconds) {
  return Shift(time, milliseconds, kFileTimeTicksPerMs);
}

// Real days start at 1, so 0 tells the caller that the time could not be converted.
int32_t GetLocalDayOfMonth(QVFileTime time) {
  PlatformSystemTime record;
  return ToLocalRecord(time, &record) ? record.day : 0;
}

int32_t GetLocalMonth(QVFileTime time) {
  PlatformSystemTime record;
  return ToLocalRecord(time, &record) ? record.month : 0;
}

bool IsLocalLeapYear(QVFileTime time) {
  PlatformSystemTime record;
  const uint32_t year = ToLocalRecord(time, &record) ? record.year : 0;
  // 2024 and 2000 are leap years; 1900 is not, as it divides by 100 but not by 400.
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The time matters for February alone, where its local year decides between 28 and 29. Months
// outside 1 to 12 get 31 as well.
int32_t GetDaysInMonth(QVFileTime time, int32_t month) {
  switch (month) {
    case 2:
      return IsLocalLeapYear(time) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    default:
      return 31;
  }
}

QVFileTime GetLocalDayStart(QVFileTime time) { return ChangeLocal(time, StartOfDay); }

QVFileTime GetLocalDayEnd(QVFileTime time) {
  return ChangeLocal(time, [](PlatformSystemTime& record) {
    record.hour = 23;
    record.minute = 59;
    record.second = 59;
    record.milliseconds = 999;
  });
}

QVFileTime TruncateToLocalMinute(QVFileTime time) {
  return ChangeLocal(time, [](PlatformSystemTime& record) {
    record.second = 0;
    record.milliseconds = 0;
  });
}

QVFileTime GetLocalMonthStart(QVFileTime time) {
  // The day is changed first with the time of day kept, then the hours are cut: 17 March 14:30
  // becomes 1 March 14:30 and then 1 March 00:00. Each step converts to UTC on its own.
  const QVFileTime firstDay = ChangeLocal(time, [](PlatformSystemTime& record) { record.day = 1; });
  return GetLocalDayStart(firstDay);
}

CCoreString FormatFileTimeText(QVFileTime time, bool withTime, bool withSeconds) {
  if (time == 0) {
    return CCoreString();
  }
  const int32_t order = GetDateOrder();
  // With another date order the date part is empty, so the result is either empty or just the time
  // with its leading blank.
  std::string format = order == 0 ? "%m/%d/%Y" : order == 1 ? "%d/%m/%Y" : "";
  if (withTime) {
    format += withSeconds ? " %I:%M:%S %p" : " %I:%M %p";
  }
  return FormatLocal(time, format, true);
}

CCoreString FormatFileTimeShort(QVFileTime time) { return FormatLocal(time, "%I:%M %p", false); }

CCoreString FormatFileTimeForFileName(QVFileTime time) {
  const int32_t order = GetDateOrder();
  if (order != 0 && order != 1) {
    return CCoreString();
  }
  // Underscores stand where the display format has slashes, colons and blanks.
  return FormatLocal(time, order == 0 ? "%m_%d_%Y_%I_%M_%S_%p" : "%d_%m_%Y_%I_%M_%S_%p", false);
}

CCoreString FormatNumberWithSeparators(int64_t number) {
  // Taken in unsigned arithmetic so that INT64_MIN keeps its full magnitude.
  const uint64_t magnitude = number < 0 ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
  const std::string digits = std::to_string(magnitude);
  const char separator = GetDateOrder() == 1 ? '.' : ',';
  std::string result = number < 0 ? "-" : "";
  // The first group takes what is left over from groups of three.
  size_t next = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
  // For 1234567 there are 7 digits and 7 % 3 = 1, so "1" comes first, followed by "234" and "567".
  // A digit count divisible by three starts with a full group, which avoids a leading separator.
  result += digits.substr(0, next);
  for (; next < digits.size(); next += 3) {
    result += separator;
    result += digits.substr(next, 3);
  }
  return CCoreString(result.c_str());
}

bool NormalizeDateSeparators(CCoreString& text) {
  std::string narrow = text.GetBuffer();
  bool replaced = false;
  for (char& c : narrow) {
    if (c == '/' || c == '\\' || c == '.') {
      c = '-';
      replaced = true;
    }
  }
  // Text without such separators is not assigned again.
  if (replaced) {
    text = narrow.c_str();
  }
  return replaced;
}

// Accepts year-month-day or month-day-year without an AM or PM marker, and the current date order
// with the year last when there is one. The record is filled even when the result is false, so
// callers must test the result before using it.
bool ParseDateTimeText(const CCoreString& text, PlatformSystemTime* out) {
  *out = PlatformSystemTime{};
  CCoreString normalized(text);
  NormalizeDateSeparators(normalized);
  const bool am = normalized.FindTextNoCase("AM") >= 0;
  const bool pm = normalized.FindTextNoCase("PM") >= 0;
  const std::string line = normalized.GetBuffer();
  const auto colons = static_cast<int32_t>(std::count(line.begin(), line.end(), ':'));

  // year, month, day, hour, minute, second
  int64_t values[6] = {0, 0, 0, 0, 0, 0};
  int32_t read = 0;
  if (!am && !pm) {
    // Without a colon the date alone is read. With one, missing trailing fields stay 0, so
    // "2024-03-05 14:30" reads five fields and gets 0 seconds.
    read = colons == 0 ? ScanFields(line.c_str(), "--", values, 3) : ScanFields(line.c_str(), "-- ::", values, 6);
  } else {
    int64_t fields[6] = {0, 0, 0, 0, 0, 0};
    // With a marker but no time, or with more than two colons, nothing is read and the final test
    // on the field count fails.
    if (colons == 1 || colons == 2) {
      read = ScanFields(line.c_str(), "-- ::", fields, colons == 1 ? 5 : 6);
    }
    const bool dayFirst = GetDateOrder() == 1;
    values[0] = fields[2];
    values[1] = dayFirst ? fields[1] : fields[0];
    values[2] = dayFirst ? fields[0] : fields[1];
    values[3] = fields[3];
    values[4] = fields[4];
    values[5] = fields[5];
  }
  bool inRange = true;
  for (const int64_t value : values) {
    // Checked before the casts below, which would otherwise fold a negative or large value into a
    // plausible 16-bit one.
    inRange = inRange && value >= 0 && value <= UINT16_MAX;
  }
  // 1 PM becomes 13, while 12 PM is noon and stays 12.
  if (pm && values[3] < 12) {
    values[3] += 12;
  }
  out->year = static_cast<uint16_t>(values[0]);
  out->month = static_cast<uint16_t>(values[1]);
  out->day = static_cast<uint16_t>(values[2]);
  out->hour = static_cast<uint16_t>(values[3]);
  out->minute = static_cast<uint16_t>(values[4]);
  out->second = static_cast<uint16_t>(values[5]);
  // A day above 31 was a year: the text was month-day-year.
  if (out->day > 31) {
    // "3/15/2024" was read as year 3, month 15, day 2024. The rotation gives day 15, month 3 and
    // year 2024; the saved value is needed because day is overwritten first.
    const uint16_t readDay = out->day;
    out->day = out->month;
    out->month = out->year;
    out->year = readDay;
  }
  if (am && out->hour == 12) {
    out->hour = 0;
  }
  // Three fields make a complete date; the time of day is optional for text without a marker.
  return read >= 3 && inRange;
}

bool ParseDateTimeTextToFileTime(const CCoreString& text, QVFileTime* out) {
  *out = 0;
  PlatformSystemTime record;
  if (text.IsEmpty() || !ParseDateTimeText(text, &record)) {
    return false;
  }
  return LocalRecordToUtc(record, out);
}

// Relaxed order is enough because the value stands alone and no other data is published with it.
void SetDateOrder(int32_t order) { s_dateOrder.store(order, std::memory_order_relaxed); }

int32_t GetDateOrder() { return s_dateOrder.load(std::memory_order_relaxed); }

// Gives local midnight of 1 January 1970 as UTC, so the result depends on the time zone: two hours
// ahead of UTC it is 22:00 on 31 December 1969.
QVFileTime GetEpochFileTime() {
  PlatformSystemTime midnight;
  midnight.year = 1970;
  midnight.month = 1;
  midnight.day = 1;
  QVFileTime utc = 0;
  // Every time zone can convert this date; should the C library still
  // fail, the UTC epoch is the nearest sound answer.
  return LocalRecordToUtc(midnight, &utc) ? utc : kFileTimeUnixEpoch;
}

bool IsLaterThanEpoch(QVFileTime value) { return value != 0 && value > GetEpochFileTime(); }

bool ClearFileTime(QVFileTime* value) {
  *value = 0;
  return true;
}

// Low 1 and high 2 give 2 * 4294967296 + 1 = 8589934593. The high half is widened before the
// shift, since shifting a 32-bit value by 32 is undefined.
int64_t MakeInt64(uint32_t low, uint32_t high) {
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

// The low half comes first in the array.
int64_t GetInt64FromHalves(const uint32_t* halves) { return MakeInt64(halves[0], halves[1]); }

int64_t ClearEntityId(int64_t* id) {
  *id = kNoneId;
  return *id;
}

void CopyEntityId(int64_t* destination, int64_t source) { *destination = source; }
