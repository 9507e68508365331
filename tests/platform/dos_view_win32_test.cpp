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
      {"D:/dosbox//c/./", "D:\\dosbox\\c"}, {"D:\\a\\..\\b", "D:\\a\\..\\b"}, {"a/b/", "a\\b"},
      {"\\\\server\\share\\", "\\\\server\\share"}, {"\\\\server\\share\\bbs", "\\\\server\\share\\bbs"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.plain, platform::plainHostPath(row.path)) << row.path;
  EXPECT_TRUE(platform::isAbsoluteHostPath("C:\\x"));
  EXPECT_TRUE(platform::isAbsoluteHostPath("\\\\server\\share"));
  EXPECT_FALSE(platform::isAbsoluteHostPath("C:x"));
  EXPECT_FALSE(platform::isAbsoluteHostPath("\\x"));
  EXPECT_FALSE(platform::isAbsoluteHostPath("x"));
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
