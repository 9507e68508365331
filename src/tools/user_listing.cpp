// user_listing.cpp: the gondamir-users line format, its listing and its builder.
#include "tools/user_listing.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <istream>
#include <memory>
#include <iterator>
#include <optional>
#include <ostream>
#include <utility>

#include "platform/file_hold.h"
#include "platform/host_files.h"
#include "services/code_page_437.h"
#include "tools/user_diff.h"

namespace tools {

namespace {

using maintenance::UserRecord;

// The same length is also written out as 163 or 162 in kUsage, fieldAt, the tail= and bytes@
// messages and listUserFile's heading, so those texts must change along with it.
constexpr std::size_t kRecordLength = maintenance::kRecordLength;
// The field's 31 bytes are likewise spelled out in kUsage and in the message for a name that is
// too long.
constexpr std::size_t kNameFieldLength = maintenance::kUserNameFieldLength;

// The ranges given here are enforced by number(), fillValue(), spanValue() and nameValue(), each
// with its own literals; a limit changed there has to be changed here too.
constexpr const char* kUsage =
    "Usage: gondamir-users list FILE\n"
    "       gondamir-users build [--wait] FILE [DESCRIPTION]\n"
    "       gondamir-users diff OLD NEW\n"
    "\n"
    "list   prints every 163-byte record of the user file FILE as one line:\n"
    "         12 name=\"JOHN SMITH\" level=10 skip1=0 skip2=0 denominator=4 numerator=9\n"
    "       and bytes after the last whole record as a tail= line.\n"
    "build  writes FILE from such lines, read from DESCRIPTION or standard input;\n"
    "       a listing builds back into the same file. FILE is replaced under the\n"
    "       hold a run of gondamir takes: while a run or an undo holds it, nothing\n"
    "       is written (status 70); with --wait, build waits until it is let go.\n"
    "diff   prints one line for each record that differs between the user files\n"
    "       OLD and NEW (its number, its name, each field as old -> new), and\n"
    "       for each record added or gone; exit status 0 when they are the same,\n"
    "       1 when they differ, 2 for trouble.\n"
    "\n"
    "Names show PC characters as their letters where the locale is UTF-8 and as\n"
    "\\xNN otherwise; build reads both, and a byte-order mark at the start.\n"
    "\n"
    "Line format\n"
    "  N                      the record number; records run 1, 2, 3, ... in order\n"
    "  name=\"...\"             0 to 31 bytes; \\\" \\\\ and \\xNN escapes; a name shorter\n"
    "                         than 31 bytes is followed by a NUL, one of 31 bytes\n"
    "                         fills the field without one\n"
    "  level=N                -32768 to 32767\n"
    "  skip1=N skip2=N        0 to 65535; a record with either set is not evaluated\n"
    "  denominator=N          -2147483648 to 2147483647\n"
    "  numerator=N            -2147483648 to 2147483647\n"
    "  fill=0xNN              every byte no field sets (zero otherwise)\n"
    "  bytes@OFFSET=HEX       such bytes from record offset OFFSET on\n"
    "  tail=HEX               alone on the last line: bytes after the last record\n"
    "  # ...                  a comment; blank lines are allowed\n"
    "Fields left out are zero (the name empty).\n"
    "\n"
    "Exit status: 0 on success, 1 when a file cannot be read or written or the\n"
    "description is faulty (FILE is then left as it was), 2 for a wrong command line,\n"
    "70 when a run or an undo holds FILE (it is left as it was).\n";

constexpr const char* kHexDigits = "0123456789ABCDEF";

// The loop variable is unsigned so that a byte of 0x80 or more cannot become a negative index into
// kHexDigits. Byte 0x9C gives "9C", always two digits, which is what hexBytes needs to read it
// back.
std::string hexText(std::string_view bytes) {
  std::string text;
  for (unsigned char byte : bytes) {
    text.push_back(kHexDigits[byte >> 4]);
    text.push_back(kHexDigits[byte & 0x0F]);
  }
  return text;
}

// Printable ASCII as it is, quote and backslash escaped, every other byte as
// \xNN; with `pcLetters`, the codes 128-255 as their Unicode letters of the
// PC character set, in UTF-8.
std::string escapedText(std::string_view bytes, bool pcLetters = false) {
  // This is the inverse of LineParser::nameValue: whatever is written here must be read there as
  // the same byte. Both forms of a high byte are, so a listing made with or without pcLetters
  // builds back alike.
  std::string text;
  for (unsigned char byte : bytes) {
    if (byte == '"' || byte == '\\') {
      text.push_back('\\');
      text.push_back(static_cast<char>(byte));
    } else if (byte >= 0x20 && byte <= 0x7E) {
      text.push_back(static_cast<char>(byte));
    } else if (pcLetters && byte >= 0x80) {
      // Only codes from 128 up become letters. Control bytes and 7Fh stay \xNN even with
      // pcLetters, so a name with a line feed in it cannot break the one-line-per-record format.
      text += services::codePage437Utf8(byte);
    } else {
      text += "\\x";
      text.push_back(kHexDigits[byte >> 4]);
      text.push_back(kHexDigits[byte & 0x0F]);
    }
  }
  return text;
}

// The name's length: the bytes before the first NUL, or the whole field.
std::size_t nameLength(const UserRecord& record) {
  // A name that fills its field has no NUL, so the search must stop at the field's end rather than
  // run on into the bytes after it.
  for (std::size_t i = 0; i < kNameFieldLength; ++i) {
    if (record.bytes[maintenance::kNameOffset + i] == 0) return i;
  }
  return kNameFieldLength;
}

// A half-open range of record offsets: begin belongs to it, end does not, and begin equal to end
// means no bytes.
struct Span {
  std::size_t begin;
  std::size_t end;
};

// The bytes that no field sets, as the gaps between the fields; the first gap
// starts after the name's NUL.
std::vector<Span> uninterpretedSpans(std::size_t nameBytes) {
  // For "JOHN SMITH" (10 bytes) the NUL sits at 10 and the first gap starts at 11; a 31-byte name
  // has no NUL, so its gap starts at 31. The name's length is used as a record offset, which holds
  // only while the name field starts the record.
  std::size_t nameEnd = nameBytes < kNameFieldLength ? nameBytes + 1 : kNameFieldLength;
  // The + 2 is the width of the 16-bit field before each gap. makeRecord, fieldAt and
  // describeUserRecord all take their gaps from here, so what a listing shows as bytes@ is what a
  // build accepts.
  return {{nameEnd, maintenance::kUserLevelOffset},
          {maintenance::kUserLevelOffset + 2, maintenance::kSkipFlag1Offset},
          {maintenance::kSkipFlag2Offset + 2, maintenance::kDenominatorCountOffset}};
}

// What sets the byte at `offset`, or nullptr when nothing does.
const char* fieldAt(std::size_t offset, std::size_t nameBytes) {
  // The text returned for an offset past the record completes makeRecord's "runs past ..."
  // message. This test must come first, because it is also what keeps makeRecord from writing
  // beyond the record.
  if (offset >= kRecordLength) return "the end of the 163-byte record";
  if (offset < nameBytes) return "the name";
  // The NUL counts as set by the name, so bytes@ may not overwrite it; otherwise the name would
  // read back longer than it was written.
  if (offset == nameBytes && nameBytes < kNameFieldLength) return "the NUL after the name";
  for (const Span& span : uninterpretedSpans(nameBytes)) {
    if (offset >= span.begin && offset < span.end) return nullptr;
  }
  // The gaps are ruled out by now, so comparing with the start of the next field is enough. This
  // relies on the fields lying in the order tested here, and it counts everything from
  // kNumeratorCountOffset to the record's end as the numerator.
  if (offset < maintenance::kSkipFlag1Offset) return "level";
  if (offset < maintenance::kSkipFlag2Offset) return "skip1";
  if (offset < maintenance::kSkipFlag2Offset + 2) return "skip2";
  if (offset < maintenance::kNumeratorCountOffset) return "denominator";
  return "numerator";
}

// ---- Reading a description -------------------------------------------------

struct RecordLine {
  // The optionals tell a field left out from one given as zero. Both are stored as zero, but only
  // a given one makes a second mention an error.
  std::optional<std::string> name;
  std::optional<long long> level;
  std::optional<long long> skip1;
  std::optional<long long> skip2;
  std::optional<long long> denominator;
  std::optional<long long> numerator;
  std::optional<unsigned char> fill;
  // The spans are only collected while parsing and are checked in makeRecord, since a name= later
  // on the same line still decides where the first gap begins.
  std::vector<std::pair<std::size_t, std::string>> spans;  // offset, bytes
};

// What a line holds: nothing, a record, or the tail.
enum class LineKind { empty, record, tail };

// kind says which members count: recordNumber and record for a record, tail for a tail, none for
// an empty line. After an error the contents may be half filled and must not be used.
struct ParsedLine {
  LineKind kind = LineKind::empty;
  long long recordNumber = 0;
  RecordLine record;
  std::string tail;
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for a character that is no hex digit; callers must test for that before combining
// digits.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Escapes without PC letters, so error messages show a faulty byte as plain ASCII \xNN whatever
// the locale.
std::string quoted(std::string_view text) { return "'" + escapedText(text) + "'"; }

// U+00E9 and the like.
std::string unicodeName(char32_t character) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(character));
  return text;
}

// Reads one line; an error text when it is faulty.
class LineParser {
 public:
  // Keeps only a view of the line, so the text must outlive the parser. at_ moves forward only and
  // serves one call of parse().
  explicit LineParser(std::string_view line) : line_(line) {}

