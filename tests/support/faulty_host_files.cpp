// faulty_host_files.cpp: each call counted by its kind, and failed when the
// armed fault says so.
#include "support/faulty_host_files.h"

namespace testing_support {

using platform::FileResult;
using platform::HostAnswer;
using platform::HostCall;

FaultyHostFiles::Call FaultyHostFiles::kindOf(HostCall call) {
  switch (call) {
    case HostCall::open:
    case HostCall::openHeld:
    case HostCall::checkAccess:
    case HostCall::checkHeldAccess: return Call::open;
    case HostCall::createNew:
    case HostCall::openOutput: return Call::create;
    case HostCall::read: return Call::read;
    case HostCall::write: return Call::write;
    case HostCall::seek: return Call::seek;
    case HostCall::size: return Call::size;
    case HostCall::truncate: return Call::truncate;
    case HostCall::flush: return Call::flush;
    case HostCall::close: return Call::close;
    case HostCall::removeFile: return Call::removeFile;
    case HostCall::renameFile:
    case HostCall::replaceFile: return Call::renameFile;
    case HostCall::keepAccessOf: return Call::permissions;
    case HostCall::checkMappedDrives:
    case HostCall::checkMakeAnew:
    case HostCall::entryKind:
    case HostCall::hostPath: return Call::look;
  }
  return Call::look;
}

void FaultyHostFiles::failCall(int n, FileResult result, Call kind, bool fromThenOn) {
  fault_ = Fault{n, result, kind, fromThenOn, callCount(kind)};
}

int FaultyHostFiles::callCount(Call kind) const {
  auto found = counts_.find(kind);
  return found == counts_.end() ? 0 : found->second;
}

HostAnswer FaultyHostFiles::pass(HostCall call, platform::InnerCall inner) {
  const Call kind = kindOf(call);
  ++counts_[kind];
  if (kind != Call::look && kind != Call::permissions) ++counts_[Call::any];
  bool hit = false;
  if (fault_ && (fault_->kind == kind || (fault_->kind == Call::any && kind != Call::look && kind != Call::permissions))) {
    int n = callCount(fault_->kind) - fault_->startCount;
    hit = n == fault_->n || (fault_->fromThenOn && n > fault_->n);
  }
  if (!hit) return inner();
  if (call == HostCall::close) inner();
  return HostAnswer(fault_->result, "", "injected fault");
}

}  // namespace testing_support
