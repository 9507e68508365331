// dos_view_posix_test.cpp: drive letters from the environment, the current
// drive and directory, over POSIX host paths.
#include <gtest/gtest.h>

#include "platform/dos_view.h"
#include "platform/host_path.h"

namespace {

using platform::DriveMap;

// "C=/srv/dos D=/" style: the host directory of each letter, "" for none.
std::string mapText(const DriveMap& drives) {
  std::string text;
  // Going through the letters in order makes the text independent of the order of the variables: Z
  // before A in the environment still gives "A=/a Z=/z".
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    if (const std::string* directory = drives.hostDirectoryOf(drive)) {
      if (!text.empty()) text += ' ';
      text += std::string(1, drive) + "=" + *directory;
    }
  }
  return text;
}

// C: stands for the host root only while no variable maps a drive. D: alone leaves C: without a
// directory, but a variable that is passed over, such as one with an empty value, does not count
// and the default stays.
TEST(DriveMap, FromTheEnvironment) {
  struct Row {
    std::vector<std::string> environment;
    const char* expected;
    const char* reason;
  } rows[] = {
      {{}, "C=/", "no variables: C: is the host root"},
      {{"PATH=/bin", "HOME=/root"}, "C=/", "other variables only"},
      {{"GONDAMIR_DRIVE_C=/srv/dos"}, "C=/srv/dos", "one drive"},
      {{"GONDAMIR_DRIVE_D=/srv/d"}, "D=/srv/d", "D: alone: no C: then"},
      {{"GONDAMIR_DRIVE_C=/srv/dos", "GONDAMIR_DRIVE_D=/mnt/d"}, "C=/srv/dos D=/mnt/d", "two drives"},
      {{"GONDAMIR_DRIVE_C=/a", "GONDAMIR_DRIVE_C=/b"}, "C=/a", "the first entry for a letter counts"},
      {{"GONDAMIR_DRIVE_C=/srv//dos/./"}, "C=/srv/dos", "written plainly"},
      {{"GONDAMIR_DRIVE_C=/"}, "C=/", "the root itself"},
      {{"GONDAMIR_DRIVE_C=dos/c"}, "C=/home/op/dos/c", "relative to the working directory"},
      {{"GONDAMIR_DRIVE_c=/x"}, "C=/", "lower-case letter is no drive"},
      {{"GONDAMIR_DRIVE_1=/x"}, "C=/", "digit is no drive"},
      {{"GONDAMIR_DRIVE_CC=/x"}, "C=/", "two letters are no drive"},
      {{"GONDAMIR_DRIVE_C"}, "C=/", "no equals sign"},
      {{"GONDAMIR_DRIVE_D="}, "C=/", "empty value is passed over"},
      {{"GONDAMIR_DRIVE_D=", "GONDAMIR_DRIVE_D=/d"}, "D=/d", "a later entry after an empty one"},
      {{"gondamir_drive_D=/d"}, "C=/", "the prefix is upper case"},
      {{"GONDAMIR_DRIVE_Z=/z", "GONDAMIR_DRIVE_A=/a"}, "A=/a Z=/z", "first and last letters"},
  };
  for (const auto& row : rows) {
    // The second argument is the working directory, used only for relative values: "dos/c" becomes
    // "/home/op/dos/c".
    EXPECT_EQ(row.expected, mapText(platform::driveMapFromEnvironment(row.environment, "/home/op"))) << row.reason;
  }
}

TEST(DriveMap, HostDirectoryOfAnythingButALetterIsNone) {
  DriveMap drives = platform::driveMapFromEnvironment({}, "/");
  EXPECT_EQ(nullptr, drives.hostDirectoryOf('c'));
  // Zero is also what currentDriveOf gives for "no drive", so that result can be looked up here
  // and finds nothing.
  EXPECT_EQ(nullptr, drives.hostDirectoryOf(0));
  // The characters just after Z and just before A catch a range check that is off by one at either
  // end.
  EXPECT_EQ(nullptr, drives.hostDirectoryOf('['));
  EXPECT_EQ(nullptr, drives.hostDirectoryOf('@'));
  EXPECT_EQ(nullptr, drives.hostDirectoryOf('D'));
  ASSERT_NE(nullptr, drives.hostDirectoryOf('C'));
}

