// rules_test.cpp: the ratio, the rule steps and the subscription step, as
// the run and the check both take them.
#include "maintenance/rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "services/numeric_text.h"
#include "support/expect_fatal.h"

namespace {

using maintenance::LevelRule;
using maintenance::RuleStep;
using maintenance::SubscriptionEntry;
using testing_support::expectFatal;

// The error numbers that expectFatal waits for in this file.
constexpr int kDivisionByZero = 11;
constexpr int kOverflow = 6;
constexpr int kTypeMismatch = 13;

// The low 16 bits are taken, one is added, and the result is read as a signed 16-bit number. For
// 65535 these bits are FFFF, and adding one wraps to 0. For 32767 the sum is 8000 hex, which reads
// as -32768. The largest 32-bit counter also gives 0, where one added to the full signed value
// would overflow.
TEST(Rules, RatioTermKeepsTheLow16BitsPlusOneAsSigned) {
  struct Case {
    std::int32_t counter;
    std::int16_t term;
    const char* why;
  };
  const Case cases[] = {
      {0, 1, "nothing counted yet"},
      {41, 42, "an ordinary count"},
      {-1, 0, "minus one wraps to zero"},
      {65535, 0, "the top of 16 bits wraps to zero"},
      {65536, 1, "the high half is not looked at"},
      {32766, 32767, "the top of the signed range"},
      {32767, -32768, "one more reads as negative"},
      {std::numeric_limits<std::int32_t>::max(), 0, "the top of 32 bits"},
      {std::numeric_limits<std::int32_t>::min(), 1, "the bottom of 32 bits"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.term, maintenance::ratioTerm(c.counter)) << c.why;
}

// The ratio is the term of the numerator divided by the term of the denominator, so both counters
// count one more than they hold: 8 and 1 give 9/2. A half goes to the even neighbour, which is why
// 4.5 falls to 4 but 5.5 rises to 6. The wrapped term is used as it is: 32767 and 0 give -32768/1.
TEST(Rules, RatioRoundsHalvesToEvenAndTakesNegativeTerms) {
  struct Case {
    std::int32_t numerator;
    std::int32_t denominator;
    std::int32_t ratio;
    const char* why;
  };
  const Case cases[] = {
      {0, 0, 1, "nothing counted: 1/1"},
      {8, 1, 4, "9/2 = 4.5 goes to 4"},
      {10, 1, 6, "11/2 = 5.5 goes to 6"},
      {1, 2, 1, "2/3 goes up to 1"},
      {0, 2, 0, "1/3 goes down to 0"},
      {0, 1, 0, "1/2 = 0.5 goes to 0"},
      {2, 1, 2, "3/2 = 1.5 goes to 2"},
      {32767, 0, -32768, "a negative term divides as it reads"},
      {65535, 0, 0, "a zero dividend is no stop"},
      {32767, 32767, 1, "-32768/-32768"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.ratio, maintenance::userRatio(c.numerator, c.denominator)) << c.why;
  }
}

// A divisor term is zero when its counter is -1 or has all low 16 bits set, such as 65535. The
// dividend then chooses the error: 6/0 and 1/0 stop with 11, but 0/0 stops with 6.
TEST(Rules, AZeroDivisorStops) {
  expectFatal(kDivisionByZero, [] { maintenance::userRatio(5, -1); });
  expectFatal(kDivisionByZero, [] { maintenance::userRatio(0, 65535); });
  expectFatal(kOverflow, [] { maintenance::userRatio(-1, 65535); });  // 0/0
}

// A rule holds a lower level, an upper level and a limit. At the lower level a ratio up to the
// limit raises, and at the upper level a ratio above it lowers. Each rule is looked at once, in
// table order, against the level the earlier steps left. With rules 10-20 limit 5 and 10-40 limit
// 9, level 20 and ratio 7: 7 is above 5, so down to 10, then 7 is within 9, so up to 40.
TEST(Rules, RuleStepsInTheOrderOfTheTable) {
  struct Case {
    const char* why;
    std::vector<LevelRule> rules;
    std::int16_t level;
    std::int32_t ratio;
    std::vector<RuleStep> steps;
  };
  const Case cases[] = {
      {"no rules", {}, 10, 1, {}},
      {"raised at the limit", {{10, 20, 5}}, 10, 5, {{0, true, 10, 20}}},
      {"not raised above it", {{10, 20, 5}}, 10, 6, {}},
      {"lowered above the limit", {{10, 20, 5}}, 20, 6, {{0, false, 20, 10}}},
      {"not lowered at it", {{10, 20, 5}}, 20, 5, {}},
      {"a level the rule does not name", {{10, 20, 5}}, 15, 0, {}},
      {"a chain up through later rules", {{10, 20, 5}, {20, 30, 5}}, 10, 1, {{0, true, 10, 20}, {1, true, 20, 30}}},
      {"an earlier rule is not looked at again", {{20, 30, 5}, {10, 20, 5}}, 10, 1, {{1, true, 10, 20}}},
      {"lowered by one rule, raised by the next",
       {{10, 20, 5}, {10, 40, 9}},
       20,
       7,
       {{0, false, 20, 10}, {1, true, 10, 40}}},
      {"a chain down", {{20, 30, 5}, {10, 20, 5}}, 30, 6, {{0, false, 30, 20}, {1, false, 20, 10}}},
      {"equal levels raise at the limit", {{10, 10, 5}}, 10, 5, {{0, true, 10, 10}}},
      {"equal levels lower above it", {{10, 10, 5}}, 10, 6, {{0, false, 10, 10}}},
      {"a negative limit lowers everyone", {{10, 20, -1}}, 20, 0, {{0, false, 20, 10}}},
      {"a negative ratio raises", {{10, 20, 0}}, 10, -32768, {{0, true, 10, 20}}},
  };
  for (const Case& c : cases) {
    std::vector<RuleStep> steps = maintenance::ruleSteps(c.rules, c.level, c.ratio);
    // The index by level gives the same steps.
    std::vector<RuleStep> indexed;
    // The index hands out its steps through a callback instead of a list, so they are collected
    // here for the comparison.
    maintenance::RuleIndex(c.rules).forEachStep(c.level, c.ratio, [&](const RuleStep& s) { indexed.push_back(s); });
    // The sizes are asserted before the loops, since a shorter list would be read past its end.
    ASSERT_EQ(steps.size(), indexed.size()) << c.why;
    for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i].rule, indexed[i].rule) << c.why;
    ASSERT_EQ(c.steps.size(), steps.size()) << c.why;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      EXPECT_EQ(c.steps[i].rule, steps[i].rule) << c.why << ", step " << i;
      EXPECT_EQ(c.steps[i].raise, steps[i].raise) << c.why << ", step " << i;
      EXPECT_EQ(c.steps[i].from, steps[i].from) << c.why << ", step " << i;
      EXPECT_EQ(c.steps[i].to, steps[i].to) << c.why << ", step " << i;
    }
  }
}

