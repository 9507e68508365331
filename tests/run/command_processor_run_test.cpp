// command_processor_run_test.cpp: what the command processor of a real run
// starts with.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/program_run.h"

namespace {

using testing_support::ProgramRun;
using testing_support::RunResult;
using testing_support::ScratchTree;

bool defaultActionHere(int signalNumber) {
  struct sigaction current {};
  sigaction(signalNumber, nullptr, &current);
  return current.sa_handler == SIG_DFL;
}

// The run ignores a broken pipe and the file-size limit for its own writes;
// the command processor it starts must find both as the run found them, so
// that a command writing into a closed pipe ends as it would anywhere else.
TEST(CommandProcessorRun, GetsTheSignalActionsTheRunFound) {
  if (access("/proc/self/status", R_OK) != 0) GTEST_SKIP() << "no /proc here";
  ScratchTree tree;
  tree.write("bbs/maint/levels.cfg", "");
  tree.write("bbs/maint/subscrip.cfg", "");
  tree.write("bbs/work/users.dat", "");
  tree.write("shell.sh", "#!/bin/sh\ngrep '^SigIgn:' /proc/$$/status > \"$0.ignored\"\n");
  chmod(tree.path("shell.sh").c_str(), 0755);

  ProgramRun program = testing_support::boardRun(tree, {"c:\\bbs"});
  program.environment.push_back("COMSPEC=" + tree.path("shell.sh"));
  program.fakeTime.clear();
  RunResult result = testing_support::runProgram(program);
  ASSERT_EQ(0, result.status) << result.output;

  std::string line = tree.read("shell.sh.ignored");
  ASSERT_EQ(0u, line.rfind("SigIgn:", 0)) << line;
  unsigned long long ignored = std::strtoull(line.c_str() + 7, nullptr, 16);
  auto isIgnored = [&](int signalNumber) { return (ignored >> (signalNumber - 1)) & 1u; };
  // The run is started with SIGPIPE at its default action.
  EXPECT_FALSE(isIgnored(SIGPIPE)) << line;
  if (defaultActionHere(SIGXFSZ)) {
    EXPECT_FALSE(isIgnored(SIGXFSZ)) << line;
  }
}

}  // namespace
