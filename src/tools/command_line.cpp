// command_line.cpp: taking one line of gondamir-command apart.
#include "tools/command_line.h"

namespace tools {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A file name after '>' ends where a blank or another redirection starts.
bool endsTarget(char c) { return isBlank(c) || c == '>' || c == '<' || c == '|'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalsIgnoringCase(const std::string& text, const char* word) {
  std::size_t i = 0;
  for (; word[i] != '\0'; ++i) {
    if (i >= text.size() || upper(text[i]) != upper(word[i])) return false;
  }
  // The word has ended; the text must end here too, or "echoes" would match "echo".
  return i == text.size();
}

// Gives text.size() when only blanks are left, a position that substr still accepts and answers
// with an empty string.
std::size_t skipBlanks(const std::string& text, std::size_t at) {
  while (at < text.size() && isBlank(text[at])) ++at;
  return at;
}

void dropTrailingBlanks(std::string& text) {
  while (!text.empty() && isBlank(text.back())) text.pop_back();
}

// The command word starting at `at`: up to a blank or a redirection.
std::string wordAt(const std::string& text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && !endsTarget(text[end])) ++end;
  return text.substr(at, end - at);
}

// Takes every redirection out of `text` into `line`; the last one counts.
// False when the line cannot run.
bool takeRedirections(const std::string& text, std::string& rest, CommandLine& line) {
  // For "type a >b >>c" the rest becomes "type a" with trailing blanks, the target "c" and the
  // mode append: each redirection overwrites the one before it.
  std::size_t at = 0;
  while (at < text.size()) {
    char c = text[at];
    if (c == '|' || c == '<') {
      line.error = LineError::notSupported;
      return false;
    }
    if (c != '>') {
      // Text behind a target is kept too, so "echo a>b c" leaves "echo a c" and the target "b".
      rest.push_back(c);
      ++at;
      continue;
    }
    RedirectionMode mode = RedirectionMode::create;
    ++at;
    if (at < text.size() && text[at] == '>') {
      mode = RedirectionMode::append;
      ++at;
    }
    at = skipBlanks(text, at);
    std::size_t start = at;
    while (at < text.size() && !endsTarget(text[at])) ++at;
    // Nothing stood between the sign and the line's end or the next redirection character: ">>>x"
    // is read as ">>" and then stops here at the third sign.
    if (at == start) {
      line.error = LineError::missingTarget;
      return false;
    }
    line.redirection = mode;
    line.target = text.substr(start, at - start);
  }
  return true;
}

void takeEcho(const std::string& afterWord, bool dotted, CommandLine& line) {
  line.kind = CommandKind::echo;
  line.word = "echo";
  // After "echo." leading blanks belong to the text, so "echo.  a" prints both of them; after a
  // plain "echo" they are dropped.
  std::string text = dotted ? afterWord : afterWord.substr(skipBlanks(afterWord, 0));
  dropTrailingBlanks(text);
  // The dotted form skips both tests: "echo." prints an empty line and "echo.on" prints "on".
  if (!dotted && text.empty()) {
    line.echoForm = EchoForm::query;
  } else if (!dotted && (equalsIgnoringCase(text, "on") || equalsIgnoringCase(text, "off"))) {
    line.echoForm = EchoForm::setting;
  } else {
    line.echoForm = EchoForm::text;
  }
  line.echoText = text;
  line.arguments = text;
}

}  // namespace

CommandLine parseCommandLine(const std::string& text) {
  CommandLine line;
  if (text.size() > kShellLineMaxLength) {
    line.error = LineError::tooLong;
    return line;
  }
  std::size_t at = skipBlanks(text, 0);
  while (at < text.size() && text[at] == '@') at = skipBlanks(text, at + 1);

  // A remark is looked at before redirections: whatever follows rem is text.
  if (equalsIgnoringCase(wordAt(text, at), "rem")) {
    line.kind = CommandKind::remark;
    line.word = text.substr(at, 3);
    return line;
  }

  std::string rest;
  if (!takeRedirections(text.substr(at), rest, line)) return line;
  // Positions start afresh, since rest is a new string. With the redirections gone, ">log type a"
  // finds "type" as its word just as "type a >log" does.
  at = skipBlanks(rest, 0);
  std::size_t end = at;
  while (end < rest.size() && !isBlank(rest[end])) ++end;
  if (end == at) {
    line.kind = CommandKind::empty;
    return line;
  }
  std::string word = rest.substr(at, end - at);

  // "echo." and "echo.text": the dot ends the word and starts the text.
  if (word.size() >= 5 && word[4] == '.' && equalsIgnoringCase(word.substr(0, 4), "echo")) {
    // The text starts behind the four letters and the dot. The word has at least five characters,
    // so at + 5 is at most rest.size(), and a bare "echo." gives an empty text.
    takeEcho(rest.substr(at + 5), true, line);
    return line;
  }
  if (equalsIgnoringCase(word, "echo")) {
    // Cut at the end of the word, with the blanks still in front; takeEcho drops them.
    takeEcho(rest.substr(end), false, line);
    return line;
  }

  line.word = word;
  line.arguments = rest.substr(skipBlanks(rest, end));
  dropTrailingBlanks(line.arguments);
  if (equalsIgnoringCase(word, "type")) {
    line.kind = CommandKind::type;
  } else if (equalsIgnoringCase(word, "erase") || equalsIgnoringCase(word, "del")) {
    line.kind = CommandKind::erase;
  } else {
    line.kind = CommandKind::other;
  }
  return line;
}

std::vector<std::string> splitArguments(const std::string& arguments) {
  std::vector<std::string> names;
  std::size_t at = skipBlanks(arguments, 0);
  while (at < arguments.size()) {
    std::size_t end = at;
    while (end < arguments.size() && !isBlank(arguments[end])) ++end;
    // The loop is entered only on a character that is not a blank, so no name is empty: "a  b"
    // gives "a" and "b".
    names.push_back(arguments.substr(at, end - at));
    at = skipBlanks(arguments, end);
  }
  return names;
}

}  // namespace tools
