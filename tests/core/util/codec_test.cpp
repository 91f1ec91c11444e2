/*
 * Checks the hex, base64, UUID and SHA-256 helpers against fixed texts and round trips, with no
 * state shared between the tests.
 */
#include "util/codec.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

using namespace dlx;

TEST(Codec, HexRoundTripAndRejects) {
  Bytes all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  std::string text = hex_encode(all);
  EXPECT_EQ(text.substr(0, 8), "00010203");
  EXPECT_EQ(text.substr(text.size() - 4), "feff");
  EXPECT_EQ(hex_decode(text), all);
  EXPECT_EQ(hex_decode("ABcd"), (Bytes{0xab, 0xcd}));
  // An odd length, letters outside hex, a 0x prefix and a leading space each refuse the whole
  // text.
  for (const char* bad : {"abc", "zz", "0x", " a"}) EXPECT_FALSE(hex_decode(bad)) << bad;
}

TEST(Codec, Base64KnownVectors) {
  struct Case { std::string plain, encoded; };
  // Lengths 0 to 6 meet every padding: "f" needs two signs, "fo" one and "foo" none.
  for (const Case& c : std::vector<Case>{{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
                                         {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}}) {
    EXPECT_EQ(base64_encode(as_bytes(c.plain)), c.encoded);
    auto back = base64_decode(c.encoded);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(back->begin(), back->end()), c.plain);
  }
  EXPECT_FALSE(base64_decode("Zm9v!"));
  // One base64 character carries 6 bits, too few for a byte.
  EXPECT_FALSE(base64_decode("Z"));
}

TEST(Codec, UuidIsVersion4AndDistinct) {
  // The fixed 4 is the version digit; 8, 9, a or b carries the variant bits.
  std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = uuid_v4();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Codec, Sha256OfKnownText) {
  EXPECT_EQ(sha256_hex(std::string_view("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(is_lower_hex(sha256_hex(std::string_view("")), 64));
  EXPECT_FALSE(is_lower_hex("ABCDEF", 6));
}
