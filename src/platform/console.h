// console.h: standard output and, when they are terminals, the screen and the
// keyboard.
#pragma once

#include <cstddef>
#include <memory>

namespace platform {

struct TerminalSize {
  int columns = 80;
  int rows = 25;
};

// 1-based, as the screen form counts.
struct CursorPosition {
  int row = 1;
  int column = 1;
};

struct Console {
  virtual ~Console() = default;

  // Noted once at start: is standard output / standard input a terminal?
  virtual bool isOutputTerminal() = 0;
  virtual bool isInputTerminal() = 0;

  // Bytes for standard output. They may be held until flush(); a failed or
  // short write is ignored and the run goes on.
  virtual void write(const char* bytes, std::size_t length) = 0;
  virtual void flush() = 0;

  // Bytes for standard error, written at once (nothing held); a failed or
  // short write is ignored.
  virtual void writeError(const char* bytes, std::size_t length) = 0;

  // Noted once at start: is standard error the very terminal that standard
  // output is on (so that its lines would land in the screen form)?
  virtual bool errorIsOutputTerminal() = 0;

  // The terminal's columns and rows; meaningful only when standard output is
  // a terminal.
  virtual TerminalSize size() = 0;

  // Asks the terminal where its cursor is (a cursor-position report). False
  // when no answer comes within a short time.
  virtual bool readCursorPosition(CursorPosition& position) = 0;

  // The key wait of a fatal stop: a short fixed pause, every key already
  // typed discarded, then one key read without echo; the terminal's settings
  // are restored afterwards.
  virtual void waitForKey() = 0;
};

// The process's own standard handles. Defined per platform.
std::unique_ptr<Console> createHostConsole();

}  // namespace platform
