// notice_batch.h: messages.bat, the batch file that appends each notice
// text to the personal display files of the users it concerns.
#pragma once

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

// Runs "erase messages.bat", then writes messages.bat in the current
// directory: for every list in the order lowered, paid, raised, expired,
// expiring, and every user number in it, the lines
//   type KIND.ans >> BASEDIR\display\NUMBER.ANS
//   type KIND.bbs >> BASEDIR\display\NUMBER.BBS
// each ended by CR LF ("expire" is the kind of the expiring list). The file
// ends after the last line, so no older file's tail survives. Stops the run
// as the shell command and the byte file do.
void writeNoticeBatch(const NoticeLists& notices, const std::string& baseDir, services::FileService& files,
                      platform::CommandProcessor& processor, services::ReportPrinter& printer,
                      const std::vector<std::string>& environment);

}  // namespace maintenance
