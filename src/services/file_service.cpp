// file_service.cpp: the channel table, the one open, the one table of
// refusals and the transfers.
#include "services/file_service.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

#include "platform/host_files.h"
#include "services/fatal.h"
#include "services/fatal_handler.h"
#include "services/file_names.h"

namespace services {
namespace {

// Channels are numbered 1 to 255, as file numbers were.
constexpr int kLowestChannel = 1;
// The channel number indexes channels_ directly, so the table needs a slot for 255 as well; slot 0
// is never reached, because isOpen and checkedFullName refuse numbers below 1.
constexpr int kHighestChannel = 255;

using platform::FileResult;
using platform::OpenAccess;

// One row of the table: what a kind of operation stops with when the host
// answers `result`. The row with FileResult::ok is the kind's answer to
// every result it has no row of its own for.
struct RefusalRow {
  FileFailure kind;
  FileResult result;
  ErrorNumber number;
  StopPlace place;
};

// The one table from (operation, host answer) to the error that stops the run.
constexpr RefusalRow kRefusals[] = {
    {FileFailure::transfer, FileResult::sharingViolation, ErrorNumber::permissionDenied, StopPlace::transferSharing},
    {FileFailure::transfer, FileResult::deviceError, ErrorNumber::deviceIoError, StopPlace::transferDeviceError},
    {FileFailure::transfer, FileResult::noSpace, ErrorNumber::diskFull, StopPlace::transferDiskFull},
    {FileFailure::transfer, FileResult::badSeek, ErrorNumber::badRecordNumber, StopPlace::transferBadSeek},
    {FileFailure::transfer, FileResult::ok, ErrorNumber::pathFileAccessError, StopPlace::transferRefused},

    {FileFailure::refusedOpen, FileResult::sharingViolation, ErrorNumber::permissionDenied,
     StopPlace::openRefusedSharing},
    {FileFailure::refusedOpen, FileResult::ok, ErrorNumber::pathFileAccessError, StopPlace::openRefused},

    {FileFailure::openForReading, FileResult::pathNotFound, ErrorNumber::pathNotFound,
     StopPlace::openForReadingPathNotFound},
    {FileFailure::openForReading, FileResult::sharingViolation, ErrorNumber::permissionDenied,
     StopPlace::openRefusedSharing},
    {FileFailure::openForReading, FileResult::ok, ErrorNumber::pathFileAccessError, StopPlace::openRefused},

    {FileFailure::openItems, FileResult::pathNotFound, ErrorNumber::pathNotFound, StopPlace::openItemsPathNotFound},
    {FileFailure::openItems, FileResult::sharingViolation, ErrorNumber::permissionDenied, StopPlace::openItemsSharing},
    {FileFailure::openItems, FileResult::accessDenied, ErrorNumber::pathFileAccessError, StopPlace::openItemsRefused},
    {FileFailure::openItems, FileResult::ambiguous, ErrorNumber::pathFileAccessError, StopPlace::openItemsRefused},
    {FileFailure::openItems, FileResult::ok, ErrorNumber::fileNotFound, StopPlace::openItemsFileNotFound},

    {FileFailure::openRecords, FileResult::pathNotFound, ErrorNumber::pathNotFound, StopPlace::openRecordsPathNotFound},
    {FileFailure::openRecords, FileResult::ok, ErrorNumber::pathFileAccessError, StopPlace::openRecordsFailed},

    {FileFailure::create, FileResult::directoryFull, ErrorNumber::tooManyFiles, StopPlace::createDirectoryFull},
    {FileFailure::create, FileResult::fileNotFound, ErrorNumber::fileNotFound, StopPlace::createFileNotFound},
    {FileFailure::create, FileResult::sharingViolation, ErrorNumber::permissionDenied, StopPlace::createSharing},
    {FileFailure::create, FileResult::ok, ErrorNumber::pathFileAccessError, StopPlace::createRefused},

    {FileFailure::createBytes, FileResult::fileNotFound, ErrorNumber::fileNotFound, StopPlace::createBytesFileNotFound},
    {FileFailure::createBytes, FileResult::pathNotFound, ErrorNumber::pathNotFound, StopPlace::createBytesPathNotFound},
    {FileFailure::createBytes, FileResult::directoryFull, ErrorNumber::tooManyFiles,
     StopPlace::createBytesTooManyFiles},
    {FileFailure::createBytes, FileResult::sharingViolation, ErrorNumber::permissionDenied,
     StopPlace::createBytesPermissionDenied},
    {FileFailure::createBytes, FileResult::noSpace, ErrorNumber::diskFull, StopPlace::createBytesDiskFull},
    {FileFailure::createBytes, FileResult::ok, ErrorNumber::pathFileAccessError,
     StopPlace::createBytesPathFileAccessError},

    {FileFailure::openIfPresent, FileResult::sharingViolation, ErrorNumber::permissionDenied,
     StopPlace::openIfPresentSharing},
    {FileFailure::openIfPresent, FileResult::ok, ErrorNumber::pathFileAccessError, StopPlace::openIfPresentRefused},

    {FileFailure::nameChange, FileResult::pathNotFound, ErrorNumber::pathNotFound, StopPlace::nameChangePathNotFound},
    {FileFailure::nameChange, FileResult::sharingViolation, ErrorNumber::permissionDenied,
     StopPlace::nameChangeSharing},
    {FileFailure::nameChange, FileResult::noSpace, ErrorNumber::diskFull, StopPlace::nameChangeDiskFull},
    {FileFailure::nameChange, FileResult::ok, ErrorNumber::pathFileAccessError, StopPlace::nameChangeRefused},

    {FileFailure::entryKind, FileResult::pathNotFound, ErrorNumber::pathNotFound, StopPlace::entryKindPathNotFound},
    {FileFailure::entryKind, FileResult::ok, ErrorNumber::pathFileAccessError, StopPlace::entryKindRefused},

    {FileFailure::makeAnew, FileResult::pathNotFound, ErrorNumber::pathNotFound, StopPlace::makeAnewPathNotFound},
    {FileFailure::makeAnew, FileResult::sharingViolation, ErrorNumber::permissionDenied, StopPlace::makeAnewSharing},
    {FileFailure::makeAnew, FileResult::ok, ErrorNumber::pathFileAccessError, StopPlace::makeAnewRefused},
};

// Scans the rows of `kind`: an exact match wins at once, while the kind's ok row is only
// remembered, so it may stand anywhere among them. For example, create with noSpace has no row of
// its own and gives pathFileAccessError at createRefused.
const RefusalRow& refusalOf(FileFailure kind, FileResult result) {
  const RefusalRow* fallback = nullptr;
  for (const RefusalRow& row : kRefusals) {
    if (row.kind != kind) continue;
    if (row.result == result) return row;
    if (row.result == FileResult::ok) fallback = &row;
  }
  // Relies on every kind having an ok row, as each kind in the table does; a kind added without
  // one would leave this pointer null.
  return *fallback;
}

// The two answers after which openOrCreate tries a lesser access. Any other failure of an open,
// apart from a missing file, stops the run there at once.
bool isRefusal(FileResult result) {
  return result == FileResult::accessDenied || result == FileResult::sharingViolation;
}

// The read-ahead of a record file: as many whole records as fit in this.
constexpr std::size_t kReadAheadBytes = 64 * 1024;

}  // namespace

// name_ points at the operation's own copy, so the name outlives the caller's string. close()
// needs this, since it resets the slot that held the name before the host is asked.
FileOperation::FileOperation(platform::HostFiles& files, const char* doing, const std::string& name, bool resolved)
    : files_(files), doing_(doing), kept_(name), name_(&kept_), resolved_(resolved) {}

// Remembers the host's account of a failure for the stop and passes the bare result on. A success,
// or a failure without an account, leaves an earlier account in place, so context() tells the last
// one that had something to say.
FileResult FileOperation::noted(const platform::HostAnswer& answer) {
  if (!answer.ok() && answer.hasAccount()) {
    failure_ = answer;
    failed_ = true;
  }
  return answer.result();
}

// resolveFileName raises its stops without knowing the operation; the wrapper adds what was being
// done and the name as the caller gave it. The lambda is asked for this only when a stop passes
// through.
std::string FileOperation::resolve(const std::string& name) const {
  return withStopContext([this] { return context(); }, [&] { return resolveFileName(name, files_); });
}

// Built only when a stop is being raised or passed on. Whatever is thrown in here is swallowed and
// the parts gathered so far are returned, so that trouble in describing a failure cannot take the
// place of the failure itself.
StopContext FileOperation::context() const {
  StopContext context;
  try {
    context.doing = doing_;
    context.dosName = *name_;
    context.line = line_;
    context.item = item_;
    // A noted failure brings the host path it happened on. Without one the path is looked up from
    // the DOS name, which only works for a full name, so an unresolved or empty name leaves
    // hostPath empty.
    if (failed_) {
      context.hostPath = failure_.hostPath();
      context.reason = failure_.reason();
    } else if (resolved_ && !context.dosName.empty()) {
      std::string path;
      if (files_.hostPath(context.dosName, path).ok()) context.hostPath = path;
    }
  } catch (...) {
    // A stop whose context cannot be had says less.
  }
  return context;
}

// A reason given by the caller goes before the host's noted one; an empty one leaves the host's.
// Since raiseFatal throws, code after a call to stop or refused may count on the checked
// condition.
void FileOperation::stop(ErrorNumber n, StopPlace place, const std::string& reason) const {
  StopContext given = context();
  if (!reason.empty()) given.reason = reason;
  raiseFatal(n, place, given);
}

// The way from a host answer to a stop: the table picks number and place, and stop adds the
// context. Callers must have dealt with ok already, because ok would match the kind's fallback
// row.
void FileOperation::refused(FileFailure kind, FileResult result, const std::string& reason) const {
  const RefusalRow& row = refusalOf(kind, result);
  stop(row.number, row.place, reason);
}

FileService::FileService(platform::HostFiles& files, FatalHandler& fatal, CreationNotes notes)
    : files_(files), fatal_(fatal), notes_(notes) {}

// closeAll is noexcept and drops the host's answers, so a failed close goes unreported here; a
// caller that must learn of one calls close on the channel first.
FileService::~FileService() { closeAll(); }

// Fills in only the parts that are still empty, so what a caller knew better stays. A channel that
// is closed or out of range leaves the context as it was.
void FileService::describe(int channel, StopContext& context) {
  if (!isOpen(channel)) return;
  const std::string& fullName = channels_[channel].fullName;
  if (context.dosName.empty()) context.dosName = fullName;
  std::string path;
  if (context.hostPath.empty() && files_.hostPath(fullName, path).ok()) context.hostPath = path;
}

void FileService::openRecords(const std::string& name, int channel, int recordLength, Holding holding) {
  open(name, channel, Kind::records, recordLength, Way::openOrCreate, holding);
}

// With a record length of 1, the offset arithmetic of records serves bytes too: position n lies at
// offset n - 1.
void FileService::openBytes(const std::string& name, int channel) {
  open(name, channel, Kind::bytes, 1, Way::openOrCreate);
}

void FileService::openForItems(const std::string& name, int channel) {
  open(name, channel, Kind::items, 1, Way::items);
}

// False means that the file is missing; every other failure stops the run. Only HoldLook::tried
// first looks whether somebody holds the file.
bool FileService::openRecordsForReading(const std::string& name, int channel, int recordLength, HoldLook look) {
  return open(name, channel, Kind::records, recordLength,
              look == HoldLook::tried ? Way::forReading : Way::forReadingOnly);
}

void FileService::createBytes(const std::string& name, int channel, Holding holding) {
  open(name, channel, Kind::bytes, 1, Way::makeAnew, holding);
}

// The model's handle is fetched before the new name is touched, so a model that is not open stops
// the run before makeAnew can remove an old file. The model's channel stays open and unchanged.
void FileService::createCopyOf(int model, const std::string& name, int channel) {
  FileOperation op = operationOn("creating", model);
  const platform::FileHandle from = openChannel(op, model).handle;
  open(name, channel, Kind::bytes, 1, Way::makeAnew, Holding::shared, from);
}

// Works in three steps: the arguments are checked, the host opens or makes the file according to
// `way`, and only then is the slot filled. A stop or a false answer on the way therefore leaves
// the channel closed and free for another open.
bool FileService::open(const std::string& name, int channel, Kind kind, int recordLength, Way way, Holding holding,
                       platform::FileHandle model) {
  FileOperation op(files_, way == Way::makeAnew ? "creating" : "opening", name);
  std::string fullName = checkedFullName(op, name, channel, kind, recordLength);
  Opened opened;
  switch (way) {
    case Way::openOrCreate:
      openOrCreate(op, fullName, holding, opened);
      break;
    case Way::items: {
      // An item file must exist; it is only ever read.
      FileResult result = op.noted(files_.open(fullName, OpenAccess::readOnly, opened.handle));
      if (result != FileResult::ok) op.refused(FileFailure::openItems, result);
      break;
    }
    // Both ways end in the same read-only open; the flag passed on decides whether the held
    // accesses are tried before it.
    case Way::forReading:
    case Way::forReadingOnly:
      if (!openForReading(op, fullName, opened, way == Way::forReading)) return false;
      break;
    case Way::makeAnew:
      makeAnew(op, fullName, holding, model, opened);
      break;
  }
  // Fields not set here, the read-ahead among them, hold their defaults, because close and
  // closeAll put a fresh Channel in the slot. Without that, a record could be served from the
  // block of the file open here before.
  Channel& slot = channels_[channel];
  slot.kind = kind;
  slot.recordLength = recordLength;
  slot.fullName = fullName;
  slot.handle = opened.handle;
  slot.access = opened.access;
  slot.created = opened.created;
  // A missing record file is news to the sysop (a user file moved away);
  // a byte file such as messages.bat is made anew every run.
  if (opened.created && kind == Kind::records && notes_ == CreationNotes::said) {
    std::string path;
    std::string where = files_.hostPath(fullName, path).ok() ? fullName + " (" + path + ")" : fullName;
    fatal_.note("created " + where + ": it was missing, and starts empty");
  }
  return true;
}

void FileService::note(const std::string& text) { fatal_.note(text); }

// The order of the checks decides which error is told when several apply: a bad name on channel 0
// stops for the name. The range is tested before channels_ is indexed. The operation gets the full
// name only at the end, so a stop before that shows the name as the caller wrote it.
std::string FileService::checkedFullName(FileOperation& op, const std::string& name, int channel, Kind kind,
                                         int recordLength) {
  if (name.empty()) op.stop(ErrorNumber::badFileNameOrNumber, StopPlace::openEmptyName);
  std::string fullName = op.resolve(name);
  if (channel < kLowestChannel || channel > kHighestChannel) {
    op.stop(ErrorNumber::badFileNameOrNumber, StopPlace::openChannelOutOfRange);
  }
  if (channels_[channel].kind != Kind::closed) op.stop(ErrorNumber::fileAlreadyOpen, StopPlace::openChannelInUse);
  if (kind == Kind::records && recordLength < 1) {
    op.stop(ErrorNumber::illegalFunctionCall, StopPlace::openNoRecordLength);
  }
  op.name(fullName);
  return fullName;
}

bool FileService::openForReading(FileOperation& op, const std::string& fullName, Opened& opened, bool lookForHold) {
  // A run that is going on holds the file, or another program keeps the
  // run's hold out: the next run would stop there, and so does this look.
  FileResult result = FileResult::ok;
  // The read-only look comes first, so that a missing file is answered as fileNotFound and the
  // second look is left out.
  if (lookForHold) {
    result = op.noted(files_.checkHeldAccess(fullName, OpenAccess::readOnly));
    // Of the read-write look only a sharing violation counts. A file this user may not write,
    // answered with accessDenied, can still be read and goes on to the open below.
    if (result == FileResult::ok &&
        op.noted(files_.checkHeldAccess(fullName, OpenAccess::readWrite)) == FileResult::sharingViolation) {
      result = FileResult::sharingViolation;
    }
  }
  // A file that disappears between the looks and this open gives fileNotFound here, and so counts
  // as missing like one that was never there.
  if (result == FileResult::ok) result = op.noted(files_.open(fullName, OpenAccess::readOnly, opened.handle));
  if (result == FileResult::fileNotFound) return false;
  if (result != FileResult::ok) op.refused(FileFailure::openForReading, result);
  return true;
}

// Tries read-write, then write-only, then read-only, going down one step after each refusal, and
// creates the file when it is missing. A file that may only be read thus opens on the third turn,
// with opened.access telling so. The loop ends because the access only goes down and at most one
// creation is tried.
void FileService::openOrCreate(FileOperation& op, const std::string& fullName, Holding holding, Opened& opened) {
  opened.access = OpenAccess::readWrite;
  bool raced = false;  // another program made the missing file meanwhile
  for (;;) {
    platform::HostAnswer answer = holding == Holding::exclusive
                                      ? files_.openHeld(fullName, opened.access, opened.handle)
                                      : files_.open(fullName, opened.access, opened.handle);
    FileResult result = op.noted(answer);
    if (result == FileResult::ok) return;
    if (result == FileResult::fileNotFound) {
      // A name that is taken when created but missing when opened (a link
      // to nothing) is no file: one creation only.
      if (raced) op.stop(ErrorNumber::fileNotFound, StopPlace::openRecordsVanished);
      op.now("creating");
      // createNew answers alreadyExists when the name was taken since the open above; that is the
      // one failure of a creation that does not stop the run but leads back to an open.
      FileResult made = op.noted(files_.createNew(fullName, opened.handle, holding == Holding::exclusive));
      if (made == FileResult::ok) {
        opened.created = true;
        // The access may have been lowered by a refusal before the file went missing; a file made
        // here is open for both reading and writing.
        opened.access = OpenAccess::readWrite;
        return;
      }
      if (made != FileResult::alreadyExists) op.refused(FileFailure::create, made);
      raced = true;
      op.now("opening");
      continue;  // opened as it is now, with the same access
    }
    // Answers other than a refusal, such as pathNotFound, would not change with a lesser access,
    // so they stop now.
    if (!isRefusal(result)) op.refused(FileFailure::openRecords, result);
    // A held file stays held whatever the access asked, and a link another
    // user planted is refused whatever the access: no other access gets
    // past them.
    bool held = holding == Holding::exclusive && result == FileResult::sharingViolation;
    // Read-only is the last step, so a refusal of it is final. The refusedOpen rows then give
    // permissionDenied for a sharing violation and pathFileAccessError for the rest.
    if (held || opened.access == OpenAccess::readOnly || platform::isRefusedLink(answer)) {
      op.refused(FileFailure::refusedOpen, result);
    }
    opened.access = opened.access == OpenAccess::readWrite ? OpenAccess::writeOnly : OpenAccess::readOnly;
  }
}

// Creates the file under a free name, so an old file's contents are never taken over: when the
// name is taken, the old entry is removed and the creation tried once more. A second alreadyExists
// has no createBytes row and stops with pathFileAccessError.
void FileService::makeAnew(FileOperation& op, const std::string& fullName, Holding holding, platform::FileHandle model,
                           Opened& opened) {
  const bool held = holding == Holding::exclusive;
  auto create = [&] {
    // A hold is asked for only without a model; FileService::createCopyOf, which passes one,
    // always asks for Holding::shared.
    return model == platform::kNoFileHandle ? files_.createNew(fullName, opened.handle, held)
                                            : files_.createCopyOf(model, fullName, opened.handle);
  };
  FileResult made = op.noted(create());
  if (made == FileResult::alreadyExists) {
    // An old file or a link by that name goes (a link itself, never what it
    // leads to); what is put there again in the meantime stops the run.
    op.now("removing");
    FileResult removed = op.noted(files_.removeFile(fullName));
    // fileNotFound is as good as a removal: somebody else took the entry away first, and the name
    // is free.
    if (removed != FileResult::ok && removed != FileResult::fileNotFound) {
      op.refused(FileFailure::nameChange, removed);
    }
    op.now("creating");
    made = op.noted(create());
  }
  if (made != FileResult::ok) op.refused(FileFailure::createBytes, made);
  opened.access = OpenAccess::readWrite;
}

// A failed seek always counts as a bad record number, whatever the host answered. The offset must
// not be negative, as the cast would turn it into a huge one; the callers see to that by refusing
// numbers and positions below 1.
void FileService::moveTo(FileOperation& op, Channel& slot, std::int64_t offset) {
  if (op.noted(files_.seek(slot.handle, static_cast<std::uint64_t>(offset))) != FileResult::ok) {
    op.stop(ErrorNumber::badRecordNumber, StopPlace::moveToBadRecordNumber);
  }
}

// Works for a closed or out-of-range channel too, with an empty name, so callers can make the
// operation first and let the check that follows stop with it. The empty name is static because it
// must outlast this call.
FileOperation FileService::operationOn(const char* doing, int channel) {
  static const std::string kNoName;
  return FileOperation(files_, doing, isOpen(channel) ? channels_[channel].fullName : kNoName,
                       FileOperation::OnChannel{});
}

// Every use of a channel by number passes here or tests isOpen itself, which keeps the index
// within the table. The reference is to the live slot, so changes to its read-ahead stay.
FileService::Channel& FileService::openChannel(FileOperation& op, int channel) {
  if (!isOpen(channel)) op.stop(ErrorNumber::badFileNameOrNumber, StopPlace::channelNotOpen);
  return channels_[channel];
}

// Transfers at a position are refused on an item channel, whose readBlock goes on from where the
// host's position stands; a seek would make it skip or repeat bytes.
FileService::Channel& FileService::transferChannel(FileOperation& op, int channel) {
  Channel& slot = openChannel(op, channel);
  if (slot.kind == Kind::items) op.stop(ErrorNumber::badFileMode, StopPlace::transferOnItemsChannel);
  return slot;
}

// The mark is set by open and lasts until the channel is closed; a closed or out-of-range channel
// gives false.
bool FileService::createdAtOpen(int channel) const {
  return channel >= kLowestChannel && channel <= kHighestChannel && channels_[channel].kind != Kind::closed &&
         channels_[channel].created;
}

// Asks the host each time and keeps no length, so growth by writes needs no bookkeeping. A length
// that does not fit the signed result stops the run instead of turning negative.
std::int64_t FileService::lengthInBytes(int channel) {
  FileOperation op = operationOn("reading the size of", channel);
  Channel& slot = openChannel(op, channel);
  std::uint64_t length = 0;
  if (op.noted(files_.size(slot.handle, length)) != FileResult::ok) {
    op.stop(ErrorNumber::badRecordNumber, StopPlace::lengthUnknown);
  }
  if (length > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    op.stop(ErrorNumber::badRecordNumber, StopPlace::lengthTooLarge);
  }
  return static_cast<std::int64_t>(length);
}

// Records count from 1: record 3 of 128 bytes starts at (3 - 1) * 128 = 256. The callers pass
// 32-bit record numbers widened to 64 bits, so the product cannot overflow before it is compared
// with the limit. A length shorter than the record is allowed.
std::int64_t FileService::recordOffset(FileOperation& op, Channel& slot, std::int64_t recordNumber, int length) {
  // Only a record file has a length to keep to; a byte file takes any.
  if (length < 0 || (slot.kind == Kind::records && length > slot.recordLength)) {
    op.stop(ErrorNumber::badRecordLength, StopPlace::recordLengthMismatch);
  }
  std::int64_t offset = (recordNumber - 1) * slot.recordLength;
  if (offset > kLargestOffset) op.stop(ErrorNumber::badRecordNumber, StopPlace::recordOffsetTooLarge);
  return offset;
}

// Fewer bytes than asked for are no failure here: readRecord fills the rest with zeros, and
// readBytesAt hands the count to its caller.
std::size_t FileService::readAt(FileOperation& op, Channel& slot, std::int64_t offset, void* buffer,
                                std::size_t length) {
  moveTo(op, slot, offset);
  std::size_t got = 0;
  FileResult result = op.noted(files_.read(slot.handle, buffer, length, got));
  if (result != FileResult::ok) op.refused(FileFailure::transfer, result);
  return got;
}

void FileService::refuseWrite(FileOperation& op, const Channel& slot, FileResult result) {
  // On a file that could be opened for reading only (its other accesses
  // were refused), the stop's reason says so: the host's own ("Bad file
  // descriptor") does not tell a sysop why.
  op.refused(FileFailure::transfer, result,
             slot.access == OpenAccess::readOnly ? "it could be opened for reading only" : "");
}

// Seeks, writes, then brings the read-ahead into line. `previous` is null or holds the bytes that
// stood at this offset, at least `length` of them, for putting back after a short write.
void FileService::writeAt(FileOperation& op, Channel& slot, std::int64_t offset, const void* buffer, std::size_t length,
                          const void* previous) {
  moveTo(op, slot, offset);
  std::size_t stored = 0;
  FileResult result = op.noted(files_.write(slot.handle, buffer, length, stored));
  if (result != FileResult::ok) {
    // What the file holds there is not known any more.
    slot.aheadLength = 0;
    refuseWrite(op, slot, result);
  }
  // A short write means the disk is full.
  if (stored < length) {
    // The block may overlap the bytes just stored in part, so it is dropped; the next readRecord
    // fetches it again.
    slot.aheadLength = 0;
    if (previous != nullptr && stored > 0) {
      // The bytes already stored fit where they are; the old ones go back
      // over them. Whatever the host answers, the stop follows.
      std::size_t restored = 0;
      // The write moved the host's position, hence the second seek. If 40 of 128 bytes were
      // stored, the first 40 of `previous` go back, and the run still stops with diskFull.
      if (op.noted(files_.seek(slot.handle, static_cast<std::uint64_t>(offset))) == FileResult::ok) {
        op.noted(files_.write(slot.handle, previous, stored, restored));
      }
    }
    op.stop(ErrorNumber::diskFull, StopPlace::shortWrite);
  }
  keepWritten(slot, offset, buffer, length);
}

// Copies into the read-ahead the part of a write that overlaps it, so that later reads see the new
// bytes without asking the host. For a block of 512 bytes at offset 1024, a write of 128 bytes at
// 1472 copies only its first 64, to place 448 of the block. Bytes past the block's end do not
// lengthen it.
void FileService::keepWritten(Channel& slot, std::int64_t offset, const void* buffer, std::size_t length) {
  if (slot.aheadLength == 0) return;
  std::int64_t from = std::max(offset, slot.aheadOffset);
  std::int64_t to = std::min(offset + static_cast<std::int64_t>(length),
                             slot.aheadOffset + static_cast<std::int64_t>(slot.aheadLength));
  if (from >= to) return;
  std::memcpy(slot.ahead.data() + (from - slot.aheadOffset),
              static_cast<const unsigned char*>(buffer) + (from - offset), static_cast<std::size_t>(to - from));
}

void FileService::readRecord(int channel, std::int32_t recordNumber, unsigned char* buffer, int length) {
  FileOperation op = operationOn("reading", channel);
  if (recordNumber < 1) op.stop(ErrorNumber::badRecordNumber, StopPlace::readRecordNumber);
  Channel& slot = transferChannel(op, channel);
  std::int64_t offset = recordOffset(op, slot, recordNumber, length);
  std::size_t wanted = static_cast<std::size_t>(length);
  // Only record channels read ahead; a byte channel goes to the host for each read.
  if (slot.kind != Kind::records) {
    std::size_t got = readAt(op, slot, offset, buffer, wanted);
    // Past the end of the file a record reads as zero bytes.
    if (got < wanted) std::memset(buffer + got, 0, wanted - got);
    return;
  }
  std::int64_t end = offset + static_cast<std::int64_t>(wanted);
  // The block is used only if it holds the wanted bytes whole. A record that the end of the file
  // cut off is therefore asked of the host again, which finds it if the file has grown since.
  if (offset < slot.aheadOffset || end > slot.aheadOffset + static_cast<std::int64_t>(slot.aheadLength)) {
    // The next block, from this record on. Until it has come in, nothing
    // is known of it.
    std::size_t recordLength = static_cast<std::size_t>(slot.recordLength);
    // Whole records only, and at least one: records of 100 bytes give 655 of them, 65500 bytes,
    // while a record longer than 64 KB makes a block of its own length.
    std::size_t blockLength = std::max(kReadAheadBytes / recordLength, std::size_t{1}) * recordLength;
    slot.ahead.resize(blockLength);
    slot.aheadLength = 0;
    slot.aheadOffset = offset;
    slot.aheadLength = readAt(op, slot, offset, slot.ahead.data(), blockLength);
  }
  std::size_t from = static_cast<std::size_t>(offset - slot.aheadOffset);
  // The inner min keeps the unsigned subtraction from wrapping when the record starts past the
  // bytes held. With 128 wanted and 40 read at the end of the file, got is 40 and 88 zero bytes
  // follow.
  std::size_t got = std::min(wanted, slot.aheadLength - std::min(from, slot.aheadLength));
  std::memcpy(buffer, slot.ahead.data() + from, got);
  // Past the end of the file a record reads as zero bytes.
  if (got < wanted) std::memset(buffer + got, 0, wanted - got);
}

// A length shorter than the record writes just those bytes and leaves the rest of the record on
// the disk as it was. `previous`, if given, must be the old contents of the same stretch.
void FileService::writeRecord(int channel, std::int32_t recordNumber, const unsigned char* buffer, int length,
                              const unsigned char* previous) {
  FileOperation op = operationOn("writing", channel);
  if (recordNumber < 1) op.stop(ErrorNumber::badRecordNumber, StopPlace::writeRecordNumber);
  Channel& slot = transferChannel(op, channel);
  std::int64_t offset = recordOffset(op, slot, recordNumber, length);
  writeAt(op, slot, offset, buffer, static_cast<std::size_t>(length), previous);
}

void FileService::writeBytesAt(int channel, std::int64_t position, const char* bytes, std::size_t length) {
  FileOperation op = operationOn("writing", channel);
  if (position < 1) op.stop(ErrorNumber::badRecordNumber, StopPlace::writeBytesPosition);
  Channel& slot = transferChannel(op, channel);
  // Nothing to write is no error, but it is found only after the checks, so a closed channel or a
  // bad position stops the run even then.
  if (length == 0) return;
  // Checked before multiplying, so that no position can wrap the offset.
  if (position - 1 > kLargestOffset / slot.recordLength) {
    op.stop(ErrorNumber::badRecordNumber, StopPlace::writeBytesBeyondLimit);
  }
  // Position 1 is offset 0. Positions count in units of the channel's record length, which is 1 on
  // a byte channel.
  writeAt(op, slot, (position - 1) * slot.recordLength, bytes, length);
}

// Positions count single bytes from 1 on any channel. The bytes come from the host and not from
// the read-ahead, which stays as it is; moving the host's position does no harm, since every
// transfer on such channels seeks first.
std::size_t FileService::readBytesAt(int channel, std::int64_t position, unsigned char* buffer, std::size_t length) {
  FileOperation op = operationOn("reading", channel);
  if (position < 1) op.stop(ErrorNumber::badRecordNumber, StopPlace::readBytesPosition);
  Channel& slot = transferChannel(op, channel);
  if (position - 1 > kLargestOffset) op.stop(ErrorNumber::badRecordNumber, StopPlace::readBytesBeyondLimit);
  return readAt(op, slot, position - 1, buffer, length);
}

// Takes any open channel. Writes are passed to the host as they are made, so the service has no
// bytes of its own to put out first.
void FileService::flush(int channel) {
  FileOperation op = operationOn("writing", channel);
  Channel& slot = openChannel(op, channel);
  FileResult result = op.noted(files_.flush(slot.handle));
  if (result != FileResult::ok) op.refused(FileFailure::transfer, result);
}

// `position` is the first byte to go: 101 keeps 100 bytes, and 1 leaves the file empty.
void FileService::endFileAt(int channel, std::int64_t position) {
  FileOperation op = operationOn("shortening", channel);
  if (position < 1) op.stop(ErrorNumber::badRecordNumber, StopPlace::endFilePosition);
  Channel& slot = transferChannel(op, channel);
  // Whatever the answer, the block may hold bytes the file no longer has.
  slot.aheadLength = 0;
  FileResult result = op.noted(files_.truncate(slot.handle, static_cast<std::uint64_t>(position - 1)));
  if (result != FileResult::ok) refuseWrite(op, slot, result);
}

std::size_t FileService::readBlock(int channel, unsigned char* buffer, std::size_t length, const StopContext& within) {
  FileOperation op = operationOn("reading", channel);
  // Taken in before the checks below, so that each of their stops can tell the line and item the
  // caller was reading.
  op.within(within);
  Channel& slot = openChannel(op, channel);
  if (slot.kind != Kind::items) op.stop(ErrorNumber::badFileMode, StopPlace::readBlockNotItems);
  // There is no seek: each call goes on where the last one ended, and a count of 0 with an ok
  // answer tells the caller that the file is at its end.
  std::size_t got = 0;
  FileResult result = op.noted(files_.read(slot.handle, buffer, length, got));
  if (result != FileResult::ok) op.refused(FileFailure::transfer, result);
  return got;
}

void FileService::close(int channel) {
  // Closing a channel that is not open does nothing, so callers need not keep track.
  if (!isOpen(channel)) return;
  // The name is kept: the channel is free before the host closes its file.
  FileOperation op(files_, "closing", channels_[channel].fullName, true);
  Channel& slot = channels_[channel];
  platform::FileHandle handle = slot.handle;
  // The channel is free whatever the host answers, so a stop does not close
  // it a second time.
  slot = Channel{};
  if (handle == platform::kNoFileHandle) return;
  // A host may report a failed write only at the close, so its answer goes through the transfer
  // rows: noSpace, for instance, stops with diskFull.
  FileResult result = op.noted(files_.close(handle));
  if (result != FileResult::ok) op.refused(FileFailure::transfer, result);
}

// Can be called again at any time: each slot is reset before its file is closed, so a second call,
// such as the destructor's after a stop, finds nothing left to close.
void FileService::closeAll() noexcept {
  for (int channel = kLowestChannel; channel <= kHighestChannel; ++channel) {
    Channel& slot = channels_[channel];
    if (slot.kind == Kind::closed) continue;
    platform::FileHandle handle = slot.handle;
    slot = Channel{};
    // The stop that closes everything tells its own failure, not a close's.
    if (handle != platform::kNoFileHandle) static_cast<void>(files_.close(handle));
  }
}

// The range is tested first, so any number may be asked about without reading outside the table.
bool FileService::isOpen(int channel) const {
  return channel >= kLowestChannel && channel <= kHighestChannel && channels_[channel].kind != Kind::closed;
}

// True, for instance, after openOrCreate was refused both accesses that write. A channel that is
// not open gives false, so false alone does not mean that it can be written.
bool FileService::isReadOnly(int channel) const {
  return isOpen(channel) && channels_[channel].access == OpenAccess::readOnly;
}

}  // namespace services
