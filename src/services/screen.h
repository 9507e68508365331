// screen.h: the screen form of the report: characters shown in the cells of
// a terminal's text screen, with the printer's own cursor, the code page 437
// glyphs, the control codes and a view of rows 1 to R-1 that scrolls.
#pragma once

#include <memory>

#include "services/report_printer.h"

namespace platform {
struct Console;
}

namespace services {

// The screen form on the console's terminal: its size and cursor are read at
// start (setCursorFromConsole).
std::unique_ptr<CharacterOutput> createScreenOutput(platform::Console& console);

}  // namespace services
