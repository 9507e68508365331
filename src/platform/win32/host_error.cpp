// host_error.cpp: the one translation of GetLastError codes into the
// host file answers.
#include <windows.h>

#include "platform/host_error.h"

// A user's disk quota used up: as full a disk as any (EDQUOT on POSIX).
// MinGW's headers lack it.
#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

namespace platform {

FileResult resultOfHostError(int code, ErrorPlace place, bool characterDevice) {
  DWORD error = static_cast<DWORD>(code);
  if (characterDevice && place == ErrorPlace::transfer) return FileResult::deviceError;
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return place == ErrorPlace::lastComponent ? FileResult::fileNotFound : FileResult::pathNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return FileResult::pathNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_FILE_READ_ONLY:
      return FileResult::accessDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
      return FileResult::sharingViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
    case ERROR_DISK_QUOTA_EXCEEDED:
      return FileResult::noSpace;
    case ERROR_NEGATIVE_SEEK:
    case ERROR_SEEK_ON_DEVICE:
      return FileResult::badSeek;
    case ERROR_INVALID_FUNCTION:
    case ERROR_INVALID_PARAMETER:
      return place == ErrorPlace::positioning ? FileResult::badSeek : FileResult::otherFailure;
    default:
      return FileResult::otherFailure;
  }
}

}  // namespace platform
