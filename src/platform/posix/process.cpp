// process.cpp: signals, environment and exit on POSIX hosts.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/process.h"
#include "platform/posix/process.h"

extern char** environ;

namespace platform {

// The command processor installed beside gondamir, named in COMSPEC when the
// environment has none (as a DOS boot sets COMSPEC).
constexpr const char* kCommandProcessorName = "gondamir-command";

namespace {

// Set once by prepareProcess, before anything else runs.
std::vector<int> gIgnoredForTheRunOnly;

void ignoreForTheRun(int signalNumber) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction old {};
  if (sigaction(signalNumber, &ignore, &old) == 0 && old.sa_handler == SIG_DFL) {
    gIgnoredForTheRunOnly.push_back(signalNumber);
  }
}

}  // namespace

void prepareProcess() {
  // A standard handle that is not open is taken by /dev/null; otherwise the
  // first file opened would get its number, and the report meant for
  // standard output would be written into that file (the user file).
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int null = open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
  ignoreForTheRun(SIGPIPE);
  ignoreForTheRun(SIGXFSZ);
}

std::vector<int> signalsIgnoredForTheRunOnly() { return gIgnoredForTheRunOnly; }

namespace {

std::string realPath(const char* name) {
  char* real = realpath(name, nullptr);
  if (real == nullptr) return {};
  std::string path = real;
  std::free(real);
  return path;
}

}  // namespace

std::string programDirectory(const char* argv0) {
  char buffer[PATH_MAX + 1];
  ssize_t length = readlink("/proc/self/exe", buffer, PATH_MAX);
  std::string path;
  if (length > 0) {
    path.assign(buffer, static_cast<std::size_t>(length));
  } else if (argv0 != nullptr && std::strchr(argv0, '/') != nullptr) {
    path = realPath(argv0);
  } else if (argv0 != nullptr) {
    // Started through PATH on a host without /proc: find it as the shell did.
    const char* searchPath = std::getenv("PATH");
    std::string folders = searchPath != nullptr ? searchPath : "";
    std::size_t start = 0;
    while (path.empty() && start <= folders.size()) {
      std::size_t end = folders.find(':', start);
      if (end == std::string::npos) end = folders.size();
      std::string folder = folders.substr(start, end - start);
      std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + argv0;
      if (access(candidate.c_str(), X_OK) == 0) path = realPath(candidate.c_str());
      start = end + 1;
    }
  }
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::vector<std::string> programArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + (argc > 0 ? argc : 0));
}

std::vector<std::string> programEnvironment(const char* argv0) {
  std::vector<std::string> entries;
  bool hasComspec = false;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
    if (isComspecEntry(entries.back())) hasComspec = true;
  }
  if (!hasComspec) {
    std::string directory = programDirectory(argv0);
    if (!directory.empty()) {
      std::string value = directory == "/" ? "/" : directory + "/";
      entries.push_back("COMSPEC=" + value + kCommandProcessorName);
    }
  }
  return entries;
}

void exitProcess(int status) { std::_Exit(status); }

}  // namespace platform
