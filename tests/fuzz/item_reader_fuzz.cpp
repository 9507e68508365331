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
#include "support/scripted_console.h"
#include "support/single_file_host.h"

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
  testing_support::SingleFileHost host;
  host.content.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  testing_support::ScriptedConsole console;
  services::FatalHandler fatal(console);
  services::FileService files(host, fatal);
  try {
    services::ItemReader reader(files, "items.txt");
    // Each read before the end takes at least one byte.
    std::size_t reads = 0;
    while (!reader.atEnd()) {
      if (++reads > host.content.size() + 1) __builtin_trap();
      if (kinds & (1u << (reads % 8))) {
        std::string text = reader.readTextItem();
        if (text.size() > host.content.size()) __builtin_trap();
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
  if (files.isOpen(1) || host.isOpen) __builtin_trap();
  // Every read asks for a whole block, but for the one that fills up a first
  // block shorter than a byte-order mark it starts like, which asks for the
  // rest of that block (the whole file came with the first read).
  const std::string mark = "\xEF\xBB\xBF";
  const bool startsLikeTheMark = host.content.size() < mark.size() && mark.compare(0, host.content.size(), host.content) == 0;
  for (std::size_t i = 0; i < host.readLengths.size(); ++i) {
    const std::size_t length = host.readLengths[i];
    const bool fillsUpTheMark = i == 1 && startsLikeTheMark && length == 512 - host.content.size();
    if (length != 512 && !fillsUpTheMark) __builtin_trap();
  }
  if (host.seeks != 0 || host.writes != 0) __builtin_trap();
  return 0;
}
