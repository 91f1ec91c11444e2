#include "db/mirror.hpp"

namespace dlx {

DbResult<std::string> mirror_table_name(std::string_view key) { return quote_ident({"t", key}); }
DbResult<std::string> mirror_index_name(std::string_view key, std::string_view column) {
  return quote_ident({"i", std::to_string(key.size()), key, column});
}
bool is_indexed_column(std::string_view column) {
  return column.ends_with("_id") || column == "status" || column == "extension";
}
DbResult<void> create_mirror_table(Store&, std::string_view, const std::vector<std::string>&) {
  return std::unexpected(DbError{SQLITE_ERROR, "not available yet"});
}
std::string row_id(const TableInfo&, const nlohmann::json&) { return {}; }
DbResult<void> apply_rows(Store&, const TableInfo&, const std::vector<std::string>&, std::span<const nlohmann::json>) {
  return std::unexpected(DbError{SQLITE_ERROR, "not available yet"});
}
DbResult<void> delete_rows(Store&, std::string_view, std::span<const std::string>) {
  return std::unexpected(DbError{SQLITE_ERROR, "not available yet"});
}
DbResult<void> replace_table(Store&, const TableInfo&, const std::vector<std::string>&, std::span<const nlohmann::json>) {
  return std::unexpected(DbError{SQLITE_ERROR, "not available yet"});
}

}  // namespace dlx
