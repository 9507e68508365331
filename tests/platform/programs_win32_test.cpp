// programs_win32_test.cpp: the built Windows programs on a scratch board, as
// a sysop starts them: drive variables set in any case, a mapped folder that
// is missing, notices delivered into the mapped folder, and the dry run
// while another program has the user file open.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/wide_text.h"
#include "platform/win32_scratch.h"
#include "support/user_files.h"

namespace {

using testing_support::users;
using testing_support::Win32Scratch;

// The folder of the built programs, as Windows names it (under Wine the
// build's own path is on Z:).
std::wstring programFolder() {
  std::string folder = GONDAMIR_BIN_DIR;
  if (!folder.empty() && folder[0] == '/') folder = "Z:" + folder;
  for (char& c : folder) {
    if (c == '/') c = '\\';
  }
  return platform::wideFromUtf8(folder);
}

struct Ran {
  DWORD status = 0;
  std::string output;
  std::string errors;
};

bool startsWithIgnoringCase(const std::wstring& text, const std::wstring& start) {
  return text.size() >= start.size() &&
         CompareStringOrdinal(text.data(), static_cast<int>(start.size()), start.data(),
                              static_cast<int>(start.size()), TRUE) == CSTR_EQUAL;
}

// Runs `program` (gondamir, gondamir-command) with the command tail `tail`
// in folder `folder` of the scratch tree, with the environment entries
// `entries` in place of any drive variable and COMSPEC of our own; its
// standard output and error go to files.
Ran runBuilt(const Win32Scratch& scratch, const char* program, const std::string& tail, const std::string& folder,
             const std::vector<std::string>& entries) {
  std::wstring programs = programFolder();
  std::wstring block;
  if (wchar_t* own = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = own; *entry != L'\0'; entry += wcslen(entry) + 1) {
      std::wstring text = entry;
      if (startsWithIgnoringCase(text, L"GONDAMIR_DRIVE_") || startsWithIgnoringCase(text, L"COMSPEC=")) continue;
      block += text + L'\0';
    }
    FreeEnvironmentStringsW(own);
  }
  block += L"ComSpec=" + programs + L"\\gondamir-command.exe" + L'\0';
  for (const std::string& entry : entries) block += platform::wideFromUtf8(entry) + L'\0';
  block += L'\0';

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  std::wstring outputPath = scratch.path("output.txt");
  std::wstring errorsPath = scratch.path("errors.txt");
  HANDLE output = CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE errors = CreateFileW(errorsPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                             nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = errors;
  std::wstring path = programs + L"\\" + platform::wideFromUtf8(program) + L".exe";
  std::wstring line = L"\"" + path + L"\" " + platform::wideFromUtf8(tail);
  std::wstring workingFolder = scratch.path(folder);
  PROCESS_INFORMATION process{};
  Ran ran;
  if (CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                     workingFolder.c_str(), &startup, &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &ran.status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    ADD_FAILURE() << "cannot start " << program << ": error " << GetLastError();
    ran.status = 0xFFFF;
  }
  CloseHandle(input);
  CloseHandle(output);
  CloseHandle(errors);
  ran.output = scratch.contents("output.txt");
  ran.errors = scratch.contents("errors.txt");
  return ran;
}

// A board in `home` (a UTF-8 host path below the scratch folder) whose one
// user is raised tonight, with the notice texts.
void makeBoard(const Win32Scratch& scratch, const std::string& home = "bbs") {
  scratch.makeFolder(home + "\\maint");
  scratch.makeFolder(home + "\\work");
  scratch.makeFolder(home + "\\display");
  scratch.makeFile(home + "\\maint\\levels.cfg", "10,20,5\r\n");
  scratch.makeFile(home + "\\maint\\subscrip.cfg", "");
  scratch.makeFile(home + "\\maint\\raised.ans", "You are raised.\r\n");
  scratch.makeFile(home + "\\maint\\raised.bbs", "You are raised.\r\n");
  scratch.makeFile(home + "\\work\\users.dat", users("1 name=\"RAISE\" level=10\n"));
}

// The resource `id` of type `type` in the program file `path`; "" when it
// has none.
std::string resourceOf(const std::wstring& path, const wchar_t* type) {
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) return std::string();
  std::string bytes;
  if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), type)) {
    if (HGLOBAL loaded = LoadResource(module, found)) {
      bytes.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
    }
  }
  FreeLibrary(module);
  return bytes;
}

