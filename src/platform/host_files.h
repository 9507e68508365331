// host_files.h: the host's files as DOS sees them: drives, current directories
// and handles opened by DOS full names.
//
// Above this line every name is a DOS full name such as C:\BBS\WORK\USERS.DAT;
// the host implementation maps it onto a host path through the DOS view (the
// GONDAMIR_DRIVE_X variables, see dos_view.h). No function here raises or
// prints: each answers with a HostAnswer for the one service that called it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_view.h"

namespace platform {

// What a host file call answered. The host's error codes become this in one
// function (host_error.h); the file service turns it into an error number in
// one table (FileOperation::refused).
enum class FileResult {
  ok,
  fileNotFound,      // the last component of the name does not exist
  pathNotFound,      // a directory on the way does not exist, or is no directory
  accessDenied,      // refused by permissions, a read-only file system, a directory in the file's place
  sharingViolation,  // held or locked by another program
  directoryFull,     // the directory can take no further entry (when creating)
  noSpace,           // nothing more could be stored: disk full or file-size limit
  deviceError,       // the name is a character device and the call failed on it
  badSeek,           // positioning refused
  ambiguous,         // the name matches more than one host entry (case twins)
  alreadyExists,     // creating: the name is taken (a file, a link, a link to nothing, a folder)
  otherFailure,      // anything else: no free handle, an I/O error, ...
};

enum class OpenAccess { readWrite, writeOnly, readOnly };

// What a name is in its folder, the entry itself: a link is a link, never
// the file it leads to.
enum class EntryKind { regularFile, link, folder, device, other };

// What a call of the host files answered: its result and, from a host that
// gives one, its own account of a failure: the host path the call was about
// ("" when it got none) and the reason in the host's words (the system's
// error text, or the entries that made a name ambiguous: "two host files
// match: USERS.DAT, users.dat"; "" when the host gave none). An answer
// stands for its result wherever a FileResult is wanted: it compares with
// one, converts to one and is made from one (with no account), so a caller
// that needs no account takes it as the bare result. An answer cannot be
// dropped unseen: a call whose answer is let go on purpose (a close after
// the failure that is told, a read-only file let go) says so with
// static_cast<void> and a comment giving the reason.
class [[nodiscard]] HostAnswer {
 public:
  HostAnswer(FileResult result = FileResult::ok) : result_(result) {}
  HostAnswer(FileResult result, std::string hostPath, std::string reason)
      : result_(result), accounted_(true), hostPath_(std::move(hostPath)), reason_(std::move(reason)) {}

  operator FileResult() const { return result_; }
  FileResult result() const { return result_; }
  bool ok() const { return result_ == FileResult::ok; }
  // True when the host gave its account (which may still be empty).
  bool hasAccount() const { return accounted_; }
  const std::string& hostPath() const { return hostPath_; }
  const std::string& reason() const { return reason_; }

 private:
  FileResult result_;
  bool accounted_ = false;
  std::string hostPath_;
  std::string reason_;
};

// True for a refusal of a link that another user planted ("... is a link
// owned by USER; not followed"): no other access gets past it, and a try
// with another one could meet whatever the name is swapped for meanwhile.
inline bool isRefusedLink(const HostAnswer& answer) {
  return answer == FileResult::accessDenied && answer.reason().ends_with("; not followed");
}

// What the host tells of a file open on a handle, looked at on the handle
// itself (never by name, which may lead elsewhere by now).
struct OpenFileFacts {
  EntryKind kind = EntryKind::regularFile;
  std::uint64_t names = 1;         // how many names (hard links) the file has
  std::string owner;               // its owner's user name, "" when the host has none
  std::string modified;            // its last change, local time "MM-DD-YYYY HH:MM:SS"; "" when unknown
  bool bySuperuser = false;        // this process runs as the superuser (root)
};

// A regular file as one status call sees it: which file it is, its length
// and its last changes (of its bytes and of its status, in nanoseconds).
// What stays the same while the file does, for a program that keeps a
// file's bytes and reads them again only when this changed.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t node = 0;
  std::uint64_t length = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;
  bool operator==(const FileStamp& other) const = default;
};

// A handle as the host layer hands it out; kNoFileHandle is none.
using FileHandle = int;
constexpr FileHandle kNoFileHandle = -1;

