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

#include "services/stop_places.h"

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

// What the run was doing when it stopped, for the diagnostic line on
// standard error. Each layer the stop passes through fills in what it knows
// and leaves what is already there: the file service the operation, the DOS
// name, the host path and the host's reason; the item reader the line and
// item of a configuration file.
struct StopContext {
  std::string doing;        // "opening", "reading", ...; "" when nothing is known
  std::string dosName;      // the name as DOS sees it (full when it could be resolved)
  std::string hostPath;     // "" when the name reached no one host path
  std::int64_t line = 0;    // of a configuration file, from 1; 0 for none
  std::int64_t item = 0;    // within that line, from 1; 0 for none
  std::string reason;       // the host's own words; "" gives the error's text
};

// What travels from raiseFatal to main's one catch.
struct FatalStop {
  ErrorNumber number = ErrorNumber::unprintableError;
  CodeLocation location;
  StopContext context;
};

// The context a layer gives a stop while the stop unwinds through it (from
// a destructor, where the stop itself cannot be reached); the first given
// counts. raiseFatal forgets whatever an earlier stop left.
void giveStopContext(const StopContext& context) noexcept;

// Adds to the stop's context the parts it lacks from what the layers gave;
// every catch that adds context of its own calls it first.
void completeStopContext(FatalStop& stop);

// The name the diagnostic lines begin with.
inline constexpr const char* kProgramName = "gondamir";

// The stop's line for standard error, without its line end:
//   gondamir: reading C:\BBS\MAINT\LEVELS.CFG (/srv/dos/bbs/maint/levels.cfg), line 3, item 2: input past end of file
// Parts that are not known are left out; without any context it is
// "gondamir: " and the reason.
std::string diagnosticLine(const FatalStop& stop);

// The stop's report line, without its line ends:
//   File not found in module GONDAMIR at address 3A5F:0042
std::string reportLine(const FatalStop& stop);

// Ends the run with error n at a place of the table (stop_places.h). Does not
// return.
[[noreturn]] void raiseFatal(ErrorNumber n, StopPlace place);

// Ends the run with error n at a place that has no row in the table: its
// address is its source file and line, which moves with every edit above it.
// The program's own places all have their rows.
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
  // standard handles are the console, and last the stop's diagnostic line
  // goes to standard error (after any held notes). Returns the exit status.
  int stop(const FatalStop& stop);

  // A line for standard error ("gondamir: " is put before it) about
  // something the run did and goes on after. When standard error is the
  // terminal that shows the report, it is held until the report is done
  // (writeHeldNotes, or the stop), so that the screen stays as it is.
  void note(const std::string& text);

  // Writes the notes held back so far; called once the report is done.
  void writeHeldNotes();

 private:
  void writeError(const std::string& line);

  platform::Console& console_;
  bool bothConsole_;
  bool holdNotes_;
  std::vector<std::function<void()>> closings_;
  std::vector<std::string> heldNotes_;
};

}  // namespace services
