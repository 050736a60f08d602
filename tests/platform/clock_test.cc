// Tests of the date and time texts of upload stamps.
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <time.h>

namespace tvr {
namespace {

TEST(FormatDate, EnglishAbbreviationsAndPaddedDay) {
  const struct {
    CalendarDate date;
    const char* text;
  } kCases[] = {
      {{1996, 3, 7, 4}, "Thu Mar 07, 1996"},   {{2000, 1, 1, 6}, "Sat Jan 01, 2000"},
      {{1999, 12, 31, 5}, "Fri Dec 31, 1999"}, {{2026, 6, 14, 0}, "Sun Jun 14, 2026"},
      {{980, 9, 28, 1}, "Mon Sep 28, 0980"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatDate(c.date), c.text);
  }
}

TEST(FormatTime, RoundsToTheSecondWithCarry) {
  const struct {
    TimeOfDay time;
    const char* text;
  } kCases[] = {
      {{14, 5, 8, 73}, "14:05:09"},   {{14, 5, 8, 49}, "14:05:08"},
      {{14, 5, 8, 50}, "14:05:09"},   {{9, 59, 59, 50}, "10:00:00"},
      {{0, 0, 0, 0}, "00:00:00"},     {{12, 34, 59, 99}, "12:35:00"},
      {{23, 59, 59, 49}, "23:59:59"}, {{23, 59, 59, 50}, "00:00:00"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatTime(c.time), c.text);
  }
}

TEST(SystemClock, AgreesWithTheHostsLocalTime) {
  SystemClock clock;
  // The clock may read the kernel's coarse clock, which is never ahead of the fine one and at
  // most a tick behind: read between the two, it shows a time between them.
  const auto read = [](clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return ts;
  };
  const timespec before = read(CLOCK_REALTIME_COARSE);
  const CalendarDate date = clock.Today();
  const TimeOfDay now = clock.Now();
  const timespec after = read(CLOCK_REALTIME);
  if (after.tv_sec != before.tv_sec) GTEST_SKIP() << "the second changed while reading the clock";
  struct tm local {};
  localtime_r(&before.tv_sec, &local);
  EXPECT_EQ(date.year, local.tm_year + 1900);
  EXPECT_EQ(date.month, local.tm_mon + 1);
  EXPECT_EQ(date.day, local.tm_mday);
  EXPECT_EQ(date.weekday, local.tm_wday);
  EXPECT_EQ(now.hour, local.tm_hour);
  EXPECT_EQ(now.minute, local.tm_min);
  EXPECT_EQ(now.second, local.tm_sec);
  EXPECT_GE(now.hundredths, before.tv_nsec / 10'000'000);
  EXPECT_LE(now.hundredths, after.tv_nsec / 10'000'000);
}

}  // namespace
}  // namespace tvr
