// stop_address_test.cpp: the built gondamir stops at the addresses it has
// always printed, so that the address a sysop noted names the same place
// after an upgrade.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/test_tools.h"
#include "support/user_files.h"

namespace {

using testing_support::ProgramRun;
using testing_support::RunResult;
using testing_support::ScratchTree;

// One board with a single fault, and the line the run must stop with. The rows fill the fields by
// position, so a field added or moved here has to be changed in each row too.
struct Board {
  const char* why;
  const char* levels;         // nullptr: no levels.cfg
  const char* subscriptions;  // nullptr: no subscrip.cfg
  // Ignored when workFolder is false, as there is then no place for the file.
  const char* users;          // a gondamir-users description; "" for no records
  bool workFolder;
  std::vector<std::string> environment;
  // Passed as the program's only argument. It does not affect where the configuration files are
  // read, which is the current directory.
  const char* home;
  const char* report;  // the stop's report line
};

TEST(StopAddress, EachStopKeepsItsAddress) {
  GONDAMIR_NEED_TOOL(testing_support::TestTool::faketime);
  // An address names a place in the program and not a cause: both missing configuration files stop
  // at the same one, while the two overflows differ. The ratio rows turn on the 1 added to each
  // counter: 3 and -1 give 4 / 0, a division by zero, but -1 and -1 give 0 / 0, which is reported
  // as an overflow.
  const Board boards[] = {
      {"no levels.cfg", nullptr, "", "", true, {}, "C:\\BBS", "File not found in module GONDAMIR at address DF3A:00E0"},
      {"no subscrip.cfg",
       "10,20,5\r\n",
       nullptr,
       "",
       true,
       {},
       "C:\\BBS",
       "File not found in module GONDAMIR at address DF3A:00E0"},
      {"a rule cut short",
       "10,20,5\r\n20,30\r\n",
       "",
       "",
       true,
       {},
       "C:\\BBS",
       "Input past end of file in module GONDAMIR at address 30D1:0074"},
      {"a level beyond 16 bits",
       "10,20,5\r\n20,40000,5\r\n",
       "",
       "",
       true,
       {},
       "C:\\BBS",
       "Overflow in module GONDAMIR at address 313C:0019"},
      {"a text for a number",
       "1,2\r\n3,%\r\n",
       "",
       "",
       true,
       {},
       "C:\\BBS",
       "Type mismatch in module GONDAMIR at address 2AB9:00EF"},
      {"a denominator of -1",
       "10,20,5\r\n",
       "",
       "1 name=\"ZERO\" level=10 denominator=-1 numerator=3\n",
       true,
       {},
       "C:\\BBS",
       "Division by zero in module GONDAMIR at address 313C:0028"},
      {"zero by zero",
       "10,20,5\r\n",
       "",
       "1 name=\"ZERO\" level=10 denominator=-1 numerator=-1\n",
       true,
       {},
       "C:\\BBS",
       "Overflow in module GONDAMIR at address 313C:0027"},
      {"no command processor",
       "10,20,5\r\n",
       "",
       "",
       true,
       {"COMSPEC=/nowhere"},
       "C:\\BBS",
       "Illegal function call in module GONDAMIR at address 93D6:002A"},
      {"no work folder",
       "10,20,5\r\n",
       "",
       "",
       false,
       {},
       "C:\\BBS",
       "Path not found in module GONDAMIR at address DF3A:00E9"},
      {"a home above the root",
       "10,20,5\r\n",
       "",
       "",
       true,
       {},
       "C:\\BBS\\..\\..\\X",
       "Bad file name in module GONDAMIR at address DE17:0029"},
  };
  for (const Board& board : boards) {
    SCOPED_TRACE(board.why);
    // Made anew for each row, so a file written for one board cannot hide the fault of the next.
    ScratchTree tree;
    tree.makeFolder("bbs/maint");
    tree.makeFolder("bbs/display");
    // A null pointer leaves the file out and an empty string writes an empty one; only the first
    // is a fault.
    if (board.levels != nullptr) tree.write("bbs/maint/levels.cfg", board.levels);
    if (board.subscriptions != nullptr) tree.write("bbs/maint/subscrip.cfg", board.subscriptions);
    if (board.workFolder) tree.write("bbs/work/users.dat", testing_support::users(board.users));
    ProgramRun program;
    program.program = testing_support::builtProgram("gondamir");
    program.arguments = {board.home};
    program.environment = board.environment;
    // Added to the row's own settings, so the row that changes COMSPEC still finds drive C in the
    // scratch tree.
    program.environment.push_back("GONDAMIR_DRIVE_C=" + tree.root());
    program.workingDirectory = tree.path("bbs/maint");
    program.fakeTime = "1996-03-15 21:07:42";
    RunResult result = testing_support::runProgram(program);
    // Searched for anywhere in the output, because some stops come after the banner and report
    // lines. The line ends on both sides make it match a whole line, so a longer address or
    // message would fail. A failed row does not end the loop, and the remaining addresses are
    // still checked.
    EXPECT_NE(std::string::npos, result.output.find(std::string("\r\n") + board.report + "\r\n")) << result.output;
  }
}

}  // namespace
