/*
 * Turns a model's linear part into the simplex standard form and maps a basic solution back.
 * FormBuilder first gives every model column one standard column shifted to a zero bound, or two
 * for a free column, and records them in columns_of_. It then emits each model row as one or two
 * rows with nonnegative right-hand sides plus slack, surplus or artificial columns, and finally
 * one bound row per column bounded on both sides. The gathered triplets become the transposed
 * matrix only at the end. standard_form_fingerprint hashes that matrix so a stored basis can be
 * matched to it, and map_basic_solution uses shift, sign and the origin tables to carry a basic
 * solution back to the model.
 */
#include "engines/simplex_form.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include "movarek/engines.hpp"

namespace movarek {

namespace {

using Ext = long double;

constexpr const char* kNonrepresentable = "Nonrepresentable simplex transformation";

// False for infinities and for NaN, since any NaN comparison is false, so one test refuses both.
bool finite(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

struct Term {
  std::int32_t column;
  double value;
};

// The values are chosen so that negating kind swaps at-most and at-least, while equality stays 0.
enum RowKind { kAtMost = -1, kEquality = 0, kAtLeast = 1 };

// The builder's work lists around the form under construction.
class FormBuilder {
 public:
  explicit FormBuilder(const Model& model)
      : model_(model), columns_of_(model.c.size()) {
    form_.shift.assign(model.c.size(), 0.0);
  }

  StandardForm build() {
    const std::size_t N = model_.c.size();
    for (std::size_t j = 0; j < N; ++j) {
      const double lower = model_.col_lower[j];
      const double upper = model_.col_upper[j];
      // A finite lower bound wins, giving x = lower + x'. An upper bound alone gives x = upper -
      // x'. A free column becomes x' - x'' over two columns.
      if (finite(lower)) {
        form_.shift[j] = lower;
        add_column(j, +1.0);
      } else if (finite(upper)) {
        form_.shift[j] = upper;
        add_column(j, -1.0);
      } else {
        add_column(j, +1.0);
        add_column(j, -1.0);
      }
    }
    const Sparse& A = model_.A;
    std::vector<Term> terms;
    for (std::int64_t i = 0; i < A.rows; ++i) {
      terms.clear();
      // The constant the shifts put into the row is summed in long double, which may be wider than
      // double, and rounded once at the end.
      Ext s = 0.0L;
      for (std::int64_t k = A.row_ptr[i]; k < A.row_ptr[i + 1]; ++k) {
        const auto j = static_cast<std::size_t>(A.col_idx[k]);
        const double a = A.values[k];
        s += static_cast<Ext>(a) * static_cast<Ext>(form_.shift[j]);
        // Coefficients take the column's sign, so an upper-shifted column or the second half of a
        // free one enters negated.
        for (std::int32_t column : columns_of_[j]) terms.push_back({column, a * form_.sign[column]});
      }
      const double shift = static_cast<double>(s);
      const double lo = model_.row_lower[i];
      const double hi = model_.row_upper[i];
      const auto origin = static_cast<std::int32_t>(i);
      // Equal bounds give one equality row, and this includes two equal infinities, whose infinite
      // right-hand side then throws in add_row.
      if (lo == hi) {
        add_row(terms, kEquality, origin, hi - shift);
      } else {
        // Otherwise each finite side gives its own row, at-most first, and a row with neither
        // bound adds nothing.
        if (finite(hi)) add_row(terms, kAtMost, origin, hi - shift);
        if (finite(lo)) add_row(terms, kAtLeast, origin, lo - shift);
      }
    }
    for (std::size_t j = 0; j < N; ++j) {
      const double lower = model_.col_lower[j];
      const double upper = model_.col_upper[j];
      // The bound row is x' <= upper - lower on the single column of j. Origin -1 keeps it out of
      // the mapped duals.
      if (finite(lower) && finite(upper))
        add_row({{columns_of_[j].front(), 1.0}}, kAtMost, -1, upper - lower);
    }
    const auto n = static_cast<std::int64_t>(form_.c.size());
    const auto m = static_cast<std::int64_t>(form_.b.size());
    // Triplets are gathered as (row, column), so the matrix is built m x n and then transposed, so
    // that each row of At lists one standard column.
    form_.At = Sparse::build(m, n, std::move(triplets_)).transpose();
    form_.artificial.assign(static_cast<std::size_t>(n), false);
    for (std::int32_t k : artificials_) form_.artificial[static_cast<std::size_t>(k)] = true;
    return std::move(form_);
  }

 private:
  std::int32_t next_column() const {
    // Indices are int32, so a new index is refused once the count reaches INT32_MAX.
    if (form_.c.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
      throw std::runtime_error(kNonrepresentable);
    return static_cast<std::int32_t>(form_.c.size());
  }

  // One structural column for model column j.
  void add_column(std::size_t j, double sign) {
    const std::int32_t k = next_column();
    columns_of_[j].push_back(k);
    form_.c.push_back(model_.c[j] * sign);
    form_.sign.push_back(sign);
    form_.column_origin.push_back(static_cast<std::int32_t>(j));
  }

  // A slack, surplus or artificial column with coefficient `value` in row r.
  std::int32_t add_auxiliary(std::int32_t r, double value) {
    const std::int32_t k = next_column();
    form_.c.push_back(0.0);
    form_.sign.push_back(0.0);
    form_.column_origin.push_back(-1);
    triplets_.push_back({r, k, value});
    return k;
  }

  // A negative right-hand side negates the whole row so that b stays >= 0. For example, a <= row
  // with rhs -3 becomes a >= row with rhs 3 and then needs a surplus and an artificial.
  void add_row(std::vector<Term> terms, int kind, std::int32_t origin, double rhs) {
    if (!finite(rhs)) throw std::runtime_error(kNonrepresentable);
    double row_sign = 1.0;
    if (rhs < 0.0) {
      for (Term& t : terms) t.value = -t.value;
      kind = -kind;
      rhs = -rhs;
      row_sign = -1.0;
    }
    const auto r = static_cast<std::int32_t>(form_.b.size());
    form_.b.push_back(rhs);
    form_.row_origin.push_back(origin);
    form_.row_sign.push_back(row_sign);
    for (const Term& t : terms) triplets_.push_back({r, t.column, t.value});
    // A slack starts at rhs >= 0 in the identity basis. A surplus would start at -rhs, so at-least
    // and equality rows get an artificial as their basic column.
    if (kind == kAtMost) {
      form_.basis.push_back(add_auxiliary(r, 1.0));
    } else {
      if (kind == kAtLeast) add_auxiliary(r, -1.0);
      const std::int32_t artificial = add_auxiliary(r, 1.0);
      form_.basis.push_back(artificial);
      artificials_.push_back(artificial);
    }
    // The check runs after the row is appended, so the row at the limit passes and the next one
    // throws.
    if (static_cast<std::int64_t>(form_.b.size()) > simplex_row_limit())
      throw std::runtime_error("Simplex transformed-row safety limit exceeded; use PDHG");
  }

  const Model& model_;
  StandardForm form_;
  std::vector<std::vector<std::int32_t>> columns_of_;
  std::vector<Entry> triplets_;
  std::vector<std::int32_t> artificials_;
};

// One FNV-1a step per byte, lowest byte first, whatever the host byte order.
void feed(std::uint64_t& h, std::uint64_t word) {
  for (int byte = 0; byte < 8; ++byte) {
    h ^= (word >> (8 * byte)) & 0xffu;
    h *= 0x100000001b3ull;
  }
}

}  // namespace

StandardForm build_standard_form(const Model& model) { return FormBuilder(model).build(); }

std::string standard_form_fingerprint(const StandardForm& form) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  const Sparse& At = form.At;
  feed(h, static_cast<std::uint64_t>(At.rows));
  feed(h, static_cast<std::uint64_t>(At.cols));
  for (std::int64_t v : At.row_ptr) feed(h, static_cast<std::uint64_t>(v));
  for (std::int64_t v : At.col_idx) feed(h, static_cast<std::uint64_t>(v));
  for (double v : At.values) feed(h, std::bit_cast<std::uint64_t>(v));
  static const char* const kDigits = "0123456789abcdef";
  std::string text;
  // do-while, so a zero hash still yields "0". Digits are prepended from the lowest nibble up.
  do {
    text.insert(text.begin(), kDigits[h & 0xfu]);
    h >>= 4;
  } while (h != 0);
  return text;
}

ModelSolution map_basic_solution(const StandardForm& form, const std::vector<double>& basic_values,
                                 const std::vector<double>& duals,
                                 const std::vector<double>& row_lower,
                                 const std::vector<double>& row_upper) {
  ModelSolution out;
  out.primal = form.shift;
  out.dual.assign(row_lower.size(), 0.0);
  // Nonbasic columns sit at zero, so only basic structural columns move the primal away from
  // shift, and the two halves of a free column add with opposite signs.
  for (std::size_t i = 0; i < form.basis.size(); ++i) {
    const auto k = static_cast<std::size_t>(form.basis[i]);
    const std::int32_t column = form.column_origin[k];
    if (column >= 0) out.primal[static_cast<std::size_t>(column)] += form.sign[k] * basic_values[i];
    const std::int32_t row = form.row_origin[i];
    // Negated rows had their dual sign flipped, and multiplying by row_sign undoes that.
    if (row >= 0) out.dual[static_cast<std::size_t>(row)] -= duals[i] * form.row_sign[i];
  }
  for (std::size_t i = 0; i < out.dual.size(); ++i) {
    double& y = out.dual[i];
    const bool lower = finite(row_lower[i]);
    const bool upper = finite(row_upper[i]);
    // Rows with two finite bounds, equalities included, keep a dual of any sign.
    if (lower && upper) continue;
    if (lower) y = y < 0.0 ? y : 0.0;
    else if (upper) y = y > 0.0 ? y : 0.0;
    else y = 0.0;
  }
  return out;
}

}  // namespace movarek
