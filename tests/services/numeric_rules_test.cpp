// numeric_rules_test.cpp: rounding to 16 and 32 bits and the division, with
// the stops at their edges.
#include "services/numeric_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "services/fatal.h"
#include "support/expect_fatal.h"

namespace {

using testing_support::expectFatal;

TEST(NumericRules, RoundToInt16HalvesToEvenAndStopsOutsideTheRange) {
  struct Row {
    double x;
    int expected;  // 99999: "Overflow"
  } rows[] = {
      {25.5, 26},       {24.5, 24},        {-2.5, -2},      {-3.5, -4},   {0.5, 0},
      {1.5, 2},         {-0.5, 0},         {32767.4, 32767}, {32767.5, 99999},
      {-32768.5, -32768}, {-32768.51, 99999}, {-32769, 99999}, {0.49999999999999994, 0},
      {std::numeric_limits<double>::infinity(), 99999}, {std::nan(""), 99999},
  };
  for (const Row& row : rows) {
    // 99999 lies outside 16 bits, so the marker can't be mistaken for a real result.
    if (row.expected == 99999) {
      expectFatal(6, [&] { services::roundToInt16(row.x); });
    } else {
      EXPECT_EQ(row.expected, services::roundToInt16(row.x)) << row.x;
    }
  }
}

// The 16-bit edge must pass here: 32768.0 is a plain value. The stops sit at the 32-bit edge,
// where 2147483647.5 ties to 2147483648.
TEST(NumericRules, RoundToInt32OverTheWideRange) {
  EXPECT_EQ(2, services::roundToInt32(2.5));
  EXPECT_EQ(4, services::roundToInt32(3.5));
  EXPECT_EQ(32768, services::roundToInt32(32768.0));
  EXPECT_EQ(2147483647, services::roundToInt32(2147483647.4));
  // Written as a subtraction because the literal 2147483648 doesn't fit an int.
  EXPECT_EQ(-2147483647 - 1, services::roundToInt32(-2147483648.5));
  expectFatal(6, [] { services::roundToInt32(2147483647.5); });
  expectFatal(6, [] { services::roundToInt32(-2147483649.0); });
}

// Error 11 belongs to a nonzero dividend over zero; 0/0 gives 6, like infinity over infinity and
// the overflowing 1e308/1e-308.
TEST(NumericRules, FloatDivideRefusesZero) {
  struct Row {
    double x, y;
    int error;  // 0: the quotient
    double quotient;
  } rows[] = {
      {5, 2, 0, 2.5},   {7, 2, 0, 3.5},   {-5, 2, 0, -2.5}, {1, 3, 0, 1.0 / 3},
      {-32768, -1, 0, 32768}, {5, 0, 11, 0}, {-5, 0, 11, 0}, {0, 0, 6, 0},
      {1e308, 1e-308, 6, 0},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), 6, 0},  // invalid
  };
  for (const Row& row : rows) {
    if (row.error != 0) {
      expectFatal(row.error, [&] { services::floatDivide(row.x, row.y); });
    } else {
      EXPECT_EQ(row.quotient, services::floatDivide(row.x, row.y));
    }
  }
}

// Division and rounding chained: 5/2 is 2.5 and goes to 2, 7/2 is 3.5 and goes to 4. -32768/-1
// gives 32768, which needs the 32-bit rounding.
TEST(NumericRules, RatiosOfTheUserEvaluation) {
  struct Row {
    double a, b;
    int ratio;
  } rows[] = {{5, 2, 2}, {7, 2, 4}, {-5, 2, -2}, {1, 3, 0}, {32767, 1, 32767}, {-32768, -1, 32768}};
  for (const Row& row : rows) {
    EXPECT_EQ(row.ratio, services::roundToInt32(services::floatDivide(row.a, row.b))) << row.a << "/" << row.b;
  }
}

}  // namespace
