// The host's clock, and the date and time texts of upload stamps.
#include "platform/clock.h"

#include <time.h>

#include <array>
#include <cstdio>

namespace tvr {
namespace {

constexpr std::array<const char*, 7> kDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct HostNow {
  struct tm local;
  long nanoseconds;
};

HostNow ReadHostClock() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  HostNow result{};
  localtime_r(&now.tv_sec, &result.local);
  result.nanoseconds = now.tv_nsec;
  return result;
}

}  // namespace

CalendarDate SystemClock::Today() {
  const HostNow now = ReadHostClock();
  return CalendarDate{now.local.tm_year + 1900, now.local.tm_mon + 1, now.local.tm_mday,
                      now.local.tm_wday};
}

TimeOfDay SystemClock::Now() {
  const HostNow now = ReadHostClock();
  // A leap second (tm_sec 60) shows as 59.
  const int second = now.local.tm_sec > 59 ? 59 : now.local.tm_sec;
  return TimeOfDay{now.local.tm_hour, now.local.tm_min, second,
                   static_cast<int>(now.nanoseconds / 10'000'000)};
}

std::string FormatDate(const CalendarDate& date) {
  // Out-of-range values wrap rather than index outside the tables.
  const char* day_name = kDayNames[static_cast<std::size_t>((date.weekday % 7 + 7) % 7)];
  const char* month_name = kMonthNames[static_cast<std::size_t>(((date.month - 1) % 12 + 12) % 12)];
  char text[64];
  std::snprintf(text, sizeof text, "%s %s %02d, %04d", day_name, month_name, date.day, date.year);
  return text;
}

std::string FormatTime(const TimeOfDay& time) {
  // Round to whole seconds; a carry past 23:59:59 wraps to 00:00:00 (the date is not advanced).
  int total = (time.hour * 60 + time.minute) * 60 + time.second + (time.hundredths >= 50 ? 1 : 0);
  total %= 24 * 60 * 60;
  char text[48];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", total / 3600, total / 60 % 60, total % 60);
  return text;
}

}  // namespace tvr
