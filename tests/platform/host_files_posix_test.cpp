// host_files_posix_test.cpp: DOS full names on a real scratch tree: matching
// host spellings, missing directories and files, creation, refusals, the
// drive variables and the working directory.
#include "platform/host_files.h"

#include "platform/posix/host_files.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using platform::FileHandle;
using platform::FileResult;
using platform::OpenAccess;

class PosixHostFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    // Given a null buffer, getcwd allocates one of the right size here, which is why the result is
    // freed once the string has its copy.
    char* saved = ::getcwd(nullptr, 0);
    ASSERT_NE(nullptr, saved);
    savedWorkingDirectory_ = saved;
    std::free(saved);
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back on /tmp. mkdtemp writes the folder's final name over the
    // X's in place, so it needs the string's own writable bytes, and `pattern` names the new
    // folder afterwards.
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/gondamir-files-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern.data()));
    // The temporary folder may itself be reached through a link, while getcwd answers with the
    // resolved path. Tests that compare the working directory with host(...) need root_ resolved
    // in the same way.
    char* real = ::realpath(pattern.c_str(), nullptr);
    root_ = real;
    std::free(real);
    // The board's tree as a sysop copied it, in mixed case.
    makeDirectory("dos");
    makeDirectory("dos/Bbs");
    makeDirectory("dos/Bbs/work");
    makeFile("dos/Bbs/work/users.dat", "abc");
    // The name has nine letters and no dot. As a DOS name it is reached as BULLETIN.1: the first
    // eight letters, then what is left as the extension.
    makeDirectory("dos/Bbs/bulletin1");
    makeFile("dos/Bbs/bulletin1/Notice.ans", "ansi");
    makeFile("dos/Bbs/LongFileName", "long");
    makeFile("dos/Bbs/Readme.Textfile", "read me");
    makeDirectory("dos/Bbs/adir.dat");
    makeDirectory("d");
    makeFile("d/x.txt", "on d");
    makeDirectory("outside");
    // A witness for the tests that try to leave a drive: its bytes have to stay as they are.
    makeFile("outside/secret", "keep out");
  }

  void TearDown() override {
    // The process leaves the tree before it is deleted, since a test may have ended with its
    // working directory inside it.
    ASSERT_EQ(0, ::chdir(savedWorkingDirectory_.c_str()));
    // A test that stops early can leave a folder without write or list permission, and rm could
    // not empty it; chmod opens the tree first. The quotes keep a path with spaces in one piece.
    std::string command = "chmod -R u+rwx '" + root_ + "' && rm -rf '" + root_ + "'";
    ASSERT_EQ(0, std::system(command.c_str()));
  }

  std::string host(const std::string& relative) const { return root_ + "/" + relative; }
  // An ASSERT returns from the function it stands in, which is why these helpers return void. A
  // failure here is reported and ends the helper, but the test that called it goes on.
  void makeDirectory(const std::string& relative) { ASSERT_EQ(0, ::mkdir(host(relative).c_str(), 0755)); }
  // An existing file is emptied and written again and keeps its mode. The stream closes on return,
  // so the bytes are in the file when the next step opens it.
  void makeFile(const std::string& relative, const std::string& bytes) {
    std::ofstream out(host(relative), std::ios::binary);
    out << bytes;
  }
  // A missing file reads as an empty string, so a test that has to tell missing from empty asks
  // exists as well.
  std::string contentsOf(const std::string& relative) const {
    std::ifstream in(host(relative), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  // lstat looks at the entry itself, so a link counts as existing even when it leads nowhere. The
  // names are compared as the host does, case included, unlike the DOS names given to the host
  // files.
  bool exists(const std::string& relative) const {
    struct stat status;
    return ::lstat(host(relative).c_str(), &status) == 0;
  }
  void workIn(const std::string& relative) { ASSERT_EQ(0, ::chdir(host(relative).c_str())); }

  // The same, every system call first put to `seam`.
  std::unique_ptr<platform::HostFiles> boardFiles(platform::PosixFaultSeam seam) {
    // The seam answers 0 to let a system call go on, or an errno for the call to fail with. It is
    // kept by the host files, so variables that a test's lambda captures by reference have to
    // outlive them.
    return platform::createPosixHostFiles(
        {"PATH=/bin", "GONDAMIR_DRIVE_C=" + host("dos"), "GONDAMIR_DRIVE_D=" + host("d")}, std::move(seam));
  }

  // Drive C: on dos/, drive D: on d/.
  std::unique_ptr<platform::HostFiles> boardFiles() {
    return platform::createHostFiles(
        {"PATH=/bin", "GONDAMIR_DRIVE_C=" + host("dos"), "GONDAMIR_DRIVE_D=" + host("d")});
  }

  // createNew, closing what it opened.
  static FileResult createFile(platform::HostFiles& files, const std::string& name) {
    FileHandle handle = -1;
    FileResult result = files.createNew(name, handle);
    if (result == FileResult::ok) static_cast<void>(files.close(handle));
    return result;
  }

  // The whole file read through an open handle.
  static std::string readAll(platform::HostFiles& files, FileHandle handle) {
    std::string bytes;
    // The small buffer makes longer contents take several reads, each going on where the last one
    // ended. Reading starts at the handle's present position, so a caller that has just written
    // seeks back first. A failed read ends the loop as the end of the file does.
    char buffer[7];
    std::size_t got = 0;
    while (files.read(handle, buffer, sizeof buffer, got) == FileResult::ok && got > 0) bytes.append(buffer, got);
    return bytes;
  }

  std::string root_;
  std::string savedWorkingDirectory_;
};

// A name in any case and with empty components is the contract's; here,
// the host's own spellings: long names by their DOS shape, drive D:.
TEST_F(PosixHostFilesTest, OpenFindsTheHostSpellings) {
  auto files = boardFiles();
  struct Row {
    const char* name;
    const char* contents;
    const char* reason;
  } rows[] = {
      {"C:\\Bbs\\work\\users.dat", "abc", "host spelling itself"},
      {"C:\\BBS\\BULLETIN.1\\NOTICE.ANS", "ansi", "long directory by its shape"},
      {"C:\\BBS\\LONGFILE.NAM", "long", "long file name by its shape"},
      {"C:\\BBS\\README.TEX", "read me", "long extension by its shape"},
      {"D:\\X.TXT", "on d", "drive D: from its variable"},
  };
  for (const Row& row : rows) {
    FileHandle handle = -1;
    ASSERT_EQ(FileResult::ok, files->open(row.name, OpenAccess::readWrite, handle)) << row.reason;
    EXPECT_EQ(row.contents, readAll(*files, handle)) << row.reason;
    EXPECT_EQ(FileResult::ok, files->close(handle)) << row.reason;
  }
}

// A name that two host entries answer is refused, by every call that maps
// it, and the host's account names the twins; nothing is created.
TEST_F(PosixHostFilesTest, CaseTwinsAreAmbiguous) {
  makeFile("dos/Bbs/work/USERS.DAT", "upper");
  makeDirectory("dos/Bbs/twin");
  makeDirectory("dos/Bbs/TWIN");
  makeFile("dos/Bbs/twin/a.txt", "a");
  makeFile("dos/Bbs/TWIN/b.txt", "b");
  auto files = boardFiles();
  struct Row {
    const char* name;
    const char* reason;
  } rows[] = {
      {"C:\\BBS\\WORK\\USERS.DAT", "two host files match: USERS.DAT, users.dat"},
      {"C:\\BBS\\TWIN\\A.TXT", "two host folders match: TWIN, twin"},
      {"C:\\BBS\\TWIN\\NEW.TXT", "two host folders match: TWIN, twin"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FileHandle handle = -1;
    platform::HostAnswer opened = files->open(row.name, OpenAccess::readOnly, handle);
    EXPECT_EQ(FileResult::ambiguous, opened);
    EXPECT_EQ(row.reason, opened.reason());
    EXPECT_EQ("", opened.hostPath()) << "no one host path is meant";
    EXPECT_EQ(FileResult::ambiguous, createFile(*files, row.name));
    std::string path;
    platform::HostAnswer mapped = files->hostPath(row.name, path);
    EXPECT_EQ(FileResult::ambiguous, mapped);
    EXPECT_EQ(row.reason, mapped.reason());
  }
  EXPECT_NE(0, ::access(host("dos/Bbs/twin/NEW.TXT").c_str(), F_OK));
  EXPECT_NE(0, ::access(host("dos/Bbs/TWIN/NEW.TXT").c_str(), F_OK));
  // With the stray one gone, the other is found again.
  ::unlink(host("dos/Bbs/work/USERS.DAT").c_str());
  FileHandle handle = -1;
  ASSERT_EQ(FileResult::ok, files->open("C:\\BBS\\WORK\\USERS.DAT", OpenAccess::readOnly, handle));
  EXPECT_EQ("abc", readAll(*files, handle));
  static_cast<void>(files->close(handle));
}

TEST_F(PosixHostFilesTest, TheHostsAccountOfAFailure) {
  auto files = boardFiles();
  FileHandle handle = -1;
  // In the host path the parts that were found have the host's spelling and the rest keeps the
  // caller's: BBS and WORK become Bbs and work, NONE.DAT stays. The first two rows share one
  // system error text and still differ in result, since in the second a folder is missing and not
  // the file.
  struct Row {
    const char* name;
    FileResult result;
    const char* hostPath;
    const char* reason;
  } rows[] = {
      {"C:\\BBS\\WORK\\NONE.DAT", FileResult::fileNotFound, "dos/Bbs/work/NONE.DAT", "No such file or directory"},
      {"C:\\BBS\\NODIR\\X.DAT", FileResult::pathNotFound, "dos/Bbs/NODIR/X.DAT", "No such file or directory"},
      {"C:\\BBS\\WORK", FileResult::accessDenied, "dos/Bbs/work", "Is a directory"},
  };
  for (const Row& row : rows) {
    platform::HostAnswer answer = files->open(row.name, OpenAccess::readOnly, handle);
    EXPECT_EQ(row.result, answer.result()) << row.name;
    EXPECT_TRUE(answer.hasAccount()) << row.name;
    EXPECT_EQ(host(row.hostPath), answer.hostPath()) << row.name;
    EXPECT_EQ(row.reason, answer.reason()) << row.name;
  }
}

TEST_F(PosixHostFilesTest, NamesCannotLeaveTheDrive) {
  auto files = boardFiles();
  // The last row hides its slashes inside what DOS sees as one component. Passed on as it stands,
  // the host would split it there and climb out of dos/ to outside/secret.
  struct Row {
    const char* name;
    const char* reason;
  } rows[] = {
      {"C:\\..\\OUTSIDE\\SECRET", "dot-dot on the way"},
      {"C:\\..", "dot-dot at the end"},
      {"C:\\BBS\\.\\..\\..\\outside\\secret", "dot and dot-dot"},
      {"C:\\BBS/../../outside/secret", "slashes inside a component"},
  };
  for (const Row& row : rows) {
    FileHandle handle = -1;
    // Which failure it is stays open here; what counts is that neither the open nor the creation
    // succeeds.
    EXPECT_NE(FileResult::ok, files->open(row.name, OpenAccess::readOnly, handle)) << row.reason;
    EXPECT_NE(FileResult::ok, createFile(*files, row.name)) << row.reason;
  }
  EXPECT_EQ("keep out", contentsOf("outside/secret"));
  // New files get upper-case names, so a creation that escaped would show as OUTSIDE or SECRET
  // beside the lower-case originals.
  EXPECT_FALSE(exists("OUTSIDE")) << "nothing made beside the drive";
  EXPECT_FALSE(exists("outside/SECRET")) << "nothing made outside the drive";
}

TEST_F(PosixHostFilesTest, CreateNewMakesTheUpperCaseNameAndTakesNoExistingOne) {
  auto files = boardFiles();
  mode_t oldMask = ::umask(022);
  FileHandle handle = -1;
  EXPECT_EQ(FileResult::ok, files->createNew("C:\\BBS\\WORK\\NEW.DAT", handle));
  ::umask(oldMask);
  std::size_t count = 0;
  ASSERT_EQ(FileResult::ok, files->write(handle, "new", 3, count));
  EXPECT_EQ(FileResult::ok, files->seek(handle, 0));
  EXPECT_EQ("new", readAll(*files, handle)) << "open for reading and writing";
  EXPECT_EQ(FileResult::ok, files->close(handle));
  ASSERT_TRUE(exists("dos/Bbs/work/NEW.DAT"));
  struct stat status;
  ASSERT_EQ(0, ::stat(host("dos/Bbs/work/NEW.DAT").c_str(), &status));
  EXPECT_EQ(0644u, static_cast<unsigned>(status.st_mode & 0777)) << "0666 less the umask";
  EXPECT_TRUE(S_ISREG(status.st_mode));

  // A link, to a file or to nothing, is a name taken too (the other names
  // taken are the contract's), and what it reaches is not touched.
  makeFile("target", "system file");
  ASSERT_EQ(0, ::symlink(host("target").c_str(), host("dos/Bbs/LINKED").c_str()));
  ASSERT_EQ(0, ::symlink(host("dos/nothing").c_str(), host("dos/Bbs/DANGLING").c_str()));
  struct Row {
    const char* name;
    FileResult result;
    const char* reason;
  } rows[] = {
      {"C:\\BBS\\LINKED", FileResult::alreadyExists, "a link to a file"},
      {"C:\\BBS\\DANGLING", FileResult::alreadyExists, "a link to nothing"},
  };
  for (const Row& row : rows) {
    handle = 77;
    EXPECT_EQ(row.result, files->createNew(row.name, handle)) << row.reason;
    EXPECT_EQ(-1, handle) << row.reason;
  }
  EXPECT_EQ("abc", contentsOf("dos/Bbs/work/users.dat"));
  EXPECT_FALSE(exists("dos/Bbs/work/USERS.DAT")) << "no second file in upper case";
  EXPECT_EQ("system file", contentsOf("target"));
  EXPECT_FALSE(exists("dos/nothing")) << "a link to nothing is not made real";
  EXPECT_FALSE(exists("dos/Bbs/NOWORK"));
}

// What erasing a name and making it anew would meet, found without a
// change: a link in its place refuses, and a missing folder is no path in
// the system's words (a free name, a plain file and a folder are the
// contract's; a read-only file and a folder that cannot be written are
// refusals of the modes, met in the fault matrix).
TEST_F(PosixHostFilesTest, CheckMakeAnewTellsWhatTheEraseAndTheCreationWouldMeet) {
  auto files = boardFiles();
  makeFile("target", "system file");
  ASSERT_EQ(0, ::symlink(host("target").c_str(), host("dos/Bbs/LINKED.BAT").c_str()));
  struct Row {
    const char* name;
    FileResult result;
    const char* reason;
  } rows[] = {
      {"C:\\BBS\\LINKED.BAT", FileResult::accessDenied, "a link is in its place"},
      {"C:\\BBS\\NOWORK\\MESSAGES.BAT", FileResult::pathNotFound, "No such file or directory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    platform::HostAnswer answer = files->checkMakeAnew(row.name);
    EXPECT_EQ(row.result, answer);
    EXPECT_EQ(row.reason, answer.reason());
  }
  EXPECT_EQ("system file", contentsOf("target"));
}

// A command's output opened by name follows a link only when the link is
// the own of the file's owner, of this user or of the superuser: a link that
// another user planted at a display file, leading to a file not theirs, is
// refused and the file it leads to is not touched.
TEST_F(PosixHostFilesTest, AnOutputFollowsNoLinkThatAnotherUserPlanted) {
  makeFile("target", "system file");
  ASSERT_EQ(0, ::symlink(host("target").c_str(), host("dos/Bbs/OWN.ANS").c_str()));
  ASSERT_EQ(0, ::symlink(host("target").c_str(), host("dos/Bbs/PLANTED.ANS").c_str()));
  // The planted link is another user's: only root can make it so.
  const uid_t other = ::geteuid() == 0 ? 65534 : ::geteuid();
  if (::geteuid() == 0) {
    ASSERT_EQ(0, ::lchown(host("dos/Bbs/PLANTED.ANS").c_str(), other, other));
  }
  auto files = boardFiles();
  FileHandle handle = -1;
  bool created = true;
  bool readable = false;
  ASSERT_EQ(FileResult::ok, files->openOutput("C:\\BBS\\OWN.ANS", handle, created, readable));
  EXPECT_FALSE(created);
  static_cast<void>(files->close(handle));
  if (::geteuid() != 0) GTEST_SKIP() << "a link of another user can only be made as root";
  handle = 77;
  platform::HostAnswer refused = files->openOutput("C:\\BBS\\PLANTED.ANS", handle, created, readable);
  EXPECT_EQ(FileResult::accessDenied, refused);
  EXPECT_EQ(-1, handle);
  EXPECT_EQ(host("dos/Bbs/PLANTED.ANS") + " is a link owned by nobody; not followed", refused.reason());
  EXPECT_EQ("system file", contentsOf("target"));
  // Nor is it followed to a file of its owner's: the link may be swapped
  // for another at any moment.
  ASSERT_EQ(0, ::chown(host("target").c_str(), other, other));
  EXPECT_EQ(FileResult::accessDenied, files->openOutput("C:\\BBS\\PLANTED.ANS", handle, created, readable));
  EXPECT_EQ("system file", contentsOf("target"));
}

// A new file held from its creation on: another hold of it is refused.
TEST_F(PosixHostFilesTest, CreateNewHoldsTheNewFile) {
  auto files = boardFiles();
  auto others = boardFiles();
  FileHandle handle = -1;
  ASSERT_EQ(FileResult::ok, files->createNew("C:\\BBS\\WORK\\NEW.DAT", handle, true));
  FileHandle second = -1;
  EXPECT_EQ(FileResult::sharingViolation, others->openHeld("C:\\BBS\\WORK\\NEW.DAT", OpenAccess::readWrite, second));
  EXPECT_EQ(FileResult::ok, files->close(handle));
  ASSERT_EQ(FileResult::ok, others->openHeld("C:\\BBS\\WORK\\NEW.DAT", OpenAccess::readWrite, second));
  static_cast<void>(others->close(second));
}

// replaceFile puts the new file in the place of a link, never writing
// through it (a file, a free name and a folder are the contract's).
TEST_F(PosixHostFilesTest, ReplaceFileTakesThePlaceOfAFileOrALinkNeverItsTarget) {
  auto files = boardFiles();
  makeFile("target", "system file");
  ASSERT_EQ(0, ::symlink(host("target").c_str(), host("dos/Bbs/work/LINKED.DAT").c_str()));
  struct Row {
    const char* to;
    const char* hostName;
    FileResult result;
    const char* reason;
  } rows[] = {
      {"C:\\BBS\\WORK\\LINKED.DAT", "dos/Bbs/work/LINKED.DAT", FileResult::ok, "a link"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    ASSERT_EQ(FileResult::ok, createFile(*files, "C:\\BBS\\WORK\\NEW.TMP"));
    FileHandle handle = -1;
    ASSERT_EQ(FileResult::ok, files->open("C:\\BBS\\WORK\\NEW.TMP", OpenAccess::readWrite, handle));
    std::size_t count = 0;
    ASSERT_EQ(FileResult::ok, files->write(handle, "new", 3, count));
    ASSERT_EQ(FileResult::ok, files->flush(handle));
    static_cast<void>(files->close(handle));
    EXPECT_EQ(row.result, files->replaceFile("C:\\BBS\\WORK\\NEW.TMP", row.to));
    if (row.result == FileResult::ok) {
      struct stat status;
      ASSERT_EQ(0, ::lstat(host(row.hostName).c_str(), &status));
      EXPECT_TRUE(S_ISREG(status.st_mode));
      EXPECT_EQ("new", contentsOf(row.hostName));
      EXPECT_FALSE(exists("dos/Bbs/work/NEW.TMP"));
    } else {
      ::unlink(host("dos/Bbs/work/NEW.TMP").c_str());
    }
  }
  EXPECT_EQ("system file", contentsOf("target"));
}

// The tools' replacement of a host file: the fresh name is none that a
// planted link or an old file holds, the mode carries over, nothing is left
// beside it.
TEST_F(PosixHostFilesTest, ReplaceHostFileWritesAFreshNameAndRenamesIt) {
  makeFile("target", "system file");
  makeFile("dos/users.dat", "old");
  ASSERT_EQ(0, ::chmod(host("dos/users.dat").c_str(), 0640));
  ASSERT_EQ(0, ::symlink(host("target").c_str(), host("dos/users.dat.tmp").c_str()));
  makeFile("dos/users.dat.tmp1", "someone else's");
  std::string reason;
  ASSERT_TRUE(platform::replaceHostFile(host("dos/users.dat"), "new bytes", reason)) << reason;
  EXPECT_EQ("new bytes", contentsOf("dos/users.dat"));
  EXPECT_EQ("system file", contentsOf("target"));
  EXPECT_EQ("someone else's", contentsOf("dos/users.dat.tmp1"));
  struct stat status;
  ASSERT_EQ(0, ::lstat(host("dos/users.dat").c_str(), &status));
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(0640u, static_cast<unsigned>(status.st_mode & 0777));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(host("dos"))) {
    if (entry.path().filename().string().starts_with("users.dat")) names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"users.dat", "users.dat.tmp", "users.dat.tmp1"}), names)
      << "no fresh name left behind";
  EXPECT_FALSE(platform::replaceHostFile(host("dos/Bbs"), "x", reason)) << "a folder is not replaced";
  EXPECT_FALSE(platform::replaceHostFile(host("dos/none/users.dat"), "x", reason));
  EXPECT_EQ("cannot open the folder of " + host("dos/none/users.dat") + ": No such file or directory", reason);
}

// A link at the name is followed (the file it names is replaced, the link
// stays) when it is this user's or root's; one that another user made stops
// the replacement, and the file it leads to keeps its bytes.
TEST_F(PosixHostFilesTest, ReplaceHostFileFollowsOnlyLinksOfItsOwnUserOrRoot) {
  makeFile("target", "system file");
  ASSERT_EQ(0, ::symlink(host("target").c_str(), host("dos/own.dat").c_str()));
  std::string reason;
  ASSERT_TRUE(platform::replaceHostFile(host("dos/own.dat"), "new bytes", reason)) << reason;
  EXPECT_EQ("new bytes", contentsOf("target"));
  struct stat status;
  ASSERT_EQ(0, ::lstat(host("dos/own.dat").c_str(), &status));
  EXPECT_TRUE(S_ISLNK(status.st_mode)) << "the link stays";
  if (::geteuid() != 0) GTEST_SKIP() << "a link of another user can only be made as root";
  ASSERT_EQ(0, ::symlink(host("target").c_str(), host("dos/planted.dat").c_str()));
  ASSERT_EQ(0, ::lchown(host("dos/planted.dat").c_str(), 65534, 65534));
  // A link of root's leading on to the planted one is followed up to it.
  ASSERT_EQ(0, ::symlink(host("dos/planted.dat").c_str(), host("dos/chain.dat").c_str()));
  for (const char* name : {"dos/planted.dat", "dos/chain.dat"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(platform::replaceHostFile(host(name), "attacker's", reason));
    EXPECT_EQ(host("dos/planted.dat") + " is a link owned by " + (::getpwuid(65534) ? ::getpwuid(65534)->pw_name : "65534") +
                  "; not followed",
              reason);
    EXPECT_EQ("new bytes", contentsOf("target"));
  }
}

TEST_F(PosixHostFilesTest, ReadOnlyFileOpensForReadingOnly) {
  makeFile("dos/Bbs/work/locked.dat", "locked");
  ASSERT_EQ(0, ::chmod(host("dos/Bbs/work/locked.dat").c_str(), 0444));
  int probe = ::open(host("dos/Bbs/work/locked.dat").c_str(), O_RDWR);
  if (probe >= 0) {
    ::close(probe);
    GTEST_SKIP() << "file permissions are not enforced for this user (RefusalsOfTheModesMetThroughTheSeam "
                    "makes the same refusals)";
  }
  auto files = boardFiles();
  FileHandle handle = -1;
  EXPECT_EQ(FileResult::accessDenied, files->open("C:\\BBS\\WORK\\LOCKED.DAT", OpenAccess::readWrite, handle));
  EXPECT_EQ(FileResult::accessDenied, files->open("C:\\BBS\\WORK\\LOCKED.DAT", OpenAccess::writeOnly, handle));
  ASSERT_EQ(FileResult::ok, files->open("C:\\BBS\\WORK\\LOCKED.DAT", OpenAccess::readOnly, handle));
  EXPECT_EQ("locked", readAll(*files, handle));
  static_cast<void>(files->close(handle));

  ASSERT_EQ(0, ::chmod(host("dos/Bbs/work").c_str(), 0555));
  EXPECT_EQ(FileResult::accessDenied, createFile(*files, "C:\\BBS\\WORK\\NEW.DAT"));
  // A directory that may be passed through but not listed: only the name
  // as the host spells it is found.
  ASSERT_EQ(0, ::chmod(host("dos/Bbs/work").c_str(), 0111));
  ASSERT_EQ(FileResult::ok, files->open("C:\\BBS\\work\\users.dat", OpenAccess::readOnly, handle));
  static_cast<void>(files->close(handle));
  EXPECT_EQ(FileResult::fileNotFound, files->open("C:\\BBS\\WORK\\USERS.DAT", OpenAccess::readOnly, handle));
  ASSERT_EQ(0, ::chmod(host("dos/Bbs/work").c_str(), 0755));
}

// The refusals of the test above, made through the fault seam, so that they
// are met as root too (whom the modes do not stop).
TEST_F(PosixHostFilesTest, RefusalsOfTheModesMetThroughTheSeam) {
  makeFile("dos/Bbs/work/locked.dat", "locked");
  const std::string locked = host("dos/Bbs/work/locked.dat");
  const std::string work = host("dos/Bbs/work");
  bool listingRefused = false;
  auto files = boardFiles([&](platform::PosixCall call, const std::string& path, bool writing) {
    if (call == platform::PosixCall::open && path == locked && writing) return EACCES;
    if (call == platform::PosixCall::create && path.rfind(work + "/", 0) == 0) return EACCES;
    if (call == platform::PosixCall::list && path == work && listingRefused) return EACCES;
    return 0;
  });
  FileHandle handle = -1;
  EXPECT_EQ(FileResult::accessDenied, files->open("C:\\BBS\\WORK\\LOCKED.DAT", OpenAccess::readWrite, handle));
  EXPECT_EQ(FileResult::accessDenied, files->open("C:\\BBS\\WORK\\LOCKED.DAT", OpenAccess::writeOnly, handle));
  ASSERT_EQ(FileResult::ok, files->open("C:\\BBS\\WORK\\LOCKED.DAT", OpenAccess::readOnly, handle));
  EXPECT_EQ("locked", readAll(*files, handle));
  static_cast<void>(files->close(handle));

  EXPECT_EQ(FileResult::accessDenied, createFile(*files, "C:\\BBS\\WORK\\NEW.DAT"));
  EXPECT_FALSE(exists("dos/Bbs/work/NEW.DAT"));
  // A directory that may be passed through but not listed: only the name
  // as the host spells it is found.
  listingRefused = true;
  ASSERT_EQ(FileResult::ok, files->open("C:\\BBS\\work\\users.dat", OpenAccess::readOnly, handle));
  static_cast<void>(files->close(handle));
  EXPECT_EQ(FileResult::fileNotFound, files->open("C:\\BBS\\WORK\\USERS.DAT", OpenAccess::readOnly, handle));
}

// Every call's errno, as the POSIX layer meets it, gives the documented
// answer; a failed close still lets the handle go.
TEST_F(PosixHostFilesTest, EveryErrnoOfEveryCallGivesItsAnswer) {
  using platform::PosixCall;
  // The same errno can mean different things by the call that met it: ENOENT is a missing file
  // from open but a missing folder from list, and EAGAIN from a read is a sharing violation while
  // EIO is otherFailure. A new row needs a branch below that makes its call.
  struct Row {
    PosixCall call;
    int error;
    FileResult expected;
  } rows[] = {
      {PosixCall::open, ENOENT, FileResult::fileNotFound},
      {PosixCall::open, ENOTDIR, FileResult::pathNotFound},
      {PosixCall::open, EACCES, FileResult::accessDenied},
      {PosixCall::open, EPERM, FileResult::accessDenied},
      {PosixCall::open, EROFS, FileResult::accessDenied},
      {PosixCall::open, EISDIR, FileResult::accessDenied},
      {PosixCall::open, EBUSY, FileResult::sharingViolation},
      {PosixCall::open, ETXTBSY, FileResult::sharingViolation},
      {PosixCall::open, EAGAIN, FileResult::sharingViolation},
      {PosixCall::open, EMFILE, FileResult::otherFailure},
      {PosixCall::create, EACCES, FileResult::accessDenied},
      {PosixCall::create, EROFS, FileResult::accessDenied},
      {PosixCall::create, ENOSPC, FileResult::noSpace},
      {PosixCall::create, EDQUOT, FileResult::noSpace},
      {PosixCall::create, ENOENT, FileResult::fileNotFound},
      {PosixCall::list, ENOENT, FileResult::pathNotFound},
      {PosixCall::list, ENOTDIR, FileResult::pathNotFound},
      {PosixCall::list, EIO, FileResult::otherFailure},
      {PosixCall::read, EIO, FileResult::otherFailure},
      {PosixCall::read, EAGAIN, FileResult::sharingViolation},
      {PosixCall::write, ENOSPC, FileResult::noSpace},
      {PosixCall::write, EDQUOT, FileResult::noSpace},
      {PosixCall::write, EFBIG, FileResult::noSpace},
      {PosixCall::write, EIO, FileResult::otherFailure},
      {PosixCall::size, EIO, FileResult::otherFailure},
      {PosixCall::truncate, EFBIG, FileResult::noSpace},
      {PosixCall::truncate, EROFS, FileResult::accessDenied},
      {PosixCall::close, EIO, FileResult::otherFailure},
      {PosixCall::lock, EWOULDBLOCK, FileResult::sharingViolation},
      {PosixCall::lock, ENOLCK, FileResult::ok},  // a file system that keeps no locks
      {PosixCall::flush, EIO, FileResult::otherFailure},
      {PosixCall::flush, ENOSPC, FileResult::noSpace},
      {PosixCall::remove, EACCES, FileResult::accessDenied},
      {PosixCall::remove, EBUSY, FileResult::sharingViolation},
      {PosixCall::rename, EACCES, FileResult::accessDenied},
      {PosixCall::rename, EROFS, FileResult::accessDenied},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("call " + std::to_string(static_cast<int>(row.call)) + ", " + std::strerror(row.error));
    // Fails each call of the row's kind, whatever its path, and lets the others through, so that
    // the steps leading up to the tested call succeed.
    auto files = boardFiles([&](platform::PosixCall call, const std::string&, bool) { return call == row.call ? row.error : 0; });
    FileResult answer = FileResult::ok;
    FileHandle handle = -1;
    std::size_t count = 0;
    char buffer[4];
    std::uint64_t length = 0;
    const char* const name = "C:\\BBS\\WORK\\USERS.DAT";
    switch (row.call) {
      case PosixCall::open:
        answer = files->open(name, OpenAccess::readWrite, handle);
        EXPECT_EQ(-1, handle);
        break;
      case PosixCall::create:
        answer = createFile(*files, "C:\\BBS\\WORK\\NEW.DAT");
        EXPECT_FALSE(exists("dos/Bbs/work/NEW.DAT"));
        break;
      case PosixCall::list:
        // USERS.DAT is not the host's spelling, so the open has to list the folder to find
        // users.dat, and that is where this errno is met.
        answer = files->open(name, OpenAccess::readWrite, handle);
        break;
      case PosixCall::seek:
        break;
      case PosixCall::lock:
        answer = files->openHeld(name, OpenAccess::readWrite, handle);
        // The one row that ends ok here is ENOLCK, where the open goes on without a lock. The
        // handle is real then and has to close; in the other lock row none may be left.
        if (answer == FileResult::ok) {
          EXPECT_EQ(FileResult::ok, files->close(handle));
        } else {
          EXPECT_EQ(-1, handle);
        }
        break;
      case PosixCall::remove:
        answer = files->removeFile(name);
        break;
      case PosixCall::rename:
        // The target is a free name, so the refusal comes from the errno of the rename and not
        // from a file in the way.
        answer = files->renameFile(name, "C:\\BBS\\WORK\\USERS.BAK");
        EXPECT_FALSE(exists("dos/Bbs/work/USERS.BAK"));
        break;
      default:
        // The remaining calls work on an open handle, so the open has to succeed first. At most
        // one of the calls below runs for a row.
        ASSERT_EQ(FileResult::ok, files->open(name, OpenAccess::readWrite, handle));
        if (row.call == PosixCall::read) answer = files->read(handle, buffer, sizeof buffer, count);
        if (row.call == PosixCall::write) answer = files->write(handle, "xyz", 3, count);
        if (row.call == PosixCall::size) answer = files->size(handle, length);
        if (row.call == PosixCall::truncate) answer = files->truncate(handle, 1);
        if (row.call == PosixCall::flush) answer = files->flush(handle);
        if (row.call == PosixCall::close) {
          // The first close reports the row's error and lets the handle go all the same. The
          // second gets otherFailure because the handle is no longer known; trying again could
          // close a descriptor that has since been given to another file.
          answer = files->close(handle);
          EXPECT_EQ(FileResult::otherFailure, files->close(handle)) << "the handle is gone";
        } else {
          EXPECT_EQ(FileResult::ok, files->close(handle));
        }
        // A failed read or write must report no bytes moved. For the other calls the count is
        // still the 0 it began with.
        EXPECT_EQ(0u, count);
        break;
    }
    EXPECT_EQ(row.expected, answer);
    // Checked for each row: a failed call leaves the file as it was, the failed truncate to one
    // byte included.
    EXPECT_EQ("abc", contentsOf("dos/Bbs/work/users.dat"));
  }
}

// A copy is narrowed to the access of its model, never widened; a refusal
// of the change is answered as the host gave it.
TEST_F(PosixHostFilesTest, KeepAccessOfNarrowsTheCopyToItsModel) {
  struct Row {
    unsigned model;
    unsigned copy;
    int refusal;  // the errno fchmod fails with; 0 for none
    FileResult answer;
    unsigned expected;
  } rows[] = {
      {0600, 0644, 0, FileResult::ok, 0600},
      {0640, 0644, 0, FileResult::ok, 0640},
      {0666, 0644, 0, FileResult::ok, 0644},
      {0444, 0600, 0, FileResult::ok, 0400},
      {0600, 0644, EPERM, FileResult::accessDenied, 0644},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.model) + " " + std::to_string(row.copy) + " " + std::to_string(row.refusal));
    makeFile("dos/Bbs/work/USERS.BNW", "");
    ASSERT_EQ(0, ::chmod(host("dos/Bbs/work/users.dat").c_str(), row.model));
    ASSERT_EQ(0, ::chmod(host("dos/Bbs/work/USERS.BNW").c_str(), row.copy));
    auto files = boardFiles([&](platform::PosixCall call, const std::string&, bool) {
      return call == platform::PosixCall::permissions ? row.refusal : 0;
    });
    FileHandle model = -1;
    FileHandle copy = -1;
    ASSERT_EQ(FileResult::ok, files->open("C:\\BBS\\WORK\\USERS.DAT", OpenAccess::readOnly, model));
    ASSERT_EQ(FileResult::ok, files->open("C:\\BBS\\WORK\\USERS.BNW", OpenAccess::readWrite, copy));
    EXPECT_EQ(row.answer, files->keepAccessOf(model, copy));
    static_cast<void>(files->close(model));
    static_cast<void>(files->close(copy));
    struct stat status;
    ASSERT_EQ(0, ::stat(host("dos/Bbs/work/USERS.BNW").c_str(), &status));
    EXPECT_EQ(row.expected, status.st_mode & 0777);
  }
  ASSERT_EQ(0, ::chmod(host("dos/Bbs/work/users.dat").c_str(), 0644));
}

