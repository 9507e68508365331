// item_reader.h: a text file read as items separated by commas and line
// ends (and, for numbers, blanks), forward in 512-byte blocks; 1Ah ends the
// data.
//
// A line ends with CR LF, a lone CR or a lone LF (outside a quoted item,
// which keeps every byte); a UTF-8 byte-order mark before the first byte of
// the file is passed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "services/limits.h"

namespace services {

class FileService;

class ItemReader {
 public:
  // Opens `name` read-only on `channel` of `files` (FileService::openForItems:
  // "File not found", "Path not found", "Permission denied", "Path/File
  // access error"). Nothing is read yet.
  ItemReader(FileService& files, const std::string& name, int channel = 1);

  // True at the end of the data; consumes nothing. Once true, always true.
  bool atEnd();

  // One numeric item (ended by a comma, a blank, a line end or the end of the
  // data), read by the number syntax and rounded to 16 bits
  // (integerItemValue: "Overflow", "Type mismatch"). An empty item is 0.
  // "Input past end of file" when only blanks are left.
  std::int16_t readIntegerItem();

  // One text item: ended by a comma, a line end or the end of the data, without
  // its leading blanks and tabs and its trailing blanks; or quoted, exactly
  // the bytes between the quotes. NULs are dropped. "Input past end of
  // file" when only blanks are left.
  std::string readTextItem();

  // Closes the channel.
  void close();

 private:
  enum class Kind { numeric, text };
  // The next byte, or -1 at the end of the data (the end of the file or the
  // first 1Ah, which stays unread). A failing read stops the run with
  // "Permission denied" or "Path/File access error".
  int nextByte();
  // Steps back over the byte nextByte has just given; after an end, nothing.
  void putBack();
  // One item and the delimiter that ends it; "Input past end of file" when
  // the data ends before the item's first byte.
  std::string collectItem(Kind kind);
  // Steps over a byte-order mark at the start of the first block.
  void passByteOrderMark();

  FileService& files_;
  int channel_;
  unsigned char buffer_[kItemBlockLength];
  std::size_t held_ = 0;
  std::size_t position_ = 0;
  // Set once the end of the data is met; never cleared.
  bool ended_ = false;
  // The last nextByte gave a byte that putBack may step back over.
  bool gaveByte_ = false;
  // The first block has been looked at for a byte-order mark.
  bool startPassed_ = false;
};

}  // namespace services
