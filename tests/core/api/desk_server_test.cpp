// Our desk server speaks the protocol the sync engine and sign-in rely on:
// checked here through the real client, so a fault on either side shows.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>

#include "api/api.hpp"
#include "support/desk_server.hpp"

namespace dlx {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// Runs sign-in, token refresh, snapshots, the change feed and operations against a desk server
// that the fixture starts. SetUp logs in, then get and post send the current token_ and drive the
// client's coroutine to its end on io_ in the calling thread, so a test reads as a plain sequence
// of calls. Scripted behaviour is set beforehand through server_.control. The token is read at the
// time of the call, so a test that refreshes it has to store the new one in token_ itself.
class DeskProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    http_ = *HttpClient::create({.tls = tls_client_config(std::make_shared<PinStore>())}, io_.get_executor());
    token_ = server_.login();
    ASSERT_FALSE(token_.empty());
  }
  // Drops the fixture's hold on the client while io_, whose executor the client was given, still
  // exists.
  void TearDown() override { http_.reset(); }

  // Passing nullopt makes a call without a bearer token, as the login and ping calls below need.
  ApiContext ctx(std::optional<std::string> token) { return ApiContext{http_, server_.base(), std::move(token)}; }
  // Blocks until io_ has no work left, not just until the call has its result. run() leaves the
  // context stopped, so without restart() the next call's run() would return at once and f.get()
  // would hang. An exception thrown in the coroutine is rethrown by f.get().
  ApiResult wait(boost::asio::awaitable<ApiResult> call) {
    auto f = boost::asio::co_spawn(io_, std::move(call), boost::asio::use_future);
    io_.run();
    io_.restart();
    return f.get();
  }
  ApiResult get(const std::string& path, int timeout = 10) { return wait(api_get(ctx(token_), path, timeout)); }
  ApiResult post(const std::string& path, json body) { return wait(api_post(ctx(token_), path, std::move(body), 10)); }

  // Declared first and so destroyed last: the server outlives the client and the context that talk
  // to it.
  test::DeskServer server_;
  boost::asio::io_context io_;
  HttpClientPtr http_;
  std::string token_;
};

TEST_F(DeskProtocol, SignInAnswers) {
  struct Case {
    json body;
    std::string outcome;  // "ok:<domain>" or the api_error_text / code
  };
  // A wrong password shows up as an ended session, not as a server error code. An account with
  // several workspaces first gets choose_workspace; repeating the login with a domain either signs
  // in there ("south") or fails with no_workspace ("west").
  std::vector<Case> cases = {
      {{{"username", "desk@example.test"}, {"password", "secret"}}, "ok:hotel"},
      {{{"username", "desk@example.test"}, {"password", "wrong"}}, "ended"},
      {{{"username", "multi@example.test"}, {"password", "secret"}}, "choose_workspace"},
      {{{"username", "multi@example.test"}, {"password", "secret"}, {"domain", "south"}}, "ok:south"},
      {{{"username", "multi@example.test"}, {"password", "secret"}, {"domain", "west"}}, "no_workspace"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    ApiResult r = wait(api_post(ctx(std::nullopt), "login", c.body, 20));
    if (c.outcome.starts_with("ok:")) {
      ASSERT_TRUE(r);
      EXPECT_TRUE((*r)["token"].is_string());
      // substr(3) drops the "ok:" mark, so "ok:hotel" expects the domain "hotel".
      EXPECT_EQ((*r)["domain"], c.outcome.substr(3));
      EXPECT_TRUE((*r)["user"]["id"].is_number_integer());
    } else if (c.outcome == "ended") {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().is<ApiError::SessionEnded>());
    } else {
      ASSERT_FALSE(r);
      // Asserted, not merely expected, because the next line reads the Server alternative and
      // needs it to be the one held.
      ASSERT_TRUE(r.error().is<ApiError::Server>());
      EXPECT_EQ(r.error().get<ApiError::Server>().code, c.outcome);
    }
  }
  auto ping = wait(api_get(ctx(std::nullopt), "ping", 10));
  ASSERT_TRUE(ping);
  EXPECT_EQ((*ping)["product"], "Dormelux");
}

TEST_F(DeskProtocol, RefreshAndLogoutEndTheOldToken) {
  auto fresh = post("refresh", json::object());
  ASSERT_TRUE(fresh);
  std::string next = (*fresh)["token"];
  // post does not touch token_, so this call still carries the token that was just exchanged and
  // must be turned away.
  EXPECT_TRUE(get("bootstrap").error().is<ApiError::SessionEnded>());
  token_ = next;
  auto boot = get("bootstrap");
  ASSERT_TRUE(boot);
  EXPECT_TRUE((*boot)["token_expires_at"].is_number_integer());
  EXPECT_EQ((*boot)["tables"]["vocab"]["provider"], true);
  EXPECT_EQ((*boot)["actions"]["bill.settle"], false);
  ASSERT_TRUE(post("logout", json::object()));
  EXPECT_TRUE(get("catalog").error().is<ApiError::SessionEnded>());
}

