// forwarding_host_files.cpp: every call passed on as it was made. What a
// call gives back starts as a failed call leaves it (no handle, nothing
// transferred), so that a wrapper may answer without the inner call.

#include "platform/forwarding_host_files.h"

namespace platform {

// The lambda captures by reference, so the inner call writes straight into the caller's `drive`.
// It gets no starting value here: if pass answers without running the lambda, `drive` stays as the
// caller had it.
HostAnswer ForwardingHostFiles::checkMappedDrives(char& drive) {
  return pass(HostCall::checkMappedDrives, [&] { return inner_.checkMappedDrives(drive); });
}

// Goes to the inner object directly, since pass carries a HostAnswer and this returns a list; code
// placed in pass does not see this call.
std::vector<MappedDrive> ForwardingHostFiles::mappedDrives() { return inner_.mappedDrives(); }

// Gives a HostAnswer and still bypasses pass, so no HostCall is reported for it.
HostAnswer ForwardingHostFiles::whyOnNoDrive() { return inner_.whyOnNoDrive(); }

char ForwardingHostFiles::currentDrive() { return inner_.currentDrive(); }

bool ForwardingHostFiles::currentDirectory(char drive, std::string& directory) {
  return inner_.currentDirectory(drive, directory);
}

HostAnswer ForwardingHostFiles::open(const std::string& fullName, OpenAccess access, FileHandle& handle) {
  // Cleared before pass, not inside the lambda, so a handle left over from an earlier open cannot
  // look like the result when the lambda is not run.
  handle = kNoFileHandle;
  return pass(HostCall::open, [&] { return inner_.open(fullName, access, handle); });
}

HostAnswer ForwardingHostFiles::openHeld(const std::string& fullName, OpenAccess access, FileHandle& handle) {
  handle = kNoFileHandle;
  return pass(HostCall::openHeld, [&] { return inner_.openHeld(fullName, access, handle); });
}

HostAnswer ForwardingHostFiles::checkAccess(const std::string& fullName, OpenAccess access) {
  return pass(HostCall::checkAccess, [&] { return inner_.checkAccess(fullName, access); });
}

HostAnswer ForwardingHostFiles::checkHeldAccess(const std::string& fullName, OpenAccess access) {
  return pass(HostCall::checkHeldAccess, [&] { return inner_.checkHeldAccess(fullName, access); });
}

HostAnswer ForwardingHostFiles::createNew(const std::string& fullName, FileHandle& handle, bool held) {
  handle = kNoFileHandle;
  return pass(HostCall::createNew, [&] { return inner_.createNew(fullName, handle, held); });
}

HostAnswer ForwardingHostFiles::createCopyOf(FileHandle model, const std::string& fullName, FileHandle& handle) {
  // `model` is a copy taken at the call, so clearing `handle` does not lose it even when the
  // caller gives the same variable for both.
  handle = kNoFileHandle;
  return pass(HostCall::createCopyOf, [&] { return inner_.createCopyOf(model, fullName, handle); });
}

HostAnswer ForwardingHostFiles::openOutput(const std::string& fullName, FileHandle& handle, bool& created,
                                           bool& readable) {
  handle = kNoFileHandle;
  created = false;
  // The one flag that starts true: with no inner call the caller sees no handle, `created` false
  // and `readable` true, so `readable` alone does not show that a file was opened.
  readable = true;
  return pass(HostCall::openOutput, [&] { return inner_.openOutput(fullName, handle, created, readable); });
}

std::optional<bool> ForwardingHostFiles::isSameOpenFile(FileHandle first, FileHandle second) {
  return inner_.isSameOpenFile(first, second);
}

std::optional<OpenFileFacts> ForwardingHostFiles::openFileFacts(FileHandle handle) {
  return inner_.openFileFacts(handle);
}

HostAnswer ForwardingHostFiles::checkMakeAnew(const std::string& fullName) {
  return pass(HostCall::checkMakeAnew, [&] { return inner_.checkMakeAnew(fullName); });
}

HostAnswer ForwardingHostFiles::read(FileHandle handle, void* buffer, std::size_t length, std::size_t& transferred) {
  // Set once, ahead of pass: if the inner read moves 3 of 8 bytes the caller gets 3, and if it is
  // not run, 0. Running the lambda a second time would start from the first run's count.
  transferred = 0;
  return pass(HostCall::read, [&] { return inner_.read(handle, buffer, length, transferred); });
}

HostAnswer ForwardingHostFiles::write(FileHandle handle, const void* buffer, std::size_t length,
                                      std::size_t& transferred) {
  transferred = 0;
  return pass(HostCall::write, [&] { return inner_.write(handle, buffer, length, transferred); });
}

HostAnswer ForwardingHostFiles::seek(FileHandle handle, std::uint64_t offset) {
  return pass(HostCall::seek, [&] { return inner_.seek(handle, offset); });
}

HostAnswer ForwardingHostFiles::size(FileHandle handle, std::uint64_t& lengthInBytes) {
  // An empty file also gives 0, so only the answer tells a known length from a call that was not
  // made.
  lengthInBytes = 0;
  return pass(HostCall::size, [&] { return inner_.size(handle, lengthInBytes); });
}

HostAnswer ForwardingHostFiles::truncate(FileHandle handle, std::uint64_t length) {
  return pass(HostCall::truncate, [&] { return inner_.truncate(handle, length); });
}

HostAnswer ForwardingHostFiles::flush(FileHandle handle) {
  return pass(HostCall::flush, [&] { return inner_.flush(handle); });
}

HostAnswer ForwardingHostFiles::keepAccessOf(FileHandle model, FileHandle handle) {
  return pass(HostCall::keepAccessOf, [&] { return inner_.keepAccessOf(model, handle); });
}

// The handle comes by value: the caller's variable keeps its old number after the close and is not
// set to kNoFileHandle here.
HostAnswer ForwardingHostFiles::close(FileHandle handle) {
  return pass(HostCall::close, [&] { return inner_.close(handle); });
}

// `kind` has no starting value here, so it means something only once the inner call has set it.
HostAnswer ForwardingHostFiles::entryKind(const std::string& fullName, EntryKind& kind) {
  return pass(HostCall::entryKind, [&] { return inner_.entryKind(fullName, kind); });
}

HostAnswer ForwardingHostFiles::removeFile(const std::string& fullName) {
  return pass(HostCall::removeFile, [&] { return inner_.removeFile(fullName); });
}

HostAnswer ForwardingHostFiles::renameFile(const std::string& from, const std::string& to) {
  return pass(HostCall::renameFile, [&] { return inner_.renameFile(from, to); });
}

HostAnswer ForwardingHostFiles::replaceFile(const std::string& from, const std::string& to) {
  return pass(HostCall::replaceFile, [&] { return inner_.replaceFile(from, to); });
}

HostAnswer ForwardingHostFiles::hostPath(const std::string& dosName, std::string& path) {
  return pass(HostCall::hostPath, [&] { return inner_.hostPath(dosName, path); });
}

// Runs the call exactly once and returns its answer unchanged, ignoring which HostCall it is. The
// call must be run before pass returns: it refers to the parameters of the method that built it,
// which are gone afterwards.
HostAnswer ForwardingHostFiles::pass(HostCall, InnerCall call) { return call(); }

}  // namespace platform
