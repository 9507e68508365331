// folder_index.cpp: a POSIX folder's stamp (one stat(2)), its listing
// (readdir(3)), the clock its times come from and the steady clock.
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>

#include "platform/folder_index.h"

namespace platform {

namespace {

std::int64_t nanosecondsOf(const timespec& time) {
  // The cast comes first so that the product is formed in 64 bits: 2 s and 5 ns give
  // 2'000'000'005.
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

class PosixFolderHost : public FolderHost {
 public:
  bool stampFolder(const std::string& path, FolderStamp& stamp) override {
    struct stat status;
    // stat follows a link, so the stamp is that of the folder it leads to. On failure `stamp` is
    // left as it was.
    if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
    stamp.device = static_cast<std::uint64_t>(status.st_dev);
    stamp.node = static_cast<std::uint64_t>(status.st_ino);
    stamp.modified = nanosecondsOf(status.st_mtim);
    stamp.changed = nanosecondsOf(status.st_ctim);
    // True only when both times lack a fraction; 7.000000001 s in either makes it false.
    stamp.wholeSeconds = status.st_mtim.tv_nsec == 0 && status.st_ctim.tv_nsec == 0;
    return true;
  }

  // `hostNames` stays empty on success too. A listing that breaks off returns false with the names
  // read so far still in `dosNames`.
  bool listFolder(const std::string& path, std::vector<std::string>& dosNames, std::vector<std::string>& hostNames) override {
    dosNames.clear();
    hostNames.clear();
    DIR* directory = ::opendir(path.c_str());
    if (directory == nullptr) {
      error_ = errno;
      return false;
    }
    // readdir answers null both at the end and on an error; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      dosNames.emplace_back(name);
    }
    // Kept before closedir, which may change errno.
    error_ = errno;
    ::closedir(directory);
    return error_ == 0;
  }

  int listingError() const override { return error_; }

  std::int64_t now() override {
    timespec time{};
    ::clock_gettime(CLOCK_REALTIME, &time);
    return nanosecondsOf(time);
  }

  // Unaffected by setting the system's clock, so only differences between two calls mean anything;
  // never compare it with a stamp's times.
  std::int64_t steadyNow() override {
    timespec time{};
    ::clock_gettime(CLOCK_MONOTONIC, &time);
    return nanosecondsOf(time);
  }

 private:
  int error_ = 0;
};

}  // namespace

std::unique_ptr<FolderHost> createHostFolders() { return std::make_unique<PosixFolderHost>(); }

}  // namespace platform
