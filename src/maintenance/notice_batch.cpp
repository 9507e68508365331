// notice_batch.cpp: writing messages.bat.
#include "maintenance/notice_batch.h"

#include "services/record_file.h"
#include "services/shell_command.h"

namespace maintenance {
namespace {

// Beside the user file's channel: the run holds the user file to its end.
constexpr int kBatchChannel = 2;

struct Kind {
  const std::vector<std::int32_t> NoticeLists::*list;
  const char* noticeName;
};

constexpr Kind kKinds[] = {
    {&NoticeLists::lowered, "lowered"}, {&NoticeLists::paid, "paid"},         {&NoticeLists::raised, "raised"},
    {&NoticeLists::expired, "expired"}, {&NoticeLists::expiring, "expire"},
};

}  // namespace

void writeNoticeBatch(const NoticeLists& notices, const std::string& baseDir, services::FileService& files,
                      platform::CommandProcessor& processor, services::ReportPrinter& printer,
                      const std::vector<std::string>& environment) {
  // Opening for byte writes never shortens a file, so the old one goes first.
  services::runShellCommand("erase messages.bat", processor, printer, environment);
  files.openBytes("messages.bat", kBatchChannel);
  std::int64_t position = 1;
  auto writeLine = [&](const std::string& line) {
    files.writeTextAt(kBatchChannel, position, line);
    position += static_cast<std::int64_t>(line.size());
  };
  for (const Kind& kind : kKinds) {
    for (std::int32_t userNumber : notices.*(kind.list)) {
      std::string file = baseDir + "display\\" + std::to_string(userNumber);
      writeLine(std::string("type ") + kind.noticeName + ".ans >> " + file + ".ANS\r\n");
      writeLine(std::string("type ") + kind.noticeName + ".bbs >> " + file + ".BBS\r\n");
    }
  }
  // When the erase left an older, longer file, its tail must not be
  // delivered again.
  files.endFileAt(kBatchChannel, position);
  files.close(kBatchChannel);
}

}  // namespace maintenance
