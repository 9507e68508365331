// fault_plan.cpp: each call counted by its kind, and failed when the armed
// fault says so.
#include "support/fault_plan.h"

namespace testing_support {

namespace {

// The kinds that `any` leaves out.
bool onlyByItsOwnKind(FaultPlan::Call kind) {
  return kind == FaultPlan::Call::look || kind == FaultPlan::Call::permissions;
}

}  // namespace

void FaultPlan::failCall(int n, platform::FileResult result, Call kind, bool fromThenOn) {
  fault_ = Fault{n, result, kind, fromThenOn, callCount(kind)};
}

int FaultPlan::callCount(Call kind) const {
  auto found = counts_.find(kind);
  return found == counts_.end() ? 0 : found->second;
}

std::optional<platform::FileResult> FaultPlan::countCall(Call kind) {
  ++counts_[kind];
  if (!onlyByItsOwnKind(kind)) ++counts_[Call::any];
  if (!fault_ || !(fault_->kind == kind || (fault_->kind == Call::any && !onlyByItsOwnKind(kind)))) {
    return std::nullopt;
  }
  int n = callCount(fault_->kind) - fault_->startCount;
  if (n == fault_->n || (fault_->fromThenOn && n > fault_->n)) return fault_->result;
  return std::nullopt;
}

}  // namespace testing_support
