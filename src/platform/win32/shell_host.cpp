// shell_host.cpp: removing files and comparing them on Windows, by
// the host paths the DOS view gives.
#include <windows.h>

#include "platform/host_error.h"
#include "platform/shell_host.h"
#include "platform/wide_text.h"

namespace platform {
namespace {

// Each caller passes GetLastError() straight after the call that failed, before another system
// call can replace the value.
FileResult resultFromError(DWORD error) {
  return resultOfHostError(static_cast<int>(error), ErrorPlace::lastComponent);
}

// The identity of an existing file (its volume and its number there).
bool identityOf(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& information) {
  // Access 0 asks for the file's information only, so a file that may not be read can still be
  // identified. The backup flag is what lets a directory be opened. No flag asks for a link
  // itself, so the open follows links to their target, and isDanglingLink relies on that.
  HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool known = GetFileInformationByHandle(file, &information) != 0;
  CloseHandle(file);
  return known;
}

class WindowsShellHost : public ShellHost {
 public:
  explicit WindowsShellHost(HostFiles& files) : files_(files) {}

  HostAnswer removeFile(const std::string& fullName) override {
    std::string path;
    // A name that cannot be mapped goes back as the mapping's own answer, with whatever account it
    // carries.
    if (HostAnswer mapped = files_.hostPath(fullName, path); !mapped.ok()) return mapped;
    std::wstring wide = extendedPath(path);
    // These are the attributes of the name itself: for a link they describe the link and not its
    // target.
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return resultFromError(GetLastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileResult::accessDenied;
    // A read-only file is not erased, as DOS keeps it.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return FileResult::accessDenied;
    if (!DeleteFileW(wide.c_str())) return resultFromError(GetLastError());
    return FileResult::ok;
  }

  bool isSameFile(const std::string& firstName, const std::string& secondName) override {
    std::string first;
    std::string second;
    // A name that maps to no host path is the same file as nothing, not even as itself.
    if (!files_.hostPath(firstName, first).ok() || !files_.hostPath(secondName, second).ok()) return false;
    BY_HANDLE_FILE_INFORMATION a;
    BY_HANDLE_FILE_INFORMATION b;
    if (!identityOf(extendedPath(first), a) || !identityOf(extendedPath(second), b)) return false;
    // The volume and both halves of the file's number must agree, so two hard links to one file,
    // or a link and its target, compare equal whatever their names.
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
  }

  bool isDanglingLink(const std::string& fullName) override {
    std::string path;
    if (!files_.hostPath(fullName, path).ok()) return false;
    std::wstring wide = extendedPath(path);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
    BY_HANDLE_FILE_INFORMATION target;
    // The open goes through the link, so its failure is what marks the link as dangling.
    return !identityOf(wide, target);
  }

 private:
  // Borrowed: the HostFiles given to createShellHost must outlive the host made from it.
  HostFiles& files_;
};

}  // namespace

std::unique_ptr<ShellHost> createShellHost(HostFiles& files) { return std::make_unique<WindowsShellHost>(files); }

}  // namespace platform
