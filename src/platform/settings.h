// settings.h: the programs' own settings in the environment (the GONDAMIR_
// names): which names are known, and the refusal of one that is not.
//
// A mistyped name (GONDAMIR_DRIVES_C, or "GONDAMIR_DRIVE_C " after a blank
// before cmd's "=") maps nothing, and a run would go on with the drive the
// sysop meant to map elsewhere: on the real C:\BBS. So a name that starts
// with GONDAMIR_ but is no setting stops the programs before they read or
// write anything. Pure functions over texts, the same on every host.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The GONDAMIR_ names that the programs, and the scripts shipped to start
// them (the night's board file, the demo), read: GONDAMIR_DRIVE_A to _Z and
// the rest. A build that reads more (a test build's seams) adds its names
// with addKnownSetting before the check.
const std::vector<std::string>& knownSettings();
void addKnownSetting(const std::string& name);

// The line that refuses the first entry of `environment` ("NAME=value")
// whose name, blanks and tabs around it trimmed, starts with GONDAMIR_
// (a-z counting as A-Z) and that is no known setting as it is spelled:
//   GONDAMIR_DRIVES_C: no such setting; did you mean GONDAMIR_DRIVE_C?
//   "GONDAMIR_DRIVE_C ": no such setting (a blank in its name); did you mean GONDAMIR_DRIVE_C?
// with the known name nearest to it. Where the host's environment names
// ignore case (`ignoreCase`), a known name in other case is known; elsewhere
// it is not, as the program would not read it. "" when every GONDAMIR_ name
// is known.
std::string unknownSettingLine(const std::vector<std::string>& environment, bool ignoreCase);

}  // namespace platform
