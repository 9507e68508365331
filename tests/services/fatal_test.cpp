// fatal_test.cpp: the error table, the report's bytes and the prompt.
#include "services/fatal.h"
#include "services/fatal_handler.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "support/expect_fatal.h"
#include "support/scripted_console.h"

namespace {

using services::ErrorNumber;
using services::StopPlace;
using testing_support::expectFatal;
using testing_support::ScriptedConsole;

// The texts are compared character by character, so it does not matter where the table keeps them.
// Number 255 is listed with the same text that numbers without a row fall back to.
TEST(ErrorText, EveryRaisedNumberHasItsText) {
  struct Row {
    unsigned number;
    const char* text;
  } rows[] = {
      {5, "Illegal function call"},  {6, "Overflow"},
      {7, "Out of memory"},          {11, "Division by zero"},
      {13, "Type mismatch"},         {14, "Out of string space"},
      {24, "Device timeout"},        {25, "Device fault"},
      {27, "Out of paper"},          {52, "Bad file name or number"},
      {53, "File not found"},        {54, "Bad file mode"},
      {55, "File already open"},     {57, "Device I/O error"},
      {59, "Bad record length"},     {61, "Disk full"},
      {62, "Input past end of file"}, {63, "Bad record number"},
      {64, "Bad file name"},         {67, "Too many files"},
      {68, "Device unavailable"},    {70, "Permission denied"},
      {71, "Disk not ready"},        {72, "Disk-media error"},
      {75, "Path/File access error"}, {76, "Path not found"},
      {255, "Unprintable error"},
  };
  for (const Row& row : rows) EXPECT_STREQ(row.text, services::errorText(row.number)) << row.number;
}

// The numbers are gaps in the table above and its edges: 0 and 1 below the first row, 60 between
// 59 and 61, 77 just after 76, and 254 just before 255.
TEST(ErrorText, NumberWithoutRowIsUnprintable) {
  for (unsigned n : {0u, 1u, 8u, 12u, 60u, 77u, 100u, 254u}) {
    EXPECT_STREQ("Unprintable error", services::errorText(n)) << n;
  }
}

TEST(FatalStop, ReportIsOneLineBetweenLineEnds) {
  ScriptedConsole console;
  // An unfinished line is already on the screen, so the report has to begin with its own line end
  // or it would run on from this text.
  console.written = "half a line";
  services::FatalHandler handler(console);
  services::FatalStop stop = expectFatal(53, [] { services::raiseFatal(ErrorNumber::fileNotFound, StopPlace::openItemsFileNotFound); });
  // The exit status is the error number itself.
  EXPECT_EQ(53, services::exitStatusOf(stop));
  handler.writeReport(stop);
  std::regex report("half a line\r\nFile not found in module GONDAMIR at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
  // The match covers the whole text, so a second line or a missing last line end fails too. The
  // address may be any two groups of four upper-case hex digits.
  EXPECT_TRUE(std::regex_match(console.written, report)) << console.written;
  // Nothing of the report may still be held back when writeReport returns.
  EXPECT_EQ(console.written, console.flushed);
  EXPECT_EQ("", console.errors);
  // Writing the report does not wait for a key; that is left to promptForKey.
  EXPECT_EQ(0, console.keyWaits);
}

// One redirected handle is enough to drop both the prompt and the wait, so a run from a script
// does not hang on a key that nobody presses.
TEST(FatalStop, KeyPromptOnlyWhenBothHandlesAreTheConsole) {
  struct Row {
    bool input, output;
    int waits;
  } rows[] = {{true, true, 1}, {true, false, 0}, {false, true, 0}, {false, false, 0}};
  for (const Row& row : rows) {
    ScriptedConsole console;
    console.inputTerminal = row.input;
    console.outputTerminal = row.output;
    services::FatalHandler handler(console);
    services::FatalStop stop = expectFatal(6, [] { services::raiseFatal(ErrorNumber::overflow, StopPlace::int16OutOfRange); });
    handler.writeReport(stop);
    handler.promptForKey();
    EXPECT_EQ(row.waits, console.keyWaits);
    // The first line end closes the report and the second leaves an empty line. The one after the
    // prompt is written once the key has come.
    bool prompted = console.written.find("\r\n\r\nHit any key to return to system\r\n") != std::string::npos;
    EXPECT_EQ(row.waits == 1, prompted) << console.written;
  }
}

// What was out on the screen when the key wait began.
struct PromptConsole : ScriptedConsole {
  std::string outAtWait;
  void waitForKey() override {
    // Takes the flushed bytes, not the written ones, and takes them before the base class handles
    // the wait. A prompt still sitting in a buffer would therefore be missing here.
    outAtWait = flushed;
    ScriptedConsole::waitForKey();
  }
};

TEST(FatalStop, PromptIsShownBeforeTheWaitAndTheLineEndsAfterTheKey) {
  PromptConsole console;
  console.inputTerminal = console.outputTerminal = true;
  services::FatalHandler handler(console);
  services::FatalStop stop = expectFatal(6, [] { services::raiseFatal(ErrorNumber::overflow, StopPlace::int16OutOfRange); });
  handler.writeReport(stop);
  handler.promptForKey();
  // The pattern stops right after the prompt's last word: a line end sent before the wait would
  // break the match. The leading line end belongs to the report, which writes it even on an empty
  // screen.
  std::regex atWait("\r\nOverflow in module GONDAMIR at address [0-9A-F]{4}:[0-9A-F]{4}\r\n\r\nHit any key to return to system");
  EXPECT_TRUE(std::regex_match(console.outAtWait, atWait)) << "the prompt waits at its own end: " << console.outAtWait;
  // The only thing added after the key is one line end.
  EXPECT_EQ(console.outAtWait + "\r\n", console.written) << "the key moves the cursor to the next line";
  EXPECT_EQ(console.written, console.flushed);
}

TEST(FatalStop, DiagnosticLineLeavesOutWhatIsNotKnown) {
  struct Row {
    services::StopContext context;
    ErrorNumber number;
    const char* line;
  } rows[] = {
      {{"reading", "C:\\BBS\\LEVELS.CFG", "/srv/levels.cfg", 3, 2, ""}, ErrorNumber::inputPastEndOfFile,
       "gondamir: reading C:\\BBS\\LEVELS.CFG (/srv/levels.cfg), line 3, item 2: input past end of file"},
      {{"opening", "C:\\BBS\\USERS.DAT", "", 0, 0, "two host files match: USERS.DAT, users.dat"},
       ErrorNumber::pathFileAccessError, "gondamir: opening C:\\BBS\\USERS.DAT: two host files match: USERS.DAT, users.dat"},
      {{"opening", "C:\\X", "/x", 0, 0, "Permission denied"}, ErrorNumber::pathFileAccessError,
       "gondamir: opening C:\\X (/x): Permission denied"},
      {{}, ErrorNumber::pathFileAccessError, "gondamir: path/file access error"},
      {{"", "", "", 4, 0, ""}, ErrorNumber::overflow, "gondamir: , line 4: overflow"},
  };
  for (const Row& row : rows) {
    // The location is left empty because the diagnostic line does not show it; the address appears
    // only in the report.
    services::FatalStop stop{row.number, {}, row.context};
    EXPECT_EQ(row.line, services::diagnosticLine(stop));
  }
}

// Redirected, standard output is held in blocks: what it holds goes out
// before a line on standard error, so that a log taking both (2>&1) keeps
// them in the order they were made.
TEST(FatalStop, StandardOutputIsOutBeforeEachStandardErrorLine) {
  struct OrderConsole : ScriptedConsole {
    std::vector<std::string> outAtError;
    void writeError(const char* bytes, std::size_t length) override {
      // Records what was already out before the error bytes are passed on, so each entry shows the
      // state just before that line.
      outAtError.push_back(flushed);
      ScriptedConsole::writeError(bytes, length);
    }
  } console;
  services::FatalHandler handler(console);
  console.write("report line\r\n", 13);
  // With the console's terminal flags left as they are, the note goes out at once; when output and
  // errors are both terminals it is held, as the next test shows.
  handler.note("created C:\\BBS\\MESSAGES.BAT: it was missing");
  console.write("more\r\n", 6);
  services::FatalStop stop = expectFatal(53, [] { services::raiseFatal(ErrorNumber::fileNotFound, StopPlace::openItemsFileNotFound); });
  handler.writeReport(stop);
  handler.writeDiagnostic(stop);
  ASSERT_EQ(2u, console.outAtError.size());
  EXPECT_EQ("report line\r\n", console.outAtError[0]);
  // By now the written text includes "more" and the whole report, and all of it must be out before
  // the diagnostic.
  EXPECT_EQ(console.written, console.outAtError[1]);
}

// Notes made while both outputs are terminals wait for writeHeldNotes. Writing them also empties
// the store, so the second call adds nothing.
TEST(FatalStop, HeldNotesAfterANormalEnd) {
  ScriptedConsole console;
  console.outputTerminal = true;
  console.errorTerminal = true;
  services::FatalHandler handler(console);
  handler.note("one");
  EXPECT_EQ("", console.errors);
  handler.writeHeldNotes();
  handler.writeHeldNotes();
  EXPECT_EQ("gondamir: one\n", console.errors) << "once";
}

TEST(FatalStop, SamePlaceGivesSameLocationOtherPlaceAnother) {
  // Two raises through one lambda share the place. The third below keeps the same error number and
  // changes only the place, which shows that the location depends on the place and not on the
  // number.
  auto site = [] { services::raiseFatal(ErrorNumber::overflow, StopPlace::int16OutOfRange); };
  services::FatalStop a = expectFatal(6, site);
  services::FatalStop b = expectFatal(6, site);
  services::FatalStop c = expectFatal(6, [] { services::raiseFatal(ErrorNumber::overflow, StopPlace::divideOverflow); });
  EXPECT_EQ(a.location.text(), b.location.text());
  EXPECT_NE(a.location.text(), c.location.text());
  // Four hex digits, a colon and four more make nine characters.
  EXPECT_EQ(9u, a.location.text().size());
}

// The raiser's context travels with the stop; a layer it passes adds what
// it lacks only while the stop does not say what was being done.
TEST(FatalStop, TheRaisersContextTravelsAndALayerAddsOnlyWhatIsUnsaid) {
  services::StopContext opening{"opening", "C:\\BBS\\LEVELS.CFG", "/srv/levels.cfg", 0, 0, "No such file"};
  services::StopContext reading{"reading", "C:\\BBS\\SUBSCRIP.CFG", "/srv/subscrip.cfg", 3, 2, ""};
  // Stands for a calling layer that offers the `reading` context to whatever stop passes through
  // it.
  auto layer = [&](std::function<void()> body) {
    services::withStopContext([&] { return reading; }, [&] {
      body();
      return 0;
    });
  };
  services::FatalStop said = expectFatal(53, [&] {
    layer([&] { services::raiseFatal(ErrorNumber::fileNotFound, StopPlace::openItemsFileNotFound, opening); });
  });
  EXPECT_EQ("gondamir: opening C:\\BBS\\LEVELS.CFG (/srv/levels.cfg): No such file", services::diagnosticLine(said));
  // Raised without a context, so the stop takes over the layer's whole one.
  services::FatalStop unsaid =
      expectFatal(6, [&] { layer([] { services::raiseFatal(ErrorNumber::overflow, StopPlace::int16OutOfRange); }); });
  EXPECT_EQ("gondamir: reading C:\\BBS\\SUBSCRIP.CFG (/srv/subscrip.cfg), line 3, item 2: overflow",
            services::diagnosticLine(unsaid));
  // Adding a context leaves the address alone: it still points to the raising place, not to the
  // layer.
  EXPECT_EQ(services::addressOf(StopPlace::int16OutOfRange).text(), unsaid.location.text());
}

}  // namespace
