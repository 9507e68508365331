// interruption_test.cpp: the built gondamir killed at random points of a run
// on a large board. Every record is as it was or as the run meant it, never
// torn; the rest of the file is untouched; messages.bat holds whole or part
// of its text; and a rerun gives the user file of an uninterrupted run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <iostream>
#include <random>
#include <set>
#include <thread>
#include <map>
#include <vector>

#include "maintenance/user_record.h"
#include "support/program_run.h"

namespace {

using testing_support::ScratchTree;

constexpr int kRecords = 4000;
// Kills wanted in the middle of the user file (some records written back,
// not all), and the trials allowed for getting them.
constexpr int kKilledMidwayWanted = 10;
constexpr int kTrialLimit = 200;

// One rule and no subscriptions: a raise to 20 and a lowering to 10 that
// undo each other only when the ratio changes, so one run's result is
// already final and a second run changes nothing more.
const char* const kLevels = "10,20,5\r\n";

// What record n holds before the run, and what the run means it to hold.
// Every third user is raised (level 10, ratio 1), every third lowered
// (level 20, ratio 100), the rest kept: level 7, or skipped now and then.
enum class Fate { raised, lowered, kept };

Fate fateOf(int n) {
  switch (n % 3) {
    case 0: return Fate::raised;
    case 1: return Fate::lowered;
    default: return Fate::kept;
  }
}

maintenance::UserRecord recordOf(int n, bool afterTheRun) {
  maintenance::UserRecord record;
  for (std::size_t i = 0; i < record.bytes.size(); ++i) record.bytes[i] = static_cast<unsigned char>((n * 7 + i) & 0xFF);
  std::string name = "USER " + std::to_string(n);
  for (std::size_t i = 0; i < 31; ++i) record.bytes[i] = i < name.size() ? static_cast<unsigned char>(name[i]) : 0;
  record.setSkipFlag1(0);
  record.setSkipFlag2(0);
  record.setDenominatorCount(0);
  switch (fateOf(n)) {
    case Fate::raised:
      record.setNumeratorCount(0);
      record.setUserLevel(afterTheRun ? 20 : 10);
      break;
    case Fate::lowered:
      record.setNumeratorCount(99);
      record.setUserLevel(afterTheRun ? 10 : 20);
      break;
    case Fate::kept:
      record.setNumeratorCount(0);
      record.setUserLevel(n % 5 == 0 ? 10 : 7);
      if (n % 5 == 0) record.setSkipFlag2(1);
      break;
  }
  return record;
}

// Bytes after the last whole record, which no run reads or writes.
const std::string kTail = "\x01\x02\x03partial";

std::string userFile(bool afterTheRun) {
  std::string bytes;
  for (int n = 1; n <= kRecords; ++n) {
    maintenance::UserRecord record = recordOf(n, afterTheRun);
    bytes.append(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());
  }
  return bytes + kTail;
}

// The batch lines for every user not in `leftOut`: lowered ones
// first, then raised ones, each in ascending order.
std::string batchFor(const std::set<int>& leftOut) {
  std::string lowered;
  std::string raised;
  for (int n = 1; n <= kRecords; ++n) {
    if (leftOut.count(n) != 0) continue;
    std::string file = "C:\\BBS\\display\\" + std::to_string(n);
    if (fateOf(n) == Fate::lowered) {
      lowered += "type lowered.ans >> " + file + ".ANS\r\ntype lowered.bbs >> " + file + ".BBS\r\n";
    } else if (fateOf(n) == Fate::raised) {
      raised += "type raised.ans >> " + file + ".ANS\r\ntype raised.bbs >> " + file + ".BBS\r\n";
    }
  }
  return lowered + raised;
}

// A night or an undo left unfinished: the recovery rule then runs one undo.
bool unfinished(const ScratchTree& tree) {
  return tree.exists("bbs/work/USERS.BNW") || tree.exists("bbs/work/RUN.BNW") || tree.exists("bbs/work/RUN.UND");
}

class InterruptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    before = userFile(false);
    after = userFile(true);
    fullBatch = batchFor({});
  }

  void board(const ScratchTree& tree) const {
    tree.write("bbs/maint/levels.cfg", kLevels);
    tree.write("bbs/maint/subscrip.cfg", "");
    tree.makeFolder("bbs/display");
    tree.write("bbs/work/users.dat", before);
  }

  // Starts gondamir on the board with standard output on /dev/null.
  pid_t start(const ScratchTree& tree, const char* option = nullptr, const std::string& killBefore = "") const {
    // The kill seam is only in the test build.
    std::string program = killBefore.empty() ? testing_support::builtProgram("gondamir")
                                             : testing_support::testBuildProgram("gondamir");
    std::vector<std::string> argvText = {program, "c:\\bbs"};
    if (option != nullptr) argvText.insert(argvText.begin() + 1, option);
    std::vector<std::string> envText = {"PATH=/usr/bin:/bin", "HOME=/tmp", "LC_ALL=C",
                                        "GONDAMIR_DRIVE_C=" + tree.root(),
                                        "ASAN_OPTIONS=detect_leaks=0"};
    if (!killBefore.empty()) envText.push_back("GONDAMIR_TEST_KILL_BEFORE=" + killBefore);
    std::vector<char*> argv = testing_support::cStrings(argvText);
    std::vector<char*> envp = testing_support::cStrings(envText);
    std::string directory = tree.path("bbs/maint");
    pid_t child = fork();
    if (child == 0) {
      // Its own process group, so that a kill takes the erase's command
      // processor along with it.
      setpgid(0, 0);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      if (chdir(directory.c_str()) != 0) _exit(126);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    return child;
  }

  static int wait(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string before;
  std::string after;
  std::string fullBatch;
};

TEST_F(InterruptionTest, AKilledRunLeavesWholeRecordsAndARerunFinishesTheJob) {
  // An uninterrupted run first, for the result and for a span of delays
  // that covers the whole run.
  auto began = std::chrono::steady_clock::now();
  {
    ScratchTree tree;
    board(tree);
    ASSERT_EQ(0, wait(start(tree)));
    ASSERT_EQ(after, tree.read("bbs/work/users.dat"));
    ASSERT_EQ(fullBatch, tree.read("bbs/maint/MESSAGES.BAT"));
  }
  auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);

  // Kills at random delays until enough of them fell in the middle of the
  // user file: a kill before the first write-back raises the lowest delay
  // tried from then on, one after the last lowers the highest.
  std::mt19937 random(20261220);
  long lowest = 0;
  long highest = span.count() + span.count() / 5;
  int trials = 0;
  int intact = 0;
  int killedMidway = 0;
  int changing = 0;
  for (int n = 1; n <= kRecords; ++n) {
    if (fateOf(n) != Fate::kept) ++changing;
  }
  while (killedMidway < kKilledMidwayWanted && trials < kTrialLimit) {
    const int trial = ++trials;
    if (lowest >= highest) {
      lowest = 0;
      highest = span.count() + span.count() / 5;
    }
    const long delay = std::uniform_int_distribution<long>(lowest, highest)(random);
    SCOPED_TRACE("trial " + std::to_string(trial));
    ScratchTree tree;
    board(tree);
    pid_t child = start(tree);
    setpgid(child, child);
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    kill(-child, SIGKILL);
    int status = wait(child);
    EXPECT_TRUE(status == 0 || status == 128 + SIGKILL) << status;

    const int failuresBefore = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    std::string killed = tree.read("bbs/work/users.dat");
    ASSERT_EQ(before.size(), killed.size()) << "the file keeps its length";
    std::set<int> written;
    for (int n = 1; n <= kRecords; ++n) {
      std::size_t at = static_cast<std::size_t>(n - 1) * 163;
      std::string record = killed.substr(at, 163);
      bool asItWas = record == before.substr(at, 163);
      bool asMeant = record == after.substr(at, 163);
      EXPECT_TRUE(asItWas || asMeant) << "record " << n << " is torn";
      if (asMeant && !asItWas) written.insert(n);
    }
    EXPECT_EQ(kTail, killed.substr(killed.size() - kTail.size()));
    // Records are written back in ascending order: what changed is a run
    // of the first ones meant to change.
    if (!written.empty()) {
      for (int n = 1; n < *written.rbegin(); ++n) {
        if (fateOf(n) != Fate::kept) {
          EXPECT_EQ(1u, written.count(n)) << "record " << n << " skipped over";
        }
      }
    }
    std::string batch = tree.read("bbs/maint/MESSAGES.BAT");
    if (batch != "<missing>") {
      EXPECT_EQ(0u, fullBatch.rfind(batch, 0)) << "messages.bat is not a part of its text";
    }
    if (written.empty()) {
      lowest = delay + 1;
    } else if (written.size() == static_cast<std::size_t>(changing)) {
      highest = delay - 1;
    } else {
      ++killedMidway;
    }

    // A rerun finishes the job; the notices of records written back before
    // the kill are not made again.
    ASSERT_EQ(0, wait(start(tree)));
    EXPECT_EQ(after, tree.read("bbs/work/users.dat"));
    EXPECT_EQ(batchFor(written), tree.read("bbs/maint/MESSAGES.BAT"));
    if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() == failuresBefore) {
      ++intact;
    }
  }
  EXPECT_GE(killedMidway, kKilledMidwayWanted) << "too few kills fell in the middle of the user file";
  std::cout << "interruption: " << trials << " trials, " << intact << " with the user file intact, "
            << killedMidway << " killed in the middle of the user file\n";
  RecordProperty("trials", trials);
  RecordProperty("intact", intact);
}

