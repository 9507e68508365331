// console_win32_test.cpp: standard output redirected to a file or to NUL is
// no console and gets the bytes as they are; the clock reads the local time.
#include "platform/console.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/win32_scratch.h"

namespace {

// Standard output on `handle` for as long as it lives.
class StandardOutputOn {
 public:
  // The former handle is saved before the new one is set, and the destructor puts it back even
  // when an assertion leaves the test early. Neither handle is closed here; the tests close their
  // own after the block.
  explicit StandardOutputOn(HANDLE handle) : saved_(GetStdHandle(STD_OUTPUT_HANDLE)) {
    SetStdHandle(STD_OUTPUT_HANDLE, handle);
  }
  ~StandardOutputOn() { SetStdHandle(STD_OUTPUT_HANDLE, saved_); }

 private:
  HANDLE saved_;
};

TEST(WindowsConsole, RedirectedToAFileTheBytesGoOutAsTheyAre) {
  testing_support::Win32Scratch scratch;
  HANDLE file = CreateFileW(scratch.path("out.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  // The length is given because the text holds a zero byte, at which a plain C string would end.
  // The lone line feed, the Ctrl-Z and the high bytes would show any translation on the way.
  const std::string bytes("line\r\nbare\nctrl-z \x1a high \x18\x19\xc4 nul \0 end", 37);
  {
    StandardOutputOn redirected(file);
    // Created after the redirection, so it finds the new handle, and destroyed before it, so it
    // never outlives that handle's turn as standard output.
    auto console = platform::createHostConsole();
    EXPECT_FALSE(console->isOutputTerminal());
    // The first 10 bytes end after "bare", so the lone line feed opens the second write. The file
    // must show no trace of the seam.
    console->write(bytes.data(), 10);
    console->write(bytes.data() + 10, bytes.size() - 10);
    console->flush();
    platform::CursorPosition position;
    EXPECT_FALSE(console->readCursorPosition(position));
    // Without a console window the width falls back to 80.
    EXPECT_EQ(80, console->size().columns);
  }
  CloseHandle(file);
  EXPECT_EQ(bytes, scratch.contents("out.txt"));
}

TEST(WindowsConsole, TheNullDeviceIsNoConsoleAndAWriteThereGoesNowhere) {
  // NUL is a character device, the same file type that a console handle has, so the type alone
  // does not tell them apart.
  HANDLE null = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, null);
  {
    StandardOutputOn redirected(null);
    auto console = platform::createHostConsole();
    EXPECT_FALSE(console->isOutputTerminal());
    console->write("gone\r\n", 6);
    console->flush();
  }
  CloseHandle(null);
}

TEST(WindowsConsole, AWriteToAClosedHandleIsGivenUp) {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
  // With the reading end gone, writes to the pipe fail. The test has no expectation after the
  // flush: it passes when the calls return.
  CloseHandle(read);
  {
    StandardOutputOn redirected(write);
    auto console = platform::createHostConsole();
    console->write("nobody reads this\r\n", 19);
    console->flush();
  }
  CloseHandle(write);
}

TEST(WindowsClock, LocalTimeWithHundredths) {
  auto clock = platform::createHostClock();
  SYSTEMTIME before;
  GetLocalTime(&before);
  platform::LocalTime now = clock->now();
  EXPECT_EQ(before.wYear, now.year);
  // Windows gives milliseconds from 0 to 999, so hundredths must lie between 0 and 99.
  EXPECT_GE(now.hundredths, 0);
  EXPECT_LE(now.hundredths, 99);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.second, 59);
}

}  // namespace
