// subscriptions.cpp: loading subscrip.cfg, and finding the entries of a user.
#include "maintenance/subscriptions.h"

#include <algorithm>

#include "maintenance/rules.h"
#include "services/item_reader.h"
#include "services/numeric_text.h"

namespace maintenance {

std::vector<SubscriptionEntry> loadSubscriptions(services::FileService& files) {
  std::vector<SubscriptionEntry> entries;
  services::ItemReader reader(files, "subscrip.cfg");
  while (!reader.atEnd()) {
    SubscriptionEntry entry;
    entry.userNumberText = reader.readTextItem();
    entry.line = reader.position().line;
    entry.expiryDateText = reader.readTextItem();
    entry.paidLevelText = reader.readTextItem();
    entry.expiredLevelText = reader.readTextItem();
    entries.push_back(std::move(entry));
  }
  reader.close();
  return entries;
}

void SubscriptionIndex::startLookup(std::int32_t userNumber) {
  if (!built_) {
    scanned_ = 0;
    return;
  }
  // The run asks in rising order: the place found last is where to go on
  // from; a lower number searches afresh.
  if (next_ > 0 && byUser_[next_ - 1].first >= userNumber) {
    next_ = static_cast<std::size_t>(
        std::lower_bound(byUser_.begin(), byUser_.end(), std::make_pair(userNumber, std::size_t{0})) -
        byUser_.begin());
  }
  while (next_ < byUser_.size() && byUser_[next_].first < userNumber) ++next_;
}

const SubscriptionEntry* SubscriptionIndex::nextNaming(std::int32_t userNumber) {
  if (built_) {
    if (next_ < byUser_.size() && byUser_[next_].first == userNumber) return &entries_[byUser_[next_++].second];
    return nullptr;
  }
  while (scanned_ < entries_.size()) {
    std::size_t index = scanned_++;
    double named = services::numericValue(entries_[index].userNumberText);
    if (std::int32_t record = namedRecord(named); record != 0) byUser_.emplace_back(record, index);
    if (named == static_cast<double>(userNumber)) return &entries_[index];
  }
  // By user, and for each user in file order.
  std::sort(byUser_.begin(), byUser_.end());
  built_ = true;
  return nullptr;
}

}  // namespace maintenance
