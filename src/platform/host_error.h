// host_error.h: the one translation of the host's error codes (errno on
// POSIX, GetLastError on Windows) into the FileResult answers of the host
// file calls, shared by every piece of host code that meets them.
#pragma once

#include "platform/host_files.h"

namespace platform {

// Where a failed host call stood, for telling what its error code means.
enum class ErrorPlace {
  onTheWay,       // a directory on the way to the file
  lastComponent,  // the file itself
  transfer,       // a call on an open handle
  positioning,    // moving the file position
};

// The answer for host error `code` met at `place`; a transfer that failed on
// a character device is a device error whatever its code.
FileResult resultOfHostError(int code, ErrorPlace place, bool characterDevice = false);

}  // namespace platform