struct HostFiles {
  virtual ~HostFiles() = default;

  // Checks that every drive a GONDAMIR_DRIVE_X variable maps is a folder
  // that exists, so that a mistyped folder never leaves a run working on
  // another board. pathNotFound, with `drive` the first letter that is not
  // (the answer's account names the variable and its folder).
  virtual HostAnswer checkMappedDrives(char& drive) {
    drive = 0;
    return FileResult::ok;
  }

  // The drives that GONDAMIR_DRIVE_X variables map, by letter: the variable
  // as the environment spells it and the host folder the drive stands for
  // (absolute and plain). None on a host that maps none.
  virtual std::vector<MappedDrive> mappedDrives() { return {}; }

  // Why the working directory is on no drive (currentDrive gave 0), for the
  // stop that says so: the working directory as the host spells it (""
  // when it cannot be had) and the reason in words.
  virtual HostAnswer whyOnNoDrive() { return HostAnswer(FileResult::pathNotFound, "", "no drive holds it"); }

  // The current drive letter ('A'-'Z'): the mapped drive whose host directory
  // holds the working directory. 0 when no mapped drive holds it.
  virtual char currentDrive() = 0;

  // The current directory of `drive` as DOS reports it: the path below the
  // drive's root without a leading backslash, components spelled as the host
  // spells them ("bbs\maint"; "" at the root). A mapped drive that does not
  // hold the working directory is at its root. False when the drive maps to
  // nothing.
  virtual bool currentDirectory(char drive, std::string& directory) = 0;

  // Opens an existing file. Never creates one.
  virtual HostAnswer open(const std::string& fullName, OpenAccess access, FileHandle& handle) = 0;

  // Opens an existing file as open does and holds it for this handle alone
  // until it is closed: while it is held, another openHeld of the file (by
  // this or another program) answers sharingViolation at once, never waiting.
  // Opens for reading only still succeed; what a plain open for writing meets
  // is the host's own rule. On a file system that keeps no such holds the
  // file opens as with open.
  virtual HostAnswer openHeld(const std::string& fullName, OpenAccess access, FileHandle& handle) = 0;
  // What open(fullName, access) would answer, found without opening the
  // file or changing anything (for a run that only looks).
  virtual HostAnswer checkAccess(const std::string& fullName, OpenAccess access) = 0;
  // What openHeld(fullName, access) would answer, for a run that only looks:
  // a file held by a run that is going on answers sharingViolation ("held by
  // another run"), and so does one that another program keeps the hold
  // from, while this call itself keeps nothing open and no hold afterwards.
  // A host that cannot tell answers as checkAccess does.
  virtual HostAnswer checkHeldAccess(const std::string& fullName, OpenAccess access) {
    return checkAccess(fullName, access);
  }

  // For a program that looks up many names in a row (a batch file's
  // lines): a folder found unchanged is not looked at again for
  // `nanoseconds`, but where this program changed it; a change another
  // program makes meanwhile is seen once that time is over. The working
  // directory is asked of the host once from then on (such a program does
  // not change it). A host that keeps no folders does nothing.
  virtual void trustFoldersFor(std::int64_t /*nanoseconds*/) {}

  // The one way a file is made. Creates a new, empty file with ordinary
  // attributes under `fullName` and opens it for reading and writing, in one
  // host call: a name that is taken in any way (a file, a link, a link to
  // nothing, a folder) answers alreadyExists, nothing is opened and nothing
  // it reaches is touched, so a link planted at the name is never written
  // through. With `held` the new file is held as openHeld holds, from the
  // moment it exists. A file that is to replace another is made under a
  // fresh name with this, written, flushed and then given its name with
  // replaceFile.
  virtual HostAnswer createNew(const std::string& fullName, FileHandle& handle, bool held = false) = 0;

