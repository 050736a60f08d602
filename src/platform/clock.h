// The clock: today's date and the time of day, and their formatting for upload stamps.
#pragma once

#include <ctime>
#include <string>

namespace tvr {

struct CalendarDate {
  int year = 1980;
  int month = 1;    // 1-12
  int day = 1;      // 1-31
  int weekday = 2;  // 0 = Sunday ... 6 = Saturday
  friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
};

struct TimeOfDay {
  int hour = 0;  // 0-23
  int minute = 0;
  int second = 0;
  int hundredths = 0;  // 0-99
  friend bool operator==(const TimeOfDay&, const TimeOfDay&) = default;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual CalendarDate Today() = 0;
  virtual TimeOfDay Now() = 0;
};

// The host's local time. The broken-down time of the last second read is kept, so that
// stamping many entries a second costs one time-zone conversion a second.
class SystemClock final : public Clock {
 public:
  CalendarDate Today() override;
  TimeOfDay Now() override;

 private:
  // The local time now, and the hundredths of its second.
  const std::tm& LocalNow(int& hundredths);

  long long cached_second_ = -1;
  std::tm cached_local_{};
};

// A clock that tests set by hand.
class ManualClock final : public Clock {
 public:
  ManualClock(CalendarDate date, TimeOfDay time) : date_(date), time_(time) {}
  void Set(CalendarDate date, TimeOfDay time) {
    date_ = date;
    time_ = time;
  }
  CalendarDate Today() override { return date_; }
  TimeOfDay Now() override { return time_; }

 private:
  CalendarDate date_;
  TimeOfDay time_;
};

// "Thu Mar 07, 1996": English day and month abbreviations, two-digit day, four-digit year.
std::string FormatDate(const CalendarDate& date);
// "14:05:09": 24-hour clock, seconds rounded to the nearest whole second (50 hundredths and
// more count as the next second, carrying into minutes and hours; 23:59:59.50 gives 00:00:00).
std::string FormatTime(const TimeOfDay& time);

}  // namespace tvr
