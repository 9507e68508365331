// level_rules.h: the ratio rules of levels.cfg: pairs of levels between
// which a user moves by the upload/download ratio.
#pragma once

#include <cstdint>
#include <vector>

namespace services {
class FileService;
}

namespace maintenance {

struct LevelRule {
  std::int16_t lowerLevel = 0;  // raised from, lowered to
  std::int16_t upperLevel = 0;  // raised to, lowered from
  std::int16_t ratioLimit = 0;  // a ratio at most this qualifies for the upper level
  std::int64_t line = 0;        // the line of levels.cfg its first item begins on
};

// Reads levels.cfg from the current directory: three integer items per rule,
// the end tested only before each rule. Every rule in the file is kept.
// "File not found" when it is missing, "Input past end of file" for a rule
// cut short, "Overflow" for a value outside 16 bits.
std::vector<LevelRule> loadLevelRules(services::FileService& files);

}  // namespace maintenance
