// night_log_test.cpp: the night's record for people: the report copied line
// by line into UTF-8, texts from outside made valid UTF-8 on one line, and
// the record's first and last lines.
#include "maintenance/night_log.h"

#include <gtest/gtest.h>

#include <string>

#include "services/fatal.h"

namespace {

// Keeps what the report would show, as bytes.
class KeptOutput : public services::CharacterOutput {
 public:
  // The byte is kept as it came, with no conversion, so that the copy's duty to pass the report on
  // unchanged can be checked by a plain string comparison.
  void writeChar(unsigned char c) override { bytes.push_back(static_cast<char>(c)); }
  int column() const override { return 1; }
  int lineWidth() const override { return 80; }
  void flush() override {}
  std::string bytes;
};

// Each text goes once through a ReportCopy, and two results are checked: the wrapped output
// received the same bytes, and lines() holds the converted form. The row with a NUL gives its
// length, 6, because a string built from a bare literal would end at the NUL and the row would
// test only "A".
TEST(ReportCopy, PassesTheReportOnAndKeepsItsLinesInUtf8) {
  struct Row {
    std::string printed;
    std::string kept;
    const char* why;
  } rows[] = {
      // The printer ends a line with CR (13); the stream form writes CR LF.
      {"JOHN\r", "JOHN\n", "a line end as LF alone"},
      {"A\nB\r", "A\nB\n", "an LF in a name ends a line there, as on the screen and in the stream"},
      {"10   \x18  20\r30   \x19  20\r", "10   \xE2\x86\x91  20\n30   \xE2\x86\x93  20\n", "the arrows"},
      {"J\x94RG \x9A\r", "J\xC3\xB6RG \xC3\x9C\n", "PC letters as Unicode letters"},
      {"A\x1B[5m\x07\r", "A\xE2\x86\x90[5m\xE2\x80\xA2\n", "control codes as their PC glyphs: nothing a terminal acts on"},
      {std::string("A\0B\tC\r", 6), "AB\tC\n", "NUL as nothing, a tab kept"},
      {"cut", "cut\n", "a line left open by a stop is ended"},
      {"", "", "nothing printed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    KeptOutput shown;
    maintenance::ReportCopy copy(shown);
    // The first half goes in as text and the rest byte by byte, so both ways in must continue the
    // same open line. "JOHN\r" has 5 bytes: "JO" goes through writeText, then H, N and CR through
    // writeChar.
    copy.writeText(row.printed.substr(0, row.printed.size() / 2));
    // The cast keeps bytes above 127 positive: \x94 must arrive as 148, also where plain char is
    // signed.
    for (char c : row.printed.substr(row.printed.size() / 2)) copy.writeChar(static_cast<unsigned char>(c));
    EXPECT_EQ(row.printed, shown.bytes) << "the report itself is unchanged";
    EXPECT_EQ(row.kept, copy.lines());
  }
}

// A byte that is no part of valid UTF-8, or that would end the line, becomes \x and two upper-case
// hex digits, byte by byte. A backslash already in the text is not doubled, as the first row
// shows, so an escape in the record cannot be told from the same four characters typed outside.
TEST(NightLog, TextsFromOutsideBecomeValidUtf8OnOneLine) {
  struct Row {
    std::string bytes;
    std::string shown;
  } rows[] = {
      {"C:\\BBS", "C:\\BBS"},
      {"/srv/b\xC3\xB6rse", "/srv/b\xC3\xB6rse"},          // valid UTF-8 stays
      {"C:\\J\x94RG", "C:\\J\\x94RG"},                      // a PC letter is no UTF-8
      {"a\nb\rc", "a\\x0Ab\\x0Dc"},                          // no line end inside
      {"\xE2\x82", "\\xE2\\x82"},                            // a sequence cut short
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                   // a surrogate
      {"\xC0\xAF", "\\xC0\\xAF"},                            // an overlong slash
  };
  for (const Row& row : rows) EXPECT_EQ(row.shown, maintenance::printableUtf8(row.bytes)) << row.shown;
}

TEST(NightLog, TheFirstLineAndTheClosingLines) {
  platform::LocalTime start;
  start.year = 1996;
  start.month = 3;
  start.day = 5;
  start.hour = 4;
  start.minute = 15;
  start.second = 7;
  // Each date and time part is padded with zeros to its width, and the argument holding a space is
  // put in single quotes so that it still reads as one argument. The others stay bare, backslashes
  // included.
  EXPECT_EQ("1996-03-05 04:15:07 /usr/bin/gondamir --log '/var/log/my board.log' C:\\BBS\n",
            maintenance::nightLogHeading(start, {"/usr/bin/gondamir", "--log", "/var/log/my board.log", "C:\\BBS"}));

  // Only some counters are set. The expected text shows the rest as 0, so the structure has to
  // start them at zero.
  maintenance::RunSummary summary;
  summary.recordsRead = 3;
  summary.evaluated = 2;
  summary.writtenBack = 1;
  summary.raised = 1;
  summary.warned = 1;
  summary.batchLines = 4;
  summary.batchWritten = true;
  // A null stop means the night ended normally. With no check warnings set, there is no Warnings
  // line at all.
  EXPECT_EQ("Records: 3 read, 2 evaluated, 1 written back\n"
            "Users: 1 raised, 0 lowered, 0 paid, 0 expired, 1 warned\n"
            "messages.bat: 4 lines\n"
            "Outcome: normal end\n\n",
            maintenance::nightLogClosing(summary, nullptr));

  // The same summary goes on with changes. batchLines is still 4, but the flag decides: the text
  // must say "not written" and not give the count.
  summary.batchWritten = false;
  summary.checkWarnings = 2;
  services::FatalStop stop;
  stop.number = services::ErrorNumber::diskFull;
  // Segment and offset are printed as four hex digits each, so 0x0042 has to appear as 0042 and
  // not as 42.
  stop.location.segment = 0x3A5F;
  stop.location.offset = 0x0042;
  stop.context.doing = "writing";
  stop.context.dosName = "C:\\BBS\\WORK\\USERS.DAT";
  EXPECT_EQ("Records: 3 read, 2 evaluated, 1 written back\n"
            "Users: 1 raised, 0 lowered, 0 paid, 0 expired, 1 warned\n"
            "messages.bat: not written\n"
            "Warnings: the configuration check finds 2 warnings; run gondamir --check\n"
            "Outcome: stopped with Disk full in module GONDAMIR at address 3A5F:0042\n"
            "gondamir: writing C:\\BBS\\WORK\\USERS.DAT: disk full\n\n",
            maintenance::nightLogClosing(summary, &stop));
  EXPECT_EQ("the configuration check finds 1 warning; run gondamir --check", maintenance::checkWarningsLine(1));
  // A night stopped among the records: what the check saw, even nothing.
  summary.checkWarnings = 0;
  // One checked record is enough to bring the Warnings line in with a count of 0, where the first
  // summary, with neither value set, had none. It also takes the singular, "1 record".
  summary.checkedRecords = 1;
  EXPECT_NE(std::string::npos,
            maintenance::nightLogClosing(summary, &stop)
                .find("Warnings: the configuration check finds 0 warnings in the tables and the first 1 record, "
                      "where the night stopped; the rest of the user file was not checked; run gondamir --check\n"));
}

}  // namespace
