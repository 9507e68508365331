// write_order.cpp: putting on the disk what a commit relies on.
#include "platform/write_order.h"

namespace platform {

void WriteOrder::opened(FileHandle handle, bool ordered) { files_[handle] = File{ordered, false}; }

void WriteOrder::written(FileHandle handle) {
  auto found = files_.find(handle);
  if (found != files_.end() && found->second.ordered) found->second.dirty = true;
}

void WriteOrder::namesChanged(const std::string& folder) { folders_.insert(folder); }

HostAnswer WriteOrder::settle() {
  for (auto& [handle, file] : files_) {
    if (!file.dirty) continue;
    HostAnswer answer = flushFile_(handle);
    if (!answer.ok()) return answer;
    file.dirty = false;
  }
  // The files' bytes first, then the names that lead to them.
  while (!folders_.empty()) {
    HostAnswer answer = flushFolder_(*folders_.begin());
    if (!answer.ok()) return answer;
    folders_.erase(folders_.begin());
  }
  return FileResult::ok;
}

void WriteOrder::flushed(FileHandle handle) {
  auto found = files_.find(handle);
  if (found != files_.end()) found->second.dirty = false;
}

HostAnswer WriteOrder::beforeClose(FileHandle handle) {
  auto found = files_.find(handle);
  if (found == files_.end() || !found->second.ordered) return FileResult::ok;
  if (!found->second.dirty && folders_.empty()) return FileResult::ok;
  return settle();
}

}  // namespace platform
