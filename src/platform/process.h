// process.h: the process itself: start-up settings, the environment, the
// program's own folder and the exit.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Start-up settings: a write to a closed pipe or past the file-size limit
// fails as a write instead of ending the process (on POSIX SIGPIPE and
// SIGXFSZ ignored). A standard handle that is not open is opened on the null
// device, so that no file the program opens takes its number. No handler is
// installed for Ctrl-C.
void prepareProcess();

// The program's arguments, its own name first. On POSIX argv as it is; on
// Windows the command line as the system keeps it (UTF-16), split as the C
// runtime splits it and each argument turned into code page 437, the bytes
// of DOS names, so that a home directory such as C:\BÄDER finds its folder
// whatever the system's ANSI code page (a character that code page 437
// lacks becomes '?').
std::vector<std::string> programArguments(int argc, char** argv);

// True when the environment entry `entry` ("NAME=value") is COMSPEC's. The
// name is matched without regard to case, as Windows spells it ComSpec.
// The same on every host.
bool isComspecEntry(const std::string& entry);

// The process environment as "NAME=value" entries, in order. When no entry
// is COMSPEC's (isComspecEntry), one is added naming the command processor
// installed beside the program (`argv0` is the program's own argv[0]).
std::vector<std::string> programEnvironment(const char* argv0);

// The host folder that holds the running program, without a trailing
// separator; empty when it cannot be found.
std::string programDirectory(const char* argv0);

// Ends the process with `status`; standard output must be flushed before.
[[noreturn]] void exitProcess(int status);

}  // namespace platform
