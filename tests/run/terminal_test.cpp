// terminal_test.cpp: the built program on a pseudo-terminal, its screen read
// back from a terminal emulator: the report in its columns, the view that
// scrolls above the last row, the fatal report and the key prompt.
#include <gtest/gtest.h>

#ifdef GONDAMIR_HAVE_VTERM

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "platform/console.h"
#include "services/fatal.h"
#include "services/report_printer.h"
#include "services/screen.h"
#include "support/program_run.h"
#include "support/terminal_session.h"

namespace {

using testing_support::ScratchTree;
using testing_support::TerminalSession;
using testing_support::utf8;

// One record of the user file: the name (its NUL included), the level and
// the two counters; both skip flags 0.
std::string userRecord(const std::string& name, std::int16_t level, std::int32_t denominator,
                       std::int32_t numerator) {
  std::string record(163, '\0');
  record.replace(0, name.size(), name);
  auto put = [&](std::size_t offset, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) record[offset + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
  };
  put(133, static_cast<std::uint16_t>(level), 2);
  put(155, static_cast<std::uint32_t>(denominator), 4);
  put(159, static_cast<std::uint32_t>(numerator), 4);
  return record;
}

// A board on drive C: the run's folder with both configuration files, the
// home folder with its user file, and a command processor that only says
// something.
struct Board {
  ScratchTree tree;
  std::vector<std::string> environment;

  explicit Board(const std::string& users) {
    tree.write("maint/levels.cfg", "10,20,5\r\n");
    tree.write("maint/subscrip.cfg", "");
    tree.write("bbs/work/users.dat", users);
    tree.write("shell.sh", "#!/bin/sh\nprintf 'shell output line\\r\\n'\n");
    chmod(tree.path("shell.sh").c_str(), 0755);
    environment = {"GONDAMIR_DRIVE_C=" + tree.root(), "COMSPEC=" + tree.path("shell.sh")};
  }

