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
//
// Every stop raised within an operation here says on standard error what the
// operation was doing, the DOS name, the host path and the host's own reason
// (FileOperation). A record file that had to be created says so once
// (FatalHandler::note).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host_files.h"
#include "services/fatal.h"

namespace services {

class FatalHandler;

// The largest byte offset a transfer may start at, on a channel here or on
// a file the backup reads itself.
constexpr std::int64_t kLargestOffset = 0xFFFFFFFFLL;

// Whether a channel holds its file for this program alone while it is open.
enum class Holding {
  shared,     // others may open it as they like
  exclusive,  // another exclusive open of it stops with "Permission denied"
};

// The kinds of file operation whose refusals the one table of the file
// service turns into a stop (FileOperation::refused).
enum class FileFailure {
  transfer,        // a read, write, truncation, flush or close
  refusedOpen,     // the last access an open tried
  openForReading,  // an open that only looks at an existing file
  openItems,       // an item file's open
  openRecords,     // a record or byte file's open, before its fallbacks
  create,          // a missing record or byte file made on its open
  createBytes,     // a byte file made anew
  openIfPresent,   // an existing file opened read-only, when it is there
  nameChange,      // a removal or a renaming
  entryKind,       // what an entry is
  makeAnew,        // whether a name could be erased and made anew
};

// What one operation on a file is doing, for the context of a stop raised in
// it: what it does, the DOS name (the full one once it is resolved) and the
// host's account of the last failure its answers brought (noted). The file
// service, the name checks and the backup's files raise their stops through
// it, so that every stop on a file says the same things.
class FileOperation {
 public:
  FileOperation(platform::HostFiles& files, const char* doing, const std::string& name, bool resolved = false);
  // An operation on an open channel's file: `fullName` is not copied, and
  // outlives the operation.
  struct OnChannel {};
  FileOperation(platform::HostFiles& files, const char* doing, const std::string& fullName, OnChannel)
      : files_(files), doing_(doing), name_(&fullName), resolved_(true) {}
  FileOperation(const FileOperation&) = delete;
  FileOperation& operator=(const FileOperation&) = delete;

  void now(const char* doing) { doing_ = doing; }
  // The line and item of a configuration file this operation reads for.
  void within(const StopContext& outer) {
    line_ = outer.line;
    item_ = outer.item;
  }
  // The full name from here on.
  void name(const std::string& fullName) {
    kept_ = fullName;
    name_ = &kept_;
    resolved_ = true;
  }

  // The full DOS name of `name` (C:\BBS\MAINT\MESSAGES.BAT); a stop in
  // resolving it ("Bad file name", "Device unavailable") has this
  // operation's context.
  std::string resolve(const std::string& name) const;

  // `answer`'s result; a failure with the host's account is kept for the
  // context of a stop (the last one counts).
  platform::FileResult noted(const platform::HostAnswer& answer);

  // The context of a stop raised now: the host path and reason of the last
  // host failure noted, otherwise the host path the full name maps to.
  StopContext context() const;

  // Stops with error `n` at `place`; `reason` in place of the host's.
  [[noreturn]] void stop(ErrorNumber n, StopPlace place, const std::string& reason = {}) const;

  // Stops with the error the table gives a `kind` of operation that the host
  // answered `result`.
  [[noreturn]] void refused(FileFailure kind, platform::FileResult result, const std::string& reason = {}) const;

 private:
  platform::HostFiles& files_;
  const char* doing_;
  std::string kept_;
  const std::string* name_;
  bool resolved_;
  std::int64_t line_ = 0;
  std::int64_t item_ = 0;
  bool failed_ = false;
  platform::HostAnswer failure_;
};

// Whether the file service says on standard error that it made a missing
// record file (a run that only looks has made nothing to speak of).
enum class CreationNotes { said, unsaid };

// A run that only looks works on platform::createLookOnlyHostFiles: the
// service does the same steps and meets the same stops, and nothing changes.
class FileService {
 public:
  // The notes of the service go to `fatal` (a made record file's, unless
  // `notes` is unsaid); a stop closes every channel through closeAll.
  FileService(platform::HostFiles& files, FatalHandler& fatal, CreationNotes notes = CreationNotes::said);
  ~FileService();
  FileService(const FileService&) = delete;
  // A line for standard error, as the service's own notes go (FatalHandler::note).
  void note(const std::string& text);
  FileService& operator=(const FileService&) = delete;

  // Opens `name` on `channel` as a file of records of `recordLength` bytes,
  // for reading and writing (then writing only, then reading only, when the
  // host refuses). A missing file is created empty (as createBytes creates:
  // never through a link); an existing one is never shortened. With
  // Holding::exclusive the file is held from its open on, before anything is
  // read: when another program holds it the open stops at once with
  // "Permission denied".
  void openRecords(const std::string& name, int channel, int recordLength, Holding holding = Holding::shared);

  // Opens an existing file read-only as records of `recordLength` bytes, to
  // look at it without changing anything: it is never created and never
  // held. False when it does not exist (nothing is opened: the run would
  // find it empty). Otherwise fails as openRecords does at last: "Path not
  // found", "Permission denied" (also when the hold of a run, which the run
  // would meet, is on it), "Path/File access error". With
  // HoldLook::leftToTheRun a run's hold is not looked for: the caller's own
  // run takes the hold next and meets any other run there.
  enum class HoldLook { tried, leftToTheRun };
  bool openRecordsForReading(const std::string& name, int channel, int recordLength,
                             HoldLook look = HoldLook::tried);

  // The same as openRecords, as a byte file (record length 1).
  void openBytes(const std::string& name, int channel);

