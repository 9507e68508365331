// foreign_link_test.cpp: the built programs run as root on a board whose
// folders belong to another user (the board's own account, here nobody),
// as the packaged night runs by default, while that user has planted links
// at the board's names: at the user file, at a copy, at a folder on the
// way, at the log's folder and at the display files. No link of theirs is
// followed: the run stops naming it and its owner, and the files of the
// system the links lead to keep their bytes, mode and owner; nothing of
// them reaches a file the board's user can read. Links of root's own are
// followed as before. The copies a night keeps of the user file are the
// user file's (owner, group, mode) from the moment they exist, not the
// board's user's.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "services/sha256.h"
#include "support/program_run.h"
#include "support/test_tools.h"
#include "tools/user_listing.h"

namespace {

using testing_support::ProgramRun;
using testing_support::RunResult;
using testing_support::ScratchTree;

constexpr uid_t kBoardUser = 65534;  // nobody, who owns the board's folders
const char* const kSecret = "root:$6$secret-hash:19000:0:99999:7:::\n";

std::string sha256Of(const std::string& bytes) {
  services::Sha256 digest;
  digest.add(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return digest.hexDigest();
}

// A board of the other user's, and beside it files and folders of root's.
class ForeignBoard {
 public:
  ForeignBoard() {
    EXPECT_EQ(0, ::chmod(tree.root().c_str(), 0755));
    tree.write("sys/shadow", kSecret);
    EXPECT_EQ(0, ::chmod(tree.path("sys/shadow").c_str(), 0600));
    tree.makeFolder("sys/folder");
    tree.write("sys/folder/users.dat", kSecret);
    tree.write("bbs/maint/levels.cfg", "10,20,5\r\n");
    tree.write("bbs/maint/subscrip.cfg", "");
    tree.makeFolder("bbs/display");
    tree.write("bbs/maint/raised.ans", "You were raised.\r\n");
    tools::BuildResult users = tools::buildUserFile("1 name=\"CLIMBER\" level=10\n");
    EXPECT_TRUE(users.succeeded);
    userBytes = users.fileBytes;
    tree.write("bbs/work/users.dat", userBytes);
  }

  // Gives the board's folders and files to its user, as on a real board.
  void handOver() const { chownTree(tree.path("bbs")); }

  // A link at `at` (in the tree) to `target`, the board's user's.
  void plant(const std::string& target, const std::string& at) const {
    ::unlink(tree.path(at).c_str());
    EXPECT_EQ(0, ::symlink(tree.path(target).c_str(), tree.path(at).c_str())) << at;
    EXPECT_EQ(0, ::lchown(tree.path(at).c_str(), kBoardUser, kBoardUser)) << at;
  }

  RunResult run(const std::string& program, std::vector<std::string> arguments, const std::string& input = "") const {
    ProgramRun run = testing_support::boardRun(tree, std::move(arguments), program);
    run.input = input;
    run.captureErrors = true;
    return testing_support::runProgram(run);
  }

  // Every file below sys/ as it was made: bytes, mode and owner.
  void expectSystemFilesKept() const {
    for (const char* name : {"sys/shadow", "sys/folder/users.dat"}) {
      struct stat status;
      ASSERT_EQ(0, ::lstat(tree.path(name).c_str(), &status)) << name;
      EXPECT_EQ(kSecret, tree.read(name)) << name;
      EXPECT_EQ(0u, status.st_uid) << name;
      EXPECT_TRUE(S_ISREG(status.st_mode)) << name;
    }
    struct stat shadow;
    ASSERT_EQ(0, ::lstat(tree.path("sys/shadow").c_str(), &shadow));
    EXPECT_EQ(0600u, shadow.st_mode & 07777);
    std::vector<std::string> entries = listing("sys/folder");
    EXPECT_EQ(std::vector<std::string>{"users.dat"}, entries) << "a file made in a folder of root's";
  }

  // The names in folder `relative`, sorted.
  std::vector<std::string> listing(const std::string& relative) const {
    std::vector<std::string> names;
    std::string command = "ls -A '" + tree.path(relative) + "'";
    if (std::FILE* ls = ::popen(command.c_str(), "r")) {
      char line[4096];
      while (std::fgets(line, sizeof line, ls) != nullptr) {
        std::string name = line;
        if (!name.empty() && name.back() == '\n') name.pop_back();
        names.push_back(name);
      }
      ::pclose(ls);
    }
    return names;
  }

  // A copy USERS.BAK of `bytes` with the note that vouches for it, as the
  // board's user can write one.
  void writeCopyAndNote(const std::string& bytes) const {
    tree.write("bbs/work/USERS.BAK", bytes);
    tree.write("bbs/work/RUN.BAK", "run 03-14-1996 21:07:42\r\ncopy " + std::to_string(bytes.size()) + " " +
                                       sha256Of(bytes) + "\r\nbatch none C:\\BBS\\MAINT\\MESSAGES.BAT\r\n");
  }

  ScratchTree tree;
  std::string userBytes;

 private:
  static void chownTree(const std::string& path) {
    std::string command = "chown -R -h " + std::to_string(kBoardUser) + ":" + std::to_string(kBoardUser) + " '" +
                          path + "'";
    EXPECT_EQ(0, std::system(command.c_str()));
  }
};

struct Row {
  const char* name;
  std::function<void(ForeignBoard&)> plant;  // what the board's user did before the run
  const char* program;
  std::vector<std::string> arguments;
  const char* refusal;  // what standard error names
  const char* input = "";  // standard input
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class ForeignLinkTest : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: a link of another user can only be made as root";
    GONDAMIR_NEED_TOOL(testing_support::TestTool::faketime);
  }
};

TEST_P(ForeignLinkTest, IsNeverFollowed) {
  const Row& row = GetParam();
  ForeignBoard board;
  board.handOver();
  row.plant(board);
  std::vector<std::string> arguments = row.arguments;
  for (std::string& argument : arguments) {
    if (argument.rfind("TREE/", 0) == 0) argument = board.tree.path(argument.substr(5));
  }
  RunResult run = board.run(row.program, arguments, row.input);
  EXPECT_NE(0, run.status) << run.output << run.errors;
  EXPECT_NE(std::string::npos, run.errors.find(row.refusal)) << run.errors;
  EXPECT_EQ(std::string::npos, run.output.find("secret")) << run.output;
  board.expectSystemFilesKept();
  // The board's user can read their user file: no root bytes went into it.
  struct stat work;
  struct stat userFile;
  if (::lstat(board.tree.path("bbs/work").c_str(), &work) == 0 && S_ISDIR(work.st_mode) &&
      ::lstat(board.tree.path("bbs/work/users.dat").c_str(), &userFile) == 0 && S_ISREG(userFile.st_mode)) {
    EXPECT_EQ(std::string::npos, board.tree.read("bbs/work/users.dat").find("secret"));
  }
}

const Row kRows[] = {
    {"UserFile", [](ForeignBoard& b) { b.plant("sys/shadow", "bbs/work/users.dat"); }, "gondamir", {"c:\\bbs"},
     "bbs/work/users.dat is a link owned by nobody; not followed"},
    {"UserFileOfABackupNight", [](ForeignBoard& b) { b.plant("sys/shadow", "bbs/work/users.dat"); }, "gondamir",
     {"--backup", "c:\\bbs"}, "bbs/work/users.dat is a link owned by nobody; not followed"},
    {"FolderOnTheWay",
     [](ForeignBoard& b) {
       std::system(("rm -rf '" + b.tree.path("bbs/work") + "'").c_str());
       b.plant("sys/folder", "bbs/work");
     },
     "gondamir", {"--backup", "c:\\bbs"}, "bbs/work is a link owned by nobody; not followed"},
    {"UserFileOfAnUndo",
     [](ForeignBoard& b) {
       b.writeCopyAndNote(b.userBytes);
       b.plant("sys/shadow", "bbs/work/users.dat");
     },
     "gondamir", {"--undo", "c:\\bbs"}, "bbs/work/users.dat is a link owned by nobody; not followed"},
    {"CopyOfAnUndo",
     [](ForeignBoard& b) {
       b.writeCopyAndNote(kSecret);
       b.plant("sys/shadow", "bbs/work/USERS.BAK");
     },
     "gondamir", {"--undo", "c:\\bbs"}, "USERS.BAK"},
    {"LogFolder", [](ForeignBoard& b) { b.plant("sys/folder", "bbs/logs"); }, "gondamir",
     {"--log", "TREE/bbs/logs/night.log", "c:\\bbs"}, "bbs/logs is a link owned by nobody; not followed"},
    {"DisplayFolder",
     [](ForeignBoard& b) {
       std::system(("rm -rf '" + b.tree.path("bbs/display") + "'").c_str());
       b.plant("sys/folder", "bbs/display");
       b.tree.write("bbs/maint/MESSAGES.BAT", "type raised.ans >> C:\\BBS\\display\\users.dat\r\n"
                                             "type raised.ans >> C:\\BBS\\display\\1.ANS\r\n");
     },
     "gondamir-command", {"messages.bat"}, "bbs/display is a link owned by nobody; not followed"},
    {"EraseThroughAFolder",
     [](ForeignBoard& b) {
       std::system(("rm -rf '" + b.tree.path("bbs/display") + "'").c_str());
       b.plant("sys/folder", "bbs/display");
       b.tree.write("bbs/maint/MESSAGES.BAT", "del C:\\BBS\\display\\users.dat\r\n");
     },
     "gondamir-command", {"messages.bat"}, "bbs/display is a link owned by nobody; not followed"},
    {"EraseOfOneLineThroughAFolder",
     [](ForeignBoard& b) {
       std::system(("rm -rf '" + b.tree.path("bbs/display") + "'").c_str());
       b.plant("sys/folder", "bbs/display");
     },
     "gondamir-command", {"/C", "erase", "C:\\BBS\\DISPLAY\\USERS.DAT"},
     "bbs/display is a link owned by nobody; not followed"},
    {"EchoAppendedThroughAFolder",
     [](ForeignBoard& b) {
       std::system(("rm -rf '" + b.tree.path("bbs/display") + "'").c_str());
       b.plant("sys/folder", "bbs/display");
       b.tree.write("bbs/maint/MESSAGES.BAT", "echo raised >> C:\\BBS\\display\\users.dat\r\n"
                                             "echo raised >> C:\\BBS\\display\\12.BBS\r\n");
     },
     "gondamir-command", {"messages.bat"}, "bbs/display is a link owned by nobody; not followed"},
    {"FolderListedThroughALink",
     [](ForeignBoard& b) {
       // Two names that DOS cannot tell apart, in a folder of root's: listed
       // through the link, they would be named as twins.
       b.tree.write("sys/twins/notes.txt", "a");
       b.tree.write("sys/twins/NOTES.TXT", "b");
       std::system(("rm -rf '" + b.tree.path("bbs/display") + "'").c_str());
       b.plant("sys/twins", "bbs/display");
       b.tree.write("bbs/maint/MESSAGES.BAT", "echo raised >> C:\\BBS\\display\\NOTES.TXT\r\n");
     },
     "gondamir-command", {"messages.bat"}, "bbs/display is a link owned by nobody; not followed"},
    {"TypedThroughAFolderOnTheWay",
     [](ForeignBoard& b) {
       b.plant("sys", "bbs/work/display");
       b.tree.write("bbs/maint/MESSAGES.BAT", "type raised.ans >> C:\\BBS\\work\\display\\folder\\users.dat\r\n"
                                                  "del C:\\BBS\\work\\display\\folder\\users.dat\r\n");
     },
     "gondamir-command", {"messages.bat"}, "bbs/work/display is a link owned by nobody; not followed"},
    {"UserFileOfABuild", [](ForeignBoard& b) { b.plant("sys/shadow", "bbs/work/users.dat"); }, "gondamir-users",
     {"build", "TREE/bbs/work/users.dat"}, "bbs/work/users.dat is a link owned by nobody; not followed",
     "1 name=\"ROOT BUILT\"\n"},
    {"FolderOfABuild",
     [](ForeignBoard& b) {
       std::system(("rm -rf '" + b.tree.path("bbs/work") + "'").c_str());
       b.plant("sys/folder", "bbs/work");
     },
     "gondamir-users", {"build", "TREE/bbs/work/users.dat"}, "bbs/work is a link owned by nobody; not followed",
     "1 name=\"ROOT BUILT\"\n"},
    {"FolderOfABuildOfANewFile",
     [](ForeignBoard& b) {
       std::system(("rm -rf '" + b.tree.path("bbs/work") + "'").c_str());
       b.plant("sys/folder", "bbs/work");
     },
     "gondamir-users", {"build", "TREE/bbs/work/USERS.NEW"}, "bbs/work is a link owned by nobody; not followed",
     "1 name=\"ROOT BUILT\"\n"},
    {"DisplayFile",
     [](ForeignBoard& b) {
       b.plant("sys/shadow", "bbs/display/1.ANS");
       b.tree.write("bbs/maint/MESSAGES.BAT", "type raised.ans >> C:\\BBS\\display\\1.ANS\r\n");
     },
     "gondamir-command", {"messages.bat"}, "bbs/display/1.ANS is a link owned by nobody; not followed"},
    {"HardLinkedDisplayFile",
     [](ForeignBoard& b) {
       ASSERT_EQ(0, ::link(b.tree.path("sys/shadow").c_str(), b.tree.path("bbs/display/1.ANS").c_str()));
       b.tree.write("bbs/maint/MESSAGES.BAT", "type raised.ans >> C:\\BBS\\display\\1.ANS\r\n");
     },
     "gondamir-command", {"messages.bat"}, "names (hard links)"},
    {"HardLinkedCopyWithoutNote",
     [](ForeignBoard& b) {
       ASSERT_EQ(0, ::link(b.tree.path("sys/shadow").c_str(), b.tree.path("bbs/work/USERS.BAK").c_str()));
     },
     "gondamir", {"--undo", "c:\\bbs"}, "names (hard links)"},
    {"HardLinkedLog",
     [](ForeignBoard& b) {
       ASSERT_EQ(0, ::link(b.tree.path("sys/shadow").c_str(), b.tree.path("bbs/night.log").c_str()));
     },
     "gondamir", {"--log", "TREE/bbs/night.log", "c:\\bbs"}, "names (hard links)"},
};

INSTANTIATE_TEST_SUITE_P(Planted, ForeignLinkTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

// Links of root's own, run as root, are followed as ever: a board reached
// through them runs as it did.
TEST(ForeignLink, RootsOwnLinksAreFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the links must be the running user's and not root's otherwise";
  GONDAMIR_NEED_TOOL(testing_support::TestTool::faketime);
  ForeignBoard board;
  board.handOver();
  std::system(("mv '" + board.tree.path("bbs/work") + "' '" + board.tree.path("sys/work") + "'").c_str());
  ASSERT_EQ(0, ::symlink(board.tree.path("sys/work").c_str(), board.tree.path("bbs/work").c_str()));
  RunResult run = board.run("gondamir", {"--backup", "c:\\bbs"});
  EXPECT_EQ(0, run.status) << run.errors;
  EXPECT_TRUE(board.tree.exists("sys/work/USERS.BAK"));
}

}  // namespace

namespace {

// An erase as root of a name where the board's user put a link removes the
// link itself, never the file it leads to; a plain file of the board's
// folder is erased as ever.
TEST(ForeignLink, AnEraseRemovesTheLinkNotItsTarget) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: a link of another user can only be made as root";
  ForeignBoard board;
  board.tree.write("bbs/display/2.ANS", "old notice\r\n");
  board.handOver();
  board.plant("sys/shadow", "bbs/display/1.ANS");
  board.tree.write("bbs/maint/MESSAGES.BAT", "del C:\\BBS\\display\\1.ANS\r\ndel C:\\BBS\\display\\2.ANS\r\n");
  RunResult run = board.run("gondamir-command", {"messages.bat"});
  EXPECT_EQ(0, run.status) << run.output << run.errors;
  EXPECT_EQ(std::vector<std::string>{}, board.listing("bbs/display"));
  board.expectSystemFilesKept();
}

}  // namespace