// A copy is made with its model's mode, owner and group, and before it is
// given them (where the seam looks at it) it is its maker's alone: no one
// else may open it at any moment. A refusal to give them is answered as the
// host gave it, with no handle and the name left private.
TEST_F(PosixHostFilesTest, CreateCopyOfMakesTheCopyAsPrivateAsItsModelFromTheStart) {
  const bool root = ::geteuid() == 0;
  struct Row {
    unsigned mode;
    uid_t owner;  // given as root only; others keep their own
    int refusal;  // the errno the giving fails with; 0 for none
    FileResult answer;
  } rows[] = {
      {0600, 0, 0, FileResult::ok},     {0640, 65534, 0, FileResult::ok},     {0664, 65534, 0, FileResult::ok},
      {0444, 0, 0, FileResult::ok},     {0600, 65534, EPERM, FileResult::accessDenied},
  };
  const std::string model = host("dos/Bbs/work/users.dat");
  const std::string made = host("dos/Bbs/work/USERS.BNW");
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.mode) + " " + std::to_string(row.owner) + " " + std::to_string(row.refusal));
    ::unlink(made.c_str());
    const uid_t owner = root ? row.owner : ::geteuid();
    const gid_t group = root ? static_cast<gid_t>(row.owner) : ::getegid();
    ASSERT_EQ(0, ::chmod(model.c_str(), row.mode));
    if (root) {
      ASSERT_EQ(0, ::chown(model.c_str(), owner, group));
    }
    bool looked = false;
    auto files = boardFiles([&](platform::PosixCall call, const std::string& path, bool) {
      if (call != platform::PosixCall::permissions || path != made) return 0;
      struct stat before;
      EXPECT_EQ(0, ::stat(made.c_str(), &before));
      EXPECT_EQ(::geteuid(), before.st_uid);
      EXPECT_EQ(0u, before.st_mode & 0077) << "others may open it before it is given its model's access";
      looked = true;
      return row.refusal;
    });
    FileHandle from = -1;
    FileHandle copy = -1;
    ASSERT_EQ(FileResult::ok, files->open("C:\\BBS\\WORK\\USERS.DAT", OpenAccess::readOnly, from));
    EXPECT_EQ(row.answer, files->createCopyOf(from, "C:\\BBS\\WORK\\USERS.BNW", copy));
    EXPECT_TRUE(looked);
    static_cast<void>(files->close(from));
    struct stat status;
    ASSERT_EQ(0, ::stat(made.c_str(), &status));
    if (row.answer != FileResult::ok) {
      EXPECT_EQ(platform::kNoFileHandle, copy);
      EXPECT_EQ(0u, status.st_mode & 0077);
      continue;
    }
    ASSERT_NE(platform::kNoFileHandle, copy);
    EXPECT_EQ(FileResult::ok, files->close(copy));
    EXPECT_EQ(row.mode & 0666, status.st_mode & 0777);
    EXPECT_EQ(owner, status.st_uid);
    EXPECT_EQ(group, status.st_gid);
  }
  ASSERT_EQ(0, ::chmod(model.c_str(), 0644));
  if (root) {
    ASSERT_EQ(0, ::chown(model.c_str(), 0, 0));
  }
}

