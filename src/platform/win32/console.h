// console.h: what the Windows process exit needs of the console: the
// console's code page and modes put back as the program found them.
#pragma once

namespace platform {

// Puts back the output code page and the console modes that the console
// changed; does nothing when it changed none. Safe to call more than once.
void restoreConsoleSettings();

}  // namespace platform
