// user_diff.cpp: two user files compared field by field.
#include "tools/user_diff.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "maintenance/user_record.h"
#include "tools/user_listing.h"

namespace tools {
namespace {

using maintenance::UserRecord;

// Pairs the records of two user files by position and writes a line for each pair that is not byte
// for byte the same. diffUserFiles walks both files up to the longer count; a record found on one
// side only is printed whole by fields(), and a differing pair goes to changes(), which lists
// names, numbers and then leftover bytes through otherBytes(). Nothing is kept between calls, and
// an empty result is how the caller learns that the files are equal.
constexpr std::size_t kRecordLength = maintenance::kRecordLength;

// The index must be below the file's count of whole records: the copy has no bounds check of its
// own. Copying into a UserRecord lets its accessors read the fields.
UserRecord recordAt(std::string_view bytes, std::size_t index) {
  UserRecord record;
  std::memcpy(record.bytes.data(), bytes.data() + index * kRecordLength, kRecordLength);
  return record;
}

std::string fields(const UserRecord& record) {
  return "level=" + std::to_string(record.userLevel()) + " skip1=" + std::to_string(record.skipFlag1()) +
         " skip2=" + std::to_string(record.skipFlag2()) + " denominator=" + std::to_string(record.denominatorCount()) +
         " numerator=" + std::to_string(record.numeratorCount());
}

// The offsets of the bytes that differ outside the fields, as runs: "31-35, 140".
std::string otherBytes(const UserRecord& before, const UserRecord& after) {
  // The whole name field counts as a field here, even the bytes after its NUL, because changes()
  // handles those itself. The two skip flags are tested as one block, and everything from the
  // denominator to the record's end belongs to the counts.
  auto inField = [](std::size_t offset) {
    return offset < maintenance::kNameOffset + maintenance::kUserNameFieldLength ||
           (offset >= maintenance::kUserLevelOffset && offset < maintenance::kUserLevelOffset + 2) ||
           (offset >= maintenance::kSkipFlag1Offset && offset < maintenance::kSkipFlag2Offset + 2) ||
           offset >= maintenance::kDenominatorCountOffset;
  };
  std::string runs;
  std::size_t offset = 0;
  while (offset < kRecordLength) {
    if (inField(offset) || before.bytes[offset] == after.bytes[offset]) {
      ++offset;
      continue;
    }
    // The inner loop leaves offset on the last byte of the run, not past it. If bytes 31, 32 and
    // 33 differ, first stays 31 and offset ends at 33, giving "31-33"; a lone byte prints without
    // a dash.
    std::size_t first = offset;
    while (offset + 1 < kRecordLength && !inField(offset + 1) && before.bytes[offset + 1] != after.bytes[offset + 1]) {
      ++offset;
    }
    if (!runs.empty()) runs += ", ";
    runs += std::to_string(first) + (offset > first ? "-" + std::to_string(offset) : "");
    ++offset;
  }
  return runs;
}

// The changes of one record that is in both files; empty when it is the same.
// A name field that differs only after the name's NUL is no change of name:
// those bytes are shown with the other bytes.
std::string changes(const UserRecord& before, const UserRecord& after, bool pcLetters) {
  const std::string arrow = pcLetters ? " \xE2\x86\x92 " : " -> ";
  std::vector<std::string> parts;
  std::string oldName = listedName(before, pcLetters);
  std::string newName = listedName(after, pcLetters);
  if (oldName != newName) parts.push_back("name " + oldName + arrow + newName);
  // long long holds the signed level, the unsigned skip flags and the 32-bit counts alike, so one
  // comparison serves them all without a change of sign.
  auto number = [&](const char* name, long long oldValue, long long newValue) {
    if (oldValue != newValue) parts.push_back(std::string(name) + " " + std::to_string(oldValue) + arrow + std::to_string(newValue));
  };
  number("level", before.userLevel(), after.userLevel());
  number("skip1", before.skipFlag1(), after.skipFlag1());
  number("skip2", before.skipFlag2(), after.skipFlag2());
  number("denominator", before.denominatorCount(), after.denominatorCount());
  number("numerator", before.numeratorCount(), after.numeratorCount());
  // The name field's bytes past the name, and the bytes between the fields.
  std::vector<std::size_t> hidden;
  for (std::size_t offset = 0; offset < maintenance::kUserNameFieldLength; ++offset) {
    if (before.bytes[offset] != after.bytes[offset]) hidden.push_back(offset);
  }
  std::string runs = otherBytes(before, after);
  // When the name itself changed, the "name" part already accounts for the field, so its offsets
  // are left out. They are added only when both names list the same.
  bool nameFieldOnly = oldName == newName && !hidden.empty();
  if (nameFieldOnly) {
    std::string nameRuns = std::to_string(hidden.front()) +
                           (hidden.size() > 1 ? "-" + std::to_string(hidden.back()) : "");
    runs = runs.empty() ? nameRuns : nameRuns + ", " + runs;
  }
  if (!runs.empty()) parts.push_back("bytes at " + runs);
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

}  // namespace

std::string diffUserFiles(std::string_view oldBytes, std::string_view newBytes, bool pcLetters) {
  std::size_t oldCount = oldBytes.size() / kRecordLength;
  std::size_t newCount = newBytes.size() / kRecordLength;
  std::string lines;
  // Records are matched by number, never by name, so a record inserted near the start makes the
  // later ones compare against their shifted neighbours.
  for (std::size_t index = 0; index < std::max(oldCount, newCount); ++index) {
    std::string number = std::to_string(index + 1);
    if (index >= oldCount) {
      UserRecord added = recordAt(newBytes, index);
      lines += number + " " + listedName(added, pcLetters) + ": added: " + fields(added) + "\n";
    } else if (index >= newCount) {
      UserRecord gone = recordAt(oldBytes, index);
      lines += number + " " + listedName(gone, pcLetters) + ": gone: " + fields(gone) + "\n";
    } else {
      UserRecord before = recordAt(oldBytes, index);
      UserRecord after = recordAt(newBytes, index);
      // Only pairs with some differing byte reach changes().
      if (before.bytes == after.bytes) continue;
      lines += number + " " + listedName(before, pcLetters) + ": " + changes(before, after, pcLetters) + "\n";
    }
  }
  // Each tail is shorter than a record. Contents are compared but only sizes printed: 163 bytes
  // against 165 gives "none -> 2 bytes", and equal sizes with different bytes still give a line.
  std::string_view oldTail = oldBytes.substr(oldCount * kRecordLength);
  std::string_view newTail = newBytes.substr(newCount * kRecordLength);
  if (oldTail != newTail) {
    auto size = [](std::string_view tail) {
      return tail.empty() ? std::string("none") : std::to_string(tail.size()) + (tail.size() == 1 ? " byte" : " bytes");
    };
    lines += "the bytes after the last whole record differ: " + size(oldTail) + (pcLetters ? " \xE2\x86\x92 " : " -> ") +
             size(newTail) + "\n";
  }
  return lines;
}

}  // namespace tools
