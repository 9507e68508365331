// fatal_handler.h: the one handler of a stop, and the notes of a run that
// goes on.
//
// The program's one catch hands the stop to FatalHandler::stop, which writes
// the report, runs the registered closing steps, shows the key prompt when
// both standard handles are the console, and gives the exit status.
#pragma once

#include <functional>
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
