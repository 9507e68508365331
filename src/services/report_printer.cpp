// report_printer.cpp: print items, the column rules, the number field and the
// stream form of the one-character step.
#include "services/report_printer.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstddef>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "services/fatal.h"

namespace services {
namespace {

// A number pattern has 1 to 24 "#" positions.
constexpr int kPatternMaxPositions = 24;

// A redirected report is laid out for the standard 80-column screen.
constexpr int kStreamLineWidth = 80;

constexpr unsigned char kLineEnd = 13;

// A double carries at most 16 significant decimal digits into a printed number.
constexpr int kPrintedDigits = 16;

// Enough digits after the point to hold the exact decimal expansion of any
// double (767 significant digits at most).
constexpr int kExactPrecision = 770;

class StreamOutput : public CharacterOutput {
 public:
  explicit StreamOutput(platform::Console& console)
      : console_(console), flushAtLineEnd_(console.isOutputTerminal()) {}

  void writeChar(unsigned char c) override {
    switch (c) {
      case 0:
        return;
      case 13:
      case 10:
        console_.write("\r\n", 2);
        column_ = 1;
        lineEnded();
        return;
      case 11:
      case 12:
        writeByte(c);
        column_ = 1;
        lineEnded();
        return;
      case 9:
        writeByte(c);
        // The next of 9, 17, 25, ... past the current column.
        column_ = column_ > INT_MAX - 8 ? INT_MAX : ((column_ - 1) / 8 + 1) * 8 + 1;
        return;
      default:
        writeByte(c);
        if (column_ < INT_MAX) ++column_;
        return;
    }
  }
  // Plain characters go on to the console in runs; the others one by one.
  void writeText(std::string_view text) override {
    std::size_t start = 0;
    for (std::size_t i = firstNotPlain(text, 0); i < text.size(); i = firstNotPlain(text, start)) {
      writeRun(text.substr(start, i - start));
      writeChar(static_cast<unsigned char>(text[i]));
      start = i + 1;
    }
    writeRun(text.substr(start));
  }
  int column() const override { return column_; }
  int lineWidth() const override { return kStreamLineWidth; }
  void flush() override { console_.flush(); }

 private:
  void writeByte(unsigned char c) {
    char byte = static_cast<char>(c);
    console_.write(&byte, 1);
  }

  // A character that is written as it is and moves one column on.
  static bool isPlain(unsigned char c) { return c != 0 && (c < 9 || c > 13); }

  // The position of the first character from `from` on that is not plain,
  // text.size() when there is none. Eight characters are looked at in one
  // step: only a word holding a code below 14 is looked at byte by byte.
  static std::size_t firstNotPlain(std::string_view text, std::size_t from) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    std::size_t i = from;
    for (; i + 8 <= text.size(); i += 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      if (((word - kOnes * 14) & ~word & kHighs) != 0) break;
    }
    for (; i < text.size(); ++i) {
      if (!isPlain(static_cast<unsigned char>(text[i]))) return i;
    }
    return i;
  }

  void writeRun(std::string_view run) {
    if (run.empty()) return;
    console_.write(run.data(), run.size());
    column_ = run.size() >= static_cast<std::size_t>(INT_MAX - column_) ? INT_MAX
                                                                          : column_ + static_cast<int>(run.size());
  }

  // On a terminal a line is out when it ends; redirected, the console holds
  // it in its block until a flush.
  void lineEnded() {
    if (flushAtLineEnd_) console_.flush();
  }

