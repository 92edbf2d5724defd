/*
 * Estimates the largest singular value of a sparse matrix by power iteration, multiplying a unit
 * vector alternately by the matrix and its transpose.
 */
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "movarek/pdhg.hpp"

namespace movarek {

namespace {

bool positive_finite(double v) { return v > 0.0 && std::isfinite(v); }

// Accumulated with hypot so that no intermediate square overflows.
double norm(const std::vector<double>& v) {
  double n = 0.0;
  for (double e : v) n = std::hypot(n, e);
  return n;
}

void divide(std::vector<double>& v, double by) {
  for (double& e : v) e /= by;
}

}  // namespace

double power_norm(const Sparse& A, int iterations) {
  if (iterations <= 0 || A.values.empty()) return 0.0;
  double s = 0.0;
  for (double v : A.values) s = std::max(s, std::fabs(v));
  if (!positive_finite(s)) return 0.0;

  Sparse B = A;
  divide(B.values, s);
  const Sparse Bt = B.transpose();

  std::mt19937_64 generator(0x4D4F564152454BULL);
  std::vector<double> v(static_cast<std::size_t>(A.cols));
  // The fixed seed makes the estimate repeatable. Each entry is uniform in [-0.5, 0.5).
  for (double& e : v) e = static_cast<double>(generator() >> 11) * 0x1.0p-53 - 0.5;
  const double start = norm(v);
  if (!positive_finite(start)) return 0.0;
  divide(v, start);

  double best = 0.0;
  for (int done = 0; done < iterations; ++done) {
    std::vector<double> u = B.multiply(v);
    if (u.empty()) break;
    const double t = norm(u);
    // For a unit v, the norm of B v never exceeds the norm of B, so the largest value seen is
    // kept, and a break leaves the estimate reached so far.
    best = std::max(best, t);
    if (!positive_finite(t)) break;
    divide(u, t);
    v = Bt.multiply(u);
    const double length = norm(v);
    if (v.empty() || !positive_finite(length)) break;
    divide(v, length);
  }
  const double estimate = s * best;
  return std::isfinite(estimate) ? estimate : 0.0;
}

}  // namespace movarek
