// night_log.cpp: the night's record for people, built beside the report.
#include "maintenance/night_log.h"

#include <cstdio>

#include "maintenance/delivery_mark.h"
#include "platform/host_files.h"
#include "platform/log_file.h"
#include "services/code_page_437.h"
#include "services/fatal.h"

namespace maintenance {
namespace {

std::string hexByte(unsigned char c) {
  // Room for exactly the backslash, the x, two hex digits and the closing NUL: byte 27 gives \x1B.
  char text[5];
  std::snprintf(text, sizeof text, "\\x%02X", c);
  return text;
}

// Only joins number and word: the caller picks singular or plural, so a count of 1 needs its own
// word passed in.
std::string counted(std::int64_t count, const char* what) { return std::to_string(count) + " " + what; }

// Turns a failed open of the log into the error number the run stops with. A result without a case
// of its own falls to pathFileAccessError, so a new FileResult still gives a stop.
services::ErrorNumber errorOfLogOpen(platform::FileResult result) {
  using platform::FileResult;
  using services::ErrorNumber;
  switch (result) {
    case FileResult::fileNotFound:
    case FileResult::pathNotFound:
      return ErrorNumber::pathNotFound;
    case FileResult::noSpace:
    case FileResult::directoryFull:
      return ErrorNumber::diskFull;
    case FileResult::sharingViolation:
      return ErrorNumber::permissionDenied;
    default:
      return ErrorNumber::pathFileAccessError;
  }
}

}  // namespace

// Gathers the current line in open_ and moves it to lines_ only at a line end, so lines_ holds
// whole lines at any moment.
void ReportCopy::keep(unsigned char c) {
  switch (c) {
    case 0:
      return;
    case 9:
      open_.push_back('\t');
      return;
    case 10:
    case 11:
    case 12:
    case 13:
      // Done even when open_ is empty, which keeps the report's empty lines in the copy.
      lines_ += open_;
      lines_.push_back('\n');
      open_.clear();
      return;
    default:
      // One byte of the report may become several here, so the length of open_ is no measure of
      // the printed column; column() asks shown_ instead.
      open_ += services::codePage437Utf8(c);
      return;
  }
}

void ReportCopy::writeChar(unsigned char c) {
  shown_.writeChar(c);
  keep(c);
}

void ReportCopy::writeText(std::string_view text) {
  shown_.writeText(text);
  for (char c : text) keep(static_cast<unsigned char>(c));
}

void ReportCopy::keepLine(std::string_view text) {
  // An open line is ended first, so that the log's own line never runs on from report text. With
  // "AB" open, keeping "why" gives "AB" and "why" on two lines, and later report text starts a new
  // line.
  if (!open_.empty()) {
    lines_ += open_;
    lines_.push_back('\n');
    open_.clear();
  }
  lines_ += printableUtf8(text);
  lines_.push_back('\n');
}

// The open line is ended in the returned text alone; open_ stays as it is, so the report can go on
// with that line after this call.
std::string ReportCopy::lines() const { return open_.empty() ? lines_ : lines_ + open_ + "\n"; }

std::string printableUtf8(std::string_view bytes) {
  std::string text;
  while (!bytes.empty()) {
    char32_t character = 0;
    std::size_t length = services::decodeUtf8(bytes, character);
    unsigned char first = static_cast<unsigned char>(bytes[0]);
    // A length of 0 means no valid sequence starts here. Control codes decode well but would break
    // the one-line form, so they are written in hex too.
    if (length == 0 || first < 0x20 || first == 0x7F) {
      text += hexByte(first);
      // Just one byte is passed over, so decoding tries again at the very next byte and the loop
      // always moves on: a stray FF before "A" gives \xFF and then A.
      length = 1;
    } else {
      text.append(bytes.data(), length);
    }
    bytes.remove_prefix(length);
  }
  return text;
}

std::string nightLogHeading(const platform::LocalTime& start, const std::vector<std::string>& arguments) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", start.year, start.month, start.day,
                start.hour, start.minute, start.second);
  std::string line = stamp;
  for (const std::string& argument : arguments) {
    // An empty argument is quoted as well, since it would otherwise vanish from the line; it shows
    // as ''.
    bool quote = argument.empty() || argument.find_first_of(" '\"") != std::string::npos;
    line += quote ? " '" + printableUtf8(argument) + "'" : " " + printableUtf8(argument);
  }
  return line + "\n";
}

