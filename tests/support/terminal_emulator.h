// terminal_emulator.h: a terminal for tests: the bytes a program wrote are
// fed into a real terminal emulator (libvterm), whose screen is then read
// cell by cell. It answers the cursor-position request as a terminal does.
#pragma once

#ifdef GONDAMIR_HAVE_VTERM

#include <string>

#include "platform/console.h"

struct VTerm;
struct VTermScreen;

namespace testing_support {

class TerminalEmulator {
 public:
  TerminalEmulator(int rows, int columns);
  ~TerminalEmulator();
  TerminalEmulator(const TerminalEmulator&) = delete;
  TerminalEmulator& operator=(const TerminalEmulator&) = delete;

  // Bytes the terminal receives, as from a program's standard output.
  void feed(const std::string& bytes);

  // The character in the 1-based cell (row, column); 0 for a cell that holds
  // nothing (never written or erased).
  char32_t cell(int row, int column) const;
  // True when the cell shows nothing: empty or a blank.
  bool isBlank(int row, int column) const;
  // True when the cell has the terminal's default colours and no bold,
  // underline or reverse.
  bool hasDefaultAttributes(int row, int column) const;
  // The row as UTF-8, an empty cell read as a blank, trailing blanks dropped.
  std::string rowText(int row) const;

  // 1-based.
  platform::CursorPosition cursor() const;

  // Everything the terminal sent back (cursor reports), taken once.
  std::string takeReplies();

  int bells() const { return bells_; }
  int rows() const { return rows_; }
  int columns() const { return columns_; }

 private:
  static void onOutput(const char* bytes, std::size_t length, void* user);
  static int onBell(void* user);

  int rows_;
  int columns_;
  VTerm* vterm_;
  VTermScreen* screen_;
  std::string replies_;
  int bells_ = 0;
};

// UTF-8 bytes of one character, for comparing rows.
std::string utf8(char32_t c);

}  // namespace testing_support

#endif
