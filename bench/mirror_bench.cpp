// apply_rows throughput: 100,000 server rows in pages of 2,000 (one
// transaction per page, as the snapshot pass and the change feed write them)
// into an encrypted store and into a store opened without a key, as rows per
// second, and the ratio of the two.
//
// In the same run it times the limit that apply_rows stands against: the
// same rows bound to one bare prepared INSERT into the same mirror table of
// a keyless store, page by page (and, to show what the cipher alone costs,
// into an encrypted one). The goals printed beside the figures:
// - a snapshot filling a table from empty (RowWrite::insert_first),
//   encrypted: at least 0.9 of the bare keyless INSERT;
// - the change feed's path with a `_shadow` row in the table (probe:1),
//   encrypted: at least 0.8 of the keyless store and 150,000 rows/s;
// - the other paths, encrypted: at least 150,000 rows/s and 0.6 of keyless.
//
// The machine is shared, so every pass (100,000 rows) counts as one sample,
// the repetitions of all cases run interleaved, and the summary gives
// medians. The two goals are also timed as pairs: a pass of the figure and
// one of its limit back to back, in alternating order, each pair giving one
// ratio, so that a load that comes and goes touches both sides of a ratio.
// The figures are printed only; nothing here passes or fails.
//
// The keyless store exists only here, to measure what the encryption costs;
// the program opens stores through open_store, which always keys them.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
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
  // The same cache as an encrypted store gets.
  if (auto ok = store.exec("PRAGMA cache_size = -65536"); !ok) fatal("cache_size: " + ok.error().message);
  if (auto ok = apply_schema(store); !ok) fatal("schema: " + ok.error().message);
  return store;
}

void check(const DbResult<void>& ok, const char* what) {
  if (!ok) fatal(std::string(what) + ": " + ok.error().message);
}

// One pass: every row, page by page, each page its own transaction.
void apply_all(Store& store, const TableInfo& table, const std::vector<json>& rows,
               RowWrite mode = RowWrite::upsert) {
  for (std::size_t at = 0; at < rows.size(); at += kPage) {
    std::size_t n = std::min(kPage, rows.size() - at);
    auto tx = Transaction::begin(store);
    if (!tx) fatal("begin: " + tx.error().message);
    check(apply_rows(store, table, kColumns, std::span<const json>(rows).subspan(at, n), mode), "apply_rows");
    check(tx->commit(), "commit");
  }
}

// The limit: one prepared INSERT of every column, each value bound straight
// from the row without a copy, the row ids made beforehand; page by page.
void bind_raw(sqlite3_stmt* stmt, int index, const json& v) {
  int rc = SQLITE_OK;
  if (v.is_string()) {
    const std::string& text = v.get_ref<const std::string&>();
    rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
  } else if (v.is_boolean()) {
    rc = sqlite3_bind_int64(stmt, index, v.get<bool>() ? 1 : 0);
  } else if (v.is_number_integer()) {
    rc = sqlite3_bind_int64(stmt, index, v.get<std::int64_t>());
  } else if (v.is_number()) {
    rc = sqlite3_bind_double(stmt, index, v.get<double>());
  } else {
    rc = sqlite3_bind_null(stmt, index);
  }
  if (rc != SQLITE_OK) fatal("bind");
}

