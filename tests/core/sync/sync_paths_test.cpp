// Sync paths beyond the plain first sync: token renewal, a resync, a
// snapshot resumed from its stored paging token, change-feed details, store
// failures, and answers the engine must not trust (paging that never moves
// on, payloads of other columns). Against our desk server on loopback.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "sync_fixture.hpp"

namespace dlx::test {
namespace {

using nlohmann::json;

class SyncPaths : public SyncFixture {
 protected:
  // The status messages emitted so far, in order.
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const auto& p : events_.payloads("status")) out.push_back(json::parse(p)["message"]);
    return out;
  }
  // The queries of the requests to one endpoint, oldest first.
  std::vector<std::string> queries(std::string_view endpoint) {
    std::vector<std::string> out;
    for (const auto& r : requests_to(endpoint)) out.push_back(r["query"]);
    return out;
  }
  bool status_is(const std::string& state, const std::string& message) {
    Status s = st_->status.copy();
    return s.state == state && s.message == message;
  }
};

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

constexpr std::int64_t kDay = 86400;

// A renewal happens at most once a run, and the run goes on with the new
// token: a token that lives seven days or less must not make every run
// refresh and start over.
TEST_F(SyncPaths, ATokenWithinSevenDaysOfExpiryIsRenewedOnceAndTheRunGoesOn) {
  struct Case {
    std::int64_t lifetime;          // of the signed-in token
    std::int64_t renewed_lifetime;  // of the token the refresh hands out
    bool renewed;
  };
  for (const Case& c : {Case{8 * kDay, 8 * kDay, false}, Case{6 * kDay, 30 * kDay, true}, Case{kDay, kDay, true}}) {
    SCOPED_TRACE(c.lifetime / kDay);
    server_.control("clear-log");
    exec("DELETE FROM _meta WHERE k='bootstrap'");
    server_.control("token-lifetime", {{"seconds", c.lifetime}});
    Session s = sign_in();
    server_.control("token-lifetime", {{"seconds", c.renewed_lifetime}});
    start_session(s);
    // The bootstrap was removed above: once it is stored again, "online" is this run's.
    ASSERT_TRUE(wait_until([&] { return online() && count("SELECT COUNT(*) FROM _meta WHERE k='bootstrap'") == 1; }));
    EXPECT_EQ(requests_to("refresh").size(), c.renewed ? 1u : 0u);
    EXPECT_EQ(requests_to("bootstrap").size(), 1u) << "the run did not start over";
    Session now = *st_->session.copy();
    EXPECT_EQ(now.token != s.token, c.renewed);
    if (c.renewed) {
      EXPECT_EQ(credentials_.get(credential_service, session_credential_user), session_to_json(now));
      // Every request after the refresh carries the new token.
      auto log = server_.requests();
      bool after_refresh = false;
      for (const auto& r : log) {
        if (r["path"] == "/desk/v1/refresh") {
          after_refresh = true;
          continue;
        }
        if (after_refresh) EXPECT_EQ(r["headers"]["authorization"], "Bearer " + now.token) << r["path"];
      }
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM _meta WHERE k='bootstrap'"), 1);
    // The run ends when the session in force is no longer its renewed one.
    auto ended = stop_session();
    ASSERT_TRUE(ended && *ended);
  }
}

// The server ends the old token when it renews it: a renewed token the
// credential store refuses must still be the one this process uses.
TEST_F(SyncPaths, ARenewedTokenTheCredentialStoreRefusesStaysInUse) {
  server_.control("token-lifetime", {{"seconds", kDay}});
  Session s = sign_in();
  server_.control("token-lifetime", {{"seconds", 30 * kDay}});
  credentials_.fail_writes("the keyring is locked");
  ::testing::internal::CaptureStderr();
  start_sync_task(st_);
  ASSERT_TRUE(wait_until([&] { return online(); }));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "session not stored in Credential Manager\n");
  EXPECT_EQ(requests_to("refresh").size(), 1u);
  EXPECT_NE(st_->session.copy()->token, s.token);
  for (const auto& state : {"signed_out", "error"})
    for (const auto& p : events_.payloads("status")) EXPECT_EQ(p.find(std::string("\"") + state + "\""), std::string::npos) << p;
}

