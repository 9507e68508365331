// file_service_test.cpp: the channels over in-memory host files: the opening
// steps, the transfers, their refusals, and what stays after a fault.
#include "services/file_service.h"

#include <gtest/gtest.h>

#include <functional>

#include "services/fatal.h"
#include "services/fatal_handler.h"
#include "platform/look_only_host_files.h"
#include "support/expect_fatal.h"
#include "support/memory_host_files.h"
#include "support/scripted_console.h"

namespace {

using platform::FileResult;
using platform::OpenAccess;
using services::FileService;
using testing_support::expectFatal;
using testing_support::MemoryHostFiles;
using Call = MemoryHostFiles::Call;

// Runs a file service that ties numbered channels to files against a host kept in memory, which
// can fail a chosen call and logs what it was asked. A test typically sets up host files, opens a
// channel, moves records or bytes through it, then compares the host's contents, call counts and
// open handles with what should be left. A refusal comes as a thrown stop whose error number
// expectFatal checks, so one service can meet several in a row. Tests outside the fixture build
// their own host, some with a look-only layer between it and the service.
const std::string kUsers = "C:\\BBS\\WORK\\USERS.DAT";
const std::string kBatch = "C:\\BBS\\MESSAGES.BAT";

// The text's bytes at 1-based byte `position` of the byte file on `channel`.
void writeText(FileService& files, int channel, std::int64_t position, const std::string& text) {
  files.writeBytesAt(channel, position, text.data(), text.size());
}

// Gives each test a host of its own and a service with no channel open. Members are built in the
// order they are declared and destroyed in reverse: fatal is built on console, and files on host
// and fatal, so files must stay below them.
class RecordFileTest : public ::testing::Test {
 protected:
  // Only WORK is added, yet tests also create kBatch one level up in C:\BBS, so they rely on the
  // parent folder coming with it.
  RecordFileTest() { host.addDirectory("C:\\BBS\\WORK"); }
  testing_support::ScriptedConsole console;
  services::FatalHandler fatal{console};
  MemoryHostFiles host;
  FileService files{host, fatal};
  unsigned char buffer[163] = {};
};

TEST_F(RecordFileTest, MissingFileInExistingFolderIsCreatedEmpty) {
  files.openRecords(kUsers, 1, 163);
  EXPECT_TRUE(host.exists(kUsers));
  EXPECT_EQ(0, files.lengthInBytes(1));
  ASSERT_EQ(1u, host.created.size());
  // The creation opens the new file itself: no second open by its name,
  // which a link planted there in the meantime would have redirected.
  ASSERT_EQ(1u, host.opened.size());
  files.writeRecord(1, 1, buffer, 163);
  EXPECT_EQ(163, files.lengthInBytes(1));
}

// A missing file that another program makes between the open and the
// creation is opened as it is then; a name that is taken when created but
// missing when opened again (a link to nothing) stops with "File not found".
TEST_F(RecordFileTest, ANameTakenMeanwhileIsOpenedAsItIsOnce) {
  host.addFile("C:\\BBS\\WORK\\OTHER.DAT", "other");
  // Only the first open claims that the file is missing. The creation then meets the file that is
  // there and a second open gets through, so the five bytes of "other" are kept instead of being
  // emptied.
  host.failCall(1, FileResult::fileNotFound, MemoryHostFiles::Call::open);
  files.openRecords("C:\\BBS\\WORK\\OTHER.DAT", 2, 163);
  EXPECT_EQ(5, files.lengthInBytes(2));
  EXPECT_EQ("other", host.contents("C:\\BBS\\WORK\\OTHER.DAT"));

  // Here the file really is missing and only the creation claims otherwise. The open after it
  // fails too, and the service stops with 53 instead of going round again.
  host.failCall(1, FileResult::alreadyExists, MemoryHostFiles::Call::create);
  expectFatal(53, [&] { files.openRecords(kUsers, 1, 163); });
  EXPECT_FALSE(host.exists(kUsers));
}

// createBytes makes the file new: an old one by that name goes first (a
// link would go itself), a folder or a name taken again stops the run.
TEST_F(RecordFileTest, CreateBytesMakesTheFileNew) {
  const std::string batch = "C:\\BBS\\WORK\\MESSAGES.BAT";
  host.addFile(batch, "old notices, longer than the new ones");
  // Writing 3 bytes over the old text would leave its tail behind, so the exact match with "new"
  // below shows that the old file was gone before the write.
  files.createBytes(batch, 2);
  files.writeBytesAt(2, 1, "new", 3);
  files.close(2);
  EXPECT_EQ("new", host.contents(batch));
  EXPECT_EQ((std::vector<std::string>{batch}), host.removed);

  host.addDirectory("C:\\BBS\\WORK\\FOLDER.BAT");
  expectFatal(75, [&] { files.createBytes("C:\\BBS\\WORK\\FOLDER.BAT", 2); });
  expectFatal(76, [&] { files.createBytes("C:\\BBS\\NONE\\MESSAGES.BAT", 2); });
  // The batch file exists again from the steps above, so the first creation is turned down by the
  // file itself. The fault waits for the second one, made after the old file has been removed.
  host.failCall(2, FileResult::alreadyExists, MemoryHostFiles::Call::create);
  expectFatal(75, [&] { files.createBytes(batch, 2); });
  EXPECT_FALSE(files.isOpen(2));
  EXPECT_EQ(0u, host.openHandleCount());
}

// Each row breaks one precondition and keeps the others, so its number belongs to that one alone:
// channels run from 1 to 255 and a record length is at least 1. kUsers does not exist here, so
// arguments checked too late would show up as a created file.
TEST_F(RecordFileTest, OpeningRefusals) {
  struct Row {
    std::string name;
    int channel;
    int recordLength;
    int error;
    const char* why;
  } rows[] = {
      {"", 1, 163, 52, "an empty name"},
      {kUsers, 0, 163, 52, "channel below 1"},
      {kUsers, 256, 163, 52, "channel above 255"},
      {kUsers, 1, 0, 5, "record length below 1"},
      {kUsers, 1, -163, 5, "negative record length"},
      {"C:\\NOWHERE\\USERS.DAT", 1, 163, 76, "a missing folder"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    expectFatal(row.error, [&] { files.openRecords(row.name, row.channel, row.recordLength); });
    EXPECT_FALSE(files.isOpen(1));
  }
  EXPECT_TRUE(host.created.empty());
}

// Channel 1 is taken, so the open is refused with 55 although it names another file. The same file
// then opens on 255, the highest channel, which shows that the refusal was about the channel.
TEST_F(RecordFileTest, ChannelAlreadyOpen) {
  files.openRecords(kUsers, 1, 163);
  expectFatal(55, [&] { files.openBytes(kBatch, 1); });
  files.openBytes(kBatch, 255);
  EXPECT_TRUE(files.isOpen(255));
}

// kUsers is missing in each row, so the open goes on to the creation, where the fault waits. The
// rows share channel 1 and one host, so a refusal that left a file, a handle or a held channel
// behind would spoil the next row.
TEST_F(RecordFileTest, CreationRefusals) {
  struct Row {
    FileResult answer;
    int error;
  } rows[] = {
      {FileResult::directoryFull, 67},
      {FileResult::fileNotFound, 53},
      {FileResult::accessDenied, 75},
      {FileResult::otherFailure, 75},
      {FileResult::ambiguous, 75},
  };
  for (const Row& row : rows) {
    host.failCall(1, row.answer, Call::create);
    expectFatal(row.error, [&] { files.openRecords(kUsers, 1, 163); });
    EXPECT_FALSE(host.exists(kUsers));
    EXPECT_EQ(0u, host.openHandleCount());
  }
}

TEST_F(RecordFileTest, ReadOnlyFileOpensAndReadsButRefusesTheWrite) {
  std::string bytes(163, 'A');
  host.addFile(kUsers, bytes, /*readOnly=*/true);
  files.openRecords(kUsers, 1, 163);
  // The log keeps refused attempts as well as the one that worked. The service asks for reading
  // and writing, then writing only, then reading only, and the read-only file accepts just the
  // last.
  ASSERT_EQ(3u, host.opened.size());
  EXPECT_EQ(OpenAccess::readWrite, host.opened[0].access);
  EXPECT_EQ(OpenAccess::writeOnly, host.opened[1].access);
  EXPECT_EQ(OpenAccess::readOnly, host.opened[2].access);
  files.readRecord(1, 1, buffer, 163);
  EXPECT_EQ('A', buffer[162]);
  buffer[0] = 'B';
  expectFatal(75, [&] { files.writeRecord(1, 1, buffer, 163); });
  EXPECT_EQ(bytes, host.contents(kUsers));
}

// A refused access makes the service try the next, so a refusal that lasts costs three attempts
// before the stop. The number follows the host's answer: 70 for sharing, 75 for denied access.
TEST_F(RecordFileTest, RefusedAtEveryAccess) {
  host.addFile(kUsers, "x");
  host.failCall(1, FileResult::sharingViolation, Call::open, /*fromThenOn=*/true);
  expectFatal(70, [&] { files.openRecords(kUsers, 1, 163); });
  EXPECT_EQ(3u, host.opened.size());
  host.failCall(1, FileResult::accessDenied, Call::open, true);
  expectFatal(75, [&] { files.openRecords(kUsers, 1, 163); });
  // This fault strikes one call, unlike the two before it. Going on to the next access would
  // therefore succeed, so the stop shows that otherFailure ends the open at the first attempt.
  host.failCall(1, FileResult::otherFailure, Call::open);
  expectFatal(75, [&] { files.openRecords(kUsers, 1, 163); });
  // Case twins: no other access is tried, nothing is created.
  host.failCall(1, FileResult::ambiguous, Call::open, true);
  std::size_t before = host.opened.size();
  expectFatal(75, [&] { files.openRecords(kUsers, 1, 163); });
  EXPECT_EQ(before + 1, host.opened.size());
  EXPECT_TRUE(host.created.empty());
}

// The same host answer can give another number here than in openRecords: otherFailure stops with
// 53 instead of 75. The first two rows have no fault and differ in whether the folder exists,
// which separates 53 from 76.
TEST_F(RecordFileTest, ItemFileOpenNeverCreates) {
  struct Row {
    std::string name;
    FileResult fault;  // ok: none
    int error;
  } rows[] = {
      {"C:\\BBS\\LEVELS.CFG", FileResult::ok, 53},
      {"C:\\NONE\\LEVELS.CFG", FileResult::ok, 76},
      {kUsers, FileResult::sharingViolation, 70},
      {kUsers, FileResult::accessDenied, 75},
      {kUsers, FileResult::otherFailure, 53},
      {kUsers, FileResult::ambiguous, 75},
  };
  host.addFile(kUsers, "1,2,3\r\n");
  for (const Row& row : rows) {
    if (row.fault != FileResult::ok) host.failCall(1, row.fault, Call::open);
    // The rows and the successful open below all use channel 1, so a refused open has to leave it
    // free.
    expectFatal(row.error, [&] { files.openForItems(row.name, 1); });
  }
  EXPECT_TRUE(host.created.empty());
  files.openForItems(kUsers, 1);
  unsigned char block[512];
  // The text has 7 bytes, five characters and the line end, far fewer than the 512 asked for. A
  // short block is no error; the 0 from the next read marks the end of the file.
  EXPECT_EQ(7u, files.readBlock(1, block, sizeof block));
  EXPECT_EQ(0u, files.readBlock(1, block, sizeof block));
  expectFatal(54, [&] { files.readRecord(1, 1, buffer, 163); });
  expectFatal(54, [&] { writeText(files, 1, 1, "x"); });
}

// A missing file is an ordinary answer here, false with the channel left closed, while a missing
// folder still stops with 76.
TEST_F(RecordFileTest, OpenForReadingNeverCreatesNorWrites) {
  EXPECT_FALSE(files.openRecordsForReading(kUsers, 1, 163));
  EXPECT_FALSE(files.isOpen(1));
  EXPECT_TRUE(host.created.empty());
  expectFatal(76, [&] { files.openRecordsForReading("C:\\NONE\\USERS.DAT", 1, 163); });

  struct Row {
    FileResult fault;
    int error;
  } rows[] = {
      {FileResult::sharingViolation, 70},
      {FileResult::accessDenied, 75},
      {FileResult::otherFailure, 75},
  };
  std::string bytes(163, 'A');
  host.addFile(kUsers, bytes, /*readOnly=*/true);
  for (const Row& row : rows) {
    host.failCall(1, row.fault, Call::open);
    expectFatal(row.error, [&] { files.openRecordsForReading(kUsers, 1, 163); });
  }

  host.opened.clear();
  ASSERT_TRUE(files.openRecordsForReading(kUsers, 1, 163));
  ASSERT_EQ(1u, host.opened.size());
  EXPECT_EQ(OpenAccess::readOnly, host.opened[0].access);
  EXPECT_EQ(163, files.lengthInBytes(1));
  files.readRecord(1, 1, buffer, 163);
  EXPECT_EQ('A', buffer[0]);
  files.close(1);
  EXPECT_TRUE(host.created.empty());
  EXPECT_EQ(bytes, host.contents(kUsers));
}

TEST_F(RecordFileTest, ReadsPastTheEndGiveZeroBytes) {
  std::string record1(163, '1');
  std::string part(100, '2');
  host.addFile(kUsers, record1 + part);
  files.openRecords(kUsers, 1, 163);
  EXPECT_EQ(263, files.lengthInBytes(1));
  files.readRecord(1, 2, buffer, 163);
  // Index 99 is the last byte the file has for record 2 and index 100 the first one past the end;
  // the remaining 163 - 100 = 63 bytes are filled with zero.
  EXPECT_EQ('2', buffer[99]);
  EXPECT_EQ(0, buffer[100]);
  EXPECT_EQ(0, buffer[162]);
  // The read before left zeros in buffer, so it is filled with 0xFF to prove that the next read
  // sets each byte itself. Record 40 would start at offset 39 * 163 = 6357, far past the 263 bytes
  // of the file.
  std::fill(std::begin(buffer), std::end(buffer), 0xFF);
  files.readRecord(1, 40, buffer, 163);
  for (unsigned char byte : buffer) ASSERT_EQ(0, byte);
  EXPECT_EQ(record1 + part, host.contents(kUsers));
}

// Record n starts at offset (n - 1) * 163. Record 2 at 163 replaces old bytes in place; record 4
// at 489 lies beyond the 326 that exist. The gap, record 3, becomes zeros and the file ends at 652
// bytes.
TEST_F(RecordFileTest, WritesGoInPlaceAndExtendTheFile) {
  host.addFile(kUsers, std::string(326, 'o'));
  files.openRecords(kUsers, 1, 163);
  std::fill(std::begin(buffer), std::end(buffer), 'n');
  files.writeRecord(1, 2, buffer, 163);
  files.writeRecord(1, 4, buffer, 163);
  EXPECT_EQ(std::string(163, 'o') + std::string(163, 'n') + std::string(163, '\0') + std::string(163, 'n'),
            host.contents(kUsers));
}

// Records of a numbered pattern: record n is 163 copies of the byte n.
std::string numberedRecords(int count) {
  std::string bytes;
  // The byte wraps at 256: record 256 is all zeros and record 257 looks like record 1. Records
  // look alike only when their numbers differ by a multiple of 256, so a mix-up by one block of
  // 402 still shows.
  for (int n = 1; n <= count; ++n) bytes += std::string(163, static_cast<char>(n));
  return bytes;
}

// The user file is read ahead: 402 records (65526 bytes) come in one host
// read from the first record that the block does not hold; a read that the
// block holds makes no host call at all.
TEST_F(RecordFileTest, RecordsAreReadAheadInBlocks) {
  // No more than 402 whole records fit in 65536 bytes, since one more would make 65689. With 1000
  // records the blocks start at 1, 403 and 805, which gives three reads, the last for 196 records.
  struct Row {
    int records;
    int reads;
    const char* why;
  } rows[] = {
      {0, 0, "an empty file"},
      {1, 1, "one record"},
      {402, 1, "one full block"},
      {403, 2, "one record past the block"},
      {1000, 3, "three blocks"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    MemoryHostFiles board;
    board.addFile(kUsers, numberedRecords(row.records));
    FileService channels(board, fatal);
    channels.openRecords(kUsers, 1, 163);
    int readsBefore = board.callCount(Call::read);
    for (int n = 1; n <= row.records; ++n) {
      channels.readRecord(1, n, buffer, 163);
      // First and last byte are both checked: a record cut from the block at a wrong offset would
      // mix two neighbours, and one of its ends would show it.
      ASSERT_EQ(static_cast<unsigned char>(n), buffer[0]) << "record " << n;
      ASSERT_EQ(static_cast<unsigned char>(n), buffer[162]) << "record " << n;
    }
    EXPECT_EQ(row.reads, board.callCount(Call::read) - readsBefore);
    channels.close(1);
  }
}

// Whatever the file holds is what a read gives: a record written back reads
// as written, one that a short write put back reads as it was, a record
// before the block reads the file again, and a cut file reads as cut.
TEST_F(RecordFileTest, TheReadAheadBlockHoldsWhatTheFileHolds) {
  host.addFile(kUsers, numberedRecords(10));
  files.openRecords(kUsers, 1, 163);
  // This read brings all ten records, 1630 bytes, into the block. Each step below changes the file
  // and reads again through the same channel, which is where a block left as it was would give old
  // bytes.
  files.readRecord(1, 1, buffer, 163);

  unsigned char fresh[163];
  std::fill(std::begin(fresh), std::end(fresh), 'n');
  files.writeRecord(1, 2, fresh, 163);
  files.readRecord(1, 2, buffer, 163);
  EXPECT_EQ(std::string(163, 'n'), std::string(buffer, buffer + 163)) << "a record written back";

  files.readRecord(1, 3, buffer, 163);
  unsigned char asRead[163];
  std::copy(std::begin(buffer), std::end(buffer), asRead);
  host.shortWriteLimit = 100;
  // The file gets 100 new bytes and then the old ones from asRead again. The block has to follow:
  // if it kept the new record after the failed write, the next read would give 'n'.
  expectFatal(61, [&] { files.writeRecord(1, 3, fresh, 163, asRead); });
  host.shortWriteLimit.reset();
  files.readRecord(1, 3, buffer, 163);
  EXPECT_EQ(std::string(163, '\x03'), std::string(buffer, buffer + 163)) << "a record put back after a short write";

  files.writeRecord(1, 12, fresh, 163);
  files.readRecord(1, 12, buffer, 163);
  EXPECT_EQ(std::string(163, 'n'), std::string(buffer, buffer + 163)) << "a record written past the old end";

  // The position names the first byte to go: 3 * 163 + 1 = 490 keeps 489 bytes, which is records 1
  // to 3. Record 4 came in with the first block, so it must be dropped there too or its old bytes
  // would be read.
  files.endFileAt(1, 3 * 163 + 1);
  files.readRecord(1, 4, buffer, 163);
  for (unsigned char byte : buffer) ASSERT_EQ(0, byte) << "a record cut off the file";
  files.readRecord(1, 2, buffer, 163);
  EXPECT_EQ(std::string(163, 'n'), std::string(buffer, buffer + 163)) << "a record kept by the cut";
}

// A block that cannot be read stops the run at the record that asked for
// it; the block before it has served every record it held.
TEST_F(RecordFileTest, AFailedBlockReadStopsAtTheRecordThatNeedsIt) {
  host.addFile(kUsers, numberedRecords(500));
  files.openRecords(kUsers, 1, 163);
  // Armed after the open and counted from here: the first read brings records 1 to 402, and the
  // second is the one for record 403.
  host.failCall(2, FileResult::deviceError, Call::read);
  for (int n = 1; n <= 402; ++n) files.readRecord(1, n, buffer, 163);
  expectFatal(57, [&] { files.readRecord(1, 403, buffer, 163); });
}

// A read-only user file (the dry run's) reads ahead just the same.
TEST_F(RecordFileTest, ReadOnlyRecordFileIsReadAheadToo) {
  host.addFile(kUsers, numberedRecords(500), true);
  files.openRecords(kUsers, 1, 163);
  int readsBefore = host.callCount(Call::read);
  for (int n = 1; n <= 500; ++n) {
    files.readRecord(1, n, buffer, 163);
    ASSERT_EQ(static_cast<unsigned char>(n), buffer[100]);
  }
  EXPECT_EQ(2, host.callCount(Call::read) - readsBefore);
  EXPECT_EQ(numberedRecords(500), host.contents(kUsers));
}

// A byte file has no record length to keep to: a transfer of any length
// goes at the byte position it names.
TEST_F(RecordFileTest, ByteFileTransfersAnyLengthAtItsBytePosition) {
  host.addFile(kBatch, "0123456789");
  files.openBytes(kBatch, 1);
  unsigned char bytes[4] = {};
  // On a byte file the record argument counts bytes from 1, so position 3 is the character '2'. In
  // the same way the write at 9 replaces '8' and '9' and adds a byte, taking the file from 10 to
  // 11.
  files.readRecord(1, 3, bytes, 4);
  EXPECT_EQ("2345", std::string(bytes, bytes + 4));
  const unsigned char text[3] = {'a', 'b', 'c'};
  files.writeRecord(1, 9, text, 3);
  EXPECT_EQ("01234567abc", host.contents(kBatch));
}

TEST_F(RecordFileTest, TransferRefusals) {
  files.openRecords(kUsers, 1, 163);
  int readsBefore = host.callCount(Call::read);
  // The steps share one service, and channel 1 has to survive each refusal, or later rows would
  // stop with 52 instead. Record 26350000 would start at 26349999 * 163 = 4295049837, just above
  // 4294967295, the highest value of 32 bits.
  struct Row {
    std::function<void()> step;
    int error;
    const char* why;
  } rows[] = {
      {[&] { files.readRecord(1, 0, buffer, 163); }, 63, "record 0"},
      {[&] { files.writeRecord(1, -1, buffer, 163); }, 63, "record -1"},
      {[&] { files.writeRecord(1, 0, buffer, 163); }, 63, "record 0 for writing"},
      {[&] { writeText(files, 1, 0, "x"); }, 63, "position 0"},
      {[&] { files.readRecord(2, 1, buffer, 163); }, 52, "a channel that is not open"},
      {[&] { files.readRecord(300, 1, buffer, 163); }, 52, "a channel out of range"},
      {[&] { files.lengthInBytes(9); }, 52, "length of a channel that is not open"},
      {[&] { files.readRecord(1, 1, buffer, 164); }, 59, "longer than the record"},
      {[&] { files.readRecord(1, 26350000, buffer, 163); }, 63, "an offset beyond 32 bits"},
      // (position - 1) * 163 is 1 modulo 2^64: far beyond 32 bits, not byte 2.
      {[&] { writeText(files, 1, 2263404180823257868LL, "x"); }, 63, "a position far beyond 32 bits"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    expectFatal(row.error, row.step);
  }
  EXPECT_EQ(readsBefore, host.callCount(Call::read));
  EXPECT_EQ(0, host.callCount(Call::write));
}

TEST_F(RecordFileTest, HostFailuresOfTransfers) {
  struct Row {
    Call call;
    FileResult answer;
    int error;
  } rows[] = {
      {Call::read, FileResult::sharingViolation, 70}, {Call::read, FileResult::otherFailure, 75},
      {Call::read, FileResult::deviceError, 57},      {Call::write, FileResult::accessDenied, 75},
      {Call::write, FileResult::noSpace, 61},         {Call::write, FileResult::sharingViolation, 70},
      {Call::seek, FileResult::badSeek, 63},          {Call::seek, FileResult::otherFailure, 63},
      {Call::size, FileResult::otherFailure, 63},
  };
  files.openRecords(kUsers, 1, 163);
  for (const Row& row : rows) {
    host.failCall(1, row.answer, row.call);
    expectFatal(row.error, [&] {
      // Three rows read record 1, and each must reach the host for its fault to strike. A failed
      // block read therefore may not count as a block held, or the next row would be served from
      // memory.
      if (row.call == Call::read) files.readRecord(1, 1, buffer, 163);
      if (row.call == Call::write) files.writeRecord(1, 1, buffer, 163);
      if (row.call == Call::seek) files.writeRecord(1, 3, buffer, 163);
      if (row.call == Call::size) files.lengthInBytes(1);
    });
    host.clearFault();
  }
}

TEST_F(RecordFileTest, ShortWriteIsDiskFullAndWhatWasStoredStays) {
  files.openBytes(kBatch, 1);
  writeText(files, 1, 1, "first line\r\n");
  host.shortWriteLimit = 4;
  // The first line takes 12 bytes, so the second starts at position 13. The host stores 4 of its
  // 13 bytes, and storing fewer than asked counts as a full disk.
  expectFatal(61, [&] { writeText(files, 1, 13, "second line\r\n"); });
  EXPECT_EQ("first line\r\nseco", host.contents(kBatch));
}

TEST_F(RecordFileTest, ShortRecordWritePutsThePreviousBytesBack) {
  std::string old(326, 'o');
  host.addFile(kUsers, old);
  files.openRecords(kUsers, 1, 163);
  unsigned char previous[163];
  std::fill(std::begin(previous), std::end(previous), 'o');
  std::fill(std::begin(buffer), std::end(buffer), 'n');
  host.shortWriteLimit = 100;
  // The host stores 100 bytes of 'n' before it runs short, and the service writes the previous
  // ones over them. The limit is still in force then, but 100 bytes are just what has to be put
  // back.
  expectFatal(61, [&] { files.writeRecord(1, 2, buffer, 163, previous); });
  EXPECT_EQ(old, host.contents(kUsers));
  // Without the previous bytes the host's part stays as it was stored.
  expectFatal(61, [&] { files.writeRecord(1, 2, buffer, 163); });
  EXPECT_EQ(std::string(163, 'o') + std::string(100, 'n') + std::string(63, 'o'), host.contents(kUsers));
}

TEST_F(RecordFileTest, ByteFileKeepsAnOlderLongerTailUntilCut) {
  host.addFile(kBatch, "OLD OLD OLD OLD\r\n");
  files.openBytes(kBatch, 1);
  writeText(files, 1, 1, "new\r\n");
  int writes = host.callCount(Call::write);
  // An empty text is accepted and costs no host write. It does not end the file either: the 12
  // older bytes from position 6 on stay until endFileAt drops them, position 6 being the first to
  // go.
  writeText(files, 1, 6, "");
  EXPECT_EQ(writes, host.callCount(Call::write));
  EXPECT_EQ("new\r\nLD OLD OLD\r\n", host.contents(kBatch));
  files.endFileAt(1, 6);
  files.close(1);
  EXPECT_EQ("new\r\n", host.contents(kBatch));
}

// Closing is more lenient than a transfer: 0 and 999 lie outside the channel range, where a read
// would stop with 52, but here they are ignored like a channel that is merely closed.
TEST_F(RecordFileTest, CloseOfAChannelThatIsNotOpenDoesNothing) {
  int calls = host.callCount();
  files.close(1);
  files.close(0);
  files.close(999);
  EXPECT_EQ(calls, host.callCount());
}

TEST_F(RecordFileTest, RefusedCloseFreesTheChannel) {
  files.openRecords(kUsers, 1, 163);
  host.failCall(1, FileResult::sharingViolation, Call::close);
  expectFatal(70, [&] { files.close(1); });
  EXPECT_FALSE(files.isOpen(1));
  EXPECT_EQ(0u, host.openHandleCount());
}

// Channels 1 and 7 leave a gap, so closeAll has to look past unused channels instead of ending at
// the first one.
TEST_F(RecordFileTest, TheStopClosesEveryOpenChannel) {
  files.openRecords(kUsers, 1, 163);
  files.openBytes(kBatch, 7);
  expectFatal(61, [] { services::raiseFatal(services::ErrorNumber::diskFull, services::StopPlace::shortWrite); });
  files.closeAll();  // the stop's step that lets go of the files
  EXPECT_FALSE(files.isOpen(1));
  EXPECT_FALSE(files.isOpen(7));
  EXPECT_EQ(0u, host.openHandleCount());
}

// Fails the Nth host call of open, write, write, close for N = 1, 2, ...
// until the sequence completes: each fault stops with its error, leaves no
// handle open once the stop has run, and keeps what was written before it.
TEST_F(RecordFileTest, EveryHostCallFailingOnceStopsCleanly) {
  for (int n = 1;; ++n) {
    SCOPED_TRACE("failing call " + std::to_string(n));
    MemoryHostFiles sweepHost;
    sweepHost.addDirectory("C:\\BBS");
    testing_support::ScriptedConsole sweepConsole;
    services::FatalHandler sweepFatal(sweepConsole);
    FileService sweepFiles(sweepHost, sweepFatal);
    sweepHost.failCall(n, FileResult::otherFailure);
    bool completed = false;
    try {
      sweepFiles.openBytes(kBatch, 1);
      writeText(sweepFiles, 1, 1, "one\r\n");
      writeText(sweepFiles, 1, 6, "two\r\n");
      sweepFiles.close(1);
      completed = true;
    } catch (const services::FatalStop& stop) {
      EXPECT_NE(0, static_cast<int>(stop.number));
      sweepFiles.closeAll();
      // For a file that was never created, as when the fault hits the open, contents gives an
      // empty text.
      std::string kept = sweepHost.contents(kBatch);
      // Only whole lines may remain: none before the first write, one after it, both when just the
      // close failed. A torn line would match none of the three.
      EXPECT_TRUE(kept == "" || kept == "one\r\n" || kept == "one\r\ntwo\r\n") << kept;
    }
    EXPECT_EQ(0u, sweepHost.openHandleCount());
    if (completed) {
      EXPECT_EQ("one\r\ntwo\r\n", sweepHost.contents(kBatch));
      // The sequence makes at least four host calls, an open, two writes and a close, so faults 1
      // to 4 must each stop it and the first complete round is the fifth or later.
      EXPECT_GT(n, 4);
      break;
    }
    ASSERT_LT(n, 50);
  }
}

}  // namespace

// A service that only looks: each file the way the ordinary open would find
// it, opened for reading only, and nothing created, written or cut.
TEST(RecordFileLookOnly, EveryFileAsTheOrdinaryOpenWouldFindItAndNothingChanged) {
  const std::string record(163, 'r');
  const std::string other(163, 'o');
  // The two flags set up the host and the two numbers say how far the service gets. A file that is
  // read-only on the host refuses the write with 75 even here, while a write to a writable or
  // missing file is accepted and dropped.
  struct Row {
    const char* why;
    bool exists;
    bool readOnly;
    const char* name;
    int openError;   // 0: opens
    int writeError;  // 0: the write back does nothing
  } rows[] = {
      {"a file the run could write", true, false, "C:\\BBS\\WORK\\USERS.DAT", 0, 0},
      {"a file the run could only read: its write back is refused", true, true, "C:\\BBS\\WORK\\USERS.DAT", 0, 75},
      {"a missing file: not created, read as empty", false, false, "C:\\BBS\\WORK\\USERS.DAT", 0, 0},
      {"a missing folder", false, false, "C:\\BBS\\GONE\\USERS.DAT", 76, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    testing_support::ScriptedConsole console;
    services::FatalHandler fatal{console};
    MemoryHostFiles host;
    host.addDirectory("C:\\BBS\\WORK");
    if (row.exists) host.addFile(kUsers, record + record, row.readOnly);
    // The layer stands on the memory host and the service on the layer, so a change that slipped
    // through would show in host's counts below. It must outlive files, which is therefore
    // declared after it.
    std::unique_ptr<platform::HostFiles> looking = platform::createLookOnlyHostFiles(host);
    FileService files{*looking, fatal, services::CreationNotes::unsaid};
    if (row.openError != 0) {
      expectFatal(row.openError, [&] { files.openRecords(row.name, 1, 163); });
    } else {
      files.openRecords(row.name, 1, 163);
      EXPECT_EQ(row.exists ? 326 : 0, files.lengthInBytes(1));
      unsigned char buffer[163];
      files.readRecord(1, 2, buffer, 163);
      EXPECT_EQ(row.exists ? record : std::string(163, '\0'), std::string(reinterpret_cast<char*>(buffer), 163));
      auto writeBack = [&] {
        files.writeRecord(1, 2, reinterpret_cast<const unsigned char*>(other.data()), 163);
      };
      if (row.writeError != 0) {
        expectFatal(row.writeError, writeBack);
      } else {
        // These three changes return without a stop. Cutting at position 1 would empty the file if
        // it reached the host.
        writeBack();
        writeText(files, 1, 1, "text");
        files.endFileAt(1, 1);
      }
      files.close(1);
    }
    EXPECT_EQ(row.exists ? record + record : "", host.contents(kUsers));
    EXPECT_EQ(row.exists, host.exists(kUsers));
    EXPECT_TRUE(host.created.empty());
    EXPECT_EQ(0, host.callCount(Call::write));
    EXPECT_EQ(0, host.callCount(Call::truncate));
    EXPECT_EQ(0u, host.openHandleCount());
    for (const MemoryHostFiles::Opening& opening : host.opened) EXPECT_EQ(OpenAccess::readOnly, opening.access);
  }
}

namespace {

// The context every stop leaves the file service with: what it was doing,
// the DOS name, and the host's account when the host failed just then.
TEST(RecordFileStopContext, EachOperationNamesItsFile) {
  // arm prepares the host, act runs the operation that stops, and the texts are the context
  // expected. With an injected fault the reason is the host's and hostPath stays empty; otherwise
  // the path of the file is given, except for a+b, a name refused before it has one.
  struct Row {
    const char* why;
    std::function<void(MemoryHostFiles&)> arm;
    std::function<void(FileService&)> act;
    const char* doing;
    const char* dosName;
    const char* hostPath;  // the memory host's host path is the DOS name
    const char* reason;
    bool looksOnly = false;  // on host files that only look
  } rows[] = {
      {"a missing folder", [](MemoryHostFiles&) {},
       [](FileService& f) { f.openRecords("C:\\NONE\\USERS.DAT", 1, 163); }, "opening", "C:\\NONE\\USERS.DAT",
       "C:\\NONE\\USERS.DAT", ""},
      {"a refused creation", [](MemoryHostFiles& h) { h.failCall(1, FileResult::accessDenied, Call::create); },
       [](FileService& f) { f.openRecords(kUsers, 1, 163); }, "creating", kUsers.c_str(), "", "injected fault"},
      {"a refused read", [](MemoryHostFiles& h) { h.failCall(1, FileResult::otherFailure, Call::read); },
       [](FileService& f) {
         unsigned char record[163];
         f.openRecords(kUsers, 1, 163);
         f.readRecord(1, 1, record, 163);
       },
       "reading", kUsers.c_str(), "", "injected fault"},
      {"a record number below 1, no host failure", [](MemoryHostFiles&) {},
       [](FileService& f) {
         unsigned char record[163];
         f.openRecords(kUsers, 1, 163);
         f.readRecord(1, 0, record, 163);
       },
       "reading", kUsers.c_str(), kUsers.c_str(), ""},
      {"a refused close", [](MemoryHostFiles& h) { h.failCall(1, FileResult::otherFailure, Call::close); },
       [](FileService& f) {
         f.openRecords(kUsers, 1, 163);
         f.close(1);
       },
       "closing", kUsers.c_str(), "", "injected fault"},
      {"a bad name", [](MemoryHostFiles&) {}, [](FileService& f) { f.openForItems("a+b", 1); }, "opening", "a+b",
       "", ""},
      {"a write to a file that opened for reading only",
       [](MemoryHostFiles& h) { h.addFile(kUsers, std::string(163, 'A'), /*readOnly=*/true); },
       [](FileService& f) {
         unsigned char record[163] = {};
         f.openRecords(kUsers, 1, 163);
         f.writeRecord(1, 1, record, 163);
       },
       "writing", kUsers.c_str(), kUsers.c_str(), "it could be opened for reading only"},
      {"looking only: a write to a file that would open for reading only",
       [](MemoryHostFiles& h) { h.addFile(kUsers, std::string(163, 'A'), /*readOnly=*/true); },
       [](FileService& f) {
         unsigned char record[163] = {};
         f.openRecords(kUsers, 1, 163);
         f.writeRecord(1, 1, record, 163);
       },
       "writing", kUsers.c_str(), kUsers.c_str(), "it could be opened for reading only", true},
      {"a truncation of a file that opened for reading only",
       [](MemoryHostFiles& h) { h.addFile(kUsers, std::string(163, 'A'), /*readOnly=*/true); },
       [](FileService& f) {
         f.openRecords(kUsers, 1, 163);
         f.endFileAt(1, 1);
       },
       "shortening", kUsers.c_str(), kUsers.c_str(), "it could be opened for reading only"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    testing_support::ScriptedConsole console;
    services::FatalHandler fatal{console};
    MemoryHostFiles host;
    host.addDirectory("C:\\BBS\\WORK");
    host.addFile(kUsers, std::string(163, 'A'));
    // The file is there by default, and the row that wants a creation takes it away so that the
    // open finds nothing. The std::string is needed because == on two char pointers compares
    // addresses.
    if (std::string(row.doing) == "creating") host.remove(kUsers);
    std::unique_ptr<platform::HostFiles> looking = platform::createLookOnlyHostFiles(host);
    FileService files{row.looksOnly ? *looking : host, fatal};
    // Comes after the set-up, so that a fault counts only the calls of act. In the read-only rows
    // it adds kUsers again, now read-only, in place of the writable one.
    row.arm(host);
    try {
      row.act(files);
      ADD_FAILURE() << "no stop";
    } catch (services::FatalStop& stop) {
      EXPECT_EQ(row.doing, stop.context.doing);
      EXPECT_EQ(row.dosName, stop.context.dosName);
      EXPECT_EQ(row.hostPath, stop.context.hostPath);
      EXPECT_EQ(row.reason, stop.context.reason);
    }
  }
}

// The first open creates the file and notes it; the second finds it there. The byte file is
// missing too but is created in silence. Comparing the whole error text shows that nothing else
// was printed there.
TEST(RecordFileStopContext, ACreatedRecordFileIsNotedOnce) {
  testing_support::ScriptedConsole console;
  services::FatalHandler fatal{console};
  MemoryHostFiles host;
  host.addDirectory("C:\\BBS\\WORK");
  FileService files{host, fatal};
  files.openRecords(kUsers, 1, 163);
  files.close(1);
  files.openRecords(kUsers, 1, 163);
  files.close(1);
  files.openBytes(kBatch, 2);
  EXPECT_EQ("gondamir: created C:\\BBS\\WORK\\USERS.DAT (C:\\BBS\\WORK\\USERS.DAT): it was missing, and starts empty\n",
            console.errors)
      << "once for the record file, never for a byte file";
}

}  // namespace
