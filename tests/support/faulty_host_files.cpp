// faulty_host_files.cpp: each call put to the plan by its kind.
#include "support/faulty_host_files.h"

namespace testing_support {

using platform::FileResult;
using platform::HostAnswer;
using platform::HostCall;

// The switch has no default, so a compiler that warns of unhandled enumerators can point to a
// HostCall added without a kind.
FaultyHostFiles::Call FaultyHostFiles::kindOf(HostCall call) {
  switch (call) {
    case HostCall::open:
    case HostCall::openHeld:
    case HostCall::checkAccess:
    case HostCall::checkHeldAccess:
      return Call::open;
    case HostCall::createNew:
    case HostCall::createCopyOf:
    case HostCall::openOutput:
      return Call::create;
    case HostCall::read:
      return Call::read;
    case HostCall::write:
      return Call::write;
    case HostCall::seek:
      return Call::seek;
    case HostCall::size:
      return Call::size;
    case HostCall::truncate:
      return Call::truncate;
    case HostCall::flush:
      return Call::flush;
    case HostCall::close:
      return Call::close;
    case HostCall::removeFile:
      return Call::removeFile;
    case HostCall::renameFile:
    case HostCall::replaceFile:
      return Call::renameFile;
    case HostCall::keepAccessOf:
      return Call::permissions;
    case HostCall::checkMappedDrives:
    case HostCall::checkMakeAnew:
    case HostCall::entryKind:
    case HostCall::hostPath:
      return Call::look;
  }
  return Call::look;
}

// The narrowing is counted only once a copy was made, so a creation that fails does not use up a
// permissions call of the plan.
HostAnswer FaultyHostFiles::createCopyOf(platform::FileHandle model, const std::string& fullName,
                                         platform::FileHandle& handle) {
  HostAnswer made = ForwardingHostFiles::createCopyOf(model, fullName, handle);
  if (!made.ok()) return made;
  std::optional<FileResult> failure = countCall(Call::permissions);
  if (!failure) return made;
  // Closed on the inner host directly, so that this cleanup neither counts as a close nor meets an
  // armed close fault; the file made stays.
  static_cast<void>(inner().close(handle));  // the injected fault is what is told
  handle = platform::kNoFileHandle;
  return HostAnswer(*failure, "", "injected fault");
}

// The count comes before the host is asked. With failCall(2, noSpace, Call::write), the first
// write runs `inner`, while the second returns noSpace without running it.
HostAnswer FaultyHostFiles::pass(HostCall call, platform::InnerCall inner) {
  std::optional<FileResult> failure = countCall(kindOf(call));
  if (!failure) return inner();
  // Without this the inner host would keep the handle open after the injected failure.
  if (call == HostCall::close) static_cast<void>(inner());  // a failed close still lets go
  return HostAnswer(*failure, "", "injected fault");
}

}  // namespace testing_support
