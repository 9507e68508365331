// rules.cpp: the ratio, the rule steps and the subscription step.
#include "maintenance/rules.h"

#include <cmath>

#include "services/numeric_rules.h"
#include "services/numeric_text.h"

namespace maintenance {

std::int16_t ratioTerm(std::int32_t counter) {
  std::uint32_t sum = static_cast<std::uint32_t>(counter) + 1u;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(sum & 0xFFFFu));
}

std::int32_t userRatio(std::int32_t numeratorCount, std::int32_t denominatorCount) {
  double dividend = ratioTerm(numeratorCount);
  double divisor = ratioTerm(denominatorCount);
  return services::roundToInt32(services::floatDivide(dividend, divisor));
}

std::vector<RuleStep> ruleSteps(const std::vector<LevelRule>& rules, std::int16_t level, std::int32_t ratio) {
  std::vector<RuleStep> steps;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const LevelRule& rule = rules[i];
    if (level == rule.lowerLevel && rule.ratioLimit >= ratio) {
      steps.push_back({i, true, level, rule.upperLevel});
      level = rule.upperLevel;
    }
    if (level == rule.upperLevel && rule.ratioLimit < ratio) {
      steps.push_back({i, false, level, rule.lowerLevel});
      level = rule.lowerLevel;
    }
  }
  return steps;
}

std::int32_t namedRecord(double userNumber) {
  if (userNumber >= 1 && userNumber <= 2147483647.0 && std::floor(userNumber) == userNumber) {
    return static_cast<std::int32_t>(userNumber);
  }
  return 0;
}

SubscriptionStep subscriptionStep(const SubscriptionEntry& entry, std::int16_t level, DayNumber today) {
  SubscriptionStep step;
  step.expiry = dayNumber(entry.expiryDateText);
  step.expired = step.expiry <= today;
  step.level = services::numericValue(step.expired ? entry.expiredLevelText : entry.paidLevelText);
  step.changes = step.level != level;
  return step;
}

}  // namespace maintenance