  // An empty optional means the line is sound; a value is the error text. The helpers below follow
  // the same convention, hence the repeated "if (auto error = ...) return error".
  std::optional<std::string> parse(ParsedLine& parsed) {
    skipBlanks();
    if (atLineEnd()) return std::nullopt;
    std::string_view first = word();
    // The tail is recognised before the record number is demanded, since it is the one line with
    // content that starts with no number.
    if (first.starts_with("tail=")) {
      parsed.kind = LineKind::tail;
      if (auto error = hexBytes("tail", first.substr(5), parsed.tail)) return error;
      // A tail of 163 bytes or more would hold a whole record, which a listing would then show as
      // a record line and not as a tail.
      if (parsed.tail.empty() || parsed.tail.size() >= kRecordLength) {
        return "tail= needs 1 to 162 bytes, found " + std::to_string(parsed.tail.size());
      }
      skipBlanks();
      if (!atLineEnd()) return "tail= stands alone on its line; found " + quoted(rest());
      return std::nullopt;
    }
    parsed.kind = LineKind::record;
    // At most nine digits, all of them 0 to 9, always fit in a long long, which is why the result
    // of from_chars below needs no check. Leading zeros are accepted: "007" is record 7.
    if (first.empty() || first.size() > 9 ||
        first.find_first_not_of("0123456789") != std::string_view::npos) {
      return "a line starts with a record number, found " + quoted(first);
    }
    std::from_chars(first.data(), first.data() + first.size(), parsed.recordNumber);
    for (;;) {
      skipBlanks();
      if (atLineEnd()) return std::nullopt;
      if (auto error = field(parsed.record)) return error;
    }
  }

