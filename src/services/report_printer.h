// report_printer.h: the console report: print items, columns, the number
// pattern and the fit rule, over one step that writes a character (the stream
// form here, the screen form in screen.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {
struct Console;
}

namespace services {

enum class ItemEnd { stayOnLine, endLine };

// The single step under every item: write one character and keep the column.
// The stream form writes bytes to standard output; the screen form shows the
// character in a cell of the terminal.
class CharacterOutput {
 public:
  virtual ~CharacterOutput() = default;

  // Writes or acts on character code c (0-255).
  virtual void writeChar(unsigned char c) = 0;

  // Every character of `text` in turn, as writeChar would; a form may hand
  // a run of plain characters on at once.
  virtual void writeText(std::string_view text) {
    for (char c : text) writeChar(static_cast<unsigned char>(c));
  }

  // The 1-based column where the next character goes. The stream form can
  // run past lineWidth(); the screen form reaches at most lineWidth() + 1.
  virtual int column() const = 0;

  // Columns on a line: the terminal's width on the screen, 80 in a stream.
  virtual int lineWidth() const = 0;

  // After a shell command has written to the console: the screen form takes
  // its cursor afresh from the terminal. The stream form does nothing.
  virtual void takeCursorFromConsole() {}

  // Everything written so far goes out to standard output.
  virtual void flush() = 0;
};

// The stream form over standard output: CR LF line ends, nothing for a NUL,
// tab stops every 8 columns, column counted from the bytes written. On a
// terminal output is held at most until the line end; redirected, it stays
// in the console's block until that is full or flushed (before a shell
// command, before a fatal report and at the end).
std::unique_ptr<CharacterOutput> createStreamOutput(platform::Console& console);

class ReportPrinter {
 public:
  explicit ReportPrinter(CharacterOutput& output);

  // Applies the fit rule, then writes the text's bytes. "Type mismatch" while
  // a number pattern is in force.
  void printText(std::string_view text, ItemEnd end);

  // With no pattern in force: the fit rule, then the plain form (sign or
  // blank, digits, blank). Under a pattern: the number field, no fit rule.
  // "Illegal function call" for a pattern with no "#" or more than 24.
  //
  // The number field of n positions holds the value rounded to a whole
  // number, halves away from zero, right-aligned; a negative value that
  // rounds to zero keeps its "-". One to four characters too wide: "%" and
  // the number. Wider still: "%", sign or blank, the first n-1 significant
  // digits (one digit for n = 1), "D+" and a two-digit exponent ("%" and its
  // last digit from 100 on).
  void printInteger(std::int32_t value, ItemEnd end);

  // Under a pattern: the number field, after rounding the value half up to
  // 16 significant digits. With no pattern: the fit rule, then sign or blank,
  // those digits (positional from 1e-7 to below 1e16, otherwise with a "D"
  // exponent) and a blank. "Illegal function call" as above; "Overflow" for
  // an infinity or a NaN. The program prints doubles only under a pattern.
  void printDouble(double value, ItemEnd end);

  // Puts a pattern in force until the statement ends. Writes nothing. Its
  // "#" characters are the field's positions; nothing else in it is printed.
  void setNumberPattern(std::string_view pattern);

  // Moves to 1-based column n (wrapping around the line width), with a line
  // end first when the line is already past it.
  void tabTo(std::int16_t n);

  // Ends a statement whose last item stayed on the line.
  void endStatement();

  // count copies of code; "Illegal function call" for a negative count.
  static std::string repeatChar(std::int16_t count, unsigned char code);

  // After a shell command (see CharacterOutput::takeCursorFromConsole).
  void afterShellCommand();

  CharacterOutput& output() { return output_; }

 private:
  int lineWidth() const;
  void applyFitRule(std::size_t length);
  void writeBytes(std::string_view bytes);
  void finishItem(ItemEnd end);
  int patternPositions() const;

  CharacterOutput& output_;
  // The positions ("#" characters) of the pattern in force.
  std::ptrdiff_t patternPositions_ = 0;
  bool patternInForce_ = false;
};

}  // namespace services
