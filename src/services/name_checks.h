// name_checks.h: what a run makes sure of before it changes anything, by
// looking at names only: no file is opened and nothing is changed.
//
// Each stops the run as the file service's operations do (file_service.h):
// the same errors, and a context line naming what was being checked.
#pragma once

#include <string>

#include "platform/host_files.h"

namespace services {

// Stops with "Device unavailable" when a drive variable names a folder
// that does not exist; the diagnostic names the variable. Called before
// anything is read or changed.
void checkMappedDrives(platform::HostFiles& files);

// Stops with "Path/File access error" when `name` finds more than one host
// file (case twins), as its open would. For a file that is only opened
// after the run has changed records.
void refuseCaseTwins(platform::HostFiles& files, const std::string& name);

// Stops as the run would at its end when `name` could not be erased and
// made anew in its folder: "Path/File access error" for a folder, a link
// or a read-only file by that name or a folder that cannot be written,
// "Path not found" for a missing folder. So a run can stop before it
// changes a record, and a dry run at the same point.
void checkMakeAnew(platform::HostFiles& files, const std::string& name);

}  // namespace services
