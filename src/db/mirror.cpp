// Mirror tables on SQLite 3.15: the upsert is UPDATE-then-INSERT
// (INSERT OR REPLACE would give the row a new rowid and move it in unordered
// results), columns outside SET lists are written qualified, and every name
// goes through quote_ident. The upsert pair and the shadow statements are
// cached: a snapshot page is 2000 rows in one transaction, and a prepare per
// row would cost more than the writes.
//
// The upsert pair is "UPDATE OR FAIL" / "INSERT OR FAIL". For a statement that
// writes one row and can only fail its checks before writing, FAIL ends the
// same way as the default ABORT, but SQLite then keeps no statement journal:
// with ABORT (the NOT NULL `_pending`, the `_rid` key) every page that a row
// write touches inside the transaction is first copied to that journal, and
// SQLCipher encrypts and authenticates each copy, which made updates of
// existing rows six times slower than in a keyless store.
//
// Shadow routing: apply_rows reads the rids of the table's shadow rows once
// per call (a range of `_shadow`'s key index) and looks each row up in that
// set; only a table with more shadow rows than the call has rows is probed
// row by row. apply_rows never adds shadow rows, so the set stays true for
// the whole call. A probe per row was a whole statement per row: it cost as
// much as the write it routed.
//
// A snapshot filling an empty table (RowWrite::insert_first) writes its rows
// in batches through one multi-row INSERT OR IGNORE: one statement run per
// batch instead of one per row, which is what a bare per-row INSERT spends
// beyond the b-tree work. A batch that inserted fewer rows than it holds
// met a taken key (or a key twice in the batch); then every row of the
// batch is written again as an upsert, in order, which ends as the per-row
// writes would. IGNORE, like FAIL, keeps no statement journal; the only
// constraint it can skip is the `_rid` key (`_pending` has its default,
// no other column is NOT NULL), and rewriting the batch settles those rows.
#include "db/mirror.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

namespace dlx {

namespace {

// SQLite 3.15 binds at most 999 parameters; larger batches gain nothing more.
constexpr std::size_t kMaxParams = 999;
constexpr std::size_t kMaxBatchRows = 100;

// Rows of one multi-row INSERT for rows of `width` columns (0: none fits, write row by row).
std::size_t batch_rows(std::size_t width) { return std::min(kMaxParams / (width + 1), kMaxBatchRows); }

// The texts of a table's cached statements.
struct UpsertSql {
  std::string update;  // UPDATE OR FAIL t SET "_pending"=0, c1=?2, ... WHERE t."_rid"=?1
  std::string insert;  // INSERT OR FAIL INTO t ("_rid", c1, ...) VALUES (?1, ?2, ...)
  std::string names;   // "_rid", c1, ...
};

// INSERT OR IGNORE INTO t ("_rid", c1, ...) VALUES (?,?,...),(...): `count` rows.
std::string insert_many_sql(const std::string& table, const UpsertSql& sql, std::size_t width, std::size_t count) {
  std::string row = "(?";
  for (std::size_t i = 0; i < width; ++i) row += ",?";
  row += ')';
  std::string out = "INSERT OR IGNORE INTO " + table + " (" + sql.names + ") VALUES ";
  out.reserve(out.size() + count * (row.size() + 1));
  for (std::size_t r = 0; r < count; ++r) {
    if (r) out += ',';
    out += row;
  }
  return out;
}

DbResult<UpsertSql> upsert_sql(std::string_view key, const std::vector<std::string>& columns) {
  auto table = mirror_table_name(key);
  if (!table) return std::unexpected(table.error());
  UpsertSql sql;
  sql.update = "UPDATE OR FAIL " + *table + " SET \"_pending\"=0";
  std::string names = "\"_rid\"", marks = "?1";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    auto column = quote_ident(columns[i]);
    if (!column) return std::unexpected(column.error());
    std::string mark = "?";
    mark += std::to_string(i + 2);
    sql.update.append(",").append(*column).append("=").append(mark);
    names.append(",").append(*column);
    marks.append(",").append(mark);
  }
  sql.update += " WHERE " + *table + ".\"_rid\"=?1";
  sql.insert = "INSERT OR FAIL INTO " + *table + " (" + names + ") VALUES (" + marks + ")";
  sql.names = std::move(names);
  return sql;
}

// The key text of one value: a string as is, null empty, anything else compact JSON.
// Integers (most keys) are written directly: the same digits, without a serializer per row.
void append_key_text(std::string& out, const nlohmann::json& value) {
  if (value.is_string()) {
    out += value.get_ref<const std::string&>();
  } else if (value.is_number_integer()) {
    char digits[24];
    auto end = value.is_number_unsigned() ? std::to_chars(digits, digits + sizeof digits, value.get<std::uint64_t>()).ptr
                                          : std::to_chars(digits, digits + sizeof digits, value.get<std::int64_t>()).ptr;
    out.append(digits, end);
  } else if (!value.is_null()) {
    out += json_text(value);
  }
}

constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);

