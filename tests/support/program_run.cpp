// program_run.cpp: scratch trees and child processes for whole-program tests.
#include "support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/test_tools.h"

namespace testing_support {

// Gives whole-program tests a temporary folder tree and a way to run an executable in a child
// process and collect its status and output. A test can fill the tree with write and makeFolder,
// hand its paths to runProgram, and look at what the child left with read and exists. runProgram
// prepares pipes, arguments and environment before the fork; the child then rearranges its handles
// and execs, while the parent feeds input, drains output and waits, in that order. Files that
// makeReadOnly marks immutable are recorded so that the destructor can unmark and delete them.
ScratchTree::ScratchTree() {
  std::string pattern = (std::filesystem::temp_directory_path() / "gondamir-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
}

ScratchTree::~ScratchTree() {
  // The immutable attribute comes off first, since while it is set neither a mode change nor a
  // removal works on the file, even for root.
  for (const std::string& file : immutable_) {
    std::string command = "'" + toolPath(TestTool::chattr) + "' -i '" + file + "' 2>/dev/null";
    int ignoredStatus = std::system(command.c_str());
    (void)ignoredStatus;
  }
  std::error_code ignored;
  // Make everything writable again so that read-only fixtures go too.
  for (auto it = std::filesystem::recursive_directory_iterator(root_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // A folder is yielded before it is entered, so granting rights here lets the next increment
    // descend into a folder that had none.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ignored);
  std::filesystem::remove_all(root_, ignored);
}

void ScratchTree::write(const std::string& relative, const std::string& bytes) const {
  std::filesystem::path file = path(relative);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open also ends up here, because writing to an unopened stream leaves it in a failed
  // state.
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// A file that cannot be opened gives the text "<missing>" instead of an exception, which keeps it
// distinct from an empty file, read as "".
std::string ScratchTree::read(const std::string& relative) const {
  std::ifstream in(path(relative), std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool ScratchTree::exists(const std::string& relative) const {
  std::error_code ignored;
  return std::filesystem::exists(path(relative), ignored);
}

void ScratchTree::makeFolder(const std::string& relative) const {
  std::filesystem::create_directories(path(relative));
}

bool ScratchTree::makeReadOnly(const std::string& relative) {
  std::string file = path(relative);
  if (chmod(file.c_str(), 0444) != 0) return false;
  // Root may still write to a 0444 file, so the mode counts as enough only when the system refuses
  // this process write access.
  if (access(file.c_str(), W_OK) != 0) return true;
  if (!haveTool(TestTool::chattr)) return false;
  std::string command = "'" + toolPath(TestTool::chattr) + "' +i '" + file + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return false;
  immutable_.push_back(file);
  return true;
}

std::string builtProgram(const std::string& name) { return std::string(GONDAMIR_BIN_DIR) + "/" + name; }

std::string testBuildProgram(const std::string& name) {
  return std::string(GONDAMIR_BIN_DIR) + "/test-build/" + name;
}

std::string sourcePath(const std::string& relative) { return std::string(GONDAMIR_SOURCE_DIR) + "/" + relative; }

bool haveFakeTime() {
  if (haveTool(TestTool::faketime)) return true;
  // A caller that skips without it still fails in a build that needs it.
  if (everyToolRequired()) ADD_FAILURE() << missingToolText(TestTool::faketime);
  return false;
}

// The pointers go straight into the strings' own buffers, so adding to `texts` or changing a
// string afterwards can leave them dangling. Two texts give three pointers, the last one null.
std::vector<char*> cStrings(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

namespace {

// Reads the descriptors `first` and `second` (each -1 for none) to their
// ends at once, into `firstText` and `secondText`, and closes them.
void readBoth(int first, std::string& firstText, int second, std::string& secondText) {
  pollfd ends[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
  std::string* texts[2] = {&firstText, &secondText};
  while (ends[0].fd >= 0 || ends[1].fd >= 0) {
    if (poll(ends, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (ends[i].fd < 0 || ends[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = ::read(ends[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(ends[i].fd);
        ends[i].fd = -1;
      }
    }
  }
  for (pollfd& end : ends) {
    if (end.fd >= 0) close(end.fd);
  }
}

}  // namespace

ProgramRun boardRun(const ScratchTree& tree, std::vector<std::string> arguments, const std::string& name) {
  ProgramRun run;
  run.program = builtProgram(name);
  run.arguments = std::move(arguments);
  run.environment = {"GONDAMIR_DRIVE_C=" + tree.root()};
  run.workingDirectory = tree.path("bbs/maint");
  if (name == "gondamir") run.fakeTime = kBoardTime;
  return run;
}

RunResult runProgram(const ProgramRun& run) {
  int outPipe[2] = {-1, -1};
  int inPipe[2] = {-1, -1};
  if (run.output == StandardOutput::pipe || run.output == StandardOutput::closedPipe) {
    if (pipe(outPipe) != 0) throw std::runtime_error("pipe failed");
  }
  if (pipe(inPipe) != 0) throw std::runtime_error("pipe failed");
  if (run.output == StandardOutput::closedPipe) {
    close(outPipe[0]);
    outPipe[0] = -1;
  }

  std::vector<std::string> argvText;
  if (!run.fakeTime.empty()) {
    argvText = {toolPath(TestTool::faketime), "-f", run.fakeTime};
  }
  argvText.push_back(run.program);
  argvText.insert(argvText.end(), run.arguments.begin(), run.arguments.end());
  std::vector<std::string> envText = {"PATH=/usr/bin:/bin", "HOME=/tmp", "LC_ALL=C"};
  // Sanitizer builds must accept faketime's preloaded library.
  envText.push_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0");
  envText.insert(envText.end(), run.environment.begin(), run.environment.end());

  std::vector<char*> argv = cStrings(argvText);
  std::vector<char*> envp = cStrings(envText);

  // Standard error comes through a pipe of its own, read alongside
  // standard output so that neither can fill while the other waits; a pipe,
  // unlike a file, is beyond the reach of the child's file-size limit, so a
  // diagnostic line of any length arrives whole.
  int errorPipe[2] = {-1, -1};
  if (run.captureErrors && pipe(errorPipe) != 0) throw std::runtime_error("pipe failed");

  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    signal(SIGPIPE, SIG_DFL);
    if (!run.workingDirectory.empty() && chdir(run.workingDirectory.c_str()) != 0) _exit(126);
    dup2(inPipe[0], 0);
    close(inPipe[0]);
    close(inPipe[1]);
    if (errorPipe[1] >= 0) {
      dup2(errorPipe[1], 2);
      close(errorPipe[1]);
      close(errorPipe[0]);
    }
    switch (run.output) {
      case StandardOutput::pipe:
      case StandardOutput::closedPipe:
        dup2(outPipe[1], 1);
        close(outPipe[1]);
        if (outPipe[0] >= 0) close(outPipe[0]);
        break;
      case StandardOutput::closed:
        close(1);
        break;
      case StandardOutput::devFull: {
        int full = open("/dev/full", O_WRONLY);
        dup2(full, 1);
        close(full);
        break;
      }
    }
    if (run.fileSizeLimit >= 0) {
      rlimit limit{static_cast<rlim_t>(run.fileSizeLimit), static_cast<rlim_t>(run.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // A faketime wrapper started here (directly, or by a program that execs
    // it) keys its semaphore and shared memory to its process id, which is
    // this one, and refuses to start when files of that name are left over
    // from a killed run; no live process can own them.
    std::string id = std::to_string(getpid());
    unlink(("/dev/shm/sem.faketime_sem_" + id).c_str());
    unlink(("/dev/shm/faketime_shm_" + id).c_str());
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(inPipe[0]);
  if (!run.input.empty()) {
    // Small inputs fit the pipe's buffer; the child may not read them all.
    signal(SIGPIPE, SIG_IGN);
    ssize_t ignored = ::write(inPipe[1], run.input.data(), run.input.size());
    (void)ignored;
  }
  close(inPipe[1]);
  RunResult result;
  if (outPipe[1] >= 0) close(outPipe[1]);
  if (errorPipe[1] >= 0) close(errorPipe[1]);
  readBoth(outPipe[0], result.output, errorPipe[0], result.errors);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.status = 128 + WTERMSIG(status);
  return result;
}

}  // namespace testing_support
