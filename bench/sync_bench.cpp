// A first sync of 100,000 rows (5 tables of 20,000) from our desk server over
// loopback HTTP, against writing the same rows with apply_rows alone (no
// network, same page size and transactions). Reported as rows per second and
// the ratio of the two.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <filesystem>
#include <thread>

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
const std::vector<std::string> kColumns = {"id", "room_id", "name", "status", "amount"};

json make_rows(int table) {
  json rows = json::array();
  for (int i = 0; i < kRowsPerTable; ++i)
    rows.push_back(json::array({i + 1, (i % 300) + 1, "guest " + std::to_string(table) + "-" + std::to_string(i),
                                i % 3 ? "ready" : "dirty", (i % 997) * 1.25}));
  return rows;
}

std::filesystem::path temp_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "dormelux-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  return pattern;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double g_sync_rate = 0, g_apply_rate = 0;

void BM_FirstSyncOverLoopback(benchmark::State& state) {
  test::DeskServer server;
  json tables = json::object();
  for (int t = 0; t < kTables; ++t)
    tables["table" + std::to_string(t)] = {{"columns", kColumns}, {"pk", {"id"}}, {"rows", make_rows(t)}};
  server.control("tables", {{"tables", tables}});

  for (auto _ : state) {
    state.PauseTiming();
    auto folder = temp_folder();
    boost::asio::thread_pool pool(2);
    RecordingEventSink events;
    MemoryCredentialStore credentials;
    auto pins = std::make_shared<PinStore>();
    auto store = open_store(folder / "dormelux.db", std::string(64, 'd'));
    auto http = HttpClient::create({.tls = tls_client_config(pins)}, pool.get_executor());
    Session session{server.base(), server.login(), "hotel", 7};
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
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    auto running = boost::asio::co_spawn(pool, run_session(st, session), boost::asio::use_future);
    while (st->status.copy().state != "online") std::this_thread::sleep_for(std::chrono::milliseconds(2));
    double elapsed = seconds_since(start);
    state.PauseTiming();
    g_sync_rate = kTables * kRowsPerTable / elapsed;
    st->session.with([](std::optional<Session>& s) { s.reset(); });
    st->wake.notify();
    running.wait();
    st.reset();
    std::filesystem::remove_all(folder);
    state.ResumeTiming();
  }
  state.counters["rows_per_s"] = g_sync_rate;
}

void BM_ApplyRowsWithoutNetwork(benchmark::State& state) {
  std::vector<json> all;
  for (int t = 0; t < kTables; ++t) all.push_back(make_rows(t));
  for (auto _ : state) {
    state.PauseTiming();
    auto folder = temp_folder();
    auto opened = open_store(folder / "dormelux.db", std::string(64, 'd'));
    if (!opened) std::abort();
    auto store = std::make_unique<Store>(std::move(*opened));
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < kTables; ++t) {
      TableInfo info{.key = "table" + std::to_string(t), .version = 1, .columns = kColumns, .pk = {"id"}};
      if (!create_mirror_table(*store, info.key, kColumns)) std::abort();
      std::vector<json> rows(all[t].begin(), all[t].end());
      for (std::size_t at = 0; at < rows.size(); at += 2000) {
        auto tx = Transaction::begin(*store);
        std::span<const json> page(rows.data() + at, std::min<std::size_t>(2000, rows.size() - at));
        if (!apply_rows(*store, info, kColumns, page) || !tx->commit()) std::abort();
      }
    }
    g_apply_rate = kTables * kRowsPerTable / seconds_since(start);
    state.PauseTiming();
    store.reset();
    std::filesystem::remove_all(folder);
    state.ResumeTiming();
  }
  state.counters["rows_per_s"] = g_apply_rate;
  if (g_sync_rate > 0) state.counters["sync_to_apply_ratio"] = g_sync_rate / g_apply_rate;
}

}  // namespace

BENCHMARK(BM_FirstSyncOverLoopback)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ApplyRowsWithoutNetwork)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_MAIN();
