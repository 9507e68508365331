// write_order.cpp: putting on the disk what a commit relies on.
#include "platform/write_order.h"

namespace platform {

// Assigning replaces any entry still held under this handle, so a handle number the host gives out
// again starts with no unflushed bytes.
void WriteOrder::opened(FileHandle handle, bool ordered) { files_[handle] = File{ordered, false}; }

void WriteOrder::written(FileHandle handle) {
  auto found = files_.find(handle);
  if (found != files_.end() && found->second.ordered) found->second.dirty = true;
}

void WriteOrder::namesChanged(const std::string& folder) { folders_.insert(folder); }

HostAnswer WriteOrder::settle(FileHandle last) {
  for (auto& [handle, file] : files_) {
    // Only ordered files are ever marked dirty, so the others are passed over here; `last` waits
    // for its own flush below.
    if (!file.dirty || handle == last) continue;
    HostAnswer answer = flushFile_(handle);
    if (!answer.ok()) return answer;
    file.dirty = false;
  }
  if (last != kNoFileHandle) {
    HostAnswer answer = flushFile_(last);
    if (!answer.ok()) return answer;
    auto found = files_.find(last);
    if (found != files_.end()) found->second.dirty = false;
  }
  // The files' bytes first, then the names that lead to them.
  while (!folders_.empty()) {
    // A folder is taken out only after its flush succeeded, so a failure leaves it for the next
    // settle.
    HostAnswer answer = flushFolder_(*folders_.begin());
    if (!answer.ok()) return answer;
    folders_.erase(folders_.begin());
  }
  return FileResult::ok;
}

HostAnswer WriteOrder::beforeClose(FileHandle handle) {
  auto found = files_.find(handle);
  if (found == files_.end() || !found->second.ordered) return FileResult::ok;
  // A file without unflushed bytes still settles while a name is pending.
  if (!found->second.dirty && folders_.empty()) return FileResult::ok;
  return settle();
}

}  // namespace platform
