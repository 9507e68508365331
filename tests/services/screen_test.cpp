// screen_test.cpp: the screen form, as a terminal shows it: what it writes
// goes into a terminal emulator, whose cells are then read.
#include "services/screen.h"

#include <gtest/gtest.h>

#ifdef GONDAMIR_HAVE_VTERM

#include <memory>
#include <string>

#include "services/report_printer.h"
#include "support/scripted_console.h"
#include "support/terminal_emulator.h"

namespace {

using services::ItemEnd;
using testing_support::ScriptedConsole;
using testing_support::TerminalEmulator;
using testing_support::utf8;

// A screen form on a scripted terminal of rows x columns, whose bytes are fed
// into an emulator that was showing `before` (and its cursor) at the start.
struct ScreenRig {
  // The members are declared in the order they depend on each other: screen is created from
  // console and printer from *screen. Destruction runs the other way round, so the printer goes
  // before the form it writes to, and the form before its console.
  ScriptedConsole console;
  TerminalEmulator terminal;
  std::unique_ptr<services::CharacterOutput> screen;
  std::unique_ptr<services::ReportPrinter> printer;
  // How many bytes of console.written the emulator has already been given; show() starts from
  // here.
  std::size_t shown = 0;

  // The starting picture is fed first, because console.cursor is then copied from the emulator. It
  // goes straight to the emulator and not through console.written, so shown can stay 0. Note the
  // order of sizes: the emulator takes rows first, terminalSize takes columns first.
  ScreenRig(int rows, int columns, const std::string& before = {}, bool answers = true)
      : terminal(rows, columns) {
    terminal.feed(before);
    console.outputTerminal = true;
    console.inputTerminal = true;
    console.terminalSize = {columns, rows};
    console.cursor = terminal.cursor();
    console.answersCursorReport = answers;
    screen = services::createScreenOutput(console);
    printer = std::make_unique<services::ReportPrinter>(*screen);
  }

