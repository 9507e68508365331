// user_listing_test.cpp: gondamir-users lists user files as lines and builds them back.
#include "tools/user_listing.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using tools::buildUserFile;
using tools::listUserFile;

// Bytes written at a record offset, as hex pairs.
struct Poke {
  // Counted from the start of the record, so 133 is the level and 155 the denominator. A poke must
  // end by offset 162 for the record to keep its length.
  std::size_t offset;
  // Two digits to a byte, in file order: the numbers are little-endian, so 10 in a 16-bit field is
  // written 0A00.
  std::string hex;
};

// Takes the digits two at a time, so "0A00" gives the bytes 0A and 00. The bound i + 1 < size()
// skips an odd last digit and copes with the empty string, where size() - 1 would wrap. std::stoi
// throws on a pair that does not start with a number, so a mistyped poke tends to stop the test.
std::string fromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// A 163-byte record: zeros with the pokes laid over them.
std::string recordBytes(const std::vector<Poke>& pokes) {
  // 163 bytes: name at 0 to 30, level at 133, skip1 at 147, skip2 at 149, denominator at 155 and
  // numerator at 159 to 162. The bytes at 31 to 132, 135 to 146 and 151 to 154 belong to no field.
  std::string record(163, '\0');
  // The count removed equals the count put in, so the record stays 163 bytes long. Pokes are
  // applied in order and a later one wins where two overlap.
  for (const Poke& poke : pokes) record.replace(poke.offset, poke.hex.size() / 2, fromHex(poke.hex));
  return record;
}

// Turns characters into the hex form that Poke takes, so a name can be joined with raw bytes:
// text("AB") + "00" gives "414200".
std::string text(const std::string& ascii) {
  std::string hex;
  // Two digits and the NUL that snprintf adds.
  char pair[3];
  // The loop variable is unsigned because a negative char would be widened to an int such as
  // FFFFFF8E, and the three-byte buffer would then keep "FF" instead of "8E".
  for (unsigned char c : ascii) {
    std::snprintf(pair, sizeof pair, "%02X", c);
    hex += pair;
  }
  return hex;
}

// One record with the listing line it must give. The same rows serve in both directions: the
// listing test compares the line, the build tests go from the listing back to the bytes.
struct RecordCase {
  const char* reason;
  std::vector<Poke> pokes;
  // The record's line alone. The count line above it and the line end are added by the test that
  // compares it.
  std::string line;
};

// Shared by the listing test and both round-trip tests, so a row added here is checked in all
// three. Each row is listed as record 1 in the first test, hence the leading "1" in each line.
const std::vector<RecordCase>& recordCases() {
  // The number rows fix byte order and sign: 0080 at 133 is 8000 hex, read as a signed level of
  // -32768, while FFFF in a skip flag is 65535. The bytes@ rows fix how spans are cut: a span runs
  // from the first to the last set byte between two fields, so 01 at 135 and 02 at 146 give one
  // span of twelve bytes with the zeros between them kept.
  static const std::vector<RecordCase> cases = {
      {"an all-zero record has the empty name and zero fields",
       {},
       "1 name=\"\" level=0 skip1=0 skip2=0 denominator=0 numerator=0"},
      {"an ordinary user",
       {{0, text("JOHN SMITH")}, {133, "0A00"}, {155, "04000000"}, {159, "09000000"}},
       "1 name=\"JOHN SMITH\" level=10 skip1=0 skip2=0 denominator=4 numerator=9"},
      {"quote and backslash are escaped, control and high bytes written in hex",
       {{0, text("A\"B\\C") + "01FF7F09"}},
       "1 name=\"A\\\"B\\\\C\\x01\\xFF\\x7F\\x09\" level=0 skip1=0 skip2=0 denominator=0 numerator=0"},
      {"bytes after the name's NUL are kept as bytes@",
       {{0, text("AB") + "00" + text("XY")}},
       "1 name=\"AB\" level=0 skip1=0 skip2=0 denominator=0 numerator=0 bytes@3=5859"},
      {"a NUL first in the field leaves the name empty and the rest as bytes",
       {{0, "00" + text("OLD NAME")}},
       "1 name=\"\" level=0 skip1=0 skip2=0 denominator=0 numerator=0 bytes@1=4F4C44204E414D45"},
      {"a 31-byte name has no NUL, and the listing says so",
       {{0, text("ABCDEFGHIJKLMNOPQRSTUVWXYZ12345")}},
       "1 name=\"ABCDEFGHIJKLMNOPQRSTUVWXYZ12345\" level=0 skip1=0 skip2=0 denominator=0 numerator=0"
       "  # no NUL in the name field: the report shows no name"},
      {"a 30-byte name ends in the field's last byte",
       {{0, text("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234")}},
       "1 name=\"ABCDEFGHIJKLMNOPQRSTUVWXYZ1234\" level=0 skip1=0 skip2=0 denominator=0 numerator=0"},
      {"a 31-byte name whose bytes after it are set",
       {{0, text("ABCDEFGHIJKLMNOPQRSTUVWXYZ12345")}, {31, "77"}},
       "1 name=\"ABCDEFGHIJKLMNOPQRSTUVWXYZ12345\" level=0 skip1=0 skip2=0 denominator=0 numerator=0"
       " bytes@31=77  # no NUL in the name field: the report shows no name"},
      {"the lowest level and both skip flags at their highest",
       {{133, "0080"}, {147, "FFFF"}, {149, "FFFF"}},
       "1 name=\"\" level=-32768 skip1=65535 skip2=65535 denominator=0 numerator=0"},
      {"the highest level and one skip flag",
       {{133, "FF7F"}, {149, "0100"}},
       "1 name=\"\" level=32767 skip1=0 skip2=1 denominator=0 numerator=0"},
      {"negative counters at their limits",
       {{155, "FFFFFFFF"}, {159, "00000080"}},
       "1 name=\"\" level=0 skip1=0 skip2=0 denominator=-1 numerator=-2147483648"},
      {"the highest counters",
       {{155, "FFFFFF7F"}, {159, "FF7F0000"}},
       "1 name=\"\" level=0 skip1=0 skip2=0 denominator=2147483647 numerator=32767"},
      {"each gap between the fields with set bytes at its edges",
       {{130, "AABBCC"}, {135, "01"}, {146, "02"}, {151, "DEADBEEF"}},
       "1 name=\"\" level=0 skip1=0 skip2=0 denominator=0 numerator=0 bytes@130=AABBCC "
       "bytes@135=010000000000000000000002 bytes@151=DEADBEEF"},
      {"the rest of the name field and the gap after it are one span",
       {{0, text("AB")}, {30, "5566"}},
       "1 name=\"AB\" level=0 skip1=0 skip2=0 denominator=0 numerator=0 bytes@30=5566"},
  };
  // The table is a function-local static, so it is built at the first call and the reference stays
  // good for the later tests.
  return cases;
}

