// command_line_fuzz.cpp: any line of gondamir-command is taken apart without
// a crash, and what comes out holds together: a redirection always has a
// target without blanks, and the pieces come from the line itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  tools::CommandLine line = tools::parseCommandLine(text);
  if (line.error != tools::LineError::none) return 0;
  if (text.size() > tools::kShellLineMaxLength) __builtin_trap();
  if (line.redirection != tools::RedirectionMode::none) {
    if (line.target.empty()) __builtin_trap();
    if (line.target.find_first_of(" \t><|") != std::string::npos) __builtin_trap();
  }
  if (line.word.size() > text.size() || line.arguments.size() > text.size()) __builtin_trap();
  if (!line.echoText.empty() && (line.echoText.back() == ' ' || line.echoText.back() == '\t')) __builtin_trap();
  for (const std::string& name : tools::splitArguments(line.arguments)) {
    if (name.empty() || name.find_first_of(" \t") != std::string::npos) __builtin_trap();
  }
  return 0;
}
