// subscriptions.h: the paid subscriptions of subscrip.cfg, kept as texts
// and converted each time they are used.
#pragma once

#include <string>
#include <vector>

namespace services {
class FileService;
}

namespace maintenance {

struct SubscriptionEntry {
  std::string userNumberText;    // the user's record number
  std::string expiryDateText;    // MM/DD/YY
  std::string paidLevelText;     // the level while the subscription runs
  std::string expiredLevelText;  // the level once it has run out
};

// Reads subscrip.cfg from the current directory: four text items per entry,
// the end tested only before each entry. Every entry in the file is kept,
// untested. "File not found" when it is missing, "Input past end of file"
// for an entry cut short.
std::vector<SubscriptionEntry> loadSubscriptions(services::FileService& files);

}  // namespace maintenance
