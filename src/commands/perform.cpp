// `perform`: the one way the page changes business data. The permission
// check reads the stored bootstrap and the status one lock at a time; the
// change itself is the sync engine's enqueue_op, one transaction under the
// store lock. Only once that lock is released are the changed tables
// announced, the status refreshed and the sync task woken, so a failed
// change announces nothing.
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/bodies.hpp"
#include "state/app_state.hpp"
#include "sync/local_change.hpp"
#include "util/json_limits.hpp"

namespace dlx {

namespace {

constexpr const char* not_allowed_text = "You are not allowed to do that.";
constexpr const char* needs_connection_text = "This needs a connection to the server.";

// The `actions` member of the stored bootstrap text last read, kept with that
// text: parsing the whole bootstrap took longer than the change itself, and
// the text changes only when the bootstrap is fetched again. Each check
// still reads the stored text, and parses again whenever it differs.
class ActionsOfBootstrap {
 public:
  std::optional<bool> permission(const std::string& stored, const std::string& action) {
    std::lock_guard lock(mutex_);
    if (!text_ || *text_ != stored) {
      nlohmann::json bootstrap = parse_untrusted_json(stored).value;
      auto found = bootstrap.is_object() ? bootstrap.find("actions") : bootstrap.end();
      actions_ = found != bootstrap.end() && found->is_object() ? std::move(*found) : nlohmann::json();
      text_ = stored;
    }
    if (!actions_.is_object()) return std::nullopt;
    auto member = actions_.find(action);
    if (member == actions_.end() || !member->is_boolean()) return std::nullopt;
    return member->get<bool>();
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> text_;
  nlohmann::json actions_;
};

// The bootstrap's `actions` member for the action, when it is a JSON boolean.
std::optional<bool> action_permission(AppState& st, const std::string& action) {
  static ActionsOfBootstrap actions;
  std::optional<std::string> stored = st.db.with([](Store& db) { return meta_get(db, "bootstrap"); });
  if (!stored) return std::nullopt;
  return actions.permission(*stored, action);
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
