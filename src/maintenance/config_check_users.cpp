// config_check_users.cpp: the check of the user file, read as the run reads
// it: records it stops at, names holding control codes, a partial record at
// the end, no file at all; and of the home directory that messages.bat names.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string_view>

#include "maintenance/config_check_parts.h"
#include "maintenance/user_file.h"
#include "services/file_service.h"

namespace maintenance::config_check {
namespace {

// Gathers what the check needs to know about the user file in one pass, then turns it into
// findings. readUsers walks the records from 1 to the count and fills a UserFacts; checkUsers
// works from those facts and the home directory alone and opens no file, so readUsers must come
// first. Control codes found in names are spelled out while reading, so the findings only quote
// the finished text.
const char* controlName(unsigned char c) {
  switch (c) {
    case 0x07: return "BEL";
    case 0x08: return "BS";
    case 0x09: return "TAB";
    case 0x0A: return "LF";
    case 0x0B: return "VT";
    case 0x0C: return "FF";
    case 0x0D: return "CR";
    case 0x0E: return "SO";
    case 0x0F: return "SI";
    case 0x1B: return "ESC";
    case 0x7F: return "DEL";
    default: return nullptr;
  }
}

bool isControlCode(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Whether any character of `text` is a control code, eight at a time: a
// word holds one when a byte is below 20h or, with every bit flipped but
// the top one, below 1 (that is 7Fh).
bool holdsControlCode(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  auto below = [&](std::uint64_t word, std::uint64_t n) { return ((word - kOnes * n) & ~word & kHighs) != 0; };
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (below(word, 0x20) || below(word ^ (kOnes * 0x7F), 1)) return true;
  }
  bool control = false;
  for (; i < text.size(); ++i) control |= isControlCode(static_cast<unsigned char>(text[i]));
  return control;
}

// The control codes of a name, each once, named: "ESC (1Bh), 07h".
std::string controlCodesOf(std::string_view name) {
  std::string codes;
  std::set<unsigned char> listed;
  for (unsigned char c : name) {
    if (!isControlCode(c) || !listed.insert(c).second) continue;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02Xh", c);
    const char* known = controlName(c);
    codes += (codes.empty() ? "" : ", ") + (known ? std::string(known) + " (" + hex + ")" : std::string(hex));
  }
  return codes;
}

}  // namespace

void noteUserRecord(UserFacts& facts, std::int32_t number, const UserRecord& record, WantedUsers& wanted) {
  // The name up to its NUL (none without one), found without a loop per
  // byte: this runs for every record of every night.
  const unsigned char* field = record.bytes.data() + kNameOffset;
  const void* end = std::memchr(field, 0, kUserNameFieldLength);
  std::string_view name(reinterpret_cast<const char*>(field),
                        end == nullptr ? 0 : static_cast<std::size_t>(static_cast<const unsigned char*>(end) - field));
  // Texts are made only for what is a finding.
  bool control = holdsControlCode(name);
  if (control) facts.controlNames.push_back({number, std::string(name), controlCodesOf(name)});
  bool skipped = record.skipFlag1() != 0 || record.skipFlag2() != 0;
  if (!skipped && ratioTerm(record.denominatorCount()) == 0) {
    facts.zeroDivisors.push_back(
        {number, std::string(name), record.denominatorCount(), ratioTerm(record.numeratorCount()) == 0});
  }
  if (wanted.wants(number)) facts.named[number] = record;
}

UserFacts readUsers(services::FileService& files, const std::string& userFilePath, WantedUsers wanted,
                    services::FileService::HoldLook look) {
  UserFacts facts;
  facts.exists = files.openRecordsForReading(userFilePath, kUserFileChannel, kRecordLength, look);
  if (!facts.exists) return facts;
  std::int64_t length = files.lengthInBytes(kUserFileChannel);
  facts.count = recordCount(files);
  facts.partialBytes = length % kRecordLength;
  UserRecord record;
  for (std::int64_t number = 1; number <= facts.count; ++number) {
    readUser(files, static_cast<std::int32_t>(number), record);
    noteUserRecord(facts, static_cast<std::int32_t>(number), record, wanted);
  }
  closeUserFile(files);
  return facts;
}

std::string userName(const UserRecord& record) {
  std::string name(record.shownName());
  // An empty string must be left out, since pop_back on it is undefined.
  if (!name.empty()) name.pop_back();
  return quoted(name);
}

void checkUsers(const UserFacts& users, const std::string& baseDir, Findings& findings) {
  // The home directory goes into every line of messages.bat as it is;
  // cmd.exe, running the file on Windows, takes these characters as its own.
  std::string shellMarks;
  for (char c : std::string("&|<>")) {
    if (baseDir.find(c) != std::string::npos) shellMarks += std::string(shellMarks.empty() ? "" : ", ") + '"' + c + '"';
  }
  if (!shellMarks.empty()) {
    findings.atFile("messages.bat", "the home directory " + quoted(baseDir) + " holds " + shellMarks +
                                        ", which cmd.exe takes as its own when it runs messages.bat (cmd /c "
                                        "messages.bat), splitting or redirecting every line; gondamir-command runs "
                                        "the lines as written");
  }

  // No return is needed here: without a file readUsers stops before its loop, so the lists below
  // are empty. The path is joined as it stands, so `baseDir` has to end in its backslash.
  if (!users.exists) {
    findings.atFile(kUsersFile, "there is no user file " + baseDir + "work\\users.dat: the run creates it empty and "
                                "changes no one (is the home directory right?)");
  }
  if (users.partialBytes != 0) {
    findings.atFile(kUsersFile, "the file ends in " + plural(users.partialBytes, "byte", "bytes") +
                                    " that make no whole record; the run never reads them");
  }
  for (const UserFacts::ZeroDivisor& zero : users.zeroDivisors) {
    findings.atRecord(kUsersFile, zero.number, zero.name,
                      "the denominator " + std::to_string(zero.counter) +
                          " makes the ratio's divisor zero: the run stops at this record with " +
                          (zero.dividendZero ? "\"Overflow\"" : "\"Division by zero\""));
  }
  for (const UserFacts::ControlName& control : users.controlNames) {
    findings.atRecord(kUsersFile, control.number, control.name,
                      "the name holds control codes that a terminal acts on (" + control.codes +
                          "); shown with cat, a redirected report replays them");
  }
}

}  // namespace maintenance::config_check
