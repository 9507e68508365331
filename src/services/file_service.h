// file_service.h: numbered channels for fixed-length records, byte positions
// and item files, with the opening steps every file goes through.
//
// A record file is read ahead in blocks: a record is taken from the block
// that holds it, and only a record outside the block reads a new one (at that
// record). Every write is one host call, straight from the caller's memory to
// the file, and the block takes the bytes written, so a read always sees
// what the file holds. Nothing is held back from being written. Every
// failure stops the run with its message (fatal.h); nothing here returns an
// error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host_files.h"
#include "platform/noted_host_files.h"

namespace services {

class FatalHandler;
struct StopContext;

// Whether a channel holds its file for this program alone while it is open.
enum class Holding {
  shared,     // others may open it as they like
  exclusive,  // another exclusive open of it stops with "Permission denied"
};

class FileService {
 public:
  // The notes of the service go to `fatal`; a stop closes every channel
  // through closeAll.
  FileService(platform::HostFiles& files, FatalHandler& fatal);
  ~FileService();
  FileService(const FileService&) = delete;
  FileService& operator=(const FileService&) = delete;

  // From now on the service only looks: no file is created, removed or
  // renamed and no byte is written, while every call meets the stops it
  // would meet otherwise (a removal or renaming answers whether the file is
  // there). A
  // record or byte file opens for reading only, after its other accesses
  // are checked in the usual order without opening (so the channel knows
  // what the ordinary open would have had); a missing one is not created
  // but opens as an empty file. A transfer that the ordinary open's access
  // would refuse stops as it would; a write that it would allow does
  // nothing. Item files open as always.
  void lookOnly() { lookOnly_ = true; }

  // Opens `name` on `channel` as a file of records of `recordLength` bytes,
  // for reading and writing (then writing only, then reading only, when the
  // host refuses). A missing file is created empty (as createBytes creates:
  // never through a link); an existing one is never shortened. With Holding::exclusive the file is held from its open on,
  // before anything is read: when another program holds it the open stops
  // at once with "Permission denied".
  void openRecords(const std::string& name, int channel, int recordLength, Holding holding = Holding::shared);

  // Opens an existing file read-only as records of `recordLength` bytes, to
  // look at it without changing anything: it is never created and never
  // held. False when it does not exist (nothing is opened: the run would
  // find it empty). Otherwise fails as openRecords does at last: "Path not
  // found", "Permission denied" (also when the hold of a run, which the run
  // would meet, is on it), "Path/File access error".
  bool openRecordsForReading(const std::string& name, int channel, int recordLength);

  // The same, as a byte file (record length 1).
  void openBytes(const std::string& name, int channel);

  // Makes `name` anew as an empty byte file on `channel`, open for reading
  // and writing, the one way files are made (HostFiles::createNew): no link
  // at the name is ever followed. An old file or a link by that name is
  // removed first (a link itself, never the file it leads to); a folder
  // there, or anything that takes the name again in the meantime, stops with
  // "Path/File access error"; a missing folder with "Path not found". While
  // only looking, nothing is made and the channel reads as the new file.
  // A file that replaces another is made so under a fresh name, written,
  // flushed, closed and then put in place with replaceFile.
  void createBytes(const std::string& name, int channel);

  // Opens an existing file read-only for the item reader. Never creates one:
  // "File not found", "Path not found", "Permission denied", "Path/File
  // access error".
  void openForItems(const std::string& name, int channel);

  // Opens an existing file read-only as a byte file. False, with nothing
  // open, when it or its folder does not exist; stops with "Permission
  // denied" or "Path/File access error" when it cannot be opened.
  bool openBytesIfPresent(const std::string& name, int channel);

  // What the entry `name` is, a link itself and never what it leads to.
  // False when there is none; stops with "Path not found" or "Path/File
  // access error" when it cannot be told.
  bool entryKindOf(const std::string& name, platform::EntryKind& kind);

  // Stops with "Device unavailable" when a drive variable names a folder
  // that does not exist; the diagnostic names the variable. Called before
  // anything is read or changed.
  void checkMappedDrives();

  // The full DOS name that `name` opens (C:\BBS\MAINT\MESSAGES.BAT).
  std::string fullNameOf(const std::string& name);

  // Removes the file `name`. False when there was none; stops with "Path
  // not found", "Permission denied" or "Path/File access error".
  bool removeFile(const std::string& name);

  // Renames the file `from` to `to` (in the same folder) in one step. False,
  // changing nothing, when `from` does not exist; stops with "Path/File
  // access error" when `to` exists, otherwise as removeFile does.
  bool renameFile(const std::string& from, const std::string& to);

  // Gives the file `from` the name `to` (in the same folder) in one step, in
  // place of the file or link that has it (never the file a link leads to),
  // and puts the change on the disk. False, changing nothing, when `from`
  // does not exist; stops with "Path/File access error" for a folder at
  // `to`, otherwise as removeFile does.
  bool replaceFile(const std::string& from, const std::string& to);

  // The file's length in bytes.
  std::int64_t lengthInBytes(int channel);

  // Record `recordNumber` (from 1) into `buffer`; what lies past the end of
  // the file reads as zero bytes. On a record file a record outside the
  // read-ahead block reads the next block from that record on (one host
  // read). On a byte file `recordNumber` is the byte position, `length` is
  // not bounded by a record length, and every read is one host read.
  void readRecord(int channel, std::int32_t recordNumber, unsigned char* buffer, int length);