TEST_F(SyncPaths, ResyncRequiredDownloadsEveryTableAgain) {
  start_session(sign_in());
  ASSERT_TRUE(wait_until([&] { return online() && server_.control("state")["waiting"] == 1; }));
  const std::size_t rooms_pages = requests_to("snapshot/rooms").size();
  server_.control("rows", {{"key", "rooms"}, {"upsert", json::array({json::array({4, "301", "ready"})})}});
  server_.control("resync");
  ASSERT_TRUE(wait_until([&] {
    return requests_to("snapshot/notes").size() == 2 && requests_to("snapshot/rooms").size() > rooms_pages &&
           requests_to("snapshot/vocab").size() == 2 && online();
  }));
  EXPECT_EQ(count("SELECT COUNT(*) FROM _tables WHERE snap_done=1"), 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM t_rooms"), 4);
  EXPECT_EQ(column("SELECT v FROM _meta WHERE k='cursor'"),
            std::vector<std::string>{std::to_string(server_.control("state")["head"].get<int>())});
}

TEST_F(SyncPaths, ASnapshotGoesOnFromItsStoredPagingToken) {
  server_.control("page-limit", {{"limit", 1}});
  Session s = sign_in();
  start_session(s);
  ASSERT_TRUE(wait_until([&] { return online(); }));
  stop_session();
  auto pages = queries("snapshot/rooms");
  ASSERT_EQ(pages.size(), 3u);
  const std::string second = pages[1];
  ASSERT_EQ(second.rfind("limit=2000&after=", 0), 0u) << second;
  const std::string token = percent_decode(second.substr(std::string("limit=2000&after=").size()));

  // As a run ended after the first page leaves it (a restart reads the same store).
  exec("DELETE FROM t_rooms WHERE _rid<>'1'");
  st_->db.with([&](Store& db) {
    auto stmt = db.prepare("UPDATE _tables SET snap_done=0, snap_next=?1 WHERE key='rooms'");
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->bind_text(1, token));
    ASSERT_TRUE(stmt->run());
  });
  server_.control("clear-log");
  start_session(sign_in());
  ASSERT_TRUE(wait_until([&] { return !requests_to("changes").empty(); }));
  EXPECT_EQ(queries("snapshot/rooms"), (std::vector<std::string>{second, pages[2]}));
  EXPECT_EQ(column("SELECT _rid FROM t_rooms ORDER BY _rid"), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(count("SELECT snap_done FROM _tables WHERE key='rooms'"), 1);
}

TEST_F(SyncPaths, DeletionIdsGivenAsNumbersOrNull) {
  start_session(sign_in());
  ASSERT_TRUE(wait_until([&] { return online() && server_.control("state")["waiting"] == 1; }));
  exec("INSERT INTO t_rooms(_rid,_pending,id,number,status) VALUES('',0,NULL,'none','ready')");
  const int head = server_.control("state")["head"];
  server_.control("script", {{"path", "/desk/v1/changes"}, {"times", 1},
                             {"body", {{"ok", true}, {"cursor", head}, {"deletes", {{"rooms", json::array({2, nullptr})}}}}}});
  st_->wake.notify();
  ASSERT_TRUE(wait_until([&] { return count("SELECT COUNT(*) FROM t_rooms") == 2; }));
  EXPECT_EQ(column("SELECT _rid FROM t_rooms ORDER BY _rid"), (std::vector<std::string>{"1", "3"}));
}

TEST_F(SyncPaths, AStoreFailureEndsInTheErrorStatus) {
  sign_in();
  start_sync_task(st_);
  ASSERT_TRUE(wait_until([&] { return online() && server_.control("state")["waiting"] == 1; }));
  exec("DROP TABLE t_rooms");
  server_.control("rows", {{"key", "rooms"}, {"upsert", json::array({json::array({1, "101", "dirty"})})}});
  ASSERT_TRUE(wait_until([&] { return st_->status.copy().state == "error"; }));
  EXPECT_EQ(st_->status.copy().message, "Local data error: no such table: t_rooms");
}

TEST_F(SyncPaths, EachTableDownloadIsAnnouncedWithItsPlace) {
  start_session(sign_in());
  ASSERT_TRUE(wait_until([&] { return online(); }));
  std::vector<std::string> downloading;
  for (const auto& m : messages())
    if (m.rfind("Downloading ", 0) == 0) downloading.push_back(m);
  EXPECT_EQ(downloading, (std::vector<std::string>{"Downloading notes (1/3)", "Downloading rooms (2/3)",
                                                   "Downloading vocab (3/3)"}));
}

// A server that keeps promising more pages without moving on must not hold
// queued changes back for ever: the download stops with an error status, the
// cycle still sends the outbox and follows the feed, and the next cycle tries again.
TEST_F(SyncPaths, PagingWithoutProgressEndsThatDownload) {
  const std::string stuck = "The download of rooms stopped: the server sent no further page. It will be tried again.";
  struct Case {
    std::string name;
    json page;
    std::size_t requests;  // pages fetched before the download stops
  };
  const json columns = json::array({"id", "number", "status"});
  const json rows = json::array({json::array({1, "101", "ready"})});
  const std::vector<Case> cases = {
      {"no next", {{"ok", true}, {"columns", columns}, {"rows", rows}, {"done", false}}, 3},
      {"the same next", {{"ok", true}, {"columns", columns}, {"rows", rows}, {"done", false}, {"next", "after 1"}}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM _tables; DELETE FROM _meta; DELETE FROM _outbox;");
    server_.control("clear-log");
    server_.control("script", {{"path", "/desk/v1/snapshot/rooms"}, {"body", c.page}});
    enqueue("op-" + c.name, "note.add", {{"text", "waits for no download"}});
    start_session(sign_in());
    ASSERT_TRUE(wait_until([&] { return status_is("error", stuck) && requests_to("changes").size() == 1; }));
    EXPECT_EQ(count("SELECT COUNT(*) FROM _outbox"), 0) << "the outbox was sent";
    EXPECT_EQ(requests_to("snapshot/rooms").size(), c.requests);
    EXPECT_EQ(column("SELECT key || ':' || snap_done FROM _tables ORDER BY key"),
              (std::vector<std::string>{"notes:1", "rooms:0", "vocab:1"}));

    // Tried again in the next cycle.
    server_.control("clear-scripts");
    st_->wake.notify();
    ASSERT_TRUE(wait_until([&] { return count("SELECT snap_done FROM _tables WHERE key='rooms'") == 1 && online(); }));
    EXPECT_EQ(count("SELECT COUNT(*) FROM t_rooms"), 3);
    stop_session();
  }
}

// A payload whose columns are not the table's writes nothing of that table:
// the table is set aside (downloaded again from its first page), the status
// names it, and the other tables go on.
TEST_F(SyncPaths, APayloadOfOtherColumnsSetsItsTableAside) {
  const std::string rooms_aside = "The server sent rooms with other columns than its table has. It will be downloaded again.";
  server_.control("script", {{"path", "/desk/v1/snapshot/rooms"}, {"times", 1},
                             {"body", {{"ok", true}, {"columns", json::array({"id", "number"})},
                                       {"rows", json::array({json::array({1, "101"})})}}}});
  sign_in();
  start_sync_task(st_);
  ASSERT_TRUE(wait_until([&] { return status_is("error", rooms_aside); }));
  EXPECT_EQ(column("SELECT key || ':' || snap_done FROM _tables ORDER BY key"),
            (std::vector<std::string>{"notes:1", "rooms:0", "vocab:1"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM t_rooms"), 0);
  st_->wake.notify();
  ASSERT_TRUE(wait_until([&] { return online() && count("SELECT snap_done FROM _tables WHERE key='rooms'") == 1; }));
  EXPECT_EQ(count("SELECT COUNT(*) FROM t_rooms"), 3);

  // The same in the change feed: the refused table is set aside, and the
  // rest of the batch, cursor included, is applied.
  ASSERT_TRUE(wait_until([&] { return server_.control("state")["waiting"] == 1; }));
  server_.control("clear-log");
  server_.control("script", {{"path", "/desk/v1/changes"}, {"times", 1},
                             {"body", {{"ok", true}, {"cursor", 999},
                                       {"upserts", {{"notes", {{"columns", json::array({"id", "text"})},
                                                               {"rows", json::array({json::array({5, "x"})})}}},
                                                    {"rooms", {{"columns", json::array({"id", "number", "status"})},
                                                               {"rows", json::array({json::array({1, "101", "gone"})})}}}}}}}});
  st_->wake.notify();
  ASSERT_TRUE(wait_until([&] { return column("SELECT status FROM t_rooms WHERE _rid='1'") == std::vector<std::string>{"gone"}; }));
  EXPECT_EQ(column("SELECT v FROM _meta WHERE k='cursor'"), std::vector<std::string>{"999"});
  // Set aside and downloaded again from its first page; then the feed goes on.
  ASSERT_TRUE(wait_until([&] { return !requests_to("snapshot/notes").empty() && online(); }));
  EXPECT_EQ(queries("snapshot/notes"), std::vector<std::string>{"limit=2000"});
  EXPECT_EQ(count("SELECT snap_done FROM _tables WHERE key='notes'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM t_notes"), 0) << "nothing of the refused payload was written";
}

}  // namespace
}  // namespace dlx::test
