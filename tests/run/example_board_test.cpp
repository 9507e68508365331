// example_board_test.cpp: the bundled example board gives the run its
// README works out by hand.
#include <gtest/gtest.h>

#include <filesystem>

#include "run/demo_banner.h"
#include "support/program_run.h"
#include "support/test_tools.h"
#include "tools/user_listing.h"

namespace {

using testing_support::ScratchTree;

// Rewrites the level of each numbered user in a user listing and leaves the rest of the text
// alone. A number the listing lacks makes replace throw std::out_of_range, so a wrong expectation
// cannot pass unnoticed.
std::string withLevels(std::string listing, const std::vector<std::pair<int, int>>& levels) {
  for (auto [number, level] : levels) {
    // The newline in front keeps user 2 from matching inside "12 name="; it also means a user on
    // the listing's very first line would not be found.
    std::string start = "\n" + std::to_string(number) + " name=";
    std::size_t at = listing.find(start);
    std::size_t field = listing.find(" level=", at);
    // Starting one past the field's own leading space finds the space after the value: for "
    // level=10 " the nine characters before that space are replaced.
    std::size_t end = listing.find(' ', field + 1);
    listing.replace(field, end - field, " level=" + std::to_string(level));
  }
  return listing;
}

TEST(ExampleBoard, RunOnTheDemoDateGivesTheWorkedOutReport) {
  GONDAMIR_NEED_TOOL(testing_support::TestTool::faketime);
  ScratchTree tree;
  // The run writes into its folders, so it works on a copy and the bundled example stays as it is.
  std::filesystem::copy(testing_support::sourcePath("example"), tree.root(), std::filesystem::copy_options::recursive);
  std::string description = tree.read("board/work/users.txt");
  tools::BuildResult built = tools::buildUserFile(description);
  ASSERT_TRUE(built.succeeded) << built.message;
  tree.write("board/work/users.dat", built.fileBytes);

  testing_support::ProgramRun run;
  run.program = testing_support::builtProgram("gondamir");
  run.arguments = {"C:\\BOARD"};
  run.environment = {"GONDAMIR_DRIVE_C=" + tree.root()};
  run.workingDirectory = tree.path("maint");
  run.fakeTime = "1996-03-15 21:07:42";
  testing_support::RunResult result = testing_support::runProgram(run);
  ASSERT_EQ(0, result.status) << result.output;

  // The up and down arrows of code page 437, the set in which \x94 and \x81 below are the umlauts
  // of user 12's name.
  const std::string up = "\x18", down = "\x19";
  // Lines come in user order, one for each change: user 2 climbs from 10 to 20 and on to 30 in the
  // same run, so he has two. The last line is the erase finding no older messages.bat.
  EXPECT_EQ(
      std::string(testing_support::kDemoBanner) +
      "JOHN SMITH                        2     R    10   " + up + "  20\r\n"
      "JOHN SMITH                        2     R    20   " + up + "  30\r\n"
      "MARY JONES                        3     R    20   " + up + "  30\r\n"
      "PETER BROWN                       4     R    30   " + down + "  20\r\n"
      "ANNA WHITE                        5     R    20   " + down + "  10\r\n"
      "PAUL BLACK                        8     S    80   " + down + "  20\r\n"
      "KAREN HILL                        9     S    10   " + up + "  80\r\n"
      "SUE CLARK                        11     S    20   " + up + "  80\r\n"
      "J\x94RG M\x81LLER                      12     R    40   " + down + "  30\r\n"
      "File not found\r\n",
      result.output);

  // The batch is grouped by kind of notice, not by user: user 2 is named twice under raised, and
  // user 11 under both paid and expire. User 10 gets a notice without any level change.
  std::string batch;
  auto notice = [&](const char* kind, int user) {
    batch += std::string("type ") + kind + ".ans >> C:\\BOARD\\display\\" + std::to_string(user) + ".ANS\r\n";
    batch += std::string("type ") + kind + ".bbs >> C:\\BOARD\\display\\" + std::to_string(user) + ".BBS\r\n";
  };
  for (int user : {4, 5, 12}) notice("lowered", user);
  for (int user : {9, 11}) notice("paid", user);
  for (int user : {2, 2, 3}) notice("raised", user);
  notice("expired", 8);
  for (int user : {10, 11}) notice("expire", user);
  EXPECT_EQ(batch, tree.read("maint/MESSAGES.BAT"));

  // Only final levels are put in, so a change to any other listed field, or to another user, fails
  // the comparison.
  std::string before = tools::listUserFile(built.fileBytes);
  std::string expected = withLevels(before, {{2, 30}, {3, 30}, {4, 20}, {5, 10}, {8, 20}, {9, 80}, {11, 80}, {12, 30}});
  EXPECT_EQ(expected, tools::listUserFile(tree.read("board/work/users.dat")));
}

}  // namespace

namespace {

// --help is the usage, not a build folder named --help.
TEST(ExampleBoard, DemoScriptHelpPrintsItsUsageAndMakesNothing) {
  // The script starts in an empty folder, so a build folder made from a relative name would show
  // up there.
  ScratchTree tree;
  testing_support::ProgramRun run;
  run.program = "/bin/sh";
  run.arguments = {testing_support::sourcePath("example/run-demo.sh"), "--help"};
  run.workingDirectory = tree.root();
  testing_support::RunResult result = testing_support::runProgram(run);
  EXPECT_EQ(0, result.status);
  EXPECT_NE(std::string::npos, result.output.find("Usage: example/run-demo.sh [BUILD_DIR]")) << result.output;
  EXPECT_TRUE(std::filesystem::is_empty(tree.root()));
}

}  // namespace
