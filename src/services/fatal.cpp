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

// A fixed 16-bit number for a source file: its base name hashed (FNV-1a
// folded to 16 bits), so the location does not depend on the build folder.
std::uint16_t fileNumber(std::string_view path) {
  auto slash = path.find_last_of("/\\");
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : path) {
    hash ^= c;
    hash *= 16777619u;
  }
  return static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFFu));
}

}  // namespace

const char* errorText(unsigned n) {
  for (const ErrorRow& row : kErrorTable) {
    if (row.number == n) return row.text;
  }
  return "Unprintable error";
}

std::string CodeLocation::text() const {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04X:%04X", unsigned{segment}, unsigned{offset});
  return buffer;
}

CodeLocation CodeLocation::of(const char* file, int line) {
  return CodeLocation{fileNumber(file), static_cast<std::uint16_t>(line)};
}

void raiseFatal(ErrorNumber n, const char* file, int line) { throw FatalStop{n, CodeLocation::of(file, line)}; }

int exitStatusOf(const FatalStop& stop) { return static_cast<int>(stop.number); }

FatalHandler::FatalHandler(platform::Console& console)
    : console_(console), bothConsole_(console.isInputTerminal() && console.isOutputTerminal()) {}

void FatalHandler::registerClosing(std::function<void()> step) { closings_.push_back(std::move(step)); }

int FatalHandler::stop(const FatalStop& stop) {
  // Whatever the printer had begun is out before the report.
  console_.flush();
  writeText(console_, "\r\n");
  writeText(console_, errorText(static_cast<unsigned>(stop.number)));
  writeText(console_, " in module ");
  writeText(console_, kModuleName);
  writeText(console_, " at address ");
  writeText(console_, stop.location.text());
  writeText(console_, "\r\n");
  console_.flush();
  for (auto& step : closings_) step();
  if (bothConsole_) {
    writeText(console_, "\r\nHit any key to return to system");
    console_.flush();
    console_.waitForKey();
    writeText(console_, "\r\n");
    console_.flush();
  }
  return exitStatusOf(stop);
}

}  // namespace services
