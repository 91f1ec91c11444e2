// UTF-8 decoding and encoding. Invalid input is never rejected wholesale:
// each maximal invalid subpart decodes to U+FFFD (the Unicode
// "substitution of maximal subparts" practice), so a text from the server or
// the disk can always be shown and written back.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace dlx {

struct Utf8Step {
  char32_t cp;         // the code point, or U+FFFD for an invalid subpart
  std::size_t length;  // bytes consumed (at least 1)
  bool valid;
};

// Decodes the code point that starts at byte `i` of `s` (i < s.size()).
Utf8Step decode_utf8(std::string_view s, std::size_t i);
void append_utf8(std::string& out, char32_t cp);
// `s` with every invalid subpart replaced by U+FFFD; valid UTF-8 is unchanged.
std::string to_valid_utf8(std::string_view s);
bool is_valid_utf8(std::string_view s);

}  // namespace dlx
