#include <cstdint>
#include <cstring>
#include <sstream>

#include "movarek/model.hpp"

namespace movarek {

namespace {

// Byte-wise 64-bit FNV-1a over little-endian encodings.
struct Fnv1a {
  std::uint64_t h = 0xcbf29ce484222325ULL;

  void bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      h ^= p[i];
      h *= 0x100000001b3ULL;
    }
  }
  // This build targets little-endian x86-64, so the in-memory bytes of a
  // double (its IEEE bit pattern) and of an int64 are already the stream.
  void f64(double v) { bytes(&v, sizeof v); }
  void i64(std::int64_t v) { bytes(&v, sizeof v); }
  void doubles(const std::vector<double>& v) { bytes(v.data(), v.size() * sizeof(double)); }
  void ints(const std::vector<std::int64_t>& v) {
    bytes(v.data(), v.size() * sizeof(std::int64_t));
  }
};
static_assert(sizeof(double) == 8 && sizeof(std::int64_t) == 8);

}  // namespace

std::string Model::fingerprint() const {
  Fnv1a f;
  f.i64(A.rows);
  f.i64(A.cols);
  f.f64(offset);
  f.f64(sense);
  for (const auto* v : {&c, &d, &col_lower, &col_upper, &row_lower, &row_upper, &A.values})
    f.doubles(*v);
  f.ints(A.row_ptr);
  f.ints(A.col_idx);
  if (!Q.values.empty()) {
    f.ints(Q.row_ptr);
    f.ints(Q.col_idx);
    f.doubles(Q.values);
  }
  for (VarType t : var_types) {
    const auto v = static_cast<std::int32_t>(t);
    f.bytes(&v, sizeof v);
  }
  std::ostringstream text;
  text << std::hex << f.h;
  return text.str();
}

}  // namespace movarek
