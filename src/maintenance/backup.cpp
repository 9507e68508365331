// backup.cpp: making the copies, moving them on, and putting the newest back.
#include "maintenance/backup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "maintenance/user_file.h"
#include "maintenance/user_record.h"
#include "services/fatal.h"
#include "services/limits.h"
#include "services/record_file.h"
#include "services/report_printer.h"

namespace maintenance {
namespace {

using services::ItemEnd;

// Copies are read and written in blocks of this many bytes.
constexpr std::size_t kBlockLength = 65536;

// A note is a few short lines; anything longer is no note of ours.
constexpr std::size_t kNoteMaxLength = 512;

// The copy is written under this name and renamed once it is whole.
constexpr const char* kNewCopyName = "USERS.BNW";

constexpr const char* kBatchName = "messages.bat";

// FNV-1a, 64 bits: enough to tell a changed file from the one a run wrote.
constexpr std::uint64_t kHashStart = 14695981039346656037ULL;

std::uint64_t hashOn(std::uint64_t hash, const unsigned char* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    hash ^= bytes[i];
    hash *= 1099511628211ULL;
  }
  return hash;
}

std::string hexOf(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

std::string extensionOf(int age) {
  if (age == 0) return "BAK";
  char text[4];
  std::snprintf(text, sizeof text, "B%02d", age);
  return text;
}

// The last component of a full name ("USERS.B01").
std::string lastComponent(const std::string& fullName) {
  std::size_t cut = fullName.rfind('\\');
  return cut == std::string::npos ? fullName : fullName.substr(cut + 1);
}

// Reads `length` bytes from 1-based `position` as far as the file holds
// them; returns how many came.
std::size_t readFully(services::FileService& files, int channel, std::int64_t position, unsigned char* buffer,
                      std::size_t length) {
  std::size_t got = 0;
  while (got < length) {
    std::size_t more = files.readBytesAt(channel, position + static_cast<std::int64_t>(got), buffer + got,
                                         length - got);
    if (more == 0) break;
    got += more;
  }
  return got;
}

// The length and hash of the file open on `channel`.
void measure(services::FileService& files, int channel, std::uint64_t& length, std::uint64_t& hash) {
  std::vector<unsigned char> block(kBlockLength);
  length = 0;
  hash = kHashStart;
  for (;;) {
    std::size_t got = files.readBytesAt(channel, static_cast<std::int64_t>(length) + 1, block.data(), block.size());
    if (got == 0) break;
    hash = hashOn(hash, block.data(), got);
    length += got;
  }
}

bool exists(services::FileService& files, const std::string& name) {
  if (!files.openBytesIfPresent(name, kBackupChannel)) return false;
  files.close(kBackupChannel);
  return true;
}

// What a note says: the copy it belongs to, when its run made it, and the
// messages.bat that run wrote ("pending" until the run starts replacing it,
// "started" from its erase until it is written).
enum class BatchState { pending, started, none, written };

struct Note {
  std::uint64_t copyLength = 0;
  std::uint64_t copyHash = 0;
  std::string runTime;
  BatchState batch = BatchState::pending;
  std::string batchFullName;
  std::uint64_t batchLength = 0;
  std::uint64_t batchHash = 0;
};

std::string noteText(const Note& note) {
  std::string text = "copy " + std::to_string(note.copyLength) + " " + hexOf(note.copyHash) + "\r\n";
  text += "run " + note.runTime + "\r\n";
  switch (note.batch) {
    case BatchState::pending:
      text += "batch pending";
      break;
    case BatchState::started:
      text += "batch started " + note.batchFullName;
      break;
    case BatchState::none:
      text += "batch none " + note.batchFullName;
      break;
    case BatchState::written:
      text += "batch " + std::to_string(note.batchLength) + " " + hexOf(note.batchHash) + " " + note.batchFullName;
      break;
  }
  return text + "\r\n";
}

bool parseNumber(const std::string& text, int base, std::uint64_t& value) {
  if (text.empty() || text.size() > 20 || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  char* end = nullptr;
  unsigned long long parsed = std::strtoull(text.c_str(), &end, base);
  if (end != text.c_str() + text.size()) return false;
  value = parsed;
  return true;
}

// The note's text as noteText writes it; false for anything else.
bool parseNote(const std::string& text, Note& note) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find("\r\n", from);
    if (end == std::string::npos) return false;
    lines.push_back(text.substr(from, end - from));
    from = end + 2;
  }
  if (lines.size() != 3 || lines[0].rfind("copy ", 0) != 0 || lines[1].rfind("run ", 0) != 0 ||
      lines[2].rfind("batch ", 0) != 0) {
    return false;
  }
  std::size_t blank = lines[0].find(' ', 5);
  if (blank == std::string::npos || !parseNumber(lines[0].substr(5, blank - 5), 10, note.copyLength) ||
      !parseNumber(lines[0].substr(blank + 1), 16, note.copyHash)) {
    return false;
  }
  note.runTime = lines[1].substr(4);
  std::string rest = lines[2].substr(6);
  if (rest == "pending") {
    note.batch = BatchState::pending;
    return true;
  }
  if (rest.rfind("none ", 0) == 0 || rest.rfind("started ", 0) == 0) {
    const bool started = rest[0] == 's';
    note.batch = started ? BatchState::started : BatchState::none;
    note.batchFullName = rest.substr(started ? 8 : 5);
    return !note.batchFullName.empty();
  }
  std::size_t lengthEnd = rest.find(' ');
  if (lengthEnd == std::string::npos) return false;
  std::size_t hashEnd = rest.find(' ', lengthEnd + 1);
  if (hashEnd == std::string::npos) return false;
  note.batch = BatchState::written;
  note.batchFullName = rest.substr(hashEnd + 1);
  return parseNumber(rest.substr(0, lengthEnd), 10, note.batchLength) &&
         parseNumber(rest.substr(lengthEnd + 1, hashEnd - lengthEnd - 1), 16, note.batchHash) &&
         !note.batchFullName.empty();
}

bool readNote(services::FileService& files, const std::string& name, Note& note) {
  if (!files.openBytesIfPresent(name, kBackupChannel)) return false;
  std::string text(kNoteMaxLength + 1, '\0');
  std::size_t got =
      readFully(files, kBackupChannel, 1, reinterpret_cast<unsigned char*>(text.data()), text.size());
  files.close(kBackupChannel);
  text.resize(got);
  return got <= kNoteMaxLength && parseNote(text, note);
}

// Writes `text` as the whole file `name`, on the disk when this returns.
void writeWholeFile(services::FileService& files, const std::string& name, const std::string& text) {
  files.removeFile(name);
  files.openBytes(name, kBackupChannel);
  files.writeTextAt(kBackupChannel, 1, text);
  files.endFileAt(kBackupChannel, static_cast<std::int64_t>(text.size()) + 1);
  files.flush(kBackupChannel);
  files.close(kBackupChannel);
}

// Makes room at place 0: every copy up to the first free place moves one
// place on, with its note; when no place is free the oldest copy goes.
void moveCopiesOn(services::FileService& files, const std::string& baseDir) {
  int free = 0;
  while (free < kCopiesKept && exists(files, copyName(baseDir, free))) ++free;
  if (free == kCopiesKept) {
    free = kCopiesKept - 1;
    files.removeFile(copyName(baseDir, free));
  }
  // A note left without its copy would be taken for the next one's.
  files.removeFile(noteName(baseDir, free));
  for (int age = free - 1; age >= 0; --age) {
    if (!files.renameFile(noteName(baseDir, age), noteName(baseDir, age + 1))) {
      files.removeFile(noteName(baseDir, age + 1));
    }
    // Each of these was there a moment ago; one that is gone now was taken
    // by another program, and nothing more is moved.
    if (!files.renameFile(copyName(baseDir, age), copyName(baseDir, age + 1))) {
      services::raiseFatal(services::ErrorNumber::fileNotFound);
    }
  }
}

// A name as a line may show it: control codes, which a terminal would act
// on, as "?".
std::string shownText(const UserRecord& record) {
  std::string name;
  for (std::size_t i = 0; i < services::kUserNameFieldLength; ++i) {
    unsigned char c = record.bytes[kNameOffset + i];
    if (c == 0) break;
    name.push_back(c < 32 || c == 127 ? '?' : static_cast<char>(c));
  }
  return name;
}

void say(services::ReportPrinter& printer, const std::string& line) { printer.printText(line, ItemEnd::endLine); }

// The place of the newest copy; -1 when there is none.
int newestCopy(services::FileService& files, const std::string& baseDir) {
  for (int age = 0; age < kCopiesKept; ++age) {
    if (exists(files, copyName(baseDir, age))) return age;
  }
  return -1;
}

[[noreturn]] void stopForNoCopy(services::ReportPrinter& printer, services::FileService& files,
                                const std::string& baseDir) {
  std::string newest = files.fullNameOf(copyName(baseDir, 0));
  std::string folder = newest.substr(0, newest.size() - lastComponent(newest).size());
  std::string userFile = files.fullNameOf(baseDir + "work\\users.dat");
  std::string none = "none of " + lastComponent(newest) + " to " +
                     lastComponent(files.fullNameOf(copyName(baseDir, kCopiesKept - 1))) + " is in " + folder;
  say(printer, "No copy of " + userFile + " to put back: " + none + ". Nothing changed.");
  try {
    services::raiseFatal(services::ErrorNumber::fileNotFound);
  } catch (services::FatalStop& stop) {
    stop.context.doing = "looking for a copy of";
    stop.context.dosName = userFile;
    stop.context.reason = none;
    throw;
  }
}

// Erases messages.bat in the current directory when the note names it and
// it is as that run wrote it; says what was done.
void dealWithBatch(services::FileService& files, services::ReportPrinter& printer, bool haveNote,
                   const Note& note) {
  std::string fullName = files.fullNameOf(kBatchName);
  if (!haveNote) {
    say(printer, "Kept " + fullName + ": there is no note of what that run wrote.");
    return;
  }
  if (note.batch == BatchState::pending) {
    say(printer, "Kept " + fullName + ": that run stopped before it wrote messages.bat.");
    return;
  }
  if (note.batchFullName != fullName) {
    say(printer, "Kept " + fullName + ": that run wrote " + note.batchFullName + ".");
    return;
  }
  if (note.batch == BatchState::started) {
    say(printer, "Kept " + fullName +
                     ": that run stopped while it replaced messages.bat, which may hold that night's notices cut "
                     "short: erase it rather than run it.");
    return;
  }
  if (!files.openBytesIfPresent(kBatchName, kBackupChannel)) {
    say(printer, "No " + fullName + " to erase: it is gone.");
    return;
  }
  std::uint64_t length = 0;
  std::uint64_t hash = 0;
  measure(files, kBackupChannel, length, hash);
  files.close(kBackupChannel);
  if (note.batch != BatchState::written || length != note.batchLength || hash != note.batchHash) {
    say(printer, "Kept " + fullName + ": it is not the one that run wrote, or it has changed since.");
    return;
  }
  files.removeFile(kBatchName);
  say(printer, "Erased " + fullName + ": it is the one that run wrote, unchanged, so its notices go out no more.");
}

}  // namespace

