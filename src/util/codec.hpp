// Hexadecimal and base64 codecs, SHA-256, random bytes and version-4 UUIDs:
// the small byte helpers every module shares.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dlx {

using Bytes = std::vector<std::uint8_t>;

// Lower-case hexadecimal.
std::string hex_encode(std::span<const std::uint8_t> bytes);
// Accepts upper and lower case; nothing for an odd length or a non-hex digit.
std::optional<Bytes> hex_decode(std::string_view text);
bool is_lower_hex(std::string_view text, std::size_t length);

// Standard alphabet with padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);
// Standard alphabet; padding optional; nothing on any other character.
std::optional<Bytes> base64_decode(std::string_view text);

// Cryptographically secure random bytes; a failing random source is fatal.
Bytes random_bytes(std::size_t count);
// A random version-4 UUID, lower case, 8-4-4-4-12.
std::string uuid_v4();

// SHA-256 of the bytes, as lower-case hexadecimal.
std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view text);

inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace dlx
