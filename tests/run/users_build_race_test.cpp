// users_build_race_test.cpp: the built gondamir-users build, run by root on
// a board whose folder belongs to the board's own user, while that user
// races it: links planted at the fresh names a build used to take
// (users.dat.tmp, .tmp1, ...), a file made at such a name swapped for a link,
// and every fresh entry it sees in the folder opened and read. The user file
// stays a regular file with its owner, group and mode, the file the links
// lead to keeps its bytes, and no byte of a fresh file is ever read by the
// other user, not even of a build killed half way.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "tools/user_listing.h"

namespace {

using testing_support::ProgramRun;
using testing_support::RunResult;
using testing_support::ScratchTree;

// The board's own user (nobody), who owns the board's folder.
constexpr uid_t kBoardUser = 65534;
constexpr int kBuilds = 300;
const char* const kSecretBytes = "root-only bytes\n";
const char* const kPredictable[] = {"users.dat.tmp", "users.dat.tmp1", "users.dat.tmp2"};

// What the other user met.
struct Findings {
  long freshSeen = 0;   // fresh entries seen in the folder (or in one of the build's own)
  long opened = 0;      // of them opened for reading
  long bytesRead = 0;   // bytes read from them
  long swapped = 0;     // files at a predictable name swapped for a link
};

std::string secretPath(const ScratchTree& tree) { return tree.path("root-only/secret"); }

bool isFresh(const std::string& name) { return name.starts_with("users.dat.") && name != "users.dat.stolen"; }

// Tries to read the entry `name` of `folder` (descending once into a
// folder) as the other user would.
void tryToRead(int folder, const std::string& name, int depth, Findings& findings) {
  ++findings.freshSeen;
  int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat status;
  if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    // The folder itself opens: what matters is whether what is in it does.
    if (DIR* inner = depth == 0 ? ::fdopendir(::dup(fd)) : nullptr) {
      while (dirent* entry = ::readdir(inner)) {
        if (entry->d_name[0] != '.') tryToRead(::dirfd(inner), entry->d_name, depth + 1, findings);
      }
      ::closedir(inner);
    }
  } else {
    ++findings.opened;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) findings.bytesRead += got;
  }
  ::close(fd);
}

// Tries to read every fresh entry of the folder `board` (with
// `predictableToo`, also those at the predictable names).
void readFreshEntries(const std::string& board, bool predictableToo, Findings& findings) {
  int folder = ::open(board.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = folder < 0 ? nullptr : ::fdopendir(folder);
  if (listing == nullptr) return;
  while (dirent* entry = ::readdir(listing)) {
    std::string name = entry->d_name;
    bool predictable = false;
    for (const char* known : kPredictable) predictable = predictable || name == known;
    if (isFresh(name) && (predictableToo || !predictable)) tryToRead(folder, name, 0, findings);
  }
  ::closedir(listing);
}

// One round of the attack on the folder `board`.
void attackOnce(const std::string& board, const std::string& secret, Findings& findings) {
  for (const char* name : kPredictable) {
    std::string path = board + "/" + name;
    struct stat status;
    // A file the build made at a name it could be known by: in its place
    // goes a link to the root-only file, which a rename by name would make
    // the user file.
    if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid != kBoardUser &&
        ::rename(path.c_str(), (board + "/users.dat.stolen").c_str()) == 0) {
      ++findings.swapped;
    }
    ::symlink(secret.c_str(), path.c_str());
  }
  readFreshEntries(board, false, findings);
}

// The other user, in a child process: attacks until `stop` reads end of
// file, then writes its findings to `report`.
[[noreturn]] void attacker(const std::string& board, const std::string& secret, int stop, int report) {
  if (::setgroups(0, nullptr) != 0 || ::setresgid(kBoardUser, kBoardUser, kBoardUser) != 0 ||
      ::setresuid(kBoardUser, kBoardUser, kBoardUser) != 0) {
    ::_exit(3);
  }
  Findings findings;
  pollfd waiting{stop, POLLIN, 0};
  while (::poll(&waiting, 1, 0) == 0) attackOnce(board, secret, findings);
  bool whole = ::write(report, &findings, sizeof findings) == static_cast<ssize_t>(sizeof findings);
  ::_exit(whole ? 0 : 4);
}

class UsersBuildRaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "needs root: the race is of a root build against the board's own user (uid " << kBoardUser
                   << "), and only root can act as both";
    }
    // The tree's root is passable to the board's user; the root-only file
    // beside the board is not.
    ASSERT_EQ(0, ::chmod(tree_.root().c_str(), 0711));
    tree_.write("root-only/secret", kSecretBytes);
    ASSERT_EQ(0, ::chmod(tree_.path("root-only").c_str(), 0700));
    tree_.makeFolder("board");
    ASSERT_EQ(0, ::chown(tree_.path("board").c_str(), kBoardUser, kBoardUser));
    // Root's private user file, of the board's group but closed to it.
    tree_.write("board/users.dat", "old");
    ASSERT_EQ(0, ::chown(tree_.path("board/users.dat").c_str(), 0, kBoardUser));
    ASSERT_EQ(0, ::chmod(tree_.path("board/users.dat").c_str(), 0600));
  }

  // The build of `description` by root, as a sysop runs it.
  RunResult build(const std::string& description, long fileSizeLimit = -1) {
    ProgramRun run;
    run.program = testing_support::builtProgram("gondamir-users");
    run.arguments = {"build", tree_.path("board/users.dat")};
    run.input = description;
    run.fileSizeLimit = fileSizeLimit;
    run.captureErrors = true;
    return testing_support::runProgram(run);
  }

  // The user file is as it was made: a regular file, root's, of the
  // board's group, mode 0600.
  void expectUserFileKept(const std::string& when) {
    struct stat status;
    ASSERT_EQ(0, ::lstat(tree_.path("board/users.dat").c_str(), &status)) << when;
    EXPECT_TRUE(S_ISREG(status.st_mode)) << when;
    EXPECT_EQ(0u, status.st_uid) << when;
    EXPECT_EQ(kBoardUser, status.st_gid) << when;
    EXPECT_EQ(0600u, status.st_mode & 07777) << when;
  }

  ScratchTree tree_;
};

TEST_F(UsersBuildRaceTest, RacedBuildsKeepTheUserFileAndShowNoFreshByte) {
  std::string description;
  for (int i = 1; i <= 120; ++i) description += std::to_string(i) + " name=\"USER " + std::to_string(i) + "\"\n";
  const std::string expected = tools::buildUserFile(description).fileBytes;
  int stop[2];
  int report[2];
  ASSERT_EQ(0, ::pipe(stop));
  ASSERT_EQ(0, ::pipe(report));
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(stop[1]);
    ::close(report[0]);
    attacker(tree_.path("board"), secretPath(tree_), stop[0], report[1]);
  }
  ::close(stop[0]);
  ::close(report[1]);
  int failedBuilds = 0;
  for (int i = 0; i < kBuilds && !HasFatalFailure(); ++i) {
    RunResult result = build(description);
    if (result.status != 0 && ++failedBuilds <= 3) ADD_FAILURE() << "build " << i << ": " << result.errors;
    expectUserFileKept("after build " + std::to_string(i));
  }
  ::close(stop[1]);
  Findings findings;
  ssize_t got = ::read(report[0], &findings, sizeof findings);
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user could not run: " << status;
  ASSERT_EQ(static_cast<ssize_t>(sizeof findings), got);
  std::cout << "other user: " << findings.freshSeen << " fresh entries seen, " << findings.opened << " opened, "
            << findings.bytesRead << " bytes read, " << findings.swapped << " swapped for a link\n";
  EXPECT_EQ(0, failedBuilds);
  EXPECT_EQ(0, findings.opened) << "a fresh file was opened by the other user";
  EXPECT_EQ(0, findings.bytesRead);
  EXPECT_EQ(0, findings.swapped) << "a fresh file lay at a name the other user could know";
  EXPECT_EQ(expected, tree_.read("board/users.dat"));
  EXPECT_EQ(kSecretBytes, tree_.read("root-only/secret"));
}

// A build killed while it writes (here by its file size limit, SIGXFSZ,
// after its fresh file is made and before it is renamed) leaves the user
// file as it was and nothing the board's user can read.
TEST_F(UsersBuildRaceTest, AKilledBuildLeavesNothingReadableByOthers) {
  std::string description;
  for (int i = 1; i <= 40; ++i) description += std::to_string(i) + " level=" + std::to_string(i) + "\n";
  RunResult killed = build(description, 1000);
  ASSERT_EQ(128 + SIGXFSZ, killed.status) << killed.errors;
  expectUserFileKept("after the killed build");
  EXPECT_EQ("old", tree_.read("board/users.dat"));
  int report[2];
  ASSERT_EQ(0, ::pipe(report));
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kBoardUser, kBoardUser, kBoardUser) != 0 ||
        ::setresuid(kBoardUser, kBoardUser, kBoardUser) != 0) {
      ::_exit(3);
    }
    Findings findings;
    readFreshEntries(tree_.path("board"), true, findings);
    ::_exit(::write(report[1], &findings, sizeof findings) == static_cast<ssize_t>(sizeof findings) ? 0 : 4);
  }
  ::close(report[1]);
  Findings findings;
  ssize_t got = ::read(report[0], &findings, sizeof findings);
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_EQ(static_cast<ssize_t>(sizeof findings), got);
  EXPECT_GT(findings.freshSeen, 0) << "the killed build left its fresh entry";
  EXPECT_EQ(0, findings.opened);
  EXPECT_EQ(0, findings.bytesRead);
}

}  // namespace
