// run_texts.cpp: the home directory, date and time texts.
#include "maintenance/run_texts.h"

#include <cstdio>

namespace maintenance {
namespace {

// The second remainder lifts a negative first one into range: -1 gives 99 and 123 gives 23, so the
// text is always two digits.
std::string twoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", ((value % 100) + 100) % 100);
  return text;
}

}  // namespace

std::string baseDirFromTail(const std::string& tail) {
  std::size_t start = tail.find_first_not_of(' ');
  std::string text = start == std::string::npos ? std::string() : tail.substr(start);
  // The explicit length 2 keeps the NUL in the searched set; without it the set would end after
  // the CR.
  std::size_t stop = text.find_first_of(std::string("\r\0", 2));
  if (stop != std::string::npos) text.resize(stop);
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (text.empty() || text.back() != '\\') text.push_back('\\');
  return text;
}

std::string systemDateText(const platform::LocalTime& time) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", time.month % 100, time.day % 100, time.year % 10000);
  return text;
}

std::string slashedDate(const std::string& dateText) {
  // A text of two characters or fewer is taken whole, because size() - 2 would wrap around below
  // zero.
  std::string last = dateText.size() <= 2 ? dateText : dateText.substr(dateText.size() - 2);
  std::string month = dateText.substr(0, 2);
  // substr throws when it starts past the end, so a shorter text gives an empty day instead.
  std::string day = dateText.size() > 3 ? dateText.substr(3, 2) : std::string();
  return month + "/" + day + "/" + last;
}

std::string systemTimeText(const platform::LocalTime& time) {
  int second = time.second;
  int minute = time.minute;
  int hour = time.hour;
  // Below 50 hundredths the && skips the increment. 23:59:59.50 carries all the way to 00:00:00.
  if (time.hundredths >= 50 && ++second == 60) {
    second = 0;
    if (++minute == 60) {
      minute = 0;
      if (++hour == 24) hour = 0;
    }
  }
  return twoDigits(hour) + ":" + twoDigits(minute) + ":" + twoDigits(second);
}

}  // namespace maintenance
