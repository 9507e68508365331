// item_reader_test.cpp: items, delimiters, the end of the data, the blocks
// read and the failures of an item file.
#include "services/item_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "services/fatal.h"
#include "services/fatal_handler.h"
#include "services/file_service.h"
#include "support/expect_fatal.h"
#include "support/faulty_host_files.h"
#include "support/memory_host_files.h"
#include "support/scripted_console.h"

namespace {

using platform::FileResult;
using testing_support::expectFatal;
using testing_support::MemoryHostFiles;
using testing_support::ScriptedConsole;
using Call = testing_support::FaultyHostFiles::Call;

// Shows a text item with its control bytes spelled out.
std::string shown(const std::string& text) {
  // The brackets make an empty text show as [] and keep blanks at either end visible, so "  x  "
  // and "x" give different logs.
  std::string out = "[";
  for (char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      // Any other byte goes in raw. The expected logs therefore hold the bytes of a byte-order
      // mark or \x80\xff just as the file does.
      out += c;
    }
  }
  return out + "]";
}

// The memory host, its calls counted and failed on demand; the item file
// is ITEMS.TXT in the current folder, the root of C:.
struct Fixture {
  // Members are built in the order written and refer to one another: faults to host, fatal to
  // console, files to faults and fatal. Keep that order, or a later member is handed to an earlier
  // one before it exists.
  MemoryHostFiles host;
  testing_support::FaultyHostFiles faults{host};
  ScriptedConsole console;
  services::FatalHandler fatal{console};
  services::FileService files{faults, fatal};
  // Call this before building an ItemReader, because the constructor already opens the file. The
  // tests then open it as "items.txt", without drive or folder and in lower case.
  void holding(const std::string& content) { host.addFile("C:\\ITEMS.TXT", content); }
};

// Opens a file holding `content` and runs `steps` on it: I reads an integer
// item, T a text item, ? asks atEnd. The log shows each answer in turn
// (a number, [text], end or more) and ends with stop:N at a stop.
std::string readLog(const std::string& content, const std::string& steps) {
  Fixture fixture;
  fixture.holding(content);
  // Built outside the try block, so a stop while opening is not logged as stop:N but leaves
  // readLog as an exception. The tables here describe files that open.
  services::ItemReader reader(fixture.files, "items.txt");
  std::string log;
  // One try block surrounds the whole loop, so the first stop ends the log and the steps after it
  // are not run.
  try {
    for (char step : steps) {
      // The blank is added before the step runs. A later stop is thus set apart, as in "1 more
      // stop:62", while a stop at the first step gives "stop:62" with nothing before it.
      if (!log.empty()) log += ' ';
      if (step == 'I') log += std::to_string(reader.readIntegerItem());
      if (step == 'T') log += shown(reader.readTextItem());
      if (step == '?') log += reader.atEnd() ? "end" : "more";
      if (step == 'N') log += shown(reader.readNumericItemText());
      if (step == 'B') log += reader.onlyBlanksLeft() ? "blanks" : "more";
      if (step == 'P') {
        services::ItemPosition at = reader.position();
        log += std::to_string(at.line) + "." + std::to_string(at.item) + "-" + std::to_string(at.lastLine);
      }
    }
  } catch (const services::FatalStop& stop) {
    log += "stop:" + std::to_string(static_cast<int>(stop.number));
  }
  // Reached after a stop as well, since the handler above only logs it. The reader must still
  // accept a close once a read has stopped.
  reader.close();
  return log;
}

struct Row {
  // A std::string, not a pointer, because some contents hold a NUL byte and are built with an
  // explicit length. A plain C string would end at the NUL and the rest of the file would be lost.
  std::string content;
  const char* steps;
  const char* log;
  const char* reason;
};

// Taking the array by reference keeps its size as N, which the range loop needs. A plain pointer
// parameter would lose the number of rows.
template <std::size_t N>
void expectLogs(const Row (&rows)[N]) {
  for (const Row& row : rows) {
    // EXPECT_EQ does not end the test, so one wrong row still lets the later rows run. The message
    // gives the row's reason and its content with line ends made visible.
    EXPECT_EQ(row.log, readLog(row.content, row.steps)) << row.reason << ": " << shown(row.content);
  }
}