// The string `name` of a program's version information (US English,
// Unicode); "" when there is none.
std::string versionString(const std::wstring& path, const wchar_t* name) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return std::string();
  std::vector<char> information(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, information.data())) return std::string();
  wchar_t* value = nullptr;
  UINT length = 0;
  std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueW(information.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) || length == 0) {
    return std::string();
  }
  return platform::utf8FromWide(std::wstring(value, length - 1));
}

// Each program names itself and the version in its version information
// (Explorer's Details tab), and carries a manifest that makes it aware of
// long paths and of UTF-8 as its ANSI code page.
TEST(WindowsPrograms, EachProgramCarriesItsVersionAndManifest) {
  for (const char* program : {"gondamir", "gondamir-command", "gondamir-users"}) {
    SCOPED_TRACE(program);
    std::wstring path = programFolder() + L"\\" + platform::wideFromUtf8(program) + L".exe";
    EXPECT_EQ(GONDAMIR_VERSION, versionString(path, L"ProductVersion"));
    EXPECT_EQ(GONDAMIR_VERSION, versionString(path, L"FileVersion"));
    EXPECT_EQ("Gondamir", versionString(path, L"ProductName"));
    EXPECT_EQ(std::string(program) + ".exe", versionString(path, L"OriginalFilename"));
    EXPECT_NE("", versionString(path, L"FileDescription"));
    std::string manifest = resourceOf(path, MAKEINTRESOURCEW(24));
    EXPECT_NE(std::string::npos, manifest.find(">true</longPathAware>")) << manifest;
    EXPECT_NE(std::string::npos, manifest.find(">UTF-8</activeCodePage>")) << manifest;
    EXPECT_NE(std::string::npos, manifest.find("level=\"asInvoker\"")) << manifest;
  }
}

// `set gondamir_drive_c=...` in a batch file maps C: as its upper-case
// spelling does, and ".." in its folder leads where Windows takes it: the
// run changes the board in the mapped folder, and gondamir-command delivers
// its notices there too.
TEST(WindowsPrograms, ADriveVariableInAnyCaseMapsTheBoardAndItsNotices) {
  struct Row {
    const char* name;
    const char* below;  // put after the scratch folder in the variable
  } rows[] = {
      {"gondamir_drive_c", ""},
      {"Gondamir_Drive_C", ""},
      {"GONDAMIR_DRIVE_c", ""},
      {"GONDAMIR_DRIVE_C", "\\games\\.."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + row.below);
    Win32Scratch scratch;
    makeBoard(scratch);
    std::vector<std::string> environment = {std::string(row.name) + "=" + scratch.root() + row.below};
    Ran run = runBuilt(scratch, "gondamir", "C:\\BBS", "bbs\\maint", environment);
    EXPECT_EQ(0u, run.status) << run.output << run.errors;
    EXPECT_EQ(users("1 name=\"RAISE\" level=20\n"), scratch.contents("bbs\\work\\users.dat"));
    EXPECT_EQ("type raised.ans >> C:\\BBS\\display\\1.ANS\r\ntype raised.bbs >> C:\\BBS\\display\\1.BBS\r\n",
              scratch.contents("bbs\\maint\\MESSAGES.BAT"));
    Ran delivery = runBuilt(scratch, "gondamir-command", "messages.bat", "bbs\\maint", environment);
    EXPECT_EQ(0u, delivery.status) << delivery.output << delivery.errors;
    EXPECT_EQ("You are raised.\r\n", scratch.contents("bbs\\display\\1.ANS"));
    EXPECT_EQ("You are raised.\r\n", scratch.contents("bbs\\display\\1.BBS"));
  }
}

// The command line is read as the system keeps it, in UTF-16: a home
// directory outside the ANSI code page finds its folder, and its name goes
// into messages.bat in code page 437, as DOS spells it.
TEST(WindowsPrograms, AHomeDirectoryOutsideTheAnsiCodePageFindsItsFolder) {
  Win32Scratch scratch;
  const std::string home = "B\xC3\x84" "DER";  // BÄDER
  makeBoard(scratch, home);
  std::vector<std::string> environment = {"GONDAMIR_DRIVE_C=" + scratch.root()};
  Ran run = runBuilt(scratch, "gondamir", "C:\\" + home, home + "\\maint", environment);
  EXPECT_EQ(0u, run.status) << run.output << run.errors;
  EXPECT_EQ(users("1 name=\"RAISE\" level=20\n"), scratch.contents(home + "\\work\\users.dat"));
  EXPECT_EQ("type raised.ans >> C:\\B\x8E" "DER\\display\\1.ANS\r\n"
            "type raised.bbs >> C:\\B\x8E" "DER\\display\\1.BBS\r\n",
            scratch.contents(home + "\\maint\\MESSAGES.BAT"));
  Ran delivery = runBuilt(scratch, "gondamir-command", "messages.bat", home + "\\maint", environment);
  EXPECT_EQ(0u, delivery.status) << delivery.output << delivery.errors;
  EXPECT_EQ("You are raised.\r\n", scratch.contents(home + "\\display\\1.ANS"));
}

