// config_check_fuzz.cpp: any levels.cfg, subscrip.cfg and user file are
// checked without a crash, a hang, undefined behaviour or a stop: the check
// gives its findings as printable lines, writes and creates nothing, and
// leaves no file open.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "maintenance/config_check.h"
#include "maintenance/day_number.h"
#include "services/fatal.h"
#include "services/fatal_handler.h"
#include "services/file_service.h"
#include "support/faulty_host_files.h"
#include "support/memory_host_files.h"
#include "support/scripted_console.h"

// The first two bytes give the length of levels.cfg, the next two that of
// subscrip.cfg (each cut to what is there); the rest is the user file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::string input(reinterpret_cast<const char*>(data) + 4, size - 4);
  std::size_t levelsLength = std::min<std::size_t>(data[0] | (data[1] << 8), input.size());
  std::size_t subscriptionsLength =
      std::min<std::size_t>(data[2] | (data[3] << 8), input.size() - levelsLength);
  // The three files, read-only, with the run folder the root of C:.
  testing_support::MemoryHostFiles board;
  board.addFile("C:\\LEVELS.CFG", input.substr(0, levelsLength), true);
  board.addFile("C:\\SUBSCRIP.CFG", input.substr(levelsLength, subscriptionsLength), true);
  board.addFile("C:\\BBS\\WORK\\USERS.DAT", input.substr(levelsLength + subscriptionsLength), true);
  testing_support::FaultyHostFiles host(board);
  testing_support::ScriptedConsole console;
  services::FatalHandler fatal(console);
  services::FileService files(host, fatal);
  try {
    auto findings = maintenance::checkConfiguration("C:\\BBS\\", maintenance::dayNumber("03/15/96"), files);
    for (const auto& finding : findings) {
      // Every finding is one line of printable text.
      for (unsigned char c : finding.text) {
        if (c < 0x20 || c >= 0x7F) __builtin_trap();
      }
    }
  } catch (const services::FatalStop&) {
    // Files that open and read never stop the check: what would stop the
    // run is a finding.
    __builtin_trap();
  }
  using Call = testing_support::FaultyHostFiles::Call;
  for (Call change : {Call::create, Call::write, Call::truncate, Call::removeFile, Call::renameFile}) {
    if (host.callCount(change) != 0) __builtin_trap();
  }
  for (const auto& opening : board.opened) {
    if (opening.access != platform::OpenAccess::readOnly) __builtin_trap();
  }
  if (board.openHandleCount() != 0) __builtin_trap();
  return 0;
}
