// link_planter.cpp: the planting loop.
#include "support/link_planter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace testing_support {

LinkPlanter::LinkPlanter(std::string target, std::vector<std::string> names)
    : target_(std::move(target)), names_(std::move(names)) {}

LinkPlanter::~LinkPlanter() { stop(); }

void LinkPlanter::start() {
  if (running_) return;
  running_ = true;
  thread_ = std::thread([this] { loop(); });
}

long LinkPlanter::stop() {
  running_ = false;
  if (thread_.joinable()) thread_.join();
  return planted_;
}

void LinkPlanter::loop() {
  for (unsigned round = 0; running_; ++round) {
    for (const std::string& name : names_) {
      if (::symlink(target_.c_str(), name.c_str()) == 0) ++planted_;
      // Every other round the name is freed again, if it still holds a link.
      struct stat entry;
      if (round % 2 == 1 && ::lstat(name.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) ::unlink(name.c_str());
    }
  }
}

}  // namespace testing_support
