// The UTF-8 helpers behind the excerpts that messages quote
// (movarek/excerpt.hpp) and behind the C interface's error text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "movarek/excerpt.hpp"

namespace movarek {

// The length of the longest prefix of text that holds at most `limit` bytes
// and does not end inside a UTF-8 sequence: text.size() when that fits,
// otherwise `limit` less the continuation bytes (at most three) of the
// sequence the cut would split.
std::size_t utf8_prefix_length(std::string_view text, std::size_t limit);

// Length of the well-formed UTF-8 sequence that begins at text[at] (at <
// text.size()), or 0 when none does: a stray continuation byte, a byte that
// never leads, an overlong form, a surrogate, a code point above U+10FFFF
// or a sequence cut short. The JSON library checks text by the same rules.
// When `prefix` is given it receives the bytes of the longest start of a
// well-formed sequence at `at` (the whole sequence when there is one; at
// least 1).
std::size_t utf8_sequence_length(std::string_view text, std::size_t at,
                                 std::size_t* prefix = nullptr);

// Copies text into out[0 .. capacity) as valid UTF-8 and returns the bytes
// written (no terminating NUL). Each invalid sequence becomes U+FFFD as the
// JSON library's replacing serialiser writes it: a byte that cannot start a
// sequence, or the longest start of a valid sequence that the next byte (or
// the end) breaks off, is one U+FFFD. Stops before the first character that
// does not fit whole. Allocates nothing.
std::size_t copy_valid_utf8(std::string_view text, char* out, std::size_t capacity);

}  // namespace movarek
