// stop_places.h: every place where the program can stop, and the address
// that a stop's report names for it.
//
// A place's address is fixed in one table (stop_places.cpp): edits elsewhere
// in the program, even moving the place to another file, leave it as it is,
// so a sysop who once noted "File not found ... at address DF3A:00E0" finds
// the same address after an upgrade. A new place gets a name here and a row
// there, with an address no other row has; the first four digits name the
// part of the program, the last four the place within it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace services {

// Where the failing call stands in the program: four hex digits, a colon,
// four hex digits (0E2B:01A7).
struct CodeLocation {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  std::string text() const;
};

enum class StopPlace : std::uint16_t {
  // The file service: opening, transfers, renaming and removal.
  transferSharing,
  transferDeviceError,
  transferDiskFull,
  transferBadSeek,
  transferRefused,
  openRefusedSharing,
  openRefused,
  nameChangePathNotFound,
  nameChangeSharing,
  nameChangeDiskFull,
  nameChangeRefused,
  openForReadingPathNotFound,
  openEmptyName,
  openChannelOutOfRange,
  openChannelInUse,
  openNoRecordLength,
  openItemsPathNotFound,
  openItemsSharing,
  openItemsRefused,
  openItemsFileNotFound,
  openRecordsPathNotFound,
  openRecordsVanished,
  createDirectoryFull,
  createFileNotFound,
  createSharing,
  createRefused,
  openRecordsFailed,
  openIfPresentSharing,
  openIfPresentRefused,
  mappedDriveMissing,
  fullNameOfEmptyName,
  entryKindPathNotFound,
  entryKindRefused,
  moveToBadRecordNumber,
  channelNotOpen,
  transferOnItemsChannel,
  lengthUnknown,
  lengthTooLarge,
  recordLengthMismatch,
  recordOffsetTooLarge,
  shortWrite,
  readRecordNumber,
  writeRecordNumber,
  writeBytesPosition,
  writeBytesBeyondLimit,
  readBytesPosition,
  readBytesBeyondLimit,
  endFilePosition,
  readBlockNotItems,
  caseTwins,
  createBytesFileNotFound,
  createBytesPathNotFound,
  createBytesTooManyFiles,
  createBytesPermissionDenied,
  createBytesDiskFull,
  createBytesPathFileAccessError,
  makeAnewPathNotFound,
  makeAnewSharing,
  makeAnewRefused,
  // Name resolution.
  nameAboveRoot,
  nameBadComponent,
  nameTooLong,
  driveLetterInvalid,
  driveNotMapped,
  currentDirectoryTooLong,
  pathTooLong,
  // The item reader.
  itemPastEnd,
  // The numeric rules.
  int16NotFinite,
  int16OutOfRange,
  int32NotFinite,
  int32OutOfRange,
  divideNotANumber,
  divideZeroByZero,
  divideByZero,
  divideNoQuotient,
  divideOverflow,
  // The number syntax.
  numberUnreadable,
  // The report printer.
  patternPositions,
  textUnderPattern,
  printNotFinite,
  repeatNegative,
  // The shell command.
  commandProcessorMissing,
  commandLineTooLong,
  commandProcessorOutOfMemory,
  commandProcessorNotStarted,
  // The run.
  runOutOfMemory,
  runUserFileRequired,
  // The backup and the undo.
  backupOlderCopyGone,
  backupNewCopyGone,
  undoNoCopy,
  undoCopyRefused,
  undoCopyGone,
  undoCopyUnmeasured,
  backupCopyFailed,
  undoCopyRecordShort,
  undoCopyTailShort,
  undoCopyChanged,
  undoCopyNotOpened,
  // The night's log.
  nightLogOpen,
  // The configuration check.
  checkOutOfMemory,
};

// The address of a place, as the stop's report shows it.
CodeLocation addressOf(StopPlace place);

// The number of places: StopPlace values run from 0 to one less.
std::size_t stopPlaceCount();

}  // namespace services
