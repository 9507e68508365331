// command_host.h: what gondamir-command needs of the host beyond HostFiles:
// removing a file and telling whether two names reach one file.
#pragma once

#include <memory>
#include <string>

#include "platform/host_files.h"

namespace tools {

struct ShellHost {
  virtual ~ShellHost() = default;

  // Removes the file that a DOS full name reaches. fileNotFound when there
  // is none, pathNotFound when a folder on the way is missing, accessDenied
  // for a directory or a file the host will not let go; ambiguous, with the
  // host's account, for a name that two host files match.
  virtual platform::HostAnswer removeFile(const std::string& fullName) = 0;

  // True when both DOS full names reach the same existing host file.
  virtual bool isSameFile(const std::string& firstName, const std::string& secondName) = 0;

  // True when the name reaches a link to nothing: creating the file would
  // put it outside the folder that the name gives.
  virtual bool isDanglingLink(const std::string& fullName) = 0;
};

// The host's own files, reached through the DOS view of `files`.
std::unique_ptr<ShellHost> createShellHost(platform::HostFiles& files);

}  // namespace tools
