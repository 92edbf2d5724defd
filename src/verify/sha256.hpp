// SHA-256 fed piece by piece, for texts that are never held whole.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace movarek {

// The digest of the concatenation of every update since construction; the
// pieces may split the message anywhere. hex() ends the message: call it once.
// Whole blocks go through the processor's SHA extensions when it has them.
class Sha256 {
 public:
  Sha256();
  void update(const void* data, std::size_t size);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  // 64 lower-case hexadecimal digits.
  std::string hex();

 private:
  std::array<std::uint32_t, 8> state_;
  unsigned char pending_[64] = {};
  std::size_t pending_size_ = 0;
  std::uint64_t total_ = 0;  // bytes
};

// sha256_hex computed with the portable rounds only, never the processor's
// SHA extensions: the reference that the extensions must match.
std::string sha256_hex_portable(std::string_view bytes);

}  // namespace movarek
