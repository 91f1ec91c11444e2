// Servers the sync engine must not trust: verdicts for operations it did not
// send, tables whose payloads cannot be read, paging that goes round in
// circles, a change feed that never waits, a store that cannot be read, and
// a resync after which rows the server no longer has must go. Against our
// desk server on loopback with the real store.
#include <gtest/gtest.h>

#include "sync_fixture.hpp"

namespace dlx::test {
namespace {

using nlohmann::json;

class HostileFeed : public SyncFixture {
 protected:
  bool status_is(const std::string& state, const std::string& message) {
    Status s = st_->status.copy();
    return s.state == state && s.message == message;
  }
  std::vector<std::string> queries(std::string_view endpoint) {
    std::vector<std::string> out;
    for (const auto& r : requests_to(endpoint)) out.push_back(r["query"]);
    return out;
  }
  // The paths of the requests the server saw, oldest first, without the prefix.
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) out.push_back(r["path"].get<std::string>().substr(std::string("/desk/v1/").size()));
    return out;
  }
};

// The answer to a batch names operations it never held: one queued while the
// batch was on its way, and one the server had already refused. Only the
// batch's own operation is settled, and only the row it made gets its id.
TEST_F(HostileFeed, VerdictsApplyOnlyToTheBatchJustSent) {
  start_session(sign_in());
  ASSERT_TRUE(wait_until([&] { return online(); }));
  stop_session();

  enqueue("op-refused", "note.add", {{"text", "refused before"}});
  exec("UPDATE _outbox SET state='rejected', message='No such room.' WHERE op_uuid='op-refused'");
  enqueue("op-sent", "note.add", {{"id", "local:made"}, {"text", "made here"}},
          json::array({json::array({"notes", "local:made"})}));
  server_.control("script", {{"method", "POST"}, {"path", "/desk/v1/ops"}, {"hold", "ops"}, {"times", 1},
                             {"body", {{"ok", true},
                                       {"results", json::array({
                                                       {{"op_uuid", "op-late"}, {"status", "applied"}},
                                                       {{"op_uuid", "op-refused"}, {"status", "applied"}},
                                                       {{"op_uuid", "op-sent"}, {"status", "applied"},
                                                        {"server_ids", {{"local:made", 41}, {"local:other", 42}}}},
                                                       {{"op_uuid", "op-sent"}, {"status", "rejected"}},
                                                   })}}}});
  // The late operation waits for a verdict of its own.
  server_.control("verdict", {{"action", "room.status"}, {"status", "in_progress"}});
  start_session(sign_in());
  ASSERT_TRUE(wait_until([&] { return server_.control("state")["held"] == json::array({"ops"}); }));
  enqueue("op-late", "room.status", {{"room", "@ref:local:other"}, {"note", "@ref:local:made"}});
  server_.control("release", {{"hold", "ops"}});
  // The late operation goes out in a batch of its own once the first is applied.
  ASSERT_TRUE(wait_until([&] { return requests_to("ops").size() == 2; }));

  EXPECT_EQ(column("SELECT op_uuid || ':' || state FROM _outbox ORDER BY id"),
            (std::vector<std::string>{"op-refused:rejected", "op-late:pending"}));
  EXPECT_EQ(column("SELECT message FROM _outbox WHERE op_uuid='op-refused'"), std::vector<std::string>{"No such room."});
  EXPECT_EQ(column("SELECT local || '=' || server FROM _refmap"), std::vector<std::string>{"local:made=41"});
  const json late = json::parse(column("SELECT body FROM _outbox WHERE op_uuid='op-late'").at(0));
  EXPECT_EQ(late["note"], 41);
  EXPECT_EQ(late["room"], "@ref:local:other") << "a row no operation of the batch made keeps its reference";
}

