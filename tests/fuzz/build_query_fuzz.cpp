// build_query and the query it plans, over a real (in-memory) mirror table:
// the input is the page's QuerySpec. Every "?" has its parameter, names in
// the SQL come only from the catalogue, and the statements run (or fail with
// the store's own text) without touching anything but the temporary table
// of long `in` lists, which is left empty.
#include <cstdint>
#include <string_view>

#include "commands/query.hpp"
#include "db/mirror.hpp"
#include "db/store.hpp"
#include "fuzz_check.hpp"
#include "util/json_limits.hpp"

namespace {

const dlx::TableInfo rooms{"rooms", 1, {"name", "status", "floor_id", "price"}, {"name"}, true, std::nullopt};

dlx::Store& store() {
  static dlx::Store* s = [] {
    sqlite3* db = nullptr;
    FUZZ_CHECK(sqlite3_open(":memory:", &db) == SQLITE_OK);
    auto* made = new dlx::Store(dlx::Store::adopt(db));
    FUZZ_CHECK(dlx::apply_schema(*made));
    FUZZ_CHECK(dlx::create_mirror_table(*made, "rooms", rooms.columns));
    FUZZ_CHECK(made->exec(R"(INSERT INTO _tables(key,version,columns,pk,snap_done)
                             VALUES('rooms',1,'["name","status","floor_id","price"]','["name"]',1);
                             INSERT INTO "t_rooms"("_rid","name","status","floor_id","price") VALUES
                             ('a','A','free',1,80.5),('b','B',NULL,2,NULL),('c','C d%_','dirty',3,99))"));
    return made;
  }();
  return *s;
}

std::size_t marks(std::string_view sql) {
  std::size_t n = 0;
  for (char c : sql) n += c == '?';
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  dlx::ParsedJson spec = dlx::parse_untrusted_json(text);
  if (spec.value.is_discarded()) return 0;

  auto plan = dlx::build_query(rooms, spec.value);
  if (plan) {
    FUZZ_CHECK(marks(plan->count_sql) == plan->params.size());
    FUZZ_CHECK(marks(plan->page_sql) == plan->params.size());
    FUZZ_CHECK(plan->limit >= 1 && plan->limit <= dlx::query_max_limit && plan->offset >= 0);
  }
  auto result = dlx::run_query(store(), "rooms", spec.value);
  if (result) FUZZ_CHECK(!dlx::parse_untrusted_json(*result).value.is_discarded());
  // The mirror is unchanged and nothing of the call is left behind.
  auto rows = store().prepare(R"(SELECT COUNT(*) FROM "t_rooms")");
  FUZZ_CHECK(rows && rows->step().value_or(false) && rows->column_int(0) == 3);
  if (auto left = store().prepare(R"(SELECT COUNT(*) FROM temp."_query_in")"))  // once a long list made it
    FUZZ_CHECK(left->step().value_or(false) && left->column_int(0) == 0);
  return 0;
}
