// user_file.h: the board's user file work\users.dat: one 163-byte record per
// user, the user's number being the record's position from 1.
#pragma once

#include <cstdint>
#include <string>

#include "maintenance/user_record.h"

namespace services {
class FileService;
}

namespace maintenance {

// The channel the user file is open on.
constexpr int kUserFileChannel = 1;

// Opens the user file for reading and writing as 163-byte records, held for
// this run alone until it is closed; a missing file in an existing folder is
// created empty. Fails as the open does ("Path not found" for a missing
// folder, "Permission denied" while another run holds it, ...).
void openUserFile(services::FileService& files, const std::string& userFilePath);

// Whole records in the file: its length divided by 163; a trailing partial
// record is not counted. Counted wide, so that every record of a large file
// is visited.
std::int32_t recordCount(services::FileService& files);

// Record `userNumber` into `record`.
void readUser(services::FileService& files, std::int32_t userNumber, UserRecord& record);

// `record` back as record `userNumber`, whole. When the disk is full
// part-way through, the part stored is put back as it was in `asRead`, so
// the record is either old or new, never torn ("Disk full" follows).
void writeUser(services::FileService& files, std::int32_t userNumber, const UserRecord& record,
               const UserRecord& asRead);

void closeUserFile(services::FileService& files);

}  // namespace maintenance
