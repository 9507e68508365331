// backup.h: copies of the user file kept before a run changes it, and the
// undo that puts the newest copy back.
//
// The copies live beside the user file, in HOMEDIR\work, newest first:
// USERS.BAK, then USERS.B01 (the run before), USERS.B02, ... USERS.B06, so
// the last seven runs that changed the file can be undone. Each copy has its
// run's note beside it, RUN.BAK, RUN.B01, ...: the run's date and time, the
// copy's length and SHA-256, and what became of its messages.bat, so that
// an undo can check the copy, say which night it puts back and tell whether
// that messages.bat is still there unchanged. A note is only ever added to
// (one whole line at a time, CR LF), never rewritten; a last line cut short
// counts as not written.
//
// A run with --backup works under the names USERS.BNW and RUN.BNW until it
// is done. Before the first change of the user file it writes the whole
// copy as USERS.BNW, puts it on the disk and then writes RUN.BNW with the
// run line and the copy line: that note on the disk is the run's one commit
// point. Before it, nothing is changed and no older copy moved; from it on,
// USERS.BNW is the newest copy. At its end the run moves the older copies
// one place on and gives the new one the name USERS.BAK. So USERS.BNW or
// RUN.BNW is there exactly while a night that changed the file is
// unfinished. What a stopped run leaves is finished by the next run with a
// copy to make and by the undo: a copy whose note has its copy line is the
// newest copy; a note without one, or a copy without a note, is a run that
// stopped before it changed anything.
//
// The undo checks the copy against its note before it changes anything,
// then writes its mark RUN.UND (which copy it puts back), writes the
// records back, deals with messages.bat, removes the note and the copy
// (its one commit point) and last its mark. So RUN.UND is there exactly
// while an undo is unfinished, and one more undo finishes that one and
// goes no further.
#pragma once

#include <cstdint>
#include <string>

#include "maintenance/backup_files.h"

namespace platform {
struct HostFiles;
}

namespace services {
class FileService;
class ReportPrinter;
}  // namespace services

namespace maintenance {

// How many runs' copies are kept.
constexpr int kCopiesKept = 7;

// The channel the copies are read and written on, and the one a run keeps
// its note open on, beside the user file's.
constexpr int kBackupChannel = 2;
constexpr int kNoteChannel = 3;

// The place of the copy a run is making or has made and not yet moved into
// the row of copies (USERS.BNW, RUN.BNW).
constexpr int kNewCopyPlace = -1;

// The copy's name for place `age` (0 the newest): "USERS.BAK", "USERS.B01",
// ...; the note's: "RUN.BAK", "RUN.B01", ...; for kNewCopyPlace "USERS.BNW"
// and "RUN.BNW". All below `baseDir`.
std::string copyName(const std::string& baseDir, int age);
std::string noteName(const std::string& baseDir, int age);

// The undo's mark, RUN.UND below `baseDir`.
std::string undoMarkName(const std::string& baseDir);

// The copy of one run, kept while the user file is held on its channel.
class UserFileBackup {
 public:
  // `runTime` names the run in its note ("03-15-1996 21:07:42"). The copy
  // and its note are written on the channels of `files`; the names are
  // looked at and changed on `host`, the host files `files` works on.
  UserFileBackup(services::FileService& files, platform::HostFiles& host, const std::string& baseDir,
                 const std::string& runTime);

  // Before the first change of the user file: finishes what a stopped run
  // left (its copy, when its note has the copy line, joins the row of
  // copies; an unfinished one goes), copies the user file as it is now as
  // USERS.BNW, puts it on the disk and commits it by its note RUN.BNW;
  // later calls do nothing. Stops with the error the copy met, leaving
  // every older copy where it was; stops with "Path/File access error"
  // while an undo is unfinished (its mark RUN.UND is there).
  void keepCopy();

  // After each record written back with new bytes.
  void recordChange() { ++changes_; }

  // Before the erase of messages.bat: the note says that its run is
  // replacing `batchName`, so that an undo after a stop from here on knows
  // the messages.bat it finds may be this run's, cut short. Nothing when no
  // copy was made. Stops as a write does.
  void noteBatchStarted(const std::string& batchName);

  // After messages.bat is written: the note names `batchName` as it is now,
  // and the copy takes its place as USERS.BAK, the older ones moving on (the
  // oldest of seven goes). Without a copy, the mark goes. Stops as the file
  // operations do.
  void finish(const std::string& batchName);

  // After a stop: a run that changed no record drops its mark and any copy
  // it made, so that it leaves nothing behind; a run that changed records
  // keeps them for the undo. Never raises: what cannot be removed now is
  // finished by the next run or undo.
  void afterStop() noexcept;

 private:
  void addToNote(const std::string& line);
  // What an unfinished undo or a stopped run left, finished before the copy.
  void finishLeftovers();

  services::FileService& files_;
  BackupFiles names_;
  std::string baseDir_;
  std::string runTime_;
  bool begun_ = false;
  bool made_ = false;
  std::int64_t noteLength_ = 0;
  std::int64_t changes_ = 0;
};

// `gondamir --undo`: puts the newest copy back in place of the user file
// (held as a run holds it, so that it stops with "Permission denied" while a
// run goes on). Before anything changes, the copy must be a plain file (not
// a link, a device or a folder) and agree with its note in length and
// SHA-256; otherwise it says why and stops with "Path/File access error",
// changing and removing nothing. A copy with no note at all is put back as
// it is, and the undo says so. Then record by record, the file cut to the
// copy's length and put on the disk, a line for each record it changes
// back; messages.bat in the current directory is erased when it is the one
// that run wrote and unchanged since (and it says whether it did, and, by
// the delivery mark beside it, whether its notices had gone out; with
// `looksOnly`, on host files that only look, it says what it would erase);
// the note
// goes, and last the copy, so that a stop at any point before leaves the
// copy for one more undo, which then ends exactly as one undo. A run that
// stopped before it changed anything leaves only its mark or an unfinished
// copy: the undo says so and removes them, changing nothing else. With no
// copy at all it says so and stops with "File not found", changing nothing.
void undoNewestRun(const std::string& baseDir, services::FileService& files, platform::HostFiles& host,
                   services::ReportPrinter& printer, bool looksOnly = false);

}  // namespace maintenance
