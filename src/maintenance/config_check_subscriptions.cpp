// config_check_subscriptions.cpp: the check of subscrip.cfg: user numbers
// that name no record or a skipped one, dates that name no real day or lie
// far away, levels that do not read as they look, and users whom the night
// changes and changes back every night.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "maintenance/config_check_parts.h"
#include "services/numeric_rules.h"

namespace maintenance::config_check {
namespace {

// Ten years: an expiry further away than this was most likely mistyped.
constexpr double kFarDays = 3653;
// A subscription that ran out longer ago than this is one to retire.
constexpr DayNumber kRetireDays = 30;

// --- Dates.

struct CivilDate {
  int year = 0;
  int month = 0;
  int day = 0;
};

// The Gregorian date of a day number.
CivilDate civilOf(double dayNumber) {
  std::int64_t a = static_cast<std::int64_t>(dayNumber) + 32044;
  std::int64_t b = (4 * a + 3) / 146097;
  std::int64_t c = a - 146097 * b / 4;
  std::int64_t d = (4 * c + 3) / 1461;
  std::int64_t e = c - 1461 * d / 4;
  std::int64_t m = (5 * e + 2) / 153;
  CivilDate date;
  date.day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  date.month = static_cast<int>(m + 3 - 12 * (m / 10));
  date.year = static_cast<int>(100 * b + d - 4800 + m / 10);
  return date;
}

std::string dateText(const CivilDate& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", date.month, date.day, date.year);
  return text;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int month, int year) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && isLeapYear(year)) return 29;
  return days[month - 1];
}

struct DateReading {
  bool readable = false;  // false: reading it stops the run
  services::ErrorNumber failure = services::ErrorNumber::typeMismatch;
  DayNumber day = 0;
};

// The run's reading of an expiry date; the parts it takes are tested first,
// so that a text the run would stop on is told, not met.
DateReading readDate(const std::string& text) {
  DateReading reading;
  std::string trimmed = trimmedBlanks(text);
  auto part = [&](std::size_t first, std::size_t count) {
    return first > trimmed.size() ? std::string() : trimmed.substr(first - 1, count);
  };
  std::string last = trimmed.size() <= 2 ? trimmed : trimmed.substr(trimmed.size() - 2);
  for (const std::string& piece : {part(1, 2), part(4, 2), last}) {
    Number number = numberOf(piece);
    if (!number.readable) {
      reading.failure = number.failure;
      return reading;
    }
  }
  reading.readable = true;
  reading.day = dayNumber(text);
  return reading;
}

// The month, day and year a date text shows: one or two digits, a separator,
// one or two digits, a separator, two or four digits, blanks removed.
struct ShownDate {
  bool isDate = false;
  bool padded = false;  // MM?DD?YY or MM?DD?YYYY
  int month = 0;
  int day = 0;
  int year = 0;      // as written
  int readYear = 0;  // as the run takes it: the 1900s
};

ShownDate shownDateOf(const std::string& text) {
  std::string compact;
  for (char c : text) {
    if (c != ' ') compact.push_back(c);
  }
  ShownDate shown;
  int fields[3] = {0, 0, 0};
  std::size_t widths[3] = {0, 0, 0};
  std::size_t i = 0;
  for (int f = 0; f < 3; ++f) {
    std::size_t start = i;
    while (i < compact.size() && compact[i] >= '0' && compact[i] <= '9') {
      fields[f] = fields[f] * 10 + (compact[i] - '0');
      ++i;
      if (i - start > 4) return shown;
    }
    widths[f] = i - start;
    if (f < 2) {
      if (i >= compact.size()) return shown;
      ++i;  // the separator
    }
  }
  if (i != compact.size()) return shown;
  if (widths[0] < 1 || widths[0] > 2 || widths[1] < 1 || widths[1] > 2 || (widths[2] != 2 && widths[2] != 4)) {
    return shown;
  }
  if (widths[2] == 4 && (fields[2] < 1900 || fields[2] > 2099)) return shown;
  shown.isDate = true;
  // The fixed places are read from the text with only its outer blanks gone.
  shown.padded = widths[0] == 2 && widths[1] == 2 && compact == trimmedBlanks(text);
  shown.month = fields[0];
  shown.day = fields[1];
  shown.year = fields[2];
  shown.readYear = 1900 + fields[2] % 100;
  return shown;
}