namespace {

// A root night with a backup on a board of the board's user's keeps the
// user file's copy and its note as private as the user file, and its
// owner's: a root-only user file gives root-only copies (not the folder's
// owner's, who would read them), a user file of the board's user gives
// copies of theirs with its mode. The board's own output (messages.bat)
// is still the folder owner's.
struct CopyRow {
  const char* name;
  uid_t owner;
  gid_t group;
  mode_t mode;
};

const CopyRow kCopyRows[] = {
    {"a root-only user file", 0, 0, 0600},
    {"the board's user's user file", kBoardUser, kBoardUser, 0640},
};

void expectOwnedAs(const ForeignBoard& board, const std::string& name, uid_t owner, gid_t group, mode_t mode) {
  struct stat status;
  ASSERT_EQ(0, ::lstat(board.tree.path(name).c_str(), &status)) << name;
  EXPECT_TRUE(S_ISREG(status.st_mode)) << name;
  EXPECT_EQ(owner, status.st_uid) << name;
  EXPECT_EQ(group, status.st_gid) << name;
  EXPECT_EQ(mode, status.st_mode & 07777) << name;
}

TEST(ForeignLink, ARootBackupsCopiesAreTheUserFilesOwnersWithItsMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the copies' owners can only be given as root";
  GONDAMIR_NEED_TOOL(testing_support::TestTool::faketime);
  for (const CopyRow& row : kCopyRows) {
    SCOPED_TRACE(row.name);
    ForeignBoard board;
    board.handOver();
    ASSERT_EQ(0, ::chown(board.tree.path("bbs/work/users.dat").c_str(), row.owner, row.group));
    ASSERT_EQ(0, ::chmod(board.tree.path("bbs/work/users.dat").c_str(), row.mode));
    RunResult run = board.run("gondamir", {"--backup", "c:\\bbs"});
    ASSERT_EQ(0, run.status) << run.errors;
    expectOwnedAs(board, "bbs/work/users.dat", row.owner, row.group, row.mode);
    expectOwnedAs(board, "bbs/work/USERS.BAK", row.owner, row.group, row.mode);
    expectOwnedAs(board, "bbs/work/RUN.BAK", row.owner, row.group, row.mode);
    struct stat batch;
    ASSERT_EQ(0, ::lstat(board.tree.path("bbs/maint/MESSAGES.BAT").c_str(), &batch));
    EXPECT_EQ(kBoardUser, batch.st_uid) << "messages.bat is the board's";
    // The undo puts the copy back into the user file, which keeps its own
    // owner and mode.
    RunResult undo = board.run("gondamir", {"--undo", "c:\\bbs"});
    ASSERT_EQ(0, undo.status) << undo.errors;
    EXPECT_EQ(board.userBytes, board.tree.read("bbs/work/users.dat"));
    expectOwnedAs(board, "bbs/work/users.dat", row.owner, row.group, row.mode);
  }
}

// The same night raced: while 50 root nights with a backup make their
// copies of a root-only user file, the board's user tries to open every
// name a copy or a note has, without pause. Not one open succeeds: the
// copy is root-only from the moment it exists.
TEST(ForeignLink, TheBoardsUserOpensNoCopyOfARootOnlyUserFileWhileItIsMade) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the watcher runs as another user";
  GONDAMIR_NEED_TOOL(testing_support::TestTool::faketime);
  ForeignBoard board;
  board.handOver();
  ASSERT_EQ(0, ::chown(board.tree.path("bbs/work/users.dat").c_str(), 0, 0));
  ASSERT_EQ(0, ::chmod(board.tree.path("bbs/work/users.dat").c_str(), 0600));
  int opened[2];
  ASSERT_EQ(0, ::pipe(opened));
  const std::vector<std::string> watched = {board.tree.path("bbs/work/USERS.BNW"), board.tree.path("bbs/work/RUN.BNW"),
                                            board.tree.path("bbs/work/USERS.BAK"), board.tree.path("bbs/work/RUN.BAK")};
  pid_t watcher = ::fork();
  ASSERT_GE(watcher, 0);
  if (watcher == 0) {
    ::close(opened[0]);
    if (::setgid(kBoardUser) != 0 || ::setuid(kBoardUser) != 0) ::_exit(2);
    for (;;) {
      for (const std::string& name : watched) {
        int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
        if (fd < 0) continue;
        ::close(fd);
        if (::write(opened[1], "x", 1) != 1) ::_exit(3);
      }
    }
  }
  ::close(opened[1]);
  int nights = 0;
  for (; nights < 50; ++nights) {
    RunResult run = board.run("gondamir", {"--backup", "c:\\bbs"});
    if (run.status != 0) {
      ADD_FAILURE() << "night " << nights + 1 << ": " << run.errors;
      break;
    }
  }
  ::kill(watcher, SIGKILL);
  ::waitpid(watcher, nullptr, 0);
  ::fcntl(opened[0], F_SETFL, O_NONBLOCK);
  char seen[256];
  ssize_t got = ::read(opened[0], seen, sizeof seen);
  ::close(opened[0]);
  EXPECT_LE(got, 0) << "the board's user opened a copy or a note while " << nights << " root nights ran";
  std::cout << "root nights with a backup raced by the board's user: " << nights << "\n";
}

}  // namespace

