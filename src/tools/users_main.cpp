// users_main.cpp: gondamir-users, which lists a board's user file as lines
// and builds one from them (see tools/user_listing.h).
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "tools/user_listing.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  bool pcLetters = tools::localeIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  return tools::runUsersTool(arguments, std::cin, std::cout, std::cerr, pcLetters);
}
