// limits.h: the fixed sizes and limits of the program, each with its reason.
#pragma once

#include <cstddef>

namespace services {

// A user record of the board's user file is 163 bytes; it is the only record
// length the program uses.
constexpr int kRecordLength = 163;

// A DOS command tail holds 127 bytes; "/C", its blank and the closing CR take
// three of them, so a command line may have 124 characters.
constexpr std::size_t kCommandLineMaxLength = 124;

// A DOS full name (drive, colon, path and name) has at most 129 characters.
constexpr std::size_t kFullNameMaxLength = 129;

// Channels are numbered 1 to 255, as file numbers were.
constexpr int kLowestChannel = 1;
constexpr int kHighestChannel = 255;

// Item files are read forward in blocks of this many bytes.
constexpr std::size_t kItemBlockLength = 512;

// A byte 1Ah (Ctrl-Z) ends the data of a text file.
constexpr unsigned char kEndOfFileMark = 0x1A;

// The number syntax examines at most this many characters of a text.
constexpr std::size_t kNumberScanLimit = 255;

// Only this many significant digits of a decimal number are used.
constexpr int kSignificantDigitLimit = 18;

// A number pattern has 1 to 24 "#" positions.
constexpr int kPatternMaxPositions = 24;

// A redirected report is laid out for the standard 80-column screen.
constexpr int kStreamLineWidth = 80;

// The name field at the start of a user record.
constexpr std::size_t kUserNameFieldLength = 31;

}  // namespace services
