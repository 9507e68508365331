// run_texts.h: the texts the run builds from its command line and the
// clock: the home directory, the date and time texts.
#pragma once

#include <string>

#include "platform/clock.h"

namespace maintenance {

// The home directory from the command tail: leading blanks skipped, read up
// to the first CR or NUL, a-z upper-cased, trailing blanks removed, and a
// backslash appended unless it already ends in one (so no argument gives
// "\" and c:\bbs gives C:\BBS\). Tabs and inner blanks stay.
std::string baseDirFromTail(const std::string& tail);

// The system date text: MM-DD-YYYY.
std::string systemDateText(const platform::LocalTime& time);

// MM/DD/YY from a date text: its characters 1-2, "/", 4-5, "/", and its last
// two characters.
std::string slashedDate(const std::string& dateText);

// The system time text: HH:MM:SS, the seconds taken to the nearest whole
// second (hundredths of 50 or more add one, carrying into the minutes and
// hours; an hour carried to 24 reads 00).
std::string systemTimeText(const platform::LocalTime& time);

}  // namespace maintenance
