// file_names_test.cpp: full names from the program's names: drive, current
// directory, upper case, eight-plus-three shape, and the refusals.
#include "services/file_names.h"

#include <gtest/gtest.h>

#include <string>

#include "support/expect_fatal.h"
#include "support/memory_host_files.h"

namespace {

using testing_support::expectFatal;
using testing_support::MemoryHostFiles;

// The error numbers a refused name stops with. Which of the two comes out depends on the order of
// the checks, so the rows below fix that order too.
constexpr int kBadFileName = 64;
constexpr int kDeviceUnavailable = 68;

// Drive C: current at \BBS, drive D: at its root, nothing else mapped.
MemoryHostFiles boardFiles() {
  MemoryHostFiles files;
  // The drive is a plain letter, and 0 stands for no current drive at all.
  files.drive = 'C';
  // Directories are kept without drive letter or leading backslash, so an empty text is the root.
  // A drive absent from this map has no current directory, and a name that needs one stops with
  // 68.
  files.currentDirectories = {{'C', "BBS"}, {'D', ""}};
  return files;
}

// One name and its outcome. `error` is read only for a refusal, so rows with a full name give 0
// there.
struct Row {
  const char* name;
  const char* full;  // nullptr: refused with `error`
  int error;
  const char* reason;
};

void checkRows(MemoryHostFiles& files, const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    if (row.full != nullptr) {
      EXPECT_EQ(row.full, services::resolveFileName(row.name, files)) << row.reason;
    } else {
      // The failure is reported from inside expectFatal, so the trace is what tells which row it
      // was.
      SCOPED_TRACE(row.reason);
      expectFatal(row.error, [&] { services::resolveFileName(row.name, files); });
    }
  }
}

TEST(ResolveFileName, NamesOfTheBoard) {
  MemoryHostFiles files = boardFiles();
  checkRows(files, {
      {"messages.bat", "C:\\BBS\\MESSAGES.BAT", 0, "current directory of the current drive"},
      {"work\\users.dat", "C:\\BBS\\WORK\\USERS.DAT", 0, "relative path"},
      {"C:\\BBS\\work\\users.dat", "C:\\BBS\\WORK\\USERS.DAT", 0, "home directory and fixed part"},
      {"c:\\bbs\\work\\users.dat", "C:\\BBS\\WORK\\USERS.DAT", 0, "lower case opens the upper-case name"},
      {"\\work\\users.dat", "C:\\WORK\\USERS.DAT", 0, "no argument: root of the current drive"},
      {"/work/users.dat", "C:\\WORK\\USERS.DAT", 0, "slashes end components too"},
      {"levels.cfg", "C:\\BBS\\LEVELS.CFG", 0, "configuration file"},
  });
}

// The current directory is fetched before the rest of the name is checked, and only when the name
// needs it. So "e:a*b" stops with 68 for the missing directory, whereas "E:\a*b" asks for none and
// stops with 64 for the star. A drive that is no letter is refused even from the root. A colon
// counts as a drive mark only in second place, so in "ab:c" it is just a bad character.
TEST(ResolveFileName, Drives) {
  MemoryHostFiles files = boardFiles();
  checkRows(files, {
      {"d:users.dat", "D:\\USERS.DAT", 0, "drive letter upper-cased, its own current directory"},
      {"D:\\bbs\\users.dat", "D:\\BBS\\USERS.DAT", 0, "absolute on another drive"},
      {"c:x", "C:\\BBS\\X", 0, "drive with relative name"},
      {"C:", "C:\\BBS\\", 0, "drive alone: its current directory"},
      {"", "C:\\BBS\\", 0, "empty name: the current directory"},
      {"\\", "C:\\", 0, "the root"},
      {"D:", "D:\\", 0, "drive alone at its root"},
      {"e:x", nullptr, kDeviceUnavailable, "drive mapped to nothing"},
      {"E:\\x", "E:\\X", 0, "drive mapped to nothing, from the root: no directory to ask for"},
      {"E:\\a*b", nullptr, kBadFileName, "drive mapped to nothing, from the root: the name's own refusal"},
      {"E:\\..", nullptr, kBadFileName, "drive mapped to nothing, above its root"},
      {"e:a*b", nullptr, kDeviceUnavailable, "the missing directory comes before the name's own refusal"},
      {"1:\\x", nullptr, kDeviceUnavailable, "no letter, from the root"},
      {"1:x", nullptr, kDeviceUnavailable, "drive that is no letter"},
      {"::x", nullptr, kDeviceUnavailable, "colon as drive"},
      {"ab:c", nullptr, kBadFileName, "colon past the drive place"},
      {"C:\\BBS\\US:ERS", nullptr, kBadFileName, "colon inside the path"},
  });
}