  platform::Console& console_;
  bool flushAtLineEnd_;
  int column_ = 1;
};

// A number as the printer sees it: a sign and significant digits, the value
// being d1.d2d3... times ten to `exponent`. Zero is the digit "0".
struct DecimalNumber {
  bool negative = false;
  std::string digits = "0";
  int exponent = 0;
};

void dropTrailingZeros(DecimalNumber& number) {
  std::size_t last = number.digits.find_last_not_of('0');
  if (last == std::string::npos) {
    number = DecimalNumber{};
    return;
  }
  number.digits.erase(last + 1);
}

// The first `count` digits of `digits` (zeros beyond its end), rounded half
// up on the next digit. Returns true when the rounding carried out of the
// first digit; the result then reads 1 followed by zeros.
bool roundDigits(const std::string& digits, std::size_t count, std::string& result) {
  result = digits.substr(0, std::min(count, digits.size()));
  result.resize(count, '0');
  if (count >= digits.size() || digits[count] < '5') return false;
  for (std::size_t i = count; i-- > 0;) {
    if (result[i] != '9') {
      ++result[i];
      return false;
    }
    result[i] = '0';
  }
  if (count > 0) result[0] = '1';
  return true;
}

DecimalNumber decimalOfInteger(std::int64_t value) {
  DecimalNumber number;
  number.negative = value < 0;
  std::uint64_t magnitude = number.negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  number.digits = std::to_string(magnitude);
  number.exponent = static_cast<int>(number.digits.size()) - 1;
  dropTrailingZeros(number);
  return number;
}

// The value rounded half up to 16 significant digits of its exact decimal
// expansion. Both zeros give positive zero. The value must be finite.
DecimalNumber decimalOfDouble(double value) {
  if (value == 0) return DecimalNumber{};
  // A whole number of at most 15 digits is its own exact expansion.
  if (std::fabs(value) < 1e15 && std::floor(value) == value) {
    return decimalOfInteger(static_cast<std::int64_t>(value));
  }
  char text[kExactPrecision + 32];
  std::to_chars_result done =
      std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific, kExactPrecision);
  std::string exact;
  const char* p = text;
  for (; p != done.ptr && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') exact.push_back(*p);
  }
  int exponent = 0;
  if (p != done.ptr) std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), done.ptr, exponent);

  DecimalNumber number;
  if (roundDigits(exact, kPrintedDigits, number.digits)) ++exponent;
  number.exponent = exponent;
  dropTrailingZeros(number);
  number.negative = std::signbit(value);
  return number;
}

// The whole number nearest the value, halves away from zero: its digits, no
// leading zeros, "0" for zero.
std::string wholeDigits(const DecimalNumber& number) {
  int integerDigits = number.exponent + 1;
  if (integerDigits <= 0) {
    bool roundsUp = integerDigits == 0 && number.digits[0] >= '5';
    return roundsUp ? "1" : "0";
  }
  std::string result;
  if (roundDigits(number.digits, static_cast<std::size_t>(integerDigits), result)) result.push_back('0');
  return result;
}

std::string twoDigitExponent(int e) {
  std::string text = e < 0 ? "-" : "+";
  int magnitude = std::abs(e);
  // Three-digit exponents do not fit: "%" stands for the lost digits.
  if (magnitude >= 100) return text + '%' + static_cast<char>('0' + magnitude % 10);
  text += static_cast<char>('0' + magnitude / 10);
  text += static_cast<char>('0' + magnitude % 10);
  return text;
}

// Too wide for the field: leading digits and a power of ten.
std::string exponentField(const DecimalNumber& number, int positions) {
  std::size_t digitCount = static_cast<std::size_t>(std::max(positions - 1, 1));
  std::string digits;
  int e = number.exponent - static_cast<int>(digitCount) + 1;
  if (roundDigits(number.digits, digitCount, digits)) ++e;
  return std::string("%") + (number.negative ? '-' : ' ') + digits + "D" + twoDigitExponent(e);
}

// The number field of a whole number, when it fits in `positions` (or is
// at most four characters too wide), made straight from its digits into
// `field`: the same field as from its decimal form. Returns the field's
// length, 0 when it is wider still.
constexpr std::size_t kIntegerFieldRoom = 32;

std::size_t integerField(std::int32_t value, int positions, char (&field)[kIntegerFieldRoom]) {
  char text[16];
  std::to_chars_result done = std::to_chars(text, text + sizeof text, value);
  std::size_t width = static_cast<std::size_t>(done.ptr - text);
  std::size_t room = static_cast<std::size_t>(positions);
  if (width <= room) {
    if (room > sizeof field) return 0;
    std::memset(field, ' ', room - width);
    std::memcpy(field + (room - width), text, width);
    return room;
  }
  if (width - room > 4) return 0;
  field[0] = '%';
  std::memcpy(field + 1, text, width);
  return width + 1;
}

std::string numberField(const DecimalNumber& number, int positions) {
  std::string body = (number.negative ? "-" : "") + wholeDigits(number);
  int width = static_cast<int>(body.size());
  if (width <= positions) return std::string(static_cast<std::size_t>(positions - width), ' ') + body;
  if (width - positions <= 4) return "%" + body;
  return exponentField(number, positions);
}

// The plain form of a double: sign or blank, the 16-digit value without
// trailing zeros, a blank. Positional for moderate magnitudes, otherwise a
// mantissa and a "D" exponent.
std::string plainDouble(const DecimalNumber& number) {
  std::string text = number.negative ? "-" : " ";
  const std::string& d = number.digits;
  int e = number.exponent;
  if (e >= 0 && e < kPrintedDigits) {
    std::size_t integerDigits = static_cast<std::size_t>(e) + 1;
    if (d.size() <= integerDigits) {
      text += d + std::string(integerDigits - d.size(), '0');
    } else {
      text += d.substr(0, integerDigits) + "." + d.substr(integerDigits);
    }
  } else if (e < 0 && e >= -7) {
    text += "0." + std::string(static_cast<std::size_t>(-e - 1), '0') + d;
  } else {
    text += d.substr(0, 1);
    if (d.size() > 1) text += "." + d.substr(1);
    text += "D" + twoDigitExponent(e);
  }
  return text + " ";
}