  // Makes `fullName` new as createNew does, for a copy of the file open on
  // `model` (the user file's copies and their notes): from the moment it
  // exists no one may open it whom `model` keeps out, and it has the mode,
  // owner and group of `model`, not those of its folder. Where the owner or
  // group cannot be given, what only `model`'s owner or group was let in to
  // is kept from the others. A failure after the creation leaves the new
  // name, empty and no wider than `model`, and no handle. This one, for
  // hosts whose files carry no access of their own, is createNew and then
  // keepAccessOf.
  virtual HostAnswer createCopyOf(FileHandle model, const std::string& fullName, FileHandle& handle) {
    HostAnswer made = createNew(fullName, handle);
    if (!made.ok()) return made;
    HostAnswer kept = keepAccessOf(model, handle);
    if (kept.ok()) return kept;
    // The refusal is what is told; the copy's close is only letting go.
    static_cast<void>(close(handle));
    handle = kNoFileHandle;
    return kept;
  }

  // A command's output file, with its name looked up once: an existing file
  // opened for reading and writing, or for writing only when the host
  // refuses that (`readable` false); a missing one made new as createNew
  // makes it (`created` true). A link to nothing answers alreadyExists, as
  // createNew does.
  virtual HostAnswer openOutput(const std::string& fullName, FileHandle& handle, bool& created, bool& readable) {
    created = false;
    readable = true;
    HostAnswer result = createNew(fullName, handle);
    if (result == FileResult::ok) created = true;
    if (result != FileResult::alreadyExists) return result;
    result = open(fullName, OpenAccess::readWrite, handle);
    if (result != FileResult::accessDenied) return result;
    readable = false;
    return open(fullName, OpenAccess::writeOnly, handle);
  }

  // Whether the files open on the two handles are one and the same file
  // (also by two names); nullopt from a host that cannot tell by handles.
  virtual std::optional<bool> isSameOpenFile(FileHandle /*first*/, FileHandle /*second*/) { return std::nullopt; }

  // What the file open on `handle` is, its owner and last change, as the
  // open handle shows them; nullopt from a host that cannot tell (the
  // stand-ins of the tests).
  virtual std::optional<OpenFileFacts> openFileFacts(FileHandle /*handle*/) { return std::nullopt; }

  // The stamp of the regular file `fullName` names, in one status call and
  // without opening it; a link in its place, anything but a regular file,
  // or a host that cannot tell gives nullopt (the caller then opens the
  // file as it always does, and meets what there is to meet).
  virtual std::optional<FileStamp> fileStamp(const std::string& /*fullName*/) { return std::nullopt; }
  // Which file is open on `handle` (FileStamp's device and node; the rest
  // as the open found it), without a host call where the open looked at it
  // already; nullopt from a host that cannot tell.
  virtual std::optional<FileStamp> openFileStamp(FileHandle /*handle*/) { return std::nullopt; }

  // What erasing `fullName` the way the command processor erases (when it
  // is there) and then making it with createNew would meet, found without
  // changing anything, so that a run can stop before it changes a record:
  // accessDenied when the name is held by a folder, a link or a read-only
  // file (which an erase keeps), or when its folder lets this process make
  // no entry; pathNotFound for a missing folder; ok otherwise. The
  // answer's account says which. A host that cannot tell answers ok.
  virtual HostAnswer checkMakeAnew(const std::string& /*fullName*/) { return FileResult::ok; }

  // One read call: `transferred` is what came back (0 at the end of the file).
  virtual HostAnswer read(FileHandle handle, void* buffer, std::size_t length, std::size_t& transferred) = 0;

  // One write call: `transferred` is what was stored; fewer than asked is a
  // short write, reported as ok with the smaller count (or noSpace when
  // nothing at all could be stored).
  virtual HostAnswer write(FileHandle handle, const void* buffer, std::size_t length, std::size_t& transferred) = 0;

  // Moves to `offset` bytes from the start of the file.
  virtual HostAnswer seek(FileHandle handle, std::uint64_t offset) = 0;

  // The file's length in bytes; the file and its position are not changed
  // in a way the caller can see (the next transfer seeks first anyway).
  virtual HostAnswer size(FileHandle handle, std::uint64_t& lengthInBytes) = 0;

  // Cuts the file to `length` bytes.
  virtual HostAnswer truncate(FileHandle handle, std::uint64_t length) = 0;

  // Everything written through the handle is on the disk when this answers
  // ok, not only handed to the host; so is everything written before to any
  // file made with createNew or opened with openHeld, and every name made or
  // removed before (write_order.h).
  virtual HostAnswer flush(FileHandle handle) = 0;

