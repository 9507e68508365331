// faulty_host_files.h: any host's files (the memory stand-in, the POSIX or
// the Windows host's own) with faults on demand: the Nth call of a kind
// answers a failure of the test's choosing, once or from then on, without
// reaching the host; every other call goes through as it was made.
#pragma once

#include <map>
#include <optional>

#include "platform/forwarding_host_files.h"

namespace testing_support {

class FaultyHostFiles : public platform::ForwardingHostFiles {
 public:
  // The kinds of call, as a test names them. open takes in openHeld and the
  // checks of access, create the opening of a command's output, rename the
  // replacing; look is every call that only looks at a name (the mapped
  // drives, what a name is, its host path, the check before making a file
  // anew) and permissions the narrowing of a copy's access. `any` counts
  // every kind but look and permissions.
  enum class Call {
    any,
    open,
    create,
    read,
    write,
    seek,
    size,
    truncate,
    flush,
    close,
    removeFile,
    renameFile,
    permissions,
    look,
  };

  using ForwardingHostFiles::ForwardingHostFiles;

  // The `n`th call (counted from 1 from now on, of `kind`) answers `result`
  // with the reason "injected fault" and reaches no host; with `fromThenOn`
  // every later one too. A failed close still closes on the host, as a host
  // frees the handle whatever close answers. One fault is armed at a time.
  void failCall(int n, platform::FileResult result, Call kind = Call::any, bool fromThenOn = false);
  void clearFault() { fault_.reset(); }
  // How many calls of `kind` were made so far, failed ones included.
  int callCount(Call kind = Call::any) const;

  static Call kindOf(platform::HostCall call);

 protected:
  platform::HostAnswer pass(platform::HostCall call, platform::InnerCall inner) override;

 private:
  struct Fault {
    int n;
    platform::FileResult result;
    Call kind;
    bool fromThenOn;
    int startCount;
  };

  std::map<Call, int> counts_;
  std::optional<Fault> fault_;
};

}  // namespace testing_support
