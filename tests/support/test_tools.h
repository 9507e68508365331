// test_tools.h: the outside tools some tests need (faketime, setpriv, chattr,
// strace and the libvterm terminal emulator), where they are, and what a test does
// without one: it is skipped, or, in a build that asks for every tool (the
// GONDAMIR_REQUIRE_TEST_TOOLS option that scripts/test sets, or the variable
// of that name set to 1), it fails naming the Debian package to install.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace testing_support {

enum class TestTool { faketime, setpriv, chattr, strace, libvterm };

// The tool's name and the Debian package that brings it.
const char* toolName(TestTool tool);
const char* toolPackage(TestTool tool);

// The tool's program path, found when the build was configured ("" for
// libvterm, a library built in); "" when it was not found.
std::string toolPath(TestTool tool);

// True when the tool is here: the program exists and runs, or libvterm was
// built in.
bool haveTool(TestTool tool);

// True when a missing tool is a failure, not a skip.
bool everyToolRequired();

// "faketime is not installed (Debian package faketime)".
std::string missingToolText(TestTool tool);

// The tool's name in test listings.
inline void PrintTo(TestTool tool, std::ostream* out) { *out << toolName(tool); }

}  // namespace testing_support

// Skips the test, or fails it in a build that needs every tool, when `tool`
// is missing. For TEST bodies and SetUp.
#define GONDAMIR_NEED_TOOL(tool)                                                            \
  do {                                                                                      \
    if (!::testing_support::haveTool(tool)) {                                               \
      if (::testing_support::everyToolRequired()) {                                         \
        GTEST_FAIL() << ::testing_support::missingToolText(tool);                           \
      } else {                                                                              \
        GTEST_SKIP() << ::testing_support::missingToolText(tool);                           \
      }                                                                                     \
    }                                                                                       \
  } while (0)