// For each key column, the position of its first namesake among the table's columns (kNoColumn: none).
std::vector<std::size_t> key_positions(const TableInfo& table) {
  std::vector<std::size_t> out;
  out.reserve(table.pk.size());
  for (const std::string& key_column : table.pk) {
    auto at = std::find(table.columns.begin(), table.columns.end(), key_column);
    out.push_back(at == table.columns.end() ? kNoColumn : static_cast<std::size_t>(at - table.columns.begin()));
  }
  return out;
}

// row_id with the key positions worked out beforehand; a missing key column gives an empty part.
void row_id_into(std::string& id, const std::vector<std::size_t>& keys, const nlohmann::json& row) {
  id.clear();
  bool first = true;
  for (std::size_t i : keys) {
    if (!first) id += ':';
    first = false;
    if (i != kNoColumn && row.is_array() && i < row.size()) append_key_text(id, row[i]);
  }
}

// Column positions in ascending byte order of their names; of equal names the last.
std::vector<std::size_t> name_order(const std::vector<std::string>& columns) {
  std::vector<std::size_t> order(columns.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return columns[a] < columns[b]; });
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i + 1 < order.size() && columns[order[i + 1]] == columns[order[i]]) continue;
    out.push_back(order[i]);
  }
  return out;
}

// `_shadow`.`vals`: the compact JSON object of the row, members in ascending byte
// order, each value as the server sent it. Written as text, not built as a JSON
// object, so that no value is copied (copies of nlohmann values recurse).
// The names passed the name rule (upsert_sql), so they need no escaping.
std::string vals_text(const std::vector<std::string>& columns, const std::vector<std::size_t>& by_name,
                      const nlohmann::json& row) {
  std::string out = "{";
  for (std::size_t i : by_name) {
    if (out.size() > 1) out += ',';
    out += '"';
    out += columns[i];
    out += "\":";
    out += json_text(row[i]);
  }
  out += '}';
  return out;
}

DbResult<void> bind_static(Statement& stmt, int index, const std::string& text) {
  int rc = sqlite3_bind_text64(stmt.raw(), index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
  if (rc != SQLITE_OK) return std::unexpected(DbError{rc, sqlite3_errstr(rc)});
  return {};
}

// json_to_sql, but texts are bound without a copy: the row and the id outlive
// each run of the statement, and the handle clears its bindings when it goes
// back to the cache, so nothing can read them later.
DbResult<void> bind_value(Statement& stmt, int index, const nlohmann::json& value) {
  if (!value.is_string()) return json_to_sql(stmt, index, value);
  const std::string& text = value.get_ref<const std::string&>();
  return bind_static(stmt, index, text);
}

bool same_columns(const TableInfo& table, const std::vector<std::string>& columns) {
  return table.columns == columns;  // same count, same bytes at every position
}

bool fits(const nlohmann::json& row, std::size_t width) { return row.is_array() && row.size() == width; }

DbResult<void> write_shadow_vals(Store& store, std::string_view key, std::string_view rid, const std::string* vals) {
  auto stmt = store.prepare_cached(vals ? "UPDATE _shadow SET vals=?3 WHERE key=?1 AND rid=?2"
                                        : "UPDATE _shadow SET vals=NULL WHERE key=?1 AND rid=?2");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto ok = stmt->bind_text(1, key); !ok) return ok;
  if (auto ok = stmt->bind_text(2, rid); !ok) return ok;
  if (vals) {
    if (auto ok = stmt->bind_text(3, *vals); !ok) return ok;
  }
  return stmt->run();
}

