// faulty_host_files.h: any host's files (the memory stand-in, the POSIX or
// the Windows host's own) with faults on demand, as a FaultPlan says: the
// Nth call of a kind fails, once or from then on, without reaching the
// host; every other call goes through as it was made.
#pragma once

#include "platform/forwarding_host_files.h"
#include "support/fault_plan.h"

namespace testing_support {

// The plan's calls are those made through it, by the kinds of
// FaultyHostFiles::kindOf. An injected failure answers with the reason
// "injected fault" and reaches no host, but for a close, which a host
// makes whatever it answers (the handle is freed).
class FaultyHostFiles : public platform::ForwardingHostFiles, public FaultPlan {
 public:
  using ForwardingHostFiles::ForwardingHostFiles;

  static Call kindOf(platform::HostCall call);

  // A copy's creation is a create and a narrowing of access (permissions),
  // each failing as the plan says: the kth narrowing fails after the
  // creation, as a host that cannot give the access fails.
  platform::HostAnswer createCopyOf(platform::FileHandle model, const std::string& fullName,
                                    platform::FileHandle& handle) override;

 protected:
  platform::HostAnswer pass(platform::HostCall call, platform::InnerCall inner) override;
};

}  // namespace testing_support