TEST_F(PosixHostFilesTest, WriteToAReadOnlyHandleIsRefused) {
  auto files = boardFiles();
  FileHandle handle = -1;
  ASSERT_EQ(FileResult::ok, files->open("C:\\BBS\\WORK\\USERS.DAT", OpenAccess::readOnly, handle));
  std::size_t stored = 9;
  EXPECT_EQ(FileResult::otherFailure, files->write(handle, "x", 1, stored));
  EXPECT_EQ(0u, stored);
  static_cast<void>(files->close(handle));
  EXPECT_EQ("abc", contentsOf("dos/Bbs/work/users.dat"));
}

// The transfers, seek, size and cut are the contract's; here, what the
// host answers for a position it cannot reach and for handles that are not
// its own.
TEST_F(PosixHostFilesTest, SeekBeyondTheHostsReachAndHandlesNotOpenHere) {
  auto files = boardFiles();
  FileHandle handle = -1;
  ASSERT_EQ(FileResult::ok, files->open("C:\\BBS\\WORK\\USERS.DAT", OpenAccess::readWrite, handle));
  EXPECT_EQ(FileResult::badSeek, files->seek(handle, ~std::uint64_t{0}));
  EXPECT_EQ(FileResult::ok, files->close(handle));
  std::size_t count = 0;
  EXPECT_EQ(FileResult::otherFailure, files->write(1, "x", 1, count)) << "standard output is not ours";
  EXPECT_EQ(FileResult::otherFailure, files->seek(-1, 0));
}

