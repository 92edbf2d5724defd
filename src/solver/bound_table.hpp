// Lower and upper bounds of many entries stored as one byte each. Models
// repeat few bound pairs (0 and infinity, free, the same capacities...): the
// first 255 distinct pairs go into a table and each entry keeps its pair's
// number; any further pair is written out in full, in entry order, and its
// entries carry the escape number 255. A pass over the entries reads the
// bytes and, for escaped entries only, the next pair of the escape list, so
// it streams one byte instead of two doubles per entry whenever the pair is
// in the table. Pairs are told apart by their bits: every bound comes back
// exactly as it was stored.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "solver/csr_kernels.hpp"

namespace movarek {

class BoundTable {
 public:
  static constexpr std::uint8_t kEscape = 255;

  BoundTable() = default;
  BoundTable(const std::vector<double>& lower, const std::vector<double>& upper) {
    // Slot kEscape exists too (never used), so that a cursor may form its
    // address before it knows that the entry is escaped.
    pairs_.assign(2 * (kEscape + 1), 0.0);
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
        escaped_.push_back(lower[k]);
        escaped_.push_back(upper[k]);
      }
    }
  }

  std::size_t size() const { return codes_.size(); }
  std::size_t escaped_count() const { return escaped_.size() / 2; }

  // Reads the bounds of entries 0, 1, 2, ... in order.
  class Cursor {
   public:
    explicit Cursor(const BoundTable& table)
        : codes_(table.codes_.data()), pairs_(table.pairs_.data()), escaped_(table.escaped_.data()) {}

    // The pair of entry k as (lower, upper); entries must be read in order.
    const double* pair(std::size_t k) {
      const std::uint8_t code = codes_[k];
      const bool escape = code == kEscape;
      const double* where = escape ? escaped_ : pairs_ + 2 * static_cast<std::size_t>(code);
      escaped_ += escape ? 2 : 0;
      return where;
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
    const double* escaped_;
  };

 private:
  std::vector<std::uint8_t> codes_;
  std::vector<double> pairs_;
  std::vector<double> escaped_;
};

}  // namespace movarek
