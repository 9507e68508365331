// backup_run_test.cpp: the built gondamir's --backup, --undo and the hold on
// the user file, on real scratch boards: the copy keeps the user file's
// bytes, an undo puts them back byte for byte and goes one run further back
// each time, and a second run on a held board stops before it changes
// anything.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>
#include <map>

#include "run/demo_banner.h"
#include "support/program_run.h"
#include "support/test_tools.h"
#include "support/user_files.h"

namespace {

using testing_support::users;
using testing_support::ProgramRun;
using testing_support::RunResult;
using testing_support::ScratchTree;

const char* const kUserFile = "bbs/work/users.dat";
const char* const kBatch = "bbs/maint/MESSAGES.BAT";

// Night one: LOW is lowered and UP raised; a trailing part-record rides along.
const char* const kNightOne =
    "1 name=\"LOW\" level=20 numerator=99 fill=0x5A\n"
    "2 name=\"UP\" level=10 fill=0xA5\n"
    "3 name=\"SAME\" level=7\n"
    "tail=C0FFEE\n";

// Every file below the board with its bytes and mode.
std::map<std::string, std::pair<std::string, unsigned>> everything(const ScratchTree& tree) {
  std::map<std::string, std::pair<std::string, unsigned>> entries;
  for (const auto& item : std::filesystem::recursive_directory_iterator(tree.root())) {
    std::string relative = std::filesystem::relative(item.path(), tree.root()).string();
    struct stat status;
    EXPECT_EQ(0, ::lstat(item.path().c_str(), &status)) << relative;
    entries[relative] = {S_ISREG(status.st_mode) ? tree.read(relative) : "", status.st_mode};
  }
  return entries;
}

class BackupRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GONDAMIR_NEED_TOOL(testing_support::TestTool::faketime);
    tree.write("bbs/maint/levels.cfg", "10,20,5\r\n");
    tree.write("bbs/maint/subscrip.cfg", "");
    tree.makeFolder("bbs/display");
    tree.write(kUserFile, users(kNightOne));
  }

  RunResult run(std::vector<std::string> arguments, bool captureErrors = false) {
    return runFrom(tree.path("bbs/maint"), std::move(arguments), captureErrors);
  }

  // The same, started in the host folder `folder`.
  RunResult runFrom(const std::string& folder, std::vector<std::string> arguments, bool captureErrors = false) {
    ProgramRun program = testing_support::boardRun(tree, std::move(arguments));
    program.captureErrors = captureErrors;
    program.workingDirectory = folder;
    return testing_support::runProgram(program);
  }

  ScratchTree tree;
};

TEST_F(BackupRunTest, TheCopyHoldsTheUserFileAsItWasAndTheRunIsTheSameWithoutIt) {
  ScratchTree plain;
  plain.write("bbs/maint/levels.cfg", "10,20,5\r\n");
  plain.write("bbs/maint/subscrip.cfg", "");
  plain.makeFolder("bbs/display");
  plain.write(kUserFile, users(kNightOne));
  ProgramRun program = testing_support::boardRun(plain, {"c:\\bbs"});
  RunResult without = testing_support::runProgram(program);

  const std::string before = tree.read(kUserFile);
  RunResult with = run({"--backup", "c:\\bbs"});
  EXPECT_EQ(0, with.status);
  EXPECT_EQ(without.output, with.output);
  EXPECT_EQ(plain.read(kUserFile), tree.read(kUserFile));
  EXPECT_EQ(plain.read(kBatch), tree.read(kBatch));
  EXPECT_NE(before, tree.read(kUserFile));
  EXPECT_EQ(before, tree.read("bbs/work/USERS.BAK"));
  EXPECT_TRUE(tree.exists("bbs/work/RUN.BAK"));
  EXPECT_FALSE(tree.exists("bbs/work/USERS.BNW"));
}

