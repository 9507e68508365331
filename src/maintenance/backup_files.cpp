// backup_files.cpp: looking at, renaming, removing and reading the backup's
// files over the host files.
#include "maintenance/backup_files.h"

#include <limits>

#include "services/fatal.h"
#include "services/file_names.h"
#include "services/file_service.h"

namespace maintenance {
namespace {

using platform::FileResult;
using services::ErrorNumber;
using services::FileFailure;
using services::FileOperation;
using services::kLargestOffset;
using services::StopPlace;

// An operation on `name`, with its full name resolved within it.
std::string resolvedIn(FileOperation& op, const std::string& name) {
  // An empty name stops here, before the resolver or the host is asked anything. The callers
  // therefore go on only with a name that has been resolved.
  if (name.empty()) op.stop(ErrorNumber::badFileNameOrNumber, StopPlace::fullNameOfEmptyName);
  std::string fullName = op.resolve(name);
  // From here on the operation carries the full name in place of the one the caller gave, so a
  // later stop reports the resolved file.
  op.name(fullName);
  return fullName;
}

}  // namespace

// Opens no FileOperation, so an empty name is raised directly, with the same error and place that
// resolvedIn uses.
std::string BackupFiles::fullNameOf(const std::string& name) {
  if (name.empty()) services::raiseFatal(ErrorNumber::badFileNameOrNumber, StopPlace::fullNameOfEmptyName);
  return services::resolveFileName(name, host_);
}

bool BackupFiles::entryKindOf(const std::string& name, platform::EntryKind& kind) {
  FileOperation op(host_, "looking at", name);
  std::string fullName = resolvedIn(op, name);
  FileResult result = op.noted(host_.entryKind(fullName, kind));
  if (result == FileResult::ok) return true;
  // Only fileNotFound counts as "no entry". Any other result, a missing folder included, stops
  // here, so false never hides a failed look.
  if (result != FileResult::fileNotFound) op.refused(FileFailure::entryKind, result);
  return false;
}

bool BackupFiles::exists(const std::string& name) {
  platform::EntryKind kind;
  return entryKindOf(name, kind);
}

bool BackupFiles::isPlainFile(const std::string& name) {
  platform::EntryKind kind;
  // The order matters: `kind` is compared only after entryKindOf returned true, since it starts
  // without a value.
  return entryKindOf(name, kind) && kind == platform::EntryKind::regularFile;
}

bool BackupFiles::removeFile(const std::string& name) {
  FileOperation op(host_, "removing", name);
  std::string fullName = resolvedIn(op, name);
  FileResult result = op.noted(host_.removeFile(fullName));
  if (result == FileResult::ok) return true;
  // A file already gone is an answer, not an error, so a removal can be repeated after an earlier
  // one succeeded.
  if (result != FileResult::fileNotFound) op.refused(FileFailure::nameChange, result);
  return false;
}

bool BackupFiles::renameFile(const std::string& from, const std::string& to) {
  FileOperation op(host_, "renaming", from);
  std::string fullName = resolvedIn(op, from);
  if (to.empty()) op.stop(ErrorNumber::badFileNameOrNumber, StopPlace::fullNameOfEmptyName);
  // `to` is resolved without op.name, so a refused rename is still reported under the full name of
  // `from`.
  FileResult result = op.noted(host_.renameFile(fullName, op.resolve(to)));
  if (result == FileResult::ok) return true;
  if (result != FileResult::fileNotFound) op.refused(FileFailure::nameChange, result);
  return false;
}

ReadOnlyFile::~ReadOnlyFile() {
  // Read only: the close has nothing left to lose.
  if (handle_ != platform::kNoFileHandle) static_cast<void>(host_.close(handle_));
}

bool ReadOnlyFile::open(const std::string& name) {
  FileOperation op(host_, "opening", name);
  if (name.empty()) op.stop(ErrorNumber::badFileNameOrNumber, StopPlace::openEmptyName);
  std::string fullName = op.resolve(name);
  op.name(fullName);
  FileResult result = op.noted(host_.open(fullName, platform::OpenAccess::readOnly, handle_));
  if (result == FileResult::fileNotFound || result == FileResult::pathNotFound) {
    // The handle is reset on both failing paths, whatever the host left in it, so close() and the
    // destructor find nothing to close.
    handle_ = platform::kNoFileHandle;
    return false;
  }
  if (result != FileResult::ok) {
    handle_ = platform::kNoFileHandle;
    op.refused(FileFailure::openIfPresent, result);
  }
  fullName_ = fullName;
  return true;
}

std::int64_t ReadOnlyFile::lengthInBytes() {
  FileOperation op(host_, "reading the size of", fullName_, FileOperation::OnChannel{});
  std::uint64_t length = 0;
  if (op.noted(host_.size(handle_, length)) != FileResult::ok) {
    op.stop(ErrorNumber::badRecordNumber, StopPlace::lengthUnknown);
  }
  // A length above the signed 64-bit maximum would not fit the return type, so it stops before the
  // cast.
  if (length > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    op.stop(ErrorNumber::badRecordNumber, StopPlace::lengthTooLarge);
  }
  return static_cast<std::int64_t>(length);
}

std::size_t ReadOnlyFile::readAt(std::int64_t position, unsigned char* buffer, std::size_t length) {
  FileOperation op(host_, "reading", fullName_, FileOperation::OnChannel{});
  if (position < 1) op.stop(ErrorNumber::badRecordNumber, StopPlace::readBytesPosition);
  // Position 1 is offset 0, so the limit is checked against position - 1, and only after the check
  // above has ruled out zero and negative positions.
  if (position - 1 > kLargestOffset) op.stop(ErrorNumber::badRecordNumber, StopPlace::readBytesBeyondLimit);
  if (op.noted(host_.seek(handle_, static_cast<std::uint64_t>(position - 1))) != FileResult::ok) {
    op.stop(ErrorNumber::badRecordNumber, StopPlace::moveToBadRecordNumber);
  }
  std::size_t got = 0;
  FileResult result = op.noted(host_.read(handle_, buffer, length, got));
  if (result != FileResult::ok) op.refused(FileFailure::transfer, result);
  return got;
}

std::size_t ReadOnlyFile::readFully(std::int64_t position, unsigned char* buffer, std::size_t length) {
  std::size_t got = 0;
  while (got < length) {
    std::size_t more = readAt(position + static_cast<std::int64_t>(got), buffer + got, length - got);
    // A read of no bytes means the end of the file; without this break the loop would never
    // finish. With 10 bytes wanted from position 5 and 4 read, the next call asks for 6 at
    // position 9, stored from buffer + 4.
    if (more == 0) break;
    got += more;
  }
  return got;
}

void ReadOnlyFile::close() {
  if (handle_ == platform::kNoFileHandle) return;
  FileOperation op(host_, "closing", fullName_, FileOperation::OnChannel{});
  platform::FileHandle handle = handle_;
  // Forgotten before the host closes it, so that when a refusal stops the run the destructor does
  // not close the same handle again.
  handle_ = platform::kNoFileHandle;
  FileResult result = op.noted(host_.close(handle));
  if (result != FileResult::ok) op.refused(FileFailure::transfer, result);
}

}  // namespace maintenance