// A drive variable whose folder is not there stops every mode at its start,
// naming the variable as it was set, and changes nothing.
TEST(WindowsPrograms, AMissingMappedFolderStopsBeforeAnything) {
  for (const char* mode : {"", "--dry-run ", "--check ", "--backup "}) {
    SCOPED_TRACE(mode);
    Win32Scratch scratch;
    makeBoard(scratch);
    std::string missing = scratch.root() + "\\nonexistent";
    Ran run = runBuilt(scratch, "gondamir", std::string(mode) + "C:\\BBS", "bbs\\maint",
                       {"GONDAMIR_DRIVE_C=" + scratch.root(), "gondamir_drive_e=" + missing});
    EXPECT_EQ(68u, run.status);
    EXPECT_EQ(0u, run.output.find("\r\nDevice unavailable in module GONDAMIR")) << run.output;
    EXPECT_EQ("gondamir: mapping drive E: (" + missing + "): gondamir_drive_e names no folder that exists (",
              run.errors.substr(0, run.errors.find('(', run.errors.find("exists")) + 1))
        << run.errors;
    EXPECT_EQ(users("1 name=\"RAISE\" level=10\n"), scratch.contents("bbs\\work\\users.dat"));
    EXPECT_FALSE(scratch.exists("bbs\\maint\\MESSAGES.BAT"));
  }
}

// A mistyped drive variable, as cmd makes it from a blank before "=" or as
// a typo, stops every mode and gondamir-command with status 2 before
// anything is read or written, naming the nearest setting; the board stays
// as it was.
TEST(WindowsPrograms, AMistypedSettingStopsEveryModeAndChangesNothing) {
  struct Name {
    const char* name;
    const char* line;
  } names[] = {
      {"GONDAMIR_DRIVES_C", "GONDAMIR_DRIVES_C: no such setting; did you mean GONDAMIR_DRIVE_C?"},
      {"GONDAMIR_DRIVE_C ",
       "\"GONDAMIR_DRIVE_C \": no such setting (a blank in its name); did you mean GONDAMIR_DRIVE_C?"},
      {"gondamir_drive_cc", "gondamir_drive_cc: no such setting; did you mean GONDAMIR_DRIVE_C?"},
  };
  for (const Name& name : names) {
    for (const char* mode : {"", "--dry-run ", "--check ", "--undo ", "--backup ", "--log night.log "}) {
      SCOPED_TRACE(std::string(name.name) + "/" + mode);
      Win32Scratch scratch;
      makeBoard(scratch);
      scratch.makeFile("bbs\\work\\USERS.BAK", users("1 name=\"RAISE\" level=5\n"));
      Ran run = runBuilt(scratch, "gondamir", std::string(mode) + "C:\\BBS", "bbs\\maint",
                         {std::string(name.name) + "=" + scratch.root()});
      EXPECT_EQ(2u, run.status) << run.output << run.errors;
      EXPECT_EQ("", run.output);
      EXPECT_EQ(std::string("gondamir: ") + name.line + "\r\n", run.errors);
      EXPECT_EQ(users("1 name=\"RAISE\" level=10\n"), scratch.contents("bbs\\work\\users.dat"));
      EXPECT_FALSE(scratch.exists("bbs\\maint\\MESSAGES.BAT"));
      EXPECT_FALSE(scratch.exists("bbs\\maint\\night.log"));
    }
    Win32Scratch scratch;
    makeBoard(scratch);
    scratch.makeFile("bbs\\maint\\MESSAGES.BAT", "type raised.ans >> C:\\BBS\\display\\1.ANS\r\n");
    Ran delivery = runBuilt(scratch, "gondamir-command", "messages.bat", "bbs\\maint",
                            {std::string(name.name) + "=" + scratch.root()});
    EXPECT_EQ(2u, delivery.status) << delivery.output << delivery.errors;
    EXPECT_EQ(std::string("gondamir-command: ") + name.line + "\n", delivery.errors);
    EXPECT_FALSE(scratch.exists("bbs\\display\\1.ANS"));
  }
}

