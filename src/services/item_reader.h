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

namespace services {

// Item files are read forward in blocks of this many bytes.
constexpr std::size_t kItemBlockLength = 512;

// A byte 1Ah (Ctrl-Z) ends the data of a text file.
constexpr unsigned char kEndOfFileMark = 0x1A;

class FileService;
struct StopContext;

// Where an item stands in its file, as an editor shows it: lines counted from
// 1, each ended by CR LF, a lone CR or a lone LF (whether or not that line end
// ends an item), and items counted from 1 among those that began on the line.
struct ItemPosition {
  std::int64_t line = 0;      // the line of the item's first byte
  std::int64_t item = 0;      // its number among the items begun on that line
  std::int64_t lastLine = 0;  // the line of the byte that ended it
};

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

  // The text of one numeric item, collected as readIntegerItem collects it,
  // not converted (readIntegerItem is integerItemValue of it).
  std::string readNumericItemText();

  // True when only blanks are left before the end of the data, so that the
  // next read would stop with "Input past end of file". Consumes those
  // blanks, which every read skips first anyway.
  bool onlyBlanksLeft();

  // The item being read now or read last; before the first read, line 1
  // and item 0. After "Input past end of file", the place the missing item
  // would have begun.
  ItemPosition position() const { return itemPosition_; }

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
  // The context of a stop of a read: "reading", the file's name, the line
  // and the item (the item being read; for the end of the data after an
  // item, the item after `before`, the one read last).
  StopContext stopContext(const ItemPosition& before, bool pastEnd);
  // The block read at `at` of buffer_, up to `length` bytes.
  std::size_t readBlock(std::size_t at, std::size_t length);
  // Steps over a byte-order mark at the start of the first block.
  void passByteOrderMark();

  FileService& files_;
  int channel_;
  unsigned char buffer_[kItemBlockLength];
  std::size_t held_ = 0;
  std::size_t position_ = 0;
  // Set once the end of the data is met; never cleared.
  bool ended_ = false;
  // True while an item is collected.
  bool collecting_ = false;
  // The last nextByte gave a byte that putBack may step back over.
  bool gaveByte_ = false;
  // The first block has been looked at for a byte-order mark.
  bool startPassed_ = false;

  // Line counting: the line of the next unread byte, the line of the byte
  // given last, and what putBack needs to undo the count.
  std::int64_t line_ = 1;
  std::int64_t lineOfLast_ = 1;
  int last_ = -1;
  int beforeLast_ = -1;
  bool lastEndedLine_ = false;
  ItemPosition itemPosition_{1, 0, 1};
  // Starts the position of an item whose first byte was just given (or of
  // one that meets the end).
  void beginItem(bool atEndOfData);
};

}  // namespace services
