// forwarding_host_files.h: a HostFiles that passes every call to another
// one, the base of the wrappers that change a few calls of a host (a run
// that only looks, the faults of the tests) and leave the rest as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/host_files.h"

namespace platform {

// The calls of HostFiles that answer a HostAnswer, by kind.
enum class HostCall {
  checkMappedDrives,
  open,
  openHeld,
  checkAccess,
  checkHeldAccess,
  createNew,
  createCopyOf,
  openOutput,
  checkMakeAnew,
  read,
  write,
  seek,
  size,
  truncate,
  flush,
  keepAccessOf,
  close,
  entryKind,
  removeFile,
  renameFile,
  replaceFile,
  hostPath,
};

// The inner host's call with the arguments it was given, to be made (or
// not) by ForwardingHostFiles::pass. It refers to the caller's arguments and
// lives no longer than the call it stands for.
class InnerCall {
 public:
  template <typename Call, typename = std::enable_if_t<!std::is_same_v<std::decay_t<Call>, InnerCall>>>
  InnerCall(Call&& call)
      : call_(&call), make_([](void* made) { return (*static_cast<std::remove_reference_t<Call>*>(made))(); }) {}
  HostAnswer operator()() const { return make_(call_); }

 private:
  void* call_;
  HostAnswer (*make_)(void*);
};

// Each call goes to `inner` with the same arguments and answers what it
// answered. A wrapper overrides the calls it changes and may make the
// inner call itself through inner(); or it overrides pass, which every call
// that answers goes through, to change all of them at once. The inner host
// outlives the wrapper.
class ForwardingHostFiles : public HostFiles {
 public:
  explicit ForwardingHostFiles(HostFiles& inner) : inner_(inner) {}

  HostAnswer checkMappedDrives(char& drive) override;
  std::vector<MappedDrive> mappedDrives() override;
  HostAnswer whyOnNoDrive() override;
  char currentDrive() override;
  bool currentDirectory(char drive, std::string& directory) override;
  HostAnswer open(const std::string& fullName, OpenAccess access, FileHandle& handle) override;
  HostAnswer openHeld(const std::string& fullName, OpenAccess access, FileHandle& handle) override;
  HostAnswer checkAccess(const std::string& fullName, OpenAccess access) override;
  HostAnswer checkHeldAccess(const std::string& fullName, OpenAccess access) override;
  HostAnswer createNew(const std::string& fullName, FileHandle& handle, bool held = false) override;
  HostAnswer createCopyOf(FileHandle model, const std::string& fullName, FileHandle& handle) override;
  HostAnswer openOutput(const std::string& fullName, FileHandle& handle, bool& created, bool& readable) override;
  std::optional<bool> isSameOpenFile(FileHandle first, FileHandle second) override;
  std::optional<OpenFileFacts> openFileFacts(FileHandle handle) override;
  std::optional<FileStamp> fileStamp(const std::string& fullName) override { return inner_.fileStamp(fullName); }
  std::optional<FileStamp> openFileStamp(FileHandle handle) override { return inner_.openFileStamp(handle); }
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
  HostAnswer hostPath(const std::string& dosName, std::string& path) override;

 protected:
  HostFiles& inner() const { return inner_; }
  // Makes `call`, a call of kind `kind` to the inner host, and answers what
  // it answered.
  virtual HostAnswer pass(HostCall kind, InnerCall call);

 private:
  HostFiles& inner_;
};

}  // namespace platform
