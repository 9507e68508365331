// night_log.h: the record of a night for people that --log appends to a
// file: a first line with the date, the time and the command; the report's
// lines in UTF-8; what the night did, in counts; the check's warnings; and
// how the night ended. Every line ends in LF alone.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "maintenance/run.h"
#include "platform/clock.h"
#include "services/report_printer.h"

namespace platform {
struct HostFiles;
struct LogFile;
struct MappedDrive;
}  // namespace platform

namespace services {
struct FatalStop;
}

namespace maintenance {

// The report as it goes out, passed on unchanged to `shown` and kept line by
// line in UTF-8: each character of the PC character set as its Unicode
// letter (the arrows 24 and 25 as ↑ and ↓), CR, LF, VT and FF as the end of
// a line, NUL as nothing.
class ReportCopy : public services::CharacterOutput {
 public:
  explicit ReportCopy(services::CharacterOutput& shown) : shown_(shown) {}

  void writeChar(unsigned char c) override;
  void writeText(std::string_view text) override;
  int column() const override { return shown_.column(); }
  int lineWidth() const override { return shown_.lineWidth(); }
  void takeCursorFromConsole() override { shown_.takeCursorFromConsole(); }
  void flush() override { shown_.flush(); }

  // Keeps `text` as a line of the copy alone (after the line left open, if
  // any), in printable UTF-8: the log's own lines among the report's.
  void keepLine(std::string_view text);

  // The lines so far, each ended by LF; a line left open is ended too.
  std::string lines() const;

 private:
  void keep(unsigned char c);

  services::CharacterOutput& shown_;
  std::string lines_;
  std::string open_;  // the line not yet ended
};

// A text as valid UTF-8 on one line: valid UTF-8 sequences stay, every other
// byte and every control code is written \xNN.
std::string printableUtf8(std::string_view bytes);

// The first line: "2026-12-21 04:15:07 gondamir --backup C:\BBS", the
// arguments as given (one with a blank in single quotes).
std::string nightLogHeading(const platform::LocalTime& start, const std::vector<std::string>& arguments);

// The host folder each mapped drive stands for, as the run names it once,
// on standard error or, with a log, on the record's second line:
// "C: is /srv/dos (GONDAMIR_DRIVE_C), D: is /srv/d (GONDAMIR_DRIVE_D)";
// "" when no variable maps a drive.
std::string mappedDrivesText(const std::vector<platform::MappedDrive>& drives);

// "the configuration check finds 3 warnings; run gondamir --check"; with
// `checkedRecords` 0 or more (a night that stopped among the records), it
// says that the check covered the tables and those first records only:
// "... finds 1 warning in the tables and the first 2 records, where the
// night stopped; the rest of the user file was not checked; run ...".
std::string checkWarningsLine(int warnings, std::int64_t checkedRecords = -1);

// The lines after the report: the counts, the check's warnings (when the
// check found any) and the outcome, "normal end" or, for `stop`, its report
// line and its diagnostic line (its context completed by the caller); then an
// empty line before the next night.
std::string nightLogClosing(const RunSummary& summary, const services::FatalStop* stop);

// The lines after an undo's own lines (what it put back, what became of
// messages.bat): its outcome, "Outcome: undone" or, for `stop`, as a
// night's; then an empty line.
std::string undoLogClosing(const services::FatalStop* stop);

// Opens the log at host path `path` for appending, created when missing with
// no more access than the user file of `baseDir` has. Stops with "Path not
// found", "Disk full" or "Path/File access error" (its diagnostic line naming
// the log) when it cannot be opened.
std::unique_ptr<platform::LogFile> openNightLog(const std::string& path, const std::string& baseDir,
                                                platform::HostFiles& files);

}  // namespace maintenance
