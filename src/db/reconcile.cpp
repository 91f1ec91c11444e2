// Reconciliation of touched rows. Pairs are handled in order and each sees
// what the earlier ones changed, so a repeated pair finds no shadow row. When
// the row id recomputed from the shadow values is not the touched row's id,
// the touched row is deleted rather than left behind as a pending duplicate
// of the server's row.
#include "db/reconcile.hpp"

#include <optional>
#include <string>
#include <vector>

#include "db/mirror.hpp"

namespace dlx {

namespace {

using Pair = std::vector<std::string>;

// A JSON list of lists of texts, or nothing at all.
std::vector<Pair> parse_touches(std::string_view text) {
  nlohmann::json parsed = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (!parsed.is_array()) return {};
  std::vector<Pair> out;
  for (const auto& inner : parsed) {
    if (!inner.is_array()) return {};
    Pair pair;
    for (const auto& item : inner) {
      if (!item.is_string()) return {};
      pair.push_back(item.get<std::string>());
    }
    out.push_back(std::move(pair));
  }
  return out;
}

DbResult<std::int64_t> pending_touching(Store& store, const std::string& needle) {
  auto stmt = store.prepare("SELECT COUNT(*) FROM _outbox WHERE state='pending' AND instr(touches, ?1) > 0");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto ok = stmt->bind_text(1, needle); !ok) return std::unexpected(ok.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  return *row ? stmt->column_int(0) : 0;
}

DbResult<void> run_keyed(Store& store, const char* sql, const std::string& key, const std::string& rid) {
  auto stmt = store.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto ok = stmt->bind_text(1, key); !ok) return ok;
  if (auto ok = stmt->bind_text(2, rid); !ok) return ok;
  return stmt->run();
}

// The shadow row's vals: nothing when there is no row, a null optional-text for NULL.
struct ShadowRead {
  bool found = false;
  std::optional<std::string> vals;
};

DbResult<ShadowRead> read_shadow(Store& store, const std::string& key, const std::string& rid) {
  auto stmt = store.prepare("SELECT vals FROM _shadow WHERE key=?1 AND rid=?2");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto ok = stmt->bind_text(1, key); !ok) return std::unexpected(ok.error());
  if (auto ok = stmt->bind_text(2, rid); !ok) return std::unexpected(ok.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  ShadowRead read;
  if (!*row) return read;
  read.found = true;
  if (stmt->column_type(0) != SQLITE_NULL) read.vals = stmt->column_text(0);
  return read;
}

DbResult<void> delete_mirror_row(Store& store, const std::string& key, const std::string& rid) {
  auto table = mirror_table_name(key);
  if (!table) return std::unexpected(table.error());
  auto stmt = store.prepare("DELETE FROM " + *table + " WHERE " + *table + ".\"_rid\"=?1");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto ok = stmt->bind_text(1, rid); !ok) return ok;
  return stmt->run();
}

}  // namespace

DbResult<void> reconcile_touches(Store& store, std::string_view touches) {
  std::optional<std::vector<TableInfo>> catalogue;  // read once, at the first pair that needs it
  for (const Pair& pair : parse_touches(touches)) {
    if (pair.size() != 2) continue;
    const std::string& key = pair[0];
    const std::string& rid = pair[1];

    auto others = pending_touching(store, json_text(nlohmann::json::array({key, rid})));
    if (!others) return std::unexpected(others.error());
    if (*others > 0) continue;

    if (!catalogue) {
      auto tables = list_tables(store);
      if (!tables) return std::unexpected(tables.error());
      catalogue = std::move(*tables);
    }
    const TableInfo* table = nullptr;
    for (const TableInfo& t : *catalogue) {
      if (t.key == key) table = &t;
    }
    // A name outside the rule cannot have a mirror table: treat it as no table.
    if (!table || !is_valid_name(key)) {
      if (auto ok = run_keyed(store, "DELETE FROM _shadow WHERE key=?1 AND rid=?2", key, rid); !ok) return ok;
      continue;
    }

    auto shadow = read_shadow(store, key, rid);
    if (!shadow) return std::unexpected(shadow.error());
    if (auto ok = run_keyed(store, "DELETE FROM _shadow WHERE key=?1 AND rid=?2", key, rid); !ok) return ok;
    if (!shadow->found) continue;
    if (!shadow->vals) {
      if (auto ok = delete_mirror_row(store, key, rid); !ok) return ok;
      continue;
    }
    // A malformed catalogue row (no columns) has nothing to write back.
    if (table->columns.empty()) continue;

    nlohmann::json object = nlohmann::json::parse(*shadow->vals, nullptr, false);
    if (!object.is_object()) object = nlohmann::json::object();
    nlohmann::json row = nlohmann::json::array();
    for (const std::string& column : table->columns) {
      auto member = object.find(column);
      // Moved, not copied: copies of nlohmann values recurse, and a deep value would overflow the stack.
      row.push_back(member != object.end() ? std::move(*member) : nlohmann::json());
    }
    // The server's row lands under its own id; the touched row must not stay as a duplicate.
    if (row_id(*table, row) != rid) {
      if (auto ok = delete_mirror_row(store, key, rid); !ok) return ok;
    }
    if (auto ok = apply_rows(store, *table, table->columns, std::span<const nlohmann::json>(&row, 1)); !ok) return ok;
  }
  return {};
}

}  // namespace dlx
