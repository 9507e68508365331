// program_test.cpp: runProgram on a memory board: the stop's steps in their
// order (the report, every file let go, the key prompt, the held notes, the
// diagnostic line), and the texts that need no run (--help, --version, a
// command line not understood), which touch no file.
#include "main/program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "main/command_line.h"
#include "support/fixed_clock.h"
#include "support/memory_host_files.h"
#include "support/recording_command_processor.h"
#include "support/scripted_console.h"
#include "support/user_files.h"

namespace {

using platform::FileResult;
using testing_support::MemoryHostFiles;

const std::vector<std::string> kEnvironment = {"COMSPEC=C:\\DOS\\COMMAND.COM"};

// A console that notes, at the key wait, what was out on the screen, what
// standard error had and how many files the host still held.
struct PromptConsole : testing_support::ScriptedConsole {
  const MemoryHostFiles* host = nullptr;
  std::string outAtWait;
  std::string errorsAtWait;
  std::size_t handlesAtWait = 0;
  std::vector<std::string> flushedAtError;
  void waitForKey() override {
    outAtWait = flushed;
    errorsAtWait = errors;
    handlesAtWait = host->openHandleCount();
    ScriptedConsole::waitForKey();
  }
  void writeError(const char* bytes, std::size_t length) override {
    flushedAtError.push_back(flushed);
    ScriptedConsole::writeError(bytes, length);
  }
};

// A board whose user file is missing (the run creates it, with a note on
// standard error) and whose messages.bat cannot be created: the night
// stops after the note.
struct Board {
  Board() {
    host.currentDirectories['C'] = "BBS\\MAINT";
    host.addFile("C:\\BBS\\MAINT\\LEVELS.CFG", "10,20,5\r\n");
    host.addFile("C:\\BBS\\MAINT\\SUBSCRIP.CFG", "");
    host.addDirectory("C:\\BBS\\WORK");
    clock.time = platform::LocalTime{1996, 3, 15, 21, 7, 42, 0};
    console.host = &host;
  }
  int run(const std::vector<std::string>& arguments) { return program::runProgram(arguments, programHost); }

  MemoryHostFiles host;
  PromptConsole console;
  testing_support::RecordingCommandProcessor processor{host};
  testing_support::FixedClock clock;
  program::ProgramHost programHost{{console, clock, host, processor, kEnvironment}};
};

// On the console the stop's steps come in their order: the report line,
// every file let go, the key prompt, then standard error's lines, the held
// notes first; with standard error elsewhere a note goes out at once. Each
// line on standard error comes after what standard output held.
TEST(ProgramStop, TheStepsComeInTheirOrder) {
  for (bool sameTerminal : {true, false}) {
    SCOPED_TRACE(sameTerminal ? "standard error on the screen's terminal" : "standard error elsewhere");
    Board board;
    board.console.inputTerminal = board.console.outputTerminal = true;
    board.console.errorTerminal = sameTerminal;
    board.host.failCall(2, FileResult::accessDenied, MemoryHostFiles::Call::create, true);
    EXPECT_EQ(75, board.run({"gondamir", "C:\\BBS"}));
    ASSERT_EQ(0u, board.console.errors.find("gondamir: created C:\\BBS\\WORK\\USERS.DAT")) << board.console.errors;
    const std::string note = board.console.errors.substr(0, board.console.errors.find('\n') + 1);
    ASSERT_EQ(1, board.console.keyWaits);
    EXPECT_NE(std::string::npos, board.console.outAtWait.find(" in module GONDAMIR at address ")) << "report first";
    EXPECT_EQ(board.console.outAtWait.size() - 31, board.console.outAtWait.rfind("Hit any key to return to system"))
        << "the prompt is out before the wait";
    EXPECT_EQ(0u, board.console.handlesAtWait) << "a file is held at the key prompt";
    EXPECT_EQ(sameTerminal ? "" : note, board.console.errorsAtWait);
    const std::string diagnostic = board.console.errors.substr(note.size());
    EXPECT_EQ(0u, diagnostic.find("gondamir: ")) << diagnostic;
    EXPECT_NE(std::string::npos, diagnostic.find("MESSAGES.BAT")) << diagnostic;
    EXPECT_EQ(std::string::npos, board.console.written.find("gondamir:")) << "standard output is as ever";
    ASSERT_FALSE(board.console.writtenAtError.empty());
    EXPECT_EQ(board.console.written, board.console.writtenAtError.back())
        << "the screen is done before the stop's line";
    for (std::size_t i = 0; i < board.console.writtenAtError.size(); ++i) {
      EXPECT_EQ(board.console.writtenAtError[i], board.console.flushedAtError[i])
          << "standard output held at line " << i;
    }
    EXPECT_EQ(board.console.written, board.console.flushed);
  }
}

// Redirected, the stop has no key prompt and the same lines.
TEST(ProgramStop, RedirectedTheStopHasNoKeyPrompt) {
  Board board;
  board.host.failCall(2, FileResult::accessDenied, MemoryHostFiles::Call::create, true);
  EXPECT_EQ(75, board.run({"gondamir", "C:\\BBS"}));
  EXPECT_EQ(0, board.console.keyWaits);
  EXPECT_EQ(std::string::npos, board.console.written.find("Hit any key"));
  EXPECT_EQ(0u, board.host.openHandleCount());
  EXPECT_EQ(board.console.written, board.console.flushed);
}

// What a C stream got, read back from the start.
std::string contentsOf(std::FILE* stream) {
  std::string text;
  std::rewind(stream);
  for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) text.push_back(static_cast<char>(c));
  return text;
}

// --help, --version and a command line not understood go to the C
// runtime's streams with their status, start no run and touch no file.
TEST(ProgramTexts, TheTextsThatNeedNoRunTouchNoFile) {
  struct Row {
    std::vector<std::string> arguments;
    int status;
    std::string output;  // the start of standard output's text; "" for none
    std::string errors;  // the start of standard error's text; "" for none
  } rows[] = {
      {{"gondamir", "--help"}, 0, program::usageText(), ""},
      {{"gondamir", "-?", "C:\\BBS"}, 0, program::usageText(), ""},
      {{"gondamir", "--version"}, 0, std::string("gondamir ") + GONDAMIR_VERSION + "\n", ""},
      {{"gondamir", "--frobnicate", "C:\\BBS"},
       2,
       "",
       std::string("gondamir: unknown option --frobnicate\n\n") + program::usageText()},
      {{"gondamir", "C:\\BBS", "--dry-run"},
       2,
       "",
       std::string("gondamir: option --dry-run after HOMEDIR (options come first)\n\n") + program::usageText()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments[1]);
    Board board;
    std::FILE* output = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    ASSERT_TRUE(output != nullptr && errors != nullptr);
    board.programHost.textOutput = output;
    board.programHost.textErrors = errors;
    EXPECT_EQ(row.status, board.run(row.arguments));
    EXPECT_EQ(row.output, contentsOf(output));
    EXPECT_EQ(row.errors, contentsOf(errors));
    std::fclose(output);
    std::fclose(errors);
    EXPECT_EQ("", board.console.written);
    EXPECT_EQ("", board.console.errors);
    EXPECT_EQ(0, board.host.callCount());
    EXPECT_TRUE(board.processor.commandLines.empty());
    EXPECT_FALSE(board.host.exists("C:\\BBS\\WORK\\USERS.DAT"));
  }
}

}  // namespace
