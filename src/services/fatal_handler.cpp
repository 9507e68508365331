// fatal_handler.cpp: the stop's console steps, and the held notes.
#include "services/fatal_handler.h"

#include <string_view>

#include "platform/console.h"

namespace services {
namespace {

void writeText(platform::Console& console, std::string_view text) {
  console.write(text.data(), text.size());
}

}  // namespace

FatalHandler::FatalHandler(platform::Console& console)
    : console_(console),
      bothConsole_(console.isInputTerminal() && console.isOutputTerminal()),
      holdNotes_(console.isOutputTerminal() && console.errorIsOutputTerminal()) {}

void FatalHandler::writeError(const std::string& line) {
  // Standard output may be held in a block: it goes first, so that a log
  // that takes both keeps their order.
  console_.flush();
  std::string text = line + "\n";
  console_.writeError(text.data(), text.size());
}

void FatalHandler::note(const std::string& text) {
  std::string line = std::string(kProgramName) + ": " + text;
  if (holdNotes_) {
    heldNotes_.push_back(line);
  } else {
    writeError(line);
  }
}

void FatalHandler::writeHeldNotes() {
  for (const std::string& line : heldNotes_) writeError(line);
  heldNotes_.clear();
}

void FatalHandler::writeReport(const FatalStop& stop) {
  // Whatever the printer had begun is out before the report.
  console_.flush();
  writeText(console_, "\r\n");
  writeText(console_, reportLine(stop) + "\r\n");
  console_.flush();
}

void FatalHandler::promptForKey() {
  if (!bothConsole_) return;
  writeText(console_, "\r\nHit any key to return to system");
  console_.flush();
  console_.waitForKey();
  writeText(console_, "\r\n");
  console_.flush();
}

void FatalHandler::writeDiagnostic(const FatalStop& stop) { writeError(diagnosticLine(stop)); }

}  // namespace services
