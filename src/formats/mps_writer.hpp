// The MPS text of a model, built whole in memory.
#pragma once

#include <string>

#include "movarek/model.hpp"

namespace movarek {

// The free-layout MPS text of a model that has passed Model::validate(). Runs
// every refusal of the writer before it builds anything, so an error leaves
// no partial text behind.
std::string mps_text(const Model& model);

}  // namespace movarek
