// command_shell_test.cpp: the commands of gondamir-command on a real
// temporary tree, batch files, the program's arguments, and faults.
#include "tools/command_shell.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/host_files.h"
#include "platform/shell_host.h"
#include "support/memory_host_files.h"
#include "support/program_run.h"
#include "support/scripted_console.h"

namespace {

using platform::FileResult;
using testing_support::ScratchTree;
using testing_support::ScriptedConsole;

// Changes the letters a to z and nothing else, whatever the locale, so bytes above 7Fh compare as
// they are.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// MemoryShellHost uses this to tell whether two names mean one file. The sizes are compared first,
// which keeps b[i] in range in the loop.
bool equalIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// The host's own files with drive C: on a scratch folder and C:\BBS\MAINT
// the working directory while they live.
class TreeBoard {
 public:
  // The order matters: the folder must exist before chdir can enter it, and the old working
  // directory must be read before it is left. The working directory belongs to the whole process,
  // so two of these boards alive at once would disturb each other.
  explicit TreeBoard(const ScratchTree& tree) {
    tree.makeFolder("BBS/MAINT");
    // With a null buffer getcwd allocates one of the needed size, which is why it is freed here.
    // If it fails, saved_ stays empty and the destructor leaves the working directory alone.
    char* saved = ::getcwd(nullptr, 0);
    if (saved != nullptr) saved_ = saved;
    std::free(saved);
    if (::chdir(tree.path("BBS/MAINT").c_str()) != 0) ADD_FAILURE() << "cannot work in " << tree.path("BBS/MAINT");
    files_ = platform::createHostFiles({"GONDAMIR_DRIVE_C=" + tree.root()});
  }
  // The host files are released first, while the working directory they were made in is still the
  // current one.
  ~TreeBoard() {
    files_.reset();
    if (!saved_.empty() && ::chdir(saved_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << saved_;
  }
  TreeBoard(const TreeBoard&) = delete;
  TreeBoard& operator=(const TreeBoard&) = delete;
  platform::HostFiles& files() { return *files_; }

 private:
  std::string saved_;
  std::unique_ptr<platform::HostFiles> files_;
};

// A board's scratch tree: C:\BBS\MAINT is the current directory.
class CommandShellTest : public ::testing::Test {
 public:
  CommandShellTest()
      : board(tree), host(platform::createShellHost(board.files())), shell(board.files(), *host, console) {
    // TreeBoard has already made BBS/MAINT. This second folder gives the lines a place outside the
    // working directory to write to, so that full names are tested as well as bare ones.
    tree.makeFolder("BBS/DISPLAY");
  }

  // Every file below the root with its bytes, folders as "<dir>".
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> entries;
    walk("", entries);
    return entries;
  }

  // Adds what lies below `relative`, a path from the root with "/" between its parts and "" for
  // the root itself. The keys have the same form, such as "BBS/MAINT/LOG.TXT", so they can be
  // compared with the names in the rows. A folder that cannot be opened adds nothing below it.
  void walk(const std::string& relative, std::map<std::string, std::string>& entries) const {
    std::string folder = relative.empty() ? tree.root() : tree.path(relative);
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) return;
    // The names are copied out before any recursion, because a dirent is valid only until the next
    // readdir or closedir. It also lets the listing be closed first, so one directory is open at a
    // time however deep the tree goes.
    std::vector<std::string> names;
    while (dirent* item = readdir(listing)) {
      std::string name = item->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(listing);
    for (const std::string& name : names) {
      std::string child = relative.empty() ? name : relative + "/" + name;
      struct stat entry;
      // stat follows links, so a link to a folder is entered as a folder and walked too.
      if (stat(tree.path(child).c_str(), &entry) == 0 && S_ISDIR(entry.st_mode)) {
        entries[child] = "<dir>";
        walk(child, entries);
      } else {
        entries[child] = tree.read(child);
      }
    }
  }

  // Members are built in this order and destroyed in reverse, and the constructor relies on it:
  // the board needs the tree, the host needs the board's files, and the shell uses the files, the
  // host and the console. On the way out the board goes back to the old working directory before
  // the tree is destroyed. They are public so that checkRows can reach them from outside a test
  // body.
  ScratchTree tree;
  ScriptedConsole console;
  TreeBoard board;
  std::unique_ptr<platform::ShellHost> host;
  tools::CommandShell shell;
};

// One command line with the state before it and all that may be different after it. A row that
// leaves `changed` and `gone` empty therefore claims that the line altered nothing on disk.
struct LineRow {
  std::map<std::string, std::string> before;  // files laid out first (below the root)
  std::string line;
  std::string printed;
  // The whole contents expected afterwards, not just the added part; a file the line creates is
  // listed here too.
  std::map<std::string, std::string> changed;  // files whose bytes differ afterwards ("" + gone: removed)
  std::vector<std::string> gone;
  // What runLine has to return: false once the line was refused or failed.
  bool ran;
  const char* reason;
};

// Runs each row on a board of its own, so no row sees the files or the printed text of the one
// before. The fixture is made by hand inside a plain TEST, and because ::testing::Test is abstract
// the local struct has to supply an empty TestBody.
void checkRows(const std::vector<LineRow>& rows) {
  for (const LineRow& row : rows) {
    struct Case : CommandShellTest {
      void TestBody() override {}
    } test;
    for (const auto& [path, bytes] : row.before) test.tree.write(path, bytes);
    // The expected tree starts as a snapshot taken after the files are laid out, then gets the
    // row's changes. For "echo two >> LOG.TXT" it holds LOG.TXT as "one\r\n" and `changed`
    // replaces that with "one\r\ntwo\r\n". Comparing whole trees also catches a stray file that no
    // row names.
    std::map<std::string, std::string> expected = test.snapshot();
    for (const auto& [path, bytes] : row.changed) expected[path] = bytes;
    for (const std::string& path : row.gone) expected.erase(path);
    bool ran = test.shell.runLine(row.line);
    EXPECT_EQ(row.ran, ran) << row.reason;
    // The comparison is exact, so a missing line end or a second message fails the row.
    EXPECT_EQ(row.printed, test.console.written) << row.reason;
    EXPECT_EQ(expected, test.snapshot()) << row.reason;
  }
}

// The literal is split after \x1A because a hex escape takes in all the hex digits that follow it:
// the "a" and "f" of "after" would become part of the number.
const std::string kRaised = "RAISED\r\n\x1A" "after the mark";

// The blank before a redirection is not part of the text: "echo done > DONE.TXT" writes
// "done\r\n". The row for "echo off > OFF.TXT" shows that a redirection makes no file for a
// command that only sets the echo state.
TEST(CommandShellLines, EchoRemAndBlankLines) {
  checkRows({
      {{}, "echo hello", "hello\r\n", {}, {}, true, "echo prints its text"},
      {{}, "ECHO Hello", "Hello\r\n", {}, {}, true, "commands ignore case"},
      {{}, "@echo hi", "hi\r\n", {}, {}, true, "a leading @ is dropped"},
      {{}, "echo.", "\r\n", {}, {}, true, "echo. prints an empty line"},
      {{}, "@echo off", "", {}, {}, true, "echo off prints nothing"},
      {{}, "echo", "ECHO is off\r\n", {}, {}, true, "bare echo tells lines are not shown"},
      {{}, "", "", {}, {}, true, "an empty line"},
      {{}, "   ", "", {}, {}, true, "a blank line"},
      {{}, "rem type x > BBS.TXT", "", {}, {}, true, "a remark touches nothing"},
      {{}, "echo off > OFF.TXT", "", {}, {}, true, "echo off creates no file"},
      {{}, "echo done > DONE.TXT", "", {{"BBS/MAINT/DONE.TXT", "done\r\n"}}, {}, true, "echo into a new file"},
      {{{"BBS/MAINT/LOG.TXT", "one\r\n"}}, "echo two >> LOG.TXT", "",
       {{"BBS/MAINT/LOG.TXT", "one\r\ntwo\r\n"}}, {}, true, "echo appended"},
      {{}, "echo.>>C:\\BBS\\DISPLAY\\E.TXT", "", {{"BBS/DISPLAY/E.TXT", "\r\n"}}, {}, true,
       "an empty line appended to a new file"},
      {{}, "echo hi > NUL", "", {}, {}, true, "NUL swallows output and is no file"},
      {{}, "echo hi > con", "hi\r\n", {}, {}, true, "CON is the console"},
  });
}

// Strings holding a NUL are built with an explicit length, since the plain constructor would stop
// at the NUL: "a\0b\r\n" is five bytes. The append rows separate a 1Ah that is the target's last
// byte, which the new text replaces, from one further inside, which stays with all that follows
// it. With an empty source nothing is written, so even the last 1Ah remains.
TEST(CommandShellLines, TypeCopiesUpToTheMark) {
  checkRows({
      {{{"BBS/MAINT/RAISED.ANS", kRaised}}, "type raised.ans", "RAISED\r\n", {}, {}, true,
       "type stops at the first 1Ah"},
      {{{"BBS/MAINT/PLAIN.TXT", std::string("a\0b\r\n", 5)}}, "type plain.txt", std::string("a\0b\r\n", 5), {}, {},
       true, "bytes pass unchanged, NUL included"},
      {{{"BBS/MAINT/EMPTY.TXT", ""}}, "type empty.txt", "", {}, {}, true, "an empty file"},
      {{{"BBS/MAINT/BIG.TXT", std::string(1300, 'x') + "\x1Ay"}}, "type big.txt", std::string(1300, 'x'), {}, {}, true,
       "a file over several blocks"},
      {{{"BBS/MAINT/RAISED.ANS", kRaised}}, "type raised.ans > OUT.TXT", "",
       {{"BBS/MAINT/OUT.TXT", "RAISED\r\n"}}, {}, true, "> creates the target"},
      {{{"BBS/MAINT/RAISED.ANS", kRaised}, {"BBS/MAINT/OUT.TXT", "a much longer old text\r\n"}},
       "type raised.ans>OUT.TXT", "", {{"BBS/MAINT/OUT.TXT", "RAISED\r\n"}}, {}, true, "> cuts an existing target"},
      {{{"BBS/MAINT/RAISED.ANS", kRaised}}, "type raised.ans>>OUT.TXT", "", {{"BBS/MAINT/OUT.TXT", "RAISED\r\n"}},
       {}, true, ">> creates a missing target"},
      {{{"BBS/MAINT/RAISED.ANS", kRaised}, {"BBS/DISPLAY/12.ANS", "old\r\n"}},
       "type raised.ans >> C:\\BBS\\display\\12.ANS", "", {{"BBS/DISPLAY/12.ANS", "old\r\nRAISED\r\n"}}, {}, true,
       "a line of messages.bat appends to the display file"},
      {{{"BBS/MAINT/RAISED.ANS", kRaised}, {"BBS/DISPLAY/12.ANS", "old\r\n\x1A"}},
       "type raised.ans >> C:\\BBS\\DISPLAY\\12.ANS", "", {{"BBS/DISPLAY/12.ANS", "old\r\nRAISED\r\n"}}, {}, true,
       "the notice goes over a final 1Ah"},
      {{{"BBS/MAINT/RAISED.ANS", kRaised}, {"BBS/DISPLAY/12.ANS", "old\x1Amore"}},
       "type raised.ans >> C:\\BBS\\DISPLAY\\12.ANS", "", {{"BBS/DISPLAY/12.ANS", "old\x1AmoreRAISED\r\n"}}, {},
       true, "a 1Ah inside the target stays"},
      {{{"BBS/MAINT/EMPTY.TXT", ""}, {"BBS/DISPLAY/12.ANS", "old\x1A"}}, "type empty.txt >> C:\\BBS\\DISPLAY\\12.ANS",
       "", {}, {}, true, "nothing to append leaves the final 1Ah"},
      {{{"BBS/MAINT/RAISED.ANS", kRaised}}, "type C:/BBS/MAINT/raised.ans", "RAISED\r\n", {}, {}, true,
       "slashes separate folders too"},
  });
}

// All of these lines fail, and the unchanged tree is half of the test. The source has to be opened
// before the target is created or cut; otherwise "type missing.txt > OUT.TXT" would lose the
// "keep" that OUT.TXT holds. In the same way a source that is its own target must be noticed
// before > empties it.
TEST(CommandShellLines, TypeRefusals) {
  checkRows({
      {{}, "type missing.txt", "File not found\r\n", {}, {}, false, "a missing file"},
      {{}, "type missing.txt >> OUT.TXT", "File not found\r\n", {}, {}, false,
       "a missing source creates no target"},
      {{{"BBS/MAINT/OUT.TXT", "keep"}}, "type missing.txt > OUT.TXT", "File not found\r\n", {}, {}, false,
       "a missing source leaves the target whole"},
      {{}, "type C:\\BBS\\NOWHERE\\A.TXT", "Path not found\r\n", {}, {}, false, "a missing folder"},
      {{{"BBS/MAINT/OUT.TXT", "keep"}}, "type C:\\BBS\\DISPLAY > OUT.TXT", "Access denied\r\n", {}, {}, false,
       "a directory as the source"},
      {{{"BBS/MAINT/RAISED.ANS", kRaised}}, "type raised.ans >> C:\\BBS\\NOWHERE\\12.ANS", "Path not found\r\n", {}, {},
       false, "a target in a missing folder creates no folder"},
      {{{"BBS/MAINT/RAISED.ANS", kRaised}}, "type raised.ans > C:\\BBS\\DISPLAY", "Access denied\r\n", {}, {}, false,
       "a directory as the target"},
      {{{"BBS/MAINT/RAISED.ANS", kRaised}}, "type raised.ans >> raised.ans", "File cannot be copied onto itself\r\n",
       {}, {}, false, "the source as its own target"},
      {{{"BBS/MAINT/RAISED.ANS", kRaised}}, "type raised.ans > RAISED.ANS", "File cannot be copied onto itself\r\n",
       {}, {}, false, "the same file under another spelling"},
      {{}, "type", "Required parameter missing\r\n", {}, {}, false, "no file name"},
      {{{"BBS/MAINT/A", "a"}, {"BBS/MAINT/B", "b"}}, "type a b", "Too many parameters\r\n", {}, {}, false,
       "two file names"},
      {{{"BBS/MAINT/A", "a"}}, "type a >", "Syntax error\r\n", {}, {}, false, "a redirection without a name"},
      {{{"BBS/MAINT/A", "a"}}, "type a | more", "Pipes and input redirection are not supported\r\n", {}, {}, false,
       "a pipe"},
  });
}

// A redirected erase makes its target only when the erase succeeds: LOG.TXT appears empty after A
// is removed, and does not appear when A was missing. With two names the count is checked before
// anything is removed, so both files stay.
TEST(CommandShellLines, EraseAndDel) {
  checkRows({
      {{{"BBS/MAINT/MESSAGES.BAT", "x"}}, "erase messages.bat", "", {}, {"BBS/MAINT/MESSAGES.BAT"}, true,
       "erase removes the file"},
      {{{"BBS/MAINT/MESSAGES.BAT", "x"}}, "DEL MESSAGES.BAT", "", {}, {"BBS/MAINT/MESSAGES.BAT"}, true,
       "del is erase"},
      {{{"BBS/DISPLAY/12.ANS", "x"}}, "Erase C:\\BBS\\DISPLAY\\12.ans", "", {}, {"BBS/DISPLAY/12.ANS"}, true,
       "a full name"},
      {{}, "erase messages.bat", "File not found\r\n", {}, {}, false, "nothing to erase"},
      {{}, "erase C:\\BBS\\NOWHERE\\X.TXT", "Path not found\r\n", {}, {}, false, "a missing folder"},
      {{}, "erase C:\\BBS\\DISPLAY", "Access denied\r\n", {}, {}, false, "a directory is not erased"},
      {{}, "erase", "Required parameter missing\r\n", {}, {}, false, "no file name"},
      {{{"BBS/MAINT/A", "a"}, {"BBS/MAINT/B", "b"}}, "erase a b", "Too many parameters\r\n", {}, {}, false,
       "two names erase neither"},
      {{{"BBS/MAINT/A", "a"}}, "erase a > LOG.TXT", "", {{"BBS/MAINT/LOG.TXT", ""}}, {"BBS/MAINT/A"}, true,
       "erase prints nothing into its target"},
      {{}, "erase a > LOG.TXT", "File not found\r\n", {}, {}, false, "a failed erase creates no target"},
  });
}

// A failure is printed on the console and, when standard error goes elsewhere, a second text that
// names the file is written there. With both on one terminal the user would see the failure twice,
// so the second one is left out.
TEST(CommandShellLines, TheTwinOfAMessageStaysOffTheTerminalThatShowsIt) {
  struct Row {
    bool errorTerminal;
    std::string errors;
    const char* reason;
  };
  const Row rows[] = {
      {false, "gondamir-command: typing C:\\BBS\\MAINT\\MESSAGES.BAT", "redirected: the twin names the file"},
      {true, "", "one terminal: the message is already on it"},
  };
  for (const Row& row : rows) {
    struct Case : CommandShellTest {
      void TestBody() override {}
    } test;
    // This must be set before the line runs, as the shell asks the console about it while it
    // reports the failure.
    test.console.errorTerminal = row.errorTerminal;
    EXPECT_FALSE(test.shell.runLine("type messages.bat")) << row.reason;
    EXPECT_EQ("File not found\r\n", test.console.written) << row.reason;
    // Only the start of the text is compared, up to the length of the row's string; what follows
    // the file name is left open. substr gives a shorter string, not an exception, when less was
    // written.
    EXPECT_EQ(row.errors, test.console.errors.substr(0, row.errors.size())) << row.reason;
    if (row.errorTerminal) {
      // The comparison above cuts to the length of the expected text, so with an empty one it
      // passes whatever was written. This check is the one that proves the silence.
      EXPECT_EQ("", test.console.errors) << row.reason;
    }
  }
}

// An erase that finds nothing to erase (a run's first night) says so as DOS
// does, and writes nothing on standard error: a normal night stays quiet.
TEST(CommandShellLines, NothingToEraseHasNoTwin) {
  // The CommandShellLines suite is made of plain TESTs, which cannot share a suite name with
  // TEST_F, so the board is built by hand.
  struct Case : CommandShellTest {
    void TestBody() override {}
  } test;
  // The line still counts as failed and still prints its message; the quiet concerns standard
  // error alone.
  EXPECT_FALSE(test.shell.runLine("erase messages.bat"));
  EXPECT_EQ("File not found\r\n", test.console.written);
  EXPECT_EQ("", test.console.errors);
}

// Shaping takes eight characters and then three more. "longernames" becomes LONGERNA.MES, while
// "longername.txt" would give LONGERNA and "ME.", whose own dot makes the name bad. Dots in
// folders are resolved before the file is reached, so C:\BBS\.\MAINT\..\DISPLAY\N.TXT ends in
// C:\BBS\DISPLAY. An unmapped drive has three answers here: for a full name, for a name relative
// to that drive, and for a command word.
TEST(CommandShellLines, NamesGoThroughTheBoardsNameResolution) {
  checkRows({
      {{}, "echo x > out.txt", "", {{"BBS/MAINT/OUT.TXT", "x\r\n"}}, {}, true, "a new file gets the upper-case name"},
      {{}, "echo x > longernames", "", {{"BBS/MAINT/LONGERNA.MES", "x\r\n"}}, {}, true,
       "a long name is shaped to eight-plus-three"},
      {{}, "echo x > C:\\BBS\\.\\MAINT\\..\\DISPLAY\\N.TXT", "", {{"BBS/DISPLAY/N.TXT", "x\r\n"}}, {}, true,
       ". and .. are taken out"},
      {{}, "echo x > a+b", "Bad file name\r\n", {}, {}, false, "a refused character in a target"},
      {{}, "echo x > longername.txt", "Bad file name\r\n", {}, {}, false, "a shaped name with a second dot"},
      {{}, "echo x > C:\\..\\..\\X.TXT", "Bad file name\r\n", {}, {}, false, "a target above the root"},
      {{}, "type a*b", "Bad file name\r\n", {}, {}, false, "a wildcard"},
      {{}, "erase *.bak", "Bad file name\r\n", {}, {}, false, "erase takes one file, no wildcard"},
      {{}, "type D:\\X.TXT", "Path not found\r\n", {}, {}, false, "a full name on a drive that maps to nothing"},
      {{}, "echo x >> D:X.TXT", "Device unavailable\r\n", {}, {}, false, "a target on a drive that maps to nothing"},
      {{}, "D:\\RUN.BAT", "Bad command or file name\r\n", {}, {}, false, "a batch file on a drive that maps to nothing"},
  });
}

// The command word is judged before the redirection is acted on, so "dir > LIST.TXT" leaves no
// LIST.TXT behind. A file of that name does not make a command either: NOTES.TXT exists and holds
// a good line, yet it is not run, as it is no .BAT file.
TEST(CommandShellLines, BadCommands) {
  checkRows({
      {{}, "dir", "Bad command or file name\r\n", {}, {}, false, "an unknown command"},
      {{}, "dir > LIST.TXT", "Bad command or file name\r\n", {}, {}, false, "an unknown command creates no target"},
      {{{"BBS/MAINT/NOTES.TXT", "echo no\r\n"}}, "notes.txt", "Bad command or file name\r\n", {}, {}, false,
       "a file that is no batch file"},
      {{}, std::string("\x01\xfe\xff", 3), "Bad command or file name\r\n", {}, {}, false, "binary junk"},
      {{}, "echo " + std::string(300, 'x'), "Line too long\r\n", {}, {}, false, "an over-long line"},
  });
}

TEST_F(CommandShellTest, TargetIsNeverCreatedOutsideItsFolder) {
  tree.makeFolder("ELSEWHERE");
  // The link points to a file that does not exist yet. Creating 12.ANS by simply opening it would
  // follow the link and make NEW.TXT in the other folder, so the shell has to notice the dangling
  // link and refuse.
  ASSERT_EQ(0, symlink(tree.path("ELSEWHERE/NEW.TXT").c_str(), tree.path("BBS/DISPLAY/12.ANS").c_str()));
  EXPECT_FALSE(shell.runLine("echo notice >> C:\\BBS\\DISPLAY\\12.ANS"));
  EXPECT_EQ("File creation error\r\n", console.written);
  EXPECT_FALSE(tree.exists("ELSEWHERE/NEW.TXT"));
}

// Any batch file but messages.bat runs its last line without a line end as
// the DOS command processor runs it.
TEST_F(CommandShellTest, BatchLinesEndInCrLfLfOrCr) {
  tree.write("BBS/MAINT/RAISED.ANS", kRaised);
  // The three line ends are mixed on purpose. After "echo three" a CR alone ends the line, and the
  // CR LF that follows it is then an empty line, which prints nothing. The remark has no output
  // either, so four lines of text are expected.
  tree.write("BBS/MAINT/NOTICES.BAT",
             "echo one\r\n"
             "echo two\n"
             "echo three\r"
             "\r\n"
             "@rem nothing\r\n"
             "type raised.ans >> C:\\BBS\\DISPLAY\\12.ANS\r\n"
             "echo last");
  EXPECT_TRUE(shell.runBatchFile("notices.bat"));
  EXPECT_EQ("one\r\ntwo\r\nthree\r\nlast\r\n", console.written);
  EXPECT_EQ("RAISED\r\n", tree.read("BBS/DISPLAY/12.ANS"));
}

// messages.bat, whose every line the night ends with CR LF: a last line
// without it is what a night killed as it wrote left, cut short, and is not
// run; the lines before it are.
TEST_F(CommandShellTest, TheCutLastLineOfMessagesBatIsNotRun) {
  tree.write("BBS/MAINT/RAISED.ANS", kRaised);
  // A whole first line with a visible effect: it adds "RAISED\r\n" to 12.ANS, which shows whether
  // the lines before the cut one were run.
  const std::string whole = "type raised.ans >> C:\\BBS\\DISPLAY\\12.ANS\r\n";
  struct Row {
    const char* reason;
    std::string batch;
    bool ran;
    const char* written;
  } rows[] = {
      {"every line whole", whole + "echo last\r\n", true, "last\r\n"},
      {"cut in the middle of its last line", whole + "type raised.ans >> C:\\BBS\\DISP", false,
       "Last line cut short, not run\r\n"},
      {"cut between the CR and the LF", whole + "echo last\r", false, "Last line cut short, not run\r\n"},
      {"cut after a line end of LF alone (an edited file)", whole + "echo last\n", true, "last\r\n"},
      {"cut before anything of its first line", "ec", false, "Last line cut short, not run\r\n"},
      {"empty", "", true, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    // The batch appends, so the display file is emptied for each row; otherwise the text of the
    // row before would still be in it.
    tree.write("BBS/DISPLAY/12.ANS", "");
    tree.write("BBS/MAINT/MESSAGES.BAT", row.batch);
    console.written.clear();
    EXPECT_EQ(row.ran, shell.runBatchFile("messages.bat"));
    EXPECT_EQ(row.written, console.written);
    // Rows that begin with the whole line must have delivered it once, even when their last line
    // was cut. The rows "ec" and "" do not contain it and must leave the file empty.
    EXPECT_EQ(row.batch.starts_with(whole) ? "RAISED\r\n" : "", tree.read("BBS/DISPLAY/12.ANS"));
    // The line cut in mid-name ends in C:\BBS\DISP, which is a usable name. Had it been run, the
    // notice would have gone into a new file called DISP.
    EXPECT_FALSE(tree.exists("BBS/DISP"));
  }
}

// A messages.bat that a night holds as it writes it is waited for, and not
// run at all when it is still held at the end of the wait.
TEST_F(CommandShellTest, MessagesBatThatANightIsWritingIsNotRunUntilItIsLetGo) {
  tree.write("BBS/MAINT/MESSAGES.BAT", "echo first\r\n");
  // An flock lock belongs to the open file description, not to the process. This separate
  // descriptor therefore keeps the shell out just as another program would, although both are in
  // one process.
  int night = ::open(tree.path("BBS/MAINT/MESSAGES.BAT").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(night, 0);
  // LOCK_NB makes the test fail at once instead of hanging if the lock cannot be had.
  ASSERT_EQ(0, ::flock(night, LOCK_EX | LOCK_NB));
  // The limit is a number of tries. Two keep this half of the test short, as the lock is not let
  // go during it.
  shell.waitForBatchesAtMost(2);
  EXPECT_FALSE(shell.runBatchFile("messages.bat"));
  EXPECT_EQ("Batch file still being written, not run\r\n", console.written);
  // Other batch files are not waited for.
  tree.write("BBS/MAINT/OTHER.BAT", "echo other\r\n");
  // A hard link gives the locked file itself a second name. OTHER2.BAT is still under the lock and
  // runs all the same, so it is the name messages.bat that makes the shell wait, not the lock on
  // the file.
  ASSERT_EQ(0, ::link(tree.path("BBS/MAINT/MESSAGES.BAT").c_str(), tree.path("BBS/MAINT/OTHER2.BAT").c_str()));
  console.written.clear();
  EXPECT_TRUE(shell.runBatchFile("other2.bat"));
  EXPECT_EQ("first\r\n", console.written);
  // Let go while the delivery waits: it runs then.
  shell.waitForBatchesAtMost(tools::kBatchWaitTries);
  std::thread nightEnds([night] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::close(night);
  });
  console.written.clear();
  // An EXPECT, not an ASSERT: leaving the test here would destroy a thread that was not joined,
  // and that ends the whole test program.
  EXPECT_TRUE(shell.runBatchFile("messages.bat"));
  nightEnds.join();
  EXPECT_EQ("first\r\n", console.written);
}

TEST_F(CommandShellTest, BatchEndsAtTheMark) {
  // The literal is split after the mark because the "ec" of "echo" are hex digits and would be
  // read into the escape.
  tree.write("BBS/MAINT/RUN.BAT", "echo before\r\n\x1A" "echo after\r\n");
  EXPECT_TRUE(shell.runBatchFile("run.bat"));
  EXPECT_EQ("before\r\n", console.written);
}

// A batch gives false when one of its lines failed, even though its last line succeeded. Each
// failed line prints its own message in its place among the output of the others.
TEST_F(CommandShellTest, FailedLineGoesOnWithTheNext) {
  tree.write("BBS/MAINT/RUN.BAT", "echo first\r\ntype missing.ans >> C:\\BBS\\DISPLAY\\1.ANS\r\nbogus\r\necho last\r\n");
  EXPECT_FALSE(shell.runBatchFile("run.bat"));
  EXPECT_EQ("first\r\nFile not found\r\nBad command or file name\r\nlast\r\n", console.written);
  EXPECT_FALSE(tree.exists("BBS/DISPLAY/1.ANS"));
}

// The long line gives one message, and the rest of it is dropped up to its line end. Were it cut
// into pieces and run on, the pieces would show as bad commands before "next".
TEST_F(CommandShellTest, OverLongBatchLineIsReportedAndSkipped) {
  tree.write("BBS/MAINT/RUN.BAT", "echo " + std::string(100000, 'x') + "\r\necho next\r\n");
  EXPECT_FALSE(shell.runBatchFile("run.bat"));
  EXPECT_EQ("Line too long\r\nnext\r\n", console.written);
}

TEST_F(CommandShellTest, BinaryJunkBatchTouchesNothing) {
  std::string junk;
  // 37 is odd, so i * 37 + 11 modulo 256 passes through all 256 byte values before it repeats,
  // beginning with 0Bh and 30h; 4096 bytes make 16 such rounds. 1Ah is replaced by 0 because the
  // mark would end the batch early and leave most of the junk unread.
  for (int i = 0; i < 4096; ++i) junk.push_back(static_cast<char>((i * 37 + 11) % 256 == 0x1A ? 0 : (i * 37 + 11) % 256));
  tree.write("BBS/MAINT/JUNK.BAT", junk);
  // Taken after JUNK.BAT is written, so the batch file itself does not count as a difference.
  std::map<std::string, std::string> before = snapshot();
  EXPECT_FALSE(shell.runBatchFile("junk.bat"));
  EXPECT_FALSE(console.written.empty());
  // Only the junk's own echo lines, if any, could have written; none holds a
  // well-formed redirection, so the tree is as it was.
  EXPECT_EQ(before, snapshot());
}

// Both ways in add the missing .bat: runLine for a command word and runBatchFile for a name given
// directly. The row with "@" and a full name shows that the at sign is removed before the file is
// looked up.
TEST_F(CommandShellTest, BatchNamedWithoutExtension) {
  tree.write("BBS/MAINT/MESSAGES.BAT", "echo ran\r\n");
  struct Row {
    const char* line;
    const char* reason;
  } rows[] = {
      {"messages", "the command word without .bat"},
      {"messages.bat", "the command word with .bat"},
      {"MESSAGES.BAT", "in upper case"},
      {"@C:\\BBS\\MAINT\\messages", "a full name"},
  };
  for (const Row& row : rows) {
    console.written.clear();
    EXPECT_TRUE(shell.runLine(row.line)) << row.reason;
    EXPECT_EQ("ran\r\n", console.written) << row.reason;
  }
  console.written.clear();
  EXPECT_TRUE(shell.runBatchFile("messages"));
  EXPECT_EQ("ran\r\n", console.written);
}

// Naming a batch file inside another passes control to it and does not come back, so the line
// after "second" is not run. The result is that of the batch file which ran last.
TEST_F(CommandShellTest, BatchHandsOverForGood) {
  tree.write("BBS/MAINT/FIRST.BAT", "echo first\r\nsecond\r\necho not reached\r\n");
  tree.write("BBS/MAINT/SECOND.BAT", "echo second\r\n");
  EXPECT_TRUE(shell.runBatchFile("first"));
  EXPECT_EQ("first\r\nsecond\r\n", console.written);
}

// Each file does nothing but start the other, so the limit on hand overs is what ends the run. The
// message appears once, as no file is left to return to.
TEST_F(CommandShellTest, BatchFilesInARingComeToAnEnd) {
  tree.write("BBS/MAINT/PING.BAT", "pong\r\n");
  tree.write("BBS/MAINT/PONG.BAT", "ping\r\n");
  EXPECT_FALSE(shell.runBatchFile("ping"));
  EXPECT_EQ("Too many batch files in a row\r\n", console.written);
}

// A batch file may hand over to another 64 times in a row; the 65th hand
// over is refused before its file runs.
TEST_F(CommandShellTest, BatchHandOversUpToTheLimit) {
  struct Row {
    int handOvers;
    bool allRan;
    const char* written;
  } rows[] = {
      {64, true, "end\r\n"},
      {65, false, "Too many batch files in a row\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.handOvers);
    console.written.clear();
    // Builds a chain in which C0 to C(n-1) each start the next and C(n) prints "end", so n is the
    // number of hand overs. With 64 the chain ends in C64. The second row rewrites C64 to start
    // C65, so what the first row left does not shorten the chain.
    for (int i = 0; i < row.handOvers; ++i) {
      tree.write("BBS/MAINT/C" + std::to_string(i) + ".BAT", "c" + std::to_string(i + 1) + "\r\n");
    }
    tree.write("BBS/MAINT/C" + std::to_string(row.handOvers) + ".BAT", "echo end\r\n");
    EXPECT_EQ(row.allRan, shell.runBatchFile("c0"));
    EXPECT_EQ(row.written, console.written);
  }
}

// The line adds the text of a type command to the batch that is running. If that new line were run
// too it would print the file, so the empty console shows that the batch does not run what it adds
// to itself.
TEST_F(CommandShellTest, BatchThatAppendsToItselfEnds) {
  tree.write("BBS/MAINT/GROW.BAT", "echo type grow.bat >> grow.bat >> grow.bat\r\n");
  EXPECT_TRUE(shell.runBatchFile("grow.bat"));
  EXPECT_EQ("", console.written);
}

// The second line must still run after its file is gone, so the shell cannot go back to the file
// by name for each line.
TEST_F(CommandShellTest, BatchThatErasesItselfEnds) {
  tree.write("BBS/MAINT/ONCE.BAT", "erase once.bat\r\necho still read\r\n");
  EXPECT_TRUE(shell.runBatchFile("once.bat"));
  EXPECT_EQ("still read\r\n", console.written);
  EXPECT_FALSE(tree.exists("BBS/MAINT/ONCE.BAT"));
}

// The same missing file has two messages: a name given as a batch file is reported as a missing
// file, while a word on a command line is reported as an unknown command.
TEST_F(CommandShellTest, MissingBatchFile) {
  EXPECT_FALSE(shell.runBatchFile("nothing.bat"));
  EXPECT_EQ("File not found\r\n", console.written);
  console.written.clear();
  EXPECT_FALSE(shell.runLine("nothing"));
  EXPECT_EQ("Bad command or file name\r\n", console.written);
}

TEST_F(CommandShellTest, ProgramArguments) {
  tree.write("BBS/MAINT/MESSAGES.BAT", "echo batch\r\n");
  // This is here for the "erase old.bat" row to remove; the check after the loop proves that the
  // erase took place, as the row itself prints nothing.
  tree.write("BBS/MAINT/OLD.BAT", "x");
  const std::string usage = "Usage: gondamir-command /C COMMAND-LINE  or  gondamir-command BATCHFILE\r\n";
  struct Row {
    // The arguments without the program's name. Those after /C are joined with one blank between
    // them, so {"echo", "hi", "there"} becomes "echo hi there", while blanks inside a single
    // argument are kept, as in "hi  there".
    std::vector<std::string> arguments;
    std::string printed;
    int status;
    const char* reason;
  } rows[] = {
      {{}, usage, 1, "no arguments"},
      {{"/?"}, usage, 0, "asked for the usage"},
      {{"--help"}, usage, 0, "asked for the usage as every host program is, not a batch file named --help"},
      {{"/C", "echo", "hi", "there"}, "hi there\r\n", 0, "the arguments after /C are one line"},
      {{"/C", "echo hi  there"}, "hi  there\r\n", 0, "the line as one argument, as gondamir passes it"},
      {{"/c", "echo", "lower"}, "lower\r\n", 0, "/c in lower case"},
      {{"/Cecho", "glued"}, "glued\r\n", 0, "the line starting in the switch"},
      {{"/C"}, "", 0, "an empty line runs"},
      {{"/C", "type", "missing.txt"}, "File not found\r\n", 1, "a failed line gives a non-zero status"},
      {{"/C", "erase old.bat"}, "", 0, "gondamir's erase"},
      {{"/C", "messages"}, "batch\r\n", 0, "a batch file as the command"},
      {{"messages.bat"}, "batch\r\n", 0, "a batch file as the argument"},
      {{"messages"}, "batch\r\n", 0, "a batch file without .bat"},
      {{"missing.bat"}, "File not found\r\n", 1, "a missing batch file"},
      {{"a.bat", "b.bat"}, usage, 1, "two batch files"},
      {{"/K", "echo"}, usage, 1, "an unknown switch"},
  };
  for (const Row& row : rows) {
    console.written.clear();
    // The shell is handed over as a function that gives a pointer, not as the shell itself. Here
    // it gives the fixture's shell, so all rows share one board and one console.
    EXPECT_EQ(row.status, tools::runCommandProcessor(row.arguments, [&] { return &shell; }, console)) << row.reason;
    EXPECT_EQ(row.printed, console.written) << row.reason;
  }
  EXPECT_FALSE(tree.exists("BBS/MAINT/OLD.BAT"));
}

// The shell on memory files, for faults at every host call.
class MemoryShellHost : public platform::ShellHost {
 public:
  // Keeps a reference, so the memory files must outlive this host; the tests declare them first.
  explicit MemoryShellHost(testing_support::MemoryHostFiles& files) : files_(files) {}
  platform::HostAnswer removeFile(const std::string& fullName) override {
    // A plain yes or no from the memory files becomes a host answer, with a failed removal told as
    // a missing file.
    return files_.remove(fullName) ? FileResult::ok : FileResult::fileNotFound;
  }
  // Comparing the spelling is enough for these tests, which use full names throughout. It does not
  // resolve dots or a current directory.
  bool isSameFile(const std::string& a, const std::string& b) override { return equalIgnoringCase(a, b); }
  bool isDanglingLink(const std::string&) override { return false; }

 private:
  testing_support::MemoryHostFiles& files_;
};

TEST(CommandShellFaults, EveryFailedCallGivesOneMessageAndClosesEverything) {
  const std::string target = "C:\\DISPLAY\\12.ANS";
  struct Row {
    const char* line;
    const char* targetAfter;
    const char* printedAfter;
  } rows[] = {
      {"type C:\\RAISED.ANS >> C:\\DISPLAY\\12.ANS", "old\r\nRAISED\r\n", ""},
      {"type C:\\RAISED.ANS > C:\\DISPLAY\\12.ANS", "RAISED\r\n", ""},
      {"echo notice >> C:\\DISPLAY\\12.ANS", "old\r\nnotice\r\n", ""},
      {"C:\\RUN.BAT", "old\r\nRAISED\r\n", "done\r\n"},
  };
  for (const Row& row : rows) {
    bool completed = false;
    // Makes the first host call fail, then the second, and so on, with new files each time. If a
    // line needs 9 calls, runs 1 to 9 each fail one of them, and in run 10 the count stays below
    // 10: the failure was not reached and the loop ends.
    for (int n = 1; !completed && n < 100; ++n) {
      testing_support::MemoryHostFiles files;
      files.addFile("C:\\RAISED.ANS", "RAISED\r\n\x1A");
      files.addFile(target, "old\r\n\x1A");
      files.addFile("C:\\RUN.BAT", "type C:\\RAISED.ANS >> C:\\DISPLAY\\12.ANS\r\necho done\r\n");
      MemoryShellHost host(files);
      ScriptedConsole console;
      tools::CommandShell shell(files, host, console);
      // Set after the files are laid out and the shell is made, just before the line that is to
      // meet the failure.
      files.failCall(n, FileResult::otherFailure);
      bool ran = shell.runLine(row.line);
      // Checked whether the line succeeded or not: a failure half way must still close the source,
      // the target and the batch file.
      EXPECT_EQ(0u, files.openHandleCount()) << row.line << ", failing call " << n;
      // A fault either stops the line with its message or is one the line
      // can do without (the length of a file read to its end, a failed close
      // after reading): then everything came out right.
      completed = files.callCount() < n;
      if (completed || ran) {
        EXPECT_TRUE(ran) << row.line;
        EXPECT_EQ(row.targetAfter, files.contents(target)) << row.line << ", failing call " << n;
        EXPECT_EQ(row.printedAfter, console.written) << row.line << ", failing call " << n;
      } else {
        // The message is searched for, not compared, because RUN.BAT goes on after a failed line
        // and may print "done" behind it.
        EXPECT_NE(std::string::npos, console.written.find("General failure\r\n")) << row.line << ", failing call " << n;
      }
    }
    // Without this check a line needing 99 calls or more would leave the loop at its bound, with
    // the later calls untried and no sign of it.
    EXPECT_TRUE(completed) << row.line;
  }
}

TEST(CommandShellFaults, ShortWriteIsDiskFull) {
  testing_support::MemoryHostFiles files;
  files.addFile("C:\\RAISED.ANS", "RAISED\r\n");
  // 12.ANS itself is not there, so the line has to create it, and for that its folder must exist.
  files.addDirectory("C:\\DISPLAY");
  // A write now takes at most 3 bytes. Of the 8 bytes of "RAISED\r\n" the first 3 arrive, so the
  // target holds "RAI". The shell must see the short count as a full disk although the call itself
  // did not fail, and what was written stays.
  files.shortWriteLimit = 3;
  MemoryShellHost host(files);
  ScriptedConsole console;
  tools::CommandShell shell(files, host, console);
  EXPECT_FALSE(shell.runLine("type C:\\RAISED.ANS >> C:\\DISPLAY\\12.ANS"));
  EXPECT_EQ("Insufficient disk space\r\n", console.written);
  EXPECT_EQ("RAI", files.contents("C:\\DISPLAY\\12.ANS"));
  EXPECT_EQ(0u, files.openHandleCount());
}

}  // namespace

// The built program, on a scratch board whose drive C: is the scratch folder.
class CommandProgramTest : public ::testing::Test {
 protected:
  // The folders are in lower case while the command lines say C:\BBS\display, so these tests also
  // show that the program finds host names whatever their case.
  CommandProgramTest() {
    tree.makeFolder("bbs/maint");
    tree.makeFolder("bbs/display");
  }

  // Runs the built program in bbs/maint with drive C: set to the scratch tree through the
  // environment. Bare names in the arguments then mean files in that folder, as they do for
  // TreeBoard.
  testing_support::RunResult run(const std::vector<std::string>& arguments) {
    testing_support::ProgramRun program;
    program.program = testing_support::builtProgram("gondamir-command");
    program.arguments = arguments;
    program.environment = {"GONDAMIR_DRIVE_C=" + tree.root()};
    program.workingDirectory = tree.path("bbs/maint");
    return testing_support::runProgram(program);
  }

  // Until the host's DOS view is in the build the program can reach no file.
  bool hostFilesMissing() {
    // A bare echo needs no file of its own, so it serves as a probe: with drives it prints the
    // echo state, without them this message.
    return run({"/C", "echo"}).output == "Drives not available\r\n";
  }

  ScratchTree tree;
};

TEST_F(CommandProgramTest, EraseLineAsGondamirRunsIt) {
  if (hostFilesMissing()) GTEST_SKIP() << "no host DOS view in this build";
  tree.write("bbs/maint/messages.bat", "old");
  testing_support::RunResult first = run({"/C", "erase messages.bat"});
  EXPECT_EQ(0, first.status);
  EXPECT_EQ("", first.output);
  EXPECT_FALSE(tree.exists("bbs/maint/messages.bat"));
  // The same command again, now with nothing to erase: the program has to turn the failed line
  // into a non-zero exit status.
  testing_support::RunResult second = run({"/C", "erase messages.bat"});
  EXPECT_NE(0, second.status);
  EXPECT_EQ("File not found\r\n", second.output);
}

TEST_F(CommandProgramTest, MessagesBatchReachesTheBoardsDisplayFiles) {
  if (hostFilesMissing()) GTEST_SKIP() << "no host DOS view in this build";
  tree.write("bbs/maint/raised.ans", "RAISED ANS\r\n\x1A");
  tree.write("bbs/maint/raised.bbs", "RAISED BBS\r\n");
  tree.write("bbs/display/12.ans", "old\r\n\x1A");
  tree.write("bbs/maint/messages.bat",
             "type raised.ans >> C:\\BBS\\display\\12.ANS\r\n"
             "type raised.bbs >> C:\\BBS\\display\\12.BBS\r\n");
  testing_support::RunResult result = run({"messages.bat"});
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("", result.output);
  // The text goes into the existing 12.ans, not into a second file named 12.ANS, and replaces its
  // final 1Ah. 12.BBS did not exist, so it is created under its upper-case name.
  EXPECT_EQ("old\r\nRAISED ANS\r\n", tree.read("bbs/display/12.ans"));
  EXPECT_EQ("RAISED BBS\r\n", tree.read("bbs/display/12.BBS"));
}

TEST_F(CommandProgramTest, BadLineGivesNonZeroStatus) {
  if (hostFilesMissing()) GTEST_SKIP() << "no host DOS view in this build";
  tree.write("bbs/maint/run.bat", "type missing.ans >> C:\\BBS\\display\\1.ANS\r\necho done\r\n");
  testing_support::RunResult result = run({"/C", "run"});
  // The last line of the batch succeeds, so the status has to come from all the lines and not from
  // the last one.
  EXPECT_NE(0, result.status);
  EXPECT_EQ("File not found\r\ndone\r\n", result.output);
  EXPECT_FALSE(tree.exists("bbs/display/1.ANS"));
}

// There is no skip here: the usage needs no drive, so it must be printed even in a build whose
// program can reach no file.
TEST_F(CommandProgramTest, NoArgumentsPrintsTheUsage) {
  testing_support::RunResult result = run({});
  EXPECT_EQ(1, result.status);
  EXPECT_NE(std::string::npos, result.output.find("Usage: gondamir-command")) << result.output;
}
