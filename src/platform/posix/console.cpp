// console.cpp: standard output with a buffer held until flush, and the
// terminal's size, cursor report and key wait through termios.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "platform/console.h"

namespace platform {
namespace {

// Output is sent on by itself once this many bytes are held: the block a
// redirected report is written in, and the bound on a run of text with no
// line end on a terminal.
constexpr std::size_t kMostHeldBytes = 64 * 1024;

// How long the terminal has to answer a cursor-position request.
constexpr int kCursorReportWaitMs = 200;

// The fixed pause before the key wait: keys pressed until its end are
// thrown away with those typed before.
constexpr long kKeyWaitPauseNs = 100L * 1000 * 1000;

// The terminal settings to put back when a signal ends the process while the
// terminal is in raw mode.
int gRawFd = -1;
struct termios gSavedSettings;

constexpr int kGuardedSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
struct sigaction gOldActions[sizeof kGuardedSignals / sizeof kGuardedSignals[0]];

void restoreTerminalAndResignal(int signalNumber) {
  if (gRawFd >= 0) tcsetattr(gRawFd, TCSANOW, &gSavedSettings);
  for (std::size_t i = 0; i < sizeof kGuardedSignals / sizeof kGuardedSignals[0]; ++i) {
    if (kGuardedSignals[i] == signalNumber) sigaction(signalNumber, &gOldActions[i], nullptr);
  }
  // Delivered with the old action once this handler returns.
  raise(signalNumber);
}

// The terminal without line editing and echo for as long as it lives; the
// old settings come back at its end, or when a signal ends the process.
class RawMode {
 public:
  // keysOnly: every key, Ctrl-C among them, is read as a key.
  RawMode(int fd, bool keysOnly) : fd_(fd) {
    if (tcgetattr(fd, &saved_) != 0) return;
    struct termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    if (keysOnly) {
      raw.c_lflag &= ~static_cast<tcflag_t>(ISIG | IEXTEN);
      raw.c_iflag &= ~static_cast<tcflag_t>(IXON);
    }
    raw.c_cc[VMIN] = keysOnly ? 1 : 0;
    raw.c_cc[VTIME] = 0;
    gSavedSettings = saved_;
    gRawFd = fd;
    struct sigaction action {};
    action.sa_handler = restoreTerminalAndResignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < sizeof kGuardedSignals / sizeof kGuardedSignals[0]; ++i) {
      sigaction(kGuardedSignals[i], &action, &gOldActions[i]);
    }
    while (tcsetattr(fd, TCSANOW, &raw) != 0) {
      if (errno != EINTR) {
        release(TCSANOW);
        return;
      }
    }
    active_ = true;
  }
  ~RawMode() { release(restoreWhen_); }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

  bool active() const { return active_; }
  // How the old settings come back: TCSAFLUSH also drops what was typed.
  void restoreWith(int when) { restoreWhen_ = when; }

 private:
  void release(int when) {
    if (gRawFd != fd_) return;
    while (tcsetattr(fd_, when, &saved_) != 0 && errno == EINTR) {
    }
    for (std::size_t i = 0; i < sizeof kGuardedSignals / sizeof kGuardedSignals[0]; ++i) {
      sigaction(kGuardedSignals[i], &gOldActions[i], nullptr);
    }
    gRawFd = -1;
  }

  int fd_;
  struct termios saved_ {};
  bool active_ = false;
  int restoreWhen_ = TCSANOW;
};

bool sameTerminal(int fd, int otherFd) {
  struct stat a {};
  struct stat b {};
  if (fstat(fd, &a) != 0 || fstat(otherFd, &b) != 0) return false;
  return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
}

// Finds "ESC [ row ; column R" in what the terminal sent.
bool parseCursorReport(const std::string& input, CursorPosition& position) {
  for (std::size_t start = input.find('\x1b'); start != std::string::npos;
       start = input.find('\x1b', start + 1)) {
    std::size_t i = start + 1;
    if (i >= input.size() || input[i] != '[') continue;
    ++i;
    int numbers[2] = {0, 0};
    bool ok = true;
    for (int n = 0; n < 2 && ok; ++n) {
      std::size_t digits = 0;
      while (i < input.size() && input[i] >= '0' && input[i] <= '9') {
        if (numbers[n] < 100000) numbers[n] = numbers[n] * 10 + (input[i] - '0');
        ++i;
        ++digits;
      }
      char expected = n == 0 ? ';' : 'R';
      ok = digits > 0 && i < input.size() && input[i] == expected;
      ++i;
    }
    if (ok) {
      position.row = numbers[0];
      position.column = numbers[1];
      return true;
    }
  }
  return false;
}

class PosixConsole : public Console {
 public:
  PosixConsole()
      : outputTerminal_(isatty(1) != 0),
        inputTerminal_(isatty(0) != 0),
        errorOnOutputTerminal_(outputTerminal_ && isatty(2) != 0 && sameTerminal(1, 2)) {}

