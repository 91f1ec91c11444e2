// One server-answer path of the sync engine, catalogue and rows: the input is
// read as the desk API reads every answer; its `tables` member is applied as
// the bootstrap's catalogue, and `pages` holds one snapshot page per table
// key ({"columns","rows","hash"}, stored as the snapshot step stores it) plus
// `deletes` as the change feed's. Each input gets a fresh in-memory store;
// afterwards every mirror table reads back through `query`.
#include <cstdint>
#include <string>
#include <vector>

#include "api/api.hpp"
#include "commands/query.hpp"
#include "db/mirror.hpp"
#include "db/store.hpp"
#include "fuzz_check.hpp"
#include "sync/sync.hpp"
#include "util/json_limits.hpp"

namespace {

using nlohmann::json;

const json* member(const json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dlx::HttpResponse response;
  response.status = 200;
  response.body.assign(reinterpret_cast<const char*>(data), size);
  dlx::ApiResult answer = dlx::api_read_response(response);
  if (!answer) return 0;

  sqlite3* db = nullptr;
  FUZZ_CHECK(sqlite3_open(":memory:", &db) == SQLITE_OK);
  dlx::Store store = dlx::Store::adopt(db);
  FUZZ_CHECK(dlx::apply_schema(store));

  static const json no_tables = json::object();
  const json* tables = member(*answer, "tables");
  if (!dlx::apply_catalogue(store, tables ? *tables : no_tables)) return 0;
  auto catalogue = dlx::list_tables(store);
  FUZZ_CHECK(catalogue);

  const json* pages = member(*answer, "pages");
  const json* deletes = member(*answer, "deletes");
  for (const dlx::TableInfo& table : *catalogue) {
    FUZZ_CHECK(dlx::is_valid_name(table.key));
    if (const json* page = pages ? member(*pages, table.key.c_str()) : nullptr) {
      std::vector<std::string> columns;
      std::vector<json> rows;
      if (const json* c = member(*page, "columns"); c && c->is_array())
        for (const json& name : *c)
          if (name.is_string()) columns.push_back(name.get<std::string>());
      if (const json* r = member(*page, "rows"); r && r->is_array())
        for (const json& row : *r)
          if (row.is_array()) rows.push_back(row);
      if (member(*page, "hash"))
        (void)dlx::replace_table(store, table, columns, rows);
      else
        (void)dlx::apply_rows(store, table, columns, rows);
    }
    if (const json* ids = deletes ? member(*deletes, table.key.c_str()) : nullptr; ids && ids->is_array()) {
      std::vector<std::string> rids;
      for (const json& id : *ids) rids.push_back(id.is_string() ? id.get<std::string>() : dlx::json_text(id));
      (void)dlx::delete_rows(store, table.key, rids);
    }
    auto read = dlx::run_query(store, table.key, json::object());
    FUZZ_CHECK(read);
    FUZZ_CHECK(!dlx::parse_untrusted_json(*read).value.is_discarded());
  }
  return 0;
}
