// dos_view_test.cpp: the shape of a DOS name component and which host entry
// it finds (the drive map over POSIX paths is in dos_view_posix_test.cpp).
#include "platform/dos_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::kNoMatch;

// The first eight characters make the name. A ninth that is no dot has one put before it, and at
// most three characters follow: "verylongname" gives VERYLONG, then NAM from "name". The put-in
// dot counts as the one dot allowed, so the real dot in "bulletins.old" is a second one and
// refuses the name.
TEST(ShapeComponent, Table) {
  struct Row {
    const char* component;
    const char* shaped;  // nullptr: refused
    const char* reason;
  } rows[] = {
      {"users.dat", "USERS.DAT", "upper-cased"},
      {"bulletin1", "BULLETIN.1", "dot before a ninth character"},
      {"verylongname", "VERYLONG.NAM", "and the extension cut"},
      {"users.data", "USERS.DAT", "extension cut to three"},
      {"readme.", "README", "dot without extension"},
      {"abcdefgh.", "ABCDEFGH", "eight and a dot"},
      {"Mixed Case", "MIXED CA.SE", "a blank is a character"},
      {"\xe9t\xe9", "\xe9T\xe9", "only a-z change"},
      {"bulletins.old", nullptr, "put-in dot and a second dot"},
      {"a.b.c", nullptr, "second dot"},
      {".profile", nullptr, "leading dot"},
      {".", nullptr, "dot is no component"},
      {"..", nullptr, "dot-dot is no component"},
      {"", nullptr, "empty"},
      {"a+b", nullptr, "refused character"},
      {"a[1]", nullptr, "refused character"},
      {"a*", nullptr, "wildcard"},
      {"a?", nullptr, "wildcard"},
      {"a\\b", nullptr, "separator"},
      {"a/b", nullptr, "separator"},
      {"a\tb", nullptr, "control character"},
  };
  for (const auto& row : rows) {
    std::string shaped;
    bool accepted = platform::shapeComponent(row.component, shaped);
    // Acceptance is checked in each row, the shaped text only for accepted names; what a refusal
    // leaves in it is not promised.
    EXPECT_EQ(row.shaped != nullptr, accepted) << row.reason;
    if (row.shaped != nullptr) {
      EXPECT_EQ(row.shaped, shaped) << row.reason;
    }
  }
  std::string shaped;
  // Built with its length, since a row of the table holds a C string, which would end at the zero
  // byte and test just "a".
  EXPECT_FALSE(platform::shapeComponent(std::string("a\0b", 3), shaped)) << "NUL inside";
}

// One table for every kind of match: a single entry found by name, by case
// or by shape, nothing found, and names that match more than one entry at
// the step that finds any (ambiguous: twins listed in byte order).
TEST(MatchComponent, OrderOfPreferenceAndTwins) {
  // Matching goes in two steps, and the second runs only if the first finds nothing. First comes
  // the name with ASCII case ignored, where an exact spelling has no advantage over a case twin;
  // then the shape of each host name. So "levels.cfg~", whose shape is LEVELS.CFG, is no twin
  // while "levels.cfg" is there, but alone it would be the match.
  struct Row {
    const char* component;
    std::vector<std::string> listing;
    const char* found;  // nullptr: no match (or ambiguous, when twins are given)
    std::vector<std::string> twins;
    const char* reason;
  } rows[] = {
      {"USERS.DAT", {"users.dat"}, "users.dat", {}, "case ignored"},
      {"USERS.DAT", {"USERS.DAT"}, "USERS.DAT", {}, "exact name"},
      {"USERS.DAT", {"users.dat", "USERS.DAT"}, nullptr, {"USERS.DAT", "users.dat"}, "exact and case twin"},
      {"USERS.DAT", {"users.dat", "USERS.DAT", "Users.Dat"}, nullptr, {"USERS.DAT", "Users.Dat", "users.dat"},
       "exact and two case twins"},
      {"USERS.DAT", {"users.dat", "Users.Dat"}, nullptr, {"Users.Dat", "users.dat"}, "two case twins"},
      {"BULLETIN.1", {"bulletin1"}, "bulletin1", {}, "long host name by its shape"},
      {"bulletin.1", {"bulletin1"}, "bulletin1", {}, "shape found for a name taken as written"},
      {"BULLETIN.1", {"bulletin1", "Bulletin.1"}, "Bulletin.1", {}, "case before shape: no twins across steps"},
      {"LEVELS.CFG", {"levels.cfg~", "levels.cfg"}, "levels.cfg", {}, "an editor's backup copy is only a shape"},
      {"BULLETIN.1", {"bulletin1x", "bulletin1", "BULLETIN1"}, nullptr, {"BULLETIN1", "bulletin1"},
       "several by shape"},
      {"USERS.DAT", {"users.data"}, "users.data", {}, "long extension by its shape"},
      {"README", {"readme."}, "readme.", {}, "empty extension by its shape"},
      {"BULLETIN.S", {"bulletins.old"}, nullptr, {}, "refused host name has no shape"},
      {"PROFILE", {".profile"}, nullptr, {}, "hidden host name has no shape"},
      {"USERS.DAT", {}, nullptr, {}, "empty listing"},
      {"USERS.DAT", {"users.da", "user.dat"}, nullptr, {}, "nothing like it"},
      {"..", {".", ".."}, nullptr, {}, "dot-dot never matches"},
      {".", {".", ".."}, nullptr, {}, "dot never matches"},
      {"", {""}, nullptr, {}, "empty never matches"},
      {"bbs", {"bbs"}, "bbs", {}, "host-spelled component exact"},
      {"bbs", {"BBS", "bbs"}, nullptr, {"BBS", "bbs"}, "host-spelled component with a case twin"},
      {"\xc4" "X", {"\xe4x", "\xc4x"}, "\xc4x", {}, "only ASCII case folds"},
  };
  for (const auto& row : rows) {
    // The result holds positions in the listing, not names, so it is of use only together with the
    // same, unchanged listing. Twins come in byte order, capitals first: for {"users.dat",
    // "USERS.DAT"} they are 1 and 0.
    platform::ComponentMatch match = platform::matchComponent(row.component, row.listing);
    std::vector<std::string> twins;
    for (std::size_t index : match.twins) twins.push_back(row.listing[index]);
    EXPECT_EQ(row.twins, twins) << row.reason;
    // An ambiguous match has no index, just like a missing one. A caller has to ask ambiguous() to
    // tell two files from none.
    EXPECT_EQ(!row.twins.empty(), match.ambiguous()) << row.reason;
    if (row.found == nullptr) {
      EXPECT_EQ(kNoMatch, match.index) << row.reason;
    } else {
      // This stops the test before the next line uses the index, as kNoMatch is no position in the
      // listing.
      ASSERT_NE(kNoMatch, match.index) << row.reason;
      EXPECT_EQ(row.found, row.listing[match.index]) << row.reason;
    }
  }
}