TEST(ItemReader, IntegerItemsAndTheirSeparators) {
  // A blank ends a number and takes a line end right after it along: "1 \r\n\r\n" gives 1, then 0
  // for the empty line, not two zeros. "1 000" gives 1 and 0. Halves go to the even neighbour:
  // 12.5 to 12, 13.5 to 14. &HFFFF is read as a 16-bit pattern and gives -1, while &H10000 does
  // not fit and stops. The literal "1\0" "2,3" is split because \02 would be a single octal
  // escape.
  const Row rows[] = {
      {"10,20,5\r\n", "III?", "10 20 5 end", "one rule on a line"},
      {"10\r\n20\r\n5\r\n", "III?", "10 20 5 end", "one item per line"},
      {"10 20 5\r\n", "III?", "10 20 5 end", "blanks instead of commas"},
      {"10 , 20 , 5\r\n", "III?", "10 20 5 end", "blanks around the commas"},
      {"  10,   20,5   \r\n", "III?", "10 20 5 end", "blanks before items and before the line end"},
      {"1\r2\r3\r", "III?", "1 2 3 end", "lone CRs end items"},
      {"1\r\n2\r3\r\n", "III?", "1 2 3 end", "CR LF and lone CR alike"},
      {"1 000\r\n", "II?", "1 0 end", "a blank ends a numeric item"},
      {"1 \r2", "II?", "1 2 end", "blank, then a lone CR"},
      {"1 \r\n\r\n", "I?I?", "1 more 0 end", "blank, CR LF, then an empty line"},
      {"1\t000\r\n", "I?", "1000 end", "a tab does not end a numeric item"},
      {"1,,2\r\n", "III?", "1 0 2 end", "two commas give an empty item"},
      {"1,\r\n2\r\n", "III?", "1 0 2 end", "a comma at the line end adds an empty item"},
      {"\r\n", "I?", "0 end", "an empty line is an empty item"},
      {"12.5,13.5,-2.5\r\n", "III", "12 14 -2", "halves to even"},
      {"12abc,abc,1e3\r\n", "III", "12 0 1000", "text after the number is ignored"},
      {"&HFF,&HFFFF,&O17\r\n", "III", "255 -1 15", "hexadecimal and octal"},
      {"\"5\",3\r\n", "II", "0 3", "a quote is no number"},
      {"5%,6!\r\n", "II", "5 6", "type marks"},
      {"32768\r\n", "I", "stop:6", "one past the 16-bit range"},
      {"&H10000\r\n", "I", "stop:6", "65536"},
      {"1E400\r\n", "I", "stop:6", "beyond the double range"},
      {"5.5%\r\n", "I", "stop:13", "mark does not fit"},
      {std::string("1\0" "2,3", 5), "II", "12 3", "NUL is dropped"},
      {"7", "I?", "7 end", "the last item ends at the end of the file"},
  };
  expectLogs(rows);
}

