// Parsing JSON that comes from outside the program: the page's command
// arguments, every server answer and the update manifest. The parser itself
// is iterative, but copying, comparing or dumping a value recurses once per
// nesting level, so a value nested 100,000 deep would overflow the stack long
// after it was parsed. Such text is refused before it is parsed, with one
// text for the user.
#pragma once
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace dlx {

// Deeper than any value the desk server or the page has reason to send, and
// shallow enough for every recursive operation on a worker thread's stack.
inline constexpr std::size_t json_max_depth = 512;

inline constexpr std::string_view json_too_deep_text = "The answer is nested too deeply.";

// Whether the arrays and objects of `text` nest deeper than `limit`. Brackets
// inside strings do not count; for text that is not JSON the answer only
// says whether the brackets alone go deeper.
bool json_nesting_exceeds(std::string_view text, std::size_t limit = json_max_depth);

struct ParsedJson {
  nlohmann::json value;   // discarded when the text is not JSON or nests too deeply
  bool too_deep = false;  // the text was refused for its depth, before parsing
};

// Parses untrusted text without exceptions, refusing it when it nests
// deeper than json_max_depth.
ParsedJson parse_untrusted_json(std::string_view text);

}  // namespace dlx
