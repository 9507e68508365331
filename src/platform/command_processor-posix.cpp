// command_processor-posix.cpp: placeholder until the shell command lands.
#include "platform/command_processor.h"

namespace platform {
std::unique_ptr<CommandProcessor> createHostCommandProcessor(HostFiles&) { return nullptr; }
}  // namespace platform
