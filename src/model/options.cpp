/*
 * Defines the defaulted constructors and destructor of Options.
 */
#include "movarek/options.hpp"

namespace movarek {

Options::Options() = default;
Options::Options(const Options& other) = default;
Options::~Options() = default;

}  // namespace movarek