namespace {

// gondamir-users build as root, where the board's user put a pipe at the
// user file: the build's hold looks at the entry before it opens it and
// never opens the pipe (a writer the board's user keeps waiting at it is
// never let through), and the build puts a user file in its place.
TEST(ForeignLink, ABuildNeverOpensAPipeAtTheUserFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the pipe must be another user's";
  ForeignBoard board;
  const std::string pipe = board.tree.path("bbs/work/users.dat");
  ::unlink(pipe.c_str());
  ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0666));
  board.handOver();
  pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    if (::setgid(kBoardUser) != 0 || ::setuid(kBoardUser) != 0) ::_exit(2);
    int fd = ::open(pipe.c_str(), O_WRONLY);  // waits until someone opens it to read
    ::_exit(fd >= 0 ? 0 : 3);
  }
  ::usleep(200000);  // the writer waits at the pipe by now
  RunResult run = board.run("gondamir-users", {"build", pipe}, "1 name=\"CLIMBER\" level=10\n");
  int status = 0;
  EXPECT_EQ(0, ::waitpid(writer, &status, WNOHANG)) << "the build opened the pipe";
  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
  EXPECT_EQ(0, run.status) << run.errors;
  struct stat status2;
  ASSERT_EQ(0, ::lstat(pipe.c_str(), &status2));
  EXPECT_TRUE(S_ISREG(status2.st_mode));
}

}  // namespace