TEST_F(PosixHostFilesTest, EachTransferGoesOnWhereTheLastOneEnded) {
  auto files = boardFiles();
  FileHandle first = -1;
  FileHandle second = -1;
  ASSERT_EQ(FileResult::ok, files->open("C:\\BBS\\WORK\\USERS.DAT", OpenAccess::readWrite, first));
  ASSERT_EQ(FileResult::ok, files->open("C:\\BBS\\WORK\\USERS.DAT", OpenAccess::readWrite, second));
  std::size_t count = 0;
  char byte = 0;
  struct Step {
    FileHandle handle;
    const char* write;  // nullptr: read one byte
    char readBack;
    const char* fileAfter;
    const char* reason;
  } steps[] = {
      {first, nullptr, 'a', "abc", "a fresh handle starts at the first byte"},
      {first, "X", 0, "aXc", "the write goes right after the byte read"},
      {first, nullptr, 'c', "aXc", "the read goes right after the byte written"},
      {first, "YZ", 0, "aXcYZ", "at the end the file grows"},
      {second, nullptr, 'a', "aXcYZ", "another handle keeps its own position"},
      {second, "Q", 0, "aQcYZ", "and writes at it"},
  };
  for (const Step& step : steps) {
    if (step.write == nullptr) {
      ASSERT_EQ(FileResult::ok, files->read(step.handle, &byte, 1, count)) << step.reason;
      EXPECT_EQ(1u, count) << step.reason;
      EXPECT_EQ(step.readBack, byte) << step.reason;
    } else {
      std::size_t length = std::strlen(step.write);
      ASSERT_EQ(FileResult::ok, files->write(step.handle, step.write, length, count)) << step.reason;
      EXPECT_EQ(length, count) << step.reason;
    }
    EXPECT_EQ(step.fileAfter, contentsOf("dos/Bbs/work/users.dat")) << step.reason;
  }
  ASSERT_EQ(FileResult::ok, files->seek(first, 1));
  char two[2] = {};
  ASSERT_EQ(FileResult::ok, files->read(first, two, 2, count));
  EXPECT_EQ("Qc", std::string(two, count)) << "a seek moves only the position it is given";
  static_cast<void>(files->close(first));
  static_cast<void>(files->close(second));
}

