// level_rules.cpp: loading levels.cfg.
#include "maintenance/level_rules.h"

#include "services/item_reader.h"

namespace maintenance {

std::vector<LevelRule> loadLevelRules(services::FileService& files) {
  std::vector<LevelRule> rules;
  services::ItemReader reader(files, "levels.cfg");
  while (!reader.atEnd()) {
    LevelRule rule;
    rule.lowerLevel = reader.readIntegerItem();
    // Taken before the second item is read, because each read moves the position on and a rule's
    // items may begin on different lines; why texts name the first item's line.
    rule.line = reader.position().line;
    rule.upperLevel = reader.readIntegerItem();
    rule.ratioLimit = reader.readIntegerItem();
    rules.push_back(rule);
  }
  reader.close();
  return rules;
}

}  // namespace maintenance