TEST_F(BackupRunTest, TheCopyIsNoLessPrivateThanTheUserFile) {
  struct Row {
    unsigned mode;
  } rows[] = {{0600}, {0640}, {0604}, {0644}, {0400}};
  for (const Row& row : rows) {
    char modeText[8];
    std::snprintf(modeText, sizeof modeText, "%04o", row.mode);
    SCOPED_TRACE(modeText);
    std::filesystem::remove(tree.path("bbs/work/USERS.BAK"));
    std::filesystem::remove(tree.path("bbs/work/RUN.BAK"));
    tree.write(kUserFile, users(kNightOne));
    ASSERT_EQ(0, ::chmod(tree.path(kUserFile).c_str(), row.mode));
    // As root the run writes the user file whatever its mode.
    if ((row.mode & 0200) == 0 && ::geteuid() != 0) continue;
    ASSERT_EQ(0, run({"--backup", "c:\\bbs"}).status);
    struct stat status;
    ASSERT_EQ(0, ::stat(tree.path("bbs/work/USERS.BAK").c_str(), &status));
    EXPECT_EQ(0u, status.st_mode & 0777 & ~row.mode) << "the copy lets in whom the user file keeps out";
    EXPECT_EQ(users(kNightOne), tree.read("bbs/work/USERS.BAK"));
  }
}

// Night after night on a user file the run can only read, every run stops
// at its first write back: none may push a good copy out.
TEST_F(BackupRunTest, ARunThatCanOnlyReadTheUserFileMakesNoCopy) {
  ASSERT_EQ(0, run({"--backup", "c:\\bbs"}).status);
  const std::string copy = tree.read("bbs/work/USERS.BAK");
  const std::string note = tree.read("bbs/work/RUN.BAK");
  tree.write(kUserFile, users(kNightOne));
  if (!tree.makeReadOnly(kUserFile)) GTEST_SKIP() << "cannot make a file read-only here";
  RunResult plain = run({"c:\\bbs"});
  for (int night = 0; night < 2; ++night) {
    RunResult result = run({"--backup", "c:\\bbs"});
    EXPECT_EQ(75, result.status);
    EXPECT_EQ(plain.output, result.output) << "the stop of the run without --backup";
  }
  EXPECT_EQ(copy, tree.read("bbs/work/USERS.BAK"));
  EXPECT_EQ(note, tree.read("bbs/work/RUN.BAK"));
  EXPECT_FALSE(tree.exists("bbs/work/USERS.B01"));
  EXPECT_FALSE(tree.exists("bbs/work/USERS.BNW"));
}

TEST_F(BackupRunTest, ARunThatChangesNothingMakesNoCopy) {
  tree.write(kUserFile, users("1 name=\"SAME\" level=7\n"));
  RunResult result = run({"--backup", "c:\\bbs"});
  EXPECT_EQ(0, result.status);
  EXPECT_FALSE(tree.exists("bbs/work/USERS.BAK"));
  EXPECT_FALSE(tree.exists("bbs/work/RUN.BAK"));
}

TEST_F(BackupRunTest, SevenCopiesAreKeptTheNewestAsUsersBak) {
  // Nine nights, each with a user file of its own that the run changes.
  std::vector<std::string> nights;
  for (int night = 1; night <= 9; ++night) {
    nights.push_back(users("1 name=\"NIGHT " + std::to_string(night) + "\" level=10\n"));
    tree.write(kUserFile, nights.back());
    ASSERT_EQ(0, run({"--backup", "c:\\bbs"}).status);
  }
  const char* const names[] = {"USERS.BAK", "USERS.B01", "USERS.B02", "USERS.B03",
                               "USERS.B04", "USERS.B05", "USERS.B06"};
  for (int age = 0; age < 7; ++age) {
    EXPECT_EQ(nights[8 - age], tree.read(std::string("bbs/work/") + names[age])) << names[age];
  }
  EXPECT_FALSE(tree.exists("bbs/work/USERS.B07"));
  std::size_t files = 0;
  for (const auto& item : std::filesystem::directory_iterator(tree.path("bbs/work"))) {
    (void)item;
    ++files;
  }
  EXPECT_EQ(15u, files) << "the user file, seven copies and their seven notes";
}

