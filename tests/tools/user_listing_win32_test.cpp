// user_listing_win32_test.cpp: gondamir-users build replaces an existing
// user file on Windows too, and a listing builds back into the same file.
#include "tools/user_listing.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <sstream>

#include "platform/win32_scratch.h"

namespace {

// Drives the tool in-process through string streams; error text is appended after normal output,
// so a failed assertion can print it and a listing comparison also catches stray error text.
int runTool(const std::vector<std::string>& arguments, const std::string& input, std::string& output) {
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream errors;
  int status = tools::runUsersTool(arguments, in, out, errors);
  output = out.str() + errors.str();
  return status;
}

TEST(WindowsUsersTool, BuildReplacesAnExistingFile) {
  testing_support::Win32Scratch scratch;
  std::string file = scratch.root() + "\\users.dat";
  std::string output;
  ASSERT_EQ(0, runTool({"build", file}, "1 name=\"A\" level=10\n", output)) << output;
  ASSERT_EQ(0, runTool({"build", file}, "1 name=\"B\" level=20\n2 name=\"C\" level=30\n", output)) << output;
  // Two users at 163 bytes each give 326; appending to the one-user file from the first build
  // would give 489.
  EXPECT_EQ(2u * 163u, scratch.contents("users.dat").size());
  ASSERT_EQ(0, runTool({"list", file}, "", output));
  // Copied because the next runTool call overwrites output.
  std::string listing = output;
  ASSERT_EQ(0, runTool({"build", file}, listing, output)) << output;
  EXPECT_EQ(2u * 163u, scratch.contents("users.dat").size());
  ASSERT_EQ(0, runTool({"list", file}, "", output));
  // The size check can't notice changed names or levels; comparing the text does.
  EXPECT_EQ(listing, output);
  EXPECT_FALSE(scratch.exists("users.dat.tmp")) << "no temporary file is left";
}

}  // namespace
