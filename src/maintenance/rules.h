// rules.h: how a night moves a user's level: the upload/download ratio, the
// steps of the ratio rules and the step of one subscription. Pure functions
// over numbers and table rows: the evaluation applies them to a record, and
// the configuration check traces them to tell what a night will do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "maintenance/day_number.h"
#include "maintenance/level_rules.h"
#include "maintenance/subscriptions.h"

namespace maintenance {

// One term of the ratio: the low 16 bits of a counter plus one, read as
// signed, so that 65535 and -1 both give 0 and 32767 gives -32768.
std::int16_t ratioTerm(std::int32_t counter);

// The user's ratio: the numerator's term over the denominator's, rounded to
// the nearest whole number with halves to the even one. A denominator whose
// term is 0 stops the run with "Division by zero", or with "Overflow" when
// the numerator's term is 0 as well.
std::int32_t userRatio(std::int32_t numeratorCount, std::int32_t denominatorCount);

// One change a ratio rule makes.
struct RuleStep {
  std::size_t rule = 0;  // the rule's place in the table
  bool raise = false;    // raised to its upper level, else lowered to its lower
  std::int16_t from = 0;
  std::int16_t to = 0;
};

// What rule `rule`, the table's `place`th, does to a user at `level` with
// `ratio`: a raise from its lower level, then a lowering from its upper one,
// each handed to `onStep`; `level` is left at where the user ends.
template <typename OnStep>
inline void applyRule(const LevelRule& rule, std::size_t place, std::int16_t& level, std::int32_t ratio,
                      OnStep& onStep) {
  if (level == rule.lowerLevel && rule.ratioLimit >= ratio) {
    onStep(RuleStep{place, true, level, rule.upperLevel});
    level = rule.upperLevel;
  }
  if (level == rule.upperLevel && rule.ratioLimit < ratio) {
    onStep(RuleStep{place, false, level, rule.lowerLevel});
    level = rule.lowerLevel;
  }
}

// The changes the rules make, in their order, for a user at `level` with
// `ratio`, each handed to `onStep`: each rule raises a user at its lower
// level whose ratio is at most its limit, and then lowers a user at its
// upper level (the raise's level too) whose ratio is above it. A rule whose
// two levels are equal gives one step that keeps the level.
template <typename OnStep>
void forEachRuleStep(const std::vector<LevelRule>& rules, std::int16_t level, std::int32_t ratio, OnStep&& onStep) {
  // The table's bounds taken once: `onStep` may write anywhere, for all the
  // compiler knows, and the loop runs for every user.
  const LevelRule* const table = rules.data();
  const std::size_t count = rules.size();
  for (std::size_t i = 0; i < count; ++i) {
    applyRule(table[i], i, level, ratio, onStep);
  }
}

// The rules arranged by the levels they name, so that a user's night looks
// only at the rules that name the level the user is at, in table order,
// instead of at every rule: the same steps as forEachRuleStep, in the same
// order, for a table of any length. The table must outlive the index.
class RuleIndex {
 public:
  explicit RuleIndex(const std::vector<LevelRule>& rules);

  template <typename OnStep>
  void forEachStep(std::int16_t level, std::int32_t ratio, OnStep&& onStep) const {
    const LevelRule* const table = rules_.data();
    std::size_t next = 0;  // the first rule not yet looked at
    for (;;) {
      std::size_t i = firstNaming(level, next);
      if (i == kNone) return;
      applyRule(table[i], i, level, ratio, onStep);
      next = i + 1;
    }
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // The first rule from `from` on whose lower or upper level is `level`.
  std::size_t firstNaming(std::int16_t level, std::size_t from) const;

  const std::vector<LevelRule>& rules_;
  // (level, rule) for each level a rule names, sorted.
  std::vector<std::pair<std::int16_t, std::uint32_t>> naming_;
};

// The same changes as a list.
std::vector<RuleStep> ruleSteps(const std::vector<LevelRule>& rules, std::int16_t level, std::int32_t ratio);

// The record a subscription's user number names: a whole number from 1 to
// 2147483647 names the record of that number; anything else names none (0).
std::int32_t namedRecord(double userNumber);

// What one subscription entry does to a user at some level on a day.
struct SubscriptionStep {
  DayNumber expiry = 0;
  bool expired = false;  // the expiry has come: the expired level, else the paid
  double level = 0;      // that level as its text reads
  bool changes = false;  // it is not the user's level: a change, to `level`
                         // rounded (beyond 16 bits "Overflow")
};

// The step of `entry` for a user at `level` on `today`. Converts the expiry
// date first and then only the one level that the day asks for, so that it
// stops the run ("Type mismatch", ...) on exactly the texts the run reads.
SubscriptionStep subscriptionStep(const SubscriptionEntry& entry, std::int16_t level, DayNumber today);

// An entry's date and both levels, converted once by a caller that knows
// none of them stops the run.
struct SubscriptionTerms {
  DayNumber expiry = 0;
  double paidLevel = 0;
  double expiredLevel = 0;
};

// The same step from the converted terms.
SubscriptionStep subscriptionStep(const SubscriptionTerms& terms, std::int16_t level, DayNumber today);

}  // namespace maintenance