// One table's payloads cannot be read (a column name the client refuses in
// the feed, then a snapshot nested too deeply): that table is set aside and
// keeps its rows, while the other tables' rows keep arriving.
TEST_F(HostileFeed, ATableWhosePayloadIsRefusedIsSetAsideWhileTheOthersGoOn) {
  const std::string aside = "The server sent rooms nested too deeply. It will be downloaded again.";
  start_session(sign_in());
  ASSERT_TRUE(wait_until([&] { return online() && server_.control("state")["waiting"] == 1; }));
  ASSERT_EQ(count("SELECT COUNT(*) FROM t_rooms"), 3);

  std::string deep = R"({"ok":true,"columns":["id","number","status"],"rows":[)" + std::string(100000, '[') +
                     std::string(100000, ']') + R"(],"done":true})";
  server_.control("script", {{"path", "/desk/v1/snapshot/rooms"}, {"content_type", "application/json"}, {"body", deep}});
  const int head = server_.control("state")["head"];
  server_.control("script", {{"path", "/desk/v1/changes"}, {"times", 1},
                             {"body", {{"ok", true}, {"cursor", head},
                                       {"upserts", {{"rooms", {{"columns", json::array({"id", "number", "bad name!"})},
                                                               {"rows", json::array({json::array({1, "101", "x"})})}}},
                                                    {"notes", {{"columns", json::array({"id", "room_id", "text"})},
                                                               {"rows", json::array({json::array({8, 1, "first"})})}}}}}}}});
  st_->wake.notify();
  ASSERT_TRUE(wait_until([&] { return status_is("error", aside) && server_.control("state")["waiting"] == 1; }));
  EXPECT_EQ(column("SELECT text FROM t_notes"), std::vector<std::string>{"first"});
  EXPECT_EQ(count("SELECT snap_done FROM _tables WHERE key='rooms'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM t_rooms"), 3) << "the set-aside table keeps its rows";

  // Its snapshot fails again in every cycle; the other tables still follow the feed.
  server_.control("rows", {{"key", "notes"}, {"upsert", json::array({json::array({9, 2, "second"})})}});
  ASSERT_TRUE(wait_until([&] { return count("SELECT COUNT(*) FROM t_notes") == 2; }));
  ASSERT_TRUE(wait_until([&] { return status_is("error", aside) && server_.control("state")["waiting"] == 1; }));
  EXPECT_GE(requests_to("snapshot/rooms").size(), 3u);

  // Once its snapshot reads, the table is back and the status is "online".
  server_.control("clear-scripts");
  st_->wake.notify();
  ASSERT_TRUE(wait_until([&] { return online() && count("SELECT snap_done FROM _tables WHERE key='rooms'") == 1; }));
  EXPECT_EQ(count("SELECT COUNT(*) FROM t_rooms"), 3);
}

