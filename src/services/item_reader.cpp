// item_reader.cpp: collecting items byte by byte from 512-byte blocks.
#include "services/item_reader.h"

#include <cstring>

#include "services/fatal.h"
#include "services/file_service.h"
#include "services/numeric_text.h"

namespace services {
namespace {

constexpr int kEnd = -1;
constexpr int kBlank = 0x20;
constexpr int kCr = 0x0D;
constexpr int kLf = 0x0A;
constexpr int kNul = 0x00;
constexpr int kComma = 0x2C;
constexpr int kQuote = 0x22;
// What an editor may put before the first line of a UTF-8 text.
constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

// An unquoted text loses its leading blanks and tabs and its trailing blanks;
// a tab at the end stays.
std::string trimmedText(const std::string& collected) {
  std::size_t first = collected.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  std::size_t last = collected.find_last_not_of(' ');
  return collected.substr(first, last - first + 1);
}

}  // namespace

ItemReader::ItemReader(FileService& files, const std::string& name, int channel) : files_(files), channel_(channel) {
  files_.openForItems(name, channel_);
}

int ItemReader::nextByte() {
  gaveByte_ = false;
  if (ended_) return kEnd;
  // A first block holding only a byte-order mark is used up at once.
  while (position_ >= held_) {
    held_ = readBlock(0, kItemBlockLength);
    position_ = 0;
    if (!startPassed_) passByteOrderMark();
    if (held_ == 0) {
      ended_ = true;
      return kEnd;
    }
  }
  unsigned char byte = buffer_[position_];
  // The mark stays unread: nothing after it is ever taken.
  if (byte == kEndOfFileMark) {
    ended_ = true;
    return kEnd;
  }
  ++position_;
  gaveByte_ = true;
  // CR LF is one line end; a lone CR and a lone LF are one each.
  lineOfLast_ = line_;
  lastEndedLine_ = byte == kCr || (byte == kLf && last_ != kCr);
  if (lastEndedLine_) ++line_;
  beforeLast_ = last_;
  last_ = byte;
  return byte;
}

void ItemReader::passByteOrderMark() {
  startPassed_ = true;
  // A first block shorter than the mark (a host that gives less than asked)
  // is filled up as far as the mark reaches before deciding.
  while (held_ > 0 && held_ < sizeof kByteOrderMark &&
         std::memcmp(buffer_, kByteOrderMark, held_) == 0) {
    std::size_t more = readBlock(held_, kItemBlockLength - held_);
    if (more == 0) break;
    held_ += more;
  }
  if (held_ >= sizeof kByteOrderMark && std::memcmp(buffer_, kByteOrderMark, sizeof kByteOrderMark) == 0) {
    position_ = sizeof kByteOrderMark;
  }
}

void ItemReader::putBack() {
  if (!gaveByte_) return;
  --position_;
  gaveByte_ = false;
  if (lastEndedLine_) --line_;
  lastEndedLine_ = false;
  last_ = beforeLast_;
}

void ItemReader::beginItem(bool atEndOfData) {
  std::int64_t line = atEndOfData ? line_ : lineOfLast_;
  std::int64_t item = line == itemPosition_.line ? itemPosition_.item + 1 : 1;
  itemPosition_ = {line, item, line};
}

bool ItemReader::onlyBlanksLeft() {
  int c = nextByte();
  while (c == kBlank) c = nextByte();
  if (c == kEnd) return true;
  putBack();
  return false;
}

bool ItemReader::atEnd() {
  if (nextByte() == kEnd) return true;
  putBack();
  return false;
}

std::size_t ItemReader::readBlock(std::size_t at, std::size_t length) {
  // A failing read while an item is collected names the line and the item
  // it was needed for.
  StopContext within;
  if (collecting_) {
    within.line = itemPosition_.line;
    within.item = itemPosition_.item;
  }
  return files_.readBlock(channel_, buffer_ + at, length, within);
}

std::string ItemReader::collectItem(Kind kind) {
  struct Collecting {
    bool& collecting;
    explicit Collecting(bool& flag) : collecting(flag) { collecting = true; }
    ~Collecting() { collecting = false; }
  } collecting(collecting_);
  ItemPosition before = itemPosition_;
  int c = nextByte();
  while (c == kBlank) c = nextByte();
  beginItem(c == kEnd);
  if (c == kEnd) raiseFatal(ErrorNumber::inputPastEndOfFile, StopPlace::itemPastEnd, stopContext(before, true));

  std::string item;
  if (kind == Kind::text && c == kQuote) {
    for (c = nextByte(); c != kEnd && c != kQuote; c = nextByte()) {
      if (c != kNul) item.push_back(static_cast<char>(c));
    }
    itemPosition_.lastLine = c == kEnd ? line_ : lineOfLast_;
  } else {
    for (;; c = nextByte()) {
      itemPosition_.lastLine = c == kEnd ? line_ : lineOfLast_;
      if (c == kEnd || c == kComma) return kind == Kind::text ? trimmedText(item) : item;
      if (c == kNul) continue;
      if (c == kCr) {
        // CR LF and a lone CR end an item alike.
        if (nextByte() != kLf) putBack();
        return kind == Kind::text ? trimmedText(item) : item;
      }
      // A lone LF is a line end of its own, as a host editor writes it; it
      // pairs with nothing, so LF CR is two line ends.
      if (c == kLf) return kind == Kind::text ? trimmedText(item) : item;
      if (c == kBlank && kind == Kind::numeric) break;
      item.push_back(static_cast<char>(c));
    }
  }

  // After a closing quote or a blank that ended a number: blanks, then one
  // comma or one line end belong to this item.
  c = nextByte();
  while (c == kBlank) c = nextByte();
  if (c == kCr) {
    if (nextByte() != kLf) putBack();
  } else if (c != kComma && c != kLf) {
    putBack();
  }
  return item;
}

StopContext ItemReader::stopContext(const ItemPosition& before, bool pastEnd) {
  StopContext context;
  context.doing = "reading";
  files_.describe(channel_, context);
  if (pastEnd && before.item > 0) {
    // The item missing after the last one read: the sysop looks for the
    // entry that was cut short, not for the line after the end.
    context.line = before.line;
    context.item = before.item + 1;
  } else {
    context.line = itemPosition_.line;
    context.item = itemPosition_.item;
  }
  return context;
}

std::int16_t ItemReader::readIntegerItem() {
  std::string text = collectItem(Kind::numeric);
  // The conversion cannot know the file it reads: its stop is given it here.
  return withStopContext([&] { return stopContext(itemPosition_, false); }, [&] { return integerItemValue(text); });
}

std::string ItemReader::readNumericItemText() { return collectItem(Kind::numeric); }

std::string ItemReader::readTextItem() { return collectItem(Kind::text); }

void ItemReader::close() { files_.close(channel_); }

}  // namespace services
