// terminal_session.cpp: the pseudo-terminal, the child and the pump.
#include "support/terminal_session.h"

#ifdef GONDAMIR_HAVE_VTERM

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "support/program_run.h"

namespace testing_support {

// Runs a child on a pseudo-terminal and plays the terminal's part from the parent. start forks and
// puts the child on the slave side; pumpOnce then moves output from the master into output_ and
// the emulator, and types the emulator's replies back as input. Nothing runs in the background:
// output moves and the child's end is noticed only while a pumping call such as pumpUntil or
// waitForExit is active. reap sets exited_ and exitStatus_ once, and the other methods go by them.
TerminalSession::TerminalSession(int rows, int columns) : screen_(rows, columns) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
  const char* name = ptsname(master_);
  if (name == nullptr) return;
  // The parent keeps this handle open, so the terminal does not hang up when the child ends and
  // leftover output can still be read. The child's end is therefore learnt from waitpid, not from
  // a read.
  slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (slave_ >= 0) ioctl(slave_, TIOCSWINSZ, &size);
}

TerminalSession::~TerminalSession() {
  // Once reaped, the pid may belong to another process, so it is signalled only while exited_ is
  // false.
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    reap(true);
  }
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

void TerminalSession::setEcho(bool on) {
  struct termios settings {};
  if (tcgetattr(slave_, &settings) != 0) return;
  if (on) {
    settings.c_lflag |= ECHO;
  } else {
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  }
  tcsetattr(slave_, TCSANOW, &settings);
}

void TerminalSession::start(const std::function<void()>& inChild) {
  // Text still buffered in stdio would be copied by the fork and could come out twice.
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ != 0) return;
  close(master_);
  // Only a session leader can take a controlling terminal, so this must come before TIOCSCTTY.
  setsid();
  ioctl(slave_, TIOCSCTTY, 0);
  dup2(slave_, 0);
  dup2(slave_, 1);
  dup2(slave_, 2);
  signal(SIGPIPE, SIG_DFL);
  inChild();
  _exit(127);
}

void TerminalSession::startProgram(const std::string& path, const std::vector<std::string>& arguments,
                                   const std::string& workingDirectory, const std::vector<std::string>& environment) {
  std::vector<std::string> envText = {"PATH=/usr/bin:/bin", "HOME=/tmp", "LC_ALL=C.UTF-8", "TERM=xterm",
                                         "ASAN_OPTIONS=detect_leaks=0"};
  envText.insert(envText.end(), environment.begin(), environment.end());
  std::vector<char*> envp = cStrings(envText);
  start([&] {
    if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execve(path.c_str(), argv.data(), envp.data());
    _exit(127);
  });
}

void TerminalSession::startFunction(const std::function<int()>& body) {
  start([&] {
    // This status stands when body throws; the exception is stopped here so that it cannot unwind
    // into the child's copy of the test runner.
    int status = 125;
    try {
      status = body();
    } catch (...) {
    }
    _exit(status);
  });
}

void TerminalSession::type(const std::string& keys) {
  std::size_t done = 0;
  while (done < keys.size()) {
    ssize_t n = write(master_, keys.data() + done, keys.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void TerminalSession::reap(bool block) {
  if (pid_ <= 0 || exited_) return;
  int status = 0;
  pid_t done;
  do {
    done = waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (done < 0 && errno == EINTR);
  // Without blocking, waitpid gives 0 for a child still running, and the state stays as it was.
  if (done != pid_) return;
  exited_ = true;
  // A child ended by SIGKILL, signal 9, gets 137.
  exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool TerminalSession::pumpOnce(int waitMs) {
  struct pollfd ready {master_, POLLIN, 0};
  int polled = poll(&ready, 1, waitMs);
  if (polled <= 0 || !(ready.revents & POLLIN)) return false;
  char bytes[4096];
  ssize_t n = read(master_, bytes, sizeof bytes);
  if (n <= 0) return false;
  std::string chunk(bytes, static_cast<std::size_t>(n));
  output_ += chunk;
  screen_.feed(chunk);
  std::string replies = screen_.takeReplies();
  // Replies are taken even when they are not sent, so switching answers on later does not release
  // old ones.
  if (answersCursorReport) type(replies);
  return true;
}

bool TerminalSession::pumpUntil(const std::function<bool()>& condition, int boundMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point bound = Clock::now() + std::chrono::milliseconds(boundMs);
  while (!condition()) {
    if (exited_) {
      // The output left behind is all there is.
      while (pumpOnce(0)) {
      }
      return condition();
    }
    if (Clock::now() > bound) return false;
    // The child is checked for only when 20 ms pass without output, so a steady stream is drained
    // first.
    if (!pumpOnce(20)) reap(false);
  }
  return true;
}

bool TerminalSession::waitForExit(int boundMs) {
  // The condition never holds, so pumping stops only at the child's end or at the bound.
  pumpUntil([] { return false; }, boundMs);
  return exited_;
}

bool TerminalSession::stillRunningAfter(int ms) {
  waitForExit(ms);
  return !exited_;
}

int TerminalSession::unreadInput() const {
  int count = 0;
  if (ioctl(slave_, FIONREAD, &count) != 0) return -1;
  return count;
}

}  // namespace testing_support

#endif
