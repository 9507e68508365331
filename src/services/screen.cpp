// screen.cpp: the screen form on an xterm-compatible terminal. The printer's
// cursor is kept here; every glyph goes to an explicit cell, the view (rows
// 1 to R-1) scrolls inside a scroll region set only for that one scroll, and
// after every character the terminal's cursor stands at the printer's.
#include "services/screen.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/console.h"
#include "services/code_page_437.h"

namespace services {
namespace {

constexpr int kBeep = 7;
constexpr int kTab = 9;
constexpr int kLineFeed = 10;
constexpr int kHome = 11;
constexpr int kClearView = 12;
constexpr int kCarriageReturn = 13;
constexpr int kCursorRight = 28;
constexpr int kCursorLeft = 29;
constexpr int kCursorUp = 30;
constexpr int kCursorDown = 31;

class ScreenOutput : public CharacterOutput {
 public:
  explicit ScreenOutput(platform::Console& console) : console_(console) {
    platform::TerminalSize size = console.size();
    width_ = std::max(size.columns, 1);
    // With fewer than two rows there is no view; one row of view is the least.
    rows_ = std::max(size.rows, 2);
    takeCursorFromConsole();
  }

  void writeChar(unsigned char c) override {
    switch (c) {
      case kBeep:
        send("\a");
        break;
      case kTab:
        do {
          showGlyph(' ');
          // A line narrower than 8 columns has no tab stop past column 1.
        } while ((column_ - 1) % 8 != 0 && !(width_ < 8 && column_ > width_));
        break;
      case kLineFeed:
      case kCarriageReturn:
        lineEnd();
        break;
      case kHome:
        moveTo(1, 1);
        break;
      case kClearView:
        clearView();
        break;
      case kCursorRight:
        if (column_ < width_) {
          moveTo(row_, column_ + 1);
        } else if (row_ < lastViewRow()) {
          moveTo(row_ + 1, 1);
        }
        break;
      case kCursorLeft:
        if (column_ > 1) {
          moveTo(row_, column_ - 1);
        } else if (row_ > 1) {
          moveTo(row_ - 1, width_);
        }
        break;
      case kCursorUp:
        if (row_ > 1) moveTo(row_ - 1, column_);
        break;
      case kCursorDown:
        if (row_ < lastViewRow()) moveTo(row_ + 1, column_);
        break;
      default:
        showGlyph(c);
        break;
    }
  }

  int column() const override { return column_; }
  int lineWidth() const override { return width_; }

  // Row R means: the view scrolls before the next glyph, which then goes on
  // row R-1. Until then the terminal's cursor stays on row R, where it was.
  void takeCursorFromConsole() override {
    platform::CursorPosition position;
    bool answered = console_.readCursorPosition(position);
    if (answered) {
      row_ = std::clamp(position.row, 1, rows_);
      column_ = std::clamp(position.column, 1, width_);
    } else {
      row_ = rows_;
      column_ = 1;
    }
    // Someone else has written to the terminal: its colours and the place
    // of its cursor are not ours to assume.
    attributeSet_ = false;
    terminalAtCursor_ = answered && row_ == position.row && column_ == position.column;
  }

  // The terminal's cursor is not moved here: every character already left it
  // at ours, and when ours is not known (no cursor report) it stays after
  // whatever was written last, the fatal report or a command's output.
  void flush() override { console_.flush(); }

 private:
  int lastViewRow() const { return rows_ - 1; }

  void send(const std::string& bytes) { console_.write(bytes.data(), bytes.size()); }

  void sendPosition(int row, int column) {
    char text[32];
    int length = std::snprintf(text, sizeof text, "\x1b[%d;%dH", row, column);
    console_.write(text, static_cast<std::size_t>(length));
  }

  // Attribute 7 is the terminal's own default colours; they are set before
  // anything is drawn or blanked.
  void useDefaultAttribute() {
    if (attributeSet_) return;
    send("\x1b[0m");
    attributeSet_ = true;
  }

  // The terminal's cursor goes where ours is; in the column past the last it
  // waits in the last column (without the terminal's own pending wrap).
  void syncTerminalCursor() {
    if (terminalAtCursor_) return;
    sendPosition(row_, std::min(column_, width_));
    terminalAtCursor_ = true;
  }

  void moveTo(int row, int column) {
    if (row != row_ || column != column_) terminalAtCursor_ = false;
    row_ = row;
    column_ = column;
    syncTerminalCursor();
  }

  void showGlyph(unsigned char c) {
    if (column_ > width_) lineEnd();
    if (row_ > lastViewRow()) {
      scrollView();
      row_ = lastViewRow();
    }
    useDefaultAttribute();
    syncTerminalCursor();
    send(codePage437Utf8(c));
    ++column_;
    // Past the last column the terminal would wrap on its own at the next
    // byte, and a glyph outside ASCII may be drawn wider than one cell by
    // some terminals: either way the cursor is put back where ours is.
    bool ascii = codePage437Character(c) < 0x7F;
    if (column_ > width_ || !ascii) {
      terminalAtCursor_ = false;
      syncTerminalCursor();
    }
  }

  void lineEnd() {
    column_ = 1;
    if (row_ >= lastViewRow()) {
      scrollView();
      row_ = lastViewRow();
    } else {
      ++row_;
    }
    terminalAtCursor_ = false;
    syncTerminalCursor();
    console_.flush();
  }

  // The view's top row is lost and its new bottom row is blank; row R does
  // not move. The scroll region lives only for this one scroll.
  void scrollView() {
    useDefaultAttribute();
    int last = lastViewRow();
    if (last >= 2) {
      std::string bytes = "\x1b[1;" + std::to_string(last) + "r";
      bytes += "\x1b[" + std::to_string(last) + ";1H\n";
      bytes += "\x1b[r";
      send(bytes);
    } else {
      send("\x1b[1;1H\x1b[2K");
    }
    terminalAtCursor_ = false;
  }

  void clearView() {
    useDefaultAttribute();
    // Everything from the top left to the view's last cell, inclusive.
    sendPosition(lastViewRow(), width_);
    send("\x1b[1J");
    terminalAtCursor_ = false;
    row_ = 1;
    column_ = 1;
    syncTerminalCursor();
  }

  platform::Console& console_;
  int width_ = 80;
  int rows_ = 25;
  int row_ = 1;
  int column_ = 1;
  bool attributeSet_ = false;
  bool terminalAtCursor_ = false;
};

}  // namespace

std::unique_ptr<CharacterOutput> createScreenOutput(platform::Console& console) {
  return std::make_unique<ScreenOutput>(console);
}

}  // namespace services
