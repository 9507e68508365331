// folder_index.cpp: the case-insensitive index of a folder's entries and
// when a kept one may be trusted.
#include "platform/folder_index.h"

#include <algorithm>
#include <cstring>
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

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// FNV-1a of the text upper-cased, so that names equal ignoring case hash alike.
std::uint32_t hashIgnoringCase(const std::string& text) {
  std::uint32_t hash = 2166136261u;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(upperAscii(c));
    hash *= 16777619u;
  }
  return hash;
}

// True for a name that is its own shape ignoring case (most names on a
// board: "12.ANS"), found without shaping it: eight characters or fewer, and
// at most one dot with one to three after it, none of them refused.
bool isPlainEightPlusThree(const std::string& name) {
  std::size_t dot = std::string::npos;
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == '.') {
      if (dot != std::string::npos) return false;
      dot = i;
      continue;
    }
    if (c < 32 || std::strchr("\"+,:;<=>[]|*?\\/", c) != nullptr) return false;
  }
  if (dot == std::string::npos) return !name.empty() && name.size() <= 8;
  return dot > 0 && dot <= 8 && name.size() - dot - 1 >= 1 && name.size() - dot - 1 <= 3;
}

constexpr std::uint32_t kFreeSlot = 0xFFFFFFFFu;
constexpr std::uint32_t kErasedSlot = 0xFFFFFFFEu;

// Slots for `count` keys: a power of two, at most half of them in use.
std::size_t capacityFor(std::size_t count) {
  std::size_t capacity = 16;
  while (capacity < count * 2 + 2) capacity *= 2;
  return capacity;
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
  shapes_.assign(dosNames_.size(), std::string());
  entryCount_ = 0;
  for (Table* table : {&byName_, &byShape_}) {
    table->slots.assign(capacityFor(dosNames_.size()), Slot{kFreeSlot, 0});
    table->used = 0;
  }
  for (std::size_t i = 0; i < dosNames_.size(); ++i) insertKeys(i);
}

void FolderIndex::insert(Table& table, std::uint32_t hash, std::size_t at) {
  if ((table.used + 1) * 2 > table.slots.size()) {
    // Grown (or cleared of erased slots) to twice what is in use.
    std::vector<Slot> old = std::move(table.slots);
    std::size_t live = 0;
    for (const Slot& slot : old) live += slot.entry < kErasedSlot ? 1 : 0;
    table.slots.assign(capacityFor(live + 1), Slot{kFreeSlot, 0});
    table.used = 0;
    const std::size_t mask = table.slots.size() - 1;
    for (const Slot& slot : old) {
      if (slot.entry >= kErasedSlot) continue;
      std::size_t i = slot.hash & mask;
      while (table.slots[i].entry != kFreeSlot) i = (i + 1) & mask;
      table.slots[i] = slot;
      ++table.used;
    }
  }
  const std::size_t mask = table.slots.size() - 1;
  std::size_t i = hash & mask;
  while (table.slots[i].entry != kFreeSlot) i = (i + 1) & mask;
  table.slots[i] = Slot{static_cast<std::uint32_t>(at), hash};
  ++table.used;
}

void FolderIndex::erase(Table& table, std::uint32_t hash, std::size_t at) {
  if (table.slots.empty()) return;
  const std::size_t mask = table.slots.size() - 1;
  for (std::size_t i = hash & mask; table.slots[i].entry != kFreeSlot; i = (i + 1) & mask) {
    if (table.slots[i].entry == at) {
      table.slots[i].entry = kErasedSlot;
      return;
    }
  }
}

template <typename Matches>
void FolderIndex::collect(const Table& table, std::uint32_t hash, Matches matches,
                          std::vector<std::size_t>& found) const {
  if (table.slots.empty()) return;
  const std::size_t mask = table.slots.size() - 1;
  for (std::size_t i = hash & mask; table.slots[i].entry != kFreeSlot; i = (i + 1) & mask) {
    const Slot& slot = table.slots[i];
    if (slot.entry < kErasedSlot && slot.hash == hash && matches(slot.entry)) found.push_back(slot.entry);
  }
}

void FolderIndex::insertKeys(std::size_t at) {
  const std::string& dosName = dosNames_[at];
  ++entryCount_;
  if (!isMatchable(dosName)) return;
  insert(byName_, hashIgnoringCase(dosName), at);
  if (isPlainEightPlusThree(dosName)) return;
  std::string shaped;
  if (shapeComponent(dosName, shaped) && !equalIgnoringAsciiCase(shaped, dosName)) {
    insert(byShape_, hashIgnoringCase(shaped), at);
    shapes_[at] = std::move(shaped);
  }
}

