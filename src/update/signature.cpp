// Minisign signatures of update installers, checked with libsodium.
//
// A public-key file is a comment line and base64 of "Ed" + key id (8) +
// Ed25519 key (32). A signature file is a comment line, base64 of the tag +
// key id (8) + signature (64), a "trusted comment: " line and base64 of the
// global signature over the signature and the trusted comment. Only the
// prehashed tag "ED" (Ed25519 over the BLAKE2b-512 of the file) is accepted:
// the legacy form signs the raw file and is refused.
#include <sodium.h>

#include <cstring>
#include <optional>

#include "update/update.hpp"
#include "util/codec.hpp"
#include "util/utf8.hpp"

namespace dlx {

namespace {

// Decides whether an installer's bytes were signed with a given publisher key and turns each kind
// of failure into one of four texts. Input is peeled in layers: base64 around a whole text file,
// then its lines, then base64 again around binary records of fixed size, which are copied into
// plain structs. Hashing starts once both the key and the signature file have parsed. No state is
// kept between calls apart from libsodium's own initialisation, which must come first.
constexpr const char* bad_key_text = "bad key";
constexpr const char* not_base64_text = "The update's signature could not be checked \xE2\x80\x94 not installed.";
constexpr const char* bad_signature_text = "bad signature";
constexpr const char* mismatch_text =
    "The update's signature does not match this app's publisher \xE2\x80\x94 not installed.";

constexpr std::string_view trusted_prefix = "trusted comment: ";

struct PublicKey {
  std::uint8_t key_id[8];
  std::uint8_t key[crypto_sign_PUBLICKEYBYTES];
};

struct SignatureFile {
  bool prehashed = false;  // tag "ED"; "Ed" is the legacy form
  std::uint8_t key_id[8];
  std::uint8_t signature[crypto_sign_BYTES];
  std::string trusted_comment;
  std::uint8_t global_signature[crypto_sign_BYTES];
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Lines ended by '\n', a '\r' before it dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, so they are valid only as long as its buffer. "a\r\nb\n" gives
  // "a" and "b": a final '\n' adds no empty line, because the loop ends once the text is used up.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Two base64 layers: the outer one wraps the whole key file, the inner one its key line. The first
// line that is neither blank nor a comment decides the result; later lines are not tried when it
// is malformed.
std::optional<PublicKey> decode_key(std::string_view key_base64) {
  auto file = base64_decode(trim(key_base64));
  if (!file) return std::nullopt;
  std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
  if (!is_valid_utf8(text)) return std::nullopt;
  for (std::string_view line : lines_of(text)) {
    line = trim(line);
    if (line.empty() || line.starts_with("untrusted comment")) continue;
    auto raw = base64_decode(line);
    // 2 tag bytes + 8 id bytes + 32 key bytes = 42. The exact length keeps the fixed-offset copies
    // below within the buffer.
    if (!raw || raw->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES) return std::nullopt;
    if ((*raw)[0] != 'E' || ((*raw)[1] != 'd' && (*raw)[1] != 'D')) return std::nullopt;
    PublicKey key;
    std::memcpy(key.key_id, raw->data() + 2, 8);
    std::memcpy(key.key, raw->data() + 10, sizeof key.key);
    return key;
  }
  return std::nullopt;
}

std::optional<SignatureFile> parse_signature_file(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  auto lines = lines_of(text);
  // The four lines are found by position, so a blank line between them makes the parse fail, while
  // lines after the fourth are ignored.
  if (lines.size() < 4) return std::nullopt;
  if (!lines[0].starts_with("untrusted comment:")) return std::nullopt;
  auto sig = base64_decode(trim(lines[1]));
  if (!sig || sig->size() != 2 + 8 + crypto_sign_BYTES) return std::nullopt;
  SignatureFile file;
  // The legacy tag still parses here and is turned down in `verify`, so such a file gives the
  // mismatch text rather than "bad signature".
  if ((*sig)[0] != 'E' || ((*sig)[1] != 'D' && (*sig)[1] != 'd')) return std::nullopt;
  file.prehashed = (*sig)[1] == 'D';
  std::memcpy(file.key_id, sig->data() + 2, 8);
  std::memcpy(file.signature, sig->data() + 10, crypto_sign_BYTES);
  if (!lines[2].starts_with(trusted_prefix)) return std::nullopt;
  // Kept untrimmed, since the global signature covers these exact bytes; trimming a trailing space
  // would make a valid signature fail.
  file.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  auto global = base64_decode(trim(lines[3]));
  if (!global || global->size() != crypto_sign_BYTES) return std::nullopt;
  std::memcpy(file.global_signature, global->data(), crypto_sign_BYTES);
  return file;
}

bool verify(const PublicKey& key, const SignatureFile& sig, std::span<const std::uint8_t> data) {
  if (!sig.prehashed) return false;  // the legacy form signs the raw file
  // The id only tells which key signed; a match proves nothing by itself, and the signature checks
  // below still decide.
  if (std::memcmp(sig.key_id, key.key_id, sizeof key.key_id) != 0) return false;
  std::uint8_t digest[crypto_generichash_BYTES_MAX];
  static_assert(crypto_generichash_BYTES_MAX == 64);
  crypto_generichash_state state;
  // No key is mixed in, and the output length must be 64: BLAKE2b takes the length as a parameter,
  // so another size gives a different hash, not a prefix of this one.
  if (crypto_generichash_init(&state, nullptr, 0, sizeof digest) != 0) return false;
  if (crypto_generichash_update(&state, data.data(), data.size()) != 0) return false;
  if (crypto_generichash_final(&state, digest, sizeof digest) != 0) return false;
  if (crypto_sign_verify_detached(sig.signature, digest, sizeof digest, key.key) != 0) return false;
  // The second signed message is the 64 signature bytes followed directly by the comment without
  // its "trusted comment: " prefix. This binds the comment to this one signature, so it cannot be
  // moved to another file's.
  std::vector<std::uint8_t> global(sig.signature, sig.signature + crypto_sign_BYTES);
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  return crypto_sign_verify_detached(sig.global_signature, global.data(), global.size(), key.key) == 0;
}

}  // namespace

Result<void> verify_update_signature(std::span<const std::uint8_t> data, std::string_view signature) {
  return verify_update_signature(data, signature, publisher_key());
}

Result<void> verify_update_signature(std::span<const std::uint8_t> data, std::string_view signature,
                                     std::string_view key_base64) {
  // libsodium gives 1 when it is already initialised, so only a negative result is a failure and
  // repeated calls are fine.
  if (sodium_init() < 0) fatal("libsodium could not be initialised");
  auto key = decode_key(key_base64);
  if (!key) return fail(bad_key_text);
  auto decoded = base64_decode(trim(signature));
  if (!decoded) return fail(not_base64_text);
  auto file = parse_signature_file(std::string_view(reinterpret_cast<const char*>(decoded->data()), decoded->size()));
  if (!file) return fail(bad_signature_text);
  if (!verify(*key, *file, data)) return fail(mismatch_text);
  return {};
}

}  // namespace dlx
