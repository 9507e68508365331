// backup.cpp: making the copies, moving them on, and putting the newest back.
#include "maintenance/backup.h"

#include "maintenance/delivery_mark.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "maintenance/backup_files.h"
#include "maintenance/delivery_mark.h"
#include "maintenance/user_file.h"
#include "maintenance/user_record.h"
#include "platform/host_files.h"
#include "services/fatal.h"
#include "services/file_service.h"
#include "services/name_checks.h"
#include "services/report_printer.h"
#include "services/sha256.h"

namespace maintenance {
namespace {

using services::ItemEnd;

// Copies are read and written in blocks of this many bytes.
constexpr std::size_t kBlockLength = 65536;

// A note is a few short lines; anything longer is no note of ours.
constexpr std::size_t kNoteMaxLength = 4096;

constexpr const char* kBatchName = "messages.bat";

// FNV-1a, 64 bits: the hash of the notes older versions wrote (16 hex
// digits), still checked so that their copies can be undone.
constexpr std::uint64_t kOldHashStart = 14695981039346656037ULL;

std::uint64_t oldHashOn(std::uint64_t hash, const unsigned char* bytes, std::size_t length) {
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
  if (age == kNewCopyPlace) return "BNW";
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

// A text from a file as a line may show it: every byte outside printable
// ASCII, which a terminal might act on, as \xNN.
std::string harmless(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) {
    if (c >= 32 && c < 127) {
      shown.push_back(static_cast<char>(c));
    } else {
      char code[5];
      std::snprintf(code, sizeof code, "\\x%02X", c);
      shown += code;
    }
  }
  return shown;
}

// Stops with error `n`, the stop's line on standard error saying what was
// being done, on which file and why.
[[noreturn]] void stopWithContext(services::ErrorNumber n, services::StopPlace place, const char* doing,
                                  const std::string& dosName, const std::string& reason) {
  services::StopContext context;
  context.doing = doing;
  context.dosName = dosName;
  context.reason = reason;
  services::raiseFatal(n, place, context);
}

// A file's length and both hashes, as read from its channel.
struct Measured {
  std::uint64_t length = 0;
  std::string sha256;
  std::uint64_t oldHash = kOldHashStart;
};

Measured measure(ReadOnlyFile& file) {
  std::vector<unsigned char> block(kBlockLength);
  Measured measured;
  services::Sha256 digest;
  for (;;) {
    std::size_t got = file.readAt(static_cast<std::int64_t>(measured.length) + 1, block.data(), block.size());
    if (got == 0) break;
    digest.add(block.data(), got);
    measured.oldHash = oldHashOn(measured.oldHash, block.data(), got);
    measured.length += got;
  }
  measured.sha256 = digest.hexDigest();
  return measured;
}

// Measures the file `name`; false when there is none.
bool measureFile(BackupFiles& files, const std::string& name, Measured& measured) {
  ReadOnlyFile file(files);
  if (!file.open(name)) return false;
  measured = measure(file);
  file.close();
  return true;
}

// The text of the plain file `name`, as far as kNoteMaxLength and one byte
// more: the one way a note or a mark is read. False when there is none or it
// is no plain file.
bool readSmallFile(BackupFiles& files, const std::string& name, std::string& text) {
  if (!files.isPlainFile(name)) return false;
  ReadOnlyFile file(files);
  if (!file.open(name)) return false;
  text.assign(kNoteMaxLength + 1, '\0');
  std::size_t got = file.readFully(1, reinterpret_cast<unsigned char*>(text.data()), text.size());
  file.close();
  text.resize(got);
  return true;
}

// What a note says. A hash is 64 hexadecimal digits (SHA-256) or, in the
// notes of older versions, 16 (FNV-1a).
enum class BatchState { pending, started, none, written };

struct Note {
  bool hasRun = false;
  std::string runTime;
  bool hasCopy = false;
  std::uint64_t copyLength = 0;
  std::string copyHash;
  BatchState batch = BatchState::pending;
  std::string batchFullName;
  std::uint64_t batchLength = 0;
  std::string batchHash;
};

bool sameBytes(std::uint64_t length, const std::string& hash, const Measured& measured) {
  if (length != measured.length) return false;
  if (hash.size() == 64) return hash == measured.sha256;
  return hash == hexOf(measured.oldHash);
}

// True when the note names the copy's own length and hash.
bool vouchesFor(const Note& note, const Measured& copy) {
  return note.hasCopy && sameBytes(note.copyLength, note.copyHash, copy);
}

bool parseNumber(const std::string& text, std::uint64_t& value) {
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  char* end = nullptr;
  value = std::strtoull(text.c_str(), &end, 10);
  return end == text.c_str() + text.size();
}

bool parseHash(const std::string& text) {
  return (text.size() == 64 || text.size() == 16) && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// "LENGTH HASH" and what follows, split at the first two blanks.
bool parseLengthAndHash(const std::string& text, std::uint64_t& length, std::string& hash, std::string* rest) {
  std::size_t first = text.find(' ');
  if (first == std::string::npos || !parseNumber(text.substr(0, first), length)) return false;
  std::size_t second = text.find(' ', first + 1);
  if ((second == std::string::npos) != (rest == nullptr)) return false;
  hash = text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  if (rest != nullptr) *rest = text.substr(second + 1);
  return parseHash(hash);
}

// The note's text: whole lines ending in CR LF, one "run" and at most one
// "copy" line, and "batch" lines of which the last counts; a last line
// without its CR LF was cut short while it was added and is not read.
// False for anything else.
bool parseNote(const std::string& text, Note& note) {
  note = Note{};
  std::size_t from = 0;
  bool anyLine = false;
  for (;;) {
    std::size_t end = text.find("\r\n", from);
    if (end == std::string::npos) break;
    std::string line = text.substr(from, end - from);
    from = end + 2;
    anyLine = true;
    if (line.rfind("run ", 0) == 0 && !note.hasRun) {
      note.hasRun = true;
      note.runTime = line.substr(4);
    } else if (line.rfind("copy ", 0) == 0 && !note.hasCopy) {
      if (!parseLengthAndHash(line.substr(5), note.copyLength, note.copyHash, nullptr)) return false;
      note.hasCopy = true;
    } else if (line == "batch pending") {
      note.batch = BatchState::pending;
    } else if (line.rfind("batch started ", 0) == 0 || line.rfind("batch none ", 0) == 0) {
      const bool started = line[6] == 's';
      note.batch = started ? BatchState::started : BatchState::none;
      note.batchFullName = line.substr(started ? 14 : 11);
      if (note.batchFullName.empty()) return false;
    } else if (line.rfind("batch ", 0) == 0) {
      std::string name;
      if (!parseLengthAndHash(line.substr(6), note.batchLength, note.batchHash, &name) || name.empty()) return false;
      note.batch = BatchState::written;
      note.batchFullName = name;
    } else {
      return false;
    }
  }
  return anyLine && note.hasRun;
}

// The note `name` as parseNote reads it; false when there is none, it is
// no plain file, or it is no note of ours.
bool readNote(BackupFiles& files, const std::string& name, Note& note) {
  std::string text;
  return readSmallFile(files, name, text) && text.size() <= kNoteMaxLength && parseNote(text, note);
}

// What is wrong with the note `name` when it is there ("" when it is a whole
// note of this program with its copy line); `present` tells whether there
// is one at all.
std::string noteFault(BackupFiles& files, const std::string& name, Note& note, bool& present) {
  platform::EntryKind kind;
  present = files.entryKindOf(name, kind);
  if (!present) return std::string();
  if (kind != platform::EntryKind::regularFile) return "it is no plain file";
  std::string text;
  if (!readSmallFile(files, name, text)) return "it went away while it was read";
  if (text.size() > kNoteMaxLength) return "it is longer than a note can be (" + std::to_string(kNoteMaxLength) + " bytes)";
  if (!parseNote(text, note)) return "it holds a line that is no line of a note, or no run line";
  if (!note.hasCopy) return "it names no copy";
  return std::string();
}

// Adds `text` at the end of the note or mark open on `channel`, whose
// `length` bytes so far it counts on, and puts it on the disk: the one way
// a note or a mark is written.
void addToNote(services::FileService& files, int channel, std::int64_t& length, const std::string& text) {
  files.writeBytesAt(channel, length + 1, text.data(), text.size());
  length += static_cast<std::int64_t>(text.size());
  files.flush(channel);
}

// What a stopped run left under the names of a new copy.
enum class NewCopy {
  none,        // nothing: no run stopped, or the last one finished
  unfinished,  // a mark without its copy line, or a copy without a note: it changed nothing
  committed,   // a copy whose note has its copy line: the newest copy
};

// `noteAge` is where the committed copy's note is: RUN.BNW, or RUN.BAK when
// the run had begun moving the copies on and its note went first.
NewCopy newCopyLeft(BackupFiles& files, const std::string& baseDir, Note& note, int& noteAge) {
  // Only plain files are ever left by a run; anything else by these names
  // is no copy of ours, and goes when a night makes them anew.
  const bool copy = files.isPlainFile(copyName(baseDir, kNewCopyPlace));
  const bool noteFile = files.isPlainFile(noteName(baseDir, kNewCopyPlace));
  if (!copy && !noteFile) return NewCopy::none;
  if (noteFile) {
    noteAge = kNewCopyPlace;
    bool parsed = readNote(files, noteName(baseDir, kNewCopyPlace), note);
    if (!parsed) note = Note{};
    return copy && parsed && note.hasCopy ? NewCopy::committed : NewCopy::unfinished;
  }
  Measured measured;
  Note moved;
  if (readNote(files, noteName(baseDir, 0), moved) && measureFile(files, copyName(baseDir, kNewCopyPlace), measured) &&
      vouchesFor(moved, measured)) {
    note = moved;
    noteAge = 0;
    return NewCopy::committed;
  }
  note = Note{};
  return NewCopy::unfinished;
}

// The new copy joins the row: every copy up to the first free place moves
// one place on, each note just before its copy (the oldest of seven goes),
// then the note and the copy of the new one take place 0. Each step is one
// rename or removal; a stop between two leaves every copy under one of its
// names, and this, done again, goes on from there.
void moveIntoRow(BackupFiles& files, const std::string& baseDir) {
  int free = 0;
  while (free < kCopiesKept && files.exists(copyName(baseDir, free))) ++free;
  if (free == kCopiesKept) {
    free = kCopiesKept - 1;
    files.removeFile(copyName(baseDir, free));
    files.removeFile(noteName(baseDir, free));
  }
  for (int age = free - 1; age >= 0; --age) {
    if (files.exists(noteName(baseDir, age))) {
      // What lies at the free place is a note left without its copy.
      files.removeFile(noteName(baseDir, age + 1));
      files.renameFile(noteName(baseDir, age), noteName(baseDir, age + 1));
    }
    // Each of these was there a moment ago; one that is gone now was taken
    // by another program, and nothing more is moved.
    if (!files.renameFile(copyName(baseDir, age), copyName(baseDir, age + 1))) {
      stopWithContext(services::ErrorNumber::fileNotFound, services::StopPlace::backupOlderCopyGone,
                      "moving on the copy", files.fullNameOf(copyName(baseDir, age)),
                      "it is gone: another program removed it");
    }
  }
  if (files.exists(noteName(baseDir, kNewCopyPlace))) {
    files.removeFile(noteName(baseDir, 0));
    files.renameFile(noteName(baseDir, kNewCopyPlace), noteName(baseDir, 0));
  }
  if (!files.renameFile(copyName(baseDir, kNewCopyPlace), copyName(baseDir, 0))) {
    stopWithContext(services::ErrorNumber::fileNotFound, services::StopPlace::backupNewCopyGone, "moving on the copy",
                    files.fullNameOf(copyName(baseDir, kNewCopyPlace)), "it is gone: another program removed it");
  }
}

// Removes what a run that changed nothing left: its copy first, then the
// note, so that a stop between leaves a note without a copy, still a run
// that changed nothing.
void dropNewCopy(BackupFiles& files, const std::string& baseDir) {
  files.removeFile(copyName(baseDir, kNewCopyPlace));
  files.removeFile(noteName(baseDir, kNewCopyPlace));
}

// A name as a line may show it: control codes, which a terminal would act
// on, as "?".
std::string shownText(const UserRecord& record) {
  std::string name;
  for (std::size_t i = 0; i < kUserNameFieldLength; ++i) {
    unsigned char c = record.bytes[kNameOffset + i];
    if (c == 0) break;
    name.push_back(c < 32 || c == 127 ? '?' : static_cast<char>(c));
  }
  return name;
}

void say(services::ReportPrinter& printer, const std::string& line) { printer.printText(line, ItemEnd::endLine); }

// The place of the newest copy in the row, from `from` on; none when there
// is none.
std::optional<int> newestCopy(BackupFiles& files, const std::string& baseDir, int from = 0) {
  for (int age = from; age < kCopiesKept; ++age) {
    if (files.exists(copyName(baseDir, age))) return age;
  }
  return std::nullopt;
}

[[noreturn]] void stopForNoCopy(services::ReportPrinter& printer, BackupFiles& files,
                                const std::string& baseDir) {
  std::string newest = files.fullNameOf(copyName(baseDir, 0));
  std::string folder = newest.substr(0, newest.size() - lastComponent(newest).size());
  std::string userFile = files.fullNameOf(baseDir + "work\\users.dat");
  std::string none = "none of " + lastComponent(newest) + " to " +
                     lastComponent(files.fullNameOf(copyName(baseDir, kCopiesKept - 1))) + " is in " + folder;
  say(printer, "No copy of " + userFile + " to put back: " + none + ". Nothing changed.");
  stopWithContext(services::ErrorNumber::fileNotFound, services::StopPlace::undoNoCopy, "looking for a copy of",
                  userFile, none);
}

// Refuses the copy: says why, changes nothing and stops.
[[noreturn]] void refuseCopy(services::ReportPrinter& printer, const std::string& copyFullName,
                             const std::string& why) {
  say(printer, "Refused " + copyFullName + ": " + why + ". Nothing changed; the copy is kept.");
  stopWithContext(services::ErrorNumber::pathFileAccessError, services::StopPlace::undoCopyRefused, "checking the copy",
                  copyFullName, why);
}

const char* kindText(platform::EntryKind kind) {
  switch (kind) {
    case platform::EntryKind::link: return "it is a link, not a copy";
    case platform::EntryKind::folder: return "it is a folder, not a copy";
    case platform::EntryKind::device: return "it is a device, not a copy";
    default: return "it is no plain file";
  }
}

// Why messages.bat in the current directory is kept, after what the note
// says of the batch that run wrote; "" when the note names it as written.
std::string keptBecause(bool haveNote, const Note& note, const std::string& fullName) {
  if (!haveNote) return "there is no note of what that run wrote.";
  if (note.batch == BatchState::pending) return "that run stopped before it wrote messages.bat.";
  if (note.batchFullName != fullName) return "that run wrote " + harmless(note.batchFullName) + ".";
  return "";
}

// What became of the notices of the batch erased, as its delivery mark
// tells.
std::string erasedBecause(const BatchDelivery& delivery) {
  if (!delivery.mark) return "it is the one that run wrote, unchanged, so its notices go out no more.";
  std::string lines = std::to_string(delivery.delivery.batch.lines);
  std::string how = delivery.delivery.failed == 0
                        ? " (" + lines + " lines)"
                        : " (" + std::to_string(delivery.delivery.failed) + " of its " + lines + " lines did not run)";
  return "it is the one that run wrote, but its notices went out at " + harmless(delivery.delivery.when) + how +
         ": tell those users that the night was undone and its notices no longer hold.";
}

// Erases messages.bat in the current directory when the note names it and
// it is as that run wrote it; says what was done (in a dry run, what would
// be), and whether its notices had gone out.
void dealWithBatch(BackupFiles& files, services::ReportPrinter& printer, bool haveNote, const Note& note,
                   bool looksOnly) {
  std::string fullName = files.fullNameOf(kBatchName);
  platform::EntryKind kind;
  if (!files.entryKindOf(kBatchName, kind)) {
    // A night that ended left its batch: it went after. One that stopped
    // before left none.
    bool ended = haveNote && (note.batch == BatchState::written || note.batch == BatchState::none) &&
                 note.batchFullName == fullName;
    say(printer, "No " + fullName + " to erase: " + (ended ? "it is gone." : "there is none."));
    return;
  }
  std::string kept = keptBecause(haveNote, note, fullName);
  if (!kept.empty()) {
    say(printer, "Kept " + fullName + ": " + kept);
    return;
  }
  // What a night that stopped while it replaced messages.bat left there is
  // that night's notices cut short at any line (a kill, a full disk, a
  // power cut), or the one it was about to erase: never one to run.
  const bool replacing = note.batch == BatchState::started;
  Measured measured;
  if (kind != platform::EntryKind::regularFile ||
      (!replacing && (note.batch != BatchState::written || !measureFile(files, kBatchName, measured) ||
                      !sameBytes(note.batchLength, note.batchHash, measured)))) {
    say(printer, "Kept " + fullName + ": it is not the one that run wrote, or it has changed since.");
    return;
  }
  BatchDelivery delivery = lookAtDelivery(files, kBatchName, kDeliveryMarkName);
  files.removeFile(kBatchName);
  // The mark goes with its batch.
  if (delivery.mark) files.removeFile(kDeliveryMarkName);
  say(printer, (looksOnly ? "Would erase " : "Erased ") + fullName + ": " +
                   (replacing ? "that run stopped while it replaced messages.bat, so it may hold that night's notices "
                                "cut short."
                              : erasedBecause(delivery)));
}

// The copy to put back, checked against its note.
struct Source {
  int age = 0;
  std::string copyFullName;
  bool haveNote = false;
  Note note;
  int noteAge = 0;
  Measured measured;
  std::string owner;     // whose the copy is, as its open handle shows; "" when unknown
  std::string modified;  // its last change, local time; "" when unknown
};

// Opens the copy of `source` and measures it, looking at it on the open
// handle: a plain file, and run as root not one with more names than one
// (a hard link, which may be a file of the system too).
void measureCopy(BackupFiles& files, services::ReportPrinter& printer, const std::string& name, Source& source) {
  ReadOnlyFile copy(files);
  if (!copy.open(name)) services::raiseFatal(services::ErrorNumber::fileNotFound, services::StopPlace::undoCopyUnmeasured);
  if (std::optional<platform::OpenFileFacts> facts = copy.facts()) {
    if (facts->kind != platform::EntryKind::regularFile) refuseCopy(printer, source.copyFullName, kindText(facts->kind));
    if (facts->bySuperuser && facts->names > 1) {
      refuseCopy(printer, source.copyFullName,
                 "it has " + std::to_string(facts->names) +
                     " names (hard links), so it may be another file too; not put back as root");
    }
    source.owner = facts->owner;
    source.modified = facts->modified;
  }
  source.measured = measure(copy);
  copy.close();
}

// Checks the copy at `age` (its note at `noteAge` when `committedNote`):
// a plain file, and the bytes its note names; refuses it otherwise.
Source checkedSource(BackupFiles& files, services::ReportPrinter& printer, const std::string& baseDir,
                     int age, const Note* committedNote, int noteAge) {
  Source source;
  source.age = age;
  source.copyFullName = files.fullNameOf(copyName(baseDir, age));
  platform::EntryKind kind = platform::EntryKind::other;
  if (!files.entryKindOf(copyName(baseDir, age), kind)) {
    services::raiseFatal(services::ErrorNumber::fileNotFound, services::StopPlace::undoCopyGone);
  }
  if (kind != platform::EntryKind::regularFile) refuseCopy(printer, source.copyFullName, kindText(kind));
  measureCopy(files, printer, copyName(baseDir, age), source);
  Note note;
  bool notePresent = false;
  std::string fault;
  if (committedNote == nullptr) fault = noteFault(files, noteName(baseDir, age), note, notePresent);
  // Only a note that is not there lets the copy go back as it is.
  if (!fault.empty()) {
    refuseCopy(printer, source.copyFullName,
               "its note " + lastComponent(files.fullNameOf(noteName(baseDir, age))) +
                   " cannot be read whole and right: " + fault);
  }
  if (committedNote != nullptr) {
    source.haveNote = true;
    source.note = *committedNote;
    source.noteAge = noteAge;
  } else if (notePresent) {
    source.haveNote = true;
    source.note = note;
    source.noteAge = age;
  } else if (age + 1 < kCopiesKept && readNote(files, noteName(baseDir, age + 1), note) &&
             vouchesFor(note, source.measured)) {
    // Its note went one place on before the copy could follow.
    source.haveNote = true;
    source.note = note;
    source.noteAge = age + 1;
  }
  if (source.haveNote && !vouchesFor(source.note, source.measured)) {
    std::string why = source.measured.length != source.note.copyLength
                          ? "it holds " + std::to_string(source.measured.length) + " bytes where its note names " +
                                std::to_string(source.note.copyLength)
                          : "its bytes are not those its note names (" + std::to_string(source.note.copyLength) +
                                " bytes with another hash)";
    refuseCopy(printer, source.copyFullName, why);
  }
  return source;
}

// A run that stopped before it changed anything: says so and removes what
// it left.
void dropStoppedRun(BackupFiles& files, services::ReportPrinter& printer, const std::string& baseDir,
                    const Note& note) {
  std::string userFile = files.fullNameOf(baseDir + "work\\users.dat");
  std::string run = note.hasRun ? "The run of " + harmless(note.runTime) : std::string("A run");
  say(printer, run + " stopped before it changed " + userFile + ": it had not finished its copy " +
                   lastComponent(files.fullNameOf(copyName(baseDir, kNewCopyPlace))) +
                   ". Nothing to put back from it; what it left is removed.");
  dropNewCopy(files, baseDir);
  std::optional<int> older = newestCopy(files, baseDir);
  say(printer, older ? "The next undo puts back " + lastComponent(files.fullNameOf(copyName(baseDir, *older))) + "."
                     : std::string("No copy is left."));
}

// An undo's mark: the place of the copy it puts back, with the copy's
// length and SHA-256.
struct UndoMark {
  int age = 0;
  std::uint64_t length = 0;
  std::string sha256;
};

std::string undoMarkText(const Source& source) {
  return "undo " + extensionOf(source.age) + " " + std::to_string(source.measured.length) + " " +
         source.measured.sha256 + "\r\n";
}

bool readUndoMark(BackupFiles& files, const std::string& baseDir, UndoMark& mark) {
  std::string text;
  if (!readSmallFile(files, undoMarkName(baseDir), text)) return false;
  if (text.size() < 9 || text.rfind("undo ", 0) != 0 || text.compare(text.size() - 2, 2, "\r\n") != 0) return false;
  std::string rest = text.substr(5, text.size() - 7);
  std::size_t blank = rest.find(' ');
  if (blank == std::string::npos) return false;
  std::string extension = rest.substr(0, blank);
  for (int age = kNewCopyPlace; age < kCopiesKept; ++age) {
    if (extensionOf(age) != extension) continue;
    mark.age = age;
    return parseLengthAndHash(rest.substr(blank + 1), mark.length, mark.sha256, nullptr) && mark.sha256.size() == 64;
  }
  return false;
}

[[noreturn]] void stopForUnfinishedUndo(BackupFiles& files, const std::string& baseDir) {
  stopWithContext(services::ErrorNumber::pathFileAccessError, services::StopPlace::backupCopyFailed, "making a copy of",
                  files.fullNameOf(baseDir + "work\\users.dat"),
                  "an undo stopped before it finished (" + lastComponent(files.fullNameOf(undoMarkName(baseDir))) +
                      " is there): run gondamir --undo to finish it first");
}


// The words of a record the undo changes back.
std::string putBackLine(std::int64_t number, bool inCopy, bool inFile, const UserRecord& now,
                        const UserRecord& kept) {
  std::string numberText = std::to_string(number);
  if (inCopy && inFile) {
    return "User " + numberText + " " + shownText(kept) + ": level " + std::to_string(now.userLevel()) + " now, " +
           std::to_string(kept.userLevel()) + " restored";
  }
  if (inCopy) {
    return "User " + numberText + " " + shownText(kept) + ": not in the file now, level " +
           std::to_string(kept.userLevel()) + " restored";
  }
  return "User " + numberText + " " + shownText(now) + ": level " + std::to_string(now.userLevel()) +
         " now, removed (not in the copy)";
}

// Writes the copy's record `kept` back as record `userNumber`; a record
// added past the old end and cut short goes again, so that the file ends
// with a whole record.
void writeBack(services::FileService& files, std::int32_t userNumber, const UserRecord& kept, const UserRecord* now,
               std::int64_t cutAt) {
  try {
    files.writeRecord(kUserFileChannel, userNumber, kept.bytes.data(), kRecordLength,
                      now != nullptr ? now->bytes.data() : nullptr);
  } catch (const services::FatalStop&) {
    // The stop stays the one that happened, whatever the cut meets.
    if (now == nullptr) {
      try {
        files.endFileAt(kUserFileChannel, cutAt);
      } catch (...) {
      }
    }
    throw;
  }
}

// The copy's bytes, read whole and checked against `copySha256` before one
// of them is put back, so that a copy another program changes after its
// check stops the undo with "Path/File access error" before a record
// changes, and what is put back is the copy as it was checked.
std::vector<unsigned char> readCheckedCopy(ReadOnlyFile& copy, const std::string& copySha256) {
  const std::int64_t copyLength = copy.lengthInBytes();
  std::vector<unsigned char> bytes(static_cast<std::size_t>(copyLength));
  const std::size_t got = copy.readFully(1, bytes.data(), bytes.size());
  if (got != bytes.size()) {
    const bool inTail = static_cast<std::int64_t>(got) >= copyLength / kRecordLength * kRecordLength;
    services::raiseFatal(services::ErrorNumber::inputPastEndOfFile,
                         inTail ? services::StopPlace::undoCopyTailShort : services::StopPlace::undoCopyRecordShort);
  }
  services::Sha256 digest;
  digest.add(bytes.data(), bytes.size());
  if (digest.hexDigest() != copySha256) {
    services::raiseFatal(services::ErrorNumber::pathFileAccessError, services::StopPlace::undoCopyChanged);
  }
  return bytes;
}

// The bytes of the copy after its last whole record, put back when they
// differ.
void putBackTail(services::FileService& files, const std::vector<unsigned char>& copy, bool write) {
  const std::int64_t copyLength = static_cast<std::int64_t>(copy.size());
  const std::int64_t copyRecords = copyLength / kRecordLength;
  std::size_t tailLength = static_cast<std::size_t>(copyLength - copyRecords * kRecordLength);
  if (tailLength == 0) return;
  std::int64_t at = copyRecords * kRecordLength + 1;
  std::vector<unsigned char> tail(copy.end() - static_cast<std::ptrdiff_t>(tailLength), copy.end());
  std::vector<unsigned char> current(tailLength);
  std::size_t got = 0;
  while (got < current.size()) {
    std::size_t more = files.readBytesAt(kUserFileChannel, at + static_cast<std::int64_t>(got), current.data() + got,
                                         current.size() - got);
    if (more == 0) break;
    got += more;
  }
  bool same = got == current.size() && current == tail;
  if (!same && write) {
    files.writeRecord(kUserFileChannel, static_cast<std::int32_t>(copyRecords + 1), tail.data(),
                      static_cast<int>(tailLength));
  }
}

// What the undo puts back: walks the copy (read whole and checked first, see
// readCheckedCopy) against the user file open on its channel and prints one
// line for each record that differs; with `write`, writes each of them back
// whole (a full disk leaves every record old or restored), puts back the
// bytes after the last whole record, cuts the file to the copy's length and
// puts it on the disk. Without `write` it changes nothing. Returns how many
// records differ.
std::int64_t putBackRecords(services::FileService& files, ReadOnlyFile& copyFile, services::ReportPrinter& printer,
                            const std::string& copySha256, bool write) {
  const std::vector<unsigned char> copy = readCheckedCopy(copyFile, copySha256);
  const std::int64_t copyLength = static_cast<std::int64_t>(copy.size());
  const std::int64_t userLength = files.lengthInBytes(kUserFileChannel);
  const std::int64_t copyRecords = copyLength / kRecordLength;
  const std::int64_t userRecords = userLength / kRecordLength;
  std::int64_t changedBack = 0;
  UserRecord now;
  UserRecord kept;
  for (std::int64_t number = 1; number <= std::max(copyRecords, userRecords); ++number) {
    const bool inCopy = number <= copyRecords;
    const bool inFile = number <= userRecords;
    const std::int32_t userNumber = static_cast<std::int32_t>(std::min<std::int64_t>(number, 0x7FFFFFFF));
    std::int64_t at = (number - 1) * kRecordLength + 1;
    if (inCopy) {
      std::copy_n(copy.begin() + static_cast<std::ptrdiff_t>(at - 1), kept.bytes.size(), kept.bytes.begin());
    }
    if (inFile) readUser(files, userNumber, now);
    if (inCopy && inFile && now.bytes == kept.bytes) continue;
    say(printer, putBackLine(number, inCopy, inFile, now, kept));
    ++changedBack;
    if (!inCopy || !write) continue;
    writeBack(files, userNumber, kept, inFile ? &now : nullptr, std::max<std::int64_t>(userLength, at - 1) + 1);
  }
  putBackTail(files, copy, write);
  if (write) {
    if (userLength != copyLength) files.endFileAt(kUserFileChannel, copyLength + 1);
    files.flush(kUserFileChannel);
  }
  return changedBack;
}

// Which copy an undo puts back, and whether it is the new copy of a run
// that stopped after it changed records (with that copy's note).
struct Chosen {
  std::optional<int> age;
  bool committedNew = false;
  Note newNote;
  int newNoteAge = kNewCopyPlace;
  // The undo is over already: an unfinished one found finished, or a run
  // that changed nothing, whose leavings are gone.
  bool done = false;
};

// An undo that stopped part-way is finished first, with the copy it named,
// and nothing further is undone; otherwise the newest copy.
Chosen chooseCopy(BackupFiles& names, services::ReportPrinter& printer, const std::string& baseDir) {
  Chosen chosen;
  UndoMark mark;
  if (readUndoMark(names, baseDir, mark)) {
    Measured measured;
    if (!measureFile(names, copyName(baseDir, mark.age), measured) || measured.length != mark.length ||
        measured.sha256 != mark.sha256) {
      say(printer, "The undo that put back " + lastComponent(names.fullNameOf(copyName(baseDir, mark.age))) +
                       " had finished; nothing more is put back.");
      names.removeFile(undoMarkName(baseDir));
      chosen.done = true;
      return chosen;
    }
    chosen.age = mark.age;
    chosen.committedNew = mark.age == kNewCopyPlace &&
                          newCopyLeft(names, baseDir, chosen.newNote, chosen.newNoteAge) == NewCopy::committed;
    return chosen;
  }
  NewCopy left = newCopyLeft(names, baseDir, chosen.newNote, chosen.newNoteAge);
  if (left == NewCopy::unfinished) {
    dropStoppedRun(names, printer, baseDir, chosen.newNote);
    chosen.done = true;
    return chosen;
  }
  chosen.committedNew = left == NewCopy::committed;
  chosen.age = chosen.committedNew ? std::optional<int>(kNewCopyPlace) : newestCopy(names, baseDir);
  return chosen;
}

// The undo's commit and its end: the note goes, then the copy, then the mark.
void removePutBack(BackupFiles& names, services::ReportPrinter& printer, const std::string& baseDir,
                   const Source& source) {
  std::optional<int> older = newestCopy(names, baseDir, source.age + 1);
  say(printer, "Removing " + lastComponent(source.copyFullName) + "; " +
                   (older ? "the next undo puts back " + lastComponent(names.fullNameOf(copyName(baseDir, *older))) +
                                "."
                          : std::string("no older copy is left.")));
  // A file in the note's place that is no note of this copy goes with it.
  if (source.haveNote) {
    names.removeFile(noteName(baseDir, source.noteAge));
  } else if (names.isPlainFile(noteName(baseDir, source.age))) {
    names.removeFile(noteName(baseDir, source.age));
  }
  names.removeFile(copyName(baseDir, source.age));
  names.removeFile(undoMarkName(baseDir));
}

// Puts the checked copy back, from its mark on to the end of the undo.
void putBack(services::FileService& files, BackupFiles& names, services::ReportPrinter& printer,
             const std::string& baseDir, const Source& source, bool looksOnly) {
  // From here on the undo is unfinished until its mark goes.
  files.createBytes(undoMarkName(baseDir), kBackupChannel);
  std::int64_t markLength = 0;
  addToNote(files, kBackupChannel, markLength, undoMarkText(source));
  files.close(kBackupChannel);

  say(printer, "Putting " + source.copyFullName + " back as " + names.fullNameOf(baseDir + "work\\users.dat"));
  say(printer, source.haveNote && source.note.hasRun
                   ? "The copy was made by the run of " + harmless(source.note.runTime) + "."
                   : std::string("No note tells which run made the copy; it is put back as it is."));
  if (!source.haveNote && !source.owner.empty()) {
    say(printer, "The copy belongs to " + harmless(source.owner) +
                     (source.modified.empty() ? std::string() : " and was last changed " + source.modified) + ".");
  }
  ReadOnlyFile copy(names);
  if (!copy.open(copyName(baseDir, source.age))) {
    services::raiseFatal(services::ErrorNumber::fileNotFound, services::StopPlace::undoCopyNotOpened);
  }
  std::int64_t changedBack = putBackRecords(files, copy, printer, source.measured.sha256, true);
  copy.close();
  say(printer, changedBack == 0 ? std::string("No record differed from the copy.")
                                : std::to_string(changedBack) + (changedBack == 1 ? " record" : " records") +
                                      " changed back.");
  dealWithBatch(names, printer, source.haveNote, source.note, looksOnly);
  removePutBack(names, printer, baseDir, source);
}

}  // namespace

std::string copyName(const std::string& baseDir, int age) { return baseDir + "work\\USERS." + extensionOf(age); }

std::string noteName(const std::string& baseDir, int age) { return baseDir + "work\\RUN." + extensionOf(age); }

std::string undoMarkName(const std::string& baseDir) { return baseDir + "work\\RUN.UND"; }

UserFileBackup::UserFileBackup(services::FileService& files, platform::HostFiles& host, const std::string& baseDir,
                               const std::string& runTime)
    : files_(files), names_(host), baseDir_(baseDir), runTime_(runTime) {}

void UserFileBackup::addToNote(const std::string& line) {
  maintenance::addToNote(files_, kNoteChannel, noteLength_, line);
}

void UserFileBackup::finishLeftovers() {
  // An undo that stopped part-way leaves the file part restored: it is
  // finished first, by one more undo.
  // A mark cut short while it was written is of an undo that changed
  // nothing.
  UndoMark mark;
  if (readUndoMark(names_, baseDir_, mark)) stopForUnfinishedUndo(names_, baseDir_);
  names_.removeFile(undoMarkName(baseDir_));
  Note note;
  int noteAge = 0;
  switch (newCopyLeft(names_, baseDir_, note, noteAge)) {
    case NewCopy::none:
      break;
    case NewCopy::unfinished:
      dropNewCopy(names_, baseDir_);
      break;
    case NewCopy::committed:
      // A stopped run changed records and was not undone: its copy is the
      // newest, and joins the row before this run's.
      moveIntoRow(names_, baseDir_);
      break;
  }
}

void UserFileBackup::keepCopy() {
  if (made_) return;
  // A user file the run can only read stops at its write back, with its
  // line printed as without --backup: a copy of it would change nothing.
  if (files_.isReadOnly(kUserFileChannel)) return;
  finishLeftovers();
  begun_ = true;
  // From the moment it exists the copy is as private as the user file, and
  // the user file's owner's, whoever owns the folder.
  files_.createCopyOf(kUserFileChannel, copyName(baseDir_, kNewCopyPlace), kBackupChannel);
  std::int64_t length = files_.lengthInBytes(kUserFileChannel);
  std::vector<unsigned char> block(kBlockLength);
  std::int64_t position = 1;
  services::Sha256 digest;
  while (position <= length) {
    std::size_t wanted = static_cast<std::size_t>(std::min<std::int64_t>(kBlockLength, length - position + 1));
    std::size_t got = files_.readBytesAt(kUserFileChannel, position, block.data(), wanted);
    if (got == 0) break;
    files_.writeBytesAt(kBackupChannel, position, reinterpret_cast<const char*>(block.data()), got);
    digest.add(block.data(), got);
    position += static_cast<std::int64_t>(got);
  }
  files_.flush(kBackupChannel);
  files_.close(kBackupChannel);
  // The commit: from this note on the disk, with its copy line, the copy is
  // the newest. The note stays open to be added to.
  files_.createCopyOf(kUserFileChannel, noteName(baseDir_, kNewCopyPlace), kNoteChannel);
  addToNote("run " + runTime_ + "\r\ncopy " + std::to_string(position - 1) + " " + digest.hexDigest() + "\r\n");
  made_ = true;
}

void UserFileBackup::noteBatchStarted(const std::string& batchName) {
  if (!made_) return;
  addToNote("batch started " + names_.fullNameOf(batchName) + "\r\n");
}

void UserFileBackup::finish(const std::string& batchName) {
  if (!made_) return;
  std::string fullName = names_.fullNameOf(batchName);
  Measured measured;
  if (names_.isPlainFile(batchName) && measureFile(names_, batchName, measured)) {
    addToNote("batch " + std::to_string(measured.length) + " " + measured.sha256 + " " + fullName + "\r\n");
  } else {
    addToNote("batch none " + fullName + "\r\n");
  }
  files_.close(kNoteChannel);
  begun_ = false;
  moveIntoRow(names_, baseDir_);
}

void UserFileBackup::afterStop() noexcept {
  try {
    files_.close(kBackupChannel);
    files_.close(kNoteChannel);
    if (!begun_) return;
    begun_ = false;
    // A copy that records were changed after is the undo's.
    if (made_ && changes_ > 0) return;
    dropNewCopy(names_, baseDir_);
  } catch (...) {
    // Left for the next run or undo, which finish it.
  }
}

void undoNewestRun(const std::string& baseDir, services::FileService& files, platform::HostFiles& host,
                   services::ReportPrinter& printer, bool looksOnly) {
  BackupFiles names(host);
  // The undo ends with messages.bat: a name it cannot reach (no current
  // drive, case twins) stops it here, before a record changes.
  services::refuseCaseTwins(host, kBatchName);
  const std::string userName = baseDir + "work\\users.dat";
  // Held first, so that an undo started while a run goes on stops with
  // "Permission denied" whatever that run has made so far. A missing user
  // file is only made when there is a copy to put into it.
  bool held = false;
  if (names.exists(userName)) {
    files.openRecords(userName, kUserFileChannel, kRecordLength, services::Holding::exclusive);
    held = true;
  }
  Chosen chosen = chooseCopy(names, printer, baseDir);
  if (chosen.done || !chosen.age) {
    if (held) closeUserFile(files);
    if (chosen.done) return;
    stopForNoCopy(printer, names, baseDir);
  }
  if (!held) files.openRecords(userName, kUserFileChannel, kRecordLength, services::Holding::exclusive);
  Source source = checkedSource(names, printer, baseDir, *chosen.age, chosen.committedNew ? &chosen.newNote : nullptr,
                                chosen.newNoteAge);
  putBack(files, names, printer, baseDir, source, looksOnly);
  closeUserFile(files);
}

}  // namespace maintenance