// The rids of the table's shadow rows when there are at most `limit` of them;
// nothing when there are more (each row is then probed on its own).
DbResult<std::optional<std::unordered_set<std::string>>> shadow_rids(Store& store, std::string_view key,
                                                                     std::size_t limit) {
  auto stmt = store.prepare_cached("SELECT rid FROM _shadow WHERE key=?1 LIMIT ?2");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto ok = stmt->bind_text(1, key); !ok) return std::unexpected(ok.error());
  // One more than the limit tells "more" from "exactly the limit".
  if (auto ok = stmt->bind_int(2, static_cast<std::int64_t>(limit) + 1); !ok) return std::unexpected(ok.error());
  std::unordered_set<std::string> rids;
  for (;;) {
    auto more = stmt->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    if (rids.size() == limit) return std::optional<std::unordered_set<std::string>>();
    rids.insert(stmt->column_text(0));
  }
  return std::optional<std::unordered_set<std::string>>(std::move(rids));
}

}  // namespace

DbResult<std::string> mirror_table_name(std::string_view key) { return quote_ident({"t", key}); }

// "i_{}_{}" alone is ambiguous ("a_b"+"c" and "a"+"b_c"); the key's length makes it unique.
DbResult<std::string> mirror_index_name(std::string_view key, std::string_view column) {
  return quote_ident({"i", std::to_string(key.size()), key, column});
}

bool is_indexed_column(std::string_view column) {
  return column.ends_with("_id") || column == "status" || column == "extension";
}

DbResult<void> create_mirror_table(Store& store, std::string_view key, const std::vector<std::string>& columns) {
  auto table = mirror_table_name(key);
  if (!table) return std::unexpected(table.error());
  if (columns.empty()) return std::unexpected(DbError{SQLITE_MISUSE, "a mirror table needs at least one column"});
  std::string create = "CREATE TABLE " + *table + " (\"_rid\" TEXT PRIMARY KEY, \"_pending\" INTEGER NOT NULL DEFAULT 0";
  std::string indexes;
  for (const std::string& name : columns) {
    auto column = quote_ident(name);
    if (!column) return std::unexpected(column.error());
    create += ", " + *column;
    if (is_indexed_column(name)) {
      auto index = mirror_index_name(key, name);
      if (!index) return std::unexpected(index.error());
      indexes += "CREATE INDEX " + *index + " ON " + *table + "(" + *column + ");";
    }
  }
  create += ");";
  // Cached statements of the old table would only linger; none is mid-step (all are reset after use).
  store.clear_cache();
  return store.exec("DROP TABLE IF EXISTS " + *table + ";" + create + indexes);
}

std::string row_id(const TableInfo& table, const nlohmann::json& row) {
  std::string id;
  row_id_into(id, key_positions(table), row);
  return id;
}