// A run started in a folder that no drive holds (drive C: mapped away from
// the system's C:, which holds it) names that folder and the drives there
// are, in every mode.
TEST(WindowsPrograms, AFolderOnNoDriveIsNamedInEveryMode) {
  for (const char* mode : {"", "--dry-run ", "--check ", "--undo "}) {
    SCOPED_TRACE(mode);
    Win32Scratch scratch;
    makeBoard(scratch);
    scratch.makeFolder("dos");
    ASSERT_EQ(0, scratch.root().rfind("C:\\", 0)) << "the scratch folder is on the system's C:";
    Ran run = runBuilt(scratch, "gondamir", std::string(mode) + "C:\\BBS", "bbs\\maint",
                       {"GONDAMIR_DRIVE_C=" + scratch.root() + "\\dos"});
    EXPECT_EQ(68u, run.status) << run.output << run.errors;
    std::string line = " (" + scratch.root() + "\\bbs\\maint): the current folder is on no drive: no drive holds it: C: is " +
                       scratch.root() + "\\dos (GONDAMIR_DRIVE_C)\n";
    EXPECT_NE(std::string::npos, run.errors.find(line)) << run.errors;
    EXPECT_EQ(users("1 name=\"RAISE\" level=10\n"), scratch.contents("bbs\\work\\users.dat"));
  }
}

// The dry run names the host folder that drive C: stands for.
TEST(WindowsPrograms, TheDryRunNamesTheMappedFolder) {
  Win32Scratch scratch;
  makeBoard(scratch);
  Ran run = runBuilt(scratch, "gondamir", "--dry-run C:\\BBS", "bbs\\maint", {"gondamir_drive_c=" + scratch.root()});
  EXPECT_EQ(0u, run.status) << run.output << run.errors;
  EXPECT_EQ("gondamir: drives: C: is " + scratch.root() + " (gondamir_drive_c)\n", run.errors);
}

// While another program has the user file open, the dry run and the check
// end as the run would: stopped at once by a run's hold or a board that
// writes the file (as on Linux while a run holds it), undisturbed by a
// reader that shares it (as on Linux). Neither holds the file.
TEST(WindowsPrograms, TheDryRunEndsAsTheRunWouldWhileAnotherProgramHasTheFileOpen) {
  struct Row {
    DWORD access;
    DWORD share;
    DWORD status;
    const char* reason;
    const char* who;
  } rows[] = {
      {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, 70, "held by another run", "a run's hold"},
      {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, 70, "open for writing in another program",
       "the board, writing it"},
      {GENERIC_READ, FILE_SHARE_READ, 70, "open in another program that lets no one else write it",
       "a reader keeping writers out"},
      {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, nullptr, "a reader sharing it"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.who);
    Win32Scratch scratch;
    makeBoard(scratch);
    std::vector<std::string> environment = {"GONDAMIR_DRIVE_C=" + scratch.root()};
    HANDLE other = CreateFileW(scratch.path("bbs\\work\\users.dat").c_str(), row.access, row.share, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, other);
    Ran dryRun = runBuilt(scratch, "gondamir", "--dry-run C:\\BBS", "bbs\\maint", environment);
    Ran check = runBuilt(scratch, "gondamir", "--check C:\\BBS", "bbs\\maint", environment);
    EXPECT_EQ(users("1 name=\"RAISE\" level=10\n"), scratch.contents("bbs\\work\\users.dat"));
    Ran run = runBuilt(scratch, "gondamir", "C:\\BBS", "bbs\\maint", environment);
    CloseHandle(other);
    EXPECT_EQ(row.status, dryRun.status) << dryRun.output << dryRun.errors;
    EXPECT_EQ(row.status, run.status) << run.output << run.errors;
    if (row.reason != nullptr) {
      std::string said = std::string("): ") + row.reason + "\n";
      EXPECT_NE(std::string::npos, dryRun.errors.find(said)) << dryRun.errors;
      EXPECT_NE(std::string::npos, run.errors.find(said)) << run.errors;
      EXPECT_EQ(70u, check.status) << check.output << check.errors;
      EXPECT_NE(std::string::npos, check.errors.find(said)) << check.errors;
      EXPECT_EQ(users("1 name=\"RAISE\" level=10\n"), scratch.contents("bbs\\work\\users.dat"));
    } else {
      EXPECT_NE(70u, check.status) << check.output << check.errors;
      EXPECT_EQ(users("1 name=\"RAISE\" level=20\n"), scratch.contents("bbs\\work\\users.dat"));
    }
  }
}

}  // namespace
