// config_check.cpp: reading the three files as the run does and saying, for
// each thing that reads otherwise than it looks, what the run will make of it:
// the parts put together, and what they share.
#include "maintenance/config_check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>

#include "maintenance/config_check_parts.h"
#include "maintenance/run_texts.h"
#include "services/fatal.h"
#include "services/numeric_text.h"
#include "services/report_printer.h"

namespace maintenance {
namespace config_check {
namespace {

// Counts bytes of the source text, not characters shown: 100 control bytes come out as 400
// characters, since each becomes \xNN.
constexpr std::size_t kShownLineLimit = 100;

// A text as it can be shown on any terminal: printable ASCII as it is,
// quotes and backslashes escaped, every other byte as \xNN.
std::string shownText(const std::string& bytes) {
  std::string out;
  std::size_t taken = 0;
  for (unsigned char c : bytes) {
    // Compared before it is counted, so a text of exactly 100 bytes is shown whole and only a
    // 101st byte brings the dots.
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

// Lets levelProblem tell a written 0 from a text such as "abc", which also converts to 0.
bool holdsDigit(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string quoted(const std::string& bytes) { return "\"" + shownText(bytes) + "\""; }

std::string numberText(double value) {
  char text[64];
  // Fifteen significant digits hide binary rounding and leave no trailing zeros: 20 shows as "20",
  // 19.5 as "19.5".
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

std::string plural(std::int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string trimmedBlanks(const std::string& text) {
  std::size_t first = text.find_first_not_of(' ');
  // Without this return an all-blank text would call substr at npos, which throws. Only spaces are
  // trimmed here, while isBlankText counts tabs as blank too.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool isBlankText(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

void Findings::atLine(const std::string& file, std::int64_t line, const std::string& lineText, const std::string& what,
                      bool note) {
  // The line number goes in twice, once in the text and once as the sort key for inOrder; the flag
  // both words the finding as a note and keeps it out of warningCount.
  add(file, line,
      file + " line " + std::to_string(line) + ": " + quoted(lineText) + ": " + (note ? "note: " : "") + what, note);
}

void Findings::atFile(const std::string& file, const std::string& what) { add(file, 0, file + ": " + what, false); }

void Findings::atRecord(const std::string& file, std::int64_t record, const std::string& name,
                        const std::string& what) {
  add(file, record, file + " record " + std::to_string(record) + ": " + quoted(name) + ": " + what, false);
}

std::vector<ConfigFinding> Findings::inOrder() {
  // The sort must be stable: findings on the same line keep the order in which the checks added
  // them, layout before content.
  std::stable_sort(placed_.begin(), placed_.end(), [](const Placed& a, const Placed& b) {
    return a.file != b.file ? a.file < b.file : a.line < b.line;
  });
  std::vector<ConfigFinding> out;
  for (const Placed& placed : placed_) out.push_back(placed.finding);
  return out;
}

void Findings::add(const std::string& file, std::int64_t line, const std::string& text, bool note) {
  // Any name other than the two tables ranks last, which puts the user file's findings at the end.
  int order = file == kLevelsFile ? 0 : file == kSubscriptionsFile ? 1 : 2;
  placed_.push_back({order, line, {text, note}});
}

Number numberOf(const std::string& text) {
  Number number;
  number.readable = services::readsAsNumber(text, number.value, number.failure);
  return number;
}

std::string stopText(services::ErrorNumber failure) {
  return std::string("\"") + services::errorText(static_cast<unsigned>(failure)) + "\"";
}

// Takes the value already rounded: 32767.4 has become 32767 and fits, 32767.5 has become 32768 and
// does not.
bool fits16(double rounded) { return rounded >= -32768 && rounded <= 32767; }

namespace {

// What follows the number that `text` (blanks trimmed) reads as: the text
// after its shortest beginning that reads as the same number ("O" of "2O",
// "x" of "20x"); "" when there is none or it is only digits (the zeros of
// "1.50").
std::string textAfterNumber(const std::string& text, double value) {
  for (std::size_t length = 1; length < text.size(); ++length) {
    double prefix = 0;
    services::ErrorNumber failure;
    if (!services::readsAsNumber(text.substr(0, length), prefix, failure) || prefix != value) continue;
    std::string rest = text.substr(length);
    return rest.find_first_not_of("0123456789") == std::string::npos ? std::string() : rest;
  }
  return {};
}

}  // namespace

// What is odd about a level (or a limit) text: "" when nothing is.
// `when` says when the run converts it ("" while reading the file).
std::string levelProblem(const std::string& label, const std::string& text, bool isLevel, const std::string& when) {
  // The texts are made only for a finding.
  auto trimmed = [&] { return trimmedBlanks(text); };
  Number number = numberOf(text);
  if (!number.readable) return label + " " + quoted(trimmed()) + " stops the run with " + stopText(number.failure) + when;
  double rounded = std::nearbyint(number.value);
  if (!fits16(rounded)) {
    return label + " " + quoted(trimmed()) + " is outside -32768..32767: the run stops with \"Overflow\"" + when;
  }
  if (isBlankText(text)) return label + " is empty: it reads as 0";
  if (!holdsDigit(text)) return label + " " + quoted(trimmed()) + " holds no number: it reads as 0";
  if (std::string rest = textAfterNumber(trimmed(), number.value); !rest.empty()) {
    return label + " " + quoted(trimmed()) + " has " + quoted(rest) + " after its number: it reads as " +
           numberText(number.value);
  }
  if (isLevel && rounded < 0) return label + " " + numberText(number.value) + " is below 0, outside 0..32767";
  if (rounded != number.value) {
    return label + " " + numberText(number.value) + " is not a whole number: it is taken as " + numberText(rounded);
  }
  return {};
}

}  // namespace config_check

// What the check has found and gathered between its reading of the tables
// and its findings on the user file.
struct NightCheck::State {
  std::string baseDir;
  DayNumber today = 0;
  config_check::Findings findings;
  config_check::Rules rules;
  std::vector<config_check::Subscription> subscriptions;
  config_check::WantedUsers wanted;
  config_check::UserFacts users;
};

namespace {

// Both tables are read before the findings are made, as the run reads both
// before anything else.
void checkTables(NightCheck::State& state, services::FileService& files) {
  using namespace config_check;
  Table levels = readTable(files, kLevelsFile, 3, "rule", /*numeric=*/true);
  Table subscriptionTable = readTable(files, kSubscriptionsFile, 4, "subscription", /*numeric=*/false);
  checkLayout(levels, state.findings);
  state.rules = checkRules(levels, state.findings);
  checkLayout(subscriptionTable, state.findings);
  state.subscriptions = subscriptionsOf(subscriptionTable);
  state.wanted = namedUsers(state.subscriptions);
}

// subscrip.cfg against the user file, and the user file itself.
void checkAgainstUsers(NightCheck::State& state) {
  using namespace config_check;
  checkEachSubscription(state.subscriptions, state.users, state.today, state.findings);
  checkNights(state.subscriptions, state.rules, state.users, state.today, state.findings);
  checkUsers(state.users, state.baseDir, state.findings);
}

}  // namespace

NightCheck::NightCheck(const std::string& baseDir, DayNumber today, services::FileService& files)
    : state_(std::make_unique<State>()) {
  state_->baseDir = baseDir;
  state_->today = today;
  checkTables(*state_, files);
}

NightCheck::~NightCheck() = default;

void NightCheck::startUsers(bool existed, std::int64_t lengthInBytes) {
  state_->users.exists = existed;
  state_->users.partialBytes = lengthInBytes % kRecordLength;
}

void NightCheck::seeRecord(std::int32_t number, const UserRecord& record) {
  config_check::noteUserRecord(state_->users, number, record, state_->wanted);
  state_->users.count = number;
}

std::int32_t NightCheck::recordsSeen() const { return state_->users.count; }

int NightCheck::warnings(bool allRecords) {
  state_->users.partial = !allRecords;
  checkAgainstUsers(*state_);
  return warningCount(state_->findings.inOrder());
}

std::vector<ConfigFinding> checkConfiguration(const std::string& baseDir, DayNumber today,
                                              services::FileService& files, services::FileService::HoldLook look) {
  using namespace config_check;
  NightCheck::State state;
  state.baseDir = baseDir;
  state.today = today;
  checkTables(state, files);
  state.users = readUsers(files, baseDir + "work\\users.dat", state.wanted, look);
  checkAgainstUsers(state);
  return state.findings.inOrder();
}

int warningCount(const std::vector<ConfigFinding>& findings) {
  // Notes are left out here, and through this count they leave the exit status at 0.
  return static_cast<int>(
      std::count_if(findings.begin(), findings.end(), [](const ConfigFinding& f) { return !f.isNote; }));
}

void printFindings(const std::vector<ConfigFinding>& findings, services::ReportPrinter& printer) {
  for (const ConfigFinding& finding : findings) printer.printText(finding.text, services::ItemEnd::endLine);
}

int runConfigurationCheck(const std::string& tail, platform::Clock& clock, services::ReportPrinter& printer,
                          services::FileService& files) {
  // Only running out of memory is turned into a stop here; stops raised by the reading pass
  // through unchanged.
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