// Lower and upper bounds of many entries stored as one byte each. Models
// repeat few bound pairs (0 and infinity, free, the same capacities...): the
// first 255 distinct pairs go into a table and each entry keeps its pair's
// number; the entries of any further pair carry the escape number 255 and
// their pairs are written out in full after the table, in entry order. A
// pass over the entries streams one byte per entry, and two doubles only for
// escaped ones. Pairs are told apart by their bits: every bound comes back
// exactly as it was stored.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "solver/csr_kernels.hpp"

namespace movarek {

class BoundTable {
 public:
  static constexpr std::uint8_t kEscape = 255;

  BoundTable() = default;
  BoundTable(const std::vector<double>& lower, const std::vector<double>& upper) {
    // Pairs 0 to 254 are the table; the escaped pairs follow from slot 255 on.
    pairs_.assign(2 * kEscape, 0.0);
    codes_.resize(lower.size());
    struct Hash {
      std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& p) const {
        return std::hash<std::uint64_t>()(p.first * 0x9e3779b97f4a7c15ULL ^ p.second);
      }
    };
    std::unordered_map<std::pair<std::uint64_t, std::uint64_t>, std::uint8_t, Hash> known;
    for (std::size_t k = 0; k < lower.size(); ++k) {
      const std::pair<std::uint64_t, std::uint64_t> key{std::bit_cast<std::uint64_t>(lower[k]),
                                                        std::bit_cast<std::uint64_t>(upper[k])};
      const auto found = known.find(key);
      if (found != known.end()) {
        codes_[k] = found->second;
      } else if (known.size() < kEscape) {
        const auto code = static_cast<std::uint8_t>(known.size());
        known.emplace(key, code);
        pairs_[2 * code] = lower[k];
        pairs_[2 * code + 1] = upper[k];
        codes_[k] = code;
      } else {
        codes_[k] = kEscape;
        pairs_.push_back(lower[k]);
        pairs_.push_back(upper[k]);
        ++escaped_;
      }
    }
  }

  std::size_t size() const { return codes_.size(); }
  std::size_t escaped_count() const { return escaped_; }

  // Reads the bounds of entries 0, 1, 2, ... in order. A table without escaped
  // pairs can be read with kEscapes false, which skips the escape bookkeeping.
  template <bool kEscapes>
  class Cursor {
   public:
    explicit Cursor(const BoundTable& table)
        : codes_(table.codes_.data()), pairs_(table.pairs_.data()) {}

    // The pair of entry k as (lower, upper); entries must be read in order.
    // Arithmetic rather than a jump picks table or escape list, so that a
    // model whose escaped entries come in no pattern costs no mispredictions.
    const double* pair(std::size_t k) {
      const std::size_t code = codes_[k];
      if constexpr (!kEscapes) {
        return pairs_ + 2 * code;
      } else {
        const std::size_t escape = code == kEscape ? 1 : 0;
        const std::size_t slot = code + (escaped_ & (std::size_t{0} - escape));
        escaped_ += escape;
        return pairs_ + 2 * slot;
      }
    }

    // Lower and upper bound of entries k and k + 1, lane by lane.
    void bounds(std::size_t k, Lanes2& lower, Lanes2& upper) {
      const Lanes2 first = load2(pair(k));
      const Lanes2 second = load2(pair(k + 1));
      lower = low_lanes(first, second);
      upper = high_lanes(first, second);
    }
    void bounds(std::size_t k, double& lower, double& upper) {
      const double* p = pair(k);
      lower = p[0];
      upper = p[1];
    }

   private:
    const std::uint8_t* codes_;
    const double* pairs_;
    std::size_t escaped_ = 0;  // escaped entries passed so far
  };

 private:
  std::vector<std::uint8_t> codes_;
  std::vector<double> pairs_;
  std::size_t escaped_ = 0;
};

}  // namespace movarek