  // Narrows who may read or write the file open on `handle` to those the
  // file open on `model` lets, so that a copy of a private file is no less
  // private. A host whose files carry no access of their own (the memory
  // stand-ins) has nothing to narrow.
  virtual HostAnswer keepAccessOf(FileHandle /*model*/, FileHandle /*handle*/) { return FileResult::ok; }

  // Closes the handle. A file made with createNew or opened with openHeld is
  // first put on the disk as flush puts it, when it has bytes or a name not
  // yet there.
  virtual HostAnswer close(FileHandle handle) = 0;

  // What the entry `fullName` is, without following a link at its last
  // component; fileNotFound when there is none. A host that has nothing but
  // plain files (the stand-ins of the tests) answers regularFile.
  virtual HostAnswer entryKind(const std::string& /*fullName*/, EntryKind& kind) {
    kind = EntryKind::regularFile;
    return FileResult::ok;
  }

  // Removes a file; fileNotFound when there is none. A link is removed
  // itself, never the file it leads to; a folder is refused (accessDenied).
  // The removal is on the disk when this answers ok, with everything that
  // flush puts there.
  virtual HostAnswer removeFile(const std::string& fullName) = 0;

  // Erases `fullName` as the command processor erases: as removeFile, but
  // a read-only file is kept (accessDenied), as DOS keeps it. A host may do
  // it in fewer calls; this one asks entryKind, checkAccess and removeFile.
  virtual HostAnswer eraseFile(const std::string& fullName) {
    EntryKind kind = EntryKind::other;
    if (HostAnswer found = entryKind(fullName, kind); !found.ok()) return found;
    if (kind == EntryKind::folder) return FileResult::accessDenied;
    if (kind == EntryKind::regularFile && !checkAccess(fullName, OpenAccess::writeOnly).ok()) {
      return FileResult::accessDenied;
    }
    return removeFile(fullName);
  }

  // Gives the file `from` the name `to` in the same directory, in one step:
  // a stop at any moment leaves either the old name or the new one. The
  // change is on the disk when this answers ok. fileNotFound when `from`
  // does not exist; accessDenied, changing nothing, when `to` does (as DOS
  // never renames over a file). With the change, everything that flush puts
  // on the disk is there.
  virtual HostAnswer renameFile(const std::string& from, const std::string& to) = 0;

  // Gives the file `from` the name `to` in the same directory, in one step,
  // in place of whatever entry `to` is: a file or a link is replaced (a
  // link itself, never the file it leads to), a folder is refused
  // (accessDenied). A stop at any moment leaves `to` either the old entry or
  // the new file. The new name is on the disk with its folder when this
  // answers ok; flush the file first, so that its bytes are too.
  // fileNotFound when `from` does not exist.
  virtual HostAnswer replaceFile(const std::string& from, const std::string& to) = 0;

  // The host path that a DOS name maps to through the DOS view, for handing
  // to the host (the command processor). `dosName` may lack the drive or be
  // relative; it is taken as written (no upper-casing, no shaping).
  // pathNotFound when its drive maps to nothing or it climbs above the
  // drive's root; ambiguous, with the host's account of the names that
  // match, when two host entries answer a component.
  virtual HostAnswer hostPath(const std::string& dosName, std::string& path) = 0;
};

// The host's own files, seen through the drive variables of `environment`
// (entries "NAME=value"). Defined per platform.
std::unique_ptr<HostFiles> createHostFiles(const std::vector<std::string>& environment);

// Replaces the host file `path` (a host path, for the tools that are given
// one) by a file holding `bytes`, the way every replacement is made: written
// under a fresh name beside it that no one can guess or take, made by this
// process alone and given the owner, group and mode of the file it replaces
// before its first byte, put on the disk, renamed into its place within the
// folder held from the start, and the folder flushed. A link at `path` is
// followed to the file it names, and that file replaced, when the link is
// this process's user's own or root's, and so is a link at a folder on the
// way (POSIX: one of another user's stops the replacement, "PATH is a link
// owned by USER; not followed"). Defined
// per platform. False with the reason when it fails; `path` is then as it
// was and no fresh name is left behind.
bool replaceHostFile(const std::string& path, const std::string& bytes, std::string& reason);

}  // namespace platform
