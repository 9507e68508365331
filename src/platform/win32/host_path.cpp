// host_path.cpp: Windows paths: "X:\..." or "\\server\share\...",
// either slash separating components, components compared without regard
// to case, and every drive the host has as itself ("D:\") unless a variable
// maps its letter elsewhere.
#include "platform/host_path.h"

#include <windows.h>

#include "platform/dos_view.h"
#include "platform/wide_text.h"

namespace platform {
namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// How long the root of `path` is: 3 for "X:\", the share for "\\server\share"
// (with its separator when one follows), 0 for a path without a root.
std::size_t rootLength(const std::string& path) {
  if (path.size() >= 3 && isLetter(path[0]) && path[1] == ':' && isSeparator(path[2])) return 3;
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    std::size_t server = path.find_first_of("\\/", 2);
    if (server == std::string::npos || server == 2) return 0;
    std::size_t share = path.find_first_of("\\/", server + 1);
    if (share == server + 1) return 0;
    return share == std::string::npos ? path.size() : share + 1;
  }
  return 0;
}

bool equalIgnoringCase(const std::string& a, const std::string& b) {
  std::wstring wideA = wideFromUtf8(a);
  std::wstring wideB = wideFromUtf8(b);
  return CompareStringOrdinal(wideA.data(), static_cast<int>(wideA.size()), wideB.data(),
                              static_cast<int>(wideB.size()), TRUE) == CSTR_EQUAL;
}

std::vector<std::string> componentsOf(const std::string& path, std::size_t from) {
  std::vector<std::string> components;
  std::string component;
  for (std::size_t i = from; i <= path.size(); ++i) {
    if (i == path.size() || isSeparator(path[i])) {
      if (!component.empty()) components.push_back(component);
      component.clear();
    } else {
      component += path[i];
    }
  }
  return components;
}

}  // namespace

bool isAbsoluteHostPath(const std::string& path) { return rootLength(path) > 0; }

std::string plainHostPath(const std::string& path) {
  std::size_t root = rootLength(path);
  std::string plain;
  if (root == 3) {
    plain = std::string(1, upperAscii(path[0])) + ":\\";
  } else if (root > 0) {
    plain = "\\\\";
    std::vector<std::string> parts = componentsOf(path.substr(0, root), 2);
    plain += parts.at(0) + "\\" + parts.at(1) + "\\";
  }
  // Windows resolves ".." by the text of the path, as here: it takes back
  // the component before it, and at the root it stays there.
  std::vector<std::string> kept;
  for (const std::string& component : componentsOf(path, root)) {
    if (component == ".") continue;
    if (component == ".." && (root > 0 || (!kept.empty() && kept.back() != ".."))) {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(component);
  }
  bool first = true;
  for (const std::string& component : kept) {
    if (!first || (root == 0 && !plain.empty())) plain += '\\';
    plain += component;
    first = false;
  }
  // A share's root is written without its closing separator, a drive's with.
  if (root > 3 && first) plain.pop_back();
  return plain;
}

std::string joinHostPath(const std::string& directory, const std::string& entry) {
  if (directory.empty()) return entry;
  return isSeparator(directory.back()) ? directory + entry : directory + "\\" + entry;
}

bool hostPathBelow(const std::string& directory, const std::string& path, std::vector<std::string>& components) {
  components.clear();
  std::size_t directoryRoot = rootLength(directory);
  std::size_t pathRoot = rootLength(path);
  if (directoryRoot == 0 || pathRoot == 0) return false;
  std::vector<std::string> base = componentsOf(directory, 0);
  std::vector<std::string> full = componentsOf(path, 0);
  if (base.size() > full.size()) return false;
  for (std::size_t i = 0; i < base.size(); ++i) {
    if (!equalIgnoringCase(base[i], full[i])) return false;
  }
  components.assign(full.begin() + static_cast<std::ptrdiff_t>(base.size()), full.end());
  return true;
}

std::size_t hostPathDepth(const std::string& directory) {
  std::size_t root = rootLength(directory);
  return root == 0 ? 0 : componentsOf(directory, root).size();
}

bool environmentNamesIgnoreCase() { return true; }

void addHostDrives(DriveMap& drives, bool) {
  DWORD present = GetLogicalDrives();
  for (int letter = 0; letter < 26; ++letter) {
    std::string& directory = drives.hostDirectories[static_cast<std::size_t>(letter)];
    if (directory.empty() && (present & (DWORD{1} << letter)) != 0) {
      directory = std::string(1, static_cast<char>('A' + letter)) + ":\\";
    }
  }
}

}  // namespace platform