TEST(UserListing, DescribesEachRecordAsOneLine) {
  for (const RecordCase& row : recordCases()) {
    std::string listing = listUserFile(recordBytes(row.pokes));
    // The whole listing is compared, so an extra line or a missing line end fails as well as a
    // wrong field.
    EXPECT_EQ("# 1 record of 163 bytes\n" + row.line + "\n", listing) << row.reason;
  }
}

// Guards against a listing that drops bytes: whatever a record holds, including set bytes outside
// the fields and a name without its NUL, must come back from the text alone.
TEST(UserListing, EveryRecordBuildsBackFromItsListing) {
  for (const RecordCase& row : recordCases()) {
    std::string file = recordBytes(row.pokes);
    tools::BuildResult result = buildUserFile(listUserFile(file));
    // ASSERT ends the test here, since comparing the bytes of a failed build would only add noise.
    // The line number and message tell which part of the listing was refused.
    ASSERT_TRUE(result.succeeded) << row.reason << ": line " << result.lineNumber << ": " << result.message;
    EXPECT_EQ(file, result.fileBytes) << row.reason;
  }
}

// Joins the records into one file, which the single-record tests cannot cover: the numbers must
// run on from 1 and each record must land at its own multiple of 163 bytes.
TEST(UserListing, WholeFileOfAllRecordsAndATailBuildsBack) {
  std::string file;
  for (const RecordCase& row : recordCases()) file += recordBytes(row.pokes);
  // Five bytes cannot form a record, so they must come out as the tail. They include a NUL, a CR
  // and an LF, which would break the listing's lines if they were written raw.
  file += fromHex("00FF1A0D0A");
  std::string listing = listUserFile(file);
  tools::BuildResult result = buildUserFile(listing);
  ASSERT_TRUE(result.succeeded) << result.lineNumber << ": " << result.message;
  EXPECT_EQ(file, result.fileBytes);
  // Listing the rebuilt file again must give the same text, so the listing is a stable form and
  // not just one of several that build the same bytes.
  EXPECT_EQ(listing, listUserFile(result.fileBytes));
}

// Used both ways: the file must list as the given text, and that text must build the file again.
struct PartialCase {
  const char* reason;
  std::string file;
  std::string listing;
};

TEST(UserListing, ReportsATrailingPartialRecord) {
  // The sizes sit at the edges: 0, 5, 163 + 1 and 2 * 163 + 162 bytes. The last has the longest
  // tail possible, 161 zero bytes and 01, which is 322 zeros and "01" in hex. The rows also check
  // the wording, "1 record" and "1 byte" against the plurals.
  const std::vector<PartialCase> cases = {
      {"an empty file", "", "# 0 records of 163 bytes\n"},
      {"a file shorter than one record",
       fromHex("4142430000"),
       "# 0 records of 163 bytes\n"
       "# 5 bytes after the last whole record, which the run never reads:\n"
       "tail=4142430000\n"},
      {"one record and one byte",
       recordBytes({{133, "0A00"}}) + fromHex("FF"),
       "# 1 record of 163 bytes\n"
       "1 name=\"\" level=10 skip1=0 skip2=0 denominator=0 numerator=0\n"
       "# 1 byte after the last whole record, which the run never reads:\n"
       "tail=FF\n"},
      {"two records and 162 bytes",
       recordBytes({}) + recordBytes({{0, text("B")}}) + std::string(161, '\0') + fromHex("01"),
       "# 2 records of 163 bytes\n"
       "1 name=\"\" level=0 skip1=0 skip2=0 denominator=0 numerator=0\n"
       "2 name=\"B\" level=0 skip1=0 skip2=0 denominator=0 numerator=0\n"
       "# 162 bytes after the last whole record, which the run never reads:\n"
       "tail=" + std::string(322, '0') + "01\n"},
  };
  for (const PartialCase& row : cases) {
    EXPECT_EQ(row.listing, listUserFile(row.file)) << row.reason;
    // The build reads the expected text and not the listing just made, so a fault in listUserFile
    // cannot hide one in buildUserFile.
    tools::BuildResult result = buildUserFile(row.listing);
    ASSERT_TRUE(result.succeeded) << row.reason << ": " << result.message;
    EXPECT_EQ(row.file, result.fileBytes) << row.reason;
  }
}