// A run with --backup killed anywhere has changed no record unless the
// whole copy is on the disk; an undo killed anywhere leaves every record as
// the run left it or as the copy holds it; and the recovery rule (one undo
// when a night or an undo is unfinished) gives back the file as before the
// night, or ends as one undo.
TEST_F(InterruptionTest, AKilledBackupOrUndoLeavesTheFileAsItWasOrWhollyRestored) {
  auto began = std::chrono::steady_clock::now();
  std::string note;
  {
    ScratchTree tree;
    board(tree);
    ASSERT_EQ(0, wait(start(tree, "--backup")));
    ASSERT_EQ(after, tree.read("bbs/work/users.dat"));
    ASSERT_EQ(before, tree.read("bbs/work/USERS.BAK"));
    note = tree.read("bbs/work/RUN.BAK");
  }
  auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
  std::mt19937 random(20261221);
  std::uniform_int_distribution<long> delay(0, span.count() + span.count() / 5);
  int intact = 0;
  int changedSome = 0;
  int restoredPart = 0;
  const int failuresAtStart = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
  constexpr int kTrials = 24;  // half of them backup runs, half undos
  for (int trial = 1; trial <= kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const int failuresBefore = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    const bool undo = trial % 2 == 0;
    ScratchTree tree;
    board(tree);
    if (undo) {
      tree.write("bbs/work/users.dat", after);
      tree.write("bbs/work/USERS.BAK", before);
      tree.write("bbs/work/RUN.BAK", note);
      tree.write("bbs/maint/MESSAGES.BAT", fullBatch);
    }
    pid_t child = start(tree, undo ? "--undo" : "--backup");
    setpgid(child, child);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    kill(-child, SIGKILL);
    int status = wait(child);
    EXPECT_TRUE(status == 0 || status == 128 + SIGKILL) << status;

    std::string killed = tree.read("bbs/work/users.dat");
    ASSERT_EQ(before.size(), killed.size()) << "the file keeps its length";
    int changed = 0;
    for (int n = 1; n <= kRecords; ++n) {
      std::size_t at = static_cast<std::size_t>(n - 1) * 163;
      std::string record = killed.substr(at, 163);
      bool asBefore = record == before.substr(at, 163);
      bool asAfter = record == after.substr(at, 163);
      EXPECT_TRUE(asBefore || asAfter) << "record " << n << " is torn";
      if (undo ? asBefore && !asAfter : asAfter && !asBefore) ++changed;
    }
    EXPECT_EQ(kTail, killed.substr(killed.size() - kTail.size()));
    if (!undo && changed > 0) {
      ++changedSome;
      EXPECT_TRUE(tree.read("bbs/work/USERS.BNW") == before || tree.read("bbs/work/USERS.BAK") == before)
          << "a record changed before the copy was made";
    }
    if (undo && changed > 0 && changed < kRecords * 2 / 3) ++restoredPart;
    // The recovery rule.
    if (unfinished(tree)) {
      ASSERT_EQ(0, wait(start(tree, "--undo")));
    }
    EXPECT_FALSE(unfinished(tree));
    std::string now = tree.read("bbs/work/users.dat");
    if (undo) {
      // As one undo, or as before it when it was killed before it began.
      if (tree.exists("bbs/work/USERS.BAK")) {
        EXPECT_EQ(after, now);
      } else {
        EXPECT_EQ(before, now);
      }
    } else if (now != before) {
      // The night had done all its work.
      EXPECT_EQ(after, now);
      EXPECT_EQ(fullBatch, tree.read("bbs/maint/MESSAGES.BAT"));
      EXPECT_EQ(before, tree.read("bbs/work/USERS.BAK"));
    }
    if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() == failuresBefore) {
      ++intact;
    }
  }
  std::cout << "interruption with --backup and --undo: " << kTrials << " trials, " << intact
            << " with the user file intact, " << changedSome << " backup runs killed after their first change, "
            << restoredPart << " undos killed in the middle of the user file\n";
  EXPECT_EQ(failuresAtStart,
            ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count());
}

