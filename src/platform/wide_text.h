// wide_text.h: the texts of the Windows layer: UTF-16 for the system calls,
// UTF-8 for host paths and the environment above them, code page 437 for DOS
// names, and the extended form of a path that the system takes as written;
// and telling Wine from Windows where the two differ. Windows only.
#pragma once

#include <string>

namespace platform {

std::wstring wideFromUtf8(const std::string& text);
std::string utf8FromWide(const std::wstring& text);

// DOS name bytes (code page 437) to UTF-16 and back. A character that code
// page 437 cannot show comes back as '?', which no DOS name holds.
std::wstring wideFromCodePage437(const std::string& bytes);
std::string codePage437FromWide(const std::wstring& text);

// A plain absolute host path in the extended form ("\\?\C:\BBS\NUL",
// "\\?\UNC\server\share\x"): no device names, no stripping of a trailing
// dot or blank, no length limit. Anything else is given back as it is.
std::wstring extendedPath(const std::string& utf8Path);

// True when the system is Wine (its ntdll has wine_get_version).
bool underWine();

}  // namespace platform
