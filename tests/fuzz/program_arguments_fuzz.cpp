// program_arguments_fuzz.cpp: any command line of gondamir and of
// gondamir-users (arguments split at NUL bytes) is understood or refused
// without a crash, a hang or undefined behaviour, and what is understood
// holds together: gondamir's refusal says why, its --log file and its home
// directory come from the arguments; gondamir-users names as many files as
// its command takes, each one of the arguments.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "main/command_line.h"
#include "tools/user_listing.h"

namespace {

std::vector<std::string> splitAtNul(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    std::size_t end = text.find('\0', from);
    parts.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
    if (end == std::string::npos) return parts;
    from = end + 1;
  }
}

bool isOneOf(const std::string& text, const std::vector<std::string>& arguments) {
  return std::find(arguments.begin(), arguments.end(), text) != arguments.end();
}

void checkGondamir(const std::vector<std::string>& arguments) {
  std::vector<std::string> withName = {"gondamir"};
  withName.insert(withName.end(), arguments.begin(), arguments.end());
  program::CommandLine line = program::parseCommandLine(withName);
  if (!line.logPath.empty() && !isOneOf(line.logPath, arguments) &&
      !isOneOf("--log=" + line.logPath, arguments)) {
    __builtin_trap();
  }
  std::size_t total = 0;
  for (const std::string& argument : arguments) total += argument.size() + 1;
  if (line.tail.size() > total) __builtin_trap();
  // A refusal says why, and what is understood has its home directory from
  // an argument.
  if (!line.error.empty() && line.error.find_first_not_of(' ') == std::string::npos) __builtin_trap();
  if (line.error.empty() && !line.tail.empty() && line.tail.find(arguments.back()) == std::string::npos) {
    __builtin_trap();
  }
  if (program::usageText() == nullptr) __builtin_trap();
}

void checkUsers(const std::vector<std::string>& arguments) {
  tools::UsersCommand command = tools::parseUsersArguments(arguments);
  using Kind = tools::UsersCommand::Kind;
  for (const std::string& file : command.files) {
    if (!isOneOf(file, arguments)) __builtin_trap();
  }
  switch (command.kind) {
    case Kind::list:
      if (command.files.size() != 1) __builtin_trap();
      break;
    case Kind::build:
      if (command.files.empty() || command.files.size() > 2) __builtin_trap();
      break;
    case Kind::diff:
      if (command.files.size() != 2) __builtin_trap();
      break;
    case Kind::usage:
      if (command.problem.empty() != arguments.empty()) __builtin_trap();
      if (!command.files.empty()) __builtin_trap();
      break;
    case Kind::help:
    case Kind::version:
      if (!command.files.empty()) __builtin_trap();
      break;
  }
}

}  // namespace

// The first byte says whose command line it is: even gondamir's, odd
// gondamir-users'; the rest, split at NUL bytes, is the arguments.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> arguments = text.empty() ? std::vector<std::string>() : splitAtNul(text);
  if ((data[0] & 1) == 0) {
    checkGondamir(arguments);
  } else {
    checkUsers(arguments);
  }
  return 0;
}