// The day number of a date written out in full (month and day in range).
DayNumber dayNumberOf(int month, int day, int year) {
  char text[48];
  std::snprintf(text, sizeof text, "%02d/%02d/%02d", month, day, year % 100);
  return dayNumber(text);
}

// What is odd about an expiry date, given the run's reading of it: "" when
// nothing is; `note` set when it reads as meant.
std::string dateProblem(const std::string& text, const DateReading& reading, DayNumber today, bool& note) {
  note = false;
  if (!reading.readable) {
    return "the date " + quoted(text) + " stops the run with " + stopText(reading.failure);
  }
  // The texts are made only for a finding.
  auto runReads = [&] { return dateText(civilOf(reading.day)); };
  ShownDate shown = shownDateOf(text);
  if (trimmedBlanks(text).find(' ') != std::string::npos) {
    return "the date " + quoted(text) + " holds a blank: it is read as " + runReads();
  }
  if (!shown.isDate) {
    return "the date " + quoted(text) + " is not written as MM/DD/YY: it is read as " + runReads();
  }
  if (shown.month < 1 || shown.month > 12 || shown.day < 1 || shown.day > daysInMonth(shown.month, shown.readYear)) {
    return "the date " + quoted(text) + " names no real day (the year is " + std::to_string(shown.readYear) +
           "): it is read as " + runReads();
  }
  DayNumber meant = dayNumberOf(shown.month, shown.day, shown.year);
  if (!shown.padded) {
    char padded[48];
    std::snprintf(padded, sizeof padded, "%02d/%02d/%02d", shown.month, shown.day, shown.year % 100);
    if (reading.day != meant) {
      return "the date " + quoted(text) + " is read as " + runReads() + ", not as the day it shows: write it as " +
             padded;
    }
    note = true;
    return "the date " + quoted(text) + " is read as the day it shows (" + runReads() +
           "), but a DOS program reading this file would not: write it as " + padded;
  }
  // 12/31/99 is the usual mark of a subscription that never runs out.
  bool neverRunsOut = shown.month == 12 && shown.day == 31 && shown.year % 100 == 99;
  if (!neverRunsOut && reading.day < today - kFarDays) {
    return "the date " + quoted(text) + " is read as " + runReads() + ", more than ten years before today";
  }
  if (!neverRunsOut && reading.day > today + kFarDays) {
    return "the date " + quoted(text) + " is read as " + runReads() + ", more than ten years after today";
  }
  return {};
}

// --- The nights.

// One change of a user's night; told (moveText) only for a finding.
struct Move {
  std::int16_t to = 0;
  double level = 0;  // as the subscription's text reads
  bool expired = false;
  const Subscription* subscription = nullptr;
};

std::string moveText(const Move& move) {
  return "line " + std::to_string(move.subscription->line) + " sets " + numberText(move.level) +
         (move.expired ? " (expired)" : " (paid)");
}

// What the subscriptions naming a user (each of them usable) do to `level`
// in one night, as the evaluation applies them, in file order.
std::vector<Move> subscriptionNight(const std::vector<const Subscription*>& named, DayNumber today,
                                    std::int16_t level) {
  std::vector<Move> moves;
  for (const Subscription* s : named) {
    SubscriptionStep step = subscriptionStep(s->terms, level, today);
    if (!step.changes) continue;
    level = services::roundToInt16(step.level);
    moves.push_back({level, step.level, step.expired, s});
  }
  return moves;
}

