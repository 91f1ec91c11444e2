// The sync engine against our desk server on loopback: snapshots, change
// feed, shadow rows, outbox batches and verdicts, and how a session ends.
#include <gtest/gtest.h>

#include <set>

#include "sync_fixture.hpp"

namespace dlx::test {
namespace {

using nlohmann::json;

class SyncSession : public SyncFixture {};

TEST_F(SyncSession, FirstSignInFillsEveryTableThenFollowsTheFeed) {
  Session s = sign_in();
  start_session(s);
  ASSERT_TRUE(wait_until([&] { return online(); }));

  EXPECT_EQ(column("SELECT number FROM t_rooms ORDER BY _rid"), (std::vector<std::string>{"101", "102", "201"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM t_vocab"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM _tables WHERE snap_done=1"), 3);
  EXPECT_EQ(column("SELECT v FROM _meta WHERE k='providers'"), std::vector<std::string>{"[\"vocab\"]"});
  EXPECT_EQ(count("SELECT COUNT(*) FROM _meta WHERE k='hash:vocab'"), 1);
  EXPECT_EQ(events_.count("bootstrap"), 1u);
  // Each snapshot page announced its own table.
  auto changed = events_.payloads("tables-changed");
  EXPECT_NE(std::find(changed.begin(), changed.end(), "[\"rooms\"]"), changed.end());

  // An edit on the server arrives through the long poll.
  server_.control("rows", {{"key", "rooms"}, {"upsert", json::array({json::array({2, "102", "ready"})})}});
  EXPECT_TRUE(wait_until([&] { return column("SELECT status FROM t_rooms WHERE _rid='2'") ==
                                      std::vector<std::string>{"ready"}; }));
  // And a deletion.
  server_.control("rows", {{"key", "rooms"}, {"delete", json::array({"3"})}});
  EXPECT_TRUE(wait_until([&] { return count("SELECT COUNT(*) FROM t_rooms") == 2; }));
  auto result = stop_session();
  ASSERT_TRUE(result && *result) << "a session whose token is no longer current ends with success";
}

// A page nested 100,000 deep would overflow the stack when copied, and as it
// is never stored every start would fetch it and crash again.
TEST_F(SyncSession, ASnapshotPageNestedTooDeeplyFailsAloneWhileTheOtherTablesSync) {
  std::string deep = R"({"ok":true,"columns":["id","number","status"],"rows":[)" + std::string(100000, '[') +
                     std::string(100000, ']') + R"(],"done":true})";
  server_.control("script", {{"path", "/desk/v1/snapshot/rooms"}, {"content_type", "application/json"}, {"body", deep}});
  sign_in();
  start_sync_task(st_);
  ASSERT_TRUE(wait_until([&] {
    Status now = st_->status.copy();
    return now.state == "error" && now.message == "The server sent rooms nested too deeply. It will be downloaded again.";
  }));
  // The tables before and after it in the catalogue have their snapshots.
  EXPECT_EQ(column("SELECT key FROM _tables WHERE snap_done=1 ORDER BY key"),
            (std::vector<std::string>{"notes", "vocab"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM t_vocab"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM t_rooms"), 0);

  // Once the server answers properly the table arrives and the feed runs.
  server_.control("clear-scripts");
  st_->wake.notify();
  ASSERT_TRUE(wait_until([&] { return online(); }));
  EXPECT_EQ(count("SELECT COUNT(*) FROM t_rooms"), 3);
}

TEST_F(SyncSession, ServerWriteGoesToTheShadowWhileALocalChangeWaits) {
  Session s = sign_in();
  start_session(s);
  ASSERT_TRUE(wait_until([&] { return online(); }));
  // A local change as the change command makes it, held back by the server.
  server_.control("verdict", {{"action", "room.status"}, {"status", "in_progress"}});
  exec("UPDATE t_rooms SET status='cleaning', _pending=1 WHERE _rid='1';"
       "INSERT INTO _shadow(key,rid,vals) VALUES('rooms','1','{\"id\":1,\"number\":\"101\",\"status\":\"ready\"}')");
  enqueue("op-local", "room.status", {{"id", 1}, {"status", "cleaning"}}, json::array({json::array({"rooms", "1"})}));

  server_.control("rows", {{"key", "rooms"}, {"upsert", json::array({json::array({1, "101", "out_of_order"})})}});
  ASSERT_TRUE(wait_until([&] {
    auto vals = column("SELECT vals FROM _shadow WHERE rid='1'");
    return !vals.empty() && vals[0].find("out_of_order") != std::string::npos;
  }));
  EXPECT_EQ(column("SELECT status || '/' || _pending FROM t_rooms WHERE _rid='1'"),
            std::vector<std::string>{"cleaning/1"});

  // Once the server settles the operation with a refusal, the row takes the
  // server's newest values and the refusal waits on the outbox. The new
  // verdict replaces the old one in one step: clearing first would let a
  // push in between be applied by default.
  server_.control("verdict", {{"action", "room.status"}, {"status", "rejected"}, {"error", "locked"},
                              {"message", "The room is locked."}, {"replace", true}});
  st_->wake.notify();
  ASSERT_TRUE(wait_until([&] { return count("SELECT COUNT(*) FROM _outbox WHERE state='rejected'") == 1; }));
  EXPECT_EQ(column("SELECT status || '/' || _pending FROM t_rooms WHERE _rid='1'"),
            std::vector<std::string>{"out_of_order/0"});
  EXPECT_EQ(count("SELECT COUNT(*) FROM _shadow"), 0);
  EXPECT_EQ(column("SELECT message FROM _outbox"), std::vector<std::string>{"The room is locked."});
  EXPECT_EQ(st_->status.copy().attention, 1);
}

TEST_F(SyncSession, OutboxGoesInBatchesOfFiftyAndBigBodiesAlone) {
  for (int i = 0; i < 120; ++i) enqueue("op-" + std::to_string(1000 + i), "note.add", {{"text", "n" + std::to_string(i)}});
  Session s = sign_in();
  start_session(s);
  ASSERT_TRUE(wait_until([&] { return count("SELECT COUNT(*) FROM _outbox") == 0 && online(); }));
  std::vector<std::size_t> sizes;
  for (const auto& r : requests_to("ops")) sizes.push_back(json::parse(r["body"].get<std::string>())["ops"].size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{50, 50, 20}));
  auto sending = events_.payloads("status");
  EXPECT_TRUE(std::any_of(sending.begin(), sending.end(),
                          [](const std::string& p) { return p.find("\"Sending 50 changes\"") != std::string::npos; }));
  stop_session();

  // A body of 5 MB goes alone; the small one behind it waits for the next pass.
  server_.control("clear-log");
  enqueue("op-big", "note.add", {{"text", std::string(5'000'000, 'x')}});
  enqueue("op-small", "note.add", {{"text", "small"}});
  start_session(sign_in());
  ASSERT_TRUE(wait_until([&] { return count("SELECT COUNT(*) FROM _outbox") == 0; }));
  sizes.clear();
  for (const auto& r : requests_to("ops")) sizes.push_back(json::parse(r["body"].get<std::string>())["ops"].size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 1}));
}

TEST_F(SyncSession, AppliedServerIdsReplaceLocalReferences) {
  // First sync: the table "notes" exists and has shadowed pending rows.
  Session s = sign_in();
  start_session(s);
  ASSERT_TRUE(wait_until([&] { return online(); }));
  stop_session();

  exec("INSERT INTO t_notes(_rid,_pending,id,room_id,text) VALUES('local:n1',1,'local:n1','local:r9','x');"
       "INSERT INTO _shadow(key,rid,vals) VALUES('notes','local:n1',NULL);");
  enqueue("op-a", "note.add", {{"id", "@ref:local:r9"}, {"text", "made here"}},
          json::array({json::array({"notes", "local:r9"})}));
  // A later operation refers to the row the first one made.
  server_.control("verdict", {{"action", "room.status"}, {"status", "in_progress"}});
  // Only values are references: a key that reads like one is a name and stays.
  enqueue("op-b", "room.status",
          {{"room", "@ref:local:r9"}, {"status", "ready"}, {"@ref:local:r9", "a name"}, {"also", json::array({"@ref:local:r9"})}});

  start_session(sign_in());
  ASSERT_TRUE(wait_until([&] { return count("SELECT COUNT(*) FROM _outbox WHERE op_uuid='op-a'") == 0; }));
  auto bodies = column("SELECT body FROM _outbox WHERE op_uuid='op-b'");
  ASSERT_EQ(bodies.size(), 1u);
  auto server_id = column("SELECT server FROM _refmap WHERE local='local:r9'");
  ASSERT_EQ(server_id.size(), 1u);
  const json body = json::parse(bodies[0]);
  EXPECT_EQ(body["room"], std::stoll(server_id[0])) << bodies[0];
  EXPECT_EQ(body["also"], json::array({std::stoll(server_id[0])})) << bodies[0];
  EXPECT_EQ(body["@ref:local:r9"], "a name") << bodies[0];
  EXPECT_EQ(column("SELECT typeof(room_id) || ':' || room_id FROM t_notes WHERE _rid='local:n1'"),
            std::vector<std::string>{"integer:" + server_id[0]});
}

TEST_F(SyncSession, LostAnswerResendsTheSameOperation) {
  enqueue("op-lost", "note.add", {{"text", "hello"}});
  // The answer breaks off after its first bytes.
  server_.control("script", {{"path", "/desk/v1/ops"}, {"method", "POST"}, {"body", {{"ok", true}, {"results", json::array()}}},
                             {"drop_after_bytes", 3}, {"times", 1}});
  // The whole loop runs here: the dropped answer is a network failure, the
  // task waits its back-off and sends the operation again by itself.
  sign_in();
  start_sync_task(st_);
  ASSERT_TRUE(wait_until([&] { return count("SELECT COUNT(*) FROM _outbox") == 0; }));
  auto ops = requests_to("ops");
  ASSERT_EQ(ops.size(), 2u);
  for (const auto& r : ops)
    EXPECT_EQ(json::parse(r["body"].get<std::string>())["ops"][0]["op_uuid"], "op-lost");
  auto statuses = events_.payloads("status");
  EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(),
                          [](const std::string& p) { return p.find("\"state\":\"offline\"") != std::string::npos; }));
}

