// item_reader.cpp: placeholder until the item reader lands.
#include "services/item_reader.h"

#include "services/fatal.h"
#include "services/record_file.h"

namespace services {
ItemReader::ItemReader(FileService& files, const std::string& name, int channel) : files_(files), channel_(channel) {
  files_.openForItems(name, channel_);
}
bool ItemReader::atEnd() { return true; }
std::int16_t ItemReader::readIntegerItem() { raiseFatal(ErrorNumber::inputPastEndOfFile); }
std::string ItemReader::readTextItem() { raiseFatal(ErrorNumber::inputPastEndOfFile); }
void ItemReader::close() { files_.close(channel_); }
int ItemReader::nextByte() { return -1; }
void ItemReader::putBack() {}
std::string ItemReader::collectItem(Kind) { return {}; }
}  // namespace services
