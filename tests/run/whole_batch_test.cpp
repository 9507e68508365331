// whole_batch_test.cpp: gondamir-command delivers only a whole
// messages.bat. A real night (the test build, stopped by its seam just
// before it writes the second 64 KiB block of the batch) holds the file as
// it writes it: a delivery started meanwhile waits, and delivers every
// notice once when the night goes on to its end; when the night is killed
// there instead, the delivery runs the whole lines it left and not the cut
// last one, and says so with status 1.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/program_run.h"
#include "support/user_files.h"

namespace {

using testing_support::ScratchTree;

// Users enough for a batch of more than one 64 KiB block: each is raised,
// two lines of about 45 bytes.
constexpr int kUsers = 1000;

// Starts `program` with `arguments` in the board's run folder, standard
// output and error into `output` in the tree.
pid_t start(const ScratchTree& tree, const std::string& program, const std::vector<std::string>& arguments,
            const std::vector<std::string>& extraEnvironment, const std::string& output) {
  std::vector<std::string> argvText = {program};
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  std::vector<std::string> envText = {"PATH=/usr/bin:/bin", "HOME=/tmp", "LC_ALL=C", "GONDAMIR_DRIVE_C=" + tree.root(),
                                      "ASAN_OPTIONS=detect_leaks=0"};
  envText.insert(envText.end(), extraEnvironment.begin(), extraEnvironment.end());
  std::vector<char*> argv = testing_support::cStrings(argvText);
  std::vector<char*> envp = testing_support::cStrings(envText);
  std::string directory = tree.path("bbs/maint");
  std::string outputPath = tree.path(output);
  pid_t child = ::fork();
  if (child == 0) {
    int null = ::open("/dev/null", O_RDONLY);
    int out = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null < 0 || out < 0 || ::chdir(directory.c_str()) != 0) ::_exit(126);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return child;
}

// The exit status, 128 + the signal for a killed process.
int finished(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// How many files the display folder holds, and whether each holds one
// notice exactly.
int displayFiles(const ScratchTree& tree, bool& eachOnce) {
  int count = 0;
  eachOnce = true;
  for (const auto& entry : std::filesystem::directory_iterator(tree.path("bbs/display"))) {
    ++count;
    std::string name = entry.path().filename();
    std::string bytes = tree.read("bbs/display/" + name);
    eachOnce = eachOnce && bytes == (name.ends_with(".ANS") ? "raised ansi\r\n" : "raised plain\r\n");
  }
  return count;
}

class WholeBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.write("bbs/maint/levels.cfg", "10,20,5\r\n");
    tree.write("bbs/maint/subscrip.cfg", "");
    tree.write("bbs/maint/raised.ans", "raised ansi\r\n\x1a");
    tree.write("bbs/maint/raised.bbs", "raised plain\r\n");
    tree.makeFolder("bbs/display");
    std::string description;
    for (int i = 1; i <= kUsers; ++i) description += std::to_string(i) + " name=\"U" + std::to_string(i) + "\" level=10\n";
    tree.write("bbs/work/users.dat", testing_support::users(description));
  }

  // A night stopped just before its second write of messages.bat, and a
  // delivery started then, seen to wait without touching a display file.
  void nightStoppedWithADeliveryWaiting() {
    night = start(tree, testing_support::testBuildProgram("gondamir"), {"c:\\bbs"},
                  {"GONDAMIR_TEST_STOP_BEFORE=write:2:messages.bat"}, "night.txt");
    int status = 0;
    ASSERT_EQ(night, ::waitpid(night, &status, WUNTRACED));
    ASSERT_TRUE(WIFSTOPPED(status)) << tree.read("night.txt");
    ASSERT_EQ(64 * 1024, static_cast<long>(std::filesystem::file_size(tree.path("bbs/maint/MESSAGES.BAT"))));
    delivery = start(tree, testing_support::builtProgram("gondamir-command"), {"messages.bat"}, {}, "delivery.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(0, ::waitpid(delivery, &status, WNOHANG)) << "the delivery did not wait: " << tree.read("delivery.txt");
    bool once = true;
    EXPECT_EQ(0, displayFiles(tree, once)) << "the delivery began on a batch still being written";
  }

  ScratchTree tree;
  pid_t night = -1;
  pid_t delivery = -1;
};

TEST_F(WholeBatchTest, ADeliveryWaitsForTheNightToFinishItsBatch) {
  nightStoppedWithADeliveryWaiting();
  ASSERT_EQ(0, ::kill(night, SIGCONT));
  EXPECT_EQ(0, finished(night)) << tree.read("night.txt");
  EXPECT_EQ(0, finished(delivery)) << tree.read("delivery.txt");
  bool once = false;
  EXPECT_EQ(2 * kUsers, displayFiles(tree, once));
  EXPECT_TRUE(once) << "a notice was delivered twice or cut";
  EXPECT_EQ("", tree.read("delivery.txt"));
}

TEST_F(WholeBatchTest, ANightKilledBetweenItsBlocksLeavesACutLineThatIsNotRun) {
  nightStoppedWithADeliveryWaiting();
  ASSERT_EQ(0, ::kill(night, SIGKILL));
  EXPECT_EQ(128 + SIGKILL, finished(night));
  EXPECT_EQ(1, finished(delivery)) << tree.read("delivery.txt");
  std::string batch = tree.read("bbs/maint/MESSAGES.BAT");
  ASSERT_FALSE(batch.ends_with("\r\n")) << "the block ends at a line end: no cut line to show";
  long wholeLines = 0;
  for (std::size_t at = batch.find("\r\n"); at != std::string::npos; at = batch.find("\r\n", at + 2)) ++wholeLines;
  bool once = false;
  EXPECT_EQ(wholeLines, displayFiles(tree, once)) << "every whole line ran and the cut one did not";
  EXPECT_TRUE(once);
  EXPECT_NE(std::string::npos, tree.read("delivery.txt").find("Last line cut short, not run\r\n"))
      << tree.read("delivery.txt");
}

}  // namespace