TEST_F(SyncSession, ServerAnswering401SignsOutAndKeepsTheData) {
  sign_in();
  start_sync_task(st_);
  ASSERT_TRUE(wait_until([&] { return online(); }));
  credentials_.put(credential_service, session_credential_user, "stored");
  server_.control("expire-tokens");
  server_.control("rows", {{"key", "rooms"}, {"upsert", json::array({json::array({9, "909", "ready"})})}});
  // The feed answers, the next request meets the 401.
  ASSERT_TRUE(wait_until([&] { return st_->status.copy().state == "signed_out"; }));
  EXPECT_EQ(st_->status.copy().message, "Your session has ended. Please sign in again.");
  EXPECT_FALSE(st_->session.copy().has_value());
  EXPECT_FALSE(credentials_.get(credential_service, session_credential_user).has_value());
  EXPECT_GE(count("SELECT COUNT(*) FROM t_rooms"), 3) << "the local data stay readable";
}

TEST_F(SyncSession, StaleFailureKeepsTheNewSession) {
  Session old_session = sign_in();
  // The old run meets a 401 only after the user has signed in again.
  server_.control("script", {{"path", "/desk/v1/bootstrap"}, {"status", 401}, {"delay_ms", 600},
                             {"body", {{"ok", false}, {"error", "unauthorized"}}}, {"times", 1}});
  start_session(old_session);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Session fresh = sign_in();
  ASSERT_EQ(running_.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  SyncResult stale = running_.get();
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().is<ApiError::SessionEnded>());

  // The loop sees the run was stale: no sign-out, the new session syncs.
  start_sync_task(st_);
  ASSERT_TRUE(wait_until([&] { return online(); }));
  EXPECT_EQ(st_->session.copy()->token, fresh.token);
}

