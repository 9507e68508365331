// backup_files.h: the files of the backup and the undo (the copies, their
// notes and the undo's mark) as the host files hold them: looked at,
// removed, renamed and read straight through platform::HostFiles.
//
// Copies and notes are made and written on the file service's channels, as
// every file the run writes; what is only looked at, read or given another
// name goes through here. Every failure stops the run as the file service's
// own operations stop (the same errors, addresses and context lines).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/host_files.h"

namespace maintenance {

class BackupFiles {
 public:
  explicit BackupFiles(platform::HostFiles& host) : host_(host) {}

  // The full DOS name that `name` opens (C:\BBS\WORK\USERS.BAK).
  std::string fullNameOf(const std::string& name);

  // What the entry `name` is, a link itself and never what it leads to.
  // False when there is none; stops with "Path not found" or "Path/File
  // access error" when it cannot be told.
  bool entryKindOf(const std::string& name, platform::EntryKind& kind);
  bool exists(const std::string& name);
  // True when `name` is a plain file, not a link, folder or device.
  bool isPlainFile(const std::string& name);

  // Removes the file `name`. False when there was none; stops with "Path
  // not found", "Permission denied" or "Path/File access error".
  bool removeFile(const std::string& name);

  // Renames the file `from` to `to` (in the same folder) in one step. False,
  // changing nothing, when `from` does not exist; stops with "Path/File
  // access error" when `to` exists, otherwise as removeFile does.
  bool renameFile(const std::string& from, const std::string& to);

  platform::HostFiles& host() { return host_; }

 private:
  platform::HostFiles& host_;
};

// An existing file opened read-only, to be read at any byte: a copy, a
// note, a mark or messages.bat. Closed by close() or, quietly, when it goes.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(BackupFiles& files) : host_(files.host()) {}
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // Opens `name`. False, with nothing open, when it or its folder does not
  // exist; stops with "Permission denied" or "Path/File access error" when
  // it cannot be opened.
  bool open(const std::string& name);

  // The file's length in bytes.
  std::int64_t lengthInBytes();

  // Up to `length` bytes from 1-based byte `position`, in one host read:
  // fewer at the end of the file. Returns how many.
  std::size_t readAt(std::int64_t position, unsigned char* buffer, std::size_t length);

  // `length` bytes from `position` as far as the file holds them, in as
  // many reads as it takes; returns how many came.
  std::size_t readFully(std::int64_t position, unsigned char* buffer, std::size_t length);

  // What the open file is, as its handle shows it; nullopt from a host
  // that cannot tell.
  std::optional<platform::OpenFileFacts> facts() { return host_.openFileFacts(handle_); }

  // Closes the file; stops as a close does when the host refuses.
  void close();

 private:
  platform::HostFiles& host_;
  std::string fullName_;
  platform::FileHandle handle_ = platform::kNoFileHandle;
};

}  // namespace maintenance
