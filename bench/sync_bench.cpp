// A first sync of 100,000 rows (5 tables of 20,000) from our desk server over
// loopback HTTP, beside its two limits measured in the same run: the desk
// server alone serving the same pages (fetched and read one after another,
// as the sync asks for them, nothing written), and writing the same rows
// with apply_rows alone (no network, same page size and transactions). The
// repetitions of the three are interleaved, so a busy machine weighs on all
// of them alike; the closing lines give the medians, each beside its limits
// and the goals. Figures only: nothing here passes or fails.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/api.hpp"
#include "api/http_client.hpp"
#include "db/mirror.hpp"
#include "db/store.hpp"
#include "state/app_state.hpp"
#include "support/desk_server.hpp"
#include "support/fakes.hpp"
#include "sync/sync.hpp"
#include "tls/tls.hpp"

using namespace dlx;
using nlohmann::json;

namespace {

constexpr int kTables = 5;
constexpr int kRowsPerTable = 20000;
constexpr int kRows = kTables * kRowsPerTable;
constexpr int kRepetitions = 5;
const std::vector<std::string> kColumns = {"id", "room_id", "name", "status", "amount"};

// The first sync's goal: this share of the smaller of its two limits.
constexpr double kGoalOfLimit = 0.8;

json make_rows(int table) {
  json rows = json::array();
  for (int i = 0; i < kRowsPerTable; ++i)
    rows.push_back(json::array({i + 1, (i % 300) + 1, "guest " + std::to_string(table) + "-" + std::to_string(i),
                                i % 3 ? "ready" : "dirty", (i % 997) * 1.25}));
  return rows;
}

std::string table_key(int t) { return "table" + std::to_string(t); }

std::filesystem::path temp_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "dormelux-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  return pattern;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One desk server with the data set for the sync and the fetch-only runs.
std::unique_ptr<test::DeskServer> g_server;
test::DeskServer& server() {
  if (!g_server) {
    g_server = std::make_unique<test::DeskServer>();
    json tables = json::object();
    for (int t = 0; t < kTables; ++t)
      tables[table_key(t)] = {{"columns", kColumns}, {"pk", {"id"}}, {"rows", make_rows(t)}};
    g_server->control("tables", {{"tables", tables}});
  }
  return *g_server;
}

// Rows per second of each repetition.
std::vector<double> g_sync, g_fetch, g_apply;

void BM_FirstSyncOverLoopback(benchmark::State& state) {
  test::DeskServer& desk = server();
  for (auto _ : state) {
    auto folder = temp_folder();
    boost::asio::thread_pool pool(2);
    RecordingEventSink events;
    MemoryCredentialStore credentials;
    auto pins = std::make_shared<PinStore>();
    auto store = open_store(folder / "dormelux.db", std::string(64, 'd'));
    auto http = HttpClient::create({.tls = tls_client_config(pins)}, pool.get_executor());
    Session session{desk.base(), desk.login(), "hotel", 7};
    auto st = make_app_state(AppState::Parts{.db = std::move(*store),
                                             .http = *http,
                                             .pins = pins,
                                             .media_dir = folder / "media",
                                             .session = session,
                                             .status = Status{},
                                             .pin_locked = false,
                                             .executor = pool.get_executor(),
                                             .events = events,
                                             .credentials = credentials});
    auto start = std::chrono::steady_clock::now();
    auto running = boost::asio::co_spawn(pool, run_session(st, session), boost::asio::use_future);
    while (st->status.copy().state != "online") std::this_thread::sleep_for(std::chrono::milliseconds(2));
    double elapsed = seconds_since(start);
    state.SetIterationTime(elapsed);
    g_sync.push_back(kRows / elapsed);
    st->session.with([](std::optional<Session>& s) { s.reset(); });
    st->wake.notify();
    running.wait();
    st.reset();
    std::filesystem::remove_all(folder);
  }
  state.counters["rows_per_s"] = g_sync.back();
}

// The pages of every table, each asked for once the one before it was read,
// as the sync asks for them; nothing is written.
boost::asio::awaitable<int> fetch_all_pages(ApiContext ctx) {
  int rows = 0;
  for (int t = 0; t < kTables; ++t) {
    std::optional<std::string> next;
    for (;;) {
      std::string path = "snapshot/" + table_key(t) + "?limit=2000";
      if (next) path += "&after=" + url_encode_component(*next);
      ApiResult page = co_await api_get(ctx, path, 60);
      if (!page) std::abort();
      rows += static_cast<int>((*page)["rows"].size());
      if ((*page)["done"].get<bool>()) break;
      next = (*page)["next"].get<std::string>();
    }
  }
  co_return rows;
}

void BM_ServerPagesWithoutApply(benchmark::State& state) {
  test::DeskServer& desk = server();
  for (auto _ : state) {
    boost::asio::thread_pool pool(2);
    auto pins = std::make_shared<PinStore>();
    auto http = HttpClient::create({.tls = tls_client_config(pins)}, pool.get_executor());
    ApiContext ctx{*http, desk.base(), desk.login()};
    auto start = std::chrono::steady_clock::now();
    int rows = boost::asio::co_spawn(pool, fetch_all_pages(ctx), boost::asio::use_future).get();
    double elapsed = seconds_since(start);
    if (rows != kRows) std::abort();
    state.SetIterationTime(elapsed);
    g_fetch.push_back(kRows / elapsed);
  }
  state.counters["rows_per_s"] = g_fetch.back();
}

void BM_ApplyRowsWithoutNetwork(benchmark::State& state) {
  std::vector<json> all;
  for (int t = 0; t < kTables; ++t) all.push_back(make_rows(t));
  for (auto _ : state) {
    auto folder = temp_folder();
    auto opened = open_store(folder / "dormelux.db", std::string(64, 'd'));
    if (!opened) std::abort();
    auto store = std::make_unique<Store>(std::move(*opened));
    auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < kTables; ++t) {
      TableInfo info{.key = table_key(t), .version = 1, .columns = kColumns, .pk = {"id"}};
      if (!create_mirror_table(*store, info.key, kColumns)) std::abort();
      std::vector<json> rows(all[t].begin(), all[t].end());
      for (std::size_t at = 0; at < rows.size(); at += 2000) {
        auto tx = Transaction::begin(*store);
        std::span<const json> page(rows.data() + at, std::min<std::size_t>(2000, rows.size() - at));
        if (!apply_rows(*store, info, kColumns, page) || !tx->commit()) std::abort();
      }
    }
    double elapsed = seconds_since(start);
    state.SetIterationTime(elapsed);
    g_apply.push_back(kRows / elapsed);
    store.reset();
    std::filesystem::remove_all(folder);
  }
  state.counters["rows_per_s"] = g_apply.back();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

void print_summary() {
  const double sync = median(g_sync), fetch = median(g_fetch), apply = median(g_apply);
  if (sync <= 0 || fetch <= 0 || apply <= 0) return;  // a filter left one out
  const double limit = std::min(fetch, apply);
  std::printf("\nFirst sync of %d rows, medians of %zu, rows/s:\n", kRows, g_sync.size());
  std::printf("  first sync over loopback        %9.0f\n", sync);
  std::printf("  limit: server alone, no apply   %9.0f   sync/limit %.2f\n", fetch, sync / fetch);
  std::printf("  limit: apply alone, no network  %9.0f   sync/limit %.2f\n", apply, sync / apply);
  std::printf("  goal: %.1f x the smaller limit   %9.0f   sync/goal  %.2f\n", kGoalOfLimit, kGoalOfLimit * limit,
              sync / (kGoalOfLimit * limit));
}

}  // namespace

BENCHMARK(BM_FirstSyncOverLoopback)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRepetitions)->UseManualTime();
BENCHMARK(BM_ServerPagesWithoutApply)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRepetitions)->UseManualTime();
BENCHMARK(BM_ApplyRowsWithoutNetwork)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRepetitions)->UseManualTime();

int main(int argc, char** argv) {
  // Interleaved unless the command line says otherwise (a later flag wins).
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_summary();
  g_server.reset();
  return 0;
}
