/*
 * Parses one request text while a parse callback refuses, through
 * session_detail::refuse_deep_request, any event deeper than kRequestDepthLimit;
 * parse_json_quoting_briefly shapes the errors.
 */
#include "capi/session_request.hpp"

#include <stdexcept>

#include "formats/json_errors.hpp"

namespace movarek {

namespace {

bool within_depth_limit(int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
  if (depth > kRequestDepthLimit) session_detail::refuse_deep_request();
  return true;
}

}  // namespace

nlohmann::json parse_session_request(const std::string& text) {
  return parse_json_quoting_briefly(
      [&] { return nlohmann::json::parse(text, within_depth_limit, true, false); });
}

}  // namespace movarek