// Every byte that no field sets, for a record whose name has `nameBytes` bytes.
std::vector<std::size_t> freeOffsets(std::size_t nameBytes) {
  // The offsets are worked out here from the record layout, independently of the code under test,
  // so that the expected result of fill= does not come from the builder itself.
  std::vector<std::size_t> offsets;
  // A name shorter than the field is followed by its NUL, which is not free either. A 3-byte name
  // takes 0 to 2 and its NUL 3, so the free bytes start at 4; with no name they start at 1. A
  // 31-byte name has no room for a NUL and they start at 31.
  for (std::size_t i = nameBytes < 31 ? nameBytes + 1 : 31; i < 133; ++i) offsets.push_back(i);
  // The twelve bytes between level, which ends at 134, and skip1.
  for (std::size_t i = 135; i < 147; ++i) offsets.push_back(i);
  // The four bytes between skip2, which ends at 150, and the denominator.
  for (std::size_t i = 151; i < 155; ++i) offsets.push_back(i);
  return offsets;
}

// Builds the record expected from a line with fill=. nameBytes must match the length of the name
// given in the pokes, or the fill would start at the wrong byte.
std::string filledRecord(std::size_t nameBytes, unsigned char fill, const std::vector<Poke>& pokes) {
  std::string record(163, '\0');
  for (std::size_t offset : freeOffsets(nameBytes)) record[offset] = static_cast<char>(fill);
  // The pokes come after the fill so that they win, as bytes@ must win over fill=: with fill 11
  // and a poke of 22 at 31, byte 31 ends up as 22.
  for (const Poke& poke : pokes) record.replace(poke.offset, poke.hex.size() / 2, fromHex(poke.hex));
  return record;
}

// A description as a person might type it, with the exact file it must give. The text need not be
// in the form that the listing writes.
struct BuildCase {
  const char* reason;
  std::string description;
  std::string file;
};

TEST(UserListing, BuildsRecordsFromHandWrittenLines) {
  // These rows state what the builder accepts beyond the listing's own form: fields left out or in
  // another order, CR LF, tabs, signs, comments and either case of hex. In the UTF-8 row four
  // input bytes become two name bytes, 94 and 81. In the row with \x00 the name's later bytes CD
  // stay in the record although the NUL ends the name before them.
  const std::vector<BuildCase> cases = {
      {"an empty description gives an empty file", "", ""},
      {"comments and blank lines only", "# nobody yet\n\n   \n\t# still nobody\n", ""},
      {"fields left out are zero", "1 level=10\n", recordBytes({{133, "0A00"}})},
      {"fields in any order, with a comment after them",
       "1 numerator=9 name=\"JOHN SMITH\" denominator=4 level=10 # the first user\n",
       recordBytes({{0, text("JOHN SMITH")}, {133, "0A00"}, {155, "04000000"}, {159, "09000000"}})},
      {"CR LF line ends and tabs between fields", "1\tlevel=1\r\n2 level=2\r\n",
       recordBytes({{133, "0100"}}) + recordBytes({{133, "0200"}})},
      {"the last line needs no line end", "1 level=-1", recordBytes({{133, "FFFF"}})},
      {"a plus sign and leading zeros are accepted", "01 level=+007 skip1=00", recordBytes({{133, "0700"}})},
      {"a comment right after a value", "1 level=5# five", recordBytes({{133, "0500"}})},
      {"a # inside the name belongs to it", "1 name=\"A#B\"", recordBytes({{0, text("A#B")}})},
      {"hex escapes in either case", "1 name=\"\\x8e\\x8F\"", recordBytes({{0, "8E8F"}})},
      {"a NUL inside the name ends it early but its bytes stay", "1 name=\"AB\\x00CD\"",
       recordBytes({{0, text("AB") + "00" + text("CD")}})},
      {"letters in UTF-8 are taken as their PC codes", "1 name=\"\xC3\xB6\xC3\xBC\"",
       recordBytes({{0, "9481"}})},
      {"fill sets every byte that no field sets", "1 fill=0xFF", filledRecord(0, 0xFF, {})},
      {"fill leaves the name and its NUL alone", "1 name=\"ABC\" fill=0x5A",
       filledRecord(3, 0x5A, {{0, text("ABC")}})},
      {"fill after a 31-byte name starts right after the field",
       "1 name=\"ABCDEFGHIJKLMNOPQRSTUVWXYZ12345\" fill=0x01",
       filledRecord(31, 0x01, {{0, text("ABCDEFGHIJKLMNOPQRSTUVWXYZ12345")}})},
      {"bytes@ overrides fill", "1 fill=0x11 bytes@31=22 bytes@154=33",
       filledRecord(0, 0x11, {{31, "22"}, {154, "33"}})},
      {"bytes@ may fill a whole gap", "1 bytes@135=0102030405060708090A0B0C",
       recordBytes({{135, "0102030405060708090A0B0C"}})},
      {"bytes@ in lower-case hex", "1 bytes@151=deadbeef", recordBytes({{151, "DEADBEEF"}})},
      {"a tail after the records", "1\ntail=0102\n# the end\n", recordBytes({}) + fromHex("0102")},
      {"a tail alone", "tail=FF", fromHex("FF")},
  };
  for (const BuildCase& row : cases) {
    tools::BuildResult result = buildUserFile(row.description);
    ASSERT_TRUE(result.succeeded) << row.reason << ": line " << result.lineNumber << ": " << result.message;
    EXPECT_EQ(row.file, result.fileBytes) << row.reason;
  }
}

// A description that must be refused, with the line to be blamed and a part of the message.
struct ErrorCase {
  const char* reason;
  std::string description;
  // Counted from 1 over all lines of the description, comments and blank ones included.
  int line;
  std::string message;
};