  bool isOutputTerminal() override { return outputTerminal_; }
  bool isInputTerminal() override { return inputTerminal_; }

  void write(const char* bytes, std::size_t length) override {
    // Most writes are a few bytes that fit in what is left of the block.
    if (length < kMostHeldBytes - held_) {
      std::memcpy(pending_ + held_, bytes, length);
      held_ += length;
      return;
    }
    while (length > 0) {
      std::size_t taken = std::min(length, kMostHeldBytes - held_);
      std::memcpy(pending_ + held_, bytes, taken);
      held_ += taken;
      bytes += taken;
      length -= taken;
      if (held_ == kMostHeldBytes) flush();
    }
  }

  // A refused or short write is given up: the run goes on without it.
  void flush() override {
    std::size_t done = 0;
    while (done < held_) {
      ssize_t n = ::write(1, pending_ + done, held_ - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        struct pollfd ready {1, POLLOUT, 0};
        if (poll(&ready, 1, 1000) <= 0) break;
      } else {
        break;
      }
    }
    held_ = 0;
  }

  void writeError(const char* bytes, std::size_t length) override {
    std::size_t done = 0;
    while (done < length) {
      ssize_t n = ::write(2, bytes + done, length - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
  }

  bool errorIsOutputTerminal() override { return errorOnOutputTerminal_; }

  TerminalSize size() override {
    struct winsize window {};
    if (outputTerminal_ && ioctl(1, TIOCGWINSZ, &window) == 0 && window.ws_col > 0 && window.ws_row > 0) {
      return TerminalSize{window.ws_col, window.ws_row};
    }
    return TerminalSize{};
  }

  bool readCursorPosition(CursorPosition& position) override {
    flush();
    if (!outputTerminal_) return false;
    int fd = -1;
    int opened = -1;
    if (inputTerminal_ && sameTerminal(0, 1)) {
      fd = 0;
    } else {
      opened = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (opened >= 0 && sameTerminal(opened, 1)) fd = opened;
    }
    // A job in the background would be stopped for touching the terminal.
    bool answered = fd >= 0 && tcgetpgrp(fd) == getpgrp() && askCursor(fd, position);
    if (opened >= 0) close(opened);
    return answered;
  }

  void waitForKey() override {
    flush();
    if (!inputTerminal_) return;
    // No echo from here on, so that keys pressed during the pause do not
    // show either.
    RawMode raw(0, true);
    if (!raw.active()) return;
    struct timespec pause {0, kKeyWaitPauseNs};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
    tcflush(0, TCIFLUSH);
    // The rest of a key that sends several bytes goes with the settings.
    raw.restoreWith(TCSAFLUSH);
    char key;
    while (::read(0, &key, 1) < 0 && errno == EINTR) {
    }
  }

 private:
  bool askCursor(int fd, CursorPosition& position) {
    RawMode raw(fd, false);
    if (!raw.active()) return false;
    static const char kRequest[] = "\x1b[6n";
    flush();
    write(kRequest, sizeof kRequest - 1);
    flush();
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kCursorReportWaitMs);
    std::string input;
    while (input.size() < 256) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      struct pollfd ready {fd, POLLIN, 0};
      int polled = poll(&ready, 1, static_cast<int>(left));
      if (polled < 0 && errno == EINTR) continue;
      if (polled <= 0) return false;
      char bytes[64];
      ssize_t n = ::read(fd, bytes, sizeof bytes);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return false;
      input.append(bytes, static_cast<std::size_t>(n));
      if (parseCursorReport(input, position)) return true;
    }
    return false;
  }

  bool outputTerminal_;
  bool inputTerminal_;
  bool errorOnOutputTerminal_;
  // What is held for standard output: the first held_ bytes.
  char pending_[kMostHeldBytes];
  std::size_t held_ = 0;
};

}  // namespace

std::unique_ptr<Console> createHostConsole() { return std::make_unique<PosixConsole>(); }

}  // namespace platform
