// notice_batch.cpp: writing messages.bat.
#include "maintenance/notice_batch.h"

#include "services/record_file.h"
#include "services/shell_command.h"

namespace maintenance {
namespace {

constexpr int kBatchChannel = 1;

struct Kind {
  const std::vector<std::int32_t> NoticeLists::*list;
  const char* noticeName;
};

constexpr Kind kKinds[] = {
    {&NoticeLists::lowered, "lowered"}, {&NoticeLists::paid, "paid"},         {&NoticeLists::raised, "raised"},
    {&NoticeLists::expired, "expired"}, {&NoticeLists::expiring, "expire"},
};

}  // namespace

void forEachNoticeLine(const NoticeLists& notices, const std::string& baseDir,
                       const std::function<void(const std::string& line)>& take) {
  for (const Kind& kind : kKinds) {
    for (std::int32_t userNumber : notices.*(kind.list)) {
      std::string file = baseDir + "display\\" + std::to_string(userNumber);
      take(std::string("type ") + kind.noticeName + ".ans >> " + file + ".ANS\r\n");
      take(std::string("type ") + kind.noticeName + ".bbs >> " + file + ".BBS\r\n");
    }
  }
}

std::int64_t noticeLineCount(const NoticeLists& notices) {
  std::int64_t count = 0;
  for (const Kind& kind : kKinds) count += 2 * static_cast<std::int64_t>((notices.*(kind.list)).size());
  return count;
}

void writeNoticeBatch(const NoticeLists& notices, const std::string& baseDir, services::FileService& files,
                      platform::CommandProcessor& processor, services::ReportPrinter& printer,
                      const std::vector<std::string>& environment) {
  // Opening for byte writes never shortens a file, so the old one goes first.
  services::runShellCommand("erase messages.bat", processor, printer, environment);
  files.openBytes("messages.bat", kBatchChannel);
  std::int64_t position = 1;
  forEachNoticeLine(notices, baseDir, [&](const std::string& line) {
    files.writeTextAt(kBatchChannel, position, line);
    position += static_cast<std::int64_t>(line.size());
  });
  // When the erase left an older, longer file, its tail must not be
  // delivered again.
  files.endFileAt(kBatchChannel, position);
  files.close(kBatchChannel);
}

}  // namespace maintenance
