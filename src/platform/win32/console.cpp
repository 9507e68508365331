// console.cpp: standard output with a buffer held until flush, and the
// console's size and key wait through the console API.
//
// A handle is a console when GetConsoleMode succeeds on it (the null device
// and a file are none, whatever _isatty says). On a console the screen
// form's stream is UTF-8 with escape sequences: the output code page is set
// to UTF-8 and escape sequences are switched on while the program runs, and
// both are put back at the end and on Ctrl-C. Every write call holds what the
// program handed over in whole calls, so that no sequence and no character
// is split across two. Redirected, the bytes go out as they are.
#include <windows.h>

#include <string>

#include "platform/win32/console.h"
#include "platform/console.h"
#include "platform/wide_text.h"

namespace platform {
namespace {

// Output is sent on by itself once this many bytes are held: the block a
// redirected report is written in, and the bound on a run of text with no
// line end on a console.
constexpr std::size_t kMostHeldBytes = 64 * 1024;

// The settings found at start, put back at the end.
struct SavedSettings {
  bool changed = false;
  HANDLE output = nullptr;
  UINT outputCodePage = 0;
  DWORD outputMode = 0;
};
SavedSettings gSaved;

BOOL WINAPI restoreOnCtrlC(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) restoreConsoleSettings();
  // The next handler (the system's) ends the process as it would have.
  return FALSE;
}

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

bool isModifierKey(WORD key) {
  return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_LSHIFT || key == VK_RSHIFT ||
         key == VK_LCONTROL || key == VK_RCONTROL || key == VK_LMENU || key == VK_RMENU || key == VK_CAPITAL ||
         key == VK_NUMLOCK || key == VK_SCROLL || key == VK_LWIN || key == VK_RWIN;
}

// Set by the Ctrl-C handler while the key wait runs: Ctrl-C counts as the key.
HANDLE gKeyWaitInput = nullptr;
volatile LONG gCtrlCDuringWait = 0;

BOOL WINAPI ctrlCAsKey(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  InterlockedExchange(&gCtrlCDuringWait, 1);
  // Wakes the read: a key event of our own ends the wait.
  if (gKeyWaitInput != nullptr) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = TRUE;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = 'C';
    record.Event.KeyEvent.uChar.UnicodeChar = 3;
    DWORD written = 0;
    WriteConsoleInputW(gKeyWaitInput, &record, 1, &written);
  }
  return TRUE;
}

class WindowsConsole : public Console {
 public:
  WindowsConsole()
      : output_(GetStdHandle(STD_OUTPUT_HANDLE)),
        input_(GetStdHandle(STD_INPUT_HANDLE)),
        outputTerminal_(isConsole(output_)),
        inputTerminal_(isConsole(input_)) {
    pending_.reserve(kMostHeldBytes);
    if (outputTerminal_ && !gSaved.changed) {
      gSaved.output = output_;
      gSaved.outputCodePage = GetConsoleOutputCP();
      GetConsoleMode(output_, &gSaved.outputMode);
      gSaved.changed = true;
      SetConsoleCtrlHandler(restoreOnCtrlC, TRUE);
      SetConsoleOutputCP(CP_UTF8);
      // A console that takes no escape sequences (before Windows 10) would
      // show the screen form's as raw text: it gets the plain lines a file
      // gets, in its own code page.
      if (!SetConsoleMode(output_,
                          gSaved.outputMode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
        restoreConsoleSettings();
        SetConsoleCtrlHandler(restoreOnCtrlC, FALSE);
        outputTerminal_ = false;
      }
    }
  }

  ~WindowsConsole() override {
    flush();
    restoreConsoleSettings();
  }

  bool isOutputTerminal() override { return outputTerminal_; }
  bool isInputTerminal() override { return inputTerminal_; }

  // The diagnostic lines are UTF-8 (host paths); a console takes them as
  // UTF-16, a file or pipe as they are.
  void writeError(const char* bytes, std::size_t length) override {
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE || length == 0) return;
    if (isConsole(error)) {
      std::wstring wide = wideFromUtf8(std::string(bytes, length));
      std::size_t done = 0;
      while (done < wide.size()) {
        DWORD written = 0;
        DWORD asked = static_cast<DWORD>(wide.size() - done > 16384 ? 16384 : wide.size() - done);
        if (done + asked < wide.size() && IS_HIGH_SURROGATE(wide[done + asked - 1])) --asked;
        if (!WriteConsoleW(error, wide.data() + done, asked, &written, nullptr) || written == 0) break;
        done += written;
      }
      return;
    }
    std::size_t done = 0;
    while (done < length) {
      DWORD written = 0;
      DWORD asked = static_cast<DWORD>(length - done > 0x40000000 ? 0x40000000 : length - done);
      if (!WriteFile(error, bytes + done, asked, &written, nullptr) || written == 0) break;
      done += written;
    }
  }

