// expect_fatal.h: runs a step that must stop the run, and checks the number.
#pragma once

#include <gtest/gtest.h>

#include "services/fatal.h"

namespace testing_support {

// Runs `step`; it must stop with error `number`. Returns the stop.
template <typename Step>
services::FatalStop expectFatal(int number, Step&& step) {
  try {
    step();
  } catch (const services::FatalStop& stop) {
    EXPECT_EQ(number, static_cast<int>(stop.number)) << services::errorText(static_cast<unsigned>(stop.number));
    return stop;
  }
  ADD_FAILURE() << "expected a stop with error " << number << " (" << services::errorText(number) << ")";
  return {};
}

}  // namespace testing_support
