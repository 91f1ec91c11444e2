// Mirror tables and shadow rows: the local copy "t_<key>" of each
// server table, with `_rid` (the row id from the key columns) and `_pending`.
// A row that has a `_shadow` row carries an unconfirmed local change, so the
// server's writes for it go to `_shadow`.`vals` and never to the mirror row.
// None of these functions opens a transaction: the caller's decides.
#pragma once
#include <set>
#include <span>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/store.hpp"

namespace dlx {

// The quoted mirror-table name "t_<key>"; an error when the key breaks the name rule.
DbResult<std::string> mirror_table_name(std::string_view key);
// The quoted index name of (key, column): "i_<length of key>_<key>_<column>", unambiguous.
DbResult<std::string> mirror_index_name(std::string_view key, std::string_view column);
// Whether a column gets an index: it ends in "_id", or is "status" or "extension".
bool is_indexed_column(std::string_view column);

// DROP TABLE IF EXISTS, CREATE TABLE and the indexes of the mirror table of `key`.
DbResult<void> create_mirror_table(Store& store, std::string_view key, const std::vector<std::string>& columns);

// The row id of a server row (a JSON array in catalogue order): the key values joined by ":".
std::string row_id(const TableInfo& table, const nlohmann::json& row);

// How apply_rows writes a row: try the UPDATE and INSERT when it changed
// nothing (rows that mostly exist), or try the INSERT and UPDATE when its
// key is taken (a table a snapshot is filling from empty). Both give the same result.
enum class RowWrite { upsert, insert_first };

// Writes server rows (JSON arrays) into the mirror table, or into `_shadow`.`vals`
// for shadowed rows; nothing when `columns` differ from the table's; wrong-width rows skipped.
DbResult<void> apply_rows(Store& store, const TableInfo& table, const std::vector<std::string>& columns,
                          std::span<const nlohmann::json> rows, RowWrite mode = RowWrite::upsert);
// Whether the mirror table of `key` holds no row.
DbResult<bool> mirror_table_empty(Store& store, std::string_view key);
// Deletes rows by id, or sets `_shadow`.`vals` to NULL for shadowed rows.
DbResult<void> delete_rows(Store& store, std::string_view key, std::span<const std::string> rids);
// Makes the mirror table hold exactly `rows` (shadowed rows excepted): stale rows deleted, then apply_rows.
DbResult<void> replace_table(Store& store, const TableInfo& table, const std::vector<std::string>& columns,
                             std::span<const nlohmann::json> rows);

// The resync sweep. A resync asks for every table again, but a row the server
// no longer has would never be named by any page: so the rows a table holds
// when its download starts over are noted in `_unseen`, each page (and each
// change-feed write) strikes the rows it writes, and once the download is
// complete what is left is gone on the server.

// Notes every row of the table of `key` as not yet seen.
DbResult<void> mark_unseen(Store& store, std::string_view key);
// Strikes the rows of a page (JSON arrays in the table's columns) from `_unseen`.
DbResult<void> note_seen(Store& store, const TableInfo& table, std::span<const nlohmann::json> rows);
// Forgets the table's noted rows (a whole replacement, a recreated or dropped table).
DbResult<void> forget_unseen(Store& store, std::string_view key);
// After the table's download completed: deletes the rows still unseen, except
// those a waiting change touches (`waiting`: [key, rid] pairs), which stay with
// their shadow rows; a shadow row then records that the server has no such row.
// Whether any row was swept.
DbResult<bool> sweep_unseen(Store& store, std::string_view key, const std::set<std::pair<std::string, std::string>>& waiting);

}  // namespace dlx
