// The feasibility pump's projection model: the L1 distance of the integer
// columns to a rounded point, over the continuous relaxation.
#include <cmath>
#include <limits>
#include <stdexcept>

#include "mip/row_append.hpp"
#include "movarek/mip.hpp"

namespace movarek {

// Each non-continuous column j gets a distance column d_j with cost 1 and the rows x_j - d_j <=
// t_j and -x_j - d_j <= -t_j, so d_j >= |x_j - t_j| and the minimum over the relaxation is the L1
// distance to the target.
Model distance_projection_model(const Model& model, const std::vector<double>& target) {
  const std::size_t n = model.c.size();
  if (target.size() != n) throw std::runtime_error("Invalid feasibility-pump projection");
  if (model.var_types.size() != n) throw std::runtime_error("Inconsistent model dimensions");
  constexpr double kInf = std::numeric_limits<double>::infinity();

  // The copy loses its quadratic part, offset and original costs, and every column becomes
  // continuous, so only the new distance costs remain and the projection is a linear program.
  Model projection = model;
  projection.d.assign(projection.d.size(), 0.0);
  projection.Q = Sparse{};
  projection.name = model.name + "_distance";
  projection.offset = 0.0;
  projection.sense = 1.0;
  projection.c.assign(projection.c.size(), 0.0);
  projection.var_types.assign(projection.var_types.size(), VarType::continuous);

  GeneratedNames column_names(model.variable_names, "movarek_distance_");
  GeneratedNames row_names(model.row_names, "movarek_distance_row_");
  RowAppender rows(projection);
  for (std::size_t j = 0; j < n; ++j) {
    if (model.var_types[j] == VarType::continuous) continue;
    const double t = target[j];
    if (!(std::fabs(t) <= std::numeric_limits<double>::max()))
      throw std::runtime_error("Nonfinite pump target");
    // The new column's index is n plus the number of distance columns added so far.
    const auto distance = static_cast<std::int64_t>(projection.c.size());
    projection.variable_names.push_back(column_names.take(static_cast<std::int64_t>(j)));
    projection.c.push_back(1.0);
    projection.d.push_back(0.0);
    projection.col_lower.push_back(0.0);
    projection.col_upper.push_back(kInf);
    projection.var_types.push_back(VarType::continuous);
    for (const double s : {-1.0, 1.0}) {
      // Index the new row will take, used only for its name.
      const auto r = static_cast<std::int64_t>(projection.row_lower.size());
      rows.add({{static_cast<std::int64_t>(j), s}, {distance, -1.0}}, -kInf, s * t,
               row_names.take(r));
    }
  }
  // The matrix is rebuilt with the new width even without integer columns.
  rows.finish(true);
  projection.validate();
  return projection;
}

}  // namespace movarek
