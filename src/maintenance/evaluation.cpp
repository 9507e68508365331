// evaluation.cpp: the night's rules applied to one record, and its report lines.
#include "maintenance/evaluation.h"

#include <exception>
#include <string>
#include <vector>

#include "maintenance/rules.h"
#include "maintenance/user_file.h"
#include "services/numeric_rules.h"
#include "services/fatal.h"
#include "services/report_printer.h"

namespace maintenance {
namespace {

using services::ItemEnd;

constexpr unsigned char kUpArrow = 24;
constexpr unsigned char kDownArrow = 25;
constexpr const char* kRatioReason = "     R   ";
constexpr const char* kSubscriptionReason = "     S   ";

// The first half of a report line: the name, then the user number under
// "User #", the line left open.
void printWho(services::ReportPrinter& printer, std::string_view shownName, std::int32_t userNumber) {
  printer.printText(shownName, ItemEnd::stayOnLine);
  printer.setNumberPattern("####");
  printer.tabTo(32);
  printer.printInteger(userNumber, ItemEnd::stayOnLine);
  printer.endStatement();
}

void printWhy(services::ReportPrinter& printer, const char* reason, std::int16_t oldLevel, unsigned char arrow) {
  printer.printText(reason, ItemEnd::stayOnLine);
  printer.printInteger(oldLevel, ItemEnd::stayOnLine);
  printer.printText("  ", ItemEnd::stayOnLine);
  char arrowText = static_cast<char>(arrow);
  printer.printText(std::string_view(&arrowText, 1), ItemEnd::stayOnLine);
  printer.setNumberPattern("####");
}

void printRuleChange(services::ReportPrinter& printer, std::string_view shownName, std::int32_t userNumber,
                     std::int16_t oldLevel, unsigned char arrow, std::int16_t newLevel) {
  printWho(printer, shownName, userNumber);
  printWhy(printer, kRatioReason, oldLevel, arrow);
  printer.printInteger(newLevel, ItemEnd::endLine);
}

void printSubscriptionChange(services::ReportPrinter& printer, std::string_view shownName,
                             std::int32_t userNumber, std::int16_t oldLevel, unsigned char arrow,
                             double newLevel) {
  printWho(printer, shownName, userNumber);
  printWhy(printer, kSubscriptionReason, oldLevel, arrow);
  printer.printDouble(newLevel, ItemEnd::endLine);
}

// One change of a night, kept until its report line is printed, with the
// table line that makes it (one of the two).
struct Change {
  bool bySubscription;
  std::int16_t oldLevel;
  unsigned char arrow;
  double newLevel;
  const LevelRule* rule;
  const SubscriptionEntry* entry;
};

// Why `change` happened to `record`, as the log tells it.
std::string whyText(const Change& change, const UserRecord& record) {
  if (change.bySubscription) {
    const SubscriptionEntry& entry = *change.entry;
    bool expired = change.arrow == kDownArrow;
    return "  why: subscrip.cfg line " + std::to_string(entry.line) + " (" + entry.userNumberText + "," +
           entry.expiryDateText + "," + entry.paidLevelText + "," + entry.expiredLevelText + "): " +
           (expired ? "ended " : "runs to ") + entry.expiryDateText + ", the " + (expired ? "expired" : "paid") +
           " level is " + (expired ? entry.expiredLevelText : entry.paidLevelText);
  }
  const LevelRule& rule = *change.rule;
  const std::int32_t ratio = userRatio(record.numeratorCount(), record.denominatorCount());
  bool raised = change.arrow == kUpArrow;
  return "  why: levels.cfg line " + std::to_string(rule.line) + " (" + std::to_string(rule.lowerLevel) + "," +
         std::to_string(rule.upperLevel) + "," + std::to_string(rule.ratioLimit) + "): ratio " +
         std::to_string(ratio) + " (numerator " + std::to_string(record.numeratorCount()) + ", denominator " +
         std::to_string(record.denominatorCount()) + ")" + (raised ? " is at most " : " is above ") +
         std::to_string(rule.ratioLimit);
}

// Applies the night to `record`: every ratio rule's step, then every
// subscription naming the user, each change kept in `changes` and noted in
// `notices`. Stops as the rules and the numeric texts stop, with the
// changes before the stop kept.
void workOutChanges(std::int32_t userNumber, UserRecord& record, const EvaluationTables& tables, NoticeLists& notices,
                    std::vector<Change>& changes) {
  std::int32_t ratio = userRatio(record.numeratorCount(), record.denominatorCount());
  auto onStep = [&](const RuleStep& step) {
    changes.push_back({false, step.from, step.raise ? kUpArrow : kDownArrow, static_cast<double>(step.to),
                       &tables.rules[step.rule], nullptr});
    record.setUserLevel(step.to);
    (step.raise ? notices.raised : notices.lowered).push_back(userNumber);
  };
  if (tables.ruleIndex != nullptr) {
    tables.ruleIndex->forEachStep(record.userLevel(), ratio, onStep);
  } else {
    forEachRuleStep(tables.rules, record.userLevel(), ratio, onStep);
  }

  tables.subscriptions.forEachNaming(userNumber, [&](const SubscriptionEntry& entry) {
    SubscriptionStep step = subscriptionStep(entry, record.userLevel(), tables.today);
    if (step.changes) {
      changes.push_back({true, record.userLevel(), step.expired ? kDownArrow : kUpArrow, step.level, nullptr, &entry});
      // Noted with its report line: a level past 16 bits stops the run
      // after both, so that the night's counts match the report.
      (step.expired ? notices.expired : notices.paid).push_back(userNumber);
      record.setUserLevel(services::roundToInt16(step.level));
    }
    if (step.expiry == tables.warningDay) notices.expiring.push_back(userNumber);
  });
}

void printChanges(services::ReportPrinter& printer, const UserRecord& record, std::int32_t userNumber,
                  const std::vector<Change>& changes, const EvaluationTables& tables) {
  const std::string_view shownName = record.shownName();
  for (const Change& change : changes) {
    if (change.bySubscription) {
      printSubscriptionChange(printer, shownName, userNumber, change.oldLevel, change.arrow, change.newLevel);
    } else {
      printRuleChange(printer, shownName, userNumber, change.oldLevel, change.arrow,
                      static_cast<std::int16_t>(change.newLevel));
    }
    if (tables.tellWhy) tables.tellWhy(whyText(change, record));
  }
}

}  // namespace

Evaluation evaluateUser(std::int32_t userNumber, UserRecord& record, const EvaluationTables& tables,
                        NoticeLists& notices, services::ReportPrinter& printer, services::FileService& files) {
  readUser(files, userNumber, record);
  if (tables.seeRecord) tables.seeRecord(userNumber, record);
  if (record.skipFlag2() != 0 || record.skipFlag1() != 0) return Evaluation::skipped;
  // Only the level is ever changed: the record as read is kept as its level.
  const std::int16_t levelAsRead = record.userLevel();

  // The changes are worked out first and their lines printed after, so that
  // the copy of the file can be made before the first line of a change that
  // is to reach the file. A stop met on the way comes after the lines before
  // it, as if each line had been printed at once.
  // One list for every record, so that a changed record costs no
  // allocation once the list has grown to the most changes of one record.
  static std::vector<Change> changes;
  changes.clear();
  std::exception_ptr stop;
  try {
    workOutChanges(userNumber, record, tables, notices, changes);
  } catch (const services::FatalStop&) {
    stop = std::current_exception();
  }

  // A record raised and lowered back has the bytes it had: no change of the
  // file, and no copy for it.
  if (!stop && record.userLevel() != levelAsRead && tables.beforeChange) tables.beforeChange();
  // The name is never changed here, so the view stays true.
  printChanges(printer, record, userNumber, changes, tables);
  if (stop) std::rethrow_exception(stop);

  if (changes.empty()) return Evaluation::unchanged;
  UserRecord asRead = record;
  asRead.setUserLevel(levelAsRead);
  writeUser(files, userNumber, record, asRead);
  if (record.userLevel() != levelAsRead && tables.afterChange) tables.afterChange();
  return Evaluation::writtenBack;
}

}  // namespace maintenance
