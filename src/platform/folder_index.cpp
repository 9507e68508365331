// folder_index.cpp: the case-insensitive index of a folder's entries and
// when a kept one may be trusted.
#include "platform/folder_index.h"

#include <algorithm>
#include <utility>

namespace platform {

namespace {

// How many folders are kept at once; past it every kept one is dropped.
constexpr std::size_t kKeptFolders = 64;
// How far apart two changes of a folder must be for its stamps to tell them
// apart: a tick of the kernel's file time (a few milliseconds) with room to
// spare, or two seconds and as much again where times are whole seconds
// (FAT keeps two).
constexpr std::int64_t kFineTimesUncertainty = 100'000'000;
constexpr std::int64_t kWholeSecondsUncertainty = 2'100'000'000;
// A folder holding this program's own changes is listed again no sooner
// than this many times as long as its last listing took, so that listing
// stays a small share of the time whatever the folder holds.
constexpr std::int64_t kListingShare = 16;

std::string upperAscii(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

bool isMatchable(const std::string& name) { return !name.empty() && name != "." && name != ".."; }

std::int64_t uncertaintyOf(const FolderStamp& stamp) {
  return stamp.wholeSeconds ? kWholeSecondsUncertainty : kFineTimesUncertainty;
}

std::int64_t latestOf(const FolderStamp& stamp) { return std::max(stamp.modified, stamp.changed); }

}  // namespace

void FolderIndex::assign(std::vector<std::string> dosNames, std::vector<std::string> hostNames) {
  dosNames_ = std::move(dosNames);
  hostNames_ = std::move(hostNames);
  if (!hostNames_.empty() && hostNames_.size() != dosNames_.size()) hostNames_.clear();
  byName_.clear();
  byShape_.clear();
  byHost_.clear();
  byName_.reserve(dosNames_.size());
  byShape_.reserve(dosNames_.size());
  byHost_.reserve(dosNames_.size());
  for (std::size_t i = 0; i < dosNames_.size(); ++i) insertKeys(i);
}

void FolderIndex::insertKeys(std::size_t at) {
  const std::string& dosName = dosNames_[at];
  byHost_.emplace(hostNames()[at], at);
  if (!isMatchable(dosName)) return;
  byName_.emplace(upperAscii(dosName), at);
  std::string shaped;
  if (shapeComponent(dosName, shaped)) byShape_.emplace(upperAscii(shaped), at);
}

void FolderIndex::eraseKeys(std::size_t at) {
  auto eraseFrom = [at](std::unordered_multimap<std::string, std::size_t>& keys, const std::string& key) {
    auto range = keys.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second == at) {
        keys.erase(it);
        return;
      }
    }
  };
  const std::string& dosName = dosNames_[at];
  byHost_.erase(hostNames()[at]);
  if (!isMatchable(dosName)) return;
  eraseFrom(byName_, upperAscii(dosName));
  std::string shaped;
  if (shapeComponent(dosName, shaped)) eraseFrom(byShape_, upperAscii(shaped));
}

ComponentMatch FolderIndex::match(const std::string& component) const {
  ComponentMatch match;
  if (!isMatchable(component)) return match;
  // An entry of the component's name ignoring case comes before any whose
  // shape it is; when one matches by name, none is taken by shape.
  const std::string key = upperAscii(component);
  auto range = byName_.equal_range(key);
  if (range.first == range.second) range = byShape_.equal_range(key);
  std::vector<std::size_t> found;
  for (auto it = range.first; it != range.second; ++it) found.push_back(it->second);
  if (found.size() == 1) {
    match.index = found.front();
  } else if (found.size() > 1) {
    std::sort(found.begin(), found.end(), [&](std::size_t a, std::size_t b) {
      return dosNames_[a] != dosNames_[b] ? dosNames_[a] < dosNames_[b] : a < b;
    });
    match.twins = std::move(found);
  }
  return match;
}

