// config_check.cpp: reading the three files as the run does and saying, for
// each thing that reads otherwise than it looks, what the run will make of it.
#include "maintenance/config_check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <new>
#include <set>

#include "maintenance/rules.h"
#include "maintenance/run_texts.h"
#include "maintenance/user_file.h"
#include "maintenance/user_record.h"
#include "services/fatal.h"
#include "services/file_service.h"
#include "services/item_reader.h"
#include "services/numeric_rules.h"
#include "services/numeric_text.h"
#include "services/report_printer.h"

namespace maintenance {
namespace {

constexpr int kChannel = 1;
constexpr std::size_t kShownLineLimit = 100;
// Ten years: an expiry further away than this was most likely mistyped.
constexpr double kFarDays = 3653;
// Rule chains are traced for every start level and every class of ratios,
// which costs the cube of the rule count; beyond this many rules (twice what
// boards have ever used) they are not traced.
constexpr std::size_t kChainRuleLimit = 100;

const char* const kLevelsFile = "levels.cfg";
const char* const kSubscriptionsFile = "subscrip.cfg";

// A text as it can be shown on any terminal: printable ASCII as it is,
// quotes and backslashes escaped, every other byte as \xNN.
std::string shownText(const std::string& bytes) {
  std::string out;
  std::size_t taken = 0;
  for (unsigned char c : bytes) {
    if (taken++ == kShownLineLimit) {
      out += "...";
      break;
    }
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string quoted(const std::string& bytes) { return "\"" + shownText(bytes) + "\""; }

std::string numberText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

std::string plural(std::int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// --- The file as bytes, split into lines as an editor shows them.

struct RawFile {
  std::vector<std::string> lines;  // without their line ends; up to the end mark
  bool byteOrderMark = false;
  std::int64_t firstLoneLfLine = 0;   // the first line ended by an LF alone
  std::int64_t textAfterMarkLine = 0;  // the line of a 1Ah that text follows
  std::string textAfterMark;           // that text, up to its line end
  bool endsWithLineEnd = true;

  const std::string& line(std::int64_t number) const {
    static const std::string none;
    return number >= 1 && number <= static_cast<std::int64_t>(lines.size()) ? lines[number - 1] : none;
  }
};

RawFile readRaw(services::FileService& files, const std::string& name) {
  std::string bytes;
  files.openForItems(name, kChannel);
  unsigned char block[services::kItemBlockLength];
  for (;;) {
    std::size_t got = files.readBlock(kChannel, block, sizeof block);
    if (got == 0) break;
    bytes.append(reinterpret_cast<const char*>(block), got);
  }
  files.close(kChannel);

  RawFile raw;
  raw.byteOrderMark = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
  std::size_t mark = bytes.find(static_cast<char>(services::kEndOfFileMark));
  if (mark != std::string::npos) {
    if (bytes.find_first_not_of(std::string("\x1A\r\n \t", 5), mark) != std::string::npos) {
      raw.textAfterMarkLine = 1;  // set to the right line below
      raw.textAfterMark = bytes.substr(mark, bytes.find_first_of("\r\n", mark) - mark);
    }
    bytes.resize(mark);
  }
  std::string current;
  bool open = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '\r' || c == '\n') {
      if (c == '\n' && raw.firstLoneLfLine == 0) {
        raw.firstLoneLfLine = static_cast<std::int64_t>(raw.lines.size()) + 1;
      }
      raw.lines.push_back(current);
      current.clear();
      open = false;
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      continue;
    }
    current.push_back(c);
    open = true;
  }
  if (open) raw.lines.push_back(current);
  raw.endsWithLineEnd = !open;
  if (raw.textAfterMarkLine != 0) raw.textAfterMarkLine = static_cast<std::int64_t>(raw.lines.size()) + (open ? 0 : 1);
  return raw;
}

std::string trimmedBlanks(const std::string& text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool isBlankText(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

bool holdsDigit(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// --- The items as the run reads them.

struct ReadItem {
  std::string text;
  services::ItemPosition at;
};

struct ReadFile {
  std::vector<std::vector<ReadItem>> entries;
  // The last entry is cut short by the end of the data: the run stops with
  // "Input past end of file" at its next item.
  bool cutShort = false;
};

ReadFile readEntries(services::FileService& files, const std::string& name, std::size_t itemsPerEntry,
                     bool numeric) {
  ReadFile read;
  services::ItemReader reader(files, name, kChannel);
  while (!reader.atEnd()) {
    std::vector<ReadItem> entry;
    for (std::size_t k = 0; k < itemsPerEntry; ++k) {
      if (reader.onlyBlanksLeft()) {
        read.cutShort = true;
        break;
      }
      std::string text = numeric ? reader.readNumericItemText() : reader.readTextItem();
      entry.push_back({text, reader.position()});
    }
    read.entries.push_back(std::move(entry));
    if (read.cutShort) break;
  }
  reader.close();
  return read;
}

// --- Collecting the findings.

// The findings, each with the place it is about, so that they come out in
// the order of the files and their lines.
class Findings {
 public:
  void atLine(const std::string& file, std::int64_t line, const std::string& lineText, const std::string& what,
              bool note = false) {
    add(file, line,
        file + " line " + std::to_string(line) + ": " + quoted(lineText) + ": " + (note ? "note: " : "") + what,
        note);
  }
  void atFile(const std::string& file, const std::string& what) { add(file, 0, file + ": " + what, false); }
  void atRecord(const std::string& file, std::int64_t record, const std::string& name, const std::string& what) {
    add(file, record, file + " record " + std::to_string(record) + ": " + quoted(name) + ": " + what, false);
  }

  std::vector<ConfigFinding> inOrder() {
    std::stable_sort(placed_.begin(), placed_.end(), [](const Placed& a, const Placed& b) {
      return a.file != b.file ? a.file < b.file : a.line < b.line;
    });
    std::vector<ConfigFinding> out;
    for (const Placed& placed : placed_) out.push_back(placed.finding);
    return out;
  }

 private:
  struct Placed {
    int file;
    std::int64_t line;
    ConfigFinding finding;
  };
  void add(const std::string& file, std::int64_t line, const std::string& text, bool note) {
    int order = file == kLevelsFile ? 0 : file == kSubscriptionsFile ? 1 : 2;
    placed_.push_back({order, line, {text, note}});
  }
  std::vector<Placed> placed_;
};

// What the layout of a file's lines says: lines holding a number of items
// that makes no whole entries (unless every line holds one item), and what
// follows the last whole entry.
void checkLayout(const ReadFile& read, const RawFile& raw, const std::string& file, std::size_t itemsPerEntry,
                 const char* entryWord, bool numeric, Findings& findings) {
  std::map<std::int64_t, std::vector<const ReadItem*>> byLine;
  for (const auto& entry : read.entries) {
    for (const ReadItem& item : entry) byLine[item.at.line].push_back(&item);
  }
  bool onePerLine = !byLine.empty() && std::all_of(byLine.begin(), byLine.end(), [](const auto& line) {
    return line.second.size() == 1;
  });

  if (!onePerLine) {
    for (const auto& [line, items] : byLine) {
      if (items.size() % itemsPerEntry == 0) continue;
      std::string what = "reads as " + plural(static_cast<std::int64_t>(items.size()), "item", "items") + ", but a " +
                         entryWord + " has " + std::to_string(itemsPerEntry);
      const std::string& text = raw.line(line);
      if (items.size() == 1 && items[0]->text.empty() && isBlankText(text)) {
        what += ": an empty line reads as one empty item";
      } else if (items.size() < itemsPerEntry) {
        // A text item holding a blank: two fields without their comma.
        for (const ReadItem* item : items) {
          if (!numeric && item->text.find(' ') != std::string::npos) {
            what += " (a comma missing in " + quoted(item->text) + "?)";
            break;
          }
        }
      }
      what += ", so the items after it are taken into the wrong " + std::string(entryWord) + "s";
      findings.atLine(file, line, text, what);
    }
  }

  if (read.cutShort) {
    const std::vector<ReadItem>& last = read.entries.back();
    const std::string stops = std::string(", and the run stops with \"Input past end of file\"");
    if (last.empty()) {
      std::int64_t line = static_cast<std::int64_t>(raw.lines.size());
      findings.atLine(file, line, raw.line(line), "only blanks follow the last line end" + stops);
    } else {
      bool blankLines = std::all_of(last.begin(), last.end(), [&](const ReadItem& item) {
        return item.text.empty() && isBlankText(raw.line(item.at.line));
      });
      std::int64_t line = last.front().at.line;
      if (blankLines) {
        findings.atLine(file, line, raw.line(line),
                        (last.size() == 1 ? std::string("an empty line follows")
                                          : std::to_string(last.size()) + " empty lines follow") +
                            " the last " + entryWord + ": it is read as the start of one more" + stops);
      } else {
        findings.atLine(file, line, raw.line(line),
                        std::string("the last ") + entryWord + " is cut short: it has " +
                            std::to_string(last.size()) + " of its " + std::to_string(itemsPerEntry) +
                            " items" + stops);
      }
    }
  }

  if (raw.textAfterMarkLine != 0) {
    findings.atLine(file, raw.textAfterMarkLine, raw.line(raw.textAfterMarkLine) + raw.textAfterMark,
                    "the text after the end-of-file mark (1Ah) is never read");
  }
}

// The notes on what reads as meant here but may surprise the file's author.
void noteHostText(const RawFile& raw, const std::string& file, Findings& findings) {
  if (raw.byteOrderMark) {
    findings.atLine(file, 1, raw.line(1),
                    "the file begins with a byte-order mark (EF BB BF); it is passed over, but a DOS program "
                    "reading this file would take it as text: save it without one",
                    true);
  }
  if (raw.firstLoneLfLine != 0) {
    findings.atLine(file, raw.firstLoneLfLine, raw.line(raw.firstLoneLfLine),
                    "lines end in LF alone; they are read as line ends, but a DOS program reading this file "
                    "would run them together: save it with CR LF line ends",
                    true);
  }
}

// --- Numbers.

struct Number {
  bool readable = false;        // false: the conversion stops the run
  services::ErrorNumber failure = services::ErrorNumber::overflow;
  double value = 0;
};

Number numberOf(const std::string& text) {
  Number number;
  number.readable = services::readsAsNumber(text, number.value, number.failure);
  return number;
}

std::string stopText(services::ErrorNumber failure) {
  return std::string("\"") + services::errorText(static_cast<unsigned>(failure)) + "\"";
}

bool fits16(double rounded) { return rounded >= -32768 && rounded <= 32767; }

// What is odd about a level (or a limit) text: "" when nothing is.
// `when` says when the run converts it ("" while reading the file).
std::string levelProblem(const std::string& label, const std::string& text, bool isLevel, const std::string& when) {
  std::string trimmed = trimmedBlanks(text);
  Number number = numberOf(text);
  if (!number.readable) return label + " " + quoted(trimmed) + " stops the run with " + stopText(number.failure) + when;
  double rounded = std::nearbyint(number.value);
  if (!fits16(rounded)) {
    return label + " " + quoted(trimmed) + " is outside -32768..32767: the run stops with \"Overflow\"" + when;
  }
  if (isBlankText(text)) return label + " is empty: it reads as 0";
  if (!holdsDigit(text)) return label + " " + quoted(trimmed) + " holds no number: it reads as 0";
  if (isLevel && rounded < 0) return label + " " + numberText(number.value) + " is below 0, outside 0..32767";
  if (rounded != number.value) {
    return label + " " + numberText(number.value) + " is not a whole number: it is taken as " + numberText(rounded);
  }
  return {};
}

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
  int year = 0;       // as written
  int readYear = 0;   // as the run takes it: the 1900s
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

// What is odd about an expiry date: "" when nothing is; `note` set when it
// reads as meant.
std::string dateProblem(const std::string& text, DayNumber today, bool& note) {
  note = false;
  DateReading reading = readDate(text);
  if (!reading.readable) {
    return "the date " + quoted(text) + " stops the run with " + stopText(reading.failure);
  }
  std::string runReads = dateText(civilOf(reading.day));
  ShownDate shown = shownDateOf(text);
  if (trimmedBlanks(text).find(' ') != std::string::npos) {
    return "the date " + quoted(text) + " holds a blank: it is read as " + runReads;
  }
  if (!shown.isDate) {
    return "the date " + quoted(text) + " is not written as MM/DD/YY: it is read as " + runReads;
  }
  if (shown.month < 1 || shown.month > 12 || shown.day < 1 || shown.day > daysInMonth(shown.month, shown.readYear)) {
    return "the date " + quoted(text) + " names no real day (the year is " + std::to_string(shown.readYear) +
           "): it is read as " + runReads;
  }
  DayNumber meant = dayNumberOf(shown.month, shown.day, shown.year);
  if (!shown.padded) {
    char padded[48];
    std::snprintf(padded, sizeof padded, "%02d/%02d/%02d", shown.month, shown.day, shown.year % 100);
    if (reading.day != meant) {
      return "the date " + quoted(text) + " is read as " + runReads + ", not as the day it shows: write it as " +
             padded;
    }
    note = true;
    return "the date " + quoted(text) + " is read as the day it shows (" + runReads +
           "), but a DOS program reading this file would not: write it as " + padded;
  }
  // 12/31/99 is the usual mark of a subscription that never runs out.
  bool neverRunsOut = shown.month == 12 && shown.day == 31 && shown.year % 100 == 99;
  if (!neverRunsOut && reading.day < today - kFarDays) {
    return "the date " + quoted(text) + " is read as " + runReads + ", more than ten years before today";
  }
  if (!neverRunsOut && reading.day > today + kFarDays) {
    return "the date " + quoted(text) + " is read as " + runReads + ", more than ten years after today";
  }
  return {};
}

// --- The rules.

// The rules that read, each with its line.
struct Rules {
  std::vector<LevelRule> rules;
  std::vector<std::int64_t> lines;
};

using Step = RuleStep;

// The changes of one night for a user at `level` with `ratio`, as the
// evaluation makes them, leaving out the steps of rules that keep the level
// (a rule between one level and itself is a finding of its own).
std::vector<Step> nightOf(const Rules& rules, std::int16_t level, std::int32_t ratio) {
  std::vector<Step> steps = ruleSteps(rules.rules, level, ratio);
  steps.erase(std::remove_if(steps.begin(), steps.end(),
                             [&](const Step& step) {
                               const LevelRule& rule = rules.rules[step.rule];
                               return rule.lowerLevel == rule.upperLevel;
                             }),
              steps.end());
  return steps;
}

bool sameSteps(const std::vector<Step>& a, const std::vector<Step>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].rule != b[i].rule || a[i].raise != b[i].raise) return false;
  }
  return true;
}

bool isSuffixOf(const std::vector<Step>& part, const std::vector<Step>& whole) {
  if (part.size() >= whole.size()) return false;
  std::vector<Step> tail(whole.end() - static_cast<std::ptrdiff_t>(part.size()), whole.end());
  return sameSteps(part, tail);
}

// The ratios of the classes first..last (inclusive) of the sorted limits.
std::string ratioRange(const std::vector<std::int64_t>& limits, std::size_t first, std::size_t last) {
  bool fromBottom = first == 0;
  bool toTop = last == limits.size();
  if (fromBottom && toTop) return "any ratio";
  if (fromBottom) return "a ratio of at most " + std::to_string(limits[last]);
  std::int64_t low = limits[first - 1] + 1;
  if (toTop) return "a ratio of " + std::to_string(low) + " or more";
  std::int64_t high = limits[last];
  if (low == high) return "a ratio of " + std::to_string(low);
  return "a ratio from " + std::to_string(low) + " to " + std::to_string(high);
}

void checkRules(const Rules& table, bool withChains, const RawFile& raw, Findings& findings) {
  const std::vector<LevelRule>& rules = table.rules;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const LevelRule& rule = rules[i];
    if (rule.lowerLevel == rule.upperLevel) {
      findings.atLine(kLevelsFile, table.lines[i], raw.line(table.lines[i]),
                      "the lower and upper level are both " + std::to_string(rule.lowerLevel) +
                          ": every night each user at that level is \"raised\" (a ratio of at most " +
                          std::to_string(rule.ratioLimit) +
                          ") or \"lowered\" (above it) to the same level, in the report and with a notice");
    }
  }

  if (!withChains || rules.size() > kChainRuleLimit) return;

  // The ratios fall into classes between the limits: within one class every
  // rule decides alike.
  std::vector<std::int64_t> limits;
  for (const LevelRule& rule : rules) limits.push_back(rule.ratioLimit);
  std::sort(limits.begin(), limits.end());
  limits.erase(std::unique(limits.begin(), limits.end()), limits.end());
  std::vector<std::int64_t> classRatio;
  for (std::int64_t limit : limits) classRatio.push_back(limit);
  classRatio.push_back(limits.empty() ? 0 : limits.back() + 1);

  std::set<std::int16_t> starts;
  for (const LevelRule& rule : rules) {
    starts.insert(rule.lowerLevel);
    starts.insert(rule.upperLevel);
  }

  struct Chain {
    std::int16_t start;
    std::vector<Step> steps;
    std::size_t firstClass;
    std::size_t lastClass;
    std::string why;
    bool ladder;  // every step asks a stricter ratio: users stop on the way
  };
  std::vector<Chain> chains;
  for (std::int16_t start : starts) {
    std::vector<std::vector<Step>> nights;
    for (std::int64_t ratio : classRatio) nights.push_back(nightOf(table, start, static_cast<std::int32_t>(ratio)));
    for (std::size_t c = 0; c < nights.size(); ++c) {
      const std::vector<Step>& steps = nights[c];
      if (steps.size() < 2) continue;
      if (c > 0 && sameSteps(nights[c - 1], steps)) continue;  // one finding per run of classes
      std::size_t lastClass = c;
      while (lastClass + 1 < nights.size() && sameSteps(nights[lastClass + 1], steps)) ++lastClass;

      std::string why;
      bool mixed = std::any_of(steps.begin(), steps.end(), [&](const Step& s) { return s.raise != steps[0].raise; });
      if (mixed) {
        why = "raised and lowered in the same night";
      } else {
        // A level on the way that no user of this start ends the night on.
        for (std::size_t k = 0; k + 1 < steps.size() && why.empty(); ++k) {
          std::vector<Step> prefix(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(k + 1));
          bool someoneStops = std::any_of(nights.begin(), nights.end(),
                                          [&](const std::vector<Step>& other) { return sameSteps(other, prefix); });
          if (!someoneStops) {
            why = std::string("no user ") + (steps[0].raise ? "raised" : "lowered") + " from " +
                  std::to_string(start) + " stays at " + std::to_string(steps[k].to);
          }
        }
      }
      // A ladder (each step asks a stricter ratio, so users stop on the
      // way) is most likely meant: it is still shown, as a note, since it
      // says how far one night can move a user.
      bool ladder = why.empty();
      if (ladder) {
        why = std::string("each step asks a ") + (steps[0].raise ? "lower" : "higher") +
              " ratio than the one before, so users stop on the way";
      }
      chains.push_back({start, steps, c, lastClass, why, ladder});
    }
  }
  for (const Chain& chain : chains) {
    bool partOfLonger = std::any_of(chains.begin(), chains.end(),
                                    [&](const Chain& other) { return isSuffixOf(chain.steps, other.steps); });
    if (partOfLonger) continue;
    std::string path;
    std::string lines;
    std::set<std::size_t> seen;
    for (const Step& step : chain.steps) {
      path += std::string(path.empty() ? "" : ", then") + (step.raise ? " up to " : " down to ") +
              std::to_string(step.to);
      if (seen.insert(step.rule).second) lines += (lines.empty() ? "" : ", ") + std::to_string(table.lines[step.rule]);
    }
    std::int64_t firstLine = table.lines[chain.steps.front().rule];
    findings.atLine(kLevelsFile, firstLine, raw.line(firstLine),
                    "rules chain: a user at " + std::to_string(chain.start) + " with " +
                        ratioRange(limits, chain.firstClass, chain.lastClass) + " moves" + path +
                        " in one night (lines " + lines + "): " + chain.why,
                    chain.ladder);
  }
}

// --- The user file.

struct UserFacts {
  bool exists = false;
  std::int32_t count = 0;
  std::int64_t partialBytes = 0;
  // Only the records that subscriptions name.
  std::map<std::int32_t, UserRecord> named;
  std::vector<std::pair<std::int32_t, std::string>> controlNames;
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

const char* controlName(unsigned char c) {
  switch (c) {
    case 0x07: return "BEL";
    case 0x08: return "BS";
    case 0x09: return "TAB";
    case 0x0A: return "LF";
    case 0x0B: return "VT";
    case 0x0C: return "FF";
    case 0x0D: return "CR";
    case 0x0E: return "SO";
    case 0x0F: return "SI";
    case 0x1B: return "ESC";
    case 0x7F: return "DEL";
    default: return nullptr;
  }
}

UserFacts readUsers(services::FileService& files, const std::string& userFilePath,
                    const std::set<std::int32_t>& wanted) {
  UserFacts facts;
  facts.exists = files.openRecordsForReading(userFilePath, kUserFileChannel, kRecordLength);
  if (!facts.exists) return facts;
  std::int64_t length = files.lengthInBytes(kUserFileChannel);
  facts.count = recordCount(files);
  facts.partialBytes = length % kRecordLength;
  UserRecord record;
  for (std::int64_t number = 1; number <= facts.count; ++number) {
    readUser(files, static_cast<std::int32_t>(number), record);
    std::string name(record.shownName());
    if (!name.empty()) name.pop_back();  // its NUL
    std::string codes;
    std::set<unsigned char> listed;
    for (unsigned char c : name) {
      if ((c >= 0x20 && c != 0x7F) || !listed.insert(c).second) continue;
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02Xh", c);
      const char* known = controlName(c);
      codes += (codes.empty() ? "" : ", ") + (known ? std::string(known) + " (" + hex + ")" : std::string(hex));
    }
    if (!codes.empty()) facts.controlNames.emplace_back(static_cast<std::int32_t>(number), name + '\0' + codes);
    bool skipped = record.skipFlag1() != 0 || record.skipFlag2() != 0;
    if (!skipped && ratioTerm(record.denominatorCount()) == 0) {
      facts.zeroDivisors.push_back({static_cast<std::int32_t>(number), name, record.denominatorCount(),
                                    ratioTerm(record.numeratorCount()) == 0});
    }
    if (wanted.count(static_cast<std::int32_t>(number)) != 0) facts.named[static_cast<std::int32_t>(number)] = record;
  }
  closeUserFile(files);
  return facts;
}

std::string userName(const UserRecord& record) {
  std::string name(record.shownName());
  if (!name.empty()) name.pop_back();
  return quoted(name);
}

// --- The subscriptions.

struct Subscription {
  std::int64_t line = 0;
  std::string lineText;
  std::int32_t user = 0;  // 0: names no record
  bool usable = false;    // its date and both levels read without a stop
  SubscriptionEntry entry;
};

// One change of a user's night, told for a finding.
struct Move {
  std::int16_t to = 0;
  std::string what;
  const Subscription* subscription = nullptr;
};

// What the subscriptions naming a user do to `level` in one night, as the
// evaluation applies them, in file order.
std::vector<Move> subscriptionNight(const std::vector<const Subscription*>& named, DayNumber today,
                                    std::int16_t level) {
  std::vector<Move> moves;
  for (const Subscription* s : named) {
    SubscriptionStep step = subscriptionStep(s->entry, level, today);
    if (!step.changes) continue;
    level = services::roundToInt16(step.level);
    moves.push_back({level,
                     "line " + std::to_string(s->line) + " sets " + numberText(step.level) +
                         (step.expired ? " (expired)" : " (paid)"),
                     s});
  }
  return moves;
}

}  // namespace

std::vector<ConfigFinding> checkConfiguration(const std::string& baseDir, DayNumber today,
                                              services::FileService& files) {
  Findings findings;

  // levels.cfg
  RawFile levelsRaw = readRaw(files, kLevelsFile);
  ReadFile levels = readEntries(files, kLevelsFile, 3, /*numeric=*/true);
  // subscrip.cfg, read before the findings are made, as the run reads both
  // tables before anything else.
  RawFile subscriptionsRaw = readRaw(files, kSubscriptionsFile);
  ReadFile subscriptionsRead = readEntries(files, kSubscriptionsFile, 4, /*numeric=*/false);

  noteHostText(levelsRaw, kLevelsFile, findings);
  checkLayout(levels, levelsRaw, kLevelsFile, 3, "rule", true, findings);
  Rules rules;
  // The chains are worked out only when every whole rule reads; a rule cut
  // short at the end is left out.
  bool rulesRead = true;
  static const char* const kRuleLabels[] = {"the lower level", "the upper level", "the ratio limit"};
  for (const auto& entry : levels.entries) {
    if (entry.size() < 3) continue;
    std::int16_t values[3] = {0, 0, 0};
    bool readable = true;
    for (std::size_t k = 0; k < 3; ++k) {
      const ReadItem& item = entry[k];
      std::string problem = levelProblem(kRuleLabels[k], item.text, k < 2, "");
      // An empty item from an empty line is the layout's finding.
      if (item.text.empty() && isBlankText(levelsRaw.line(item.at.line))) problem.clear();
      if (!problem.empty()) findings.atLine(kLevelsFile, item.at.line, levelsRaw.line(item.at.line), problem);
      Number number = numberOf(item.text);
      if (!number.readable || !fits16(std::nearbyint(number.value))) {
        readable = false;
        continue;
      }
      values[k] = static_cast<std::int16_t>(std::nearbyint(number.value));
    }
    rulesRead = rulesRead && readable;
    if (!readable) continue;
    rules.rules.push_back({values[0], values[1], values[2]});
    rules.lines.push_back(entry.front().at.line);
  }
  checkRules(rules, rulesRead, levelsRaw, findings);

  // subscrip.cfg against the user file.
  noteHostText(subscriptionsRaw, kSubscriptionsFile, findings);
  checkLayout(subscriptionsRead, subscriptionsRaw, kSubscriptionsFile, 4, "subscription", false, findings);
  std::vector<Subscription> subscriptions;
  std::set<std::int32_t> wanted;
  for (const auto& entry : subscriptionsRead.entries) {
    if (entry.size() < 4) continue;
    Subscription s;
    s.line = entry.front().at.line;
    s.lineText = subscriptionsRaw.line(s.line);
    Number user = numberOf(entry[0].text);
    if (user.readable) s.user = namedRecord(user.value);
    if (s.user != 0) wanted.insert(s.user);
    subscriptions.push_back(s);
  }
  UserFacts users = readUsers(files, baseDir + "work\\users.dat", wanted);

  std::size_t index = 0;
  for (const auto& entry : subscriptionsRead.entries) {
    if (entry.size() < 4) continue;
    Subscription& s = subscriptions[index++];
    auto warn = [&](const std::string& what, bool note = false) {
      findings.atLine(kSubscriptionsFile, s.line, s.lineText, what, note);
    };
    Number user = numberOf(entry[0].text);
    std::string userText = trimmedBlanks(entry[0].text);
    if (!user.readable) {
      warn("the user number " + quoted(userText) + " stops the run with " + stopText(user.failure) +
           " at the first record");
      continue;
    }
    if (s.user == 0) {
      warn("the user number " + quoted(userText) + " names no record (users are numbered from 1, as whole numbers)");
      continue;
    }
    if (s.user > users.count) {
      warn("user " + std::to_string(s.user) + " is not in the user file, which holds " +
           plural(users.count, "record", "records"));
      s.user = 0;
    } else {
      const UserRecord& record = users.named[s.user];
      if (record.skipFlag1() != 0 || record.skipFlag2() != 0) {
        warn("user " + std::to_string(s.user) + " (" + userName(record) + ") has a skip flag set, so this " +
             "subscription never applies");
        s.user = 0;
      }
    }

    bool note = false;
    std::string date = dateProblem(entry[1].text, today, note);
    if (!date.empty()) warn(date, note);
    DateReading expiry = readDate(entry[1].text);
    std::string paidProblem = levelProblem("the paid level", entry[2].text, true, " once it applies");
    std::string expiredProblem = levelProblem("the expired level", entry[3].text, true, " once it applies");
    if (!paidProblem.empty()) warn(paidProblem);
    if (!expiredProblem.empty()) warn(expiredProblem);
    Number paid = numberOf(entry[2].text);
    Number expired = numberOf(entry[3].text);
    s.usable = expiry.readable && paid.readable && expired.readable && fits16(std::nearbyint(paid.value)) &&
               fits16(std::nearbyint(expired.value));
    s.entry = {entry[0].text, entry[1].text, entry[2].text, entry[3].text};
  }

  // A user whose subscriptions change the level and change it back: every
  // night brings the same report lines and notices, and the level stays. The
  // first night settles the level; the second is the one that repeats.
  // Ratio rules that move such a user away from the level a subscription
  // puts back are the next finding.
  std::map<std::int32_t, std::vector<const Subscription*>> byUser;
  for (const Subscription& s : subscriptions) {
    if (s.user != 0) byUser[s.user].push_back(&s);
  }
  for (const auto& [user, list] : byUser) {
    if (!std::all_of(list.begin(), list.end(), [](const Subscription* s) { return s->usable; })) continue;
    const UserRecord& record = users.named[user];
    std::vector<Move> first = subscriptionNight(list, today, record.userLevel());
    std::int16_t settled = first.empty() ? record.userLevel() : first.back().to;
    std::vector<Move> again = subscriptionNight(list, today, settled);
    if (again.size() < 2 || again.back().to != settled) continue;
    std::string moves;
    const Subscription* at = again.front().subscription;
    for (const Move& move : again) moves += std::string(moves.empty() ? "" : ", then ") + move.what;
    findings.atLine(kSubscriptionsFile, at->line, at->lineText,
                    "user " + std::to_string(user) + " (" + userName(record) +
                        ") is changed and changed back every night: " + moves + ": " +
                        std::to_string(again.size()) + " report lines and notices each night for no lasting change");
  }

  // A user whom the ratio rules move and the subscriptions move back (or
  // the other way round) every night: the whole night, rules then
  // subscriptions, as the evaluation makes it, settles on the first night
  // and repeats from the second on with the same lines and notices.
  if (rulesRead) {
    for (const auto& entry : byUser) {
      const auto& user = entry.first;
      const auto& list = entry.second;  // named, not bound: a lambda below takes it
      if (!std::all_of(list.begin(), list.end(), [](const Subscription* s) { return s->usable; })) continue;
      const UserRecord& record = users.named[user];
      // A zero divisor stops the run at this record: a finding of its own.
      if (ratioTerm(record.denominatorCount()) == 0) continue;
      std::int32_t ratio = userRatio(record.numeratorCount(), record.denominatorCount());
      auto night = [&](std::int16_t level, std::vector<Step>& steps, std::vector<Move>& moves) {
        steps = nightOf(rules, level, ratio);
        if (!steps.empty()) level = steps.back().to;
        moves = subscriptionNight(list, today, level);
        return moves.empty() ? level : moves.back().to;
      };
      std::vector<Step> steps;
      std::vector<Move> moves;
      std::int16_t settled = night(record.userLevel(), steps, moves);
      std::int16_t next = night(settled, steps, moves);
      if (steps.empty() || moves.empty() || next != settled) continue;
      std::string told;
      for (const Step& step : steps) {
        told += std::string(told.empty() ? "" : ", then ") + "the rule on line " +
                std::to_string(rules.lines[step.rule]) + (step.raise ? " raises " : " lowers ") +
                std::to_string(step.from) + " to " + std::to_string(step.to);
      }
      for (const Move& move : moves) told += ", then " + move.what;
      const Subscription* at = moves.front().subscription;
      findings.atLine(kSubscriptionsFile, at->line, at->lineText,
                      "user " + std::to_string(user) + " (" + userName(record) +
                          ") is moved back and forth every night by the ratio rules and the subscriptions: " + told +
                          ": " + std::to_string(steps.size() + moves.size()) +
                          " report lines and notices each night for no lasting change");
    }
  }

  // The home directory goes into every line of messages.bat as it is;
  // cmd.exe, running the file on Windows, takes these characters as its own.
  std::string shellMarks;
  for (char c : std::string("&|<>")) {
    if (baseDir.find(c) != std::string::npos) shellMarks += std::string(shellMarks.empty() ? "" : ", ") + '"' + c + '"';
  }
  if (!shellMarks.empty()) {
    findings.atFile("messages.bat", "the home directory " + quoted(baseDir) + " holds " + shellMarks +
                                        ", which cmd.exe takes as its own when it runs messages.bat (cmd /c "
                                        "messages.bat), splitting or redirecting every line; gondamir-command runs "
                                        "the lines as written");
  }

  // The user file.
  const std::string usersFile = "users.dat";
  if (!users.exists) {
    findings.atFile(usersFile, "there is no user file " + baseDir + "work\\users.dat: the run creates it empty and "
                               "changes no one (is the home directory right?)");
  }
  if (users.partialBytes != 0) {
    findings.atFile(usersFile, "the file ends in " + plural(users.partialBytes, "byte", "bytes") +
                                   " that make no whole record; the run never reads them");
  }
  for (const UserFacts::ZeroDivisor& zero : users.zeroDivisors) {
    findings.atRecord(usersFile, zero.number, zero.name,
                      "the denominator " + std::to_string(zero.counter) +
                          " makes the ratio's divisor zero: the run stops at this record with " +
                          (zero.dividendZero ? "\"Overflow\"" : "\"Division by zero\""));
  }
  for (const auto& [number, nameAndCodes] : users.controlNames) {
    std::size_t split = nameAndCodes.find('\0');
    findings.atRecord(usersFile, number, nameAndCodes.substr(0, split),
                      "the name holds control codes that a terminal acts on (" + nameAndCodes.substr(split + 1) +
                          "); shown with cat, a redirected report replays them");
  }
  return findings.inOrder();
}

int warningCount(const std::vector<ConfigFinding>& findings) {
  return static_cast<int>(
      std::count_if(findings.begin(), findings.end(), [](const ConfigFinding& f) { return !f.isNote; }));
}

void printFindings(const std::vector<ConfigFinding>& findings, services::ReportPrinter& printer) {
  for (const ConfigFinding& finding : findings) printer.printText(finding.text, services::ItemEnd::endLine);
}

int runConfigurationCheck(const std::string& tail, platform::Clock& clock, services::ReportPrinter& printer,
                          services::FileService& files) {
  try {
    std::string baseDir = baseDirFromTail(tail);
    DayNumber today = dayNumber(slashedDate(systemDateText(clock.now())));
    std::vector<ConfigFinding> findings = checkConfiguration(baseDir, today, files);
    printFindings(findings, printer);
    return warningCount(findings) > 0 ? 1 : 0;
  } catch (const std::bad_alloc&) {
    // As the run stops when memory runs out.
    services::raiseFatal(services::ErrorNumber::outOfMemory, services::StopPlace::checkOutOfMemory);
  }
}

}  // namespace maintenance
