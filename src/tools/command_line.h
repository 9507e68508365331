// command_line.h: one line of gondamir-command taken apart: the command word,
// its arguments and the output redirection.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tools {

// A line may hold this many bytes, its line end not counted: more than any
// line gondamir writes into messages.bat (a 20-character "type ... >> "
// prefix and the home directory with a full name of at most 129 characters).
constexpr std::size_t kShellLineMaxLength = 255;

enum class CommandKind {
  empty,    // nothing but blanks, or a lone "@"
  remark,   // rem: the rest of the line is ignored, redirections too
  echo,     // echo, echo. (empty line), echo on/off
  type,
  erase,    // erase and del
  other,    // anything else: a batch file, or a bad command
};

enum class RedirectionMode {
  none,
  create,  // ">": create the target or cut it to nothing
  append,  // ">>": add to the target, creating it when missing
};

// What keeps a line from running at all.
enum class LineError {
  none,
  tooLong,           // over kShellLineMaxLength bytes
  missingTarget,     // ">" or ">>" without a file name after it
  notSupported,      // a pipe "|" or an input redirection "<"
};

enum class EchoForm {
  text,     // prints echoText and a line end
  setting,  // "echo on" or "echo off": lines are never shown, so it does nothing
  query,    // a bare "echo": reports that lines are not shown
};

struct CommandLine {
  CommandKind kind = CommandKind::empty;
  LineError error = LineError::none;
  // The command word as written ("TYPE", "messages.bat"): it ends at a blank,
  // a tab, a redirection, or the dot of "echo.".
  std::string word;
  // What follows the word, redirections taken out, leading blanks dropped.
  std::string arguments;
  // For echo: the text to print (trailing blanks dropped; after "echo." it
  // is everything behind the dot, so "echo." prints an empty line).
  std::string echoText;
  EchoForm echoForm = EchoForm::text;
  // The last output redirection of the line; earlier ones are ignored.
  RedirectionMode redirection = RedirectionMode::none;
  std::string target;
};

// Takes one line apart; the line end must already be gone. Command words
// are matched ignoring case; a leading "@" and blanks are dropped. No
// quoting: every '>' is a redirection, as in DOS.
CommandLine parseCommandLine(const std::string& line);

// The file names in `arguments`: runs of characters between blanks and tabs.
std::vector<std::string> splitArguments(const std::string& arguments);

}  // namespace tools
