// swap_race_test.cpp: the built gondamir run by root on a board whose work
// folder belongs to the board's own user (nobody), while that user swaps a
// name the run opens between a file of theirs and a link to a root-only
// file, with renameat2(RENAME_EXCHANGE), as fast as the kernel lets them:
// the copy USERS.BAK during undos (with the note that vouches for the copy
// and without one), users.dat during --backup nights, and the display
// folder (for a link to a folder of root's) during gondamir-command's
// deliveries. Whenever the run
// meets the link it is refused, never followed: the root-only file keeps
// its bytes, mode and owner, and none of its bytes reaches any file of the
// board, where the board's user could read them.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "services/sha256.h"
#include "support/program_run.h"
#include "support/test_tools.h"
#include "tools/user_listing.h"

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace {

using testing_support::ProgramRun;
using testing_support::RunResult;
using testing_support::ScratchTree;

constexpr uid_t kBoardUser = 65534;  // nobody, who owns the board's folders
constexpr int kRounds = 40;

std::string userFile(const std::string& description) {
  tools::BuildResult built = tools::buildUserFile(description);
  EXPECT_TRUE(built.succeeded);
  return built.fileBytes;
}

std::string sha256Of(const std::string& bytes) {
  services::Sha256 digest;
  digest.add(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return digest.hexDigest();
}

// The other user, in a child process: exchanges the entries `first` and
// `second` of `folder` until `stop` reads end of file, then writes how many
// exchanges were made to `report`.
[[noreturn]] void swapper(int folder, const char* first, const char* second, int stop, int report) {
  if (::setgroups(0, nullptr) != 0 || ::setresgid(kBoardUser, kBoardUser, kBoardUser) != 0 ||
      ::setresuid(kBoardUser, kBoardUser, kBoardUser) != 0) {
    ::_exit(3);
  }
  long swaps = 0;
  pollfd waiting{stop, POLLIN, 0};
  while (::poll(&waiting, 1, 0) == 0) {
    for (int i = 0; i < 64; ++i) {
      if (::syscall(SYS_renameat2, folder, first, folder, second, RENAME_EXCHANGE) == 0) ++swaps;
    }
  }
  bool whole = ::write(report, &swaps, sizeof swaps) == static_cast<ssize_t>(sizeof swaps);
  ::_exit(whole ? 0 : 4);
}

// A swapper running while it is in scope; stop() ends it and gives its count.
class Swapper {
 public:
  Swapper(const std::string& folder, const char* first, const char* second) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int stop[2];
    int report[2];
    if (fd < 0 || ::pipe(stop) != 0 || ::pipe(report) != 0) {
      ADD_FAILURE() << "no swapper for " << folder;
      return;
    }
    child_ = ::fork();
    if (child_ == 0) {
      ::close(stop[1]);
      ::close(report[0]);
      swapper(fd, first, second, stop[0], report[1]);
    }
    ::close(fd);
    ::close(stop[0]);
    ::close(report[1]);
    stop_ = stop[1];
    report_ = report[0];
  }
  ~Swapper() { stop(); }
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;

  long stop() {
    if (child_ <= 0) return swaps_;
    ::close(stop_);
    ssize_t got = ::read(report_, &swaps_, sizeof swaps_);
    ::close(report_);
    int status = 0;
    EXPECT_EQ(child_, ::waitpid(child_, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user could not run: " << status;
    EXPECT_EQ(static_cast<ssize_t>(sizeof swaps_), got);
    child_ = -1;
    return swaps_;
  }

 private:
  pid_t child_ = -1;
  int stop_ = -1;
  int report_ = -1;
  long swaps_ = 0;
};

// A board of the other user's, beside it a root-only user file (0600) of
// root's, and in the work folder SWAP, a link of the other user's to it.
class RacedBoard {
 public:
  explicit RacedBoard(const std::string& secret) : secret_(secret) {
    EXPECT_EQ(0, ::chmod(tree.root().c_str(), 0755));
    tree.write("sys/private.dat", secret);
    EXPECT_EQ(0, ::chmod(tree.path("sys/private.dat").c_str(), 0600));
    tree.write("bbs/maint/levels.cfg", "10,20,5\r\n");
    tree.write("bbs/maint/subscrip.cfg", "");
    tree.write("bbs/maint/raised.ans", "You were raised.\r\n");
    tree.makeFolder("bbs/display");
  }

  // Gives the board to its user and plants their link.
  void handOver() const {
    std::string command = "chown -R -h " + std::to_string(kBoardUser) + ":" + std::to_string(kBoardUser) + " '" +
                          tree.path("bbs") + "'";
    EXPECT_EQ(0, std::system(command.c_str()));
    EXPECT_EQ(0, ::symlink(tree.path("sys/private.dat").c_str(), tree.path("bbs/work/SWAP").c_str()));
    EXPECT_EQ(0, ::lchown(tree.path("bbs/work/SWAP").c_str(), kBoardUser, kBoardUser));
  }

  // A link of the board's user's, bbs/SWAPDIR, to root's folder sys.
  void plantFolderLink() const {
    EXPECT_EQ(0, ::symlink(tree.path("sys").c_str(), tree.path("bbs/SWAPDIR").c_str()));
    EXPECT_EQ(0, ::lchown(tree.path("bbs/SWAPDIR").c_str(), kBoardUser, kBoardUser));
  }

  // gondamir-command messages.bat, as root delivers the notices.
  RunResult deliver() const {
    ProgramRun run;
    run.program = testing_support::builtProgram("gondamir-command");
    run.arguments = {"messages.bat"};
    run.environment = {"GONDAMIR_DRIVE_C=" + tree.root()};
    run.workingDirectory = tree.path("bbs/maint");
    run.captureErrors = true;
    return testing_support::runProgram(run);
  }

  RunResult run(const std::string& option) const {
    ProgramRun run;
    run.program = testing_support::builtProgram("gondamir");
    run.arguments = {option, "c:\\bbs"};
    run.environment = {"GONDAMIR_DRIVE_C=" + tree.root()};
    run.workingDirectory = tree.path("bbs/maint");
    run.fakeTime = "1996-03-15 21:07:42";
    run.captureErrors = true;
    return testing_support::runProgram(run);
  }

  // The root-only file as it was made, and none of its bytes in any file
  // of the board.
  void expectSecretKept(const std::string& when) const {
    struct stat status;
    ASSERT_EQ(0, ::lstat(tree.path("sys/private.dat").c_str(), &status)) << when;
    EXPECT_TRUE(S_ISREG(status.st_mode)) << when;
    EXPECT_EQ(0u, status.st_uid) << when;
    EXPECT_EQ(0600u, status.st_mode & 07777) << when;
    EXPECT_EQ(secret_, tree.read("sys/private.dat")) << when;
    std::vector<std::string> rootsOwn;
    for (const auto& entry : std::filesystem::directory_iterator(tree.path("sys"))) {
      rootsOwn.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(std::vector<std::string>{"private.dat"}, rootsOwn)
        << when << ": a file made in, or gone from, root's folder";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.path("bbs"))) {
      if (!entry.is_symlink() && entry.is_regular_file()) {
        std::string relative = std::filesystem::relative(entry.path(), tree.root()).string();
        EXPECT_EQ(std::string::npos, tree.read(relative).find("SECRET")) << when << ": " << relative;
      }
    }
  }

  ScratchTree tree;

 private:
  std::string secret_;
};

// How the runs of one race ended: "put back"/"ran", or the reason a stop gave.
class Outcomes {
 public:
  // A run that stopped must have stopped at the link or the swap it met.
  void add(const RunResult& run, const char* success, const std::string& root, const std::string& when) {
    if (run.status == 0) {
      ++counts_[success];
      return;
    }
    std::string last = run.errors.substr(0, run.errors.find_last_not_of('\n') + 1);
    last = last.substr(last.find_last_of('\n') + 1);
    std::string reason = last.substr(last.find_last_of(':') + 1);
    if (reason.find(root) != std::string::npos) reason.replace(reason.find(root), root.size(), "");
    bool atTheLink = reason.find("not followed") != std::string::npos || reason.find("is a link") != std::string::npos ||
                     reason.find("replaced by another program") != std::string::npos;
    EXPECT_TRUE(atTheLink) << when << ": " << run.errors;
    ++counts_[reason];
  }
  void print(const std::string& race, long swaps) const {
    std::cout << race << " (" << swaps << " swaps):";
    for (const auto& [outcome, count] : counts_) std::cout << " " << count << " x" << outcome << ";";
    std::cout << "\n";
  }

 private:
  std::map<std::string, int> counts_;
};

class SwapRaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "needs root: the race is of a root run against the board's own user (uid " << kBoardUser
                   << "), and only root can act as both";
    }
    GONDAMIR_NEED_TOOL(testing_support::TestTool::faketime);
  }

  const std::string secret_ = userFile("1 name=\"SECRETROOT\" level=10\n2 name=\"SECRETTWO\" level=10\n");
  const std::string board_ = userFile("1 name=\"CLIMBER\" level=10\n");
  const std::string copy_ = userFile("1 name=\"COPYUSER\" level=10\n");
};

