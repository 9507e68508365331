// name_checks.cpp: the looks at names a run makes before its first change.
#include "services/name_checks.h"

#include "services/fatal.h"
#include "services/file_service.h"

namespace services {

using platform::FileResult;

void checkMappedDrives(platform::HostFiles& files) {
  FileOperation op(files, "mapping drive", std::string());
  // Starts at 0 so that a letter set by the host can be told from none given; 'D' would become the
  // name "D:".
  char drive = 0;
  if (op.noted(files.checkMappedDrives(drive)) == FileResult::ok) return;
  // A host that could not say which drive names none.
  if (drive != 0) op.name(std::string(1, drive) + ":");
  op.stop(ErrorNumber::deviceUnavailable, StopPlace::mappedDriveMissing);
}

void refuseCaseTwins(platform::HostFiles& files, const std::string& name) {
  FileOperation op(files, "opening", name);
  std::string fullName = op.resolve(name);
  op.name(fullName);
  std::string path;
  // Only an ambiguous name stops the run here. Any other result, a failed lookup included, passes
  // without a stop, and `path` is not used afterwards.
  if (op.noted(files.hostPath(fullName, path)) == FileResult::ambiguous) {
    op.stop(ErrorNumber::pathFileAccessError, StopPlace::caseTwins);
  }
}

void checkMakeAnew(platform::HostFiles& files, const std::string& name) {
  FileOperation op(files, "checking", name);
  // Tested before resolve, so an empty name gets its own error and never reaches the host's check.
  if (name.empty()) op.stop(ErrorNumber::badFileNameOrNumber, StopPlace::fullNameOfEmptyName);
  std::string fullName = op.resolve(name);
  op.name(fullName);
  FileResult result = op.noted(files.checkMakeAnew(fullName));
  // Unlike the case-twin check, this one lets nothing but ok pass.
  if (result != FileResult::ok) op.refused(FileFailure::makeAnew, result);
}

}  // namespace services
