// fault_matrix_test.cpp: the built gondamir against every fault the host can
// produce on demand for each file a run touches (levels.cfg, subscrip.cfg,
// work\users.dat, messages.bat) and for its standard output: the message,
// the exit status, and the user file and messages.bat byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <regex>

#include "run/demo_banner.h"
#include "support/program_run.h"
#include "support/test_tools.h"
#include "tools/user_listing.h"

namespace {

using testing_support::ProgramRun;
using testing_support::RunResult;
using testing_support::ScratchTree;
using testing_support::StandardOutput;

const std::string kBanner = testing_support::kDemoBanner;

// The board: user 1 is lowered by the ratio rule; user 2 is raised by it and
// then expired four times; user 3 is skipped. Every change of the run lies in
// the first two records, so a file-size limit can fall on the user file or,
// past its changed records, on messages.bat alone. The subscriptions ran out
// in 1900, before any day the clock can give (years count from 1900), so
// the outcome does not hang on the clock.
const char* const kLevels = "10,20,5\r\n";
const char* const kSubscriptions =
    "2,01/01/00,5,50\r\n"
    "2,01/01/00,5,60\r\n"
    "2,01/01/00,5,70\r\n"
    "2,01/01/00,5,300\r\n";
const char* const kUsersBefore =
    "1 name=\"LOW\" level=20 numerator=99 fill=0x5A\n"
    "2 name=\"RICH\" level=10 fill=0xA5\n"
    "3 name=\"SKIP\" level=10 skip1=1\n";
const char* const kUsersAfter =
    "1 name=\"LOW\" level=10 numerator=99 fill=0x5A\n"
    "2 name=\"RICH\" level=300 fill=0xA5\n"
    "3 name=\"SKIP\" level=10 skip1=1\n";

// 84 bytes of lowered lines, 82 of raised lines, then 336 of expired lines
// (starting at bytes 166, 208, ..., 376, 418, 460): 502 bytes.
const std::string kBatch =
    "type lowered.ans >> C:\\BBS\\display\\1.ANS\r\n"
    "type lowered.bbs >> C:\\BBS\\display\\1.BBS\r\n"
    "type raised.ans >> C:\\BBS\\display\\2.ANS\r\n"
    "type raised.bbs >> C:\\BBS\\display\\2.BBS\r\n"
    "type expired.ans >> C:\\BBS\\display\\2.ANS\r\n"
    "type expired.bbs >> C:\\BBS\\display\\2.BBS\r\n"
    "type expired.ans >> C:\\BBS\\display\\2.ANS\r\n"
    "type expired.bbs >> C:\\BBS\\display\\2.BBS\r\n"
    "type expired.ans >> C:\\BBS\\display\\2.ANS\r\n"
    "type expired.bbs >> C:\\BBS\\display\\2.BBS\r\n"
    "type expired.ans >> C:\\BBS\\display\\2.ANS\r\n"
    "type expired.bbs >> C:\\BBS\\display\\2.BBS\r\n";

// An older messages.bat that a fault may leave in place.
const std::string kOldBatch = "type raised.ans >> C:\\OLD\\display\\9.ANS\r\n";

const char* const kLevelsFile = "bbs/maint/levels.cfg";
const char* const kSubscriptionsFile = "bbs/maint/subscrip.cfg";
const char* const kUserFile = "bbs/work/users.dat";
const char* const kBatchFile = "bbs/maint/MESSAGES.BAT";

// Pairs of a file and a fault that have no row, and why:
// - a missing folder for levels.cfg, subscrip.cfg or messages.bat: they live
//   in the run's current directory; its removal is the workingGone row, and
//   the first open (levels.cfg) meets it;
// - a short write for levels.cfg or subscrip.cfg: they are only ever read;
// - messages.bat missing: the sound board's row, where the erase finds none.
enum class Fault {
  none,
  missing,         // the file is not there
  missingFolder,   // the folder that holds it is not there
  folderIsFile,    // a plain file stands where its folder should be
  notReadable,     // mode 0200, the run not privileged
  noAccess,        // mode 0000, the run not privileged
  notWritable,     // read-only even for root
  directory,       // a directory in its place
  danglingLink,    // a symbolic link to nothing in its place
  folderNotWritable,        // its folder mode 0555, the run not privileged
  folderNotWritableNoFile,  // the same, and the file not there
  sizeLimit,       // the run's file-size limit (a short write, as on a full disk)
  workingGone,     // the run's current directory removed before it starts
};

// What the user file holds afterwards.
enum class Users { before, after, createdEmpty, firstRecordOnly, absent };

struct Row {
  const char* name;     // the test's name
  const char* reason;
  const char* file;  // the file the fault is on
  Fault fault;
  StandardOutput output;
  long sizeLimit;       // for Fault::sizeLimit
  const char* message;  // the fatal report's text; "" for a normal end
  int status;
  bool banner;          // the banner comes before the stop
  Users users;
  std::string batch;    // messages.bat's bytes; "<missing>", "<folder>"
  const char* says;     // more that the output must hold (the erase's word), or ""
};

// The row's name in test listings.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

std::string built(const char* description) {
  tools::BuildResult result = tools::buildUserFile(description);
  EXPECT_TRUE(result.succeeded) << result.lineNumber << ": " << result.message;
  return result.fileBytes;
}

// The user an unprivileged run is made as (nobody).
constexpr uid_t kUnprivileged = 65534;

// Opens the tree to an unprivileged run: every folder, file and program
// usable by all and, when we are root, owned by the run's user.
void openToEveryone(const ScratchTree& tree) {
  namespace fs = std::filesystem;
  auto open = [](const fs::path& path, bool folder) {
    struct stat status {};
    bool program = stat(path.c_str(), &status) == 0 && (status.st_mode & S_IXUSR) != 0;
    chmod(path.c_str(), folder || program ? 0777 : 0666);
    if (geteuid() == 0 && chown(path.c_str(), kUnprivileged, kUnprivileged) != 0) {
      ADD_FAILURE() << "cannot hand " << path << " over";
    }
  };
  open(tree.root(), true);
  for (const auto& entry : fs::recursive_directory_iterator(tree.root())) open(entry.path(), entry.is_directory());
}

// Puts copies of the programs a run starts (gondamir and the command
// processor beside it) into the tree's bin folder, so that an unprivileged
// run can reach them wherever the build sits (a home folder closed to
// others, say). The path of the copied gondamir.
std::string copyPrograms(const ScratchTree& tree) {
  namespace fs = std::filesystem;
  tree.makeFolder("bin");
  for (const char* name : {"gondamir", "gondamir-command"}) {
    fs::copy_file(testing_support::builtProgram(name), tree.path(std::string("bin/") + name),
                  fs::copy_options::overwrite_existing);
  }
  return tree.path("bin/gondamir");
}

// The command line that runs `program` as the unprivileged user, under
// faketime when `fakeTime` is given (the wrapper runs as that user too: as
// root it would make its semaphore for root alone, the run would make one
// of its own and leave it behind, and a later wrapper with that process id
// could not start).
std::vector<std::string> unprivilegedCommand(const std::string& program, const std::string& fakeTime) {
  std::vector<std::string> command = {testing_support::toolPath(testing_support::TestTool::setpriv),
                                      "--reuid=" + std::to_string(kUnprivileged),
                                      "--regid=" + std::to_string(kUnprivileged), "--clear-groups"};
  if (!fakeTime.empty()) {
    command.insert(command.end(), {testing_support::toolPath(testing_support::TestTool::faketime), "-f", fakeTime});
  }
  command.push_back(program);
  return command;
}

const std::vector<Row>& rows() {
  using O = StandardOutput;
  static const std::vector<Row> table = {
      {"SoundBoard", "a sound board: every change, every notice; the erase finds no older file",
       "", Fault::none, O::pipe, 0, "", 0, true, Users::after, kBatch, "\r\nFile not found\r\n"},

      // levels.cfg
      {"LevelsMissing", "levels.cfg missing: the first open stops the run before anything is touched",
       kLevelsFile, Fault::missing, O::pipe, 0, "File not found", 53, false, Users::before, "<missing>", ""},
      {"LevelsNotReadable", "levels.cfg not readable: refused, not missing",
       kLevelsFile, Fault::notReadable, O::pipe, 0, "Path/File access error", 75, false, Users::before, "<missing>", ""},
      {"LevelsReadOnly", "levels.cfg read-only: it is only ever read",
       kLevelsFile, Fault::notWritable, O::pipe, 0, "", 0, true, Users::after, kBatch, ""},
      {"LevelsDirectory", "levels.cfg a directory: no file to read",
       kLevelsFile, Fault::directory, O::pipe, 0, "Path/File access error", 75, false, Users::before, "<missing>", ""},
      {"WorkingFolderGone", "the run's folder removed under it: no current directory for levels.cfg",
       kLevelsFile, Fault::workingGone, O::pipe, 0, "Device unavailable", 68, false, Users::before, "<missing>", ""},

      // subscrip.cfg
      {"SubscriptionsMissing", "subscrip.cfg missing: the second open stops the run",
       kSubscriptionsFile, Fault::missing, O::pipe, 0, "File not found", 53, false, Users::before, "<missing>", ""},
      {"SubscriptionsNotReadable", "subscrip.cfg not readable",
       kSubscriptionsFile, Fault::notReadable, O::pipe, 0, "Path/File access error", 75, false, Users::before,
       "<missing>", ""},
      {"SubscriptionsReadOnly", "subscrip.cfg read-only: it is only ever read",
       kSubscriptionsFile, Fault::notWritable, O::pipe, 0, "", 0, true, Users::after, kBatch, ""},
      {"SubscriptionsDirectory", "subscrip.cfg a directory",
       kSubscriptionsFile, Fault::directory, O::pipe, 0, "Path/File access error", 75, false, Users::before,
       "<missing>", ""},

      // work\users.dat
      {"UsersMissing", "users.dat missing: created empty, no record to evaluate, an empty batch file",
       kUserFile, Fault::missing, O::pipe, 0, "", 0, true, Users::createdEmpty, "", ""},
      {"WorkFolderMissing", "work folder missing: the open stops the run",
       kUserFile, Fault::missingFolder, O::pipe, 0, "Path not found", 76, false, Users::absent, "<missing>", ""},
      {"WorkFolderIsAFile", "a file where the work folder should be",
       kUserFile, Fault::folderIsFile, O::pipe, 0, "Path not found", 76, false, Users::absent, "<missing>", ""},
      {"UsersNotReadable", "users.dat not readable: it opens for writing only, and the first read is refused",
       kUserFile, Fault::notReadable, O::pipe, 0, "Path/File access error", 75, true, Users::before, "<missing>", ""},
      {"UsersNoAccess", "users.dat with no access at all: refused for every access",
       kUserFile, Fault::noAccess, O::pipe, 0, "Path/File access error", 75, false, Users::before, "<missing>", ""},
      {"UsersReadOnly", "users.dat read-only: it opens for reading, and the first write-back is refused",
       kUserFile, Fault::notWritable, O::pipe, 0, "Path/File access error", 75, true, Users::before, "<missing>", ""},
      {"UsersDanglingLink", "users.dat a link to nothing: the creation finds no file, and none is made outside the folder",
       kUserFile, Fault::danglingLink, O::pipe, 0, "File not found", 53, false, Users::absent, "<missing>", ""},
      {"UsersDirectory", "users.dat a directory",
       kUserFile, Fault::directory, O::pipe, 0, "Path/File access error", 75, false, Users::absent, "<missing>", ""},
      {"UsersSizeLimitAtRecord2", "file-size limit at record 2: record 1 stays written, record 2 cannot be",
       kUserFile, Fault::sizeLimit, O::pipe, 163, "Disk full", 61, true, Users::firstRecordOnly, "<missing>", ""},
      {"UsersSizeLimitInsideRecord2", "file-size limit inside record 2's level: the part the host stored goes back, the record stays whole",
       kUserFile, Fault::sizeLimit, O::pipe, 163 + 134, "Disk full", 61, true, Users::firstRecordOnly, "<missing>",
       ""},

      // messages.bat
      {"OlderBatchErased", "an older messages.bat is erased first; the erase says nothing",
       kBatchFile, Fault::none, O::pipe, 0, "", 0, true, Users::after, kBatch, ""},
      {"BatchNotReadable", "messages.bat not readable: erased all the same, written anew",
       kBatchFile, Fault::notReadable, O::pipe, 0, "", 0, true, Users::after, kBatch, ""},
      {"BatchReadOnly", "messages.bat read-only: the erase would keep it, so the run stops before any change",
       kBatchFile, Fault::notWritable, O::pipe, 0, "Path/File access error", 75, false, Users::before, kOldBatch,
       ""},
      {"BatchDirectory", "messages.bat a directory: it could not be made, so the run stops before any change",
       kBatchFile, Fault::directory, O::pipe, 0, "Path/File access error", 75, false, Users::before, "<folder>",
       ""},
      {"BatchDanglingLink", "messages.bat a link: the run stops before any change and makes nothing through it",
       kBatchFile, Fault::danglingLink, O::pipe, 0, "Path/File access error", 75, false, Users::before, "<missing>",
       ""},
      {"BatchFolderNotWritable", "the run folder not writable, an old messages.bat in it: stop before any change",
       kBatchFile, Fault::folderNotWritable, O::pipe, 0, "Path/File access error", 75, false, Users::before,
       kOldBatch, ""},
      {"BatchFolderNotWritableNoBatch", "the run folder not writable, no messages.bat: stop before any change",
       kBatchFile, Fault::folderNotWritableNoFile, O::pipe, 0, "Path/File access error", 75, false, Users::before,
       "<missing>", ""},
      {"BatchSizeLimitInsideALine", "file-size limit inside a line of messages.bat: it ends after the line before",
       kBatchFile, Fault::sizeLimit, O::pipe, 400, "Disk full", 61, true, Users::after, kBatch.substr(0, 376), ""},
      {"BatchSizeLimitAtALineEnd", "file-size limit at a line end of messages.bat: the lines before stay",
       kBatchFile, Fault::sizeLimit, O::pipe, 418, "Disk full", 61, true, Users::after, kBatch.substr(0, 418), ""},

      // Standard output
      {"OutputClosed", "standard output closed: the report is lost, nothing else",
       "", Fault::none, O::closed, 0, "", 0, true, Users::after, kBatch, ""},
      {"OutputDevFull", "standard output on /dev/full: every write fails and is ignored",
       "", Fault::none, O::devFull, 0, "", 0, true, Users::after, kBatch, ""},
      {"OutputPipeClosedEarly", "standard output a pipe closed early: no SIGPIPE ends the run",
       "", Fault::none, O::closedPipe, 0, "", 0, true, Users::after, kBatch, ""},
      {"OutputClosedLevelsMissing", "standard output closed and levels.cfg missing: the status still tells",
       kLevelsFile, Fault::missing, O::closed, 0, "File not found", 53, false, Users::before, "<missing>", ""},
      {"OutputClosedUsersReadOnly", "standard output closed and users.dat read-only: the stop leaves the file as it was",
       kUserFile, Fault::notWritable, O::closed, 0, "Path/File access error", 75, true, Users::before, "<missing>",
       ""},
      {"OutputDevFullBatchLimited", "standard output on /dev/full and the batch file limited",
       kBatchFile, Fault::sizeLimit, O::devFull, 418, "Disk full", 61, true, Users::after, kBatch.substr(0, 418),
       ""},
      {"OutputClosedPipeBatchReadOnly", "standard output a closed pipe and messages.bat read-only",
       kBatchFile, Fault::notWritable, O::closedPipe, 0, "Path/File access error", 75, false, Users::before,
       kOldBatch, ""},
  };
  return table;
}

// One test per row, named after it.
class FaultMatrixTest : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override { GONDAMIR_NEED_TOOL(testing_support::TestTool::faketime); }

