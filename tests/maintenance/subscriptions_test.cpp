// subscriptions_test.cpp: the lookup of a user's subscription entries, in
// the order the run asks and in any other.
#include "maintenance/subscriptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using maintenance::SubscriptionEntry;

TEST(SubscriptionIndex, EachUserGetsItsEntriesInFileOrderWhateverTheOrderOfAsking) {
  const std::vector<SubscriptionEntry> entries = {
      {"2", "06/30/96", "40", "20"},    // 0
      {"1", "06/30/96", "40", "20"},    // 1
      {" 2 ", "06/30/96", "40", "20"},  // 2: blanks around the number
      {"1.5", "06/30/96", "40", "20"},  // 3: not whole, names no one
      {"0", "06/30/96", "40", "20"},    // 4: records count from 1
      {"3", "06/30/96", "40", "20"},    // 5
  };
  struct Lookup {
    std::int32_t user;
    std::vector<std::size_t> entries;
    const char* why;
  };
  const Lookup lookups[] = {
      {1, {1}, "the first lookup scans the whole file"},
      {2, {0, 2}, "two entries, in file order"},
      {3, {5}, "the last entry"},
      {3, {5}, "the same number asked again"},
      {2, {0, 2}, "a lower number than the last asked"},
      {1, {1}, "lower again"},
      {4, {}, "a user no entry names"},
  };
  maintenance::SubscriptionIndex index(entries);
  for (const Lookup& lookup : lookups) {
    std::vector<std::size_t> found;
    index.forEachNaming(lookup.user, [&](const SubscriptionEntry& entry) {
      found.push_back(static_cast<std::size_t>(&entry - entries.data()));
    });
    EXPECT_EQ(lookup.entries, found) << "user " << lookup.user << ": " << lookup.why;
  }
}

}  // namespace
