// The stored session parser: whatever the credential store hands back, and
// a session it reads is written and read back unchanged.
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "state/session.hpp"
#include "util/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto session = dlx::parse_session(text);
  if (!session) return 0;
  // Invalid UTF-8 is written as U+FFFD, so only valid texts come back the same.
  if (!dlx::is_valid_utf8(session->server) || !dlx::is_valid_utf8(session->token) ||
      !dlx::is_valid_utf8(session->domain))
    return 0;
  auto again = dlx::parse_session(dlx::session_to_json(*session));
  FUZZ_CHECK(again && *again == *session);
  return 0;
}