TEST_F(PosixHostFilesTest, DeviceReadsAndSeeksAsTheHostDoes) {
  if (::access("/dev/zero", R_OK) != 0) GTEST_SKIP() << "no /dev/zero";
  auto files = platform::createHostFiles({"GONDAMIR_DRIVE_X=/dev"});
  FileHandle handle = -1;
  ASSERT_EQ(FileResult::ok, files->open("X:\\ZERO", OpenAccess::readOnly, handle));
  char buffer[4] = {1, 1, 1, 1};
  std::size_t count = 0;
  EXPECT_EQ(FileResult::ok, files->seek(handle, 100));
  EXPECT_EQ(FileResult::ok, files->read(handle, buffer, sizeof buffer, count));
  EXPECT_EQ(std::string(4, '\0'), std::string(buffer, count));
  static_cast<void>(files->close(handle));
}

TEST_F(PosixHostFilesTest, FileSizeLimitGivesShortWriteThenNoSpace) {
  auto files = boardFiles();
  FileHandle handle = -1;
  ASSERT_EQ(FileResult::ok, files->open("C:\\BBS\\WORK\\USERS.DAT", OpenAccess::readWrite, handle));
  struct rlimit saved;
  ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &saved));
  struct sigaction ignore = {}, savedAction = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(0, ::sigaction(SIGXFSZ, &ignore, &savedAction));
  struct rlimit small = saved;
  small.rlim_cur = 10;
  ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
  std::size_t stored = 0;
  FileResult straddling = files->seek(handle, 8) == FileResult::ok ? files->write(handle, "12345", 5, stored).result()
                                                                  : FileResult::badSeek;
  std::size_t storedStraddling = stored;
  FileResult beyond = files->seek(handle, 10) == FileResult::ok ? files->write(handle, "12345", 5, stored).result()
                                                               : FileResult::badSeek;
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &savedAction, nullptr);
  EXPECT_EQ(FileResult::ok, straddling);
  EXPECT_EQ(2u, storedStraddling) << "short write: only up to the limit";
  EXPECT_EQ(FileResult::noSpace, beyond);
  EXPECT_EQ(0u, stored);
  static_cast<void>(files->close(handle));
}