void insert_all(Store& store, const std::vector<json>& rows, const std::vector<std::string>& rids) {
  std::string names = "\"_rid\"", marks = "?1";
  for (std::size_t i = 0; i < kColumns.size(); ++i) {
    names += ",\"" + kColumns[i] + "\"";
    marks += ",?" + std::to_string(i + 2);
  }
  auto insert = store.prepare("INSERT INTO \"t_rooms\" (" + names + ") VALUES (" + marks + ")");
  if (!insert) fatal("prepare: " + insert.error().message);
  sqlite3_stmt* stmt = insert->raw();
  for (std::size_t at = 0; at < rows.size(); at += kPage) {
    std::size_t n = std::min(kPage, rows.size() - at);
    auto tx = Transaction::begin(store);
    if (!tx) fatal("begin: " + tx.error().message);
    for (std::size_t r = at; r < at + n; ++r) {
      const std::string& rid = rids[r];
      if (sqlite3_bind_text64(stmt, 1, rid.data(), rid.size(), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK) fatal("bind");
      for (std::size_t i = 0; i < kColumns.size(); ++i) bind_raw(stmt, static_cast<int>(i) + 2, rows[r][i]);
      if (sqlite3_step(stmt) != SQLITE_DONE) fatal("insert");
      sqlite3_reset(stmt);
    }
    check(tx->commit(), "commit");
  }
}

// "encrypted"/"plain" + "/" + mode -> rows per second of every pass
std::map<std::string, std::vector<double>> g_rates;

// The median of the samples of `name`; 0 when it did not run.
double median_of(const std::map<std::string, std::vector<double>>& samples, const std::string& name) {
  auto it = samples.find(name);
  if (it == samples.end() || it->second.empty()) return 0;
  std::vector<double> v = it->second;
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double median_rate(const std::string& name) { return median_of(g_rates, name); }

// One measured write: the untimed `prepare` of a fresh mirror table, then the timed `pass`.
struct Work {
  std::function<void(Store&, const TableInfo&)> prepare, pass;
};

// Recreates the mirror table, prepares it and times one pass; its rate in rows per second.
double timed_pass(Store& store, const Work& work) {
  TableInfo table = rooms_table();
  check(create_mirror_table(store, table.key, kColumns), "create_mirror_table");
  work.prepare(store, table);
  auto start = std::chrono::steady_clock::now();
  work.pass(store, table);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return static_cast<double>(server_rows().size()) / took;
}

// Runs `work` on every iteration; each pass's rate goes to g_rates[name].
void time_passes(benchmark::State& state, bool encrypted, const std::string& name, const Work& work) {
  auto dir = temp_dir();
  Store store = open_bench_store(dir / "dormelux.db", encrypted);
  for (auto _ : state) {
    double rate = timed_pass(store, work);
    state.SetIterationTime(static_cast<double>(server_rows().size()) / rate);
    g_rates[name].push_back(rate);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// name -> the subject's rate over its limit's, of every pair
std::map<std::string, std::vector<double>> g_pair_ratios;

// Times a pass of `subject` and one of `limit` on every iteration, back to
// back and taking turns at going first, so that both of a pair meet the same
// load; each pair's ratio goes to g_pair_ratios[name], the rates to
// g_rates[name + "/subject"] and [name + "/limit"].
void time_pairs(benchmark::State& state, const std::string& name, bool subject_encrypted, const Work& subject,
                bool limit_encrypted, const Work& limit) {
  auto dir = temp_dir();
  Store subject_store = open_bench_store(dir / "subject.db", subject_encrypted);
  Store limit_store = open_bench_store(dir / "limit.db", limit_encrypted);
  bool subject_first = true;
  for (auto _ : state) {
    double s = 0, l = 0;
    if (subject_first) {
      s = timed_pass(subject_store, subject);
      l = timed_pass(limit_store, limit);
    } else {
      l = timed_pass(limit_store, limit);
      s = timed_pass(subject_store, subject);
    }
    subject_first = !subject_first;
    state.SetIterationTime(static_cast<double>(server_rows().size()) * (1 / s + 1 / l));
    g_pair_ratios[name].push_back(s / l);
    g_rates[name + "/subject"].push_back(s);
    g_rates[name + "/limit"].push_back(l);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// apply_rows of every row. updates: the table holds the rows already (as the
// change feed finds them); probe: a shadow row in the table, so rows are
// routed past `_shadow`; filling: RowWrite::insert_first, as a snapshot into an empty table.
Work apply_work(bool updates, bool probe, bool filling) {
  return Work{[=](Store& store, const TableInfo& table) {
                if (updates) apply_all(store, table, server_rows());
                check(store.exec("DELETE FROM _shadow"), "shadow");
                if (probe)
                  check(store.exec("INSERT INTO _shadow(key, rid, vals) VALUES('rooms', 'none', NULL)"), "shadow");
              },
              [=](Store& store, const TableInfo& table) {
                apply_all(store, table, server_rows(), filling ? RowWrite::insert_first : RowWrite::upsert);
              }};
}

// The bare INSERT of every row, the row ids made beforehand.
Work bare_work() {
  static const std::vector<std::string> rids = [] {
    std::vector<std::string> out;
    for (const json& row : server_rows()) out.push_back(row_id(rooms_table(), row));
    return out;
  }();
  return Work{[](Store&, const TableInfo&) {}, [](Store& store, const TableInfo&) { insert_all(store, server_rows(), rids); }};
}

void BM_ApplyRows(benchmark::State& state) {
  const bool encrypted = state.range(0) == 1;
  const bool updates = state.range(1) == 1;
  const bool probe = state.range(2) == 1;
  const bool filling = state.range(3) == 1;
  std::string name = std::string(encrypted ? "encrypted" : "plain") + (updates ? "/updates" : "/inserts") +
                     (probe ? "+probe" : "") + (filling ? "+filling" : "");
  time_passes(state, encrypted, name, apply_work(updates, probe, filling));
}

// The bare INSERT into a keyless store is the limit the aim is measured
// against; into an encrypted store it shows what the cipher alone costs.
void BM_BareInsert(benchmark::State& state) {
  const bool encrypted = state.range(0) == 1;
  time_passes(state, encrypted, encrypted ? "bare/encrypted" : "bare", bare_work());
}

// The two goals as ratios of pairs. 0: the snapshot filling an empty table,
// encrypted, against the bare keyless INSERT; 1: the change feed's path
// (rows present, shadow probe), encrypted against keyless.
void BM_Paired(benchmark::State& state) {
  if (state.range(0) == 0) {
    time_pairs(state, "pair/filling", true, apply_work(false, false, true), false, bare_work());
  } else {
    time_pairs(state, "pair/feed", true, apply_work(true, true, false), false, apply_work(true, true, false));
  }
}

BENCHMARK(BM_ApplyRows)
    ->ArgNames({"encrypted", "updates", "probe", "filling"})
    ->Args({1, 0, 0, 0})
    ->Args({0, 0, 0, 0})
    ->Args({1, 1, 0, 0})
    ->Args({0, 1, 0, 0})
    ->Args({1, 0, 1, 0})
    ->Args({0, 0, 1, 0})
    ->Args({1, 1, 1, 0})
    ->Args({0, 1, 1, 0})
    ->Args({1, 0, 0, 1})
    ->Args({0, 0, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(0.5);

BENCHMARK(BM_BareInsert)->ArgName("encrypted")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(0.5);

BENCHMARK(BM_Paired)->ArgName("case")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  // Repetitions of all cases interleaved, unless the command line says otherwise:
  // a load that comes and goes then touches every figure alike.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true", repeat = "--benchmark_repetitions=9";
  auto given = [&](std::string_view flag) {
    return std::any_of(args.begin() + 1, args.end(), [&](const char* a) { return std::string_view(a).starts_with(flag); });
  };
  if (!given("--benchmark_enable_random_interleaving")) args.insert(args.begin() + 1, interleave.data());
  if (!given("--benchmark_repetitions")) args.insert(args.begin() + 1, repeat.data());
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\nthe goals, from pairs of passes run back to back (medians):\n");
  if (auto pairs = g_pair_ratios.find("pair/filling"); pairs != g_pair_ratios.end())
    std::printf("snapshot filling an empty table: encrypted apply_rows(insert_first) %.0f rows/s, bare keyless INSERT "
                "%.0f rows/s, fraction %.2f over %zu pairs (goal: >= 0.90)\n",
                median_rate("pair/filling/subject"), median_rate("pair/filling/limit"),
                median_of(g_pair_ratios, "pair/filling"), pairs->second.size());
  if (auto pairs = g_pair_ratios.find("pair/feed"); pairs != g_pair_ratios.end())
    std::printf("change feed (rows present, shadow probe): encrypted %.0f rows/s (goal: >= 150000), keyless %.0f rows/s, "
                "ratio %.2f over %zu pairs (goal: >= 0.80)\n",
                median_rate("pair/feed/subject"), median_rate("pair/feed/limit"), median_of(g_pair_ratios, "pair/feed"),
                pairs->second.size());

  std::printf("\nmedians of the passes of each case (100,000 rows each):\n");
  const double bare = median_rate("bare");
  if (bare > 0) {
    if (double fill = median_rate("encrypted/inserts+filling"); fill > 0)
      std::printf("snapshot filling an empty table: encrypted apply_rows(insert_first) %.0f rows/s, bare keyless INSERT "
                  "%.0f rows/s, fraction %.2f (goal: >= 0.90)\n",
                  fill, bare, fill / bare);
    if (double bare_enc = median_rate("bare/encrypted"); bare_enc > 0)
      std::printf("bare INSERT into an encrypted store: %.0f rows/s, fraction %.2f of the keyless one (the cipher alone)\n",
                  bare_enc, bare_enc / bare);
  }
  struct Case {
    const char* mode;
    const char* what;
    double min_rate, min_ratio;
  };
  const Case cases[] = {
      {"updates+probe", "change feed, rows present, shadow probe", 150'000, 0.80},
      {"inserts+probe", "upserts into an empty table, shadow probe", 150'000, 0.80},
      {"inserts", "upserts into an empty table", 150'000, 0.60},
      {"updates", "upserts of rows present", 150'000, 0.60},
      {"inserts+filling", "insert_first into an empty table", 150'000, 0.60},
  };
  for (const Case& c : cases) {
    double enc = median_rate(std::string("encrypted/") + c.mode), plain = median_rate(std::string("plain/") + c.mode);
    if (enc <= 0 || plain <= 0) continue;
    std::printf("%s (%s): encrypted %.0f rows/s (goal: >= %.0f), plain %.0f rows/s, ratio %.2f (goal: >= %.2f)\n", c.mode,
                c.what, enc, c.min_rate, plain, enc / plain, c.min_ratio);
  }
  return 0;
}
