// recording_command_processor.h: a command processor for tests that keeps
// every command line and carries out "erase NAME" on memory files.
#pragma once

#include <string>
#include <vector>

#include "platform/command_processor.h"
#include "support/memory_host_files.h"

namespace testing_support {

class RecordingCommandProcessor : public platform::CommandProcessor {
 public:
  explicit RecordingCommandProcessor(MemoryHostFiles& files, std::string directory = "C:\\BBS\\MAINT\\")
      : files_(files), directory_(std::move(directory)) {}

  std::vector<std::string> programs;
  std::vector<std::string> commandLines;
  platform::StartResult answer = platform::StartResult::ran;
  bool erases = true;  // false: the erase leaves the file, as a failed erase would

  bool canStart(const std::string&) override { return answer != platform::StartResult::notStarted; }

  platform::StartResult run(const std::string& program, const std::string& commandLine,
                            const std::vector<std::string>&) override {
    programs.push_back(program);
    commandLines.push_back(commandLine);
    if (answer != platform::StartResult::ran) return answer;
    const std::string erase = "erase ";
    if (erases && commandLine.rfind(erase, 0) == 0) {
      std::string name = commandLine.substr(erase.size());
      for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      files_.remove(directory_ + name);
    }
    return answer;
  }

 private:
  MemoryHostFiles& files_;
  std::string directory_;
};

}  // namespace testing_support
