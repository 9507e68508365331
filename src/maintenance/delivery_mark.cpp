// delivery_mark.cpp: the delivery mark's text, read and written.
#include "maintenance/delivery_mark.h"

#include <cstdio>
#include <vector>

#include "services/sha256.h"

namespace maintenance {
namespace {

// The longest mark that is accepted. With a 19-character time, the four lines deliveryMarkText
// writes stay under 200 bytes, so a longer file is no mark.
constexpr std::size_t kMarkMaxLength = 512;

// The digits of `text` as a number; false for anything else.
bool readCount(std::string_view text, std::uint64_t& value) {
  // Nineteen digits at most: the largest such number, 9999999999999999999, still fits 64 unsigned
  // bits, so the sum below cannot wrap.
  if (text.empty() || text.size() > 19) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

// The line of `text` from `at` up to its CR LF, moving `at` past it; false
// when it does not start with `key` and a blank or lacks its CR LF.
bool takeLine(std::string_view text, std::size_t& at, std::string_view key, std::string_view& value) {
  std::size_t end = text.find("\r\n", at);
  if (end == std::string_view::npos) return false;
  std::string_view line = text.substr(at, end - at);
  // `at` moves on even when the key turns out wrong, so a caller has to stop at the first false.
  at = end + 2;
  if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ' ') return false;
  value = line.substr(key.size() + 1);
  return true;
}

// Lower-case hex only, since markIsOf compares digests character by character.
bool isDigest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool writeAll(platform::HostFiles& files, platform::FileHandle handle, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    std::size_t wrote = 0;
    // A write may take less than it was offered, so the loop goes on from `done`; one that takes
    // nothing counts as a failure, or the loop would never end.
    if (!files.write(handle, text.data() + done, text.size() - done, wrote).ok() || wrote == 0) return false;
    done += wrote;
  }
  return true;
}

}  // namespace

// Keys, order and CR LF ends must stay in step with parseDeliveryMark, which takes nothing else.
std::string deliveryMarkText(const DeliveryMark& mark) {
  return "delivered " + mark.when + "\r\nbatch " + std::to_string(mark.batch.length) + " " + mark.batch.sha256 +
         "\r\nlines " + std::to_string(mark.batch.lines) + "\r\nfailed " + std::to_string(mark.failed) + "\r\n";
}

bool parseDeliveryMark(std::string_view text, DeliveryMark& mark) {
  std::size_t at = 0;
  std::string_view when, batch, lines, failed;
  // Each call starts where the one before it stopped, so the order is fixed, and any byte after
  // the fourth line refuses the mark.
  if (!takeLine(text, at, "delivered", when) || !takeLine(text, at, "batch", batch) ||
      !takeLine(text, at, "lines", lines) || !takeLine(text, at, "failed", failed) || at != text.size()) {
    return false;
  }
  std::size_t blank = batch.find(' ');
  std::uint64_t length = 0, lineCount = 0, failedCount = 0;
  if (blank == std::string_view::npos || !readCount(batch.substr(0, blank), length) ||
      !isDigest(batch.substr(blank + 1)) || !readCount(lines, lineCount) || !readCount(failed, failedCount) ||
      failedCount > lineCount) {
    return false;
  }
  // `mark` is filled only once every part has passed; a refused text leaves it as it was.
  mark.when = std::string(when);
  mark.batch.length = length;
  mark.batch.sha256 = std::string(batch.substr(blank + 1));
  mark.batch.lines = static_cast<std::int64_t>(lineCount);
  mark.failed = static_cast<std::int64_t>(failedCount);
  return true;
}

std::string markTime(const platform::LocalTime& time) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day, time.hour,
                time.minute, time.second);
  return stamp;
}