// Every kind of line end in one table: CR LF and a lone CR as they always
// were, a lone LF now ending a line by itself, and quoted items keeping
// their line ends.
TEST(ItemReader, LineEnds) {
  // CR LF counts as one line end, but LF CR as two: in "1\n\r2\r\n" the LF ends the 1, the CR ends
  // an empty item read as 0, and then comes 2. In the last row atEnd still answers more, because
  // blanks remain, yet the next read finds no item and stops. "\x1a" "8" is split so that the 8
  // does not become part of the hexadecimal escape.
  const Row rows[] = {
      {"1,2\r\n3\r\n", "III?", "1 2 3 end", "CR LF"},
      {"1,2\r3\r", "III?", "1 2 3 end", "lone CRs"},
      {"ab\r\ncd\r", "TT?", "[ab] [cd] end", "CR LF and a lone CR end texts"},
      {"\"a\r\nb\"\r\nc", "TT?", "[a\\r\\nb] [c] end", "a quoted item keeps CR LF"},
      {"\"a\nb\nc\"\n", "T?", "[a\\nb\\nc] end", "a quoted item keeps LFs"},
      {"1\r\n\r\n", "I?I?", "1 more 0 end", "CR LF, then an empty line"},
      {"5\n20\n", "II?", "5 20 end", "a lone LF ends a number"},
      {"ab\ncd\n", "TT?", "[ab] [cd] end", "a lone LF ends a text"},
      {"10,20,5\n1,2,3\n", "IIIIII?", "10 20 5 1 2 3 end", "LF-only lines read as CR LF lines"},
      {"1\n\r2\r\n", "III?", "1 0 2 end", "LF CR is two line ends: an empty item between"},
      {"1\n\n2\n", "III?", "1 0 2 end", "an empty LF-only line is an empty item"},
      {"1\r\n\n", "I?I?", "1 more 0 end", "CR LF, then an LF"},
      {"\n5\n", "II?", "0 5 end", "an LF first is an empty line"},
      {"1 \n2\n", "II?", "1 2 end", "a blank that ends a number, then an LF"},
      {"ab   \ncd", "TT?", "[ab] [cd] end", "blanks before an LF go"},
      {"\"ab\"\ncd\n", "TT?", "[ab] [cd] end", "an LF after a closing quote ends the line"},
      {"\"ab\"  \n\ncd", "TTT?", "[ab] [] [cd] end", "blanks and an LF after a quote, then an empty line"},
      {std::string("1\0\n2", 4), "II?", "1 2 end", "a NUL before the LF is dropped"},
      {"1,\n", "II?", "1 0 end", "a comma before an LF adds an empty item"},
      {"7\n\x1a" "8", "I?", "7 end", "1Ah after an LF"},
      {"1\n   ", "I?I", "1 more stop:62", "only blanks after the last LF"},
  };
  expectLogs(rows);
}

// The three bytes are dropped only when complete and at the very start of the file. Any other
// place or a shorter run leaves them as ordinary text.
TEST(ItemReader, AByteOrderMarkAtTheStartIsPassedOver) {
  const std::string mark = "\xef\xbb\xbf";
  // Unlike Row, the expected log is a std::string here, because several rows build it by joining
  // the mark to other text.
  struct MarkRow {
    std::string content;
    const char* steps;
    std::string log;
    const char* reason;
  };
  // The two-byte rows check that bytes already looked at are given back when the third does not
  // match or the file ends. In the last row the leading blank is skipped as for any text, but the
  // mark behind it stays.
  const MarkRow rows[] = {
      {mark + "10,20,5\r\n", "III?", "10 20 5 end", "before numbers"},
      {mark + "Smith\r\n", "T?", "[Smith] end", "before a text"},
      {mark + "\"a\"", "T?", "[a] end", "before a quote"},
      {mark, "?", "end", "the mark alone is an empty file"},
      {mark + "\x1a" "1", "?", "end", "the mark, then 1Ah"},
      {mark + mark + "x", "T", "[" + mark + "x]", "only the first one"},
      {"x" + mark, "T", "[x" + mark + "]", "one later in the file is a text's bytes"},
      {"\xef\xbb" "1", "T", "[\xef\xbb" "1]", "an incomplete mark is kept"},
      {"\xef\xbb", "T?", "[\xef\xbb] end", "an incomplete mark ending the file"},
      {" " + mark + "1", "T", "[" + mark + "1]", "not at the very start"},
  };
  for (const MarkRow& row : rows) {
    EXPECT_EQ(row.log, readLog(row.content, row.steps)) << row.reason << ": " << shown(row.content);
  }
}

TEST(ItemReader, AByteOrderMarkAcrossShortReads) {
  // A host that gives one byte at a time still has its mark passed over.
  Fixture fixture;
  // The literal is split after \xbf because a hexadecimal escape takes in every hex digit that
  // follows, and the 1 and 2 would be swallowed.
  fixture.holding(
      "\xef\xbb\xbf"
      "12\r\n");
  // The mark now arrives over three reads, so a check that looked only at what the first read
  // returned would miss it.
  fixture.host.shortReadLimit = 1;
  services::ItemReader reader(fixture.files, "items.txt");
  EXPECT_EQ(12, reader.readIntegerItem());
  EXPECT_TRUE(reader.atEnd());
  reader.close();
}

