// memory_host_files.h: the host's files held in memory, the one stand-in
// for them in the tests and the fuzz targets, with records of what was done
// and faults on demand.
//
// Files are keyed by their DOS full name, ignoring ASCII case as DOS does
// (addFile("C:\\bbs\\x") and open("C:\\BBS\\X") meet). At the edges it acts like
// the host: a read past the end comes back short, a write past the end fills
// the gap with zeros. Its calls are counted and failed by the FaultPlan it is
// (as the fault wrapper fails any host's, but with the failed calls kept in
// the records): open, openHeld, checkAccess and checkHeldAccess count as an
// open, createNew as a create, replaceFile as a renameFile, and read, write,
// seek, size, truncate, flush, close and removeFile as themselves; an
// injected failure answers with the reason "injected fault". A refused open,
// check or creation answers with the DOS name as its host path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/host_files.h"
#include "support/fault_plan.h"

namespace testing_support {

class MemoryHostFiles : public platform::HostFiles, public FaultPlan {
 public:
  struct Opening {
    std::string name;  // as it was asked for
    platform::OpenAccess access;
    platform::FileResult result;
  };

  // --- The drives. Drive C: is mapped, current, and at its root.
  char drive = 'C';                                           // what currentDrive() answers
  std::map<char, std::string> currentDirectories{{'C', ""}};  // the mapped drives

  // --- The files and directories.
  // Adds a directory ("C:\\BBS\\WORK") and every directory above it.
  void addDirectory(const std::string& fullName);
  // Adds (or replaces) a file and the directories above it.
  void addFile(const std::string& fullName, const std::string& bytes = "", bool readOnly = false);
  void setReadOnly(const std::string& fullName, bool readOnly = true);
  // A folder in which nothing can be made or removed (createNew and
  // removeFile answer accessDenied), as one without write permission.
  void setFolderReadOnly(const std::string& fullName, bool readOnly = true);
  bool exists(const std::string& fullName) const;
  // The file's bytes; "" for a missing file.
  std::string contents(const std::string& fullName) const;
  // Removes a file (as an erase by the command processor would); false when
  // there was none. Recorded in `removed` either way.
  bool remove(const std::string& fullName);
  std::size_t openHandleCount() const { return handles_.size(); }
  // Holds the file as another program's openHeld would, until released.
  void holdElsewhere(const std::string& fullName, bool held = true);
  // True while a handle of this host or another program holds the file.
  bool isHeld(const std::string& fullName) const;
  // The file's bytes as last flushed (flush, or its creation by addFile);
  // what a power loss would leave of it.
  std::string flushedContents(const std::string& fullName) const;

  // --- What was done, in order.
  std::vector<Opening> opened;       // every open call
  std::vector<Opening> checked;      // every checkAccess call
  std::vector<std::string> created;  // every createNew call, name as asked
  std::vector<std::string> copied;   // every createCopyOf call, name as asked (a createNew too)
  std::vector<std::string> removed;  // every remove and removeFile call
  std::vector<std::string> flushed;  // the file of every flush that succeeded
  std::vector<std::size_t> readLengths;  // the length each read call asked for

  // --- Faults: those of FaultPlan (failCall, clearFault, callCount), as
  // described at the top. A failed close still frees the handle, as on the
  // host.
  //
  // When set, every write stores at most this many bytes (0: nothing, which
  // answers noSpace).
  std::optional<std::size_t> shortWriteLimit;
  // When set, every read gives at most this many bytes, as a host giving
  // short reads would.
  std::optional<std::size_t> shortReadLimit;

