// noted_host_files.h: a host whose failures are noted as they pass, for a
// caller that tells of a failure some calls after it came (a stop that
// names the file its operation was on, a refused line's message on
// standard error).
#pragma once

#include <cstdint>

#include "platform/forwarding_host_files.h"

namespace platform {

class NotedHostFiles : public ForwardingHostFiles {
 public:
  using ForwardingHostFiles::ForwardingHostFiles;

  // The last answer that passed with the host's account of a failure.
  const HostAnswer& lastNoted() const { return last_; }
  // How many such answers have passed: tells a new one from an old one.
  std::uint64_t notedCount() const { return count_; }
  // Notes an answer that came from the same host by another way.
  void note(const HostAnswer& answer);

 protected:
  HostAnswer pass(HostCall kind, InnerCall call) override;

 private:
  HostAnswer last_;
  std::uint64_t count_ = 0;
};

}  // namespace platform
