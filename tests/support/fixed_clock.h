// fixed_clock.h: a clock that tells the time the test sets, and counts reads.
#pragma once

#include "platform/clock.h"

namespace testing_support {

class FixedClock : public platform::Clock {
 public:
  platform::LocalTime time;
  int reads = 0;
  platform::LocalTime now() override {
    ++reads;
    return time;
  }
};

}  // namespace testing_support
