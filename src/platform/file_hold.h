// file_hold.h: a host file held by path as a run holds its user file, for
// the tools that replace a board's files: while a run or an undo holds the
// file, the hold is refused (or waited for), and while the tool holds it,
// a run or an undo that starts stops at once.
#pragma once

#include <memory>
#include <string>

namespace platform {

enum class HoldAnswer {
  held,         // the file is held until the FileHold goes
  missing,      // there is no file by that name: nothing to hold
  heldByOther,  // a run or an undo holds it
  failed,       // it could not be opened (the reason says why)
};

// A held file; the hold ends when this goes.
class FileHold {
 public:
  virtual ~FileHold() = default;

  // Just before the held file is replaced. On POSIX the hold stays (it is
  // on the old file, which a run that opened it then finds replaced); on
  // Windows a held file cannot be renamed over, so the hold ends here, and
  // a run that opens the file in the moment before the rename makes the
  // rename fail instead (Windows renames no file that a run has open).
  virtual void beforeReplacing() {}
};

// Holds the existing host file `path` as HostFiles::openHeld holds it,
// reached as HostFiles reaches it: a link at it or at a folder on the way
// is followed only when it is this process's user's own or root's (POSIX;
// another user's fails, the reason naming it). With `wait`, waits for another
// holder to let go instead of answering heldByOther. `reason` says why for
// heldByOther and failed.
HoldAnswer holdHostFile(const std::string& path, bool wait, std::unique_ptr<FileHold>& hold, std::string& reason);

}  // namespace platform
