// program_run.h: the built programs run for real on a scratch board: a
// temporary folder tree, a child process with a chosen environment, working
// directory, clock (through faketime) and standard output.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// A temporary folder, removed with everything in it at the end.
class ScratchTree {
 public:
  ScratchTree();
  ~ScratchTree();
  ScratchTree(const ScratchTree&) = delete;
  ScratchTree& operator=(const ScratchTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  // Writes `bytes` into `relative`, making the folders on the way.
  void write(const std::string& relative, const std::string& bytes) const;
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;
  void makeFolder(const std::string& relative) const;

  // Makes a file read-only even for root (file mode 0444, and the immutable
  // attribute when the mode alone does not stop this process). False when it
  // cannot be done here.
  bool makeReadOnly(const std::string& relative);

 private:
  std::string root_;
  std::vector<std::string> immutable_;
};

enum class StandardOutput {
  pipe,         // captured into RunResult::output
  closed,       // handle 1 not open at all; under fakeTime, faketime's own file
                // takes number 1, so leave fakeTime empty for a truly closed handle
  devFull,      // every write fails with "no space"
  closedPipe,   // a pipe whose reading end is already closed
};

struct ProgramRun {
  std::string program;                   // path of the executable
  std::vector<std::string> arguments;    // after argv[0]
  std::vector<std::string> environment;  // "NAME=value" entries added to a minimal PATH/HOME
  std::string workingDirectory;          // empty: the test's own
  std::string fakeTime;                  // "1996-03-15 21:07:42" (fractions allowed): a frozen clock; empty: the real one
  StandardOutput output = StandardOutput::pipe;
  std::string input;                     // fed to standard input (a pipe), then closed
  long fileSizeLimit = -1;               // RLIMIT_FSIZE in bytes for the child; -1: none
  bool captureErrors = false;            // standard error into RunResult::errors; else the test's own
};

struct RunResult {
  int status = -1;      // exit status; 128 + signal when killed by one
  std::string output;   // standard output, when captured
  std::string errors;   // standard error, when captured
};

RunResult runProgram(const ProgramRun& run);

// The clock of the run-board tests: 15 March 1996, 21:07:42.
constexpr const char* kBoardTime = "1996-03-15 21:07:42";

// The run of a built program on a scratch board as the whole-program tests
// make it: the program `name` from the build with `arguments`, drive C: on
// the tree (GONDAMIR_DRIVE_C), the working directory its bbs/maint folder,
// and for gondamir the clock frozen at kBoardTime (the companion programs
// keep the real one); a test changes what its case needs (more of the
// environment, standard error captured, another clock) before runProgram.
ProgramRun boardRun(const ScratchTree& tree, std::vector<std::string> arguments,
                    const std::string& name = "gondamir");

// The line on standard error with which every mode but the plain night
// names the host folder of drive C: when GONDAMIR_DRIVE_C is `folder`.
inline std::string drivesNote(const std::string& folder) {
  return "gondamir: drives: C: is " + folder + " (GONDAMIR_DRIVE_C)\n";
}

// The texts as the NULL-ended array of C strings that execve takes; the
// texts must outlive it.
std::vector<char*> cStrings(std::vector<std::string>& texts);

// The path of a built program (gondamir, gondamir-command, ...).
std::string builtProgram(const std::string& name);

// The path of the test build of gondamir or gondamir-command, the one with
// the kill seam (GONDAMIR_TEST_KILL_BEFORE) that the shipped ones lack.
std::string testBuildProgram(const std::string& name);

// The source tree's path of `relative`.
std::string sourcePath(const std::string& relative);

// True when faketime is installed; when it is not in a build that needs
// every tool, the calling test fails too (GONDAMIR_NEED_TOOL says more).
bool haveFakeTime();

}  // namespace testing_support
