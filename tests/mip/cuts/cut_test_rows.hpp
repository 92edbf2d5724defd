// Reading back the rows a cut family appended.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "movarek/model.hpp"

namespace movarek::testing {

// One appended row read back from the matrix. The defaulted == compares the terms in stored order,
// both bounds and the name, so a test also pins the generated name.
struct AppendedRow {
  std::vector<std::pair<std::int64_t, double>> terms;
  double lower, upper;
  std::string name;
  bool operator==(const AppendedRow&) const = default;
};

// Rows first, first + 1, ... of the model.
inline std::vector<AppendedRow> appended_rows(const Model& model, std::size_t first) {
  std::vector<AppendedRow> out;
  for (std::size_t r = first; r < model.row_lower.size(); ++r) {
    AppendedRow a{{}, model.row_lower[r], model.row_upper[r], model.row_names[r]};
    // Row r spans row_ptr[r] up to row_ptr[r + 1]; a first index past the last row returns no
    // rows.
    for (std::int64_t k = model.A.row_ptr[r]; k < model.A.row_ptr[r + 1]; ++k)
      a.terms.emplace_back(model.A.col_idx[k], model.A.values[k]);
    out.push_back(a);
  }
  return out;
}

// Lets gtest print a mismatched row as name: lower <= v*xj ... <= upper.
inline std::ostream& operator<<(std::ostream& out, const AppendedRow& row) {
  out << row.name << ": " << row.lower << " <=";
  for (const auto& [j, v] : row.terms) out << " " << v << "*x" << j;
  return out << " <= " << row.upper;
}

}  // namespace movarek::testing
