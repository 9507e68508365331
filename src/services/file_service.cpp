// file_service.cpp: the channel table, the opening steps and the transfers.
#include "services/file_service.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>

#include "platform/host_files.h"
#include "services/fatal.h"
#include "services/fatal_handler.h"
#include "services/file_names.h"

namespace services {
namespace {

// Channels are numbered 1 to 255, as file numbers were.
constexpr int kLowestChannel = 1;
constexpr int kHighestChannel = 255;

using platform::FileResult;
using platform::OpenAccess;

// The one table from a host's answer to a transfer or a close (read, write,
// truncate, close) to the error that stops the run.
[[noreturn]] void raiseTransferFailure(FileResult result) {
  switch (result) {
    case FileResult::sharingViolation:
      raiseFatal(ErrorNumber::permissionDenied, StopPlace::transferSharing);
    case FileResult::deviceError:
      raiseFatal(ErrorNumber::deviceIoError, StopPlace::transferDeviceError);
    case FileResult::noSpace:
      raiseFatal(ErrorNumber::diskFull, StopPlace::transferDiskFull);
    case FileResult::badSeek:
      raiseFatal(ErrorNumber::badRecordNumber, StopPlace::transferBadSeek);
    default:
      raiseFatal(ErrorNumber::pathFileAccessError, StopPlace::transferRefused);
  }
}

// A write or a truncation the host refused. On a file that could be opened
// for reading only (its other accesses were refused), the stop's reason says
// so: the host's own ("Bad file descriptor") does not tell a sysop why.
[[noreturn]] void raiseWriteFailure(OpenAccess access, FileResult result) {
  try {
    raiseTransferFailure(result);
  } catch (FatalStop& stop) {
    if (access == OpenAccess::readOnly) stop.context.reason = "it could be opened for reading only";
    throw;
  }
}

// The final refusal of an open for reading and writing, writing only and
// reading only.
[[noreturn]] void raiseRefusedOpen(FileResult last) {
  if (last == FileResult::sharingViolation) raiseFatal(ErrorNumber::permissionDenied, StopPlace::openRefusedSharing);
  raiseFatal(ErrorNumber::pathFileAccessError, StopPlace::openRefused);
}

// The refusal of a removal or a renaming.
[[noreturn]] void raiseNameChangeFailure(FileResult result) {
  switch (result) {
    case FileResult::pathNotFound:
      raiseFatal(ErrorNumber::pathNotFound, StopPlace::nameChangePathNotFound);
    case FileResult::sharingViolation:
      raiseFatal(ErrorNumber::permissionDenied, StopPlace::nameChangeSharing);
    case FileResult::noSpace:
      raiseFatal(ErrorNumber::diskFull, StopPlace::nameChangeDiskFull);
    default:
      raiseFatal(ErrorNumber::pathFileAccessError, StopPlace::nameChangeRefused);
  }
}

bool isRefusal(FileResult result) {
  return result == FileResult::accessDenied || result == FileResult::sharingViolation;
}

// The largest byte offset a transfer may start at.
constexpr std::int64_t kLargestOffset = 0xFFFFFFFFLL;

// The read-ahead of a record file: as many whole records as fit in this.
constexpr std::size_t kReadAheadBytes = 64 * 1024;

}  // namespace

// What an operation was doing, on which file: given to a stop that leaves
// it, with the host's account when the host failed during the operation.
class FileService::Doing {
 public:
  Doing(FileService& service, const char* doing, const std::string& name)
      : service_(service), doing_(doing), kept_(name), name_(&kept_), failures_(service.files_.notedCount()),
        unwinding_(std::uncaught_exceptions()) {}
  Doing(FileService& service, const char* doing, int channel)
      : service_(service), doing_(doing), failures_(service.files_.notedCount()),
        unwinding_(std::uncaught_exceptions()) {
    if (service.isOpen(channel)) name_ = &service.channels_[channel].fullName;
    resolved_ = true;
  }
  ~Doing() {
    if (std::uncaught_exceptions() <= unwinding_) return;
    try {
      StopContext context;
      context.doing = doing_;
      if (name_ != nullptr) context.dosName = *name_;
      if (service_.files_.notedCount() != failures_) {
        const platform::HostAnswer& failure = service_.files_.lastNoted();
        context.hostPath = failure.hostPath();
        context.reason = failure.reason();
      } else if (resolved_ && !context.dosName.empty()) {
        std::string path;
        if (service_.files_.hostPath(context.dosName, path).ok()) context.hostPath = path;
      }
      giveStopContext(context);
    } catch (...) {
      // A stop whose context cannot be had says less.
    }
  }
  Doing(const Doing&) = delete;
  Doing& operator=(const Doing&) = delete;

