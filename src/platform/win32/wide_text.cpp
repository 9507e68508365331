// wide_text.cpp: the conversions, by MultiByteToWideChar and
// WideCharToMultiByte.
#include "platform/wide_text.h"

#include <windows.h>

namespace platform {
namespace {

// Two calls: the first only measures, the second fills a string of exactly that size. The length
// is passed explicitly, so no closing null is counted.
std::wstring toWide(unsigned codePage, const std::string& text) {
  // The system call fails on a length of zero, so empty text is answered here.
  if (text.empty()) return {};
  int length = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string fromWide(unsigned codePage, const std::wstring& text) {
  if (text.empty()) return {};
  // Code page 437 takes a default character; UTF-8 must not be given one.
  const char* fallback = codePage == CP_UTF8 ? nullptr : "?";
  // Measured with the same fallback as the conversion below, so that both calls agree on the
  // length.
  int length = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, fallback,
                                   nullptr);
  if (length <= 0) return {};
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length, fallback,
                      nullptr);
  return bytes;
}

}  // namespace

std::wstring wideFromUtf8(const std::string& text) { return toWide(CP_UTF8, text); }
std::string utf8FromWide(const std::wstring& text) { return fromWide(CP_UTF8, text); }
std::wstring wideFromCodePage437(const std::string& bytes) { return toWide(437, bytes); }
std::string codePage437FromWide(const std::wstring& text) { return fromWide(437, text); }

std::wstring extendedPath(const std::string& utf8Path) {
  std::wstring path = wideFromUtf8(utf8Path);
  if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') return L"\\\\?\\" + path;
  // The last test keeps a path that has the prefix from getting a second one.
  if (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\' && path.compare(0, 4, L"\\\\?\\") != 0) {
    return L"\\\\?\\UNC\\" + path.substr(2);
  }
  // A relative path, one with forward slashes after the drive, or one already prefixed passes
  // unchanged.
  return path;
}

// Wine's ntdll exports this function and that of Windows does not. GetModuleHandleW takes no
// reference, so there is nothing to release.
bool underWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace platform
