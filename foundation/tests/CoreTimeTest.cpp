/*
 * Checks file time arithmetic, local calendar questions, date formatting and date parsing against
 * values that FileTimeOf builds from UTC fields. The date order, the TZ variable and the process
 * clock are shared by the whole process, so a test sets what it needs and the fixture's TearDown
 * resets them. The zone-parameterized tests run once in UTC and once in Berlin; they state times
 * as local winter times and let WinterLocal turn them into UTC.
 */
#include "foundation/CoreTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

constexpr QVFileTime kHour = 3600 * kFileTimeTicksPerSecond;

// The fields are taken as UTC. A failed conversion is reported with EXPECT_TRUE, because the
// ASSERT macros need a function that returns void; the test then goes on with whatever is in
// result.
QVFileTime FileTimeOf(uint16_t year, uint16_t month, uint16_t day, uint16_t hour = 0, uint16_t minute = 0,
                      uint16_t second = 0, uint16_t milliseconds = 0) {
  PlatformSystemTime record;
  record.year = year;
  record.month = month;
  record.day = day;
  record.hour = hour;
  record.minute = minute;
  record.second = second;
  record.milliseconds = milliseconds;
  QVFileTime result = 0;
  EXPECT_TRUE(PlatformSystemTimeToFileTime(record, &result));
  return result;
}

std::string Text(const CCoreString& s) {
  // The buffer is taken from a local copy, and the returned std::string copies the characters
  // before that local is destroyed.
  CCoreString copy(s);
  return copy.GetBuffer();
}

// Puts back the date order, the time zone and the process clock after each
// test.
class CoreTimeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetDateOrder(0);
    // The manual clocks are locals of the test bodies and are gone by now, so the clock pointer
    // must not outlive the test.
    PlatformSetClock(nullptr);
    if (m_touchedZone) {
      if (m_savedZone) {
        setenv("TZ", m_savedZone->c_str(), 1);
      } else {
        unsetenv("TZ");
      }
      // The C library keeps its own reading of TZ, so changing the variable has to be followed by
      // tzset.
      tzset();
    }
  }

  void UseZone(const char* zone) {
    // Only the first call in a test saves the old zone. A test that loops over several zones would
    // otherwise save one of its own and restore that.
    if (!m_touchedZone) {
      if (const char* previous = getenv("TZ"); previous != nullptr) {
        // The value is copied into a string because a later setenv may invalidate the pointer from
        // getenv.
        m_savedZone = previous;
      }
      m_touchedZone = true;
    }
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  bool m_touchedZone = false;
  // Empty means TZ was not set at all, which TearDown restores with unsetenv; that differs from TZ
  // being set to an empty text.
  std::optional<std::string> m_savedZone;
};

// The same cases in a zone without an offset and in one an hour east of UTC
// in winter (two hours in summer).
struct Zone {
  const char* name;
  int32_t winterOffsetHours;
};

class CoreTimeZoneTest : public CoreTimeTest, public ::testing::WithParamInterface<Zone> {
 protected:
  void SetUp() override { UseZone(GetParam().name); }

  // The UTC time of a local winter time in this zone.
  static QVFileTime WinterLocal(QVFileTime local) { return local - GetParam().winterOffsetHours * kHour; }
};

INSTANTIATE_TEST_SUITE_P(Zones, CoreTimeZoneTest,
                         ::testing::Values(Zone{"UTC", 0}, Zone{"Europe/Berlin", 1}),
                         [](const ::testing::TestParamInfo<Zone>& param) {
                           // Test names may not contain a slash, so "Europe/Berlin" cannot serve
                           // as the suffix itself.
                           return std::string(param.param.winterOffsetHours == 0 ? "Utc" : "Berlin");
                         });

