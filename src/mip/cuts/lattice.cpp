// Lattice cuts: rows over integer columns divided by the common divisor of
// their coefficients, with bounds rounded to the integer lattice.
#include "mip/cuts/lattice.hpp"

#include <cmath>
#include <limits>
#include <numeric>

#include "movarek/mip.hpp"
#include "verify/outward.hpp"

namespace movarek {

namespace {

// With coefficients at most 2^30 they convert to int64 exactly, and the gcd stays small.
constexpr double kCoefficientLimit = 1073741824.0;  // 2^30
constexpr double kBoundLimit = 4503599627370496.0;  // 2^52
constexpr double kTolerance = 1e-7;
constexpr double kInf = std::numeric_limits<double>::infinity();

// False for both infinities and for NaN, since any comparison with NaN is false.
bool finite(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

}  // namespace

std::optional<LatticeCut> derive_lattice_cut(RowView row, double lower, double upper,
                                             const std::vector<VarType>& types) {
  if (row.length == 0) return std::nullopt;
  std::int64_t g = 0;
  for (std::int64_t k = 0; k < row.length; ++k) {
    const double a = row.values[k];
    // A NaN coefficient fails the <= test and rejects the row like a continuous column.
    if (types[row.cols[k]] == VarType::continuous || !(std::fabs(a) <= kCoefficientLimit) ||
        std::floor(a) != a)
      return std::nullopt;
    // gcd(0, a) = a seeds the value. For example, coefficients 4 and -6 give g = 2.
    g = std::gcd(g, static_cast<std::int64_t>(std::fabs(a)));
  }
  // g = 0 happens only when every coefficient is zero.
  if (g <= 1) return std::nullopt;
  const auto divisor = static_cast<double>(g);

  // Example: the row 4x0 - 6x1 in [3, 9] with g = 2 gives 1.5 and 4.5, rounded inward to the cut
  // 2x0 - 3x1 in [2, 4].
  const double new_lower =
      finite(lower) ? static_cast<double>(std::ceil(down(static_cast<Ext>(lower) / divisor)))
                    : -kInf;
  const double new_upper =
      finite(upper) ? static_cast<double>(std::floor(up(static_cast<Ext>(upper) / divisor)))
                    : kInf;
  if ((finite(new_lower) && std::fabs(new_lower) >= kBoundLimit) ||
      (finite(new_upper) && std::fabs(new_upper) >= kBoundLimit))
    return std::nullopt;
  // An infinite side never compares as tighter. The row 4x in [4, 8] gives [1, 2], which equals
  // the divided row, so no cut is made.
  if (!(lower / divisor < new_lower || upper / divisor > new_upper)) return std::nullopt;

  // Example: 2x in [1, 1] gives lower ceil(0.5) = 1 and upper floor(0.5) = 0. The bounds cross, so
  // the cut becomes x <= 0.
  LatticeCut cut{{}, new_lower > new_upper ? -kInf : new_lower, new_upper};
  cut.terms.reserve(static_cast<std::size_t>(row.length));
  for (std::int64_t k = 0; k < row.length; ++k)
    cut.terms.emplace_back(row.cols[k], row.values[k] / divisor);
  return cut;
}

Signature lattice_signature(const LatticeCut& cut) {
  return terms_signature(cut.terms, {cut.lower, cut.upper});
}

bool lattice_cut_violated(const LatticeCut& cut, const std::vector<double>& x) {
  Ext activity = 0.0L;
  for (const auto& [j, v] : cut.terms) activity += static_cast<Ext>(v) * x[j];
  return activity < cut.lower - kTolerance || activity > cut.upper + kTolerance;
}

int add_integer_lattice_cuts(Model& model, int limit, const std::vector<double>* point) {
  const std::int64_t m =
      rows_to_visit(point, model.c.size(), model.row_lower.size(), limit, "Lattice cut point dimensions");
  if (m == 0) return 0;
  const Sparse& A = model.A;

  SignatureSet signatures;
  signatures.reserve(static_cast<std::size_t>(m) * 2);
  // The model's own rows are seeded first, so a cut identical to an existing row is skipped.
  for (std::int64_t i = 0; i < m; ++i)
    signatures.insert(row_signature(row_view(A, i), {model.row_lower[i], model.row_upper[i]}));

  GeneratedNames names(model.row_names, "pelmorix_lattice_");
  RowAppender rows(model);
  int count = 0;
  for (std::int64_t i = 0; i < m; ++i) {
    if (count >= limit) break;
    const std::optional<LatticeCut> cut =
        derive_lattice_cut(row_view(A, i), model.row_lower[i], model.row_upper[i],
                           model.var_types);
    if (!cut) continue;
    Signature signature = lattice_signature(*cut);
    if (signatures.count(signature) != 0) continue;
    // A non-violated cut is not recorded, so a later row producing the same cut is evaluated
    // again.
    if (point != nullptr && !lattice_cut_violated(*cut, *point)) continue;
    signatures.insert(std::move(signature));
    rows.add(cut->terms, cut->lower, cut->upper,
             names.take(static_cast<std::int64_t>(model.row_lower.size())));
    ++count;
  }
  rows.finish();
  return count;
}

}  // namespace movarek
