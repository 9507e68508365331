// fatal.h: error numbers, their texts, and the one way a failure ends the run.
//
// No service returns an error: each calls raiseFatal, which throws FatalStop.
// main has the one catch and hands the stop to FatalHandler::stop, which
// writes the report, runs the registered closing steps, shows the key prompt
// when both standard handles are the console, and gives the exit status.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {
struct Console;
}

namespace services {

enum class ErrorNumber : std::uint8_t {
  illegalFunctionCall = 5,
  overflow = 6,
  outOfMemory = 7,
  divisionByZero = 11,
  typeMismatch = 13,
  outOfStringSpace = 14,
  deviceTimeout = 24,
  deviceFault = 25,
  outOfPaper = 27,
  badFileNameOrNumber = 52,
  fileNotFound = 53,
  badFileMode = 54,
  fileAlreadyOpen = 55,
  deviceIoError = 57,
  badRecordLength = 59,
  diskFull = 61,
  inputPastEndOfFile = 62,
  badRecordNumber = 63,
  badFileName = 64,
  tooManyFiles = 67,
  deviceUnavailable = 68,
  permissionDenied = 70,
  diskNotReady = 71,
  diskMediaError = 72,
  pathFileAccessError = 75,
  pathNotFound = 76,
  unprintableError = 255,
};

// The message text of error number n; a number without a row of its own
// gives "Unprintable error".
const char* errorText(unsigned n);

// Where the failing call stands in the program: four hex digits, a colon,
// four hex digits (0E2B:01A7). Fixed per call site of raiseFatal.
struct CodeLocation {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  std::string text() const;
  static CodeLocation of(const char* file, int line);
};

// What travels from raiseFatal to main's one catch.
struct FatalStop {
  ErrorNumber number = ErrorNumber::unprintableError;
  CodeLocation location;
};

// Ends the run with error n. Does not return.
// The call site's file and line are taken where raiseFatal is called.
[[noreturn]] void raiseFatal(ErrorNumber n, const char* file = __builtin_FILE(), int line = __builtin_LINE());

// The module name in every fatal report.
inline constexpr const char* kModuleName = "GONDAMIR";

// The exit status of a stop: the error's number.
int exitStatusOf(const FatalStop& stop);

class FatalHandler {
 public:
  explicit FatalHandler(platform::Console& console);

  // Notes whether standard input and output are both the console; called
  // once at start (the constructor does it).
  bool promptsForKey() const { return bothConsole_; }

  // Adds a step run after the report, in the order of registration.
  void registerClosing(std::function<void()> step);

  // Carries out the stop: everything printed before is flushed, the report
  // is written, the closing steps run, the key prompt follows when both
  // standard handles are the console. Returns the exit status.
  int stop(const FatalStop& stop);

 private:
  platform::Console& console_;
  bool bothConsole_;
  std::vector<std::function<void()>> closings_;
};

}  // namespace services
