#include <istream>
#include <stdexcept>

#include "movarek/formats.hpp"

namespace movarek {

// The LP format is not read yet; read_model reaches this for .lp files.
Model read_lp(std::istream&) { throw std::runtime_error("LP model files are not available yet"); }

}  // namespace movarek
