// code_page_437.h: the PC character set: which Unicode character shows each
// of the 256 codes on a terminal, and its UTF-8 bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace services {

// The character that shows code c: the graphic of the PC screen for every
// code, the control codes 1-31 and 127 included (24 is an up arrow, 25 a
// down arrow). Code 0 is an empty cell and gives a blank (U+0020).
char32_t codePage437Character(unsigned char c);

// The same character written as UTF-8 (one to three bytes).
std::string codePage437Utf8(unsigned char c);

// The code that shows `character`, or -1 when the PC character set has none.
// U+0020 is the blank 32 (not the empty cell 0); every other character
// shows one code at most.
int codePage437Code(char32_t character);

// The character of the UTF-8 sequence at the start of `bytes` and its length
// in bytes; 0 when no valid sequence starts there (a stray or missing
// continuation byte, an overlong form, a surrogate, past U+10FFFF).
std::size_t decodeUtf8(std::string_view bytes, char32_t& character);

}  // namespace services