// Sign or blank, the digits, a blank; into `text`, returning the length.
std::size_t plainInteger(std::int32_t value, char (&text)[16]) {
  text[0] = value < 0 ? '-' : ' ';
  std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  std::to_chars_result done = std::to_chars(text + 1, text + sizeof text - 1, magnitude);
  *done.ptr = ' ';
  return static_cast<std::size_t>(done.ptr + 1 - text);
}

}  // namespace

std::unique_ptr<CharacterOutput> createStreamOutput(platform::Console& console) {
  return std::make_unique<StreamOutput>(console);
}

ReportPrinter::ReportPrinter(CharacterOutput& output) : output_(output) {}

int ReportPrinter::lineWidth() const { return std::max(output_.lineWidth(), 1); }

void ReportPrinter::applyFitRule(std::size_t length) {
  long long used = static_cast<long long>(output_.column()) - 1;
  if (used > 0 && static_cast<long long>(length) > lineWidth() - used) output_.writeChar(kLineEnd);
}

void ReportPrinter::writeBytes(std::string_view bytes) { output_.writeText(bytes); }

void ReportPrinter::finishItem(ItemEnd end) {
  if (end == ItemEnd::endLine) {
    output_.writeChar(kLineEnd);
    endStatement();
  }
}

int ReportPrinter::patternPositions() const {
  std::ptrdiff_t positions = patternPositions_;
  if (positions < 1 || positions > kPatternMaxPositions) {
    raiseFatal(ErrorNumber::illegalFunctionCall, StopPlace::patternPositions);
  }
  return static_cast<int>(positions);
}

void ReportPrinter::printText(std::string_view text, ItemEnd end) {
  if (patternInForce_) raiseFatal(ErrorNumber::typeMismatch, StopPlace::textUnderPattern);
  applyFitRule(text.size());
  writeBytes(text);
  finishItem(end);
}

void ReportPrinter::printInteger(std::int32_t value, ItemEnd end) {
  if (patternInForce_) {
    int positions = patternPositions();
    char field[kIntegerFieldRoom];
    std::size_t length = integerField(value, positions, field);
    if (length > 0) {
      writeBytes(std::string_view(field, length));
    } else {
      writeBytes(numberField(decimalOfInteger(value), positions));
    }
  } else {
    char text[16];
    std::size_t length = plainInteger(value, text);
    applyFitRule(length);
    writeBytes(std::string_view(text, length));
  }
  finishItem(end);
}

void ReportPrinter::printDouble(double value, ItemEnd end) {
  int positions = patternInForce_ ? patternPositions() : 0;
  // A finite double is all the arithmetic can leave; anything else has
  // overflowed somewhere.
  if (!std::isfinite(value)) raiseFatal(ErrorNumber::overflow, StopPlace::printNotFinite);
  if (patternInForce_) {
    writeBytes(numberField(decimalOfDouble(value), positions));
  } else {
    std::string text = plainDouble(decimalOfDouble(value));
    applyFitRule(text.size());
    writeBytes(text);
  }
  finishItem(end);
}

void ReportPrinter::setNumberPattern(std::string_view pattern) {
  patternPositions_ = std::count(pattern.begin(), pattern.end(), '#');
  patternInForce_ = true;
}

void ReportPrinter::tabTo(std::int16_t n) {
  int target = (std::max<int>(n, 1) - 1) % lineWidth();
  int used = output_.column() - 1;
  if (target < used) {
    output_.writeChar(kLineEnd);
    used = 0;
  }
  if (used < target) {
    static constexpr char kBlanks[] = "                                                                ";
    for (int left = target - used; left > 0;) {
      int run = std::min(left, static_cast<int>(sizeof kBlanks - 1));
      output_.writeText(std::string_view(kBlanks, static_cast<std::size_t>(run)));
      left -= run;
    }
  }
}

void ReportPrinter::endStatement() {
  patternPositions_ = 0;
  patternInForce_ = false;
}

std::string ReportPrinter::repeatChar(std::int16_t count, unsigned char code) {
  if (count < 0) raiseFatal(ErrorNumber::illegalFunctionCall, StopPlace::repeatNegative);
  return std::string(static_cast<std::size_t>(count), static_cast<char>(code));
}

void ReportPrinter::afterShellCommand() { output_.takeCursorFromConsole(); }

}  // namespace services
