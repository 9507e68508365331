// user_listing_fuzz.cpp: any description either builds a user file or is
// refused with its line and message; a built file lists and builds back to
// the same bytes. Any bytes taken as a user file list and build back too.
// Never a crash, a hang or undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/user_listing.h"

namespace {

// The listing of `bytes` builds back into exactly `bytes`.
void checkRoundTrip(const std::string& bytes) {
  std::string listing = tools::listUserFile(bytes);
  tools::BuildResult again = tools::buildUserFile(listing);
  if (!again.succeeded || again.fileBytes != bytes) __builtin_trap();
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
