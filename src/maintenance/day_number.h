// day_number.h: a date text (month, day, two-digit year) as a serial day
// count, so that earlier, later and 30 days later are plain comparisons.
#pragma once

#include <string>

namespace maintenance {

// A whole number of days: the Julian Day Number of the Gregorian date.
using DayNumber = double;

// Reads characters 1-2 as the month, 4-5 as the day and the last two as the
// year of the 1900s, after leading and trailing blanks are removed; other
// characters are not looked at. A date written without leading zeros
// ("3/5/96", "12-1-1996": one or two digits, a separator, one or two digits,
// a separator, two or four digits) reads as the month and day it shows, as
// its zero-padded form would. Month and day values out of their range
// simply shift the result. A part holding a number with a type mark that
// does not fit it stops the run with "Type mismatch" (numeric_text.h).
DayNumber dayNumber(const std::string& dateText);

}  // namespace maintenance
