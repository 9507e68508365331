// code_page_437_test.cpp: the PC character set as Unicode and UTF-8.
#include "services/code_page_437.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Codes below 32 and code 127 are expected as printable glyphs, not control characters. Codes 0
// and 32 both give U+0020, while 255 gives the no-break space, a different character.
TEST(CodePage437, ControlCodesHaveTheirScreenGlyphs) {
  struct Row {
    unsigned char code;
    char32_t character;
    const char* reason;
  } rows[] = {
      {0, U' ', "an empty cell"},
      {7, U'\u2022', "bullet"},
      {9, U'\u25CB', "white circle"},
      {10, U'\u25D9', "inverse white circle"},
      {13, U'\u266A', "eighth note"},
      {24, U'\u2191', "up arrow"},
      {25, U'\u2193', "down arrow"},
      {31, U'\u25BC', "down triangle"},
      {32, U' ', "blank"},
      {127, U'\u2302', "house"},
      {255, U'\u00A0', "no-break space"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.character, services::codePage437Character(row.code)) << row.reason;
}

// The byte count follows from the character's value: U+2191 splits into the bits 0010, 000110 and
// 010001, which gives E2 86 91.
TEST(CodePage437, Utf8BytesOfOneTwoAndThreeBytes) {
  struct Row {
    unsigned char code;
    const char* bytes;
    const char* reason;
  } rows[] = {
      {'A', "A", "ASCII is one byte"},
      {0, " ", "an empty cell is a blank"},
      {130, "\xC3\xA9", "e acute: two bytes"},
      {24, "\xE2\x86\x91", "up arrow: three bytes"},
      {25, "\xE2\x86\x93", "down arrow: three bytes"},
      {219, "\xE2\x96\x88", "full block"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.bytes, services::codePage437Utf8(row.code)) << row.reason;
}

// The loop starts at 1 because code 0 shares the blank with code 32, so including it would make
// the insertion for 32 fail.
TEST(CodePage437, EveryCodeButTheEmptyCellShowsADifferentCharacter) {
  std::set<char32_t> seen;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
  // end.
  for (int code = 1; code < 256; ++code) {
    char32_t c = services::codePage437Character(static_cast<unsigned char>(code));
    EXPECT_TRUE(seen.insert(c).second) << code;
    EXPECT_GE(c, U' ') << "no control character reaches the terminal: " << code;
  }
}

}  // namespace
