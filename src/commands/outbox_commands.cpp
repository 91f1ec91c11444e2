// The page's view of the outbox and its two remedies for a refused
// operation. Retry and discard never touch an operation in 'pending' or
// 'sending' (the WHERE clauses exclude them), so neither can race the sync
// task's push. Each holds the store lock only for its statement; the status
// is refreshed after the lock is gone.
#include <nlohmann/json.hpp>

#include "commands/bodies.hpp"
#include "state/app_state.hpp"
#include "util/clock.hpp"
#include "util/codec.hpp"
#include "util/json_limits.hpp"

namespace dlx {

namespace {

using nlohmann::json;

// A body's `data` can be a whole document: the list shows only that it is there.
// A typed `password` (a TV board's access password) is a secret: the same.
constexpr const char* elided_text = "\u2026";

void elide(json& body) {
  if (!body.is_object()) return;
  if (body.contains("data")) body["data"] = elided_text;
  auto pw = body.find("password");
  if (pw != body.end() && pw->is_string() && !pw->get_ref<const std::string&>().empty()) *pw = elided_text;
}

json parsed_or_null(const std::string& text) {
  // Bodies queued before arguments were depth-checked may nest too deeply to list.
  json value = parse_untrusted_json(text).value;
  return value.is_discarded() ? json() : std::move(value);
}

json opt_text_json(const std::optional<std::string>& text) { return text ? json(*text) : json(); }

DbResult<json> list_outbox(Store& store) {
  auto stmt = store.prepare(
      "SELECT id, action, label, state, error, message, result, created_at, updated_at, body, op_uuid FROM _outbox "
      "ORDER BY id");
  if (!stmt) return std::unexpected(stmt.error());
  json rows = json::array();
  for (;;) {
    auto more = stmt->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto body_text = stmt->get_text(9);
    if (!body_text) return std::unexpected(body_text.error());
    json body = parsed_or_null(*body_text);
    elide(body);

    auto id = stmt->get_int(0);
    auto action = stmt->get_text(1);
    auto label = stmt->get_opt_text(2);
    auto state = stmt->get_text(3);
    auto error = stmt->get_opt_text(4);
    auto message = stmt->get_opt_text(5);
    auto result = stmt->get_opt_text(6);
    auto created_at = stmt->get_int(7);
    auto updated_at = stmt->get_int(8);
    auto op_uuid = stmt->get_text(10);
    if (!id) return std::unexpected(id.error());
    if (!action) return std::unexpected(action.error());
    if (!label) return std::unexpected(label.error());
    if (!state) return std::unexpected(state.error());
    if (!error) return std::unexpected(error.error());
    if (!message) return std::unexpected(message.error());
    if (!result) return std::unexpected(result.error());
    if (!created_at) return std::unexpected(created_at.error());
    if (!updated_at) return std::unexpected(updated_at.error());
    if (!op_uuid) return std::unexpected(op_uuid.error());

    rows.push_back(json{
        {"action", *action},
        {"body", std::move(body)},
        {"created_at", *created_at},
        {"error", opt_text_json(*error)},
        {"id", *id},
        {"label", opt_text_json(*label)},
        {"message", opt_text_json(*message)},
        {"op_uuid", *op_uuid},
        {"result", *result ? parsed_or_null(**result) : json()},
        {"state", *state},
        {"updated_at", *updated_at},
    });
  }
  return rows;
}

DbResult<void> run_on_id(AppState& st, const char* sql, auto&& bind) {
  auto db = st.db.lock();
  auto stmt = db->prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto ok = bind(*stmt); !ok) return ok;
  return stmt->run();
}

}  // namespace

CommandResult cmd_outbox_list(const AppStatePtr& st) {
  auto rows = st->db.with([](Store& db) { return list_outbox(db); });
  if (!rows) return error_result(rows.error().message);
  return json_result(*rows);
}

CommandResult cmd_outbox_retry(const AppStatePtr& st, const AppHandle&, const OutboxIdArgs& args) {
  // A new op_uuid: the server may remember its verdict under the old one.
  std::string op_uuid = uuid_v4();
  std::int64_t now = std::max<std::int64_t>(0, unix_now());
  auto done = run_on_id(*st,
                        "UPDATE _outbox SET state='pending', op_uuid=?1, error=NULL, message=NULL, result=NULL, "
                        "base='[]', updated_at=?2 WHERE id=?3 AND state NOT IN ('pending','sending')",
                        [&](Statement& s) -> DbResult<void> {
                          if (auto ok = s.bind_text(1, op_uuid); !ok) return ok;
                          if (auto ok = s.bind_int(2, now); !ok) return ok;
                          return s.bind_int(3, args.id);
                        });
  if (!done) return error_result(done.error().message);
  refresh_status(*st);
  st->wake.notify();
  return null_result();
}

CommandResult cmd_outbox_discard(const AppStatePtr& st, const AppHandle&, const OutboxIdArgs& args) {
  auto done = run_on_id(*st, "DELETE FROM _outbox WHERE id=?1 AND state NOT IN ('pending','sending')",
                        [&](Statement& s) { return s.bind_int(1, args.id); });
  if (!done) return error_result(done.error().message);
  refresh_status(*st);
  return null_result();
}

}  // namespace dlx