// Both a relative name and one from the root need the current drive. A name that brings its own
// drive letter does not, and resolves as usual.
TEST(ResolveFileName, NoCurrentDriveIsDeviceUnavailable) {
  MemoryHostFiles files = boardFiles();
  files.drive = 0;
  expectFatal(kDeviceUnavailable, [&] { services::resolveFileName("users.dat", files); });
  expectFatal(kDeviceUnavailable, [&] { services::resolveFileName("\\users.dat", files); });
  EXPECT_EQ("C:\\BBS\\USERS.DAT", services::resolveFileName("C:users.dat", files));
}

// A component longer than eight characters gets a dot put in after the eighth, and whatever
// follows the dot is cut to three: LONGDIRECTORY becomes LONGDIRE.CTO. The dot put in counts as
// the component's one dot, so BULLETINS.OLD turns into BULLETIN.S and is refused at its own dot.
TEST(ResolveFileName, EightPlusThreeShape) {
  MemoryHostFiles files = boardFiles();
  checkRows(files, {
      {"C:\\BULLETIN1\\", "C:\\BULLETIN.1\\", 0, "dot before a ninth character"},
      {"USERS.DATA", "C:\\BBS\\USERS.DAT", 0, "extension cut to three"},
      {"ABCDEFGHIJKLM", "C:\\BBS\\ABCDEFGH.IJK", 0, "long name without dot"},
      {"ABCDEFGH", "C:\\BBS\\ABCDEFGH", 0, "eight characters stay"},
      {"ABCDEFGH.TXT", "C:\\BBS\\ABCDEFGH.TXT", 0, "eight and three stay"},
      {"C:\\longdirectory\\x", "C:\\LONGDIRE.CTO\\X", 0, "long directory in the home directory"},
      {"BULLETINS.OLD", nullptr, kBadFileName, "put-in dot and a second dot"},
      {"C:\\longdirectory.old\\x", nullptr, kBadFileName, "long directory with extension"},
      {"a.b.c", nullptr, kBadFileName, "second dot"},
      {"readme.", "C:\\BBS\\README", 0, "dot without extension"},
      {".hidden", nullptr, kBadFileName, "leading dot"},
      {"...", nullptr, kBadFileName, "three dots"},
      {"work\\.profile", nullptr, kBadFileName, "leading dot in a later component"},
  });
}

// Dot-dot removes the last component built so far, including those that came from the current
// directory. From C:\BBS one step up reaches the root and a second one is refused instead of being
// ignored.
TEST(ResolveFileName, DotComponents) {
  MemoryHostFiles files = boardFiles();
  checkRows(files, {
      {"C:\\bbs\\..\\work\\users.dat", "C:\\WORK\\USERS.DAT", 0, "dot-dot drops the one before"},
      {"work\\.\\users.dat", "C:\\BBS\\WORK\\USERS.DAT", 0, "dot dropped"},
      {"..\\x", "C:\\X", 0, "dot-dot into the current directory's parent"},
      {"..", "C:\\", 0, "dot-dot to the root"},
      {"C:..", "C:\\", 0, "drive and dot-dot"},
      {"C:\\a\\b\\..\\..\\c", "C:\\C", 0, "two levels up"},
      {"..\\..\\x", nullptr, kBadFileName, "above the root through the current directory"},
      {"C:\\..\\x", nullptr, kBadFileName, "above the root"},
      {"C:\\a\\..\\..\\x", nullptr, kBadFileName, "above the root after a component"},
      {"\\..", nullptr, kBadFileName, "above the root at the end"},
  });
}

// A run of separators counts as one, whichever kind they are. One at the end is kept as a single
// backslash, so the result still tells "work\" from "work".
TEST(ResolveFileName, SeparatorsInARowAndAtTheEnd) {
  MemoryHostFiles files = boardFiles();
  checkRows(files, {
      {"work\\\\users.dat", "C:\\BBS\\WORK\\USERS.DAT", 0, "empty component passed over"},
      {"C:\\BBS\\\\work\\users.dat", "C:\\BBS\\WORK\\USERS.DAT", 0, "home directory with trailing separator"},
      {"C:\\BBS/\\work", "C:\\BBS\\WORK", 0, "mixed separators in a row"},
      {"\\\\work", "C:\\WORK", 0, "two separators at the start"},
      {"work\\", "C:\\BBS\\WORK\\", 0, "trailing separator kept"},
      {"work/", "C:\\BBS\\WORK\\", 0, "trailing slash kept as backslash"},
  });
}

