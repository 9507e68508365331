// delivery_floor_win32.cpp: the Windows floor for delivering messages.bat,
// what no delivery can do with less there (bench/delivery_wine.sh builds it
// with MinGW-w64 and runs it under Wine): for every line
// "type TEXT >> TARGET" it opens the notice text (CreateFileW), reads it,
// opens the display file for appending (created when missing), writes the
// text up to its first 1Ah and closes both. The notice text is the name as
// written, in the current folder; the display file is the last component of
// the target as written, in DISPLAY_FOLDER: no matching, no checks. It
// stops at the first line that is no such line or a call that fails.
//
// Usage: delivery_floor_win32 BATCH DISPLAY_FOLDER [LINES]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string lastComponentOf(const std::string& dosName) {
  std::size_t separator = dosName.find_last_of("\\/:");
  return separator == std::string::npos ? dosName : dosName.substr(separator + 1);
}

bool deliver(const std::string& text, const std::wstring& target) {
  HANDLE source = CreateFileW(wide(text).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (source == INVALID_HANDLE_VALUE) return false;
  char buffer[4096];
  DWORD got = 0;
  bool read = ReadFile(source, buffer, sizeof buffer, &got, nullptr) != 0;
  CloseHandle(source);
  if (!read) return false;
  DWORD length = 0;
  while (length < got && buffer[length] != '\x1a') ++length;
  HANDLE display = CreateFileW(target.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (display == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool wrote = WriteFile(display, buffer, length, &written, nullptr) != 0 && written == length;
  CloseHandle(display);
  return wrote;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: delivery_floor_win32 BATCH DISPLAY_FOLDER [LINES]\n");
    return 2;
  }
  long limit = argc > 3 ? std::atol(argv[3]) : -1;
  std::ifstream batch(argv[1], std::ios::binary);
  std::wstring folder = wide(argv[2]) + L"\\";
  std::string line;
  for (long count = 0; (limit < 0 || count < limit) && std::getline(batch, line); ++count) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // "type TEXT >> TARGET"
    if (line.compare(0, 5, "type ") != 0) return 1;
    std::size_t arrows = line.find(" >> ", 5);
    if (arrows == std::string::npos) return 1;
    if (!deliver(line.substr(5, arrows - 5), folder + wide(lastComponentOf(line.substr(arrows + 4))))) return 1;
  }
  return 0;
}
