#include <limits>

#include "movarek/pdhg.hpp"

namespace movarek {

// What an engine without a device-side monitor or its own restart logic answers.

IterationBackend::~IterationBackend() = default;

std::int64_t IterationBackend::rejected_steps() const { return 0; }

bool IterationBackend::restart_requested() const { return false; }

double IterationBackend::monitor() { return std::numeric_limits<double>::infinity(); }

bool IterationBackend::reset_candidate(bool) { return false; }

}  // namespace movarek