ComponentMatch FolderIndex::match(const std::string& component) const {
  ComponentMatch match;
  if (!isMatchable(component)) return match;
  // An entry of the component's name ignoring case comes before any whose
  // shape it is; when one matches by name, none is taken by shape. An entry
  // whose shape is its name is found by name alone.
  const std::uint32_t hash = hashIgnoringCase(component);
  std::vector<std::size_t> found;
  collect(byName_, hash, [&](std::size_t at) { return equalIgnoringAsciiCase(dosNames_[at], component); }, found);
  if (found.empty()) {
    collect(byShape_, hash, [&](std::size_t at) { return equalIgnoringAsciiCase(shapes_[at], component); }, found);
  }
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

std::size_t FolderIndex::find(const std::string& hostName, const std::string& dosName) const {
  std::vector<std::size_t> found;
  collect(byName_, hashIgnoringCase(dosName), [&](std::size_t at) { return hostNames()[at] == hostName; }, found);
  return found.empty() ? kNoMatch : found.front();
}

void FolderIndex::add(const std::string& hostName, const std::string& dosName) {
  if (!isMatchable(dosName) || find(hostName, dosName) != kNoMatch) return;
  dosNames_.push_back(dosName);
  shapes_.emplace_back();
  if (!hostNames_.empty() || hostName != dosName) {
    // Host spellings of their own from now on.
    if (hostNames_.empty()) hostNames_.assign(dosNames_.begin(), dosNames_.end() - 1);
    hostNames_.push_back(hostName);
  }
  insertKeys(dosNames_.size() - 1);
}

void FolderIndex::remove(const std::string& hostName, const std::string& dosName) {
  std::size_t at = find(hostName, dosName);
  if (at == kNoMatch) return;
  erase(byName_, hashIgnoringCase(dosNames_[at]), at);
  if (!shapes_[at].empty()) erase(byShape_, hashIgnoringCase(shapes_[at]), at);
  --entryCount_;
  dosNames_[at].clear();
  shapes_[at].clear();
  if (!hostNames_.empty()) hostNames_[at].clear();
}

const FolderIndex* FolderIndexes::lookup(const std::string& path) {
  auto found = folders_.find(path);
  if (settle_ > 0 && found != folders_.end() && found->second.trust != Trust::none) {
    Folder& kept = found->second;
    const std::int64_t now = host_.steadyNow();
    if (now - kept.stampedAt < settle_ && (kept.trust == Trust::settled || now < kept.verifyAt)) return &kept.index;
  }
  FolderStamp stamp;
  bool stamped = host_.stampFolder(path, stamp);
  if (found != folders_.end() && stamped) {
    see(found->second, stamp);
    if (settle_ > 0) found->second.stampedAt = host_.steadyNow();
    if (trusted(found->second, stamp)) return &found->second.index;
  }
  if (found == folders_.end()) {
    if (folders_.size() >= kKeptFolders) folders_.clear();
    found = folders_.emplace(path, Folder()).first;
    if (stamped) see(found->second, stamp);
  }
  Folder& folder = found->second;
  if (!list(path, folder, stamped ? &stamp : nullptr)) {
    folders_.erase(found);
    return nullptr;
  }
  return &folder.index;
}

// Notes when the folder's stamp was first found as it is now; the steady
// clock is read only when it changed.
void FolderIndexes::see(Folder& folder, const FolderStamp& stamp) {
  if (folder.seenSince != 0 && folder.seen == stamp) return;
  folder.seen = stamp;
  folder.seenSince = host_.steadyNow();
}

bool FolderIndexes::trusted(Folder& folder, const FolderStamp& stamp) {
  if (!(folder.stamp == stamp)) return false;
  switch (folder.trust) {
    case Trust::settled:
      return true;
    case Trust::ownTick:
      return host_.steadyNow() < folder.verifyAt;
    case Trust::none:
      break;
  }
  return false;
}

bool FolderIndexes::list(const std::string& path, Folder& folder, const FolderStamp* stamp) {
  const std::int64_t before = host_.now();
  const std::int64_t steadyBefore = host_.steadyNow();
  std::vector<std::string> dosNames;
  std::vector<std::string> hostNames;
  if (!host_.listFolder(path, dosNames, hostNames)) return false;
  ++listings_;
  folder.index.assign(std::move(dosNames), std::move(hostNames));
  const std::int64_t after = host_.steadyNow();
  folder.listingCost = after > steadyBefore ? after - steadyBefore : 0;
  folder.trust = Trust::none;
  // Without a stamp nothing tells a later change: this listing serves the
  // one lookup.
  if (stamp == nullptr) {
    folder.stamp = FolderStamp();
    folder.hasOwnStamp = false;
    return true;
  }
  folder.stamp = *stamp;
  folder.stampedAt = steadyBefore;
  // Past the tick of the folder's last change by the clock, or by the
  // steady clock since the stamp was first found as it is.
  const bool pastByClock = latestOf(*stamp) + uncertaintyOf(*stamp) <= before;
  const bool pastBySteadyClock = folder.seen == *stamp && folder.seenSince + uncertaintyOf(*stamp) <= steadyBefore;
  if (pastByClock || pastBySteadyClock) {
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
  see(folder, stamp);
  if (settle_ > 0) folder.stampedAt = host_.steadyNow();
  if (folder.trust == Trust::settled) {
    folder.trust = Trust::ownTick;
    folder.verifyAt = host_.steadyNow() + recheckDelay(folder, stamp);
  }
}

void FolderIndexes::added(const std::string& path, const std::string& hostName, const std::string& dosName) {
  auto found = folders_.find(path);
  if (found == folders_.end()) return;
  found->second.index.add(hostName, dosName);
  afterOwnChange(path, found->second);
}

void FolderIndexes::removed(const std::string& path, const std::string& hostName, const std::string& dosName) {
  auto found = folders_.find(path);
  if (found == folders_.end()) return;
  found->second.index.remove(hostName, dosName);
  afterOwnChange(path, found->second);
}

}  // namespace platform