namespace {

// A night run as the board's user on a user file of theirs whose group is
// root's: the copy cannot be given that group, so what the group alone was
// let in to (reading) is kept from the copy's own group.
TEST(ForeignLink, ACopyKeepsOutTheGroupItCouldNotBeGiven) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the user file's group must be one the night is no member of";
  GONDAMIR_NEED_TOOL(testing_support::TestTool::setpriv);
  ForeignBoard board;
  board.tree.makeFolder("bin");
  // The programs where the board's user may run them.
  for (const char* program : {"gondamir", "gondamir-command"}) {
    std::filesystem::copy_file(testing_support::builtProgram(program), board.tree.path(std::string("bin/") + program));
  }
  board.handOver();
  ASSERT_EQ(0, ::chown(board.tree.path("bbs/work/users.dat").c_str(), kBoardUser, 0));
  ASSERT_EQ(0, ::chmod(board.tree.path("bbs/work/users.dat").c_str(), 0640));
  ProgramRun night = testing_support::boardRun(board.tree, {"--backup", "c:\\bbs"}, "gondamir");
  night.arguments.insert(night.arguments.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups",
                                                   board.tree.path("bin/gondamir")});
  night.program = testing_support::toolPath(testing_support::TestTool::setpriv);
  night.fakeTime.clear();  // the clock of the board does not matter here
  night.captureErrors = true;
  RunResult run = testing_support::runProgram(night);
  ASSERT_EQ(0, run.status) << run.errors;
  expectOwnedAs(board, "bbs/work/users.dat", kBoardUser, 0, 0640);
  expectOwnedAs(board, "bbs/work/USERS.BAK", kBoardUser, kBoardUser, 0600);
  expectOwnedAs(board, "bbs/work/RUN.BAK", kBoardUser, kBoardUser, 0600);
}

}  // namespace
