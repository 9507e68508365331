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
// A regular file's position is kept here and every transfer names its offset
// (pread, pwrite), so that moving the position costs no system call: writing
// a record back right after reading it is then one call, not two.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/dos_view.h"
#include "platform/folder_index.h"
#include "platform/host_error.h"
#include "platform/host_files.h"
#include "platform/host_path.h"
#include "platform/posix/host_files.h"
#include "platform/write_order.h"

namespace platform {

namespace {

// True when the kernel's table of locks (/proc/locks on Linux) shows a
// whole-file lock (flock), such as a run's hold, on the file `status`
// describes: the run's own would then be refused. Reading the table takes
// no lock, so a run starting meanwhile is never held up. False where there
// is no such table.
bool heldByAnotherRun(const struct stat& status) {
  std::FILE* table = std::fopen("/proc/locks", "re");
  if (table == nullptr) return false;
  bool held = false;
  char line[256];
  while (!held && std::fgets(line, sizeof line, table) != nullptr) {
    // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10952914 0 EOF"; a waiting
    // request is written "1: -> FLOCK ..." and holds nothing yet.
    char kind[16];
    unsigned major = 0;
    unsigned minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(line, "%*d: %15s %*s %*s %*d %x:%x:%llu", kind, &major, &minor, &inode) != 4) continue;
    // A shared whole-file lock keeps the run's exclusive one out as well.
    held = std::strcmp(kind, "FLOCK") == 0 && major == ::major(status.st_dev) && minor == ::minor(status.st_dev) &&
           inode == static_cast<unsigned long long>(status.st_ino);
  }
  std::fclose(table);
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

// open(2) of a file that must be new: O_EXCL takes no existing name, not
// even a link to nothing, and O_NOFOLLOW says so for a link in any case.
int createExclusive(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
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

// Puts the entries of host folder `folder` on the disk; 0 or errno. Some
// file systems flush no folders, which is no failure.
int flushFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int result;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  int error = result == 0 ? 0 : errno;
  ::close(fd);
  return error == EINVAL || error == EROFS ? 0 : error;
}

// The entry of a host path within its folder.
std::string entryOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

class PosixHostFiles : public HostFiles {
 public:
  PosixHostFiles(const std::vector<std::string>& environment, PosixFaultSeam seam)
      : seam_(std::move(seam)),
        folderHost_(createHostFolders()),
        folders_(*folderHost_),
        order_([this](FileHandle handle) { return syncFile(handle); },
               [this](const std::string& folder) { return flushFolderAt(folder); }) {
    drives_ = driveMapFromEnvironment(environment, workingDirectory());
    // The working directory comes without symbolic links; so must the
    // drives' directories, or the one would never lie below the other.
    for (std::string& directory : drives_.hostDirectories) {
      if (directory.empty()) continue;
      if (char* real = ::realpath(directory.c_str(), nullptr)) {
        directory = real;
        std::free(real);
      }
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
      if (::stat(directory.c_str(), &status) != 0) {
        why = std::strerror(errno);
      } else if (!S_ISDIR(status.st_mode)) {
        why = std::strerror(ENOTDIR);
      } else {
        continue;
      }
      drive = static_cast<char>('A' + i);
      return failed(FileResult::pathNotFound, directory, variable + " names no folder that exists (" + why + ")");
    }
    return FileResult::ok;
  }

  char currentDrive() override { return currentDriveOf(drives_, workingDirectory()); }

  bool currentDirectory(char drive, std::string& directory) override {
    return currentDirectoryOf(drives_, drive, workingDirectory(), directory);
  }

  HostAnswer open(const std::string& fullName, OpenAccess access, FileHandle& handle) override {
    return openPath(fullName, access, false, handle);
  }

  HostAnswer openHeld(const std::string& fullName, OpenAccess access, FileHandle& handle) override {
    return openPath(fullName, access, true, handle);
  }

  HostAnswer checkAccess(const std::string& fullName, OpenAccess access) override {
    std::string path;
    HostAnswer mapped = mapFullName(fullName, path);
    if (mapped != FileResult::ok) return mapped;
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) return failed(path, errno, ErrorPlace::lastComponent);
    // A directory is no file, whatever its permissions say.
    if (S_ISDIR(status.st_mode)) return failed(FileResult::accessDenied, path, std::strerror(EISDIR));
    int mode = access == OpenAccess::readWrite ? R_OK | W_OK : access == OpenAccess::writeOnly ? W_OK : R_OK;
    // As this process's own identity would open it.
    if (::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) != 0) {
      return failed(path, errno, ErrorPlace::lastComponent);
    }
    return FileResult::ok;
  }

