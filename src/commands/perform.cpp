// `perform`: the one way the page changes business data. The permission
// check reads the stored bootstrap and the status one lock at a time; the
// change itself is the sync engine's enqueue_op, one transaction under the
// store lock. Only once that lock is released are the changed tables
// announced, the status refreshed and the sync task woken, so a failed
// change announces nothing.
#include <nlohmann/json.hpp>

#include "commands/bodies.hpp"
#include "state/app_state.hpp"
#include "sync/local_change.hpp"
#include "util/json_limits.hpp"

namespace dlx {

namespace {

constexpr const char* not_allowed_text = "You are not allowed to do that.";
constexpr const char* needs_connection_text = "This needs a connection to the server.";

// The bootstrap's `actions` member for the action, when it is a JSON boolean.
std::optional<bool> action_permission(AppState& st, const std::string& action) {
  std::optional<std::string> stored = st.db.with([](Store& db) { return meta_get(db, "bootstrap"); });
  if (!stored) return std::nullopt;
  nlohmann::json bootstrap = parse_untrusted_json(*stored).value;
  if (!bootstrap.is_object()) return std::nullopt;
  auto actions = bootstrap.find("actions");
  if (actions == bootstrap.end() || !actions->is_object()) return std::nullopt;
  auto member = actions->find(action);
  if (member == actions->end() || !member->is_boolean()) return std::nullopt;
  return member->get<bool>();
}

}  // namespace

CommandResult cmd_perform(const AppStatePtr& st, const AppHandle&, const PerformArgs& args) {
  std::optional<bool> allowed = action_permission(*st, args.action);
  if (!allowed) return error_result(not_allowed_text);
  if (!*allowed) {
    bool online = st->status.with([](const Status& s) { return s.state == "online"; });
    if (!online) return error_result(needs_connection_text);
  }

  PerformRequest request{args.action, args.label, args.body, args.patches, args.base_rows};
  auto op_uuid = enqueue_op(*st, request);
  if (!op_uuid) return error_result(op_uuid.error().message);

  std::vector<std::string> keys = patch_keys(args.patches);
  (void)emit_tables_changed(st->events, keys);
  refresh_status(*st);
  st->wake.notify();
  return json_result(nlohmann::json(*op_uuid));
}

}  // namespace dlx
