// folder_index.h: host folders' entries kept as case-insensitive indexes, so
// that a DOS name component finds its entry at the same cost whatever the
// folder holds, and a folder is listed again only when it may have changed.
//
// A FolderIndex answers exactly what matchComponent (dos_view.h) answers for
// the same listing: the entry of that name ignoring ASCII case, else the one
// whose eight-plus-three shape it is, and twins when DOS could not tell
// several apart. FolderIndexes keeps one per folder for a host files
// implementation and decides when a kept one may still be trusted:
// - one status call of the folder must give the stamp (identity, time of the
//   last change of its entries and of its status) that it had when listed;
// - a listing whose folder changed within the time stamps cannot tell apart
//   (the same tick of the file system's clock) may miss a change made in
//   that tick after it was read: it is used for the one lookup that read it,
//   and the next lookup lists the folder again. A listing is past that tick
//   when the stamp's time lies that far behind the clock, or, whatever the
//   clock says (set back, frozen, a host behind its file server), when the
//   stamp had stayed the same for that long on the steady clock before the
//   listing began;
// - this program's own creates, erases and renames are put into the index as
//   they are made, with the stamp the folder has right after. Their tick may
//   hide a change another program made in it, so such an index is listed
//   again once a while after it was last listed (at least the stamps'
//   uncertainty, and long enough that listing costs a small share of the
//   time), never trusted blindly for good.
// Nothing here calls the host itself: the host files implementation supplies
// the status call, the listing and the clock through FolderHost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dos_view.h"

namespace platform {

// A folder as one status call sees it. Times are in nanoseconds on the
// clock of FolderHost::now (the file system's own clock, as far as the host
// keeps to it).
struct FolderStamp {
  std::uint64_t device = 0;
  std::uint64_t node = 0;        // the folder's identity on its device
  std::int64_t modified = 0;     // its entries last changed
  std::int64_t changed = 0;      // its status last changed (0 when the host keeps no such time)
  bool wholeSeconds = false;     // the file system keeps its times in whole seconds (or coarser)
  bool operator==(const FolderStamp& other) const = default;
};

// One folder's entries: their names as DOS bytes and as the host spells them.
class FolderIndex {
 public:
  // `hostNames` may be empty when every host spelling is its DOS name.
  void assign(std::vector<std::string> dosNames, std::vector<std::string> hostNames);

  // What matchComponent(component, dosNames()) answers; indexes are into
  // dosNames() and hostNames().
  ComponentMatch match(const std::string& component) const;

  // One per entry ever held; an entry since removed is "" in both.
  const std::vector<std::string>& dosNames() const { return dosNames_; }
  const std::vector<std::string>& hostNames() const { return hostNames_.empty() ? dosNames_ : hostNames_; }

  // An entry this program made (nothing when the host spelling is there already).
  void add(const std::string& hostName, const std::string& dosName);
  // An entry this program removed (nothing when absent).
  void remove(const std::string& hostName, const std::string& dosName);

  std::size_t entryCount() const { return entryCount_; }

 private:
  // Entries by a key text, in open addressing: each slot holds an entry's
  // place and the key's hash, so that growing needs no key again.
  struct Slot {
    std::uint32_t entry;
    std::uint32_t hash;
  };
  struct Table {
    std::vector<Slot> slots;
    std::size_t used = 0;  // slots ever taken, erased ones too
  };
  void insert(Table& table, std::uint32_t hash, std::size_t at);
  void erase(Table& table, std::uint32_t hash, std::size_t at);
  template <typename Matches>
  void collect(const Table& table, std::uint32_t hash, Matches matches, std::vector<std::size_t>& found) const;
  void insertKeys(std::size_t at);
  std::size_t find(const std::string& hostName, const std::string& dosName) const;

  std::vector<std::string> dosNames_;
  std::vector<std::string> hostNames_;
  std::vector<std::string> shapes_;  // an entry's shape where it is not its name upper-cased
  Table byName_;                     // by the name upper-cased
  Table byShape_;                    // by the shape, for the entries that have one of their own
  std::size_t entryCount_ = 0;
};

// What FolderIndexes needs of the host.
struct FolderHost {
  virtual ~FolderHost() = default;
  // One status call of folder `path`; false when it fails.
  virtual bool stampFolder(const std::string& path, FolderStamp& stamp) = 0;
  // The folder's entries ("." and ".." left out); false when it cannot be
  // read, with the host's reason kept where the caller looks for it.
  virtual bool listFolder(const std::string& path, std::vector<std::string>& dosNames,
                          std::vector<std::string>& hostNames) = 0;
  // The host's error code of the last listFolder that failed (errno, or
  // the Windows error).
  virtual int listingError() const = 0;
  // The time now, on the clock the stamps' times come from.
  virtual std::int64_t now() = 0;
  // Nanoseconds on a clock that only ever goes forward at the pace of real
  // time, whatever the time of day is set to: the measure of every wait.
  virtual std::int64_t steadyNow() = 0;
};

// The host's own folders: stat(2) and readdir(3) on POSIX, the folder's
// attributes and FindFirstFileExW on Windows. Defined per platform.
std::unique_ptr<FolderHost> createHostFolders();

class FolderIndexes {
 public:
  explicit FolderIndexes(FolderHost& host) : host_(host) {}

  // The index of folder `path`, current as far as its stamp tells, listing
  // the folder when needed; nullptr when it cannot be listed (the host's
  // reason kept by FolderHost::listFolder). Valid until the next call.
  const FolderIndex* lookup(const std::string& path);

  // After this program created, removed or renamed entries of `path`:
  // the index follows, stamped as the folder is now.
  void added(const std::string& path, const std::string& hostName, const std::string& dosName);
  void removed(const std::string& path, const std::string& hostName, const std::string& dosName);
  // Forgets what is kept of `path` (it is listed at its next lookup).
  void forget(const std::string& path) { folders_.erase(path); }

  // From now on a trusted folder whose stamp was taken less than `settle`
  // nanoseconds ago (steady clock) is trusted without taking it again: one
  // status call per folder and settle time, not per lookup. Another
  // program's change within that time shows once it is over (0: never so).
  void trustFor(std::int64_t settle) { settle_ = settle; }

  // How many listings were read so far, for the tests.
  std::uint64_t listings() const { return listings_; }

 private:
  enum class Trust {
    none,     // used for the lookup that listed it; the next one lists again
    settled,  // every later change of the folder shows in its stamp
    ownTick,  // holds this program's own changes; listed again at verifyAt (steady clock)
  };
  struct Folder {
    FolderIndex index;
    FolderStamp stamp;     // as the listing found it
    FolderStamp seen;      // as the last lookup found it
    std::int64_t seenSince = 0;  // on the steady clock: `seen` first found then
    std::int64_t stampedAt = 0;  // on the steady clock: the stamp last taken
    FolderStamp ownStamp;  // the stamp right after this program's last own change
    bool hasOwnStamp = false;
    Trust trust = Trust::none;
    std::int64_t verifyAt = 0;
    std::int64_t listingCost = 0;
  };

  bool trusted(Folder& folder, const FolderStamp& stamp);
  void see(Folder& folder, const FolderStamp& stamp);
  bool list(const std::string& path, Folder& folder, const FolderStamp* stamp);
  void afterOwnChange(const std::string& path, Folder& folder);
  std::int64_t recheckDelay(const Folder& folder, const FolderStamp& stamp) const;

  FolderHost& host_;
  std::unordered_map<std::string, Folder> folders_;
  std::uint64_t listings_ = 0;
  std::int64_t settle_ = 0;
};

}  // namespace platform
