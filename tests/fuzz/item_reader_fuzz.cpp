// item_reader_fuzz.cpp: any file content, read as any mix of integer and
// text items, either loads or stops the run with its message; never a crash,
// a hang or undefined behaviour, and the channel is free afterwards.
#include <cstddef>
#include <cstdint>
#include <string>

#include "services/fatal.h"
#include "services/fatal_handler.h"
#include "services/file_service.h"
#include "services/item_reader.h"
#include "support/faulty_host_files.h"
#include "support/memory_host_files.h"
#include "support/scripted_console.h"

namespace {

bool isItemStop(services::ErrorNumber number) {
  using services::ErrorNumber;
  return number == ErrorNumber::inputPastEndOfFile || number == ErrorNumber::overflow ||
         number == ErrorNumber::typeMismatch;
}

}  // namespace

// The first byte picks the kinds of the reads (bit i set: the i-th read of
// each round of eight is a text item); the rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned kinds = data[0];
  const std::string content(reinterpret_cast<const char*>(data) + 1, size - 1);
  testing_support::MemoryHostFiles board;
  board.addFile("C:\\ITEMS.TXT", content);
  testing_support::FaultyHostFiles host(board);
  testing_support::ScriptedConsole console;
  services::FatalHandler fatal(console);
  services::FileService files(host, fatal);
  try {
    services::ItemReader reader(files, "items.txt");
    // Each read before the end takes at least one byte.
    std::size_t reads = 0;
    while (!reader.atEnd()) {
      if (++reads > content.size() + 1) __builtin_trap();
      if (kinds & (1u << (reads % 8))) {
        std::string text = reader.readTextItem();
        if (text.size() > content.size()) __builtin_trap();
      } else {
        reader.readIntegerItem();
      }
    }
    // Past the end every read stops.
    try {
      reader.readTextItem();
      __builtin_trap();
    } catch (const services::FatalStop& stop) {
      if (stop.number != services::ErrorNumber::inputPastEndOfFile) __builtin_trap();
    }
    reader.close();
  } catch (const services::FatalStop& stop) {
    if (!isItemStop(stop.number)) __builtin_trap();
    files.closeAll();
  }
  if (files.isOpen(1) || board.openHandleCount() != 0) __builtin_trap();
  // Every read asks for a whole block, but for the one that fills up a first
  // block shorter than a byte-order mark it starts like, which asks for the
  // rest of that block (the whole file came with the first read).
  const std::string mark = "\xEF\xBB\xBF";
  const bool startsLikeTheMark = content.size() < mark.size() && mark.compare(0, content.size(), content) == 0;
  for (std::size_t i = 0; i < board.readLengths.size(); ++i) {
    const std::size_t length = board.readLengths[i];
    const bool fillsUpTheMark = i == 1 && startsLikeTheMark && length == 512 - content.size();
    if (length != 512 && !fillsUpTheMark) __builtin_trap();
  }
  using Call = testing_support::FaultyHostFiles::Call;
  if (host.callCount(Call::seek) != 0 || host.callCount(Call::write) != 0) __builtin_trap();
  return 0;
}
