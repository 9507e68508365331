// config_check_parts.h: what the parts of the configuration check share: the
// tables read as bytes and as items, the findings in the order of the files,
// the way a finding quotes a text or a number, and the reading of a level.
// Each part (layout, rules, subscriptions, users) has a file of its own;
// config_check.cpp puts them together. For those files only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "maintenance/config_check.h"
#include "maintenance/day_number.h"
#include "maintenance/level_rules.h"
#include "maintenance/rules.h"
#include "maintenance/subscriptions.h"
#include "maintenance/user_record.h"
#include "services/error_number.h"
#include "services/item_reader.h"

namespace maintenance::config_check {

inline constexpr const char* kLevelsFile = "levels.cfg";
inline constexpr const char* kSubscriptionsFile = "subscrip.cfg";
inline constexpr const char* kUsersFile = "users.dat";

// --- Texts as a finding shows them (config_check.cpp).

// A text as it can be shown on any terminal, in quotes: printable ASCII as it
// is, quotes and backslashes escaped, every other byte as \xNN, cut after 100
// bytes.
std::string quoted(const std::string& bytes);
// A number as short as it reads exactly ("40", "40.5").
std::string numberText(double value);
// "1 record", "3 records".
std::string plural(std::int64_t count, const char* one, const char* many);
std::string trimmedBlanks(const std::string& text);
bool isBlankText(const std::string& text);

// The findings, each with the place it is about, so that they come out in
// the order of the files (levels.cfg, subscrip.cfg, then the rest) and of
// their lines, and in the order they were found within one line.
class Findings {
 public:
  void atLine(const std::string& file, std::int64_t line, const std::string& lineText, const std::string& what,
              bool note = false);
  void atFile(const std::string& file, const std::string& what);
  void atRecord(const std::string& file, std::int64_t record, const std::string& name, const std::string& what);
  std::vector<ConfigFinding> inOrder();

 private:
  struct Placed {
    int file;
    std::int64_t line;
    ConfigFinding finding;
  };
  void add(const std::string& file, std::int64_t line, const std::string& text, bool note);
  std::vector<Placed> placed_;
};

// --- Numbers as the run converts them (config_check.cpp).

struct Number {
  bool readable = false;  // false: the conversion stops the run
  services::ErrorNumber failure = services::ErrorNumber::overflow;
  double value = 0;
};
Number numberOf(const std::string& text);
// An error's text in quotes, as a finding names the stop.
std::string stopText(services::ErrorNumber failure);
bool fits16(double rounded);
// What is odd about a level (or a limit) text: "" when nothing is. `when`
// says when the run converts it ("" while reading the file).
std::string levelProblem(const std::string& label, const std::string& text, bool isLevel, const std::string& when);

// --- The layout of a table (config_check_layout.cpp).

// The file as bytes, split into lines as an editor shows them.
struct RawFile {
  std::vector<std::string> lines;  // without their line ends; up to the end mark
  bool byteOrderMark = false;
  std::int64_t firstLoneLfLine = 0;    // the first line ended by an LF alone
  std::int64_t textAfterMarkLine = 0;  // the line of a 1Ah that text follows
  std::string textAfterMark;           // that text, up to its line end
  bool endsWithLineEnd = true;

