// user_listing.h: a board's user file as readable lines and back (gondamir-users).
//
// One line describes one 163-byte record:
//
//   12 name="JOHN SMITH" level=10 skip1=0 skip2=0 denominator=4 numerator=9
//
// - The record number comes first. Numbers run 1, 2, 3, ... with no gaps.
// - `name="..."`: 0 to 31 bytes. Printable ASCII stands for itself; \" is a
//   quote, \\ a backslash and \xNN (two hex digits) any byte; any other
//   character, in UTF-8, stands for its code in the PC character set (Ö for
//   0x99), and one that the set cannot hold is an error. A name of fewer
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
//   lines are allowed, a CR before the line end is ignored, and so is a
//   UTF-8 byte-order mark at the very start.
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
// With `pcLetters` (a UTF-8 locale) the name's codes 128-255 are written as
// their Unicode letters in UTF-8 (Ö for 0x99), otherwise as \xNN; the control
// codes are \xNN either way.
std::string describeUserRecord(int recordNumber, const maintenance::UserRecord& record, bool pcLetters = false);

// The whole file: a comment naming the record count, one line per record,
// each ended by LF, and for a trailing partial record a comment and its
// `tail=` line.
std::string listUserFile(std::string_view fileBytes, bool pcLetters = false);

// The record's name as a listing writes it, in its quotes: "JOHN SMITH".
std::string listedName(const maintenance::UserRecord& record, bool pcLetters = false);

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
//                              written under a fresh random name, then
//                              renamed (platform::replaceHostFile); a FILE
//                              that is a link of the user's own or root's
//                              replaces the file it names, and a replaced
//                              file's owner, group and mode are kept
//   diff OLD NEW               what differs between two user files, one line
//                              per record (user_diff.h)
//   --help, --version
// Messages go to `errors`. Returns the exit status: 0 on success, 1 when a
// file cannot be read or written or a description is faulty (nothing is then
// written), 2 for a wrong command line; diff, as diff(1) does, 0 when the
// files are the same, 1 when they differ and 2 for trouble. `pcLetters`
// (the locale is UTF-8) shows names' PC characters as Unicode letters.
int runUsersTool(const std::vector<std::string>& arguments, std::istream& input, std::ostream& output,
                 std::ostream& errors, bool pcLetters = false);

// What gondamir-users's arguments ask for, as runUsersTool reads them.
struct UsersCommand {
  enum class Kind { help, version, list, build, diff, usage };
  Kind kind = Kind::usage;
  std::vector<std::string> files;  // list: FILE; build: FILE [DESCRIPTION]; diff: OLD NEW
  bool wait = false;               // build --wait
  std::string problem;             // usage: what is wrong ("" when nothing was given)
};
UsersCommand parseUsersArguments(const std::vector<std::string>& arguments);

// True when the locale that LC_ALL, LC_CTYPE and LANG give (the first that is
// set and not empty) is a UTF-8 one ("C.UTF-8", "de_DE.utf8").
bool localeIsUtf8(const char* lcAll, const char* lcCtype, const char* lang);

}  // namespace tools
