/*
 * Counts open brackets in one pass, without recursion or allocation, so text that is too deep is
 * turned away before the parser builds a value from it.
 */
#include "util/json_limits.hpp"

namespace dlx {

bool json_nesting_exceeds(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;  // the escaped character cannot end the string
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        // With a limit of 512, the 513th open bracket ends the scan.
        if (++depth > limit) return true;
        break;
      case ']':
      case '}':
        // A stray closing bracket must not wrap the unsigned depth.
        if (depth) --depth;
        break;
      default: break;
    }
  }
  return false;
}

ParsedJson parse_untrusted_json(std::string_view text) {
  if (json_nesting_exceeds(text)) return {nlohmann::json(nlohmann::json::value_t::discarded), true};
  return {nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false), false};
}

}  // namespace dlx
