// notice_batch.cpp: writing messages.bat.
#include "maintenance/notice_batch.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "services/fatal.h"
#include "services/file_service.h"
#include "services/shell_command.h"

namespace maintenance {
namespace {

// Beside the user file's channel: the run holds the user file to its end.
constexpr int kBatchChannel = 2;

// messages.bat goes to the file in blocks of this many bytes.
constexpr std::size_t kBatchBlockBytes = 64 * 1024;

struct Kind {
  const std::vector<std::int32_t> NoticeLists::*list;
  const char* noticeName;
};

constexpr Kind kKinds[] = {
    {&NoticeLists::lowered, "lowered"}, {&NoticeLists::paid, "paid"},         {&NoticeLists::raised, "raised"},
    {&NoticeLists::expired, "expired"}, {&NoticeLists::expiring, "expire"},
};

// The two lines of one notice, appended to `text`:
//   type KIND.ans >> BASEDIR\display\NUMBER.ANS
//   type KIND.bbs >> BASEDIR\display\NUMBER.BBS
// The parts of a kind's two lines before the user's number, made once per
// kind: "type KIND.ans >> BASEDIR\display\" and the same with ".bbs".
struct LineStarts {
  std::string ans;
  std::string bbs;
  LineStarts(const char* noticeName, const std::string& baseDir)
      : ans(std::string("type ") + noticeName + ".ans >> " + baseDir + "display\\"),
        bbs(std::string("type ") + noticeName + ".bbs >> " + baseDir + "display\\") {}
};

void appendNoticeLines(std::string& text, const LineStarts& starts, std::int32_t userNumber) {
  char digits[16];
  std::to_chars_result done = std::to_chars(digits, digits + sizeof digits, userNumber);
  std::string_view number(digits, static_cast<std::size_t>(done.ptr - digits));
  constexpr std::string_view kAnsEnd = ".ANS\r\n";
  constexpr std::string_view kBbsEnd = ".BBS\r\n";
  // Both lines are laid out in place: one growth of the text, not six.
  std::size_t at = text.size();
  text.resize(at + starts.ans.size() + starts.bbs.size() + 2 * number.size() + kAnsEnd.size() + kBbsEnd.size());
  char* out = text.data() + at;
  for (std::string_view part : {std::string_view(starts.ans), number, kAnsEnd, std::string_view(starts.bbs), number,
                                kBbsEnd}) {
    std::memcpy(out, part.data(), part.size());
    out += part.size();
  }
}

// messages.bat's text on its way to the file: held in a block that is
// written out whenever it is full, so the file always holds a prefix of the
// text. A write that fails cuts the file after its last whole line, so that
// a full disk never leaves a line that names a wrong file.
class BatchFile {
 public:
  explicit BatchFile(services::FileService& files) : files_(files) { held_.reserve(kBatchBlockBytes + 512); }

  // The text still to come is appended here; call writeFullBlocks() after.
  std::string& held() { return held_; }

  void writeFullBlocks() {
    if (held_.size() < kBatchBlockBytes) return;
    std::size_t done = 0;
    while (held_.size() - done >= kBatchBlockBytes) {
      write(held_.data() + done, kBatchBlockBytes);
      done += kBatchBlockBytes;
    }
    held_.erase(0, done);
  }

  // Writes out what is held; the position after it is where the file ends.
  std::int64_t writeAll() {
    write(held_.data(), held_.size());
    held_.clear();
    return position_;
  }

  // At a stop that did not come from writing the file: what was formatted
  // goes out first, as far as the file takes it (the stop stays the one
  // that happened).
  void writeAllAtStop() noexcept {
    if (failed_) return;
    try {
      writeAll();
    } catch (...) {
    }
  }

 private:
  void write(const char* bytes, std::size_t length) {
    failed_ = true;
    try {
      files_.writeBytesAt(kBatchChannel, position_, bytes, length);
    } catch (const services::FatalStop&) {
      // The stop keeps its own account, whatever the cut meets.
      endAfterLastWholeLine(bytes, length);
      throw;
    }
    failed_ = false;
    if (std::size_t whole = wholeLines(bytes, length)) wholeEnd_ = position_ + static_cast<std::int64_t>(whole);
    position_ += static_cast<std::int64_t>(length);
  }

  // After a write of `bytes` at position_ failed: the file is cut after the
  // last line end that reached it. The stop stays the one that happened.
  void endAfterLastWholeLine(const char* bytes, std::size_t length) noexcept {
    try {
      std::int64_t reached = files_.lengthInBytes(kBatchChannel) - (position_ - 1);
      std::size_t stored = static_cast<std::size_t>(std::clamp<std::int64_t>(reached, 0, length));
      std::int64_t end = wholeEnd_;
      if (std::size_t whole = wholeLines(bytes, stored)) end = position_ + static_cast<std::int64_t>(whole);
      if (end < position_ + static_cast<std::int64_t>(stored)) files_.endFileAt(kBatchChannel, end);
    } catch (...) {
    }
  }

  // How many of the bytes make whole lines: up to the last line end.
  static std::size_t wholeLines(const char* bytes, std::size_t length) {
    std::size_t lastLineEnd = std::string_view(bytes, length).rfind('\n');
    return lastLineEnd == std::string_view::npos ? 0 : lastLineEnd + 1;
  }

  services::FileService& files_;
  std::string held_;
  std::int64_t position_ = 1;
  std::int64_t wholeEnd_ = 1;  // just after the last line end written
  bool failed_ = false;
};

}  // namespace

void forEachNoticeLine(const NoticeLists& notices, const std::string& baseDir,
                       const std::function<void(const std::string& line)>& take) {
  std::string lines;
  for (const Kind& kind : kKinds) {
    const LineStarts starts(kind.noticeName, baseDir);
    for (std::int32_t userNumber : notices.*(kind.list)) {
      lines.clear();
      appendNoticeLines(lines, starts, userNumber);
      std::size_t second = lines.find('\n') + 1;
      take(lines.substr(0, second));
      take(lines.substr(second));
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
  // The old file goes first, through the command processor as ever; the new
  // one is made new, so no link planted at its name is written through, and
  // held until it is whole: a delivery started meanwhile waits for it.
  services::runShellCommand("erase messages.bat", processor, printer, environment);
  files.createBytes(kNoticeBatchName, kBatchChannel, services::Holding::exclusive);
  BatchFile batch(files);
  try {
    for (const Kind& kind : kKinds) {
      const LineStarts starts(kind.noticeName, baseDir);
      for (std::int32_t userNumber : notices.*(kind.list)) {
        appendNoticeLines(batch.held(), starts, userNumber);
        batch.writeFullBlocks();
      }
    }
    batch.writeAll();
  } catch (...) {
    batch.writeAllAtStop();
    throw;
  }
  files.close(kBatchChannel);
}

}  // namespace maintenance
