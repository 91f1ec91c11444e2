// The signed-in session and its stored text form. The text form is compact
// JSON with the keys in field order, which nlohmann::json would sort, so it
// is written by hand. The reader is strict: a session that is not exactly
// valid is no session (the user signs in again) rather than a guess.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dlx {

struct Session {
  std::string server;  // base URL as accepted at sign-in
  std::string token;   // bearer token
  std::string domain;  // workspace; may be empty
  std::int64_t user_id = 0;

  bool operator==(const Session&) const = default;
};

// {"server":…,"token":…,"domain":…,"user_id":…} without white space.
std::string session_to_json(const Session& session);

// Reads the object form (other keys ignored, a repeated key refused) or the
// array form [server, token, domain, user_id]. The texts must be strings,
// user_id an integer that fits 64 signed bits, and only white space may
// follow the value. Anything else gives no session.
std::optional<Session> parse_session(std::string_view text);

// `text` as a JSON string literal. Invalid UTF-8 becomes U+FFFD, so what we
// write can always be read back.
std::string json_string(std::string_view text);

}  // namespace dlx
