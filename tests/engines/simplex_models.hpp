// Small LPs and options shared by the simplex tests.
#pragma once

#include "movarek/model.hpp"
#include "movarek/options.hpp"
#include "solver/model_builder.hpp"

namespace movarek::testing {

inline Options simplex_options() {
  Options o;
  o.method = "simplex";
  o.device = "cpu";
  return o;
}

// min -x - y s.t. x + 2y <= 4, 3x + y <= 6, x, y >= 0: -2.8 at (1.6, 1.2).
inline Model worked_example() {
  ModelBuilder b;
  b.column(-1, 0, kInf);
  b.column(-1, 0, kInf);
  b.row({{0, 1}, {1, 2}}, -kInf, 4);
  b.row({{0, 3}, {1, 1}}, -kInf, 6);
  return b.build();
}

// Beale's LP, which cycles under Dantzig's rule with textbook ties:
// min -3/4 x0 + 20 x1 - 1/2 x2 + 6 x3, optimum -5/4.
inline Model beale() {
  ModelBuilder b;
  b.column(-0.75, 0, kInf);
  b.column(20, 0, kInf);
  b.column(-0.5, 0, kInf);
  b.column(6, 0, kInf);
  b.row({{0, 0.25}, {1, -8}, {2, -1}, {3, 9}}, -kInf, 0);
  b.row({{0, 0.5}, {1, -12}, {2, -0.5}, {3, 3}}, -kInf, 0);
  b.row({{2, 1}}, -kInf, 1);
  return b.build();
}

// x + y = 1, 2x + 2y = 2 (redundant), x + z = 1.5; min x + 3y + z / 2 = 1.25.
inline Model redundant_equalities() {
  ModelBuilder b;
  b.column(1, 0, kInf);
  b.column(3, 0, kInf);
  b.column(0.5, 0, kInf);
  b.row({{0, 1}, {1, 1}}, 1, 1);
  b.row({{0, 2}, {1, 2}}, 2, 2);
  b.row({{0, 1}, {2, 1}}, 1.5, 1.5);
  return b.build();
}

}  // namespace movarek::testing
