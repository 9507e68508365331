// scripted_console.h: a console for tests: a terminal or not, with a size, a
// cursor report it answers or not, and every byte kept.
#pragma once

#include <string>
#include <vector>

#include "platform/console.h"

namespace testing_support {

class ScriptedConsole : public platform::Console {
 public:
  bool outputTerminal = false;
  bool inputTerminal = false;
  platform::TerminalSize terminalSize{80, 25};
  bool answersCursorReport = true;
  platform::CursorPosition cursor{1, 1};

  bool errorTerminal = false;  // standard error on the terminal of standard output
  std::string errors;    // every byte written to standard error
  // What `written` held when each standard error write came (to tell the order).
  std::vector<std::string> writtenAtError;

  std::string written;   // every byte written, flushed or not
  std::string flushed;   // the bytes that were out at the last flush
  int flushes = 0;
  int keyWaits = 0;

  bool isOutputTerminal() override { return outputTerminal; }
  bool isInputTerminal() override { return inputTerminal; }
  void write(const char* bytes, std::size_t length) override { written.append(bytes, length); }
  void flush() override {
    flushed = written;
    ++flushes;
  }
  void writeError(const char* bytes, std::size_t length) override {
    errors.append(bytes, length);
    writtenAtError.push_back(written);
  }
  bool errorIsOutputTerminal() override { return errorTerminal; }
  platform::TerminalSize size() override { return terminalSize; }
  bool readCursorPosition(platform::CursorPosition& position) override {
    if (!answersCursorReport) return false;
    position = cursor;
    return true;
  }
  void waitForKey() override { ++keyWaits; }
};

}  // namespace testing_support
