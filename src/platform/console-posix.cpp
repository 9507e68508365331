// console-posix.cpp: placeholder until the terminal console lands.
#include <unistd.h>

#include <string>

#include "platform/console.h"

namespace platform {
namespace {
class PosixConsole : public Console {
 public:
  bool isOutputTerminal() override { return false; }
  bool isInputTerminal() override { return isatty(0) != 0; }
  // Bytes only gather here; nothing reaches standard output until flush().
  void write(const char* bytes, std::size_t length) override { pending_.append(bytes, length); }
  void flush() override {
    std::size_t done = 0;
    while (done < pending_.size()) {
      // A write may take only part of the bytes, so each pass goes on from done.
      ssize_t n = ::write(1, pending_.data() + done, pending_.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // Whatever an error left unwritten is dropped too, so a later flush() does not send it again.
    pending_.clear();
  }
  TerminalSize size() override { return {}; }
  bool readCursorPosition(CursorPosition&) override { return false; }
  void waitForKey() override {}

 private:
  std::string pending_;
};
}  // namespace

std::unique_ptr<Console> createHostConsole() { return std::make_unique<PosixConsole>(); }
}  // namespace platform
