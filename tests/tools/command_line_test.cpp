// command_line_test.cpp: how a line of gondamir-command is taken apart.
#include "tools/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tools::CommandKind;
using tools::EchoForm;
using tools::LineError;
using tools::parseCommandLine;
using tools::RedirectionMode;

// Each row is one line and the parts it must come apart into. Blanks and a leading @ do not count,
// the command word ignores case, and a redirection may stand anywhere: ">b type a" and "type >b a"
// both leave the command type, the argument a and the target b. Of two redirections the later one
// wins with both its mode and its name, so "type a >x >>y" appends to y.
TEST(CommandLine, CommandWordsAndRedirections) {
  struct Row {
    const char* line;
    // A word that is no built-in command gives other and not an error, because it may still name a
    // batch file; the parser sees just the text and leaves that to the shell.
    CommandKind kind;
    // What is left once the word and the redirections are taken out, without its outer blanks.
    // "type a b" keeps "a b" whole, as the number of names is the command's own affair.
    const char* arguments;
    RedirectionMode redirection;
    const char* target;
    const char* reason;
  } rows[] = {
      {"", CommandKind::empty, "", RedirectionMode::none, "", "empty line"},
      {"   \t ", CommandKind::empty, "", RedirectionMode::none, "", "blanks only"},
      {"@", CommandKind::empty, "", RedirectionMode::none, "", "a lone @"},
      {"type a.txt", CommandKind::type, "a.txt", RedirectionMode::none, "", "plain type"},
      {"TYPE a.txt", CommandKind::type, "a.txt", RedirectionMode::none, "", "upper case"},
      {"TyPe a.txt", CommandKind::type, "a.txt", RedirectionMode::none, "", "mixed case"},
      {"@type a.txt", CommandKind::type, "a.txt", RedirectionMode::none, "", "leading @"},
      {"  @  type a.txt", CommandKind::type, "a.txt", RedirectionMode::none, "", "blanks around @"},
      {"type a>>b", CommandKind::type, "a", RedirectionMode::append, "b", ">> without blanks"},
      {"type a >> b", CommandKind::type, "a", RedirectionMode::append, "b", ">> with blanks"},
      {"type a>> b", CommandKind::type, "a", RedirectionMode::append, "b", "blank after >> only"},
      {"type a >>b", CommandKind::type, "a", RedirectionMode::append, "b", "blank before >> only"},
      {"type a>b", CommandKind::type, "a", RedirectionMode::create, "b", "> without blanks"},
      {"type a > b", CommandKind::type, "a", RedirectionMode::create, "b", "> with blanks"},
      {">b type a", CommandKind::type, "a", RedirectionMode::create, "b", "redirection before the command"},
      {"type >b a", CommandKind::type, "a", RedirectionMode::create, "b", "redirection between word and name"},
      {"type a >x >>y", CommandKind::type, "a", RedirectionMode::append, "y", "the last redirection counts"},
      {"type raised.ans >> C:\\BBS\\display\\12.ANS", CommandKind::type, "raised.ans", RedirectionMode::append,
       "C:\\BBS\\display\\12.ANS", "a line of messages.bat"},
      {"type a b", CommandKind::type, "a b", RedirectionMode::none, "", "two names stay for the command to refuse"},
      {"type", CommandKind::type, "", RedirectionMode::none, "", "no name"},
      {"erase messages.bat", CommandKind::erase, "messages.bat", RedirectionMode::none, "", "erase"},
      {"ERASE messages.bat", CommandKind::erase, "messages.bat", RedirectionMode::none, "", "ERASE"},
      {"del messages.bat", CommandKind::erase, "messages.bat", RedirectionMode::none, "", "del"},
      {"DeL x\t", CommandKind::erase, "x", RedirectionMode::none, "", "trailing tab dropped"},
      {"erased x", CommandKind::other, "x", RedirectionMode::none, "", "a longer word is no command"},
      {"dir", CommandKind::other, "", RedirectionMode::none, "", "unknown command"},
      {"messages.bat", CommandKind::other, "", RedirectionMode::none, "", "a batch file name"},
      {"rem type a > b", CommandKind::remark, "", RedirectionMode::none, "", "a remark ignores its redirection"},
      {"REM", CommandKind::remark, "", RedirectionMode::none, "", "bare REM"},
      {"@rem>x", CommandKind::remark, "", RedirectionMode::none, "", "rem ended by >"},
      {"remark", CommandKind::other, "", RedirectionMode::none, "", "remark is not rem"},
  };
  for (const Row& row : rows) {
    tools::CommandLine line = parseCommandLine(row.line);
    // No row here is a parse error, not even the empty line or the unknown word dir.
    EXPECT_EQ(LineError::none, line.error) << row.reason;
    EXPECT_EQ(row.kind, line.kind) << row.reason;
    // For a remark or an empty line the argument text in the row is a filler, so what the parser
    // keeps there is left open.
    if (row.kind != CommandKind::remark && row.kind != CommandKind::empty) {
      EXPECT_EQ(row.arguments, line.arguments) << row.reason;
    }
    // This holds for remarks too: "rem type a > b" has to report no redirection, or a remark could
    // create the file b.
    EXPECT_EQ(row.redirection, line.redirection) << row.reason;
    EXPECT_EQ(row.target, line.target) << row.reason;
  }
}