  void start(TerminalSession& session) {
    session.startProgram(testing_support::builtProgram("gondamir"), {"C:\\BBS"}, tree.path("maint"), environment);
  }
};

// User 1 raised from 10 to 20 (ratio 3), user 2 lowered from 20 to 10 (ratio 10).
std::string twoChangedUsers() {
  return userRecord(std::string("JOHN SMITH\0", 11), 10, 0, 2) + userRecord(std::string("MARY\0", 5), 20, 0, 9);
}

const char* const kBannerRows[] = {
    "****************************************",
    nullptr,  // the "was on" line, with the time
    "",
    "                    ****Gondamir****",
    nullptr,  // the date and time
    "                                            Old     New",
    "User Name                      User #  Why  Level   Level",
    "--------------------           ------  ---  -----   -----",
};

// The banner's eight lines from row `top` on.
void expectBanner(TerminalSession& session, int top) {
  for (int i = 0; i < 8; ++i) {
    std::string row = session.screen().rowText(top + i);
    if (kBannerRows[i] != nullptr) {
      EXPECT_EQ(kBannerRows[i], row) << "banner line " << i + 1;
    } else if (i == 1) {
      EXPECT_TRUE(std::regex_match(row, std::regex("        Gondamir was on at \\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d"))) << row;
    } else {
      EXPECT_TRUE(std::regex_match(row, std::regex(" {17}\\d\\d-\\d\\d-\\d{4}    \\d\\d:\\d\\d:\\d\\d"))) << row;
    }
  }
}

// The two change lines from row `top` on, with the NUL's empty cell and the arrows.
void expectChangeLines(TerminalSession& session, int top) {
  EXPECT_EQ("JOHN SMITH" + std::string(24, ' ') + "1     R    10   " + utf8(U'\u2191') + "  20",
            session.screen().rowText(top));
  EXPECT_TRUE(session.screen().isBlank(top, 11)) << "the NUL is an empty cell";
  EXPECT_EQ(U'1', session.screen().cell(top, 35)) << "user number right-aligned in 32-35";
  EXPECT_EQ(U'\u2191', session.screen().cell(top, 51));
  EXPECT_EQ("MARY" + std::string(30, ' ') + "2     R    20   " + utf8(U'\u2193') + "  10",
            session.screen().rowText(top + 1));
  EXPECT_EQ(U'\u2193', session.screen().cell(top + 1, 51));
}

std::string numberedRows(int rows) {
  std::string bytes;
  for (int row = 1; row <= rows; ++row) bytes += "\x1b[" + std::to_string(row) + ";1Hrow " + std::to_string(row);
  return bytes;
}

std::string cursorAt(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

bool shows(TerminalSession& session, const std::string& text) {
  for (int row = 1; row <= session.screen().rows(); ++row) {
    if (session.screen().rowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

bool echoIsOff(int fd) {
  struct termios settings {};
  return tcgetattr(fd, &settings) == 0 && !(settings.c_lflag & ECHO);
}

bool pressKeyUntilExit(TerminalSession& session, const std::string& key) {
  for (int attempt = 0; attempt < 50 && !session.exited(); ++attempt) {
    session.type(key);
    session.waitForExit(200);
  }
  return session.exited();
}

// Standard error on the screen's terminal: the note of a created user file
// waits until the report and the command's output are done.
TEST(TerminalRun, TheNoteOfACreatedUserFileComesAfterTheReport) {
  Board board("");
  ::unlink(board.tree.path("bbs/work/users.dat").c_str());
  TerminalSession session(25, 80);
  board.start(session);
  ASSERT_TRUE(session.waitForExit());
  EXPECT_EQ(0, session.exitStatus());
  expectBanner(session, 1);
  EXPECT_EQ("shell output line", session.screen().rowText(9)) << "the report and the command as without the note";
  EXPECT_EQ(0u, session.screen().rowText(10).rfind("gondamir: created C:\\BBS\\WORK\\USERS.DAT (", 0))
      << session.screen().rowText(10);
  EXPECT_EQ(1, session.screen().cursor().column);
}

TEST(TerminalRun, ReportOn80By25FromTheTopLeft) {
  Board board(twoChangedUsers());
  TerminalSession session(25, 80);
  board.start(session);
  ASSERT_TRUE(session.waitForExit());
  EXPECT_EQ(0, session.exitStatus());
  expectBanner(session, 1);
  expectChangeLines(session, 9);
  EXPECT_EQ("shell output line", session.screen().rowText(11)) << "the command writes where the report stopped";
  EXPECT_EQ(12, session.screen().cursor().row);
  EXPECT_EQ("", session.screen().rowText(25));
  // The cursor was asked for again after the command's own output.
  std::size_t shellOutput = session.output().find("shell output line");
  ASSERT_NE(std::string::npos, shellOutput);
  EXPECT_NE(std::string::npos, session.output().find("\x1b[6n", shellOutput));
}

TEST(TerminalRun, ReportOn132By43StartedOnTheLastRow) {
  Board board(twoChangedUsers());
  TerminalSession session(43, 132);
  session.screen().feed(numberedRows(43) + cursorAt(43, 1));
  board.start(session);
  ASSERT_TRUE(session.waitForExit());
  EXPECT_EQ(0, session.exitStatus());
  // One scroll before the first character and one per line end: 11 in all,
  // every one above row 43.
  EXPECT_EQ("row 12", session.screen().rowText(1));
  EXPECT_EQ("row 42", session.screen().rowText(31));
  expectBanner(session, 32);
  expectChangeLines(session, 40);
  EXPECT_EQ("shell output line", session.screen().rowText(42));
  EXPECT_EQ("row 43", session.screen().rowText(43)) << "the last row is never written by the report";
}

TEST(TerminalRun, SilentTerminalStartsAsOnTheLastRow) {
  Board board(twoChangedUsers());
  TerminalSession session(25, 80);
  session.answersCursorReport = false;
  session.screen().feed(numberedRows(25) + cursorAt(3, 3));
  board.start(session);
  ASSERT_TRUE(session.waitForExit());
  EXPECT_EQ("row 12", session.screen().rowText(1));
  expectBanner(session, 14);
  expectChangeLines(session, 22);
}

TEST(TerminalRun, TerminalIsLeftInItsNormalState) {
  Board board(twoChangedUsers());
  TerminalSession session(25, 80);
  session.screen().feed("\x1b[1;31m" + numberedRows(25) + cursorAt(25, 1));
  board.start(session);
  ASSERT_TRUE(session.waitForExit());
  // The report is in the default colours, and so are the rows scrolled in.
  EXPECT_EQ(U'*', session.screen().cell(14, 1));
  EXPECT_TRUE(session.screen().hasDefaultAttributes(14, 1));
  EXPECT_TRUE(session.screen().hasDefaultAttributes(24, 40));
  // No scroll region is left: a line feed on the last row scrolls it all.
  session.screen().feed(cursorAt(25, 1) + "\n");
  EXPECT_EQ("row 25", session.screen().rowText(24));
}

// Keys typed while the report runs are echoed by the terminal at its cursor;
// an Enter moves that cursor below the view, and the report then goes on
// there. Kept off until the terminal's echo is off for the run.
TEST(TerminalRun, DISABLED_KeysTypedDuringTheReportLeaveTheLastRowAlone) {
  std::string users;
  for (int i = 0; i < 2000; ++i) users += userRecord(std::string("JOHN SMITH\0", 11), 10, 0, 2);
  Board board(users);
  TerminalSession session(25, 80);
  session.screen().feed(numberedRows(25) + cursorAt(25, 1));
  board.start(session);
  ASSERT_TRUE(session.pumpUntil([&] { return session.output().find("JOHN SMITH") != std::string::npos; }));
  // Not pumped, the program cannot get past a full terminal buffer: the
  // keys come while it is in the middle of the report.
  session.type("abc\r");
  ASSERT_TRUE(session.waitForExit());
  EXPECT_EQ("row 25", session.screen().rowText(25));
  EXPECT_EQ("shell output line", session.screen().rowText(24));
}

TEST(TerminalRun, FatalReportOnTheScreenWaitsForAFreshKey) {
  Board board(twoChangedUsers());
  board.tree.write("maint/levels.cfg", "");
  unlink(board.tree.path("maint/levels.cfg").c_str());
  TerminalSession session(25, 80);
  // Keys typed while the run goes on, before the prompt.
  session.setEcho(false);
  session.type("typed ahead\r");
  board.start(session);
  ASSERT_TRUE(session.pumpUntil([&] { return shows(session, "Hit any key to return to system"); }));
  EXPECT_TRUE(std::regex_match(session.screen().rowText(2),
                               std::regex("File not found in module GONDAMIR at address [0-9A-F]{4}:[0-9A-F]{4}")))
      << session.screen().rowText(2);
  EXPECT_EQ("Hit any key to return to system", session.screen().rowText(4));
  ASSERT_TRUE(session.pumpUntil([&] { return session.unreadInput() == 0 && echoIsOff(session.terminalFd()); }));
  EXPECT_TRUE(session.stillRunningAfter(500)) << "the typed-ahead keys do not answer the prompt";
  ASSERT_TRUE(pressKeyUntilExit(session, " "));
  EXPECT_EQ(53, session.exitStatus());
  // The key ends the prompt line; standard error's line (on this terminal
  // too) follows only then, below the untouched screen.
  EXPECT_EQ("Hit any key to return to system", session.screen().rowText(4));
  EXPECT_EQ(0u, session.screen().rowText(5).rfind("gondamir: opening C:\\", 0)) << session.screen().rowText(5);
  EXPECT_GT(session.screen().cursor().row, 5);
  EXPECT_EQ(1, session.screen().cursor().column);
}

TEST(TerminalRun, FatalStopOnASilentTerminalLeavesTheCursorAfterTheReport) {
  Board board(twoChangedUsers());
  unlink(board.tree.path("maint/levels.cfg").c_str());
  TerminalSession session(25, 80);
  session.answersCursorReport = false;
  session.screen().feed(numberedRows(25) + cursorAt(3, 7));
  board.start(session);
  ASSERT_TRUE(session.pumpUntil([&] { return shows(session, "Hit any key to return to system"); }));
  EXPECT_EQ(0u, session.screen().rowText(4).rfind("File not found in module GONDAMIR", 0)) << session.screen().rowText(4);
  EXPECT_EQ("Hit any key to return to system", session.screen().rowText(6));
  ASSERT_TRUE(session.pumpUntil([&] { return echoIsOff(session.terminalFd()); }));
  ASSERT_TRUE(pressKeyUntilExit(session, " "));
  EXPECT_EQ(53, session.exitStatus());
  // Nothing was printed, so the unknown cursor is not put anywhere: the
  // line after the prompt, not the last row, takes standard error's line.
  EXPECT_EQ(0u, session.screen().rowText(7).rfind("gondamir: opening C:\\", 0)) << session.screen().rowText(7);
  EXPECT_GT(session.screen().cursor().row, 7);
  EXPECT_LT(session.screen().cursor().row, 25);
  EXPECT_EQ(1, session.screen().cursor().column);
  EXPECT_EQ("row 25", session.screen().rowText(25));
}

TEST(TerminalRun, FatalStopAfterReportLinesShowsAnEmptyLineFirst) {
  // User 2's denominator -1 makes the ratio's divisor 0.
  Board board(userRecord(std::string("JOHN SMITH\0", 11), 10, 0, 2) + userRecord(std::string("ZERO\0", 5), 20, -1, 3));
  TerminalSession session(25, 80);
  board.start(session);
  ASSERT_TRUE(session.pumpUntil([&] { return shows(session, "Hit any key to return to system"); }));
  expectBanner(session, 1);
  EXPECT_EQ(U'\u2191', session.screen().cell(9, 51));
  EXPECT_EQ("", session.screen().rowText(10));
  EXPECT_EQ(0u, session.screen().rowText(11).rfind("Division by zero in module GONDAMIR at address ", 0))
      << session.screen().rowText(11);
  EXPECT_EQ("", session.screen().rowText(12));
  EXPECT_EQ("Hit any key to return to system", session.screen().rowText(13));
  ASSERT_TRUE(session.pumpUntil([&] { return echoIsOff(session.terminalFd()); }));
  ASSERT_TRUE(pressKeyUntilExit(session, "x"));
  EXPECT_EQ(11, session.exitStatus());
}

// The screen form over the host console in a child on the terminal: a
// command's own output between two lines of the report.
TEST(TerminalRun, CursorIsReadAgainAfterTheCommandsOwnOutput) {
  TerminalSession session(25, 80);
  session.startFunction([] {
    auto console = platform::createHostConsole();
    auto screen = services::createScreenOutput(*console);
    services::ReportPrinter printer(*screen);
    printer.printText("before the command", services::ItemEnd::endLine);
    printer.output().flush();
    static const char kCommandOutput[] = "the command\r\nwrote two lines";
    if (write(1, kCommandOutput, sizeof kCommandOutput - 1) < 0) return 1;
    printer.afterShellCommand();
    printer.printText(" and then the report", services::ItemEnd::endLine);
    printer.output().flush();
    return 0;
  });
  ASSERT_TRUE(session.waitForExit());
  EXPECT_EQ(0, session.exitStatus());
  EXPECT_EQ("before the command", session.screen().rowText(1));
  EXPECT_EQ("the command", session.screen().rowText(2));
  EXPECT_EQ("wrote two lines and then the report", session.screen().rowText(3));
  EXPECT_EQ(4, session.screen().cursor().row);
}

// The dry run's report takes the screen form as the real run's does, and
// the lines messages.bat would hold follow it where the command's output
// would have come.
TEST(TerminalRun, DryRunShowsTheRealReportOnTheScreen) {
  Board board(twoChangedUsers());
  std::string usersBefore = board.tree.read("bbs/work/users.dat");
  TerminalSession session(25, 80);
  session.startProgram(testing_support::builtProgram("gondamir"), {"--dry-run", "C:\\BBS"}, board.tree.path("maint"),
                       board.environment);
  ASSERT_TRUE(session.waitForExit());
  EXPECT_EQ(0, session.exitStatus());
  expectBanner(session, 1);
  expectChangeLines(session, 9);
  EXPECT_EQ("", session.screen().rowText(11));
  EXPECT_EQ("Dry run, nothing changed. messages.bat would hold 4 lines:", session.screen().rowText(12));
  EXPECT_EQ("type lowered.ans >> C:\\BBS\\display\\2.ANS", session.screen().rowText(13));
  EXPECT_EQ("type lowered.bbs >> C:\\BBS\\display\\2.BBS", session.screen().rowText(14));
  EXPECT_EQ("type raised.ans >> C:\\BBS\\display\\1.ANS", session.screen().rowText(15));
  EXPECT_EQ("type raised.bbs >> C:\\BBS\\display\\1.BBS", session.screen().rowText(16));
  EXPECT_EQ("", session.screen().rowText(17));
  EXPECT_EQ("Configuration check: nothing found.", session.screen().rowText(18));
  // Standard error's line comes after the screen is done with.
  std::string drives = testing_support::drivesNote(board.tree.root());
  EXPECT_EQ(drives.substr(0, drives.size() - 1), session.screen().rowText(19));
  EXPECT_EQ(20, session.screen().cursor().row);
  EXPECT_FALSE(shows(session, "shell output line")) << "no command processor is started";
  EXPECT_EQ(usersBefore, board.tree.read("bbs/work/users.dat"));
  EXPECT_FALSE(board.tree.exists("maint/MESSAGES.BAT"));
}

}  // namespace

#endif