// P logs line.item-lastLine of the item read last; N reads a numeric item's
// text; B asks whether only blanks are left.
TEST(ItemReader, PositionsCountLinesAsAnEditorShowsThem) {
  const Row rows[] = {
      {"10,20,5\r\n", "PIPIPIP", "1.0-1 10 1.1-1 20 1.2-1 5 1.3-1", "three items on line 1"},
      {"1,2,3\r\n4,5,6\r\n", "IIIIP", "1 2 3 4 2.1-2", "the next line starts again at item 1"},
      {"1\r2\r3", "IIIP", "1 2 3 3.1-3", "lone CRs"},
      {"1\n2\n3\n", "IIIP", "1 2 3 3.1-3", "LF-only lines"},
      {"1\n\r2\r\n", "IIIP", "1 0 2 3.1-3", "LF CR is two line ends"},
      {"\xef\xbb\xbf" "1,2\n3", "IIIP", "1 2 3 2.1-2", "a byte-order mark is on line 1"},
      {"ab,\"c\r\nd\",e\r\n", "TTPTP", "[ab] [c\\r\\nd] 1.2-2 [e] 2.1-2", "a quoted line end counts as one"},
      {"1,2,3\r\n\r\n", "IIIIPIP", "1 2 3 0 2.1-2 stop:62", "an empty line, then the end"},
      {"1,2\r\n", "IIP", "1 2 1.2-1", "an item ended by a line end ends on its line"},
      {"  7  ,8\r\n", "NPNP", "[7] 1.1-1 [8] 1.2-1", "numeric texts are not converted"},
      {"40000\r\n", "N", "[40000]", "no overflow without conversion"},
      {"1\r\n   ", "I?BP", "1 more blanks 1.1-1", "only blanks after the last line end"},
      {"1\r\n  2", "I?BI", "1 more more 2", "blanks, then an item"},
      {"1\r\n\r\n", "I?B", "1 more more", "an empty line is an item, not blanks"},
  };
  expectLogs(rows);
}

// A read that finds no item still moves the position on, so a stop can point at the place where
// the item was expected.
TEST(ItemReader, PositionOfAMissingItem) {
  Fixture fixture;
  fixture.holding("1,2,3\r\n4,5");
  services::ItemReader reader(fixture.files, "items.txt");
  for (int i = 0; i < 5; ++i) reader.readIntegerItem();
  expectFatal(62, [&] { reader.readIntegerItem(); });
  EXPECT_EQ(2, reader.position().line);
  EXPECT_EQ(3, reader.position().item);
  reader.close();
}

TEST(ItemReader, TextItems) {
  // Blanks and tabs differ by side: both are skipped before a text, but only blanks are cut from
  // its end, so "\tab\t  ,x" gives ab with its second tab. A quote opens a quoted text only as the
  // first byte after that skipping; in a"b it is plain text. A closing quote ends the item without
  // needing a comma, so "ab"cd,ef holds three items.
  const Row rows[] = {
      {"John Smith,x\r\n", "TT?", "[John Smith] [x] end", "blanks inside stay"},
      {"ab   ,cd\r\n", "TT?", "[ab] [cd] end", "blanks before the comma go"},
      {"ab   \r\n", "T?", "[ab] end", "blanks before the line end go"},
      {"  \t ab\t\r\n", "T?", "[ab\\t] end", "leading blanks and tabs go, a trailing tab stays"},
      {"\tab\t  ,x\r\n", "TT", "[ab\\t] [x]", "a tab before trailing blanks stays"},
      {"a\"b,c\r\n", "TT", "[a\"b] [c]", "a quote inside an unquoted text"},
      {"\"a, b \",c\r\n", "TT?", "[a, b ] [c] end", "a quoted text keeps commas and blanks"},
      {"\"ab\"cd,ef\r\n", "TTT?", "[ab] [cd] [ef] end", "what follows a closing quote is the next item"},
      {"\"ab\"   ,cd\r\n", "TT?", "[ab] [cd] end", "blanks and a comma after a closing quote"},
      {"\"ab\"  \r\ncd\r\n", "TT?", "[ab] [cd] end", "blanks and CR LF after a closing quote"},
      {"\"ab\"\rcd", "TT?", "[ab] [cd] end", "a lone CR after a closing quote"},
      {"\"a\r\nb\"\r\nc\r\n", "TT?", "[a\\r\\nb] [c] end", "a quoted text keeps line ends"},
      {"  \"  x  \"\r\n", "T?", "[  x  ] end", "blanks before the opening quote are skipped"},
      {std::string("\"a\0b\"", 5), "T?", "[ab] end", "a NUL is dropped from a quoted text"},
      {std::string("a\0b", 3), "T?", "[ab] end", "a NUL is dropped from an unquoted text"},
      {"\"abc", "T?", "[abc] end", "the end of the data closes a quote"},
      {"\"\",x\r\n", "TT", "[] [x]", "an empty quoted text"},
      {"a,,b\r\n", "TTT?", "[a] [] [b] end", "two commas give an empty text"},
      {"   \r\n", "T?", "[] end", "a line of blanks is an empty text"},
      {"\t\r\n", "T?", "[] end", "a lone tab is an empty text"},
      {"10,Smith\r\n", "IT?", "10 [Smith] end", "kinds may mix"},
      {"a b c\r\n", "T?", "[a b c] end", "a blank does not end a text item"},
      {"\x80\xff,x\r\n", "TT", "[\x80\xff] [x]", "bytes are taken as they are"},
  };
  expectLogs(rows);
}