// Paging tokens that go round (A, B, A, ...) end the table's download; a
// change made while a table downloads goes out before the next table.
TEST_F(HostileFeed, PagingThatGoesRoundEndsAndChangesGoOutBetweenTables) {
  const json columns = json::array({"id", "number", "status"});
  auto page = [&](int id, const std::string& next) {
    return json{{"ok", true}, {"columns", columns}, {"rows", json::array({json::array({id, std::to_string(id), "ready"})})},
                {"done", false}, {"next", next}};
  };
  server_.control("script", {{"path", "/desk/v1/snapshot/rooms"}, {"query", "limit=2000"}, {"body", page(1, "A")}});
  server_.control("script", {{"path", "/desk/v1/snapshot/rooms"}, {"query", "limit=2000&after=A"}, {"body", page(2, "B")}});
  server_.control("script", {{"path", "/desk/v1/snapshot/rooms"}, {"query", "limit=2000&after=B"},
                             {"hold", "round"}, {"body", page(3, "A")}});
  start_session(sign_in());
  ASSERT_TRUE(wait_until([&] { return server_.control("state")["held"] == json::array({"round"}); }));
  enqueue("op-meanwhile", "note.add", {{"text", "made during the download"}});
  server_.control("release", {{"hold", "round"}});
  // The held page comes again in every round: let each go as it comes.
  ASSERT_TRUE(wait_until([&] {
    server_.control("release", {{"hold", "round"}});
    return status_is("error", "The download of rooms stopped: the server sent no further page. It will be tried again.");
  }));
  EXPECT_EQ(queries("snapshot/rooms"),
            (std::vector<std::string>{"limit=2000", "limit=2000&after=A", "limit=2000&after=B", "limit=2000&after=A",
                                      "limit=2000&after=B"}));
  // notes, rooms, then the change before vocab.
  std::vector<std::string> order;
  for (const auto& p : paths())
    if (p == "ops" || p == "snapshot/vocab") order.push_back(p);
  EXPECT_EQ(order, (std::vector<std::string>{"ops", "snapshot/vocab"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM _outbox"), 0);
  EXPECT_EQ(count("SELECT snap_done FROM _tables WHERE key='vocab'"), 1);
  server_.control("clear-scripts");
  server_.control("release", {{"hold", "round"}});
}

// A change feed that answers its long poll at once with nothing new is
// polled with pauses that grow; a local change still goes out at once.
TEST_F(HostileFeed, AFeedThatAnswersAtOnceIsNotPolledWithoutAPause) {
  start_session(sign_in());
  ASSERT_TRUE(wait_until([&] { return online() && server_.control("state")["waiting"] == 1; }));
  const int head = server_.control("state")["head"];
  server_.control("clear-log");
  server_.control("script", {{"path", "/desk/v1/changes"}, {"body", {{"ok", true}, {"cursor", head}}}});
  const auto began = std::chrono::steady_clock::now();
  st_->wake.notify();
  // Pauses of 1, 2 and 4 seconds come between the first four polls.
  ASSERT_TRUE(wait_until([&] { return requests_to("changes").size() >= 4; }));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const std::size_t polls = requests_to("changes").size();
  EXPECT_LE(polls, 1 + 3 * seconds) << polls << " polls in " << seconds << " s";

  // The next pause is 8 seconds; a change made now is sent at once all the same.
  enqueue("op-now", "note.add", {{"text", "sent without waiting"}});
  const auto queued = std::chrono::steady_clock::now();
  st_->wake.notify();  // as perform does
  ASSERT_TRUE(wait_until([&] { return requests_to("ops").size() == 1; }));
  EXPECT_LT(std::chrono::steady_clock::now() - queued, std::chrono::seconds(4)) << "the pause was cut short";
  EXPECT_TRUE(wait_until([&] { return count("SELECT COUNT(*) FROM _outbox") == 0; }));
}

// A cursor that cannot be read is a store failure: seeding it again from the
// catalog would skip every change since it was written.
TEST_F(HostileFeed, ACursorThatCannotBeReadEndsTheRunWithALocalDataError) {
  enqueue("op-first", "note.add", {{"text", "sent before the download"}});
  server_.control("script", {{"method", "POST"}, {"path", "/desk/v1/ops"}, {"hold", "ops"}, {"times", 1},
                             {"body", {{"ok", true}, {"results", json::array({{{"op_uuid", "op-first"}, {"status", "applied"}}})}}}});
  sign_in();
  start_sync_task(st_);
  ASSERT_TRUE(wait_until([&] { return server_.control("state")["held"] == json::array({"ops"}); }));
  exec("ALTER TABLE _meta RENAME TO _meta_away");
  server_.control("release", {{"hold", "ops"}});
  ASSERT_TRUE(wait_until([&] { return status_is("error", "Local data error: no such table: _meta"); }));
  EXPECT_TRUE(requests_to("catalog").empty());

  exec("ALTER TABLE _meta_away RENAME TO _meta");
  st_->wake.notify();
  ASSERT_TRUE(wait_until([&] { return online(); }));
  EXPECT_EQ(requests_to("catalog").size(), 1u);
}

// Rows the server deleted while the program was away are gone once the
// resync's download of their table completes; a row a waiting change touches
// stays, with its shadow row.
TEST_F(HostileFeed, AResyncLeavesNoGhostRows) {
  start_session(sign_in());
  ASSERT_TRUE(wait_until([&] { return online(); }));
  stop_session();

  // Away: the server loses rooms 2 and 3, and keeps changes of room 3 waiting.
  server_.control("rows", {{"key", "rooms"}, {"delete", json::array({"2", "3"})}});
  server_.control("resync");
  server_.control("verdict", {{"action", "room.status"}, {"status", "in_progress"}});
  exec("UPDATE t_rooms SET status='cleaning', _pending=1 WHERE _rid='3';"
       "INSERT INTO _shadow(key,rid,vals) VALUES('rooms','3','{\"id\":3,\"number\":\"201\",\"status\":\"ready\"}')");
  enqueue("op-waiting", "room.status", {{"id", 3}, {"status", "cleaning"}}, json::array({json::array({"rooms", "3"})}));
  events_.clear();

  start_session(sign_in());
  ASSERT_TRUE(wait_until([&] {
    return requests_to("snapshot/rooms").size() == 2 && count("SELECT COUNT(*) FROM _tables WHERE snap_done=1") == 3;
  }));
  EXPECT_EQ(column("SELECT _rid FROM t_rooms ORDER BY _rid"), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(column("SELECT status FROM t_rooms WHERE _rid='3'"), std::vector<std::string>{"cleaning"});
  EXPECT_EQ(column("SELECT vals FROM _shadow WHERE rid='3'"), std::vector<std::string>{"NULL"})
      << "the shadow row records that the server has no such row";
  EXPECT_EQ(count("SELECT COUNT(*) FROM _unseen"), 0);
  auto changed = events_.payloads("tables-changed");
  EXPECT_NE(std::find(changed.begin(), changed.end(), "[\"rooms\"]"), changed.end());
}

}  // namespace
}  // namespace dlx::test