TEST_F(SyncSession, WakeCutsTheLongPollShort) {
  Session s = sign_in();
  start_session(s);
  ASSERT_TRUE(wait_until([&] { return online(); }));
  ASSERT_TRUE(wait_until([&] { return server_.control("state")["waiting"] == 1; }));
  std::size_t polls = requests_to("changes").size();
  st_->wake.notify();  // as sync_now does
  ASSERT_TRUE(wait_until([&] { return requests_to("changes").size() > polls; }));
  EXPECT_EQ(server_.control("state")["polls_waited_out"], 0)
      << "a new cycle starts at once, not once the server's 25 s are over";
}

TEST_F(SyncSession, InProgressDoesNotMakeTheCycleSpin) {
  server_.control("verdict", {{"action", "note.add"}, {"status", "in_progress"}});
  enqueue("op-slow", "note.add", {{"text", "later"}});
  Session s = sign_in();
  start_session(s);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  auto ops = requests_to("ops");
  // Sent at once, then after pauses of 1 and 2 seconds: never a tight loop.
  EXPECT_GE(ops.size(), 1u);
  EXPECT_LE(ops.size(), 3u);
  for (const auto& r : requests_to("changes")) EXPECT_NE(r["query"].get<std::string>().find("wait=0"), std::string::npos);
  EXPECT_EQ(count("SELECT COUNT(*) FROM _outbox WHERE state='pending'"), 1);
}

TEST_F(SyncSession, PendingVerdictLeavesTheOperationQueued) {
  server_.control("verdict", {{"action", "note.add"}, {"status", "sending"}, {"times", 1}});
  enqueue("op-odd", "note.add", {{"text", "odd"}});
  start_session(sign_in());
  // First answer "sending" keeps it queued; the next push applies it.
  ASSERT_TRUE(wait_until([&] { return count("SELECT COUNT(*) FROM _outbox") == 0; }));
  EXPECT_GE(requests_to("ops").size(), 2u);
}

}  // namespace
}  // namespace dlx::test
