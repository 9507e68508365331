// process.cpp: the part of the process layer that is the same on every host.
#include "platform/process.h"

namespace platform {

bool isComspecEntry(const std::string& entry) {
  static constexpr char kName[] = "COMSPEC=";
  if (entry.size() < sizeof kName - 1) return false;
  for (std::size_t i = 0; i + 1 < sizeof kName; ++i) {
    char c = entry[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kName[i]) return false;
  }
  return true;
}

}  // namespace platform
