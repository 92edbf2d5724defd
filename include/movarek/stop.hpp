// The stop test every solver loop asks between units of work.
#pragma once

#include <atomic>
#include <cstdint>

#include "movarek/export.hpp"
#include "movarek/options.hpp"

namespace movarek {

// Library-wide interrupt flag, zero at load; any nonzero value means stop.
// A SIGINT handler stores 1 into it, so it is a lock-free atomic accessed
// with relaxed loads and stores.
MOVAREK_API extern std::atomic<std::int32_t> interrupted;
static_assert(std::atomic<std::int32_t>::is_always_lock_free,
              "the interrupt flag must be safe to store from a signal handler");

// True when `interrupted` is nonzero (the token is then not read), else
// when options.cancel_token is present and set.
MOVAREK_API bool stop_requested(const Options& options);

// True exactly when options.device is "cuda" or "hip" (letter case counts).
MOVAREK_API bool gpu_request(const Options& options);

}  // namespace movarek