  // Makes `name` anew as an empty byte file on `channel`, open for reading
  // and writing, the one way files are made (HostFiles::createNew): no link
  // at the name is ever followed. An old file or a link by that name is
  // removed first (a link itself, never the file it leads to); a folder
  // there, or anything that takes the name again in the meantime, stops with
  // "Path/File access error"; a missing folder with "Path not found".
  // A file that replaces another is made so under a fresh name, written,
  // flushed, closed and then put in place with HostFiles::replaceFile.
  // With Holding::exclusive the new file is held from the moment it exists
  // until it is closed (HostFiles::createNew), so that a program that waits
  // for a whole file (gondamir-command and messages.bat) sees it is not yet.
  void createBytes(const std::string& name, int channel, Holding holding = Holding::shared);

  // Makes `name` anew as createBytes does, for a copy of the file open on
  // `model` (HostFiles::createCopyOf): from its first byte no one may open
  // it whom that file keeps out, and it is that file's owner's and group's.
  void createCopyOf(int model, const std::string& name, int channel);

  // Opens an existing file read-only for the item reader. Never creates one:
  // "File not found", "Path not found", "Permission denied", "Path/File
  // access error".
  void openForItems(const std::string& name, int channel);

  // The file's length in bytes.
  std::int64_t lengthInBytes(int channel);
  // True when the open of `channel` made its file (it was missing).
  bool createdAtOpen(int channel) const;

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

  // Up to `length` bytes from 1-based byte `position` of a byte or record
  // file, in one host read: fewer at the end of the file. Returns how many.
  std::size_t readBytesAt(int channel, std::int64_t position, unsigned char* buffer, std::size_t length);

  // Puts everything written on the channel on the disk; "Disk full",
  // "Device I/O error" or "Path/File access error" when the host cannot.
  void flush(int channel);

  // `length` bytes at 1-based byte `position` of a byte file, in one host
  // write. Nothing at all for a length of 0.
  void writeBytesAt(int channel, std::int64_t position, const char* bytes, std::size_t length);


  // True when the file on `channel` could only be opened for reading, so
  // that a write on it would stop.
  bool isReadOnly(int channel) const;

  // Cuts a byte file so that it ends just before 1-based byte `position`.
  void endFileAt(int channel, std::int64_t position);

  // The next bytes of an item file, read forward (one host read); 0 at the
  // end of the file. A stop here takes the line and item of `within` (the
  // item reader's, which asks for the block).
  std::size_t readBlock(int channel, unsigned char* buffer, std::size_t length, const StopContext& within = {});

  // Closes the channel; a channel that is not open is passed over.
  void close(int channel);

  // Closes every open channel; a refusal is ignored (used by the stop).
  void closeAll() noexcept;

  // True while `channel` is open.
  bool isOpen(int channel) const;

  // Fills in the DOS name and host path of `channel`'s file where `context`
  // lacks them (for a stop raised on the file's data outside the service:
  // the item reader's, or one met while a record is evaluated).
  void describe(int channel, StopContext& context);

 private:
  enum class Kind { closed, records, bytes, items };
  // How an open goes about its file.
  enum class Way {
    openOrCreate,  // records or bytes: every access in turn, a missing file created
    items,         // an existing file, read-only
    forReading,    // an existing file, read-only, never held; none is no stop
    forReadingOnly,  // the same, without looking for a run's hold
    makeAnew,      // a byte file made anew
  };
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
    // The access the open had.
    platform::OpenAccess access = platform::OpenAccess::readWrite;
    bool created = false;  // the open made the file
  };
  // What an open found: the handle, the access it got and whether the file
  // was made.
  struct Opened {
    platform::FileHandle handle = platform::kNoFileHandle;
    platform::OpenAccess access = platform::OpenAccess::readOnly;
    bool created = false;
  };

  // The one open: the checks every open makes first, then the `way`'s
  // steps, then the channel. False (nothing open) only for Way::forReading
  // and a file that is not there.
  bool open(const std::string& name, int channel, Kind kind, int recordLength, Way way,
            Holding holding = Holding::shared, platform::FileHandle model = platform::kNoFileHandle);
  std::string checkedFullName(FileOperation& op, const std::string& name, int channel, Kind kind, int recordLength);
  bool openForReading(FileOperation& op, const std::string& fullName, Opened& opened, bool lookForHold);
  void openOrCreate(FileOperation& op, const std::string& fullName, Holding holding, Opened& opened);
  void makeAnew(FileOperation& op, const std::string& fullName, Holding holding, platform::FileHandle model,
                Opened& opened);
  void moveTo(FileOperation& op, Channel& slot, std::int64_t offset);
  // The byte offset of a record, after the length check.
  std::int64_t recordOffset(FileOperation& op, Channel& slot, std::int64_t recordNumber, int length);
  // One read or one write at `offset`, with the failures of a transfer.
  std::size_t readAt(FileOperation& op, Channel& slot, std::int64_t offset, void* buffer, std::size_t length);
  void writeAt(FileOperation& op, Channel& slot, std::int64_t offset, const void* buffer, std::size_t length,
               const void* previous = nullptr);
  // The read-ahead block after a write of `length` bytes at `offset`.
  static void keepWritten(Channel& slot, std::int64_t offset, const void* buffer, std::size_t length);
  // A write or a truncation the host refused.
  [[noreturn]] static void refuseWrite(FileOperation& op, const Channel& slot, platform::FileResult result);
  // An operation on `channel`'s file, named by its full name.
  FileOperation operationOn(const char* doing, int channel);
  Channel& openChannel(FileOperation& op, int channel);
  Channel& transferChannel(FileOperation& op, int channel);

  platform::HostFiles& files_;
  FatalHandler& fatal_;
  CreationNotes notes_;
  Channel channels_[256];
};

}  // namespace services
