// command_processor_win32_test.cpp: cmd.exe runs the run's erase, and only a
// Windows program counts as a command processor.
#include "platform/command_processor.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/host_files.h"
#include "platform/process.h"
#include "platform/win32_scratch.h"

namespace {

// GetSystemDirectoryW returns the length without the closing zero, so the wide string takes in
// just the path. That path has no backslash at its end, which is why one is put in before the file
// name.
std::string systemCommandProcessor() {
  wchar_t folder[MAX_PATH];
  UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  return platform::utf8FromWide(std::wstring(folder, length)) + "\\cmd.exe";
}

TEST(WindowsCommandProcessor, CmdRunsTheEraseInTheWorkingDirectory) {
  testing_support::Win32Scratch scratch;
  scratch.makeFolder("maint");
  scratch.makeFile("maint/messages.bat", "type raised.ans >> C:\\BBS\\display\\1.ANS\r\n");
  scratch.workIn("maint");
  auto files = platform::createHostFiles({"GONDAMIR_DRIVE_C=" + scratch.root()});
  auto processor = platform::createHostCommandProcessor(*files);
  std::string cmd = systemCommandProcessor();
  ASSERT_TRUE(processor->canStart(cmd));
  // The command gives messages.bat without a folder, so the erase finds it only when cmd.exe runs
  // in maint. The result tells that the processor was started, not how the erase went, so the file
  // itself is looked for next.
  EXPECT_EQ(platform::StartResult::ran,
            processor->run(cmd, "erase messages.bat", platform::programEnvironment(nullptr)));
  EXPECT_FALSE(scratch.exists("maint/messages.bat"));
  // A missing file is no failure of the start.
  EXPECT_EQ(platform::StartResult::ran,
            processor->run(cmd, "erase messages.bat", platform::programEnvironment(nullptr)));
}

TEST(WindowsCommandProcessor, OnlyAWindowsProgramCanStart) {
  testing_support::Win32Scratch scratch;
  scratch.makeFolder("dos");
  scratch.makeFile("dos/script.exe", "#!/bin/sh\necho not for Windows\n");
  scratch.makeFile("dos/empty.exe", "");
  // C: is mapped to the dos folder, so C:\EMPTY.EXE leads to dos/empty.exe, while the rows built
  // from the scratch root name their files by host path.
  auto files = platform::createHostFiles({"GONDAMIR_DRIVE_C=" + scratch.root() + "\\dos"});
  auto processor = platform::createHostCommandProcessor(*files);
  struct Row {
    std::string program;
    bool starts;
    const char* why;
  } rows[] = {
      {systemCommandProcessor(), true, "cmd.exe by its host path"},
      {scratch.root() + "\\dos\\script.exe", false, "a script named .exe"},
      {"C:\\EMPTY.EXE", false, "an empty file, through the DOS view"},
      {"C:\\MISSING.EXE", false, "no file"},
      {scratch.root() + "\\dos", false, "a folder"},
      {"", false, "no name"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.starts, processor->canStart(row.program)) << row.why;
    // What cannot start must also say so when it is run anyway. The one program that can start is
    // only asked about here, since the test above runs it.
    if (!row.starts) {
      EXPECT_EQ(platform::StartResult::notStarted, processor->run(row.program, "rem", {})) << row.why;
    }
  }
}

TEST(WindowsProcess, ComspecIsAddedOnlyWhenMissingAndTheFolderIsTheProgramsOwn) {
  std::vector<std::string> entries = platform::programEnvironment(nullptr);
  int comspecs = 0;
  for (const std::string& entry : entries) {
    // Eight characters take in the name and its equals sign, so a longer name such as COMSPECX= is
    // not counted. Upper-casing comes first because Windows ignores case in these names and the
    // usual spelling is ComSpec.
    std::string name = entry.substr(0, 8);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "COMSPEC=") ++comspecs;
  }
  EXPECT_EQ(1, comspecs);
  std::string directory = platform::programDirectory(nullptr);
  ASSERT_FALSE(directory.empty());
  EXPECT_NE('\\', directory.back());
  wchar_t own[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
  // Searching backwards from position 0 finds the text only at the very start. The added backslash
  // makes the match end at a whole folder name: without it D:\bi would pass for D:\bin\test.exe.
  EXPECT_EQ(0u, platform::utf8FromWide(std::wstring(own, length)).rfind(directory + "\\", 0));
}

}  // namespace
