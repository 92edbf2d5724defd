// Reading the text of one session request, as the C interface and the
// command-line session receive it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "movarek/session.hpp"
#include "verify/certificate_checker.hpp"

namespace movarek {

// Deepest parse event a request may hold (the request itself at depth 0):
// the limit Session::request holds every request to. A "verify_certificate"
// request carries its certificate one level down, so every certificate the
// checker accepts fits with room to spare.
inline constexpr int kRequestDepthLimit = session_request_depth_limit;
static_assert(kRequestDepthLimit > kCertificateDepthLimit);

// Parses exactly one JSON value (white space around it allowed, no
// comments) and returns it, whatever its type. Throws the JSON library's
// parse error for anything else, an empty text included, its out-of-range
// error for a number that overflows a double (either quoting a long token as
// an excerpt, parse_json_quoting_briefly), and "Request nesting deeper than
// 64 levels" as soon as the text opens a value below kRequestDepthLimit,
// before that value is built; no nesting ever reaches code that recurses.
nlohmann::json parse_session_request(const std::string& text);

}  // namespace movarek
