// item_reader.cpp: collecting items byte by byte from 512-byte blocks.
#include "services/item_reader.h"

#include "services/fatal.h"
#include "services/numeric_text.h"
#include "services/record_file.h"

namespace services {
namespace {

constexpr int kEnd = -1;
constexpr int kBlank = 0x20;
constexpr int kCr = 0x0D;
constexpr int kLf = 0x0A;
constexpr int kNul = 0x00;
constexpr int kComma = 0x2C;
constexpr int kQuote = 0x22;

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
  if (position_ >= held_) {
    held_ = files_.readBlock(channel_, buffer_, kItemBlockLength);
    position_ = 0;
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

std::string ItemReader::collectItem(Kind kind) {
  int c = nextByte();
  while (c == kBlank) c = nextByte();
  beginItem(c == kEnd);
  if (c == kEnd) raiseFatal(ErrorNumber::inputPastEndOfFile);

  std::string item;
  if (kind == Kind::text && c == kQuote) {
    for (c = nextByte(); c != kEnd && c != kQuote; c = nextByte()) {
      if (c != kNul) item.push_back(static_cast<char>(c));
    }
    itemPosition_.lastLine = c == kEnd ? line_ : lineOfLast_;
  } else {
    bool afterLf = false;
    for (;; c = nextByte()) {
      itemPosition_.lastLine = c == kEnd ? line_ : lineOfLast_;
      if (c == kEnd || c == kComma) return kind == Kind::text ? trimmedText(item) : item;
      if (c == kLf) {
        // A lone LF ends nothing: 5, LF, 20 is the number 520.
        if (kind == Kind::numeric) item.push_back('\n');
        afterLf = true;
        continue;
      }
      // A CR right after LFs belongs to that odd line end and is dropped.
      bool crAfterLf = c == kCr && afterLf;
      afterLf = false;
      if (crAfterLf || c == kNul) continue;
      if (c == kCr) {
        // CR LF and a lone CR end an item alike.
        if (nextByte() != kLf) putBack();
        return kind == Kind::text ? trimmedText(item) : item;
      }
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
  } else if (c != kComma) {
    putBack();
  }
  return item;
}

std::int16_t ItemReader::readIntegerItem() { return integerItemValue(collectItem(Kind::numeric)); }

std::string ItemReader::readNumericItemText() { return collectItem(Kind::numeric); }

std::string ItemReader::readTextItem() { return collectItem(Kind::text); }

void ItemReader::close() { files_.close(channel_); }

}  // namespace services
