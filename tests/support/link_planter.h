// link_planter.h: an attacker for the tests of how the programs make files:
// while a run goes on, a thread plants symbolic links at the names the run
// creates, in a tight loop, each leading to a file that must never be
// written through them.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class LinkPlanter {
 public:
  // Links to the host file `target`, to be planted at each host path of
  // `names`.
  LinkPlanter(std::string target, std::vector<std::string> names);
  ~LinkPlanter();
  LinkPlanter(const LinkPlanter&) = delete;
  LinkPlanter& operator=(const LinkPlanter&) = delete;

  // Starts the loop: at every name that is free a link is planted, and now
  // and then taken away again (only while it is still the planted link), so
  // that a run meets a free name, a link, and a link that comes between its
  // look and its step.
  void start();
  // Ends the loop; how many links were planted in all.
  long stop();

 private:
  void loop();

  std::string target_;
  std::vector<std::string> names_;
  std::atomic<bool> running_{false};
  std::atomic<long> planted_{0};
  std::thread thread_;
};

}  // namespace testing_support