std::string copyName(const std::string& baseDir, int age) { return baseDir + "work\\USERS." + extensionOf(age); }

std::string noteName(const std::string& baseDir, int age) { return baseDir + "work\\RUN." + extensionOf(age); }

void UserFileBackup::keepCopy() {
  if (made_) return;
  // A user file the run can only read stops at this write: a copy of it
  // would change nothing but push an older copy out.
  files_.refuseWriteIfReadOnly(kUserFileChannel);
  const std::string newCopy = baseDir_ + "work\\" + kNewCopyName;
  // A copy left half made by a stopped run is of no use.
  files_.removeFile(newCopy);
  files_.openBytes(newCopy, kBackupChannel);
  // Before the first byte goes in: the copy is as private as the user file.
  files_.keepAccessOf(kUserFileChannel, kBackupChannel);
  std::int64_t length = files_.lengthInBytes(kUserFileChannel);
  std::vector<unsigned char> block(kBlockLength);
  std::int64_t position = 1;
  std::uint64_t hash = kHashStart;
  while (position <= length) {
    std::size_t wanted = static_cast<std::size_t>(std::min<std::int64_t>(kBlockLength, length - position + 1));
    std::size_t got = files_.readBytesAt(kUserFileChannel, position, block.data(), wanted);
    if (got == 0) break;
    files_.writeBytesAt(kBackupChannel, position, reinterpret_cast<const char*>(block.data()), got);
    hash = hashOn(hash, block.data(), got);
    position += static_cast<std::int64_t>(got);
  }
  files_.endFileAt(kBackupChannel, position);
  files_.flush(kBackupChannel);
  files_.close(kBackupChannel);
  moveCopiesOn(files_, baseDir_);
  if (!files_.renameFile(newCopy, copyName(baseDir_, 0))) services::raiseFatal(services::ErrorNumber::fileNotFound);
  made_ = true;
  copyLength_ = static_cast<std::uint64_t>(position - 1);
  copyHash_ = hash;
  // Which run made the copy is known from now on; what it leaves as
  // messages.bat only at its end.
  Note note;
  note.copyLength = copyLength_;
  note.copyHash = copyHash_;
  note.runTime = runTime_;
  writeWholeFile(files_, noteName(baseDir_, 0), noteText(note));
}

