// numeric_text.cpp: placeholder until the number syntax lands.
#include "services/numeric_text.h"

#include <cstdlib>

namespace services {
double numericValue(const std::string& text) { return std::strtod(text.c_str(), nullptr); }
std::int16_t integerItemValue(const std::string& text) { return static_cast<std::int16_t>(numericValue(text)); }
}  // namespace services
