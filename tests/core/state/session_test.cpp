/*
 * Pins down which texts are accepted as a session and how a session is written back as JSON. A
 * table of named cases feeds one parameterised test, where a case without an expected session
 * means the text must be refused. Separate tests fix the exact output, send sessions through
 * writer and parser, and cover bytes that are not UTF-8.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "state/printers.hpp"
#include "state/session.hpp"

namespace dlx {
namespace {

struct ParseCase {
  // Also becomes the test's name suffix, so it must be unique and made of letters, digits and
  // underscores.
  std::string name;
  std::string text;
  std::optional<Session> expected;
};

const Session kSample{"https://desk.example.test", "tok", "north", 42};

// Accepted texts come first, refused ones after. The array form has a fixed order of server,
// token, domain, user_id, while object members may come in any order. Both ends of the user_id
// range are tested on each side: 9223372036854775807 is read and 9223372036854775808 refused,
// -9223372036854775808 is read and -9223372036854775809 refused. A user_id written as 1.0 is
// refused although its value is whole. The invalid_utf8 text is an ordinary literal because a raw
// one would hold a backslash and letters instead of the byte 0xff.
std::vector<ParseCase> parse_cases() {
  return {
      {"object", R"({"server":"https://desk.example.test","token":"tok","domain":"north","user_id":42})", kSample},
      {"object_any_order_and_spacing",
       " {\n \"user_id\" : 42, \"domain\":\"north\", \"token\":\"tok\", \"server\":\"https://desk.example.test\"}\n\t ",
       kSample},
      {"object_extra_keys_ignored",
       R"({"x":[1,{"y":2}],"server":"https://desk.example.test","token":"tok","extra":{"user_id":"no"},"domain":"north","user_id":42,"z":null})",
       kSample},
      {"array", R"(["https://desk.example.test","tok","north",42])", kSample},
      {"empty_domain", R"({"server":"s","token":"t","domain":"","user_id":-7})", Session{"s", "t", "", -7}},
      {"escapes", R"(["h\"\\\u00e9/\n","t","d",0])", Session{"h\"\\\xc3\xa9/\n", "t", "d", 0}},
      {"int64_max", R"(["s","t","d",9223372036854775807])", Session{"s", "t", "d", INT64_MAX}},
      {"int64_min", R"(["s","t","d",-9223372036854775808])", Session{"s", "t", "d", INT64_MIN}},
      // refused
      {"empty_text", "", std::nullopt},
      {"only_space", "  ", std::nullopt},
      {"not_json", "session", std::nullopt},
      {"top_level_string", R"("s")", std::nullopt},
      {"top_level_number", "42", std::nullopt},
      {"missing_member", R"({"server":"s","token":"t","domain":"d"})", std::nullopt},
      {"repeated_member", R"({"server":"s","token":"t","domain":"d","user_id":1,"token":"u"})", std::nullopt},
      {"user_id_float", R"({"server":"s","token":"t","domain":"d","user_id":1.5})", std::nullopt},
      {"user_id_float_whole", R"({"server":"s","token":"t","domain":"d","user_id":1.0})", std::nullopt},
      {"user_id_exponent", R"({"server":"s","token":"t","domain":"d","user_id":1e3})", std::nullopt},
      {"user_id_string", R"({"server":"s","token":"t","domain":"d","user_id":"1"})", std::nullopt},
      {"user_id_too_large", R"(["s","t","d",9223372036854775808])", std::nullopt},
      {"user_id_too_small", R"(["s","t","d",-9223372036854775809])", std::nullopt},
      {"user_id_null", R"(["s","t","d",null])", std::nullopt},
      {"server_number", R"({"server":1,"token":"t","domain":"d","user_id":1})", std::nullopt},
      {"token_null", R"({"server":"s","token":null,"domain":"d","user_id":1})", std::nullopt},
      {"domain_bool", R"({"server":"s","token":"t","domain":true,"user_id":1})", std::nullopt},
      {"domain_object", R"({"server":"s","token":"t","domain":{},"user_id":1})", std::nullopt},
      {"server_array", R"({"server":["s"],"token":"t","domain":"d","user_id":1})", std::nullopt},
      {"array_three", R"(["s","t","d"])", std::nullopt},
      {"array_five", R"(["s","t","d",1,"x"])", std::nullopt},
      {"array_five_string", R"(["s","t","d",1,2])", std::nullopt},
      {"array_wrong_order", R"([1,"s","t","d"])", std::nullopt},
      {"array_nested", R"([["s"],"t","d",1])", std::nullopt},
      {"trailing_text", R"(["s","t","d",1] x)", std::nullopt},
      {"trailing_value", R"(["s","t","d",1][])", std::nullopt},
      {"truncated", R"({"server":"s","token":"t","domain":"d","user_id":1)", std::nullopt},
      {"invalid_utf8", "[\"s\xff\",\"t\",\"d\",1]", std::nullopt},
  };
}

// GoogleTest finds this by argument-dependent lookup and prints the short name instead of dumping
// the struct's bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class SessionParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(SessionParse, ReadsOnlyValidSessions) {
  const ParseCase& c = GetParam();
  auto got = parse_session(c.text);
  // Must be an ASSERT: it stops here on a mismatch, so the dereference of c.expected below happens
  // only when both sides hold a session.
  ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
  if (got) {
    EXPECT_EQ(*got, *c.expected) << c.text;
  }
}

// Names each test after its case instead of its index, so adding a row does not rename the others.
INSTANTIATE_TEST_SUITE_P(Cases, SessionParse, ::testing::ValuesIn(parse_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(SessionText, IsCompactJsonInFieldOrder) {
  EXPECT_EQ(session_to_json(kSample),
            R"({"server":"https://desk.example.test","token":"tok","domain":"north","user_id":42})");
  EXPECT_EQ(session_to_json(Session{"a\"b", "\x01", "", INT64_MIN}),
            R"({"server":"a\"b","token":"\u0001","domain":"","user_id":-9223372036854775808})");
}

TEST(SessionText, RoundTripsThroughTheParser) {
  // The samples cover a default session, non-ASCII letters, characters that need escaping and the
  // largest user_id.
  for (const Session& s : {kSample, Session{}, Session{"é ü", "t\n\t\\", "\"", INT64_MAX}}) {
    auto back = parse_session(session_to_json(s));
    ASSERT_TRUE(back) << session_to_json(s);
    EXPECT_EQ(*back, s);
  }
}

TEST(SessionText, InvalidUtf8IsWrittenReadably) {
  // A stored session must always parse again, even from odd bytes.
  Session odd{"https://h\xff", "t", "d", 1};
  auto back = parse_session(session_to_json(odd));
  ASSERT_TRUE(back);
  // The byte 0xff cannot occur in UTF-8, so it comes back as the three bytes EF BF BD of the
  // replacement character U+FFFD; such a session does not round-trip unchanged.
  EXPECT_EQ(back->server, "https://h\xef\xbf\xbd");
}

}  // namespace
}  // namespace dlx
