// subscriptions.cpp: loading subscrip.cfg.
#include "maintenance/subscriptions.h"

#include "services/item_reader.h"

namespace maintenance {

std::vector<SubscriptionEntry> loadSubscriptions(services::FileService& files) {
  std::vector<SubscriptionEntry> entries;
  services::ItemReader reader(files, "subscrip.cfg");
  while (!reader.atEnd()) {
    SubscriptionEntry entry;
    entry.userNumberText = reader.readTextItem();
    entry.expiryDateText = reader.readTextItem();
    entry.paidLevelText = reader.readTextItem();
    entry.expiredLevelText = reader.readTextItem();
    entries.push_back(std::move(entry));
  }
  reader.close();
  return entries;
}

}  // namespace maintenance
