// host_path.cpp: POSIX paths: a leading slash, slash-separated
// components compared byte for byte, and C: as the root when no variable maps
// a drive.
#include "platform/host_path.h"

#include <string_view>

#include "platform/dos_view.h"

namespace platform {

bool isAbsoluteHostPath(const std::string& path) { return !path.empty() && path[0] == '/'; }

// Splits at every slash and drops empty and "." components, so "/a//./b/" becomes "/a/b". ".." is
// kept as it stands, since dropping it with its parent could change the meaning across a link. A
// relative path made only of dots and slashes, such as "./", comes out empty.
std::string plainHostPath(const std::string& path) {
  bool absolute = isAbsoluteHostPath(path);
  std::string plain;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string_view component(path.data() + start, end - start);
    if (!component.empty() && component != ".") {
      if (!plain.empty() || absolute) plain += '/';
      plain += component;
    }
    start = end + 1;
  }
  // For the root every component was dropped, so its slash has to be put back.
  if (absolute && plain.empty()) plain = "/";
  return plain;
}

std::string joinHostPath(const std::string& directory, const std::string& entry) {
  return !directory.empty() && directory.back() == '/' ? directory + entry : directory + "/" + entry;
}

// Expects both paths in plain form, because the prefix is compared byte for byte. A path equal to
// `directory` counts as below it, with no components.
bool hostPathBelow(const std::string& directory, const std::string& path, std::vector<std::string>& components) {
  components.clear();
  if (!isAbsoluteHostPath(path)) return false;
  std::size_t below = 1;
  if (directory != "/") {
    if (path.compare(0, directory.size(), directory) != 0) return false;
    // The prefix must end at a component boundary: "/ab" is not below "/a".
    if (path.size() != directory.size() && path[directory.size()] != '/') return false;
    below = directory.size() + 1;
  }
  while (below < path.size()) {
    std::size_t end = path.find('/', below);
    if (end == std::string::npos) end = path.size();
    components.push_back(path.substr(below, end - below));
    below = end + 1;
  }
  return true;
}

std::size_t hostPathDepth(const std::string& directory) {
  // The root's own slash would count as one level; elsewhere each slash opens one, so "/a/b" gives
  // 2.
  if (directory == "/") return 0;
  std::size_t depth = 0;
  for (char c : directory) depth += c == '/' ? 1 : 0;
  return depth;
}

bool environmentNamesIgnoreCase() { return false; }

void addHostDrives(DriveMap& drives, bool anyMapped) {
  if (!anyMapped) drives.hostDirectories['C' - 'A'] = "/";
}

}  // namespace platform