// Doubled slashes, "." components and a slash at the end go away, but ".." stays. On POSIX "/a/.."
// need not be "/" when a is a symbolic link, so it cannot be worked out from the text. An empty
// path stays empty and a relative one stays relative.
TEST(PlainHostPath, Table) {
  struct Row {
    const char* path;
    const char* plain;
  } rows[] = {
      {"/", "/"},          {"//", "/"},          {"/a/", "/a"},  {"/a//b", "/a/b"}, {"/./a/.", "/a"},
      {"/a/../b", "/a/../b"}, {"a/b/", "a/b"}, {"", ""},      {"/a.b/.c", "/a.b/.c"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.plain, platform::plainHostPath(row.path)) << row.path;
}

// One separator between a folder and its entry, whether or not the folder
// ends in one (a root does): the host paths of a stop's line have no "//".
TEST(JoinHostPath, Table) {
  struct Row {
    const char* directory;
    const char* entry;
    const char* joined;
  } rows[] = {
      {"/", "bbs", "/bbs"},
      {"/srv/dos", "bbs", "/srv/dos/bbs"},
      {"/srv/dos/", "bbs", "/srv/dos/bbs"},
      {"/srv/dos", "bbs/work", "/srv/dos/bbs/work"},
      {"", "bbs", "/bbs"},
  };
  // An empty directory counts as the root here: "" and "bbs" give "/bbs", an absolute path.
  for (const auto& row : rows) {
    EXPECT_EQ(row.joined, platform::joinHostPath(row.directory, row.entry)) << row.directory << " + " << row.entry;
  }
}

// A drive holds the working directory when its own directory is that path or a whole-component
// start of it. /srv/dos therefore does not hold /srv/dosx, though the text begins the same. Among
// several holders the longest directory wins, then the lower letter, and 0 means that none holds
// it.
TEST(CurrentDrive, DeepestMappedDriveHoldingTheWorkingDirectory) {
  struct Row {
    std::vector<std::string> environment;
    const char* working;
    char drive;
    const char* reason;
  } rows[] = {
      {{}, "/srv/dos/bbs", 'C', "the root holds everything"},
      {{"GONDAMIR_DRIVE_C=/srv/dos"}, "/srv/dos/bbs/maint", 'C', "below the drive"},
      {{"GONDAMIR_DRIVE_C=/srv/dos"}, "/srv/dos", 'C', "the drive's directory itself"},
      {{"GONDAMIR_DRIVE_C=/srv/dos"}, "/srv/dosx", 0, "a name that only starts the same"},
      {{"GONDAMIR_DRIVE_C=/srv/dos"}, "/home/op", 0, "on no mapped drive"},
      {{"GONDAMIR_DRIVE_C=/", "GONDAMIR_DRIVE_D=/srv/d"}, "/srv/d/x", 'D', "deepest wins"},
      {{"GONDAMIR_DRIVE_D=/srv/d", "GONDAMIR_DRIVE_C=/"}, "/srv/d/x", 'D', "deepest wins in any order"},
      {{"GONDAMIR_DRIVE_C=/", "GONDAMIR_DRIVE_D=/srv/d"}, "/srv/e", 'C', "only the shallow one holds it"},
      {{"GONDAMIR_DRIVE_E=/srv", "GONDAMIR_DRIVE_D=/srv"}, "/srv/x", 'D', "equally deep: first letter"},
      {{"GONDAMIR_DRIVE_C=/srv/dos"}, "/srv/dos/", 'C', "trailing slash of the working directory"},
      {{"GONDAMIR_DRIVE_C=/srv/dos"}, "", 0, "no working directory"},
  };
  for (const auto& row : rows) {
    DriveMap drives = platform::driveMapFromEnvironment(row.environment, "/");
    EXPECT_EQ(row.drive, platform::currentDriveOf(drives, row.working)) << row.reason;
  }
}

// The question is about the drive asked for, not the current one. For /srv/dos/bbs, D: answers
// "bbs" and C: answers "srv\dos\bbs", although D: is the deeper of the two. A mapped drive that
// does not hold the path answers with its root; only an unmapped or invalid letter is refused.
TEST(CurrentDirectory, PathBelowTheDriveWithBackslashes) {
  DriveMap drives = platform::driveMapFromEnvironment(
      {"GONDAMIR_DRIVE_C=/", "GONDAMIR_DRIVE_D=/srv/dos", "GONDAMIR_DRIVE_E=/mnt/e"}, "/");
  struct Row {
    char drive;
    const char* working;
    bool mapped;
    const char* directory;
    const char* reason;
  } rows[] = {
      {'D', "/srv/dos/bbs/Maint", true, "bbs\\Maint", "components as the host spells them"},
      {'D', "/srv/dos", true, "", "at the drive's root"},
      {'C', "/srv/dos/bbs", true, "srv\\dos\\bbs", "a shallower drive that holds it too"},
      {'C', "/", true, "", "root drive at the root"},
      {'E', "/srv/dos/bbs", true, "", "a drive not holding it is at its root"},
      {'F', "/srv/dos/bbs", false, "", "drive mapped to nothing"},
      {'d', "/srv/dos/bbs", false, "", "lower case is no drive letter"},
      {'D', "/srv/dos/my dir/x.y", true, "my dir\\x.y", "blanks and dots kept"},
  };
  for (const auto& row : rows) {
    // The filler shows that an accepted call really sets the result: a row that expects "" would
    // fail if the call left the text alone. After a refusal the text is not checked.
    std::string directory = "untouched";
    EXPECT_EQ(row.mapped, platform::currentDirectoryOf(drives, row.drive, row.working, directory)) << row.reason;
    if (row.mapped) {
      EXPECT_EQ(row.directory, directory) << row.reason;
    }
  }
}

}  // namespace
