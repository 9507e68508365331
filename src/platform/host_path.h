// host_path.h: the host's own path syntax (what makes a path absolute, how
// components are separated and compared) and the drives the host has before
// any GONDAMIR_DRIVE_X variable maps one. The DOS view (dos_view.h) builds
// its drive map and current directories on these. Defined per platform.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

struct DriveMap;

// True when `path` names its place without the working directory.
bool isAbsoluteHostPath(const std::string& path);

// `path` written plainly: repeated separators and "." components dropped, no
// trailing separator (except at a root). On POSIX ".." is left as it is,
// since only the host knows where it leads (through symbolic links); on
// Windows, which takes a path by its text, ".." takes back the component
// before it (never above the root).
std::string plainHostPath(const std::string& path);

// `entry` (a name or a relative path) below host directory `directory`.
std::string joinHostPath(const std::string& directory, const std::string& entry);

// The components of plain `path` below plain absolute `directory`, or false
// when `directory` does not hold `path` (is neither it nor above it).
bool hostPathBelow(const std::string& directory, const std::string& path, std::vector<std::string>& components);

// How many components deep plain absolute `directory` lies (0 for a root).
std::size_t hostPathDepth(const std::string& directory);

// True when the host's environment names ignore case (Windows: ComSpec is
// COMSPEC), so that a drive variable is found whatever case it is set in.
bool environmentNamesIgnoreCase();

// Fills in the drives the host gives by itself: those letters of `drives`
// that no variable mapped. `anyMapped` tells whether a variable mapped one.
void addHostDrives(DriveMap& drives, bool anyMapped);

}  // namespace platform
