// The dispatcher's argument decoding over all 31 commands: the first byte
// picks the command, the rest is the argument object as the bridge hands it
// over. Decoding answers nothing or a non-empty refusal, and never runs a
// command's body.
#include <array>
#include <cstdint>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "fuzz_check.hpp"

namespace {
constexpr std::array<std::string_view, 31> commands{
    "login",          "logout",        "get_status",   "get_bootstrap", "get_last_login", "query",
    "perform",        "sync_now",      "outbox_list",  "outbox_retry",  "outbox_discard", "resolve_ref",
    "open_web",       "open_web_signed", "doc_fetch",  "doc_save",      "doc_email",      "media_get",
    "media_prune",    "meeting_roster", "sip_relay",   "show_window",   "print_page",     "pin_status",
    "pin_set",        "pin_clear",     "pin_lock",     "pin_unlock",    "pin_minutes",    "update_check",
    "update_install"};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view command = commands[data[0] % commands.size()];
  FUZZ_CHECK(dlx::is_command(command));
  std::string_view args(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto refusal = dlx::decode_command_args(command, args);
  FUZZ_CHECK(!refusal || !refusal->empty());
  return 0;
}
