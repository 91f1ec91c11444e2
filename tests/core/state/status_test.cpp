/*
 * Fixes the JSON text written for a status: key order, compact form, escaping, full 64-bit
 * integers and replacement of invalid UTF-8.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "state/status.hpp"

namespace dlx {
namespace {

TEST(StatusJson, SixKeysInFieldOrderThenTheVersionNumber) {
  Status s{"online", "", "https://desk.example.test", 1700000000, 3, 1, 42};
  EXPECT_EQ(status_to_json(s),
            R"({"state":"online","message":"","server":"https://desk.example.test","last_sync":1700000000,"pending":3,"attention":1,"seq":42})");
}

TEST(StatusJson, EscapesTextsAndKeepsIntegers) {
  Status s{"offline", "Could not connect — \"refused\"\n", "", -1, 0, INT64_MAX};
  std::string text = status_to_json(s);
  auto parsed = nlohmann::json::parse(text);
  EXPECT_EQ(parsed["message"], s.message);
  EXPECT_TRUE(parsed["last_sync"].is_number_integer());
  EXPECT_EQ(parsed["attention"].get<std::int64_t>(), INT64_MAX);
  // The search starts at the server key because the message before it contains spaces of its own.
  EXPECT_EQ(text.find(' ', text.find("\"server\"")), std::string::npos) << "no white space outside texts";
}

TEST(StatusJson, InvalidUtf8StaysParseable) {
  Status s{"error", "bad \xc3 byte", "", 0, 0, 0};
  // With exceptions off, bad JSON yields a discarded value, which the next line checks.
  auto parsed = nlohmann::json::parse(status_to_json(s), nullptr, false);
  ASSERT_FALSE(parsed.is_discarded());
  // 0xC3 opens a two-byte sequence, but a space follows, so that byte alone is replaced.
  EXPECT_EQ(parsed["message"], "bad \xef\xbf\xbd byte");
}

}  // namespace
}  // namespace dlx