TEST_F(DeskProtocol, SnapshotPagesWithAnEncodedToken) {
  auto provider = get("snapshot/vocab?limit=2000");
  ASSERT_TRUE(provider);
  EXPECT_TRUE((*provider)["hash"].is_string());
  EXPECT_EQ((*provider)["done"], true);
  // Five rows at two a page come as 1-2, 3-4 and 5. The server's limit of 2 prevails over the 2000
  // asked for in the path.
  json rows = json::array();
  for (int i = 1; i <= 5; ++i) rows.push_back({i, "n" + std::to_string(i)});
  server_.control("tables", {{"tables", {{"big", {{"columns", {"id", "name"}}, {"pk", {"id"}}, {"rows", rows}}}}}});
  server_.control("page-limit", {{"limit", 2}});
  json seen = json::array();
  std::optional<std::string> after;
  int pages = 0;
  for (;; ++pages) {
    // Stops a server that keeps handing out next tokens from looping the test forever.
    ASSERT_LT(pages, 5);
    // The token goes into a query string, so characters such as & or + in it must be escaped to
    // arrive unchanged.
    std::string path = "snapshot/big?limit=2000" + (after ? "&after=" + url_encode_component(*after) : "");
    auto page = get(path, 60);
    ASSERT_TRUE(page);
    for (const auto& r : (*page)["rows"]) seen.push_back(r);
    if ((*page)["done"] == true) break;
    after = (*page)["next"].get<std::string>();
  }
  // The break on the last page skips the increment, so three pages leave the counter at 2.
  EXPECT_EQ(pages, 2);
  EXPECT_EQ(seen, rows);
}

TEST_F(DeskProtocol, ChangeFeed) {
  auto catalog = get("catalog");
  ASSERT_TRUE(catalog);
  std::int64_t head = (*catalog)["head"];
  std::string since = std::to_string(head);

  // Nothing new: the poll is held for `wait` seconds, then answers the cursor.
  auto t0 = std::chrono::steady_clock::now();
  auto quiet = get("changes?since=" + since + "&wait=1&prov=", 40);
  ASSERT_TRUE(quiet);
  // The margin of 100 ms under the one-second hold allows for timer differences.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 900ms);
  EXPECT_EQ((*quiet)["cursor"], head);
  EXPECT_FALSE(quiet->contains("upserts"));

  // One upsert and one delete count as two changes, which is why the cursor below stands at head +
  // 2. Deleted rows are named by their key as a string.
  server_.control("rows", {{"key", "rooms"}, {"upsert", {{2, "102", "ready"}}}, {"delete", {"3"}}});
  auto batch = get("changes?since=" + since + "&wait=25&prov=", 40);
  ASSERT_TRUE(batch);
  EXPECT_EQ((*batch)["upserts"]["rooms"]["rows"], json::array({{2, "102", "ready"}}));
  EXPECT_EQ((*batch)["deletes"]["rooms"], json::array({"3"}));
  EXPECT_EQ((*batch)["cursor"], head + 2);

  // A provider table comes whole when the client's hash is not the current one.
  auto stale = get("changes?since=" + std::to_string(head + 2) + "&wait=0&prov=vocab:old", 40);
  ASSERT_TRUE(stale);
  // The hash from the full replacement is sent back in the next call as `vocab:<hash>`; with a
  // matching hash the table is left out. Both calls start at head + 2, so the row changes above
  // play no part.
  std::string hash = (*stale)["replace"]["vocab"]["hash"];
  auto current = get("changes?since=" + std::to_string(head + 2) + "&wait=0&prov=vocab:" + hash, 40);
  ASSERT_TRUE(current);
  EXPECT_FALSE(current->contains("replace"));

  server_.control("resync");
  auto resync = get("changes?since=" + since + "&wait=0&prov=", 40);
  ASSERT_TRUE(resync);
  EXPECT_EQ((*resync)["resync_required"], true);
  // Asking for a resync adds no change of its own: the head stays where the two row changes left
  // it.
  EXPECT_EQ((*resync)["head"], head + 2);
}