DbResult<bool> mirror_table_empty(Store& store, std::string_view key) {
  auto table = mirror_table_name(key);
  if (!table) return std::unexpected(table.error());
  auto stmt = store.prepare("SELECT 1 FROM " + *table + " LIMIT 1");
  if (!stmt) return std::unexpected(stmt.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  return !*row;
}

DbResult<void> apply_rows(Store& store, const TableInfo& table, const std::vector<std::string>& columns,
                          std::span<const nlohmann::json> rows, RowWrite mode) {
  // A payload of other columns, or a catalogue row without columns, writes nothing.
  if (!same_columns(table, columns) || columns.empty()) return {};
  auto sql = upsert_sql(table.key, columns);
  if (!sql) return std::unexpected(sql.error());
  auto update = store.prepare_cached(sql->update);
  if (!update) return std::unexpected(update.error());
  auto insert = store.prepare_cached(sql->insert);
  if (!insert) return std::unexpected(insert.error());

  auto shadows = shadow_rids(store, table.key, rows.size());
  if (!shadows) return std::unexpected(shadows.error());
  auto is_shadowed = [&](const std::string& rid) -> DbResult<bool> {
    if (*shadows) return (*shadows)->contains(rid);
    return shadow_exists(store, table.key, rid);
  };

  const std::size_t width = columns.size();
  const std::vector<std::size_t> by_name = name_order(columns);
  const std::vector<std::size_t> keys = key_positions(table);

  // Binds ?first.. with the row id and the row's values.
  auto bind_row = [&](Statement& stmt, int first, const std::string& rid, const nlohmann::json& row) -> DbResult<void> {
    if (auto ok = bind_static(stmt, first, rid); !ok) return ok;
    for (std::size_t i = 0; i < width; ++i) {
      if (auto ok = bind_value(stmt, first + 1 + static_cast<int>(i), row[i]); !ok) return ok;
    }
    return {};
  };
  auto upsert_one = [&](const std::string& rid, const nlohmann::json& row) -> DbResult<void> {
    if (auto ok = bind_row(*update, 1, rid, row); !ok) return ok;
    if (auto ok = update->run(); !ok) return ok;
    if (store.changes() != 0) return {};
    if (auto ok = bind_row(*insert, 1, rid, row); !ok) return ok;
    return insert->run();
  };
  auto insert_first_one = [&](const std::string& rid, const nlohmann::json& row) -> DbResult<void> {
    if (auto ok = bind_row(*insert, 1, rid, row); !ok) return ok;
    auto inserted = insert->run();
    if (inserted) return {};
    // Only a taken key falls back to the update (INSERT OR FAIL wrote nothing).
    if ((inserted.error().code & 0xff) != SQLITE_CONSTRAINT) return inserted;
    if (auto ok = bind_row(*update, 1, rid, row); !ok) return ok;
    return update->run();
  };

  // insert_first: rows waiting for the next multi-row INSERT, with their ids.
  const std::size_t batch = mode == RowWrite::insert_first ? batch_rows(width) : 0;
  std::vector<std::pair<const nlohmann::json*, std::string>> waiting;
  std::optional<Statement> insert_many;
  if (batch >= 2 && rows.size() >= batch) {
    auto table_name = mirror_table_name(table.key);
    if (!table_name) return std::unexpected(table_name.error());
    auto stmt = store.prepare_cached(insert_many_sql(*table_name, *sql, width, batch));
    if (!stmt) return std::unexpected(stmt.error());
    insert_many.emplace(std::move(*stmt));
    waiting.reserve(batch);
  }
  auto flush = [&]() -> DbResult<void> {
    int at = 1;
    for (const auto& [row, rid] : waiting) {
      if (auto ok = bind_row(*insert_many, at, rid, *row); !ok) return ok;
      at += static_cast<int>(width) + 1;
    }
    if (auto ok = insert_many->run(); !ok) return ok;
    if (static_cast<std::size_t>(store.changes()) != waiting.size()) {
      for (const auto& [row, rid] : waiting) {
        if (auto ok = upsert_one(rid, *row); !ok) return ok;
      }
    }
    waiting.clear();
    return {};
  };

  std::string rid;
  for (const nlohmann::json& row : rows) {
    if (!fits(row, width)) continue;
    row_id_into(rid, keys, row);
    auto shadowed = is_shadowed(rid);
    if (!shadowed) return std::unexpected(shadowed.error());
    if (*shadowed) {
      std::string text = vals_text(columns, by_name, row);
      if (auto ok = write_shadow_vals(store, table.key, rid, &text); !ok) return ok;
      continue;
    }
    if (insert_many) {
      waiting.emplace_back(&row, rid);
      if (waiting.size() == batch) {
        if (auto ok = flush(); !ok) return ok;
      }
      continue;
    }
    auto ok = mode == RowWrite::insert_first ? insert_first_one(rid, row) : upsert_one(rid, row);
    if (!ok) return ok;
  }
  // The last rows, fewer than a batch, one by one.
  for (const auto& [row, id] : waiting) {
    if (auto ok = insert_first_one(id, *row); !ok) return ok;
  }
  return {};
}

DbResult<void> delete_rows(Store& store, std::string_view key, std::span<const std::string> rids) {
  if (rids.empty()) return {};
  auto table = mirror_table_name(key);
  if (!table) return std::unexpected(table.error());
  const std::string remove = "DELETE FROM " + *table + " WHERE " + *table + ".\"_rid\"=?1";
  for (const std::string& rid : rids) {
    auto shadowed = shadow_exists(store, key, rid);
    if (!shadowed) return std::unexpected(shadowed.error());
    if (*shadowed) {
      if (auto ok = write_shadow_vals(store, key, rid, nullptr); !ok) return ok;
      continue;
    }
    auto stmt = store.prepare_cached(remove);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto ok = stmt->bind_text(1, rid); !ok) return ok;
    if (auto ok = stmt->run(); !ok) return ok;
  }
  return {};
}

