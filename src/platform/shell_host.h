// shell_host.h: what the command processor's commands need of the host
// beyond HostFiles: erasing a file as DOS erases, telling whether two names
// reach one file, and whether a name is a link that leads nowhere.
#pragma once

#include <memory>
#include <string>

#include "platform/host_files.h"

namespace platform {

struct ShellHost {
  virtual ~ShellHost() = default;

  // Removes the file that a DOS full name reaches. fileNotFound when there
  // is none, pathNotFound when a folder on the way is missing, accessDenied
  // for a directory, a read-only file (which DOS keeps) or a file the host
  // will not let go; ambiguous, with the host's account, for a name that
  // two host files match.
  virtual HostAnswer removeFile(const std::string& fullName) = 0;

  // True when both DOS full names reach the same existing host file.
  virtual bool isSameFile(const std::string& firstName, const std::string& secondName) = 0;

  // True when the name reaches a link to nothing: creating the file would
  // put it outside the folder that the name gives.
  virtual bool isDanglingLink(const std::string& fullName) = 0;
};

// The host's own files, reached through the DOS view of `files`.
std::unique_ptr<ShellHost> createShellHost(HostFiles& files);

}  // namespace platform
