// fatal.h: the stop, the one way a failure ends the run.
//
// No service returns an error: each calls raiseFatal, which throws FatalStop.
// The program has the one catch (program::runProgram), which takes the stop
// through its steps in their order (fatal_handler.h).
#pragma once

#include <cstdint>
#include <string>

#include "services/error_number.h"
#include "services/stop_places.h"

namespace services {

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
//   File not found in module GONDAMIR at address DF3A:00E0
std::string reportLine(const FatalStop& stop);

// Ends the run with error n at a place of the table (stop_places.h), with
// what the raiser knows of what was being done. Does not return.
[[noreturn]] void raiseFatal(ErrorNumber n, StopPlace place, const StopContext& context = {});

// Gives the stop the parts of `context` its own context lacks.
void addStopContext(FatalStop& stop, const StopContext& context);

// Runs `body` and returns what it returns. A stop that a lower layer raises
// in it, which cannot know what its caller was doing, gets the parts of its
// context it lacks from `context()` (asked only then) and goes on: the one
// way a layer adds to a stop that passes through it.
template <class Context, class Body>
decltype(auto) withStopContext(Context&& context, Body&& body) {
  try {
    return body();
  } catch (FatalStop& stop) {
    addStopContext(stop, context());
    throw;
  }
}

// Ends the run with error n at a place that has no row in the table: its
// address is its source file and line, which moves with every edit above it.
// The program's own places all have their rows.
[[noreturn]] void raiseFatal(ErrorNumber n, const char* file = __builtin_FILE(), int line = __builtin_LINE());

// The module name in every fatal report.
inline constexpr const char* kModuleName = "GONDAMIR";

// The exit status of a stop: the error's number.
int exitStatusOf(const FatalStop& stop);

}  // namespace services
