// sha256.h: the SHA-256 digest, for telling a file from any other with the
// same length: the backup's notes vouch for their copies with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace services {

class Sha256 {
 public:
  Sha256();

  // Adds `length` bytes to the message.
  void add(const void* bytes, std::size_t length);

  // The digest of everything added, as 64 lower-case hexadecimal digits.
  // The object is spent afterwards.
  std::string hexDigest();

  // The digest of `bytes` alone.
  static std::string of(const std::string& bytes);

 private:
  void compress(const unsigned char* block);

  std::array<std::uint32_t, 8> state_;
  std::array<unsigned char, 64> block_{};
  std::size_t filled_ = 0;
  std::uint64_t totalLength_ = 0;
};

}  // namespace services
