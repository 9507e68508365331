// shell_command_test.cpp: the command processor COMSPEC names, the length
// limit of a command line, and the refusals of the start.
#include "services/shell_command.h"

#include <gtest/gtest.h>

#include "services/report_printer.h"
#include "support/expect_fatal.h"
#include "support/memory_host_files.h"
#include "support/recording_command_processor.h"
#include "support/scripted_console.h"

namespace {

using testing_support::expectFatal;

// Exercises the start of a shell command at three points: the choice of the program from the
// environment, the check before a run, and the run itself. The fixture's recording processor takes
// the place of a real one, so a test sets its answer and then reads commandLines to see what got
// through. Refusals arrive as fatal stops, which expectFatal catches and compares by number.
TEST(ShellCommand, ComspecIsTheFirstEntryThatBeginsSoInAnyCase) {
  struct Row {
    std::vector<std::string> environment;
    std::string program;
    const char* why;
  } rows[] = {
      {{}, "\\COMMAND.COM", "no entry: the root of the current drive"},
      {{"PATH=/bin", "COMSPEC=C:\\DOS\\COMMAND.COM"}, "C:\\DOS\\COMMAND.COM", "the entry's value"},
      {{"COMSPEC=first", "COMSPEC=second"}, "first", "the first of two"},
      {{"XCOMSPEC=other", "COMSPECX=other"}, "\\COMMAND.COM", "only the name itself at the start counts"},
      {{"ComSpec=C:\\windows\\system32\\cmd.exe"}, "C:\\windows\\system32\\cmd.exe", "as Windows spells it"},
      {{"comspec=lower", "COMSPEC=upper"}, "lower", "any case: the first entry counts"},
      {{"COMSPEC="}, "", "an empty value stays empty"},
      {{"COMSPEC=/usr/bin/my shell"}, "/usr/bin/my shell", "up to the end of the entry"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.program, services::commandProcessorName(row.environment)) << row.why;
}

class ShellCommandTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, so console must stay above output, output
  // above printer, and host above processor, as each is handed to the later one.
  testing_support::ScriptedConsole console;
  testing_support::MemoryHostFiles host;
  testing_support::RecordingCommandProcessor processor{host};
  std::unique_ptr<services::CharacterOutput> output = services::createStreamOutput(console);
  services::ReportPrinter printer{*output};
  std::vector<std::string> environment = {"COMSPEC=C:\\DOS\\COMMAND.COM"};
};

TEST_F(ShellCommandTest, LineOf124CharactersRunsAndOf125Stops) {
  services::runShellCommand(std::string(124, 'x'), processor, printer, environment);
  EXPECT_EQ(1u, processor.commandLines.size());
  expectFatal(5, [&] { services::runShellCommand(std::string(125, 'x'), processor, printer, environment); });
  // The count is still 1 from the line of 124, so the longer line was stopped before the processor
  // saw it.
  EXPECT_EQ(1u, processor.commandLines.size());
}

TEST_F(ShellCommandTest, WhatWasPrintedIsOutBeforeTheCommandRuns) {
  // The text has no line end, so it reaches console.flushed only if the run itself pushes out a
  // line still unfinished.
  printer.printText("half a line", services::ItemEnd::stayOnLine);
  services::runShellCommand("erase messages.bat", processor, printer, environment);
  EXPECT_EQ("half a line", console.flushed);
}

TEST_F(ShellCommandTest, StartRefusals) {
  struct Row {
    platform::StartResult answer;
    int error;
  } rows[] = {{platform::StartResult::notStarted, 5}, {platform::StartResult::outOfMemory, 7}};
  for (const Row& row : rows) {
    // The answer stays set until it is changed, so each row must set its own before the run.
    processor.answer = row.answer;
    expectFatal(row.error, [&] { services::runShellCommand("erase messages.bat", processor, printer, environment); });
  }
}

TEST_F(ShellCommandTest, CheckBeforeTheRunStopsOnlyWhenNothingCanStart) {
  services::checkCommandProcessor(processor, environment);
  processor.answer = platform::StartResult::notStarted;
  expectFatal(5, [&] { services::checkCommandProcessor(processor, environment); });
  // Neither check may record a command line: the question is put to the processor without running
  // anything.
  EXPECT_TRUE(processor.commandLines.empty());
}

}  // namespace
