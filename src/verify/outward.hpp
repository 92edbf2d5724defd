// Certified lower bounds in 80-bit extended precision with one outward step
// after every operation.
#pragma once

#include <cmath>
#include <limits>
#include <vector>

#include "movarek/model.hpp"
#include "movarek/sparse.hpp"

namespace movarek {

using Ext = long double;  // x87 80-bit extended precision on this platform
static_assert(std::numeric_limits<Ext>::digits == 64, "needs the 80-bit extended type");

// The neighbouring extended values below and above v.
inline Ext down(Ext v) { return std::nextafter(v, -std::numeric_limits<Ext>::infinity()); }
inline Ext up(Ext v) { return std::nextafter(v, std::numeric_limits<Ext>::infinity()); }

// A certified lower bound of the Lagrangian of the model at the dual point y
// (Farkas mode: of the infeasibility margin of the ray y, objective ignored).
// x, when given, supplies the linearisation point of the quadratic part.
// Every rounding is directed towards the safe side and the result is
// returned one double below the rounded extended value. Returns -inf when a
// term cannot be bounded (an infinite active row bound, a reduced-cost
// enclosure of the wrong sign on an infinite column bound, an overflow).
// Expects y to have one finite entry per row and x (when given) one finite
// entry per column; At is the transpose of model.A.
double outward_dual_bound(const Model& model, const Sparse& At, const std::vector<double>& y,
                          bool farkas, const std::vector<double>* x);

}  // namespace movarek
