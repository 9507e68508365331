// clock.cpp: local time from clock_gettime and localtime_r.
#include <ctime>

#include "platform/clock.h"

namespace platform {
namespace {

class PosixClock : public Clock {
 public:
  LocalTime now() override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    LocalTime time;
    time.year = local.tm_year + 1900;
    time.month = local.tm_mon + 1;
    time.day = local.tm_mday;
    time.hour = local.tm_hour;
    time.minute = local.tm_min;
    // A leap second reads as the last second of its minute.
    time.second = local.tm_sec > 59 ? 59 : local.tm_sec;
    time.hundredths = static_cast<int>(now.tv_nsec / 10000000);
    return time;
  }
};

}  // namespace

std::unique_ptr<Clock> createHostClock() { return std::make_unique<PosixClock>(); }

}  // namespace platform
