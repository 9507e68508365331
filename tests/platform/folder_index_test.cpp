// folder_index_test.cpp: a folder's index answers as matching its listing
// does, and a kept index is trusted only while its folder's stamp says it
// may be (a stand-in host with a clock of its own).
#include "platform/folder_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using platform::ComponentMatch;
using platform::FolderIndex;
using platform::FolderIndexes;
using platform::FolderStamp;

// The entries of `listing` that `match` names, and its twins, as names.
std::string describe(const ComponentMatch& match, const std::vector<std::string>& listing) {
  if (match.ambiguous()) {
    std::string twins = "twins:";
    for (std::size_t at : match.twins) twins += " " + listing[at];
    return twins;
  }
  return match.index == platform::kNoMatch ? "none" : "found " + listing[match.index];
}

const std::vector<std::string> kComponents = {
    "USERS.DAT", "users.dat", "Users.Dat", "BULLETIN.1", "bulletin.1", "LEVELS.CFG", "README", "PROFILE",
    "BULLETIN.S", "12.ANS",    "12.ans",    "..",         ".",          "",           "bbs",    "BBS",
    "\xc4X",      "NEW.DAT",   "USERS.DA",  "VERYLONG.NAM"};

const std::vector<std::vector<std::string>> kListings = {
    {},
    {"users.dat"},
    {"USERS.DAT"},
    {"users.dat", "USERS.DAT"},
    {"users.dat", "USERS.DAT", "Users.Dat"},
    {"bulletin1"},
    {"bulletin1", "Bulletin.1"},
    {"levels.cfg~", "levels.cfg"},
    {"bulletin1x", "bulletin1", "BULLETIN1"},
    {"users.data", "readme.", "bulletins.old", ".profile"},
    {".", "..", ""},
    {"BBS", "bbs", "12.ANS", "12.ans", "12.BBS"},
    {"\xe4x", "\xc4x", "verylongname", "VERYLONGNAME.TXT"},
};

// Every component against every listing: the index's answer is the
// matching's, twins in the same order.
TEST(FolderIndex, AnswersAsMatchingTheListing) {
  for (const auto& listing : kListings) {
    FolderIndex index;
    index.assign(listing, {});
    for (const std::string& component : kComponents) {
      SCOPED_TRACE("component \"" + component + "\", " + std::to_string(listing.size()) + " entries");
      EXPECT_EQ(describe(platform::matchComponent(component, listing), listing),
                describe(index.match(component), index.dosNames()));
    }
  }
}

// Entries made and removed by the program itself, in any order, leave the
// index answering as a fresh listing of what is there.
TEST(FolderIndex, OwnCreatesAndRemovesAnswerAsAFreshListing) {
  struct Step {
    bool add;
    const char* name;
  } steps[] = {{true, "users.dat"}, {true, "USERS.DAT"}, {false, "users.dat"}, {true, "bulletin1"},
               {true, "BULLETIN1"}, {false, "USERS.DAT"}, {false, "missing"},  {true, "users.dat"},
               {true, "users.dat"}, {false, "BULLETIN1"}, {true, "Bulletin.1"}, {true, "12.ANS"}};
  FolderIndex index;
  index.assign({"12.BBS"}, {});
  std::vector<std::string> present = {"12.BBS"};
  for (const Step& step : steps) {
    if (step.add) {
      index.add(step.name, step.name);
      if (std::find(present.begin(), present.end(), step.name) == present.end()) present.push_back(step.name);
    } else {
      index.remove(step.name, step.name);
      present.erase(std::remove(present.begin(), present.end(), step.name), present.end());
    }
    EXPECT_EQ(present.size(), index.entryCount());
    for (const std::string& component : kComponents) {
      SCOPED_TRACE(std::string(step.add ? "after adding " : "after removing ") + step.name + ", component " +
                   component);
      EXPECT_EQ(describe(platform::matchComponent(component, present), present),
                describe(index.match(component), index.dosNames()));
    }
  }
}

// Host spellings of their own (as on Windows) are kept beside the DOS names.
TEST(FolderIndex, KeepsHostSpellings) {
  FolderIndex index;
  index.assign({"CAF\x82.TXT"}, {"CAF\xc3\xa9.TXT"});
  ComponentMatch match = index.match("caf\x82.txt");
  ASSERT_NE(platform::kNoMatch, match.index);
  EXPECT_EQ("CAF\xc3\xa9.TXT", index.hostNames()[match.index]);
  index.add("NEW\xc3\xa9", "NEW\x82");
  match = index.match("NEW\x82");
  ASSERT_NE(platform::kNoMatch, match.index);
  EXPECT_EQ("NEW\xc3\xa9", index.hostNames()[match.index]);
  index.remove("CAF\xc3\xa9.TXT", "CAF\x82.TXT");
  EXPECT_EQ(platform::kNoMatch, index.match("CAF\x82.TXT").index);
}

