// command_shell.h: gondamir-command, the small DOS-style command processor
// that erases messages.bat for the run and lets a sysop run it afterwards.
//
// Commands, ignoring case: erase and del (one file), type (a file's bytes up
// to its first 1Ah), echo (echo. for an empty line), rem, a leading "@" and
// blank lines; ">" and ">>" send a command's output to a file. A line whose
// command names a batch file (with or without .bat) runs that file line by
// line; in a batch file such a line hands over to the other file for good,
// as DOS does. Every file name goes through services::resolveFileName and
// the DOS view of the HostFiles given; no folder is ever created. A line that
// cannot run prints one short message and the next line goes on; its twin
// on standard error names the file as the host sees it ("gondamir-command:
// typing C:\BBS\NOTICE.ANS (/srv/dos/bbs/notice.ans): Permission denied").
// Batch lines are not shown as they run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/host_files.h"
#include "platform/noted_host_files.h"
#include "platform/shell_host.h"

namespace tools {

struct CommandLine;

// A batch file may hand over to another one this many times in one run, so
// that batch files naming each other in a ring come to an end.
constexpr int kBatchHandOverLimit = 64;

// How long (nanoseconds) gondamir-command trusts a folder it found
// unchanged before it looks at it again (HostFiles::trustFoldersFor): a
// folder's status call once in that time, not once per line.
constexpr std::int64_t kFolderSettleTime = 20'000'000;

// The texts that type keeps from line to line (a batch's notices), read
// again only when a file's stamp (HostFiles::fileStamp: which file, its
// length and last changes) is no longer what it was when read: this many
// texts of up to kKeptTextLimit bytes each. A file this program writes to
// or erases is read again at its next type.
constexpr std::size_t kKeptTexts = 32;
constexpr std::size_t kKeptTextLimit = 64 * 1024;

// messages.bat that a night is still writing is waited for in steps of this
// many milliseconds, this many of them (a minute): a night writes even a
// large board's batch in a second or two.
constexpr int kBatchWaitStepMs = 50;
constexpr int kBatchWaitTries = 1200;

class CommandShell {
 public:
  CommandShell(platform::HostFiles& files, platform::ShellHost& host, platform::Console& console);

  // Runs one command line (as "/C" does); the line end must already be gone.
  // True when it ran; otherwise its message is printed.
  bool runLine(const std::string& line);

  // Runs the batch file `name` (".BAT" is added to a name without an
  // extension when no file has the name as given). Lines end in CR LF, LF or
  // CR; a byte 1Ah ends the file. True when every line ran.
  // messages.bat is run only whole: while a night holds it as it writes it,
  // the run waits for it (up to a minute, then it is not run: "Batch file
  // still being written, not run"); and as the night ends every line of it
  // with CR LF, a last line that lacks its CR LF (no line end, or a CR
  // alone, at the file's end) was cut short and is not run ("Last line cut
  // short, not run"), which makes the run false.
  // When the file is messages.bat and marks are on (markDeliveriesWith),
  // the delivery leaves its mark MESSAGES.DLV beside it once the batch has
  // run to its end, unchanged meanwhile (maintenance/delivery_mark.h); a
  // mark that cannot be written is told as a line that did not run.
  bool runBatchFile(const std::string& name);

  // Deliveries of messages.bat leave their mark, dated by `clock`.
  void markDeliveriesWith(platform::Clock& clock) { markClock_ = &clock; }

  // How many steps of kBatchWaitStepMs a messages.bat that a night holds is
  // waited for (kBatchWaitTries unless set).
  void waitForBatchesAtMost(int tries) { batchWaitTries_ = tries; }

 private:
  struct Outcome;
  Outcome runParsed(const std::string& text);
  // One function per command; each prints its own refusal.
  Outcome runEcho(const CommandLine& line);
  Outcome runType(const CommandLine& line);
  struct KeptText {
    platform::FileStamp stamp;
    std::string text;  // its bytes up to its first 1Ah
  };
  Outcome typeKept(const CommandLine& line, const std::string& sourceName, const KeptText& kept);
  void keepText(const std::string& fullName, const platform::FileStamp& stamp, std::string text);
  // After a write to the file open on `target`: a text kept of it goes.
  void forgetWritten(platform::FileHandle target, bool created);
  Outcome runErase(const CommandLine& line);
  // A line naming a batch file: it is checked and handed back to be run.
  Outcome runBatchName(const CommandLine& line);
  static Outcome ran();
  // Prints why the line did not run.
  Outcome refused(const std::string& message);
  // Prints a message, and its twin on standard error unless standard error
  // is the terminal the message is already on.
  void tell(const std::string& message);
  // The file the line is working on now, for the twin: what is being done
  // to it and its name (full once resolved).
  void about(const char* doing, const std::string& name, bool resolved);
  bool runBatchChain(std::string fullName);
  // While a night holds messages.bat (`fullName`) as it writes it, waits
  // for it to be let go, up to kBatchWaitTries steps; false, with the
  // message, when it is still held then.
  bool waitForWholeBatch(const std::string& fullName);
  // One line of the batch file `fullName`, as the reader gave it: one too
  // long, or the cut last line of messages.bat, is refused.
  Outcome runBatchLine(const std::string& fullName, const std::string& line, bool tooLong, bool cut);

  // The host's failures pass through it on the way, for the twin.
  platform::NotedHostFiles files_;
  platform::ShellHost& host_;
  platform::Console& console_;
  const char* doing_ = "";
  std::string subject_;
  bool resolved_ = false;
  std::uint64_t failuresBefore_ = 0;
  platform::Clock* markClock_ = nullptr;
  int batchWaitTries_ = kBatchWaitTries;
  std::int64_t linesRun_ = 0;
  std::int64_t linesFailed_ = 0;
  std::unordered_map<std::string, KeptText> keptTexts_;
};

// The program: "/C" and a command line (the following arguments joined by
// single blanks), or one batch file name; "/?" and "--help" print the usage
// with status 0, anything else prints it with status 1.
// `openShell` is asked for the shell only when there is something to run; a
// null answer (it has printed why) ends the program with status 1. Returns
// the exit status: 0 when every line ran, 1 otherwise.
int runCommandProcessor(const std::vector<std::string>& arguments, const std::function<CommandShell*()>& openShell,
                        platform::Console& console);

}  // namespace tools