TEST_F(PosixHostFilesTest, CharacterDeviceFailureIsDeviceError) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  auto files = platform::createHostFiles({"GONDAMIR_DRIVE_X=/dev"});
  FileHandle handle = -1;
  ASSERT_EQ(FileResult::ok, files->open("X:\\FULL", OpenAccess::writeOnly, handle));
  std::size_t stored = 0;
  EXPECT_EQ(FileResult::deviceError, files->write(handle, "x", 1, stored));
  static_cast<void>(files->close(handle));
}

TEST_F(PosixHostFilesTest, CurrentDriveAndDirectoryFromTheWorkingDirectory) {
  auto files = boardFiles();
  // The directory comes without drive letter or leading backslash, so the root is the empty
  // string. In the last row the working directory is on neither drive: there is no current drive,
  // yet C: and D: still answer with their roots.
  struct Row {
    const char* working;
    char drive;
    const char* onC;  // nullptr: not asked
    const char* onD;
    const char* reason;
  } rows[] = {
      {"dos/Bbs/work", 'C', "Bbs\\work", "", "below drive C:, host spelling"},
      {"dos", 'C', "", "", "at the root of C:"},
      {"d", 'D', "", "", "at the root of D:"},
      {"outside", 0, "", "", "on no mapped drive: every drive at its root"},
  };
  for (const Row& row : rows) {
    workIn(row.working);
    EXPECT_EQ(row.drive, files->currentDrive()) << row.reason;
    // Starts with other text, so that an empty answer must have been written by the call.
    std::string directory = "untouched";
    EXPECT_TRUE(files->currentDirectory('C', directory)) << row.reason;
    EXPECT_EQ(row.onC, directory) << row.reason;
    EXPECT_TRUE(files->currentDirectory('D', directory)) << row.reason;
    EXPECT_EQ(row.onD, directory) << row.reason;
    // The return value tells a drive at its root from one that is not mapped: C: and D: give true
    // with an empty string, E: and the drive number 0 give false.
    EXPECT_FALSE(files->currentDirectory('E', directory)) << row.reason;
    EXPECT_FALSE(files->currentDirectory(0, directory)) << row.reason;
  }
}

