// evaluation.h: one user's level against the ratio rules and the
// subscriptions, with a report line and a notice for every change.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "maintenance/day_number.h"
#include "maintenance/level_rules.h"
#include "maintenance/rules.h"
#include "maintenance/subscriptions.h"
#include "maintenance/user_record.h"

namespace services {
class FileService;
class ReportPrinter;
}  // namespace services

namespace maintenance {

// The user numbers that get a notice, in the order the changes happen. A
// user changed several times appears once per change.
struct NoticeLists {
  std::vector<std::int32_t> lowered;
  std::vector<std::int32_t> raised;
  std::vector<std::int32_t> paid;
  std::vector<std::int32_t> expired;
  std::vector<std::int32_t> expiring;
};

struct EvaluationTables {
  const std::vector<LevelRule>& rules;
  SubscriptionIndex& subscriptions;
  DayNumber today;
  DayNumber warningDay;
  // Called before the report lines of each record whose bytes the night
  // changes (the backup's copy is made at the first), and after its write
  // back; none when empty. A record changed and changed back has the bytes
  // it had, and calls neither.
  std::function<void()> beforeChange = nullptr;
  std::function<void()> afterChange = nullptr;
  // Called with each record as read, before anything of it changes (the
  // night's configuration check); none when empty.
  std::function<void(std::int32_t, const UserRecord&)> seeRecord = nullptr;
  // Called after each change's report line with the line that says why
  // (the night's log): "  why: levels.cfg line 2 (20,30,4): ratio 3
  // (numerator 5, denominator 1) is at most 4", "  why: subscrip.cfg line 1
  // (8,02/29/96,80,20): ended 02/29/96, the expired level is 20" (the line
  // its first item begins on, its items as read); none when empty, and then
  // no text is made.
  std::function<void(const std::string&)> tellWhy = nullptr;
  // The rules arranged by level (the same steps, found faster); none: every
  // rule is looked at for every user.
  const RuleIndex* ruleIndex = nullptr;
};

// Reads record `userNumber` into `record`; a record with either skip flag
// set is left alone. Otherwise applies every ratio rule in order (raise,
// then lower on the level the raise left), then every subscription entry
// naming the user (expired, paid, expiring), prints a report line and adds
// a notice for each change, and writes the record back when it changed.
// Stops the run with "Division by zero" (or "Overflow") when the
// denominator makes the divisor zero, "Overflow" for a level text outside 16
// bits (after its report line), "Type mismatch" from the numeric texts, and
// on any read or write failure.
//
// Says what became of the record.
enum class Evaluation { skipped, unchanged, writtenBack };
Evaluation evaluateUser(std::int32_t userNumber, UserRecord& record, const EvaluationTables& tables,
                        NoticeLists& notices, services::ReportPrinter& printer, services::FileService& files);

}  // namespace maintenance