 private:
  void skipBlanks() {
    while (at_ < line_.size() && isBlank(line_[at_])) ++at_;
  }
  // A "#" counts as the line's end, so every loop built on this stops at a comment, even one with
  // no blank before it: "level=10#old" gives level 10. Only nameValue reads past a "#", inside the
  // quotes.
  bool atLineEnd() const { return at_ >= line_.size() || line_[at_] == '#'; }
  bool atWordEnd() const { return atLineEnd() || isBlank(line_[at_]); }
  std::string_view rest() const { return line_.substr(at_); }

  // Stops at a blank or a comment and leaves at_ there, without skipping the blanks; the result is
  // a view into line_.
  std::string_view word() {
    std::size_t start = at_;
    while (!atWordEnd()) ++at_;
    return line_.substr(start, at_ - start);
  }

  std::optional<std::string> field(RecordLine& record) {
    // The key ends at the first "=", so for "level=10" it is "level" and at_ stands on the "=".
    // "level 10" stops at the blank instead and is refused as lacking KEY=VALUE.
    std::size_t start = at_;
    while (!atWordEnd() && line_[at_] != '=') ++at_;
    std::string_view key = line_.substr(start, at_ - start);
    if (at_ >= line_.size() || line_[at_] != '=') {
      return "expected KEY=VALUE, found " + quoted(key);
    }
    ++at_;
    // The name is handled before word() is called, because its quoted text may hold blanks and
    // "#", at which word() would cut it.
    if (key == "name") {
      if (record.name) return "name is given twice";
      record.name.emplace();
      return nameValue(*record.name);
    }
    std::string_view value = word();
    if (key == "level") return number(key, value, -32768, 32767, record.level);
    if (key == "skip1") return number(key, value, 0, 65535, record.skip1);
    if (key == "skip2") return number(key, value, 0, 65535, record.skip2);
    if (key == "denominator") return number(key, value, -2147483648LL, 2147483647LL, record.denominator);
    if (key == "numerator") return number(key, value, -2147483648LL, 2147483647LL, record.numerator);
    if (key == "fill") return fillValue(value, record.fill);
    if (key.starts_with("bytes@")) return spanValue(key, value, record);
    return "unknown field " + quoted(key) +
           " (fields: name, level, skip1, skip2, denominator, numerator, fill, bytes@OFFSET)";
  }