TEST(UserListing, RefusesFaultyDescriptionsNamingTheLine) {
  // Limits are tried one step outside: level 32768 and -32769, a name of 32 bytes, offset 163, and
  // a tail of 326 digits, which is 163 bytes and so a whole record. The bytes@ rows show that the
  // offset blamed is the first one that clashes, not where the span starts: bytes@146=0000 covers
  // 146 and 147 and is refused at 147.
  const std::vector<ErrorCase> cases = {
      {"the first record must be 1", "2 level=1\n", 1, "record 1 expected here, found 2"},
      {"a gap in the numbers", "1\n3\n", 2, "record 2 expected here, found 3"},
      {"a number given twice", "1\n1\n", 2, "record 2 expected here, found 1"},
      {"the line count includes comments and blank lines", "# users\n\n1\n2 level=x\n", 4,
       "level: 'x' is not a decimal number"},
      {"a line without a record number", "name=\"JOHN\"\n", 1, "a line starts with a record number"},
      {"a negative record number", "-1\n", 1, "a line starts with a record number"},
      {"a record number too long to be one", "0000000001\n", 1, "a line starts with a record number"},
      {"an unknown field", "1 lvl=3\n", 1, "unknown field 'lvl'"},
      {"a field without a value", "1 level\n", 1, "expected KEY=VALUE, found 'level'"},
      {"level one above its range", "1 level=32768\n", 1, "level 32768 is out of range -32768..32767"},
      {"level one below its range", "1 level=-32769\n", 1, "level -32769 is out of range -32768..32767"},
      {"a negative skip flag", "1 skip1=-1\n", 1, "skip1 -1 is out of range 0..65535"},
      {"a skip flag above 16 bits", "1 skip2=65536\n", 1, "skip2 65536 is out of range 0..65535"},
      {"a denominator above 32 bits", "1 denominator=2147483648\n", 1,
       "denominator 2147483648 is out of range -2147483648..2147483647"},
      {"a numerator below 32 bits", "1 numerator=-2147483649\n", 1,
       "numerator -2147483649 is out of range -2147483648..2147483647"},
      {"a number beyond 64 bits", "1 level=99999999999999999999\n", 1, "is out of range -32768..32767"},
      {"an empty value", "1 level=\n", 1, "level: '' is not a decimal number"},
      {"a decimal point", "1 level=1.5\n", 1, "level: '1.5' is not a decimal number"},
      {"hex is not a level", "1 level=0x10\n", 1, "level: '0x10' is not a decimal number"},
      {"a lone sign", "1 level=-\n", 1, "level: '-' is not a decimal number"},
      {"two signs", "1 level=+-5\n", 1, "level: '+-5' is not a decimal number"},
      {"a field given twice", "1 level=1 level=2\n", 1, "level is given twice"},
      {"the name given twice", "1 name=\"A\" name=\"B\"\n", 1, "name is given twice"},
      {"an unquoted name", "1 name=JOHN\n", 1, "name= needs a quoted text"},
      {"a name without its closing quote", "1 name=\"JOHN\n", 1, "the name has no closing quote"},
      {"a backslash at the end of the line", "1 name=\"JOHN\\", 1, "the name has no closing quote"},
      {"a name of 32 bytes", "1 name=\"ABCDEFGHIJKLMNOPQRSTUVWXYZ123456\"\n", 1,
       "the name has 32 bytes; the field holds at most 31"},
      {"escapes count as one byte each", "1 name=\"\\x41\\x41\\x41\\x41\\x41\\x41\\x41\\x41\\x41\\x41"
       "\\x41\\x41\\x41\\x41\\x41\\x41\\x41\\x41\\x41\\x41\\x41\\x41\\x41\\x41\\x41\\x41\\x41\\x41\\x41\\x41"
       "\\x41\\x41\"", 1, "the name has 32 bytes"},
      {"an unknown escape", "1 name=\"A\\nB\"\n", 1, "unknown escape '\\\\n' in the name"},
      {"a hex escape with one digit", "1 name=\"\\x4\"\n", 1, "\\x in the name needs two hex digits"},
      {"a hex escape with no hex digits", "1 name=\"\\xZZ\"\n", 1, "\\x in the name needs two hex digits"},
      {"a field glued to the closing quote", "1 name=\"A\"level=1\n", 1,
       "a blank must follow the name's closing quote"},
      {"fill without 0x", "1 fill=FF\n", 1, "fill= needs one byte in hex"},
      {"fill with a bad digit", "1 fill=0xG1\n", 1, "fill= needs one byte in hex"},
      {"fill of more than a byte", "1 fill=0x100\n", 1, "fill= needs one byte in hex"},
      {"fill given twice", "1 fill=0x01 fill=0x02\n", 1, "fill is given twice"},
      {"bytes@ on the level", "1 bytes@133=00\n", 1, "bytes@133 reaches level at offset 133"},
      {"bytes@ running into skip1", "1 bytes@146=0000\n", 1, "bytes@146 reaches skip1 at offset 147"},
      {"bytes@ on skip2", "1 bytes@150=00\n", 1, "bytes@150 reaches skip2 at offset 150"},
      {"bytes@ running into the denominator", "1 bytes@154=0000\n", 1,
       "bytes@154 reaches denominator at offset 155"},
      {"bytes@ on the numerator", "1 bytes@162=00\n", 1, "bytes@162 reaches numerator at offset 162"},
      {"bytes@ on the name", "1 name=\"ABC\" bytes@2=00\n", 1, "bytes@2 reaches the name at offset 2"},
      {"bytes@ on the name's NUL", "1 name=\"ABC\" bytes@3=00\n", 1,
       "bytes@3 reaches the NUL after the name at offset 3"},
      {"bytes@ on the NUL of the empty name", "1 bytes@0=41\n", 1, "reaches the NUL after the name at offset 0"},
      {"bytes@ past the record", "1 bytes@163=00\n", 1, "bytes@ needs a record offset from 0 to 162"},
      {"bytes@ without an offset", "1 bytes@=00\n", 1, "bytes@ needs a record offset from 0 to 162"},
      {"bytes@ with a signed offset", "1 bytes@+31=00\n", 1, "bytes@ needs a record offset from 0 to 162"},
      {"bytes@ with a huge offset", "1 bytes@99999999999999999999999=00\n", 1,
       "bytes@ needs a record offset from 0 to 162"},
      {"bytes@ with an odd digit count", "1 bytes@31=012\n", 1, "bytes@31= needs pairs of hex digits"},
      {"bytes@ with a bad digit", "1 bytes@31=0G\n", 1, "bytes@31= needs hex digits; found '0G'"},
      {"bytes@ with no bytes", "1 bytes@31=\n", 1, "bytes@31= needs at least one byte"},
      {"overlapping bytes@", "1 bytes@31=0102 bytes@32=03\n", 1, "bytes@32 overlaps another bytes@ at offset 32"},
      {"an empty tail", "tail=\n", 1, "tail= needs 1 to 162 bytes, found 0"},
      {"a tail of a whole record", "tail=" + std::string(326, '0') + "\n", 1,
       "tail= needs 1 to 162 bytes, found 163"},
      {"a tail with more on its line", "tail=00 level=1\n", 1, "tail= stands alone on its line"},
      {"a record after the tail", "1\ntail=00\n2\n", 3, "nothing but comments may follow the tail= line"},
      {"a second tail", "tail=00\ntail=00\n", 2, "nothing but comments may follow the tail= line"},
  };
  for (const ErrorCase& row : cases) {
    tools::BuildResult result = buildUserFile(row.description);
    EXPECT_FALSE(result.succeeded) << row.reason;
    // A refused description must hand back no bytes at all, not the records read before the fault,
    // so that a caller cannot write half a file.
    EXPECT_EQ("", result.fileBytes) << row.reason;
    EXPECT_EQ(row.line, result.lineNumber) << row.reason;
    // The row's message may be just a part of the full text, so it is searched for instead of
    // compared.
    EXPECT_NE(std::string::npos, result.message.find(row.message))
        << row.reason << ": got \"" << result.message << "\"";
  }
}