TEST(ItemReader, EndOfTheData) {
  // A comma at the very end of the data adds no item: "1," stops at the second read, whereas
  // "1,\r\n" in the integer table gives an empty item read as 0. The byte 1Ah ends the data
  // wherever it stands, even inside quotes, and what follows it is not read as items.
  const Row rows[] = {
      {"", "?", "end", "an empty file"},
      {"", "I", "stop:62", "reading an empty file"},
      {"", "T", "stop:62", "reading an empty file as text"},
      {"\x1a" "10,20", "?I", "end stop:62", "1Ah first"},
      {"10,2\x1a" "0,5", "II?I", "10 2 end stop:62", "1Ah in the middle of an item ends it"},
      {"ab\x1a" "cd", "T?", "[ab] end", "1Ah ends a text item"},
      {"\"ab\x1a" "cd\"", "T?", "[ab] end", "1Ah ends a quoted text"},
      {"1,2\r\n", "II?", "1 2 end", "CR LF right after the last item"},
      {"1,2\r\n\r\n", "II?I?I", "1 2 more 0 end stop:62", "one empty line at the end"},
      {"1,2\r\n   ", "II?I", "1 2 more stop:62", "only blanks after the last line end"},
      {"1,2\r\n   ", "II?T", "1 2 more stop:62", "only blanks after the last line end, as text"},
      {"1,", "I?I?", "1 end stop:62 ", "a comma at the very end"},
      {"1", "I??I?", "1 end end stop:62 ", "the end stays met"},
      {"7", "???I", "more more more 7", "atEnd consumes nothing"},
      {"1 \x1a", "I?", "1 end", "1Ah after the blank that ended a number"},
      {"1\r\x1a", "I?", "1 end", "1Ah after a CR"},
  };
  for (const Row& row : rows) {
    // Rows with a step after the stop carry a trailing blank in their expected log. readLog adds
    // nothing once it has stopped, so the blank is removed here before comparing; this is why the
    // table does not go through expectLogs.
    std::string expected = row.log;
    while (!expected.empty() && expected.back() == ' ') expected.pop_back();
    EXPECT_EQ(expected, readLog(row.content, row.steps)) << row.reason << ": " << shown(row.content);
  }
}

TEST(ItemReader, ReadsForwardIn512ByteBlocksOnlyWhenAsked) {
  // Items of "1234," repeated: 1300 bytes, the item at 510 spans two blocks.
  std::string content;
  while (content.size() < 1300) content += "1234,";
  Fixture fixture;
  fixture.holding(content);
  services::ItemReader reader(fixture.files, "items.txt");
  // The constructor opens the file without reading from it. A failing first block therefore shows
  // up at the first request for an item, not while the reader is built.
  EXPECT_TRUE(fixture.host.readLengths.empty()) << "nothing is read before the first request";
  int items = 0;
  // The content ends with a comma, which adds no item, so 1300 bytes at 5 bytes each give exactly
  // 260 items. The item at offset 510 has "12" in the first block and "34" in the second.
  while (!reader.atEnd()) {
    EXPECT_EQ(1234, reader.readIntegerItem()) << "item " << items;
    ++items;
  }
  EXPECT_EQ(260, items);
  // The file is used up by 512, 512 and 276 bytes, and a fourth read returns nothing. The loop
  // below expects a full 512 in each request, including those that get less back.
  ASSERT_EQ(4u, fixture.host.readLengths.size()) << "three blocks and the read that finds the end";
  for (std::size_t length : fixture.host.readLengths) EXPECT_EQ(512u, length);
  // Looking ahead must not move the file position: a byte that is put back has to come from
  // memory, not from a seek and a second read.
  EXPECT_EQ(0, fixture.faults.callCount(Call::seek));
  EXPECT_EQ(0, fixture.faults.callCount(Call::write));
  ASSERT_EQ(1u, fixture.host.opened.size());
  EXPECT_EQ(platform::OpenAccess::readOnly, fixture.host.opened[0].access);
  reader.close();
  EXPECT_EQ(1, fixture.faults.callCount(Call::close));
  EXPECT_FALSE(fixture.files.isOpen(1));
}

