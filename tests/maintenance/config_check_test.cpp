// config_check_test.cpp: every finding of the configuration check on a small
// board in memory, what it leaves untouched, and its stops.
#include "maintenance/config_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maintenance/user_record.h"
#include "services/fatal.h"
#include "services/fatal_handler.h"
#include "services/file_service.h"
#include "support/expect_fatal.h"
#include "support/memory_host_files.h"
#include "support/scripted_console.h"

namespace {

using maintenance::ConfigFinding;
using maintenance::UserRecord;
using testing_support::expectFatal;
using testing_support::MemoryHostFiles;

// Runs maintenance::checkConfiguration on small boards kept in memory and compares the findings it
// returns, word for word and in order. Most cases are rows of one table: check() turns a row's
// Board into a host with three files, runs the check and copies the texts and note flags into a
// Checked, after asserting that nothing was written, created or left open. The later tests build
// console, fatal handler, host and file service themselves, each from the ones before it, because
// they need another day, another home directory, a missing file or a host call that fails.
const std::string kLevels = "C:\\LEVELS.CFG";
const std::string kSubscriptions = "C:\\SUBSCRIP.CFG";
// The user file lies in the WORK folder below the home directory, while the two tables above lie
// in the root of C:. A test with another home directory has to add its user file under that one
// instead.
const std::string kUsers = "C:\\BBS\\WORK\\USERS.DAT";
// A fixed today keeps the expected texts independent of the clock, and the dates in the rows are
// chosen around it. 02/14/96 is exactly 30 days earlier and gives no note, 02/13/96 is 31 days
// earlier and does; 02/29/96 has run out, 06/30/96 is still running.
const double kToday = maintenance::dayNumber("03/15/96");

// The fields of a user record that the check's findings depend on. Rows fill them by position, so
// the order of the fields is part of every row: {"ANN", 20, 0, 0, 0, 99} is level 20, no skip
// flags, denominator 0 and numerator 99.
struct User {
  std::string name;
  // The default is the lower level of the clean rule, so a user given by name alone is one that
  // the rule raises to 20.
  std::int16_t level = 10;
  // Any value but zero in either flag counts as set: the rows use 1 here and 7 in the other one,
  // and both give the same finding.
  std::uint16_t skip1 = 0;
  std::uint16_t skip2 = 0;
  // The denominator stands before the numerator. The ratio is (numerator + 1) / (denominator + 1),
  // so the two zeros give 1, within the clean limit of 5, while a numerator of 99 gives 100, far
  // above it.
  std::int32_t denominator = 0;
  std::int32_t numerator = 0;
};

// Builds the bytes of a user file by joining whole records without anything between them. A user's
// number is its place in the vector counted from 1, so reordering the users changes whom a
// subscription line names.
std::string userFile(const std::vector<User>& users) {
  std::string bytes;
  for (const User& user : users) {
    UserRecord record;
    // The name goes to the very start of the record and brings no terminator along: what ends it
    // is the untouched byte behind it in the fresh record. The findings quote it as "ANN", without
    // anything after it.
    std::copy(user.name.begin(), user.name.end(), record.bytes.begin());
    record.setUserLevel(user.level);
    record.setSkipFlag1(user.skip1);
    record.setSkipFlag2(user.skip2);
    // The divisor is the low 16 bits of this count plus 1, so -1 and 65535 both make it zero. With
    // a numerator of 4 the run would divide 5 by 0 and stop with "Division by zero"; with 65535 it
    // would divide 0 by 0 and stop with "Overflow". A user with a skip flag is never divided for,
    // which is why CAROL gives no finding in that row.
    record.setDenominatorCount(user.denominator);
    record.setNumeratorCount(user.numerator);
    bytes.append(record.bytes.begin(), record.bytes.end());
  }
  return bytes;
}

// ANN, BOB and CAROL are users 1, 2 and 3, so 4 is the first user number that names no record. All
// three stand at level 10 with a ratio of 1.
const std::vector<User> kThreeUsers = {{"ANN"}, {"BOB"}, {"CAROL"}};
// Lower level, upper level and ratio limit: a user at 10 with a ratio of at most 5 goes up to 20,
// and a user at 20 with a higher ratio goes down to 10.
const std::string kCleanLevels = "10,20,5\r\n";
// User number, end date, paid level and expired level. The date is still ahead of kToday, so ANN
// is set to 40, a level that the clean rule neither raises nor lowers; she stays there on the
// following nights, and the board has no finding.
const std::string kCleanSubscriptions = "1,06/30/96,40,20\r\n";

// The bytes of the three files the check reads. The defaults together give no finding, so whatever
// a row finds comes from the part it replaces. Rows that replace several parts list them in this
// order: levels, subscriptions, users.
struct Board {
  std::string levels = kCleanLevels;
  std::string subscriptions = kCleanSubscriptions;
  std::string users = userFile(kThreeUsers);
};

// The findings split into two lists of equal length: lines[i] and notes[i] belong to the same
// finding.
struct Checked {
  std::vector<std::string> lines;
  std::vector<bool> notes;
};

// Gives each board a host of its own, so no row sees the files or the call counts of another. The
// day and the home directory are fixed here, so a test that varies one of them cannot use this
// helper.
Checked check(const Board& board) {
  testing_support::ScriptedConsole console;
  services::FatalHandler fatal{console};
  MemoryHostFiles host;
  host.addDirectory("C:\\BBS\\WORK");
  host.addFile(kLevels, board.levels);
  host.addFile(kSubscriptions, board.subscriptions);
  host.addFile(kUsers, board.users);
  services::FileService files{host, fatal};
  Checked checked;
  for (const ConfigFinding& finding : maintenance::checkConfiguration("C:\\BBS\\", kToday, files)) {
    checked.lines.push_back(finding.text);
    checked.notes.push_back(finding.isNote);
  }
  // Counted while the file service still exists, so the check has to close its files itself and
  // cannot leave that to the service's end. These are EXPECTs because an ASSERT returns without a
  // value and would not compile in a function that returns one.
  EXPECT_EQ(0u, host.openHandleCount());
  EXPECT_TRUE(host.created.empty());
  // Zero write calls is stricter than unchanged contents: writing back the same bytes would fail
  // here too.
  EXPECT_EQ(0, host.callCount(MemoryHostFiles::Call::write));
  return checked;
}

// Keeps the clean subscription and users, so new rules also meet ANN being set to 40 each night. A
// rule that moved her away from 40 would add a finding about rules and subscriptions undoing each
// other.
Board withLevels(const std::string& levels) {
  Board board;
  board.levels = levels;
  return board;
}

Board withSubscriptions(const std::string& subscriptions) {
  Board board;
  board.subscriptions = subscriptions;
  return board;
}

Board withUsers(const std::vector<User>& users) {
  Board board;
  board.users = userFile(users);
  return board;
}

// One case of the table: a description for the failure message, the board, and the complete list
// of texts expected from it.
struct Row {
  const char* what;
  Board board;
  // An empty list is an expectation of its own: the board must give neither a warning nor a note.
  std::vector<std::string> findings;
};

// Every kind of finding, each on the smallest board that shows it; the
// rows without findings are boards that read as meant.
TEST(ConfigCheck, EachFindingOnASmallBoard) {
  const Row rows[] = {
      {"a clean board", Board{}, {}},
      {"empty tables and no users", Board{"", "", ""}, {}},
      {"two rules on one line", withLevels("10,20,5,30,40,1\r\n"), {}},
      {"one item per line", withLevels("10\r\n20\r\n5\r\n"), {}},
      {"blanks instead of commas between numbers", withLevels("10 20 5\r\n"), {}},
      {"no line end after the last rule", withLevels("10,20,5"), {}},
      {"an end mark after the last line", withLevels("10,20,5\r\n\x1A"), {}},
      {"quoted subscription texts", withSubscriptions("\"1\",\"06/30/96\",\"40\",\"20\"\r\n"), {}},
      {"a four-digit year", withSubscriptions("1,06/30/1996,40,20\r\n"), {}},
      {"12/31/99, the mark of a subscription that never runs out", withSubscriptions("1,12/31/99,40,20\r\n"), {}},
      {"a renewal below a line that ran out, at the same levels",
       withSubscriptions("1,02/29/96,40,40\r\n1,06/30/96,40,20\r\n"), {}},
      {"a name in the PC character set", withUsers({{"J\x94RG M\x81LLER"}}), {}},

      // Lines that read as another number of items than they show.
      {"a missing comma", withSubscriptions("1,06/30/96,40 20\r\n2,06/30/96,40,20\r\n"),
       {"subscrip.cfg line 1: \"1,06/30/96,40 20\": reads as 3 items, but a subscription has 4 (a comma missing "
        "in \"40 20\"?), so the items after it are taken into the wrong subscriptions",
        "subscrip.cfg line 2: \"2,06/30/96,40,20\": the last subscription is cut short: it has 3 of its 4 "
        "items, and the run stops with \"Input past end of file\""}},
      {"an extra field", withLevels("10,20,5,7\r\n30,40,1\r\n"),
       {"levels.cfg line 1: \"10,20,5,7\": reads as 4 items, but a rule has 3, so the items after it are taken "
        "into the wrong rules",
        "levels.cfg line 2: \"30,40,1\": the last rule is cut short: it has 1 of its 3 items, and the run stops "
        "with \"Input past end of file\""}},
      {"an empty line between rules", withLevels("10,20,5\r\n\r\n30,40,1\r\n"),
       {"levels.cfg line 2: \"\": reads as 1 item, but a rule has 3: an empty line reads as one empty item, so "
        "the items after it are taken into the wrong rules",
        "levels.cfg line 3: \"30,40,1\": the last rule is cut short: it has 1 of its 3 items, and the run stops "
        "with \"Input past end of file\""}},

      // Blanks or lines after the last line end.
      {"an empty line at the end", withLevels("10,20,5\r\n\r\n"),
       {"levels.cfg line 2: \"\": reads as 1 item, but a rule has 3: an empty line reads as one empty item, so "
        "the items after it are taken into the wrong rules",
        "levels.cfg line 2: \"\": an empty line follows the last rule: it is read as the start of one more, and "
        "the run stops with \"Input past end of file\""}},
      {"blanks after the last line end", withSubscriptions("1,06/30/96,40,20\r\n  "),
       {"subscrip.cfg line 2: \"  \": only blanks follow the last line end, and the run stops with \"Input past "
        "end of file\""}},
      {"text after the last line end", withLevels("10,20,5\r\n30"),
       {"levels.cfg line 2: \"30\": reads as 1 item, but a rule has 3, so the items after it are taken into the "
        "wrong rules",
        "levels.cfg line 2: \"30\": the last rule is cut short: it has 1 of its 3 items, and the run stops with "
        "\"Input past end of file\""}},
      {"text after an end mark", withLevels("10,20,5\r\n\x1A" "30,40,1\r\n"),
       {"levels.cfg line 2: \"\\x1A30,40,1\": the text after the end-of-file mark (1Ah) is never read"}},

      // Dates.
      {"dates that name no real day", withSubscriptions("1,02/30/96,40,20\r\n2,13/01/96,40,20\r\n3,02/29/00,40,20\r\n"),
       {"subscrip.cfg line 1: \"1,02/30/96,40,20\": the date \"02/30/96\" names no real day (the year is 1996): "
        "it is read as 03/01/1996",
        "subscrip.cfg line 2: \"2,13/01/96,40,20\": the date \"13/01/96\" names no real day (the year is 1996): "
        "it is read as 01/01/1997",
        "subscrip.cfg line 3: \"3,02/29/00,40,20\": the date \"02/29/00\" names no real day (the year is 1900): "
        "it is read as 03/01/1900"}},
      {"dates far away", withSubscriptions("1,06/30/69,40,20\r\n2,06/30/06,40,20\r\n3,01/01/90,40,20\r\n"),
       {"subscrip.cfg line 1: \"1,06/30/69,40,20\": the date \"06/30/69\" is read as 06/30/1969, more than ten "
        "years before today",
        "subscrip.cfg line 2: \"2,06/30/06,40,20\": the date \"06/30/06\" is read as 06/30/1906, more than ten "
        "years before today",
        "subscrip.cfg line 3: \"3,01/01/90,40,20\": note: the subscription ran out on 01/01/1990, more than 30 "
        "days ago: retire the line"}},
      {"a line run out more than 30 days ago, to retire", withSubscriptions("1,02/14/96,40,20\r\n2,02/13/96,40,20\r\n"),
       {"subscrip.cfg line 2: \"2,02/13/96,40,20\": note: the subscription ran out on 02/13/1996, more than 30 "
        "days ago: retire the line"}},
      {"a date with a blank inside", withSubscriptions("1,06 /30/96,40,20\r\n"),
       {"subscrip.cfg line 1: \"1,06 /30/96,40,20\": the date \"06 /30/96\" holds a blank: it is read as "
        "05/31/1996"}},
      {"no date at all", withSubscriptions("1,June 30,40,20\r\n"),
       {"subscrip.cfg line 1: \"1,June 30,40,20\": the date \"June 30\" holds a blank: it is read as 11/30/1929"}},
      {"a text that is no date", withSubscriptions("1,30.6.96x,40,20\r\n"),
       {"subscrip.cfg line 1: \"1,30.6.96x,40,20\": the date \"30.6.96x\" is not written as MM/DD/YY: it is read "
        "as 06/09/1908"}},

      // Levels.
      {"levels below 0 or not whole", withLevels("-5,20,5\r\n10,20.5,5\r\n10,20,5.5\r\n"),
       {"levels.cfg line 1: \"-5,20,5\": the lower level -5 is below 0, outside 0..32767",
        "levels.cfg line 2: \"10,20.5,5\": the upper level 20.5 is not a whole number: it is taken as 20",
        "levels.cfg line 3: \"10,20,5.5\": the ratio limit 5.5 is not a whole number: it is taken as 6"}},
      {"a level beyond 16 bits", withLevels("10,40000,5\r\n"),
       {"levels.cfg line 1: \"10,40000,5\": the upper level \"40000\" is outside -32768..32767: the run stops "
        "with \"Overflow\""}},
      {"levels that are no number", withLevels("10,abc,5\r\n10,,5\r\n"),
       {"levels.cfg line 1: \"10,abc,5\": the upper level \"abc\" holds no number: it reads as 0",
        "levels.cfg line 2: \"10,,5\": the upper level is empty: it reads as 0"}},
      {"letters typed after a number", withLevels("10,2O,5\r\n10,20x,5\r\n10,20,1.50\r\n"),
       {"levels.cfg line 1: \"10,2O,5\": the upper level \"2O\" has \"O\" after its number: it reads as 2",
        "levels.cfg line 2: \"10,20x,5\": the upper level \"20x\" has \"x\" after its number: it reads as 20",
        "levels.cfg line 3: \"10,20,1.50\": the ratio limit 1.5 is not a whole number: it is taken as 2"}},
      {"a subscription level typed with a letter", withSubscriptions("1,06/30/96,4O,20\r\n"),
       {"subscrip.cfg line 1: \"1,06/30/96,4O,20\": the paid level \"4O\" has \"O\" after its number: it reads "
        "as 4"}},
      {"a type mark that does not fit", withLevels("5.5%,20,5\r\n"),
       {"levels.cfg line 1: \"5.5%,20,5\": the lower level \"5.5%\" stops the run with \"Type mismatch\""}},
      {"subscription levels", withSubscriptions("1,06/30/96,40000,20\r\n2,06/30/96,-1,20\r\n3,06/30/96,25.5,20\r\n"),
       {"subscrip.cfg line 1: \"1,06/30/96,40000,20\": the paid level \"40000\" is outside -32768..32767: the "
        "run stops with \"Overflow\" once it applies",
        "subscrip.cfg line 2: \"2,06/30/96,-1,20\": the paid level -1 is below 0, outside 0..32767",
        "subscrip.cfg line 3: \"3,06/30/96,25.5,20\": the paid level 25.5 is not a whole number: it is taken as "
        "26"}},
      {"an expired level with a type mark that does not fit", withSubscriptions("1,06/30/96,40,5.5%\r\n"),
       {"subscrip.cfg line 1: \"1,06/30/96,40,5.5%\": the expired level \"5.5%\" stops the run with \"Type "
        "mismatch\" once it applies"}},

      // Users the subscriptions name.
      {"user numbers that name no user",
       withSubscriptions("4,06/30/96,40,20\r\n0,06/30/96,40,20\r\n1.5,06/30/96,40,20\r\nx,06/30/96,40,20\r\n"),
       {"subscrip.cfg line 1: \"4,06/30/96,40,20\": user 4 is not in the user file, which holds 3 records",
        "subscrip.cfg line 2: \"0,06/30/96,40,20\": the user number \"0\" names no record (users are numbered "
        "from 1, as whole numbers)",
        "subscrip.cfg line 3: \"1.5,06/30/96,40,20\": the user number \"1.5\" names no record (users are "
        "numbered from 1, as whole numbers)",
        "subscrip.cfg line 4: \"x,06/30/96,40,20\": the user number \"x\" names no record (users are numbered "
        "from 1, as whole numbers)"}},
      {"a user number beyond the double range", withSubscriptions("1e999,06/30/96,40,20\r\n"),
       {"subscrip.cfg line 1: \"1e999,06/30/96,40,20\": the user number \"1e999\" stops the run with "
        "\"Overflow\" at the first record"}},
      {"a user with skip1", withUsers({{"ANN", 10, 1, 0}}),
       {"subscrip.cfg line 1: \"1,06/30/96,40,20\": user 1 (\"ANN\") has a skip flag set, so this subscription "
        "never applies"}},
      {"a user with skip2", withUsers({{"ANN", 10, 0, 7}}),
       {"subscrip.cfg line 1: \"1,06/30/96,40,20\": user 1 (\"ANN\") has a skip flag set, so this subscription "
        "never applies"}},

      // Subscriptions that undo each other.
      {"an old line above its renewal", withSubscriptions("1,02/29/96,40,20\r\n1,06/30/96,40,20\r\n"),
       {"subscrip.cfg line 1: \"1,02/29/96,40,20\": user 1 (\"ANN\") is changed and changed back every night: "
        "line 1 sets 20 (expired), then line 2 sets 40 (paid): 2 report lines and notices each night for no "
        "lasting change"}},
      {"a renewal above an old line", withSubscriptions("1,06/30/96,40,20\r\n1,02/29/96,40,20\r\n"),
       {"subscrip.cfg line 1: \"1,06/30/96,40,20\": user 1 (\"ANN\") is changed and changed back every night: "
        "line 1 sets 40 (paid), then line 2 sets 20 (expired): 2 report lines and notices each night for no "
        "lasting change"}},
      {"two running subscriptions at different levels", withSubscriptions("1,06/30/96,40,20\r\n1,07/30/96,50,20\r\n"),
       {"subscrip.cfg line 1: \"1,06/30/96,40,20\": user 1 (\"ANN\") is changed and changed back every night: "
        "line 1 sets 40 (paid), then line 2 sets 50 (paid): 2 report lines and notices each night for no "
        "lasting change"}},

      // Rules and subscriptions that undo each other.
      {"a ratio rule lowering one whom an expired subscription raises again",
       Board{kCleanLevels, "1,02/29/96,40,20\r\n", userFile({{"ANN", 20, 0, 0, 0, 99}})},
       {"subscrip.cfg line 1: \"1,02/29/96,40,20\": user 1 (\"ANN\") is moved back and forth every night by the "
        "ratio rules and the subscriptions: the rule on line 1 lowers 20 to 10, then line 1 sets 20 (expired): 2 "
        "report lines and notices each night for no lasting change"}},
      {"a paid level that a ratio rule raises away from every night", withSubscriptions("1,06/30/96,10,20\r\n"),
       {"subscrip.cfg line 1: \"1,06/30/96,10,20\": user 1 (\"ANN\") is moved back and forth every night by the "
        "ratio rules and the subscriptions: the rule on line 1 raises 10 to 20, then line 1 sets 10 (paid): 2 "
        "report lines and notices each night for no lasting change"}},
      {"a paid level above the rules, reached once", withSubscriptions("1,06/30/96,40,20\r\n"), {}},
      {"an expired level the rules leave where it is",
       Board{kCleanLevels, "1,02/29/96,40,20\r\n", userFile({{"ANN", 20, 0, 0, 1, 9}})}, {}},

      {"three lines, the middle one at odds", withSubscriptions("1,02/29/96,40,20\r\n1,06/30/96,40,20\r\n"
                                                                 "1,03/01/96,30,20\r\n"),
       {"subscrip.cfg line 2: \"1,06/30/96,40,20\": user 1 (\"ANN\") is changed and changed back every night: "
        "line 2 sets 40 (paid), then line 3 sets 20 (expired): 2 report lines and notices each night for no "
        "lasting change"}},
      {"a level that is not whole is one finding, not two", withSubscriptions("1,06/30/96,25.5,20\r\n"),
       {"subscrip.cfg line 1: \"1,06/30/96,25.5,20\": the paid level 25.5 is not a whole number: it is taken as "
        "26"}},

      // Counters the run cannot divide by.
      {"a denominator of -1 or 65535",
       withUsers({{"ANN", 10, 0, 0, -1, 4}, {"BOB", 10, 0, 0, 65535, 65535}, {"CAROL", 10, 1, 0, -1, 0}}),
       {"users.dat record 1: \"ANN\": the denominator -1 makes the ratio's divisor zero: the run stops at "
        "this record with \"Division by zero\"",
        "users.dat record 2: \"BOB\": the denominator 65535 makes the ratio's divisor zero: the run stops at "
        "this record with \"Overflow\""}},

      // Names.
      {"names with control codes", withUsers({{"ANN\x1B[2J"}, {"BOB"}, {std::string("C\x07" "AROL\x05")}}),
       {"users.dat record 1: \"ANN\\x1B[2J\": the name holds control codes that a terminal acts on (ESC (1Bh)); "
        "shown with cat, a redirected report replays them",
        "users.dat record 3: \"C\\x07AROL\\x05\": the name holds control codes that a terminal acts on (BEL "
        "(07h), 05h); shown with cat, a redirected report replays them"}},

      // Rules.
      {"a rule whose two levels are equal", withLevels("20,20,5\r\n"),
       {"levels.cfg line 1: \"20,20,5\": the lower and upper level are both 20: every night each user at that "
        "level is \"raised\" (a ratio of at most 5) or \"lowered\" (above it) to the same level, in the report "
        "and with a notice"}},
      {"a chain with one limit", withLevels("10,20,5\r\n20,30,5\r\n30,40,5\r\n"),
       {"levels.cfg line 2: \"20,30,5\": rules chain: a user at 10 with a ratio of at most 5 moves up to 20, then "
        "up to 30, then up to 40 in one night (lines 1, 2, 3): no user raised from 10 stays at 20"}},
      {"a chain lowering through every rung", withLevels("20,30,5\r\n10,20,5\r\n"),
       {"levels.cfg line 2: \"10,20,5\": rules chain: a user at 30 with a ratio of 6 or more moves down to 20, "
        "then down to 10 in one night (lines 1, 2): no user lowered from 30 stays at 20"}},
      {"raised and lowered in one night", withLevels("10,20,5\r\n5,20,3\r\n"),
       {"levels.cfg line 2: \"5,20,3\": rules chain: a user at 10 with a ratio from 4 to 5 moves up to 20, then "
        "down to 5 in one night (lines 1, 2): raised and lowered in the same night"}},
      {"lowered and raised in one night", withLevels("10,20,3\r\n10,30,5\r\n"),
       {"levels.cfg line 2: \"10,30,5\": rules chain: a user at 20 with a ratio from 4 to 5 moves down to 10, "
        "then up to 30 in one night (lines 1, 2): raised and lowered in the same night"}},

      // The user file.
      {"a partial record at the end", Board{kCleanLevels, kCleanSubscriptions, userFile(kThreeUsers) + "abc"},
       {"users.dat: the file ends in 3 bytes that make no whole record; the run never reads them"}},

      // What reads as meant here: notes.
      {"a ladder of rules, each rung asking a lower ratio", withLevels("10,20,5\r\n20,30,4\r\n30,40,1\r\n"),
       {"levels.cfg line 2: \"20,30,4\": note: rules chain: a user at 10 with a ratio of at most 1 moves up to 20, "
        "then up to 30, then up to 40 in one night (lines 1, 2, 3): each step asks a lower ratio than the one "
        "before, so users stop on the way",
        "levels.cfg line 2: \"20,30,4\": note: rules chain: a user at 10 with a ratio from 2 to 4 moves up to 20, "
        "then up to 30 in one night (lines 1, 2): each step asks a lower ratio than the one before, so users stop "
        "on the way"}},
      {"a lowering that comes before the rule lowering further", withLevels("20,30,4\r\n10,20,5\r\n"),
       {"levels.cfg line 2: \"10,20,5\": note: rules chain: a user at 30 with a ratio of 6 or more moves down to "
        "20, then down to 10 in one night (lines 1, 2): each step asks a higher ratio than the one before, so "
        "users stop on the way"}},
      {"LF-only line ends", withLevels("10,20,5\n30,40,1\n"),
       {"levels.cfg line 1: \"10,20,5\": note: lines end in LF alone; they are read as line ends, but a DOS "
        "program reading this file would run them together: save it with CR LF line ends"}},
      {"a byte-order mark", withSubscriptions("\xEF\xBB\xBF" "1,06/30/96,40,20\r\n"),
       {"subscrip.cfg line 1: \"\\xEF\\xBB\\xBF1,06/30/96,40,20\": note: the file begins with a byte-order mark "
        "(EF BB BF); it is passed over, but a DOS program reading this file would take it as text: save it "
        "without one"}},
      {"unpadded dates", withSubscriptions("1,3/5/96,40,20\r\n2,12-1-1996,40,20\r\n"),
       {"subscrip.cfg line 1: \"1,3/5/96,40,20\": note: the date \"3/5/96\" is read as the day it shows "
        "(03/05/1996), but a DOS program reading this file would not: write it as 03/05/96",
        "subscrip.cfg line 2: \"2,12-1-1996,40,20\": note: the date \"12-1-1996\" is read as the day it shows "
        "(12/01/1996), but a DOS program reading this file would not: write it as 12/01/96"}},
  };
  for (const Row& row : rows) {
    // Names the row in every failure below, those from the expectations inside check() included;
    // without it they would all point to the same few lines.
    SCOPED_TRACE(row.what);
    Checked checked = check(row.board);
    // Compares the whole list, so a finding too many, one missing or two in another order fails
    // the row. The loop then goes on with the other rows.
    EXPECT_EQ(row.findings, checked.lines);
    for (std::size_t i = 0; i < checked.lines.size(); ++i) {
      // The flag and the wording have to agree both ways: a text with ": note: " must be flagged
      // as a note, and one without it must not be. A new row needs no flag of its own, as its text
      // already says which it is.
      EXPECT_EQ(checked.lines[i].find(": note: ") != std::string::npos, checked.notes[i]) << checked.lines[i];
    }
  }
}

// Moves today back to 1980, so that 06/30/96 lies sixteen years ahead, beyond the ten that pass
// without a warning. The second line is even further ahead but carries 12/31/99, the date that
// stands for a subscription without end, and must stay without a finding.
TEST(ConfigCheck, ADateFarInTheFuture) {
  testing_support::ScriptedConsole console;
  services::FatalHandler fatal{console};
  MemoryHostFiles host;
  host.addDirectory("C:\\BBS\\WORK");
  host.addFile(kLevels, kCleanLevels);
  host.addFile(kSubscriptions, "1,06/30/96,40,20\r\n2,12/31/99,40,20\r\n");
  host.addFile(kUsers, userFile(kThreeUsers));
  services::FileService files{host, fatal};
  std::vector<ConfigFinding> findings =
      maintenance::checkConfiguration("C:\\BBS\\", maintenance::dayNumber("03/15/80"), files);
  // An ASSERT, because the next statement reads findings[0], which does not exist in an empty
  // list.
  ASSERT_EQ(1u, findings.size());
  EXPECT_EQ("subscrip.cfg line 1: \"1,06/30/96,40,20\": the date \"06/30/96\" is read as 06/30/1996, more than "
            "ten years after today",
            findings[0].text);
}

// The home directory goes into every line of messages.bat: one that holds a
// character cmd.exe takes as its own is a warning, and the batch stays as
// it is.
TEST(ConfigCheck, AHomeDirectoryThatCmdWouldSplitIsAWarning) {
  testing_support::ScriptedConsole console;
  services::FatalHandler fatal{console};
  MemoryHostFiles host;
  host.addDirectory("C:\\B&B\\WORK");
  host.addFile(kLevels, kCleanLevels);
  host.addFile(kSubscriptions, "");
  // kUsers points below C:\BBS and would not be found from this home directory; the missing user
  // file would then be a finding too, and the count below would no longer be 1.
  host.addFile("C:\\B&B\\WORK\\USERS.DAT", userFile(kThreeUsers));
  services::FileService files{host, fatal};
  std::vector<ConfigFinding> findings = maintenance::checkConfiguration("C:\\B&B\\", kToday, files);
  ASSERT_EQ(1u, findings.size());
  EXPECT_FALSE(findings[0].isNote);
  // The finding shows each backslash of the directory doubled, so the literal needs four for every
  // one in the path.
  EXPECT_EQ("messages.bat: the home directory \"C:\\\\B&B\\\\\" holds \"&\", which cmd.exe takes as its own when "
            "it runs messages.bat (cmd /c messages.bat), splitting or redirecting every line; gondamir-command runs "
            "the lines as written",
            findings[0].text);
}

// Chains are traced up to 100 rules: a chain through all of them is one
// finding; one rule more and they are not traced.
TEST(ConfigCheck, ChainsAreTracedUpTo100Rules) {
  // Takes the last number of rules that is traced and the first that is not, so a limit moved by
  // one in either direction fails.
  for (int rules : {100, 101}) {
    SCOPED_TRACE(rules);
    std::string levels;
    // Rule i leads from level i to i + 1, as in "1,2,5" and "2,3,5". All share the limit 5, so a
    // user at 1 with a low ratio climbs the whole ladder in one night, up to 101 when there are
    // 100 rules.
    for (int i = 1; i <= rules; ++i) levels += std::to_string(i) + "," + std::to_string(i + 1) + ",5\r\n";
    // No subscription puts a user back on the ladder (that would be a
    // finding of its own).
    Board board = withLevels(levels);
    // With the clean line left in, ANN would be set to 40 each night and climb from there to the
    // top again on the next.
    board.subscriptions = "";
    Checked checked = check(board);
    if (rules == 100) {
      ASSERT_EQ(1u, checked.lines.size());
      EXPECT_EQ(0u, checked.lines[0].find("levels.cfg line 2: \"2,3,5\": rules chain: a user at 1 with a ratio of "
                                          "at most 5 moves up to 2, then up to 3, then up to 4"))
          << checked.lines[0];
    } else {
      // Not even the first 100 rules are reported as a shorter chain: past the limit there is no
      // chain finding at all.
      EXPECT_TRUE(checked.lines.empty());
    }
  }
}

TEST(ConfigCheck, NotesAloneAreNoWarning) {
  // Neither text contains the word note, so the count can only come from the flag.
  std::vector<ConfigFinding> findings = {{"a", true}, {"b", true}};
  EXPECT_EQ(0, maintenance::warningCount(findings));
  findings.push_back({"c", false});
  EXPECT_EQ(1, maintenance::warningCount(findings));
}

// A missing user file is a finding and does not stop the check, unlike a missing levels.cfg or
// subscrip.cfg.
TEST(ConfigCheck, AMissingUserFileIsNotCreated) {
  testing_support::ScriptedConsole console;
  services::FatalHandler fatal{console};
  MemoryHostFiles host;
  // The folder has to exist even though it stays empty: without it the check stops with error 76
  // and returns no findings.
  host.addDirectory("C:\\BBS\\WORK");
  host.addFile(kLevels, kCleanLevels);
  host.addFile(kSubscriptions, "");
  services::FileService files{host, fatal};
  std::vector<ConfigFinding> findings = maintenance::checkConfiguration("C:\\BBS\\", kToday, files);
  ASSERT_EQ(1u, findings.size());
  EXPECT_EQ("users.dat: there is no user file C:\\BBS\\work\\users.dat: the run creates it empty and changes no "
            "one (is the home directory right?)",
            findings[0].text);
  EXPECT_FALSE(host.exists(kUsers));
  // Covers a file created under any name, where the line before looks at the expected path only.
  EXPECT_TRUE(host.created.empty());
}

// A file that cannot be read stops the check as it stops the run.
TEST(ConfigCheck, StopsAsTheRunDoes) {
  // The three flags say which parts of the board exist, and each row leaves out exactly one. No
  // row has a user file, which by itself would be a finding and no stop.
  struct StopRow {
    const char* what;
    bool levels;
    bool subscriptions;
    bool workFolder;
    int error;
  } rows[] = {
      {"no levels.cfg", false, true, true, 53},
      {"no subscrip.cfg", true, false, true, 53},
      {"no work folder", true, true, false, 76},
  };
  for (const StopRow& row : rows) {
    SCOPED_TRACE(row.what);
    testing_support::ScriptedConsole console;
    services::FatalHandler fatal{console};
    MemoryHostFiles host;
    // Without the work folder the home directory is still there, so the error comes from the
    // missing folder alone.
    host.addDirectory(row.workFolder ? "C:\\BBS\\WORK" : "C:\\BBS");
    if (row.levels) host.addFile(kLevels, kCleanLevels);
    if (row.subscriptions) host.addFile(kSubscriptions, kCleanSubscriptions);
    services::FileService files{host, fatal};
    expectFatal(row.error, [&] { maintenance::checkConfiguration("C:\\BBS\\", kToday, files); });
    // The stop leaves checkConfiguration by an exception, possibly with a table still open, so the
    // caller closes the files before the handles are counted.
    files.closeAll();
    EXPECT_EQ(0u, host.openHandleCount());
    EXPECT_TRUE(host.created.empty());
  }
}

// Every host call failing in turn: the check stops with the error the
// failure gives, creates nothing, writes nothing and leaves nothing open.
TEST(ConfigCheck, EveryFailingHostCallStops) {
  // Pass n lets the nth host call fail. The loop has no upper bound, so the test need not know how
  // many calls the check makes and still covers them when that number changes.
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    testing_support::ScriptedConsole console;
    services::FatalHandler fatal{console};
    MemoryHostFiles host;
    host.addDirectory("C:\\BBS\\WORK");
    host.addFile(kLevels, kCleanLevels);
    host.addFile(kSubscriptions, kCleanSubscriptions);
    host.addFile(kUsers, userFile(kThreeUsers));
    host.failCall(n, platform::FileResult::accessDenied);
    services::FileService files{host, fatal};
    bool stopped = false;
    // Caught by hand and not through expectFatal, because the error number depends on which call
    // failed and the last pass must not stop at all.
    try {
      maintenance::checkConfiguration("C:\\BBS\\", kToday, files);
    } catch (const services::FatalStop& stop) {
      stopped = true;
      // Opens and reads refused give "Path/File access error", a refused
      // positioning or length "Bad record number", as in the run.
      int number = static_cast<int>(stop.number);
      EXPECT_TRUE(number == 75 || number == 63) << number;
      files.closeAll();
    }
    // On a pass without a stop nobody has called closeAll, so here the check must have closed
    // everything itself.
    EXPECT_EQ(0u, host.openHandleCount());
    EXPECT_TRUE(host.created.empty());
    EXPECT_EQ(0, host.callCount(MemoryHostFiles::Call::write));
    // A pass that runs to its end is taken to mean that n lies beyond the check's last host call.
    if (!stopped) break;
  }
}

}  // namespace
