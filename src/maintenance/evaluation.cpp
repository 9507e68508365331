// evaluation.cpp: the ratio rules, the subscriptions and the report line.
#include "maintenance/evaluation.h"

#include <cmath>
#include <string>

#include "maintenance/user_file.h"
#include "services/numeric_rules.h"
#include "services/numeric_text.h"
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
void printWho(services::ReportPrinter& printer, const std::string& shownName, std::int32_t userNumber) {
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
  printer.printText(std::string(1, static_cast<char>(arrow)), ItemEnd::stayOnLine);
  printer.setNumberPattern("####");
}

void printRuleChange(services::ReportPrinter& printer, const std::string& shownName, std::int32_t userNumber,
                     std::int16_t oldLevel, unsigned char arrow, std::int16_t newLevel) {
  printWho(printer, shownName, userNumber);
  printWhy(printer, kRatioReason, oldLevel, arrow);
  printer.printInteger(newLevel, ItemEnd::endLine);
}

void printSubscriptionChange(services::ReportPrinter& printer, const std::string& shownName,
                             std::int32_t userNumber, std::int16_t oldLevel, unsigned char arrow,
                             double newLevel) {
  printWho(printer, shownName, userNumber);
  printWhy(printer, kSubscriptionReason, oldLevel, arrow);
  printer.printDouble(newLevel, ItemEnd::endLine);
}

// The low 16 bits of a counter plus one, read as signed.
double lowHalfPlusOne(std::int32_t counter) {
  std::uint32_t sum = static_cast<std::uint32_t>(counter) + 1u;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(sum & 0xFFFFu));
}

}  // namespace

void SubscriptionIndex::forEachNaming(std::int32_t userNumber,
                                      const std::function<void(const SubscriptionEntry&)>& apply) {
  if (built_) {
    auto found = byUser_.find(userNumber);
    if (found == byUser_.end()) return;
    for (std::size_t index : found->second) apply(entries_[index]);
    return;
  }
  for (std::size_t index = 0; index < entries_.size(); ++index) {
    double named = services::numericValue(entries_[index].userNumberText);
    // Only a whole number in the range of record numbers can name a record.
    if (named >= 1 && named <= 2147483647.0 && std::floor(named) == named) {
      byUser_[static_cast<std::int32_t>(named)].push_back(index);
    }
    if (named == static_cast<double>(userNumber)) apply(entries_[index]);
  }
  built_ = true;
}

void evaluateUser(std::int32_t userNumber, UserRecord& record, const EvaluationTables& tables,
                  NoticeLists& notices, services::ReportPrinter& printer, services::FileService& files) {
  readUser(files, userNumber, record);
  if (record.skipFlag2() != 0 || record.skipFlag1() != 0) return;
  const UserRecord asRead = record;

  double a = lowHalfPlusOne(record.numeratorCount());
  double b = lowHalfPlusOne(record.denominatorCount());
  std::int32_t ratio = services::roundToInt32(services::floatDivide(a, b));
  bool changed = false;
  std::string shownName = record.shownName();

  for (const LevelRule& rule : tables.rules) {
    if (record.userLevel() == rule.lowerLevel && rule.ratioLimit >= ratio) {
      printRuleChange(printer, shownName, userNumber, record.userLevel(), kUpArrow, rule.upperLevel);
      record.setUserLevel(rule.upperLevel);
      changed = true;
      notices.raised.push_back(userNumber);
    }
    if (record.userLevel() == rule.upperLevel && rule.ratioLimit < ratio) {
      printRuleChange(printer, shownName, userNumber, record.userLevel(), kDownArrow, rule.lowerLevel);
      record.setUserLevel(rule.lowerLevel);
      changed = true;
      notices.lowered.push_back(userNumber);
    }
  }

  tables.subscriptions.forEachNaming(userNumber, [&](const SubscriptionEntry& entry) {
    DayNumber expiry = dayNumber(entry.expiryDateText);
    if (expiry <= tables.today) {
      double level = services::numericValue(entry.expiredLevelText);
      if (level != record.userLevel()) {
        printSubscriptionChange(printer, shownName, userNumber, record.userLevel(), kDownArrow, level);
        record.setUserLevel(services::roundToInt16(level));
        changed = true;
        notices.expired.push_back(userNumber);
      }
    }
    if (expiry > tables.today) {
      double level = services::numericValue(entry.paidLevelText);
      if (level != record.userLevel()) {
        printSubscriptionChange(printer, shownName, userNumber, record.userLevel(), kUpArrow, level);
        record.setUserLevel(services::roundToInt16(level));
        changed = true;
        notices.paid.push_back(userNumber);
      }
    }
    if (expiry == tables.warningDay) notices.expiring.push_back(userNumber);
  });

  if (!changed) return;
  if (tables.beforeWriteBack) tables.beforeWriteBack();
  writeUser(files, userNumber, record, asRead);
}

}  // namespace maintenance
