// error_number.h: the numbers of the errors that stop a run, and their texts.
#pragma once

#include <cstdint>

namespace services {

enum class ErrorNumber : std::uint8_t {
  illegalFunctionCall = 5,
  overflow = 6,
  outOfMemory = 7,
  divisionByZero = 11,
  typeMismatch = 13,
  outOfStringSpace = 14,
  deviceTimeout = 24,
  deviceFault = 25,
  outOfPaper = 27,
  badFileNameOrNumber = 52,
  fileNotFound = 53,
  badFileMode = 54,
  fileAlreadyOpen = 55,
  deviceIoError = 57,
  badRecordLength = 59,
  diskFull = 61,
  inputPastEndOfFile = 62,
  badRecordNumber = 63,
  badFileName = 64,
  tooManyFiles = 67,
  deviceUnavailable = 68,
  permissionDenied = 70,
  diskNotReady = 71,
  diskMediaError = 72,
  pathFileAccessError = 75,
  pathNotFound = 76,
  unprintableError = 255,
};

// The message text of error number n; a number without a row of its own
// gives "Unprintable error".
const char* errorText(unsigned n);

}  // namespace services
