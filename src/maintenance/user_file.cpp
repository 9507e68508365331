// user_file.cpp: the user file on channel 1 of the record file service.
#include "maintenance/user_file.h"

#include <limits>

#include "services/file_service.h"

namespace maintenance {

void openUserFile(services::FileService& files, const std::string& userFilePath) {
  files.openRecords(userFilePath, kUserFileChannel, kRecordLength, services::Holding::exclusive);
}

std::int32_t recordCount(services::FileService& files) {
  std::int64_t records = files.lengthInBytes(kUserFileChannel) / kRecordLength;
  // Record numbers are 32-bit; a file beyond them holds more users than any
  // board has, and its first 2^31 - 1 records are walked.
  if (records > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(records);
}

void readUser(services::FileService& files, std::int32_t userNumber, UserRecord& record) {
  files.readRecord(kUserFileChannel, userNumber, record.bytes.data(), kRecordLength);
}

void writeUser(services::FileService& files, std::int32_t userNumber, const UserRecord& record,
               const UserRecord& asRead) {
  files.writeRecord(kUserFileChannel, userNumber, record.bytes.data(), kRecordLength,
                    asRead.bytes.data());
}

void closeUserFile(services::FileService& files) { files.close(kUserFileChannel); }

}  // namespace maintenance
