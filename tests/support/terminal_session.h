// terminal_session.h: a program (or a function in a child process) run on a
// pseudo-terminal of a chosen size, its output fed into a TerminalEmulator
// that answers the cursor-position request, and keys typed to it.
#pragma once

#ifdef GONDAMIR_HAVE_VTERM

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "support/terminal_emulator.h"

namespace testing_support {

class TerminalSession {
 public:
  TerminalSession(int rows, int columns);
  // Ends a child that is still running (by its pid) and closes the terminal.
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // The screen; feed it before the start to show what was there already and
  // where the cursor stands.
  TerminalEmulator& screen() { return screen_; }

  // When false the terminal keeps silent on a cursor-position request.
  bool answersCursorReport = true;

  // Echo of typed keys by the terminal's line discipline (on at start, as
  // on a real terminal).
  void setEcho(bool on);

  // Runs a program with standard input, output and error on the terminal,
  // which is its controlling terminal. Its environment is a minimal PATH,
  // HOME and locale, and the "NAME=value" entries given.
  void startProgram(const std::string& path, const std::vector<std::string>& arguments,
                    const std::string& workingDirectory = {}, const std::vector<std::string>& environment = {});
  // Runs body in a child process on the terminal the same way; its result
  // is the exit status.
  void startFunction(const std::function<int()>& body);

  // Keys typed on the terminal's keyboard.
  void type(const std::string& keys);

  // Moves the program's output into the screen (answering cursor requests)
  // until condition() holds; false when it does not within the safety
  // bound, or the program ended without it.
  bool pumpUntil(const std::function<bool()>& condition, int boundMs = 10000);
  // Pumps until the program has ended and all its output is on the screen.
  bool waitForExit(int boundMs = 10000);
  // Pumps for a while and tells whether the program is still running.
  bool stillRunningAfter(int ms);

  bool exited() const { return exited_; }
  // The exit status, or 128 + the signal that ended it.
  int exitStatus() const { return exitStatus_; }
  // Bytes typed that the program has not read yet.
  int unreadInput() const;
  // Everything the program wrote.
  const std::string& output() const { return output_; }
  // The terminal device the program runs on, for reading its settings.
  int terminalFd() const { return slave_; }
  pid_t pid() const { return pid_; }

 private:
  void start(const std::function<void()>& inChild);
  bool pumpOnce(int waitMs);
  void reap(bool block);

  TerminalEmulator screen_;
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  int exitStatus_ = -1;
  std::string output_;
};

}  // namespace testing_support

#endif
