// The four commands whose bodies are small enough to live beside the
// dispatcher: the status, the stored bootstrap, the last sign-in, and the
// sync wake-up. None of them holds two locks or emits an event.
#include <nlohmann/json.hpp>

#include "commands/bodies.hpp"
#include "db/store.hpp"
#include "state/app_state.hpp"
#include "state/status.hpp"

namespace dlx {

namespace {

std::string json_string_or_null(const std::optional<std::string>& text) {
  if (!text) return "null";
  return nlohmann::json(*text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

CommandResult json_result(const nlohmann::json& value) {
  return JsonText{value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

// A copy with fresh counts; the shared record keeps its own, and no event
// goes out. The status lock is released before the count takes the store's.
CommandResult cmd_get_status(const AppStatePtr& st) {
  Status status = st->status.copy();
  OutboxCounts counts = outbox_counts(*st);
  status.pending = counts.pending;
  status.attention = counts.attention;
  return json_text_result(status_to_json(status));
}

// The stored text is answered as it stands once it parses, so the page
// sees the server's object with its members in their order.
CommandResult cmd_get_bootstrap(const AppStatePtr& st) {
  std::optional<std::string> stored = st->db.with([](Store& db) {
    std::optional<std::string> text = meta_get(db, "bootstrap");
    if (text && !nlohmann::json::accept(*text)) text.reset();
    return text;
  });
  if (!stored) return null_result();
  return json_text_result(std::move(*stored));
}

CommandResult cmd_get_last_login(const AppStatePtr& st) {
  auto [server, username] = st->db.with([](Store& db) {
    return std::pair{meta_get(db, "server"), meta_get(db, "username")};
  });
  return json_text_result("{\"server\":" + json_string_or_null(server) +
                          ",\"username\":" + json_string_or_null(username) + "}");
}

// Works with or without a session: the stored permit wakes the sync task
// at its next wait if it is busy now.
CommandResult cmd_sync_now(const AppStatePtr& st) {
  st->wake.notify();
  return null_result();
}

}  // namespace dlx
