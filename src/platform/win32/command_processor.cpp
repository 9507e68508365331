// command_processor.cpp: the command processor started with
// CreateProcessW as "<program>" /C <line>, with the standard handles
// inherited, and waited for.
#include <windows.h>

#include <cstdio>

#include "platform/command_processor.h"
#include "platform/wide_text.h"

namespace platform {
namespace {

// A Windows program starts with the "MZ" of its header. Wine would start a
// Linux program too, which Windows cannot.
bool isWindowsProgram(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char header[2] = {0, 0};
  DWORD got = 0;
  bool read = ReadFile(file, header, sizeof header, &got, nullptr) != 0;
  CloseHandle(file);
  return read && got == 2 && header[0] == 'M' && header[1] == 'Z';
}

bool isFile(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

class WindowsCommandProcessor : public CommandProcessor {
 public:
  explicit WindowsCommandProcessor(HostFiles& files) : files_(files) {}

  bool canStart(const std::string& program) override {
    std::wstring path;
    return find(program, path);
  }

  StartResult run(const std::string& program, const std::string& commandLine,
                  const std::vector<std::string>& environment) override {
    std::wstring path;
    if (!find(program, path)) return StartResult::notStarted;
    // The line as written after /C: the command processor splits it itself.
    std::wstring line = L"\"" + path + L"\" /C " + wideFromCodePage437(commandLine);
    std::wstring block;
    for (const std::string& entry : environment) {
      block += wideFromUtf8(entry);
      block += L'\0';
    }
    block += L'\0';

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable(GetStdHandle(STD_INPUT_HANDLE));
    startup.hStdOutput = inheritable(GetStdHandle(STD_OUTPUT_HANDLE));
    startup.hStdError = inheritable(GetStdHandle(STD_ERROR_HANDLE));
    PROCESS_INFORMATION child{};
    std::fflush(nullptr);
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                        nullptr, &startup, &child)) {
      DWORD error = GetLastError();
      return error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY ? StartResult::outOfMemory
                                                                            : StartResult::notStarted;
    }
    CloseHandle(child.hThread);
    WaitForSingleObject(child.hProcess, INFINITE);
    CloseHandle(child.hProcess);
    return StartResult::ran;
  }

 private:
  static HANDLE inheritable(HANDLE handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
      SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    return handle;
  }

  // The host path of `program`: as written when a file exists there,
  // otherwise through the DOS view. False when it names no Windows program.
  bool find(const std::string& program, std::wstring& path) {
    std::wstring written = wideFromUtf8(program);
    if (!program.empty() && isFile(written)) {
      path = written;
      return isWindowsProgram(path);
    }
    std::string mapped;
    if (!files_.hostPath(program, mapped).ok()) return false;
    path = wideFromUtf8(mapped);
    return isWindowsProgram(extendedPath(mapped));
  }

  HostFiles& files_;
};

}  // namespace

std::unique_ptr<CommandProcessor> createHostCommandProcessor(HostFiles& files) {
  return std::make_unique<WindowsCommandProcessor>(files);
}

}  // namespace platform
