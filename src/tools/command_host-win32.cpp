// command_host-win32.cpp: removing files and comparing them on Windows, by
// the host paths the DOS view gives.
#include <windows.h>

#include "platform/host_error.h"
#include "platform/wide_text.h"
#include "tools/command_host.h"

namespace tools {
namespace {

using platform::FileResult;

FileResult resultFromError(DWORD error) {
  return platform::resultOfHostError(static_cast<int>(error), platform::ErrorPlace::lastComponent);
}

// The identity of an existing file (its volume and its number there).
bool identityOf(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& information) {
  // Access 0 asks for metadata only, and the three share flags keep this handle from standing in
  // the way of others that use the file. FILE_FLAG_BACKUP_SEMANTICS is what lets a directory be
  // opened. Without FILE_FLAG_OPEN_REPARSE_POINT the open follows a link, so the identity is that
  // of its target; isDanglingLink relies on this.
  HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool known = GetFileInformationByHandle(file, &information) != 0;
  CloseHandle(file);
  return known;
}

class WindowsShellHost : public ShellHost {
 public:
  explicit WindowsShellHost(platform::HostFiles& files) : files_(files) {}

  platform::HostAnswer removeFile(const std::string& fullName) override {
    std::string path;
    if (platform::HostAnswer mapped = files_.hostPath(fullName, path); !mapped.ok()) return mapped;
    std::wstring wide = platform::extendedPath(path);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return resultFromError(GetLastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileResult::accessDenied;
    // A read-only file is not erased, as DOS keeps it.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return FileResult::accessDenied;
    // A symbolic link to a file is removed itself; its target stays.
    if (!DeleteFileW(wide.c_str())) return resultFromError(GetLastError());
    return FileResult::ok;
  }

  bool isSameFile(const std::string& firstName, const std::string& secondName) override {
    std::string first;
    std::string second;
    if (!files_.hostPath(firstName, first).ok() || !files_.hostPath(secondName, second).ok()) return false;
    BY_HANDLE_FILE_INFORMATION a;
    BY_HANDLE_FILE_INFORMATION b;
    // Both structures are filled once this line is passed; a name that cannot be opened answers
    // false before any field is read.
    if (!identityOf(platform::extendedPath(first), a) || !identityOf(platform::extendedPath(second), b)) return false;
    // A file index is unique only within its volume, so the serial number is compared too; the
    // 64-bit index comes in two halves.
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
  }

  bool isDanglingLink(const std::string& fullName) override {
    std::string path;
    if (!files_.hostPath(fullName, path).ok()) return false;
    std::wstring wide = platform::extendedPath(path);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    // GetFileAttributesW describes the link itself, so a link whose target is gone still has
    // attributes here, while a missing name has none.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
    BY_HANDLE_FILE_INFORMATION target;
    return !identityOf(wide, target);
  }

 private:
  // Held by reference: the HostFiles given to createShellHost must outlive this object.
  platform::HostFiles& files_;
};

}  // namespace

std::unique_ptr<ShellHost> createShellHost(platform::HostFiles& files) {
  return std::make_unique<WindowsShellHost>(files);
}

}  // namespace tools