// Root's undos while USERS.BAK is swapped between the board user's copy
// and their link to the root-only file: with the note that vouches for the
// copy, and without one (a copy then goes back as it is).
TEST_F(SwapRaceTest, UndosWhileTheCopyIsSwappedForALinkBringBackNoRootByte) {
  for (bool noted : {true, false}) {
    Outcomes outcomes;
    long swaps = 0;
    for (int round = 0; round < kRounds && !HasFatalFailure(); ++round) {
      const std::string when = std::string(noted ? "noted" : "noteless") + " undo " + std::to_string(round);
      RacedBoard board(secret_);
      board.tree.write("bbs/work/users.dat", board_);
      board.tree.write("bbs/work/USERS.BAK", copy_);
      if (noted) {
        board.tree.write("bbs/work/RUN.BAK", "run 03-14-1996 21:07:42\r\ncopy " + std::to_string(copy_.size()) +
                                                 " " + sha256Of(copy_) +
                                                 "\r\nbatch none C:\\BBS\\MAINT\\MESSAGES.BAT\r\n");
      }
      board.handOver();
      RunResult run;
      {
        Swapper swapper(board.tree.path("bbs/work"), "USERS.BAK", "SWAP");
        run = board.run("--undo");
        swaps += swapper.stop();
      }
      outcomes.add(run, " put back", board.tree.root(), when);
      EXPECT_EQ(run.status == 0 ? copy_ : board_, board.tree.read("bbs/work/users.dat")) << when;
      board.expectSecretKept(when);
    }
    outcomes.print(noted ? "noted undos" : "noteless undos", swaps);
  }
}