// The built program killed (SIGKILL, through the test-only seam of the
// POSIX host files) just before its kth writing call of each kind, for
// every k, in a --backup night and in an undo on a small board; then the
// recovery rule. The night ends with the file as it was before it (or, when
// it had done all its work, as meant with its whole messages.bat), the
// undo as one undo (or as before it, when it had not begun), and every
// older copy stays.
TEST_F(InterruptionTest, KilledAtEachWritingCallTheRuleLosesNothing) {
  constexpr int kSmall = 6;
  std::string small;
  std::string smallAfter;
  for (int n = 1; n <= kSmall; ++n) {
    maintenance::UserRecord was = recordOf(n, false);
    maintenance::UserRecord meant = recordOf(n, true);
    small.append(reinterpret_cast<const char*>(was.bytes.data()), was.bytes.size());
    smallAfter.append(reinterpret_cast<const char*>(meant.bytes.data()), meant.bytes.size());
  }
  const std::string olderCopies[] = {"an older night\r\n", "an older night still\r\n"};
  auto smallBoard = [&](const ScratchTree& tree) {
    tree.write("bbs/maint/levels.cfg", kLevels);
    tree.write("bbs/maint/subscrip.cfg", "");
    tree.makeFolder("bbs/display");
    tree.write("bbs/work/users.dat", small);
    tree.write("bbs/work/USERS.BAK", olderCopies[0]);
    tree.write("bbs/work/USERS.B01", olderCopies[1]);
  };
  auto olderStay = [&](const ScratchTree& tree) {
    std::vector<std::string> older;
    for (const char* name : {"USERS.BNW", "USERS.BAK", "USERS.B01", "USERS.B02", "USERS.B03"}) {
      std::string bytes = tree.read(std::string("bbs/work/") + name);
      if (bytes != "<missing>" && bytes != small) older.push_back(bytes);
    }
    EXPECT_EQ(std::vector<std::string>(std::begin(olderCopies), std::end(olderCopies)), older);
  };
  // The night as it ends without a kill: the undo's starting point.
  std::map<std::string, std::string> night;
  std::string smallBatch;
  {
    ScratchTree tree;
    smallBoard(tree);
    ASSERT_EQ(0, wait(start(tree, "--backup")));
    ASSERT_EQ(smallAfter, tree.read("bbs/work/users.dat"));
    smallBatch = tree.read("bbs/maint/MESSAGES.BAT");
    for (const char* name : {"bbs/work/users.dat", "bbs/work/USERS.BAK", "bbs/work/RUN.BAK", "bbs/work/USERS.B01",
                             "bbs/work/USERS.B02", "bbs/maint/MESSAGES.BAT"}) {
      night[name] = tree.read(name);
      ASSERT_NE("<missing>", night[name]) << name;
    }
  }
  int kills = 0;
  int cases = 0;
  const int failuresAtStart = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
  for (const char* kind : {"create", "write", "flush", "rename", "remove", "truncate", "any"}) {
    for (bool undo : {false, true}) {
      for (int k = 1;; ++k) {
        SCOPED_TRACE(std::string(undo ? "undo" : "night") + " killed before " + kind + " call " + std::to_string(k));
        ASSERT_LT(k, 200);
        ScratchTree tree;
        smallBoard(tree);
        if (undo) {
          for (const auto& [name, bytes] : night) tree.write(name, bytes);
        }
        int status = wait(start(tree, undo ? "--undo" : "--backup", std::string(kind) + ":" + std::to_string(k)));
        ++cases;
        if (status == 0) break;  // past its last call of that kind
        ASSERT_EQ(128 + SIGKILL, status);
        ++kills;
        std::string killed = tree.read("bbs/work/users.dat");
        ASSERT_EQ(small.size(), killed.size());
        for (std::size_t at = 0; at < killed.size(); at += 163) {
          EXPECT_TRUE(killed.compare(at, 163, small, at, 163) == 0 || killed.compare(at, 163, smallAfter, at, 163) == 0)
              << "record " << at / 163 + 1 << " is torn";
        }
        // The rule.
        if (unfinished(tree)) {
          ASSERT_EQ(0, wait(start(tree, "--undo")));
        }
        EXPECT_FALSE(unfinished(tree));
        std::string now = tree.read("bbs/work/users.dat");
        if (undo && tree.exists("bbs/work/RUN.BAK")) {
          // Killed before it began: the board as the night left it.
          EXPECT_EQ(smallAfter, now);
          EXPECT_EQ(night["bbs/work/USERS.BAK"], tree.read("bbs/work/USERS.BAK"));
          EXPECT_EQ(smallBatch, tree.read("bbs/maint/MESSAGES.BAT"));
        } else if (undo) {
          EXPECT_EQ(small, now);
          EXPECT_FALSE(tree.exists("bbs/work/USERS.BAK"));
          EXPECT_FALSE(tree.exists("bbs/maint/MESSAGES.BAT")) << "the undone night's messages.bat is left";
        } else if (now != small) {
          EXPECT_EQ(smallAfter, now) << "the rule gives back neither the file before the night nor the night's";
          EXPECT_EQ(smallBatch, tree.read("bbs/maint/MESSAGES.BAT")) << "a night taken as done left its notices cut";
          EXPECT_EQ(small, tree.read("bbs/work/USERS.BAK"));
        }
        olderStay(tree);
      }
    }
  }
  std::cout << "kills at writing calls: " << cases << " runs, " << kills << " killed at a writing call\n";
  RecordProperty("kills", kills);
  EXPECT_GT(kills, 40);
  EXPECT_EQ(failuresAtStart, ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count());
}

}  // namespace
