// notice_batch.h: messages.bat, the batch file that appends each notice
// text to the personal display files of the users it concerns.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "maintenance/evaluation.h"

namespace platform {
struct CommandProcessor;
}

namespace services {
class FileService;
class ReportPrinter;
}  // namespace services

namespace maintenance {

// The batch file's name, in the current directory.
inline constexpr const char* kNoticeBatchName = "messages.bat";

// Every line of messages.bat, in the file's order, handed to `take`: for
// every list in the order lowered, paid, raised, expired, expiring, and
// every user number in it, the lines
//   type KIND.ans >> BASEDIR\display\NUMBER.ANS
//   type KIND.bbs >> BASEDIR\display\NUMBER.BBS
// each ended by CR LF ("expire" is the kind of the expiring list).
void forEachNoticeLine(const NoticeLists& notices, const std::string& baseDir,
                       const std::function<void(const std::string& line)>& take);

// The number of lines messages.bat gets: two per notice.
std::int64_t noticeLineCount(const NoticeLists& notices);

// Runs "erase messages.bat", then writes messages.bat in the current
// directory, the lines of forEachNoticeLine one after the other. The file
// ends after the last line, so no older file's tail survives; it is held
// from its creation until it is closed, so that a delivery can tell a batch
// that is still being written (gondamir-command waits for it). Stops the run
// as the shell command and the byte file do.
void writeNoticeBatch(const NoticeLists& notices, const std::string& baseDir, services::FileService& files,
                      platform::CommandProcessor& processor, services::ReportPrinter& printer,
                      const std::vector<std::string>& environment);

}  // namespace maintenance
