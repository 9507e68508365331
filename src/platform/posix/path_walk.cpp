// path_walk.cpp: openat(2) with O_PATH and O_NOFOLLOW, one component at a
// time; a link is looked at on its own descriptor (fstat, readlinkat) and
// its target walked the same way.
#include "platform/posix/path_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform {

namespace {

#ifndef O_PATH
// Without O_PATH a link at a name cannot be opened itself: O_NOFOLLOW
// refuses it (ELOOP), and no link is followed at all.
#define O_PATH O_RDONLY
#endif

// How many links one walk follows before it gives up, as the kernel does.
constexpr int kMostLinks = 40;

std::string joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string parentOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "..";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::vector<std::string> componentsOf(const std::string& path) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

int openPath(int at, const std::string& name, int flags) {
  int fd;
  do {
    fd = ::openat(at, name.c_str(), flags | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Where a walk is: a folder's descriptor (its own, or one the caller keeps)
// and its host path.
struct Place {
  int fd = AT_FDCWD;
  WalkedFd held;
  std::string path;

  void moveTo(WalkedFd walked, std::string newPath) {
    held = std::move(walked);
    fd = held.get();
    path = std::move(newPath);
  }
};

bool fail(WalkFailure& failure, int error, const std::string& path) {
  failure.error = error;
  failure.path = path;
  failure.reason.clear();
  return false;
}

bool refuseLink(WalkFailure& failure, const std::string& path, uid_t owner) {
  failure.error = EACCES;
  failure.path = path;
  failure.reason = path + " is a link owned by " + userName(owner) + "; not followed";
  return false;
}

// The target of the link open on `fd`; false with the failure.
bool targetOf(int fd, const std::string& path, std::string& target, WalkFailure& failure) {
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t got = ::readlinkat(fd, "", buffer.data(), buffer.size());
    if (got < 0) return fail(failure, errno, path);
    if (static_cast<std::size_t>(got) < buffer.size()) {
      target.assign(buffer.data(), static_cast<std::size_t>(got));
      return !target.empty() || fail(failure, ENOENT, path);
    }
    if (buffer.size() > 65536) return fail(failure, ENAMETOOLONG, path);
    buffer.resize(buffer.size() * 2);
  }
}

bool enter(Place& place, const std::string& component, int& links, WalkFailure& failure);

// Moves `place` to where a link's target (all of it when `whole`, else all
// but its last component, which goes into `last`) leads from the link's
// folder `place`.
bool walkTarget(Place& place, const std::string& target, bool whole, std::string& last, int& links,
                WalkFailure& failure) {
  std::vector<std::string> components = componentsOf(target);
  if (target[0] == '/') {
    WalkedFd root(openPath(AT_FDCWD, "/", O_PATH | O_DIRECTORY));
    if (!root.valid()) return fail(failure, errno, "/");
    place.moveTo(std::move(root), "/");
  }
  last = ".";
  if (!whole && !components.empty() && components.back() != "." && components.back() != "..") {
    last = components.back();
    components.pop_back();
  }
  for (const std::string& component : components) {
    if (!enter(place, component, links, failure)) return false;
  }
  return true;
}

// The link open on `fd` at `path`, when it may be followed: its target.
bool followable(int fd, const std::string& path, const struct stat& status, int& links, std::string& target,
                WalkFailure& failure) {
  if (!isTrustedLinkOwner(status.st_uid)) return refuseLink(failure, path, status.st_uid);
  if (++links > kMostLinks) return fail(failure, ELOOP, path);
  return targetOf(fd, path, target, failure);
}

// Moves `place` into its folder `component`.
bool enter(Place& place, const std::string& component, int& links, WalkFailure& failure) {
  if (component.empty() || component == ".") return true;
  if (component == "..") {
    WalkedFd up(openPath(place.fd, "..", O_PATH | O_DIRECTORY));
    if (!up.valid()) return fail(failure, errno, joined(place.path, ".."));
    place.moveTo(std::move(up), parentOf(place.path));
    return true;
  }
  const std::string path = joined(place.path, component);
  WalkedFd fd(openPath(place.fd, component, O_PATH | O_NOFOLLOW));
  if (!fd.valid()) return fail(failure, errno, path);
  struct stat status;
  if (::fstat(fd.get(), &status) != 0) return fail(failure, errno, path);
  if (S_ISLNK(status.st_mode)) {
    std::string target;
    std::string last;
    return followable(fd.get(), path, status, links, target, failure) &&
           walkTarget(place, target, true, last, links, failure);
  }
  if (!S_ISDIR(status.st_mode)) return fail(failure, ENOTDIR, path);
  place.moveTo(std::move(fd), path);
  return true;
}

}  // namespace

WalkedFd::~WalkedFd() {
  if (fd_ >= 0) ::close(fd_);
}

WalkedFd& WalkedFd::operator=(WalkedFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

bool isTrustedLinkOwner(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

std::string userName(uid_t owner) {
  std::vector<char> buffer(1024);
  struct passwd entry;
  struct passwd* found = nullptr;
  while (::getpwuid_r(owner, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < 65536) {
    buffer.resize(buffer.size() * 2);
  }
  if (found != nullptr && found->pw_name != nullptr && found->pw_name[0] != '\0') return found->pw_name;
  return "user " + std::to_string(owner);
}

bool walkFolder(int start, const std::string& startPath, const std::vector<std::string>& components,
                WalkedFd& folder, WalkFailure& failure) {
  Place place;
  place.fd = start;
  place.path = startPath;
  int links = 0;
  for (const std::string& component : components) {
    if (!enter(place, component, links, failure)) return false;
  }
  if (!place.held.valid()) {
    // Nothing walked: the start itself, on a descriptor of its own.
    place.held = WalkedFd(openPath(start, ".", O_PATH | O_DIRECTORY));
    if (!place.held.valid()) return fail(failure, errno, startPath);
  }
  folder = std::move(place.held);
  return true;
}

bool walkHostFolder(const std::string& path, WalkedFd& folder, WalkFailure& failure) {
  const bool absolute = !path.empty() && path[0] == '/';
  WalkedFd root;
  if (absolute) {
    root = WalkedFd(openPath(AT_FDCWD, "/", O_PATH | O_DIRECTORY));
    if (!root.valid()) return fail(failure, errno, "/");
  }
  return walkFolder(absolute ? root.get() : AT_FDCWD, absolute ? "/" : "", componentsOf(path), folder, failure);
}

bool followEntry(int folder, const std::string& folderPath, std::string& name, WalkedFd& at,
                 std::string& namePath, WalkFailure& failure) {
  Place place;
  place.fd = folder;
  place.path = folderPath;
  int links = 0;
  for (;;) {
    namePath = joined(place.path, name);
    WalkedFd fd(openPath(place.fd, name, O_PATH | O_NOFOLLOW));
    struct stat status;
    // What is missing or cannot be looked at is met by the caller's open.
    if (!fd.valid() || ::fstat(fd.get(), &status) != 0 || !S_ISLNK(status.st_mode)) break;
    std::string target;
    if (!followable(fd.get(), namePath, status, links, target, failure) ||
        !walkTarget(place, target, false, name, links, failure)) {
      return false;
    }
  }
  at = std::move(place.held);
  return true;
}

int openEntry(int folder, const std::string& folderPath, const std::string& name, int flags,
              std::string& openedPath, WalkFailure& failure) {
  openedPath = joined(folderPath, name);
  int fd = openPath(folder, name, flags | O_NOFOLLOW);
  // A link in its place: followed when it may be, and opened again, as
  // long as it is swapped for another link each time it is looked at.
  for (int tries = 0; fd < 0 && errno == ELOOP && tries < kMostLinks; ++tries) {
    std::string reached = name;
    WalkedFd at;
    if (!followEntry(folder, folderPath, reached, at, openedPath, failure)) return -1;
    fd = openPath(at.valid() ? at.get() : folder, reached, flags | O_NOFOLLOW);
  }
  if (fd < 0) fail(failure, errno, openedPath);
  return fd;
}

bool listFolderAt(int folder, std::vector<std::string>& names, int& error) {
  names.clear();
  int fd = openPath(folder, ".", O_RDONLY | O_DIRECTORY);
  DIR* directory = fd < 0 ? nullptr : ::fdopendir(fd);
  if (directory == nullptr) {
    error = errno;
    if (fd >= 0) ::close(fd);
    return false;
  }
  errno = 0;
  while (const dirent* entry = ::readdir(directory)) {
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    names.emplace_back(name);
  }
  error = errno;
  ::closedir(directory);
  return error == 0;
}

int errorOf(const WalkFailure& failure) { return failure.error != 0 ? failure.error : EACCES; }

}  // namespace platform