  // `buffer` as record `recordNumber`; "Disk full" on a short write. Given
  // `previous` (the record as it was), a short write that stored part of the
  // record puts that part back first, so that no record is left half new.
  void writeRecord(int channel, std::int32_t recordNumber, const unsigned char* buffer, int length,
                   const unsigned char* previous = nullptr);

  // The text's bytes at 1-based byte `position` of a byte file. An empty text
  // does nothing at all.
  void writeTextAt(int channel, std::int64_t position, const std::string& text);

  // Up to `length` bytes from 1-based byte `position` of a byte or record
  // file, in one host read: fewer at the end of the file. Returns how many.
  std::size_t readBytesAt(int channel, std::int64_t position, unsigned char* buffer, std::size_t length);

  // Puts everything written on the channel on the disk; "Disk full",
  // "Device I/O error" or "Path/File access error" when the host cannot.
  void flush(int channel);

  // `length` bytes at 1-based byte `position` of a byte file, in one host
  // write. Nothing at all for a length of 0.
  void writeBytesAt(int channel, std::int64_t position, const char* bytes, std::size_t length);

  // Lets no one read or write the file on `channel` whom the file on
  // `model` keeps out (a copy of a private file stays private); stops as a
  // write does. Nothing while only looking.
  void keepAccessOf(int model, int channel);

  // Stops as a write on `channel` would when its file could only be opened
  // for reading, before anything else is done for that write.
  void refuseWriteIfReadOnly(int channel);

  // Cuts a byte file so that it ends just before 1-based byte `position`.
  void endFileAt(int channel, std::int64_t position);

  // The next bytes of an item file, read forward (one host read); 0 at the
  // end of the file.
  std::size_t readBlock(int channel, unsigned char* buffer, std::size_t length);

  // Closes the channel; a channel that is not open is passed over.
  void close(int channel);

  // Stops with "Path/File access error" when `name` finds more than one host
  // file (case twins), as its open would; opens nothing. For a file that is
  // only opened after the run has changed records.
  void refuseCaseTwins(const std::string& name);

  // Stops as the run would at its end when `name` could not be erased and
  // made anew in its folder: "Path/File access error" for a folder, a link
  // or a read-only file by that name or a folder that cannot be written,
  // "Path not found" for a missing folder. Changes nothing, so a run can
  // stop before it changes a record, and a dry run at the same point.
  void checkMakeAnew(const std::string& name);

  // Closes every open channel; a refusal is ignored (used by the stop).
  void closeAll() noexcept;

  // True while `channel` is open (for tests and the item reader).
  bool isOpen(int channel) const;

  // Fills in the DOS name and host path of `channel`'s file where `context`
  // lacks them (for a stop that the item reader raises).
  void describe(int channel, StopContext& context);

  // Every stop raised within an operation here says on standard error what
  // the operation was doing, the DOS name, the host path and the host's own
  // reason (giveStopContext). A record file that had to be created says so
  // once (FatalHandler::note).

 private:
  bool wouldFindToChange(const std::string& fullName);
  enum class Kind { closed, records, bytes, items };
  // One operation, for the context of a stop that leaves it.
  class Doing;
  struct Channel {
    Kind kind = Kind::closed;
    int recordLength = 0;
    std::string fullName;
    platform::FileHandle handle = platform::kNoFileHandle;
    // A record file's read-ahead block: the file's bytes from aheadOffset on,
    // aheadLength of them valid.
    std::vector<unsigned char> ahead;
    std::int64_t aheadOffset = 0;
    std::size_t aheadLength = 0;
    // Looking only: the access the ordinary open would have had, and whether
    // the file is missing (then there is no handle and it reads as empty).
    platform::OpenAccess access = platform::OpenAccess::readWrite;
    bool missing = false;
  };
  void moveTo(Channel& slot, std::int64_t offset);
  // The byte offset of a record, after the length check.
  std::int64_t recordOffset(Channel& slot, std::int64_t recordNumber, int length);
  // One read or one write at `offset`, with the failures of a transfer.
  std::size_t readAt(Channel& slot, std::int64_t offset, void* buffer, std::size_t length);
  void writeAt(Channel& slot, std::int64_t offset, const void* buffer, std::size_t length,
               const void* previous = nullptr);
  // The read-ahead block after a write of `length` bytes at `offset`.
  static void keepWritten(Channel& slot, std::int64_t offset, const void* buffer, std::size_t length);
  void open(const std::string& name, int channel, Kind kind, int recordLength, Holding holding = Holding::shared);
  // The checks every open makes first; the full name.
  std::string checkedFullName(const std::string& name, int channel, Kind kind, int recordLength);
  void takeChannel(int channel, Kind kind, int recordLength, const std::string& fullName,
                   platform::FileHandle handle);
  // Looking only: the answer an open with `access` would get, from a check
  // for that access and an open for reading only.
  platform::FileResult lookAt(const std::string& fullName, platform::OpenAccess access, Holding holding,
                              platform::FileHandle& handle);
  // Looking only: stops as a transfer on a handle with the ordinary open's
  // access would.
  static void refuseLikeTheOpenAccess(const Channel& slot, bool writing);
  Channel& openChannel(int channel);
  Channel& transferChannel(int channel);

  // The host's failures pass through it on the way, for a stop's context.
  platform::NotedHostFiles files_;
  FatalHandler& fatal_;
  Channel channels_[256];
  bool lookOnly_ = false;
};

}  // namespace services