TEST(ItemReader, NothingAfterTheEndMarkIsRead) {
  Fixture fixture;
  // The content is 2002 bytes long and would need several blocks. The end mark lies in the first
  // one, so a single read has to be enough.
  fixture.holding("1\x1a" + std::string(2000, '5'));
  services::ItemReader reader(fixture.files, "items.txt");
  EXPECT_EQ(1, reader.readIntegerItem());
  EXPECT_TRUE(reader.atEnd());
  // Asked twice on purpose: the end must stay met and must not cause another read, which the count
  // of reads below confirms.
  EXPECT_TRUE(reader.atEnd());
  expectFatal(62, [&] { reader.readIntegerItem(); });
  EXPECT_EQ(1u, fixture.host.readLengths.size());
  reader.close();
}

TEST(ItemReader, PutBackAcrossABlockEdge) {
  // The blank that ends the number is the last byte of the first block; the
  // byte after it, in the next block, is looked at and put back.
  std::string content(510, ' ');
  // Blanks fill offsets 0 to 509, so the 7 is at 510, its blank at 511 and the 8 at 512, the first
  // byte of the second block.
  content += "7 8\r\n";
  Fixture fixture;
  fixture.holding(content);
  services::ItemReader reader(fixture.files, "items.txt");
  EXPECT_EQ(7, reader.readIntegerItem());
  // The 8 is lost here if the byte put back does not survive the loading of the second block.
  EXPECT_EQ(8, reader.readIntegerItem());
  EXPECT_TRUE(reader.atEnd());
  reader.close();
}

TEST(ItemReader, ALongItemHasNoLimit) {
  // With its line end the text takes 5002 bytes, so one item is gathered from ten blocks.
  std::string text(5000, 'x');
  Fixture fixture;
  fixture.holding(text + "\r\n");
  services::ItemReader reader(fixture.files, "items.txt");
  EXPECT_EQ(text, reader.readTextItem());
  EXPECT_TRUE(reader.atEnd());
  reader.close();
}

TEST(ItemReader, OpenFailures) {
  struct FailRow {
    FileResult answer;
    int error;
    const char* reason;
  } rows[] = {
      {FileResult::fileNotFound, 53, "no such file"},
      {FileResult::pathNotFound, 76, "no such directory"},
      {FileResult::sharingViolation, 70, "held by another program"},
      {FileResult::accessDenied, 75, "access refused"},
      {FileResult::otherFailure, 53, "any other refusal"},
      {FileResult::ambiguous, 75, "case twins"},
  };
  // Each row needs a fresh fixture, as both the planned failure and the count of calls belong to
  // it.
  for (const FailRow& row : rows) {
    SCOPED_TRACE(row.reason);
    Fixture fixture;
    // The file does exist, so the stop can come only from the answer planned on the next line.
    fixture.holding("");
    fixture.faults.failCall(1, row.answer, Call::open, true);
    // The stop comes out of the constructor, so no reader exists to close afterwards. The checks
    // below make sure that a failed open leaves neither a channel nor a host handle behind.
    expectFatal(row.error, [&] { services::ItemReader reader(fixture.files, "items.txt"); });
    EXPECT_FALSE(fixture.files.isOpen(1));
    EXPECT_EQ(0u, fixture.host.openHandleCount());
  }
}

