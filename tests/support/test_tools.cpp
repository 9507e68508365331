// test_tools.cpp: where the tests' outside tools are, as the build found them.
#include "support/test_tools.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#ifndef GONDAMIR_FAKETIME_PROGRAM
// An empty path stands for a tool that was not found when the build was configured. haveTool takes
// it as missing, so this file compiles with or without the definition.
#define GONDAMIR_FAKETIME_PROGRAM ""
#endif
#ifndef GONDAMIR_SETPRIV_PROGRAM
#define GONDAMIR_SETPRIV_PROGRAM ""
#endif
#ifndef GONDAMIR_CHATTR_PROGRAM
#define GONDAMIR_CHATTR_PROGRAM ""
#endif
#ifndef GONDAMIR_STRACE_PROGRAM
#define GONDAMIR_STRACE_PROGRAM ""
#endif

namespace testing_support {

// The switch has no default label, so a compiler that checks enum switches can point out a tool
// added to TestTool and forgotten here. libvterm leaves the switch and takes the return below it.
const char* toolName(TestTool tool) {
  switch (tool) {
    case TestTool::faketime: return "faketime";
    case TestTool::setpriv: return "setpriv";
    case TestTool::chattr: return "chattr";
    case TestTool::strace: return "strace";
    case TestTool::libvterm: break;
  }
  return "libvterm";
}

const char* toolPackage(TestTool tool) {
  switch (tool) {
    case TestTool::faketime: return "faketime";
    case TestTool::setpriv: return "util-linux";
    case TestTool::chattr: return "e2fsprogs";
    case TestTool::strace: return "strace";
    case TestTool::libvterm: break;
  }
  return "libvterm-dev";
}

// libvterm is linked in and has no program to run, so it shares the empty path of a tool that was
// not found. Ask haveTool, not this path, whether it is there.
std::string toolPath(TestTool tool) {
  switch (tool) {
    case TestTool::faketime: return GONDAMIR_FAKETIME_PROGRAM;
    case TestTool::setpriv: return GONDAMIR_SETPRIV_PROGRAM;
    case TestTool::chattr: return GONDAMIR_CHATTR_PROGRAM;
    case TestTool::strace: return GONDAMIR_STRACE_PROGRAM;
    case TestTool::libvterm: break;
  }
  return "";
}

bool haveTool(TestTool tool) {
  // This must come before the path check: libvterm's path is empty and would read as missing even
  // in a build that has it.
  if (tool == TestTool::libvterm) {
#ifdef GONDAMIR_HAVE_VTERM
    return true;
#else
    return false;
#endif
  }
  std::string path = toolPath(tool);
  // The path dates from the configure step, so it is checked again at run time: a program removed
  // since then, or one this user may not execute, counts as missing.
  return !path.empty() && access(path.c_str(), X_OK) == 0;
}

bool everyToolRequired() {
#ifdef GONDAMIR_REQUIRE_TEST_TOOLS
  return true;
#else
  const char* asked = std::getenv("GONDAMIR_REQUIRE_TEST_TOOLS");
  // The value has to be exactly "1"; with "0", "yes" or an empty value a missing tool still means
  // a skip.
  return asked != nullptr && std::strcmp(asked, "1") == 0;
#endif
}

std::string missingToolText(TestTool tool) {
  // Both branches are made std::string, so that the conditional has one type and the text can be
  // joined with +.
  std::string what = tool == TestTool::libvterm ? std::string("the build has no libvterm")
                                                : std::string(toolName(tool)) + " is not installed";
  return what + " (Debian package " + toolPackage(tool) + ")";
}

}  // namespace testing_support
