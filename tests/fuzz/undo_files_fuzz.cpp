// undo_files_fuzz.cpp: any note of a kept copy (RUN.BAK, or RUN.BNW of an
// unfinished night) and any undo mark (RUN.UND) beside a board's copy are
// read by the undo and its dry run without a crash, a hang or undefined
// behaviour: each ends with a status, leaves no file open, and the dry run
// changes no file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "main/program.h"
#include "services/sha256.h"
#include "support/fixed_clock.h"
#include "support/memory_host_files.h"
#include "support/recording_command_processor.h"
#include "support/scripted_console.h"

namespace {

const std::vector<std::string> kEnvironment = {"COMSPEC=C:\\DOS\\COMMAND.COM"};
const char* const kNames[] = {"C:\\BBS\\WORK\\USERS.DAT", "C:\\BBS\\WORK\\USERS.BAK", "C:\\BBS\\WORK\\USERS.BNW",
                              "C:\\BBS\\WORK\\RUN.BAK",   "C:\\BBS\\WORK\\RUN.BNW",   "C:\\BBS\\WORK\\RUN.UND",
                              "C:\\BBS\\MAINT\\MESSAGES.BAT"};

// `text` with @LEN@ and @HASH@ standing for the copy's length and SHA-256,
// so that a note can name the copy truly.
std::string filledIn(std::string text, const std::string& copy) {
  for (std::size_t at; (at = text.find("@LEN@")) != std::string::npos;) {
    text.replace(at, 5, std::to_string(copy.size()));
  }
  for (std::size_t at; (at = text.find("@HASH@")) != std::string::npos;) {
    text.replace(at, 6, services::Sha256::of(copy));
  }
  return text;
}

struct Board {
  testing_support::MemoryHostFiles host;
  testing_support::ScriptedConsole console;
  testing_support::RecordingCommandProcessor processor{host};
  testing_support::FixedClock clock;
  program::ProgramHost programHost{{console, clock, host, processor, kEnvironment}};
};

std::vector<std::string> contentsOf(const testing_support::MemoryHostFiles& host) {
  std::vector<std::string> contents;
  for (const char* name : kNames) contents.push_back(host.exists(name) ? "+" + host.contents(name) : "-");
  return contents;
}

}  // namespace

// The first byte chooses where the note lies (RUN.BAK, or RUN.BNW with the
// copy as USERS.BNW) and whether there is a mark; the next two give the
// note's length (cut to what is there); the rest is the note, then the mark.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const bool unfinished = (data[0] & 1) != 0;
  const bool marked = (data[0] & 2) != 0;
  const bool batch = (data[0] & 4) != 0;
  std::string input(reinterpret_cast<const char*>(data) + 3, size - 3);
  std::size_t noteLength = std::min<std::size_t>(data[1] | (data[2] << 8), input.size());
  const std::string copy(326, '\x07');
  const std::string users(326, '\x09');
  for (const char* mode : {"--undo --dry-run", "--undo"}) {
    Board board;
    board.host.currentDirectories['C'] = "BBS\\MAINT";
    board.host.addFile("C:\\BBS\\MAINT\\LEVELS.CFG", "10,20,5\r\n");
    board.host.addFile("C:\\BBS\\MAINT\\SUBSCRIP.CFG", "");
    board.host.addFile("C:\\BBS\\WORK\\USERS.DAT", users);
    board.host.addFile(unfinished ? "C:\\BBS\\WORK\\USERS.BNW" : "C:\\BBS\\WORK\\USERS.BAK", copy);
    board.host.addFile(unfinished ? "C:\\BBS\\WORK\\RUN.BNW" : "C:\\BBS\\WORK\\RUN.BAK",
                       filledIn(input.substr(0, noteLength), copy));
    if (marked) board.host.addFile("C:\\BBS\\WORK\\RUN.UND", filledIn(input.substr(noteLength), copy));
    if (batch) board.host.addFile("C:\\BBS\\MAINT\\MESSAGES.BAT", "type raised.ans >> C:\\BBS\\1.ANS\r\n");
    std::vector<std::string> before = contentsOf(board.host);
    const bool dryRun = std::string(mode).find("dry") != std::string::npos;
    std::vector<std::string> arguments = {"gondamir", "--undo"};
    if (dryRun) arguments.push_back("--dry-run");
    arguments.push_back("C:\\BBS");
    int status = program::runProgram(arguments, board.programHost);
    if (status < 0 || status > 255) __builtin_trap();
    if (board.host.openHandleCount() != 0) __builtin_trap();
    if (dryRun && contentsOf(board.host) != before) __builtin_trap();
  }
  return 0;
}
