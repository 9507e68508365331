// dos_view.cpp: drive mapping and component matching, over plain texts; the
// host's path syntax comes from host_path.h.
#include "platform/dos_view.h"

#include "platform/host_path.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace platform {

namespace {

constexpr std::string_view kDrivePrefix = "GONDAMIR_DRIVE_";

// Bytes outside a-z pass unchanged whatever the locale, so host names in other encodings are
// compared byte for byte.
char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool isDriveLetter(char drive) { return drive >= 'A' && drive <= 'Z'; }

}  // namespace

bool equalIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upperAscii(a[i]) != upperAscii(b[i])) return false;
  }
  return true;
}

// The letter is tested before it becomes an index, which keeps the index within 0 to 25. The
// pointer leads into this map and is good only while the map lives unchanged.
const std::string* DriveMap::hostDirectoryOf(char drive) const {
  if (!isDriveLetter(drive)) return nullptr;
  const std::string& directory = hostDirectories[static_cast<std::size_t>(drive - 'A')];
  return directory.empty() ? nullptr : &directory;
}

std::string noDriveReason(const DriveMap& drives, const std::string& workingDirectory) {
  if (workingDirectory.empty()) return "the working directory cannot be had";
  std::string reason = "no drive holds it";
  const char* separator = ": ";
  for (std::size_t i = 0; i < drives.variables.size(); ++i) {
    if (drives.variables[i].empty()) continue;
    reason += separator + std::string(1, static_cast<char>('A' + i)) + ": is " + drives.hostDirectories[i] + " (" +
              drives.variables[i] + ")";
    separator = ", ";
  }
  return reason;
}

std::vector<MappedDrive> mappedDrivesOf(const DriveMap& drives) {
  std::vector<MappedDrive> mapped;
  for (std::size_t i = 0; i < drives.variables.size(); ++i) {
    if (drives.variables[i].empty()) continue;
    mapped.push_back({static_cast<char>('A' + i), drives.variables[i], drives.hostDirectories[i]});
  }
  return mapped;
}

std::string unmappedDriveReason(char drive) {
  return std::string("drive ") + drive + ": is mapped to no host folder (no " + std::string(kDrivePrefix) + drive + ")";
}

DriveMap driveMapFromEnvironment(const std::vector<std::string>& environment, const std::string& workingDirectory) {
  DriveMap drives;
  bool anyMapped = false;
  const bool ignoreCase = environmentNamesIgnoreCase();
  for (const std::string& entry : environment) {
    // The prefix is 15 characters, so an entry needs at least 17 for the letter and the '=' read
    // below to exist.
    if (entry.size() < kDrivePrefix.size() + 2) continue;
    std::string prefix = entry.substr(0, kDrivePrefix.size());
    if (!(ignoreCase ? equalIgnoringAsciiCase(prefix, std::string(kDrivePrefix)) : prefix == kDrivePrefix)) continue;
    char letter = entry[kDrivePrefix.size()];
    if (ignoreCase) letter = upperAscii(letter);
    if (!isDriveLetter(letter) || entry[kDrivePrefix.size() + 1] != '=') continue;
    std::string value = entry.substr(kDrivePrefix.size() + 2);
    std::size_t index = static_cast<std::size_t>(letter - 'A');
    std::string& directory = drives.hostDirectories[index];
    // A filled slot means an earlier entry already took the letter. An entry that was passed over
    // leaves its slot empty, so a later one for the same letter can still fill it.
    if (value.empty() || !directory.empty()) continue;
    if (!isAbsoluteHostPath(value)) value = joinHostPath(workingDirectory, value);
    directory = plainHostPath(value);
    // A working directory that could not be had leaves no place to start.
    if (!isAbsoluteHostPath(directory)) {
      directory.clear();
      continue;
    }
    // Cut from the entry itself, not built from the constant, so the environment's own spelling is
    // kept.
    drives.variables[index] = entry.substr(0, kDrivePrefix.size() + 1);
    anyMapped = true;
  }
  // Runs after the entries, since it has to know which letters they took and whether there were
  // any.
  addHostDrives(drives, anyMapped);
  return drives;
}

char currentDriveOf(const DriveMap& drives, const std::string& workingDirectory) {
  std::string working = plainHostPath(workingDirectory);
  char found = 0;
  std::size_t foundDepth = 0;
  std::vector<std::string> below;
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    const std::string* directory = drives.hostDirectoryOf(drive);
    if (directory == nullptr || !hostPathBelow(*directory, working, below)) continue;
    std::size_t depth = hostPathDepth(*directory);
    // The strict comparison keeps the first letter among equal depths. With C: on /srv and D: on
    // /srv/bbs, a working directory of /srv/bbs/maint gives D.
    if (found == 0 || depth > foundDepth) {
      found = drive;
      foundDepth = depth;
    }
  }
  return found;
}

bool currentDirectoryOf(const DriveMap& drives, char drive, const std::string& workingDirectory,
                        std::string& directory) {
  // An unmapped drive returns before directory is cleared, so the caller's text stays as it was.
  const std::string* hostDirectory = drives.hostDirectoryOf(drive);
  if (hostDirectory == nullptr) return false;
  directory.clear();
  std::vector<std::string> below;
  if (!hostPathBelow(*hostDirectory, plainHostPath(workingDirectory), below)) return true;
  for (const std::string& component : below) {
    if (!directory.empty()) directory += '\\';
    directory += component;
  }
  return true;
}