// A folder host in memory: folders of entries, stamped by a clock the test
// moves; every change stamps the folder with the clock's time, as a file
// system does, at the granularity the test gives. The program's clock
// (now) is that clock unless the test freezes it elsewhere; the steady
// clock goes on with the real one.
class StandInFolders : public platform::FolderHost {
 public:
  bool stampFolder(const std::string& path, FolderStamp& stamp) override {
    ++stamps;
    auto found = folders.find(path);
    if (found == folders.end()) return false;
    stamp = found->second.stamp;
    return true;
  }
  bool listFolder(const std::string& path, std::vector<std::string>& dosNames,
                  std::vector<std::string>& hostNames) override {
    hostNames.clear();
    auto found = folders.find(path);
    if (found == folders.end() || found->second.unreadable) {
      error = 13;
      return false;
    }
    ++listings;
    dosNames = found->second.entries;
    clock += listingTime;
    return true;
  }
  int listingError() const override { return error; }
  std::int64_t now() override { return frozenAt != 0 ? frozenAt : clock; }
  std::int64_t steadyNow() override { return clock + 7 * 1'000'000'000LL; }

  // Another program (or this one) changes the folder now.
  void change(const std::string& path, const std::string& added) {
    Folder& folder = folders[path];
    if (!added.empty()) folder.entries.push_back(added);
    folder.stamp.modified = folder.stamp.changed = clock - clock % granularity;
  }

  struct Folder {
    std::vector<std::string> entries;
    FolderStamp stamp;
    bool unreadable = false;
  };
  std::map<std::string, Folder> folders;
  std::int64_t clock = 1'000'000'000'000;
  std::int64_t frozenAt = 0;  // the program's clock stands still there (0: it goes)
  std::int64_t granularity = 1;
  std::int64_t listingTime = 1000;
  int listings = 0;
  int stamps = 0;
  int error = 0;
};

constexpr std::int64_t kMillisecond = 1'000'000;
constexpr std::int64_t kSecond = 1'000'000'000;

bool finds(FolderIndexes& indexes, const std::string& path, const std::string& component) {
  const FolderIndex* index = indexes.lookup(path);
  return index != nullptr && index->match(component).index != platform::kNoMatch;
}

bool ambiguous(FolderIndexes& indexes, const std::string& path, const std::string& component) {
  const FolderIndex* index = indexes.lookup(path);
  return index != nullptr && index->match(component).ambiguous();
}

// A folder unchanged since long before it was listed is listed once, with
// one status call per lookup; any change of its stamp (an entry, a change
// of its status, another folder in its place) lists it again.
TEST(FolderIndexes, ListsAnUnchangedFolderOnce) {
  StandInFolders host;
  host.change("/board", "USERS.DAT");
  host.clock += 10 * kSecond;
  FolderIndexes indexes(host);
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(finds(indexes, "/board", "users.dat"));
  EXPECT_EQ(1, host.listings);
  EXPECT_EQ(1000, host.stamps);

  struct Change {
    const char* what;
    void (*make)(FolderStamp&);
  } changes[] = {
      {"its entries", [](FolderStamp& s) { s.modified += kSecond; }},
      {"its status (permissions)", [](FolderStamp& s) { s.changed += kSecond; }},
      {"another folder in its place", [](FolderStamp& s) { s.node += 1; }},
      {"another device", [](FolderStamp& s) { s.device += 1; }},
      {"a time set back", [](FolderStamp& s) { s.modified -= 5 * kSecond; }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    int before = host.listings;
    host.clock += 10 * kSecond;
    change.make(host.folders["/board"].stamp);
    EXPECT_TRUE(finds(indexes, "/board", "USERS.DAT"));
    EXPECT_EQ(before + 1, host.listings);
    EXPECT_TRUE(finds(indexes, "/board", "USERS.DAT"));
    EXPECT_EQ(before + 1, host.listings);
  }
}

// A listing of a folder that changed in the tick it was read in may miss a
// change made later in that tick: the next lookup lists it again, so a twin
// made then is refused as it is without any index.
TEST(FolderIndexes, ListsAgainAfterAListingInTheTickOfAChange) {
  for (std::int64_t granularity : {std::int64_t{1}, 10 * kMillisecond, kSecond, 2 * kSecond}) {
    SCOPED_TRACE("stamps in steps of " + std::to_string(granularity) + " ns");
    StandInFolders host;
    host.granularity = granularity;
    host.clock = 1'000'000 * kSecond + granularity / 2;
    host.change("/board", "USERS.DAT");
    for (FolderStamp* stamp : {&host.folders["/board"].stamp}) stamp->wholeSeconds = granularity >= kSecond;
    FolderIndexes indexes(host);
    ASSERT_TRUE(finds(indexes, "/board", "USERS.DAT"));
    host.folders["/board"].entries.push_back("users.dat");  // same tick: the stamp stays
    EXPECT_TRUE(ambiguous(indexes, "/board", "USERS.DAT"));
    EXPECT_EQ(2, host.listings);
    // Once the tick is past, the folder's stamp tells every change.
    host.clock += granularity + 3 * kSecond;
    EXPECT_TRUE(ambiguous(indexes, "/board", "USERS.DAT"));
    EXPECT_TRUE(ambiguous(indexes, "/board", "USERS.DAT"));
    EXPECT_EQ(3, host.listings);
  }
}

// With the program's clock frozen or set back (a test clock, a host behind
// its file server) the stamps lie in the future, and tell nothing: a
// listing is trusted once the folder's stamp has stayed the same for a tick
// on the steady clock, and a change in the tick of the first listing is
// still seen.
TEST(FolderIndexes, AStampThatStayedForATickOfTheSteadyClockIsTrustedWhateverTheClockSays) {
  struct Clock {
    const char* what;
    std::int64_t frozenAt;
  } clocks[] = {{"frozen years back", 826'924'062 * kSecond}, {"frozen an hour back", 0}, {"running", -1}};
  for (const Clock& programClock : clocks) {
    SCOPED_TRACE(programClock.what);
    StandInFolders host;
    host.clock = 1'800'000'000 * kSecond;
    host.change("/board", "USERS.DAT");
    if (programClock.frozenAt > 0) host.frozenAt = programClock.frozenAt;
    if (programClock.frozenAt == 0) host.frozenAt = host.clock - 3600 * kSecond;
    FolderIndexes indexes(host);
    ASSERT_TRUE(finds(indexes, "/board", "USERS.DAT"));
    host.folders["/board"].entries.push_back("users.dat");  // the same tick: the stamp stays
    EXPECT_TRUE(ambiguous(indexes, "/board", "USERS.DAT"));
    // One lookup a millisecond for a second: listed while the stamp is
    // younger than a tick, then once more, and never again.
    for (int i = 0; i < 1000; ++i) {
      host.clock += kMillisecond;
      ASSERT_TRUE(ambiguous(indexes, "/board", "USERS.DAT"));
    }
    EXPECT_LE(host.listings, 103);
    EXPECT_GE(host.listings, 3);
    int settled = host.listings;
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(ambiguous(indexes, "/board", "USERS.DAT"));
    EXPECT_EQ(settled, host.listings);
    // A change later shows in the stamp and is listed.
    host.clock += kSecond;
    host.change("/board", "NEW.DAT");
    EXPECT_TRUE(finds(indexes, "/board", "NEW.DAT"));
    EXPECT_EQ(settled + 1, host.listings);
  }
}

// A batch's program trusts a settled folder for a settle time without its
// status call; its own changes are stamped as they are made, and another
// program's change is seen once the settle time is over.
TEST(FolderIndexes, ASettledFolderIsLookedAtOncePerSettleTime) {
  StandInFolders host;
  host.change("/display", "1.ANS");
  host.clock += 10 * kSecond;
  FolderIndexes indexes(host);
  indexes.trustFor(20 * kMillisecond);
  ASSERT_TRUE(finds(indexes, "/display", "1.ANS"));
  int stamps = host.stamps;
  for (int line = 0; line < 1000; ++line) {
    host.clock += 10'000;  // 10 us a line: 10 ms in all
    ASSERT_TRUE(finds(indexes, "/display", "1.ANS"));
  }
  EXPECT_EQ(stamps, host.stamps) << "no status call within the settle time";
  // Another program adds a twin: unseen within the settle time, seen after.
  host.change("/display", "1.ans");
  EXPECT_FALSE(ambiguous(indexes, "/display", "1.ANS"));
  host.clock += 20 * kMillisecond;
  EXPECT_TRUE(ambiguous(indexes, "/display", "1.ANS"));
  // The program's own creates: stamped as made, no listing.
  host.clock += 10 * kSecond;
  ASSERT_TRUE(ambiguous(indexes, "/display", "1.ANS"));
  int listings = host.listings;
  for (int user = 2; user <= 200; ++user) {
    std::string name = std::to_string(user) + ".ANS";
    ASSERT_FALSE(finds(indexes, "/display", name));
    host.change("/display", name);
    indexes.added("/display", name, name);
    ASSERT_TRUE(finds(indexes, "/display", name));
    host.clock += 10'000;
  }
  EXPECT_EQ(listings, host.listings);
}

// The program's own creates go into the index without a listing; another
// program's entry made unseen in the tick of an own change is found at the
// latest when the index is checked again, a while later.
TEST(FolderIndexes, OwnChangesKeepTheIndexForAWhile) {
  StandInFolders host;
  host.change("/display", "1.ANS");
  host.clock += 10 * kSecond;
  FolderIndexes indexes(host);
  ASSERT_TRUE(finds(indexes, "/display", "1.ANS"));
  for (int user = 2; user <= 500; ++user) {
    std::string name = std::to_string(user) + ".ANS";
    ASSERT_FALSE(finds(indexes, "/display", name));
    host.change("/display", name);
    indexes.added("/display", name, name);
    ASSERT_TRUE(finds(indexes, "/display", name));
    host.clock += 10'000;  // 10 us a line
  }
  EXPECT_EQ(1, host.listings) << "500 own creates in 5 ms";
  // Another program's entry in the tick of the last own change: its stamp
  // does not tell, the next check does.
  host.folders["/display"].entries.push_back("500.ans");
  int checkedAt = 0;
  for (int line = 1; line <= 100000 && checkedAt == 0; ++line) {
    host.clock += 10'000;
    if (ambiguous(indexes, "/display", "500.ANS")) checkedAt = line;
  }
  ASSERT_NE(0, checkedAt);
  EXPECT_LE(checkedAt * 10'000, kSecond) << "seen within a second";
  // A folder always being changed by the program is listed again now and
  // then, never at every lookup.
  int before = host.listings;
  for (int user = 501; user <= 20500; ++user) {
    std::string name = std::to_string(user) + ".ANS";
    host.change("/display", name);
    indexes.added("/display", name, name);
    host.clock += 50'000;
    ASSERT_TRUE(finds(indexes, "/display", name));
  }
  EXPECT_GE(host.listings - before, 2);
  EXPECT_LE(host.listings - before, 20) << "20,000 creates in 1 s";
}

// A folder that cannot be listed gives no index and keeps the host's
// reason; nothing of it is kept, so it is tried again at every lookup.
TEST(FolderIndexes, AFolderThatCannotBeListedIsTriedEveryTime) {
  StandInFolders host;
  host.change("/locked", "USERS.DAT");
  host.folders["/locked"].unreadable = true;
  host.clock += 10 * kSecond;
  FolderIndexes indexes(host);
  EXPECT_EQ(nullptr, indexes.lookup("/locked"));
  EXPECT_EQ(13, host.listingError());
  host.folders["/locked"].unreadable = false;
  EXPECT_TRUE(finds(indexes, "/locked", "USERS.DAT"));
  EXPECT_EQ(nullptr, indexes.lookup("/missing"));
}

// An own removal takes the entry out; a rename is a removal and a create.
TEST(FolderIndexes, OwnRemovesAndRenamesFollow) {
  StandInFolders host;
  host.change("/work", "USERS.DAT");
  host.change("/work", "USERS.BAK");
  host.clock += 10 * kSecond;
  FolderIndexes indexes(host);
  ASSERT_TRUE(finds(indexes, "/work", "USERS.BAK"));
  auto& entries = host.folders["/work"].entries;
  entries.erase(std::find(entries.begin(), entries.end(), "USERS.BAK"));
  host.change("/work", "");
  indexes.removed("/work", "USERS.BAK", "USERS.BAK");
  EXPECT_FALSE(finds(indexes, "/work", "USERS.BAK"));
  entries.erase(std::find(entries.begin(), entries.end(), "USERS.DAT"));
  host.change("/work", "USERS.B01");
  indexes.removed("/work", "USERS.DAT", "USERS.DAT");
  indexes.added("/work", "USERS.B01", "USERS.B01");
  EXPECT_FALSE(finds(indexes, "/work", "USERS.DAT"));
  EXPECT_TRUE(finds(indexes, "/work", "USERS.B01"));
  EXPECT_EQ(1, host.listings);
}

}  // namespace
