// rules.cpp: the ratio, the rule steps and the subscription step.
#include "maintenance/rules.h"

#include <algorithm>
#include <cmath>

#include "services/numeric_rules.h"
#include "services/numeric_text.h"

namespace maintenance {
namespace {

// A subscription's step once its expiry is known: the expired level from its
// expiry day on, the paid level before; `levelOf(expired)` gives the one asked.
template <typename LevelOf>
SubscriptionStep stepOf(DayNumber expiry, std::int16_t level, DayNumber today, LevelOf&& levelOf) {
  SubscriptionStep step;
  step.expiry = expiry;
  step.expired = expiry <= today;
  step.level = levelOf(step.expired);
  // The level is compared unrounded: a text that reads 10.4 is a change for a user at 10, though
  // rounding gives 10 again.
  step.changes = step.level != level;
  return step;
}

}  // namespace

std::int16_t ratioTerm(std::int32_t counter) {
  // Added as unsigned, since 2147483647 plus one would overflow a signed counter; here it wraps to
  // a term of 0.
  std::uint32_t sum = static_cast<std::uint32_t>(counter) + 1u;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(sum & 0xFFFFu));
}

std::int32_t userRatio(std::int32_t numeratorCount, std::int32_t denominatorCount) {
  double dividend = ratioTerm(numeratorCount);
  double divisor = ratioTerm(denominatorCount);
  // Rounded only once, after the division: counts 4 and 1 give terms 5 and 2, so 2.5, so 2.
  return services::roundToInt32(services::floatDivide(dividend, divisor));
}

RuleIndex::RuleIndex(const std::vector<LevelRule>& rules) : rules_(rules) {
  for (std::size_t i = 0; i < rules.size(); ++i) {
    naming_.emplace_back(rules[i].lowerLevel, static_cast<std::uint32_t>(i));
    if (rules[i].upperLevel != rules[i].lowerLevel) {
      naming_.emplace_back(rules[i].upperLevel, static_cast<std::uint32_t>(i));
    }
  }
  // Sorted by level, then by place, as the binary search in firstNaming needs: rules 10/20 and
  // 20/30 give (10,0), (20,0), (20,1), (30,1).
  std::sort(naming_.begin(), naming_.end());
}

std::size_t RuleIndex::firstNaming(std::int16_t level, std::size_t from) const {
  if (from >= rules_.size()) return kNone;
  auto found = std::lower_bound(naming_.begin(), naming_.end(),
                                std::make_pair(level, static_cast<std::uint32_t>(from)));
  // The search may land on a higher level's entry: in that example level 10 from rule 1 finds
  // (20,0), so no rule is left.
  if (found == naming_.end() || found->first != level) return kNone;
  return found->second;
}

std::vector<RuleStep> ruleSteps(const std::vector<LevelRule>& rules, std::int16_t level, std::int32_t ratio) {
  std::vector<RuleStep> steps;
  forEachRuleStep(rules, level, ratio, [&](const RuleStep& step) { steps.push_back(step); });
  return steps;
}

std::int32_t namedRecord(double userNumber) {
  // The range is tested before the cast, which is undefined for a double that does not fit; NaN
  // fails the comparisons and gives 0.
  if (userNumber >= 1 && userNumber <= 2147483647.0 && std::floor(userNumber) == userNumber) {
    return static_cast<std::int32_t>(userNumber);
  }
  return 0;
}

SubscriptionStep subscriptionStep(const SubscriptionEntry& entry, std::int16_t level, DayNumber today) {
  // The date is converted as an argument, so before stepOf calls the lambda that reads a level
  // text.
  return stepOf(dayNumber(entry.expiryDateText), level, today, [&](bool expired) {
    return services::numericValue(expired ? entry.expiredLevelText : entry.paidLevelText);
  });
}

SubscriptionStep subscriptionStep(const SubscriptionTerms& terms, std::int16_t level, DayNumber today) {
  return stepOf(terms.expiry, level, today,
                [&](bool expired) { return expired ? terms.expiredLevel : terms.paidLevel; });
}

}  // namespace maintenance