TEST(ResolveFileName, RefusedCharacters) {
  MemoryHostFiles files = boardFiles();
  for (char c : std::string("\"+,:;<=>[]|*?")) {
    // With only one letter in front, the colon would be read as a drive mark and stop with 68
    // instead of 64.
    std::string name = std::string("ab") + c + "b";  // past the drive place
    SCOPED_TRACE(name);
    expectFatal(kBadFileName, [&] { services::resolveFileName(name, files); });
  }
  for (int c : {0, 1, 9, 10, 13, 26, 31}) {
    // Joining strings keeps the zero byte inside the name, so code 0 is tested as a character and
    // not as the end of the text.
    std::string name = std::string("a") + static_cast<char>(c) + "b";
    SCOPED_TRACE(c);
    expectFatal(kBadFileName, [&] { services::resolveFileName(name, files); });
  }
  // The literals after \x7f are split because the following b or B is a hex digit and would be
  // read as part of the escape. Upper-casing touches only ASCII letters: in the row with \xe9 the
  // t changes and the bytes around it do not.
  checkRows(files, {
      {"my file.txt", "C:\\BBS\\MY FILE.TXT", 0, "a blank is allowed"},
      {"a\x7f" "b", "C:\\BBS\\A\x7f" "B", 0, "DEL is no control character here"},
      {"\xe9t\xe9", "C:\\BBS\\\xe9T\xe9", 0, "bytes above 127 kept as they are"},
      {"a-b_c!{}", "C:\\BBS\\A-B_C!{}", 0, "other punctuation allowed"},
      {"~$%&'()@.#^`", "C:\\BBS\\~$%&'()@.#^`", 0, "other punctuation allowed"},
  });
}

// The current directory is put in as it stands, so its lower case survives while the program's
// part is upper-cased. Dot-dot can still take a component off it.
TEST(ResolveFileName, CurrentDirectoryIsTakenAsTheHostSpellsIt) {
  MemoryHostFiles files = boardFiles();
  files.currentDirectories['C'] = "bbs\\maint";
  checkRows(files, {
      {"messages.bat", "C:\\bbs\\maint\\MESSAGES.BAT", 0, "host spelling kept"},
      {"..\\x", "C:\\bbs\\X", 0, "dot-dot through host-spelled text"},
  });
  // Typed by the program, this name would be refused for its plus sign and its second dot.
  files.currentDirectories['C'] = "my+long.dir.name";
  checkRows(files, {{"x", "C:\\my+long.dir.name\\X", 0, "not checked, not shaped"}});
  files.currentDirectories['C'] = "";
  checkRows(files, {{"x", "C:\\X", 0, "root"}});
}

TEST(ResolveFileName, FullNameOfAtMost129Characters) {
  MemoryHostFiles files = boardFiles();
  std::string directories;  // 13 x 9 = 117 characters
  for (int i = 0; i < 13; ++i) directories += "AAAAAAAA\\";
  // 3 for the drive and root, 117 for the directories and 9 for the file name make 129, the
  // longest accepted name.
  std::string at129 = "C:\\" + directories + "ABCDE.TXT";
  ASSERT_EQ(129u, at129.size());
  EXPECT_EQ(at129, services::resolveFileName("\\" + directories + "abcde.txt", files));
  // One letter more makes 130.
  expectFatal(kBadFileName, [&] { services::resolveFileName("\\" + directories + "abcdef.txt", files); });
  // Trailing separator counts.
  expectFatal(kBadFileName, [&] { services::resolveFileName("\\" + directories + "abcde.txt\\", files); });
  // A long component is first shaped, so it counts shaped.
  EXPECT_EQ(at129, services::resolveFileName("\\" + directories + "abcde.txtxyz", files));
  // The limit holds while the name grows: a later ".." does not save it.
  expectFatal(kBadFileName, [&] { services::resolveFileName("\\" + directories + "ABCDEFGH.TXT\\..\\X", files); });
}

TEST(ResolveFileName, CurrentDirectoryCountsTowardsTheLimit) {
  MemoryHostFiles files = boardFiles();
  std::string directory;  // 13 x 9 - 1 = 116 characters
  // The separator goes in front of every component but the first, so the text ends without one: 13
  // times 8 plus 12 separators is 116.
  for (int i = 0; i < 13; ++i) directory += (i == 0 ? "" : "\\") + std::string("aaaaaaaa");
  files.currentDirectories['C'] = directory;
  // 3 plus 116, one separator and 9 again make 129.
  std::string at129 = "C:\\" + directory + "\\ABCDE.TXT";
  ASSERT_EQ(129u, at129.size());
  EXPECT_EQ(at129, services::resolveFileName("abcde.txt", files));
  expectFatal(kBadFileName, [&] { services::resolveFileName("abcdef.txt", files); });
  // A directory longer than the limit by itself refuses even a one-letter relative name, while a
  // name from the root does not bring it in and still resolves.
  files.currentDirectories['C'] = std::string(200, 'a');
  expectFatal(kBadFileName, [&] { services::resolveFileName("x", files); });
  EXPECT_EQ("C:\\X", services::resolveFileName("\\x", files));
}

}  // namespace
