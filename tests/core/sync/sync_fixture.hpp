// A real application state wired to our desk server on loopback: an
// encrypted store in a temporary folder, the shell fakes, the HTTP client and
// a small thread pool for the sync engine's coroutines.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "api/http_client.hpp"
#include "db/store.hpp"
#include "state/app_state.hpp"
#include "support/test_app_state.hpp"
#include "support/desk_server.hpp"
#include "support/fakes.hpp"
#include "sync/sync.hpp"
#include "tls/tls.hpp"
#include "util/clock.hpp"

namespace dlx::test {

// The limit only ends a wait that would never finish: a busy machine may
// run a sync cycle many times slower than an idle one.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(120)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

class SyncFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "dormelux-sync-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    folder_ = pattern;
    auto store = open_store(folder_ / "dormelux.db", std::string(64, 'b'));
    ASSERT_TRUE(store) << store.error().message;
    st_ = make_test_app_state(std::move(*store), std::make_shared<PinStore>(), folder_ / "media",
                              pool_.get_executor(), events_, credentials_);
    ASSERT_TRUE(st_);
  }

  void TearDown() override {
    stop_session();
    // A sync task started by a test parks on the wake notifier once signed
    // out; the pool's end drops it. No request may still be in flight then:
    // its completion would run on the stopped pool.
    st_->session.with([](std::optional<Session>& slot) { slot.reset(); });
    st_->wake.notify();
    EXPECT_TRUE(wait_until([&] { return st_->http->in_flight() == 0; }));
    pool_.stop();
    pool_.join();
    st_.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  Session sign_in(std::string_view user = "desk@example.test") {
    Session s{server_.base(), server_.login(user), "hotel", 7};
    st_->session.with([&](std::optional<Session>& slot) { slot = s; });
    return s;
  }

  // Runs one sync session in the background until stop_session().
  void start_session(const Session& s) {
    running_ = boost::asio::co_spawn(pool_, run_session(st_, s), boost::asio::use_future);
  }
  // Ends the running session: no session is current any more, and the wake
  // notifier cuts its change-feed wait short.
  std::optional<SyncResult> stop_session() {
    if (!running_.valid()) return std::nullopt;
    st_->session.with([](std::optional<Session>& slot) { slot.reset(); });
    st_->wake.notify();
    if (running_.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
      ADD_FAILURE() << "the sync session did not end";
      return std::nullopt;
    }
    return running_.get();
  }

  // Runs SQL and returns the first column of every row as text.
  std::vector<std::string> column(const std::string& sql) {
    return st_->db.with([&](Store& db) {
      std::vector<std::string> out;
      auto stmt = db.prepare(sql);
      EXPECT_TRUE(stmt) << sql << ": " << stmt.error().message;
      if (!stmt) return out;
      while (true) {
        auto row = stmt->step();
        EXPECT_TRUE(row) << sql;
        if (!row || !*row) break;
        out.push_back(stmt->column_type(0) == SQLITE_NULL ? "NULL" : stmt->column_text(0));
      }
      return out;
    });
  }
  std::int64_t count(const std::string& sql) {
    auto rows = column(sql);
    return rows.empty() ? -1 : std::stoll(rows[0]);
  }
  void exec(const std::string& sql) {
    auto done = st_->db.with([&](Store& db) { return db.exec(sql); });
    ASSERT_TRUE(done) << sql << ": " << done.error().message;
  }

  // Queues an operation as a local change would (state 'pending').
  void enqueue(const std::string& op_uuid, const std::string& action, const nlohmann::json& body,
               const nlohmann::json& touches = nlohmann::json::array()) {
    st_->db.with([&](Store& db) {
      auto stmt = db.prepare(
          "INSERT INTO _outbox(op_uuid,action,label,body,base,touches,state,created_at,updated_at) "
          "VALUES(?1,?2,'a change',?3,'[]',?4,'pending',?5,?5)");
      ASSERT_TRUE(stmt);
      ASSERT_TRUE(stmt->bind_text(1, op_uuid));
      ASSERT_TRUE(stmt->bind_text(2, action));
      ASSERT_TRUE(stmt->bind_text(3, json_text(body)));
      ASSERT_TRUE(stmt->bind_text(4, json_text(touches)));
      ASSERT_TRUE(stmt->bind_int(5, unix_now()));
      auto done = stmt->run();
      ASSERT_TRUE(done) << done.error().message;
    });
  }

  // The requests the server saw for one desk API path ("ops", "changes", ...).
  std::vector<nlohmann::json> requests_to(std::string_view endpoint) {
    std::vector<nlohmann::json> out;
    for (const auto& r : server_.requests())
      if (r["path"] == "/desk/v1/" + std::string(endpoint)) out.push_back(r);
    return out;
  }

  bool online() { return st_->status.copy().state == "online"; }

  std::filesystem::path folder_;
  DeskServer server_;
  boost::asio::thread_pool pool_{2};
  RecordingEventSink events_;
  MemoryCredentialStore credentials_;
  AppStatePtr st_;
  std::future<SyncResult> running_;
};

}  // namespace dlx::test
