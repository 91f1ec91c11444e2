// apply_rows throughput: 100,000 server rows in pages of 2,000 (one
// transaction per page, as the snapshot pass writes them) into an encrypted
// store and into a store opened without a key, as rows per second, and the
// ratio of the two. Goal: at least 150,000 rows/s encrypted, ratio >= 0.6.
//
// The keyless store exists only here, to measure what the encryption costs;
// the program opens stores through open_store, which always keys them.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "db/mirror.hpp"
#include "db/store.hpp"
#include "util/codec.hpp"
#include "util/result.hpp"

using namespace dlx;
using nlohmann::json;

namespace {

constexpr std::size_t kRows = 100'000;
constexpr std::size_t kPage = 2'000;

const std::vector<std::string> kColumns = {"id", "number", "status", "floor_id", "price", "note", "updated_at", "clean"};

TableInfo rooms_table() { return TableInfo{"rooms", 1, kColumns, {"id"}, false, std::nullopt}; }

const std::vector<json>& server_rows() {
  static const std::vector<json> rows = [] {
    std::vector<json> out;
    out.reserve(kRows);
    const char* states[] = {"free", "occupied", "dirty", "blocked"};
    for (std::size_t i = 0; i < kRows; ++i) {
      std::string number = "R", note = "sea view, twin beds, last renovated ";
      number += std::to_string(100 + i % 900);
      note += std::to_string(2000 + i % 24);
      out.push_back(json::array({static_cast<std::int64_t>(i + 1), number, states[i % 4],
                                 static_cast<std::int64_t>(i % 12), 79.5 + static_cast<double>(i % 40), note,
                                 static_cast<std::int64_t>(1'700'000'000 + i), i % 3 == 0}));
    }
    return out;
  }();
  return rows;
}

std::filesystem::path temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "dlx-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) fatal("mkdtemp failed");
  return pattern;
}

Store open_bench_store(const std::filesystem::path& path, bool encrypted) {
  if (encrypted) {
    auto store = open_store(path, hex_encode(random_bytes(32)));
    if (!store) fatal("open_store: " + store.error().message);
    return std::move(*store);
  }
  sqlite3* raw = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &raw, flags, nullptr) != SQLITE_OK) fatal("sqlite3_open_v2");
  Store store = Store::adopt(raw);
  if (auto ok = apply_schema(store); !ok) fatal("schema: " + ok.error().message);
  return store;
}

void check(const DbResult<void>& ok, const char* what) {
  if (!ok) fatal(std::string(what) + ": " + ok.error().message);
}

// One pass: every row, page by page, each page its own transaction.
void apply_all(Store& store, const TableInfo& table, const std::vector<json>& rows) {
  for (std::size_t at = 0; at < rows.size(); at += kPage) {
    std::size_t n = std::min(kPage, rows.size() - at);
    auto tx = Transaction::begin(store);
    if (!tx) fatal("begin: " + tx.error().message);
    check(apply_rows(store, table, kColumns, std::span<const json>(rows).subspan(at, n)), "apply_rows");
    check(tx->commit(), "commit");
  }
}

std::map<std::string, double> g_rate;  // "encrypted"/"plain" + "/" + mode -> rows per second

// mode 0: a snapshot into an empty table (new rows); mode 1: the same rows again (updates).
void BM_ApplyRows(benchmark::State& state) {
  const bool encrypted = state.range(0) == 1;
  const bool updates = state.range(1) == 1;
  const bool probe = state.range(2) == 1;  // a shadow row in the table: every row probes `_shadow`
  const auto& rows = server_rows();
  auto dir = temp_dir();
  Store store = open_bench_store(dir / "dormelux.db", encrypted);
  TableInfo table = rooms_table();
  double seconds = 0;
  std::size_t written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    check(create_mirror_table(store, table.key, kColumns), "create_mirror_table");
    if (updates) apply_all(store, table, rows);
    check(store.exec("DELETE FROM _shadow"), "shadow");
    if (probe) check(store.exec("INSERT INTO _shadow(key, rid, vals) VALUES('rooms', 'none', NULL)"), "shadow");
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    apply_all(store, table, rows);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    written += rows.size();
  }
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(written), benchmark::Counter::kIsRate);
  std::string name = std::string(encrypted ? "encrypted" : "plain") + (updates ? "/updates" : "/inserts") +
                     (probe ? "+probe" : "");
  g_rate[name] = static_cast<double>(written) / seconds;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

BENCHMARK(BM_ApplyRows)
    ->ArgNames({"encrypted", "updates", "probe"})
    ->Args({1, 0, 0})
    ->Args({0, 0, 0})
    ->Args({1, 1, 0})
    ->Args({0, 1, 0})
    ->Args({1, 0, 1})
    ->Args({0, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const char* mode : {"inserts", "updates", "inserts+probe"}) {
    auto enc = g_rate.find(std::string("encrypted/") + mode);
    auto plain = g_rate.find(std::string("plain/") + mode);
    if (enc == g_rate.end() || plain == g_rate.end()) continue;
    std::printf("%s: encrypted %.0f rows/s, plain %.0f rows/s, ratio %.2f (goal: >= 150000 rows/s, >= 0.60)\n", mode,
                enc->second, plain->second, enc->second / plain->second);
  }
  return 0;
}
