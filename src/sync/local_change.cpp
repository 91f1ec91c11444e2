// A local change in one transaction. Every failure leaves through the
// Transaction, which rolls back, so nothing of a failed call stays in the
// mirror, `_shadow` or `_outbox`. Statements live only inside the helpers,
// so none is still open when the rollback runs.
//
// Columns are always written qualified ("t_k"."c"): SQLite 3.15 reads an
// unknown double-quoted name as a string literal, and a catalogue column the
// mirror table lacks must fail the change rather than store the column's
// name as its value.
#include "sync/local_change.hpp"

#include <algorithm>
#include <vector>

#include "db/mirror.hpp"
#include "sync/sync.hpp"
#include "util/clock.hpp"
#include "util/codec.hpp"

namespace dlx {

namespace {

using nlohmann::json;

const TableInfo* find_table(const std::vector<TableInfo>& tables, std::string_view key) {
  for (const TableInfo& t : tables)
    if (t.key == key) return &t;
  return nullptr;
}

// The row's current values as the compact JSON object `_shadow` keeps, or
// nothing when the row does not exist.
DbResult<std::optional<std::string>> current_values(Store& store, const TableInfo& table, const std::string& name,
                                                    const std::string& rid) {
  std::string sql = "SELECT ";
  std::vector<std::string> names;
  for (const std::string& column : table.columns) {
    auto quoted = quote_ident(column);
    if (!quoted) return std::unexpected(quoted.error());
    if (!names.empty()) sql += ',';
    sql += name + "." + *quoted;
    names.push_back(column);
  }
  if (names.empty()) sql += "1";  // a catalogue row without columns: only whether the row exists
  sql += " FROM " + name + " WHERE " + name + ".\"_rid\"=?1";
  auto stmt = store.prepare_cached(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto ok = stmt->bind_text(1, rid); !ok) return std::unexpected(ok.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::string>();
  json vals = json::object();
  for (std::size_t i = 0; i < names.size(); ++i) vals[names[i]] = stmt->column_json(static_cast<int>(i));
  return std::optional<std::string>(json_text(vals));
}

DbResult<void> insert_shadow(Store& store, const std::string& key, const std::string& rid,
                             const std::optional<std::string>& vals) {
  auto stmt = store.prepare_cached("INSERT INTO _shadow(key,rid,vals) VALUES(?1,?2,?3)");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto ok = stmt->bind_text(1, key); !ok) return ok;
  if (auto ok = stmt->bind_text(2, rid); !ok) return ok;
  if (auto ok = vals ? stmt->bind_text(3, *vals) : stmt->bind_null(3); !ok) return ok;
  return stmt->run();
}

DbResult<void> run_with_rid(Store& store, const std::string& sql, const std::string& rid) {
  auto stmt = store.prepare_cached(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto ok = stmt->bind_text(1, rid); !ok) return ok;
  return stmt->run();
}

DbResult<void> set_column(Store& store, const std::string& name, const std::string& column, const json& value,
                          const std::string& rid) {
  auto quoted = quote_ident(column);
  if (!quoted) return std::unexpected(quoted.error());
  auto stmt = store.prepare_cached("UPDATE " + name + " SET " + *quoted + "=?1, \"_pending\"=1 WHERE " + name +
                                   ".\"_rid\"=?2");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto ok = stmt->bind_json(1, value); !ok) return ok;
  if (auto ok = stmt->bind_text(2, rid); !ok) return ok;
  return stmt->run();
}

// One patch on a mirrored table; gives the row id it worked on.
DbResult<std::string> apply_patch(Store& store, const TableInfo& table, const Patch& patch) {
  std::string rid = patch.row_id ? *patch.row_id : "local:" + uuid_v4();
  auto name = mirror_table_name(table.key);
  if (!name) return std::unexpected(name.error());

  auto shadowed = shadow_exists(store, table.key, rid);
  if (!shadowed) return std::unexpected(shadowed.error());
  if (!*shadowed) {
    // First local change: keep the server's version for reconciliation.
    auto vals = current_values(store, table, *name, rid);
    if (!vals) return std::unexpected(vals.error());
    if (auto ok = insert_shadow(store, table.key, rid, *vals); !ok) return std::unexpected(ok.error());
  }

  if (patch.remove) {
    if (auto ok = run_with_rid(store, "DELETE FROM " + *name + " WHERE " + *name + ".\"_rid\"=?1", rid); !ok)
      return std::unexpected(ok.error());
    return rid;
  }

  // Leaves an existing row as it is; INSERT OR IGNORE keeps its rowid.
  if (auto ok = run_with_rid(store, "INSERT OR IGNORE INTO " + *name + " (\"_rid\", \"_pending\") VALUES (?1, 1)",
                             rid);
      !ok)
    return std::unexpected(ok.error());
  if (patch.values) {
    // json objects iterate in ascending member order, as the columns are to be set.
    for (const auto& [member, value] : patch.values->items()) {
      if (std::find(table.columns.begin(), table.columns.end(), member) == table.columns.end()) continue;
      if (auto ok = set_column(store, *name, member, value, rid); !ok) return std::unexpected(ok.error());
    }
  }
  if (auto ok = run_with_rid(store, "UPDATE " + *name + " SET \"_pending\"=1 WHERE " + *name + ".\"_rid\"=?1", rid);
      !ok)
    return std::unexpected(ok.error());
  return rid;
}

// The base records: {key, row_id, seq} for every usable entry, in order.
json base_records(const json& base_rows, std::int64_t cursor) {
  json out = json::array();
  if (!base_rows.is_array()) return out;
  for (const json& entry : base_rows) {
    if (!entry.is_array() || entry.size() < 2 || !entry[0].is_string()) continue;
    const json& id = entry[1];
    std::string row_id = id.is_string() ? id.get<std::string>() : id.is_null() ? std::string() : json_text(id);
    out.push_back(json{{"key", entry[0]}, {"row_id", std::move(row_id)}, {"seq", cursor}});
  }
  return out;
}

DbResult<void> insert_outbox(Store& store, const PerformRequest& request, const std::string& op_uuid,
                             const std::string& base, const std::string& touches, std::int64_t now) {
  auto stmt = store.prepare_cached(
      "INSERT INTO _outbox(op_uuid, action, label, body, base, touches, state, created_at, updated_at)\n"
      "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'pending', ?7, ?7)");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto ok = stmt->bind_text(1, op_uuid); !ok) return ok;
  if (auto ok = stmt->bind_text(2, request.action); !ok) return ok;
  if (auto ok = request.label ? stmt->bind_text(3, *request.label) : stmt->bind_null(3); !ok) return ok;
  if (auto ok = stmt->bind_text(4, json_text(request.body)); !ok) return ok;
  if (auto ok = stmt->bind_text(5, base); !ok) return ok;
  if (auto ok = stmt->bind_text(6, touches); !ok) return ok;
  if (auto ok = stmt->bind_int(7, now); !ok) return ok;
  return stmt->run();
}

}  // namespace

