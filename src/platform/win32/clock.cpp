// clock.cpp: local time from GetLocalTime.
#include <windows.h>

#include "platform/clock.h"

namespace platform {
namespace {

// Takes all fields from a single system reading, so date and time belong to one instant.
class WindowsClock : public Clock {
 public:
  LocalTime now() override {
    SYSTEMTIME local;
    GetLocalTime(&local);
    LocalTime time;
    time.year = local.wYear;
    time.month = local.wMonth;
    time.day = local.wDay;
    time.hour = local.wHour;
    time.minute = local.wMinute;
    // A leap second, 60, is held at 59.
    time.second = local.wSecond > 59 ? 59 : local.wSecond;
    // Rounds down: 999 milliseconds give 99, never 100.
    time.hundredths = local.wMilliseconds / 10;
    return time;
  }
};

}  // namespace

std::unique_ptr<Clock> createHostClock() { return std::make_unique<WindowsClock>(); }

}  // namespace platform
