// The version rule of the updater: numeric parts compared position by
// position, so 0.10.0 is newer than 0.7.3 and 0.7.3-beta2 reads as 0.7.3.
#include <cctype>

#include "update/update.hpp"

namespace dlx {

namespace {

// Turns version text into numbers, compares them, and reduces a version to characters fit for a
// file name. Comparison parses both sides first, and malformed text counts as 0 instead of
// failing.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::uint64_t part_value(std::string_view part) {
  std::uint64_t value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') break;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, as unsigned arithmetic would wrap silently: 1844674407370955161
    // may still take a 5 but not a 6.
    if (value > (UINT64_MAX - digit) / 10) return 0;  // more digits than 64 bits hold
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::vector<std::uint64_t> parse_version(std::string_view version) {
  while (!version.empty() && is_space(version.front())) version.remove_prefix(1);
  while (!version.empty() && is_space(version.back())) version.remove_suffix(1);
  std::vector<std::uint64_t> parts;
  // Runs at least once, so the result is never empty: "" gives {0} and "1." gives {1, 0}.
  while (true) {
    std::size_t dot = version.find('.');
    parts.push_back(part_value(version.substr(0, dot)));
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return parts;
}

bool is_newer_version(std::string_view version, std::string_view current) {
  auto a = parse_version(version);
  auto b = parse_version(current);
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    std::uint64_t x = i < a.size() ? a[i] : 0;
    std::uint64_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

std::string sanitize_version(std::string_view version) {
  std::string out;
  for (char c : version) {
    // Dropping '/' keeps the text within one path component: "1/../b" becomes "1..b".
    bool keep = c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (keep) out.push_back(c);
  }
  return out;
}

}  // namespace dlx
