// Mixed-integer rounding cuts of single rows, from both sides of each row.
#include "mip/cuts/mir.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "movarek/mip.hpp"
#include "verify/outward.hpp"

namespace movarek {

namespace {

constexpr double kShiftLimit = 1073741824.0;  // 2^30, bounds and coefficients
constexpr Ext kBetaLimit = 1073741824.0L;
constexpr double kLeastFraction = 1e-6;
constexpr double kLargestFraction = 0.999999;
constexpr double kCoefficientLimit = 1e12;
constexpr Ext kTolerance = 1e-7L;
constexpr double kInf = std::numeric_limits<double>::infinity();

bool finite(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }
bool finite_ext(Ext v) { return std::fabs(v) <= std::numeric_limits<Ext>::max(); }

}  // namespace

std::optional<MirCut> derive_mir_cut(RowView row, double s, double b,
                                     const std::vector<double>& col_lower,
                                     const std::vector<VarType>& types) {
  if (!finite(b) || row.length == 0) return std::nullopt;
  bool has_integer = false;
  for (std::int64_t k = 0; k < row.length; ++k) {
    const std::int64_t j = row.cols[k];
    const double l = col_lower[j];
    // The negated test also rejects NaN bounds; keeping every shifted value below 2^30 keeps the
    // products and sums in beta accurate enough for the rounding to hold.
    if (!(std::fabs(l) < kShiftLimit)) return std::nullopt;
    if (types[j] != VarType::continuous) {
      // A fractional lower bound at an integer column would make x_j - l_j non-integral, and the
      // rounding argument needs those shifts to be integers.
      if (std::floor(l) != l) return std::nullopt;
      has_integer = true;
    }
  }
  if (!has_integer) return std::nullopt;

  // sum(a~_j (x_j - l_j)) >= beta, beta rounded down.
  Ext beta = s * b;
  for (std::int64_t k = 0; k < row.length; ++k) {
    // Each shift is rounded up and then subtracted with downward rounding, so beta never exceeds
    // the exact shifted right-hand side and the weakened side still holds.
    const Ext shift = up(static_cast<Ext>(s * row.values[k]) * col_lower[row.cols[k]]);
    beta = down(beta - shift);
  }
  if (!(std::fabs(beta) < kBetaLimit)) return std::nullopt;
  // For example, beta = 3.4 gives f0 = 0.4 and a cut right-hand side of ceil(beta) = 4.
  const Ext f0 = beta - std::floor(beta);
  if (!(f0 >= kLeastFraction && f0 <= kLargestFraction)) return std::nullopt;

  MirCut cut{{}, 0.0};
  Ext rhs = std::ceil(beta);
  for (std::int64_t k = 0; k < row.length; ++k) {
    const std::int64_t j = row.cols[k];
    const double a = s * row.values[k];
    if (std::fabs(a) >= kShiftLimit) return std::nullopt;
    Ext c;
    if (types[j] != VarType::continuous) {
      const Ext whole = std::floor(static_cast<Ext>(a));
      // With f0 = 0.4: a = 2.7 gives 2 + min(1, 1.75) = 3, and a = 2.3 gives 2 + 0.75 = 2.75.
      c = whole + std::min<Ext>(1.0L, (a - whole) / f0);
    } else {
      // A negative coefficient on a continuous column is dropped, and a = 0.8 gives 2.
      c = std::max<Ext>(a, 0.0L) / f0;
    }
    if (c == 0.0L) continue;
    // Rounding up is valid because each x_j - l_j is at least zero, so a larger coefficient only
    // raises the left side.
    const double rounded = std::nextafter(static_cast<double>(c), kInf);
    if (!finite(rounded) || std::fabs(rounded) > kCoefficientLimit) return std::nullopt;
    if (rounded == 0.0) continue;
    cut.terms.emplace_back(j, rounded);
    // This moves the lower-bound shift back into the right-hand side, rounded down, turning sum
    // c_j (x_j - l_j) >= ceil(beta) into a cut on x itself.
    rhs = down(rhs + down(static_cast<Ext>(rounded) * col_lower[j]));
  }
  if (cut.terms.empty() || !finite_ext(rhs)) return std::nullopt;
  // The last step down keeps the stored double at or below the extended-precision bound.
  cut.rhs = std::nextafter(static_cast<double>(rhs), -kInf);
  return cut;
}

Signature mir_signature(const MirCut& cut) { return terms_signature(cut.terms, {cut.rhs}); }

bool mir_cut_violated(const MirCut& cut, const std::vector<double>& x) {
  Ext activity = 0.0L;
  // Starting the scale at |rhs| makes the tolerance relative to both sides of the cut, not just to
  // the activity.
  Ext scale = std::fabs(static_cast<Ext>(cut.rhs));
  for (const auto& [j, v] : cut.terms) {
    if (!finite(x[j])) return false;
    const Ext product = static_cast<Ext>(v) * x[j];
    activity += product;
    scale += std::fabs(product);
  }
  if (!finite_ext(activity)) return false;
  return cut.rhs - activity > kTolerance * (1.0L + scale);
}

int add_mir_cuts(Model& model, int limit, const std::vector<double>* point) {
  const std::int64_t m =
      rows_to_visit(point, model.c.size(), model.row_lower.size(), limit, "MIR separation point dimension mismatch");
  if (m == 0) return 0;
  const Sparse& A = model.A;

  SignatureSet signatures;
  signatures.reserve(static_cast<std::size_t>(m) * 2);
  // The rows' own lower sides are seeded here, so a cut that repeats an existing row is rejected
  // like a duplicate cut.
  for (std::int64_t i = 0; i < m; ++i)
    if (finite(model.row_lower[i]))
      signatures.insert(row_signature(row_view(A, i), {model.row_lower[i]}));

  GeneratedNames names(model.row_names, "movarek_mir_");
  RowAppender rows(model);
  int count = 0;
  for (std::int64_t i = 0; i < m; ++i) {
    if (count >= limit) break;
    // The limit is not tested between the two sides.
    const double sides[2][2] = {{1.0, model.row_lower[i]}, {-1.0, model.row_upper[i]}};
    for (const auto& [s, b] : sides) {
      const std::optional<MirCut> cut =
          derive_mir_cut(row_view(A, i), s, b, model.col_lower, model.var_types);
      if (!cut) continue;
      // Without a point, every derived cut is kept; with one, only the cuts that point violates
      // are kept.
      if (point != nullptr && !mir_cut_violated(*cut, *point)) continue;
      if (!signatures.insert(mir_signature(*cut)).second) continue;
      rows.add(cut->terms, cut->rhs, kInf,
               names.take(static_cast<std::int64_t>(model.row_lower.size())));
      ++count;
    }
  }
  rows.finish();
  return count;
}

}  // namespace movarek
