// report_block_test.cpp: the built gondamir with a report of several 64 KB
// blocks on redirected standard output: every line is out, in order, before
// the erase's own output and before a fatal report, and an output that
// cannot take the report never stops the run.
#include <gtest/gtest.h>

#include <regex>

#include "run/demo_banner.h"
#include "support/program_run.h"
#include "support/test_tools.h"
#include "support/user_files.h"

namespace {

using testing_support::ProgramRun;
using testing_support::RunResult;
using testing_support::ScratchTree;
using testing_support::StandardOutput;

// Users raised from level 10 to 20: 3000 report lines of 57 bytes, about
// 167 KB, so the report fills two blocks and part of a third.
constexpr int kRaised = 3000;

std::string raisedUsers(const std::string& last) {
  std::string description;
  for (int n = 1; n <= kRaised; ++n) description += std::to_string(n) + " name=\"USER\" level=10\n";
  description += last;
  return testing_support::users(description);
}

std::string raisedLines() {
  std::string lines;
  for (int n = 1; n <= kRaised; ++n) {
    std::string number = std::to_string(n);
    lines += "USER" + std::string(27, ' ') + std::string(4 - number.size(), ' ') + number +
             "     R    10   \x18  20\r\n";
  }
  return lines;
}

class ReportBlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GONDAMIR_NEED_TOOL(testing_support::TestTool::faketime);
  }

  RunResult run(const std::string& userFile, StandardOutput output = StandardOutput::pipe) {
    tree.write("bbs/maint/levels.cfg", "10,20,5\r\n");
    tree.write("bbs/maint/subscrip.cfg", "");
    tree.makeFolder("bbs/display");
    tree.write("bbs/work/users.dat", userFile);
    ProgramRun program = testing_support::boardRun(tree, {"c:\\bbs"});
    program.output = output;
    return testing_support::runProgram(program);
  }

  ScratchTree tree;
};

TEST_F(ReportBlockTest, TheWholeReportComesBeforeTheEraseOutput) {
  RunResult result = run(raisedUsers(""));
  EXPECT_EQ(0, result.status);
  ASSERT_GT(raisedLines().size(), 2u * 64 * 1024);
  EXPECT_EQ(std::string(testing_support::kDemoBanner) + raisedLines() + "File not found\r\n", result.output);
}

TEST_F(ReportBlockTest, TheWholeReportComesBeforeTheFatalReport) {
  RunResult result = run(raisedUsers(std::to_string(kRaised + 1) + " name=\"ZERO\" denominator=-1 numerator=3\n"));
  EXPECT_EQ(11, result.status);
  std::string head = std::string(testing_support::kDemoBanner) + raisedLines();
  ASSERT_EQ(head, result.output.substr(0, head.size()));
  std::regex fatal("\r\nDivision by zero in module GONDAMIR at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
  EXPECT_TRUE(std::regex_match(result.output.substr(head.size()), fatal)) << result.output.substr(head.size());
  EXPECT_FALSE(tree.exists("bbs/maint/MESSAGES.BAT"));
}

// Standard output that refuses the blocks: the run still ends normally with
// every record and notice written.
TEST_F(ReportBlockTest, AnOutputThatRefusesTheReportNeverStopsTheRun) {
  struct Row {
    StandardOutput output;
    const char* why;
  } rows[] = {
      {StandardOutput::devFull, "/dev/full"},
      {StandardOutput::closedPipe, "a pipe closed before the run"},
  };
  std::string before = raisedUsers("");
  std::string after = before;
  for (int n = 0; n < kRaised; ++n) after[static_cast<std::size_t>(n) * 163 + 133] = 20;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    RunResult result = run(before, row.output);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ(after, tree.read("bbs/work/users.dat"));
    std::string batch = tree.read("bbs/maint/MESSAGES.BAT");
    EXPECT_EQ(static_cast<std::size_t>(2 * kRaised), static_cast<std::size_t>(std::count(batch.begin(), batch.end(), '\n')));
  }
}

}  // namespace
