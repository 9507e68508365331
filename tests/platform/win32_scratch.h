// win32_scratch.h: a scratch folder of real files for the Windows layer's
// tests, removed again at the end, and the working directory put back.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/wide_text.h"

namespace testing_support {

class Win32Scratch {
 public:
  Win32Scratch() {
    savedWorkingDirectory_ = std::filesystem::current_path();
    wchar_t temporary[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temporary);
    for (int attempt = 0; root_.empty(); ++attempt) {
      std::filesystem::path candidate = std::filesystem::path(temporary) /
                                        ("gondamir-" + std::to_string(GetCurrentProcessId()) + "-" +
                                         std::to_string(attempt));
      if (CreateDirectoryW(candidate.wstring().c_str(), nullptr)) root_ = candidate;
    }
  }
  ~Win32Scratch() {
    std::error_code ignored;
    std::filesystem::current_path(savedWorkingDirectory_, ignored);
    removeTree(L"\\\\?\\" + root_.wstring());
  }
  Win32Scratch(const Win32Scratch&) = delete;
  Win32Scratch& operator=(const Win32Scratch&) = delete;

  // The folder as a UTF-8 host path, and a path below it.
  std::string root() const { return platform::utf8FromWide(root_.wstring()); }
  std::wstring path(const std::string& relative) const {
    return (root_ / std::filesystem::path(platform::wideFromUtf8(relative))).make_preferred().wstring();
  }
  void makeFolder(const std::string& relative) const { std::filesystem::create_directories(path(relative)); }
  // By the extended path, so that a file named like a device (NUL) is a file.
  void makeFile(const std::string& relative, const std::string& bytes) const {
    HANDLE file = CreateFileW((L"\\\\?\\" + path(relative)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << relative;
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    CloseHandle(file);
  }
  std::string contents(const std::string& relative) const {
    std::ifstream in(std::filesystem::path(path(relative)), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  bool exists(const std::string& relative) const {
    return GetFileAttributesW(path(relative).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  void workIn(const std::string& relative) const { std::filesystem::current_path(path(relative)); }

 private:
  // Removes a folder and all in it by extended paths, so that files named
  // like devices (NUL, CON) go too; read-only files get write permission
  // back first.
  static void removeTree(const std::wstring& folder) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        std::wstring path = folder + L"\\" + name;
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          removeTree(path);
        } else {
          DeleteFileW(path.c_str());
        }
      } while (FindNextFileW(search, &entry));
      FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
  }

  std::filesystem::path root_;
  std::filesystem::path savedWorkingDirectory_;
};

}  // namespace testing_support
