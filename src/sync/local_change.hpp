// The store half of a local change: one transaction that applies the
// optimistic patches to the mirror, keeps the server's version of each row at
// its first local change in `_shadow`, and queues the operation as one
// `_outbox` row in 'pending'. It lives beside the sync engine because the
// push and the reconciliation read exactly what it writes (the touches, the
// base rows, the shadow copies); the `perform` command only checks
// permission around it and announces the result.
#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "db/store.hpp"
#include "state/app_state.hpp"

namespace dlx {

// What one `perform` call asks for, as the page sent it. `patches` and
// `base_rows` are JSON arrays whose elements are read leniently (see Patch).
struct PerformRequest {
  std::string action;
  std::optional<std::string> label;  // stored as NULL when absent
  nlohmann::json body;               // any JSON value, kept for the push
  nlohmann::json patches = nlohmann::json::array();
  nlohmann::json base_rows = nlohmann::json::array();
};

// One element of `patches`, as read: a non-object, or a member of the wrong
// type, reads as its default.
struct Patch {
  std::string key;                    // empty: names no table, so the patch is skipped
  std::optional<std::string> row_id;  // absent: a new "local:<uuid>" row
  const nlohmann::json* values = nullptr;  // a non-empty object, or null
  bool remove = false;                     // the `delete` member is exactly true
};

Patch read_patch(const nlohmann::json& element);

// The table keys a change announces: the `key` of every patch that has a
// text `key`, in patch order, repeats kept (unmirrored tables too).
std::vector<std::string> patch_keys(const nlohmann::json& patches);

// The whole store part, on a connection the caller holds: commits and gives
// the new op_uuid, or rolls everything back and gives the store's error.
DbResult<std::string> enqueue_op(Store& store, const PerformRequest& request);

// The same under the state's store lock (held for the whole transaction).
DbResult<std::string> enqueue_op(AppState& st, const PerformRequest& request);

}  // namespace dlx
