// process.cpp: standard handles, environment, the program's folder and
// exit on Windows.
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>

#include "platform/win32/console.h"
#include "platform/process.h"
#include "platform/wide_text.h"

namespace platform {

// The command processor installed beside gondamir.exe, named in COMSPEC when
// the environment has none.
constexpr const char* kCommandProcessorName = "gondamir-command.exe";

namespace {

bool isOpen(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) != 0;
}

}  // namespace

void prepareProcess() {
  // No system dialog box for a missing drive or a crash: a night run has
  // nobody to answer it.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
  // A standard handle that is not open is taken by NUL, so that what is
  // written there goes nowhere instead of failing somewhere else.
  const DWORD standard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (DWORD which : standard) {
    if (isOpen(GetStdHandle(which))) continue;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE null = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr);
    if (null != INVALID_HANDLE_VALUE) SetStdHandle(which, null);
  }
}

std::string programDirectory(const char*) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    if (buffer.size() > 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
  std::string path = utf8FromWide(buffer);
  std::size_t separator = path.find_last_of("\\/");
  if (separator == std::string::npos) return {};
  // The folder of a program at a drive's root is the root itself ("C:\").
  if (separator == 2 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, separator);
}

std::vector<std::string> programArguments(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + (argc > 0 ? argc : 0));
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  // The system's split and the C runtime's part ways only on odd quoting;
  // where they do not even agree on the count, the C runtime's stands.
  if (count == argc) {
    for (int i = 1; i < count; ++i) arguments[static_cast<std::size_t>(i)] = codePage437FromWide(wide[i]);
  }
  LocalFree(wide);
  return arguments;
}

std::vector<std::string> programEnvironment(const char* argv0) {
  std::vector<std::string> entries;
  bool hasComspec = false;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      entries.push_back(utf8FromWide(entry));
      if (isComspecEntry(entries.back())) hasComspec = true;
    }
    FreeEnvironmentStringsW(block);
  }
  if (!hasComspec) {
    std::string directory = programDirectory(argv0);
    if (!directory.empty()) {
      std::string value = directory.back() == '\\' ? directory : directory + "\\";
      entries.push_back("COMSPEC=" + value + kCommandProcessorName);
    }
  }
  return entries;
}

void exitProcess(int status) {
  restoreConsoleSettings();
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace platform
