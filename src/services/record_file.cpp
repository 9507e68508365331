// record_file.cpp: placeholder until the channels land.
#include "services/record_file.h"

#include "platform/host_files.h"
#include "services/fatal.h"

namespace services {
FileService::FileService(platform::HostFiles& files, FatalHandler&) : files_(files) {}
FileService::~FileService() = default;
// This open and the two below stop the run whatever name and channel they get; only the item form
// reports a file not found.
void FileService::openRecords(const std::string&, int, int) { raiseFatal(ErrorNumber::pathFileAccessError); }
void FileService::openBytes(const std::string&, int) { raiseFatal(ErrorNumber::pathFileAccessError); }
void FileService::openForItems(const std::string&, int) { raiseFatal(ErrorNumber::fileNotFound); }
std::int64_t FileService::lengthInBytes(int) { return 0; }
// The caller's buffer is left as it was, so its bytes must not be taken for a record.
void FileService::readRecord(int, std::int32_t, unsigned char*, int) {}
void FileService::writeRecord(int, std::int32_t, const unsigned char*, int) {}
void FileService::writeTextAt(int, std::int64_t, const std::string&) {}
void FileService::endFileAt(int, std::int64_t) {}
// A count of 0 is what ItemReader::nextByte takes for the end of the data.
std::size_t FileService::readBlock(int, unsigned char*, std::size_t) { return 0; }
void FileService::close(int) {}
void FileService::closeAll() noexcept {}
// Agrees with the opens above, none of which returns with a channel open.
bool FileService::isOpen(int) const { return false; }
}  // namespace services