TEST_F(BackupRunTest, UndoPutsTheBytesBackAndASecondUndoGoesOneRunFurtherBack) {
  const std::string nightOne = tree.read(kUserFile);
  ASSERT_EQ(0, run({"--backup", "c:\\bbs"}).status);
  // The next night the board has changed the file: new counters, one new user.
  std::string nightTwo = users(
      "1 name=\"LOW\" level=10 numerator=0 fill=0x5A\n"
      "2 name=\"UP\" level=20 numerator=99 fill=0xA5\n"
      "3 name=\"SAME\" level=7\n"
      "4 name=\"NEW\" level=10\n");
  tree.write(kUserFile, nightTwo);
  ASSERT_EQ(0, run({"--backup", "c:\\bbs"}).status);
  const std::string afterNightTwo = tree.read(kUserFile);
  const std::string batchOfNightTwo = tree.read(kBatch);
  struct stat status;
  ASSERT_EQ(0, ::chmod(tree.path(kUserFile).c_str(), 0640));
  ASSERT_EQ(0, ::stat(tree.path(kUserFile).c_str(), &status));
  const ino_t inode = status.st_ino;

  RunResult first = run({"--undo", "c:\\bbs"});
  EXPECT_EQ(0, first.status);
  EXPECT_EQ(nightTwo, tree.read(kUserFile));
  EXPECT_EQ(
      "Putting C:\\BBS\\WORK\\USERS.BAK back as C:\\BBS\\WORK\\USERS.DAT\r\n"
      "The copy was made by the run of 03-15-1996 21:07:42.\r\n"
      "User 1 LOW: level 20 now, 10 restored\r\n"
      "User 2 UP: level 10 now, 20 restored\r\n"
      "User 4 NEW: level 20 now, 10 restored\r\n"
      "3 records changed back.\r\n"
      "Erased C:\\bbs\\maint\\MESSAGES.BAT: it is the one that run wrote, unchanged, so its notices go out no "
      "more.\r\n"
      "Removing USERS.BAK; the next undo puts back USERS.B01.\r\n",
      first.output);
  EXPECT_NE("", batchOfNightTwo);
  EXPECT_FALSE(tree.exists(kBatch));
  // In place: the same file, its mode kept.
  ASSERT_EQ(0, ::stat(tree.path(kUserFile).c_str(), &status));
  EXPECT_EQ(inode, status.st_ino);
  EXPECT_EQ(0640u, status.st_mode & 07777);
  EXPECT_NE(afterNightTwo, nightTwo);

  RunResult second = run({"--undo", "c:\\bbs"});
  EXPECT_EQ(0, second.status);
  EXPECT_EQ(nightOne, tree.read(kUserFile));
  EXPECT_EQ(
      "Putting C:\\BBS\\WORK\\USERS.B01 back as C:\\BBS\\WORK\\USERS.DAT\r\n"
      "The copy was made by the run of 03-15-1996 21:07:42.\r\n"
      "User 1 LOW: level 10 now, 20 restored\r\n"
      "User 2 UP: level 20 now, 10 restored\r\n"
      "User 4 NEW: level 10 now, removed (not in the copy)\r\n"
      "3 records changed back.\r\n"
      "No C:\\bbs\\maint\\MESSAGES.BAT to erase: it is gone.\r\n"
      "Removing USERS.B01; no older copy is left.\r\n",
      second.output);
}

