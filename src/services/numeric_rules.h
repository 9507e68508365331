// numeric_rules.h: the numeric operations that can stop the run: rounding to
// 16 and 32 bits with halves to even, and the division that refuses zero.
#pragma once

#include <cstdint>

namespace services {

// x rounded to the nearest integer, halves to the even one. Outside the
// 16-bit range, or for an infinity or a NaN: "Overflow".
std::int16_t roundToInt16(double x);

// The same over the signed 32-bit range.
std::int32_t roundToInt32(double x);

// x / y. y = 0 stops the run: "Division by zero" when x is not 0, "Overflow"
// when x is 0 as well (an invalid operation). A quotient beyond the double
// range, or an infinity by an infinity: "Overflow".
double floatDivide(double x, double y);

// Truncation toward zero; never fails.
double truncateTowardZero(double x);

}  // namespace services
