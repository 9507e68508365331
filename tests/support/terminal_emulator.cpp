// terminal_emulator.cpp: libvterm behind the test terminal.
#include "support/terminal_emulator.h"

#ifdef GONDAMIR_HAVE_VTERM

#include <vterm.h>

namespace testing_support {

// Runs bytes through a libvterm terminal and reads back what its screen then shows. feed drives
// the parser, and what the terminal answers or rings arrives through static callbacks that add to
// replies_ and bells_. Callers use 1-based positions, which are shifted to and from libvterm's
// 0-based ones, and rowText builds a line by passing each cell of the row through utf8.
std::string utf8(char32_t u) {
  std::string bytes;
  if (u < 0x80) {
    bytes.push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    bytes.push_back(static_cast<char>(0xC0 | (u >> 6)));
    bytes.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else if (u < 0x10000) {
    // U+2500 takes this branch and gives the bytes E2 94 80.
    bytes.push_back(static_cast<char>(0xE0 | (u >> 12)));
    bytes.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    bytes.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    bytes.push_back(static_cast<char>(0xF0 | (u >> 18)));
    bytes.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
    bytes.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    bytes.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
  return bytes;
}

TerminalEmulator::TerminalEmulator(int rows, int columns)
    : rows_(rows), columns_(columns), vterm_(vterm_new(rows, columns)) {
  vterm_set_utf8(vterm_, 1);
  vterm_output_set_callback(vterm_, &TerminalEmulator::onOutput, this);
  screen_ = vterm_obtain_screen(vterm_);
  // Static because libvterm keeps the pointer rather than a copy, so the table must outlive the
  // constructor. All emulators can share it, as the object itself travels in the user pointer.
  static VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.bell = &TerminalEmulator::onBell;
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_reset(screen_, 1);
}

TerminalEmulator::~TerminalEmulator() { vterm_free(vterm_); }

void TerminalEmulator::feed(const std::string& bytes) {
  if (!bytes.empty()) vterm_input_write(vterm_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

char32_t TerminalEmulator::cell(int row, int column) const {
  VTermScreenCell cell{};
  VTermPos pos{row - 1, column - 1};
  // A position outside the screen reads as 0, just like an empty cell.
  if (!vterm_screen_get_cell(screen_, pos, &cell)) return 0;
  // Only the base character is returned; combining marks stored with it are left out.
  return cell.chars[0];
}

bool TerminalEmulator::isBlank(int row, int column) const {
  char32_t c = cell(row, column);
  return c == 0 || c == U' ';
}

bool TerminalEmulator::hasDefaultAttributes(int row, int column) const {
  VTermScreenCell cell{};
  VTermPos pos{row - 1, column - 1};
  if (!vterm_screen_get_cell(screen_, pos, &cell)) return false;
  return VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) && !cell.attrs.bold &&
         !cell.attrs.underline && !cell.attrs.reverse;
}

std::string TerminalEmulator::rowText(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) {
    char32_t c = cell(row, column);
    text += utf8(c == 0 ? U' ' : c);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

platform::CursorPosition TerminalEmulator::cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return platform::CursorPosition{pos.row + 1, pos.col + 1};
}

std::string TerminalEmulator::takeReplies() {
  std::string replies;
  // The swap empties the store, so a second call without new input returns nothing.
  replies.swap(replies_);
  return replies;
}

void TerminalEmulator::onOutput(const char* bytes, std::size_t length, void* user) {
  static_cast<TerminalEmulator*>(user)->replies_.append(bytes, length);
}

int TerminalEmulator::onBell(void* user) {
  ++static_cast<TerminalEmulator*>(user)->bells_;
  return 1;
}

}  // namespace testing_support

#endif