// The index by level takes the night's steps from the same rules in the
// same order as a look at every rule, on random tables over a few levels
// (chains, equal levels, rules naming a level twice), for every level and
// ratio that matters.
TEST(Rules, TheIndexByLevelGivesTheStepsOfEveryRule) {
  // The seed is fixed, so every run sees the same tables and a failure can be repeated from the
  // table number in its message.
  std::uint32_t seed = 28;
  auto next = [&seed](int below) {
    // The arithmetic is unsigned, so it wraps at 32 bits without undefined behaviour. The result
    // is taken from the upper half because the low bits of such a generator repeat after short
    // periods.
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % static_cast<std::uint32_t>(below));
  };
  for (int table = 0; table < 300; ++table) {
    std::vector<LevelRule> rules;
    // From 0 to 59 rules, so an empty table is possible too.
    int count = next(60);
    for (int i = 0; i < count; ++i) {
      // Levels are tens from 0 to 70 and limits run from -2 to 9. With so few levels, long tables
      // must name the same ones again and again, which makes the chains. The braces fix the order
      // of the three calls from left to right, so the tables do not depend on the compiler.
      rules.push_back({static_cast<std::int16_t>(next(8) * 10), static_cast<std::int16_t>(next(8) * 10),
                       static_cast<std::int16_t>(next(12) - 2)});
    }
    // One index serves all levels and ratios of its table, so a walk must not leave anything
    // behind that changes the next one.
    maintenance::RuleIndex index(rules);
    // Steps of 5 also try levels no rule can name, such as 15, and the range goes past both ends
    // of the tables' levels.
    for (std::int16_t level = -10; level <= 80; level += 5) {
      // The range reaches one below the lowest limit and two above the highest, so each rule is
      // tried on both sides of its limit.
      for (std::int32_t ratio = -3; ratio <= 11; ++ratio) {
        std::vector<RuleStep> steps = maintenance::ruleSteps(rules, level, ratio);
        std::vector<RuleStep> indexed;
        index.forEachStep(level, ratio, [&](const RuleStep& s) { indexed.push_back(s); });
        ASSERT_EQ(steps.size(), indexed.size()) << "table " << table << ", level " << level << ", ratio " << ratio;
        for (std::size_t i = 0; i < steps.size(); ++i) {
          // These are ASSERTs so that the first difference ends the test instead of being reported
          // over thousands of combinations.
          ASSERT_EQ(steps[i].rule, indexed[i].rule);
          ASSERT_EQ(steps[i].raise, indexed[i].raise);
          ASSERT_EQ(steps[i].to, indexed[i].to);
        }
      }
    }
  }
}

