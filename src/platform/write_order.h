// write_order.h: the order in which what the program writes reaches the
// disk, kept by the host files so that after a power cut each step the
// program commits by finds every step before it on the disk.
//
// A file system may keep written bytes and new or removed names in memory
// for minutes and write them out in any order. The program commits by
// flushing a file (a copy, a note, the user file) and by changing a name (a
// rename, a removal). So a flush, and a change of a name, answers only once
// it and everything before it is on the disk: every byte written to a file
// the program made or holds (createNew, openHeld) and every name it made or
// removed (their folders flushed). Such a file with bytes or a name not yet
// on the disk is put there before it is closed. A command's output
// (openOutput) and a file opened plainly are left to the host. Host-neutral:
// the host gives the two ways of putting things on the disk.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>

#include "platform/host_files.h"

namespace platform {

class WriteOrder {
 public:
  // `flushFile` puts a file's bytes on the disk; `flushFolder` the names of
  // a folder (a host whose file system journals names does nothing).
  WriteOrder(std::function<HostAnswer(FileHandle)> flushFile,
             std::function<HostAnswer(const std::string& folder)> flushFolder)
      : flushFile_(std::move(flushFile)), flushFolder_(std::move(flushFolder)) {}

  // A file opened or made on `handle`; `ordered` for one the program made or
  // holds.
  void opened(FileHandle handle, bool ordered);
  // Bytes written to, or a length cut on, the file on `handle`.
  void written(FileHandle handle);
  // A name made or removed in host folder `folder`.
  void namesChanged(const std::string& folder);

  // Everything written to an ordered file and every name changed so far,
  // on the disk: the step before a commit. With `last`, that file is put on
  // the disk after every other one, whatever it is, and before the names.
  // The first failure is answered.
  HostAnswer settle(FileHandle last = kNoFileHandle);
  // Before the file on `handle` is closed: an ordered file with bytes not
  // yet on the disk, or one made while a name is not yet, is settled.
  HostAnswer beforeClose(FileHandle handle);
  // The handle is closed.
  void closed(FileHandle handle) { files_.erase(handle); }

 private:
  struct File {
    bool ordered = false;
    bool dirty = false;
  };
  std::function<HostAnswer(FileHandle)> flushFile_;
  std::function<HostAnswer(const std::string&)> flushFolder_;
  std::map<FileHandle, File> files_;
  std::set<std::string> folders_;
};

}  // namespace platform