TEST_F(BackupRunTest, UndoWithNoCopySaysSoAndChangesNothing) {
  struct Row {
    const char* reason;
    bool userFile;
  } rows[] = {
      {"a user file and no copy", true},
      {"no user file and no copy: none is created", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    if (!row.userFile) std::filesystem::remove(tree.path(kUserFile));
    tree.write(kBatch, "type raised.ans >> C:\\BBS\\display\\2.ANS\r\n");
    auto before = everything(tree);
    RunResult result = run({"--undo", "c:\\bbs"}, true);
    EXPECT_EQ(53, result.status);
    EXPECT_EQ(0u, result.output.find("No copy of C:\\BBS\\WORK\\USERS.DAT to put back")) << result.output;
    // A cron log says what was missing, not only "file not found".
    EXPECT_EQ(
        testing_support::drivesNote(tree.root()) +
        "gondamir: looking for a copy of C:\\BBS\\WORK\\USERS.DAT: none of USERS.BAK to USERS.B06 is in "
        "C:\\BBS\\WORK\\\n",
        result.errors);
    EXPECT_TRUE(before == everything(tree)) << "the undo changed a file";
  }
}

TEST_F(BackupRunTest, MessagesBatIsErasedOnlyWhenItIsTheOneThatRunWroteUnchanged) {
  struct Row {
    const char* reason;
    std::string change;  // appended to messages.bat after the run; "-" removes it
    bool erased;
    const char* says;
  } rows[] = {
      {"unchanged", "", true, "Erased "},
      {"a line added", "type paid.ans >> C:\\BBS\\display\\3.ANS\r\n", false, "Kept "},
      {"one byte added", "x", false, "Kept "},
      {"gone", "-", false, "No "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    tree.write(kUserFile, users(kNightOne));
    ASSERT_EQ(0, run({"--backup", "c:\\bbs"}).status);
    std::string batch = tree.read(kBatch);
    if (row.change == "-") {
      std::filesystem::remove(tree.path(kBatch));
    } else {
      tree.write(kBatch, batch + row.change);
    }
    RunResult result = run({"--undo", "c:\\bbs"});
    EXPECT_EQ(0, result.status);
    EXPECT_EQ(users(kNightOne), tree.read(kUserFile));
    EXPECT_EQ(row.erased, !tree.exists(kBatch) && row.change != "-");
    if (!row.erased && row.change != "-") {
      EXPECT_EQ(batch + row.change, tree.read(kBatch));
    }
    EXPECT_NE(std::string::npos, result.output.find(std::string("\r\n") + row.says + "C:\\bbs\\maint\\MESSAGES.BAT"))
        << result.output;
  }
}

// A run that stops after its copy: the undo puts the file back and leaves
// the old messages.bat, which that run never replaced.
TEST_F(BackupRunTest, AnUndoAfterAStoppedRunPutsTheFileBackAndKeepsMessagesBat) {
  tree.write("bbs/maint/subscrip.cfg", "2,01/01/90,5,99999\r\n");
  tree.write(kBatch, "type raised.ans >> C:\\BBS\\display\\9.ANS\r\n");
  const std::string before = tree.read(kUserFile);
  RunResult stopped = run({"--backup", "c:\\bbs"});
  ASSERT_EQ(6, stopped.status) << stopped.output;
  ASSERT_NE(before, tree.read(kUserFile)) << "the first record was written back before the stop";
  RunResult result = run({"--undo", "c:\\bbs"});
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(before, tree.read(kUserFile));
  EXPECT_EQ("type raised.ans >> C:\\BBS\\display\\9.ANS\r\n", tree.read(kBatch));
  EXPECT_NE(std::string::npos, result.output.find("The copy was made by the run of 03-15-1996 21:07:42.\r\n"))
      << result.output;
  EXPECT_NE(std::string::npos,
            result.output.find("Kept C:\\bbs\\maint\\MESSAGES.BAT: that run stopped before it wrote messages.bat."))
      << result.output;
}

// A run that stops while it writes messages.bat has replaced the old one:
// what is there may be that night's notices cut short, which the undo
// erases and says so; with nothing there (killed between the erase and the
// new file), it says there is none.
TEST_F(BackupRunTest, AnUndoAfterARunStoppedInMessagesBatErasesWhatIsThere) {
  std::string rules;
  for (int level = 10; level < 130; level += 10) {
    rules += std::to_string(level) + "," + std::to_string(level + 10) + ",5\r\n";
  }
  tree.write("bbs/maint/levels.cfg", rules);
  for (bool left : {true, false}) {
    SCOPED_TRACE(left ? "the cut batch left" : "no batch left");
    tree.write(kUserFile, users("1 name=\"CLIMBER\" level=10\n"));
    tree.write(kBatch, "type raised.ans >> C:\\BBS\\display\\9.ANS\r\n");
    const std::string before = tree.read(kUserFile);
    ProgramRun program = testing_support::boardRun(tree, {"--backup", "c:\\bbs"});
    program.fakeTime.clear();
    // Room for the user file, its copy and the note, not for the 24 lines.
    program.fileSizeLimit = 400;
    RunResult stopped = testing_support::runProgram(program);
    ASSERT_EQ(61, stopped.status) << stopped.output;
    const std::string cut = tree.read(kBatch);
    // The lines that fit whole in the 400 bytes.
    ASSERT_EQ(369u, cut.size());
    ASSERT_EQ("\r\n", cut.substr(cut.size() - 2));
    if (!left) {
      ASSERT_EQ(0, std::remove(tree.path(kBatch).c_str()));
    }
    RunResult result = run({"--undo", "c:\\bbs"});
    EXPECT_EQ(0, result.status);
    EXPECT_EQ(before, tree.read(kUserFile));
    if (left) {
      EXPECT_FALSE(tree.exists(kBatch));
      EXPECT_NE(std::string::npos,
                result.output.find("Erased C:\\bbs\\maint\\MESSAGES.BAT: that run stopped while it replaced "
                                   "messages.bat, so it may hold that night's notices cut short."))
          << result.output;
    } else {
      EXPECT_EQ(std::string::npos, result.output.find("Kept ")) << result.output;
      EXPECT_NE(std::string::npos, result.output.find("No C:\\bbs\\maint\\MESSAGES.BAT to erase: there is none."))
          << result.output;
    }
  }
}

TEST_F(BackupRunTest, MessagesBatInAnotherFolderIsLeftAlone) {
  ASSERT_EQ(0, run({"--backup", "c:\\bbs"}).status);
  std::string batch = tree.read(kBatch);
  tree.write("bbs/other/MESSAGES.BAT", batch);
  RunResult result = runFrom(tree.path("bbs/other"), {"--undo", "c:\\bbs"});
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(batch, tree.read("bbs/other/MESSAGES.BAT"));
  EXPECT_NE(std::string::npos,
            result.output.find("Kept C:\\bbs\\other\\MESSAGES.BAT: that run wrote C:\\bbs\\maint\\MESSAGES.BAT."))
      << result.output;
}

// An undo that could not reach messages.bat at its end stops before it
// puts back a record, keeping the copy: run from outside every mapped
// drive (cron's home directory), or with two messages.bat there.
TEST_F(BackupRunTest, AnUndoThatCannotReachMessagesBatChangesNothing) {
  struct Row {
    const char* reason;
    const char* folder;  // the undo's working directory, below the board's root
    bool twin;
    int status;
  } rows[] = {
      {"outside every mapped drive", nullptr, false, 68},
      {"two messages.bat in the run folder", "bbs/maint", true, 75},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    std::filesystem::remove(tree.path("bbs/maint/messages.bat"));
    tree.write(kUserFile, users(kNightOne));
    ASSERT_EQ(0, run({"--backup", "c:\\bbs"}).status);
    if (row.twin) tree.write("bbs/maint/messages.bat", "");
    auto before = everything(tree);
    ScratchTree elsewhere;
    RunResult result = runFrom(row.folder == nullptr ? elsewhere.root() : tree.path(row.folder), {"--undo", "c:\\bbs"});
    EXPECT_EQ(row.status, result.status) << result.output;
    EXPECT_TRUE(before == everything(tree)) << "the undo changed a file before it stopped";
    std::filesystem::remove(tree.path("bbs/maint/messages.bat"));
    ASSERT_EQ(0, run({"--undo", "c:\\bbs"}).status) << "the copy is still there to put back";
    EXPECT_EQ(users(kNightOne), tree.read(kUserFile));
  }
}

// The test holds the user file as a running gondamir would; the program
// then started finds it held.
TEST_F(BackupRunTest, ARunOrAnUndoOnAHeldUserFileStopsAtOnceChangingNothing) {
  ASSERT_EQ(0, run({"--backup", "c:\\bbs"}).status);
  tree.write(kUserFile, users(kNightOne));
  int held = ::open(tree.path(kUserFile).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(0, ::flock(held, LOCK_EX | LOCK_NB));
  struct Row {
    std::vector<std::string> arguments;
    int status;
  } rows[] = {
      {{"c:\\bbs"}, 70},
      {{"--backup", "c:\\bbs"}, 70},
      {{"--undo", "c:\\bbs"}, 70},
      // They take no hold and never wait, but foresee the run's stop.
      {{"--dry-run", "c:\\bbs"}, 70},
      {{"--check", "c:\\bbs"}, 70},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments[0]);
    auto before = everything(tree);
    RunResult result = run(row.arguments, true);
    EXPECT_EQ(row.status, result.status) << result.output;
    EXPECT_NE(std::string::npos, result.output.find("\r\nPermission denied in module GONDAMIR")) << result.output;
    EXPECT_NE(std::string::npos, result.errors.find("/bbs/work/users.dat): held by another run\n")) << result.errors;
    EXPECT_TRUE(before == everything(tree)) << "a file changed";
  }
  ::close(held);
  // A reader that takes no lock keeps no run out, and the dry run says so.
  const int checkStatus = run({"--check", "c:\\bbs"}).status;
  int reader = ::open(tree.path(kUserFile).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(0, run({"--dry-run", "c:\\bbs"}).status);
  EXPECT_EQ(checkStatus, run({"--check", "c:\\bbs"}).status);
  ::close(reader);
  EXPECT_EQ(0, run({"c:\\bbs"}).status) << "the hold went with its holder";
}

// gondamir-users build on a user file that another process holds with the
// run's lock (flock) changes nothing and says so; with --wait it writes the
// file once the hold is let go.
TEST_F(BackupRunTest, UsersBuildTakesTheRunsHoldFirst) {
  const std::string description = "1 name=\"BUILT\" level=5\n";
  tree.write("bbs/built.txt", description);
  auto build = [&](std::vector<std::string> arguments) {
    ProgramRun program;
    program.captureErrors = true;
    program.program = testing_support::builtProgram("gondamir-users");
    program.arguments = std::move(arguments);
    return testing_support::runProgram(program);
  };
  struct stat was;
  ASSERT_EQ(0, ::stat(tree.path(kUserFile).c_str(), &was));
  auto before = everything(tree);
  int held = ::open(tree.path(kUserFile).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(0, ::flock(held, LOCK_EX | LOCK_NB));
  RunResult refused = build({"build", tree.path(kUserFile), tree.path("bbs/built.txt")});
  EXPECT_EQ(70, refused.status);
  EXPECT_NE(std::string::npos, refused.errors.find("is held by a run or an undo of gondamir")) << refused.errors;
  EXPECT_NE(std::string::npos, refused.errors.find("nothing written to")) << refused.errors;
  EXPECT_TRUE(before == everything(tree)) << "a file changed";
  struct stat now;
  ASSERT_EQ(0, ::stat(tree.path(kUserFile).c_str(), &now));
  EXPECT_EQ(was.st_ino, now.st_ino);

  // Waiting: the build goes on once the holder lets go.
  std::thread release([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::close(held);
  });
  RunResult waited = build({"build", "--wait", tree.path(kUserFile), tree.path("bbs/built.txt")});
  release.join();
  EXPECT_EQ(0, waited.status) << waited.errors;
  EXPECT_EQ(users(description), tree.read(kUserFile));
}

// gondamir-users build, run as an ordinary user (as nobody when the tests
// run as root), on a user file that user may write but not read: the file
// is held (the hold takes any access), replaced by the built one, and
// keeps its mode.
TEST_F(BackupRunTest, UsersBuildWritesAUserFileItMayOnlyWrite) {
  const std::string description = "1 name=\"BUILT\" level=5\n";
  tree.write("bbs/built.txt", description);
  std::filesystem::copy_file(testing_support::builtProgram("gondamir-users"), tree.path("bbs/gondamir-users"));
  ProgramRun program;
  program.captureErrors = true;
  program.program = tree.path("bbs/gondamir-users");
  program.arguments = {"build", tree.path(kUserFile), tree.path("bbs/built.txt")};
  if (::geteuid() == 0) {
    GONDAMIR_NEED_TOOL(testing_support::TestTool::setpriv);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.root())) {
      ASSERT_EQ(0, ::chown(entry.path().c_str(), 65534, 65534)) << entry.path();
    }
    ASSERT_EQ(0, ::chown(tree.root().c_str(), 65534, 65534));
    program.arguments.insert(program.arguments.begin(), program.program);
    program.arguments.insert(program.arguments.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups"});
    program.program = testing_support::toolPath(testing_support::TestTool::setpriv);
  }
  ASSERT_EQ(0, ::chmod(tree.path(kUserFile).c_str(), 0200));
  RunResult built = testing_support::runProgram(program);
  EXPECT_EQ(0, built.status) << built.errors;
  struct stat now;
  ASSERT_EQ(0, ::stat(tree.path(kUserFile).c_str(), &now));
  EXPECT_EQ(0200u, now.st_mode & 07777);
  ASSERT_EQ(0, ::chmod(tree.path(kUserFile).c_str(), 0600));
  EXPECT_EQ(users(description), tree.read(kUserFile));
}

// Damaged copies are refused by the built program: nothing changes, the
// copy and its note stay, and the stop says why.
TEST_F(BackupRunTest, DamagedCopiesAreRefusedAndNothingChanges) {
  ASSERT_EQ(0, run({"--backup", "c:\\bbs"}).status);
  const std::string copy = tree.read("bbs/work/USERS.BAK");
  tree.write("bbs/other/users.dat", users("1 name=\"SOMEONE ELSE\" level=99\n"));
  std::string changed = copy;
  for (int i = 0; i < 4; ++i) changed[10 + i] ^= 0x55;
  struct Row {
    const char* reason;
    std::function<void()> damage;
    const char* why;
  } rows[] = {
      {"cut to 100 bytes", [&] { tree.write("bbs/work/USERS.BAK", copy.substr(0, 100)); },
       "holds 100 bytes where its note names"},
      {"four bytes changed", [&] { tree.write("bbs/work/USERS.BAK", changed); }, "are not those its note names"},
      {"a link to another user file",
       [&] {
         std::filesystem::remove(tree.path("bbs/work/USERS.BAK"));
         std::filesystem::create_symlink(tree.path("bbs/other/users.dat"), tree.path("bbs/work/USERS.BAK"));
       },
       "it is a link, not a copy"},
      {"a folder", [&] {
         std::filesystem::remove(tree.path("bbs/work/USERS.BAK"));
         tree.makeFolder("bbs/work/USERS.BAK");
       },
       "it is a folder, not a copy"},
      {"a device",
       [&] {
         std::filesystem::remove_all(tree.path("bbs/work/USERS.BAK"));
         std::filesystem::create_symlink("/dev/zero", tree.path("bbs/work/USERS.BAK"));
       },
       "it is a link, not a copy"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    row.damage();
    auto before = everything(tree);
    RunResult result = run({"--undo", "c:\\bbs"}, true);
    EXPECT_EQ(75, result.status) << result.output;
    EXPECT_NE(std::string::npos, result.output.find("Refused C:\\BBS\\WORK\\USERS.BAK: ")) << result.output;
    EXPECT_NE(std::string::npos, result.output.find(row.why)) << result.output;
    EXPECT_NE(std::string::npos, result.errors.find("checking the copy C:\\BBS\\WORK\\USERS.BAK")) << result.errors;
    EXPECT_TRUE(before == everything(tree)) << "a file changed";
  }
}

// A link planted at a name the backup or the undo makes (the new copy, its
// note, the undo's mark) is never written through: its target stays as it
// was, and the night and the undo go on as without it.
TEST_F(BackupRunTest, ALinkAtANameTheBackupOrTheUndoMakesIsNeverWrittenThrough) {
  tree.write("outside/target", "keep me");
  const std::string before = tree.read(kUserFile);
  for (const char* name : {"USERS.BNW", "RUN.BNW", "RUN.UND"}) {
    SCOPED_TRACE(name);
    tree.write(kUserFile, before);
    std::filesystem::remove(tree.path("bbs/maint/MESSAGES.BAT"));
    for (const char* left : {"USERS.BAK", "RUN.BAK"}) std::filesystem::remove(tree.path(std::string("bbs/work/") + left));
    std::string link = tree.path(std::string("bbs/work/") + name);
    std::filesystem::remove(link);
    std::filesystem::create_symlink(tree.path("outside/target"), link);
    EXPECT_EQ(0, run({"--backup", "c:\\bbs"}).status);
    EXPECT_EQ("keep me", tree.read("outside/target"));
    EXPECT_EQ(before, tree.read("bbs/work/USERS.BAK"));
    std::filesystem::remove(link);
    std::filesystem::create_symlink(tree.path("outside/target"), link);
    RunResult undone = run({"--undo", "c:\\bbs"});
    EXPECT_EQ(0, undone.status) << undone.output;
    EXPECT_EQ("keep me", tree.read("outside/target"));
    EXPECT_EQ(before, tree.read(kUserFile));
    std::filesystem::remove(link);
  }
}

}  // namespace