// The findings on the record `s` names; false when it names none, so that
// nothing more is said of it. A subscription that never applies is taken
// from its user.
template <typename Warn>
bool checkNamedUser(Subscription& s, const UserFacts& users, Warn&& warn) {
  Number user = numberOf(s.entry.userNumberText);
  std::string userText = trimmedBlanks(s.entry.userNumberText);
  if (!user.readable) {
    warn("the user number " + quoted(userText) + " stops the run with " + stopText(user.failure) +
         " at the first record");
    return false;
  }
  if (s.user == 0) {
    warn("the user number " + quoted(userText) + " names no record (users are numbered from 1, as whole numbers)");
    return false;
  }
  if (s.user > users.count && users.partial) {
    s.user = 0;  // a record not seen: nothing is said of it
    return false;
  }
  if (s.user > users.count) {
    warn("user " + std::to_string(s.user) + " is not in the user file, which holds " +
         plural(users.count, "record", "records"));
    s.user = 0;
    return true;
  }
  const UserRecord& record = users.named.at(s.user);
  if (record.skipFlag1() != 0 || record.skipFlag2() != 0) {
    warn("user " + std::to_string(s.user) + " (" + userName(record) + ") has a skip flag set, so this " +
         "subscription never applies");
    s.user = 0;
  }
  return true;
}

// A user whose subscriptions change the level and change it back: every
// night brings the same report lines and notices, and the level stays. The
// first night settles the level; the second is the one that repeats. Ratio
// rules that move such a user away from the level a subscription puts back
// are the next finding.
void checkSubscriptionsUndo(std::int32_t user, const std::vector<const Subscription*>& list, const UserRecord& record,
                            DayNumber today, Findings& findings) {
  std::vector<Move> first = subscriptionNight(list, today, record.userLevel());
  std::int16_t settled = first.empty() ? record.userLevel() : first.back().to;
  std::vector<Move> again = subscriptionNight(list, today, settled);
  if (again.size() < 2 || again.back().to != settled) return;
  std::string moves;
  const Subscription* at = again.front().subscription;
  for (const Move& move : again) moves += std::string(moves.empty() ? "" : ", then ") + moveText(move);
  findings.atLine(kSubscriptionsFile, at->line, at->lineText,
                  "user " + std::to_string(user) + " (" + userName(record) +
                      ") is changed and changed back every night: " + moves + ": " + std::to_string(again.size()) +
                      " report lines and notices each night for no lasting change");
}

// A user whom the ratio rules move and the subscriptions move back (or the
// other way round) every night: the whole night, rules then subscriptions,
// as the evaluation makes it, settles on the first night and repeats from
// the second on with the same lines and notices.
void checkRulesAndSubscriptionsUndo(std::int32_t user, const std::vector<const Subscription*>& list, const Rules& rules,
                                    const UserRecord& record, DayNumber today, Findings& findings) {
  // A zero divisor stops the run at this record: a finding of its own.
  if (ratioTerm(record.denominatorCount()) == 0) return;
  std::int32_t ratio = userRatio(record.numeratorCount(), record.denominatorCount());
  auto night = [&](std::int16_t level, std::vector<RuleStep>& steps, std::vector<Move>& moves) {
    steps = nightOf(rules, level, ratio);
    if (!steps.empty()) level = steps.back().to;
    moves = subscriptionNight(list, today, level);
    return moves.empty() ? level : moves.back().to;
  };
  std::vector<RuleStep> steps;
  std::vector<Move> moves;
  std::int16_t settled = night(record.userLevel(), steps, moves);
  std::int16_t next = night(settled, steps, moves);
  if (steps.empty() || moves.empty() || next != settled) return;
  std::string told;
  for (const RuleStep& step : steps) {
    told += std::string(told.empty() ? "" : ", then ") + "the rule on line " + std::to_string(rules.lines[step.rule]) +
            (step.raise ? " raises " : " lowers ") + std::to_string(step.from) + " to " + std::to_string(step.to);
  }
  for (const Move& move : moves) told += ", then " + moveText(move);
  const Subscription* at = moves.front().subscription;
  findings.atLine(kSubscriptionsFile, at->line, at->lineText,
                  "user " + std::to_string(user) + " (" + userName(record) +
                      ") is moved back and forth every night by the ratio rules and the subscriptions: " + told + ": " +
                      std::to_string(steps.size() + moves.size()) +
                      " report lines and notices each night for no lasting change");
}

}  // namespace

