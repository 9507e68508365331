// file_names.h: the full DOS name of every file the program opens: drive,
// path from the root, upper case, eight-plus-three components.
#pragma once

#include <cstddef>
#include <string>

namespace platform {
struct HostFiles;
}

namespace services {

// A DOS full name (drive, colon, path and name) has at most 129 characters.
constexpr std::size_t kFullNameMaxLength = 129;

// `name` as a full name such as C:\BBS\WORK\USERS.DAT. The drive and the
// current directory come from `files` when the name does not give them.
// Stops the run with "Bad file name" for a name it refuses and with "Device
// unavailable" when the drive's current directory cannot be had.
std::string resolveFileName(const std::string& name, platform::HostFiles& files);

}  // namespace services
