// numeric_text.h: the one number syntax for text: decimal with point and
// exponent, &H hexadecimal, &O octal, and the type marks % & ! #.
#pragma once

#include <cstdint>
#include <string>

#include "services/fatal.h"

namespace services {

// The number at the start of `text` as a double; 0 (never -0) for a text
// without a number. Stops the run with "Overflow" beyond the double range or
// for &H/&O digits that need more than 32 bits, and with "Type mismatch" for
// a type mark that does not fit the number.
double numericValue(const std::string& text);

// The same reading without stopping the run: false, with the error that
// numericValue would stop with ("Overflow", "Type mismatch"), when it would.
bool readsAsNumber(const std::string& text, double& value, ErrorNumber& failure);

// An integer item's text read by the same syntax and rounded to 16 bits,
// halves to even: "Overflow" outside -32768 to 32767.
std::int16_t integerItemValue(const std::string& text);

}  // namespace services
