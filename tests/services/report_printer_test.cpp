// report_printer_test.cpp: the stream form's bytes and columns, print items,
// the fit rule, tabTo, the number pattern and its field, and the refusals.
#include "services/report_printer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "support/expect_fatal.h"
#include "support/scripted_console.h"

namespace {

using services::ItemEnd;
using services::ReportPrinter;
using testing_support::expectFatal;
using testing_support::ScriptedConsole;

// Staying on the line keeps a number pattern in force for the next item; ending the line also
// drops the pattern.
constexpr ItemEnd kStay = ItemEnd::stayOnLine;
constexpr ItemEnd kEnd = ItemEnd::endLine;

std::string blanks(std::size_t count) { return std::string(count, ' '); }

// A printer over the stream form on a scripted console.
struct StreamPrinter {
  // Collects the bytes in `written` as they arrive and in `flushed` once they have been pushed
  // out.
  ScriptedConsole console;
  std::unique_ptr<services::CharacterOutput> output = services::createStreamOutput(console);
  ReportPrinter printer{*output};

  // Brings the line to `used` columns with letters, outside the item under test.
  void useColumns(int used) {
    // One text is enough even for 90 columns, because the fit rule doesn't act on an item that
    // starts in column 1. Zero writes an empty text and leaves the line untouched.
    printer.printText(std::string(static_cast<std::size_t>(used), 'x'), kStay);
    // Drops the captured bytes but not the column, so a test then compares just what its own item
    // wrote.
    console.written.clear();
  }
};

// ---------------------------------------------------------------------------
// The stream form of the one-character step.

TEST(StreamOutput, EachCodeWritesItsBytesAndMovesTheColumn) {
  struct Row {
    int startColumn;
    unsigned char code;
    std::string bytes;
    int columnAfter;
    const char* reason;
  } rows[] = {
      {5, 0, "", 5, "NUL writes nothing and keeps the column"},
      {5, 13, "\r\n", 1, "CR is a line end"},
      {5, 10, "\r\n", 1, "LF is a line end too"},
      {5, 11, "\x0b", 1, "11 writes itself and goes back to column 1"},
      {5, 12, "\x0c", 1, "12 writes itself and goes back to column 1"},
      {1, 9, "\t", 9, "TAB from column 1 to the first stop"},
      {8, 9, "\t", 9, "TAB just before a stop"},
      {9, 9, "\t", 17, "TAB on a stop goes to the next one"},
      {80, 9, "\t", 81, "TAB near the line's end"},
      {90, 9, "\t", 97, "TAB past the line width keeps counting"},
      {5, 7, "\x07", 6, "bell is an ordinary byte"},
      {5, 8, "\x08", 6, "backspace is an ordinary byte"},
      {5, 24, "\x18", 6, "up arrow code"},
      {5, 25, "\x19", 6, "down arrow code"},
      {5, 27, "\x1b", 6, "escape"},
      {5, 28, "\x1c", 6, "28 is an ordinary byte"},
      {5, 31, "\x1f", 6, "31 is an ordinary byte"},
      {5, 'A', "A", 6, "a letter"},
      {5, 127, "\x7f", 6, "127"},
      {5, 255, "\xff", 6, "the highest code"},
      {80, 'A', "A", 81, "the stream never wraps on its own"},
  };
  for (const Row& row : rows) {
    ScriptedConsole console;
    auto output = services::createStreamOutput(console);
    // Starts at 1 because a fresh output already stands in column 1; column 5 needs four dots.
    for (int i = 1; i < row.startColumn; ++i) output->writeChar('.');
    // Ends the test at once if the setup failed, since the comparisons below would then say
    // nothing about the code under test.
    ASSERT_EQ(row.startColumn, output->column()) << row.reason;
    console.written.clear();
    output->writeChar(row.code);
    EXPECT_EQ(row.bytes, console.written) << row.reason;
    EXPECT_EQ(row.columnAfter, output->column()) << row.reason;
  }
}

// The console claims 132 columns, yet the width must stay 80: the stream form doesn't take its
// width from the terminal.
TEST(StreamOutput, StartsAtColumnOneWithEightyColumns) {
  ScriptedConsole console;
  console.terminalSize = {132, 50};
  auto output = services::createStreamOutput(console);
  EXPECT_EQ(1, output->column());
  EXPECT_EQ(80, output->lineWidth());
}

// Both CR and LF push the text out at once, so a finished line is visible without a call to flush.
// The D has no line end behind it and is flushed explicitly.
TEST(StreamOutput, OnATerminalEveryLineEndIsOutAtOnce) {
  ScriptedConsole console;
  console.outputTerminal = true;
  auto output = services::createStreamOutput(console);
  output->writeChar('A');
  output->writeChar('B');
  output->writeChar(13);
  EXPECT_EQ("AB\r\n", console.flushed);
  output->writeChar('C');
  output->writeChar(10);
  EXPECT_EQ("AB\r\nC\r\n", console.flushed);
  output->writeChar('D');
  output->flush();
  EXPECT_EQ("AB\r\nC\r\nD", console.flushed);
}

// Redirected, the report stays with the console (which holds it in a block)
// until the output is flushed.
TEST(StreamOutput, RedirectedLinesWaitForTheFlush) {
  ScriptedConsole console;
  auto output = services::createStreamOutput(console);
  // The run holds a CR, an LF and a form feed, so the zero flush count below covers all three
  // codes that start a new line or page.
  for (unsigned char c : {'A', 'B', '\r', 'C', '\n', 'D', '\f', 'E'}) output->writeChar(c);
  EXPECT_EQ("AB\r\nC\r\nD\fE", console.written);
  EXPECT_EQ(0, console.flushes);
  output->flush();
  EXPECT_EQ("AB\r\nC\r\nD\fE", console.flushed);
}

// ---------------------------------------------------------------------------
// Number fields.

struct FieldRow {
  const char* pattern;
  bool isDouble;
  // A double has 53 bits of precision, so it carries any 32-bit integer exactly.
  double value;  // an integer row holds its exact 32-bit value here
  std::string field;
  const char* reason;
};

// Takes a pointer range instead of an array, so tables of different lengths share one function
// that is not a template.
void checkFields(const FieldRow* begin, const FieldRow* end) {
  for (const FieldRow* row = begin; row != end; ++row) {
    // A new printer for each row starts in column 1 with no pattern left over from the row before.
    StreamPrinter p;
    p.printer.setNumberPattern(row->pattern);
    if (row->isDouble) {
      p.printer.printDouble(row->value, kStay);
    } else {
      p.printer.printInteger(static_cast<std::int32_t>(row->value), kStay);
    }
    EXPECT_EQ(row->field, p.console.written) << row->reason << " (" << row->pattern << ")";
  }
}

// A number that is too wide gets a leading percent sign. Up to four characters too many it is
// still written plainly; from five on it takes the exponent form. In four positions 12345678 is
// four too wide and stays plain, 123456789 is five too wide and becomes 123D+06, where one
// position is kept for the sign and three hold digits.
TEST(NumberField, FourPositionsTable) {
  // Fields round halves away from zero, unlike the integer conversions, which go to even: 24.5
  // prints as 25. Rounding comes before the width is judged, so 9999.5 becomes 10000 and overflows
  // its field. In the exponent form 999500000 rounds to 1000D+06, which is rewritten as 100D+07 to
  // keep three digits.
  const FieldRow rows[] = {
      {"####", false, 7, "   7", "right-aligned"},
      {"####", false, 0, "   0", "zero is one digit"},
      {"####", false, -5, "  -5", "sign next to the digits"},
      {"####", false, 1234, "1234", "exactly fills"},
      {"####", false, -1234, "%-1234", "one too wide"},
      {"####", false, 12345, "%12345", "one too wide, positive"},
      {"####", false, -32768, "%-32768", "lowest 16-bit value"},
      {"####", true, 25.5, "  26", "half away from zero"},
      {"####", true, 24.5, "  25", "half away from zero, not to even"},
      {"####", true, 2.5, "   3", "half up"},
      {"####", true, -2.5, "  -3", "negative half away from zero"},
      {"####", true, 0.4, "   0", "rounds down to zero"},
      {"####", true, -0.4, "  -0", "negative rounding to zero keeps its sign"},
      {"####", true, -0.5, "  -1", "negative half"},
      {"####", true, 9999.5, "%10000", "carry widens the number"},
      {"####", true, 12345678, "%12345678", "four too wide is still plain"},
      {"####", true, 123456789, "% 123D+06", "five too wide takes the exponent"},
      {"####", true, 123456789.5, "% 123D+06", "exponent digits rounded from the value"},
      {"####", true, -12345678, "%-123D+05", "negative exponent form"},
      {"####", true, 999500000, "% 100D+07", "carry to 1000 raises the exponent"},
  };
  checkFields(std::begin(rows), std::end(rows));
}

// A value is first cut to 16 significant digits and then rounded to a whole number, so rounding
// happens twice. 2.4999999999999996 becomes 2.500000000000000 and then 3, although it lies below
// the half.
TEST(NumberField, ZerosSignsAndHalves) {
  // A negative value that rounds to zero keeps its sign, while -0.0 itself prints as 0, so the
  // sign comes from comparing with zero and not from the sign bit. The exponent has room for two
  // characters: 1e150 is 100 times 10 to the 148, and 148 is written as a percent sign and its
  // last digit, 8.
  const FieldRow rows[] = {
      {"####", true, -0.0, "   0", "negative zero is positive zero"},
      {"####", true, 0.0, "   0", "zero"},
      {"####", true, -1e-300, "  -0", "tiny negative keeps its sign"},
      {"####", true, 5e-324, "   0", "smallest subnormal"},
      {"####", true, 0.5, "   1", "half of one"},
      {"####", true, 0.49999999999999994, "   0", "just below a half stays below at 16 digits"},
      {"####", true, 2.4999999999999996, "   3", "16 digits make it 2.5, which rounds up"},
      {"####", true, 12.499999999999998, "  13", "16 digits make it 12.5"},
      {"####", true, -9.5, " -10", "negative carry"},
      {"####", true, -999.5, "%-1000", "negative carry widens the number"},
      {"####", true, 99999999.5, "% 100D+06", "whole-number carry into the exponent form"},
      {"####", true, -1234567.5, "%-1234568", "negative half, three too wide"},
      {"####", true, 1e150, "% 100D+%8", "three-digit exponent keeps its last digit"},
      {"####", true, -1e150, "%-100D+%8", "negative three-digit exponent"},
      {"####", true, 1.7976931348623157e308, "% 180D+%6", "largest double"},
      {"####", true, 123456789012.0, "% 123D+09", "two-digit exponent"},
      {"####", true, 1239999999.0, "% 124D+07", "exponent digits half up"},
      {"####", true, 1234999999.0, "% 123D+07", "exponent digits below a half"},
  };
  checkFields(std::begin(rows), std::end(rows));
}

// Digits after the sixteenth are replaced by zeros, with the seventeenth deciding the rounding.
// Doubles near 1e17 are 16 apart, so ...048 and ...080 are exact values: the first has a 4 in
// seventeenth place and goes down, the second an 8 and goes up.
TEST(NumberField, SixteenSignificantDigits) {
  const FieldRow rows[] = {
      {"################", true, 1234567890123456.5, "1234567890123457",
       "the 17th digit is exactly 5: half up, not to even"},
      {"################", true, 2345678901234567.0, "2345678901234567", "16 digits stay exact"},
      {"##################", true, 100000000000000048.0, "100000000000000000",
       "exact digits ...048: the 17th is 4, so it rounds down"},
      {"##################", true, 100000000000000080.0, "100000000000000100", "exact digits ...080 round up"},
      {"####################", true, 12345678901234567890.0, "12345678901234570000",
       "beyond 16 digits only zeros"},
  };
  checkFields(std::begin(rows), std::end(rows));
}

TEST(NumberField, WidthsOneAndTwentyFour) {
  // Kept in a named string because the rows store its c_str() pointer; a temporary would be gone
  // before checkFields reads it.
  const std::string p24(24, '#');
  // With one position the sign place would leave no room for digits, so one digit is kept anyway:
  // 123456 gives 1D+05. In 24 positions 1.5e27 has 28 digits, four too many, and stays plain;
  // 1.5e28 has 29 and takes the exponent form with 23 digits.
  const FieldRow rows[] = {
      {"#", false, 7, "7", "one position"},
      {"#", false, 12, "%12", "one too wide"},
      {"#", false, -5, "%-5", "the sign needs a position too"},
      {"#", false, 12345, "%12345", "four too wide"},
      {"#", false, 123456, "% 1D+05", "one position keeps one digit in the exponent form"},
      {"#", true, 0.4, "0", "rounds to zero"},
      {"#", true, -0.4, "%-0", "negative zero needs two positions"},
      {"#", true, 950000, "% 1D+06", "one digit carries"},
      {p24.c_str(), false, -32768, blanks(18) + "-32768", "wide field"},
      {p24.c_str(), true, 1e23, " 99999999999999990000000", "1e23 is 9.9999999999999991611392e22: 16 digits"},
      {p24.c_str(), true, 1.5e27, "%1500000000000000000000000000", "four too wide"},
      {p24.c_str(), true, 1.5e28, "% 15000000000000000000000D+06", "23 digits in the exponent form"},
      {p24.c_str(), true, -2.5, blanks(22) + "-3", "negative half"},
  };
  checkFields(std::begin(rows), std::end(rows));
}

// Integers follow the same width rule as doubles, and the sign counts as a character. -1234567 is
// eight characters, four over, and stays plain; -12345678 is nine, five over, and switches form.
TEST(NumberField, WideIntegersTakeTheExponentForm) {
  // The lowest 32-bit value is included because its magnitude, 2147483648, has no positive 32-bit
  // counterpart; negating it as an integer would overflow.
  const FieldRow rows[] = {
      {"####", false, 12345678, "%12345678", "four too wide"},
      {"####", false, 123456789, "% 123D+06", "as the double of the same value"},
      {"####", false, 2147483647, "% 215D+07", "highest 32-bit value"},
      {"####", false, -2147483648.0, "%-215D+07", "lowest 32-bit value"},
      {"####", false, -1234567, "%-1234567", "negative four too wide"},
      {"####", false, -12345678, "%-123D+05", "negative five too wide"},
  };
  checkFields(std::begin(rows), std::end(rows));
}

// Other characters in a pattern neither print nor add width. The hashes needn't be adjacent: "#-#"
// is a field of two.
TEST(NumberField, OnlyHashesArePositions) {
  const FieldRow rows[] = {
      {"a##b", false, 7, " 7", "two positions, the rest is not printed"},
      {"#-#", true, 25.5, "26", "two positions"},
  };
  checkFields(std::begin(rows), std::end(rows));
}

// The pattern stays in force between items that stay on the line, for integers and doubles alike.
// Fields follow each other without a separating blank, so the percent sign of the last one touches
// the 3.
TEST(NumberField, EveryItemOfTheStatementUsesThePattern) {
  StreamPrinter p;
  p.printer.setNumberPattern("####");
  p.printer.printInteger(1, kStay);
  p.printer.printDouble(2.5, kStay);
  p.printer.printInteger(-12345, kEnd);
  EXPECT_EQ("   1   3%-12345\r\n", p.console.written);
}

// After 78 columns two are left, yet the four characters are written without a line end. The
// column runs on from 79 to 83.
TEST(NumberField, NoFitRuleUnderAPattern) {
  StreamPrinter p;
  p.useColumns(78);
  p.printer.setNumberPattern("####");
  p.printer.printInteger(7, kStay);
  EXPECT_EQ("   7", p.console.written);
  EXPECT_EQ(83, p.output->column());
}

// ---------------------------------------------------------------------------
// Plain items.

TEST(PlainInteger, SignDigitsBlank) {
  struct Row {
    std::int32_t value;
    std::string text;
    const char* reason;
  } rows[] = {
      {10, " 10 ", "positive has a leading blank"},
      {-5, "-5 ", "negative has its sign"},
      {0, " 0 ", "zero is one digit"},
      {32767, " 32767 ", "highest 16-bit value"},
      {-32768, "-32768 ", "lowest 16-bit value"},
      {2147483647, " 2147483647 ", "highest 32-bit value"},
      {std::numeric_limits<std::int32_t>::min(), "-2147483648 ", "lowest 32-bit value"},
  };
  for (const Row& row : rows) {
    StreamPrinter p;
    p.printer.printInteger(row.value, kStay);
    EXPECT_EQ(row.text, p.console.written) << row.reason;
  }
}

// Positional notation reaches up to 16 digits: 1e15 has 16 and is written out, 1e16 has 17 and
// switches to the exponent form. Limiting the digits to 16 is also what turns the stored value of
// 0.1 back into a short 0.1.
TEST(PlainDouble, SignDigitsBlank) {
  struct Row {
    double value;
    std::string text;
    const char* reason;
  } rows[] = {
      {2.5, " 2.5 ", "fraction"},
      {-0.25, "-0.25 ", "below one"},
      {0.0, " 0 ", "zero"},
      {-0.0, " 0 ", "negative zero"},
      {20, " 20 ", "whole number"},
      {1e15, " 1000000000000000 ", "16 digits positional"},
      {1e16, " 1D+16 ", "17 digits take an exponent"},
      {1.5e-9, " 1.5D-09 ", "small value takes an exponent"},
      {0.1, " 0.1 ", "16 digits hide the binary error"},
  };
  for (const Row& row : rows) {
    StreamPrinter p;
    p.printer.printDouble(row.value, kStay);
    EXPECT_EQ(row.text, p.console.written) << row.reason;
  }
}

// The blank behind a number is written even when a line end follows directly.
TEST(PlainItems, EndLineWritesCrLf) {
  StreamPrinter p;
  p.printer.printInteger(10, kEnd);
  p.printer.printText("A", kEnd);
  EXPECT_EQ(" 10 \r\nA\r\n", p.console.written);
}

// Bytes inside a text act exactly as they do when written singly. In "A\tB" the A leaves the
// column at 2, the tab moves it to 9 and the B to 10.
TEST(PlainItems, ControlBytesInsideText) {
  // The texts are built with explicit lengths, because a NUL would otherwise cut them short.
  struct Row {
    std::string text;
    std::string bytes;
    int columnAfter;
    const char* reason;
  } rows[] = {
      {std::string("AB\nCD", 5), "AB\r\nCD", 3, "LF inside a text is a line end"},
      {std::string("AB\rCD", 5), "AB\r\nCD", 3, "CR inside a text is a line end"},
      {std::string("AB\0CD", 5), "ABCD", 5, "NUL writes nothing"},
      {std::string("\0\0\0", 3), "", 1, "NULs only"},
      {std::string("A\tB", 3), "A\tB", 10, "TAB goes to the next stop"},
      {std::string("", 0), "", 1, "empty text writes nothing"},
  };
  for (const Row& row : rows) {
    StreamPrinter p;
    p.printer.printText(row.text, kStay);
    EXPECT_EQ(row.bytes, p.console.written) << row.reason;
    EXPECT_EQ(row.columnAfter, p.output->column()) << row.reason;
  }
}

// An empty text writes no bytes of its own, but its line end still counts.
TEST(PlainItems, EmptyTextWithEndLineIsAnEmptyLine) {
  StreamPrinter p;
  p.printer.printText("", kEnd);
  p.printer.printText("", kEnd);
  EXPECT_EQ("\r\n\r\n", p.console.written);
}

// ---------------------------------------------------------------------------
// The fit rule.

TEST(FitRule, LineEndOnlyWhenTheItemDoesNotFit) {
  // The room left can be negative, since the stream doesn't wrap. With 81 columns used it is -1,
  // so even a length of 0 is too much; in unsigned arithmetic the -1 would turn into a huge number
  // and the item would seem to fit.
  struct Row {
    int used;
    // Held as a callable so that one table can mix texts, integers and doubles.
    std::function<void(ReportPrinter&)> item;
    std::string bytes;
    const char* reason;
  } rows[] = {
      {70, [](ReportPrinter& r) { r.printText(std::string(15, 'y'), kStay); }, "\r\n" + std::string(15, 'y'),
       "15 bytes do not fit in 10 columns"},
      {70, [](ReportPrinter& r) { r.printText(std::string(10, 'y'), kStay); }, std::string(10, 'y'),
       "10 bytes fit exactly"},
      {70, [](ReportPrinter& r) { r.printText(std::string(11, 'y'), kStay); }, "\r\n" + std::string(11, 'y'),
       "one byte too many"},
      {0, [](ReportPrinter& r) { r.printText(std::string(100, 'y'), kStay); }, std::string(100, 'y'),
       "nothing at the start of a line, however long"},
      {76, [](ReportPrinter& r) { r.printInteger(10, kStay); }, " 10 ", "plain number fits with its blank"},
      {77, [](ReportPrinter& r) { r.printInteger(10, kStay); }, "\r\n 10 ", "the trailing blank counts"},
      {77, [](ReportPrinter& r) { r.printInteger(-5, kStay); }, "-5 ", "three bytes fit in three columns"},
      {80, [](ReportPrinter& r) { r.printText("", kStay); }, "", "empty text at a full line"},
      {81, [](ReportPrinter& r) { r.printText("", kStay); }, "\r\n", "past the width even an empty text moves on"},
      {90, [](ReportPrinter& r) { r.printText("y", kStay); }, "\r\ny", "past the width: signed comparison"},
      {78, [](ReportPrinter& r) { r.printDouble(2.5, kStay); }, "\r\n 2.5 ", "plain double obeys the rule"},
  };
  for (const Row& row : rows) {
    StreamPrinter p;
    p.useColumns(row.used);
    row.item(p.printer);
    EXPECT_EQ(row.bytes, p.console.written) << row.reason;
  }
}

// ---------------------------------------------------------------------------
// tabTo.

TEST(TabTo, TargetsAndLineEnds) {
  // If the column is already beyond the target, a line end comes first and the blanks count from
  // column 1. A full line stands in column 81, so even a target of 80 is behind it. Standing on
  // the target writes nothing.
  struct Row {
    int used;
    std::int16_t n;
    std::string bytes;
    int columnAfter;
    const char* reason;
  } rows[] = {
      {31, 32, "", 32, "already there"},
      {0, 32, blanks(31), 32, "from the start of a line"},
      {10, 32, blanks(21), 32, "after ten columns"},
      {40, 32, "\r\n" + blanks(31), 32, "behind: line end first"},
      {5, 1, "\r\n", 1, "column 1 on a used line"},
      {0, 1, "", 1, "column 1 on an empty line"},
      {5, 0, "\r\n", 1, "zero targets column 1"},
      {0, 0, "", 1, "zero on an empty line"},
      {5, -7, "\r\n", 1, "negative targets column 1"},
      {5, -32768, "\r\n", 1, "lowest n"},
      {0, 112, blanks(31), 32, "112 wraps around to 32"},
      {0, 80, blanks(79), 80, "last column"},
      {0, 81, "", 1, "81 wraps around to 1"},
      {78, 80, " ", 80, "one blank to the last column"},
      {79, 80, "", 80, "already on the last column"},
      {80, 80, "\r\n" + blanks(79), 80, "past the last column"},
      {0, 32767, blanks(46), 47, "highest n wraps around"},
      {90, 32, "\r\n" + blanks(31), 32, "the stream ran past the width"},
      {90, 112, "\r\n" + blanks(31), 32, "wrapped target behind a long line"},
  };
  for (const Row& row : rows) {
    StreamPrinter p;
    p.useColumns(row.used);
    p.printer.tabTo(row.n);
    EXPECT_EQ(row.bytes, p.console.written) << row.reason << " (tabTo " << row.n << ")";
    EXPECT_EQ(row.columnAfter, p.output->column()) << row.reason;
  }
}

// Moving to a column isn't an item, so the pattern survives it. Three blanks lead to column 4 and
// the field adds two more before the 12.
TEST(TabTo, KeepsThePattern) {
  StreamPrinter p;
  p.printer.setNumberPattern("####");
  p.printer.tabTo(4);
  p.printer.printInteger(12, kEnd);
  EXPECT_EQ("     12\r\n", p.console.written);
}

TEST(TabTo, CountsTheStreamColumnsOfANulName) {
  // The NUL takes no column in the stream, so one blank is still needed.
  StreamPrinter p;
  p.printer.printText(std::string(30, 'N') + std::string(1, '\0'), kStay);
  p.printer.tabTo(32);
  EXPECT_EQ(std::string(30, 'N') + " ", p.console.written);
}

// ---------------------------------------------------------------------------
// Statements.

TEST(Statement, EndStatementWritesNothingAndEndsThePattern) {
  StreamPrinter p;
  p.printer.setNumberPattern("####");
  p.printer.printInteger(12, kStay);
  p.printer.endStatement();
  EXPECT_EQ("  12", p.console.written);
  p.printer.printInteger(10, kStay);
  p.printer.printText("ok", kEnd);
  EXPECT_EQ("  12 10 ok\r\n", p.console.written);
}

// The line end itself closes the statement: the second 5 is printed plainly, though endStatement
// was not called.
TEST(Statement, EndLineItemEndsThePattern) {
  StreamPrinter p;
  p.printer.setNumberPattern("####");
  p.printer.printInteger(5, kEnd);
  p.printer.printInteger(5, kStay);
  p.printer.printText("x", kEnd);
  EXPECT_EQ("   5\r\n 5 x\r\n", p.console.written);
}

// A pattern is just remembered until a number is printed, so neither the bytes nor the column may
// change here.
TEST(Statement, SettingAPatternWritesNothing) {
  StreamPrinter p;
  p.printer.setNumberPattern("####");
  EXPECT_EQ("", p.console.written);
  EXPECT_EQ(1, p.output->column());
}

// A complete report line made of several statements. The name fills ten columns and its NUL none,
// so tabTo(32) starts from column 11 and writes 21 blanks. The first number is a four-wide field,
// the 10 is plain, and the last number is a field again.
TEST(Statement, ChangeLineOfTheReport) {
  StreamPrinter p;
  ReportPrinter& r = p.printer;
  r.printText(std::string("JOHN SMITH\0", 11), kStay);
  r.setNumberPattern("####");
  r.tabTo(32);
  r.printInteger(12, kStay);
  // Needed before the next text: with the pattern still in force, printText would stop with error
  // 13.
  r.endStatement();
  r.printText("     R   ", kStay);
  r.printInteger(10, kStay);
  r.printText("  ", kStay);
  r.printText(ReportPrinter::repeatChar(1, 24), kStay);
  r.setNumberPattern("####");
  r.printInteger(20, kEnd);

  std::string line = "JOHN SMITH" + blanks(21) + "  12" + "     R   " + " 10 " + "  " + "\x18" + "  20";
  // Checks the expectation itself: 10 + 21 + 4 + 9 + 4 + 2 + 1 + 4 = 55 bytes, which is also the
  // number of columns, as the NUL isn't among them.
  EXPECT_EQ(55u, line.size());
  EXPECT_EQ(line + "\r\n", p.console.written);
  // The stream is redirected here, so the finished line counts as flushed only after this call.
  p.output->flush();
  EXPECT_EQ(line + "\r\n", p.console.flushed);
}

// The same sequence with a double at the end. Under the pattern 12.5 is rounded away from zero to
// 13; printed plainly it would keep its fraction. The plain -5 takes three columns, so what
// follows it stands one column further left than after a 10.
TEST(Statement, ChangeLineWithADoubleLevel) {
  StreamPrinter p;
  ReportPrinter& r = p.printer;
  r.printText("JANE", kStay);
  r.setNumberPattern("####");
  r.tabTo(32);
  r.printInteger(7, kStay);
  r.endStatement();
  r.printText("     S   ", kStay);
  r.printInteger(-5, kStay);
  r.printText("  ", kStay);
  r.printText(ReportPrinter::repeatChar(1, 25), kStay);
  r.setNumberPattern("####");
  // The line end is given with the last item, which also ends the pattern set just before.
  r.printDouble(12.5, kEnd);
  EXPECT_EQ("JANE" + blanks(27) + "   7" + "     S   " + "-5 " + "  " + "\x19" + "  13\r\n", p.console.written);
}

// ---------------------------------------------------------------------------
// repeatChar and the refusals.

TEST(RepeatChar, CopiesOfOneByte) {
  struct Row {
    std::int16_t count;
    unsigned char code;
    std::string text;
    const char* reason;
  } rows[] = {
      {40, 42, std::string(40, '*'), "forty stars"},
      {0, 42, "", "zero copies"},
      {0, 0, "", "zero copies of NUL"},
      {3, 0, std::string(3, '\0'), "NUL bytes are kept"},
      {1, 255, "\xff", "the highest code"},
      {1, 24, "\x18", "the up arrow code"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.text, ReportPrinter::repeatChar(row.count, row.code)) << row.reason;
  // 32767 is the largest count its 16-bit type can hold, and it has to work without a lower limit.
  EXPECT_EQ(32767u, ReportPrinter::repeatChar(32767, 'a').size());
}

// A bad pattern is refused when a number is printed, not when it is set: a text after an empty
// pattern stops with 13, which would be impossible if setting the pattern had already stopped with
// 5. For a text the type is therefore judged before the positions.
TEST(Refusals, StopTheRunAndWriteNothing) {
  struct Row {
    int number;
    // Takes the printer even for repeatChar, which is static and ignores it, so that the rows
    // share one signature.
    std::function<void(ReportPrinter&)> step;
    const char* reason;
  } rows[] = {
      {5, [](ReportPrinter& r) { r.setNumberPattern(""); r.printInteger(1, kStay); }, "empty pattern"},
      {5, [](ReportPrinter& r) { r.setNumberPattern("abc"); r.printInteger(1, kStay); }, "pattern without #"},
      {5, [](ReportPrinter& r) { r.setNumberPattern(std::string(25, '#')); r.printInteger(1, kStay); },
       "25 positions"},
      {5, [](ReportPrinter& r) { r.setNumberPattern(std::string(25, '#')); r.printDouble(1, kStay); },
       "25 positions for a double"},
      {5, [](ReportPrinter& r) { r.setNumberPattern("x"); r.printDouble(1, kEnd); }, "double under no #"},
      {13, [](ReportPrinter& r) { r.setNumberPattern("####"); r.printText("A", kStay); }, "text under a pattern"},
      {13, [](ReportPrinter& r) { r.setNumberPattern("####"); r.printText("", kEnd); }, "empty text under a pattern"},
      {13, [](ReportPrinter& r) { r.setNumberPattern(""); r.printText("A", kStay); },
       "text under an empty pattern"},
      {5, [](ReportPrinter&) { ReportPrinter::repeatChar(-1, 42); }, "negative count"},
      {5, [](ReportPrinter&) { ReportPrinter::repeatChar(-32768, 0); }, "lowest count"},
      {6, [](ReportPrinter& r) { r.setNumberPattern("####"); r.printDouble(HUGE_VAL, kStay); }, "infinity"},
      {6, [](ReportPrinter& r) { r.setNumberPattern("####"); r.printDouble(std::nan(""), kStay); }, "NaN"},
      {6, [](ReportPrinter& r) { r.printDouble(-HUGE_VAL, kStay); }, "infinity with no pattern"},
  };
  for (const Row& row : rows) {
    StreamPrinter p;
    // Starts in the middle of a line with the capture cleared, so even a line end written before
    // the refusal would show up below.
    p.useColumns(70);
    SCOPED_TRACE(row.reason);
    expectFatal(row.number, [&] { row.step(p.printer); });
    EXPECT_EQ("", p.console.written) << row.reason;
  }
}

// The highest width allowed; 25 is refused in the table above.
TEST(Refusals, TwentyFourPositionsAreAllowed) {
  StreamPrinter p;
  p.printer.setNumberPattern(std::string(24, '#'));
  p.printer.printInteger(1, kStay);
  EXPECT_EQ(blanks(23) + "1", p.console.written);
}

// ---------------------------------------------------------------------------
// Over another one-character step: only writeChar, column and lineWidth count.

// A narrow output that holds its column at width + 1 until the next
// character, as a screen does.
class NarrowOutput : public services::CharacterOutput {
 public:
  std::string shown;
  void writeChar(unsigned char c) override {
    // The bar is written for a CR right away, wherever the column stands, and also releases a
    // column held past the width.
    if (c == 13) {
      shown += '|';
      column_ = 1;
      return;
    }
    // The wrap waits until another character arrives. Until then column() returns 21 on a width of
    // 20, which is how the printer can tell a full line from a fresh one.
    if (column_ > kWidth) {
      shown += '|';
      column_ = 1;
    }
    // A NUL takes a cell and moves the column here, while the stream form drops it.
    shown += static_cast<char>(c == 0 ? '_' : c);
    ++column_;
  }
  int column() const override { return column_; }
  int lineWidth() const override { return kWidth; }
  void flush() override {}

 private:
  static constexpr int kWidth = 20;
  int column_ = 1;
};

// The printer must take its width and position from the output instead of assuming 80 columns or
// counting bytes itself. tabTo(45) wraps to 5 on a width of 20 and writes four blanks. After "AB"
// and a NUL the column is 4, so tabTo(5) needs one blank.
TEST(OtherOutput, ColumnsFollowItsWidthAndCursor) {
  struct Row {
    // The rows that fill the line expect a single bar: the printer sends its line end while the
    // column is held, which puts the output back in column 1, so its own wrap doesn't follow with
    // a second one.
    std::function<void(ReportPrinter&)> steps;
    std::string shown;
    const char* reason;
  } rows[] = {
      {[](ReportPrinter& r) { r.printText(std::string("AB\0", 3), kStay); r.tabTo(5); r.printText("C", kStay); },
       "AB_ C", "a NUL takes a cell there"},
      {[](ReportPrinter& r) { r.tabTo(45); }, blanks(4), "45 wraps around a width of 20"},
      {[](ReportPrinter& r) { r.printText(std::string(20, 'a'), kStay); r.printText("b", kStay); },
       std::string(20, 'a') + "|b", "full line: the next text starts a new line"},
      {[](ReportPrinter& r) { r.printText(std::string(20, 'a'), kStay); r.printText("", kStay); },
       std::string(20, 'a'), "empty text at a full line"},
      {[](ReportPrinter& r) { r.printText(std::string(18, 'a'), kStay); r.printInteger(10, kStay); },
       std::string(18, 'a') + "| 10 ", "plain number does not fit"},
      {[](ReportPrinter& r) { r.printText(std::string(20, 'a'), kStay); r.tabTo(20); },
       std::string(20, 'a') + "|" + blanks(19), "tabTo behind the held column"},
  };
  for (const Row& row : rows) {
    // Declared before the printer, which keeps using it and so must not outlive it.
    NarrowOutput output;
    ReportPrinter printer(output);
    row.steps(printer);
    EXPECT_EQ(row.shown, output.shown) << row.reason;
  }
}

}  // namespace