  void TearDown() override {
    if (IsSkipped()) {
      ++skipped_;
      return;
    }
    ++tried_;
    if (!HasFailure()) ++passed_;
  }

  static void TearDownTestSuite() {
    std::cout << "fault matrix: " << tried_ << " cases tried, " << passed_ << " passed, " << skipped_
              << " skipped\n";
  }

  static int tried_;
  static int passed_;
  static int skipped_;
};

int FaultMatrixTest::tried_ = 0;
int FaultMatrixTest::passed_ = 0;
int FaultMatrixTest::skipped_ = 0;

TEST_P(FaultMatrixTest, EndsAsDocumented) {
  const Row& row = GetParam();
  SCOPED_TRACE(row.reason);
  const std::string usersBefore = built(kUsersBefore);
  const std::string usersAfter = built(kUsersAfter);
  const std::regex report("\r\n([^\r\n]*) in module GONDAMIR at address [0-9A-F]{4}:[0-9A-F]{4}\r\n$");
  ScratchTree tree;
  tree.write(kLevelsFile, kLevels);
  tree.write(kSubscriptionsFile, kSubscriptions);
  tree.write(kUserFile, usersBefore);
  tree.makeFolder("bbs/display");

  ProgramRun program = testing_support::boardRun(tree, {"c:\\bbs"});
  std::string gondamir = program.program;
  program.output = row.output;
  // faketime takes a closed standard output's number for a file of its
  // own, so such runs keep the real clock; nothing of theirs shows it.
  if (row.output == StandardOutput::closed) program.fakeTime.clear();

  const std::string file = row.file;
  if (file == kBatchFile && row.fault != Fault::directory && row.fault != Fault::folderNotWritableNoFile) {
    tree.write(kBatchFile, kOldBatch);
  }
  bool unprivileged = false;
  switch (row.fault) {
    case Fault::none:
      break;
    case Fault::missing:
      std::filesystem::remove(tree.path(file));
      break;
    case Fault::missingFolder:
      std::filesystem::remove_all(std::filesystem::path(tree.path(file)).parent_path());
      break;
    case Fault::folderIsFile: {
      std::filesystem::path folder = std::filesystem::path(tree.path(file)).parent_path();
      std::filesystem::remove_all(folder);
      tree.write(std::filesystem::relative(folder, tree.root()).string(), "not a folder\r\n");
      break;
    }
    case Fault::notReadable:
    case Fault::noAccess:
    case Fault::folderNotWritable:
    case Fault::folderNotWritableNoFile:
      unprivileged = true;
      break;
    case Fault::notWritable:
      // Root writes whatever the mode says: only the immutable attribute stops it.
      if (geteuid() == 0) GONDAMIR_NEED_TOOL(testing_support::TestTool::chattr);
      if (!tree.makeReadOnly(file)) GTEST_SKIP() << "cannot make a file read-only here";
      break;
    case Fault::directory:
      std::filesystem::remove(tree.path(file));
      tree.makeFolder(file);
      break;
    case Fault::danglingLink:
      std::filesystem::remove(tree.path(file));
      std::filesystem::create_symlink(tree.path("bbs/nowhere/gone.dat"), tree.path(file));
      break;
    case Fault::sizeLimit:
      program.fileSizeLimit = row.sizeLimit;
      break;
    case Fault::workingGone:
      // The shell goes into the folder, removes it, and becomes the run.
      program.program = "/bin/sh";
      program.arguments = {"-c", "cd \"$1\" && rm -rf \"$1\" && exec \"$2\" 'c:\\bbs'", "sh",
                           tree.path("bbs/maint"), gondamir};
      program.workingDirectory = tree.root();
      break;
  }
  // Root reads and writes whatever the modes say: such rows run as nobody,
  // on copies of the programs in the tree, which is handed over to nobody.
  if (unprivileged && geteuid() == 0) {
    GONDAMIR_NEED_TOOL(testing_support::TestTool::setpriv);
    std::string copied = copyPrograms(tree);
    // The row's own command, asked for the version only: the user, the
    // clock, the programs and the folder the run would have.
    ProgramRun probe = program;
    std::vector<std::string> command = unprivilegedCommand(copied, program.fakeTime);
    probe.program = command.front();
    probe.arguments.assign(command.begin() + 1, command.end());
    probe.arguments.push_back("--version");
    probe.fakeTime.clear();
    probe.output = StandardOutput::pipe;
    openToEveryone(tree);
    RunResult probed = testing_support::runProgram(probe);
    if (probed.status != 0) {
      GTEST_SKIP() << "the program cannot run as user " << kUnprivileged << " here (status " << probed.status
                   << "): " << probed.output;
    }
    program.program = command.front();
    program.arguments.assign(command.begin() + 1, command.end());
    program.arguments.push_back("c:\\bbs");
    program.fakeTime.clear();
  } else if (unprivileged) {
    openToEveryone(tree);
  }
  const bool folderFault = row.fault == Fault::folderNotWritable || row.fault == Fault::folderNotWritableNoFile;
  const std::string folder = std::filesystem::path(tree.path(file)).parent_path().string();
  if (folderFault) {
    chmod(folder.c_str(), 0555);
  } else if (unprivileged) {
    chmod(tree.path(file).c_str(), row.fault == Fault::notReadable ? 0200 : 0000);
  }

  program.captureErrors = true;
  RunResult run = testing_support::runProgram(program);
  if (folderFault) {
    // The dry run meets the same stop at the same point.
    ProgramRun dry = program;
    dry.arguments.insert(dry.arguments.end() - 1, "--dry-run");
    RunResult dryRun = testing_support::runProgram(dry);
    EXPECT_EQ(row.status, dryRun.status) << dryRun.output;
    EXPECT_EQ(std::string::npos, dryRun.output.find(kBanner)) << dryRun.output;
    EXPECT_NE(std::string::npos, dryRun.errors.find("MESSAGES.BAT")) << dryRun.errors;
    chmod(folder.c_str(), 0777);
  }
  if (*row.message != '\0' && row.file == std::string(kBatchFile)) {
    EXPECT_NE(std::string::npos, run.errors.find("MESSAGES.BAT")) << "the stop names messages.bat: " << run.errors;
  }
  // Readable again for the checks below, which may run as the same user.
  if (unprivileged && !folderFault) chmod(tree.path(file).c_str(), 0644);
  EXPECT_EQ(row.status, run.status);
  if (row.output == StandardOutput::pipe) {
    std::smatch match;
    bool stopped = std::regex_search(run.output, match, report);
    if (*row.message == '\0') {
      EXPECT_FALSE(stopped) << run.output;
    } else {
      EXPECT_TRUE(stopped) << run.output;
      if (stopped) {
        EXPECT_EQ(row.message, match[1].str());
      }
    }
    EXPECT_EQ(row.banner, run.output.rfind(kBanner, 0) == 0) << run.output;
    if (*row.says != '\0') {
      EXPECT_NE(std::string::npos, run.output.find(row.says)) << run.output;
    }
  }

  switch (row.users) {
    case Users::before:
      EXPECT_EQ(usersBefore, tree.read(kUserFile));
      break;
    case Users::after:
      EXPECT_EQ(usersAfter, tree.read(kUserFile));
      break;
    case Users::createdEmpty:
      // Made under its resolved, upper-case name.
      EXPECT_EQ("", tree.read("bbs/work/USERS.DAT"));
      break;
    case Users::firstRecordOnly:
      EXPECT_EQ(usersAfter.substr(0, 163) + usersBefore.substr(163), tree.read(kUserFile));
      break;
    case Users::absent:
      EXPECT_FALSE(std::filesystem::is_regular_file(tree.path(kUserFile)));
      break;
  }
  if (row.batch == "<folder>") {
    EXPECT_TRUE(std::filesystem::is_directory(tree.path(kBatchFile)));
  } else {
    EXPECT_EQ(row.batch, tree.read(kBatchFile));
  }
  EXPECT_FALSE(tree.exists("bbs/nowhere")) << "a file was made through a link";
  // No second spelling of the batch file beside the one the run uses.
  EXPECT_FALSE(tree.exists("bbs/maint/messages.bat") && !tree.exists(kBatchFile));
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrixTest, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

}  // namespace
