// numeric_text.cpp: the number syntax: decimal with ignored blanks, &H and
// &O with their 32- and 16-bit readings, and the type marks.
#include "services/numeric_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "services/fatal.h"
#include "services/numeric_rules.h"

namespace services {
namespace {

// The number syntax examines at most this many characters of a text.
constexpr std::size_t kNumberScanLimit = 255;

// Only this many significant digits of a decimal number are used.
constexpr int kSignificantDigitLimit = 18;

// What was read, apart from its value: enough to test a type mark.
struct Reading {
  double value = 0.0;
  bool hasDigits = false;
  // Written without point and exponent (decimal), or any &H/&O number.
  bool integerForm = true;
  // &H/&O only: the unsigned value of the digits with its sign applied.
  std::int64_t signedDigits = 0;
  // The characters the number took, from the start of its window.
  std::size_t length = 0;
  // Set when reading it stops the run: with this error.
  bool failed = false;
  ErrorNumber failure = ErrorNumber::overflow;
};

bool isLeadingBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Blanks, tabs, CRs and LFs may stand anywhere inside a decimal number.
bool isIgnoredInDecimal(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isExponentLetter(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

// The digit's value in `base` (8 or 16), or -1 when it is none.
int digitIn(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  return value < base ? value : -1;
}

bool fitsInt16(double x) { return x >= -32768.0 && x <= 32767.0; }
bool fitsInt32(double x) { return x >= -2147483648.0 && x <= 2147483647.0; }

Reading readHexOrOctal(std::string_view window, int base) {
  Reading reading;
  std::size_t i = 0;
  bool negative = false;
  if (i < window.size() && (window[i] == '+' || window[i] == '-')) {
    negative = window[i] == '-';
    ++i;
  }
  std::uint64_t digits = 0;
  for (; i < window.size(); ++i) {
    int digit = digitIn(window[i], base);
    if (digit < 0) break;
    digits = digits * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    // Digits beyond 32 bits have no reading; stop rather than wrap.
    if (digits > 0xFFFFFFFFu) {
      reading.failed = true;
      return reading;
    }
    reading.hasDigits = true;
  }
  reading.length = i;
  reading.signedDigits = negative ? -static_cast<std::int64_t>(digits) : static_cast<std::int64_t>(digits);
  std::uint32_t bits = static_cast<std::uint32_t>(digits);
  if (negative) bits = 0u - bits;
  std::int32_t wide = static_cast<std::int32_t>(bits);
  // 0 to 65535 is a 16-bit pattern: &HFFFF is -1.
  if (wide >= 0 && wide <= 0xFFFF) wide = static_cast<std::int16_t>(static_cast<std::uint16_t>(wide));
  reading.value = wide;
  return reading;
}

// The decimal value of up to 18 significant digits times ten to `exponent`,
// rounded to the nearest double; `overflow` set beyond the double range.
double decimalValue(std::string_view digits, std::int64_t exponent, bool& overflow) {
  if (digits.empty()) return 0.0;
  // The scientific exponent of the leading digit decides overflow against
  // underflow; bounded well before it could overflow an int64.
  std::int64_t leading = exponent + static_cast<std::int64_t>(digits.size()) - 1;
  if (leading > 400) {
    overflow = true;
    return 0.0;
  }
  if (leading < -400) return 0.0;
  // "<digits>e<exponent>" through the locale-free conversion.
  char text[64];
  std::size_t length = digits.copy(text, digits.size());
  text[length++] = 'e';
  auto written = std::to_chars(text + length, text + sizeof text, exponent);
  double value = 0.0;
  auto parsed = std::from_chars(text, written.ptr, value);
  if (parsed.ec == std::errc::result_out_of_range) {
    if (leading > 0) overflow = true;
    return 0.0;
  }
  if (std::isinf(value)) overflow = true;
  return value;
}

// A decimal number's window as it is read, passing over what is ignored in it.
struct DecimalScan {
  std::string_view window;
  std::size_t i = 0;

  bool atEnd() const { return i >= window.size(); }
  char at() const { return atEnd() ? '\0' : window[i]; }
  void skipIgnored() {
    while (!atEnd() && isIgnoredInDecimal(window[i])) ++i;
  }
  // Takes a sign if one stands here: true for a minus.
  bool takeSign() {
    bool negative = at() == '-';
    if (at() == '+' || negative) ++i;
    return negative;
  }
};

// The digits of a mantissa that are used, and the powers of ten that they
// are short of, or past.
struct Mantissa {
  char significant[kSignificantDigitLimit];
  std::size_t count = 0;
  std::int64_t scale = 0;
};

// The digits and the point, up to the first other character.
void readMantissa(DecimalScan& scan, Reading& reading, Mantissa& mantissa) {
  bool seenPoint = false;
  for (;;) {
    scan.skipIgnored();
    if (scan.atEnd()) break;
    char c = scan.at();
    if (c == '.' && !seenPoint) {
      seenPoint = true;
      reading.integerForm = false;
      ++scan.i;
      continue;
    }
    if (!isDigit(c)) break;
    reading.hasDigits = true;
    ++scan.i;
    bool leadingZero = c == '0' && mantissa.count == 0;
    if (leadingZero) {
      if (seenPoint) --mantissa.scale;
    } else if (mantissa.count < kSignificantDigitLimit) {
      mantissa.significant[mantissa.count++] = c;
      if (seenPoint) --mantissa.scale;
    } else if (!seenPoint) {
      // Digits past the eighteenth count as zeros.
      ++mantissa.scale;
    }
  }
}

// The exponent after an exponent letter, with its sign; 0 without a letter.
std::int64_t readExponent(DecimalScan& scan, Reading& reading) {
  if (scan.atEnd() || !isExponentLetter(scan.at())) return 0;
  reading.integerForm = false;
  ++scan.i;
  scan.skipIgnored();
  bool negative = scan.takeSign();
  std::int64_t exponent = 0;
  for (;;) {
    scan.skipIgnored();
    if (scan.atEnd() || !isDigit(scan.at())) break;
    // Held far past any double's range, but never past the int64's.
    if (exponent < 1000000000) exponent = exponent * 10 + (scan.at() - '0');
    ++scan.i;
  }
  return negative ? -exponent : exponent;
}

Reading readDecimal(std::string_view window) {
  Reading reading;
  DecimalScan scan{window};
  scan.skipIgnored();
  bool negative = scan.takeSign();
  Mantissa mantissa;
  readMantissa(scan, reading, mantissa);
  std::int64_t exponent = readExponent(scan, reading);
  scan.skipIgnored();
  reading.length = scan.i;

  double magnitude = decimalValue(std::string_view(mantissa.significant, mantissa.count), mantissa.scale + exponent,
                                  reading.failed);
  if (reading.failed) return reading;
  // A zero is plain 0, whatever sign was written.
  reading.value = (negative && magnitude != 0.0) ? -magnitude : magnitude;
  return reading;
}

// The reading of `text`; `failed` tells the error that stops the run.
Reading readNumericText(const std::string& text) {
  std::string_view rest(text);
  std::size_t start = 0;
  while (start < rest.size() && isLeadingBlank(rest[start])) ++start;
  rest.remove_prefix(start);

  bool hexOrOctal = !rest.empty() && rest[0] == '&';
  int base = 8;
  if (hexOrOctal) {
    std::size_t prefix = 1;
    if (rest.size() > 1 && (rest[1] == 'H' || rest[1] == 'h')) {
      base = 16;
      prefix = 2;
    } else if (rest.size() > 1 && (rest[1] == 'O' || rest[1] == 'o')) {
      prefix = 2;
    }
    rest.remove_prefix(prefix);
  }
  std::string_view window = rest.substr(0, kNumberScanLimit);

  Reading reading = hexOrOctal ? readHexOrOctal(window, base) : readDecimal(window);
  if (reading.failed || reading.length >= window.size()) return reading;
  bool fits = true;
  switch (window[reading.length]) {
    case '%':
      fits = reading.hasDigits && reading.integerForm && fitsInt16(reading.value);
      break;
    case '&':
      if (hexOrOctal) {
        fits = reading.hasDigits && reading.signedDigits >= -2147483648LL && reading.signedDigits <= 2147483647LL;
        // A long integer mark keeps the 32-bit reading.
        reading.value = static_cast<double>(reading.signedDigits);
      } else {
        fits = reading.hasDigits && reading.integerForm && fitsInt32(reading.value);
      }
      break;
    default:
      break;
  }
  if (!fits) {
    reading.failed = true;
    reading.failure = ErrorNumber::typeMismatch;
  }
  return reading;
}

}  // namespace

double numericValue(const std::string& text) {
  Reading reading = readNumericText(text);
  if (reading.failed) raiseFatal(reading.failure, StopPlace::numberUnreadable);
  return reading.value;
}

bool readsAsNumber(const std::string& text, double& value, ErrorNumber& failure) {
  Reading reading = readNumericText(text);
  value = reading.failed ? 0.0 : reading.value;
  failure = reading.failure;
  return !reading.failed;
}

std::int16_t integerItemValue(const std::string& text) { return roundToInt16(numericValue(text)); }

}  // namespace services
