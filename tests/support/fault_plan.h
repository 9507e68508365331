// fault_plan.h: which calls of a host fail: the Nth of a kind answers a
// failure of the test's choosing, once or from then on. One plan, counted
// alike by the fault wrapper over any host (faulty_host_files.h) and by the
// memory host, which keeps the calls it failed in its records.
#pragma once

#include <map>
#include <optional>

#include "platform/host_files.h"

namespace testing_support {

class FaultPlan {
 public:
  // The kinds of call, as a test names them. open takes in openHeld and the
  // checks of access, create the opening of a command's output, renameFile
  // the replacing; look is every call that only looks at a name (the
  // mapped drives, what a name is, its host path, the check before making a
  // file anew) and permissions the narrowing of a copy's access. `any`
  // counts every kind, looks and permissions included.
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

  // The `n`th call (counted from 1 from now on, of `kind`) answers `result`;
  // with `fromThenOn` every later one too. One fault is armed at a time.
  void failCall(int n, platform::FileResult result, Call kind = Call::any, bool fromThenOn = false);
  void clearFault() { fault_.reset(); }
  // How many calls of `kind` were made so far, failed ones included.
  int callCount(Call kind = Call::any) const;

 protected:
  // Counts a call of `kind`; the failure it answers when the armed fault
  // hits it.
  std::optional<platform::FileResult> countCall(Call kind);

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
