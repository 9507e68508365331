// numeric_text_fuzz.cpp: any text either gives a finite number or stops the
// run with its message; never a crash, a hang or undefined behaviour.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "services/fatal.h"
#include "services/numeric_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    double value = services::numericValue(text);
    if (!std::isfinite(value)) __builtin_trap();
    if (value == 0.0 && std::signbit(value)) __builtin_trap();
  } catch (const services::FatalStop& stop) {
    if (stop.number != services::ErrorNumber::overflow && stop.number != services::ErrorNumber::typeMismatch) {
      __builtin_trap();
    }
  }
  try {
    std::int16_t value = services::integerItemValue(text);
    (void)value;
  } catch (const services::FatalStop& stop) {
    if (stop.number != services::ErrorNumber::overflow && stop.number != services::ErrorNumber::typeMismatch) {
      __builtin_trap();
    }
  }
  return 0;
}
