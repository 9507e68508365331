// stop_places.cpp: the one table of the places' addresses.
#include "services/stop_places.h"

#include <cstddef>
#include <cstdio>
#include <iterator>

namespace services {
namespace {

// The part of the program each group of places belongs to.
constexpr std::uint16_t kFileService = 0xDF3A;
// Segment and offset meet only in the table: nameTooLong pairs this value with 0x0031 and reads
// DE17:0031. Changing one of these constants moves the address of each row that uses it, which the
// table's rule of fixed addresses forbids.
constexpr std::uint16_t kFileNames = 0xDE17;
constexpr std::uint16_t kItemReader = 0x30D1;
constexpr std::uint16_t kNumericRules = 0x313C;
constexpr std::uint16_t kNumericText = 0x2AB9;
constexpr std::uint16_t kReportPrinter = 0x1140;
// The rows with this segment are the stops raised in shell_command.cpp: commandProcessorMissing by
// checkCommandProcessor before the run changes anything, the other three by runShellCommand.
constexpr std::uint16_t kShellCommand = 0x93D6;
constexpr std::uint16_t kRun = 0x7196;
constexpr std::uint16_t kBackup = 0xE669;
constexpr std::uint16_t kNightLog = 0x3395;
constexpr std::uint16_t kConfigCheck = 0x964E;

// Ties a place to the two halves of its address. Lookup goes by index and never reads the place;
// it is kept so that inOrder can prove at compile time that the row stands where the lookup will
// look.
struct PlaceRow {
  StopPlace place;
  std::uint16_t segment;
  // Unique only together with the segment: 0x0031 belongs to nameTooLong under kFileNames and to
  // commandLineTooLong under kShellCommand.
  std::uint16_t offset;
};

// In the order of StopPlace. The addresses never change: a row that goes
// leaves its address unused.
constexpr PlaceRow kPlaces[] = {
    {StopPlace::transferSharing, kFileService, 0x0019},
    {StopPlace::transferDeviceError, kFileService, 0x001B},
    {StopPlace::transferDiskFull, kFileService, 0x001D},
    {StopPlace::transferBadSeek, kFileService, 0x001F},
    {StopPlace::transferRefused, kFileService, 0x0021},
    {StopPlace::openRefusedSharing, kFileService, 0x0034},
    {StopPlace::openRefused, kFileService, 0x0035},
    {StopPlace::nameChangePathNotFound, kFileService, 0x003C},
    {StopPlace::nameChangeSharing, kFileService, 0x003E},
    {StopPlace::nameChangeDiskFull, kFileService, 0x0040},
    {StopPlace::nameChangeRefused, kFileService, 0x0042},
    {StopPlace::openForReadingPathNotFound, kFileService, 0x00B0},
    {StopPlace::openEmptyName, kFileService, 0x00B9},
    {StopPlace::openChannelOutOfRange, kFileService, 0x00BB},
    {StopPlace::openChannelInUse, kFileService, 0x00BC},
    {StopPlace::openNoRecordLength, kFileService, 0x00BD},
    {StopPlace::openItemsPathNotFound, kFileService, 0x00D9},
    {StopPlace::openItemsSharing, kFileService, 0x00DB},
    {StopPlace::openItemsRefused, kFileService, 0x00DE},
    {StopPlace::openItemsFileNotFound, kFileService, 0x00E0},
    {StopPlace::openRecordsPathNotFound, kFileService, 0x00E9},
    {StopPlace::openRecordsVanished, kFileService, 0x00F5},
    {StopPlace::createDirectoryFull, kFileService, 0x00F9},
    {StopPlace::createFileNotFound, kFileService, 0x00FB},
    {StopPlace::createSharing, kFileService, 0x00FD},
    {StopPlace::createRefused, kFileService, 0x00FF},
    {StopPlace::openRecordsFailed, kFileService, 0x0110},
    {StopPlace::openIfPresentSharing, kFileService, 0x013C},
    {StopPlace::openIfPresentRefused, kFileService, 0x013E},
    {StopPlace::mappedDriveMissing, kFileService, 0x015D},
    {StopPlace::fullNameOfEmptyName, kFileService, 0x0145},
    {StopPlace::entryKindPathNotFound, kFileService, 0x016D},
    {StopPlace::entryKindRefused, kFileService, 0x016E},
    {StopPlace::moveToBadRecordNumber, kFileService, 0x015F},
    {StopPlace::channelNotOpen, kFileService, 0x0165},
    {StopPlace::transferOnItemsChannel, kFileService, 0x016C},
    {StopPlace::lengthUnknown, kFileService, 0x0175},
    {StopPlace::lengthTooLarge, kFileService, 0x0177},
    {StopPlace::recordLengthMismatch, kFileService, 0x017F},
    {StopPlace::recordOffsetTooLarge, kFileService, 0x0182},
    {StopPlace::shortWrite, kFileService, 0x01A3},
    {StopPlace::readRecordNumber, kFileService, 0x01B4},
    {StopPlace::writeRecordNumber, kFileService, 0x01D8},
    {StopPlace::writeBytesPosition, kFileService, 0x01E8},
    {StopPlace::writeBytesBeyondLimit, kFileService, 0x01EC},
    {StopPlace::readBytesPosition, kFileService, 0x01F7},
    {StopPlace::readBytesBeyondLimit, kFileService, 0x01F9},
    {StopPlace::endFilePosition, kFileService, 0x0206},
    {StopPlace::readBlockNotItems, kFileService, 0x0215},
    {StopPlace::caseTwins, kFileService, 0x023A},
    {StopPlace::createBytesFileNotFound, kFileService, 0x0292},
    {StopPlace::createBytesPathNotFound, kFileService, 0x0294},
    {StopPlace::createBytesTooManyFiles, kFileService, 0x0296},
    {StopPlace::createBytesPermissionDenied, kFileService, 0x0298},
    {StopPlace::createBytesDiskFull, kFileService, 0x029A},
    {StopPlace::createBytesPathFileAccessError, kFileService, 0x029C},
    {StopPlace::makeAnewPathNotFound, kFileService, 0x02B2},
    {StopPlace::makeAnewSharing, kFileService, 0x02B3},
    {StopPlace::makeAnewRefused, kFileService, 0x02B4},
    {StopPlace::nameAboveRoot, kFileNames, 0x0029},
    {StopPlace::nameBadComponent, kFileNames, 0x002F},
    {StopPlace::nameTooLong, kFileNames, 0x0031},
    {StopPlace::driveLetterInvalid, kFileNames, 0x0040},
    {StopPlace::driveNotMapped, kFileNames, 0x0046},
    {StopPlace::currentDirectoryTooLong, kFileNames, 0x004A},
    {StopPlace::pathTooLong, kFileNames, 0x0055},
    {StopPlace::itemPastEnd, kItemReader, 0x0074},
    {StopPlace::int16NotFinite, kNumericRules, 0x0017},
    {StopPlace::int16OutOfRange, kNumericRules, 0x0019},
    {StopPlace::int32NotFinite, kNumericRules, 0x001E},
    {StopPlace::int32OutOfRange, kNumericRules, 0x0020},
    {StopPlace::divideNotANumber, kNumericRules, 0x0025},
    {StopPlace::divideZeroByZero, kNumericRules, 0x0027},
    {StopPlace::divideByZero, kNumericRules, 0x0028},
    {StopPlace::divideNoQuotient, kNumericRules, 0x002C},
    {StopPlace::divideOverflow, kNumericRules, 0x002D},
    {StopPlace::numberUnreadable, kNumericText, 0x00EF},
    {StopPlace::patternPositions, kReportPrinter, 0x012A},
    {StopPlace::textUnderPattern, kReportPrinter, 0x012F},
    {StopPlace::printNotFinite, kReportPrinter, 0x014C},
    {StopPlace::repeatNegative, kReportPrinter, 0x0173},
    {StopPlace::commandProcessorMissing, kShellCommand, 0x002A},
    {StopPlace::commandLineTooLong, kShellCommand, 0x0031},
    {StopPlace::commandProcessorOutOfMemory, kShellCommand, 0x0037},
    {StopPlace::commandProcessorNotStarted, kShellCommand, 0x003A},
    {StopPlace::runOutOfMemory, kRun, 0x00A5},
    {StopPlace::runUserFileRequired, kRun, 0x00B3},
    {StopPlace::backupOlderCopyGone, kBackup, 0x00DB},
    {StopPlace::backupNewCopyGone, kBackup, 0x0131},
    {StopPlace::undoNoCopy, kBackup, 0x016B},
    {StopPlace::undoCopyRefused, kBackup, 0x0172},
    {StopPlace::undoCopyGone, kBackup, 0x01B6},
    {StopPlace::undoCopyUnmeasured, kBackup, 0x01B9},
    {StopPlace::backupCopyFailed, kBackup, 0x020B},
    {StopPlace::undoCopyRecordShort, kBackup, 0x01A6},
    {StopPlace::undoCopyTailShort, kBackup, 0x01C3},
    {StopPlace::undoCopyChanged, kBackup, 0x02C8},
    {StopPlace::undoCopyNotOpened, kBackup, 0x030C},
    {StopPlace::nightLogOpen, kNightLog, 0x008B},
    {StopPlace::checkOutOfMemory, kConfigCheck, 0x03FD},
};

// Compares each row's place, as a number, with the row's index. A swapped, doubled or left-out row
// in the middle shifts a place off its index and gives false. Offsets play no part, so they need
// not ascend: mappedDriveMissing at 0x015D stands before fullNameOfEmptyName at 0x0145.
constexpr bool inOrder() {
  for (std::size_t i = 0; i < std::size(kPlaces); ++i) {
    // The first row, transferSharing, must therefore have the value 0, the second,
    // transferDeviceError, the value 1, and so on without gaps.
    if (static_cast<std::size_t>(kPlaces[i].place) != i) return false;
  }
  return true;
}
// Evaluated while compiling, so a misplaced row breaks the build instead of giving a stop the
// address of its neighbour. A place added to StopPlace needs its row here at the same position.
static_assert(inOrder(), "kPlaces lists every place once, in the order of StopPlace");

}  // namespace

// Four upper-case hexadecimal digits for each half, padded with zeros, so commandLineTooLong reads
// "93D6:0031".
std::string CodeLocation::text() const {
  // Two 16-bit halves, as the rows hold them, take nine characters with the colon, and the closing
  // NUL makes ten.
  char buffer[16];
  // %X expects an unsigned int, hence the conversions; the braces would refuse a type that could
  // lose bits.
  std::snprintf(buffer, sizeof buffer, "%04X:%04X", unsigned{segment}, unsigned{offset});
  return buffer;
}

// The place's own number is the row's index, so no search is needed: transferDeviceError is 1 and
// gives DF3A:001B.
CodeLocation addressOf(StopPlace place) {
  // The index is not checked here, so the caller must pass a real StopPlace value, not a number
  // cast from elsewhere. The order proved by inOrder is what makes this the right row.
  const PlaceRow& row = kPlaces[static_cast<std::size_t>(place)];
  return CodeLocation{row.segment, row.offset};
}

// Taken from the table itself, so it follows when rows are added. The numbers that addressOf can
// look up run from 0 to one less than this count.
std::size_t stopPlaceCount() { return std::size(kPlaces); }

}  // namespace services
