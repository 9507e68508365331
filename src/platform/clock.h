// clock.h: the local date and time of day, to the hundredth of a second.
#pragma once

#include <memory>

namespace platform {

struct LocalTime {
  int year = 1980;     // four digits
  int month = 1;       // 1-12
  int day = 1;         // 1-31
  int hour = 0;        // 0-23
  int minute = 0;      // 0-59
  int second = 0;      // 0-59
  int hundredths = 0;  // 0-99
};

struct Clock {
  virtual ~Clock() = default;
  virtual LocalTime now() = 0;
};

// The host's clock in local time. Defined per platform.
std::unique_ptr<Clock> createHostClock();

}  // namespace platform
