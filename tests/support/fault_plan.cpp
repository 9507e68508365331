// fault_plan.cpp: each call counted by its kind, and failed when the armed
// fault says so.
#include "support/fault_plan.h"

namespace testing_support {

void FaultPlan::failCall(int n, platform::FileResult result, Call kind, bool fromThenOn) {
  fault_ = Fault{n, result, kind, fromThenOn, callCount(kind)};
}

int FaultPlan::callCount(Call kind) const {
  auto found = counts_.find(kind);
  return found == counts_.end() ? 0 : found->second;
}

std::optional<platform::FileResult> FaultPlan::countCall(Call kind) {
  ++counts_[kind];
  ++counts_[Call::any];
  if (!fault_ || !(fault_->kind == kind || fault_->kind == Call::any)) {
    return std::nullopt;
  }
  int n = callCount(fault_->kind) - fault_->startCount;
  if (n == fault_->n || (fault_->fromThenOn && n > fault_->n)) return fault_->result;
  return std::nullopt;
}

}  // namespace testing_support