TEST_F(DeskProtocol, OpsVerdicts) {
  // Limited to one use, so the first send of u3 gets in_progress and the resend further down falls
  // through to the normal answer.
  server_.control("verdict", {{"action", "room.status"}, {"status", "in_progress"}, {"times", 1}});
  server_.control("verdict", {{"action", "bill.settle"}, {"status", "rejected"}, {"error", "closed"},
                              {"message", "The bill is already settled."}});
  // The second note points at the first by `@ref:local:n1`, an id the server has yet to hand out
  // when the batch is sent. It can be resolved because n1 comes earlier in the same batch.
  json ops = {{"ops",
               {{{"action", "note.add"}, {"base", json::array()}, {"body", {{"ref", "local:n1"}, {"room_id", 1}}},
                 {"op_uuid", "u1"}},
                {{"action", "note.add"},
                 {"base", json::array()},
                 {"body", {{"ref", "local:n2"}, {"after", "@ref:local:n1"}}},
                 {"op_uuid", "u2"}},
                {{"action", "room.status"}, {"base", json::array()}, {"body", {{"room_id", 1}}}, {"op_uuid", "u3"}},
                {{"action", "bill.settle"}, {"base", json::array()}, {"body", json::object()}, {"op_uuid", "u4"}},
                {{"action", "no.such"}, {"base", json::array()}, {"body", json::object()}, {"op_uuid", "u5"}}}}};
  auto r = post("ops", ops);
  ASSERT_TRUE(r);
  const json& results = (*r)["results"];
  // Guards the indexing below: on a const json array, operator[] does not check the range.
  ASSERT_EQ(results.size(), 5u);
  EXPECT_EQ(results[0]["status"], "applied");
  int n1 = results[0]["server_ids"]["local:n1"];
  EXPECT_EQ(results[1]["server_ids"]["local:n1"], n1) << "a reference resolves to the same server id";
  EXPECT_NE(results[1]["server_ids"]["local:n2"], n1);
  EXPECT_EQ(results[2]["status"], "in_progress");
  EXPECT_EQ(results[3]["status"], "rejected");
  EXPECT_EQ(results[3]["message"], "The bill is already settled.");
  EXPECT_EQ(results[4]["status"], "rejected");
  // An applied operation sent again gets the same answer; in_progress is asked again.
  auto again = post("ops", ops);
  ASSERT_TRUE(again);
  // The op_uuid is the same as before, so the stored answer, server ids included, comes back and
  // no second note gets a new id.
  EXPECT_EQ((*again)["results"][0], results[0]);
  EXPECT_EQ((*again)["results"][2]["status"], "applied");
}

TEST_F(DeskProtocol, ScriptedFailuresOnAChosenCall) {
  // Scripts match the full path, while get takes it without the /desk/v1/ prefix that api_get
  // adds.
  server_.control("script", {{"path", "/desk/v1/bootstrap"}, {"status", 401}, {"times", 1}, {"body", ""}});
  server_.control("script", {{"path", "/desk/v1/catalog"}, {"status", 503}, {"times", 1},
                             {"body", "<html>Service Unavailable</html>"}});
  EXPECT_TRUE(get("bootstrap").error().is<ApiError::SessionEnded>());
  EXPECT_TRUE(get("bootstrap")) << "only the one call";
  auto down = get("catalog");
  ASSERT_FALSE(down);
  // The HTML body carries no API error to show, so the text is built from the status code.
  EXPECT_EQ(api_error_text(down.error()), "The server answered 503 — is this a Dormelux address?");
}

TEST(DeskDemo, BootstrapListsTheHotelAndActionsComeBackThroughTheFeed) {
  test::DeskServer demo({.demo = true});
  boost::asio::io_context io;
  auto http = *HttpClient::create({.tls = tls_client_config(std::make_shared<PinStore>())}, io.get_executor());
  // The same run, restart and get sequence as the fixture's wait, needed here because this test
  // has its own server options and context.
  auto run = [&](boost::asio::awaitable<ApiResult> call) {
    auto f = boost::asio::co_spawn(io, std::move(call), boost::asio::use_future);
    io.run();
    io.restart();
    return f.get();
  };
  std::string token = demo.login("demo@dormelux.test", "reception");
  ASSERT_FALSE(token.empty());
  ApiContext ctx{http, demo.base(), token};
  auto boot = run(api_get(ctx, "bootstrap", 20));
  ASSERT_TRUE(boot);
  for (const char* key : {"hotel_rooms", "hotel_stays", "hotel_reservations", "hotel_room_tasks", "wakeup_calls",
                          "restaurant_outlets", "restaurant_tables", "restaurant_orders"})
    EXPECT_TRUE((*boot)["tables"].contains(key)) << key;
  EXPECT_EQ((*boot)["actions"]["room.status"], true);
  // Read before the operation is posted, so the feed from this point holds the room change and
  // nothing earlier.
  std::int64_t head = (*run(api_get(ctx, "catalog", 20)))["head"];
  auto ops = run(api_post(ctx, "ops",
                          {{"ops",
                            {{{"action", "room.status"},
                              {"base", json::array()},
                              {"body", {{"room_id", 103}, {"status", "ready"}}},
                              {"op_uuid", "d1"}}}}},
                          60));
  ASSERT_TRUE(ops);
  EXPECT_EQ((*ops)["results"][0]["status"], "applied");
  auto feed = run(api_get(ctx, "changes?since=" + std::to_string(head) + "&wait=0&prov=", 40));
  ASSERT_TRUE(feed);
  const json& rooms = (*feed)["upserts"]["hotel_rooms"];
  // Feed rows are plain arrays in the order of `columns`, so the position of "status" there is its
  // index in the row.
  auto status_col = std::find(rooms["columns"].begin(), rooms["columns"].end(), "status") - rooms["columns"].begin();
  ASSERT_EQ(rooms["rows"].size(), 1u);
  EXPECT_EQ(rooms["rows"][0][0], 103);
  EXPECT_EQ(rooms["rows"][0][status_col], "ready");
}

}  // namespace
}  // namespace dlx
