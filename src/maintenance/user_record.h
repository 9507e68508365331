// user_record.h: the 163-byte record of the board's user file and the fields
// the program reads and changes; every other byte is carried unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace maintenance {

// A user record of the board's user file is 163 bytes; it is the only record
// length the program uses.
constexpr int kRecordLength = 163;

// The name field at the start of a user record.
constexpr std::size_t kUserNameFieldLength = 31;

// Little-endian fields at fixed offsets.
constexpr std::size_t kNameOffset = 0;                 // 31 bytes, text up to the first NUL
constexpr std::size_t kUserLevelOffset = 133;          // signed 16-bit
constexpr std::size_t kSkipFlag1Offset = 147;          // 16-bit; evaluated only when 0
constexpr std::size_t kSkipFlag2Offset = 149;          // 16-bit; evaluated only when 0
constexpr std::size_t kDenominatorCountOffset = 155;   // signed 32-bit; plus one divides the ratio
constexpr std::size_t kNumeratorCountOffset = 159;     // signed 32-bit; plus one is divided

struct UserRecord {
  std::array<unsigned char, kRecordLength> bytes{};

  std::int16_t userLevel() const { return static_cast<std::int16_t>(get16(kUserLevelOffset)); }
  void setUserLevel(std::int16_t level) { put16(kUserLevelOffset, static_cast<std::uint16_t>(level)); }
  std::uint16_t skipFlag1() const { return get16(kSkipFlag1Offset); }
  std::uint16_t skipFlag2() const { return get16(kSkipFlag2Offset); }
  void setSkipFlag1(std::uint16_t flag) { put16(kSkipFlag1Offset, flag); }
  void setSkipFlag2(std::uint16_t flag) { put16(kSkipFlag2Offset, flag); }
  std::int32_t denominatorCount() const { return static_cast<std::int32_t>(get32(kDenominatorCountOffset)); }
  std::int32_t numeratorCount() const { return static_cast<std::int32_t>(get32(kNumeratorCountOffset)); }
  void setDenominatorCount(std::int32_t count) { put32(kDenominatorCountOffset, static_cast<std::uint32_t>(count)); }
  void setNumeratorCount(std::int32_t count) { put32(kNumeratorCountOffset, static_cast<std::uint32_t>(count)); }

  // The name field's bytes up to and including its first NUL; empty when the
  // 31-byte field holds no NUL. A view into the record's own bytes.
  std::string_view shownName() const {
    for (std::size_t i = 0; i < kUserNameFieldLength; ++i) {
      if (bytes[kNameOffset + i] == 0) {
        return std::string_view(reinterpret_cast<const char*>(bytes.data() + kNameOffset), i + 1);
      }
    }
    return {};
  }

  std::uint16_t get16(std::size_t at) const {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
  }
  std::uint32_t get32(std::size_t at) const {
    return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
  }
  void put16(std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<unsigned char>(value & 0xFF);
    bytes[at + 1] = static_cast<unsigned char>(value >> 8);
  }
  void put32(std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
  }
};

}  // namespace maintenance
