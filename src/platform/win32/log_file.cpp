// log_file.cpp: the night's log as a Windows file opened for appending.
#include <windows.h>

#include <string>

#include "platform/host_error.h"
#include "platform/log_file.h"
#include "platform/wide_text.h"

namespace platform {
namespace {

// The error's number: the system's text for it is the host file layer's.
std::string systemText(DWORD error) { return "Windows error " + std::to_string(error); }

class WindowsLogFile : public LogFile {
 public:
  explicit WindowsLogFile(HANDLE file) : file_(file) {}
  ~WindowsLogFile() override { CloseHandle(file_); }
  WindowsLogFile(const WindowsLogFile&) = delete;
  WindowsLogFile& operator=(const WindowsLogFile&) = delete;

  FileResult append(std::string_view text, std::string& reason) override {
    while (!text.empty()) {
      DWORD chunk = text.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(text.size());
      DWORD written = 0;
      if (!WriteFile(file_, text.data(), chunk, &written, nullptr) || written == 0) {
        DWORD error = written == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_DISK_FULL : GetLastError();
        reason = systemText(error);
        return resultOfHostError(static_cast<int>(error), ErrorPlace::transfer);
      }
      text.remove_prefix(written);
    }
    return FileResult::ok;
  }

 private:
  HANDLE file_;
};

}  // namespace

// The folder's own access applies to a new log on Windows; the model is not
// consulted.
FileResult openLogFile(const std::string& hostPath, const std::string& /*modelPath*/, std::unique_ptr<LogFile>& log,
                       std::string& reason) {
  HANDLE file = CreateFileW(extendedPath(hostPath).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    reason = systemText(error);
    return resultOfHostError(static_cast<int>(error), ErrorPlace::lastComponent);
  }
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    reason = "it is no regular file";
    return FileResult::accessDenied;
  }
  log = std::make_unique<WindowsLogFile>(file);
  return FileResult::ok;
}

}  // namespace platform
