#include "movarek/result.hpp"

namespace movarek {

Result::Result() = default;
Result::~Result() = default;

// Member-wise move; std::string and std::vector leave their source empty.
Result::Result(Result&& other) noexcept = default;

}  // namespace movarek
