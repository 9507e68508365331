// delivery_floor.cpp: the floor for delivering messages.bat, what no
// delivery can do with less: for every line "type TEXT >> TARGET" it opens
// the notice text, reads it, opens the display file for appending (created
// when missing), writes the text up to its first 1Ah and closes both. The
// notice text is the name as written, in the current folder; the display
// file is the last component of the target as written, in DISPLAY_FOLDER:
// no matching, no checks. It stops at the first line that is no such line
// or a call that fails.
//
// Usage: delivery_floor BATCH DISPLAY_FOLDER [LINES]
// (LINES: only the first LINES lines)
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string lastComponentOf(const std::string& dosName) {
  std::size_t separator = dosName.find_last_of("\\/:");
  return separator == std::string::npos ? dosName : dosName.substr(separator + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: delivery_floor BATCH DISPLAY_FOLDER [LINES]\n");
    return 2;
  }
  long limit = argc > 3 ? std::atol(argv[3]) : -1;
  FILE* batch = std::fopen(argv[1], "rb");
  if (batch == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const std::string displayFolder = argv[2];
  char line[512];
  char text[4096];
  long done = 0;
  while ((limit < 0 || done < limit) && std::fgets(line, sizeof line, batch) != nullptr) {
    std::string command(line);
    while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) command.pop_back();
    if (command.empty()) continue;
    if (command.compare(0, 5, "type ") != 0) {
      std::fprintf(stderr, "delivery_floor: not a type line: %s\n", command.c_str());
      return 1;
    }
    std::size_t arrows = command.find(" >> ");
    if (arrows == std::string::npos) return 1;
    std::string source = command.substr(5, arrows - 5);
    std::string target = displayFolder + "/" + lastComponentOf(command.substr(arrows + 4));
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
      std::perror(source.c_str());
      return 1;
    }
    ssize_t got = ::read(in, text, sizeof text);
    ::close(in);
    if (got < 0) return 1;
    const void* mark = std::memchr(text, 0x1a, static_cast<std::size_t>(got));
    std::size_t length = mark != nullptr ? static_cast<std::size_t>(static_cast<const char*>(mark) - text)
                                         : static_cast<std::size_t>(got);
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (out < 0) {
      std::perror(target.c_str());
      return 1;
    }
    if (::write(out, text, length) != static_cast<ssize_t>(length)) return 1;
    ::close(out);
    ++done;
  }
  std::fclose(batch);
  return 0;
}
