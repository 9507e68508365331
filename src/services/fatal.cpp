// fatal.cpp: the error table, the fatal report and the stop's steps.
#include "services/fatal.h"

#include <cstdio>
#include <string_view>

#include "platform/console.h"

namespace services {
namespace {

struct ErrorRow {
  unsigned number;
  const char* text;
};

constexpr ErrorRow kErrorTable[] = {
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {11, "Division by zero"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {57, "Device I/O error"},
    {59, "Bad record length"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {75, "Path/File access error"},
    {76, "Path not found"},
    {255, "Unprintable error"},
};

void writeText(platform::Console& console, std::string_view text) {
  console.write(text.data(), text.size());
}

}  // namespace

const char* errorText(unsigned n) {
  for (const ErrorRow& row : kErrorTable) {
    if (row.number == n) return row.text;
  }
  return "Unprintable error";
}

namespace {

StopContext gGivenContext;
bool gContextGiven = false;

void fillMissing(StopContext& context, const StopContext& given) {
  if (context.doing.empty()) context.doing = given.doing;
  if (context.dosName.empty()) context.dosName = given.dosName;
  if (context.hostPath.empty()) context.hostPath = given.hostPath;
  if (context.line == 0) context.line = given.line;
  if (context.item == 0) context.item = given.item;
  if (context.reason.empty()) context.reason = given.reason;
}

}  // namespace

void giveStopContext(const StopContext& context) noexcept {
  if (gContextGiven) return;
  try {
    gGivenContext = context;
    gContextGiven = true;
  } catch (...) {
    // Without memory the line simply says less.
  }
}

void completeStopContext(FatalStop& stop) {
  if (!gContextGiven) return;
  fillMissing(stop.context, gGivenContext);
  gContextGiven = false;
  gGivenContext = StopContext{};
}

void raiseFatal(ErrorNumber n, StopPlace place) {
  gContextGiven = false;
  throw FatalStop{n, addressOf(place), {}};
}

void raiseFatal(ErrorNumber n, const char* file, int line) {
  gContextGiven = false;
  throw FatalStop{n, CodeLocation::of(file, line), {}};
}

int exitStatusOf(const FatalStop& stop) { return static_cast<int>(stop.number); }

// The error's own text in lower case, as the reason of a stop that has no
// word from the host ("input past end of file").
std::string lowerText(const char* text) {
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string diagnosticLine(const FatalStop& stop) {
  const StopContext& context = stop.context;
  std::string line = std::string(kProgramName) + ": ";
  std::string where = context.doing;
  if (!context.dosName.empty()) where += (where.empty() ? "" : " ") + context.dosName;
  if (!context.hostPath.empty()) where += " (" + context.hostPath + ")";
  if (context.line > 0) where += ", line " + std::to_string(context.line);
  if (context.item > 0) where += ", item " + std::to_string(context.item);
  if (!where.empty()) line += where + ": ";
  line += context.reason.empty() ? lowerText(errorText(static_cast<unsigned>(stop.number))) : context.reason;
  return line;
}

std::string reportLine(const FatalStop& stop) {
  return std::string(errorText(static_cast<unsigned>(stop.number))) + " in module " + kModuleName + " at address " +
         stop.location.text();
}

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

void FatalHandler::registerClosing(std::function<void()> step) { closings_.push_back(std::move(step)); }

int FatalHandler::stop(const FatalStop& stop) {
  FatalStop described = stop;
  completeStopContext(described);
  // Whatever the printer had begun is out before the report.
  console_.flush();
  writeText(console_, "\r\n");
  writeText(console_, reportLine(stop) + "\r\n");
  console_.flush();
  for (auto& step : closings_) step();
  if (bothConsole_) {
    writeText(console_, "\r\nHit any key to return to system");
    console_.flush();
    console_.waitForKey();
    writeText(console_, "\r\n");
    console_.flush();
  }
  // Standard error's line comes after the screen is done with.
  writeHeldNotes();
  writeError(diagnosticLine(described));
  return exitStatusOf(stop);
}

}  // namespace services