// ---- The program on real files --------------------------------------------

class UsersToolTest : public ::testing::Test {
 protected:
  // Gives each test a fresh directory of its own, so tests can run side by side and entries() sees
  // just what the test and the tool left there.
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "gondamir-users-XXXXXX").string();
    // mkdtemp writes the real name over the XXXXXX in place, so it needs the string's own writable
    // buffer, and dir_ can be set only after the call.
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    dir_ = pattern;
  }
  // remove_all deletes a symbolic link itself and does not follow it, so the link test is cleaned
  // up the same way as the others.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Binary mode keeps CR LF and other bytes unchanged. The stream is a temporary that closes at
  // the end of the statement, so the bytes are written out before the tool opens the file.
  static void writeFile(const std::string& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as the empty string, which then fails the comparison with
  // the expected bytes.
  static std::string readFile(const std::string& file) {
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  }
  // Lists the top level of the test's directory. Comparing it with an exact list shows both a
  // missing file and a temporary file left behind.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.push_back(entry.path().filename());
    // A directory is walked in no particular order, so the names are sorted to make the comparison
    // steady.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs the tool inside the test process, with strings in place of the standard streams, and
  // returns its exit status. Without an input argument the tool sees an empty standard input.
  int run(const std::vector<std::string>& arguments, const std::string& input = "") {
    std::istringstream in(input);
    // The streams are members, so the text of an earlier run is cleared first; after the call out_
    // and err_ hold the output of the latest run.
    out_.str("");
    err_.str("");
    return tools::runUsersTool(arguments, in, out_, err_);
  }

  std::filesystem::path dir_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(UsersToolTest, BuildFromStandardInputThenListShowsTheSameLines) {
  // Written just as the listing writes it, with all fields and in its order, so that the text
  // listed later can be compared with it directly.
  std::string description = "1 name=\"JOHN SMITH\" level=10 skip1=0 skip2=0 denominator=4 numerator=9\n";
  EXPECT_EQ(0, run({"build", path("users.dat")}, description));
  EXPECT_EQ("", err_.str());
  EXPECT_EQ(recordBytes({{0, text("JOHN SMITH")}, {133, "0A00"}, {155, "04000000"}, {159, "09000000"}}),
            readFile(path("users.dat")));
  EXPECT_EQ(0, run({"list", path("users.dat")}));
  EXPECT_EQ("# 1 record of 163 bytes\n" + description, out_.str());
  // No temporary file may remain beside the new one.
  EXPECT_EQ((std::vector<std::string>{"users.dat"}), entries());
}

TEST_F(UsersToolTest, BuildFromADescriptionFileReplacesTheOldFile) {
  // Longer than the 163 bytes that replace it, so leftovers of the old content would show at the
  // end.
  writeFile(path("users.dat"), std::string(500, 'x'));
  writeFile(path("users.txt"), "1 level=3\r\n");
  // Standard input offers level 99 while the description file says 3. The result must be 3, which
  // shows that a named description is used instead of the input.
  EXPECT_EQ(0, run({"build", path("users.dat"), path("users.txt")}, "1 level=99\n"));
  EXPECT_EQ(recordBytes({{133, "0300"}}), readFile(path("users.dat")));
  EXPECT_EQ((std::vector<std::string>{"users.dat", "users.txt"}), entries());
}

TEST_F(UsersToolTest, FaultyDescriptionLeavesTheFileAsItWas) {
  writeFile(path("users.dat"), "old bytes");
  EXPECT_EQ(1, run({"build", path("users.dat")}, "1 level=1\n\n3 level=2\n"));
  EXPECT_EQ("gondamir-users: standard input, line 3: record 2 expected here, found 3 "
            "(records run 1, 2, 3, ... in order)\n"
            "gondamir-users: nothing written to " + path("users.dat") + "\n",
            err_.str());
  EXPECT_EQ("old bytes", readFile(path("users.dat")));
  EXPECT_EQ((std::vector<std::string>{"users.dat"}), entries());
}

// With a description file the message must give its path where it would otherwise say "standard
// input". The target did not exist before and must not be created.
TEST_F(UsersToolTest, FaultyDescriptionFileIsNamedInTheMessage) {
  writeFile(path("users.txt"), "1 level=x\n");
  EXPECT_EQ(1, run({"build", path("users.dat"), path("users.txt")}));
  EXPECT_NE(std::string::npos, err_.str().find(path("users.txt") + ", line 1: level: 'x'")) << err_.str();
  EXPECT_EQ((std::vector<std::string>{"users.txt"}), entries());
}

TEST_F(UsersToolTest, StaleTemporaryFileIsNeitherUsedNorRemoved) {
  // Files that happen to have names like a temporary file's may belong to someone else. The build
  // must succeed beside them and leave them in place.
  writeFile(path("users.dat.tmp"), "someone else's");
  writeFile(path("users.dat.tmp-000000000000"), "someone else's too");
  EXPECT_EQ(0, run({"build", path("users.dat")}, "1\n"));
  EXPECT_EQ(recordBytes({}), readFile(path("users.dat")));
  EXPECT_EQ("someone else's", readFile(path("users.dat.tmp")));
  EXPECT_EQ((std::vector<std::string>{"users.dat", "users.dat.tmp", "users.dat.tmp-000000000000"}), entries());
}

// A board's users.dat is often a link into the DOS drive's folder, and its
// owner's mode lets the board write it: a rebuild updates the file the link
// names and keeps the mode.
TEST_F(UsersToolTest, BuildThroughALinkWritesTheLinkedFileAndKeepsTheLink) {
  std::filesystem::create_directory(path("drive"));
  writeFile(path("drive/users.dat"), "old");
  std::filesystem::create_symlink(path("drive/users.dat"), path("users.dat"));
  EXPECT_EQ(0, run({"build", path("users.dat")}, "1\n"));
  // is_symlink looks at the link itself, so this fails if the build put a plain file in the link's
  // place.
  EXPECT_TRUE(std::filesystem::is_symlink(path("users.dat")));
  // Read through its own path and not through the link, to show that the file in the other folder
  // was updated.
  EXPECT_EQ(recordBytes({}), readFile(path("drive/users.dat")));
  EXPECT_EQ((std::vector<std::string>{"drive", "users.dat"}), entries());
}

TEST_F(UsersToolTest, BuildKeepsTheModeOfTheFileItReplaces) {
  using std::filesystem::perms;
  writeFile(path("users.dat"), "old");
  const perms boardMode = perms::owner_read | perms::owner_write | perms::group_read | perms::group_write;
  // The mode is set after the file is made, since the umask would limit it at creation. Group
  // write is the telling bit: a usual umask takes it from a new file, so a replacement that did
  // not copy the mode would lose it.
  std::filesystem::permissions(path("users.dat"), boardMode);
  EXPECT_EQ(0, run({"build", path("users.dat")}, "1\n"));
  // The mask keeps the permission bits alone for the comparison.
  EXPECT_EQ(boardMode, std::filesystem::status(path("users.dat")).permissions() & perms::mask);
  EXPECT_EQ(recordBytes({}), readFile(path("users.dat")));
}

// A command line that must fail, with its exit status and the start of what it prints to standard
// error.
struct FailureCase {
  const char* reason;
  std::vector<std::string> arguments;
  int status;
  std::string message;
};

TEST_F(UsersToolTest, FailuresGiveAMessageAndAStatus) {
  // Status 1 is for files that cannot be read or written, 2 for a wrong command line. The table is
  // built inside the test because its paths depend on the fixture's directory.
  const std::vector<FailureCase> cases = {
      {"list of a missing file", {"list", path("missing.dat")}, 1,
       "gondamir-users: cannot open " + path("missing.dat") + ": No such file or directory\n"},
      {"list of a directory", {"list", dir_.string()}, 1, "gondamir-users: cannot read " + dir_.string()},
      {"a missing description file", {"build", path("users.dat"), path("missing.txt")}, 1,
       "gondamir-users: cannot open " + path("missing.txt") + ": No such file or directory\n"
       "gondamir-users: nothing written to " + path("users.dat") + "\n"},
      {"build into a missing directory", {"build", path("no/users.dat")}, 1,
       "gondamir-users: cannot open the folder of " + path("no/users.dat") + ": No such file or directory\n"},
      {"no arguments", {}, 2, "Usage: gondamir-users list FILE\n"},
      {"an unknown command", {"show", "x"}, 2, "gondamir-users: unknown command 'show'\nUsage:"},
      {"list without a file", {"list"}, 2, "gondamir-users: list takes one FILE\n"},
      {"list with two files", {"list", "a", "b"}, 2, "gondamir-users: list takes one FILE\n"},
      {"build without a file", {"build"}, 2, "gondamir-users: build takes FILE and an optional DESCRIPTION\n"},
      {"build with too many files", {"build", "a", "b", "c"}, 2, "gondamir-users: build takes FILE and an optional DESCRIPTION"},
  };
  for (const FailureCase& row : cases) {
    EXPECT_EQ(row.status, run(row.arguments)) << row.reason;
    // Position 0 means the output must begin with the message, while more text, such as the rest
    // of the usage, may follow.
    EXPECT_EQ(0u, err_.str().find(row.message)) << row.reason << ": got \"" << err_.str() << "\"";
    EXPECT_EQ("", out_.str()) << row.reason;
    // The directory starts empty and must still be empty after each row, so a failed build leaves
    // neither a target nor a temporary file.
    EXPECT_EQ(std::vector<std::string>{}, entries()) << row.reason;
  }
}

// Help that was asked for is a success: status 0 and text on standard output, unlike the usage
// shown after a wrong command line.
TEST_F(UsersToolTest, HelpGoesToStandardOutput) {
  EXPECT_EQ(0, run({"--help"}));
  EXPECT_EQ(0u, out_.str().find("Usage: gondamir-users list FILE\n"));
  EXPECT_NE(std::string::npos, out_.str().find("bytes@OFFSET=HEX"));
  EXPECT_EQ("", err_.str());
}

// Names in PC characters: written as \xNN, or as their letters where the
// locale is UTF-8, and both build back to the same bytes.
TEST(UserListingText, PcLettersAndHexBothBuildBackToTheSameBytes) {
  std::string description = "# every code from 128 to 255, 31 to a name\n";
  // The 128 codes need five names at 31 bytes each: four full ones make 124, and the fifth holds
  // the last four, 252 to 255. std::min stops it at 255.
  for (int record = 0; record < 5; ++record) {
    description += std::to_string(record + 1) + " name=\"";
    for (int code = 128 + record * 31; code < std::min(256, 128 + (record + 1) * 31); ++code) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "\\x%02X", code);
      description += hex;
    }
    description += "\"\n";
  }
  tools::BuildResult built = tools::buildUserFile(description);
  ASSERT_TRUE(built.succeeded) << built.message;
  // The second argument picks the form: true writes PC characters as UTF-8 letters, false as \xNN.
  std::string letters = tools::listUserFile(built.fileBytes, true);
  std::string hex = tools::listUserFile(built.fileBytes, false);
  EXPECT_NE(std::string::npos, letters.find("1 name=\"\xC3\x87\xC3\xBC\xC3\xA9")) << "128 is \xC7, 129 \xFC, 130 \xE9";
  EXPECT_NE(std::string::npos, hex.find("1 name=\"\\x80\\x81\\x82"));
  // Both forms are built again, since a letter must map back to the very code it came from for all
  // 128 codes.
  for (const std::string& listing : {letters, hex}) {
    tools::BuildResult again = tools::buildUserFile(listing);
    ASSERT_TRUE(again.succeeded) << again.message;
    EXPECT_EQ(built.fileBytes, again.fileBytes);
  }
  // Control codes stay \xNN in either form: a terminal would act on them.
  tools::BuildResult controls = tools::buildUserFile("1 name=\"A\\x1B[5m\\x07\"\n");
  ASSERT_TRUE(controls.succeeded);
  // The 1B and 07 must stay escaped even with letters switched on, while the plain characters [5m
  // between them are shown as they are.
  EXPECT_NE(std::string::npos, tools::listUserFile(controls.fileBytes, true).find("name=\"A\\x1B[5m\\x07\""));
}

