// run_texts_test.cpp: the home directory, date and time texts of the run.
#include "maintenance/run_texts.h"

#include <gtest/gtest.h>

namespace {

using maintenance::baseDirFromTail;

// Each expected value ends in exactly one backslash, added only when the trimmed, upper-cased tail
// lacks it, so an empty or blank tail becomes the root.
TEST(BaseDir, FromTheCommandTail) {
  struct Row {
    // A std::string can hold an embedded NUL. That row passes length 6 because construction from a
    // bare literal would stop at the NUL and leave the cut untested.
    std::string tail;
    std::string baseDir;
    const char* why;
  } rows[] = {
      {"", "\\", "no argument is the root"},
      {" c:\\bbs ", "C:\\BBS\\", "blanks around it go, letters go up"},
      {"C:\\BBS\\", "C:\\BBS\\", "no second backslash"},
      {"c:/bbs", "C:/BBS\\", "a slash is kept as written"},
      {"   ", "\\", "blanks only"},
      {"d:\\my board", "D:\\MY BOARD\\", "inner blanks stay"},
      {"a\tb", "A\tB\\", "tabs stay"},
      {std::string("c:\\x\ry"), "C:\\X\\", "a CR ends it"},
      {std::string("c:\\x\0y", 6), "C:\\X\\", "a NUL ends it"},
      {"\xe4\xe9", "\xe4\xe9\\", "only a-z are upper-cased"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.baseDir, baseDirFromTail(row.tail)) << row.why;
}

TEST(DateText, SystemDateAndItsSlashedForm) {
  platform::LocalTime time;
  time.year = 1996;
  time.month = 3;
  time.day = 15;
  EXPECT_EQ("03-15-1996", maintenance::systemDateText(time));
  // The slashed form is made from the dashed text, not from the time: separators change and the
  // year keeps its last two digits, 1996 giving 96.
  EXPECT_EQ("03/15/96", maintenance::slashedDate(maintenance::systemDateText(time)));
  time.year = 2026;
  time.month = 12;
  time.day = 1;
  EXPECT_EQ("12/01/26", maintenance::slashedDate(maintenance::systemDateText(time)));
}

TEST(TimeText, SecondsRoundToTheNearestWithCarries) {
  struct Row {
    int hour, minute, second, hundredths;
    const char* text;
  } rows[] = {
      {21, 7, 42, 0, "21:07:42"},  {21, 7, 42, 49, "21:07:42"}, {21, 7, 42, 50, "21:07:43"},
      {21, 7, 59, 50, "21:08:00"}, {21, 59, 59, 99, "22:00:00"}, {23, 59, 59, 50, "00:00:00"},
      {0, 0, 0, 0, "00:00:00"},    {9, 5, 3, 1, "09:05:03"},
  };
  for (const Row& row : rows) {
    platform::LocalTime time;
    time.hour = row.hour;
    time.minute = row.minute;
    time.second = row.second;
    time.hundredths = row.hundredths;
    EXPECT_EQ(row.text, maintenance::systemTimeText(time));
  }
}

}  // namespace