TEST(ItemReader, MissingFileIsNotCreated) {
  Fixture fixture;
  expectFatal(53, [&] { services::ItemReader reader(fixture.files, "levels.cfg"); });
  // The failed attempt is recorded too. Exactly one read-only open shows that the reader did not
  // try again in a way that would create the file.
  ASSERT_EQ(1u, fixture.host.opened.size());
  EXPECT_EQ(platform::OpenAccess::readOnly, fixture.host.opened[0].access);
  EXPECT_FALSE(fixture.files.isOpen(1));
}

TEST(ItemReader, ReadFailures) {
  struct FailRow {
    FileResult answer;
    // Counts reads only, from 1; the open that comes before them is not included.
    int failingRead;
    int error;
    const char* reason;
  } rows[] = {
      {FileResult::sharingViolation, 1, 70, "first block locked"},
      {FileResult::otherFailure, 1, 75, "first block unreadable"},
      {FileResult::accessDenied, 2, 75, "second block refused"},
  };
  for (const FailRow& row : rows) {
    SCOPED_TRACE(row.reason);
    Fixture fixture;
    // 600 bytes without a separator form a single item that runs past the first block, so one
    // readTextItem call reaches the second read and the third row can fail there.
    fixture.holding(std::string(600, '1'));
    fixture.faults.failCall(row.failingRead, row.answer, Call::read, true);
    services::ItemReader reader(fixture.files, "items.txt");
    expectFatal(row.error, [&] { reader.readTextItem(); });
    // The stop's step that lets go of the files (closeAll) frees the channel.
    fixture.files.closeAll();
    EXPECT_EQ(0u, fixture.host.openHandleCount());
  }
}

struct MemoryFixture {
  MemoryHostFiles host;
  ScriptedConsole console;
  services::FatalHandler fatal{console};
  services::FileService files{host, fatal};
  // The current folder is given without drive or leading backslash, and in lower case. The tests
  // add their files under C:\BBS\MAINT, so finding them also depends on names matching regardless
  // of case.
  MemoryFixture() { host.currentDirectories['C'] = "bbs\\maint"; }
};

TEST(ItemReaderOnHostFiles, NameWithoutDirectoryIsInTheCurrentDirectory) {
  MemoryFixture fixture;
  fixture.host.addFile("C:\\BBS\\MAINT\\LEVELS.CFG", "10,20,5\r\n");
  // A file of the same name in the root, with other numbers: if the current folder were ignored,
  // the first read would give 1 instead of 10.
  fixture.host.addFile("C:\\LEVELS.CFG", "1,2,3\r\n");
  services::ItemReader reader(fixture.files, "levels.cfg");
  EXPECT_EQ(10, reader.readIntegerItem());
  EXPECT_EQ(20, reader.readIntegerItem());
  EXPECT_EQ(5, reader.readIntegerItem());
  EXPECT_TRUE(reader.atEnd());
  reader.close();
  ASSERT_EQ(1u, fixture.host.opened.size());
  EXPECT_EQ(platform::OpenAccess::readOnly, fixture.host.opened[0].access);
  EXPECT_EQ(0u, fixture.host.openHandleCount());
  EXPECT_TRUE(fixture.host.created.empty()) << "an item file is never created";
  EXPECT_EQ(0, fixture.host.callCount(MemoryHostFiles::Call::write));
  EXPECT_EQ(0, fixture.host.callCount(MemoryHostFiles::Call::seek));
}

TEST(ItemReaderOnHostFiles, MissingFileOrDirectory) {
  struct FailRow {
    const char* name;
    int error;
    const char* reason;
  } rows[] = {
      {"levels.cfg", 53, "no such file"},
      {"nodir\\levels.cfg", 76, "no such directory"},
      {"C:\\BBS\\MAINT\\", 75, "a directory is no file"},
      {"E:\\levels.cfg", 76, "a drive mapped to nothing, named from its root"},
  };
  for (const FailRow& row : rows) {
    SCOPED_TRACE(row.reason);
    MemoryFixture fixture;
    // The folder exists but is empty, so the first row fails for the missing file and not for a
    // missing directory.
    fixture.host.addDirectory("C:\\BBS\\MAINT");
    expectFatal(row.error, [&] { services::ItemReader reader(fixture.files, row.name); });
    EXPECT_TRUE(fixture.host.created.empty());
    EXPECT_EQ(0u, fixture.host.openHandleCount());
  }
}

