// host_files.cpp: DOS full names on a POSIX file tree, through the
// drive variables and the component matching of dos_view.h.
//
// A full name is followed from its drive's host directory one component at a
// time, each matched against the directory's real listing, kept as an index
// (folder_index.h) while the directory is unchanged. Only entries that are
// listed can be matched, and "." and ".." never are, so a name cannot lead
// out of its drive's host directory by itself. The handle handed out is
// the file descriptor; only descriptors opened here are accepted back.
//
// Every file is then reached from its folder held open, and every folder
// from the one before it (path_walk.h): a link is followed only when it is
// this process's own user's or the superuser's, and one of anyone else
// stops the call, naming it and its owner. A folder stays held while its
// name leads to it (the folder index's stamp of it shows the same folder),
// so that a folder of many files is walked once, not once per file.
//
// A regular file's position is kept here and every transfer names its offset
// (pread, pwrite), so that moving the position costs no system call: writing
// a record back right after reading it is then one call, not two.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/dos_view.h"
#include "platform/folder_index.h"
#include "platform/host_error.h"
#include "platform/host_files.h"
#include "platform/host_path.h"
#include "platform/posix/host_files.h"
#include "platform/posix/path_walk.h"
#include "platform/settings.h"
#include "platform/write_order.h"

namespace platform {

namespace {

// True when a run (or another program) holds the regular file open on `fd`
// (-1 for none) with a whole-file lock (flock) that keeps the run's own
// hold out: found by trying that hold on this descriptor of our own and
// letting go of it at once (the close does). A run starting meanwhile meets the try as a hold
// for an instant and tries again (PosixHostFiles::hold). False when the
// file cannot be opened for the try, or when its file system keeps no
// locks: the run would meet no hold either.
bool heldByAnotherRun(int fd) {
  if (fd < 0) return false;
  struct stat status;
  int result = -1;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    do {
      result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
  }
  bool held = result != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// A component that could lead anywhere but to an entry of its directory.
bool isUnsafeComponent(const std::string& component) {
  return component == "." || component == ".." || component.find('/') != std::string::npos ||
         component.find('\0') != std::string::npos;
}

// The working directory, "" when it cannot be had (removed, too long).
std::string workingDirectory() {
  std::vector<char> buffer(PATH_MAX + 1);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (std::size_t{1} << 20)) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

// openat(2) of a file that must be new, the entry `name` of the held folder
// `folder`: O_EXCL takes no existing name, not even a link to nothing, and
// O_NOFOLLOW says so for a link in any case.
int createExclusiveAt(int folder, const std::string& name) {
  int fd;
  do {
    fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The folder part of a host path ("/" for a name at the root).
std::string folderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Puts the entries of the held folder `folder` on the disk; 0 or errno.
// Some file systems flush no folders, which is no failure.
int flushHeldFolder(int folder) {
  int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int result;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  int error = result == 0 ? 0 : errno;
  ::close(fd);
  return error == EINVAL || error == EROFS ? 0 : error;
}

// The host's folders, with the identity that each folder's last stamp
// showed kept by its path: a folder held open is used for as long as its
// name still leads to it. A folder is listed by the lister given (on the
// folder held open), never by its name.
class StampedFolders : public FolderHost {
 public:
  using Lister = std::function<bool(const std::string& path, std::vector<std::string>& names, int& error)>;

  explicit StampedFolders(Lister lister) : host_(createHostFolders()), lister_(std::move(lister)) {}

  bool stampFolder(const std::string& path, FolderStamp& stamp) override {
    if (!host_->stampFolder(path, stamp)) {
      identities_.erase(path);
      return false;
    }
    if (identities_.size() >= kKeptIdentities) identities_.clear();
    identities_[path] = {stamp.device, stamp.node};
    return true;
  }
  bool listFolder(const std::string& path, std::vector<std::string>& dosNames,
                  std::vector<std::string>& hostNames) override {
    hostNames.clear();
    error_ = 0;
    return lister_(path, dosNames, error_);
  }
  int listingError() const override { return error_; }
  std::int64_t now() override { return host_->now(); }
  std::int64_t steadyNow() override { return host_->steadyNow(); }

  // True when the last stamp of `path` showed the folder `status` describes.
  bool lastShowed(const std::string& path, const struct stat& status) const {
    auto found = identities_.find(path);
    return found != identities_.end() && found->second.first == static_cast<std::uint64_t>(status.st_dev) &&
           found->second.second == static_cast<std::uint64_t>(status.st_ino);
  }
  // True when the last stamp of `path` showed a folder at all.
  bool stamped(const std::string& path) const { return identities_.count(path) != 0; }

 private:
  static constexpr std::size_t kKeptIdentities = 256;
  std::unique_ptr<FolderHost> host_;
  Lister lister_;
  int error_ = 0;
  std::unordered_map<std::string, std::pair<std::uint64_t, std::uint64_t>> identities_;
};

// The local time `seconds` as "MM-DD-YYYY HH:MM:SS".
std::string localTimeText(std::time_t seconds) {
  std::tm local{};
  if (::localtime_r(&seconds, &local) == nullptr) return std::string();
  char text[32];
  if (std::strftime(text, sizeof text, "%m-%d-%Y %H:%M:%S", &local) == 0) return std::string();
  return text;
}

// The entry of a host path within its folder.
std::string entryOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// An entry of a folder held open: where a call on a host path is made.
struct Place {
  std::shared_ptr<const WalkedFd> held;
  std::string name;
  int folder() const { return held->get(); }
};

// How long, in tries 1 ms apart, the run tries its hold again when it is
// refused: long enough for another program's instant try to be over, short
// enough that a run meeting a real holder stops at once as the sysop sees it.
constexpr int kHoldRetryMs = 20;

// A file that root makes for a board is the board's: it takes the owner and
// group of its folder (the board's own user's), so that a night run by hand
// as root leaves nothing that the board's user cannot replace. A folder of
// root's, or a refusal (a file system without owners), leaves it as made.
// A copy of the user file is the user file's instead (createCopyOf).
void giveToFolderOwner(int folder, int fd) {
  if (::geteuid() != 0) return;
  struct stat owner;
  if (::fstat(folder, &owner) != 0 || owner.st_uid == 0) return;
  if (::fchown(fd, owner.st_uid, owner.st_gid) != 0) return;
}

// A copy of the file `model` describes (the user file's copies and notes),
// made as the entry `name` of the held folder `folder` as createExclusiveAt
// makes a file, but for its owner alone, and with no more than `model` lets
// its owner: no one else may open it until giveAccessOf has given it
// `model`'s owner and group.
int createPrivateAt(int folder, const std::string& name, const struct stat& model) {
  int fd;
  do {
    fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                  model.st_mode & 0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Gives the file open on `fd` the owner, group and mode of the file `model`
// describes; where the owner or group cannot be had, what they alone were
// let in to is kept from the others. 0 or errno.
int giveAccessOf(int fd, const struct stat& model) {
  struct stat made;
  if (::fstat(fd, &made) != 0) return errno;
  mode_t kept = model.st_mode & 0666;
  if ((made.st_uid != model.st_uid || made.st_gid != model.st_gid) &&
      ::fchown(fd, model.st_uid, model.st_gid) != 0) {
    if (made.st_uid != model.st_uid) kept &= ~static_cast<mode_t>(0077);
    if (made.st_gid != model.st_gid) kept &= ~static_cast<mode_t>(0070);
  }
  // The creation's mode went through the umask; the model's is whole.
  return ::fchmod(fd, kept) == 0 ? 0 : errno;
}

class PosixHostFiles : public HostFiles {
 public:
  PosixHostFiles(const std::vector<std::string>& environment, [[maybe_unused]] PosixFaultSeam seam)
      :
#ifdef GONDAMIR_TEST_SEAMS
        seam_(std::move(seam)),
#endif
        folderHost_(std::make_unique<StampedFolders>(
            [this](const std::string& path, std::vector<std::string>& names, int& error) {
              return listHeldFolder(path, names, error);
            })),
        folders_(*folderHost_),
        order_([this](FileHandle handle) { return syncFile(handle); },
               [this](const std::string& folder) { return flushFolderAt(folder); }) {
    drives_ = driveMapFromEnvironment(environment, workingDirectory());
    // The working directory comes without symbolic links; so must the
    // drives' directories, or the one would never lie below the other.
    // A drive's folder is walked as its variable names it (named_).
    for (std::string& directory : drives_.hostDirectories) {
      if (directory.empty()) continue;
      const std::string named = directory;
      if (char* real = ::realpath(directory.c_str(), nullptr)) {
        directory = real;
        std::free(real);
      }
      named_[directory] = named;
    }
  }

  ~PosixHostFiles() override {
    for (const auto& entry : handles_) ::close(entry.first);
  }

  HostAnswer checkMappedDrives(char& drive) override {
    drive = 0;
    for (std::size_t i = 0; i < drives_.variables.size(); ++i) {
      const std::string& variable = drives_.variables[i];
      if (variable.empty()) continue;
      const std::string& directory = drives_.hostDirectories[i];
      struct stat status;
      std::string why;
      WalkFailure failure;
      if (::stat(directory.c_str(), &status) != 0) {
        why = std::strerror(errno);
      } else if (!S_ISDIR(status.st_mode)) {
        why = std::strerror(ENOTDIR);
      } else if (WalkedFd walked; !walkHostFolder(namedPath(directory), walked, failure)) {
        why = failure.reason.empty() ? std::strerror(failure.error) : failure.reason;
      } else {
        continue;
      }
      drive = static_cast<char>('A' + i);
      return failed(FileResult::pathNotFound, directory, variable + " names no folder that exists (" + why + ")");
    }
    return FileResult::ok;
  }

  std::vector<MappedDrive> mappedDrives() override { return mappedDrivesOf(drives_); }

  HostAnswer whyOnNoDrive() override {
    std::string directory = workingDirectory();
    std::string reason = noDriveReason(drives_, directory);
    if (directory.empty()) reason += std::string(" (") + std::strerror(errno) + ")";
    return failed(FileResult::pathNotFound, directory, reason);
  }

  void trustFoldersFor(std::int64_t nanoseconds) override {
    folders_.trustFor(nanoseconds);
    keepWorkingDirectory_ = nanoseconds > 0;
    workingDirectoryKept_ = false;
  }

  char currentDrive() override { return currentDriveOf(drives_, keptWorkingDirectory()); }

  bool currentDirectory(char drive, std::string& directory) override {
    return currentDirectoryOf(drives_, drive, keptWorkingDirectory(), directory);
  }

  // The working directory; asked of the host once while folders are trusted
  // for a while (trustFoldersFor): a batch's program does not change it, and
  // every name would otherwise ask twice.
  const std::string& keptWorkingDirectory() {
    if (!workingDirectoryKept_ || !keepWorkingDirectory_) {
      workingDirectory_ = workingDirectory();
      workingDirectoryKept_ = true;
    }
    return workingDirectory_;
  }

  HostAnswer open(const std::string& fullName, OpenAccess access, FileHandle& handle) override {
    return openPath(fullName, access, false, handle);
  }

  HostAnswer openHeld(const std::string& fullName, OpenAccess access, FileHandle& handle) override {
    return openPath(fullName, access, true, handle);
  }

  HostAnswer checkAccess(const std::string& fullName, OpenAccess access) override {
    struct stat status;
    return checkAccessOf(fullName, access, status);
  }

  // The hold is tried on a descriptor of this call's own and let go of at
  // once: nothing stays open or held.
  HostAnswer checkHeldAccess(const std::string& fullName, OpenAccess access) override {
    HostAnswer result = checkAccess(fullName, access);
    if (result != FileResult::ok) return result;
    std::string path;
    // checkAccess mapped the same name a moment ago.
    static_cast<void>(mapFullName(fullName, path));
    int flags = (access == OpenAccess::writeOnly ? O_WRONLY : O_RDONLY) | O_NONBLOCK;
    HostAnswer opened;
    if (heldByAnotherRun(openWalked(path, flags, false, opened))) {
      return failed(FileResult::sharingViolation, path, "held by another run");
    }
    return FileResult::ok;
  }

  HostAnswer createNew(const std::string& fullName, FileHandle& handle, bool held) override {
    return createFile(fullName, handle, held, nullptr);
  }

  HostAnswer createCopyOf(FileHandle model, const std::string& fullName, FileHandle& handle) override {
    handle = kNoFileHandle;
    OpenFile* from = openFile(model);
    if (from == nullptr) return FileResult::otherFailure;
    struct stat modelStatus;
    if (::fstat(model, &modelStatus) != 0) return failed(from->path, errno, ErrorPlace::transfer);
    return createFile(fullName, handle, false, &modelStatus);
  }

  // createNew, and createCopyOf with the status of its model (`like`).
  HostAnswer createFile(const std::string& fullName, FileHandle& handle, bool held, const struct stat* like) {
    handle = kNoFileHandle;
    std::string path;
    bool listed = false;
    HostAnswer mapped = mapFullName(fullName, path, &listed);
    if (mapped != FileResult::ok) return mapped;
    Place place;
    if (HostAnswer placed = placeOf(path, place); placed != FileResult::ok) return placed;
    int fd = faulted(PosixCall::create, path, true) ? -1
             : like == nullptr                         ? createExclusiveAt(place.folder(), place.name)
                                                       : createPrivateAt(place.folder(), place.name, *like);
    if (fd < 0) {
      int error = errno;
      if (error == EEXIST) {
        // Made by another program since the folder was listed: listed again.
        if (!listed) folders_.forget(folderOf(path));
        return failed(FileResult::alreadyExists, path, std::strerror(error));
      }
      return failed(path, error, ErrorPlace::lastComponent);
    }
    folders_.added(folderOf(path), entryOf(path), entryOf(path));
    namesChanged(path, place);
    if (like == nullptr) {
      giveToFolderOwner(place.folder(), fd);
    } else if (int error = faulted(PosixCall::permissions, path, true) ? errno : giveAccessOf(fd, *like); error != 0) {
      // The name stays, empty and private, for the run's stop to remove.
      ::close(fd);
      return failed(path, error, ErrorPlace::transfer);
    }
    if (held) {
      if (HostAnswer holding = hold(fd, path); holding != FileResult::ok) return holding;
    }
    handles_[fd] = OpenFile{true, 0, path};
    order_.opened(fd, true);
    handle = fd;
    return FileResult::ok;
  }

  HostAnswer checkMakeAnew(const std::string& fullName) override {
    std::string path;
    HostAnswer mapped = mapFullName(fullName, path);
    if (mapped != FileResult::ok) return mapped;
    Place place;
    if (HostAnswer placed = placeOf(path, place); placed != FileResult::ok) return placed;
    struct stat entry;
    if (::fstatat(place.folder(), place.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(entry.st_mode)) return failed(FileResult::accessDenied, path, "a folder is in its place");
      if (S_ISLNK(entry.st_mode)) return failed(FileResult::accessDenied, path, "a link is in its place");
      if (S_ISREG(entry.st_mode) && ::faccessat(place.folder(), place.name.c_str(), W_OK, AT_EACCESS) != 0) {
        return failed(FileResult::accessDenied, path, "it is read-only, and an erase keeps it");
      }
    } else if (errno != ENOENT) {
      return failed(path, errno, ErrorPlace::lastComponent);
    }
    const std::string folder = folderOf(path);
    if (::faccessat(place.folder(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
      int error = errno;
      if (error == ENOENT || error == ENOTDIR) return failed(folder, error, ErrorPlace::onTheWay);
      return failed(FileResult::accessDenied, path,
                    std::string("its folder cannot be written: ") + std::strerror(error));
    }
    return FileResult::ok;
  }

  HostAnswer read(FileHandle handle, void* buffer, std::size_t length, std::size_t& transferred) override {
    transferred = 0;
    OpenFile* file = openFile(handle);
    if (file == nullptr) return FileResult::otherFailure;
    file->lengthAtOpen = -1;
    ssize_t got;
    do {
      got = faulted(PosixCall::read, file->path, false) ? -1
            : file->positional                          ? ::pread(handle, buffer, length, file->position)
                                                        : ::read(handle, buffer, length);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return transferFailure(handle);
    transferred = static_cast<std::size_t>(got);
    if (file->positional) file->position += got;
    return FileResult::ok;
  }

  HostAnswer write(FileHandle handle, const void* buffer, std::size_t length, std::size_t& transferred) override {
    transferred = 0;
    OpenFile* file = openFile(handle);
    if (file == nullptr) return FileResult::otherFailure;
    forgetLengthsAtOpen();
    if (length == 0) return FileResult::ok;
    ssize_t stored;
    do {
      stored = faulted(PosixCall::write, file->path, true) ? -1
               : file->positional                          ? ::pwrite(handle, buffer, length, file->position)
                                                           : ::write(handle, buffer, length);
    } while (stored < 0 && errno == EINTR);
    if (stored < 0) return transferFailure(handle);
    if (stored == 0) return failed(FileResult::noSpace, file->path, "nothing more could be written");
    transferred = static_cast<std::size_t>(stored);
    if (file->positional) file->position += stored;
    order_.written(handle);
    return FileResult::ok;
  }

  HostAnswer seek(FileHandle handle, std::uint64_t offset) override {
    OpenFile* file = openFile(handle);
    if (file == nullptr) return FileResult::otherFailure;
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
      return failed(FileResult::badSeek, file->path, std::strerror(EOVERFLOW));
    }
    if (file->positional) {
      file->position = static_cast<off_t>(offset);
      return FileResult::ok;
    }
    if (faulted(PosixCall::seek, file->path, false) || ::lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0) {
      return failed(file->path, errno, ErrorPlace::positioning);
    }
    return FileResult::ok;
  }

  HostAnswer size(FileHandle handle, std::uint64_t& lengthInBytes) override {
    lengthInBytes = 0;
    OpenFile* file = openFile(handle);
    if (file == nullptr) return FileResult::otherFailure;
    if (faulted(PosixCall::size, file->path, false)) return failed(file->path, errno, ErrorPlace::transfer);
    // Asked right after the open, the open's own look at the file answers.
    if (file->lengthAtOpen >= 0) {
      lengthInBytes = static_cast<std::uint64_t>(file->lengthAtOpen);
      file->lengthAtOpen = -1;
      return FileResult::ok;
    }
    struct stat status;
    if (::fstat(handle, &status) != 0) return failed(file->path, errno, ErrorPlace::transfer);
    lengthInBytes = status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
    return FileResult::ok;
  }

  HostAnswer truncate(FileHandle handle, std::uint64_t length) override {
    OpenFile* file = openFile(handle);
    if (file == nullptr) return FileResult::otherFailure;
    forgetLengthsAtOpen();
    if (length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
      return failed(FileResult::noSpace, file->path, std::strerror(EFBIG));
    }
    int result;
    do {
      result = faulted(PosixCall::truncate, file->path, true) ? -1 : ::ftruncate(handle, static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    if (result != 0) return failed(file->path, errno, ErrorPlace::transfer);
    order_.written(handle);
    return FileResult::ok;
  }

  // The file, after everything a commit relies on before it (write_order.h).
  HostAnswer flush(FileHandle handle) override { return order_.settle(handle); }

  HostAnswer keepAccessOf(FileHandle model, FileHandle handle) override {
    OpenFile* from = openFile(model);
    OpenFile* file = openFile(handle);
    if (from == nullptr || file == nullptr) return FileResult::otherFailure;
    struct stat modelStatus;
    struct stat status;
    if (::fstat(model, &modelStatus) != 0) return failed(from->path, errno, ErrorPlace::transfer);
    if (::fstat(handle, &status) != 0) return failed(file->path, errno, ErrorPlace::transfer);
    const mode_t bits = status.st_mode & 0777;
    const mode_t narrowed = bits & modelStatus.st_mode;
    if (narrowed == bits) return FileResult::ok;
    if (faulted(PosixCall::permissions, file->path, true) || ::fchmod(handle, narrowed) != 0) {
      return failed(file->path, errno, ErrorPlace::transfer);
    }
    return FileResult::ok;
  }

  HostAnswer close(FileHandle handle) override {
    OpenFile* file = openFile(handle);
    if (file == nullptr) return FileResult::otherFailure;
    const int fault = faulted(PosixCall::close, file->path, false) ? errno : 0;
    std::string path = file->path;
    // A file the program made or holds is on the disk before it is closed.
    HostAnswer settled = order_.beforeClose(handle);
    handles_.erase(handle);
    order_.closed(handle);
    // The descriptor is gone after close whatever it answers; EINTR is no
    // failure then.
    if (::close(handle) != 0 && errno != EINTR) return failed(path, errno, ErrorPlace::transfer);
    if (fault != 0) return failed(path, fault, ErrorPlace::transfer);
    return settled;
  }

  HostAnswer openOutput(const std::string& fullName, FileHandle& handle, bool& created, bool& readable) override {
    handle = kNoFileHandle;
    created = false;
    readable = true;
    std::string path;
    bool listed = false;
    HostAnswer mapped = mapFullName(fullName, path, &listed);
    if (mapped != FileResult::ok) return mapped;
    // Gone since the folder was listed, or a link to nothing: made new.
    if (listed) {
      HostAnswer opened = openExisting(path, handle, readable);
      if (opened != FileResult::fileNotFound) return opened;
    }
    Place place;
    if (HostAnswer placed = placeOf(path, place); placed != FileResult::ok) return placed;
    int fd = faulted(PosixCall::create, path, true) ? -1 : createExclusiveAt(place.folder(), place.name);
    if (fd < 0) {
      int error = errno;
      if (error != EEXIST) return failed(path, error, ErrorPlace::lastComponent);
      // A link to nothing is never written through; the host's reason
      // ("File exists") would only puzzle.
      if (listed) return failed(FileResult::alreadyExists, path, "");
      // Made by another program since the folder was listed.
      folders_.forget(folderOf(path));
      return openExisting(path, handle, readable);
    }
    folders_.added(folderOf(path), entryOf(path), entryOf(path));
    handles_[fd] = OpenFile{true, 0, path};
    order_.opened(fd, false);
    handle = fd;
    created = true;
    return FileResult::ok;
  }

  std::optional<bool> isSameOpenFile(FileHandle first, FileHandle second) override {
    OpenFile* a = identified(first);
    OpenFile* b = identified(second);
    if (a == nullptr || b == nullptr) return false;
    return a->device == b->device && a->node == b->node;
  }

  std::optional<FileStamp> fileStamp(const std::string& fullName) override {
    std::string path;
    Place place;
    if (mapFullName(fullName, path) != FileResult::ok || placeOf(path, place) != FileResult::ok) return std::nullopt;
    struct stat status;
    if (::fstatat(place.folder(), place.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode)) {
      return std::nullopt;
    }
    return stampOf(status);
  }

  std::optional<FileStamp> openFileStamp(FileHandle handle) override {
    OpenFile* file = identified(handle);
    if (file == nullptr) return std::nullopt;
    FileStamp stamp;
    stamp.device = static_cast<std::uint64_t>(file->device);
    stamp.node = static_cast<std::uint64_t>(file->node);
    return stamp;
  }

  static FileStamp stampOf(const struct stat& status) {
    FileStamp stamp;
    stamp.device = static_cast<std::uint64_t>(status.st_dev);
    stamp.node = static_cast<std::uint64_t>(status.st_ino);
    stamp.length = status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
    stamp.modified = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    stamp.changed = static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec;
    return stamp;
  }

  std::optional<OpenFileFacts> openFileFacts(FileHandle handle) override {
    struct stat status;
    if (openFile(handle) == nullptr || ::fstat(handle, &status) != 0) return std::nullopt;
    OpenFileFacts facts;
    facts.kind = kindOf(status);
    facts.names = static_cast<std::uint64_t>(status.st_nlink);
    facts.owner = userName(status.st_uid);
    facts.modified = localTimeText(status.st_mtim.tv_sec);
    facts.bySuperuser = ::geteuid() == 0;
    return facts;
  }

  HostAnswer entryKind(const std::string& fullName, EntryKind& kind) override {
    std::string path;
    Place place;
    struct stat status;
    if (HostAnswer looked = lookAtEntry(fullName, path, place, status); looked != FileResult::ok) return looked;
    kind = kindOf(status);
    return FileResult::ok;
  }

  HostAnswer removeFile(const std::string& fullName) override { return removeEntry(fullName, false); }

  // The entry is looked at and removed relative to its held folder, so
  // that no folder on the way is passed by its name.
  HostAnswer eraseFile(const std::string& fullName) override { return removeEntry(fullName, true); }

  HostAnswer renameFile(const std::string& from, const std::string& to) override {
    std::string fromPath;
    std::string toPath;
    Place fromPlace;
    Place toPlace;
    if (HostAnswer mapped = mapMove(from, to, fromPath, toPath, fromPlace, toPlace); mapped != FileResult::ok) {
      return mapped;
    }
    if (faulted(PosixCall::rename, fromPath, true)) return failed(fromPath, errno, ErrorPlace::lastComponent);
    HostAnswer moved = renameWithoutReplacing(fromPlace, toPlace);
    if (moved != FileResult::ok) {
      int error = errno;
      noteRenamed(fromPath, toPath, false);
      return failed(moved, toPath, std::strerror(error));
    }
    return renamed(fromPath, toPath, fromPlace, toPlace);
  }

  HostAnswer replaceFile(const std::string& from, const std::string& to) override {
    std::string fromPath;
    std::string toPath;
    Place fromPlace;
    Place toPlace;
    if (HostAnswer mapped = mapMove(from, to, fromPath, toPath, fromPlace, toPlace); mapped != FileResult::ok) {
      return mapped;
    }
    // rename(2) replaces the entry at `to`, a link as a link, and refuses a
    // folder there.
    if (faulted(PosixCall::rename, fromPath, true) ||
        ::renameat(fromPlace.folder(), fromPlace.name.c_str(), toPlace.folder(), toPlace.name.c_str()) != 0) {
      int error = errno;
      noteRenamed(fromPath, toPath, false);
      return failed(toPath, error, ErrorPlace::lastComponent);
    }
    return renamed(fromPath, toPath, fromPlace, toPlace);
  }

  HostAnswer hostPath(const std::string& dosName, std::string& path) override {
    std::string rest;
    char drive = driveOfDosName(dosName, currentDrive(), rest);
    const std::string* hostDirectory = drives_.hostDirectoryOf(drive);
    if (hostDirectory == nullptr) return FileResult::pathNotFound;
    std::string directory;
    currentDirectory(drive, directory);
    std::vector<std::string> components;
    if (!componentsFromRoot(directory, rest, std::string(1, '\0'), components)) return FileResult::pathNotFound;
    path = *hostDirectory;
    bool listing = true;  // while the directories on the way exist
    for (std::size_t i = 0; i < components.size(); ++i) {
      const std::string& component = components[i];
      std::size_t found = kNoMatch;
      const FolderIndex* entries = listing ? lookupFolder(path) : nullptr;
      if (entries != nullptr) {
        ComponentMatch match = entries->match(component);
        if (match.ambiguous()) {
          return failed(FileResult::ambiguous, "",
                        twinsReason(match, entries->hostNames(), i + 1 == components.size()));
        }
        found = match.index;
      }
      if (found == kNoMatch) {
        listing = false;
        path = joinHostPath(path, component);
      } else {
        path = joinHostPath(path, entries->hostNames()[found]);
      }
    }
    return FileResult::ok;
  }

 private:
  // The entry that `fullName` names, looked at in its held folder without
  // following a link there: its host path, its place and its status.
  HostAnswer lookAtEntry(const std::string& fullName, std::string& path, Place& place, struct stat& status) {
    HostAnswer mapped = mapFullName(fullName, path);
    if (mapped != FileResult::ok) return mapped;
    if (HostAnswer placed = placeOf(path, place); placed != FileResult::ok) return placed;
    if (::fstatat(place.folder(), place.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return failed(path, errno, ErrorPlace::lastComponent);
    }
    return FileResult::ok;
  }

  // removeFile; with `keepReadOnly`, a read-only regular file is kept.
  HostAnswer removeEntry(const std::string& fullName, bool keepReadOnly) {
    std::string path;
    Place place;
    struct stat status;
    if (HostAnswer looked = lookAtEntry(fullName, path, place, status); looked != FileResult::ok) return looked;
    if (S_ISDIR(status.st_mode)) return failed(FileResult::accessDenied, path, std::strerror(EISDIR));
    if (keepReadOnly && S_ISREG(status.st_mode) &&
        ::faccessat(place.folder(), place.name.c_str(), W_OK, AT_EACCESS) != 0) {
      return FileResult::accessDenied;
    }
    if (faulted(PosixCall::remove, path, true) || ::unlinkat(place.folder(), place.name.c_str(), 0) != 0) {
      return failed(path, errno, ErrorPlace::lastComponent);
    }
    folders_.removed(folderOf(path), entryOf(path), entryOf(path));
    // The program's own removal is on the disk before the next step relies
    // on it; the command processor's erase comes to the disk with the file
    // made after it, or in the host's own time.
    if (keepReadOnly) return FileResult::ok;
    namesChanged(path, place);
    return order_.settle();
  }

  // rename(2) that refuses an existing `to`: in one call where the host has
  // one, else as a new link and the removal of the old one, else (a file
  // system without links) after a look for `to`.
  static HostAnswer renameWithoutReplacing(const Place& from, const Place& to) {
    const int fromFolder = from.folder();
    const int toFolder = to.folder();
    const char* fromName = from.name.c_str();
    const char* toName = to.name.c_str();
#ifdef RENAME_NOREPLACE
    if (::renameat2(fromFolder, fromName, toFolder, toName, RENAME_NOREPLACE) == 0) return FileResult::ok;
    if (errno == EEXIST) return FileResult::accessDenied;
    if (errno != EINVAL && errno != ENOSYS) return resultOfHostError(errno, ErrorPlace::lastComponent);
#endif
    if (::linkat(fromFolder, fromName, toFolder, toName, 0) == 0) {
      if (::unlinkat(fromFolder, fromName, 0) != 0) return resultOfHostError(errno, ErrorPlace::lastComponent);
      return FileResult::ok;
    }
    if (errno == EEXIST) return FileResult::accessDenied;
    if (errno == ENOENT) return resultOfHostError(errno, ErrorPlace::lastComponent);
    struct stat status;
    if (::fstatat(toFolder, toName, &status, AT_SYMLINK_NOFOLLOW) == 0) return FileResult::accessDenied;
    if (::renameat(fromFolder, fromName, toFolder, toName) != 0) {
      return resultOfHostError(errno, ErrorPlace::lastComponent);
    }
    return FileResult::ok;
  }

  // Opens as open does; with `held`, holds it as openHeld does.
  HostAnswer openPath(const std::string& fullName, OpenAccess access, bool held, FileHandle& handle) {
    handle = -1;
    std::string path;
    HostAnswer mapped = mapFullName(fullName, path);
    if (mapped != FileResult::ok) return mapped;
    return openHostPath(path, access, held, handle);
  }

  // An existing file at host path `path` for reading and writing, else for
  // writing only (`readable` false). An output is written at another's word
  // (a batch file's line): run as the superuser, a file with more than one
  // name is refused, as one of them may be a file of the system that
  // another user linked there.
  HostAnswer openExisting(const std::string& path, FileHandle& handle, bool& readable) {
    readable = true;
    HostAnswer opened = openHostPath(path, OpenAccess::readWrite, false, handle);
    if (opened == FileResult::accessDenied && !isRefusedLink(opened)) {
      readable = false;
      opened = openHostPath(path, OpenAccess::writeOnly, false, handle);
    }
    if (opened != FileResult::ok) return opened;
    // The open's own look at the file tells its names.
    const OpenFile* file = openFile(handle);
    if (runsAsSuperuser() && file != nullptr && file->positional && file->namesAtOpen > 1) {
      const nlink_t names = file->namesAtOpen;
      // The refusal is what is told; this close only lets the file go.
      static_cast<void>(close(handle));
      handle = kNoFileHandle;
      return failed(FileResult::accessDenied, path, hardLinkedReason(names));
    }
    return FileResult::ok;
  }

  // The host path `path` opened with `flags` from its folder held open, a
  // link in its place followed only as path_walk.h follows one; -1 with
  // the answer otherwise.
  int openWalked(const std::string& path, int flags, bool writing, HostAnswer& answer) {
    Place place;
    answer = placeOf(path, place);
    if (answer != FileResult::ok) return -1;
    if (faulted(PosixCall::open, path, writing)) {
      answer = failed(path, errno, ErrorPlace::lastComponent);
      return -1;
    }
    std::string opened;
    WalkFailure failure;
    int fd = openEntry(place.folder(), folderOf(path), place.name, flags, opened, failure);
    if (fd >= 0) return fd;
    answer = failure.reason.empty() ? failed(path, failure.error, ErrorPlace::lastComponent)
                                    : failed(FileResult::accessDenied, path, failure.reason);
    return -1;
  }

  // True when the name `path` still leads to the file `status` describes.
  bool stillNamed(const std::string& path, const struct stat& status) {
    Place place;
    if (placeOf(path, place) != FileResult::ok) return false;
    std::string reached = place.name;
    std::string reachedPath;
    WalkedFd at;
    WalkFailure failure;
    if (!followEntry(place.folder(), folderOf(path), reached, at, reachedPath, failure)) return false;
    struct stat named;
    return ::fstatat(at.valid() ? at.get() : place.folder(), reached.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           named.st_dev == status.st_dev && named.st_ino == status.st_ino;
  }

  // Opens the host path `path` as openPath does.
  HostAnswer openHostPath(const std::string& path, OpenAccess access, bool held, FileHandle& handle) {
    handle = -1;
    int flags = access == OpenAccess::readWrite ? O_RDWR : access == OpenAccess::writeOnly ? O_WRONLY : O_RDONLY;
    // Not blocking on a pipe or device while opening; cleared again below.
    HostAnswer answer;
    int fd = openWalked(path, flags | O_NONBLOCK, access != OpenAccess::readOnly, answer);
    if (fd < 0) return answer;
    struct stat status;
    if (::fstat(fd, &status) != 0) {
      int error = errno;
      ::close(fd);
      return failed(path, error, ErrorPlace::lastComponent);
    }
    // A directory opens read-only on the host, but it is no file.
    if (S_ISDIR(status.st_mode)) {
      ::close(fd);
      return failed(FileResult::accessDenied, path, std::strerror(EISDIR));
    }
    if (held) {
      if (HostAnswer holding = hold(fd, path); holding != FileResult::ok) return holding;
      // A file replaced under its name between the open and the hold (by
      // gondamir-users build, which holds the old one while it replaces
      // it) is no longer the board's file: held, it would take write backs
      // that no one sees.
      if (!stillNamed(path, status)) {
        ::close(fd);
        return failed(FileResult::sharingViolation, path, "replaced by another program while it was opened");
      }
    }
    // A regular file never blocks, O_NONBLOCK or not: only the others lose it.
    int fdFlags = S_ISREG(status.st_mode) ? 0 : ::fcntl(fd, F_GETFL);
    if (fdFlags == -1 || (fdFlags != 0 && ::fcntl(fd, F_SETFL, fdFlags & ~O_NONBLOCK) == -1)) {
      int error = errno;
      ::close(fd);
      return failed(path, error, ErrorPlace::lastComponent);
    }
    handles_[fd] = OpenFile{S_ISREG(status.st_mode),
                            0,
                            path,
                            true,
                            status.st_dev,
                            status.st_ino,
                            S_ISREG(status.st_mode) ? status.st_size : -1,
                            status.st_nlink};
    order_.opened(fd, held);
    handle = fd;
    return FileResult::ok;
  }

  // The host path of a full name ("C:\BBS\USERS.DAT"): every directory on
  // the way must be found; a last component that is not found keeps its
  // spelling, the name a new file gets. A name ending in a backslash is the
  // directory itself.
  // `listed`, when given, tells whether the last component was found in
  // its folder's listing.
  // Takes the run's hold on a file just opened: an advisory lock of the
  // whole file on this descriptor, which another holder makes fail at once.
  // A file system that keeps no locks leaves the file unheld. On a refusal
  // the descriptor is closed.
  // A dry run or a check that tries the hold for an instant (checkHeldAccess)
  // is waited out: the lock is tried again for up to kHoldRetryMs.
  HostAnswer hold(int fd, const std::string& path) {
    int result;
    int tries = 0;
    for (;;) {
      result = faulted(PosixCall::lock, path, false) ? -1 : ::flock(fd, LOCK_EX | LOCK_NB);
      if (result == 0 || (errno != EINTR && (errno != EWOULDBLOCK || tries++ >= kHoldRetryMs))) break;
      if (errno == EWOULDBLOCK) {
        struct timespec nap = {0, 1000 * 1000};
        ::nanosleep(&nap, nullptr);
      }
    }
    if (result == 0 || errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) return FileResult::ok;
    int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return failed(FileResult::sharingViolation, path, "held by another run");
    return failed(path, error, ErrorPlace::lastComponent);
  }

  // The host paths of a rename's two names; the file to move must be there
  // and be no folder.
  HostAnswer mapMove(const std::string& from, const std::string& to, std::string& fromPath, std::string& toPath,
                     Place& fromPlace, Place& toPlace) {
    HostAnswer mapped = mapFullName(from, fromPath);
    if (mapped == FileResult::ok) mapped = mapFullName(to, toPath);
    if (mapped == FileResult::ok) mapped = placeOf(fromPath, fromPlace);
    if (mapped == FileResult::ok) mapped = placeOf(toPath, toPlace);
    if (mapped != FileResult::ok) return mapped;
    struct stat status;
    if (::fstatat(fromPlace.folder(), fromPlace.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return failed(fromPath, errno, ErrorPlace::lastComponent);
    }
    if (S_ISDIR(status.st_mode)) return failed(FileResult::accessDenied, fromPath, std::strerror(EISDIR));
    return FileResult::ok;
  }

  HostAnswer mapFullName(const std::string& fullName, std::string& path, bool* listed = nullptr) {
    path.clear();
    if (listed != nullptr) *listed = false;
    if (fullName.size() < 3 || fullName[1] != ':' || fullName[2] != '\\') {
      return failed(FileResult::pathNotFound, "", "no full name");
    }
    const std::string* hostDirectory = drives_.hostDirectoryOf(fullName[0]);
    if (hostDirectory == nullptr) return failed(FileResult::pathNotFound, "", unmappedDriveReason(fullName[0]));
    std::vector<std::string> written;
    splitComponents(fullName.substr(3), false, written);
    std::vector<std::string> components;
    for (const std::string& component : written) {
      if (!component.empty()) components.push_back(component);
    }
    // With a closing backslash every component names a directory.
    bool directoryForm = fullName.back() == '\\';
    path = *hostDirectory;
    for (std::size_t i = 0; i < components.size(); ++i) {
      const std::string& component = components[i];
      bool last = i + 1 == components.size() && !directoryForm;
      if (isUnsafeComponent(component)) {
        return failed(last ? FileResult::fileNotFound : FileResult::pathNotFound, "", "no name within its folder");
      }
      const FolderIndex* entries = lookupFolder(path);
      bool readable = entries != nullptr;
      int error = errno;
      // A directory we may pass through but not read: the name as spelled.
      if (!readable && error != EACCES) return failed(intended(path, components, i), error, ErrorPlace::onTheWay);
      ComponentMatch match = readable ? entries->match(component) : ComponentMatch{};
      if (match.ambiguous()) {
        path.clear();
        return failed(FileResult::ambiguous, "", twinsReason(match, entries->hostNames(), last));
      }
      if (match.index != kNoMatch) {
        path = joinHostPath(path, entries->hostNames()[match.index]);
        if (last && listed != nullptr) *listed = true;
      } else if (last || !readable) {
        path = joinHostPath(path, component);
      } else {
        return failed(FileResult::pathNotFound, intended(path, components, i), std::strerror(ENOENT));
      }
    }
    return FileResult::ok;
  }

  // A rename made: the new name reaches the disk with its folder before
  // the next step relies on it.
  HostAnswer renamed(const std::string& fromPath, const std::string& toPath, const Place& fromPlace,
                     const Place& toPlace) {
    noteRenamed(fromPath, toPath, true);
    namesChanged(fromPath, fromPlace);
    namesChanged(toPath, toPlace);
    return order_.settle();
  }

  // A name made or removed at `path`, in the folder held for `place`, that
  // the write order puts on the disk.
  void namesChanged(const std::string& path, const Place& place) {
    changedFolders_[folderOf(path)] = place.held;
    order_.namesChanged(folderOf(path));
  }

  // Puts the names of host folder `folder` on the disk: the folder held when
  // they changed.
  HostAnswer flushFolderAt(const std::string& folder) {
    auto found = changedFolders_.find(folder);
    if (found == changedFolders_.end()) return FileResult::ok;
    int error = flushHeldFolder(found->second->get());
    changedFolders_.erase(found);
    if (error != 0) return failed(folder, error, ErrorPlace::transfer);
    return FileResult::ok;
  }

  // Puts an open file's bytes and length on the disk: fdatasync(2), which
  // leaves out what reading them back needs not (the time of the last
  // change) and so commits no journal for a file rewritten in place. A pipe
  // or a device has nothing to put on a disk.
  HostAnswer syncFile(FileHandle handle) {
    OpenFile* file = openFile(handle);
    if (file == nullptr) return FileResult::otherFailure;
    int result;
    do {
      result = faulted(PosixCall::flush, file->path, true) ? -1 : ::fdatasync(handle);
    } while (result != 0 && errno == EINTR);
    if (result != 0 && errno != EINVAL && errno != EROFS) return failed(file->path, errno, ErrorPlace::transfer);
    return FileResult::ok;
  }

  // What access asks for, checked as open would meet it, with the status of
  // the file a link in its place leads to.
  HostAnswer checkAccessOf(const std::string& fullName, OpenAccess access, struct stat& status) {
    std::string path;
    HostAnswer mapped = mapFullName(fullName, path);
    if (mapped != FileResult::ok) return mapped;
    Place place;
    if (HostAnswer placed = placeOf(path, place); placed != FileResult::ok) return placed;
    std::string reached = place.name;
    std::string reachedPath;
    WalkedFd at;
    WalkFailure failure;
    if (!followEntry(place.folder(), folderOf(path), reached, at, reachedPath, failure)) {
      return walkFailed(failure, path);
    }
    const int folder = at.valid() ? at.get() : place.folder();
    if (::fstatat(folder, reached.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return failed(path, errno, ErrorPlace::lastComponent);
    }
    // A directory is no file, whatever its permissions say.
    if (S_ISDIR(status.st_mode)) return failed(FileResult::accessDenied, path, std::strerror(EISDIR));
    int mode = access == OpenAccess::readWrite ? R_OK | W_OK : access == OpenAccess::writeOnly ? W_OK : R_OK;
    // As this process's own identity would open it.
    if (::faccessat(folder, reached.c_str(), mode, AT_EACCESS) != 0) {
      return failed(path, errno, ErrorPlace::lastComponent);
    }
    return FileResult::ok;
  }

  // A walk that stopped, as an answer about host path `path`.
  static HostAnswer walkFailed(const WalkFailure& failure, const std::string& path) {
    if (!failure.reason.empty()) return failed(FileResult::accessDenied, path, failure.reason);
    return failed(failure.path.empty() ? path : failure.path, failure.error, ErrorPlace::onTheWay);
  }

  // The entry of host path `path` and its folder, held open.
  HostAnswer placeOf(const std::string& path, Place& place) {
    WalkFailure failure;
    place.name = entryOf(path);
    if (!heldFolder(folderOf(path), place.held, failure)) return walkFailed(failure, path);
    return FileResult::ok;
  }

  // The folder at host path `path`, walked from its drive's folder (or from
  // the root, for a folder of no drive) and kept while its name leads to it.
  bool heldFolder(const std::string& path, std::shared_ptr<const WalkedFd>& folder, WalkFailure& failure) {
    auto found = held_.find(path);
    if (found != held_.end() && folderHost_->lastShowed(path, found->second.status)) {
      folder = found->second.fd;
      return true;
    }
    WalkedFd walked;
    std::shared_ptr<const WalkedFd> parent;
    auto named = named_.find(path);
    const bool walkedFromParent = named == named_.end() && driveHolding(path) &&
                                  heldFolder(folderOf(path), parent, failure) &&
                                  walkFolder(parent->get(), folderOf(path), {entryOf(path)}, walked, failure);
    if (!walkedFromParent) {
      if (failure.error != 0) return false;
      if (!walkHostFolder(named == named_.end() ? path : named->second, walked, failure)) return false;
    }
    struct stat status;
    if (::fstat(walked.get(), &status) != 0) {
      failure = WalkFailure{errno, path, ""};
      return false;
    }
    if (held_.size() >= kHeldFolders) held_.clear();
    folder = std::make_shared<const WalkedFd>(std::move(walked));
    held_[path] = HeldFolder{folder, status};
    return true;
  }

  // The entries of folder `path`, listed on the folder held open: the one
  // its stamp just showed (a folder swapped since is listed at the next
  // lookup), never one its name leads to by then.
  bool listHeldFolder(const std::string& path, std::vector<std::string>& names, int& error) {
    std::shared_ptr<const WalkedFd> folder;
    WalkFailure failure;
    if (!heldFolder(path, folder, failure)) {
      error = errorOf(failure);
      return false;
    }
    auto held = held_.find(path);
    if (held != held_.end() && folderHost_->stamped(path) && !folderHost_->lastShowed(path, held->second.status)) {
      error = EAGAIN;
      return false;
    }
    return listFolderAt(folder->get(), names, error);
  }

  // True when `path` lies below the folder of a mapped drive.
  bool driveHolding(const std::string& path) const {
    for (const auto& entry : named_) {
      std::vector<std::string> components;
      if (entry.first != path && hostPathBelow(entry.first, path, components)) return true;
    }
    return false;
  }

  // The host path of a drive's folder as its variable names it.
  std::string namedPath(const std::string& directory) const {
    auto named = named_.find(directory);
    return named == named_.end() ? directory : named->second;
  }

  static EntryKind kindOf(const struct stat& status) {
    return S_ISREG(status.st_mode)                              ? EntryKind::regularFile
           : S_ISLNK(status.st_mode)                            ? EntryKind::link
           : S_ISDIR(status.st_mode)                            ? EntryKind::folder
           : S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) ? EntryKind::device
                                                                : EntryKind::other;
  }

  // This process's effective user is the superuser; asked once.
  bool runsAsSuperuser() {
    if (superuser_ < 0) superuser_ = ::geteuid() == 0 ? 1 : 0;
    return superuser_ == 1;
  }

  static std::string hardLinkedReason(nlink_t names) {
    return "it has " + std::to_string(names) +
           " names (hard links), so it may be another file too; not written as root";
  }

  // True, with errno set, when the seam fails this call; never in a
  // shipped build, which has no seam.
#ifdef GONDAMIR_TEST_SEAMS
  bool faulted(PosixCall call, const std::string& path, bool writing) {
    if (!seam_) return false;
    int error = seam_(call, path, writing);
    if (error == 0) return false;
    errno = error;
    return true;
  }
#else
  static constexpr bool faulted(PosixCall, const std::string&, bool) { return false; }
#endif

  // A rename of this program's own, made (the indexes follow) or failed
  // (what it did is not known: both folders are listed again).
  void noteRenamed(const std::string& fromPath, const std::string& toPath, bool made) {
    if (!made) {
      folders_.forget(folderOf(fromPath));
      folders_.forget(folderOf(toPath));
      return;
    }
    folders_.removed(folderOf(fromPath), entryOf(fromPath), entryOf(fromPath));
    folders_.added(folderOf(toPath), entryOf(toPath), entryOf(toPath));
  }

  // The entries of host directory `path`; nullptr (with errno set) when it
  // cannot be read. The seam is asked at every lookup, kept index or not.
  const FolderIndex* lookupFolder(const std::string& path) {
    if (faulted(PosixCall::list, path, false)) return nullptr;
    const FolderIndex* index = folders_.lookup(path);
    if (index == nullptr) errno = folderHost_->listingError();
    return index;
  }

  HostAnswer transferFailure(FileHandle handle) {
    int error = errno;
    struct stat status;
    bool characterDevice = ::fstat(handle, &status) == 0 && S_ISCHR(status.st_mode);
    OpenFile* file = openFile(handle);
    return failed(resultOfHostError(error, ErrorPlace::transfer, characterDevice), file ? file->path : "",
                  std::strerror(error));
  }

  // A failure with the host's account of it.
  static HostAnswer failed(FileResult result, const std::string& path, const std::string& reason) {
    return HostAnswer(result, path, reason);
  }
  static HostAnswer failed(const std::string& path, int error, ErrorPlace place) {
    return failed(resultOfHostError(error, place), path, std::strerror(error));
  }

  // The host path a name was meant to reach when its component `at` could
  // not be followed from `path`: the rest as spelled.
  static std::string intended(std::string path, const std::vector<std::string>& components, std::size_t at) {
    for (std::size_t i = at; i < components.size(); ++i) path = joinHostPath(path, components[i]);
    return path;
  }

  // A folder held open, with the status it had when it was walked.
  struct HeldFolder {
    std::shared_ptr<const WalkedFd> fd;
    struct stat status;
  };
  static constexpr std::size_t kHeldFolders = 64;

  // A descriptor opened here. A regular file keeps its position in
  // `position`; anything else (a device, a pipe) uses the host's own.
  struct OpenFile {
    bool positional;
    off_t position;
    std::string path;         // the host path it was opened by
    bool identified = false;  // device and node below are known
    dev_t device = 0;
    ino_t node = 0;
    off_t lengthAtOpen = -1;  // the length the open saw, until anything else is done
    nlink_t namesAtOpen = 0;  // its names (hard links) as the open saw them
  };

  OpenFile* openFile(FileHandle handle) {
    auto found = handles_.find(handle);
    return found == handles_.end() ? nullptr : &found->second;
  }

  // A write may reach the file of any handle (two names of one file): no
  // length an open saw is taken for the file's length after it.
  void forgetLengthsAtOpen() {
    for (auto& entry : handles_) entry.second.lengthAtOpen = -1;
  }

  // openFile, with the file's device and node known; nullptr when they
  // cannot be had.
  OpenFile* identified(FileHandle handle) {
    OpenFile* file = openFile(handle);
    if (file == nullptr || file->identified) return file;
    struct stat status;
    if (::fstat(handle, &status) != 0) return nullptr;
    file->identified = true;
    file->device = status.st_dev;
    file->node = status.st_ino;
    return file;
  }

#ifdef GONDAMIR_TEST_SEAMS
  PosixFaultSeam seam_;
#endif
  std::unique_ptr<StampedFolders> folderHost_;
  std::string workingDirectory_;
  bool workingDirectoryKept_ = false;
  bool keepWorkingDirectory_ = false;
  int superuser_ = -1;  // unknown yet
  FolderIndexes folders_;
  DriveMap drives_;
  // The drives' folders (without links) and their paths as their variables
  // name them.
  std::map<std::string, std::string> named_;
  std::unordered_map<std::string, HeldFolder> held_;
  std::map<int, OpenFile> handles_;
  // The folders whose names changed and are not yet on the disk, as held then.
  std::map<std::string, std::shared_ptr<const WalkedFd>> changedFolders_;
  WriteOrder order_;
};

}  // namespace

// The seams are built only into the test build of this file (the CMake
// target gondamir_test_seams, linked into the test programs and the test
// builds of the programs); the shipped programs have none.
#ifdef GONDAMIR_TEST_SEAMS
namespace {

// The writing calls by the names the kill seam knows them by.
bool isWritingCall(PosixCall call, const std::string& kind) {
  switch (call) {
    case PosixCall::create:
      return kind == "create" || kind == "any";
    case PosixCall::write:
      return kind == "write" || kind == "any";
    case PosixCall::truncate:
      return kind == "truncate" || kind == "any";
    case PosixCall::flush:
      return kind == "flush" || kind == "any";
    case PosixCall::remove:
      return kind == "remove" || kind == "any";
    case PosixCall::rename:
      return kind == "rename" || kind == "any";
    case PosixCall::permissions:
      return kind == "permissions" || kind == "any";
    default:
      return false;
  }
}

// The seam of `variable` in `environment` ("KIND:K" or "KIND:K:NAME"):
// `signal` sent to this process just before its Kth writing call of that
// kind (on a file whose host name ends in "/NAME", in any case, when NAME is
// given). No seam without the variable.
PosixFaultSeam signalSeamOf(const std::vector<std::string>& environment, const std::string& variable, int signal) {
  const std::string prefix = variable + "=";
  for (const std::string& entry : environment) {
    if (entry.compare(0, prefix.size(), prefix) != 0) continue;
    std::string value = entry.substr(prefix.size());
    std::size_t colon = value.find(':');
    if (colon == std::string::npos) return PosixFaultSeam();
    std::string kind = value.substr(0, colon);
    char* end = nullptr;
    long wanted = std::strtol(value.c_str() + colon + 1, &end, 10);
    if (wanted < 1) return PosixFaultSeam();
    std::string name = *end == ':' ? "/" + std::string(end + 1) : std::string();
    auto seen = std::make_shared<long>(0);
    return [kind, wanted, name, signal, seen](PosixCall call, const std::string& path, bool) {
      bool named = name.empty() || (path.size() >= name.size() &&
                                    equalIgnoringAsciiCase(path.substr(path.size() - name.size()), name));
      if (named && isWritingCall(call, kind) && ++*seen == wanted) ::kill(::getpid(), signal);
      return 0;
    };
  }
  return PosixFaultSeam();
}

// For the tests of the built program at its writing calls, and for nothing
// else (KIND one of create, write, truncate, flush, remove, rename,
// permissions or any): GONDAMIR_TEST_KILL_BEFORE=KIND:K[:NAME] kills the
// process with SIGKILL just before that call, as a power loss would stop it
// there; GONDAMIR_TEST_STOP_BEFORE=KIND:K[:NAME] stops it there (SIGSTOP),
// as a night that is slow to write, until the test lets it go on or kills
// it.
PosixFaultSeam testSeamOf(const std::vector<std::string>& environment) {
  PosixFaultSeam kill = signalSeamOf(environment, "GONDAMIR_TEST_KILL_BEFORE", SIGKILL);
  PosixFaultSeam stop = signalSeamOf(environment, "GONDAMIR_TEST_STOP_BEFORE", SIGSTOP);
  if (!kill || !stop) return kill ? kill : stop;
  return [kill, stop](PosixCall call, const std::string& path, bool writing) {
    kill(call, path, writing);
    return stop(call, path, writing);
  };
}

// The seams' variables are settings of the test build.
[[maybe_unused]] const bool kTestSeamsKnown =
    (addKnownSetting("GONDAMIR_TEST_KILL_BEFORE"), addKnownSetting("GONDAMIR_TEST_STOP_BEFORE"), true);

}  // namespace

std::unique_ptr<HostFiles> createHostFiles(const std::vector<std::string>& environment) {
  return std::make_unique<PosixHostFiles>(environment, testSeamOf(environment));
}

std::unique_ptr<HostFiles> createPosixHostFiles(const std::vector<std::string>& environment, PosixFaultSeam seam) {
  return std::make_unique<PosixHostFiles>(environment, std::move(seam));
}
#else
std::unique_ptr<HostFiles> createHostFiles(const std::vector<std::string>& environment) {
  return std::make_unique<PosixHostFiles>(environment, PosixFaultSeam());
}
#endif

namespace {

// A fresh name beside `entry` that no one can guess: twelve letters and
// digits from the kernel's random source ("users.dat.tmp-q3ZkP0aLw8xE").
std::string freshNameBeside(const std::string& entry) {
  static const char kLetters[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  unsigned char random[12];
  std::size_t got = 0;
  while (got < sizeof random) {
    ssize_t more = ::getrandom(random + got, sizeof random - got, 0);
    if (more > 0) {
      got += static_cast<std::size_t>(more);
    } else if (errno != EINTR) {
      std::abort();  // no random source at all: no name would be safe
    }
  }
  std::string name = entry + ".tmp-";
  for (unsigned char byte : random) name.push_back(kLetters[byte % (sizeof kLetters - 1)]);
  return name;
}

// A folder of this process's own under a fresh name in `folder`, that no one
// else may enter (mode 0700), opened and held: what is made in it cannot be
// reached, swapped or read by anyone else, whoever owns `folder`. The
// descriptor, or -1 with errno set.
int makePrivateFolder(int folder, const std::string& entry, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = freshNameBeside(entry);
    if (::mkdirat(folder, name.c_str(), 0700) == 0) break;
    if (errno != EEXIST) return -1;
    name.clear();
  }
  if (name.empty()) return -1;
  int fd = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat made;
  if (fd >= 0 && ::fstat(fd, &made) == 0 && made.st_uid == ::geteuid()) return fd;
  // Not the folder just made: another program took its name meanwhile.
  if (fd >= 0) ::close(fd);
  errno = EEXIST;
  return -1;
}

// The fresh file that is to replace the file `old` describes (`replacing`
// false: there is none), made as `entry` in the private folder `folder`
// (O_EXCL|O_NOFOLLOW: never an existing name, never through a link) and
// given, before its first byte, the owner, group and mode of the file it
// replaces; where its owner or group cannot be had, what they alone were let
// in to is kept from the others. The descriptor, or -1 with errno set.
int createFreshFile(int folder, const std::string& entry, const struct stat& old, bool replacing) {
  const bool regular = replacing && S_ISREG(old.st_mode);
  const mode_t mode = regular ? old.st_mode & 0777 : 0666;
  int fd;
  do {
    fd = ::openat(folder, entry.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 || !regular) return fd;
  struct stat made;
  int error = ::fstat(fd, &made) == 0 ? 0 : errno;
  mode_t kept = mode;
  if (error == 0 && (made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
      ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    if (made.st_uid != old.st_uid) kept &= ~static_cast<mode_t>(0077);
    if (made.st_gid != old.st_gid) kept &= ~static_cast<mode_t>(0070);
  }
  // The creation's mode went through the umask; the old file's is whole.
  if (error == 0 && ::fchmod(fd, kept) != 0) error = errno;
  if (error == 0) return fd;
  ::close(fd);
  errno = error;
  return -1;
}

// Writes all of `bytes` to `fd` and puts them on the disk; 0 or errno.
int writeAndFlush(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t stored = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (stored > 0) {
      done += static_cast<std::size_t>(stored);
    } else if (stored == 0) {
      return ENOSPC;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  if (::fsync(fd) != 0 && errno != EINVAL) return errno;
  return 0;
}

// The private folder `name` (held as `fd`) and whatever of the replacement
// is still in it, gone; a name that is no longer that folder is let be.
void removePrivateFolder(int folder, const std::string& name, int fd, const std::string& entry) {
  ::unlinkat(fd, entry.c_str(), 0);
  struct stat held;
  struct stat named;
  if (::fstat(fd, &held) == 0 && ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
    ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
  }
  ::close(fd);
}

// The replacement of `entry` in the held folder `folder` (the host path
// `path`) by `bytes`; "" or what went wrong.
std::string replaceEntry(int folder, const std::string& entry, const std::string& path, const std::string& bytes) {
  struct stat old;
  bool replacing = ::fstatat(folder, entry.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (replacing && S_ISDIR(old.st_mode)) return "cannot replace " + path + ": " + std::strerror(EISDIR);
  std::string name;
  int privateFolder = makePrivateFolder(folder, entry, name);
  if (privateFolder < 0) return "cannot make a fresh folder beside " + path + ": " + std::strerror(errno);
  std::string problem;
  int fd = createFreshFile(privateFolder, entry, old, replacing);
  int error = 0;
  if (fd < 0) {
    problem = "cannot create a fresh file beside " + path + ": " + std::strerror(errno);
  } else if ((error = writeAndFlush(fd, bytes)) != 0) {
    problem = "cannot write a fresh file beside " + path + ": " + std::strerror(error);
  } else if (::renameat(privateFolder, entry.c_str(), folder, entry.c_str()) != 0) {
    problem = "cannot rename a fresh file onto " + path + ": " + std::strerror(errno);
  } else if (::fsync(folder) != 0 && errno != EINVAL && errno != EROFS) {
    problem = "cannot put the folder of " + path + " on the disk: " + std::strerror(errno);
  }
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR && problem.empty()) {
    problem = "cannot write " + path + ": " + std::strerror(errno);
  }
  removePrivateFolder(folder, name, privateFolder, entry);
  return problem;
}

}  // namespace

bool replaceHostFile(const std::string& givenPath, const std::string& bytes, std::string& reason) {
  // The folder is walked to and held from here on, and a link at the name
  // followed from it, each only when it is this process's user's own or
  // root's (path_walk.h): a link that another user put there (the board's
  // own user, at a root build) would lead the replacement to a file, or
  // into a folder, of their choosing.
  WalkedFd walked;
  WalkFailure failure;
  std::string name = entryOf(givenPath);
  std::string path;
  WalkedFd at;
  if (!walkHostFolder(folderOf(givenPath), walked, failure) ||
      !followEntry(walked.get(), folderOf(givenPath), name, at, path, failure)) {
    reason = !failure.reason.empty() ? failure.reason
                                     : "cannot open the folder of " + givenPath + ": " + std::strerror(failure.error);
    return false;
  }
  if (!at.valid() && name == entryOf(givenPath)) path = givenPath;  // no link: named as given
  int folder = ::openat(at.valid() ? at.get() : walked.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    reason = "cannot open the folder of " + path + ": " + std::strerror(errno);
    return false;
  }
  reason = replaceEntry(folder, name, path, bytes);
  ::close(folder);
  return reason.empty();
}

}  // namespace platform
