// Certified lower bounds in 80-bit extended precision with one outward step
// after every operation.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "movarek/model.hpp"
#include "movarek/sparse.hpp"

namespace movarek {

using Ext = long double;  // x87 80-bit extended precision on this platform
static_assert(std::numeric_limits<Ext>::digits == 64, "needs the 80-bit extended type");

namespace outward_detail {

constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;

// One unit step of the 64-bit significand of a normal extended value away
// from zero (grow) or towards it (shrink). Returns false, leaving v as it
// was, when the step would cross an exponent boundary or v is zero,
// subnormal, infinite or NaN; the library call handles those.
inline bool step_significand(Ext& v, bool grow) {
  std::uint64_t significand;
  std::uint16_t sign_exponent;
  std::memcpy(&significand, &v, sizeof significand);
  std::memcpy(&sign_exponent, reinterpret_cast<const unsigned char*>(&v) + 8,
              sizeof sign_exponent);
  const unsigned exponent = sign_exponent & 0x7FFFu;
  if (exponent == 0 || exponent == 0x7FFFu || (significand & kTopBit) == 0) return false;
  if (grow ? significand == ~std::uint64_t{0} : significand == kTopBit) return false;
  significand = grow ? significand + 1 : significand - 1;
  std::memcpy(&v, &significand, sizeof significand);
  return true;
}

}  // namespace outward_detail

// The neighbouring extended values below and above v (nextafter towards
// -inf and +inf), with a quick path for the common interior case.
inline Ext down(Ext v) {
  if (outward_detail::step_significand(v, v < 0.0L)) return v;
  return std::nextafter(v, -std::numeric_limits<Ext>::infinity());
}
inline Ext up(Ext v) {
  if (outward_detail::step_significand(v, v > 0.0L)) return v;
  return std::nextafter(v, std::numeric_limits<Ext>::infinity());
}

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
