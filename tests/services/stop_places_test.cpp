// stop_places_test.cpp: every place of stop has an address of its own, and
// the addresses stay what released programs print.
#include "services/stop_places.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "services/fatal.h"
#include "support/expect_fatal.h"

namespace {

using services::StopPlace;
using testing_support::expectFatal;

// Holds the stop places to their promises: each has an address, no two share one, and an address
// once given stays the same. The first test walks the places by number from 0 up to
// stopPlaceCount, and the second matches its written table against that same count, so a place
// added to the enumeration needs a row here as well. The last test follows one place through a
// raised stop to the address that the stop reports.
TEST(StopPlaces, EveryPlaceHasAnAddressOfItsOwn) {
  std::set<std::string> seen;
  // Relies on the places being numbered from 0 without a gap, with stopPlaceCount one above the
  // last of them.
  for (std::size_t n = 0; n < services::stopPlaceCount(); ++n) {
    std::string address = services::addressOf(static_cast<StopPlace>(n)).text();
    // Four characters, a colon and four more make 9, as in 30D1:0074. An address that came back
    // empty or cut would fail here.
    EXPECT_EQ(9u, address.size()) << address;
    // insert gives false in second when the text is already in the set, so the place named in the
    // message is the later of the two that clash.
    EXPECT_TRUE(seen.insert(address).second) << "place " << n << " shares " << address;
  }
}

// A sysop compares a stop's address with the one noted last time: each
// place keeps the address it has always printed, whatever else changes.
TEST(StopPlaces, AddressesStayAsReleased) {
  // Each row names its place, so the order is free: 015D stands before 0145 here. The addresses
  // are written out instead of being taken from the service, which is what makes a changed one
  // show up.
  const struct Row {
    StopPlace place;
    const char* address;
  } rows[] = {
      {StopPlace::transferSharing, "DF3A:0019"},
      {StopPlace::transferDeviceError, "DF3A:001B"},
      {StopPlace::transferDiskFull, "DF3A:001D"},
      {StopPlace::transferBadSeek, "DF3A:001F"},
      {StopPlace::transferRefused, "DF3A:0021"},
      {StopPlace::openRefusedSharing, "DF3A:0034"},
      {StopPlace::openRefused, "DF3A:0035"},
      {StopPlace::nameChangePathNotFound, "DF3A:003C"},
      {StopPlace::nameChangeSharing, "DF3A:003E"},
      {StopPlace::nameChangeDiskFull, "DF3A:0040"},
      {StopPlace::nameChangeRefused, "DF3A:0042"},
      {StopPlace::openForReadingPathNotFound, "DF3A:00B0"},
      {StopPlace::openEmptyName, "DF3A:00B9"},
      {StopPlace::openChannelOutOfRange, "DF3A:00BB"},
      {StopPlace::openChannelInUse, "DF3A:00BC"},
      {StopPlace::openNoRecordLength, "DF3A:00BD"},
      {StopPlace::openItemsPathNotFound, "DF3A:00D9"},
      {StopPlace::openItemsSharing, "DF3A:00DB"},
      {StopPlace::openItemsRefused, "DF3A:00DE"},
      {StopPlace::openItemsFileNotFound, "DF3A:00E0"},
      {StopPlace::openRecordsPathNotFound, "DF3A:00E9"},
      {StopPlace::openRecordsVanished, "DF3A:00F5"},
      {StopPlace::createDirectoryFull, "DF3A:00F9"},
      {StopPlace::createFileNotFound, "DF3A:00FB"},
      {StopPlace::createSharing, "DF3A:00FD"},
      {StopPlace::createRefused, "DF3A:00FF"},
      {StopPlace::openRecordsFailed, "DF3A:0110"},
      {StopPlace::openIfPresentSharing, "DF3A:013C"},
      {StopPlace::openIfPresentRefused, "DF3A:013E"},
      {StopPlace::mappedDriveMissing, "DF3A:015D"},
      {StopPlace::fullNameOfEmptyName, "DF3A:0145"},
      {StopPlace::entryKindPathNotFound, "DF3A:016D"},
      {StopPlace::entryKindRefused, "DF3A:016E"},
      {StopPlace::moveToBadRecordNumber, "DF3A:015F"},
      {StopPlace::channelNotOpen, "DF3A:0165"},
      {StopPlace::transferOnItemsChannel, "DF3A:016C"},
      {StopPlace::lengthUnknown, "DF3A:0175"},
      {StopPlace::lengthTooLarge, "DF3A:0177"},
      {StopPlace::recordLengthMismatch, "DF3A:017F"},
      {StopPlace::recordOffsetTooLarge, "DF3A:0182"},
      {StopPlace::shortWrite, "DF3A:01A3"},
      {StopPlace::readRecordNumber, "DF3A:01B4"},
      {StopPlace::writeRecordNumber, "DF3A:01D8"},
      {StopPlace::writeBytesPosition, "DF3A:01E8"},
      {StopPlace::writeBytesBeyondLimit, "DF3A:01EC"},
      {StopPlace::readBytesPosition, "DF3A:01F7"},
      {StopPlace::readBytesBeyondLimit, "DF3A:01F9"},
      {StopPlace::endFilePosition, "DF3A:0206"},
      {StopPlace::readBlockNotItems, "DF3A:0215"},
      {StopPlace::caseTwins, "DF3A:023A"},
      {StopPlace::createBytesFileNotFound, "DF3A:0292"},
      {StopPlace::createBytesPathNotFound, "DF3A:0294"},
      {StopPlace::createBytesTooManyFiles, "DF3A:0296"},
      {StopPlace::createBytesPermissionDenied, "DF3A:0298"},
      {StopPlace::createBytesDiskFull, "DF3A:029A"},
      {StopPlace::createBytesPathFileAccessError, "DF3A:029C"},
      {StopPlace::makeAnewPathNotFound, "DF3A:02B2"},
      {StopPlace::makeAnewSharing, "DF3A:02B3"},
      {StopPlace::makeAnewRefused, "DF3A:02B4"},
      {StopPlace::nameAboveRoot, "DE17:0029"},
      {StopPlace::nameBadComponent, "DE17:002F"},
      {StopPlace::nameTooLong, "DE17:0031"},
      {StopPlace::driveLetterInvalid, "DE17:0040"},
      {StopPlace::driveNotMapped, "DE17:0046"},
      {StopPlace::currentDirectoryTooLong, "DE17:004A"},
      {StopPlace::pathTooLong, "DE17:0055"},
      {StopPlace::itemPastEnd, "30D1:0074"},
      {StopPlace::int16NotFinite, "313C:0017"},
      {StopPlace::int16OutOfRange, "313C:0019"},
      {StopPlace::int32NotFinite, "313C:001E"},
      {StopPlace::int32OutOfRange, "313C:0020"},
      {StopPlace::divideNotANumber, "313C:0025"},
      {StopPlace::divideZeroByZero, "313C:0027"},
      {StopPlace::divideByZero, "313C:0028"},
      {StopPlace::divideNoQuotient, "313C:002C"},
      {StopPlace::divideOverflow, "313C:002D"},
      {StopPlace::numberUnreadable, "2AB9:00EF"},
      {StopPlace::patternPositions, "1140:012A"},
      {StopPlace::textUnderPattern, "1140:012F"},
      {StopPlace::printNotFinite, "1140:014C"},
      {StopPlace::repeatNegative, "1140:0173"},
      {StopPlace::commandProcessorMissing, "93D6:002A"},
      {StopPlace::commandLineTooLong, "93D6:0031"},
      {StopPlace::commandProcessorOutOfMemory, "93D6:0037"},
      {StopPlace::commandProcessorNotStarted, "93D6:003A"},
      {StopPlace::runOutOfMemory, "7196:00A5"},
      {StopPlace::runUserFileRequired, "7196:00B3"},
      {StopPlace::backupOlderCopyGone, "E669:00DB"},
      {StopPlace::backupNewCopyGone, "E669:0131"},
      {StopPlace::undoNoCopy, "E669:016B"},
      {StopPlace::undoCopyRefused, "E669:0172"},
      {StopPlace::undoCopyGone, "E669:01B6"},
      {StopPlace::undoCopyUnmeasured, "E669:01B9"},
      {StopPlace::backupCopyFailed, "E669:020B"},
      {StopPlace::undoCopyRecordShort, "E669:01A6"},
      {StopPlace::undoCopyTailShort, "E669:01C3"},
      {StopPlace::undoCopyChanged, "E669:02C8"},
      {StopPlace::undoCopyNotOpened, "E669:030C"},
      {StopPlace::nightLogOpen, "3395:008B"},
      {StopPlace::checkOutOfMemory, "964E:03FD"},
  };
  // Compares the counts, so a new place without a row is noticed even though the rows that are
  // there still match. Being an EXPECT, it lets the rows be checked all the same.
  EXPECT_EQ(std::size(rows), services::stopPlaceCount());
  for (const Row& row : rows) {
    // The message gives the place as a number to look up in the enumeration, because C++ does not
    // print the name of an enumerator by itself.
    EXPECT_EQ(row.address, services::addressOf(row.place).text()) << static_cast<int>(row.place);
  }
}

TEST(StopPlaces, AStopReportsItsPlacesAddress) {
  // expectFatal checks the number, 62, and hands back the stop it caught, which leaves the
  // location to be checked after it. Number and place go to raiseFatal as separate arguments.
  services::FatalStop stop = expectFatal(
      62, [] { services::raiseFatal(services::ErrorNumber::inputPastEndOfFile, StopPlace::itemPastEnd); });
  // The table above has the same address for itemPastEnd, so the way through a raised stop and the
  // direct lookup by addressOf have to agree.
  EXPECT_EQ("30D1:0074", stop.location.text());
}

}  // namespace