// echo is told apart by what follows the word: nothing but blanks is the query, on or off alone is
// the setting, anything else is text, so "echo offline" prints. A dot right behind the word makes
// the rest text as it stands: "echo." is an empty line and no query, and "echo. hi" keeps its
// blank.
TEST(CommandLine, EchoForms) {
  struct Row {
    const char* line;
    EchoForm form;
    // For a setting this is the word as typed, so OFF stays in upper case; for the query it is
    // empty.
    const char* text;
    RedirectionMode redirection;
    const char* reason;
  } rows[] = {
      {"echo hello", EchoForm::text, "hello", RedirectionMode::none, "plain text"},
      {"ECHO Hello World", EchoForm::text, "Hello World", RedirectionMode::none, "case of the text kept"},
      {"echo   two  blanks  ", EchoForm::text, "two  blanks", RedirectionMode::none, "outer blanks dropped, inner kept"},
      {"echo.", EchoForm::text, "", RedirectionMode::none, "echo. is an empty line"},
      {"ECHO.", EchoForm::text, "", RedirectionMode::none, "ECHO. too"},
      {"echo.text", EchoForm::text, "text", RedirectionMode::none, "text behind the dot"},
      {"echo. hi", EchoForm::text, " hi", RedirectionMode::none, "blank behind the dot kept"},
      {"echo.>>x", EchoForm::text, "", RedirectionMode::append, "empty line appended"},
      {"echo off", EchoForm::setting, "off", RedirectionMode::none, "echo off"},
      {"@ECHO OFF", EchoForm::setting, "OFF", RedirectionMode::none, "@echo off"},
      {"echo on", EchoForm::setting, "on", RedirectionMode::none, "echo on"},
      {"echo", EchoForm::query, "", RedirectionMode::none, "bare echo"},
      {"echo   ", EchoForm::query, "", RedirectionMode::none, "echo and blanks"},
      {"echo offline", EchoForm::text, "offline", RedirectionMode::none, "a word starting with off"},
      {"echo done > log.txt", EchoForm::text, "done", RedirectionMode::create, "blank before > dropped"},
      {"echo a>x b", EchoForm::text, "a b", RedirectionMode::create, "text around a redirection"},
  };
  for (const Row& row : rows) {
    tools::CommandLine line = parseCommandLine(row.line);
    EXPECT_EQ(LineError::none, line.error) << row.reason;
    EXPECT_EQ(CommandKind::echo, line.kind) << row.reason;
    EXPECT_EQ(row.form, line.echoForm) << row.reason;
    // "echo a>x b" gives "a b": the redirection is cut out of the middle and the text on both
    // sides is joined.
    EXPECT_EQ(row.text, line.echoText) << row.reason;
    EXPECT_EQ(row.redirection, line.redirection) << row.reason;
  }
}

// A redirection needs a name behind it, with blanks allowed between. "type a >>>b" fails however
// the signs are split, because one of them meets another > where a name has to start.
TEST(CommandLine, LinesThatCannotRun) {
  struct Row {
    // A std::string and not a const char* as in the other tables: the two long rows build their
    // line at run time, and a pointer into such a temporary would dangle.
    std::string line;
    LineError error;
    const char* reason;
  } rows[] = {
      {"type a >", LineError::missingTarget, "> at the end"},
      {"type a >>", LineError::missingTarget, ">> at the end"},
      {"type a >>   ", LineError::missingTarget, ">> and blanks"},
      {"type a >>>b", LineError::missingTarget, "three >"},
      {"echo > >x", LineError::missingTarget, "> followed by >"},
      {"type a | more", LineError::notSupported, "a pipe"},
      {"type < a", LineError::notSupported, "input redirection"},
      {std::string(tools::kShellLineMaxLength + 1, 'x'), LineError::tooLong, "one byte over the limit"},
      {"echo " + std::string(tools::kShellLineMaxLength, 'x'), LineError::tooLong, "a long echo"},
  };
  for (const Row& row : rows) {
    // Just the error is checked; what the other fields hold for a refused line is left open.
    EXPECT_EQ(row.error, parseCommandLine(row.line).error) << row.reason;
  }
}

// "echo" and its blank take 5 bytes, so 5 + (limit - 5) is exactly the limit. With the row one
// byte over it in LinesThatCannotRun this pins the limit as inclusive.
TEST(CommandLine, LineAtTheLimitRuns) {
  std::string line = "echo " + std::string(tools::kShellLineMaxLength - 5, 'x');
  tools::CommandLine parsed = parseCommandLine(line);
  EXPECT_EQ(LineError::none, parsed.error);
  EXPECT_EQ(std::string(tools::kShellLineMaxLength - 5, 'x'), parsed.echoText);
}

TEST(CommandLine, BinaryBytesStayInTheWord) {
  // The length 6 is given because the fourth byte is a NUL; built from the pointer alone the
  // string would end after three bytes.
  std::string junk("\x01\x02\xff\x00zz", 6);
  tools::CommandLine line = parseCommandLine(junk);
  EXPECT_EQ(LineError::none, line.error);
  EXPECT_EQ(CommandKind::other, line.kind);
  EXPECT_EQ(junk, line.word);
}

TEST(CommandLine, ArgumentsSplitAtBlanksAndTabs) {
  struct Row {
    const char* arguments;
    std::vector<std::string> names;
    const char* reason;
  } rows[] = {
      {"", {}, "nothing"},
      {"   ", {}, "blanks only"},
      {"a.txt", {"a.txt"}, "one name"},
      {" a.txt  b.txt\tc ", {"a.txt", "b.txt", "c"}, "blanks and tabs between names"},
      {"C:\\BBS\\X.ANS", {"C:\\BBS\\X.ANS"}, "a full name stays whole"},
  };
  for (const Row& row : rows) {
    // A run of blanks and tabs is one separator, and blanks at either end add nothing, so no empty
    // name comes out.
    EXPECT_EQ(row.names, tools::splitArguments(row.arguments)) << row.reason;
  }
}

}  // namespace
