// command_processor.cpp: the command processor started with
// posix_spawn and waited for.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/command_processor.h"
#include "platform/process.h"
#include "platform/posix/process.h"

namespace platform {
namespace {

bool isExecutableFile(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(path.c_str(), X_OK) == 0;
}

class PosixCommandProcessor : public CommandProcessor {
 public:
  explicit PosixCommandProcessor(HostFiles& files) : files_(files) {}

  bool canStart(const std::string& program) override {
    std::string path;
    return find(program, path);
  }

  StartResult run(const std::string& program, const std::string& commandLine,
                  const std::vector<std::string>& environment) override {
    std::string path;
    if (!find(program, path)) return StartResult::notStarted;

    std::vector<char*> argv;
    std::string slashC = "/C";
    std::string line = commandLine;
    argv.push_back(path.data());
    argv.push_back(slashC.data());
    argv.push_back(line.data());
    argv.push_back(nullptr);
    std::vector<std::string> entries = environment;
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);

    // The run's own signal settings are not the command's: what the run
    // set aside to ignore is back at its default in the child.
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) return StartResult::outOfMemory;
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signalNumber : signalsIgnoredForTheRunOnly()) sigaddset(&defaults, signalNumber);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    std::fflush(nullptr);
    pid_t child = 0;
    int failed = posix_spawn(&child, path.c_str(), nullptr, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    if (failed == ENOMEM || failed == EAGAIN) return StartResult::outOfMemory;
    if (failed != 0) return StartResult::notStarted;
    int childStatus = 0;
    while (waitpid(child, &childStatus, 0) < 0 && errno == EINTR) {
    }
    return StartResult::ran;
  }

 private:
  // The host path of `program`: as written when a file exists there,
  // otherwise through the DOS view. False when it names no executable file.
  bool find(const std::string& program, std::string& path) {
    struct stat status {};
    if (!program.empty() && stat(program.c_str(), &status) == 0) {
      path = program;
    } else if (!files_.hostPath(program, path).ok()) {
      return false;
    }
    return isExecutableFile(path);
  }

  HostFiles& files_;
};

}  // namespace

std::unique_ptr<CommandProcessor> createHostCommandProcessor(HostFiles& files) {
  return std::make_unique<PosixCommandProcessor>(files);
}

}  // namespace platform