// The result 0 means that no record is named, which works because records count from 1. The range
// has to be known before the conversion: turning 2147483648.0, an infinity or a NaN into a 32-bit
// integer is undefined. A NaN also fails every ordered comparison, so a test written as "out of
// range if below or above" would let it through.
TEST(Rules, OnlyAWholeNumberInRangeNamesARecord) {
  struct Case {
    double userNumber;
    std::int32_t record;
    const char* why;
  };
  const Case cases[] = {
      {1, 1, "the first record"},
      {12, 12, "a whole number"},
      {2147483647.0, 2147483647, "the last record number"},
      {0, 0, "records count from 1"},
      {-3, 0, "a negative number"},
      {1.5, 0, "not whole"},
      {0.999999, 0, "just under 1"},
      {2147483648.0, 0, "past the last record number"},
      {std::nan(""), 0, "no number at all"},
      {std::numeric_limits<double>::infinity(), 0, "an infinity"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.record, maintenance::namedRecord(c.userNumber)) << c.why;
}

TEST(Rules, SubscriptionStepByTheExpiryDay) {
  // The day is fixed, so the rows do not depend on the date of the run.
  const maintenance::DayNumber today = maintenance::dayNumber("03/15/96");
  struct Case {
    const char* why;
    // The four texts are the user number, the expiry date as month/day/year, the paid level and
    // the expired level.
    SubscriptionEntry entry;
    std::int16_t level;
    bool expired;
    double newLevel;
    bool changes;
  };
  const Case cases[] = {
      {"running: the paid level", {"1", "06/30/96", "40", "20"}, 10, false, 40, true},
      {"runs out today: the expired level", {"1", "03/15/96", "40", "20"}, 40, true, 20, true},
      {"ran out yesterday", {"1", "03/14/96", "40", "20"}, 40, true, 20, true},
      {"runs out tomorrow", {"1", "03/16/96", "40", "20"}, 10, false, 40, true},
      {"already at the paid level", {"1", "06/30/96", "40", "20"}, 40, false, 40, false},
      {"already at the expired level", {"1", "01/31/96", "40", "20"}, 20, true, 20, false},
      {"a level that is not whole is a change", {"1", "06/30/96", "40.5", "20"}, 40, false, 40.5, true},
      {"the two-digit year is of the 1900s", {"1", "06/30/26", "40", "20"}, 10, true, 20, true},
      {"only the expired level is read once run out", {"1", "01/31/96", "5.5%", "20"}, 10, true, 20, true},
      {"only the paid level is read while running", {"1", "06/30/96", "40", "5.5%"}, 10, false, 40, true},
  };
  for (const Case& c : cases) {
    // A subscription has run out when its expiry day is today or earlier: 03/15/96 is expired,
    // 03/16/96 is not. The step then takes the expired level, otherwise the paid one, and changes
    // says whether that differs from the present level. The comparison is made with the fraction
    // kept: 40.5 against 40 is a change. The year 26 reads as 1926, so that row has long run out.
    maintenance::SubscriptionStep step = maintenance::subscriptionStep(c.entry, c.level, today);
    EXPECT_EQ(maintenance::dayNumber(c.entry.expiryDateText), step.expiry) << c.why;
    EXPECT_EQ(c.expired, step.expired) << c.why;
    EXPECT_EQ(c.newLevel, step.level) << c.why;
    EXPECT_EQ(c.changes, step.changes) << c.why;
    // The check's form, from the terms converted once, takes the same step.
    double paid = 0;
    double expired = 0;
    services::ErrorNumber failure{};
    // The converted form needs both levels as numbers. Rows with 5.5% cannot supply them and end
    // here, after the text form has already been checked: that form takes them because it reads
    // only the level it uses.
    if (!services::readsAsNumber(c.entry.paidLevelText, paid, failure) ||
        !services::readsAsNumber(c.entry.expiredLevelText, expired, failure)) {
      continue;
    }
    // The date and both levels are converted in advance, so the step from these terms reads no
    // text and has to reach the same four results.
    maintenance::SubscriptionTerms terms{maintenance::dayNumber(c.entry.expiryDateText), paid, expired};
    maintenance::SubscriptionStep fromTerms = maintenance::subscriptionStep(terms, c.level, today);
    EXPECT_EQ(step.expiry, fromTerms.expiry) << c.why;
    EXPECT_EQ(step.expired, fromTerms.expired) << c.why;
    EXPECT_EQ(step.level, fromTerms.level) << c.why;
    EXPECT_EQ(step.changes, fromTerms.changes) << c.why;
  }
}

// Each entry has one bad text, placed where the step must read it: the paid level while running,
// the expired level once run out, and the date in either case. With the levels exchanged, the
// first two would pass, as the 5.5% rows of the test before show.
TEST(Rules, SubscriptionStepStopsOnTheTextsItReads) {
  const maintenance::DayNumber today = maintenance::dayNumber("03/15/96");
  expectFatal(kTypeMismatch, [&] { maintenance::subscriptionStep({"1", "06/30/96", "5.5%", "20"}, 10, today); });
  expectFatal(kTypeMismatch, [&] { maintenance::subscriptionStep({"1", "01/31/96", "40", "5.5%"}, 10, today); });
  expectFatal(kTypeMismatch, [&] { maintenance::subscriptionStep({"1", "-%/30/96", "40", "20"}, 10, today); });
}

}  // namespace