  // --- HostFiles.
  char currentDrive() override { return drive; }
  bool currentDirectory(char drive, std::string& directory) override;
  platform::HostAnswer open(const std::string& fullName, platform::OpenAccess access,
                            platform::FileHandle& handle) override;
  platform::HostAnswer openHeld(const std::string& fullName, platform::OpenAccess access,
                                platform::FileHandle& handle) override;
  // Counted and failed as an open; recorded in `checked`, not in `opened`.
  platform::HostAnswer checkAccess(const std::string& fullName, platform::OpenAccess access) override;
  // Not counted: a folder, a read-only file or a folder set read-only
  // answers accessDenied (the first two saying why in the hosts' words), a
  // missing folder pathNotFound.
  platform::HostAnswer checkMakeAnew(const std::string& fullName) override;
  // As checkAccess; a file another hold is on (holdElsewhere, openHeld)
  // answers sharingViolation.
  platform::HostAnswer checkHeldAccess(const std::string& fullName, platform::OpenAccess access) override;
  // Counted and failed as Call::create, recorded in `created`.
  platform::HostAnswer createNew(const std::string& fullName, platform::FileHandle& handle, bool held = false) override;
  // Recorded in `copied`, then made as the hosts without access of their
  // own make it (HostFiles::createCopyOf).
  platform::HostAnswer createCopyOf(platform::FileHandle model, const std::string& fullName,
                                    platform::FileHandle& handle) override;
  platform::HostAnswer read(platform::FileHandle handle, void* buffer, std::size_t length,
                            std::size_t& transferred) override;
  platform::HostAnswer write(platform::FileHandle handle, const void* buffer, std::size_t length,
                             std::size_t& transferred) override;
  platform::HostAnswer seek(platform::FileHandle handle, std::uint64_t offset) override;
  platform::HostAnswer size(platform::FileHandle handle, std::uint64_t& lengthInBytes) override;
  platform::HostAnswer truncate(platform::FileHandle handle, std::uint64_t length) override;
  platform::HostAnswer flush(platform::FileHandle handle) override;
  platform::HostAnswer close(platform::FileHandle handle) override;
  // A file is a regular file, unless it is marked as `kinds` says (a link,
  // a device), a directory a folder.
  platform::HostAnswer entryKind(const std::string& fullName, platform::EntryKind& kind) override;
  std::map<std::string, platform::EntryKind> kinds;  // by full name as asked for
  platform::HostAnswer removeFile(const std::string& fullName) override;
  platform::HostAnswer renameFile(const std::string& from, const std::string& to) override;
  // Counted and failed as Call::renameFile.
  platform::HostAnswer replaceFile(const std::string& from, const std::string& to) override;
  // The DOS name itself, for a name on a mapped drive (or without a drive)
  // that does not climb above the drive's root.
  platform::HostAnswer hostPath(const std::string& dosName, std::string& path) override;

 private:
  // renameFile and replaceFile: `replacing` lets the move take the place of a file.
  platform::HostAnswer moveFile(const std::string& from, const std::string& to, bool replacing);
  struct File {
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> flushedBytes;
    bool readOnly = false;
  };
  struct Handle {
    std::string key;
    platform::OpenAccess access;
    std::uint64_t position = 0;
    bool held = false;
  };
  // Counts the call; the answer of an armed fault that hits it.
  std::optional<platform::HostAnswer> injectedFailure(Call kind);
  // Why `key` cannot name a file here (missing directory, a directory in its
  // place); ok when it could.
  platform::HostAnswer placeOf(const std::string& key) const;
  // What an open of the file `key` with `access` would answer, faults aside.
  platform::HostAnswer accessTo(const std::string& key, platform::OpenAccess access) const;
  bool directoryExists(const std::string& key) const;
  Handle* handleOf(platform::FileHandle handle);
  platform::HostAnswer openFile(const std::string& fullName, platform::OpenAccess access, bool held,
                                platform::FileHandle& handle);
  platform::HostAnswer checkFile(const std::string& fullName, platform::OpenAccess access, bool held);

  std::map<std::string, File> files_;
  std::set<std::string> directories_;
  std::map<platform::FileHandle, Handle> handles_;
  std::set<std::string> heldElsewhere_;
  std::set<std::string> readOnlyFolders_;
  platform::FileHandle nextHandle_ = 5;
};

}  // namespace testing_support
