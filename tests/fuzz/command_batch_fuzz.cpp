// command_batch_fuzz.cpp: any batch file is run by gondamir-command's shell,
// its redirections and the commands they send, on memory files, without a
// crash, a hang or undefined behaviour, and leaves no file open. A
// messages.bat whose lines all end in CR LF runs as any other batch file
// does; one whose last line has no line end, or a CR alone, runs none of
// that line and says so.
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/memory_host_files.h"
#include "support/scripted_console.h"
#include "tools/command_shell.h"

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upperCase(std::string text) {
  for (char& c : text) c = upper(c);
  return text;
}

// The shell's host on memory files: a name reaches one file, spelled in any
// case; there are no links.
class MemoryShellHost : public platform::ShellHost {
 public:
  explicit MemoryShellHost(testing_support::MemoryHostFiles& files) : files_(files) {}
  platform::HostAnswer removeFile(const std::string& fullName) override {
    return files_.remove(fullName) ? platform::FileResult::ok : platform::FileResult::fileNotFound;
  }
  bool isSameFile(const std::string& a, const std::string& b) override { return upperCase(a) == upperCase(b); }
  bool isDanglingLink(const std::string&) override { return false; }

 private:
  testing_support::MemoryHostFiles& files_;
};

struct Outcome {
  bool ran = false;
  std::string written;
  std::string target;  // the display file the notices go to
};

// Runs `batch` as C:\BBS\MAINT\`name` on a small board.
Outcome runAs(const char* name, const std::string& batch) {
  testing_support::MemoryHostFiles files;
  files.currentDirectories['C'] = "BBS\\MAINT";
  files.addFile("C:\\BBS\\MAINT\\RAISED.ANS", "RAISED\r\n\x1A");
  files.addFile("C:\\BBS\\DISPLAY\\1.ANS", "old\r\n");
  files.addFile(std::string("C:\\BBS\\MAINT\\") + name, batch);
  MemoryShellHost host(files);
  testing_support::ScriptedConsole console;
  Outcome outcome;
  {
    tools::CommandShell shell(files, host, console);
    outcome.ran = shell.runBatchFile(name);
  }
  if (files.openHandleCount() != 0) __builtin_trap();
  outcome.written = console.written;
  outcome.target = files.exists("C:\\BBS\\DISPLAY\\1.ANS") ? files.contents("C:\\BBS\\DISPLAY\\1.ANS") : "-";
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  std::string batch(reinterpret_cast<const char*>(data), size);
  Outcome messages = runAs("MESSAGES.BAT", batch);
  Outcome other = runAs("NOTICES.BAT", batch);
  // A line may name either batch file, or another, and hand over to it:
  // then the two runs differ by more than the last line.
  std::string upper = upperCase(batch);
  if (upper.find("MESSAGES") != std::string::npos || upper.find("NOTICES") != std::string::npos ||
      upper.find(".BAT") != std::string::npos || batch.find('\x1A') != std::string::npos) {
    return 0;
  }
  // A last line ended by LF alone is whole too (an edited file).
  const bool whole = batch.empty() || batch.ends_with("\n");
  if (whole && (messages.ran != other.ran || messages.written != other.written || messages.target != other.target)) {
    __builtin_trap();
  }
  if (!whole && (messages.ran || messages.written.find("Last line cut short, not run\r\n") == std::string::npos)) {
    __builtin_trap();
  }
  return 0;
}