// Builds the shape in one pass, counting name and extension characters separately. After a false
// return, shaped may hold the part built so far and must not be used. Refusing an empty component
// and a leading dot at the start ensures that shaped has a character when its last one is
// examined.
bool shapeComponent(const std::string& component, std::string& shaped) {
  shaped.clear();
  if (component.empty() || component[0] == '.') return false;
  bool dotSeen = false;
  std::size_t nameLength = 0;
  std::size_t extensionLength = 0;
  for (char c : component) {
    // The cast keeps bytes of 128 and up from counting as negative where char is signed. Testing
    // for control characters first also stops a NUL from reaching strchr, which would find its own
    // terminator.
    if (static_cast<unsigned char>(c) < 32 || std::strchr("\"+,:;<=>[]|*?\\/", c) != nullptr) return false;
    if (c == '.') {
      if (dotSeen) return false;
      dotSeen = true;
      shaped += '.';
      continue;
    }
    // A ninth character of a name without a dot starts the extension.
    if (!dotSeen && nameLength == 8) {
      dotSeen = true;
      shaped += '.';
    }
    if (!dotSeen) {
      shaped += upperAscii(c);
      ++nameLength;
    } else {
      // Characters past the third are dropped but still go through the refusal test above:
      // "users.data" loses its last a, while "users.dat?" is refused.
      if (extensionLength < 3) shaped += upperAscii(c);
      ++extensionLength;
    }
  }
  // "README." has no extension: it is README.
  if (shaped.back() == '.') shaped.pop_back();
  return true;
}

// Sorts the entries into two lists, by name and by shape, and decides only after the whole listing
// is read, because a later entry can outrank or duplicate an earlier one.
ComponentMatch matchComponent(const std::string& component, const std::vector<std::string>& listing) {
  ComponentMatch match;
  if (component.empty() || component == "." || component == "..") return match;
  std::vector<std::size_t> byName;
  std::vector<std::size_t> byShape;
  std::string shaped;
  for (std::size_t i = 0; i < listing.size(); ++i) {
    const std::string& entry = listing[i];
    // The way out of a directory is never a name within it.
    if (entry.empty() || entry == "." || entry == "..") continue;
    if (equalIgnoringAsciiCase(entry, component)) {
      byName.push_back(i);
    } else if (shapeComponent(entry, shaped) && equalIgnoringAsciiCase(shaped, component)) {
      byShape.push_back(i);
    }
  }
  // Shapes count only when no name matched. For USERS.DAT, a listing of users.data and users.dat
  // finds users.dat alone; users.data would be found if it stood by itself.
  std::vector<std::size_t>& found = byName.empty() ? byShape : byName;
  if (found.size() == 1) {
    match.index = found.front();
  } else if (found.size() > 1) {
    // The indexes are sorted by the names they stand for, so the order does not depend on how the
    // host lists its directory. match.index stays kNoMatch.
    std::sort(found.begin(), found.end(), [&](std::size_t a, std::size_t b) { return listing[a] < listing[b]; });
    match.twins = found;
  }
  return match;
}

namespace {

// How many entries made a name ambiguous, in words.
std::string countWord(std::size_t count) {
  static const char* const kWords[] = {"no", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
  return count < 10 ? kWords[count] : std::to_string(count);
}

}  // namespace

// The twins are indexes into the listing given to matchComponent, so names must run parallel to
// that listing.
std::string twinsReason(const ComponentMatch& match, const std::vector<std::string>& names, bool last) {
  std::string reason = countWord(match.twins.size()) + (last ? " host files match: " : " host folders match: ");
  for (std::size_t i = 0; i < match.twins.size(); ++i) {
    if (i > 0) reason += ", ";
    reason += names[match.twins[i]];
  }
  return reason;
}

// Appends to components without clearing it; componentsFromRoot relies on this to put two paths
// one after the other. An empty text adds one empty component.
void splitComponents(const std::string& text, bool slashToo, std::vector<std::string>& components) {
  std::string component;
  for (char c : text) {
    if (c == '\\' || (slashToo && c == '/')) {
      components.push_back(component);
      component.clear();
    } else {
      component += c;
    }
  }
  components.push_back(component);
}

// The character before the colon is not checked to be a letter: "1:x" gives '1', for which
// hostDirectoryOf returns nullptr. "c:work" gives 'C' with "work" in rest, a name relative to that
// drive's current directory.
char driveOfDosName(const std::string& dosName, char currentDrive, std::string& rest) {
  if (dosName.size() >= 2 && dosName[1] == ':') {
    rest = dosName.substr(2);
    return upperAscii(dosName[0]);
  }
  rest = dosName;
  return currentDrive;
}

bool componentsFromRoot(const std::string& currentDirectory, const std::string& rest, const std::string& refused,
                        std::vector<std::string>& components) {
  std::vector<std::string> written;
  // A relative name is put behind the current directory, and both are then resolved as one list:
  // "bbs\maint" with "..\work" gives bbs, work. Only backslashes split the current directory, as
  // currentDirectoryOf joins it with them.
  if (rest.empty() || (rest[0] != '\\' && rest[0] != '/')) splitComponents(currentDirectory, false, written);
  splitComponents(rest, true, written);
  components.clear();
  for (const std::string& component : written) {
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (components.empty()) return false;  // above the drive's root
      components.pop_back();
      continue;
    }
    // Tested as each component arrives, so one that a later ".." would take back can still refuse
    // the whole name. Components from the current directory are tested as well.
    if (component.find_first_of(refused) != std::string::npos) return false;
    components.push_back(component);
  }
  return true;
}

}  // namespace platform
