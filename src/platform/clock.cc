// The host's clock, and the date and time texts of upload stamps.
#include "platform/clock.h"

#include <time.h>

#include <array>
#include <string>

namespace tvr {
namespace {

constexpr std::array<const char*, 7> kDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Appends `value` as at least `digits` decimal digits, with leading zeros.
void AppendDigits(std::string& text, int value, int digits) {
  char buffer[12];
  int length = 0;
  unsigned rest = value < 0 ? 0u : static_cast<unsigned>(value);
  do {
    buffer[length++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  while (length < digits) buffer[length++] = '0';
  while (length > 0) text += buffer[--length];
}

// The coarse clock, which the kernel sets at each of its ticks, where it ticks at least every
// hundredth of a second: a stamp shows hundredths, and a reading of it costs a fraction of
// the fine clock's, which an import pays twice for every entry.
clockid_t StampClock() {
  static const clockid_t clock = [] {
    struct timespec resolution {};
    const bool coarse_will_do = clock_getres(CLOCK_REALTIME_COARSE, &resolution) == 0 &&
                                resolution.tv_sec == 0 && resolution.tv_nsec <= 10'000'000;
    return coarse_will_do ? CLOCK_REALTIME_COARSE : CLOCK_REALTIME;
  }();
  return clock;
}

}  // namespace

const std::tm& SystemClock::LocalNow(int& hundredths) {
  struct timespec now {};
  clock_gettime(StampClock(), &now);
  if (now.tv_sec != cached_second_) {
    localtime_r(&now.tv_sec, &cached_local_);
    cached_second_ = now.tv_sec;
  }
  hundredths = static_cast<int>(now.tv_nsec / 10'000'000);
  return cached_local_;
}

CalendarDate SystemClock::Today() {
  int hundredths = 0;
  const std::tm& local = LocalNow(hundredths);
  return CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday};
}

TimeOfDay SystemClock::Now() {
  int hundredths = 0;
  const std::tm& local = LocalNow(hundredths);
  // A leap second (tm_sec 60) shows as 59.
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  return TimeOfDay{local.tm_hour, local.tm_min, second, hundredths};
}

std::string FormatDate(const CalendarDate& date) {
  // Out-of-range values wrap rather than index outside the tables.
  const char* day_name = kDayNames[static_cast<std::size_t>((date.weekday % 7 + 7) % 7)];
  const char* month_name = kMonthNames[static_cast<std::size_t>(((date.month - 1) % 12 + 12) % 12)];
  std::string text = day_name;
  text += ' ';
  text += month_name;
  text += ' ';
  AppendDigits(text, date.day, 2);
  text += ", ";
  AppendDigits(text, date.year, 4);
  return text;
}

std::string FormatTime(const TimeOfDay& time) {
  // Round to whole seconds; a carry past 23:59:59 wraps to 00:00:00 (the date is not advanced).
  int total = (time.hour * 60 + time.minute) * 60 + time.second + (time.hundredths >= 50 ? 1 : 0);
  total %= 24 * 60 * 60;
  std::string text;
  AppendDigits(text, total / 3600, 2);
  text += ':';
  AppendDigits(text, total / 60 % 60, 2);
  text += ':';
  AppendDigits(text, total % 60, 2);
  return text;
}

}  // namespace tvr
