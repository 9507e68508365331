// file_names_fuzz.cpp: any name, with any current drive, either resolves to
// a sound full name or stops the run with "Bad file name" or "Device
// unavailable"; never a crash, a hang or undefined behaviour. A full name
// resolves to itself.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "services/fatal.h"
#include "services/file_names.h"
#include "support/faulty_host_files.h"
#include "support/memory_host_files.h"

namespace {

// One component of a full name: not empty, not "." or "..", at most eight
// characters, then at most one dot and three more.
bool isSoundComponent(const std::string& component) {
  if (component.empty() || component[0] == '.') return false;
  std::size_t dot = component.find('.');
  if (dot == std::string::npos) return component.size() <= 8;
  if (component.find('.', dot + 1) != std::string::npos) return false;
  return dot <= 8 && component.size() - dot - 1 <= 3;
}

void checkFullName(const std::string& full) {
  if (full.size() < 3 || full.size() > services::kFullNameMaxLength) __builtin_trap();
  if (full[0] < 'A' || full[0] > 'Z' || full[1] != ':' || full[2] != '\\') __builtin_trap();
  std::string component;
  for (std::size_t i = 3; i < full.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(full[i]);
    if (c < 32 || std::strchr("\"+,:;<=>[]|*?/", c) != nullptr || (c >= 'a' && c <= 'z')) __builtin_trap();
    if (c == '\\') {
      if (!isSoundComponent(component)) __builtin_trap();
      component.clear();
    } else {
      component += static_cast<char>(c);
    }
  }
  // Only a name that ends in a backslash (a directory) has no last component.
  if (!component.empty() && !isSoundComponent(component)) __builtin_trap();
}

}  // namespace

// The first byte picks the current drive (C:, D:, none, or an unmapped Q:);
// the rest is the name.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // C: is at \BBS\MAINT, D: at its root; other letters map to nothing.
  const char drives[] = {'C', 'D', 0, 'Q'};
  testing_support::MemoryHostFiles board;
  board.drive = drives[data[0] % 4];
  board.currentDirectories = {{'C', "BBS\\MAINT"}, {'D', ""}};
  // Name resolution asks for the drives and their current directories,
  // and for nothing else.
  testing_support::FaultyHostFiles host(board);
  auto askedNothingElse = [&] {
    return host.callCount() == 0 && host.callCount(testing_support::FaultyHostFiles::Call::look) == 0;
  };
  std::string name(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string full;
  try {
    full = services::resolveFileName(name, host);
  } catch (const services::FatalStop& stop) {
    if (stop.number != services::ErrorNumber::badFileName && stop.number != services::ErrorNumber::deviceUnavailable) {
      __builtin_trap();
    }
    if (!askedNothingElse()) __builtin_trap();
    return 0;
  }
  checkFullName(full);
  std::string again;
  try {
    again = services::resolveFileName(full, host);
  } catch (const services::FatalStop&) {
    __builtin_trap();
  }
  if (again != full || !askedNothingElse()) __builtin_trap();
  return 0;
}