  std::optional<std::string> nameValue(std::string& name) {
    if (at_ >= line_.size() || line_[at_] != '"') return std::string("name= needs a quoted text, as name=\"JOHN SMITH\"");
    ++at_;
    for (;;) {
      if (at_ >= line_.size()) return std::string("the name has no closing quote");
      // c is already consumed here, so the UTF-8 branch looks back to at_ - 1 and later adds only
      // length - 1. For "é" (two bytes, U+00E9) the single byte 82h is stored and at_ moves on by
      // one more.
      char c = line_[at_++];
      if (c == '"') break;
      if (static_cast<unsigned char>(c) >= 0x80) {
        // A letter written as itself: UTF-8, stored as its PC code.
        char32_t letter = 0;
        std::size_t length = services::decodeUtf8(line_.substr(at_ - 1), letter);
        // A length of zero is taken as invalid UTF-8. Storing such a byte unchanged would be
        // ambiguous, as a description already in the PC character set would then pass unnoticed.
        if (length == 0) {
          return "the name holds the byte \\x" + hexText(std::string_view(&c, 1)) +
                 ", which is no UTF-8 text (write PC characters as themselves in UTF-8, or as \\xNN)";
        }
        int code = services::codePage437Code(letter);
        if (code < 0) {
          return "the name holds " + std::string(line_.substr(at_ - 1, length)) + " (" + unicodeName(letter) +
                 "), which the PC character set cannot hold";
        }
        name.push_back(static_cast<char>(code));
        at_ += length - 1;
        continue;
      }
      if (c != '\\') {
        name.push_back(c);
        continue;
      }
      if (at_ >= line_.size()) return std::string("the name has no closing quote");
      char escape = line_[at_++];
      if (escape == '"' || escape == '\\') {
        name.push_back(escape);
      } else if (escape == 'x') {
        // Each digit is looked up only if the line still has it, so a line ending in "\x4" gives
        // the error and no read past the end.
        int high = at_ < line_.size() ? hexValue(line_[at_]) : -1;
        int low = at_ + 1 < line_.size() ? hexValue(line_[at_ + 1]) : -1;
        if (high < 0 || low < 0) return std::string("\\x in the name needs two hex digits");
        name.push_back(static_cast<char>(high * 16 + low));
        at_ += 2;
      } else {
        // Qualified because an unqualified call with a std::string argument also finds std::quoted
        // wherever <iomanip> has been pulled in, and that one is the better match.
        return "unknown escape " + tools::quoted(std::string{'\\', escape}) + " in the name (use \\\", \\\\ or \\xNN)";
      }
    }
    // Without this check, name="A"level=10 would run two fields together.
    if (!atWordEnd()) return "a blank must follow the name's closing quote, found " + quoted(rest());
    // The length is counted in stored PC bytes, after escapes and UTF-8 are resolved: 31 letters
    // "é" take 62 bytes in the description and still fit. makeRecord copies the name without
    // checking again, so it depends on this limit.
    if (name.size() > kNameFieldLength) {
      return "the name has " + std::to_string(name.size()) + " bytes; the field holds at most 31";
    }
    return std::nullopt;
  }

  static std::optional<std::string> number(std::string_view key, std::string_view value, long long lowest,
                                           long long highest, std::optional<long long>& into) {
    // The caller passes the range, and makeRecord later narrows the value to 16 or 32 bits without
    // a check; the ranges here are what keep those casts from changing a value.
    std::string name(key);
    if (into) return name + " is given twice";
    std::string_view digits = value;
    // std::from_chars takes a leading "-" but no "+", so the plus is removed by hand. signedByPlus
    // remembers it, so that "+-5" is refused and not read as -5.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    long long parsed = 0;
    auto [end, problem] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    bool signedByPlus = digits.size() != value.size();
    bool isDecimal = !digits.empty() && (isDigit(digits[0]) || (!signedByPlus && digits[0] == '-' &&
                                                                 digits.size() > 1 && isDigit(digits[1])));
    // end must reach the end of the text, so "12abc" is not a number. Overflow is let through here
    // because it is a well-formed number; the next test reports it as out of range.
    if (!isDecimal || end != digits.data() + digits.size() ||
        (problem != std::errc() && problem != std::errc::result_out_of_range)) {
      return name + ": " + quoted(value) + " is not a decimal number";
    }
    // level=40000 fails the comparison, while a number too long for a long long leaves parsed at 0
    // and is caught only by the error code. Both give the same message.
    if (problem == std::errc::result_out_of_range || parsed < lowest || parsed > highest) {
      return name + " " + escapedText(value) + " is out of range " + std::to_string(lowest) + ".." +
             std::to_string(highest);
    }
    into = parsed;
    return std::nullopt;
  }

  static std::optional<std::string> fillValue(std::string_view value, std::optional<unsigned char>& into) {
    if (into) return std::string("fill is given twice");
    // One or two digits after 0x are accepted: 0xF is 15 and 0xFF is 255. When a digit is bad the
    // value of byte is meaningless, but sound is false by then and it is not used.
    bool sound = value.size() >= 3 && value.size() <= 4 && (value.starts_with("0x") || value.starts_with("0X"));
    int byte = 0;
    for (std::size_t i = 2; sound && i < value.size(); ++i) {
      int digit = hexValue(value[i]);
      if (digit < 0) sound = false;
      byte = byte * 16 + digit;
    }
    if (!sound) return "fill= needs one byte in hex, as fill=0xFF; found " + quoted(value);
    into = static_cast<unsigned char>(byte);
    return std::nullopt;
  }

