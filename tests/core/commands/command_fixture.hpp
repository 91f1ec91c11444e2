// A real application state for the mirror and outbox commands: a fresh
// encrypted store in a private temporary folder, the recording event sink,
// and calls made through the dispatcher as the shell's bridge makes them.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "db/mirror.hpp"
#include "db/store.hpp"
#include "state/app_state.hpp"
#include "support/fakes.hpp"
#include "util/codec.hpp"

namespace dlx::commands_test {

using nlohmann::json;

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "dlx-commands-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    auto store = open_store(dir_ / "dormelux.db", hex_encode(random_bytes(32)));
    ASSERT_TRUE(store) << store.error().message;
    st_ = make_app_state(AppState::Parts{
        .db = std::move(*store),
        .http = nullptr,
        .pins = std::make_shared<PinStore>(),
        .media_dir = dir_ / "media",
        .session = std::nullopt,
        .status = Status{.state = "online", .message = "", .server = "https://desk.test", .last_sync = 1},
        .pin_locked = false,
        .executor = io_.get_executor(),
        .events = events_,
        .credentials = credentials_,
    });
  }

  void TearDown() override {
    st_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // A synchronous command through the dispatcher; answered before it returns.
  Answer call(const std::string& command, const json& args) {
    std::optional<Answer> got;
    dispatch_command(st_, CommandCall{command, args.dump(), AppHandle{}, [&](Answer a) { got = std::move(a); }});
    EXPECT_TRUE(got) << command << " did not answer";
    return got ? *got : Answer::error("no answer");
  }

  // The JSON result of a call that must succeed.
  json ok(const std::string& command, const json& args) {
    Answer a = call(command, args);
    EXPECT_EQ(a.kind, Answer::Kind::json) << command << ": " << a.text;
    if (a.kind != Answer::Kind::json) return json();
    return json::parse(a.text);
  }

  // The error text of a call that must fail.
  std::string error(const std::string& command, const json& args) {
    Answer a = call(command, args);
    EXPECT_EQ(a.kind, Answer::Kind::error) << command << " answered " << a.text;
    return a.text;
  }

  void exec(const std::string& sql) {
    auto done = st_->db.with([&](Store& db) { return db.exec(sql); });
    ASSERT_TRUE(done) << sql << ": " << done.error().message;
  }

  // Every row of a statement, each as a JSON array of its columns.
  json rows(const std::string& sql) {
    return st_->db.with([&](Store& db) {
      json out = json::array();
      auto stmt = db.prepare(sql);
      EXPECT_TRUE(stmt) << sql << ": " << stmt.error().message;
      if (!stmt) return out;
      for (;;) {
        auto more = stmt->step();
        EXPECT_TRUE(more) << sql << ": " << more.error().message;
        if (!more || !*more) break;
        json row = json::array();
        for (int i = 0; i < stmt->column_count(); ++i) row.push_back(stmt->column_json(i));
        out.push_back(std::move(row));
      }
      return out;
    });
  }

  // A catalogue entry and its mirror table.
  void add_table(const std::string& key, const std::vector<std::string>& columns, bool snap_done = true) {
    st_->db.with([&](Store& db) {
      auto stmt = db.prepare(
          "INSERT OR REPLACE INTO _tables(key, version, columns, pk, snap_done, snap_next) VALUES(?1, 1, ?2, ?3, ?4, NULL)");
      ASSERT_TRUE(stmt);
      ASSERT_TRUE(stmt->bind_text(1, key));
      ASSERT_TRUE(stmt->bind_text(2, json(columns).dump()));
      ASSERT_TRUE(stmt->bind_text(3, json::array({columns.front()}).dump()));
      ASSERT_TRUE(stmt->bind_int(4, snap_done ? 1 : 0));
      ASSERT_TRUE(stmt->run());
      auto made = create_mirror_table(db, key, columns);
      ASSERT_TRUE(made) << made.error().message;
    });
  }

  void meta(const std::string& key, const std::string& value) {
    auto done = st_->db.with([&](Store& db) { return meta_set(db, key, value); });
    ASSERT_TRUE(done);
  }

  void set_state(const std::string& state) {
    st_->status.with([&](Status& s) { s.state = state; });
  }

  // Whether the sync task was woken since the last look (takes the permit).
  bool woken() { return st_->wake.try_take(); }

  std::filesystem::path dir_;
  boost::asio::io_context io_;
  RecordingEventSink events_;
  MemoryCredentialStore credentials_;
  AppStatePtr st_;
};

}  // namespace dlx::commands_test
