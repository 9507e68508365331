// user_diff_fuzz.cpp: any two user files, different or the same, are
// compared without a crash, a hang or undefined behaviour: the comparison is
// empty exactly when the files are the same, is made of whole lines, and
// reads the same from the other side but for the direction of each change.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/user_diff.h"

namespace {

std::size_t lineCount(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

}  // namespace

// The first two bytes give the old file's length (cut to what is there);
// the rest after it is the new file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::string input(reinterpret_cast<const char*>(data) + 2, size - 2);
  std::size_t oldLength = std::min<std::size_t>(data[0] | (data[1] << 8), input.size());
  std::string oldBytes = input.substr(0, oldLength);
  std::string newBytes = input.substr(oldLength);
  for (bool pcLetters : {false, true}) {
    std::string forward = tools::diffUserFiles(oldBytes, newBytes, pcLetters);
    std::string backward = tools::diffUserFiles(newBytes, oldBytes, pcLetters);
    if (forward.empty() != (oldBytes == newBytes)) __builtin_trap();
    if (!forward.empty() && forward.back() != '\n') __builtin_trap();
    // One line per record that differs, and one for the tail, either way.
    if (lineCount(forward) != lineCount(backward)) __builtin_trap();
  }
  return 0;
}