TEST_F(PosixHostFilesTest, WithoutVariablesDriveCIsTheHostRoot) {
  auto files = platform::createHostFiles({"PATH=/bin"});
  workIn("dos/Bbs");
  EXPECT_EQ('C', files->currentDrive());
  std::string directory;
  ASSERT_TRUE(files->currentDirectory('C', directory));
  // Drops the leading slash, since the answer has none: /tmp/x/dos/Bbs would be tmp\x\dos\Bbs on a
  // drive C: that is the host's root.
  std::string expected = host("dos/Bbs").substr(1);
  for (char& c : expected) {
    if (c == '/') c = '\\';
  }
  EXPECT_EQ(expected, directory);
  EXPECT_FALSE(files->currentDirectory('D', directory));
}

TEST_F(PosixHostFilesTest, DriveThroughASymbolicLinkHoldsTheWorkingDirectory) {
  // The variable names the link, but the working directory is reported by its resolved path under
  // dos/. Compared as plain text the two would not match, and the process would seem to be on no
  // drive.
  ASSERT_EQ(0, ::symlink(host("dos").c_str(), host("link").c_str()));
  auto files = platform::createHostFiles({"GONDAMIR_DRIVE_C=" + host("link")});
  workIn("dos/Bbs");
  EXPECT_EQ('C', files->currentDrive());
  std::string directory;
  ASSERT_TRUE(files->currentDirectory('C', directory));
  EXPECT_EQ("Bbs", directory);
}

TEST_F(PosixHostFilesTest, MissingDriveDirectoryIsPathNotFound) {
  // The variable is set, so the drive is mapped, but its folder is not there. Creating a file must
  // not make the drive's folder along the way.
  auto files = platform::createHostFiles({"GONDAMIR_DRIVE_C=" + host("gone")});
  FileHandle handle = -1;
  EXPECT_EQ(FileResult::pathNotFound, files->open("C:\\X", OpenAccess::readWrite, handle));
  EXPECT_EQ(FileResult::pathNotFound, createFile(*files, "C:\\X"));
}

