// The depth check that guards every parse of text from outside the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/json_limits.hpp"

namespace dlx {
namespace {

std::string nested(std::size_t depth, std::string_view inner = "") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(JsonNesting, CountsArraysAndObjectsOutsideStringsOnly) {
  struct Case {
    std::string text;
    std::size_t limit;
    bool exceeds;
  };
  const std::vector<Case> cases = {
      {"", 0, false},
      {"5", 0, false},
      {"[]", 0, true},
      {"[]", 1, false},
      {"[[]]", 1, true},
      {R"({"a":{"b":[1]}})", 3, false},
      {R"({"a":{"b":[1]}})", 2, true},
      {"[][][][]", 1, false},  // siblings do not add up
      {R"(["[[[[", "{{{{"])", 1, false},
      {R"(["\"[[[["])", 1, false},   // an escaped quote does not end the string
      {R"(["\\", [[]]])", 2, true},  // an escaped backslash does
      {"]]]][[", 1, true},           // stray closers cannot buy depth
      {nested(512), 512, false},
      {nested(513), 512, true},
      {nested(100000), 512, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_nesting_exceeds(c.text, c.limit), c.exceeds) << c.text.substr(0, 40) << " limit " << c.limit;
  }
}

TEST(JsonNesting, ParseRefusesTooDeepTextAndReadsTheRest) {
  ParsedJson deep = parse_untrusted_json(nested(100000));
  EXPECT_TRUE(deep.too_deep);
  EXPECT_TRUE(deep.value.is_discarded());

  ParsedJson limit = parse_untrusted_json(nested(json_max_depth, "7"));
  EXPECT_FALSE(limit.too_deep);
  ASSERT_TRUE(limit.value.is_array());
  EXPECT_EQ(nlohmann::json(limit.value).dump().size(), 2 * json_max_depth + 1);  // copying and writing it is fine

  ParsedJson broken = parse_untrusted_json("{\"a\":");
  EXPECT_FALSE(broken.too_deep);
  EXPECT_TRUE(broken.value.is_discarded());
}

}  // namespace
}  // namespace dlx
