// file_names.cpp: building the full DOS name of a file.
//
// The name is built left to right into a buffer that always ends in a
// backslash between components: "X:\", the current directory as the host
// reports it (taken as it is), then the program's own components, each
// checked, upper-cased and shaped. Decisions of our own:
// - An empty component (two separators in a row) is passed over, so a home
//   directory given with a trailing separator still joins cleanly.
// - A trailing separator is kept: the name then names a directory ("C:\BBS\"),
//   which no file open accepts. So does "C:" alone (the drive's current
//   directory) and a name ending in "." or "..".
// - A drive that is not a letter A-Z is a drive that does not exist: "Device
//   unavailable", also for a name that starts at the root. A letter's current
//   directory is asked for only when the name needs it; a name from the root
//   on a letter that maps to nothing is checked like any other and then
//   fails at its open.
// - A dot with nothing after it ends the name without an extension: "README."
//   is README.
// - The 129-character limit holds for the name as it grows: a ".." that
//   would bring it back under the limit comes too late.
#include "services/file_names.h"

#include "platform/dos_view.h"
#include "platform/host_files.h"
#include "services/fatal.h"

namespace services {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Appends one component that the program supplied to `full` (which ends in a
// backslash), or takes one away for "..". `rootLength` is the length of "X:\".
void appendComponent(std::string& full, std::size_t rootLength, const std::string& component) {
  if (component.empty() || component == ".") return;
  if (component == "..") {
    if (full.size() <= rootLength) raiseFatal(ErrorNumber::badFileName, StopPlace::nameAboveRoot);  // above the root
    full.pop_back();
    full.erase(full.rfind('\\') + 1);
    return;
  }
  std::string shaped;
  if (!platform::shapeComponent(component, shaped)) raiseFatal(ErrorNumber::badFileName, StopPlace::nameBadComponent);
  full += shaped;
  if (full.size() > kFullNameMaxLength) raiseFatal(ErrorNumber::badFileName, StopPlace::nameTooLong);
}

}  // namespace

std::string resolveFileName(const std::string& name, platform::HostFiles& files) {
  char drive = 0;
  std::string rest;
  if (name.size() >= 2 && name[1] == ':') {
    drive = upperAscii(name[0]);
    rest = name.substr(2);
  } else {
    drive = files.currentDrive();
    rest = name;
    // The stop names the folder the run is in and why no drive holds it.
    if (drive == 0) {
      platform::HostAnswer why = files.whyOnNoDrive();
      StopContext context;
      context.hostPath = why.hostPath();
      context.reason = "the current folder is on no drive: " + why.reason();
      raiseFatal(ErrorNumber::deviceUnavailable, StopPlace::driveLetterInvalid, context);
    }
  }
  if (drive < 'A' || drive > 'Z') raiseFatal(ErrorNumber::deviceUnavailable, StopPlace::driveLetterInvalid);

  std::string full{drive, ':', '\\'};
  const std::size_t rootLength = full.size();
  if (rest.empty() || !isSeparator(rest[0])) {
    std::string directory;
    if (!files.currentDirectory(drive, directory)) {
      StopContext context;
      context.reason = platform::unmappedDriveReason(drive);
      raiseFatal(ErrorNumber::deviceUnavailable, StopPlace::driveNotMapped, context);
    }
    std::size_t start = directory.find_first_not_of('\\');
    if (start != std::string::npos) full += directory.substr(start);
    if (full.back() != '\\') full += '\\';
    if (full.size() > kFullNameMaxLength) raiseFatal(ErrorNumber::badFileName, StopPlace::currentDirectoryTooLong);
  }

  std::string component;
  for (char c : rest) {
    if (!isSeparator(c)) {
      component += c;
      continue;
    }
    appendComponent(full, rootLength, component);
    if (full.back() != '\\') full += '\\';
    if (full.size() > kFullNameMaxLength) raiseFatal(ErrorNumber::badFileName, StopPlace::pathTooLong);
    component.clear();
  }
  appendComponent(full, rootLength, component);
  return full;
}

}  // namespace services
