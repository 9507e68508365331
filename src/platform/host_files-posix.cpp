// host_files-posix.cpp: placeholder until the DOS view lands.
#include "platform/host_files.h"

namespace platform {
std::unique_ptr<HostFiles> createHostFiles(const std::vector<std::string>&) { return nullptr; }
}  // namespace platform
