// item_reader.h: a text file read as items separated by commas and line
// ends (and, for numbers, blanks), forward in 512-byte blocks; 1Ah ends the
// data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "services/limits.h"

namespace services {

class FileService;

class ItemReader {
 public:
  // Opens `name` read-only on `channel` of `files` (FileService::openForItems).
  ItemReader(FileService& files, const std::string& name, int channel = 1);

  // True at the end of the data; consumes nothing.
  bool atEnd();

  // One numeric item, rounded to 16 bits (numeric_text.h).
  std::int16_t readIntegerItem();

  // One text item.
  std::string readTextItem();

  // Closes the channel.
  void close();

 private:
  enum class Kind { numeric, text };
  // The next byte, or -1 at the end of the data.
  int nextByte();
  void putBack();
  std::string collectItem(Kind kind);

  FileService& files_;
  int channel_;
  unsigned char buffer_[kItemBlockLength];
  std::size_t held_ = 0;
  std::size_t position_ = 0;
  bool ended_ = false;
};

}  // namespace services
