// forwarding_host_files.cpp: every call passed on as it was made.

#include "platform/forwarding_host_files.h"

namespace platform {

HostAnswer ForwardingHostFiles::checkMappedDrives(char& drive) { return inner_.checkMappedDrives(drive); }

char ForwardingHostFiles::currentDrive() { return inner_.currentDrive(); }

bool ForwardingHostFiles::currentDirectory(char drive, std::string& directory) {
  return inner_.currentDirectory(drive, directory);
}

HostAnswer ForwardingHostFiles::open(const std::string& fullName, OpenAccess access, FileHandle& handle) {
  return inner_.open(fullName, access, handle);
}

HostAnswer ForwardingHostFiles::openHeld(const std::string& fullName, OpenAccess access, FileHandle& handle) {
  return inner_.openHeld(fullName, access, handle);
}

HostAnswer ForwardingHostFiles::checkAccess(const std::string& fullName, OpenAccess access) {
  return inner_.checkAccess(fullName, access);
}

HostAnswer ForwardingHostFiles::checkHeldAccess(const std::string& fullName, OpenAccess access) {
  return inner_.checkHeldAccess(fullName, access);
}

HostAnswer ForwardingHostFiles::createNew(const std::string& fullName, FileHandle& handle, bool held) {
  return inner_.createNew(fullName, handle, held);
}

HostAnswer ForwardingHostFiles::openOutput(const std::string& fullName, FileHandle& handle, bool& created,
                                           bool& readable) {
  return inner_.openOutput(fullName, handle, created, readable);
}

std::optional<bool> ForwardingHostFiles::isSameOpenFile(FileHandle first, FileHandle second) {
  return inner_.isSameOpenFile(first, second);
}

HostAnswer ForwardingHostFiles::checkMakeAnew(const std::string& fullName) { return inner_.checkMakeAnew(fullName); }

HostAnswer ForwardingHostFiles::read(FileHandle handle, void* buffer, std::size_t length, std::size_t& transferred) {
  return inner_.read(handle, buffer, length, transferred);
}

HostAnswer ForwardingHostFiles::write(FileHandle handle, const void* buffer, std::size_t length,
                                      std::size_t& transferred) {
  return inner_.write(handle, buffer, length, transferred);
}

HostAnswer ForwardingHostFiles::seek(FileHandle handle, std::uint64_t offset) { return inner_.seek(handle, offset); }

HostAnswer ForwardingHostFiles::size(FileHandle handle, std::uint64_t& lengthInBytes) {
  return inner_.size(handle, lengthInBytes);
}

HostAnswer ForwardingHostFiles::truncate(FileHandle handle, std::uint64_t length) {
  return inner_.truncate(handle, length);
}

HostAnswer ForwardingHostFiles::flush(FileHandle handle) { return inner_.flush(handle); }

HostAnswer ForwardingHostFiles::keepAccessOf(FileHandle model, FileHandle handle) {
  return inner_.keepAccessOf(model, handle);
}

HostAnswer ForwardingHostFiles::close(FileHandle handle) { return inner_.close(handle); }

HostAnswer ForwardingHostFiles::entryKind(const std::string& fullName, EntryKind& kind) {
  return inner_.entryKind(fullName, kind);
}

HostAnswer ForwardingHostFiles::removeFile(const std::string& fullName) { return inner_.removeFile(fullName); }

HostAnswer ForwardingHostFiles::renameFile(const std::string& from, const std::string& to) {
  return inner_.renameFile(from, to);
}

HostAnswer ForwardingHostFiles::replaceFile(const std::string& from, const std::string& to) {
  return inner_.replaceFile(from, to);
}

bool ForwardingHostFiles::hostPath(const std::string& dosName, std::string& path) {
  return inner_.hostPath(dosName, path);
}

HostFailure ForwardingHostFiles::lastFailure() const { return inner_.lastFailure(); }

std::uint64_t ForwardingHostFiles::failureCount() const { return inner_.failureCount(); }

}  // namespace platform