  static std::optional<std::string> hexBytes(std::string_view key, std::string_view value, std::string& into) {
    // An even count is checked first, so value[i + 1] below always exists. An empty value passes
    // and gives no bytes; the callers refuse that themselves, each in its own words.
    if (value.size() % 2 != 0) return std::string(key) + "= needs pairs of hex digits; found an odd count";
    for (std::size_t i = 0; i < value.size(); i += 2) {
      int high = hexValue(value[i]);
      int low = hexValue(value[i + 1]);
      if (high < 0 || low < 0) return std::string(key) + "= needs hex digits; found " + quoted(value.substr(i, 2));
      into.push_back(static_cast<char>(high * 16 + low));
    }
    return std::nullopt;
  }

  static std::optional<std::string> spanValue(std::string_view key, std::string_view value, RecordLine& record) {
    // Skips the six characters of "bytes@", which the caller has already matched. The offset is
    // decimal and must be below 163; whether the bytes that follow fit as well is left to
    // makeRecord.
    std::string_view offsetText = key.substr(6);
    std::size_t offset = 0;
    auto [end, problem] = std::from_chars(offsetText.data(), offsetText.data() + offsetText.size(), offset);
    if (offsetText.empty() || !isDigit(offsetText[0]) || end != offsetText.data() + offsetText.size() ||
        problem != std::errc() || offset >= kRecordLength) {
      return "bytes@ needs a record offset from 0 to 162, found " + quoted(key);
    }
    std::string bytes;
    if (auto error = hexBytes(key, value, bytes)) return error;
    if (bytes.empty()) return std::string(key) + "= needs at least one byte";
    record.spans.emplace_back(offset, std::move(bytes));
    return std::nullopt;
  }

  std::string_view line_;
  std::size_t at_ = 0;
};

// The record a sound line describes; an error text when its spans do not fit.
std::optional<std::string> makeRecord(const RecordLine& line, UserRecord& record) {
  // The record is built in layers: a fresh record, then fill, name, numbers and spans. The name's
  // NUL is not written but is the zero left in the fresh record, which holds because the fill
  // skips that byte.
  record = UserRecord{};
  std::string name = line.name.value_or("");
  if (line.fill) {
    // The fill covers only the gaps for this name's length. bytes@ comes later and overrides it,
    // so fill=0xFF with one bytes@ gives FFh everywhere in the gaps but there.
    for (const Span& span : uninterpretedSpans(name.size())) {
      for (std::size_t i = span.begin; i < span.end; ++i) record.bytes[i] = *line.fill;
    }
  }
  // An \x00 within the name is stored like any byte. "A\x00B" is then listed as name="A" with the
  // B as bytes@2=42, which builds the same record again.
  for (std::size_t i = 0; i < name.size(); ++i) {
    record.bytes[maintenance::kNameOffset + i] = static_cast<unsigned char>(name[i]);
  }
  record.setUserLevel(static_cast<std::int16_t>(line.level.value_or(0)));
  record.setSkipFlag1(static_cast<std::uint16_t>(line.skip1.value_or(0)));
  record.setSkipFlag2(static_cast<std::uint16_t>(line.skip2.value_or(0)));
  record.setDenominatorCount(static_cast<std::int32_t>(line.denominator.value_or(0)));
  record.setNumeratorCount(static_cast<std::int32_t>(line.numerator.value_or(0)));

  // Marks the offsets already set by a bytes@, so a second one is an error instead of quietly
  // winning. Bytes set by fill are not marked, as overriding those is allowed.
  std::vector<bool> spanned(kRecordLength, false);
  for (const auto& [offset, bytes] : line.spans) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      std::size_t at = offset + i;
      std::string span = "bytes@" + std::to_string(offset);
      // Each byte is checked before it is written. The check goes byte by byte because a span may
      // start in a gap and run into the next field, and the message then names the first offset
      // that does not fit.
      if (const char* field = fieldAt(at, name.size())) {
        if (at >= kRecordLength) return span + " runs past " + field;
        return span + " reaches " + field + " at offset " + std::to_string(at) +
               "; bytes@ sets only bytes that no field sets";
      }
      if (spanned[at]) return span + " overlaps another bytes@ at offset " + std::to_string(at);
      spanned[at] = true;
      record.bytes[at] = static_cast<unsigned char>(bytes[i]);
    }
  }
  return std::nullopt;
}

// ---- Files ---------------------------------------------------------------

std::string systemError(int number) { return std::strerror(number); }

