/*
 * Helpers shared by the single-row cut families: the common opening check and row signatures for
 * duplicate detection. A signature lists each entry's column and coefficient and then the bounds.
 * A SignatureSet seeded with the model's rows lets a family skip a cut equal to an existing or
 * already added row.
 */
#include "mip/cuts/cut_rows.hpp"

#include <cstring>
#include <stdexcept>

namespace movarek {

std::int64_t rows_to_visit(const std::vector<double>* point, std::size_t columns,
                           std::size_t rows, int limit, const char* point_message) {
  if (point != nullptr && point->size() != columns) throw std::runtime_error(point_message);
  // The point is checked even when limit < 1, so a wrongly sized point throws with a zero limit
  // too.
  return limit < 1 ? 0 : static_cast<std::int64_t>(rows);
}

Signature row_signature(RowView row, std::initializer_list<double> bounds) {
  Signature s;
  s.reserve(static_cast<std::size_t>(row.length) * 2 + bounds.size());
  for (std::int64_t k = 0; k < row.length; ++k) {
    s.push_back(static_cast<double>(row.cols[k]));
    s.push_back(row.values[k]);
  }
  s.insert(s.end(), bounds.begin(), bounds.end());
  return s;
}

Signature terms_signature(const std::vector<std::pair<std::int64_t, double>>& terms,
                          std::initializer_list<double> bounds) {
  Signature s;
  s.reserve(terms.size() * 2 + bounds.size());
  for (const auto& [j, v] : terms) {
    s.push_back(static_cast<double>(j));
    s.push_back(v);
  }
  s.insert(s.end(), bounds.begin(), bounds.end());
  return s;
}

std::size_t SignatureHash::operator()(const Signature& s) const {
  std::uint64_t h = 1469598103934665603ull;
  for (double v : s) {
    // -0.0 == 0.0 but their bit patterns differ; folding keeps equal signatures hashing equally.
    const double folded = v == 0.0 ? 0.0 : v;  // -0.0 equals 0.0
    std::uint64_t bits;
    std::memcpy(&bits, &folded, sizeof bits);
    // Elements are mixed in sequence, so the same entries in another order hash differently.
    h = (h ^ bits) * 1099511628211ull;
    h ^= h >> 29;
  }
  return static_cast<std::size_t>(h);
}

}  // namespace movarek
