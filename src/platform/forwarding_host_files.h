// forwarding_host_files.h: a HostFiles that passes every call to another
// one, the base of the wrappers that change a few calls of a host (a run
// that only looks, the faults of the tests) and leave the rest as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/host_files.h"

namespace platform {

// Each call goes to `inner` with the same arguments and answers what it
// answered. A wrapper overrides the calls it changes and may make the
// inner call itself through inner(). The inner host outlives the wrapper.
class ForwardingHostFiles : public HostFiles {
 public:
  explicit ForwardingHostFiles(HostFiles& inner) : inner_(inner) {}

  HostAnswer checkMappedDrives(char& drive) override;
  char currentDrive() override;
  bool currentDirectory(char drive, std::string& directory) override;
  HostAnswer open(const std::string& fullName, OpenAccess access, FileHandle& handle) override;
  HostAnswer openHeld(const std::string& fullName, OpenAccess access, FileHandle& handle) override;
  HostAnswer checkAccess(const std::string& fullName, OpenAccess access) override;
  HostAnswer checkHeldAccess(const std::string& fullName, OpenAccess access) override;
  HostAnswer createNew(const std::string& fullName, FileHandle& handle, bool held = false) override;
  HostAnswer openOutput(const std::string& fullName, FileHandle& handle, bool& created, bool& readable) override;
  std::optional<bool> isSameOpenFile(FileHandle first, FileHandle second) override;
  HostAnswer checkMakeAnew(const std::string& fullName) override;
  HostAnswer read(FileHandle handle, void* buffer, std::size_t length, std::size_t& transferred) override;
  HostAnswer write(FileHandle handle, const void* buffer, std::size_t length, std::size_t& transferred) override;
  HostAnswer seek(FileHandle handle, std::uint64_t offset) override;
  HostAnswer size(FileHandle handle, std::uint64_t& lengthInBytes) override;
  HostAnswer truncate(FileHandle handle, std::uint64_t length) override;
  HostAnswer flush(FileHandle handle) override;
  HostAnswer keepAccessOf(FileHandle model, FileHandle handle) override;
  HostAnswer close(FileHandle handle) override;
  HostAnswer entryKind(const std::string& fullName, EntryKind& kind) override;
  HostAnswer removeFile(const std::string& fullName) override;
  HostAnswer renameFile(const std::string& from, const std::string& to) override;
  HostAnswer replaceFile(const std::string& from, const std::string& to) override;
  bool hostPath(const std::string& dosName, std::string& path) override;
  HostFailure lastFailure() const override;
  std::uint64_t failureCount() const override;

 protected:
  HostFiles& inner() const { return inner_; }

 private:
  HostFiles& inner_;
};

}  // namespace platform