  // A process has one console: standard error on a console is on the one
  // the screen form uses.
  bool errorIsOutputTerminal() override { return outputTerminal_ && isConsole(GetStdHandle(STD_ERROR_HANDLE)); }

  void write(const char* bytes, std::size_t length) override {
    if (length == 1) {
      pending_.push_back(*bytes);
    } else {
      pending_.append(bytes, length);
    }
    if (pending_.size() >= kMostHeldBytes) flush();
  }

  // A refused or short write is given up: the run goes on without it.
  void flush() override {
    if (pending_.empty()) return;
    if (outputTerminal_) {
      std::wstring wide = wideFromUtf8(pending_);
      std::size_t done = 0;
      while (done < wide.size()) {
        DWORD written = 0;
        DWORD asked = static_cast<DWORD>(wide.size() - done > 16384 ? 16384 : wide.size() - done);
        // Not inside a surrogate pair.
        if (done + asked < wide.size() && IS_HIGH_SURROGATE(wide[done + asked - 1])) --asked;
        if (!WriteConsoleW(output_, wide.data() + done, asked, &written, nullptr) || written == 0) break;
        done += written;
      }
    } else {
      std::size_t done = 0;
      while (done < pending_.size()) {
        DWORD written = 0;
        DWORD asked = static_cast<DWORD>(pending_.size() - done > 0x40000000 ? 0x40000000 : pending_.size() - done);
        if (!WriteFile(output_, pending_.data() + done, asked, &written, nullptr) || written == 0) break;
        done += written;
      }
    }
    pending_.clear();
  }

  TerminalSize size() override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (outputTerminal_ && GetConsoleScreenBufferInfo(output_, &info)) {
      int columns = info.srWindow.Right - info.srWindow.Left + 1;
      int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
      if (columns > 0 && rows > 0) return TerminalSize{columns, rows};
    }
    return TerminalSize{};
  }

  bool readCursorPosition(CursorPosition& position) override {
    flush();
    // Under Wine the console's cursor position is not the terminal's (it
    // reads (0,0) at start whatever the shell left): no position there.
    if (!outputTerminal_ || underWine()) return false;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(output_, &info)) return false;
    position.row = info.dwCursorPosition.Y - info.srWindow.Top + 1;
    position.column = info.dwCursorPosition.X - info.srWindow.Left + 1;
    return position.row >= 1 && position.column >= 1;
  }

  // The key read as Wine allows it: the console reads keys raw only while a
  // read is pending, so the typed-ahead keys are dropped after short pauses
  // that let them arrive first.
  void waitForKey() override {
    flush();
    if (!inputTerminal_) return;
    DWORD savedMode = 0;
    if (!GetConsoleMode(input_, &savedMode)) return;
    SetConsoleMode(input_, savedMode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                          ENABLE_PROCESSED_INPUT));
    gKeyWaitInput = input_;
    InterlockedExchange(&gCtrlCDuringWait, 0);
    SetConsoleCtrlHandler(ctrlCAsKey, TRUE);
    Sleep(100);
    INPUT_RECORD records[16];
    DWORD got = 0;
    PeekConsoleInputW(input_, records, 16, &got);
    Sleep(50);
    FlushConsoleInputBuffer(input_);
    while (InterlockedCompareExchange(&gCtrlCDuringWait, 0, 0) == 0) {
      INPUT_RECORD record;
      DWORD read = 0;
      if (!ReadConsoleInputW(input_, &record, 1, &read)) break;
      if (read == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
          !isModifierKey(record.Event.KeyEvent.wVirtualKeyCode)) {
        break;
      }
    }
    FlushConsoleInputBuffer(input_);
    SetConsoleCtrlHandler(ctrlCAsKey, FALSE);
    gKeyWaitInput = nullptr;
    SetConsoleMode(input_, savedMode);
  }

 private:
  HANDLE output_;
  HANDLE input_;
  bool outputTerminal_;
  bool inputTerminal_;
  std::string pending_;
};

}  // namespace

void restoreConsoleSettings() {
  if (!gSaved.changed) return;
  gSaved.changed = false;
  SetConsoleOutputCP(gSaved.outputCodePage);
  SetConsoleMode(gSaved.output, gSaved.outputMode);
}

std::unique_ptr<Console> createHostConsole() { return std::make_unique<WindowsConsole>(); }

}  // namespace platform