  void now(const char* doing) { doing_ = doing; }
  // The name from here on (the full name, once it is resolved).
  void name(const std::string& name) {
    kept_ = name;
    name_ = &kept_;
    resolved_ = true;
  }
  // A copy of the name, for an operation that frees its channel first.
  void keepName() {
    if (name_ == nullptr) return;
    kept_ = *name_;
    name_ = &kept_;
  }

 private:
  FileService& service_;
  const char* doing_;
  std::string kept_;
  const std::string* name_ = nullptr;
  std::uint64_t failures_;
  int unwinding_;
  // The name is a full one, which maps to a host path.
  bool resolved_ = false;
};

FileService::FileService(platform::HostFiles& files, FatalHandler& fatal) : files_(files), fatal_(fatal) {}

void FileService::describe(int channel, StopContext& context) {
  if (!isOpen(channel)) return;
  const std::string& fullName = channels_[channel].fullName;
  if (context.dosName.empty()) context.dosName = fullName;
  std::string path;
  if (context.hostPath.empty() && files_.hostPath(fullName, path).ok()) context.hostPath = path;
}

FileService::~FileService() { closeAll(); }

void FileService::openRecords(const std::string& name, int channel, int recordLength, Holding holding) {
  open(name, channel, Kind::records, recordLength, holding);
}

void FileService::openBytes(const std::string& name, int channel) { open(name, channel, Kind::bytes, 1); }

void FileService::openForItems(const std::string& name, int channel) { open(name, channel, Kind::items, 1); }

bool FileService::openRecordsForReading(const std::string& name, int channel, int recordLength) {
  Doing doing(*this, "opening", name);
  std::string fullName = checkedFullName(name, channel, Kind::records, recordLength);
  doing.name(fullName);
  platform::FileHandle handle = platform::kNoFileHandle;
  // A run that is going on holds the file, or another program keeps the
  // run's hold out: the next run would stop there, and so does this look.
  FileResult result = files_.checkHeldAccess(fullName, OpenAccess::readOnly);
  if (result == FileResult::ok && files_.checkHeldAccess(fullName, OpenAccess::readWrite) ==
                                      FileResult::sharingViolation) {
    result = FileResult::sharingViolation;
  }
  if (result == FileResult::ok) result = files_.open(fullName, OpenAccess::readOnly, handle);
  switch (result) {
    case FileResult::ok:
      break;
    case FileResult::fileNotFound:
      return false;
    case FileResult::pathNotFound:
      raiseFatal(ErrorNumber::pathNotFound, StopPlace::openForReadingPathNotFound);
    default:
      raiseRefusedOpen(result);
  }
  takeChannel(channel, Kind::records, recordLength, fullName, handle);
  return true;
}

std::string FileService::checkedFullName(const std::string& name, int channel, Kind kind, int recordLength) {
  if (name.empty()) raiseFatal(ErrorNumber::badFileNameOrNumber, StopPlace::openEmptyName);
  std::string fullName = resolveFileName(name, files_);
  if (channel < kLowestChannel || channel > kHighestChannel) {
    raiseFatal(ErrorNumber::badFileNameOrNumber, StopPlace::openChannelOutOfRange);
  }
  if (channels_[channel].kind != Kind::closed) raiseFatal(ErrorNumber::fileAlreadyOpen, StopPlace::openChannelInUse);
  if (kind == Kind::records && recordLength < 1) {
    raiseFatal(ErrorNumber::illegalFunctionCall, StopPlace::openNoRecordLength);
  }
  return fullName;
}

void FileService::takeChannel(int channel, Kind kind, int recordLength, const std::string& fullName,
                              platform::FileHandle handle) {
  Channel& slot = channels_[channel];
  slot.kind = kind;
  slot.recordLength = recordLength;
  slot.fullName = fullName;
  slot.handle = handle;
}

void FileService::open(const std::string& name, int channel, Kind kind, int recordLength, Holding holding) {
  Doing doing(*this, "opening", name);
  std::string fullName = checkedFullName(name, channel, kind, recordLength);
  doing.name(fullName);

  platform::FileHandle handle = platform::kNoFileHandle;
  OpenAccess access = OpenAccess::readOnly;
  bool missing = false;
  bool created = false;
  if (kind == Kind::items) {
    // An item file must exist; it is only ever read.
    switch (files_.open(fullName, OpenAccess::readOnly, handle)) {
      case FileResult::ok:
        break;
      case FileResult::pathNotFound:
        raiseFatal(ErrorNumber::pathNotFound, StopPlace::openItemsPathNotFound);
      case FileResult::sharingViolation:
        raiseFatal(ErrorNumber::permissionDenied, StopPlace::openItemsSharing);
      case FileResult::accessDenied:
      case FileResult::ambiguous:
        raiseFatal(ErrorNumber::pathFileAccessError, StopPlace::openItemsRefused);
      default:
        raiseFatal(ErrorNumber::fileNotFound, StopPlace::openItemsFileNotFound);
    }
  } else {
    access = OpenAccess::readWrite;
    bool raced = false;  // another program made the missing file meanwhile
    for (;;) {
      FileResult result = lookOnly_                        ? platform::HostAnswer(lookAt(fullName, access, holding, handle))
                          : holding == Holding::exclusive ? files_.openHeld(fullName, access, handle)
                                                          : files_.open(fullName, access, handle);
      if (result == FileResult::ok) break;
      if (result == FileResult::pathNotFound) raiseFatal(ErrorNumber::pathNotFound, StopPlace::openRecordsPathNotFound);
      if (result == FileResult::fileNotFound) {
        // A name that is taken when created but missing when opened (a link
        // to nothing) is no file: one creation only.
        if (raced) raiseFatal(ErrorNumber::fileNotFound, StopPlace::openRecordsVanished);
        // Looking only, the file is not created: it reads as the empty file
        // the creation would have made.
        if (lookOnly_) {
          missing = true;
          break;
        }
        doing.now("creating");
        FileResult made = files_.createNew(fullName, handle, holding == Holding::exclusive);
        if (made == FileResult::ok) {
          created = true;
          access = OpenAccess::readWrite;
          break;
        }
        switch (made) {
          case FileResult::alreadyExists:
            raced = true;
            doing.now("opening");
            continue;  // opened as it is now, with the same access
          case FileResult::directoryFull:
            raiseFatal(ErrorNumber::tooManyFiles, StopPlace::createDirectoryFull);
          case FileResult::fileNotFound:
            raiseFatal(ErrorNumber::fileNotFound, StopPlace::createFileNotFound);
          case FileResult::sharingViolation:
            raiseFatal(ErrorNumber::permissionDenied, StopPlace::createSharing);
          default:
            raiseFatal(ErrorNumber::pathFileAccessError, StopPlace::createRefused);
        }
      }
      if (isRefusal(result)) {
        // A held file stays held whatever the access asked: no other access
        // gets past the hold.
        bool held = holding == Holding::exclusive && result == FileResult::sharingViolation;
        if (!held && access == OpenAccess::readWrite) {
          access = OpenAccess::writeOnly;
          continue;
        }
        if (!held && access == OpenAccess::writeOnly) {
          access = OpenAccess::readOnly;
          continue;
        }
        raiseRefusedOpen(result);
      }
      raiseFatal(ErrorNumber::pathFileAccessError, StopPlace::openRecordsFailed);
    }
  }

  takeChannel(channel, kind, recordLength, fullName, handle);
  channels_[channel].access = access;
  channels_[channel].missing = missing;
  // A missing record file is news to the sysop (a user file moved away);
  // a byte file such as messages.bat is made anew every run.
  if (created && kind == Kind::records) {
    std::string path;
    std::string where = files_.hostPath(fullName, path).ok() ? fullName + " (" + path + ")" : fullName;
    fatal_.note("created " + where + ": it was missing, and starts empty");
  }
}

FileResult FileService::lookAt(const std::string& fullName, OpenAccess access, Holding holding,
                               platform::FileHandle& handle) {
  // A file the run would hold is judged as the run's own hold would be: a
  // run going on, or a program that keeps the hold out, stops it there.
  if (holding == Holding::exclusive || access != OpenAccess::readOnly) {
    FileResult checked = holding == Holding::exclusive ? files_.checkHeldAccess(fullName, access)
                                                       : files_.checkAccess(fullName, access);
    if (checked != FileResult::ok) return checked;
  }
  return files_.open(fullName, OpenAccess::readOnly, handle);
}

void FileService::refuseLikeTheOpenAccess(const Channel& slot, bool writing) {
  // The host refuses a transfer its handle was not opened for.
  if (writing ? slot.access == OpenAccess::readOnly : slot.access == OpenAccess::writeOnly) {
    if (writing) raiseWriteFailure(slot.access, FileResult::accessDenied);
    raiseTransferFailure(FileResult::accessDenied);
  }
}

bool FileService::openBytesIfPresent(const std::string& name, int channel) {
  Doing doing(*this, "opening", name);
  std::string fullName = checkedFullName(name, channel, Kind::bytes, 1);
  doing.name(fullName);
  platform::FileHandle handle = platform::kNoFileHandle;
  switch (files_.open(fullName, OpenAccess::readOnly, handle)) {
    case FileResult::ok:
      break;
    case FileResult::fileNotFound:
    case FileResult::pathNotFound:
      return false;
    case FileResult::sharingViolation:
      raiseFatal(ErrorNumber::permissionDenied, StopPlace::openBytesSharing);
    default:
      raiseFatal(ErrorNumber::pathFileAccessError, StopPlace::openBytesRefused);
  }
  takeChannel(channel, Kind::bytes, 1, fullName, handle);
  return true;
}

void FileService::checkMappedDrives() {
  Doing doing(*this, "mapping drive", std::string());
  char drive = 0;
  if (files_.checkMappedDrives(drive) == FileResult::ok) return;
  doing.name(std::string(1, drive) + ":");
  raiseFatal(ErrorNumber::deviceUnavailable, StopPlace::mappedDriveMissing);
}

std::string FileService::fullNameOf(const std::string& name) {
  if (name.empty()) raiseFatal(ErrorNumber::badFileNameOrNumber, StopPlace::fullNameOfEmptyName);
  return resolveFileName(name, files_);
}

bool FileService::entryKindOf(const std::string& name, platform::EntryKind& kind) {
  Doing doing(*this, "looking at", name);
  std::string fullName = fullNameOf(name);
  doing.name(fullName);
  FileResult result = files_.entryKind(fullName, kind);
  if (result == FileResult::ok) return true;
  if (result == FileResult::fileNotFound) return false;
  if (result == FileResult::pathNotFound) raiseFatal(ErrorNumber::pathNotFound, StopPlace::entryKindPathNotFound);
  raiseFatal(ErrorNumber::pathFileAccessError, StopPlace::entryKindRefused);
}

// Looking only, no name is removed or changed: the answer is whether there
// is a file to change, and a name that cannot lead to one stops as it would.
bool FileService::wouldFindToChange(const std::string& fullName) {
  FileResult seen = files_.checkAccess(fullName, OpenAccess::readOnly);
  if (seen == FileResult::fileNotFound) return false;
  if (seen == FileResult::pathNotFound || seen == FileResult::ambiguous) raiseNameChangeFailure(seen);
  return true;
}

bool FileService::removeFile(const std::string& name) {
  Doing doing(*this, "removing", name);
  std::string fullName = fullNameOf(name);
  doing.name(fullName);
  if (lookOnly_) return wouldFindToChange(fullName);
  FileResult result = files_.removeFile(fullName);
  if (result == FileResult::ok) return true;
  if (result == FileResult::fileNotFound) return false;
  raiseNameChangeFailure(result);
}

bool FileService::renameFile(const std::string& from, const std::string& to) {
  Doing doing(*this, "renaming", from);
  std::string fullName = fullNameOf(from);
  doing.name(fullName);
  if (lookOnly_) return wouldFindToChange(fullName);
  FileResult result = files_.renameFile(fullName, fullNameOf(to));
  if (result == FileResult::ok) return true;
  if (result == FileResult::fileNotFound) return false;
  raiseNameChangeFailure(result);
}

void FileService::moveTo(Channel& slot, std::int64_t offset) {
  if (files_.seek(slot.handle, static_cast<std::uint64_t>(offset)) != FileResult::ok) {
    raiseFatal(ErrorNumber::badRecordNumber, StopPlace::moveToBadRecordNumber);
  }
}

FileService::Channel& FileService::openChannel(int channel) {
  if (channel < kLowestChannel || channel > kHighestChannel || channels_[channel].kind == Kind::closed) {
    raiseFatal(ErrorNumber::badFileNameOrNumber, StopPlace::channelNotOpen);
  }
  return channels_[channel];
}

FileService::Channel& FileService::transferChannel(int channel) {
  Channel& slot = openChannel(channel);
  if (slot.kind == Kind::items) raiseFatal(ErrorNumber::badFileMode, StopPlace::transferOnItemsChannel);
  return slot;
}

std::int64_t FileService::lengthInBytes(int channel) {
  Doing doing(*this, "reading the size of", channel);
  Channel& slot = openChannel(channel);
  if (slot.missing) return 0;
  std::uint64_t length = 0;
  if (files_.size(slot.handle, length) != FileResult::ok) {
    raiseFatal(ErrorNumber::badRecordNumber, StopPlace::lengthUnknown);
  }
  if (length > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    raiseFatal(ErrorNumber::badRecordNumber, StopPlace::lengthTooLarge);
  }
  return static_cast<std::int64_t>(length);
}

std::int64_t FileService::recordOffset(Channel& slot, std::int64_t recordNumber, int length) {
  // Only a record file has a length to keep to; a byte file takes any.
  if (length < 0 || (slot.kind == Kind::records && length > slot.recordLength)) {
    raiseFatal(ErrorNumber::badRecordLength, StopPlace::recordLengthMismatch);
  }
  std::int64_t offset = (recordNumber - 1) * slot.recordLength;
  if (offset > kLargestOffset) raiseFatal(ErrorNumber::badRecordNumber, StopPlace::recordOffsetTooLarge);
  return offset;
}

std::size_t FileService::readAt(Channel& slot, std::int64_t offset, void* buffer, std::size_t length) {
  moveTo(slot, offset);
  std::size_t got = 0;
  FileResult result = files_.read(slot.handle, buffer, length, got);
  if (result != FileResult::ok) raiseTransferFailure(result);
  return got;
}

void FileService::writeAt(Channel& slot, std::int64_t offset, const void* buffer, std::size_t length,
                          const void* previous) {
  moveTo(slot, offset);
  std::size_t stored = 0;
  FileResult result = files_.write(slot.handle, buffer, length, stored);
  if (result != FileResult::ok) {
    // What the file holds there is not known any more.
    slot.aheadLength = 0;
    raiseWriteFailure(slot.access, result);
  }
  // A short write means the disk is full.
  if (stored < length) {
    slot.aheadLength = 0;
    if (previous != nullptr && stored > 0) {
      // The bytes already stored fit where they are; the old ones go back
      // over them. Whatever the host answers, the stop follows.
      std::size_t restored = 0;
      if (files_.seek(slot.handle, static_cast<std::uint64_t>(offset)) == FileResult::ok) {
        files_.write(slot.handle, previous, stored, restored);
      }
    }
    raiseFatal(ErrorNumber::diskFull, StopPlace::shortWrite);
  }
  keepWritten(slot, offset, buffer, length);
}

void FileService::keepWritten(Channel& slot, std::int64_t offset, const void* buffer, std::size_t length) {
  if (slot.aheadLength == 0) return;
  std::int64_t from = std::max(offset, slot.aheadOffset);
  std::int64_t to = std::min(offset + static_cast<std::int64_t>(length),
                             slot.aheadOffset + static_cast<std::int64_t>(slot.aheadLength));
  if (from >= to) return;
  std::memcpy(slot.ahead.data() + (from - slot.aheadOffset), static_cast<const unsigned char*>(buffer) + (from - offset),
              static_cast<std::size_t>(to - from));
}

void FileService::readRecord(int channel, std::int32_t recordNumber, unsigned char* buffer, int length) {
  Doing doing(*this, "reading", channel);
  if (recordNumber < 1) raiseFatal(ErrorNumber::badRecordNumber, StopPlace::readRecordNumber);
  Channel& slot = transferChannel(channel);
  std::int64_t offset = recordOffset(slot, recordNumber, length);
  std::size_t wanted = static_cast<std::size_t>(length);
  if (lookOnly_) refuseLikeTheOpenAccess(slot, false);
  if (slot.missing) {
    std::memset(buffer, 0, wanted);
    return;
  }
  if (slot.kind != Kind::records) {
    std::size_t got = readAt(slot, offset, buffer, wanted);
    // Past the end of the file a record reads as zero bytes.
    if (got < wanted) std::memset(buffer + got, 0, wanted - got);
    return;
  }
  std::int64_t end = offset + static_cast<std::int64_t>(wanted);
  if (offset < slot.aheadOffset || end > slot.aheadOffset + static_cast<std::int64_t>(slot.aheadLength)) {
    // The next block, from this record on. Until it has come in, nothing
    // is known of it.
    std::size_t recordLength = static_cast<std::size_t>(slot.recordLength);
    std::size_t blockLength = std::max(kReadAheadBytes / recordLength, std::size_t{1}) * recordLength;
    slot.ahead.resize(blockLength);
    slot.aheadLength = 0;
    slot.aheadOffset = offset;
    slot.aheadLength = readAt(slot, offset, slot.ahead.data(), blockLength);
  }
  std::size_t from = static_cast<std::size_t>(offset - slot.aheadOffset);
  std::size_t got = std::min(wanted, slot.aheadLength - std::min(from, slot.aheadLength));
  std::memcpy(buffer, slot.ahead.data() + from, got);
  // Past the end of the file a record reads as zero bytes.
  if (got < wanted) std::memset(buffer + got, 0, wanted - got);
}

void FileService::writeRecord(int channel, std::int32_t recordNumber, const unsigned char* buffer, int length,
                              const unsigned char* previous) {
  Doing doing(*this, "writing", channel);
  if (recordNumber < 1) raiseFatal(ErrorNumber::badRecordNumber, StopPlace::writeRecordNumber);
  Channel& slot = transferChannel(channel);
  std::int64_t offset = recordOffset(slot, recordNumber, length);
  if (lookOnly_) {
    refuseLikeTheOpenAccess(slot, true);
    return;
  }
  writeAt(slot, offset, buffer, static_cast<std::size_t>(length), previous);
}

void FileService::writeTextAt(int channel, std::int64_t position, const std::string& text) {
  writeBytesAt(channel, position, text.data(), text.size());
}

void FileService::writeBytesAt(int channel, std::int64_t position, const char* bytes, std::size_t length) {
  Doing doing(*this, "writing", channel);
  if (position < 1) raiseFatal(ErrorNumber::badRecordNumber, StopPlace::writeBytesPosition);
  Channel& slot = transferChannel(channel);
  if (length == 0) return;
  // Checked before multiplying, so that no position can wrap the offset.
  if (position - 1 > kLargestOffset / slot.recordLength) {
    raiseFatal(ErrorNumber::badRecordNumber, StopPlace::writeBytesBeyondLimit);
  }
  std::int64_t offset = (position - 1) * slot.recordLength;
  if (lookOnly_) {
    refuseLikeTheOpenAccess(slot, true);
    return;
  }
  writeAt(slot, offset, bytes, length);
}

std::size_t FileService::readBytesAt(int channel, std::int64_t position, unsigned char* buffer, std::size_t length) {
  Doing doing(*this, "reading", channel);
  if (position < 1) raiseFatal(ErrorNumber::badRecordNumber, StopPlace::readBytesPosition);
  Channel& slot = transferChannel(channel);
  if (position - 1 > kLargestOffset) raiseFatal(ErrorNumber::badRecordNumber, StopPlace::readBytesBeyondLimit);
  return readAt(slot, position - 1, buffer, length);
}

void FileService::flush(int channel) {
  Doing doing(*this, "writing", channel);
  Channel& slot = openChannel(channel);
  // Looking only, nothing was written to put on the disk.
  if (lookOnly_) return;
  FileResult result = files_.flush(slot.handle);
  if (result != FileResult::ok) raiseTransferFailure(result);
}

void FileService::endFileAt(int channel, std::int64_t position) {
  Doing doing(*this, "shortening", channel);
  if (position < 1) raiseFatal(ErrorNumber::badRecordNumber, StopPlace::endFilePosition);
  Channel& slot = transferChannel(channel);
  if (lookOnly_) {
    refuseLikeTheOpenAccess(slot, true);
    return;
  }
  // Whatever the answer, the block may hold bytes the file no longer has.
  slot.aheadLength = 0;
  FileResult result = files_.truncate(slot.handle, static_cast<std::uint64_t>(position - 1));
  if (result != FileResult::ok) raiseWriteFailure(slot.access, result);
}

std::size_t FileService::readBlock(int channel, unsigned char* buffer, std::size_t length) {
  Doing doing(*this, "reading", channel);
  Channel& slot = openChannel(channel);
  if (slot.kind != Kind::items) raiseFatal(ErrorNumber::badFileMode, StopPlace::readBlockNotItems);
  std::size_t got = 0;
  FileResult result = files_.read(slot.handle, buffer, length, got);
  if (result != FileResult::ok) raiseTransferFailure(result);
  return got;
}

void FileService::close(int channel) {
  if (channel < kLowestChannel || channel > kHighestChannel || channels_[channel].kind == Kind::closed) return;
  Doing doing(*this, "closing", channel);
  doing.keepName();
  Channel& slot = channels_[channel];
  platform::FileHandle handle = slot.handle;
  // The channel is free whatever the host answers, so a stop does not close
  // it a second time.
  slot = Channel{};
  if (handle == platform::kNoFileHandle) return;
  FileResult result = files_.close(handle);
  if (result != FileResult::ok) raiseTransferFailure(result);
}

void FileService::closeAll() noexcept {
  for (int channel = kLowestChannel; channel <= kHighestChannel; ++channel) {
    Channel& slot = channels_[channel];
    if (slot.kind == Kind::closed) continue;
    platform::FileHandle handle = slot.handle;
    slot = Channel{};
    if (handle != platform::kNoFileHandle) files_.close(handle);
  }
}

void FileService::refuseCaseTwins(const std::string& name) {
  Doing doing(*this, "opening", name);
  std::string fullName = resolveFileName(name, files_);
  doing.name(fullName);
  std::string path;
  if (files_.hostPath(fullName, path) == FileResult::ambiguous) {
    raiseFatal(ErrorNumber::pathFileAccessError, StopPlace::caseTwins);
  }
}

bool FileService::isOpen(int channel) const {
  return channel >= kLowestChannel && channel <= kHighestChannel && channels_[channel].kind != Kind::closed;
}

// New operations go last: a stop's address comes from its line, and the
// stops above keep theirs.
void FileService::keepAccessOf(int model, int channel) {
  Doing doing(*this, "writing", channel);
  Channel& from = openChannel(model);
  Channel& slot = openChannel(channel);
  if (lookOnly_) return;
  FileResult result = files_.keepAccessOf(from.handle, slot.handle);
  if (result != FileResult::ok) raiseTransferFailure(result);
}

void FileService::refuseWriteIfReadOnly(int channel) {
  Doing doing(*this, "writing", channel);
  refuseLikeTheOpenAccess(transferChannel(channel), true);
}

void FileService::createBytes(const std::string& name, int channel) {
  Doing doing(*this, "creating", name);
  std::string fullName = checkedFullName(name, channel, Kind::bytes, 1);
  doing.name(fullName);
  platform::FileHandle handle = platform::kNoFileHandle;
  if (lookOnly_) {
    // Looking only, nothing is made: the channel reads as the new, empty file.
    takeChannel(channel, Kind::bytes, 1, fullName, handle);
    channels_[channel].missing = true;
    return;
  }
  FileResult made = files_.createNew(fullName, handle);
  if (made == FileResult::alreadyExists) {
    // An old file or a link by that name goes (a link itself, never what it
    // leads to); what is put there again in the meantime stops the run.
    doing.now("removing");
    FileResult removed = files_.removeFile(fullName);
    if (removed != FileResult::ok && removed != FileResult::fileNotFound) raiseNameChangeFailure(removed);
    doing.now("creating");
    made = files_.createNew(fullName, handle);
  }
  switch (made) {
    case FileResult::ok:
      break;
    case FileResult::fileNotFound:
      raiseFatal(ErrorNumber::fileNotFound, StopPlace::createBytesFileNotFound);
    case FileResult::pathNotFound:
      raiseFatal(ErrorNumber::pathNotFound, StopPlace::createBytesPathNotFound);
    case FileResult::directoryFull:
      raiseFatal(ErrorNumber::tooManyFiles, StopPlace::createBytesTooManyFiles);
    case FileResult::sharingViolation:
      raiseFatal(ErrorNumber::permissionDenied, StopPlace::createBytesPermissionDenied);
    case FileResult::noSpace:
      raiseFatal(ErrorNumber::diskFull, StopPlace::createBytesDiskFull);
    default:
      raiseFatal(ErrorNumber::pathFileAccessError, StopPlace::createBytesPathFileAccessError);
  }
  takeChannel(channel, Kind::bytes, 1, fullName, handle);
  channels_[channel].access = OpenAccess::readWrite;
}

bool FileService::replaceFile(const std::string& from, const std::string& to) {
  Doing doing(*this, "renaming", from);
  std::string fullName = fullNameOf(from);
  doing.name(fullName);
  FileResult result = files_.replaceFile(fullName, fullNameOf(to));
  if (result == FileResult::ok) return true;
  if (result == FileResult::fileNotFound) return false;
  raiseNameChangeFailure(result);
}

void FileService::checkMakeAnew(const std::string& name) {
  Doing doing(*this, "checking", name);
  std::string fullName = fullNameOf(name);
  doing.name(fullName);
  FileResult result = files_.checkMakeAnew(fullName);
  if (result == FileResult::ok) return;
  if (result == FileResult::pathNotFound) raiseFatal(ErrorNumber::pathNotFound, StopPlace::makeAnewPathNotFound);
  if (result == FileResult::sharingViolation) raiseFatal(ErrorNumber::permissionDenied, StopPlace::makeAnewSharing);
  raiseFatal(ErrorNumber::pathFileAccessError, StopPlace::makeAnewRefused);
}

}  // namespace services
