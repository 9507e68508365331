// measure.cpp: runs one command and reports its wall time and peak memory,
// with standard output sent to a file or to a pseudo-terminal that plays
// the part of a fast terminal (it takes everything, answers the cursor
// position request, and keeps nothing).
//
// Usage: measure [--stdout FILE] [--pty COLUMNS ROWS] [--chdir DIR]
//                [--env NAME=VALUE]... -- PROGRAM [ARGUMENT]...
//
// Prints one line: wall=SECONDS cpu=SECONDS maxrss_kb=KB status=N
// terminal_bytes=N, the processor time being user and system time together.
// The peak memory is the largest resident set of the command and anything it
// waited for (the erase it runs). --env settings reach the command only, so
// a frozen clock given there does not stop this program's own clock.
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: measure [--stdout FILE] [--pty COLUMNS ROWS] [--chdir DIR] [--env NAME=VALUE]... -- "
               "PROGRAM [ARGUMENT]...\n");
  std::exit(2);
}

double now() {
  struct timespec at;
  clock_gettime(CLOCK_MONOTONIC, &at);
  return static_cast<double>(at.tv_sec) + static_cast<double>(at.tv_nsec) / 1e9;
}

struct Options {
  std::string stdoutFile;
  bool pty = false;
  int columns = 80;
  int rows = 25;
  std::string chdir;
  std::vector<std::string> env;
  std::vector<char*> command;
};

Options parse(int argc, char** argv) {
  Options options;
  int i = 1;
  for (; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--") {
      ++i;
      break;
    }
    if (option == "--stdout" && i + 1 < argc) {
      options.stdoutFile = argv[++i];
    } else if (option == "--pty" && i + 2 < argc) {
      options.pty = true;
      options.columns = std::atoi(argv[++i]);
      options.rows = std::atoi(argv[++i]);
      if (options.columns < 1 || options.rows < 1) usage();
    } else if (option == "--chdir" && i + 1 < argc) {
      options.chdir = argv[++i];
    } else if (option == "--env" && i + 1 < argc) {
      options.env.push_back(argv[++i]);
    } else {
      usage();
    }
  }
  for (; i < argc; ++i) options.command.push_back(argv[i]);
  if (options.command.empty()) usage();
  options.command.push_back(nullptr);
  return options;
}

[[noreturn]] void startCommand(const Options& options) {
  if (!options.chdir.empty() && ::chdir(options.chdir.c_str()) != 0) {
    std::perror(options.chdir.c_str());
    _exit(127);
  }
  for (const std::string& setting : options.env) {
    std::size_t equals = setting.find('=');
    if (equals == std::string::npos) {
      ::unsetenv(setting.c_str());
    } else {
      ::setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    }
  }
  if (!options.pty) {
    int in = ::open("/dev/null", O_RDONLY);
    if (in >= 0) ::dup2(in, 0);
    if (!options.stdoutFile.empty()) {
      int out = ::open(options.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (out < 0) {
        std::perror(options.stdoutFile.c_str());
        _exit(127);
      }
      ::dup2(out, 1);
    }
  }
  ::execvp(options.command[0], options.command.data());
  std::perror(options.command[0]);
  _exit(127);
}

// Reads the terminal's side until the command has closed it, answering each
// cursor position request with the first column of the last row.
long serveTerminal(int master, const Options& options) {
  static const char kRequest[] = "\x1b[6n";
  const std::size_t requestLength = sizeof kRequest - 1;
  std::string tail;
  long total = 0;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // EIO once the last holder of the other side is gone
    total += got;
    std::string seen = tail + std::string(buffer, static_cast<std::size_t>(got));
    std::size_t at = 0;
    while ((at = seen.find(kRequest, at)) != std::string::npos) {
      char answer[32];
      int length = std::snprintf(answer, sizeof answer, "\x1b[%d;1R", options.rows);
      if (::write(master, answer, static_cast<std::size_t>(length)) != length) break;
      at += requestLength;
    }
    tail = seen.size() >= requestLength ? seen.substr(seen.size() - (requestLength - 1)) : seen;
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parse(argc, argv);
  double start = now();
  pid_t child;
  int master = -1;
  if (options.pty) {
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(options.columns);
    size.ws_row = static_cast<unsigned short>(options.rows);
    child = ::forkpty(&master, nullptr, nullptr, &size);
  } else {
    child = ::fork();
  }
  if (child < 0) {
    std::perror("fork");
    return 1;
  }
  if (child == 0) startCommand(options);
  long terminalBytes = options.pty ? serveTerminal(master, options) : 0;
  int status = 0;
  struct rusage usage {};
  while (::wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("wait4");
      return 1;
    }
  }
  double wall = now() - start;
  if (master >= 0) ::close(master);
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::printf("wall=%.6f cpu=%.6f maxrss_kb=%ld status=%d terminal_bytes=%ld\n", wall, cpu, usage.ru_maxrss, code,
              terminalBytes);
  return 0;
}
