// How messages quote the text they refuse: a short prefix, never the whole
// of a key, number, name or line that may be megabytes long.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "movarek/export.hpp"

namespace movarek {

// Longest quoted prefix, in bytes.
inline constexpr std::size_t kExcerptBytes = 80;

// The text itself when it holds at most kExcerptBytes bytes; otherwise its
// first kExcerptBytes bytes (fewer when that would cut a UTF-8 sequence)
// followed by "...".
MOVAREK_API std::string excerpt(std::string_view text);

}  // namespace movarek
