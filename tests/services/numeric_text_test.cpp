// numeric_text_test.cpp: the number syntax of texts and integer items.
#include "services/numeric_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "support/expect_fatal.h"

namespace {

using testing_support::expectFatal;

// Error numbers as plain ints, so that a row can hold them and they can be compared with the cast
// ErrorNumber.
constexpr int kOverflow = 6;
constexpr int kTypeMismatch = 13;

// The text is a std::string rather than a C string because some rows hold a NUL or are built by
// joining long runs of characters.
struct ValueRow {
  std::string text;
  double value;
  const char* reason;
};

struct StopRow {
  std::string text;
  int error;
  const char* reason;
};

// Taking the array by reference lets the compiler deduce N, so a table can grow without a count to
// keep in step. Each row goes through both readings, the one that stops and the one that reports
// failure, which ties their results together.
template <std::size_t N>
void expectValues(const ValueRow (&rows)[N]) {
  for (const ValueRow& row : rows) {
    double value = services::numericValue(row.text);
    EXPECT_EQ(row.value, value) << row.reason << ": [" << row.text << "]";
    // The equality above can't tell -0.0 from 0.0, since they compare equal. The sign bit does, so
    // rows such as "-0" and "-1E-400" would fail here if the sign survived on a zero.
    EXPECT_FALSE(std::signbit(value) && value == 0.0) << row.reason << ": a zero comes back as plain 0";
    // The reading that does not stop gives the same value.
    double quiet = -1;
    // Left unset, because on success just the return value and the number are compared.
    services::ErrorNumber failure;
    EXPECT_TRUE(services::readsAsNumber(row.text, quiet, failure)) << row.reason;
    EXPECT_EQ(row.value, quiet) << row.reason << ": [" << row.text << "]";
  }
}

// Counterpart of expectValues for texts that must stop. Both readings have to agree on the error
// number as well as on the refusal.
template <std::size_t N>
void expectStops(const StopRow (&rows)[N]) {
  for (const StopRow& row : rows) {
    // The trace attaches the row to failures reported from inside expectFatal, which knows nothing
    // of the table.
    SCOPED_TRACE(std::string(row.reason) + ": [" + row.text + "]");
    expectFatal(row.error, [&] { services::numericValue(row.text); });
    // The reading that does not stop names the same error.
    double quiet = -1;
    // Given a value beforehand, so the comparison below reads something defined even if the
    // reading returns false without setting it.
    services::ErrorNumber failure = services::ErrorNumber::unprintableError;
    EXPECT_FALSE(services::readsAsNumber(row.text, quiet, failure));
    EXPECT_EQ(row.error, static_cast<int>(failure));
  }
}

// One row for each main branch of the syntax. "1.5D2" is 1.5 times 10 to the 2, "&O17" is 1*8 + 7
// = 15, and "&H10000" stays 65536 because it is too large for the 16-bit reading that "&HFFFF"
// gets further down.
TEST(NumericValue, ExamplesOfTheNumberSyntax) {
  const ValueRow rows[] = {
      {"", 0, "empty text"},
      {"06", 6, "leading zero"},
      {"/5", 0, "begins with a slash"},
      {"-.5", -0.5, "sign and point without integer digits"},
      {"1.5D2", 150, "D exponent"},
      {"&O17", 15, "octal"},
      {"&17", 15, "bare ampersand is octal"},
      {"&H10000", 65536, "hexadecimal above 16 bits"},
      {"5%", 5, "integer mark on an integer"},
      {"1 000", 1000, "blank among digits is ignored"},
  };
  expectValues(rows);
}

// Blanks, tabs, CRs and LFs are skipped inside a decimal, and the first character that can't
// continue the number ends it without an error. A text with no digit therefore reads as 0 instead
// of stopping.
TEST(NumericValue, DecimalForm) {
  // The exponent part may be incomplete: "1E" and "1E+" count as exponent 0, and in "1E--3" the
  // second sign ends the number before a digit is seen, so the value stays 1. 9007199254740993
  // lies halfway between two doubles and goes to the even one below.
  const ValueRow rows[] = {
      {"   \t\n12", 12, "leading blanks, tabs and LFs"},
      {"\r12", 12, "a CR is ignored in a decimal"},
      {"- 5", -5, "blank between sign and digits"},
      {"+7", 7, "plus sign"},
      {"1 . 5", 1.5, "blanks around the point"},
      {"1\t2\r3\n4", 1234, "tab, CR and LF among the digits"},
      {"1 E 2", 100, "blanks around the exponent letter"},
      {"1E - 2", 0.01, "blank between exponent letter and sign"},
      {"1E 1 2", 1e12, "blank among exponent digits"},
      {"1e+2", 100, "lower-case e, explicit plus"},
      {"1E-2", 0.01, "negative exponent"},
      {"1d2", 100, "lower-case d"},
      {"1E", 1, "exponent letter without digits"},
      {"1E+", 1, "exponent letter and sign without digits"},
      {"1E--3", 1, "second sign ends the exponent"},
      {"1E3.5", 1000, "point after the exponent ends the number"},
      {"1.2.3", 1.2, "second point ends the number"},
      {"5-3", 5, "sign after the digits ends the number"},
      {"12abc", 12, "letter ends the number"},
      {"1,5", 1, "comma ends the number"},
      {"1/2", 1, "slash ends the number"},
      {"abc", 0, "no number"},
      {"\"5", 0, "begins with a quote"},
      {"+", 0, "lone plus"},
      {"-", 0, "lone minus"},
      {".", 0, "lone point"},
      {"-0", 0, "minus zero is plain zero"},
      {"-.", 0, "sign and point, no digit"},
      {"E5", 0, "no digit before the exponent"},
      {"-E5", 0, "no digit before the exponent, with sign"},
      {"0.1", 0.1, "nearest double of a tenth"},
      {"123.456", 123.456, "ordinary fraction"},
      {"1.5e-5", 1.5e-5, "small fraction"},
      {"10E-1", 1, "exponent moves the point back"},
      {".000001", 1e-6, "zeros after the point are not significant but scale"},
      {"9007199254740993", 9007199254740992.0, "two to the 53 plus one ties to even"},
      {std::string("5\0" "6", 3), 5, "NUL ends the number"},
      {"\xff" "5", 0, "a high byte is no digit"},
      {"12 %abc", 12, "the rest after a mark is ignored"},
  };
  expectValues(rows);
}

// Counting starts at the first nonzero digit. Digits past the eighteenth lose their value but keep
// their place: a 1 with twenty zeros is still 1e20. After the point a dropped digit changes
// nothing, so 0.1234567890123456789 reads like the same fraction without its final 9.
TEST(NumericValue, OnlyEighteenSignificantDigitsCount) {
  // In "00000.00012E4" the significant digits are 12 with five places after the point; 12 times 10
  // to the -5, times 10 to the 4, gives 1.2.
  const ValueRow rows[] = {
      // 2^60 + 129: all 19 digits would round up to 2^60 + 256; the
      // nineteenth digit counts as zero, leaving it below the halfway point.
      {"1152921504606847105", 1152921504606846976.0, "nineteenth digit counts as zero"},
      {"1152921504606847100", 1152921504606846976.0, "the same with the zero written"},
      {"100000000000000000000", 1e20, "digits past the eighteenth still scale"},
      {"1" + std::string(30, '0'), 1e30, "thirty zeros"},
      {"0.1234567890123456789", 0.123456789012345678, "fraction digits past the eighteenth are dropped"},
      {std::string(100, '0') + "7", 7, "many leading zeros are not significant"},
      {"0." + std::string(20, '0') + "1", 1e-21, "zeros after the point before the first digit"},
      {"00000.00012E4", 1.2, "leading zeros on both sides of the point"},
  };
  expectValues(rows);
}

// The two ends of the range behave differently: a value too small becomes plain 0, a value too
// large stops with overflow. Exponents longer than an integer can hold must keep their direction,
// so the accumulated exponent may not wrap around.
TEST(NumericValue, RangeOfADouble) {
  // The last row shows why digits and exponent have to be combined before the range is judged: 1
  // with 200 zeros and E-200 is exactly 1. A zero mantissa stays 0 whatever its exponent.
  const ValueRow rows[] = {
      {"1.7976931348623157E308", std::numeric_limits<double>::max(), "largest double"},
      {"1.7976931348623158E308", std::numeric_limits<double>::max(), "rounds down to the largest double"},
      {"-1.7976931348623157E308", -std::numeric_limits<double>::max(), "most negative double"},
      {"2.2250738585072014E-308", std::numeric_limits<double>::min(), "smallest normal"},
      {"1E-310", 1e-310, "subnormal"},
      {"4.9406564584124654E-324", std::numeric_limits<double>::denorm_min(), "smallest subnormal"},
      {"3E-324", std::numeric_limits<double>::denorm_min(), "rounds up to the smallest subnormal"},
      {"2E-324", 0, "below half the smallest subnormal"},
      {"1E-400", 0, "far too small"},
      {"-1E-400", 0, "far too small, negative, is plain zero"},
      {"1E-999999999", 0, "huge negative exponent"},
      {"1E-99999999999999999999999", 0, "exponent beyond any integer"},
      {"0E999999999", 0, "zero with a huge exponent"},
      {"1" + std::string(200, '0') + "E-200", 1, "many trailing digits cancel the exponent"},
  };
  expectValues(rows);
  // Size comes from digits and exponent together: 1 with 250 zeros and E60 is 1e310, too large
  // although neither part is alone. "1E400%" reports overflow, not the mismatch that an exponent
  // under an integer mark gives otherwise, which fixes the order of the two checks.
  const StopRow stops[] = {
      {"1E400", kOverflow, "beyond the double range"},
      {"-1E400", kOverflow, "beyond the double range, negative"},
      {"1.7976931348623159E308", kOverflow, "rounds beyond the largest double"},
      {"1E999999999", kOverflow, "huge exponent"},
      {"1E99999999999999999999999", kOverflow, "exponent beyond any integer"},
      {".0000000001E999999999999", kOverflow, "small mantissa, huge exponent"},
      {"1" + std::string(250, '0') + "E60", kOverflow, "digits and exponent together beyond the range"},
      {"1E400%", kOverflow, "overflow before the mark is tested"},
  };
  expectStops(stops);
}

// Without a mark, digits worth 8000 to FFFF are read as signed 16-bit values and larger ones as
// signed 32-bit values. A minus after the prefix is applied to the unsigned digits first:
// "&H-FFFF" is -65535, whereas taking the 16-bit reading first would give 1.
TEST(NumericValue, HexadecimalAndOctal) {
  // Blanks behave unlike those in a decimal: after the prefix they end the number, so "&H1 0" is 1
  // and the mark in "&H1 %" isn't seen. Forty leading zeros are fine because the limit is on bits
  // needed, not on digits written.
  const ValueRow rows[] = {
      {"&HFF", 255, "hexadecimal"},
      {"&hff", 255, "lower-case prefix and digits"},
      {"&HfF", 255, "mixed-case digits"},
      {"&HFFFF", -1, "16-bit reading"},
      {"&H8000", -32768, "16-bit reading of the sign bit"},
      {"&H7FFF", 32767, "largest positive 16-bit"},
      {"&O177777", -1, "octal 16-bit reading"},
      {"&o7", 7, "lower-case o"},
      {"&HFFFFFFFF", -1, "32-bit two's complement"},
      {"&H80000000", -2147483648.0, "32-bit sign bit"},
      {"&H7FFFFFFF", 2147483647, "largest 32-bit"},
      {"&O37777777777", -1, "octal 32 bits"},
      {"&H-1", -1, "minus after the prefix"},
      {"&H-FFFF", -65535, "negated value outside 16 bits stays"},
      {"&H-10000", -65536, "negated 65536"},
      {"&H-FFFFFFFF", 1, "negated wraps in 32 bits"},
      {"&H+10", 16, "plus after the prefix"},
      {"&H", 0, "no digit"},
      {"&", 0, "lone ampersand"},
      {"&H-", 0, "sign without digit"},
      {"&H--1", 0, "second sign is no digit"},
      {"&8", 0, "8 is no octal digit"},
      {"&O8", 0, "8 is no octal digit after &O"},
      {"&H1G", 1, "G ends the digits"},
      {"&H 1", 0, "a blank ends the number"},
      {"&H1 0", 1, "a blank ends the digits"},
      {"  \t\n&H10", 16, "leading blanks before the prefix"},
      {"&H1.5", 1, "a point ends the digits"},
      {"&H" + std::string(40, '0') + "1", 1, "leading zeros need no bits"},
      {"&H1 %", 1, "blank before a mark: no mark"},
  };
  expectValues(rows);
  // Needing more than 32 bits stops, and the minus doesn't help: "&H-100000000" is refused for its
  // digits before negation.
  const StopRow stops[] = {
      {"&H100000000", kOverflow, "33 bits"},
      {"&O40000000000", kOverflow, "octal 33 bits"},
      {"&H-100000000", kOverflow, "33 bits negated"},
      {"&HFFFFFFFFFFFFFFFFFFFFFFFF", kOverflow, "far beyond 64 bits"},
      // A CR is no leading blank: the text is a decimal without digits,
      // and the ampersand after it is a long mark.
      {"\r&H10", kTypeMismatch, "ampersand after a CR is a mark"},
  };
  expectStops(stops);
}

// The integer and long marks restrict both form and range: no point, no exponent, at least one
// digit, and a value within 16 or 32 bits. The single and double marks add no such demand, so a
// lone "!" is 0 while a lone "%" stops.
TEST(NumericValue, TypeMarks) {
  // A mark also decides how hexadecimal digits are read. "&HFFFF%" takes the 16-bit reading and is
  // -1; "&HFFFF&" keeps the plain value 65535. A mark counts directly after the number, or after
  // blanks in a decimal, so the x in "5x%" hides it.
  const ValueRow rows[] = {
      {"5 %", 5, "blanks before the mark of a decimal"},
      {"-32768%", -32768, "smallest 16-bit"},
      {"32767%", 32767, "largest 16-bit"},
      {"5&", 5, "long mark"},
      {"2147483647&", 2147483647, "largest 32-bit"},
      {"-2147483648&", -2147483648.0, "smallest 32-bit"},
      {"5!", 5, "single mark"},
      {"5.5#", 5.5, "double mark"},
      {"1E3!", 1000, "single mark after an exponent"},
      {"!", 0, "single mark without digits"},
      {"#", 0, "double mark without digits"},
      {"5x%", 5, "a letter between: no mark"},
      {"5%%", 5, "one mark, the rest ignored"},
      {"&HFFFF%", -1, "16-bit reading fits the integer mark"},
      {"&HFFFFFFFF%", -1, "32-bit reading -1 fits"},
      {"&H-1%", -1, "negated hexadecimal fits"},
      {"&HFFFF&", 65535, "long mark keeps the digits' value"},
      {"&H8000&", 32768, "long mark: no 16-bit reading"},
      {"&H10000&", 65536, "long mark above 16 bits"},
      {"&H-80000000&", -2147483648.0, "smallest long"},
      {"&H-1&", -1, "negated long"},
      {"&HFF!", 255, "single mark on hexadecimal"},
      {"&H10000#", 65536, "double mark on hexadecimal"},
  };
  expectValues(rows);
  // Form is tested apart from value: "5.0%" is refused though it is whole, and "5E%" though its
  // exponent has no digits. Under the long mark the digits count unsigned, so "&HFFFFFFFF&" is
  // 4294967295 and too large, while the same digits under the integer mark read as -1 and pass.
  const StopRow stops[] = {
      {"5.5%", kTypeMismatch, "point under the integer mark"},
      {"5.0%", kTypeMismatch, "point, though the value is whole"},
      {"5.%", kTypeMismatch, "trailing point"},
      {"5E0%", kTypeMismatch, "exponent under the integer mark"},
      {"5E%", kTypeMismatch, "exponent letter alone counts"},
      {"32768%", kTypeMismatch, "one past the 16-bit range"},
      {"-32769%", kTypeMismatch, "one below the 16-bit range"},
      {"%", kTypeMismatch, "no digit"},
      {"-%", kTypeMismatch, "sign only"},
      {"5.5&", kTypeMismatch, "point under the long mark"},
      {"1E2&", kTypeMismatch, "exponent under the long mark"},
      {"2147483648&", kTypeMismatch, "one past the 32-bit range"},
      {"-2147483649&", kTypeMismatch, "one below the 32-bit range"},
      {"&&", kTypeMismatch, "octal without digits, long mark"},
      {"&%", kTypeMismatch, "octal without digits, integer mark"},
      {"&H%", kTypeMismatch, "hexadecimal without digits"},
      {"&H-&", kTypeMismatch, "hexadecimal sign without digits"},
      {"&H10000%", kTypeMismatch, "65536 has no 16-bit reading"},
      {"&H-FFFF%", kTypeMismatch, "negated beyond 16 bits"},
      {"&HFFFFFFFF&", kTypeMismatch, "unsigned digits beyond the long range"},
      {"&H80000000&", kTypeMismatch, "2147483648 under the long mark"},
  };
  expectStops(stops);
}

// The window of 255 characters opens at the number itself, after leading blanks and after a
// hexadecimal or octal prefix. Whatever lies beyond it is treated as absent, including marks and
// points that would otherwise cause a stop.
TEST(NumericValue, OnlyTheFirst255CharactersAreExamined) {
  // 254 zeros leave one place in the window. With "12" appended, the 1 is character 255 and
  // counts, the 2 is character 256 and doesn't.
  const std::string zeros(254, '0');
  // Blanks that are skipped inside a decimal still use up the window: after "1" and 300 blanks the
  // 7 is character 302, so the value stays 1.
  const ValueRow rows[] = {
      {zeros + "12", 1, "the 256th character is not examined"},
      {"   \t" + zeros + "12", 1, "leading blanks are not counted"},
      {zeros + "5%", 5, "a mark past the window is not seen"},
      {zeros + "5.5%", 5, "the point past the window is not seen"},
      {std::string(255, '0') + "9", 0, "the only digit lies past the window"},
      {"&H" + zeros + "12", 1, "hexadecimal window starts after the prefix"},
      {"&" + zeros + "12", 1, "bare ampersand: window starts after it"},
      {"&H" + zeros + "1%", 1, "hexadecimal mark past the window"},
      {std::string(300, ' ') + "7", 7, "blanks before the number do not count"},
      {"1" + std::string(300, ' ') + "7", 1, "ignored blanks inside a decimal do count"},
  };
  expectValues(rows);
}

// An item is read with the number syntax above and then rounded to 16 bits, so it can stop for
// either step: 13 from a mark that doesn't fit, 6 from the reading or from the rounding. "&HFFFF"
// passes as -1, but "&HFFFF&" reads as 65535 and fails in the rounding.
TEST(IntegerItemValue, RoundsHalvesToEvenAndStopsOutside16Bits) {
  struct Row {
    std::string text;
    int value;  // 0 with error set: the stop
    int error;
    const char* reason;
  } rows[] = {
      {"12.5", 12, 0, "half to even, down"},
      {"13.5", 14, 0, "half to even, up"},
      {"-2.5", -2, 0, "negative half to even"},
      {"12.51", 13, 0, "above the half"},
      {"12abc", 12, 0, "the rest is ignored"},
      {"abc", 0, 0, "no number"},
      {"", 0, 0, "empty item"},
      {"\"5\"", 0, 0, "begins with a quote"},
      {"1e3", 1000, 0, "exponent"},
      {"&HFF", 255, 0, "hexadecimal"},
      {"&HFFFF", -1, 0, "16-bit reading"},
      {"-32768", -32768, 0, "smallest"},
      {"32767", 32767, 0, "largest"},
      {"32767.49", 32767, 0, "rounds down into the range"},
      {"-32768.5", -32768, 0, "half to even stays in the range"},
      {"5\n20", 520, 0, "an LF inside the item is ignored"},
      {"1\t000", 1000, 0, "a tab inside the item is ignored"},
      {"5%", 5, 0, "integer mark"},
      {"32768", 0, kOverflow, "one past the range"},
      {"-32769", 0, kOverflow, "one below the range"},
      {"32767.5", 0, kOverflow, "rounds to 32768"},
      {"&H10000", 0, kOverflow, "65536"},
      {"&HFFFF&", 0, kOverflow, "the long mark keeps 65535"},
      {"1E400", 0, kOverflow, "beyond the double range"},
      {"5.5%", 0, kTypeMismatch, "mark does not fit"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.reason) + ": [" + row.text + "]");
    // A row with an error leaves its value field at 0 as a filler, so the error has to be looked
    // at first.
    if (row.error != 0) {
      expectFatal(row.error, [&] { services::integerItemValue(row.text); });
    } else {
      EXPECT_EQ(row.value, services::integerItemValue(row.text));
    }
  }
}

}  // namespace
