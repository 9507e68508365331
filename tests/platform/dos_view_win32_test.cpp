// dos_view_win32_test.cpp: drive letters from the environment, the current
// drive and directory, over Windows host paths.
#include <gtest/gtest.h>

#include "platform/dos_view.h"
#include "platform/host_path.h"

namespace {

using platform::DriveMap;

TEST(WindowsHostPath, Plain) {
  struct Row {
    const char* path;
    const char* plain;
  } rows[] = {
      {"C:\\", "C:\\"},         {"c:/", "C:\\"},           {"D:\\DOSBOX\\C\\", "D:\\DOSBOX\\C"},
      {"D:/dosbox//c/./", "D:\\dosbox\\c"}, {"D:\\a\\..\\b", "D:\\b"},
      {"D:\\..\\b", "D:\\b"}, {"D:\\a\\b\\..\\..", "D:\\"}, {"a\\..\\..\\b", "..\\b"},
      {"\\\\server\\share\\..\\bbs", "\\\\server\\share\\bbs"}, {"a/b/", "a\\b"},
      {"\\\\server\\share\\", "\\\\server\\share"}, {"\\\\server\\share\\bbs", "\\\\server\\share\\bbs"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.plain, platform::plainHostPath(row.path)) << row.path;
  EXPECT_TRUE(platform::isAbsoluteHostPath("C:\\x"));
  EXPECT_TRUE(platform::isAbsoluteHostPath("\\\\server\\share"));
  EXPECT_FALSE(platform::isAbsoluteHostPath("C:x"));
  EXPECT_FALSE(platform::isAbsoluteHostPath("\\x"));
  EXPECT_FALSE(platform::isAbsoluteHostPath("x"));
}

// One separator between a folder and its entry, whether or not the folder
// ends in one (a root does); nothing in front of an entry of no folder.
TEST(WindowsHostPath, Join) {
  struct Row {
    const char* directory;
    const char* entry;
    const char* joined;
  } rows[] = {
      {"C:\\", "BBS", "C:\\BBS"},
      {"C:\\dos", "bbs", "C:\\dos\\bbs"},
      {"C:\\dos/", "bbs", "C:\\dos/bbs"},
      {"\\\\server\\share", "bbs", "\\\\server\\share\\bbs"},
      {"", "bbs", "bbs"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.joined, platform::joinHostPath(row.directory, row.entry)) << row.directory << " + " << row.entry;
  }
}

TEST(WindowsDriveMap, VariablesMapLettersOntoFolders) {
  DriveMap drives = platform::driveMapFromEnvironment(
      {"GONDAMIR_DRIVE_C=D:\\DOSBOX\\C", "GONDAMIR_DRIVE_E=dosbox\\e", "GONDAMIR_DRIVE_F=\\\\nas\\board\\"},
      "D:\\Users\\sysop");
  ASSERT_NE(nullptr, drives.hostDirectoryOf('C'));
  EXPECT_EQ("D:\\DOSBOX\\C", *drives.hostDirectoryOf('C'));
  ASSERT_NE(nullptr, drives.hostDirectoryOf('E'));
  EXPECT_EQ("D:\\Users\\sysop\\dosbox\\e", *drives.hostDirectoryOf('E'));
  ASSERT_NE(nullptr, drives.hostDirectoryOf('F'));
  EXPECT_EQ("\\\\nas\\board", *drives.hostDirectoryOf('F'));
}

// Windows' environment names ignore case (ComSpec is COMSPEC), and so does
// a drive variable: `set gondamir_drive_c=...` maps C: as its upper-case
// spelling does, and ".." in its folder leads where Windows takes it.
TEST(WindowsDriveMap, VariablesAreFoundInAnyCase) {
  struct Row {
    const char* entry;
    char drive;
    const char* folder;
  } rows[] = {
      {"gondamir_drive_c=D:\\DOSBOX\\C", 'C', "D:\\DOSBOX\\C"},
      {"Gondamir_Drive_C=D:\\DOSBOX\\C", 'C', "D:\\DOSBOX\\C"},
      {"GONDAMIR_DRIVE_c=D:\\DOSBOX\\C", 'C', "D:\\DOSBOX\\C"},
      {"GONDAMIR_DRIVE_C=D:\\DOSBOX\\games\\..\\C", 'C', "D:\\DOSBOX\\C"},
      {"GONDAMIR_DRIVE_E=..\\dosbox\\e", 'E', "D:\\Users\\dosbox\\e"},
  };
  for (const Row& row : rows) {
    DriveMap drives = platform::driveMapFromEnvironment({row.entry}, "D:\\Users\\sysop");
    ASSERT_NE(nullptr, drives.hostDirectoryOf(row.drive)) << row.entry;
    EXPECT_EQ(row.folder, *drives.hostDirectoryOf(row.drive)) << row.entry;
    std::string name(row.entry, std::string(row.entry).find('='));
    EXPECT_EQ(name, drives.variables[static_cast<std::size_t>(row.drive - 'A')]) << "as the environment spells it";
  }
  // The first entry for a letter counts, whatever the case of either.
  DriveMap drives = platform::driveMapFromEnvironment(
      {"gondamir_drive_c=D:\\first", "GONDAMIR_DRIVE_C=D:\\second"}, "D:\\Users\\sysop");
  ASSERT_NE(nullptr, drives.hostDirectoryOf('C'));
  EXPECT_EQ("D:\\first", *drives.hostDirectoryOf('C'));
}

TEST(WindowsDriveMap, TheDeepestMappedFolderHoldingTheWorkingDirectoryIsCurrent) {
  DriveMap drives;
  drives.hostDirectories['C' - 'A'] = "D:\\DOSBOX\\C";
  drives.hostDirectories['D' - 'A'] = "D:\\";
  struct Row {
    const char* working;
    char drive;
    const char* directory;  // of the current drive
    const char* why;
  } rows[] = {
      {"D:\\DOSBOX\\C\\BBS\\Maint", 'C', "BBS\\Maint", "inside the mapped folder"},
      {"d:\\dosbox\\c\\bbs", 'C', "bbs", "case does not matter on Windows"},
      {"D:\\DOSBOX\\C", 'C', "", "the folder itself"},
      {"D:\\DOSBOX\\CC", 'D', "DOSBOX\\CC", "a name that only starts the same"},
      {"D:\\Users", 'D', "Users", "the host's own drive"},
      {"E:\\x", 0, nullptr, "on no drive"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.drive, platform::currentDriveOf(drives, row.working)) << row.why;
    if (row.drive != 0) {
      std::string directory;
      ASSERT_TRUE(platform::currentDirectoryOf(drives, row.drive, row.working, directory)) << row.why;
      EXPECT_EQ(row.directory, directory) << row.why;
    }
  }
}

}  // namespace
