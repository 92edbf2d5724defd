/*
 * Produces the cuts that the node cut families would append at a point x, either by running them
 * on a copy of the model or by replaying derivations made once. The constructor derives every
 * row's lattice cut and the MIR cuts of both sides of each relaxation row and of each lattice
 * candidate, dropping duplicates that could never be appended. separate() then walks them in the
 * families' order with the same violation tests, per-call limits and signature checks, and returns
 * PoolCuts carrying their efficacy at x.
 */
#include "mip/pool_separation.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "mip/cut_pool.hpp"
#include "mip/cuts/cut_family.hpp"
#include "mip/row_append.hpp"

namespace movarek {

namespace {

// Upper side of every MIR cut, which is one-sided: its terms must be at least its rhs.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The separator reproduces exactly these two calls.
constexpr int kLatticeLimit = 8;
constexpr int kMirLimit = 16;
// The build fails if the family list, its order, its generators or its limits change, because
// separate() replays exactly two calls in this order with these limits.
static_assert(kNodeCutFamilies.size() == 2 &&
                  kNodeCutFamilies[0].generate == add_integer_lattice_cuts &&
                  kNodeCutFamilies[0].limit == kLatticeLimit &&
                  kNodeCutFamilies[1].generate == add_mir_cuts &&
                  kNodeCutFamilies[1].limit == kMirLimit,
              "the pool separator must follow the node cut families");

// False for both infinities and for NaN, since NaN fails the comparison.
bool finite(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

PoolCut pool_cut(std::vector<RowTerm> terms, double lower, double upper,
                 const std::vector<double>& x) {
  PoolCut cut;
  cut.terms = std::move(terms);
  cut.lower = lower;
  cut.upper = upper;
  cut.efficacy = cut_efficacy(cut, x);
  return cut;
}

// The returned view points into cols and values, so it is valid only until these buffers are next
// refilled; the constructor reuses one pair for every lattice candidate and uses each view only
// within that candidate's derive_sides call.
RowView terms_view(const std::vector<RowTerm>& terms, std::vector<std::int64_t>& cols,
                   std::vector<double>& values) {
  cols.clear();
  values.clear();
  for (const auto& [j, v] : terms) {
    cols.push_back(j);
    values.push_back(v);
  }
  return {cols.data(), values.data(), static_cast<std::int64_t>(cols.size())};
}

// Linear search that compares signatures by value, not by address.
bool listed(const std::vector<const Signature*>& signatures, const Signature& s) {
  for (const Signature* t : signatures)
    if (*t == s) return true;
  return false;
}

}  // namespace

std::vector<PoolCut> separate_on_copy(const Model& relaxation, const std::vector<VarType>& types,
                                      const std::vector<double>& x) {
  Model copy = relaxation;
  copy.var_types = types;
  // Rows from this index on are the ones the families appended.
  const auto first = static_cast<std::int64_t>(copy.row_lower.size());
  run_cut_families(kNodeCutFamilies, copy, &x);
  std::vector<PoolCut> cuts;
  for (auto r = first; r < static_cast<std::int64_t>(copy.row_lower.size()); ++r) {
    std::vector<RowTerm> terms;
    for (std::int64_t k = copy.A.row_ptr[r]; k < copy.A.row_ptr[r + 1]; ++k)
      terms.emplace_back(copy.A.col_idx[k], copy.A.values[k]);
    cuts.push_back(pool_cut(std::move(terms), copy.row_lower[r], copy.row_upper[r], x));
  }
  return cuts;
}

PoolSeparator::PoolSeparator(const Model& relaxation, const std::vector<VarType>& types)
    : columns_(relaxation.c.size()), rows_(relaxation.row_lower.size()) {
  const auto m = static_cast<std::int64_t>(relaxation.row_lower.size());
  const auto n = static_cast<std::int64_t>(columns_);
  // On a size mismatch or a non-canonical matrix, every later separate() call goes the plain way
  // on this copy, so the families raise their own errors there.
  if (types.size() != columns_ || relaxation.col_lower.size() != columns_ ||
      !canonical_matrix(relaxation.A, m, n)) {
    plain_ = relaxation;
    plain_->var_types = types;
    return;
  }
  const Sparse& A = relaxation.A;
  const auto& lower = relaxation.col_lower;

  // Lattice cuts: one per row; a cut equal to an existing row or to an
  // earlier cut of its own call is never appended, whatever the point.
  SignatureSet rows;
  // These signatures hold both sides of each row, so a lattice cut equal to an existing row is
  // never kept.
  for (std::int64_t i = 0; i < m; ++i)
    rows.insert(row_signature(row_view(A, i), {relaxation.row_lower[i], relaxation.row_upper[i]}));
  SignatureSet seen;
  std::vector<std::int64_t> cols;
  std::vector<double> values;
  for (std::int64_t i = 0; i < m; ++i) {
    std::optional<LatticeCut> cut = derive_lattice_cut(
        row_view(A, i), relaxation.row_lower[i], relaxation.row_upper[i], types);
    if (!cut) continue;
    Signature signature = lattice_signature(*cut);
    if (rows.count(signature) != 0 || !seen.insert(std::move(signature)).second) continue;
    LatticeCandidate candidate{std::move(*cut), std::nullopt, {}};
    // A lattice row with an infinite lower side gets no MIR-call signature, matching base, which
    // holds only finite lower sides.
    if (finite(candidate.cut.lower))
      candidate.mir_signature = terms_signature(candidate.cut.terms, {candidate.cut.lower});
    lattice_.push_back(std::move(candidate));
  }

  // MIR cuts of the relaxation rows' sides, and of every lattice candidate
  // should it become a row. A cut equal to an earlier one of the call is
  // never appended either: the earlier one was accepted, failed the same
  // point test, or lay beyond the limit too.
  SignatureSet base;
  for (std::int64_t i = 0; i < m; ++i)
    if (finite(relaxation.row_lower[i]))
      base.insert(row_signature(row_view(A, i), {relaxation.row_lower[i]}));
  const auto derive_sides = [&](RowView row, double row_lower, double row_upper,
                                std::size_t source, std::vector<MirCandidate>& out) {
    // Each row is offered with multiplier 1 and its lower side first, then with -1 and its upper
    // side; separate() offers the cuts in this same order.
    const double sides[2][2] = {{1.0, row_lower}, {-1.0, row_upper}};
    for (const auto& [s, b] : sides) {
      std::optional<MirCut> cut = derive_mir_cut(row, s, b, lower, types);
      if (!cut) continue;
      Signature signature = mir_signature(*cut);
      const bool in_base = base.count(signature) != 0;
      out.push_back({std::move(*cut), std::move(signature), source, in_base});
    }
  };
  // Cleared so that lattice signatures cannot suppress MIR cuts.
  seen.clear();
  std::vector<MirCandidate> relaxation_cuts;
  for (std::int64_t i = 0; i < m; ++i)
    derive_sides(row_view(A, i), relaxation.row_lower[i], relaxation.row_upper[i],
                 static_cast<std::size_t>(i), relaxation_cuts);
  // Only the relaxation rows' MIR cuts are filtered here; each lattice candidate keeps all of its
  // MIR cuts, because whether they clash depends on which lattice rows the point accepts.
  for (MirCandidate& candidate : relaxation_cuts)
    if (!candidate.in_base && seen.insert(candidate.signature).second)
      mir_.push_back(std::move(candidate));
  for (LatticeCandidate& candidate : lattice_)
    derive_sides(terms_view(candidate.cut.terms, cols, values), candidate.cut.lower,
                 candidate.cut.upper, 0, candidate.mir);
}

std::vector<PoolCut> PoolSeparator::separate(const std::vector<double>& x) const {
  if (plain_) return separate_on_copy(*plain_, plain_->var_types, x);
  // The size check comes after the plain path, which raises the families' own point errors
  // instead.
  if (x.size() != columns_) throw std::runtime_error("Lattice cut point dimensions");
  std::vector<PoolCut> cuts;

  std::vector<const LatticeCandidate*> lattice_rows;
  for (const LatticeCandidate& candidate : lattice_) {
    // Candidates stay in row order, so the first 8 violated ones are taken.
    if (static_cast<int>(lattice_rows.size()) >= kLatticeLimit) break;
    if (!lattice_cut_violated(candidate.cut, x)) continue;
    lattice_rows.push_back(&candidate);
    cuts.push_back(pool_cut(candidate.cut.terms, candidate.cut.lower, candidate.cut.upper, x));
  }

  // The MIR call sees the lattice rows as rows of its model: their
  // signatures join the relaxation rows' ones, and their sides come last.
  std::vector<const Signature*> present;
  for (const LatticeCandidate* row : lattice_rows)
    if (row->mir_signature) present.push_back(&*row->mir_signature);
  int count = 0;
  std::size_t current_row = static_cast<std::size_t>(-1);
  const auto offer = [&](const MirCandidate& candidate, std::size_t row) {
    if (row != current_row) {
      // The limit is tested only when a new source row starts, so once a row is entered both of
      // its sides are still offered: with count at 15, the first side can make it 16 and the
      // second side 17.
      if (count >= kMirLimit) return false;
      current_row = row;
    }
    // A rejected cut uses up none of the count, and the walk goes on.
    if (candidate.in_base || !mir_cut_violated(candidate.cut, x) ||
        listed(present, candidate.signature))
      return true;
    present.push_back(&candidate.signature);
    cuts.push_back(pool_cut(candidate.cut.terms, candidate.cut.rhs, kInf, x));
    ++count;
    return true;
  };
  bool open = true;
  for (const MirCandidate& candidate : mir_)
    if (!(open = offer(candidate, candidate.row))) break;
  for (std::size_t k = 0; open && k < lattice_rows.size(); ++k)
    for (const MirCandidate& candidate : lattice_rows[k]->mir)
      if (!(open = offer(candidate, rows_ + k))) break;
  return cuts;
}

}  // namespace movarek
