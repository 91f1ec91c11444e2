// The runtime context and the opener's address scope.
#include "lib/context.hpp"

namespace dlx {

// Passes on the address of `assets`, so the bundle must outlive the context.
AppContext generate_context(const AssetBundle& assets) { return AppContext{&compiled_manifest(), &assets}; }

// The whole text must match; `*` covers any run of bytes, even an empty one or one with slashes.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative match with backtracking to the last "*".
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Lets the last star take one more byte and retries: "*ab" on "aab" fails at the second "a",
      // then matches from there.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool url_in_scope(const Capability& capability, std::string_view url) {
  // Denials come first, so they override any allow pattern.
  for (const auto& deny : capability.open_url_deny)
    if (glob_match(deny, url)) return false;
  for (const auto& allow : capability.open_url_allow)
    if (glob_match(allow, url)) return true;
  // An address no pattern matches is refused.
  return false;
}

}  // namespace dlx