// Length, line count and digest come from one pass in blocks, so the batch is never held whole in
// memory. After a failed read `bytes` covers only what was read, and the result is false.
bool measureBatch(platform::HostFiles& files, const std::string& fullName, BatchBytes& bytes) {
  platform::FileHandle handle = platform::kNoFileHandle;
  if (!files.open(fullName, platform::OpenAccess::readOnly, handle).ok()) return false;
  services::Sha256 digest;
  std::vector<char> block(64 * 1024);
  bytes = BatchBytes{};
  // Starting as a line end makes an empty file count no lines. A last line without its LF is added
  // after the loop: "a\nb" has one LF and counts as two lines.
  char last = '\n';
  bool ok = true;
  for (;;) {
    std::size_t got = 0;
    if (!files.read(handle, block.data(), block.size(), got).ok()) {
      ok = false;
      break;
    }
    if (got == 0) break;
    digest.add(block.data(), got);
    for (std::size_t i = 0; i < got; ++i) {
      if (block[i] == '\n') ++bytes.lines;
    }
    last = block[got - 1];
    bytes.length += got;
  }
  static_cast<void>(files.close(handle));  // read only: nothing to lose at the close
  if (last != '\n') ++bytes.lines;
  bytes.sha256 = digest.hexDigest();
  return ok;
}

bool readDeliveryMark(platform::HostFiles& files, const std::string& fullName, DeliveryMark& mark) {
  platform::FileHandle handle = platform::kNoFileHandle;
  if (!files.open(fullName, platform::OpenAccess::readOnly, handle).ok()) return false;
  // One byte more than a mark may have, so that a file too long shows itself by filling it.
  std::string text(kMarkMaxLength + 1, '\0');
  std::size_t filled = 0;
  bool ok = true;
  while (filled < text.size()) {
    std::size_t got = 0;
    if (!files.read(handle, text.data() + filled, text.size() - filled, got).ok()) ok = false;
    if (!ok || got == 0) break;
    filled += got;
  }
  static_cast<void>(files.close(handle));  // read only: nothing to lose at the close
  text.resize(filled);
  return ok && filled <= kMarkMaxLength && parseDeliveryMark(text, mark);
}

bool writeDeliveryMark(platform::HostFiles& files, const std::string& newFullName, const std::string& fullName,
                       const DeliveryMark& mark) {
  // A new mark left by a stopped delivery; where it stays, createNew says so.
  static_cast<void>(files.removeFile(newFullName));
  platform::FileHandle handle = platform::kNoFileHandle;
  if (!files.createNew(newFullName, handle).ok()) return false;
  // The new mark is written, flushed and closed before it replaces the old one, so a failure up to
  // there leaves the old mark untouched.
  bool ok = writeAll(files, handle, deliveryMarkText(mark)) && files.flush(handle).ok();
  // The close stands first so that it runs even when the write failed.
  ok = files.close(handle).ok() && ok;
  if (ok && files.replaceFile(newFullName, fullName).ok()) return true;
  static_cast<void>(files.removeFile(newFullName));  // the failure above is what counts
  return false;
}

std::string undeliveredErasedLine(std::int64_t lines) {
  std::int64_t notices = noticesIn(lines);
  return "the messages.bat erased tonight was never delivered by gondamir-command: " + std::to_string(notices) +
         (notices == 1 ? " notice" : " notices") + " lost (" + std::to_string(lines) +
         (lines == 1 ? " line" : " lines") + "); deliver it after each night (gondamir-command messages.bat)";
}

bool markIsOf(const DeliveryMark& mark, const BatchBytes& batch) {
  // The line count is not compared, as it follows from the same bytes.
  return mark.batch.length == batch.length && mark.batch.sha256 == batch.sha256;
}

BatchDelivery lookAtDelivery(BackupFiles& files, const std::string& batchName, const std::string& markName) {
  BatchDelivery seen;
  // A batch that cannot be read is erased all the same: nothing is told of it.
  if (!files.isPlainFile(batchName) || !measureBatch(files.host(), files.fullNameOf(batchName), seen.bytes)) {
    return seen;
  }
  seen.batch = true;
  // `delivery` may be filled while `mark` is false: a readable mark can belong to another batch.
  seen.mark = files.isPlainFile(markName) &&
              readDeliveryMark(files.host(), files.fullNameOf(markName), seen.delivery) &&
              markIsOf(seen.delivery, seen.bytes);
  return seen;
}

}  // namespace maintenance
