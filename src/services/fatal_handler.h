// fatal_handler.h: what a stop shows on the console, step by step, and the
// notes of a run that goes on.
//
// The program's one catch (program::runProgram) takes a stop through these
// steps in its own order: the report, the key prompt, the held notes and
// the diagnostic line, with the program's own steps (the log, the closing
// of every channel) between them.
#pragma once

#include <string>
#include <vector>

#include "services/fatal.h"

namespace platform {
struct Console;
}

namespace services {

class FatalHandler {
 public:
  explicit FatalHandler(platform::Console& console);

  // The stop's report on standard output: whatever was printed before is
  // flushed, then comes an empty line (CR LF) and the report line
  // (reportLine), flushed too.
  void writeReport(const FatalStop& stop);

  // The key prompt of a stop, only when both standard input and standard
  // output are the console: "Hit any key to return to system" after an
  // empty line, shown before the key wait, and its line ended after the key.
  void promptForKey();

  // The stop's diagnostic line (diagnosticLine) on standard error, after
  // whatever standard output holds.
  void writeDiagnostic(const FatalStop& stop);

  // A line for standard error ("gondamir: " is put before it) about
  // something the run did and goes on after. When standard error is the
  // terminal that shows the report, it is held until the report is done
  // (writeHeldNotes), so that the screen stays as it is.
  void note(const std::string& text);

  // Writes the notes held back so far; called once the report is done (and
  // the key prompt, after a stop).
  void writeHeldNotes();

 private:
  void writeError(const std::string& line);

  platform::Console& console_;
  bool bothConsole_;
  bool holdNotes_;
  std::vector<std::string> heldNotes_;
};

}  // namespace services