TEST_F(CoreTimeTest, NumbersAreGroupedByThreesWithTheDateOrdersSeparator) {
  struct Case {
    int32_t order;
    int64_t number;
    const char* text;
  } const cases[] = {
      {0, 1234567, "1,234,567"},
      {1, 1234567, "1.234.567"},
      {2, 1234567, "1,234,567"},
      {0, 0, "0"},
      {0, 100, "100"},
      {0, 999, "999"},
      {0, 1000, "1,000"},
      {0, 123456, "123,456"},
      {1, 1000000, "1.000.000"},
      {0, INT64_MAX, "9,223,372,036,854,775,807"},
      // The sign used to be grouped like a digit ("-,123").
      {0, -123, "-123"},
      {0, -1234, "-1,234"},
      {0, INT64_MIN, "-9,223,372,036,854,775,808"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The separator depends on the order: 1 gives dots, 0 and 2 give commas.
    SetDateOrder(c.order);
    EXPECT_EQ(GetDateOrder(), c.order);
    EXPECT_EQ(Text(FormatNumberWithSeparators(c.number)), c.text);
  }
}

TEST_F(CoreTimeTest, UnixTimesDifferencesAndShifts) {
  EXPECT_EQ(UnixTimeToFileTime(0), 0u);
  // Unix times of zero and below both map to file time 0, not to a time before 1970.
  EXPECT_EQ(UnixTimeToFileTime(-1), 0u);
  // One second is 10,000,000 ticks on top of 116444736000000000, the file time of the start of
  // 1970 in UTC.
  EXPECT_EQ(UnixTimeToFileTime(1), 116444736010000000u);
  // This many seconds in ticks does not fit into 64 bits, so the result stops at the largest
  // value.
  EXPECT_EQ(UnixTimeToFileTime(INT64_MAX), UINT64_MAX);

  const QVFileTime a = FileTimeOf(2009, 12, 25, 14, 30);
  const QVFileTime b = a + 15000000;  // 1.5 s later
  EXPECT_EQ(FileTimeDifference(a, b), 15000000);
  EXPECT_EQ(FileTimeDifference(b, a), -15000000);
  EXPECT_EQ(FileTimeDifferenceSeconds(a, b), 1);
  // Seconds are cut toward zero: -1.5 s gives -1, where rounding down would give -2.
  EXPECT_EQ(FileTimeDifferenceSeconds(b, a), -1);
  EXPECT_EQ(FileTimeDifferenceMs(a, b), 1500);
  EXPECT_EQ(FileTimeDifferenceMs(b, a), -1500);

  // December 25 plus 7 days crosses both the month and the year, and the time of day stays.
  EXPECT_EQ(AddDaysToFileTime(a, 7), FileTimeOf(2010, 1, 1, 14, 30));
  EXPECT_EQ(AddDaysToFileTime(a, -25), FileTimeOf(2009, 11, 30, 14, 30));
  EXPECT_EQ(AddMillisecondsToFileTime(a, 1500), b);
  EXPECT_EQ(AddMillisecondsToFileTime(b, -1500), a);
  // Shifts beyond either end of the range used to wrap around.
  EXPECT_EQ(AddDaysToFileTime(a, INT32_MIN), 0u);
  EXPECT_EQ(AddDaysToFileTime(a, INT32_MAX), UINT64_MAX);
  // 5000 ticks are half a millisecond, so taking away a whole one (10,000 ticks) would fall below
  // zero; the result stays at 0.
  EXPECT_EQ(AddMillisecondsToFileTime(5000, -1), 0u);
}

TEST_F(CoreTimeTest, CurrentTimeComesFromTheProcessClockInWholeMilliseconds) {
  CPlatformManualClock clock(FileTimeOf(2009, 12, 25, 14, 30) + 12345678);
  PlatformSetClock(&clock);
  // 12345678 ticks are 1234.5678 ms; the fraction of 5678 ticks is dropped, which leaves 12340000.
  EXPECT_EQ(GetCurrentUtcFileTime(), FileTimeOf(2009, 12, 25, 14, 30) + 12340000);
}

TEST_F(CoreTimeTest, DaysInMonthFollowTheGregorianRules) {
  UseZone("UTC");
  struct Case {
    // Only the year is taken from the time; the month is a separate argument. February 10, 2009
    // asked for month 4 gives 30, and the months 0 and 13, which do not exist, give 31.
    QVFileTime time;
    int32_t month;
    int32_t days;
  } const cases[] = {
      {FileTimeOf(2000, 2, 10), 2, 29}, {FileTimeOf(1900, 2, 10), 2, 28}, {FileTimeOf(2004, 2, 10), 2, 29},
      {FileTimeOf(2009, 2, 10), 2, 28}, {FileTimeOf(2009, 2, 10), 4, 30}, {FileTimeOf(2009, 2, 10), 11, 30},
      {FileTimeOf(2009, 2, 10), 12, 31}, {FileTimeOf(2009, 2, 10), 13, 31}, {FileTimeOf(2009, 2, 10), 0, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.month);
    EXPECT_EQ(GetDaysInMonth(c.time, c.month), c.days);
  }
  // A time that cannot be converted counts as year 0, a leap year.
  EXPECT_TRUE(IsLocalLeapYear(UINT64_MAX));
  // Day and month come out as 0 for such a time, so callers can get values outside the calendar's
  // range.
  EXPECT_EQ(GetLocalDayOfMonth(UINT64_MAX), 0);
  EXPECT_EQ(GetLocalMonth(UINT64_MAX), 0);
}

TEST_P(CoreTimeZoneTest, CalendarQuestionsUseTheLocalDate) {
  // 23:30 UTC on New Year's Eve is already New Year's Day one hour east.
  const QVFileTime eve = FileTimeOf(2009, 12, 31, 23, 30);
  // East of UTC, 23:30 UTC is 00:30 of the following day, so the day, the month and here even the
  // year differ between the two zones.
  const bool east = GetParam().winterOffsetHours > 0;
  EXPECT_EQ(GetLocalDayOfMonth(eve), east ? 1 : 31);
  EXPECT_EQ(GetLocalMonth(eve), east ? 1 : 12);
  // 1999-12-31 23:30 UTC: 1999 is no leap year, 2000 is.
  EXPECT_EQ(IsLocalLeapYear(FileTimeOf(1999, 12, 31, 23, 30)), east);
}

TEST_P(CoreTimeZoneTest, DayAndMonthBoundariesAreLocal) {
  // In Berlin this is 13:30:12.345 UTC. Seconds and milliseconds are not zero, so that each
  // function has something to cut off.
  const QVFileTime afternoon = WinterLocal(FileTimeOf(2009, 12, 25, 14, 30, 12, 345));
  EXPECT_EQ(GetLocalDayStart(afternoon), WinterLocal(FileTimeOf(2009, 12, 25)));
  // The end of a day is its last millisecond, not the next midnight.
  EXPECT_EQ(GetLocalDayEnd(afternoon), WinterLocal(FileTimeOf(2009, 12, 25, 23, 59, 59, 999)));
  EXPECT_EQ(TruncateToLocalMinute(afternoon), WinterLocal(FileTimeOf(2009, 12, 25, 14, 30)));
  EXPECT_EQ(GetLocalMonthStart(afternoon), WinterLocal(FileTimeOf(2009, 12, 1)));
  // A time that cannot be converted comes back unchanged.
  EXPECT_EQ(GetLocalDayStart(UINT64_MAX), UINT64_MAX);
}

TEST_F(CoreTimeTest, DayBoundariesFollowSummerTime) {
  UseZone("Europe/Berlin");
  const QVFileTime noon = FileTimeOf(2009, 7, 15, 12);
  // Berlin is two hours ahead of UTC in July, so local midnight of July 15 is 22:00 UTC on July
  // 14.
  EXPECT_EQ(GetLocalDayStart(noon), FileTimeOf(2009, 7, 14, 22));
  // The month starts in summer time, the day of the month start too.
  EXPECT_EQ(GetLocalMonthStart(noon), FileTimeOf(2009, 6, 30, 22));
}

TEST_P(CoreTimeZoneTest, DateTextsFollowTheDateOrder) {
  const QVFileTime when = WinterLocal(FileTimeOf(2009, 12, 25, 14, 30, 5));
  struct Case {
    int32_t order;
    bool withTime;
    bool withSeconds;
    const char* text;
  } const cases[] = {
      {0, false, false, "12/25/2009"},
      {0, true, false, "12/25/2009 02:30 PM"},
      {0, true, true, "12/25/2009 02:30:05 PM"},
      {1, false, false, "25/12/2009"},
      {1, true, true, "25/12/2009 02:30:05 PM"},
      {2, false, false, ""},
      {2, true, false, " 02:30 PM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Order 2 has no date part, but the space before the time remains, as in " 02:30 PM".
    SetDateOrder(c.order);
    EXPECT_EQ(Text(FormatFileTimeText(when, c.withTime, c.withSeconds)), c.text);
  }
  SetDateOrder(0);
  // File time 0 gives an empty text even when date and time are both asked for.
  EXPECT_EQ(Text(FormatFileTimeText(0, true, true)), "");
  // Years after 9999 are shown as 9999. Noon UTC keeps the date at January 15 in both zones.
  EXPECT_EQ(Text(FormatFileTimeText(FileTimeOf(10000, 1, 15, 12), false, false)), "01/15/9999");
  EXPECT_EQ(Text(FormatFileTimeShort(when)), "02:30 PM");
  // Hour 0 is written as 12 on the twelve-hour clock.
  EXPECT_EQ(Text(FormatFileTimeShort(WinterLocal(FileTimeOf(2009, 12, 25, 0, 5)))), "12:05 AM");
  EXPECT_EQ(Text(FormatFileTimeForFileName(when)), "12_25_2009_02_30_05_PM");
  SetDateOrder(1);
  EXPECT_EQ(Text(FormatFileTimeForFileName(when)), "25_12_2009_02_30_05_PM");
  SetDateOrder(2);
  // With order 2 the file name text is empty, unlike the display text, which still has its time.
  EXPECT_EQ(Text(FormatFileTimeForFileName(when)), "");
}

TEST_P(CoreTimeZoneTest, ShownDateTextsReadBackToTheSameTime) {
  // The three times cover the afternoon, the hour after midnight (12:15:30 AM) and the hour after
  // noon (12:00:59 PM). They have no milliseconds, since the text ends at the seconds and could
  // not carry them back.
  const QVFileTime times[] = {WinterLocal(FileTimeOf(2009, 12, 25, 14, 30, 5)),
                              WinterLocal(FileTimeOf(2009, 12, 5, 0, 15, 30)),
                              WinterLocal(FileTimeOf(2010, 1, 31, 12, 0, 59))};
  // Order 2 is left out because its texts have no date to read back. December 5 reads as May 12 if
  // writer and reader disagree on the order.
  for (const int32_t order : {0, 1}) {
    SetDateOrder(order);
    for (const QVFileTime time : times) {
      const std::string shown = Text(FormatFileTimeText(time, true, true));
      SCOPED_TRACE(shown);
      QVFileTime read = 0;
      ASSERT_TRUE(ParseDateTimeTextToFileTime(shown.c_str(), &read));
      EXPECT_EQ(read, time);
    }
  }
}

TEST_F(CoreTimeTest, DateTextsAreReadIntoTheirFields) {
  struct Case {
    int32_t order;
    const char* text;
    bool ok;
    // These are the fields left in the record, also when ok is false. Reading does not check the
    // calendar: "25/12/2009" with order 0 succeeds with month 25. A year too large for its field
    // becomes 65535 and fails. "12/25/2009 1:2:3:4 PM" fails with cleared fields, yet the PM rule
    // still leaves 12 in hour.
    uint16_t year, month, day, hour, minute, second;
  } const cases[] = {
      {0, "2009-12-25", true, 2009, 12, 25, 0, 0, 0},
      {0, "1970-1-1", true, 1970, 1, 1, 0, 0, 0},
      {0, "2009/12/25 14:05:09", true, 2009, 12, 25, 14, 5, 9},
      {0, "2009\\12\\25 14:05", true, 2009, 12, 25, 14, 5, 0},
      {0, "12/25/2009", true, 2009, 12, 25, 0, 0, 0},
      {0, "25/12/2009", true, 2009, 25, 12, 0, 0, 0},
      {0, "12/25/2009 02:30 PM", true, 2009, 12, 25, 14, 30, 0},
      {1, "25.12.2009 12:15:30 AM", true, 2009, 12, 25, 0, 15, 30},
      {1, "25.12.2009 02:30 pm", true, 2009, 12, 25, 14, 30, 0},
      {0, "12/25/2009 12:00 AM", true, 2009, 12, 25, 0, 0, 0},
      {0, "12/25/2009 12:30 AM", true, 2009, 12, 25, 0, 30, 0},
      {0, "12/25/2009 12:30 PM", true, 2009, 12, 25, 12, 30, 0},
      {0, "12/25/2009 11:59 PM", true, 2009, 12, 25, 23, 59, 0},
      {0, "12:00 AM", false, 0, 12, 0, 0, 0, 0},
      {0, "12/25/2009 1:2:3:4 PM", false, 0, 0, 0, 12, 0, 0},
      {0, "12/25/2009 1:2:3:4 AM", false, 0, 0, 0, 0, 0, 0},
      {0, "12/25 PM", false, 0, 0, 0, 12, 0, 0},
      {0, "hello", false, 0, 0, 0, 0, 0, 0},
      {0, "", false, 0, 0, 0, 0, 0, 0},
      {0, "2009-12", false, 2009, 12, 0, 0, 0, 0},
      {0, "2009-12-x", false, 2009, 12, 0, 0, 0, 0},
      {0, "99999999999-1-1", false, 65535, 1, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SetDateOrder(c.order);
    PlatformSystemTime record;
    // A value other than zero is put in first, so that the 0 expected below shows the parser
    // cleared it.
    record.milliseconds = 7;
    EXPECT_EQ(ParseDateTimeText(c.text, &record), c.ok);
    EXPECT_EQ(record.year, c.year);
    EXPECT_EQ(record.month, c.month);
    EXPECT_EQ(record.day, c.day);
    EXPECT_EQ(record.hour, c.hour);
    EXPECT_EQ(record.minute, c.minute);
    EXPECT_EQ(record.second, c.second);
    EXPECT_EQ(record.milliseconds, 0);
    EXPECT_EQ(record.dayOfWeek, 0);
  }
}

TEST_P(CoreTimeZoneTest, DateTextsAreReadAsLocalTime) {
  QVFileTime utc = 0;
  ASSERT_TRUE(ParseDateTimeTextToFileTime("2009-12-25 14:30:00", &utc));
  EXPECT_EQ(utc, WinterLocal(FileTimeOf(2009, 12, 25, 14, 30)));
  // This text is month first, so it needs date order 0, the value TearDown sets after each test.
  ASSERT_TRUE(ParseDateTimeTextToFileTime("12/25/2009 02:30 PM", &utc));
  EXPECT_EQ(utc, WinterLocal(FileTimeOf(2009, 12, 25, 14, 30)));
}

TEST_P(CoreTimeZoneTest, InvalidDateTextsAreRefusedNotReadAsNow) {
  // Invalid texts used to give the current time as if they had been read.
  CPlatformManualClock clock(FileTimeOf(2020, 6, 1, 12));
  // With the clock in 2020, a text wrongly read as the current time would give a value far from 0.
  PlatformSetClock(&clock);
  // Some of these split into fields well enough and fail only on conversion: month 25, February
  // 30, hour 24, and 1600, which lies before file times begin in 1601.
  for (const char* text : {"", "hello", "25/12/2009", "2009-2-30", "2009-13-1", "2009-12-25 24:00:00",
                           "1600-12-31", "12/25/2009 1:2:3:4 PM", "-5-1-1"}) {
    SCOPED_TRACE(text);
    // Starting at 1 shows that a refusal writes 0 into the result and does not merely leave it
    // alone.
    QVFileTime utc = 1;
    EXPECT_FALSE(ParseDateTimeTextToFileTime(text, &utc));
    EXPECT_EQ(utc, 0u);
  }
}

TEST_F(CoreTimeTest, NormalizingDateSeparatorsTellsWhetherAnythingChanged) {
  CCoreString text("2009/12\\25.1");
  EXPECT_TRUE(NormalizeDateSeparators(text));
  EXPECT_EQ(Text(text), "2009-12-25-1");
  // The text was changed in place and now has only dashes, so a second pass finds nothing to
  // replace.
  EXPECT_FALSE(NormalizeDateSeparators(text));
}

TEST_F(CoreTimeTest, TheEpochIsLocalMidnightOfNewYear1970) {
  struct Case {
    const char* zone;
    // Midnight in Berlin comes an hour before midnight UTC, so its epoch is smaller; New York's
    // comes five hours after, so its epoch is larger.
    QVFileTime epoch;
  } const cases[] = {
      {"UTC", 116444736000000000},
      {"Europe/Berlin", 116444736000000000 - kHour},
      {"America/New_York", 116444736000000000 + 5 * kHour},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    // The zone changes within one process, so the epoch has to follow the current zone on each
    // call; one remembered from the first case would fail the second.
    UseZone(c.zone);
    EXPECT_EQ(GetEpochFileTime(), c.epoch);
    EXPECT_FALSE(IsLaterThanEpoch(0));
    // The comparison is strict: the epoch itself does not count as later.
    EXPECT_FALSE(IsLaterThanEpoch(c.epoch));
    EXPECT_FALSE(IsLaterThanEpoch(c.epoch - 1));
    EXPECT_TRUE(IsLaterThanEpoch(c.epoch + 1));
  }
}

TEST_F(CoreTimeTest, SixtyFourBitValuesFromHalvesTakeTheLowHalfFirst) {
  // The element at index 0 is the low half, so the value reads 0x01234567 followed by 0x89ABCDEF.
  const uint32_t halves[2] = {0x89ABCDEF, 0x01234567};
  EXPECT_EQ(GetInt64FromHalves(halves), 0x0123456789ABCDEF);
  EXPECT_EQ(MakeInt64(0xFFFFFFFF, 0xFFFFFFFF), -1);
  int64_t id = 42;
  // The cleared id is -1, not 0, and it is both stored through the pointer and returned.
  EXPECT_EQ(ClearEntityId(&id), -1);
  EXPECT_EQ(id, -1);
}

}  // namespace
