// `query` and `perform` on a 100,000-row mirror table in an encrypted store.
// The query (a two-column search, an order and a limit of 50) goes through
// the dispatcher as the bridge sends it, and the same two statements run
// directly on the same connection for comparison; `perform` carries three
// patches (a change to an existing row, a new row, a deletion).
// Goals: query at most 1.3x the direct SQL with a median under 30 ms;
// perform median under 2 ms. A query with an `in` list of 3,000 ids: median
// under 30 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "commands/query.hpp"
#include "db/mirror.hpp"
#include "db/store.hpp"
#include "state/app_state.hpp"
#include "util/codec.hpp"
#include "util/result.hpp"

using namespace dlx;
using nlohmann::json;

namespace {

constexpr int kRows = 100'000;

class NullSink : public EventSink {
 public:
  Result<void> emit(std::string_view, std::string_view) override { return {}; }
};

class NoCredentials : public CredentialStore {
 public:
  Result<std::optional<std::string>> read(std::string_view, std::string_view) override { return std::nullopt; }
  Result<void> write(std::string_view, std::string_view, std::string_view) override { return {}; }
  Result<void> remove(std::string_view, std::string_view) override { return {}; }
};

void check(const DbResult<void>& ok, const char* what) {
  if (!ok) fatal(std::string(what) + ": " + ok.error().message);
}

// One state with the filled table, shared by every benchmark of the run.
struct Fixture {
  std::filesystem::path dir;
  boost::asio::io_context io;
  NullSink events;
  NoCredentials credentials;
  AppStatePtr st;
  std::int64_t store_cache_size = 0;  // the page cache open_store leaves

  // 0: the store's own page cache; otherwise a cache of that many MiB.
  void set_cache_mib(std::int64_t mib) {
    std::string value = mib ? "-" + std::to_string(mib * 1024) : std::to_string(store_cache_size);
    auto db = st->db.lock();
    check(db->exec("PRAGMA cache_size=" + value), "cache_size");
  }

  Fixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dlx-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) fatal("mkdtemp failed");
    dir = pattern;
    auto store = open_store(dir / "dormelux.db", hex_encode(random_bytes(32)));
    if (!store) fatal("open_store: " + store.error().message);
    const std::vector<std::string> columns = {"id", "number", "status", "floor_id", "guest", "note", "price"};
    check(create_mirror_table(*store, "rooms", columns), "create_mirror_table");
    check(store->exec(R"(INSERT INTO _tables(key, version, columns, pk, snap_done) VALUES
                         ('rooms', 1, '["id","number","status","floor_id","guest","note","price"]', '["id"]', 1))"),
          "catalogue");
    check(store->exec(R"(BEGIN;
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<100000)
      INSERT INTO "t_rooms"("_rid","id","number","status","floor_id","guest","note","price")
        SELECT i, i, 'R'||(100+i%900), CASE i%4 WHEN 0 THEN 'free' WHEN 1 THEN 'occupied' WHEN 2 THEN 'dirty'
          ELSE 'blocked' END, i%12, 'Guest '||(i%5000), 'sea view, twin beds, last renovated '||(2000+i%24),
          79.5+(i%40) FROM n;
      COMMIT;)"),
          "rows");
    {
      auto stmt = store->prepare("PRAGMA cache_size");
      if (!stmt || !stmt->step() || stmt->column_type(0) != SQLITE_INTEGER) fatal("PRAGMA cache_size");
      store_cache_size = stmt->column_int(0);
    }
    check(meta_set(*store, "bootstrap", R"({"actions":{"room.set":true,"room.clean":true},"tables":{}})"), "bootstrap");
    st = make_app_state(AppState::Parts{
        .db = std::move(*store),
        .http = nullptr,
        .pins = std::make_shared<PinStore>(),
        .media_dir = dir / "media",
        .session = std::nullopt,
        .status = Status{.state = "online"},
        .pin_locked = false,
        .executor = io.get_executor(),
        .events = events,
        .credentials = credentials,
    });
  }
  ~Fixture() {
    st.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// "Guest 42" matches Guest 42, 420-429 and 4200-4299: 2,220 of the rows.
const json kSpec = {{"search", {{"text", "guest 42"}, {"cols", {"guest", "note"}}}},
                    {"order", json::parse(R"([["number","asc"]])")},
                    {"limit", 50}};

Answer dispatch(const std::string& command, const std::string& args) {
  Answer answer;
  dispatch_command(fixture().st, CommandCall{command, args, AppHandle{}, [&](Answer a) { answer = std::move(a); }});
  if (answer.kind == Answer::Kind::error) fatal(command + ": " + answer.text);
  return answer;
}

// The same two statements, run on the same connection without the command around them.
std::size_t direct_query(Store& store, const QueryPlan& plan) {
  std::size_t cells = 0;
  for (const std::string* sql : {&plan.count_sql, &plan.page_sql}) {
    auto stmt = store.prepare(*sql);
    if (!stmt) fatal(stmt.error().message);
    for (std::size_t i = 0; i < plan.params.size(); ++i)
      check(json_to_sql(*stmt, static_cast<int>(i + 1), plan.params[i]), "bind");
    for (;;) {
      auto row = stmt->step();
      if (!row) fatal(row.error().message);
      if (!*row) break;
      for (int c = 0; c < stmt->column_count(); ++c)
        if (sqlite3_column_type(stmt->raw(), c) == SQLITE_TEXT)
          cells += static_cast<std::size_t>(sqlite3_column_bytes(stmt->raw(), c));
    }
  }
  return cells;
}

// Wall-clock and CPU time of each call: the machine may be shared, and the
// thread's CPU time shows the cost without the waits of preemption.
struct Sample {
  double wall_ms = 0, cpu_ms = 0;
};
using Samples = std::vector<Sample>;
std::map<std::int64_t, Samples> g_query, g_direct, g_perform;  // by cache MiB

double median(const Samples& samples, double Sample::*field) {
  std::vector<double> v;
  for (const Sample& s : samples) v.push_back(s.*field);
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

template <typename F>
Sample timed(F&& f) {
  double cpu = thread_cpu_ms();
  auto start = std::chrono::steady_clock::now();
  f();
  return Sample{std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
                thread_cpu_ms() - cpu};
}

// Each iteration runs the command and then the same SQL directly, so both see
// the same load on the machine.
void BM_QueryDispatcherThenDirectSql(benchmark::State& state) {
  fixture().set_cache_mib(state.range(0));
  auto& through = g_query[state.range(0)];
  auto& direct = g_direct[state.range(0)];
  const std::string args = json{{"key", "rooms"}, {"spec", kSpec}}.dump();
  TableInfo table{"rooms", 1, {"id", "number", "status", "floor_id", "guest", "note", "price"}, {"id"}, true, {}};
  auto plan = build_query(table, kSpec);
  if (!plan) fatal(plan.error());
  for (auto _ : state) {
    through.push_back(timed([&] { benchmark::DoNotOptimize(dispatch("query", args)); }));
    direct.push_back(timed([&] {
      auto db = fixture().st->db.lock();
      benchmark::DoNotOptimize(direct_query(*db, *plan));
    }));
  }
  state.counters["dispatcher_ms"] = median(through, &Sample::wall_ms);
  state.counters["direct_ms"] = median(direct, &Sample::wall_ms);
  state.counters["overhead"] = median(through, &Sample::cpu_ms) / median(direct, &Sample::cpu_ms);
}

// A day book of a busy week names thousands of entry ids: 3,000 ids spread
// over the whole table, more than SQLite 3.15 binds in one statement.
std::map<std::int64_t, Samples> g_in;
const json kInSpec = [] {
  json ids = json::array();
  for (int i = 0; i < 3000; ++i) ids.push_back(1 + i * 33);
  return json{{"where", json::array({json::array({"id", "in", ids})})}, {"limit", 5000}};
}();

void BM_QueryInThreeThousandIds(benchmark::State& state) {
  fixture().set_cache_mib(state.range(0));
  auto& samples = g_in[state.range(0)];
  const std::string args = json{{"key", "rooms"}, {"spec", kInSpec}}.dump();
  for (auto _ : state) {
    Answer answer;
    samples.push_back(timed([&] { answer = dispatch("query", args); }));
    if (answer.text.find(R"("total":3000})") == std::string::npos) fatal("the in list did not find its 3,000 rows");
  }
  state.counters["median_ms"] = median(samples, &Sample::wall_ms);
}

void BM_PerformThreePatches(benchmark::State& state) {
  fixture().set_cache_mib(state.range(0));
  auto& samples = g_perform[state.range(0)];
  std::int64_t i = 0;
  for (auto _ : state) {
    ++i;
    std::string changed = std::to_string(1 + (i * 7919) % kRows);
    std::string removed = std::to_string(1 + (i * 104729 + 13) % kRows);
    json args = {{"action", "room.set"},
                 {"label", "Room " + changed + " cleaned"},
                 {"body", {{"room_id", i}, {"status", "free"}}},
                 {"patches", json::array({{{"key", "rooms"}, {"row_id", changed}, {"values", {{"status", "free"}}}},
                                          {{"key", "rooms"}, {"values", {{"number", "X1"}, {"guest", "New guest"}}}},
                                          {{"key", "rooms"}, {"row_id", removed}, {"delete", true}}})},
                 {"baseRows", json::array({json::array({"rooms", changed})})}};
    std::string text = args.dump();  // the bridge hands the arguments over as text
    samples.push_back(timed([&] { benchmark::DoNotOptimize(dispatch("perform", text)); }));
  }
  state.counters["median_ms"] = median(samples, &Sample::wall_ms);
}

// Each with the store's own page cache (0) and with one that holds the whole
// table (64 MiB): a query makes two full scans, so the cache decides the time.
BENCHMARK(BM_QueryDispatcherThenDirectSql)
    ->ArgName("cache_mib")
    ->Arg(0)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(4.0);
BENCHMARK(BM_QueryInThreeThousandIds)
    ->ArgName("cache_mib")
    ->Arg(0)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);
BENCHMARK(BM_PerformThreePatches)
    ->ArgName("cache_mib")
    ->Arg(0)
    ->Arg(64)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto cache_text = [](std::int64_t mib) {
    return mib ? std::to_string(mib) + " MiB page cache" : std::string("the store's page cache");
  };
  for (const auto& [mib, through] : g_query) {
    const Samples& direct = g_direct[mib];
    std::printf("query, %s: median %.2f ms through the dispatcher, %.2f ms direct SQL; CPU %.2f / %.2f ms, "
                "overhead %.2fx (goal: <= 1.30x, median < 30 ms)\n",
                cache_text(mib).c_str(), median(through, &Sample::wall_ms), median(direct, &Sample::wall_ms),
                median(through, &Sample::cpu_ms), median(direct, &Sample::cpu_ms),
                median(through, &Sample::cpu_ms) / median(direct, &Sample::cpu_ms));
  }
  for (const auto& [mib, samples] : g_in) {
    std::printf("query with an in list of 3,000 ids, %s: median %.2f ms (CPU %.2f ms) over %zu calls "
                "(goal: median < 30 ms)\n",
                cache_text(mib).c_str(), median(samples, &Sample::wall_ms), median(samples, &Sample::cpu_ms),
                samples.size());
  }
  for (const auto& [mib, samples] : g_perform) {
    std::printf("perform, %s: median %.3f ms (CPU %.3f ms) over %zu calls (goal: < 2 ms)\n", cache_text(mib).c_str(),
                median(samples, &Sample::wall_ms), median(samples, &Sample::cpu_ms), samples.size());
  }
  return 0;
}
