// A real application state for the sign-in and PIN-lock commands: an
// encrypted store in a private temporary folder, the recording shell fakes,
// the real HTTP client on a small thread pool, and our desk server on
// loopback when a test starts one. Commands go through the dispatcher as the
// shell's bridge sends them.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/http_client.hpp"
#include "commands/dispatcher.hpp"
#include "db/mirror.hpp"
#include "db/store.hpp"
#include "state/app_state.hpp"
#include "support/test_app_state.hpp"
#include "support/desk_server.hpp"
#include "support/fakes.hpp"
#include "tls/tls.hpp"
#include "util/clock.hpp"
#include "util/codec.hpp"

namespace dlx::test {

using nlohmann::json;

class SigninFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { trust_test_ca(); }

  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "dlx-signin-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    key_ = hex_encode(random_bytes(32));
    open_state(false);
  }

  void TearDown() override {
    pool_.stop();
    pool_.join();
    st_.reset();
    servers_.clear();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Builds the state over the store in the folder, as start-up does: the
  // lock is on when a PIN is stored, the pins come from "tls_pins".
  void open_state(bool from_store) {
    auto store = open_store(dir_ / "dormelux.db", key_);
    ASSERT_TRUE(store) << store.error().message;
    auto pins = std::make_shared<PinStore>();
    bool locked = false;
    if (from_store) {
      auto stmt = store->prepare("SELECT 1 FROM _meta WHERE k='pin_hash'");
      ASSERT_TRUE(stmt);
      auto row = stmt->step();
      locked = row && *row;
      if (auto text = meta_get(*store, "tls_pins")) pins->pins = parse_tls_pins(*text);
    }
    st_ = make_test_app_state(std::move(*store), pins, dir_ / "media", pool_.get_executor(), events_,
                                    credentials_, locked);
    ASSERT_TRUE(st_);
  }

  // Closes the state and opens it again from what the store holds.
  void restart() {
    st_.reset();
    open_state(true);
  }

  DeskServer& start_server(DeskServer::Options options = {}) {
    servers_.push_back(std::make_unique<DeskServer>(std::move(options)));
    return *servers_.back();
  }
  DeskServer& start_tls_server(bool public_leaf, std::string host = "127.0.0.1") {
    const auto& c = test_certs();
    return start_server({.cert = public_leaf ? c.leaf_cert : c.self_cert,
                         .key = public_leaf ? c.leaf_key : c.self_key,
                         .host = std::move(host)});
  }

  // One call as the bridge makes it; waits for its one answer.
  Answer call(const std::string& command, const json& args = json::object()) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    dispatch_command(st_, CommandCall{command, args.dump(), AppHandle{}, [promise](Answer a) {
                                        promise->set_value(std::move(a));
                                      }});
    // Not a speed check: only keeps a lost answer from hanging the suite.
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << command << " never answered";
      return Answer::error("no answer");
    }
    return future.get();
  }
  json ok(const std::string& command, const json& args = json::object()) {
    Answer a = call(command, args);
    EXPECT_EQ(a.kind, Answer::Kind::json) << command << ": " << a.text;
    return a.kind == Answer::Kind::json ? json::parse(a.text) : json();
  }
  std::string error(const std::string& command, const json& args = json::object()) {
    Answer a = call(command, args);
    EXPECT_EQ(a.kind, Answer::Kind::error) << command << " answered " << a.text;
    return a.text;
  }

  json login_args(const std::string& server, const std::string& user = "desk@example.test",
                  const std::string& password = "secret") {
    return json{{"server", server}, {"username", user}, {"password", password}};
  }

  void exec(const std::string& sql) {
    auto done = st_->db.with([&](Store& db) { return db.exec(sql); });
    ASSERT_TRUE(done) << sql << ": " << done.error().message;
  }
  std::optional<std::string> meta(const std::string& key) {
    return st_->db.with([&](Store& db) { return meta_get(db, key); });
  }
  void set_meta(const std::string& key, const std::string& value) {
    auto done = st_->db.with([&](Store& db) { return meta_set(db, key, value); });
    ASSERT_TRUE(done) << done.error().message;
  }
  // Every `_meta` row as {key: value}.
  json all_meta() {
    return st_->db.with([](Store& db) {
      json out = json::object();
      auto stmt = db.prepare("SELECT k, v FROM _meta ORDER BY k");
      EXPECT_TRUE(stmt);
      while (stmt) {
        auto row = stmt->step();
        if (!row || !*row) break;
        out[stmt->column_text(0)] = stmt->column_json(1);
      }
      return out;
    });
  }
  // Every row of every table of the store, for "nothing changed" checks.
  json everything() {
    return st_->db.with([](Store& db) {
      json out = json::object();
      std::vector<std::string> tables;
      auto list = db.prepare("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
      while (list) {
        auto row = list->step();
        if (!row || !*row) break;
        tables.push_back(list->column_text(0));
      }
      for (const auto& t : tables) {
        json rows = json::array();
        auto stmt = db.prepare("SELECT * FROM \"" + t + "\"");
        while (stmt) {
          auto more = stmt->step();
          if (!more || !*more) break;
          json row = json::array();
          for (int i = 0; i < stmt->column_count(); ++i) row.push_back(stmt->column_json(i));
          rows.push_back(std::move(row));
        }
        // Rewriting a value moves its row; compare contents, not places.
        std::sort(rows.begin(), rows.end());
        out[t] = std::move(rows);
      }
      return out;
    });
  }
  std::int64_t count(const std::string& sql) {
    return st_->db.with([&](Store& db) -> std::int64_t {
      auto stmt = db.prepare(sql);
      if (!stmt) return -1;
      auto row = stmt->step();
      return row && *row ? stmt->column_int(0) : -1;
    });
  }

  // A mirrored table with one row, and queued changes, as a signed-in
  // account leaves them.
  void add_account_data(int pending = 1) {
    st_->db.with([&](Store& db) {
      auto made = create_mirror_table(db, "rooms", {"id", "status"});
      ASSERT_TRUE(made) << made.error().message;
      ASSERT_TRUE(db.exec("INSERT INTO _tables(key, version, columns, pk, snap_done, snap_next) "
                          "VALUES('rooms', 1, '[\"id\",\"status\"]', '[\"id\"]', 1, NULL);"
                          "INSERT INTO \"t_rooms\"(\"_rid\", \"_pending\", \"id\", \"status\") VALUES('101', 0, 101, 'clean');"));
    });
    for (int i = 0; i < pending; ++i) enqueue("pending");
  }
  void enqueue(const std::string& state) {
    st_->db.with([&](Store& db) {
      auto stmt = db.prepare(
          "INSERT INTO _outbox(op_uuid, action, label, body, base, touches, state, created_at, updated_at) "
          "VALUES(?1, 'room.status', 'Room 101 clean', '{}', '[]', '[]', ?2, ?3, ?3)");
      ASSERT_TRUE(stmt);
      ASSERT_TRUE(stmt->bind_text(1, uuid_v4()));
      ASSERT_TRUE(stmt->bind_text(2, state));
      ASSERT_TRUE(stmt->bind_int(3, unix_now()));
      auto done = stmt->run();
      ASSERT_TRUE(done) << done.error().message;
    });
  }

  // Requests the server saw for one desk API call ("ping", "login", ...).
  static std::vector<json> requests_to(const DeskServer& server, const std::string& endpoint) {
    std::vector<json> out;
    for (const auto& r : server.requests())
      if (r["path"] == "/desk/v1/" + endpoint) out.push_back(r);
    return out;
  }

  std::filesystem::path dir_;
  std::string key_;
  boost::asio::thread_pool pool_{2};
  RecordingEventSink events_;
  MemoryCredentialStore credentials_;
  std::vector<std::unique_ptr<DeskServer>> servers_;
  AppStatePtr st_;
};

}  // namespace dlx::test