// The whole file; an error text when it cannot be read.
std::optional<std::string> readWholeFile(const std::string& path, std::string& into) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return "cannot open " + path + ": " + systemError(errno);
  char block[4096];
  std::size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) into.append(block, got);
  // errno is saved before fclose, which may change it. fread returns 0 both at the file's end and
  // on failure; only ferror tells them apart.
  int readError = std::ferror(file) ? errno : 0;
  std::fclose(file);
  if (readError != 0) return "cannot read " + path + ": " + systemError(readError);
  return std::nullopt;
}

// Replaces the file as every file is replaced (platform::replaceHostFile),
// so that a failure leaves `path` as it was. A link of the user's own (or
// root's) at `path` is followed, so that the file it names is replaced and
// the link stays; the replaced file's owner, group and mode carry over.
std::optional<std::string> replaceFile(const std::string& path, const std::string& bytes) {
  std::string reason;
  if (!platform::replaceHostFile(path, bytes, reason)) return reason;
  return std::nullopt;
}

int usageError(std::ostream& errors, const std::string& problem) {
  errors << "gondamir-users: " << problem << "\n"
         << "Usage: gondamir-users list FILE | build [--wait] FILE [DESCRIPTION] | diff OLD NEW | --help\n";
  return 2;
}

// diff's trouble is its status 2, as diff(1)'s.
int troubleInDiff(std::ostream& errors, const std::string& problem) {
  errors << "gondamir-users: " << problem << "\n";
  return 2;
}

int diffCommand(const std::string& oldPath, const std::string& newPath, std::ostream& output, std::ostream& errors,
                bool pcLetters) {
  std::string oldBytes;
  std::string newBytes;
  if (auto error = readWholeFile(oldPath, oldBytes)) return troubleInDiff(errors, *error);
  if (auto error = readWholeFile(newPath, newBytes)) return troubleInDiff(errors, *error);
  std::string lines = diffUserFiles(oldBytes, newBytes, pcLetters);
  output << lines;
  output.flush();
  // The status comes from the text alone: diffUserFiles returns an empty text only for equal
  // files, so anything it prints also makes the status 1.
  return lines.empty() ? 0 : 1;
}

int listCommand(const std::string& path, std::ostream& output, std::ostream& errors, bool pcLetters) {
  std::string bytes;
  if (auto error = readWholeFile(path, bytes)) {
    errors << "gondamir-users: " << *error << "\n";
    return 1;
  }
  output << listUserFile(bytes, pcLetters);
  output.flush();
  return 0;
}

// The exit status of a build refused because a run or an undo holds the
// file: the run's own "Permission denied".
constexpr int kHeldStatus = 70;

