/*
 * Checks that broken UTF-8 is repaired with U+FFFD into text that validates, and that an encoded
 * code point decodes to itself.
 */
#include "util/utf8.hpp"

#include <gtest/gtest.h>

using namespace dlx;

TEST(Utf8, InvalidSubpartsBecomeOneReplacementEach) {
  struct Case {
    std::string in, out;
    bool valid;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  // A cut-off but well-begun sequence such as E2 82 becomes one replacement. In E0 80 AF the
  // second byte cannot follow E0, so each byte gets its own, three in all.
  for (const Case& c : std::vector<Case>{
           {"plain", "plain", true},
           {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9B\x8F", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9B\x8F", true},
           {"a\xFF" "b", "a" + fffd + "b", false},
           {"\xC0\xAF", fffd + fffd, false},                       // overlong lead bytes
           {"\xE0\x80\xAF", fffd + fffd + fffd, false},            // overlong three-byte form
           {"\xED\xA0\x80", fffd + fffd + fffd, false},            // a surrogate
           {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd, false},  // above U+10FFFF
           {"\xE2\x82", fffd, false},                               // cut short at the end
           {"\xE2\x82x", fffd + "x", false},                        // cut short before ASCII
       }) {
    EXPECT_EQ(to_valid_utf8(c.in), c.out) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
    EXPECT_TRUE(is_valid_utf8(to_valid_utf8(c.in)));
  }
}

TEST(Utf8, EncodesEveryLength) {
  // The four code points take one, two, three and four bytes, so each encoded length is tried
  // once.
  for (char32_t cp : {U'A', U'\u00E9', U'\u20AC', U'\U0001F6CF'}) {
    std::string s;
    append_utf8(s, cp);
    Utf8Step step = decode_utf8(s, 0);
    EXPECT_TRUE(step.valid);
    EXPECT_EQ(step.cp, cp);
    EXPECT_EQ(step.length, s.size());
  }
}
