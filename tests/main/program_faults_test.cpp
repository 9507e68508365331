// program_faults_test.cpp: the night on the host's own files (POSIX, or
// Windows under Wine) with the Nth call of each writing kind failing for
// good: a documented stop, every record whole, messages.bat a prefix of
// whole lines, and no file left held.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "main/program.h"
#include "platform/command_processor.h"
#include "platform/host_files.h"
#include "support/faulty_host_files.h"
#include "support/fixed_clock.h"
#include "support/scripted_console.h"
#include "support/user_files.h"

namespace {

namespace fs = std::filesystem;
using platform::FileResult;
using testing_support::FaultyHostFiles;
using Call = FaultyHostFiles::Call;

const char* const kUsersBefore =
    "1 name=\"LOW\" level=20 numerator=99\n"
    "2 name=\"RICH\" level=10\n"
    "3 name=\"UP\" level=10 denominator=3\n";
const char* const kUsersAfter =
    "1 name=\"LOW\" level=10 numerator=99\n"
    "2 name=\"RICH\" level=300\n"
    "3 name=\"UP\" level=20 denominator=3\n";
const std::string kBatch =
    "type lowered.ans >> C:\\BBS\\display\\1.ANS\r\n"
    "type lowered.bbs >> C:\\BBS\\display\\1.BBS\r\n"
    "type raised.ans >> C:\\BBS\\display\\2.ANS\r\n"
    "type raised.bbs >> C:\\BBS\\display\\2.BBS\r\n"
    "type raised.ans >> C:\\BBS\\display\\3.ANS\r\n"
    "type raised.bbs >> C:\\BBS\\display\\3.BBS\r\n"
    "type expired.ans >> C:\\BBS\\display\\2.ANS\r\n"
    "type expired.bbs >> C:\\BBS\\display\\2.BBS\r\n";
const std::string kOldBatch = "type raised.ans >> C:\\OLD\\display\\9.ANS\r\n";

// Carries out the run's "erase messages.bat" on the host's files, as the
// command processor would.
class ErasingProcessor : public platform::CommandProcessor {
 public:
  explicit ErasingProcessor(platform::HostFiles& files) : files_(files) {}
  bool canStart(const std::string&) override { return true; }
  platform::StartResult run(const std::string&, const std::string& commandLine,
                            const std::vector<std::string>&) override {
    if (commandLine == "erase messages.bat") static_cast<void>(files_.removeFile("C:\\BBS\\MAINT\\MESSAGES.BAT"));
    return platform::StartResult::ran;
  }