TEST_F(PosixHostFilesTest, HostPathMapsADosNameAsWritten) {
  auto files = boardFiles();
  workIn("dos/Bbs");
  struct Row {
    const char* dosName;
    const char* path;  // below the scratch root; nullptr: false
    const char* reason;
  } rows[] = {
      {"C:\\bbs\\work\\users.dat", "dos/Bbs/work/users.dat", "host spelling found"},
      {"\\COMMAND.COM", "dos/COMMAND.COM", "missing file keeps its spelling"},
      {"\\gondamir\\cmd", "dos/gondamir/cmd", "missing directory keeps its spelling"},
      {"work\\users.dat", "dos/Bbs/work/users.dat", "relative to the current directory"},
      {"bulletin.1\\notice.ans", "dos/Bbs/bulletin1/Notice.ans", "shaped names found too"},
      {"c:/bbs/./work/../work/users.dat", "dos/Bbs/work/users.dat", "slashes, dot and dot-dot"},
      {"d:x.txt", "d/x.txt", "other drive"},
      {"C:", "dos/Bbs", "the current directory"},
      {"\\..\\outside", nullptr, "above the root"},
      {"1:X", nullptr, "no drive letter"},
  };
  for (const Row& row : rows) {
    std::string path = "untouched";
    bool mapped = files->hostPath(row.dosName, path).ok();
    EXPECT_EQ(row.path != nullptr, mapped) << row.reason;
    if (row.path != nullptr) {
      EXPECT_EQ(host(row.path), path) << row.reason;
    }
  }
  workIn("outside");
  std::string path;
  EXPECT_EQ(FileResult::pathNotFound, files->hostPath("command.com", path)) << "no current drive";
  EXPECT_EQ(FileResult::ok, files->hostPath("C:command.com", path));
  EXPECT_EQ(host("dos/command.com"), path);
}

// A dry run or a check tries the hold for an instant: a run that meets that
// try tries its own hold again and gets it, where one that meets a run's
// hold is refused (above).
TEST_F(PosixHostFilesTest, AHoldTriedForAnInstantIsWaitedOut) {
  int other = ::open(host("dos/Bbs/work/users.dat").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_LE(0, other);
  ASSERT_EQ(0, ::flock(other, LOCK_EX | LOCK_NB));
  int tries = 0;
  auto files = boardFiles([&](platform::PosixCall call, const std::string&, bool) {
    // The other program lets go after the run's first try met it.
    if (call == platform::PosixCall::lock && ++tries == 2) ::close(other);
    return 0;
  });
  FileHandle handle = -1;
  EXPECT_EQ(FileResult::ok, files->openHeld("C:\\BBS\\WORK\\USERS.DAT", OpenAccess::readWrite, handle));
  EXPECT_EQ(2, tries);
  static_cast<void>(files->close(handle));
}

// What renaming, removing and flushing answer is the HostFiles contract's
// (host_files_contract_test.cpp); here, the host's own names: a new name
// is made in upper case, and a folder refused as a file stays.
TEST_F(PosixHostFilesTest, ARenameMakesTheUpperCaseNameAndARemovalKeepsAFolder) {
  makeFile("dos/Bbs/work/users.bak", "older");
  auto files = boardFiles();
  EXPECT_EQ(FileResult::ok, files->renameFile("C:\\BBS\\WORK\\USERS.BAK", "C:\\BBS\\WORK\\USERS.B01"))
      << "the host spelling found";
  EXPECT_EQ("older", contentsOf("dos/Bbs/work/USERS.B01"));
  EXPECT_FALSE(exists("dos/Bbs/work/users.bak"));
  EXPECT_EQ(FileResult::accessDenied, files->removeFile("C:\\BBS\\ADIR.DAT")) << "a folder is no file";
  EXPECT_TRUE(exists("dos/Bbs/adir.dat"));
}

// A user file replaced under its name between the open and the hold (as
// gondamir-users build replaces it, holding the old one) is no longer the
// board's: the hold answers a sharing violation instead of holding a file
// that no one sees.
TEST_F(PosixHostFilesTest, AFileReplacedBetweenTheOpenAndTheHoldIsNotHeld) {
  makeFile("dos/Bbs/work/new.dat", "new");
  // The seam is asked about the lock after the file has been opened, and that is the moment to be
  // tested: the open handle then belongs to a file that no longer has a name, while users.dat is
  // already the new one.
  auto files = boardFiles([&](platform::PosixCall call, const std::string&, bool) {
    if (call == platform::PosixCall::lock) {
      // The rename goes straight to the system and the seam then returns 0, so the lock itself
      // succeeds and the refusal must come from comparing the file held with the one now under the
      // name. new.dat can be moved once, so a second lock call would fail this check.
      EXPECT_EQ(0, ::rename(host("dos/Bbs/work/new.dat").c_str(), host("dos/Bbs/work/users.dat").c_str()));
    }
    return 0;
  });
  FileHandle handle = -1;
  platform::HostAnswer refused = files->openHeld("C:\\BBS\\WORK\\USERS.DAT", OpenAccess::readWrite, handle);
  EXPECT_EQ(FileResult::sharingViolation, refused);
  EXPECT_EQ(-1, handle);
  EXPECT_EQ("replaced by another program while it was opened", refused.reason());
  EXPECT_EQ("new", contentsOf("dos/Bbs/work/users.dat"));
}

// What an entry is, a link itself and never what it leads to.
TEST_F(PosixHostFilesTest, EntryKindTellsALinkAndAFolderFromAFile) {
  ASSERT_EQ(0, ::symlink(host("outside/secret").c_str(), host("dos/Bbs/work/USERS.BAK").c_str()));
  ASSERT_EQ(0, ::symlink("/dev/null", host("dos/Bbs/work/RUN.BAK").c_str()));
  auto files = boardFiles();
  struct Row {
    const char* name;
    FileResult answer;
    platform::EntryKind kind;
  } rows[] = {
      {"C:\\BBS\\WORK\\USERS.BAK", FileResult::ok, platform::EntryKind::link},
      {"C:\\BBS\\WORK\\RUN.BAK", FileResult::ok, platform::EntryKind::link},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    platform::EntryKind kind = platform::EntryKind::other;
    EXPECT_EQ(row.answer, files->entryKind(row.name, kind));
    if (row.answer == FileResult::ok) {
      EXPECT_EQ(row.kind, kind);
    }
  }
}

// The length of a file just opened is the one its open saw, and after a
// write through another handle, by another name of the same file, the one
// the write made.
TEST_F(PosixHostFilesTest, LengthFollowsAWriteThroughAnotherNameOfTheFile) {
  ASSERT_EQ(0, ::link(host("dos/Bbs/work/users.dat").c_str(), host("dos/Bbs/work/other.dat").c_str()));
  auto files = boardFiles();
  FileHandle reading = -1;
  FileHandle writing = -1;
  ASSERT_EQ(FileResult::ok, files->open("C:\\BBS\\WORK\\USERS.DAT", OpenAccess::readOnly, reading));
  ASSERT_EQ(FileResult::ok, files->open("C:\\BBS\\WORK\\OTHER.DAT", OpenAccess::readWrite, writing));
  std::size_t stored = 0;
  ASSERT_EQ(FileResult::ok, files->seek(writing, 3));
  ASSERT_EQ(FileResult::ok, files->write(writing, "defg", 4, stored));
  std::uint64_t length = 0;
  EXPECT_EQ(FileResult::ok, files->size(reading, length));
  EXPECT_EQ(7u, length);
  EXPECT_EQ(FileResult::ok, files->size(writing, length));
  EXPECT_EQ(7u, length);
  static_cast<void>(files->close(reading));
  static_cast<void>(files->close(writing));
}

}  // namespace
