// `query`: the page's one read path into the mirror. A QuerySpec (conditions,
// a text search, an order, a page) becomes two statements over "t_<key>",
// one counting every matching row and one reading the page.
//
// Only known column names (through quote_ident, and always qualified by the
// table, since SQLite 3.15 reads an unknown double-quoted name as a string
// literal), the table name, operators and directions from fixed tables, and
// the two page numbers are written into the SQL; every value from the page
// is a bound parameter, or a row of a temporary table for `in` lists too long
// to bind. The builder is separate from the store so that the
// SQL it writes can be checked on its own.
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/store.hpp"

namespace dlx {

inline constexpr std::int64_t query_default_limit = 500;
inline constexpr std::int64_t query_max_limit = 10000;
// SQLite 3.15 binds at most 999 values per statement. A query that would
// bind more reads its `in` lists from a temporary table instead (a day book
// of a busy week names thousands of entry ids); shorter ones bind as before.
inline constexpr std::size_t query_max_bound_values = 999;

// The two statements of one query and the parameters both bind, in order.
struct QueryPlan {
  std::string count_sql;  // SELECT COUNT(*) FROM t WHERE ...
  std::string page_sql;   // SELECT cols FROM t WHERE ... ORDER BY ... LIMIT n OFFSET m
  std::vector<nlohmann::json> params;  // bound with json_to_sql, one per "?"
  // The values of `in` lists too long to bind (see query_max_bound_values):
  // list n is read from rows of temp."_query_in" with "slot" n.
  std::vector<std::vector<nlohmann::json>> in_lists;
  std::vector<std::string> columns;    // "_rid", "_pending", then the table's columns: the row objects' keys
  std::int64_t limit = query_default_limit;
  std::int64_t offset = 0;
};

// Builds the plan for `spec` (anything but an object counts as {}) over the
// catalogue entry `table`. Fails with "unknown column {}" or "unknown
// operator {}" for a bad `where` entry, or with the quoting error of a name
// outside the name rule.
std::expected<QueryPlan, std::string> build_query(const TableInfo& table, const nlohmann::json& spec);

// Runs `spec` over the mirror table of `key` on a connection the caller
// holds, and gives the QueryResult as JSON text ({"ready","rows","total"}).
// A key not in the catalogue, or an unreadable catalogue, gives an empty,
// not-ready result; a store failure gives its error text.
std::expected<std::string, std::string> run_query(Store& store, std::string_view key, const nlohmann::json& spec);

// `text` without Unicode white space at either end (UTF-8 in and out).
std::string_view trim_unicode_space(std::string_view text);

// The LIKE pattern of a search text: "%{}%" with "\" and then "%" escaped by
// "\" (the ESCAPE character); "_" stays a one-character wildcard.
std::string search_pattern(std::string_view text);

}  // namespace dlx