int buildCommand(const std::string& path, const std::string* descriptionPath, bool wait, std::istream& input,
                 std::ostream& errors) {
  // The description is read and built completely before the hold is taken. A faulty one therefore
  // never touches the user file, and no hold is kept while standard input is waited for.
  std::string description;
  std::string source = "standard input";
  if (descriptionPath != nullptr) {
    source = *descriptionPath;
    if (auto error = readWholeFile(*descriptionPath, description)) {
      errors << "gondamir-users: " << *error << "\ngondamir-users: nothing written to " << path << "\n";
      return 1;
    }
  } else {
    description.assign(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
    if (input.bad()) {
      errors << "gondamir-users: cannot read standard input\ngondamir-users: nothing written to " << path << "\n";
      return 1;
    }
  }
  BuildResult result = buildUserFile(description);
  if (!result.succeeded) {
    errors << "gondamir-users: " << source << ", line " << result.lineNumber << ": " << result.message
           << "\ngondamir-users: nothing written to " << path << "\n";
    return 1;
  }
  // The user file is replaced under the run's own hold, so that no run or
  // undo is going on meanwhile and none starts until it is done.
  std::unique_ptr<platform::FileHold> hold;
  std::string reason;
  platform::HoldAnswer held = platform::holdHostFile(path, wait, hold, reason);
  // Any other answer goes on to the replacement, even when it came without a hold; that is why
  // hold is tested for null before it is used.
  if (held == platform::HoldAnswer::heldByOther || held == platform::HoldAnswer::failed) {
    errors << "gondamir-users: " << reason
           << (held == platform::HoldAnswer::heldByOther ? " (build --wait waits for it)" : "")
           << "\ngondamir-users: nothing written to " << path << "\n";
    return held == platform::HoldAnswer::heldByOther ? kHeldStatus : 1;
  }
  // Must come after the hold is gained and before the file is replaced. The hold itself lasts
  // until the function returns, so it also covers the replacement.
  if (hold) hold->beforeReplacing();
  if (auto error = replaceFile(path, result.fileBytes)) {
    errors << "gondamir-users: " << *error << "\ngondamir-users: nothing written to " << path << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

// Writes a line that LineParser and makeRecord turn back into the same 163 bytes. Anything added
// to it must be a field they know or stand behind a "#".
std::string describeUserRecord(int recordNumber, const UserRecord& record, bool pcLetters) {
  std::size_t nameBytes = nameLength(record);
  std::string name(reinterpret_cast<const char*>(record.bytes.data() + maintenance::kNameOffset), nameBytes);
  std::string line = std::to_string(recordNumber) + " name=\"" + escapedText(name, pcLetters) + "\"";
  line += " level=" + std::to_string(record.userLevel());
  line += " skip1=" + std::to_string(record.skipFlag1());
  line += " skip2=" + std::to_string(record.skipFlag2());
  line += " denominator=" + std::to_string(record.denominatorCount());
  line += " numerator=" + std::to_string(record.numeratorCount());
  for (const Span& span : uninterpretedSpans(nameBytes)) {
    // Zeros are trimmed from both ends of the gap but kept inside it: 00 00 41 00 42 00 from
    // offset 40 on would be written as bytes@42=410042. The trimmed ones come back by themselves,
    // as a build leaves unset bytes zero.
    std::size_t first = span.begin;
    std::size_t last = span.end;
    while (first < last && record.bytes[first] == 0) ++first;
    while (last > first && record.bytes[last - 1] == 0) --last;
    // A gap of nothing but zeros is left out. Each gap gets its own bytes@, because one that ran
    // across a field would be refused by makeRecord.
    if (first == last) continue;
    line += " bytes@" + std::to_string(first) + "=" +
            hexText(std::string_view(reinterpret_cast<const char*>(record.bytes.data() + first), last - first));
  }
  // The note stands behind a "#", so a build skips it; the missing NUL follows again from the
  // 31-byte name itself.
  if (nameBytes == kNameFieldLength) line += "  # no NUL in the name field: the report shows no name";
  return line;
}

std::string listedName(const UserRecord& record, bool pcLetters) {
  std::string name(reinterpret_cast<const char*>(record.bytes.data() + maintenance::kNameOffset), nameLength(record));
  return "\"" + escapedText(name, pcLetters) + "\"";
}

std::string listUserFile(std::string_view fileBytes, bool pcLetters) {
  // A file of 330 bytes gives two records and a rest of 4, written as a tail= line of eight hex
  // digits. An empty file gives just the heading "# 0 records of 163 bytes".
  std::size_t count = fileBytes.size() / kRecordLength;
  std::size_t rest = fileBytes.size() % kRecordLength;
  std::string text = "# " + std::to_string(count) + (count == 1 ? " record" : " records") + " of 163 bytes\n";
  for (std::size_t i = 0; i < count; ++i) {
    UserRecord record;
    std::memcpy(record.bytes.data(), fileBytes.data() + i * kRecordLength, kRecordLength);
    text += describeUserRecord(static_cast<int>(i + 1), record, pcLetters) + "\n";
  }
  if (rest > 0) {
    text += "# " + std::to_string(rest) + (rest == 1 ? " byte" : " bytes") +
            " after the last whole record, which the run never reads:\n";
    text += "tail=" + hexText(fileBytes.substr(count * kRecordLength)) + "\n";
  }
  return text;
}

// Stops at the first faulty line. A description without records or a tail succeeds with no bytes,
// which is how the listing of an empty file builds back into an empty file.
BuildResult buildUserFile(std::string_view description) {
  BuildResult result;
  // A byte-order mark that an editor put before the first line.
  if (description.starts_with("\xEF\xBB\xBF")) description.remove_prefix(3);
  long long expectedNumber = 1;
  bool tailSeen = false;
  int lineNumber = 0;
  std::size_t at = 0;
  while (at < description.size()) {
    std::size_t end = description.find('\n', at);
    std::string_view line = description.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    // A last line without a line feed is still read, and a line feed at the very end adds no
    // further line. Empty and comment lines count in lineNumber, so it agrees with an editor's.
    at = end == std::string_view::npos ? description.size() : end + 1;
    ++lineNumber;
    if (line.ends_with('\r')) line.remove_suffix(1);

    ParsedLine parsed;
    std::optional<std::string> error = LineParser(line).parse(parsed);
    // Each check runs only if none before it failed, so the message is about the first thing
    // wrong. This one also refuses a second tail= line; records after a tail would no longer start
    // at a multiple of 163 bytes.
    if (!error && parsed.kind != LineKind::empty && tailSeen) {
      error = "nothing but comments may follow the tail= line";
    }
    // Catches gaps, repeats and wrong order alike: after records 1 and 2, a line starting with 4
    // gives "record 3 expected here, found 4".
    if (!error && parsed.kind == LineKind::record && parsed.recordNumber != expectedNumber) {
      error = "record " + std::to_string(expectedNumber) + " expected here, found " +
              std::to_string(parsed.recordNumber) + " (records run 1, 2, 3, ... in order)";
    }
    UserRecord record;
    if (!error && parsed.kind == LineKind::record) error = makeRecord(parsed.record, record);
    if (error) {
      // Drops the records gathered so far, so a failed result carries no partial file, only the
      // line number and the message.
      result = BuildResult{};
      result.lineNumber = lineNumber;
      result.message = *error;
      return result;
    }
    if (parsed.kind == LineKind::record) {
      result.fileBytes.append(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());
      ++expectedNumber;
    } else if (parsed.kind == LineKind::tail) {
      result.fileBytes += parsed.tail;
      tailSeen = true;
    }
  }
  result.succeeded = true;
  return result;
}

bool localeIsUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
  // The order is the usual one for locale variables: the first that is set and not empty decides
  // alone. With LC_ALL=C and LANG=en_US.UTF-8 the answer is false, as LANG is never looked at.
  for (const char* setting : {lcAll, lcCtype, lang}) {
    if (setting == nullptr || *setting == '\0') continue;
    std::string lower;
    for (const char* c = setting; *c != '\0'; ++c) {
      // Lower case and without hyphens, "en_US.UTF-8" becomes "en_us.utf8", so the spellings
      // UTF-8, utf8 and Utf-8 all match.
      if (*c != '-') lower.push_back(static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c));
    }
    return lower.find("utf8") != std::string::npos;
  }
  return false;
}

UsersCommand parseUsersArguments(const std::vector<std::string>& arguments) {
  using Kind = UsersCommand::Kind;
  UsersCommand command;
  // Returns with problem empty, which the usage lambda below never does; runUsersTool uses that to
  // print the full usage text instead of one line about a mistake.
  if (arguments.empty()) return command;
  const std::string& word = arguments[0];
  // Takes the arguments from index first on as the files. Passing arguments.size() gives an empty
  // list, which is how --help and --version ignore whatever follows them.
  auto files = [&](std::size_t first, Kind kind) {
    command.kind = kind;
    command.files.assign(arguments.begin() + static_cast<std::ptrdiff_t>(first), arguments.end());
    return command;
  };
  auto usage = [&](const std::string& problem) {
    command.kind = Kind::usage;
    command.problem = problem;
    return command;
  };
  if (word == "--help" || word == "-h") return files(arguments.size(), Kind::help);
  if (word == "--version") return files(arguments.size(), Kind::version);
  if (word == "list") return arguments.size() == 2 ? files(1, Kind::list) : usage("list takes one FILE");
  if (word == "diff") return arguments.size() == 3 ? files(1, Kind::diff) : usage("diff takes OLD and NEW");
  if (word == "build") {
    // --wait counts only directly after build. In "build FILE --wait" it is taken as the name of
    // the DESCRIPTION file.
    command.wait = arguments.size() > 1 && arguments[1] == "--wait";
    const std::size_t first = command.wait ? 2 : 1;
    // Without --wait first is 1 and two or three arguments fit; with it first is 2 and three or
    // four do. "build --wait" alone is therefore a usage error.
    if (arguments.size() != first + 1 && arguments.size() != first + 2) {
      return usage("build takes FILE and an optional DESCRIPTION");
    }
    return files(first, Kind::build);
  }
  return usage("unknown command " + tools::quoted(word));
}

int runUsersTool(const std::vector<std::string>& arguments, std::istream& input, std::ostream& output,
                 std::ostream& errors, bool pcLetters) {
  using Kind = UsersCommand::Kind;
  // The argument counts are settled by the parser, so files[0] and files[1] below are used without
  // checking the size; a new command must have its count checked there as well.
  UsersCommand command = parseUsersArguments(arguments);
  switch (command.kind) {
    case Kind::usage:
      if (command.problem.empty()) {
        errors << kUsage;
        return 2;
      }
      return usageError(errors, command.problem);
    case Kind::help:
      output << kUsage;
      return 0;
    case Kind::version:
      output << "gondamir-users " << GONDAMIR_VERSION << "\n";
      return 0;
    case Kind::list:
      return listCommand(command.files[0], output, errors, pcLetters);
    case Kind::diff:
      return diffCommand(command.files[0], command.files[1], output, errors, pcLetters);
    case Kind::build:
      break;
  }
  // The description is passed as a pointer into command.files, null meaning standard input;
  // command lives until the call returns, so the pointer stays valid.
  return buildCommand(command.files[0], command.files.size() == 2 ? &command.files[1] : nullptr, command.wait,
                      input, errors);
}

}  // namespace tools
