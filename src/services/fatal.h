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
// standard error. The raiser gives what it knows when it raises: the file
// service the operation, the DOS name, the host path and the host's reason;
// the item reader also the line and item of a configuration file, which it
// hands down to the read it asks of the file service. A layer that calls a
// lower one which cannot know what it was doing adds the rest with
// withStopContext, and leaves what is already there.
struct StopContext {
  std::string doing;        // "opening", "reading", ...; "" when nothing is known
  std::string dosName;      // the name as DOS sees it (full when it could be resolved)
  std::string hostPath;     // "" when the name reached no one host path
  std::int64_t line = 0;    // of a configuration file, from 1; 0 for none
  std::int64_t item = 0;    // within that line, from 1; 0 for none
  std::string reason;       // the host's own words; "" gives the error's text
};

// What travels from raiseFatal to the program's one catch.
struct FatalStop {
  ErrorNumber number = ErrorNumber::unprintableError;
  CodeLocation location;
  StopContext context;
};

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

// Gives a stop that does not say what was being done the parts of `context`
// it lacks. A stop that says it keeps its context: it comes from the layer
// that knew best.
void addStopContext(FatalStop& stop, const StopContext& context);

// Runs `body` and returns what it returns. A stop that a lower layer raises
// in it, which cannot know what its caller was doing, takes its context from
// `context()` (asked only then, as addStopContext gives it) and goes on: the
// one way a layer adds to a stop that passes through it.
template <class Context, class Body>
decltype(auto) withStopContext(Context&& context, Body&& body) {
  try {
    return body();
  } catch (FatalStop& stop) {
    addStopContext(stop, context());
    throw;
  }
}

// The module name in every fatal report.
inline constexpr const char* kModuleName = "GONDAMIR";

// The exit status of a stop: the error's number.
int exitStatusOf(const FatalStop& stop);

}  // namespace services
