// Pieces of the JSON model reader that have a contract of their own.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

namespace movarek {

// A bound member: null gives `fallback`; the strings "INF", "+INF" and "-INF"
// (any letter case) give the infinities, any other string "Invalid bound
// string"; a number gives its value; any other kind raises the JSON library's
// type error ("type must be number, but is ...").
double parse_json_bound(const nlohmann::json& value, double fallback);

// A row or column index of a "quadratic_sparse" triple for an n x n matrix:
// an integer, or a floating-point number with an integral value, in [0, n).
// Any other number raises "quadratic_sparse index must be an integer in
// [0, n): " + the value as written by the JSON library, before converting it;
// a value that is no number raises the library's type error.
std::int64_t parse_json_index(const nlohmann::json& value, std::int64_t n);

}  // namespace movarek
