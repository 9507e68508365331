// user_listing_fuzz.cpp: any description either builds a user file or is
// refused with its line and message; a built file lists and builds back to
// the same bytes (names in \xNN or in PC letters). Any bytes taken as a user
// file list and build back too.
// Never a crash, a hang or undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/user_diff.h"
#include "tools/user_listing.h"

namespace {

// The listing of `bytes`, with names in \xNN and in PC letters, builds back
// into exactly `bytes`; a file compared with itself shows no difference.
void checkRoundTrip(const std::string& bytes) {
  for (bool pcLetters : {false, true}) {
    std::string listing = tools::listUserFile(bytes, pcLetters);
    tools::BuildResult again = tools::buildUserFile(listing);
    if (!again.succeeded || again.fileBytes != bytes) __builtin_trap();
  }
  if (!tools::diffUserFiles(bytes, bytes).empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  tools::BuildResult built = tools::buildUserFile(input);
  if (built.succeeded) {
    if (!built.message.empty()) __builtin_trap();
    checkRoundTrip(built.fileBytes);
  } else {
    if (!built.fileBytes.empty() || built.message.empty() || built.lineNumber < 1) __builtin_trap();
  }
  checkRoundTrip(std::string(input));
  return 0;
}