void FolderIndex::add(const std::string& hostName, const std::string& dosName) {
  if (byHost_.count(hostName) != 0) return;
  dosNames_.push_back(dosName);
  if (!hostNames_.empty() || hostName != dosName) {
    // Host spellings of their own from now on.
    if (hostNames_.empty()) hostNames_.assign(dosNames_.begin(), dosNames_.end() - 1);
    hostNames_.push_back(hostName);
  }
  insertKeys(dosNames_.size() - 1);
}

void FolderIndex::remove(const std::string& hostName) {
  auto found = byHost_.find(hostName);
  if (found == byHost_.end()) return;
  std::size_t at = found->second;
  eraseKeys(at);
  dosNames_[at].clear();
  if (!hostNames_.empty()) hostNames_[at].clear();
}

const FolderIndex* FolderIndexes::lookup(const std::string& path) {
  FolderStamp stamp;
  bool stamped = host_.stampFolder(path, stamp);
  auto found = folders_.find(path);
  if (found != folders_.end() && stamped && trusted(found->second, stamp)) return &found->second.index;
  if (found == folders_.end()) {
    if (folders_.size() >= kKeptFolders) folders_.clear();
    found = folders_.emplace(path, Folder()).first;
  }
  Folder& folder = found->second;
  if (!list(path, folder, stamped ? &stamp : nullptr)) {
    folders_.erase(found);
    return nullptr;
  }
  return &folder.index;
}

bool FolderIndexes::trusted(Folder& folder, const FolderStamp& stamp) {
  if (!(folder.stamp == stamp)) return false;
  switch (folder.trust) {
    case Trust::settled:
      return true;
    case Trust::ownTick:
      return host_.now() < folder.verifyAt;
    case Trust::none:
      break;
  }
  return false;
}

bool FolderIndexes::list(const std::string& path, Folder& folder, const FolderStamp* stamp) {
  const std::int64_t before = host_.now();
  std::vector<std::string> dosNames;
  std::vector<std::string> hostNames;
  if (!host_.listFolder(path, dosNames, hostNames)) return false;
  ++listings_;
  folder.index.assign(std::move(dosNames), std::move(hostNames));
  const std::int64_t after = host_.now();
  folder.listingCost = after > before ? after - before : 0;
  folder.trust = Trust::none;
  // Without a stamp nothing tells a later change: this listing serves the
  // one lookup.
  if (stamp == nullptr) {
    folder.stamp = FolderStamp();
    folder.hasOwnStamp = false;
    return true;
  }
  folder.stamp = *stamp;
  if (latestOf(*stamp) + uncertaintyOf(*stamp) <= before) {
    folder.trust = Trust::settled;
  } else if (folder.hasOwnStamp && *stamp == folder.ownStamp) {
    // The folder's last change is this program's own, in a tick that might
    // hide another: trusted for a while, then listed again.
    folder.trust = Trust::ownTick;
    folder.verifyAt = after + recheckDelay(folder, *stamp);
  }
  return true;
}

std::int64_t FolderIndexes::recheckDelay(const Folder& folder, const FolderStamp& stamp) const {
  return std::max(uncertaintyOf(stamp), kListingShare * folder.listingCost);
}

void FolderIndexes::afterOwnChange(const std::string& path, Folder& folder) {
  FolderStamp stamp;
  if (!host_.stampFolder(path, stamp)) {
    folders_.erase(path);
    return;
  }
  folder.stamp = stamp;
  folder.ownStamp = stamp;
  folder.hasOwnStamp = true;
  if (folder.trust == Trust::settled) {
    folder.trust = Trust::ownTick;
    folder.verifyAt = host_.now() + recheckDelay(folder, stamp);
  }
}

void FolderIndexes::added(const std::string& path, const std::string& hostName, const std::string& dosName) {
  auto found = folders_.find(path);
  if (found == folders_.end()) return;
  found->second.index.add(hostName, dosName);
  afterOwnChange(path, found->second);
}

void FolderIndexes::removed(const std::string& path, const std::string& hostName) {
  auto found = folders_.find(path);
  if (found == folders_.end()) return;
  found->second.index.remove(hostName);
  afterOwnChange(path, found->second);
}

}  // namespace platform
