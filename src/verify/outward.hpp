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

// One unit step of a normal extended value away from zero (grow) or towards
// it (shrink): the 64-bit significand moves by one, and at either end of its
// range the step carries into the exponent (1.0 shrinks to the largest value
// below 1, which has the next lower exponent). Returns false, leaving v as it
// was, when v is zero, subnormal, infinite or NaN, or when the step would
// leave the normal range (a subnormal or an infinite result); the library
// call handles those.
inline bool step_significand(Ext& v, bool grow) {
  std::uint64_t significand;
  std::uint16_t sign_exponent;
  std::memcpy(&significand, &v, sizeof significand);
  std::memcpy(&sign_exponent, reinterpret_cast<const unsigned char*>(&v) + 8,
              sizeof sign_exponent);
  const unsigned exponent = sign_exponent & 0x7FFFu;
  if (exponent == 0 || exponent == 0x7FFFu || (significand & kTopBit) == 0) return false;
  if (grow) {
    if (significand == ~std::uint64_t{0}) {
      if (exponent + 1 == 0x7FFFu) return false;
      significand = kTopBit;
      ++sign_exponent;
    } else {
      ++significand;
    }
  } else {
    if (significand == kTopBit) {
      if (exponent == 1) return false;
      significand = ~std::uint64_t{0};
      --sign_exponent;
    } else {
      --significand;
    }
  }
  std::memcpy(&v, &significand, sizeof significand);
  std::memcpy(reinterpret_cast<unsigned char*>(&v) + 8, &sign_exponent, sizeof sign_exponent);
  return true;
}

// For |v| within [2^-16000, 2^16000] the neighbour of v is v -/+ |v| times
// 1.25 * 2^-64, rounded to nearest: with the significand m of v in [1, 2),
// that offset is 0.625 m units in the last place of v, strictly between
// one half and one and a half units (strictly between a quarter and three
// quarters of the halved spacing below a power of two), so the rounding
// lands on the neighbour with no memory round trip. Both the offset and the
// result stay far inside the normal range.
constexpr Ext kStepFactor = 1.25L / 18446744073709551616.0L;  // 1.25 * 2^-64
constexpr Ext kArithmeticLow = 0x1p-16000L;
constexpr Ext kArithmeticHigh = 0x1p+16000L;
inline bool arithmetic_step(Ext magnitude) {
  return magnitude >= kArithmeticLow && magnitude <= kArithmeticHigh;
}

}  // namespace outward_detail

namespace outward_detail {

// The rare cases of down and up, kept out of line so that the quick path
// keeps its value in registers.
[[gnu::noinline]] inline Ext down_rare(Ext v) {
  if (step_significand(v, v < 0.0L)) return v;
  return std::nextafter(v, -std::numeric_limits<Ext>::infinity());
}
[[gnu::noinline]] inline Ext up_rare(Ext v) {
  if (step_significand(v, v > 0.0L)) return v;
  return std::nextafter(v, std::numeric_limits<Ext>::infinity());
}

}  // namespace outward_detail

// The neighbouring extended values below and above v (nextafter towards
// -inf and +inf), with a quick path for the common interior case.
inline Ext down(Ext v) {
  const Ext magnitude = std::fabs(v);
  if (outward_detail::arithmetic_step(magnitude)) [[likely]]
    return v - magnitude * outward_detail::kStepFactor;
  return outward_detail::down_rare(v);
}
inline Ext up(Ext v) {
  const Ext magnitude = std::fabs(v);
  if (outward_detail::arithmetic_step(magnitude)) [[likely]]
    return v + magnitude * outward_detail::kStepFactor;
  return outward_detail::up_rare(v);
}

// down(p) and up(p) for p the extended product of two nonzero finite
// doubles: its magnitude, from 2^-2148 to below 2^2048, always takes the
// quick path, so the range test is left out.
inline Ext down_product(Ext p) { return p - std::fabs(p) * outward_detail::kStepFactor; }
inline Ext up_product(Ext p) { return p + std::fabs(p) * outward_detail::kStepFactor; }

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
// The same with At given as its row offsets, 32-bit column indices and
// values (n + 1 offsets).
double outward_dual_bound(const Model& model, const std::int64_t* at_ptr,
                          const std::int32_t* at_cols, const double* at_values,
                          const std::vector<double>& y, bool farkas,
                          const std::vector<double>* x);

}  // namespace movarek