std::vector<Subscription> subscriptionsOf(const Table& table) {
  std::vector<Subscription> subscriptions;
  for (const auto& entry : table.read.entries) {
    if (entry.size() < 4) continue;
    Subscription s;
    s.line = entry.front().at.line;
    s.lineText = table.raw.line(s.line);
    s.entry = {entry[0].text, entry[1].text, entry[2].text, entry[3].text};
    Number user = numberOf(s.entry.userNumberText);
    if (user.readable) s.user = namedRecord(user.value);
    subscriptions.push_back(s);
  }
  return subscriptions;
}

WantedUsers namedUsers(const std::vector<Subscription>& subscriptions) {
  WantedUsers named;
  for (const Subscription& s : subscriptions) {
    if (s.user > 0) named.numbers.push_back(s.user);
  }
  std::sort(named.numbers.begin(), named.numbers.end());
  named.numbers.erase(std::unique(named.numbers.begin(), named.numbers.end()), named.numbers.end());
  return named;
}

void checkEachSubscription(std::vector<Subscription>& subscriptions, const UserFacts& users, DayNumber today,
                           Findings& findings) {
  for (Subscription& s : subscriptions) {
    auto warn = [&](const std::string& what, bool note = false) {
      findings.atLine(kSubscriptionsFile, s.line, s.lineText, what, note);
    };
    if (!checkNamedUser(s, users, warn)) continue;
    bool note = false;
    DateReading expiry = readDate(s.entry.expiryDateText);
    std::string date = dateProblem(s.entry.expiryDateText, expiry, today, note);
    if (!date.empty()) warn(date, note);
    std::string paidProblem = levelProblem("the paid level", s.entry.paidLevelText, true, " once it applies");
    std::string expiredProblem = levelProblem("the expired level", s.entry.expiredLevelText, true, " once it applies");
    if (!paidProblem.empty()) warn(paidProblem);
    if (!expiredProblem.empty()) warn(expiredProblem);
    Number paid = numberOf(s.entry.paidLevelText);
    Number expired = numberOf(s.entry.expiredLevelText);
    s.usable = expiry.readable && paid.readable && expired.readable && fits16(std::nearbyint(paid.value)) &&
               fits16(std::nearbyint(expired.value));
    s.terms = {expiry.day, paid.value, expired.value};
    // Lines long run out pile up: each is named, for the sysop to retire.
    if (s.usable && date.empty() && expiry.day < today - kRetireDays) {
      warn("the subscription ran out on " + dateText(civilOf(expiry.day)) + ", more than " +
               std::to_string(static_cast<int>(kRetireDays)) + " days ago: retire the line",
           /*note=*/true);
    }
  }
}

void checkNights(const std::vector<Subscription>& subscriptions, const Rules& rules, const UserFacts& users,
                 DayNumber today, Findings& findings) {
  std::map<std::int32_t, std::vector<const Subscription*>> byUser;
  for (const Subscription& s : subscriptions) {
    if (s.user != 0) byUser[s.user].push_back(&s);
  }
  // A user with a subscription that does not read is met by a stop first.
  for (auto it = byUser.begin(); it != byUser.end();) {
    bool usable = std::all_of(it->second.begin(), it->second.end(), [](const Subscription* s) { return s->usable; });
    it = usable ? std::next(it) : byUser.erase(it);
  }
  for (const auto& [user, list] : byUser) checkSubscriptionsUndo(user, list, users.named.at(user), today, findings);
  if (!rules.allRead) return;
  for (const auto& [user, list] : byUser) {
    checkRulesAndSubscriptionsUndo(user, list, rules, users.named.at(user), today, findings);
  }
}

}  // namespace maintenance::config_check
