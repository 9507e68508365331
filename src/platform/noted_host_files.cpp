// noted_host_files.cpp: the failures with an account, kept as they pass.

#include "platform/noted_host_files.h"

namespace platform {

HostAnswer NotedHostFiles::pass(HostCall, InnerCall call) {
  HostAnswer answer = call();
  note(answer);
  return answer;
}

void NotedHostFiles::note(const HostAnswer& answer) {
  if (answer.ok() || !answer.hasAccount()) return;
  last_ = answer;
  ++count_;
}

}  // namespace platform
