// tree_snapshot.h: every entry below a scratch board with its bytes, mode
// and modification time, for the whole-program tests that must see a run
// change nothing at all.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/program_run.h"

namespace testing_support {

struct TreeEntry {
  std::string bytes;  // of a file; empty for anything else
  unsigned mode = 0;
  long long modifiedNanoseconds = 0;
  bool operator==(const TreeEntry&) const = default;
};
using TreeSnapshot = std::map<std::string, TreeEntry>;

// Every entry below `tree`, by its path relative to the tree's root.
inline TreeSnapshot snapshotOf(const ScratchTree& tree) {
  TreeSnapshot entries;
  for (const auto& item : std::filesystem::recursive_directory_iterator(tree.root())) {
    std::string relative = std::filesystem::relative(item.path(), tree.root()).string();
    struct stat status;
    EXPECT_EQ(0, ::lstat(item.path().c_str(), &status)) << relative;
    TreeEntry entry;
    entry.mode = status.st_mode;
    entry.modifiedNanoseconds = status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec;
    if (S_ISREG(status.st_mode)) entry.bytes = tree.read(relative);
    entries[relative] = entry;
  }
  return entries;
}

}  // namespace testing_support
