// path_walk.h: host paths followed one component at a time from a held
// folder, so that no symbolic link is followed that someone else could have
// planted.
//
// Each folder on the way is opened on its own (O_PATH, O_NOFOLLOW) relative
// to the one before, and looked at on that descriptor, never by name first:
// a name swapped for a link between a look and an open is met as the link.
// A symbolic link is followed only when it belongs to this process's own
// user or to the superuser, and then its target is walked the same way; a
// link of anyone else stops the walk, which names it and its owner. The
// kernel's rule for links in sticky folders is no help here: the board's
// user owns the board's folders, so the kernel would follow their links.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// Why a walk stopped: the errno, and for a link refused its host path and
// the words that name it and its owner.
struct WalkFailure {
  int error = 0;
  std::string path;    // the host path the failure is about
  std::string reason;  // "/srv/bbs/work is a link owned by bbs; not followed"; "" for a plain errno
};

// A descriptor this walk opened; closed when it goes.
class WalkedFd {
 public:
  WalkedFd() = default;
  explicit WalkedFd(int fd) : fd_(fd) {}
  ~WalkedFd();
  WalkedFd(WalkedFd&& other) noexcept : fd_(other.release()) {}
  WalkedFd& operator=(WalkedFd&& other) noexcept;
  WalkedFd(const WalkedFd&) = delete;
  WalkedFd& operator=(const WalkedFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// True when a link owned by `owner` may be followed by this process: its
// own user's, or the superuser's.
bool isTrustedLinkOwner(uid_t owner);

// The name of user `owner` ("bbs"), or its number when it has none.
std::string userName(uid_t owner);

// The folder that `components` lead to from folder `start` (a descriptor
// the caller keeps; `startPath` its host path, for the messages). The new
// descriptor is O_PATH. False with the failure when a component is missing
// or no folder (ENOENT, ENOTDIR), a link that is not followed, or cannot be
// passed.
bool walkFolder(int start, const std::string& startPath, const std::vector<std::string>& components,
                WalkedFd& folder, WalkFailure& failure);

// The host path `path` (absolute, or relative to the working directory)
// walked from its start: every folder on the way. `components` of it below
// the start are walked; the start is "/" for an absolute path.
bool walkHostFolder(const std::string& path, WalkedFd& folder, WalkFailure& failure);

// Where the entry `name` of folder `folder` really is once a link in its
// place, when it may be followed, is followed (to the last link of a row):
// `at` then holds the folder of the entry reached (or nothing when it is
// `folder` itself) and `name` and `namePath` are its name and host path.
// A link that may not be followed fails as walkFolder fails; an entry
// that is missing is no failure (the caller's open meets it).
bool followEntry(int folder, const std::string& folderPath, std::string& name, WalkedFd& at,
                 std::string& namePath, WalkFailure& failure);

// openat(2) of the existing entry `name` of `folder` with `flags` (no
// O_CREAT), following a link in its place only as followEntry does. -1 with
// the failure otherwise; `openedPath` is the host path opened.
int openEntry(int folder, const std::string& folderPath, const std::string& name, int flags,
              std::string& openedPath, WalkFailure& failure);

// The entries of the folder `folder` (a descriptor a walk gave, O_PATH or
// not), "." and ".." left out: read on a descriptor of its own opened from
// `folder` itself, never by the folder's name, so that the listing is of
// the folder walked to even when its name has been swapped for a link
// since. False with the errno otherwise.
bool listFolderAt(int folder, std::vector<std::string>& names, int& error);

// A failure's errno for callers that take one: EACCES for a link refused.
int errorOf(const WalkFailure& failure);

}  // namespace platform