// Each row gives UTF-8 text and the name bytes it must become, with two or three input bytes to a
// PC code. The byte-order mark in the first row is a separate literal because a hex escape takes
// every hex digit after it and would swallow the 1 of the record number.
TEST(UserListingText, ByteOrderMarkAndLettersInADescription) {
  struct Row {
    std::string description;
    std::string name;  // the name field's bytes up to its NUL
    const char* why;
  } rows[] = {
      {"\xEF\xBB\xBF" "1 name=\"ANN\"\n", "ANN", "a byte-order mark before the first line"},
      {"1 name=\"J\xC3\xB6RG M\xC3\xBCLLER\"\n", "J\x94RG M\x81LLER", "letters in UTF-8 stand for their PC codes"},
      {"1 name=\"\xE2\x95\x94\xE2\x95\x90\xC2\xA0\"\n", "\xC9\xCD\xFF", "box drawing and the no-break blank"},
      {"1 name=\"\xE2\x98\xBA\"\n", "\x01", "the face that code 1 shows"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    tools::BuildResult built = tools::buildUserFile(row.description);
    ASSERT_TRUE(built.succeeded) << built.message;
    // The comparison takes one byte more than the name, so the NUL must follow at once. A letter
    // stored as its UTF-8 bytes would shift it and fail.
    EXPECT_EQ(row.name + '\0', built.fileBytes.substr(0, row.name.size() + 1));
  }
}

// Tells two refusals apart: valid UTF-8 for a character outside the set is named by its code
// point, while a byte that is no UTF-8 is named in hex.
TEST(UserListingText, ANameThePcCharacterSetCannotHoldIsRefusedNamingItsLine) {
  struct Row {
    std::string description;
    std::string message;
    const char* why;
  } rows[] = {
      {"1 name=\"A\"\n2 name=\"\xE2\x82\xAC\"\n",
       "the name holds \xE2\x82\xAC (U+20AC), which the PC character set cannot hold", "the euro sign"},
      {"1 name=\"\xC5\x81\"\n", "the name holds \xC5\x81 (U+0141), which the PC character set cannot hold",
       "a Polish L with stroke"},
      {"1 name=\"\xE9\"\n",
       "the name holds the byte \\xE9, which is no UTF-8 text (write PC characters as themselves in UTF-8, or as \\xNN)",
       "a Latin-1 byte, no UTF-8"},
      {"1 name=\"\xC3\"\n",
       "the name holds the byte \\xC3, which is no UTF-8 text (write PC characters as themselves in UTF-8, or as \\xNN)",
       "a UTF-8 sequence cut short by the quote"},
      {"1 name=\"A\xEF\xBB\xBF\"\n",
       "the name holds \xEF\xBB\xBF (U+FEFF), which the PC character set cannot hold",
       "a byte-order mark anywhere but at the start"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    tools::BuildResult built = tools::buildUserFile(row.description);
    EXPECT_FALSE(built.succeeded);
    // The fault is on the last line of each description and each ends with a line end, so the
    // number of line ends is the line expected: 2 for the euro row, 1 for the others.
    EXPECT_EQ(static_cast<int>(std::count(row.description.begin(), row.description.end(), '\n')), built.lineNumber);
    EXPECT_EQ(row.message, built.message);
  }
}

// The rows fix the order in which the variables count: LC_ALL, then LC_CTYPE, then LANG. The first
// one that is set decides, so LC_ALL=C beats LANG=C.UTF-8. An empty LC_ALL counts as not set, and
// with none set the answer is false. The spelling utf8 is accepted as well as UTF-8.
TEST(UserListingText, TheLocaleDecidesHowNamesAreShown) {
  struct Row {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    bool utf8;
  } rows[] = {
      {nullptr, nullptr, "C.UTF-8", true},    {nullptr, nullptr, "de_DE.utf8", true},
      {nullptr, nullptr, "C", false},         {nullptr, nullptr, nullptr, false},
      {"C", nullptr, "C.UTF-8", false},       {"", "en_US.UTF-8", "C", true},
      {nullptr, "POSIX", "en_US.UTF-8", false}, {nullptr, nullptr, "de_DE.ISO-8859-1", false},
  };
  for (const Row& row : rows) {
    // An unset variable is printed as "-" because streaming a null char pointer is undefined.
    EXPECT_EQ(row.utf8, tools::localeIsUtf8(row.lcAll, row.lcCtype, row.lang))
        << (row.lcAll ? row.lcAll : "-") << " " << (row.lcCtype ? row.lcCtype : "-") << " " << (row.lang ? row.lang : "-");
  }
}

TEST_F(UsersToolTest, InstalledProgramShowsLettersOnlyInAUtf8Locale) {
  // The name is built from \x94 so that the file holds the PC code whatever the locale of the test
  // run.
  writeFile(path("users.dat"), tools::buildUserFile("1 name=\"J\\x94RG\"\n").fileBytes);
  for (const auto& [locale, name] : {std::pair{"C.UTF-8", "J\xC3\xB6RG"}, std::pair{"C", "J\\x94RG"}}) {
    // Starts the real program, since the locale comes from its environment. LC_ALL and LC_CTYPE
    // are removed because either would override the LANG under test. The single quotes keep the
    // shell from splitting paths that hold blanks.
    std::string command = "env -u LC_ALL -u LC_CTYPE LANG=" + std::string(locale) + " '" +
                          std::string(GONDAMIR_BIN_DIR) + "/gondamir-users' list '" + path("users.dat") + "' > '" +
                          path("listing.txt") + "'";
    ASSERT_EQ(0, std::system(command.c_str()));
    EXPECT_NE(std::string::npos, readFile(path("listing.txt")).find(std::string("1 name=\"") + name + "\""))
        << locale;
  }
}

TEST_F(UsersToolTest, InstalledProgramReportsAMissingFile) {
  std::string command = "'" + std::string(GONDAMIR_BIN_DIR) + "/gondamir-users' list '" + path("missing.dat") + "' 2>'" +
                        path("errors.txt") + "'";
  // std::system returns a wait status and not the exit code, so WIFEXITED has to hold before
  // WEXITSTATUS means anything.
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(1, WEXITSTATUS(status));
  // Checks the message as the process itself writes it to standard error, where the earlier
  // failure test saw it through a string stream.
  EXPECT_EQ("gondamir-users: cannot open " + path("missing.dat") + ": No such file or directory\n",
            readFile(path("errors.txt")));
}

}  // namespace

// ---- The bundled example board ------------------------------------------

std::string sourceFile(const std::string& name) {
  std::ifstream stream(std::string(GONDAMIR_SOURCE_DIR) + "/example/" + name, std::ios::binary);
  // EXPECT and not ASSERT, as ASSERT returns without a value and so does not compile in a function
  // that returns a string. A missing file is reported by name here and then read as empty.
  EXPECT_TRUE(stream.good()) << name;
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

TEST(ExampleBoard, UserDescriptionBuildsTwelveRecords) {
  tools::BuildResult result = buildUserFile(sourceFile("board/work/users.txt"));
  ASSERT_TRUE(result.succeeded) << "line " << result.lineNumber << ": " << result.message;
  // 12 * 163 = 1956 bytes. The exact size also rules out a tail, and catches an empty description,
  // which would build without an error.
  EXPECT_EQ(12u * 163u, result.fileBytes.size());
}

TEST(ExampleBoard, TextFilesHaveCrLfLineEndsAndEndAfterTheLast) {
  const char* names[] = {"maint/levels.cfg", "maint/subscrip.cfg", "maint/lowered.ans", "maint/lowered.bbs",
                         "maint/paid.ans",   "maint/paid.bbs",     "maint/raised.ans",  "maint/raised.bbs",
                         "maint/expired.ans", "maint/expired.bbs", "maint/expire.ans",  "maint/expire.bbs"};
  for (const char* name : names) {
    std::string bytes = sourceFile(name);
    // Without this check size() - 2 below would wrap for a file shorter than two bytes, and substr
    // would throw.
    ASSERT_GE(bytes.size(), 2u) << name;
    EXPECT_EQ("\r\n", bytes.substr(bytes.size() - 2)) << name;
    // CR and LF are checked from both sides, so a lone one of either kind is reported with its
    // offset. The tests on i keep the look at the neighbour inside the string when the byte is the
    // first or the last.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\n') {
        EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << name << ": a lone LF at " << i;
      }
      if (bytes[i] == '\r') {
        EXPECT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << name << ": a lone CR at " << i;
      }
    }
  }
}
