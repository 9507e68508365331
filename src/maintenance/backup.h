// backup.h: copies of the user file kept before a run changes it, and the
// undo that puts the newest copy back.
//
// The copies live beside the user file, in HOMEDIR\work, newest first:
// USERS.BAK, then USERS.B01 (the run before), USERS.B02, ... USERS.B06, so
// the last seven runs that changed the file can be undone. Each copy has its
// run's note beside it, RUN.BAK, RUN.B01, ...: the copy's own length and
// hash, the date and time of the run, and (once the run has begun replacing
// it) the full name of its messages.bat, with its length and hash once it is
// written, so that an undo can say which night it puts back and tell whether
// that messages.bat is still there unchanged. A note that does not match its
// copy counts as no note.
#pragma once

#include <cstdint>
#include <string>

namespace services {
class FileService;
class ReportPrinter;
}  // namespace services

namespace maintenance {

// How many runs' copies are kept.
constexpr int kCopiesKept = 7;

// The channel the copies and notes are read and written on, beside the
// user file's.
constexpr int kBackupChannel = 2;

// The copy's name for place `age` (0 the newest): "USERS.BAK", "USERS.B01",
// ...; the note's: "RUN.BAK", "RUN.B01", ... Both below `baseDir`.
std::string copyName(const std::string& baseDir, int age);
std::string noteName(const std::string& baseDir, int age);

// The copy of one run, kept while the user file is open on its channel.
class UserFileBackup {
 public:
  // `runTime` names the run in its note ("03-15-1996 21:07:42").
  UserFileBackup(services::FileService& files, const std::string& baseDir, const std::string& runTime)
      : files_(files), baseDir_(baseDir), runTime_(runTime) {}

  // Copies the user file as it is now, once: the first call writes the copy
  // under a name of its own, puts it on the disk, moves the older copies one
  // place on (dropping the oldest when all seven places are taken), names it
  // USERS.BAK and writes its note; later calls do nothing. A stop at any
  // point leaves the user file untouched and every older copy under one of
  // its names. Stops with the error the copy met.
  void keepCopy();

  bool madeCopy() const { return made_; }

  // Before the erase of messages.bat: the note of the copy says that its run
  // is replacing `batchName`, so that an undo after a stop from here on
  // knows the messages.bat it finds may be this run's, cut short. Nothing
  // when no copy was made. Stops as a write does.
  void noteBatchStarted(const std::string& batchName);

  // After messages.bat is written: the note of the copy, naming `batchName`
  // as it is now. Nothing when no copy was made. Stops as a write does.
  void writeNote(const std::string& batchName);

 private:
  services::FileService& files_;
  std::string baseDir_;
  std::string runTime_;
  bool made_ = false;
  std::uint64_t copyLength_ = 0;
  std::uint64_t copyHash_ = 0;
};

// `gondamir --undo`: puts the newest copy back in place of the user file
// (held as a run holds it), record by record, then cuts the file to the
// copy's length and puts it on the disk; prints a line for each record it
// changes back, erases messages.bat in the current directory when it is the
// one that run wrote and unchanged since (and says whether it did), and
// removes the copy and its note last, so that a stop at any point leaves the
// copy for another undo. With no copy it says so and stops with "File not
// found", changing nothing. Stops as the file operations do ("Permission
// denied" while a run holds the user file).
void undoNewestRun(const std::string& baseDir, services::FileService& files, services::ReportPrinter& printer);

}  // namespace maintenance
