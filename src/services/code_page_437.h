// code_page_437.h: the PC character set: which Unicode character shows each
// of the 256 codes on a terminal, and its UTF-8 bytes.
#pragma once

#include <string>

namespace services {

// The character that shows code c: the graphic of the PC screen for every
// code, the control codes 1-31 and 127 included (24 is an up arrow, 25 a
// down arrow). Code 0 is an empty cell and gives a blank (U+0020).
char32_t codePage437Character(unsigned char c);

// The same character written as UTF-8 (one to three bytes).
std::string codePage437Utf8(unsigned char c);

}  // namespace services
