// subscriptions.h: the paid subscriptions of subscrip.cfg, kept as texts
// and converted each time they are used, and their lookup by user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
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
  std::int64_t line = 0;         // the line of subscrip.cfg its first item begins on
};

// Reads subscrip.cfg from the current directory: four text items per entry,
// the end tested only before each entry. Every entry in the file is kept,
// untested. "File not found" when it is missing, "Input past end of file"
// for an entry cut short.
std::vector<SubscriptionEntry> loadSubscriptions(services::FileService& files);

// The subscription entries by the user each names. The first lookup scans
// the whole file in order, converting every entry's user number and handing
// over the ones that name its user as it goes, so that a conversion that
// fails stops the run exactly where a scan for every record would; later
// lookups cost only the entries that name their user.
class SubscriptionIndex {
 public:
  explicit SubscriptionIndex(const std::vector<SubscriptionEntry>& entries) : entries_(entries) {}

  // Calls `apply` with each entry naming `userNumber`, in file order.
  template <typename Apply>
  void forEachNaming(std::int32_t userNumber, Apply&& apply) {
    startLookup(userNumber);
    while (const SubscriptionEntry* entry = nextNaming(userNumber)) apply(*entry);
  }

 private:
  // Begins a lookup of `userNumber`.
  void startLookup(std::int32_t userNumber);
  // The lookup's next entry, nullptr after its last.
  const SubscriptionEntry* nextNaming(std::int32_t userNumber);

  const std::vector<SubscriptionEntry>& entries_;
  bool built_ = false;
  std::size_t scanned_ = 0;  // entries converted by the first lookup so far
  // (user number, entry index), sorted; the lookups go on from next_.
  std::vector<std::pair<std::int32_t, std::size_t>> byUser_;
  std::size_t next_ = 0;
};

}  // namespace maintenance
