// command_shell.cpp: the commands of gondamir-command, batch files and the
// program's arguments.
#include "tools/command_shell.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <thread>

#include "maintenance/delivery_mark.h"
#include "services/fatal.h"
#include "services/file_names.h"
#include "services/item_reader.h"
#include "tools/command_line.h"

namespace tools {
namespace {

using platform::FileHandle;
using platform::FileResult;
using platform::OpenAccess;

constexpr std::size_t kBlockLength = 512;

constexpr const char* kUsage =
    "Usage: gondamir-command /C COMMAND-LINE  or  gondamir-command BATCHFILE";

// The line for each host answer that stops a command.
const char* messageFor(FileResult result) {
  switch (result) {
    case FileResult::ok:
      return "";
    case FileResult::fileNotFound:
      return "File not found";
    case FileResult::pathNotFound:
      return "Path not found";
    case FileResult::accessDenied:
    case FileResult::ambiguous:
      return "Access denied";
    case FileResult::sharingViolation:
      return "Sharing violation";
    case FileResult::directoryFull:
    case FileResult::alreadyExists:
      return "File creation error";
    case FileResult::noSpace:
      return "Insufficient disk space";
    case FileResult::deviceError:
      return "Device error";
    case FileResult::badSeek:
      return "Seek error";
    case FileResult::otherFailure:
      break;
  }
  return "General failure";
}

const char* messageFor(LineError error) {
  switch (error) {
    case LineError::none:
      return "";
    case LineError::tooLong:
      return "Line too long";
    case LineError::missingTarget:
      return "Syntax error";
    case LineError::notSupported:
      break;
  }
  return "Pipes and input redirection are not supported";
}

void say(platform::Console& console, const std::string& message) {
  std::string line = message + "\r\n";
  console.write(line.data(), line.size());
  console.flush();
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// messages.bat, whose delivery leaves its mark (maintenance/delivery_mark.h).
bool isNoticeBatch(const std::string& fullName) {
  std::string last = fullName.substr(fullName.rfind('\\') + 1);
  for (char& c : last) c = upper(c);
  return last == "MESSAGES.BAT";
}

std::string upperCase(std::string text) {
  for (char& c : text) c = upper(c);
  return text;
}

// The last component of a DOS name: after its drive and its last separator.
std::string lastComponent(const std::string& name) {
  std::size_t start = name.size() >= 2 && name[1] == ':' ? 2 : 0;
  std::size_t separator = name.find_last_of("\\/");
  if (separator != std::string::npos && separator + 1 > start) start = separator + 1;
  return name.substr(start);
}

// The extension of a DOS name, without its dot; empty when it has none.
bool hasExtension(const std::string& name, std::string& extension) {
  std::string component = lastComponent(name);
  std::size_t dot = component.find_last_of('.');
  if (dot == std::string::npos || component == "." || component == "..") return false;
  extension = upperCase(component.substr(dot + 1));
  return true;
}

// NUL swallows output and CON is the console, as the DOS devices are.
enum class Device { none, nul, con };

Device deviceOf(const std::string& name) {
  std::string word = upperCase(name);
  if (!word.empty() && word.back() == ':') word.pop_back();
  if (word == "NUL") return Device::nul;
  if (word == "CON") return Device::con;
  return Device::none;
}

// The full name of `name`, or false with the message of the refusal.
bool resolve(const std::string& name, platform::HostFiles& files, std::string& fullName,
             std::string& message) {
  try {
    fullName = services::resolveFileName(name, files);
    return true;
  } catch (const services::FatalStop& stop) {
    message = services::errorText(static_cast<unsigned>(stop.number));
    return false;
  }
}

// Where a command's output goes: the console, nowhere (NUL) or a file.
class Output {
 public:
  Output(platform::HostFiles& files, platform::Console& console) : files_(files), console_(console) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() { close(); }

  void discard() { discarding_ = true; }

  // Opens the target, made new when missing, never through a link planted
  // at its name; an existing one is opened as it is. Nothing in it changes
  // before prepare.
  FileResult openFile(const std::string& fullName) {
    FileResult result = files_.openOutput(fullName, handle_, created_, canRead_);
    if (result == FileResult::ok) open_ = true;
    return result;
  }

  // Readies the open target for ">" (cut to nothing) or ">>" (written at its
  // end, over a final 1Ah so that the new text is not hidden behind it).
  FileResult prepare(RedirectionMode mode) {
    if (created_) return FileResult::ok;
    FileResult result;
    if (mode == RedirectionMode::create) {
      result = files_.truncate(handle_, 0);
      if (result == FileResult::ok) result = files_.seek(handle_, 0);
      return result;
    }
    std::uint64_t length = 0;
    result = files_.size(handle_, length);
    if (result != FileResult::ok) return result;
    if (canRead_ && length > 0) {
      result = files_.seek(handle_, length - 1);
      if (result != FileResult::ok) return result;
      unsigned char last = 0;
      std::size_t got = 0;
      result = files_.read(handle_, &last, 1, got);
      if (result != FileResult::ok) return result;
      if (got == 1 && last == services::kEndOfFileMark) --length;
    }
    return files_.seek(handle_, length);
  }

  bool created() const { return created_; }
  FileHandle handle() const { return open_ ? handle_ : platform::kNoFileHandle; }

  FileResult write(const char* bytes, std::size_t length) {
    if (discarding_ || length == 0) return FileResult::ok;
    if (!open_) {
      console_.write(bytes, length);
      return FileResult::ok;
    }
    std::size_t stored = 0;
    FileResult result = files_.write(handle_, bytes, length, stored);
    if (result != FileResult::ok) return result;
    // A short write means the disk is full.
    return stored == length ? FileResult::ok : FileResult::noSpace;
  }

  FileResult close() {
    if (!open_) return FileResult::ok;
    open_ = false;
    return files_.close(handle_);
  }

 private:
  platform::HostFiles& files_;
  platform::Console& console_;
  FileHandle handle_ = 0;
  bool open_ = false;
  bool discarding_ = false;
  bool created_ = false;
  bool canRead_ = true;
};

// Sets up `output` for the line's redirection; false with the message when
// the target cannot be had. `sourceName`, when given, must not be the target;
// `source` is its open handle. A refusal of this shell's own, not the host's,
// moves `failuresBefore` past the host's failures on the way, so that the
// message's twin gives it and not what the host met.
// `sourceStamp`, when given, is the source's in place of its handle (a text
// kept from an earlier line).
bool redirect(const CommandLine& line, platform::NotedHostFiles& files, platform::ShellHost& host, Output& output,
              const std::string& sourceName, FileHandle source, std::string& message, std::string& target,
              std::uint64_t& failuresBefore, const platform::FileStamp* sourceStamp = nullptr) {
  target = line.target;
  if (line.redirection == RedirectionMode::none) return true;
  switch (deviceOf(line.target)) {
    case Device::nul:
      output.discard();
      return true;
    case Device::con:
      return true;
    case Device::none:
      break;
  }
  std::string fullName;
  if (!resolve(line.target, files, fullName, message)) return false;
  target = fullName;
  auto refuse = [&](const char* refusal) {
    output.close();
    message = refusal;
    failuresBefore = files.notedCount();
    return false;
  };
  // The target is opened first and looked at after: its name is looked up
  // once, and nothing in it changes before the checks are passed.
  FileResult result = output.openFile(fullName);
  if (result != FileResult::ok) {
    if (host.isDanglingLink(fullName)) return refuse("File creation error");
    if (!sourceName.empty() && host.isSameFile(sourceName, fullName)) {
      return refuse("File cannot be copied onto itself");
    }
    output.close();
    message = messageFor(result);
    return false;
  }
  if (!sourceName.empty() && !output.created()) {
    std::optional<bool> same;
    if (sourceStamp == nullptr) {
      same = files.isSameOpenFile(source, output.handle());
    } else if (std::optional<platform::FileStamp> opened = files.openFileStamp(output.handle())) {
      same = opened->device == sourceStamp->device && opened->node == sourceStamp->node;
    }
    if (same.has_value() ? *same : host.isSameFile(sourceName, fullName)) {
      return refuse("File cannot be copied onto itself");
    }
  }
  result = output.prepare(line.redirection);
  if (result != FileResult::ok) {
    message = messageFor(result);
    output.close();
    return false;
  }
  return true;
}

// The one file name of type and erase; false with the message otherwise.
bool singleName(const CommandLine& line, std::string& name, std::string& message) {
  std::vector<std::string> names = splitArguments(line.arguments);
  if (names.empty()) {
    message = "Required parameter missing";
    return false;
  }
  if (names.size() > 1) {
    message = "Too many parameters";
    return false;
  }
  name = names.front();
  return true;
}

// Reads an open file block by block, up to its first 1Ah and no further
// than its length when it was opened: a file that is typed or run onto a
// name that reaches it by another way cannot grow for ever.
class Blocks {
 public:
  Blocks(platform::HostFiles& files, FileHandle handle) : files_(files), handle_(handle) {
    if (files_.size(handle_, remaining_) != FileResult::ok) {
      remaining_ = std::numeric_limits<std::uint64_t>::max();
    }
  }

  // The next block, `got` bytes at bytes(); none once the end is met.
  platform::HostAnswer next(std::size_t& got) {
    got = 0;
    if (atEnd()) return FileResult::ok;
    std::size_t want = remaining_ < kBlockLength ? static_cast<std::size_t>(remaining_) : kBlockLength;
    platform::HostAnswer answer = files_.read(handle_, block_, want, got);
    if (answer != FileResult::ok || got == 0 || got > want) {
      got = 0;
      ended_ = true;
      return answer;
    }
    remaining_ -= got;
    for (std::size_t i = 0; i < got; ++i) {
      if (static_cast<unsigned char>(block_[i]) == services::kEndOfFileMark) {
        got = i;
        ended_ = true;
        break;
      }
    }
    return FileResult::ok;
  }
  const char* bytes() const { return block_; }
  // True once the file's end, its length at the open or a 1Ah is met.
  bool atEnd() const { return ended_ || remaining_ == 0; }

 private:
  platform::HostFiles& files_;
  FileHandle handle_;
  std::uint64_t remaining_ = 0;
  char block_[kBlockLength] = {};
  bool ended_ = false;
};

// Reads a batch file line by line, as Blocks reads it (a batch file that
// appends to itself ends).
class BatchReader {
 public:
  BatchReader(platform::HostFiles& files, FileHandle handle) : blocks_(files, handle) {}

  // The next line without its line end; false at the end of the file.
  // `tooLong` tells that the line was cut at kShellLineMaxLength + 1 bytes;
  // `cut` that it is the file's last line and lacks its CR LF (it ends at
  // the file's end with no line end, or with a CR alone).
  bool nextLine(std::string& line, bool& tooLong, bool& cut, FileResult& failure) {
    line.clear();
    tooLong = false;
    cut = false;
    bool any = false;
    while (true) {
      if (at_ == filled_ && !fill(failure)) {
        cut = any;
        return any;
      }
      char c = blocks_.bytes()[at_++];
      if (c == '\r') {
        // The LF after a CR ends the same line.
        if (at_ == filled_ && !fill(failure)) {
          cut = true;
        } else if (blocks_.bytes()[at_] == '\n') {
          ++at_;
        }
        return true;
      }
      if (c == '\n') return true;
      any = true;
      if (line.size() <= kShellLineMaxLength) {
        line.push_back(c);
      } else {
        tooLong = true;
      }
    }
  }

 private:
  // The first failure is kept.
  bool fill(FileResult& failure) {
    std::size_t got = 0;
    FileResult answer = blocks_.next(got);
    if (failure == FileResult::ok) failure = answer;
    at_ = 0;
    filled_ = got;
    return got > 0;
  }

  Blocks blocks_;
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
};

}  // namespace

struct CommandShell::Outcome {
  bool ran = false;
  // The full name of a batch file that the line runs.
  std::string batchFile;
};

CommandShell::CommandShell(platform::HostFiles& files, platform::ShellHost& host, platform::Console& console)
    : files_(files), host_(host), console_(console) {}

bool CommandShell::runLine(const std::string& line) {
  Outcome outcome = runParsed(line);
  if (!outcome.batchFile.empty()) return runBatchChain(outcome.batchFile);
  return outcome.ran;
}

bool CommandShell::runBatchFile(const std::string& name) {
  std::string extension;
  std::string withExtension = hasExtension(name, extension) ? name : name + ".bat";
  std::string fullName;
  std::string message;
  if (!resolve(withExtension, files_, fullName, message)) {
    about("running", withExtension, false);
    tell(message);
    return false;
  }
  if (isNoticeBatch(fullName) && !waitForWholeBatch(fullName)) return false;
  if (markClock_ == nullptr || !isNoticeBatch(fullName)) return runBatchChain(fullName);
  maintenance::BatchBytes before;
  bool measured = maintenance::measureBatch(files_, fullName, before);
  linesRun_ = 0;
  linesFailed_ = 0;
  bool allRan = runBatchChain(fullName);
  maintenance::DeliveryMark mark;
  // The mark names the batch that ran, unchanged while it ran.
  if (measured && maintenance::measureBatch(files_, fullName, mark.batch) &&
      maintenance::markIsOf({"", before, 0}, mark.batch)) {
    mark.when = maintenance::markTime(markClock_->now());
    mark.batch.lines = linesRun_;
    mark.failed = linesFailed_;
    std::string folder = fullName.substr(0, fullName.rfind('\\') + 1);
    if (!maintenance::writeDeliveryMark(files_, folder + "MESSAGES.DL$", folder + "MESSAGES.DLV", mark)) {
      about("marking the delivery in", folder + "MESSAGES.DLV", true);
      tell("Access denied");
      return false;
    }
  }
  return allRan;
}

bool CommandShell::waitForWholeBatch(const std::string& fullName) {
  for (int waited = 0; files_.checkHeldAccess(fullName, OpenAccess::readOnly) == FileResult::sharingViolation;
       ++waited) {
    if (waited >= batchWaitTries_) {
      about("running", fullName, true);
      tell("Batch file still being written, not run");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kBatchWaitStepMs));
  }
  return true;
}

CommandShell::Outcome CommandShell::runParsed(const std::string& text) {
  about("", "", false);
  CommandLine line = parseCommandLine(text);
  if (line.error != LineError::none) return refused(messageFor(line.error));
  switch (line.kind) {
    case CommandKind::empty:
    case CommandKind::remark:
      return ran();
    case CommandKind::echo:
      return runEcho(line);
    case CommandKind::type:
      return runType(line);
    case CommandKind::erase:
      return runErase(line);
    case CommandKind::other:
      break;
  }
  return runBatchName(line);
}

CommandShell::Outcome CommandShell::ran() {
  Outcome outcome;
  outcome.ran = true;
  return outcome;
}

CommandShell::Outcome CommandShell::refused(const std::string& message) {
  tell(message);
  return Outcome();
}

void CommandShell::about(const char* doing, const std::string& name, bool resolved) {
  doing_ = doing;
  subject_ = name;
  resolved_ = resolved;
  failuresBefore_ = files_.notedCount();
}

void CommandShell::tell(const std::string& message) {
  say(console_, message);
  // On the very terminal that shows the message the twin would only repeat
  // it, one line below, in the middle of the caller's screen.
  if (console_.errorIsOutputTerminal()) return;
  std::string twin = "gondamir-command: ";
  std::string reason = message;
  if (*doing_ != '\0') {
    twin += std::string(doing_) + " " + subject_;
    platform::HostAnswer failure = files_.lastNoted();
    bool fresh = files_.notedCount() != failuresBefore_;
    std::string path = fresh ? failure.hostPath() : std::string();
    if (!fresh && resolved_ && !files_.hostPath(subject_, path).ok()) path.clear();
    if (!path.empty()) twin += " (" + path + ")";
    if (fresh && !failure.reason().empty()) reason = failure.reason();
    twin += ": ";
  }
  twin += reason + "\n";
  console_.writeError(twin.data(), twin.size());
}

CommandShell::Outcome CommandShell::runEcho(const CommandLine& line) {
  if (line.echoForm == EchoForm::setting) return ran();
  std::string bytes = (line.echoForm == EchoForm::query ? std::string("ECHO is off") : line.echoText) + "\r\n";
  std::string message;
  Output output(files_, console_);
  std::string target;
  std::uint64_t failuresBefore = files_.notedCount();
  if (!redirect(line, files_, host_, output, "", platform::kNoFileHandle, message, target, failuresBefore)) {
    about("writing", target, target != line.target);
    failuresBefore_ = failuresBefore;
    return refused(message);
  }
  about("writing", target, true);
  failuresBefore_ = failuresBefore;
  FileResult result = output.write(bytes.data(), bytes.size());
  forgetWritten(output.handle(), output.created());
  if (result == FileResult::ok) result = output.close();
  if (result != FileResult::ok) return refused(messageFor(result));
  console_.flush();
  return ran();
}

CommandShell::Outcome CommandShell::runType(const CommandLine& line) {
  std::string name;
  std::string sourceName;
  std::string message;
  if (!singleName(line, name, message)) return refused(message);
  about("typing", name, false);
  if (!resolve(name, files_, sourceName, message)) return refused(message);
  about("typing", sourceName, true);
  // A text typed before, and unchanged since by its stamp, is not read again.
  std::optional<platform::FileStamp> stamp = files_.fileStamp(sourceName);
  if (stamp.has_value()) {
    auto kept = keptTexts_.find(sourceName);
    if (kept != keptTexts_.end() && kept->second.stamp == *stamp) return typeKept(line, sourceName, kept->second);
  }
  FileHandle source = 0;
  FileResult result = files_.open(sourceName, OpenAccess::readOnly, source);
  if (result != FileResult::ok) return refused(messageFor(result));
  // The first block is read before the target is touched, so that a
  // source that cannot be read (a directory) leaves the target alone.
  Blocks blocks(files_, source);
  std::size_t got = 0;
  result = blocks.next(got);
  if (result != FileResult::ok) {
    static_cast<void>(files_.close(source));  // read only: nothing to lose
    return refused(messageFor(result));
  }
  Output output(files_, console_);
  std::string target;
  std::uint64_t failuresBefore = files_.notedCount();
  if (!redirect(line, files_, host_, output, sourceName, source, message, target, failuresBefore)) {
    about("writing", target, target != line.target);
    failuresBefore_ = failuresBefore;
    static_cast<void>(files_.close(source));  // read only: nothing to lose
    return refused(message);
  }
  about("writing", target, true);
  failuresBefore_ = failuresBefore;
  std::string text;
  bool keep = stamp.has_value();
  while (true) {
    result = output.write(blocks.bytes(), got);
    keep = keep && result == FileResult::ok && text.size() + got <= kKeptTextLimit;
    if (keep) text.append(blocks.bytes(), got);
    if (result != FileResult::ok || got == 0 || blocks.atEnd()) break;
    result = blocks.next(got);
    if (result != FileResult::ok) break;
  }
  static_cast<void>(files_.close(source));  // read only: nothing to lose
  forgetWritten(output.handle(), output.created());
  if (keep && result == FileResult::ok) keepText(sourceName, *stamp, std::move(text));
  if (result == FileResult::ok) result = output.close();
  console_.flush();
  if (result != FileResult::ok) return refused(messageFor(result));
  return ran();
}

CommandShell::Outcome CommandShell::typeKept(const CommandLine& line, const std::string& sourceName,
                                             const KeptText& kept) {
  Output output(files_, console_);
  std::string target;
  std::string message;
  std::uint64_t failuresBefore = files_.notedCount();
  if (!redirect(line, files_, host_, output, sourceName, platform::kNoFileHandle, message, target, failuresBefore,
                &kept.stamp)) {
    about("writing", target, target != line.target);
    failuresBefore_ = failuresBefore;
    return refused(message);
  }
  about("writing", target, true);
  failuresBefore_ = failuresBefore;
  FileResult result = output.write(kept.text.data(), kept.text.size());
  // The kept text itself is never the target: that is refused above.
  forgetWritten(output.handle(), output.created());
  if (result == FileResult::ok) result = output.close();
  console_.flush();
  if (result != FileResult::ok) return refused(messageFor(result));
  return ran();
}

void CommandShell::keepText(const std::string& fullName, const platform::FileStamp& stamp, std::string text) {
  if (keptTexts_.size() >= kKeptTexts) keptTexts_.clear();
  keptTexts_[fullName] = KeptText{stamp, std::move(text)};
}

void CommandShell::forgetWritten(FileHandle target, bool created) {
  if (keptTexts_.empty() || target == platform::kNoFileHandle || created) return;
  std::optional<platform::FileStamp> written = files_.openFileStamp(target);
  if (!written.has_value()) {
    keptTexts_.clear();
    return;
  }
  std::erase_if(keptTexts_, [&](const auto& entry) {
    return entry.second.stamp.device == written->device && entry.second.stamp.node == written->node;
  });
}

CommandShell::Outcome CommandShell::runErase(const CommandLine& line) {
  std::string name;
  std::string fullName;
  std::string message;
  if (!singleName(line, name, message)) return refused(message);
  about("erasing", name, false);
  if (!resolve(name, files_, fullName, message)) return refused(message);
  about("erasing", fullName, true);
  platform::HostAnswer result = host_.removeFile(fullName);
  files_.note(result);
  // A kept text may have gone with it, its name free for another file.
  keptTexts_.clear();
  // Nothing to erase is no fault (a run's first night): the message as DOS
  // gives it, without its twin on standard error.
  if (result == FileResult::fileNotFound) {
    say(console_, messageFor(result));
    return Outcome();
  }
  if (result != FileResult::ok) return refused(messageFor(result));
  // Erase prints nothing, so a target only comes into being empty.
  Output output(files_, console_);
  std::string target;
  std::uint64_t failuresBefore = files_.notedCount();
  if (!redirect(line, files_, host_, output, "", platform::kNoFileHandle, message, target, failuresBefore)) {
    about("writing", target, target != line.target);
    failuresBefore_ = failuresBefore;
    return refused(message);
  }
  result = output.close();
  if (result != FileResult::ok) return refused(messageFor(result));
  return ran();
}

CommandShell::Outcome CommandShell::runBatchName(const CommandLine& line) {
  // A batch file: named with .bat, or without an extension (.bat added).
  const char* const notACommand = "Bad command or file name";
  std::string extension;
  std::string candidate = line.word;
  about("running", candidate, false);
  if (!hasExtension(candidate, extension)) {
    candidate += ".bat";
  } else if (extension != "BAT") {
    return refused(notACommand);
  }
  std::string fullName;
  std::string refusal;
  if (!resolve(candidate, files_, fullName, refusal)) return refused(notACommand);
  about("running", fullName, true);
  FileHandle handle = 0;
  FileResult result = files_.open(fullName, OpenAccess::readOnly, handle);
  if (result == FileResult::fileNotFound || result == FileResult::pathNotFound) return refused(notACommand);
  if (result != FileResult::ok) return refused(messageFor(result));
  static_cast<void>(files_.close(handle));  // read only: nothing to lose
  Outcome outcome = ran();
  outcome.batchFile = fullName;
  return outcome;
}

CommandShell::Outcome CommandShell::runBatchLine(const std::string& fullName, const std::string& line, bool tooLong,
                                                 bool cut) {
  if (cut || tooLong) {
    about("running", fullName, true);
    return refused(cut ? "Last line cut short, not run" : messageFor(LineError::tooLong));
  }
  return runParsed(line);
}

bool CommandShell::runBatchChain(std::string fullName) {
  bool allRan = true;
  int handOvers = 0;
  while (true) {
    FileHandle handle = 0;
    about("running", fullName, true);
    FileResult result = files_.open(fullName, OpenAccess::readOnly, handle);
    if (result != FileResult::ok) {
      tell(messageFor(result));
      return false;
    }
    std::string next;
    {
      BatchReader reader(files_, handle);
      std::string line;
      bool tooLong = false;
      bool cut = false;
      FileResult failure = FileResult::ok;
      // The night ends every line of messages.bat with CR LF: a last line
      // without it was cut short (a night killed as it wrote), and runs not.
      const bool wholeLinesOnly = isNoticeBatch(fullName);
      while (reader.nextLine(line, tooLong, cut, failure)) {
        ++linesRun_;
        Outcome outcome = runBatchLine(fullName, line, tooLong, cut && wholeLinesOnly);
        if (!outcome.ran) {
          allRan = false;
          ++linesFailed_;
        }
        if (!outcome.batchFile.empty()) {
          next = outcome.batchFile;
          break;
        }
      }
      if (failure != FileResult::ok) {
        about("reading", fullName, true);
        tell(messageFor(failure));
        allRan = false;
      }
    }
    static_cast<void>(files_.close(handle));  // read only: nothing to lose
    if (next.empty()) return allRan;
    if (++handOvers > kBatchHandOverLimit) {
      about("running", next, true);
      tell("Too many batch files in a row");
      return false;
    }
    fullName = next;
  }
}

int runCommandProcessor(const std::vector<std::string>& arguments, const std::function<CommandShell*()>& openShell,
                        platform::Console& console) {
  if (arguments.empty()) {
    say(console, kUsage);
    return 1;
  }
  const std::string& first = arguments.front();
  // --help as on any host program; no board keeps a batch file by that name.
  if (first == "/?" || first == "--help") {
    say(console, kUsage);
    return 0;
  }
  if (first.size() >= 2 && first[0] == '/' && upper(first[1]) == 'C') {
    // "/Cerase x" carries the start of the line in the switch itself.
    std::string line = first.substr(2);
    for (std::size_t i = 1; i < arguments.size(); ++i) {
      if (i > 1 || !line.empty()) line.push_back(' ');
      line += arguments[i];
    }
    CommandShell* shell = openShell();
    return shell != nullptr && shell->runLine(line) ? 0 : 1;
  }
  if (arguments.size() == 1 && first[0] != '/') {
    CommandShell* shell = openShell();
    return shell != nullptr && shell->runBatchFile(first) ? 0 : 1;
  }
  say(console, kUsage);
  return 1;
}

}  // namespace tools