DbResult<void> replace_table(Store& store, const TableInfo& table, const std::vector<std::string>& columns,
                             std::span<const nlohmann::json> rows) {
  if (!same_columns(table, columns) || columns.empty()) return {};
  auto name = mirror_table_name(table.key);
  if (!name) return std::unexpected(name.error());
  std::unordered_set<std::string> keep;
  for (const nlohmann::json& row : rows) {
    if (fits(row, columns.size())) keep.insert(row_id(table, row));
  }
  std::vector<std::string> stale;
  {
    auto stmt = store.prepare("SELECT " + *name + ".\"_rid\" FROM " + *name);
    if (!stmt) return std::unexpected(stmt.error());
    for (;;) {
      auto more = stmt->step();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      auto rid = stmt->get_text(0);
      if (!rid) return std::unexpected(rid.error());
      if (!keep.contains(*rid)) stale.push_back(std::move(*rid));
    }
  }
  if (auto ok = delete_rows(store, table.key, stale); !ok) return ok;
  return apply_rows(store, table, columns, rows);
}

DbResult<void> mark_unseen(Store& store, std::string_view key) {
  auto name = mirror_table_name(key);
  if (!name) return std::unexpected(name.error());
  auto stmt = store.prepare("INSERT OR IGNORE INTO _unseen(key, rid) SELECT ?1, " + *name + ".\"_rid\" FROM " + *name);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto ok = stmt->bind_text(1, key); !ok) return ok;
  return stmt->run();
}

DbResult<void> note_seen(Store& store, const TableInfo& table, std::span<const nlohmann::json> rows) {
  // Nearly always nothing is noted: one probe instead of a delete per row.
  {
    auto probe = store.prepare_cached("SELECT 1 FROM _unseen WHERE key=?1 LIMIT 1");
    if (!probe) return std::unexpected(probe.error());
    if (auto ok = probe->bind_text(1, table.key); !ok) return ok;
    auto any = probe->step();
    probe->reset();
    if (!any) return std::unexpected(any.error());
    if (!*any) return {};
  }
  auto stmt = store.prepare_cached("DELETE FROM _unseen WHERE key=?1 AND rid=?2");
  if (!stmt) return std::unexpected(stmt.error());
  for (const nlohmann::json& row : rows) {
    if (!fits(row, table.columns.size())) continue;
    if (auto ok = stmt->bind_text(1, table.key); !ok) return ok;
    if (auto ok = stmt->bind_text(2, row_id(table, row)); !ok) return ok;
    if (auto ok = stmt->run(); !ok) return ok;
  }
  return {};
}

DbResult<void> forget_unseen(Store& store, std::string_view key) {
  auto stmt = store.prepare_cached("DELETE FROM _unseen WHERE key=?1");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto ok = stmt->bind_text(1, key); !ok) return ok;
  return stmt->run();
}

DbResult<bool> sweep_unseen(Store& store, std::string_view key,
                            const std::set<std::pair<std::string, std::string>>& waiting) {
  std::vector<std::string> gone;
  {
    auto stmt = store.prepare("SELECT rid FROM _unseen WHERE key=?1");
    if (!stmt) return std::unexpected(stmt.error());
    if (auto ok = stmt->bind_text(1, key); !ok) return std::unexpected(ok.error());
    for (;;) {
      auto more = stmt->step();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      gone.push_back(stmt->column_text(0));
    }
  }
  std::vector<std::string> remove;
  for (std::string& rid : gone) {
    if (!waiting.contains({std::string(key), rid})) {
      remove.push_back(std::move(rid));
      continue;
    }
    // Kept for the waiting change; its shadow row (when it has one) now
    // says the server has no such row, so a verdict sets it back to that.
    auto shadowed = shadow_exists(store, key, rid);
    if (!shadowed) return std::unexpected(shadowed.error());
    if (*shadowed)
      if (auto ok = write_shadow_vals(store, key, rid, nullptr); !ok) return std::unexpected(ok.error());
  }
  // delete_rows keeps a shadowed row too (no change waits for it any more,
  // so its verdict's reconciliation already ran or will find no server row).
  if (auto ok = delete_rows(store, key, remove); !ok) return std::unexpected(ok.error());
  if (auto ok = forget_unseen(store, key); !ok) return std::unexpected(ok.error());
  return !remove.empty();
}

}  // namespace dlx
