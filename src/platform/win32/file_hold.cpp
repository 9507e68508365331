// file_hold.cpp: the hold is an open that lets no one else write the
// file, as a run's hold on its user file; it lets the file be replaced.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/file_hold.h"
#include "platform/wide_text.h"

namespace platform {
namespace {

class WindowsFileHold : public FileHold {
 public:
  explicit WindowsFileHold(HANDLE file) : file_(file) {}
  ~WindowsFileHold() override { beforeReplacing(); }

  void beforeReplacing() override {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE file_;
};

std::string messageOf(DWORD error) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::string message;
  if (length > 0 && text != nullptr) {
    while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L'.')) {
      --length;
    }
    message = utf8FromWide(std::wstring(text, length));
  }
  if (text != nullptr) LocalFree(text);
  return message.empty() ? "error " + std::to_string(error) : message;
}

}  // namespace

HoldAnswer holdHostFile(const std::string& path, bool wait, std::unique_ptr<FileHold>& hold, std::string& reason) {
  // The tools hand over their arguments as the C runtime got them.
  std::wstring wide = std::filesystem::path(path).wstring();
  for (;;) {
    // Writing access keeps a run out and is kept out by one.
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      hold = std::make_unique<WindowsFileHold>(file);
      return HoldAnswer::held;
    }
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return HoldAnswer::missing;
    if (error != ERROR_SHARING_VIOLATION) {
      reason = "cannot open " + path + ": " + messageOf(error);
      return HoldAnswer::failed;
    }
    if (!wait) {
      reason = path + " is held by a run or an undo of gondamir, or open for writing in another program";
      return HoldAnswer::heldByOther;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

}  // namespace platform
