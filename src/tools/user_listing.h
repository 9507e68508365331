// user_listing.h: a board's user file as readable lines and back (gondamir-users).
//
// One line describes one 163-byte record:
//
//   12 name="JOHN SMITH" level=10 skip1=0 skip2=0 denominator=4 numerator=9
//
// - The record number comes first. Numbers run 1, 2, 3, ... with no gaps.
// - `name="..."`: 0 to 31 bytes. Printable ASCII stands for itself; \" is a
//   quote, \\ a backslash and \xNN (two hex digits) any byte. A name of fewer
//   than 31 bytes is followed by a NUL in the field; a name of exactly 31
//   bytes fills the field and has no NUL at all.
// - `level=` (-32768..32767), `skip1=` and `skip2=` (0..65535), `denominator=`
//   and `numerator=` (-2147483648..2147483647): decimal.
// - Every other byte of the record (the rest of the name field after its NUL,
//   and the bytes between the fields) is zero unless given: `fill=0xNN` sets
//   all of them to one value, then `bytes@OFFSET=HEX` sets the bytes from that
//   record offset (decimal) on to the hex pairs given. A span may cover only
//   such bytes, and spans may not overlap.
// - Any field may be left out (zero, or the empty name); none may be given twice.
// - `tail=HEX` on a line of its own, after the last record, stands for 1 to
//   162 bytes after the last whole record, which the run never visits.
// - `#` outside the name starts a comment up to the end of the line; blank
//   lines are allowed, and a CR before the line end is ignored.
//
// The listing writes every record in this form (fill is never used; the
// non-zero uninterpreted bytes come out as one `bytes@` per gap between the
// fields), so a listing builds back into the same file byte for byte.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "maintenance/user_record.h"

namespace tools {

// One record as one line (no line end); `recordNumber` is written as given.
std::string describeUserRecord(int recordNumber, const maintenance::UserRecord& record);

// The whole file: a comment naming the record count, one line per record,
// each ended by LF, and for a trailing partial record a comment and its
// `tail=` line.
std::string listUserFile(std::string_view fileBytes);

struct BuildResult {
  bool succeeded = false;
  std::string fileBytes;  // the user file, when the description is sound
  int lineNumber = 0;     // the first faulty line (1-based), otherwise
  std::string message;    // what is wrong with it
};

// Builds a user file from a description in the line format above. Stops at
// the first faulty line and then gives no file bytes.
BuildResult buildUserFile(std::string_view description);

// The gondamir-users program with its arguments (program name left out):
//   list FILE                  the listing on `output`
//   build FILE [DESCRIPTION]   the file from DESCRIPTION or from `input`,
//                              written under a temporary name, then renamed;
//                              a FILE that is a link replaces the file it
//                              names, and a replaced file's mode is kept
//   --help, --version
// Messages go to `errors`. Returns the exit status: 0 on success, 1 when a
// file cannot be read or written or a description is faulty (nothing is then
// written), 2 for a wrong command line.
int runUsersTool(const std::vector<std::string>& arguments, std::istream& input, std::ostream& output,
                 std::ostream& errors);

}  // namespace tools