// A DOS name is taken apart in two steps: the first splits off the drive, the second joins the
// rest to the current directory unless it starts at the root. For "..\WORK\USERS.DAT" in
// bbs\maint, the two dots remove maint and leave bbs, WORK, USERS.DAT. Going above the root fails
// instead of stopping there. Case is kept, and no shaping to eight and three is done.
TEST(ComponentsFromRoot, Table) {
  struct Case {
    const char* dosName;
    char currentDrive;
    const char* currentDirectory;
    const char* refused;
    char drive;
    bool ok;
    std::vector<std::string> components;
  };
  const Case cases[] = {
      {"C:\\BBS\\WORK\\USERS.DAT", 'D', "maint", "", 'C', true, {"BBS", "WORK", "USERS.DAT"}},
      {"c:/bbs//work/./users.dat", 'D', "maint", "", 'C', true, {"bbs", "work", "users.dat"}},
      {"LEVELS.CFG", 'C', "bbs\\maint", "", 'C', true, {"bbs", "maint", "LEVELS.CFG"}},
      {"C:LEVELS.CFG", 'D', "bbs\\maint", "", 'C', true, {"bbs", "maint", "LEVELS.CFG"}},
      {"..\\WORK\\USERS.DAT", 'C', "bbs\\maint", "", 'C', true, {"bbs", "WORK", "USERS.DAT"}},
      {"\\..\\USERS.DAT", 'C', "bbs", "", 'C', false, {}},
      {"..\\..\\USERS.DAT", 'C', "bbs", "", 'C', false, {}},
      {"", 'C', "bbs", "", 'C', true, {"bbs"}},
      {"C:\\", 'C', "bbs", "", 'C', true, {}},
      {"C:\\A:B", 'C', "", ":", 'C', false, {}},
      {"C:\\A:B", 'C', "", "", 'C', true, {"A:B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dosName);
    std::string rest;
    // This call fills the rest that the next one reads, so it comes first. The directory passed on
    // must belong to the drive it returns: "C:LEVELS.CFG" asked from D: is joined to the directory
    // of C:.
    EXPECT_EQ(platform::driveOfDosName(c.dosName, c.currentDrive, rest), c.drive);
    std::vector<std::string> components;
    // The third argument lists characters that no component may contain: with ":" the name A:B
    // fails, with an empty list it passes.
    EXPECT_EQ(platform::componentsFromRoot(c.currentDirectory, rest, c.refused, components), c.ok);
    if (c.ok) {
      EXPECT_EQ(components, c.components);
    }
  }
}

TEST(TwinsReason, NamesTheTwinsByTheirHostSpellings) {
  platform::ComponentMatch match;
  // Twins are positions in the list of names, and the text keeps their order: 2 and 0 give
  // users.dat before USERS.DAT. The name at position 1 is not a twin and is left out.
  match.twins = {2, 0};
  std::vector<std::string> names = {"USERS.DAT", "levels.cfg", "users.dat"};
  EXPECT_EQ(platform::twinsReason(match, names, true), "two host files match: users.dat, USERS.DAT");
  EXPECT_EQ(platform::twinsReason(match, names, false), "two host folders match: users.dat, USERS.DAT");
  // Positions repeat only to reach a count of eleven, which is written in digits, while two is
  // written as a word.
  match.twins = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1};
  // The first 18 characters hold the count and the start of the wording, so the long list of names
  // after them is not compared.
  EXPECT_EQ(platform::twinsReason(match, names, true).substr(0, 18), "11 host files matc");
}

}  // namespace
