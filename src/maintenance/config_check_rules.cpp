// config_check_rules.cpp: the check of levels.cfg's rules: values that do not
// read as the levels and limits they look like, rules whose two levels are
// equal, and chains of rules that move a user several steps in one night.
#include <algorithm>
#include <cmath>
#include <set>

#include "maintenance/config_check_parts.h"

namespace maintenance::config_check {
namespace {

// Rule chains are traced for every start level and every class of ratios,
// which costs the cube of the rule count; beyond this many rules (twice what
// boards have ever used) they are not traced.
constexpr std::size_t kChainRuleLimit = 100;

bool sameSteps(const std::vector<RuleStep>& a, const std::vector<RuleStep>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].rule != b[i].rule || a[i].raise != b[i].raise) return false;
  }
  return true;
}

bool isSuffixOf(const std::vector<RuleStep>& part, const std::vector<RuleStep>& whole) {
  if (part.size() >= whole.size()) return false;
  std::vector<RuleStep> tail(whole.end() - static_cast<std::ptrdiff_t>(part.size()), whole.end());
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

void checkEqualLevels(const Rules& table, const RawFile& raw, Findings& findings) {
  for (std::size_t i = 0; i < table.rules.size(); ++i) {
    const LevelRule& rule = table.rules[i];
    if (rule.lowerLevel == rule.upperLevel) {
      findings.atLine(kLevelsFile, table.lines[i], raw.line(table.lines[i]),
                      "the lower and upper level are both " + std::to_string(rule.lowerLevel) +
                          ": every night each user at that level is \"raised\" (a ratio of at most " +
                          std::to_string(rule.ratioLimit) +
                          ") or \"lowered\" (above it) to the same level, in the report and with a notice");
    }
  }
}

// A night of several steps for the users of one start level and a run of
// classes of ratios.
struct Chain {
  std::int16_t start;
  std::vector<RuleStep> steps;
  std::size_t firstClass;
  std::size_t lastClass;
  std::string why;
  bool ladder;  // every step asks a stricter ratio: users stop on the way
  // The step whose rule makes the chain, and whose line the finding names:
  // the first that goes the other way, the one that takes users on from a
  // level none stays at, or (a ladder) the second.
  std::size_t maker;
};

// Says why `chain` is told, given the nights of its start level for every
// class of ratios; a ladder is told as a note.
void explainChain(const std::vector<std::vector<RuleStep>>& nights, Chain& chain) {
  const std::vector<RuleStep>& steps = chain.steps;
  auto turn = std::find_if(steps.begin(), steps.end(), [&](const RuleStep& s) { return s.raise != steps[0].raise; });
  chain.maker = 1;
  if (turn != steps.end()) {
    chain.why = "raised and lowered in the same night";
    chain.maker = static_cast<std::size_t>(turn - steps.begin());
  } else {
    // A level on the way that no user of this start ends the night on.
    for (std::size_t k = 0; k + 1 < steps.size() && chain.why.empty(); ++k) {
      std::vector<RuleStep> prefix(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(k + 1));
      bool someoneStops = std::any_of(nights.begin(), nights.end(),
                                      [&](const std::vector<RuleStep>& other) { return sameSteps(other, prefix); });
      if (!someoneStops) {
        chain.why = std::string("no user ") + (steps[0].raise ? "raised" : "lowered") + " from " +
                    std::to_string(chain.start) + " stays at " + std::to_string(steps[k].to);
        chain.maker = k + 1;
      }
    }
  }
  // A ladder (each step asks a stricter ratio, so users stop on the way) is
  // most likely meant: it is still shown, as a note, since it says how far
  // one night can move a user.
  chain.ladder = chain.why.empty();
  if (chain.ladder) {
    chain.why = std::string("each step asks a ") + (steps[0].raise ? "lower" : "higher") +
                " ratio than the one before, so users stop on the way";
  }
}

// nightOf through an index of the rules by the levels they name: the same
// steps, without a look at every rule for every level and ratio.
std::vector<RuleStep> indexedNightOf(const Rules& rules, const RuleIndex& index, std::int16_t level,
                                     std::int32_t ratio) {
  std::vector<RuleStep> steps;
  index.forEachStep(level, ratio, [&](const RuleStep& step) {
    const LevelRule& rule = rules.rules[step.rule];
    if (rule.lowerLevel != rule.upperLevel) steps.push_back(step);
  });
  return steps;
}

// Every chain of the rules, for each level a rule names and each run of
// classes of ratios (between the sorted `limits`) that gives the same steps.
std::vector<Chain> traceChains(const Rules& table, const std::vector<std::int64_t>& limits) {
  // The ratios fall into classes between the limits: within one class every
  // rule decides alike.
  std::vector<std::int64_t> classRatio(limits);
  classRatio.push_back(limits.empty() ? 0 : limits.back() + 1);
  std::set<std::int16_t> starts;
  for (const LevelRule& rule : table.rules) {
    starts.insert(rule.lowerLevel);
    starts.insert(rule.upperLevel);
  }
  std::vector<Chain> chains;
  const RuleIndex index(table.rules);
  for (std::int16_t start : starts) {
    std::vector<std::vector<RuleStep>> nights;
    for (std::int64_t ratio : classRatio) {
      nights.push_back(indexedNightOf(table, index, start, static_cast<std::int32_t>(ratio)));
    }
    for (std::size_t c = 0; c < nights.size(); ++c) {
      const std::vector<RuleStep>& steps = nights[c];
      if (steps.size() < 2) continue;
      if (c > 0 && sameSteps(nights[c - 1], steps)) continue;  // one finding per run of classes
      std::size_t lastClass = c;
      while (lastClass + 1 < nights.size() && sameSteps(nights[lastClass + 1], steps)) ++lastClass;
      Chain chain{start, steps, c, lastClass, "", false, 1};
      explainChain(nights, chain);
      chains.push_back(chain);
    }
  }
  return chains;
}

void tellChain(const Chain& chain, const Rules& table, const std::vector<std::int64_t>& limits, const RawFile& raw,
               Findings& findings) {
  std::string path;
  std::string lines;
  std::set<std::size_t> seen;
  for (const RuleStep& step : chain.steps) {
    path += std::string(path.empty() ? "" : ", then") + (step.raise ? " up to " : " down to ") +
            std::to_string(step.to);
    if (seen.insert(step.rule).second) lines += (lines.empty() ? "" : ", ") + std::to_string(table.lines[step.rule]);
  }
  std::int64_t makerLine = table.lines[chain.steps[chain.maker].rule];
  findings.atLine(kLevelsFile, makerLine, raw.line(makerLine),
                  "rules chain: a user at " + std::to_string(chain.start) + " with " +
                      ratioRange(limits, chain.firstClass, chain.lastClass) + " moves" + path +
                      " in one night (lines " + lines + "): " + chain.why,
                  chain.ladder);
}

// The chains, each told once: one that is the end of a longer one is part
// of that one's finding.
void checkChains(const Rules& table, const RawFile& raw, Findings& findings) {
  std::vector<std::int64_t> limits;
  for (const LevelRule& rule : table.rules) limits.push_back(rule.ratioLimit);
  std::sort(limits.begin(), limits.end());
  limits.erase(std::unique(limits.begin(), limits.end()), limits.end());
  std::vector<Chain> chains = traceChains(table, limits);
  for (const Chain& chain : chains) {
    bool partOfLonger = std::any_of(chains.begin(), chains.end(),
                                    [&](const Chain& other) { return isSuffixOf(chain.steps, other.steps); });
    if (!partOfLonger) tellChain(chain, table, limits, raw, findings);
  }
}

// The rule of `entry` when its three values read: each value's finding, and
// false when one would stop the run.
bool readRule(const std::vector<ReadItem>& entry, const RawFile& raw, LevelRule& rule, Findings& findings) {
  static const char* const kRuleLabels[] = {"the lower level", "the upper level", "the ratio limit"};
  std::int16_t values[3] = {0, 0, 0};
  bool readable = true;
  for (std::size_t k = 0; k < 3; ++k) {
    const ReadItem& item = entry[k];
    std::string problem = levelProblem(kRuleLabels[k], item.text, k < 2, "");
    // An empty item from an empty line is the layout's finding.
    if (item.text.empty() && isBlankText(raw.line(item.at.line))) problem.clear();
    if (!problem.empty()) findings.atLine(kLevelsFile, item.at.line, raw.line(item.at.line), problem);
    Number number = numberOf(item.text);
    if (!number.readable || !fits16(std::nearbyint(number.value))) {
      readable = false;
      continue;
    }
    values[k] = static_cast<std::int16_t>(std::nearbyint(number.value));
  }
  rule = {values[0], values[1], values[2]};
  return readable;
}

}  // namespace

std::vector<RuleStep> nightOf(const Rules& rules, std::int16_t level, std::int32_t ratio) {
  std::vector<RuleStep> steps = ruleSteps(rules.rules, level, ratio);
  steps.erase(std::remove_if(steps.begin(), steps.end(),
                             [&](const RuleStep& step) {
                               const LevelRule& rule = rules.rules[step.rule];
                               return rule.lowerLevel == rule.upperLevel;
                             }),
              steps.end());
  return steps;
}

Rules checkRules(const Table& levels, Findings& findings) {
  // The chains are worked out only when every whole rule reads; a rule cut
  // short at the end is left out.
  Rules rules;
  for (const auto& entry : levels.read.entries) {
    if (entry.size() < 3) continue;
    LevelRule rule;
    if (!readRule(entry, levels.raw, rule, findings)) {
      rules.allRead = false;
      continue;
    }
    rules.rules.push_back(rule);
    rules.lines.push_back(entry.front().at.line);
  }
  checkEqualLevels(rules, levels.raw, findings);
  if (rules.allRead && rules.rules.size() <= kChainRuleLimit) checkChains(rules, levels.raw, findings);
  return rules;
}

}  // namespace maintenance::config_check