// Fails the first host call, then the second, and so on until a run gets through, so each call the
// reader makes is seen to stop with the right number and to leave nothing open.
TEST(ItemReaderOnHostFiles, EveryFailingHostCallStopsTheRun) {
  // 1300 bytes of items: an open, four reads (the last finds the end), a close.
  std::string content;
  while (content.size() < 1300) content += "1234,";
  struct SweepRow {
    FileResult answer;
    int errors[6];  // for a failure of call 1 (the open) to 6 (the close)
  } rows[] = {
      {FileResult::otherFailure, {53, 75, 75, 75, 75, 75}},
      {FileResult::sharingViolation, {70, 70, 70, 70, 70, 70}},
      {FileResult::accessDenied, {75, 75, 75, 75, 75, 75}},
  };
  for (const SweepRow& row : rows) {
    // The loop has no end condition of its own: it leaves through the break below, once call n is
    // one the run never makes.
    for (int n = 1;; ++n) {
      SCOPED_TRACE("call " + std::to_string(n) + " fails");
      MemoryFixture fixture;
      fixture.host.addFile("C:\\BBS\\MAINT\\ITEMS.TXT", content);
      // Here n counts host calls of every kind, unlike the failures planned for opens or reads
      // alone: 1 is the open, 2 to 5 are the reads and 6 is the close.
      fixture.host.failCall(n, row.answer);
      int items = 0;
      try {
        services::ItemReader reader(fixture.files, "items.txt");
        while (!reader.atEnd()) {
          EXPECT_EQ(1234, reader.readIntegerItem());
          ++items;
        }
        // Kept inside the try block because a failing close raises a stop as well; that is the
        // case n = 6.
        reader.close();
      } catch (const services::FatalStop& stop) {
        // Guards the index below: errors has six entries, and a stop at n = 7 would read past
        // them.
        ASSERT_LE(n, 6);
        EXPECT_EQ(row.errors[n - 1], static_cast<int>(stop.number));
        fixture.files.closeAll();
        EXPECT_EQ(0u, fixture.host.openHandleCount()) << "no channel is left open";
        continue;
      }
      // Six calls make up a complete run, so the first n that does no harm must be 7. A smaller n
      // here would mean that a failure had gone unnoticed.
      EXPECT_EQ(7, n) << "the run completes once the failing call comes after the close";
      EXPECT_EQ(260, items);
      break;
    }
  }
}

}  // namespace

namespace {

// A stop while reading items names the file, its line and the item.
TEST(ItemReaderOnHostFiles, AStopNamesTheFileTheLineAndTheItem) {
  struct StopRow {
    std::string content;
    int reads;
    int error;
    std::int64_t line;
    std::int64_t item;
  } rows[] = {
      {"10,20,5\r\n20,30\r\n", 6, 62, 2, 3},
      {"", 1, 62, 1, 1},
      {"  ", 1, 62, 1, 1},
      {"10,20,5\n20,40000,5\n", 5, 6, 2, 2},
      {"1,2\r\n3,%\r\n", 4, 13, 2, 2},
      {"\xef\xbb\xbf" "1\n2\n\n", 4, 62, 3, 2},
  };
  for (const StopRow& row : rows) {
    SCOPED_TRACE(shown(row.content));
    MemoryFixture fixture;
    fixture.host.addFile("C:\\BBS\\MAINT\\ITEMS.TXT", row.content);
    services::ItemReader reader(fixture.files, "items.txt");
    try {
      for (int i = 0; i < row.reads; ++i) reader.readIntegerItem();
      // Reached only if no read stopped. It records the failure without leaving the test, so the
      // reader is still closed and the next row runs.
      ADD_FAILURE() << "no stop";
    } catch (const services::FatalStop& stop) {
      EXPECT_EQ(row.error, static_cast<int>(stop.number));
      EXPECT_EQ("reading", stop.context.doing);
      // The stop gives the full path, not the name passed in: the folder keeps the lower case of
      // the current directory, and the file name is in upper case.
      EXPECT_EQ("C:\\bbs\\maint\\ITEMS.TXT", stop.context.dosName);
      EXPECT_EQ(row.line, stop.context.line);
      EXPECT_EQ(row.item, stop.context.item);
    }
    reader.close();
  }
}

}  // namespace
