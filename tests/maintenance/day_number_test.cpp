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
  sys_days date = std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day};
  return static_cast<double>(date.time_since_epoch().count()) + 2440588;
}

TEST(DayNumber, EveryDayOfTheCenturyMatchesTheCalendar) {
  using namespace std::chrono;
  for (sys_days date = 1900y / January / 1; date <= sys_days{1999y / December / 31}; date += days{1}) {
    year_month_day ymd{date};
    char text[16];
    std::snprintf(text, sizeof text, "%02u/%02u/%02d", unsigned(ymd.month()), unsigned(ymd.day()),
                  int(ymd.year()) % 100);
    ASSERT_EQ(julianDay(int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day())), dayNumber(text)) << text;
  }
}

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
      {"1/5/94", julianDay(1994, 1, 1) - 1, "not zero-padded: day from '/9', which is 0"},
      {"", julianDay(1899, 11, 30), "empty: month 0, day 0, year 1900"},
      {"01/32/96", julianDay(1996, 2, 1), "day 32 of January is 1 February"},
      {"06/30/00", julianDay(1900, 6, 30), "year 00 is 1900"},
      {"02/29/96", julianDay(1996, 2, 29), "a leap day"},
      {"03/01/00", julianDay(1900, 3, 1), "1900 has no leap day"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.expected, dayNumber(row.text)) << row.why;
}

TEST(DayNumber, EmptyTextIsLongPast) {
  // Month 0 counts as the tenth month of the year before: 1899-11-30.
  EXPECT_EQ(julianDay(1899, 11, 30), dayNumber(""));
  EXPECT_LT(dayNumber(""), dayNumber("01/01/90"));
}

TEST(DayNumber, ShortTextKeepsWhatIsThere) {
  // In "1234" the month is "12", the day "4" and the year "34".
  EXPECT_EQ(julianDay(1934, 12, 4), dayNumber("1234"));
}

TEST(DayNumber, TypeMarkThatDoesNotFitStops) {
  testing_support::expectFatal(13, [] { dayNumber("%1/01/96"); });
}

}  // namespace
