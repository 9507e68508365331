// numeric_rules.cpp: rounding, conversion and division under the run's rules.
#include "services/numeric_rules.h"

#include <cmath>

#include "services/fatal.h"

namespace services {
namespace {

// Round to nearest, halves to even, whatever the current rounding mode.
double roundHalfEven(double x) {
  double floor = std::floor(x);
  double diff = x - floor;
  if (diff > 0.5) return floor + 1.0;
  if (diff < 0.5) return floor;
  return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
}

}  // namespace

std::int16_t roundToInt16(double x) {
  if (!std::isfinite(x)) raiseFatal(ErrorNumber::overflow, StopPlace::int16NotFinite);
  double r = roundHalfEven(x);
  if (r < -32768.0 || r > 32767.0) raiseFatal(ErrorNumber::overflow, StopPlace::int16OutOfRange);
  return static_cast<std::int16_t>(r);
}

std::int32_t roundToInt32(double x) {
  if (!std::isfinite(x)) raiseFatal(ErrorNumber::overflow, StopPlace::int32NotFinite);
  double r = roundHalfEven(x);
  if (r < -2147483648.0 || r > 2147483647.0) raiseFatal(ErrorNumber::overflow, StopPlace::int32OutOfRange);
  return static_cast<std::int32_t>(r);
}

double floatDivide(double x, double y) {
  if (std::isnan(x) || std::isnan(y)) raiseFatal(ErrorNumber::overflow, StopPlace::divideNotANumber);
  if (y == 0.0) {
    if (x == 0.0) raiseFatal(ErrorNumber::overflow, StopPlace::divideZeroByZero);
    raiseFatal(ErrorNumber::divisionByZero, StopPlace::divideByZero);
  }
  double q = x / y;
  // An infinity by an infinity is an invalid operation.
  if (std::isnan(q)) raiseFatal(ErrorNumber::overflow, StopPlace::divideNoQuotient);
  if (std::isinf(q) && std::isfinite(x)) raiseFatal(ErrorNumber::overflow, StopPlace::divideOverflow);
  return q;
}

double truncateTowardZero(double x) { return std::trunc(x); }

}  // namespace services
