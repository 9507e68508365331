// day_number.cpp: the day count, counted from March so that a leap day
// falls at the end of its year.
#include "maintenance/day_number.h"

#include "services/numeric_rules.h"
#include "services/numeric_text.h"

namespace maintenance {
namespace {

// Characters from 1-based `first`, at most `count`; what lies outside the
// text is empty.
std::string part(const std::string& text, std::size_t first, std::size_t count) {
  if (first > text.size()) return {};
  return text.substr(first - 1, count);
}

std::string lastTwo(const std::string& text) {
  return text.size() <= 2 ? text : text.substr(text.size() - 2);
}

double quotient(double x, double y) { return services::truncateTowardZero(services::floatDivide(x, y)); }

}  // namespace

DayNumber dayNumber(const std::string& dateText) {
  std::size_t start = dateText.find_first_not_of(' ');
  std::string text;
  if (start != std::string::npos) {
    std::size_t stop = dateText.find_last_not_of(' ');
    text = dateText.substr(start, stop - start + 1);
  }
  double m = services::numericValue(part(text, 1, 2));
  double d = services::numericValue(part(text, 4, 2));
  double y = services::numericValue(lastTwo(text)) + 1900;
  if (m > 2) {
    m = m - 3;
  } else {
    m = m + 9;
    y = y - 1;
  }
  double c = quotient(y, 100);
  double e = y - 100 * c;
  return quotient(146097 * c, 4) + quotient(1461 * e, 4) + 1721119 + quotient(153 * m + 2, 5) + d;
}

}  // namespace maintenance
