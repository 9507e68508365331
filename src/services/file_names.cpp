// file_names.cpp: placeholder until name resolution lands.
#include "services/file_names.h"

#include "platform/host_files.h"
#include "services/fatal.h"

namespace services {
std::string resolveFileName(const std::string& name, platform::HostFiles& files) {
  (void)files;
  return name;
}
}  // namespace services
