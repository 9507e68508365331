// users_main.cpp: gondamir-users, which lists a board's user file as lines
// and builds one from them (see tools/user_listing.h).
#include <iostream>
#include <string>
#include <vector>

#include "tools/user_listing.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return tools::runUsersTool(arguments, std::cin, std::cout, std::cerr);
}
