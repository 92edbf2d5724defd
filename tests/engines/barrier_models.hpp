// Small models and options shared by the barrier tests.
#pragma once

#include "movarek/model.hpp"
#include "movarek/options.hpp"
#include "solver/model_builder.hpp"

namespace movarek::testing {

// min -x - y subject to x + 2y <= 4, 3x + y <= 6, x, y >= 0: -2.8 at (1.6, 1.2).
inline Model worked_lp() {
  ModelBuilder b;
  b.column(-1, 0, kInf);
  b.column(-1, 0, kInf);
  b.row({{0, 1}, {1, 2}}, -kInf, 4);
  b.row({{0, 3}, {1, 1}}, -kInf, 6);
  return b.build();
}

// Options that run the barrier on the CPU.
inline Options barrier_options() {
  Options o;
  o.method = "barrier";
  o.device = "cpu";
  return o;
}

}  // namespace movarek::testing
