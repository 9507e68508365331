// console_posix_test.cpp: the host console on a real pseudo-terminal: the
// terminal checks, the window size, the cursor report, the key wait and the
// output buffer. Each case runs in a child process whose standard handles
// are the terminal (or a pipe).
#include "platform/console.h"

#include <gtest/gtest.h>

#ifdef GONDAMIR_HAVE_VTERM

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/terminal_session.h"

namespace {

using testing_support::TerminalSession;

// True when the terminal reads lines with echo, as it was before the test.
bool inLineModeWithEcho(int fd) {
  // Settings belong to the terminal and not to one descriptor, so the test process can see here
  // what the child changed through its own handles.
  struct termios settings {};
  if (tcgetattr(fd, &settings) != 0) return false;
  return (settings.c_lflag & ECHO) && (settings.c_lflag & ICANON);
}

// Tells the waiting tests that the child has reached its key wait, which turns echo off. A failed
// query counts as "not yet", so a wait goes on instead of passing by mistake.
bool echoIsOff(int fd) {
  struct termios settings {};
  return tcgetattr(fd, &settings) == 0 && !(settings.c_lflag & ECHO);
}

// The console holds the text until a flush, so a child that wants it seen must flush before it
// ends.
void writeText(platform::Console& console, const std::string& text) { console.write(text.data(), text.size()); }

// Whether the screen shows `text` on some row.
bool shows(TerminalSession& session, const std::string& text) {
  // Rows count from 1 as in the terminal's own sequences, so the last row is included.
  for (int row = 1; row <= session.screen().rows(); ++row) {
    if (session.screen().rowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

// Types a key until the program takes one (a key that comes during the
// pause before the wait is thrown away like a typed-ahead one).
bool pressKeyUntilExit(TerminalSession& session, const std::string& key) {
  // At most 50 keys are typed, with a wait after each. This suits only a child that ends soon
  // after taking a key; otherwise later keys would go to whatever it reads next.
  for (int attempt = 0; attempt < 50 && !session.exited(); ++attempt) {
    session.type(key);
    session.waitForExit(200);
  }
  return session.exited();
}

TEST(PosixConsole, BothHandlesOnATerminalAreTerminals) {
  struct Row {
    bool inputFromNull;
    int expected;  // 1 output, 2 input, as bits
    const char* reason;
  } rows[] = {
      {false, 3, "both on the terminal"},
      {true, 1, "standard input from /dev/null"},
  };
  for (const Row& row : rows) {
    TerminalSession session(25, 80);
    // The child reports through its exit status, because an expectation that failed inside it
    // would not reach the test process. With input from /dev/null the output bit alone is left: 1
    // | 0 = 1.
    session.startFunction([&] {
      // The handle is replaced before the console is created, so the console finds /dev/null there
      // whether it looks at creation or later.
      if (row.inputFromNull) dup2(open("/dev/null", O_RDONLY), 0);
      auto console = platform::createHostConsole();
      return (console->isOutputTerminal() ? 1 : 0) | (console->isInputTerminal() ? 2 : 0);
    });
    ASSERT_TRUE(session.waitForExit()) << row.reason;
    EXPECT_EQ(row.expected, session.exitStatus()) << row.reason;
  }
}

TEST(PosixConsole, SizeIsTheTerminalWindow) {
  struct Row {
    int rows, columns;
  } rows[] = {{25, 80}, {43, 132}, {30, 100}};
  for (const Row& row : rows) {
    // The session takes rows first while the child prints columns first: a session of 43 and 132
    // must show "size 132x43". A console that swapped the two would fail in each row of the table.
    TerminalSession session(row.rows, row.columns);
    session.startFunction([] {
      auto console = platform::createHostConsole();
      platform::TerminalSize size = console->size();
      std::string text = "size " + std::to_string(size.columns) + "x" + std::to_string(size.rows);
      writeText(*console, text);
      console->flush();
      return 0;
    });
    ASSERT_TRUE(session.waitForExit());
    EXPECT_EQ("size " + std::to_string(row.columns) + "x" + std::to_string(row.rows), session.screen().rowText(1));
  }
}

TEST(PosixConsole, SizeWithoutTerminalIs80By25) {
  // The window is deliberately not 25 by 80, and standard input still leads to it. The answer 80
  // by 25 therefore proves that the fixed size is used once output is no terminal.
  TerminalSession session(43, 132);
  session.startFunction([] {
    dup2(open("/dev/null", O_WRONLY), 1);
    auto console = platform::createHostConsole();
    platform::TerminalSize size = console->size();
    return size.columns == 80 && size.rows == 25 ? 0 : 1;
  });
  ASSERT_TRUE(session.waitForExit());
  EXPECT_EQ(0, session.exitStatus());
}

TEST(PosixConsole, CursorPositionIsTheTerminalAnswer) {
  struct Row {
    int row, column;
  } rows[] = {{1, 1}, {7, 12}, {25, 80}};
  for (const Row& row : rows) {
    TerminalSession session(25, 80);
    // Fed straight to the emulated screen, the sequence puts the cursor in place before the child
    // starts. Row and column count from 1, so the table covers the first cell, one in the middle
    // and the last.
    session.screen().feed("\x1b[" + std::to_string(row.row) + ";" + std::to_string(row.column) + "H");
    session.startFunction([] {
      auto console = platform::createHostConsole();
      platform::CursorPosition position;
      // Status 1 means that no position was read at all, which keeps that failure apart from a
      // wrong position, seen on the screen below.
      if (!console->readCursorPosition(position)) return 1;
      // Shown at the top left, where it can be read.
      writeText(*console, "\x1b[1;1H" + std::to_string(position.row) + "," + std::to_string(position.column));
      console->flush();
      return 0;
    });
    ASSERT_TRUE(session.waitForExit());
    EXPECT_EQ(0, session.exitStatus());
    std::string expected = std::to_string(row.row) + "," + std::to_string(row.column);
    // Only as many characters as expected are compared, for example the four of "7,12"; what
    // follows them in the row does not matter.
    EXPECT_EQ(expected, session.screen().rowText(1).substr(0, expected.size()));
    EXPECT_TRUE(inLineModeWithEcho(session.terminalFd())) << "settings restored";
  }
}

TEST(PosixConsole, CursorPositionAfterTypedKeysIsStillFound) {
  TerminalSession session(25, 80);
  session.screen().feed("\x1b[9;4H");
  // Without echo, so that the keys do not move the cursor themselves.
  session.setEcho(false);
  // The keys are typed before the child starts, so they lie in the input ahead of the terminal's
  // report and the reader has to get past them. With echo they would have moved the cursor from
  // column 4 to column 6.
  session.type("xy");
  session.startFunction([] {
    auto console = platform::createHostConsole();
    platform::CursorPosition position;
    if (!console->readCursorPosition(position)) return 1;
    // Status 2 stands for a report that was read but misunderstood, status 1 for one not found
    // behind the keys.
    return position.row == 9 && position.column == 4 ? 0 : 2;
  });
  ASSERT_TRUE(session.waitForExit());
  EXPECT_EQ(0, session.exitStatus());
}

TEST(PosixConsole, SilentTerminalGivesNoCursorPosition) {
  TerminalSession session(25, 80);
  // With no report coming, the read has to give up by itself, or the child would never end and the
  // wait below would fail.
  session.answersCursorReport = false;
  session.startFunction([] {
    auto console = platform::createHostConsole();
    platform::CursorPosition position;
    bool answered = console->readCursorPosition(position);
    struct termios settings {};
    // Looked at inside the child, before it exits, so the settings must be back when the call
    // returns and not just at the end of the program. If this query fails the flags stay zero,
    // which counts as not restored.
    tcgetattr(0, &settings);
    bool restored = (settings.c_lflag & ECHO) && (settings.c_lflag & ICANON);
    // Bit 1 is an answer that should not have come, bit 2 settings left changed; 0 is the one good
    // result.
    return (answered ? 1 : 0) | (restored ? 0 : 2);
  });
  ASSERT_TRUE(session.waitForExit());
  EXPECT_EQ(0, session.exitStatus()) << "no answer, and the settings are back";
}

TEST(PosixConsole, CursorPositionWithoutTerminalIsNotAsked) {
  TerminalSession session(25, 80);
  session.startFunction([] {
    // Only output is taken away and input stays on the terminal. The question must not be sent by
    // that way either, which the check for empty session output shows.
    dup2(open("/dev/null", O_WRONLY), 1);
    auto console = platform::createHostConsole();
    platform::CursorPosition position;
    return console->readCursorPosition(position) ? 1 : 0;
  });
  ASSERT_TRUE(session.waitForExit());
  EXPECT_EQ(0, session.exitStatus());
  EXPECT_EQ("", session.output()) << "nothing sent to the terminal";
}

TEST(PosixConsole, KeyWaitTakesOneKeyWithoutEcho) {
  TerminalSession session(25, 80);
  session.startFunction([] {
    auto console = platform::createHostConsole();
    // There is no flush here although the test waits to see this text, so the key wait itself must
    // send out what is held. Otherwise a user would face a silent pause without its prompt.
    writeText(*console, "waiting:");
    console->waitForKey();
    writeText(*console, "done");
    console->flush();
    return 0;
  });
  // Both signs are needed before a key is typed: the text shows that the prompt went out, and the
  // missing echo that the wait has changed the terminal.
  ASSERT_TRUE(session.pumpUntil([&] { return shows(session, "waiting:") && echoIsOff(session.terminalFd()); }));
  ASSERT_TRUE(pressKeyUntilExit(session, "q"));
  EXPECT_EQ(0, session.exitStatus());
  // An echoed key would stand between the two words, as "waiting:qdone".
  EXPECT_EQ("waiting:done", session.screen().rowText(1)) << "the key is not shown";
  EXPECT_TRUE(inLineModeWithEcho(session.terminalFd())) << "settings restored";
}

TEST(PosixConsole, KeysTypedBeforeTheWaitAreNotTaken) {
  TerminalSession session(25, 80);
  session.setEcho(false);
  // The carriage return matters: with the usual input settings it completes a line, so even a read
  // in line mode would find something at once.
  session.type("typed ahead\r");
  session.startFunction([] {
    auto console = platform::createHostConsole();
    console->waitForKey();
    return 0;
  });
  // Echo was already turned off by the test, so here it tells nothing about the child. The input
  // queue becoming empty is the sign that the old keys are gone.
  ASSERT_TRUE(session.pumpUntil([&] { return session.unreadInput() == 0 && echoIsOff(session.terminalFd()); }));
  // Had one of the old keys been taken as the answer, the child would have ended by now. Only the
  // fresh key typed next may end it.
  EXPECT_TRUE(session.stillRunningAfter(500)) << "the typed-ahead keys were thrown away, not taken";
  ASSERT_TRUE(pressKeyUntilExit(session, "k"));
  EXPECT_EQ(0, session.exitStatus());
}

TEST(PosixConsole, KeyWaitTakesCtrlCAsAKey) {
  TerminalSession session(25, 80);
  session.startFunction([] {
    auto console = platform::createHostConsole();
    console->waitForKey();
    // A status of its own, neither 0 nor the 130 (128 + 2) that an interrupt gives in the signal
    // test below.
    return 7;
  });
  ASSERT_TRUE(session.pumpUntil([&] { return echoIsOff(session.terminalFd()); }));
  ASSERT_TRUE(pressKeyUntilExit(session, "\x03"));
  EXPECT_EQ(7, session.exitStatus()) << "ended by the key, not by a signal";
}

TEST(PosixConsole, SignalDuringKeyWaitRestoresTheTerminal) {
  struct Row {
    int signalNumber;
    const char* reason;
  } rows[] = {
      {SIGTERM, "terminated"},
      {SIGHUP, "hung up"},
      {SIGINT, "interrupted from outside"},
  };
  for (const Row& row : rows) {
    TerminalSession session(25, 80);
    session.startFunction([] {
      auto console = platform::createHostConsole();
      console->waitForKey();
      return 0;
    });
    // The signal may go out only once echo is off. Sent earlier, it would end the child with the
    // terminal still unchanged, and the check for restored settings would prove nothing.
    ASSERT_TRUE(session.pumpUntil([&] { return echoIsOff(session.terminalFd()); })) << row.reason;
    kill(session.pid(), row.signalNumber);
    ASSERT_TRUE(session.waitForExit()) << row.reason;
    // The settings are put back without swallowing the signal: the status is 143 for SIGTERM, 129
    // for SIGHUP and 130 for SIGINT.
    EXPECT_EQ(128 + row.signalNumber, session.exitStatus()) << "the signal still ends it: " << row.reason;
    EXPECT_TRUE(inLineModeWithEcho(session.terminalFd())) << row.reason;
  }
}

TEST(PosixConsole, WritesAreHeldUntilFlush) {
  TerminalSession session(25, 80);
  session.startFunction([] {
    int ends[2];
    if (pipe(ends) != 0) return 10;
    dup2(ends[1], 1);
    // Without this the first read would wait for ever: the pipe is empty, and the child holds the
    // writing end itself, so no end of file comes. Now an empty pipe gives -1 at once.
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    auto console = platform::createHostConsole();
    writeText(*console, "held");
    char bytes[16];
    if (read(ends[0], bytes, sizeof bytes) != -1) return 1;
    console->flush();
    ssize_t n = read(ends[0], bytes, sizeof bytes);
    // Status 10 is a failed setup, 1 bytes that came before the flush, and 2 a flush that did not
    // deliver just these four bytes.
    return n == 4 && std::string(bytes, 4) == "held" ? 0 : 2;
  });
  ASSERT_TRUE(session.waitForExit());
  EXPECT_EQ(0, session.exitStatus());
}

TEST(PosixConsole, FlushToAClosedPipeIsIgnored) {
  TerminalSession session(25, 80);
  session.startFunction([] {
    // By default a write to a pipe without a reader kills the process. With the signal ignored the
    // write fails with an error instead, and that error is what the console has to bear.
    signal(SIGPIPE, SIG_IGN);
    int ends[2];
    if (pipe(ends) != 0) return 10;
    close(ends[0]);
    dup2(ends[1], 1);
    auto console = platform::createHostConsole();
    writeText(*console, "nobody reads this");
    console->flush();
    // The second round shows that a failed flush leaves the console usable and that later output
    // is dropped just as quietly.
    writeText(*console, "nor this");
    console->flush();
    return 0;
  });
  ASSERT_TRUE(session.waitForExit());
  EXPECT_EQ(0, session.exitStatus());
}

}  // namespace

#endif
