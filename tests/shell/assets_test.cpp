// The embedded table as the program carries it: every entry decompresses to
// its recorded size, the policy at the top of index.html admits exactly the
// inline scripts it holds, and every path the page names is in the table.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <regex>
#include <set>
#include <sstream>

#include "lib/assets.hpp"
#include "lib/context.hpp"
#include "util/codec.hpp"

namespace dlx {
namespace {

// The digest covers the exact bytes given, whitespace and newlines included, and the result keeps
// its single quotes, so it compares directly with a source in the policy and with the recorded
// hashes.
std::string hash_source(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return "'sha256-" + base64_encode(std::span<const std::uint8_t>(digest, sizeof digest)) + "'";
}

// The checks are EXPECT because ASSERT needs a function returning void. On failure the text is
// empty, and the ASSERT on the first search in each calling test then stops that test.
std::string index_html() {
  const auto* entry = compiled_assets().find("/index.html");
  EXPECT_NE(entry, nullptr);
  if (!entry) return {};
  auto bytes = asset_bytes(*entry);
  EXPECT_TRUE(bytes);
  return bytes ? *bytes : std::string();
}

TEST(Assets, EveryEntryDecompressesToItsSizeAndKeysAreSorted) {
  const auto& assets = compiled_assets();
  ASSERT_FALSE(assets.entries.empty());
  for (std::size_t i = 0; i < assets.entries.size(); ++i) {
    const auto& e = assets.entries[i];
    auto bytes = asset_bytes(e);
    ASSERT_TRUE(bytes) << e.key << ": " << bytes.error().message;
    EXPECT_EQ(bytes->size(), e.plain_size) << e.key;
    EXPECT_EQ(e.key.front(), '/') << e.key;
    // Strictly less, so a repeated key fails just as a misplaced one does.
    if (i > 0) EXPECT_LT(assets.entries[i - 1].key, e.key);
    // Compares addresses: the lookup must return this very element, which is why `e` has to be a
    // reference and not a copy.
    EXPECT_EQ(assets.find(e.key), &e);
  }
  EXPECT_EQ(assets.find("/missing.js"), nullptr);
  EXPECT_EQ(assets.find(""), nullptr);
}

TEST(Assets, MimeTypesAreExact) {
  const std::vector<std::pair<std::string, std::string>> by_ending = {
      {".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"}, {".json", "application/json"},
      {".png", "image/png"},  {".svg", "image/svg+xml"}};
  // An entry with an ending outside the list passes unchecked. The endings cannot overlap:
  // "/a.json" ends with ".json" but not with ".js".
  for (const auto& e : compiled_assets().entries)
    for (const auto& [ending, mime] : by_ending)
      if (e.key.ends_with(ending)) EXPECT_EQ(e.mime, mime) << e.key;
}

TEST(Assets, ADamagedEntryIsAnErrorNotAShortFile) {
  const auto* index = compiled_assets().find("/index.html");
  ASSERT_NE(index, nullptr);
  // Each case alters its own copy of the entry, so the compiled table stays intact for the other
  // tests.
  AssetEntry longer = *index;
  longer.plain_size += 1;  // the stream ends early
  EXPECT_FALSE(asset_bytes(longer));
  AssetEntry shorter = *index;
  shorter.plain_size -= 1;  // the stream does not fit
  EXPECT_FALSE(asset_bytes(shorter));
  // Here the recorded size stays right and only the compressed data is halved, so the error has to
  // come from the stream breaking off.
  AssetEntry cut = *index;
  cut.compressed = cut.compressed.first(cut.compressed.size() / 2);
  EXPECT_FALSE(asset_bytes(cut));
}

TEST(Assets, ThePolicyAdmitsExactlyTheInlineScripts) {
  const std::string html = index_html();
  // The policy is the first thing in <head>, so it covers every script.
  std::smatch head;
  // Only whitespace may stand between the head tag and the meta tag. The raw string needs its `re`
  // delimiter because the pattern itself contains a parenthesis followed by a quote, which would
  // end a plain one.
  ASSERT_TRUE(std::regex_search(html, head, std::regex(R"re(<head[^>]*>\s*<meta http-equiv="Content-Security-Policy" content="([^"]*)">)re")));
  const std::string policy = head[1];

  std::vector<std::string> inline_hashes;
  // `[\s\S]` is used because a dot does not match a newline. The lazy repeat stops at the first
  // closing tag; a greedy one would swallow everything up to the last script.
  const std::regex script(R"(<script\b([^>]*)>([\s\S]*?)</script>)", std::regex::icase);
  for (auto it = std::sregex_iterator(html.begin(), html.end(), script); it != std::sregex_iterator(); ++it) {
    // A script with a src attribute has no inline text to admit, so it contributes no hash.
    if (std::regex_search((*it)[1].str(), std::regex(R"(\bsrc\s*=)"))) continue;
    inline_hashes.push_back(hash_source((*it)[2].str()));
  }
  ASSERT_FALSE(inline_hashes.empty());
  std::vector<std::string> recorded(compiled_assets().index_hashes.begin(), compiled_assets().index_hashes.end());
  // Compares vectors, so the recorded hashes must also be in page order, with any repeat kept.
  EXPECT_EQ(recorded, inline_hashes);

  std::smatch script_src;
  ASSERT_TRUE(std::regex_search(policy, script_src, std::regex(R"(script-src ([^;]*))")));
  std::set<std::string> admitted;
  std::istringstream sources(script_src[1]);
  for (std::string s; sources >> s;) admitted.insert(s);
  for (const auto& h : inline_hashes) EXPECT_TRUE(admitted.count(h)) << h;
  for (const auto& h : compiled_assets().global_hashes) EXPECT_TRUE(admitted.count(std::string(h))) << h;
  // The 1 stands for 'self'. With 2 inline and 3 global hashes the set must hold 6 sources; an
  // extra source makes it larger, and a hash occurring twice makes it smaller than the sum, so
  // both fail.
  EXPECT_EQ(admitted.size(), 1 + inline_hashes.size() + compiled_assets().global_hashes.size())
      << "nothing but 'self' and the hashes: " << script_src[1];
  EXPECT_TRUE(admitted.count("'self'"));
  EXPECT_EQ(policy.find("unsafe-inline'; script"), std::string::npos);
  EXPECT_EQ(policy.find("'unsafe-eval'"), std::string::npos);

  // The manifest's seven directives, in order, before script-src.
  std::string expected;
  for (const auto& d : compiled_manifest().csp) {
    // Joins the words of a directive with spaces: `img-src` and `'self'` become "img-src 'self';
    // ".
    for (std::size_t i = 0; i < d.size(); ++i) expected += (i ? " " : "") + d[i];
    expected += "; ";
  }
  // Only the start of the policy is compared, so whatever follows these directives is left to the
  // checks above.
  EXPECT_EQ(policy.substr(0, expected.size()), expected);
}

// The hashes are taken over the decompressed text and gathered in table order, so the recorded
// list must follow the sorted keys of the .js entries.
TEST(Assets, EveryScriptModuleHasItsGlobalHash) {
  std::vector<std::string> want;
  for (const auto& e : compiled_assets().entries)
    if (e.key.ends_with(".js")) {
      auto bytes = asset_bytes(e);
      ASSERT_TRUE(bytes);
      want.push_back(hash_source(*bytes));
    }
  std::vector<std::string> got(compiled_assets().global_hashes.begin(), compiled_assets().global_hashes.end());
  EXPECT_EQ(got, want);
}

TEST(Assets, EveryPathThePageNamesIsInTheTable) {
  const std::string html = index_html();
  std::vector<std::string> named;
  // Captures only values that begin with a slash, in either kind of quote; relative and absolute
  // URLs are passed over. The path is looked up as written, including any query.
  const std::regex attr(R"re((?:src|href)\s*=\s*["'](/[^"']*)["'])re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), attr); it != std::sregex_iterator(); ++it)
    named.push_back((*it)[1]);
  // Dynamic imports sit in script text rather than in an attribute, so the first pattern would
  // miss them.
  const std::regex dynamic(R"re(import\(\s*["'](/[^"']*)["']\s*\))re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), dynamic); it != std::sregex_iterator(); ++it)
    named.push_back((*it)[1]);
  ASSERT_FALSE(named.empty());
  for (const auto& path : named) {
    if (path.starts_with("/__dormelux/")) continue;  // served by the shell itself
    EXPECT_NE(compiled_assets().find(path), nullptr) << path;
  }
}

TEST(Manifest, WindowAndIdentity) {
  const auto& m = compiled_manifest();
  EXPECT_EQ(m.identity.product_name, "Dormelux");
  EXPECT_EQ(m.identity.version, "0.7.3");
  EXPECT_EQ(m.identity.identifier, "com.dormelux.desktop");
  EXPECT_EQ(m.window.label, "main");
  EXPECT_EQ(m.window.title, "Dormelux");
  EXPECT_EQ(std::pair(m.window.width, m.window.height), std::pair(1280, 800));
  EXPECT_EQ(std::pair(m.window.min_width, m.window.min_height), std::pair(900, 600));
  EXPECT_TRUE(m.window.center);
  // The icon: opaque copper inside, transparent corners, some white mark.
  const auto& px = m.default_icon.rgba;
  // Four bytes a pixel makes 256 pixels. This must be an ASSERT, since the reads below rely on the
  // size: the last pixel starts at 1020 and its alpha is byte 1023.
  ASSERT_EQ(px.size(), 1024u);
  EXPECT_EQ(px[3], 0) << "corner";
  bool copper = false, white = false;
  for (std::size_t i = 0; i < px.size(); i += 4) {
    if (px[i + 3] == 255 && px[i] == 194 && px[i + 1] == 112 && px[i + 2] == 61) copper = true;
    if (px[i + 3] == 255 && px[i] == 255 && px[i + 1] == 255 && px[i + 2] == 255) white = true;
  }
  EXPECT_TRUE(copper);
  EXPECT_TRUE(white);
}

// The refused cases pin down the matching: it is case-sensitive, starts at the first character
// with no trimming, and needs the whole scheme with its colon, so "mailto" alone and "httpx:" both
// fail.
TEST(OpenerScope, OnlyTheFourSchemes) {
  const auto& cap = compiled_manifest().capability;
  const std::vector<std::pair<std::string, bool>> cases = {
      {"mailto:desk@example.com", true}, {"tel:+441234", true},
      {"http://example.com/", true},     {"https://example.com/pricing/", true},
      {"file:///etc/passwd", false},     {"javascript:alert(1)", false},
      {"dormelux://localhost/", false},  {"HTTPS://example.com", false},
      {" https://example.com", false},   {"httpx://example.com", false},
      {"", false},                       {"mailto", false}};
  for (const auto& [url, allowed] : cases) EXPECT_EQ(url_in_scope(cap, url), allowed) << url;
}

// A star may match nothing ("a*" takes "a"), and the pattern must cover the whole text, so "a*c"
// refuses "abx". In "a*b*c" against "aXbYc" the stars take X and Y.
TEST(OpenerScope, GlobMatch) {
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"a*", "a", true},   {"a*", "abc", true}, {"*c", "abc", true}, {"a*c", "abxc", true},
      {"a*c", "abx", false}, {"", "", true},    {"", "a", false},    {"a*b*c", "aXbYc", true}};
  for (const auto& [p, t, want] : cases) EXPECT_EQ(glob_match(p, t), want) << p << " ~ " << t;
}

}  // namespace
}  // namespace dlx