std::string mappedDrivesText(const std::vector<platform::MappedDrive>& drives) {
  std::string text;
  for (const platform::MappedDrive& drive : drives) {
    if (!text.empty()) text += ", ";
    text += std::string(1, drive.letter) + ": is " + drive.hostDirectory + " (" + drive.variable + ")";
  }
  return text;
}

std::string checkWarningsLine(int warnings, std::int64_t checkedRecords) {
  std::string line = "the configuration check finds " + counted(warnings, warnings == 1 ? "warning" : "warnings");
  // The default of -1 leaves this part out, while 0 is a real count: a stop before any record was
  // checked reads "the first 0 records".
  if (checkedRecords >= 0) {
    line += " in the tables and the first " + counted(checkedRecords, checkedRecords == 1 ? "record" : "records") +
            ", where the night stopped; the rest of the user file was not checked";
  }
  return line + "; run gondamir --check";
}

std::string nightLogClosing(const RunSummary& summary, const services::FatalStop* stop) {
  std::string text;
  text += "Records: " + counted(summary.recordsRead, "read") + ", " + counted(summary.evaluated, "evaluated") +
          ", " + counted(summary.writtenBack, "written back") + "\n";
  text += "Users: " + counted(summary.raised, "raised") + ", " + counted(summary.lowered, "lowered") + ", " +
          counted(summary.paid, "paid") + ", " + counted(summary.expired, "expired") + ", " +
          counted(summary.warned, "warned") + "\n";
  if (summary.unwrittenChanges > 0) {
    text += "Not written back: " +
            counted(summary.unwrittenChanges, summary.unwrittenChanges == 1 ? "change" : "changes") + " of record " +
            std::to_string(summary.unwrittenRecord) + ", in the report above (the stop came first)\n";
  }
  if (summary.batchWritten) {
    text += "messages.bat: " + counted(summary.batchLines, summary.batchLines == 1 ? "line" : "lines") + "\n";
  } else {
    text += "messages.bat: not written\n";
  }
  // The count is in lines of the erased batch, not notices; undeliveredErasedLine words it, with
  // two lines to a notice.
  if (summary.batchWritten && summary.undeliveredErased > 0) {
    text += "Notices lost: " + undeliveredErasedLine(summary.undeliveredErased) + "\n";
  }
  // A night stopped among the records says what the check saw even when it
  // found nothing there.
  if (summary.checkWarnings > 0 || (summary.checkWarnings == 0 && summary.checkedRecords >= 0)) {
    // A negative checkWarnings never gets here, whatever checkedRecords holds.
    text += "Warnings: " + checkWarningsLine(summary.checkWarnings, summary.checkedRecords) + "\n";
  }
  if (stop == nullptr) {
    text += summary.userFileMade ? "Outcome: normal end; the user file was missing and was made empty: 0 records\n"
                                 : "Outcome: normal end\n";
  } else {
    // Both lines of the stop go through printableUtf8, because their context can carry names with
    // bytes that are not valid UTF-8 or would split the line.
    text += "Outcome: stopped with " + printableUtf8(services::reportLine(*stop)) + "\n";
    text += printableUtf8(services::diagnosticLine(*stop)) + "\n";
  }
  return text + "\n";
}

std::string undoLogClosing(const services::FatalStop* stop) {
  // The stop lines match those of nightLogClosing; change both together to keep the two kinds of
  // record alike.
  if (stop == nullptr) return "Outcome: undone\n\n";
  return "Outcome: stopped with " + printableUtf8(services::reportLine(*stop)) + "\n" +
         printableUtf8(services::diagnosticLine(*stop)) + "\n\n";
}

std::unique_ptr<platform::LogFile> openNightLog(const std::string& path, const std::string& baseDir,
                                                platform::HostFiles& files) {
  std::string userFile;
  // Failing to find the user file's host path does not stop the run here: the log is still opened,
  // with an empty path handed on in its place.
  if (!files.hostPath(baseDir + "work\\users.dat", userFile).ok()) userFile.clear();
  std::unique_ptr<platform::LogFile> log;
  std::string reason;
  platform::FileResult result = platform::openLogFile(path, userFile, log, reason);
  if (result == platform::FileResult::ok) return log;
  services::StopContext context;
  context.doing = "opening the log";
  context.dosName = path;
  // The reason openLogFile filled in travels with the stop, for its diagnostic line.
  context.reason = reason;
  // This must leave by raising, as no log is returned after it; callers can therefore use the
  // returned pointer without a null test.
  services::raiseFatal(errorOfLogOpen(result), services::StopPlace::nightLogOpen, context);
}

}  // namespace maintenance