  // Line `number` (from 1); empty past the last.
  const std::string& line(std::int64_t number) const;
};

// One item as the run reads it, with where it starts.
struct ReadItem {
  std::string text;
  services::ItemPosition at;
};

// The items of a table, entry by entry.
struct ReadFile {
  std::vector<std::vector<ReadItem>> entries;
  // The last entry is cut short by the end of the data: the run stops with
  // "Input past end of file" at its next item.
  bool cutShort = false;
};

// A table read both ways, and what its entries are.
struct Table {
  std::string file;
  std::size_t itemsPerEntry = 0;
  const char* entryWord = "";  // "rule", "subscription"
  bool numeric = false;        // read as numeric items (else as text items)
  RawFile raw;
  ReadFile read;
};

// Reads `file` from the current directory as bytes and then as its items.
// Stops as the run stops when the file cannot be opened or read.
Table readTable(services::FileService& files, const char* file, std::size_t itemsPerEntry, const char* entryWord,
                bool numeric);

// The notes on byte-order marks and LF-only line ends, then the lines that
// hold a number of items that makes no whole entries, what follows the last
// whole entry, and text after the end-of-file mark.
void checkLayout(const Table& table, Findings& findings);

// --- The rules (config_check_rules.cpp).

// The rules whose three values read, each with its line.
struct Rules {
  std::vector<LevelRule> rules;
  std::vector<std::int64_t> lines;
  bool allRead = true;  // every whole rule read: the night can be traced
};

// The findings on each rule's values, on rules whose two levels are equal,
// and on rule chains; the rules that read.
Rules checkRules(const Table& levels, Findings& findings);

// The changes of one night for a user at `level` with `ratio`, as the
// evaluation makes them, leaving out the steps of rules that keep the level
// (a rule between one level and itself is a finding of its own).
std::vector<RuleStep> nightOf(const Rules& rules, std::int16_t level, std::int32_t ratio);

// --- The user file (config_check_users.cpp).

struct UserFacts {
  bool exists = false;
  std::int32_t count = 0;
  // Only the first `count` records were seen (a night that stopped): what
  // the records after them would tell is not said.
  bool partial = false;
  std::int64_t partialBytes = 0;
  // Only the records that subscriptions name.
  std::map<std::int32_t, UserRecord> named;
  struct ControlName {
    std::int32_t number;
    std::string name;
    std::string codes;  // the control codes it holds, named: "ESC (1Bh), 07h"
  };
  std::vector<ControlName> controlNames;
  // Records the evaluation reaches whose denominator makes the ratio's
  // divisor zero, with that counter and whether the dividend is zero too.
  struct ZeroDivisor {
    std::int32_t number;
    std::string name;
    std::int32_t counter;
    bool dividendZero;
  };
  std::vector<ZeroDivisor> zeroDivisors;
};

// The record numbers whose records are kept, asked in rising order.
struct WantedUsers {
  std::vector<std::int32_t> numbers;  // sorted, each once
  std::size_t next = 0;               // the first not passed yet
  bool wants(std::int32_t number) {
    while (next < numbers.size() && numbers[next] < number) ++next;
    return next < numbers.size() && numbers[next] == number;
  }
};

// Notes what the check says of record `number` of the user file, as read,
// keeping it when `wanted` names it. Records come in rising order.
void noteUserRecord(UserFacts& facts, std::int32_t number, const UserRecord& record, WantedUsers& wanted);

// Reads the user file read-only (a missing one reads as empty), keeping the
// records that `wanted` names.
UserFacts readUsers(services::FileService& files, const std::string& userFilePath, WantedUsers wanted,
                    services::FileService::HoldLook look);

// A record's name in quotes, as a finding shows it.
std::string userName(const UserRecord& record);

// The findings on the home directory and on the user file as a whole and
// record by record.
void checkUsers(const UserFacts& users, const std::string& baseDir, Findings& findings);

// --- The subscriptions (config_check_subscriptions.cpp).

struct Subscription {
  std::int64_t line = 0;
  std::string lineText;
  std::int32_t user = 0;  // 0: names no record (or, once checked, none it applies to)
  SubscriptionEntry entry;
  bool usable = false;      // its date and both levels read without a stop
  SubscriptionTerms terms;  // when usable: them converted
};

// The whole subscriptions of the table, with the record each names.
std::vector<Subscription> subscriptionsOf(const Table& subscriptions);

// The records the subscriptions name.
WantedUsers namedUsers(const std::vector<Subscription>& subscriptions);

// The findings on each subscription against the user file and `today`; sets
// whether each is usable, and takes back the user of one that never applies.
void checkEachSubscription(std::vector<Subscription>& subscriptions, const UserFacts& users, DayNumber today,
                           Findings& findings);

// The findings on users whose night, subscriptions alone or the rules and
// the subscriptions together, changes them and changes them back every night.
void checkNights(const std::vector<Subscription>& subscriptions, const Rules& rules, const UserFacts& users,
                 DayNumber today, Findings& findings);

}  // namespace maintenance::config_check
