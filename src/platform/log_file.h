// log_file.h: a log on the host, named by a host path, that a run appends its
// record of the night to.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/host_files.h"

namespace platform {

struct LogFile {
  virtual ~LogFile() = default;

  // Appends `text` at the log's end; a short write is tried on until all of
  // it is stored. On a failure `reason` gets the host's words.
  virtual FileResult append(std::string_view text, std::string& reason) = 0;
};

// Opens the log at `hostPath` for appending, creating it when missing with no
// more access than the file at `modelPath` has (when that file exists). A
// name that is a link, or an existing entry that is no regular file, is
// refused (accessDenied), so a log never writes through to somewhere else.
// On a failure `reason` gets the host's words.
FileResult openLogFile(const std::string& hostPath, const std::string& modelPath, std::unique_ptr<LogFile>& log,
                       std::string& reason);

}  // namespace platform