  // Feeds just the bytes written since the last call. Feeding the whole of console.written again
  // would repeat its glyphs and scrolls on the emulator.
  void show() {
    terminal.feed(console.written.substr(shown));
    shown = console.written.size();
  }
  void print(const std::string& text, ItemEnd end = ItemEnd::endLine) {
    printer->printText(text, end);
    show();
  }
  // Hands one code straight to the form, past the printer, so a test sees the effect of that code
  // alone.
  void put(unsigned char c) {
    screen->writeChar(c);
    show();
  }
  // Where the terminal's cursor is, as the printer counts it (the column
  // past the last shows as the last).
  void expectCursor(int row, int column, const std::string& why) {
    show();
    // The form's own count is compared exactly, so columns 80 and 81 are told apart here even
    // though the emulator shows column 80 for both.
    EXPECT_EQ(column, screen->column()) << why;
    int shownColumn = column > terminal.columns() ? terminal.columns() : column;
    EXPECT_EQ(row, terminal.cursor().row) << why;
    EXPECT_EQ(shownColumn, terminal.cursor().column) << why;
  }
};

// Text placed on the emulator's screen at (row, 1), then the cursor at (row, column).
std::string at(int row, int column, const std::string& text = {}) {
  // This is the cursor position sequence, row first: at(5, 10) gives ESC [5;10H. Any text starts
  // at that cell and leaves the cursor behind its last character, so callers append a second at()
  // when the cursor has to be elsewhere.
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H" + text;
}

// Rows 1..rows each holding "row N".
std::string numberedRows(int rows) {
  std::string bytes;
  // Each row is addressed directly instead of being ended with a line feed, so filling the last
  // row does not scroll the screen. The cursor is left behind the last text.
  for (int row = 1; row <= rows; ++row) bytes += at(row, 1, "row " + std::to_string(row));
  return bytes;
}

// The codes that act instead of showing a glyph (7, 9 to 13, 28 to 31) are left out here and
// belong in ControlCodesActAsTheTableSays. The glyphs are written side by side on row 1, so the
// table must stay shorter than 80 entries or the row check fails at the wrap.
TEST(ScreenForm, EveryShownCodeIsItsPcGlyph) {
  struct Row {
    unsigned char code;
    char32_t glyph;
    const char* reason;
  } rows[] = {
      {1, U'\u263A', "white smiling face"},
      {2, U'\u263B', "black smiling face"},
      {3, U'\u2665', "heart"},
      {6, U'\u2660', "spade"},
      {8, U'\u25D8', "backspace is a glyph, not a move"},
      {14, U'\u266B', "beamed notes"},
      {15, U'\u263C', "sun"},
      {16, U'\u25BA', "right pointer"},
      {19, U'\u203C', "double exclamation"},
      {20, U'\u00B6', "pilcrow"},
      {21, U'\u00A7', "section sign"},
      {24, U'\u2191', "up arrow of a raised level"},
      {25, U'\u2193', "down arrow of a lowered level"},
      {26, U'\u2192', "right arrow"},
      {27, U'\u2190', "escape is a glyph: left arrow"},
      {'A', U'A', "ASCII as itself"},
      {'~', U'~', "last printable ASCII"},
      {127, U'\u2302', "house"},
      {128, U'\u00C7', "C cedilla"},
      {129, U'\u00FC', "u umlaut"},
      {158, U'\u20A7', "peseta"},
      {159, U'\u0192', "florin"},
      {169, U'\u2310', "reversed not"},
      {176, U'\u2591', "light shade"},
      {179, U'\u2502', "light vertical"},
      {186, U'\u2551', "double vertical"},
      {201, U'\u2554', "double down and right"},
      {219, U'\u2588', "full block"},
      {224, U'\u03B1', "alpha"},
      {225, U'\u00DF', "sharp s"},
      {227, U'\u03C0', "pi"},
      {236, U'\u221E', "infinity"},
      {240, U'\u2261', "identical to"},
      {248, U'\u00B0', "degree"},
      {251, U'\u221A', "square root"},
      {252, U'\u207F', "superscript n"},
      {254, U'\u25A0', "black square"},
      {255, U'\u00A0', "no-break space"},
  };
  ScreenRig rig(25, 80);
  int column = 1;
  for (const Row& row : rows) {
    rig.put(row.code);
    EXPECT_EQ(row.glyph, rig.terminal.cell(1, column)) << int{row.code} << ": " << row.reason;
    ++column;
    EXPECT_EQ(column, rig.screen->column()) << int{row.code} << " takes one column";
  }
}

TEST(ScreenForm, NulIsAnEmptyCellThatTakesAColumn) {
  ScreenRig rig(25, 80);
  // The length 11 is given because a string built from the literal alone would stop at the NUL.
  // Ten letters and the NUL fill columns 1 to 11, which leaves the cursor in column 12.
  rig.print(std::string("JOHN SMITH\0", 11), ItemEnd::stayOnLine);
  EXPECT_EQ(12, rig.screen->column());
  EXPECT_EQ("JOHN SMITH", rig.terminal.rowText(1));
  EXPECT_TRUE(rig.terminal.isBlank(1, 11));
}

TEST(ScreenForm, ChangeLineShowsTheArrowInColumn51) {
  ScreenRig rig(25, 80);
  // The name with its NUL, then the blanks up to column 32, as the report
  // line is put together.
  rig.print(std::string("JOHN SMITH\0", 11) + std::string(20, ' ') + "  12", ItemEnd::stayOnLine);
  rig.print("     R   ", ItemEnd::stayOnLine);
  rig.print(" 10 ", ItemEnd::stayOnLine);
  rig.print("  ", ItemEnd::stayOnLine);
  // The pieces before this one are 35, 9, 4 and 2 bytes long, 50 in all, so the arrow lands in
  // column 51. This holds only if the NUL took a column too.
  rig.print(std::string(1, '\x18'), ItemEnd::stayOnLine);
  rig.print("  20", ItemEnd::endLine);
  EXPECT_EQ("JOHN SMITH" + std::string(23, ' ') + "12     R    10   " + utf8(U'\u2191') + "  20",
            rig.terminal.rowText(1));
  // The name, its NUL and 20 blanks fill columns 1 to 31; two more blanks put the 1 of "12" in
  // column 34.
  EXPECT_EQ(U'1', rig.terminal.cell(1, 34));
  EXPECT_EQ(U'\u2191', rig.terminal.cell(1, 51));
  EXPECT_EQ(U'0', rig.terminal.cell(1, 55));
  rig.expectCursor(2, 1, "the line end goes to the next row");
}

// The wrap is put off until another glyph comes. A form that wrapped at once would already be on
// row 2, column 1 after the 80th glyph.
TEST(ScreenForm, LastColumnWaitsForTheNextGlyphToWrap) {
  ScreenRig rig(25, 80);
  rig.print(std::string(70, '-'), ItemEnd::stayOnLine);
  rig.print("0123456789", ItemEnd::stayOnLine);
  rig.expectCursor(1, 81, "a full line leaves the column past the last");
  EXPECT_EQ(U'9', rig.terminal.cell(1, 80));
  EXPECT_TRUE(rig.terminal.isBlank(2, 1)) << "nothing wrapped yet";
  rig.put('X');
  EXPECT_EQ(U'X', rig.terminal.cell(2, 1));
  rig.expectCursor(2, 2, "the next glyph wrapped first");
}

TEST(ScreenForm, HundredByteTextWrapsAfterItsEightiethByte) {
  std::string text;
  // The letters run on in a cycle of 26, so a byte lost or doubled at the wrap shifts what follows
  // and shows up. The second row starts with byte 80, and 80 % 26 is 2, a 'C'.
  for (int i = 0; i < 100; ++i) text.push_back(static_cast<char>('A' + i % 26));
  ScreenRig rig(25, 80);
  rig.print(text, ItemEnd::stayOnLine);
  EXPECT_EQ(text.substr(0, 80), rig.terminal.rowText(1));
  EXPECT_EQ(text.substr(80), rig.terminal.rowText(2));
  rig.expectCursor(2, 21, "20 bytes on the second row");
}

TEST(ScreenForm, FullViewScrollsAndLastRowStaysUntouched) {
  ScreenRig rig(25, 80, at(25, 1, "BOTTOM ROW") + at(1, 1));
  for (int line = 1; line <= 30; ++line) rig.print("line " + std::to_string(line));
  // Line n ended on the view's last row scrolls: 23 rows of lines, the
  // cursor on a blank row 24.
  for (int row = 1; row <= 23; ++row) {
    EXPECT_EQ("line " + std::to_string(row + 7), rig.terminal.rowText(row)) << row;
  }
  EXPECT_EQ("", rig.terminal.rowText(24));
  EXPECT_EQ("BOTTOM ROW", rig.terminal.rowText(25));
  rig.expectCursor(24, 1, "the cursor stays on the view's last row");
}

TEST(ScreenForm, ScrollLeavesNoScrollRegionBehind) {
  ScreenRig rig(25, 80, at(25, 1, "BOTTOM ROW") + at(24, 1));
  rig.print("one");
  rig.print("two");
  // A line feed on the terminal's last row now scrolls the whole screen.
  rig.terminal.feed(at(25, 1) + "\n");
  EXPECT_EQ("BOTTOM ROW", rig.terminal.rowText(24));
  EXPECT_EQ("two", rig.terminal.rowText(22));
}

TEST(ScreenForm, StartOnLastRowScrollsBeforeTheFirstGlyph) {
  ScreenRig rig(25, 80, numberedRows(25) + at(25, 1));
  rig.expectCursor(25, 1, "nothing moves before the first character");
  rig.print("HELLO", ItemEnd::stayOnLine);
  // The scroll moves the view alone: "row 1" is lost, rows 2 to 24 move up by one, and row 25
  // keeps its text.
  for (int row = 1; row <= 23; ++row) EXPECT_EQ("row " + std::to_string(row + 1), rig.terminal.rowText(row));
  EXPECT_EQ("HELLO", rig.terminal.rowText(24));
  EXPECT_EQ("row 25", rig.terminal.rowText(25));
  rig.expectCursor(24, 6, "HELLO went on the view's last row");
}

TEST(ScreenForm, StartOnLastRowKeepsItsColumn) {
  ScreenRig rig(25, 80, numberedRows(25) + at(25, 9));
  rig.print("X", ItemEnd::stayOnLine);
  EXPECT_EQ("row 25", rig.terminal.rowText(25));
  EXPECT_EQ("        X", rig.terminal.rowText(24)) << "a blank row scrolled in, X in column 9";
}

// Coming from row 25, the scroll that brings the cursor into the view also serves as the line end.
// A second scroll would show "row 3" on the top row.
TEST(ScreenForm, LineEndOnLastRowScrollsOnce) {
  ScreenRig rig(25, 80, numberedRows(25) + at(25, 1));
  rig.put(13);
  for (int row = 1; row <= 23; ++row) EXPECT_EQ("row " + std::to_string(row + 1), rig.terminal.rowText(row));
  EXPECT_EQ("", rig.terminal.rowText(24));
  rig.expectCursor(24, 1, "one scroll, the cursor on the view's last row");
}

TEST(ScreenForm, NoCursorAnswerStartsAsOnLastRow) {
  // The emulator's cursor is really at row 3, column 3, but the console does not report it. HELLO
  // must therefore not appear there: one scroll comes before it and one with its line end, which
  // takes "row 3" to the top and HELLO from row 24 to row 23.
  ScreenRig rig(25, 80, numberedRows(25) + at(3, 3), false);
  rig.print("HELLO");
  EXPECT_EQ("row 3", rig.terminal.rowText(1));
  EXPECT_EQ("row 24", rig.terminal.rowText(22));
  EXPECT_EQ("HELLO", rig.terminal.rowText(23));
  EXPECT_EQ("", rig.terminal.rowText(24));
  EXPECT_EQ("row 25", rig.terminal.rowText(25));
}

TEST(ScreenForm, StartsWhereTheTerminalCursorIs) {
  ScreenRig rig(25, 80, numberedRows(25) + at(5, 10));
  rig.print("HELLO");
  EXPECT_EQ("row 5    HELLO", rig.terminal.rowText(5));
  rig.expectCursor(6, 1, "the line end goes to the next row");
}

TEST(ScreenForm, ControlCodesActAsTheTableSays) {
  struct Row {
    int row, column;        // the cursor at the start
    unsigned char code;
    // toColumn can be 81, the column past the last, as after a tab from column 80.
    int toRow, toColumn;    // the printer's cursor afterwards
    const char* reason;
  } rows[] = {
      {3, 5, 7, 3, 5, "beep does not move"},
      {3, 1, 9, 3, 9, "tab from column 1"},
      {3, 8, 9, 3, 9, "tab writes at least one blank"},
      {3, 9, 9, 3, 17, "tab from a stop goes to the next one"},
      {3, 80, 9, 3, 81, "tab in the last column fills it"},
      {3, 5, 10, 4, 1, "line feed is a line end"},
      {3, 5, 13, 4, 1, "carriage return is a line end"},
      {24, 5, 13, 24, 1, "line end on the view's last row scrolls"},
      {3, 5, 11, 1, 1, "home"},
      {3, 5, 12, 1, 1, "clear goes home"},
      {3, 5, 28, 3, 6, "right"},
      {3, 80, 28, 4, 1, "right from the last column"},
      {24, 80, 28, 24, 80, "right stays at the view's end"},
      {3, 5, 29, 3, 4, "left"},
      {3, 1, 29, 2, 80, "left from column 1"},
      {1, 1, 29, 1, 1, "left stays at the view's start"},
      {3, 5, 30, 2, 5, "up"},
      {1, 5, 30, 1, 5, "up stays on row 1"},
      {3, 5, 31, 4, 5, "down"},
      {24, 5, 31, 24, 5, "down stays on the view's last row"},
      {25, 5, 30, 24, 5, "up from the row below the view"},
      {25, 5, 31, 25, 5, "down from the row below the view stays"},
  };
  for (const Row& row : rows) {
    // A new rig for every entry keeps one code's move from becoming the next one's start.
    ScreenRig rig(25, 80, at(row.row, row.column));
    rig.put(row.code);
    rig.expectCursor(row.toRow, row.toColumn, row.reason);
  }
}

TEST(ScreenForm, BeepRingsTheTerminal) {
  ScreenRig rig(25, 80);
  rig.put(7);
  EXPECT_EQ(1, rig.terminal.bells());
  EXPECT_TRUE(rig.terminal.isBlank(1, 1));
}

// Tab stops are columns 1, 9, 17 and so on, and a tab writes blanks until the cursor is on one. In
// 80 columns the column past the last, 81, is itself a stop, so a tab can end there. In 132
// columns 133 is not a stop: from 129 four blanks fill the row and eight more follow on the next,
// ending in column 9.
TEST(ScreenForm, TabPastTheLastColumnGoesOnTheNextRow) {
  struct Row {
    int columns, startColumn, toRow, toColumn;
    const char* reason;
  } rows[] = {
      {80, 81, 2, 9, "from the column past the last: wrap, then 8 blanks"},
      {132, 125, 1, 129, "132 columns: the last stop on the line is 129"},
      {132, 129, 2, 9, "132 is no multiple of 8: from 129 the blanks run on past the wrap"},
  };
  for (const Row& row : rows) {
    ScreenRig rig(25, row.columns);
    // The start is reached by printing, since a cursor position sequence cannot put the terminal
    // in the column past the last.
    rig.print(std::string(static_cast<std::size_t>(row.startColumn - 1), '-'), ItemEnd::stayOnLine);
    rig.put(9);
    rig.expectCursor(row.toRow, row.toColumn, row.reason);
  }
}

TEST(ScreenForm, ClearBlanksTheViewOnly) {
  ScreenRig rig(25, 80, numberedRows(25) + at(7, 7));
  rig.put(12);
  for (int row = 1; row <= 24; ++row) EXPECT_EQ("", rig.terminal.rowText(row)) << row;
  EXPECT_EQ("row 25", rig.terminal.rowText(25));
  // The cursor started at row 7, so finding this text on row 1 shows that the clear also went
  // home.
  rig.print("TOP", ItemEnd::stayOnLine);
  EXPECT_EQ("TOP", rig.terminal.rowText(1));
}

TEST(ScreenForm, HomeThenTextOverwritesTheTopRow) {
  ScreenRig rig(25, 80, numberedRows(25) + at(7, 7));
  rig.put(11);
  rig.print("ab", ItemEnd::stayOnLine);
  // Home moves the cursor without erasing: "ab" replaces the first two letters of "row 1" and the
  // rest stays.
  EXPECT_EQ("abw 1", rig.terminal.rowText(1));
}

TEST(ScreenForm, GlyphsAndScrolledRowsHaveTheDefaultColours) {
  // Someone left the terminal bold white on red.
  ScreenRig rig(5, 20, "\x1b[1;37;41m" + at(4, 1));
  rig.print("COLOUR");
  rig.print("NEXT");
  EXPECT_EQ("COLOUR", rig.terminal.rowText(2));
  for (int column = 1; column <= 6; ++column) EXPECT_TRUE(rig.terminal.hasDefaultAttributes(2, column)) << column;
  EXPECT_TRUE(rig.terminal.hasDefaultAttributes(4, 10)) << "the scrolled-in row is blank in default colours";
}

TEST(ScreenForm, CursorTakenAfreshAfterAShellCommand) {
  ScreenRig rig(25, 80);
  rig.print("before");
  rig.screen->flush();
  // The command writes on its own, in its own colours.
  rig.terminal.feed("\x1b[31mdeleted\r\nmore\r\n");
  // The scripted console answers with the position stored here, so it must be copied from the
  // emulator before takeCursorFromConsole() asks for it.
  rig.console.cursor = rig.terminal.cursor();
  rig.screen->takeCursorFromConsole();
  rig.print("after");
  EXPECT_EQ("before", rig.terminal.rowText(1));
  EXPECT_EQ("deleted", rig.terminal.rowText(2));
  EXPECT_EQ("more", rig.terminal.rowText(3));
  EXPECT_EQ("after", rig.terminal.rowText(4));
  EXPECT_TRUE(rig.terminal.hasDefaultAttributes(4, 1));
}

TEST(ScreenForm, SilentTerminalAfterAShellCommandKeepsItsCursor) {
  ScreenRig rig(25, 80);
  rig.print("before");
  rig.screen->flush();
  rig.terminal.feed("deleted\r\nmore");
  // Without an answer the form cannot know where the command left the cursor. A flush that put it
  // back to the last known place, row 2, would let later output run over the command's text.
  rig.console.answersCursorReport = false;
  rig.screen->takeCursorFromConsole();
  rig.screen->flush();
  rig.show();
  EXPECT_EQ(3, rig.terminal.cursor().row) << "the end of the run leaves the cursor after the command's text";
  EXPECT_EQ(5, rig.terminal.cursor().column);
}

TEST(ScreenForm, ShellCommandEndingOnLastRowScrollsBeforeTheNextGlyph) {
  ScreenRig rig(25, 80, numberedRows(25) + at(24, 1));
  // "the end" on row 25, then the terminal's own scroll: it is on row 24 and
  // the cursor on row 25.
  rig.terminal.feed("\r\nthe end\r\n");
  rig.console.cursor = rig.terminal.cursor();
  rig.screen->takeCursorFromConsole();
  rig.print("after");
  // One scroll before "after", one for its line end.
  EXPECT_EQ("the end", rig.terminal.rowText(22));
  EXPECT_EQ("after", rig.terminal.rowText(23));
  EXPECT_EQ("", rig.terminal.rowText(24));
  // "the end" had covered "row 25" before the terminal scrolled, so the bottom row is blank and
  // the form's own two scrolls leave it so.
  EXPECT_EQ("", rig.terminal.rowText(25));
}

TEST(ScreenForm, OutputWithinALineWaitsForTheLineEnd) {
  ScreenRig rig(25, 80);
  // The count is taken after the rig is built, so flushes made during the set-up do not matter.
  int before = rig.console.flushes;
  rig.print("half", ItemEnd::stayOnLine);
  EXPECT_EQ(before, rig.console.flushes) << "nothing sent within a line";
  rig.print(" line");
  EXPECT_EQ(rig.console.written, rig.console.flushed) << "all out at the line end";
  rig.print("tail", ItemEnd::stayOnLine);
  rig.screen->flush();
  EXPECT_EQ(rig.console.written, rig.console.flushed) << "all out at a flush";
}

TEST(ScreenForm, RowBelowTheViewIsNeverWritten) {
  // Every code, many times over, in a stream that moves, wraps and scrolls.
  ScreenRig rig(25, 80, at(25, 1, "KEEP") + at(1, 1));
  // A fixed seed gives the same stream on every run, so a failure can be repeated. The code is
  // taken from bits 16 to 23 because the low bits of such a generator repeat after short periods.
  std::uint32_t seed = 12345;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1103515245u + 12345u;
    rig.screen->writeChar(static_cast<unsigned char>(seed >> 16));
    ASSERT_GE(rig.screen->column(), 1);
    ASSERT_LE(rig.screen->column(), 81);
  }
  // The whole stream is fed at once here; the loop checks just the form's own column, which may
  // reach 81.
  rig.show();
  EXPECT_EQ("KEEP", rig.terminal.rowText(25));
  EXPECT_LE(rig.terminal.cursor().row, 25);
}

// A tab that simply waits for the next stop would never end on a narrow terminal. With 7 columns
// the cursor gets no further than column 8, so stop 9 is out of reach, and after the wrap the
// first blank has already passed column 1. A hang shows as a test that does not finish.
TEST(ScreenForm, TinyTerminalsNeverHang) {
  struct Row {
    int rows, columns;
    const char* reason;
  } rows[] = {
      {1, 1, "one cell: no view at all"},
      {2, 1, "one-row view, one column"},
      {3, 5, "narrower than one tab stop"},
      {4, 7, "one short of a tab stop"},
  };
  for (const Row& row : rows) {
    ScreenRig rig(row.rows, row.columns);
    // The later rounds start from wherever the earlier one left the cursor, so the codes also meet
    // other starting positions.
    for (int round = 0; round < 3; ++round) {
      for (int code = 0; code < 256; ++code) rig.screen->writeChar(static_cast<unsigned char>(code));
    }
    rig.show();
    EXPECT_LE(rig.screen->column(), row.columns + 1) << row.reason;
  }
}

}  // namespace

#endif