 private:
  platform::HostFiles& files_;
};

std::string contentsOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A board in a scratch folder, mapped as drive C:, with the run folder
// C:\BBS\MAINT the working directory while it lives.
class RealBoard {
 public:
  RealBoard() {
    // A name no other test run on the machine picks at the same time.
    std::random_device random;
    do {
      root_ = fs::temp_directory_path() / ("gondamir-faults-" + std::to_string(random()) + std::to_string(random()));
    } while (!fs::create_directory(root_));
    fs::create_directories(root_ / "bbs" / "maint");
    fs::create_directories(root_ / "bbs" / "work");
    write(root_ / "bbs" / "maint" / "levels.cfg", "10,20,5\r\n");
    write(root_ / "bbs" / "maint" / "subscrip.cfg", "2,01/01/00,5,300\r\n");
    write(root_ / "bbs" / "maint" / "MESSAGES.BAT", kOldBatch);
    write(root_ / "bbs" / "work" / "users.dat", testing_support::users(kUsersBefore));
    saved_ = fs::current_path();
    fs::current_path(root_ / "bbs" / "maint");
    environment_ = {"GONDAMIR_DRIVE_C=" + root_.string(), "COMSPEC=C:\\DOS\\COMMAND.COM"};
  }
  ~RealBoard() {
    fs::current_path(saved_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // The night with `options`, `kind`'s `n`th call and every later one failing (none
  // for n 0); its exit status. `calls` gets how many calls of the kind the
  // night made.
  int run(const std::vector<std::string>& options, Call kind, int n, int& calls) {
    std::unique_ptr<platform::HostFiles> host = platform::createHostFiles(environment_);
    FaultyHostFiles files(*host);
    if (n > 0) files.failCall(n, FileResult::otherFailure, kind, true);
    testing_support::ScriptedConsole console;
    testing_support::FixedClock clock;
    clock.time = platform::LocalTime{1996, 3, 15, 21, 7, 42, 0};
    ErasingProcessor processor(*host);
    program::ProgramHost programHost{{console, clock, files, processor, environment_}};
    std::vector<std::string> arguments{"gondamir"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back("C:\\BBS");
    int status = program::runProgram(arguments, programHost);
    calls = files.callCount(kind);
    return status;
  }

  // True when a new host can hold the user file: the run let it go.
  bool userFileFree() {
    std::unique_ptr<platform::HostFiles> host = platform::createHostFiles(environment_);
    platform::FileHandle handle = platform::kNoFileHandle;
    if (host->openHeld("C:\\BBS\\WORK\\USERS.DAT", platform::OpenAccess::readWrite, handle) != FileResult::ok) {
      return false;
    }
    static_cast<void>(host->close(handle));
    return true;
  }

  std::string users() const { return contentsOf(root_ / "bbs" / "work" / "users.dat"); }
  std::string batch() const { return contentsOf(root_ / "bbs" / "maint" / "MESSAGES.BAT"); }

 private:
  fs::path root_;
  fs::path saved_;
  std::vector<std::string> environment_;
};

// The night and the night with a backup, each writing call of each kind,
// each look at a name and each narrowing of a copy's access failing in
// turn.
TEST(ProgramOnTheHostsFiles, EveryWritingCallFailingForGoodStopsCleanly) {
  const std::string before = testing_support::users(kUsersBefore);
  const std::string after = testing_support::users(kUsersAfter);
  const int documented[] = {53, 57, 61, 63, 67, 68, 70, 75, 76};
  struct Kind {
    Call call;
    const char* name;
  } kinds[] = {{Call::create, "create"},          {Call::write, "write"},
               {Call::truncate, "truncate"},      {Call::flush, "flush"},
               {Call::removeFile, "removeFile"},  {Call::renameFile, "renameFile"},
               {Call::permissions, "permissions"}, {Call::look, "look"}};
  int tried = 0;
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"--backup"}}) {
    for (const Kind& kind : kinds) {
      int calls = 0;
      {
        RealBoard clean;
        ASSERT_EQ(0, clean.run(options, kind.call, 0, calls));
        ASSERT_EQ(after, clean.users());
        ASSERT_EQ(kBatch, clean.batch());
      }
      for (int n = 1; n <= calls; ++n) {
        SCOPED_TRACE(std::string(options.empty() ? "the night" : "the backup night") + ", " + kind.name + " " +
                     std::to_string(n) + " and later failing");
        ++tried;
        RealBoard board;
        int made = 0;
        int status = board.run(options, kind.call, n, made);
        EXPECT_NE(std::end(documented), std::find(std::begin(documented), std::end(documented), status))
            << "status " << status;
        std::string users = board.users();
        ASSERT_EQ(before.size(), users.size());
        for (std::size_t at = 0; at < users.size(); at += 163) {
          std::string record = users.substr(at, 163);
          EXPECT_TRUE(record == before.substr(at, 163) || record == after.substr(at, 163)) << "record " << at / 163 + 1;
        }
        std::string batch = board.batch();
        EXPECT_TRUE(batch == kOldBatch ||
                    (kBatch.rfind(batch, 0) == 0 && (batch.empty() || batch.compare(batch.size() - 2, 2, "\r\n") == 0)))
            << "messages.bat: " << batch;
        EXPECT_TRUE(board.userFileFree()) << "the user file is still held";
      }
    }
  }
  std::cout << "writing calls failed on the host's files: " << tried << " cases\n";
  EXPECT_GE(tried, 10);
}

}  // namespace
