/*
 * Checks the conversions between FILETIME counts (100 ns ticks from 1601-01-01), calendar fields,
 * Unix seconds and local time, and the clock object that can stand in for the system's. The
 * expected local times are built with the calendar conversion, so an error there shows in the zone
 * tests as well. Those tests change the process's TZ variable, which their fixture puts back. The
 * last test swaps the process-wide clock and has to take its own clock out before that object
 * ends.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace {

// Runs the test in one time zone and puts the previous one back afterwards.
class PlatformClockZone : public ::testing::Test {
 protected:
  void TearDown() override {
    // An empty m_saved stands for a TZ that was unset when UseZone first ran. Unset and set to an
    // empty text are different states, hence the optional.
    if (m_saved) {
      setenv("TZ", m_saved->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // The C library keeps the zone it last parsed; without this call, localtime_r for one need not
    // notice that the variable changed.
    tzset();
  }

  void UseZone(const char* zone) {
    // Only the first call saves. A test that goes from Berlin to New York would otherwise save
    // Berlin and leave it behind for later tests.
    if (!m_touched) {
      const char* previous = getenv("TZ");
      if (previous != nullptr) {
        // Copied into a string, because the setenv below may overwrite or free the text getenv
        // points to.
        m_saved = previous;
      }
      m_touched = true;
    }
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  bool m_touched = false;
  std::optional<std::string> m_saved;
};

// Leaves dayOfWeek alone, as the conversion to a count succeeds without it. EXPECT is used because
// ASSERT cannot return from a function that gives a value.
QVFileTime FileTimeOf(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute = 0) {
  PlatformSystemTime time;
  time.year = year;
  time.month = month;
  time.day = day;
  time.hour = hour;
  time.minute = minute;
  QVFileTime result = 0;
  EXPECT_TRUE(PlatformSystemTimeToFileTime(time, &result));
  return result;
}

TEST_F(PlatformClockZone, UtcZoneMapsLocalMidnight1970ToTheUnixEpoch) {
  UseZone("UTC");
  // Starts at a wrong value, so a call that reports success without writing its result is caught.
  QVFileTime utc = 1;
  ASSERT_TRUE(PlatformLocalToUtcFileTime(116444736000000000, &utc));
  EXPECT_EQ(utc, 116444736000000000u);
  QVFileTime local = 1;
  ASSERT_TRUE(PlatformUtcToLocalFileTime(116444736000000000, &local));
  EXPECT_EQ(local, 116444736000000000u);
}

// Berlin is one hour ahead of UTC in January and two in July, so noon UTC becomes 13:00 and 14:00.
// The last case moves 23:30 on 31 December to 00:30 of the next year. Each pair is checked in both
// directions.
TEST_F(PlatformClockZone, BerlinFollowsWinterAndSummerTimeAndKeepsSubSeconds) {
  UseZone("Europe/Berlin");
  constexpr QVFileTime kFraction = 1234567;  // 0.1234567 s
  struct Case {
    const char* name;
    QVFileTime utc;
    QVFileTime local;
  } const cases[] = {
      {"winter", FileTimeOf(2024, 1, 15, 12) + kFraction, FileTimeOf(2024, 1, 15, 13) + kFraction},
      {"summer", FileTimeOf(2024, 7, 15, 12) + kFraction, FileTimeOf(2024, 7, 15, 14) + kFraction},
      {"new year", FileTimeOf(2023, 12, 31, 23, 30), FileTimeOf(2024, 1, 1, 0, 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVFileTime local = 0;
    ASSERT_TRUE(PlatformUtcToLocalFileTime(c.utc, &local));
    EXPECT_EQ(local, c.local);
    QVFileTime utc = 0;
    ASSERT_TRUE(PlatformLocalToUtcFileTime(c.local, &utc));
    EXPECT_EQ(utc, c.utc);
  }
}

// A zone east of UTC makes local count 0 a negative UTC count, and a zone west of it makes UTC
// count 0 a negative local one. Both calls must fail and set their result to 0, which the starting
// value 5 makes visible.
TEST_F(PlatformClockZone, ConversionsOutsideTheRangeFail) {
  UseZone("Europe/Berlin");
  QVFileTime utc = 5;
  // Local 1601-01-01 00:00 in Berlin is before the first UTC FILETIME.
  EXPECT_FALSE(PlatformLocalToUtcFileTime(0, &utc));
  EXPECT_EQ(utc, 0u);
  UseZone("America/New_York");
  QVFileTime local = 5;
  EXPECT_FALSE(PlatformUtcToLocalFileTime(0, &local));
  EXPECT_EQ(local, 0u);
}

// The dates cover both century rules: 2000 has a 29 February, while 2100 goes from 28 February to
// 1 March. Days of the week count from Sunday as 0, so Monday 1601-01-01 is 1. The last row is the
// last whole millisecond below 2^63 ticks.
TEST(PlatformClock, SystemTimeRoundTrips) {
  struct Case {
    PlatformSystemTime time;
    QVFileTime fileTime;
  } const cases[] = {
      // year, month, dayOfWeek, day, hour, minute, second, milliseconds
      {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
      {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000},
      {{1970, 1, 4, 1, 0, 0, 1, 0}, 116444736010000000},
      {{2000, 2, 2, 29, 23, 59, 59, 999}, 125963423999990000},
      {{2024, 2, 4, 29, 12, 0, 0, 0}, 133536816000000000},
      {{2100, 3, 1, 1, 0, 0, 0, 0}, 157520160000000000},
      {{30828, 9, 4, 14, 2, 48, 5, 477}, 9223372036854770000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time.year);
    QVFileTime fileTime = 0;
    ASSERT_TRUE(PlatformSystemTimeToFileTime(c.time, &fileTime));
    EXPECT_EQ(fileTime, c.fileTime);
    PlatformSystemTime back;
    // One millisecond is 10000 ticks, so 999 more must not change a field; even the last row stays
    // below 2^63 with them.
    ASSERT_TRUE(PlatformFileTimeToSystemTime(c.fileTime + 999, &back));  // below 1 ms is dropped
    EXPECT_EQ(back.year, c.time.year);
    EXPECT_EQ(back.month, c.time.month);
    EXPECT_EQ(back.dayOfWeek, c.time.dayOfWeek);
    EXPECT_EQ(back.day, c.time.day);
    EXPECT_EQ(back.hour, c.time.hour);
    EXPECT_EQ(back.minute, c.time.minute);
    EXPECT_EQ(back.second, c.time.second);
    EXPECT_EQ(back.milliseconds, c.time.milliseconds);
  }
}

// Each row breaks one limit and leaves the other fields valid. One millisecond after the last row
// of the round trip test passes 2^63 and is refused too.
TEST(PlatformClock, SystemTimeRefusesFieldsOutOfRange) {
  struct Case {
    const char* name;
    PlatformSystemTime time;
  } const cases[] = {
      {"year 1600", {1600, 12, 0, 31, 0, 0, 0, 0}},
      {"1900-02-29", {1900, 2, 0, 29, 0, 0, 0, 0}},
      {"2023-02-29", {2023, 2, 0, 29, 0, 0, 0, 0}},
      {"2024-04-31", {2024, 4, 0, 31, 0, 0, 0, 0}},
      {"month 0", {2024, 0, 0, 1, 0, 0, 0, 0}},
      {"month 13", {2024, 13, 0, 1, 0, 0, 0, 0}},
      {"day 0", {2024, 1, 0, 0, 0, 0, 0, 0}},
      {"hour 24", {2024, 1, 0, 1, 24, 0, 0, 0}},
      {"minute 60", {2024, 1, 0, 1, 0, 60, 0, 0}},
      {"second 60", {2024, 1, 0, 1, 0, 0, 60, 0}},
      {"ms 1000", {2024, 1, 0, 1, 0, 0, 0, 1000}},
      {"beyond 2^63", {30828, 9, 0, 14, 2, 48, 5, 478}},
      {"year 65535", {65535, 1, 0, 1, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVFileTime fileTime = 5;
    EXPECT_FALSE(PlatformSystemTimeToFileTime(c.time, &fileTime));
    EXPECT_EQ(fileTime, 0u);
  }
  PlatformSystemTime time;
  EXPECT_FALSE(PlatformFileTimeToSystemTime(uint64_t{1} << 63, &time));
  EXPECT_EQ(time.year, 0);
}

TEST(PlatformClock, UnixConversions) {
  // One second is 10000000 ticks and 500 ns are 5, which gives the ...010000005 below. Results
  // that do not fit are clamped: a second before 1601 gives 0 and INT64_MAX seconds give
  // UINT64_MAX.
  EXPECT_EQ(PlatformUnixToFileTime(0), kFileTimeUnixEpoch);
  EXPECT_EQ(PlatformUnixToFileTime(1, 500), 116444736010000005u);
  EXPECT_EQ(PlatformUnixToFileTime(-kFileTimeUnixEpochSeconds), 0u);
  EXPECT_EQ(PlatformUnixToFileTime(-kFileTimeUnixEpochSeconds - 1), 0u);
  EXPECT_EQ(PlatformUnixToFileTime(INT64_MAX), UINT64_MAX);

  uint32_t nanoseconds = 0;
  EXPECT_EQ(PlatformFileTimeToUnix(116444736010000005, &nanoseconds), 1);
  EXPECT_EQ(nanoseconds, 500u);
  // Rounds down, not towards zero: one tick before 1970 is second -1 plus 999999900 ns, so the
  // nanoseconds are not negative.
  EXPECT_EQ(PlatformFileTimeToUnix(kFileTimeUnixEpoch - 1, &nanoseconds), -1);
  EXPECT_EQ(nanoseconds, 999999900u);
  EXPECT_EQ(PlatformFileTimeToUnix(0), -kFileTimeUnixEpochSeconds);
}

TEST(PlatformClock, SystemFileTimeFollowsTheUnixClock) {
  // time() may read a coarser clock; CLOCK_REALTIME is the one compared.
  timespec before{};
  timespec after{};
  clock_gettime(CLOCK_REALTIME, &before);
  const QVFileTime now = PlatformGetSystemFileTime();
  clock_gettime(CLOCK_REALTIME, &after);
  // The bounds are inclusive, since two readings can fall into the same 100 ns tick.
  EXPECT_GE(now, PlatformUnixToFileTime(before.tv_sec, static_cast<uint32_t>(before.tv_nsec)));
  EXPECT_LE(now, PlatformUnixToFileTime(after.tv_sec, static_cast<uint32_t>(after.tv_nsec)));

  const uint64_t first = PlatformTickMs();
  EXPECT_LE(first, PlatformTickMs());
}

TEST(PlatformClock, InstalledClockReplacesTheSystemClockUntilRemoved) {
  CPlatformManualClock manual(FileTimeOf(2009, 12, 25, 14), 1000);
  PlatformSetClock(&manual);
  EXPECT_EQ(PlatformGetClock().GetSystemFileTime(), FileTimeOf(2009, 12, 25, 14));
  EXPECT_EQ(PlatformGetClock().GetTickMs(), 1000u);

  // 90 seconds move both values: 14:00:00 becomes 14:01:30, and 1000 ms become 91000.
  manual.AdvanceMs(90 * 1000);
  EXPECT_EQ(PlatformGetClock().GetSystemFileTime(), FileTimeOf(2009, 12, 25, 14, 1) + 30 * kFileTimeTicksPerSecond);
  EXPECT_EQ(PlatformGetClock().GetTickMs(), 91000u);
  // The setters take any value, earlier ones included, and setting one leaves the other as it is.
  manual.SetTickMs(5);
  manual.SetSystemFileTime(7);
  EXPECT_EQ(PlatformGetClock().GetTickMs(), 5u);
  EXPECT_EQ(PlatformGetClock().GetSystemFileTime(), 7u);

  // Must come before manual goes out of scope, or the process would keep a pointer to a dead
  // object.
  PlatformSetClock(nullptr);
  EXPECT_NE(&PlatformGetClock(), &manual);
  EXPECT_GT(PlatformGetClock().GetSystemFileTime(), FileTimeOf(2020, 1, 1, 0));
}

}  // namespace