  // The hold is a lock the table of locks shows, so it is looked up there
  // instead of being tried.
  HostAnswer checkHeldAccess(const std::string& fullName, OpenAccess access) override {
    HostAnswer result = checkAccess(fullName, access);
    if (result != FileResult::ok) return result;
    std::string path;
    mapFullName(fullName, path);
    struct stat status;
    if (::stat(path.c_str(), &status) == 0 && heldByAnotherRun(status)) {
      return failed(FileResult::sharingViolation, path, "held by another run");
    }
    return FileResult::ok;
  }

  HostAnswer createNew(const std::string& fullName, FileHandle& handle, bool held) override {
    handle = kNoFileHandle;
    std::string path;
    bool listed = false;
    HostAnswer mapped = mapFullName(fullName, path, &listed);
    if (mapped != FileResult::ok) return mapped;
    int fd = faulted(PosixCall::create, path, true) ? -1 : createExclusive(path);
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
    order_.namesChanged(folderOf(path));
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
    struct stat entry;
    if (::lstat(path.c_str(), &entry) == 0) {
      if (S_ISDIR(entry.st_mode)) return failed(FileResult::accessDenied, path, "a folder is in its place");
      if (S_ISLNK(entry.st_mode)) return failed(FileResult::accessDenied, path, "a link is in its place");
      if (S_ISREG(entry.st_mode) && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        return failed(FileResult::accessDenied, path, "it is read-only, and an erase keeps it");
      }
    } else if (errno != ENOENT) {
      return failed(path, errno, ErrorPlace::lastComponent);
    }
    const std::string folder = folderOf(path);
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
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

  // The file, and everything a commit relies on before it (write_order.h).
  HostAnswer flush(FileHandle handle) override {
    if (HostAnswer synced = syncFile(handle); !synced.ok()) return synced;
    order_.flushed(handle);
    return order_.settle();
  }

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
    const int fault = seam_ ? seam_(PosixCall::close, file->path, false) : 0;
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
    int fd = faulted(PosixCall::create, path, true) ? -1 : createExclusive(path);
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

  HostAnswer entryKind(const std::string& fullName, EntryKind& kind) override {
    std::string path;
    HostAnswer mapped = mapFullName(fullName, path);
    if (mapped != FileResult::ok) return mapped;
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) return failed(path, errno, ErrorPlace::lastComponent);
    kind = S_ISREG(status.st_mode)                              ? EntryKind::regularFile
           : S_ISLNK(status.st_mode)                            ? EntryKind::link
           : S_ISDIR(status.st_mode)                            ? EntryKind::folder
           : S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) ? EntryKind::device
                                                                : EntryKind::other;
    return FileResult::ok;
  }

  HostAnswer removeFile(const std::string& fullName) override {
    std::string path;
    HostAnswer mapped = mapFullName(fullName, path);
    if (mapped != FileResult::ok) return mapped;
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) return failed(path, errno, ErrorPlace::lastComponent);
    if (S_ISDIR(status.st_mode)) return failed(FileResult::accessDenied, path, std::strerror(EISDIR));
    if (faulted(PosixCall::remove, path, true) || ::unlink(path.c_str()) != 0) {
      return failed(path, errno, ErrorPlace::lastComponent);
    }
    folders_.removed(folderOf(path), entryOf(path), entryOf(path));
    // On the disk before the next step relies on it.
    order_.namesChanged(folderOf(path));
    return order_.settle();
  }

  HostAnswer renameFile(const std::string& from, const std::string& to) override {
    std::string fromPath;
    std::string toPath;
    if (HostAnswer mapped = mapMove(from, to, fromPath, toPath); mapped != FileResult::ok) return mapped;
    if (faulted(PosixCall::rename, fromPath, true)) return failed(fromPath, errno, ErrorPlace::lastComponent);
    HostAnswer moved = renameWithoutReplacing(fromPath, toPath);
    if (moved != FileResult::ok) {
      int error = errno;
      noteRenamed(fromPath, toPath, false);
      return failed(moved, toPath, std::strerror(error));
    }
    return renamed(fromPath, toPath);
  }

  HostAnswer replaceFile(const std::string& from, const std::string& to) override {
    std::string fromPath;
    std::string toPath;
    if (HostAnswer mapped = mapMove(from, to, fromPath, toPath); mapped != FileResult::ok) return mapped;
    // rename(2) replaces the entry at `to`, a link as a link, and refuses a
    // folder there.
    if (faulted(PosixCall::rename, fromPath, true) || ::rename(fromPath.c_str(), toPath.c_str()) != 0) {
      int error = errno;
      noteRenamed(fromPath, toPath, false);
      return failed(toPath, error, ErrorPlace::lastComponent);
    }
    return renamed(fromPath, toPath);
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
  // rename(2) that refuses an existing `to`: in one call where the host has
  // one, else as a new link and the removal of the old one, else (a file
  // system without links) after a look for `to`.
  static HostAnswer renameWithoutReplacing(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return FileResult::ok;
    if (errno == EEXIST) return FileResult::accessDenied;
    if (errno != EINVAL && errno != ENOSYS) return resultOfHostError(errno, ErrorPlace::lastComponent);
#endif
    if (::link(from.c_str(), to.c_str()) == 0) {
      if (::unlink(from.c_str()) != 0) return resultOfHostError(errno, ErrorPlace::lastComponent);
      return FileResult::ok;
    }
    if (errno == EEXIST) return FileResult::accessDenied;
    if (errno == ENOENT) return resultOfHostError(errno, ErrorPlace::lastComponent);
    struct stat status;
    if (::lstat(to.c_str(), &status) == 0) return FileResult::accessDenied;
    if (::rename(from.c_str(), to.c_str()) != 0) return resultOfHostError(errno, ErrorPlace::lastComponent);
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
  // writing only (`readable` false).
  HostAnswer openExisting(const std::string& path, FileHandle& handle, bool& readable) {
    readable = true;
    HostAnswer opened = openHostPath(path, OpenAccess::readWrite, false, handle);
    if (opened == FileResult::accessDenied) {
      readable = false;
      opened = openHostPath(path, OpenAccess::writeOnly, false, handle);
    }
    if (opened != FileResult::ok) return opened;
    return refuseForeignLink(path, handle);
  }

  // An output is written at another's word (a batch file's line): a link at
  // its name is followed only when it is the own link of the file's owner,
  // of this process's user or of the superuser. One that someone else put
  // there, leading to a file not theirs (a file of the system, for a root
  // run), is refused and the file let go, as is a name that changed between
  // the open and this look.
  HostAnswer refuseForeignLink(const std::string& path, FileHandle& handle) {
    struct stat opened;
    struct stat entry;
    struct stat reached;
    bool same = ::fstat(handle, &opened) == 0 && ::lstat(path.c_str(), &entry) == 0;
    if (same && S_ISLNK(entry.st_mode)) {
      same = ::stat(path.c_str(), &reached) == 0 && reached.st_dev == opened.st_dev && reached.st_ino == opened.st_ino;
      if (same && entry.st_uid != opened.st_uid && entry.st_uid != ::geteuid() && entry.st_uid != 0) {
        close(handle);
        handle = kNoFileHandle;
        return failed(FileResult::accessDenied, path, "a link another user made leads to a file not theirs");
      }
    } else if (same) {
      same = entry.st_dev == opened.st_dev && entry.st_ino == opened.st_ino;
    }
    if (same) return FileResult::ok;
    close(handle);
    handle = kNoFileHandle;
    return failed(FileResult::accessDenied, path, "the name changed while it was opened");
  }

  // Opens the host path `path` as openPath does.
  HostAnswer openHostPath(const std::string& path, OpenAccess access, bool held, FileHandle& handle) {
    handle = -1;
    int flags = access == OpenAccess::readWrite ? O_RDWR : access == OpenAccess::writeOnly ? O_WRONLY : O_RDONLY;
    // Not blocking on a pipe or device while opening; cleared again below.
    int fd = faulted(PosixCall::open, path, access != OpenAccess::readOnly)
                 ? -1
                 : ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return failed(path, errno, ErrorPlace::lastComponent);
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
      struct stat named;
      if (::stat(path.c_str(), &named) != 0 || named.st_dev != status.st_dev || named.st_ino != status.st_ino) {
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
                            S_ISREG(status.st_mode) ? status.st_size : -1};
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
  HostAnswer hold(int fd, const std::string& path) {
    int result;
    do {
      result = faulted(PosixCall::lock, path, false) ? -1 : ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0 || errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) return FileResult::ok;
    int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return failed(FileResult::sharingViolation, path, "held by another run");
    return failed(path, error, ErrorPlace::lastComponent);
  }

  // The host paths of a rename's two names; the file to move must be there
  // and be no folder.
  HostAnswer mapMove(const std::string& from, const std::string& to, std::string& fromPath, std::string& toPath) {
    HostAnswer mapped = mapFullName(from, fromPath);
    if (mapped == FileResult::ok) mapped = mapFullName(to, toPath);
    if (mapped != FileResult::ok) return mapped;
    struct stat status;
    if (::lstat(fromPath.c_str(), &status) != 0) return failed(fromPath, errno, ErrorPlace::lastComponent);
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
    if (hostDirectory == nullptr) return failed(FileResult::pathNotFound, "", "its drive is mapped to no host folder");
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
  HostAnswer renamed(const std::string& fromPath, const std::string& toPath) {
    noteRenamed(fromPath, toPath, true);
    order_.namesChanged(folderOf(fromPath));
    order_.namesChanged(folderOf(toPath));
    return order_.settle();
  }

  HostAnswer flushFolderAt(const std::string& folder) {
    int error = flushFolder(folder);
    if (error != 0) return failed(folder, error, ErrorPlace::transfer);
    return FileResult::ok;
  }

  // fsync(2) of an open file. A pipe or a device has nothing to put on a disk.
  HostAnswer syncFile(FileHandle handle) {
    OpenFile* file = openFile(handle);
    if (file == nullptr) return FileResult::otherFailure;
    int result;
    do {
      result = faulted(PosixCall::flush, file->path, true) ? -1 : ::fsync(handle);
    } while (result != 0 && errno == EINTR);
    if (result != 0 && errno != EINVAL && errno != EROFS) return failed(file->path, errno, ErrorPlace::transfer);
    return FileResult::ok;
  }

  // True, with errno set, when the seam fails this call.
  bool faulted(PosixCall call, const std::string& path, bool writing) {
    if (!seam_) return false;
    int error = seam_(call, path, writing);
    if (error == 0) return false;
    errno = error;
    return true;
  }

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

  PosixFaultSeam seam_;
  std::unique_ptr<FolderHost> folderHost_;
  FolderIndexes folders_;
  DriveMap drives_;
  std::map<int, OpenFile> handles_;
  WriteOrder order_;
};

}  // namespace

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

// For the tests that kill the built program at each writing call, and for
// nothing else: GONDAMIR_TEST_KILL_BEFORE=KIND:K (KIND one of create,
// write, truncate, flush, remove, rename, permissions or any) kills the
// process with SIGKILL just before its Kth writing call of that kind, as a
// power loss would stop it there. Without the variable, no seam.
PosixFaultSeam killSeamOf(const std::vector<std::string>& environment) {
  const std::string prefix = "GONDAMIR_TEST_KILL_BEFORE=";
  for (const std::string& entry : environment) {
    if (entry.compare(0, prefix.size(), prefix) != 0) continue;
    std::string value = entry.substr(prefix.size());
    std::size_t colon = value.find(':');
    if (colon == std::string::npos) return PosixFaultSeam();
    std::string kind = value.substr(0, colon);
    long wanted = std::strtol(value.c_str() + colon + 1, nullptr, 10);
    if (wanted < 1) return PosixFaultSeam();
    auto seen = std::make_shared<long>(0);
    return [kind, wanted, seen](PosixCall call, const std::string&, bool) {
      if (isWritingCall(call, kind) && ++*seen == wanted) ::kill(::getpid(), SIGKILL);
      return 0;
    };
  }
  return PosixFaultSeam();
}

}  // namespace

std::unique_ptr<HostFiles> createHostFiles(const std::vector<std::string>& environment) {
  return std::make_unique<PosixHostFiles>(environment, killSeamOf(environment));
}

std::unique_ptr<HostFiles> createPosixHostFiles(const std::vector<std::string>& environment, PosixFaultSeam seam) {
  return std::make_unique<PosixHostFiles>(environment, std::move(seam));
}

bool replaceHostFile(const std::string& path, const std::string& bytes, std::string& reason) {
  struct stat old;
  bool replacing = ::lstat(path.c_str(), &old) == 0;
  if (replacing && S_ISDIR(old.st_mode)) {
    reason = "cannot replace " + path + ": " + std::strerror(EISDIR);
    return false;
  }
  // A fresh name: one that createExclusive finds free.
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = path + ".tmp" + (attempt == 0 ? std::string() : std::to_string(attempt));
    fd = createExclusive(temporary);
    if (fd < 0 && errno != EEXIST) {
      reason = "cannot create " + temporary + ": " + std::strerror(errno);
      return false;
    }
  }
  if (fd < 0) {
    reason = "cannot create a temporary file beside " + path + ": too many exist";
    return false;
  }
  int error = 0;
  std::size_t done = 0;
  while (error == 0 && done < bytes.size()) {
    ssize_t stored = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (stored > 0) {
      done += static_cast<std::size_t>(stored);
    } else if (stored == 0) {
      error = ENOSPC;
    } else if (errno != EINTR) {
      error = errno;
    }
  }
  if (error == 0 && replacing && S_ISREG(old.st_mode) && ::fchmod(fd, old.st_mode & 0777) != 0) error = errno;
  if (error == 0 && ::fsync(fd) != 0 && errno != EINVAL) error = errno;
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    reason = "cannot write " + temporary + ": " + std::strerror(error);
    return false;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    error = errno;
    ::unlink(temporary.c_str());
    reason = "cannot rename " + temporary + " to " + path + ": " + std::strerror(error);
    return false;
  }
  error = flushFolder(folderOf(path));
  if (error != 0) {
    reason = "cannot put the folder of " + path + " on the disk: " + std::strerror(error);
    return false;
  }
  return true;
}

}  // namespace platform