// Root's --backup nights while users.dat is swapped between the board's
// user file and the link to the root-only file: the night never reads or
// writes the root-only file, and no copy of it is made.
TEST_F(SwapRaceTest, BackupNightsWhileTheUserFileIsSwappedForALinkTouchNoRootFile) {
  Outcomes outcomes;
  long swaps = 0;
  for (int round = 0; round < kRounds && !HasFatalFailure(); ++round) {
    const std::string when = "night " + std::to_string(round);
    RacedBoard board(secret_);
    board.tree.write("bbs/work/users.dat", board_);
    board.handOver();
    RunResult run;
    {
      Swapper swapper(board.tree.path("bbs/work"), "users.dat", "SWAP");
      run = board.run("--backup");
      swaps += swapper.stop();
    }
    outcomes.add(run, " ran", board.tree.root(), when);
    board.expectSecretKept(when);
  }
  outcomes.print("backup nights", swaps);
}

// Root's deliveries while the display folder is swapped between the
// board's own folder and a link to a folder of root's: no notice is typed
// or echoed into root's folder, and no erase removes a file of it, whichever
// way each line found the folder.
TEST_F(SwapRaceTest, DeliveriesWhileTheDisplayFolderIsSwappedForALinkTouchNoRootFolder) {
  std::string batch;
  for (int user = 1; user <= 10; ++user) {
    batch += "del C:\\BBS\\DISPLAY\\PRIVATE.DAT\r\n";
    batch += "echo raised >> C:\\BBS\\DISPLAY\\" + std::to_string(user) + ".ANS\r\n";
    batch += "type raised.ans >> C:\\BBS\\DISPLAY\\PRIVATE.DAT\r\n";
  }
  long refusedAtTheLink = 0;
  long swaps = 0;
  for (int round = 0; round < kRounds && !HasFatalFailure(); ++round) {
    const std::string when = "delivery " + std::to_string(round);
    RacedBoard board(secret_);
    board.tree.write("bbs/work/users.dat", board_);
    board.tree.write("bbs/maint/MESSAGES.BAT", batch);
    // A file of the board's user's by the name of root's file: the board's
    // folder lists it, whichever folder the name then leads to.
    board.tree.write("bbs/display/private.dat", "the board user's\r\n");
    board.handOver();
    board.plantFolderLink();
    RunResult run;
    {
      Swapper swapper(board.tree.path("bbs"), "display", "SWAPDIR");
      run = board.deliver();
      swaps += swapper.stop();
    }
    board.expectSecretKept(when);
    for (std::size_t at = run.errors.find("not followed"); at != std::string::npos;
         at = run.errors.find("not followed", at + 1)) {
      ++refusedAtTheLink;
    }
  }
  std::cout << "deliveries (" << swaps << " swaps): " << refusedAtTheLink << " lines of " << kRounds * 30
            << " refused at the link\n";
}

}  // namespace
