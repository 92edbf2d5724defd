/*
 * Reports a stop when the process-wide interrupted flag is nonzero or the options' cancel token is
 * set.
 */
#include "movarek/stop.hpp"

namespace movarek {

std::atomic<std::int32_t> interrupted{0};

bool stop_requested(const Options& options) {
  if (interrupted.load(std::memory_order_relaxed) != 0) return true;
  return options.cancel_token && options.cancel_token->load(std::memory_order_relaxed);
}

bool gpu_request(const Options& options) {
  return options.device == "cuda" || options.device == "hip";
}

}  // namespace movarek
