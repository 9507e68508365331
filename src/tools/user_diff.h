// user_diff.h: what differs between two user files, record by record
// (gondamir-users diff).
#pragma once

#include <string>
#include <string_view>

namespace tools {

// One line, ended by LF, for each record that differs between the two files,
// in record order:
//   12 "JOHN SMITH": level 10 -> 20, numerator 9 -> 12
//   13 "NEW USER": added: level=10 skip1=0 skip2=0 denominator=0 numerator=0
//   14 "OLD USER": gone: level=20 skip1=0 skip2=0 denominator=5 numerator=1
// naming each field that changed (name, level, skip1, skip2, denominator,
// numerator, and the bytes no field holds by their offsets), and last the
// bytes after the last whole record when they differ. Names are written as a
// listing writes them; with `pcLetters` (a UTF-8 locale) their PC characters
// as letters and the arrow as →. Empty when the files are the same.
std::string diffUserFiles(std::string_view oldBytes, std::string_view newBytes, bool pcLetters = false);

}  // namespace tools