Patch read_patch(const json& element) {
  Patch patch;
  if (!element.is_object()) return patch;
  if (auto it = element.find("key"); it != element.end() && it->is_string()) patch.key = it->get<std::string>();
  if (auto it = element.find("row_id"); it != element.end() && it->is_string()) patch.row_id = it->get<std::string>();
  if (auto it = element.find("values"); it != element.end() && it->is_object() && !it->empty()) patch.values = &*it;
  if (auto it = element.find("delete"); it != element.end() && it->is_boolean()) patch.remove = it->get<bool>();
  return patch;
}

std::vector<std::string> patch_keys(const json& patches) {
  std::vector<std::string> keys;
  if (!patches.is_array()) return keys;
  for (const json& element : patches) {
    if (!element.is_object()) continue;
    if (auto it = element.find("key"); it != element.end() && it->is_string()) keys.push_back(it->get<std::string>());
  }
  return keys;
}

DbResult<std::string> enqueue_op(Store& store, const PerformRequest& request) {
  std::int64_t cursor = parse_cursor(meta_get(store, "cursor").value_or(""));

  auto tx = Transaction::begin(store);
  if (!tx) return std::unexpected(tx.error());

  // The catalogue cannot change inside this transaction: read it once.
  std::optional<std::vector<TableInfo>> tables;
  json touches = json::array();
  if (request.patches.is_array()) {
    for (const json& element : request.patches) {
      Patch patch = read_patch(element);
      if (patch.key.empty()) continue;
      if (!tables) {
        auto listed = list_tables(store);
        if (!listed) return std::unexpected(listed.error());
        tables = std::move(*listed);
      }
      const TableInfo* table = find_table(*tables, patch.key);
      if (!table) continue;  // not mirrored: nothing written, no touch
      auto rid = apply_patch(store, *table, patch);
      if (!rid) return std::unexpected(rid.error());
      touches.push_back(json::array({table->key, std::move(*rid)}));
    }
  }

  std::string op_uuid = uuid_v4();
  std::int64_t now = std::max<std::int64_t>(0, unix_now());
  if (auto ok = insert_outbox(store, request, op_uuid, json_text(base_records(request.base_rows, cursor)),
                              json_text(touches), now);
      !ok)
    return std::unexpected(ok.error());
  if (auto ok = tx->commit(); !ok) return std::unexpected(ok.error());
  return op_uuid;
}

DbResult<std::string> enqueue_op(AppState& st, const PerformRequest& request) {
  auto db = st.db.lock();
  return enqueue_op(*db, request);
}

}  // namespace dlx
