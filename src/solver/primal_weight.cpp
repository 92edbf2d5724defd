/*
 * Adjusts the primal weight by a PID step on its logarithm, steering toward the weight at which
 * weight times the square root of primal over dual movement equals one. The integral, previous
 * error and has_previous persist between calls, so calls must come in iteration order.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "movarek/pdhg.hpp"

namespace movarek {

namespace {

constexpr double kLn4 = 1.3862943611198906;
constexpr double kLogWeightMin = -9.210340371976182;  // ln 1e-4
constexpr double kLogWeightMax = 9.210340371976184;   // ln 1e4

bool usable_movement(long double movement) {
  return movement > 1e-24L && movement <= std::numeric_limits<long double>::max();
}

}  // namespace

double PrimalWeightController::update(double weight, long double primal_movement,
                                      long double dual_movement) {
  // A weight that is not positive or not finite, or a movement at or below 1e-24, infinite or NaN,
  // returns the weight unchanged and leaves the controller state untouched.
  if (!(weight > 0.0) || !std::isfinite(weight) || !usable_movement(primal_movement) ||
      !usable_movement(dual_movement))
    return weight;

  const long double error_ld =
      std::log(static_cast<long double>(weight)) +
      0.5L * (std::log(primal_movement) - std::log(dual_movement));
  const double error = std::clamp(static_cast<double>(error_ld), -10.0, 10.0);
  const double candidate_integral = std::clamp(integral + error, -100.0, 100.0);
  const double derivative = has_previous ? 0.1 * (error - previous_error) : 0.0;
  // First call with weight 1, primal movement 4 and dual 1: error 0.693, step 0.215, new weight
  // about 0.807. The ln 4 bound caps each change at a factor of four.
  const double step = std::clamp(0.3 * error + 0.01 * candidate_integral + derivative, -kLn4, kLn4);
  const double log_weight = std::log(weight) - step;
  const double limited = std::clamp(log_weight, kLogWeightMin, kLogWeightMax);
  // The integral is kept only when the log weight lies inside the bounds, so a weight pinned at
  // 1e-4 or 1e4 does not wind it up.
  if (limited == log_weight) integral = candidate_integral;
  has_previous = true;
  previous_error = error;
  return std::exp(limited);
}

}  // namespace movarek
