// day_number_test.cpp: the day count of a date text.
#include "maintenance/day_number.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "support/expect_fatal.h"

namespace {

using maintenance::dayNumber;

// The Julian Day Number by the standard library's calendar: days since
// 1970-01-01, which is day 2440588.
double julianDay(int year, unsigned month, unsigned day) {
  using namespace std::chrono;
  // The year / month / day expression names a calendar date, and turning it into sys_days makes it
  // a running count of days that can be added to and compared.
  sys_days date = std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day};
  // 1970-01-01 counts as 0 and so gives 2440588 itself; earlier dates count negative, so
  // 1969-12-31 gives 2440587.
  return static_cast<double>(date.time_since_epoch().count()) + 2440588;
}

// Compares 36524 days, 100 years with 24 leap days, against the library calendar, so a slip at a
// month end or around 29 February cannot hide between samples.
TEST(DayNumber, EveryDayOfTheCenturyMatchesTheCalendar) {
  using namespace std::chrono;
  for (sys_days date = 1900y / January / 1; date <= sys_days{1999y / December / 31}; date += days{1}) {
    year_month_day ymd{date};
    // A text such as 02/29/96 takes nine bytes with its terminator.
    char text[16];
    // The remainder leaves the two digits a date text carries, padded with zeros: 1996 becomes 96
    // and 1900 becomes 00.
    std::snprintf(text, sizeof text, "%02u/%02u/%02d", unsigned(ymd.month()), unsigned(ymd.day()),
                  int(ymd.year()) % 100);
    // ASSERT ends the test at the first wrong day instead of reporting thousands. Comparing
    // doubles exactly is sound here, since whole numbers of this size have no rounding.
    ASSERT_EQ(julianDay(int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day())), dayNumber(text)) << text;
  }
}

// The places are characters 1 and 2 for the month, 4 and 5 for the day, and the last two for the
// year, counted once outer blanks are gone. Numbers past the calendar carry over: month 0 of 1900
// is December 1899, and its day 0 is the day before the first, 30 November.
TEST(DayNumber, OnlyThreePlacesOfTheTextAreRead) {
  double march15 = julianDay(1996, 3, 15);
  struct Row {
    const char* text;
    double expected;
    const char* why;
  } rows[] = {
      {"03/15/96", march15, "the usual form"},
      {"03-15-96", march15, "any separator"},
      {"03-15-1996", march15, "a four-digit year: its last two characters"},
      {"  03/15/96  ", march15, "blanks around it"},
      {"01/15/1994", julianDay(1994, 1, 15), "1994 through its last two digits"},
      {"", julianDay(1899, 11, 30), "empty: month 0, day 0, year 1900"},
      {"01/32/96", julianDay(1996, 2, 1), "day 32 of January is 1 February"},
      {"06/30/00", julianDay(1900, 6, 30), "year 00 is 1900"},
      {"02/29/96", julianDay(1996, 2, 29), "a leap day"},
      {"03/01/00", julianDay(1900, 3, 1), "1900 has no leap day"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.expected, dayNumber(row.text)) << row.why;
}

// Dates written without their leading zeros read as the day they show; the
// padded form and every other shape read the fixed places as they always did.
TEST(DayNumber, UnpaddedDatesReadAsTheDayTheyShow) {
  // Where the fixed places yield a day outside the month, the expected value counts from the
  // first: day 0 is the first minus 1, and day 96 of "3//96" is the first plus 95. A place that
  // starts with a separator, like '/9', reads as 0.
  struct Row {
    const char* text;
    double expected;
    const char* why;
  } rows[] = {
      {"1/5/94", julianDay(1994, 1, 5), "month and day of one digit"},
      {"3/20/27", julianDay(1927, 3, 20), "a month of one digit; two-digit years are in the 1900s"},
      {"12/1/96", julianDay(1996, 12, 1), "a day of one digit"},
      {"1/15/96", julianDay(1996, 1, 15), "the fixed places would take the day from '5/'"},
      {"3/5/1996", julianDay(1996, 3, 5), "a four-digit year"},
      {"3/5/2027", julianDay(1927, 3, 5), "a four-digit year keeps the century rule, as 03/05/2027 does"},
      {"12-1-96", julianDay(1996, 12, 1), "hyphens"},
      {"3.5.96", julianDay(1996, 3, 5), "points"},
      {"  3/5/96  ", julianDay(1996, 3, 5), "blanks around it"},
      {"3/5/96", dayNumber("03/05/96"), "the same day as its padded form"},
      {"03/05/96", julianDay(1996, 3, 5), "the padded form as always"},
      {"03/05/1996", julianDay(1996, 3, 5), "the padded form with four digits as always"},
      {"03-15-2027", julianDay(1927, 3, 15), "the padded form keeps its century rule"},
      {"3/5/9", julianDay(1900, 3, 1) - 1, "a one-digit year is no date: the fixed places ('3/', '/9', '/9')"},
      {"3/5/996", julianDay(1996, 3, 1) - 1, "a three-digit year is no date: the fixed places"},
      {"3/5/96x", dayNumber("3/5/96x"), "anything after the year: the fixed places"},
      {"123/5/96", julianDay(1996, 12, 1) - 1, "three digits of month: the fixed places ('12', '/5', '96')"},
      {"3//96", julianDay(1996, 3, 1) + 95, "no day: the fixed places ('3/', '96', '96')"},
      {"3 / 5 / 96", julianDay(1996, 3, 5), "separators of three characters: the fixed places ('3 ', ' 5', '96')"},
      {"4/14 /96", julianDay(1996, 4, 14), "a blank inside: read as without it (the fixed places would give 04/04)"},
      {"1/1 /96", julianDay(1996, 1, 1), "a blank inside: read as without it (the fixed places would give day 0)"},
      {"3/5/9 6", julianDay(1996, 3, 5), "a blank inside the year"},
      {"4/ 14/96", julianDay(1996, 4, 14), "a blank after a separator"},
      {"3 5 96", julianDay(1996, 3, 5), "blanks as separators"},
      {"03/05/9 6", julianDay(1906, 3, 5), "the padded form once its blank is gone: the fixed places as always ('03', '05', ' 6')"},
      {"03/15 /96", julianDay(1996, 3, 15), "the padded form with a blank: the fixed places as always"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.expected, dayNumber(row.text)) << row.why << ": " << row.text;
}

TEST(DayNumber, EmptyTextIsLongPast) {
  // Month 0 counts as the tenth month of the year before: 1899-11-30.
  EXPECT_EQ(julianDay(1899, 11, 30), dayNumber(""));
  // An empty date has to sort before a real one, so that a comparison with today finds it already
  // past.
  EXPECT_LT(dayNumber(""), dayNumber("01/01/90"));
}

// Places may overlap or run off the end: the 4 serves both as the day, whose second character is
// absent, and as the last digit of the year.
TEST(DayNumber, ShortTextKeepsWhatIsThere) {
  // In "1234" the month is "12", the day "4" and the year "34".
  EXPECT_EQ(julianDay(1934, 12, 4), dayNumber("1234"));
}

// The month place holds '%1'. Unlike '/9' in a day place, which just counts as 0, this ends in
// fatal error 13 and no day is returned.
TEST(DayNumber, TypeMarkThatDoesNotFitStops) {
  testing_support::expectFatal(13, [] { dayNumber("%1/01/96"); });
}

}  // namespace
