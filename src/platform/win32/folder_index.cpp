// folder_index.cpp: a Windows folder's stamp (its attributes: the
// last-write time, which every added, removed or renamed entry moves, and
// the creation time, which tells another folder put in its place), its
// listing (FindFirstFileExW) and the clock its times come from.
#include <windows.h>

#include "platform/folder_index.h"
#include "platform/host_path.h"
#include "platform/wide_text.h"

namespace platform {

namespace {

// A FILETIME (100 ns steps since 1601) in nanoseconds since 1970, which
// fits in 64 bits where nanoseconds since 1601 would not.
std::int64_t nanosecondsOf(const FILETIME& time) {
  constexpr std::int64_t kStepsFrom1601To1970 = 116444736000000000;
  ULARGE_INTEGER steps;
  steps.LowPart = time.dwLowDateTime;
  steps.HighPart = time.dwHighDateTime;
  return (static_cast<std::int64_t>(steps.QuadPart) - kStepsFrom1601To1970) * 100;
}

class WindowsFolderHost : public FolderHost {
 public:
  bool stampFolder(const std::string& path, FolderStamp& stamp) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(extendedPath(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return false;
    }
    stamp.device = 0;
    stamp.node = (static_cast<std::uint64_t>(data.ftCreationTime.dwHighDateTime) << 32) | data.ftCreationTime.dwLowDateTime;
    stamp.modified = nanosecondsOf(data.ftLastWriteTime);
    stamp.changed = 0;
    // FAT keeps its write times in steps of two seconds.
    stamp.wholeSeconds = stamp.modified % 1'000'000'000 == 0;
    return true;
  }

  bool listFolder(const std::string& path, std::vector<std::string>& dosNames, std::vector<std::string>& hostNames) override {
    dosNames.clear();
    hostNames.clear();
    std::wstring pattern = extendedPath(joinHostPath(path, "*"));
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
      error_ = static_cast<int>(GetLastError());
      // An empty folder (possible only at a root) lists nothing, and that
      // is no failure.
      return error_ == ERROR_FILE_NOT_FOUND;
    }
    do {
      const wchar_t* name = entry.cFileName;
      if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) continue;
      std::wstring wide = name;
      dosNames.push_back(codePage437FromWide(wide));
      hostNames.push_back(utf8FromWide(wide));
    } while (FindNextFileW(search, &entry));
    DWORD error = GetLastError();
    FindClose(search);
    error_ = static_cast<int>(error);
    return error == ERROR_NO_MORE_FILES;
  }

  int listingError() const override { return error_; }

  std::int64_t now() override {
    FILETIME time;
    GetSystemTimePreciseAsFileTime(&time);
    return nanosecondsOf(time);
  }

  std::int64_t steadyNow() override {
    LARGE_INTEGER count;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    // Whole seconds and the rest apart, so that the product cannot overflow.
    std::int64_t seconds = count.QuadPart / frequency.QuadPart;
    std::int64_t rest = count.QuadPart % frequency.QuadPart;
    return seconds * 1'000'000'000 + rest * 1'000'000'000 / frequency.QuadPart;
  }

 private:
  int error_ = 0;
};

}  // namespace

std::unique_ptr<FolderHost> createHostFolders() { return std::make_unique<WindowsFolderHost>(); }

}  // namespace platform
