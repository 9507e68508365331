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

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the run of digits at `at`.
std::size_t digitsAt(const std::string& text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && isDigit(text[end])) ++end;
  return end - at;
}

// A date written without its leading zeros ("3/5/96", "12-1-1996"): one or
// two digits, a separator, one or two digits, a separator, two or four
// digits, with the month or the day of one digit. Gives the text as the
// fixed places read it ("03/05/96"); any other text is left as it is.
std::string padUnpadded(const std::string& text) {
  std::size_t monthLength = digitsAt(text, 0);
  if (monthLength < 1 || monthLength > 2 || monthLength + 1 >= text.size()) return text;
  std::size_t dayAt = monthLength + 1;
  std::size_t dayLength = digitsAt(text, dayAt);
  if (dayLength < 1 || dayLength > 2 || dayAt + dayLength + 1 >= text.size()) return text;
  std::size_t yearAt = dayAt + dayLength + 1;
  std::size_t yearLength = digitsAt(text, yearAt);
  if ((yearLength != 2 && yearLength != 4) || yearAt + yearLength != text.size()) return text;
  // Separators are what is not a digit (the runs of digits end at them).
  if (monthLength == 2 && dayLength == 2) return text;
  std::string padded;
  if (monthLength == 1) padded += '0';
  padded += text.substr(0, monthLength + 1);
  if (dayLength == 1) padded += '0';
  padded += text.substr(dayAt);
  return padded;
}

// The text as the fixed places read it: a date without its leading zeros is
// recognised with every blank in it removed ("4/14 /96" as "4/14/96"), so
// that it reads as the day it shows; one whose blanks leave the zero-padded
// form ("03/05/9 6"), and every other text, reads as it always did.
std::string paddedDate(const std::string& text) {
  std::string compact;
  for (char c : text) {
    if (c != ' ') compact.push_back(c);
  }
  if (compact != text) {
    std::string padded = padUnpadded(compact);
    if (padded != compact) return padded;
  }
  return padUnpadded(text);
}

double quotient(double x, double y) { return services::truncateTowardZero(services::floatDivide(x, y)); }

}  // namespace

DayNumber dayNumber(const std::string& dateText) {
  std::size_t start = dateText.find_first_not_of(' ');
  std::string text;
  if (start != std::string::npos) {
    std::size_t stop = dateText.find_last_not_of(' ');
    text = paddedDate(dateText.substr(start, stop - start + 1));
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