void UserFileBackup::noteBatchStarted(const std::string& batchName) {
  if (!made_) return;
  Note note;
  note.copyLength = copyLength_;
  note.copyHash = copyHash_;
  note.runTime = runTime_;
  note.batch = BatchState::started;
  note.batchFullName = files_.fullNameOf(batchName);
  writeWholeFile(files_, noteName(baseDir_, 0), noteText(note));
}

void UserFileBackup::writeNote(const std::string& batchName) {
  if (!made_) return;
  Note note;
  note.copyLength = copyLength_;
  note.copyHash = copyHash_;
  note.runTime = runTime_;
  note.batch = BatchState::none;
  note.batchFullName = files_.fullNameOf(batchName);
  if (files_.openBytesIfPresent(batchName, kBackupChannel)) {
    note.batch = BatchState::written;
    measure(files_, kBackupChannel, note.batchLength, note.batchHash);
    files_.close(kBackupChannel);
  }
  writeWholeFile(files_, noteName(baseDir_, 0), noteText(note));
}

void undoNewestRun(const std::string& baseDir, services::FileService& files, services::ReportPrinter& printer) {
  // Looked for before the user file is opened, which would create a
  // missing one.
  if (newestCopy(files, baseDir) < 0) stopForNoCopy(printer, files, baseDir);
  // The undo ends with messages.bat: a name it cannot reach (no current
  // drive, case twins) stops it here, before a record changes.
  files.refuseCaseTwins(kBatchName);
  files.openRecords(baseDir + "work\\users.dat", kUserFileChannel, services::kRecordLength,
                    services::Holding::exclusive);
  // Once more while the user file is held: a run may have moved them on.
  int age = newestCopy(files, baseDir);
  if (age < 0 || !files.openBytesIfPresent(copyName(baseDir, age), kBackupChannel)) {
    closeUserFile(files);
    stopForNoCopy(printer, files, baseDir);
  }
  std::string copyFullName = files.fullNameOf(copyName(baseDir, age));
  std::string userFullName = files.fullNameOf(baseDir + "work\\users.dat");
  std::uint64_t measuredLength = 0;
  std::uint64_t measuredHash = 0;
  measure(files, kBackupChannel, measuredLength, measuredHash);
  files.close(kBackupChannel);
  Note note;
  const bool haveNote = readNote(files, noteName(baseDir, age), note) && note.copyLength == measuredLength &&
                        note.copyHash == measuredHash;
  say(printer, "Putting " + copyFullName + " back as " + userFullName);
  say(printer, haveNote ? "The copy was made by the run of " + note.runTime + "."
                        : std::string("No note tells which run made the copy."));
  if (!files.openBytesIfPresent(copyName(baseDir, age), kBackupChannel)) {
    services::raiseFatal(services::ErrorNumber::fileNotFound);
  }

  const std::int64_t copyLength = files.lengthInBytes(kBackupChannel);
  const std::int64_t userLength = files.lengthInBytes(kUserFileChannel);
  const std::int64_t copyRecords = copyLength / services::kRecordLength;
  const std::int64_t userRecords = userLength / services::kRecordLength;
  std::uint64_t hash = kHashStart;
  int changedBack = 0;
  UserRecord now;
  UserRecord kept;
  for (std::int64_t number = 1; number <= std::max(copyRecords, userRecords); ++number) {
    const bool inCopy = number <= copyRecords;
    const bool inFile = number <= userRecords;
    const std::int32_t userNumber = static_cast<std::int32_t>(std::min<std::int64_t>(number, 0x7FFFFFFF));
    std::int64_t at = (number - 1) * services::kRecordLength + 1;
    if (inCopy) {
      if (readFully(files, kBackupChannel, at, kept.bytes.data(), kept.bytes.size()) != kept.bytes.size()) {
        services::raiseFatal(services::ErrorNumber::inputPastEndOfFile);
      }
      hash = hashOn(hash, kept.bytes.data(), kept.bytes.size());
    }
    if (inFile) readUser(files, userNumber, now);
    if (inCopy && inFile && now.bytes == kept.bytes) continue;
    std::string numberText = std::to_string(number);
    if (inCopy && inFile) {
      say(printer, "User " + numberText + " " + shownText(kept) + ": level " + std::to_string(now.userLevel()) +
                       " now, " + std::to_string(kept.userLevel()) + " restored");
    } else if (inCopy) {
      say(printer, "User " + numberText + " " + shownText(kept) + ": not in the file now, level " +
                       std::to_string(kept.userLevel()) + " restored");
    } else {
      say(printer, "User " + numberText + " " + shownText(now) + ": level " + std::to_string(now.userLevel()) +
                       " now, removed (not in the copy)");
    }
    ++changedBack;
    if (inCopy) {
      files.writeRecord(kUserFileChannel, userNumber, kept.bytes.data(), services::kRecordLength,
                        inFile ? now.bytes.data() : nullptr);
    }
  }
  // The bytes after the last whole record.
  std::size_t tailLength = static_cast<std::size_t>(copyLength - copyRecords * services::kRecordLength);
  if (tailLength > 0) {
    std::int64_t at = copyRecords * services::kRecordLength + 1;
    std::vector<unsigned char> tail(tailLength);
    if (readFully(files, kBackupChannel, at, tail.data(), tail.size()) != tail.size()) {
      services::raiseFatal(services::ErrorNumber::inputPastEndOfFile);
    }
    hash = hashOn(hash, tail.data(), tail.size());
    std::vector<unsigned char> current(tailLength);
    if (readFully(files, kUserFileChannel, at, current.data(), current.size()) != current.size() ||
        current != tail) {
      files.writeRecord(kUserFileChannel, static_cast<std::int32_t>(copyRecords + 1), tail.data(),
                        static_cast<int>(tailLength));
    }
  }
  if (userLength != copyLength) files.endFileAt(kUserFileChannel, copyLength + 1);
  files.flush(kUserFileChannel);
  files.close(kBackupChannel);

  // The copy read now is the one measured before.
  if (static_cast<std::uint64_t>(copyLength) != measuredLength || hash != measuredHash) {
    services::raiseFatal(services::ErrorNumber::pathFileAccessError);
  }
  say(printer, changedBack == 0 ? std::string("No record differed from the copy.")
                                : std::to_string(changedBack) + (changedBack == 1 ? " record" : " records") +
                                      " changed back.");
  dealWithBatch(files, printer, haveNote, note);

  // The copy goes last: until then another undo can do it all again.
  files.removeFile(noteName(baseDir, age));
  files.removeFile(copyName(baseDir, age));
  int older = newestCopy(files, baseDir);
  closeUserFile(files);
  say(printer, "Removed " + lastComponent(copyFullName) + "; " +
                   (older < 0 ? std::string("no older copy is left.")
                              : "the next undo puts back " + lastComponent(files.fullNameOf(copyName(baseDir, older))) +
                                    "."));
}

}  // namespace maintenance
