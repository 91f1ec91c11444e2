// A snapshot page asked for while the page before it is written: an answer
// that comes after the run is over is never written, a run that ends takes
// the request still on its way with it, and the paging rules (the page cap,
// a refused payload) stop the download at the same page as before. Against
// our desk server on loopback, holding the answers the tests time.
#include <gtest/gtest.h>

#include <atomic>

#include "sync_fixture.hpp"

namespace dlx::test {
namespace {

using nlohmann::json;

class SnapshotPaging : public SyncFixture {
 protected:
  std::vector<std::string> queries(std::string_view endpoint) {
    std::vector<std::string> out;
    for (const auto& r : requests_to(endpoint)) out.push_back(r["query"]);
    return out;
  }
  json held() { return server_.control("state")["held"]; }
  // Waits for the run started with start_session to end on its own.
  std::optional<SyncResult> run_end() {
    if (running_.wait_for(std::chrono::seconds(120)) != std::future_status::ready) return std::nullopt;
    return running_.get();
  }

  const json room_columns = json::array({"id", "number", "status"});
  // The query of the rooms page after the first (pages of one row: its token is "after 1").
  const std::string second_page = "limit=2000&after=after%201";
};

// The second rooms page is held until the run is over, and it is the last
// page (or one the client refuses): nothing but the check before the write
// stands between its answer and the store. (The fixture's sign-out only
// empties the session, so the store generation alone would let it through.)
TEST_F(SnapshotPaging, APageThatArrivesAfterTheRunIsOverIsNotWritten) {
  const json late = {{"ok", true}, {"columns", room_columns},
                     {"rows", json::array({json::array({2, "102", "late"})})}, {"done", true}};
  const json refused = {{"ok", true}, {"columns", json::array({"id", "number"})},
                        {"rows", json::array({json::array({2, "102"})})}, {"done", true}};
  auto sign_out = [&] { st_->session.with([](std::optional<Session>& s) { s.reset(); }); };
  struct Case {
    std::string name;
    std::function<void()> end_run;
    json second;  // the held answer
  };
  const std::vector<Case> cases = {
      {"signed out", sign_out, late},
      {"another session signed in",
       [&] {
         Session other{server_.base(), server_.login(), "hotel", 7};
         st_->session.with([&](std::optional<Session>& s) { s = other; });
       },
       late},
      {"the store moved on", [&] { st_->db.with([&](Store&) { st_->store_epoch.fetch_add(1); }); }, late},
      {"signed out, the page refused", sign_out, refused},
  };
  server_.control("page-limit", {{"limit", 1}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM _tables; DELETE FROM _meta; DELETE FROM _unseen;");
    server_.control("clear-log");
    server_.control("script", {{"path", "/desk/v1/snapshot/rooms"}, {"query", second_page}, {"times", 1},
                               {"hold", "second"}, {"body", c.second}});
    start_session(sign_in());
    // Asked for while the first page is written.
    ASSERT_TRUE(wait_until([&] { return held() == json::array({"second"}); }));
    c.end_run();
    server_.control("release", {{"hold", "second"}});
    auto ended = run_end();
    ASSERT_TRUE(ended) << "the run did not end";
    EXPECT_TRUE(*ended) << "a run that is over ends with success";
    EXPECT_EQ(count("SELECT COUNT(*) FROM t_rooms WHERE status='late'"), 0);
    EXPECT_EQ(count("SELECT snap_done FROM _tables WHERE key='rooms'"), 0);
    // The first page's write may have come too late as well; the set-aside would mark its row unseen.
    const auto next = column("SELECT snap_next FROM _tables WHERE key='rooms'");
    EXPECT_TRUE(next == std::vector<std::string>{"NULL"} || next == std::vector<std::string>{"after 1"}) << next.at(0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM _unseen"), 0);
    EXPECT_EQ(queries("snapshot/rooms"), (std::vector<std::string>{"limit=2000", second_page}));
    EXPECT_TRUE(wait_until([&] { return st_->http->in_flight() == 0; }));
  }
}

// The run ends (a sign-out) just after the first rooms page was written,
// while the server holds the second: the run neither waits for that answer
// nor leaves its request running (it goes long before its own time-out of 60 s).
TEST_F(SnapshotPaging, ARunThatEndsLeavesNoPageRequestBehind) {
  server_.control("page-limit", {{"limit", 1}});
  server_.control("script", {{"path", "/desk/v1/snapshot/rooms"}, {"query", second_page}, {"times", 1}, {"hold", "second"},
                             {"body", {{"ok", true}, {"columns", room_columns},
                                       {"rows", json::array({json::array({2, "102", "late"})})}, {"done", true}}}});
  std::atomic<bool> ended_run{false};
  // Runs on the sync engine's thread, after the page's write and before the next wait.
  events_.set_on_emit([&](const RecordedEvent& e) {
    if (e.event != "tables-changed" || e.payload != "[\"rooms\"]" || ended_run.exchange(true)) return;
    EXPECT_TRUE(wait_until([&] { return held() == json::array({"second"}); })) << "the next page was not asked for";
    st_->session.with([](std::optional<Session>& s) { s.reset(); });
  });
  start_session(sign_in());
  auto ended = run_end();
  events_.set_on_emit(nullptr);
  ASSERT_TRUE(ended) << "the run waited for the held page";
  EXPECT_TRUE(*ended);
  EXPECT_TRUE(ended_run.load());
  EXPECT_TRUE(wait_until([&] { return st_->http->in_flight() == 0; }, std::chrono::seconds(30)))
      << "the request of the next page was left running";
  EXPECT_EQ(held(), json::array({"second"}));
  server_.control("release", {{"hold", "second"}});
  EXPECT_EQ(column("SELECT _rid FROM t_rooms"), std::vector<std::string>{"1"});
  EXPECT_EQ(column("SELECT snap_next FROM _tables WHERE key='rooms'"), std::vector<std::string>{"after 1"});
}

// At most 500 pages a table in one download, the next page on its way or
// not: the 501st is asked for in the next cycle, from the stored token.
TEST_F(SnapshotPaging, AtMostFiveHundredPagesATableInOneDownload) {
  json rows = json::array();
  for (int id = 1; id <= 503; ++id) rows.push_back(json::array({id, std::to_string(id), "ready"}));
  server_.control("tables", {{"tables", {{"rooms", {{"columns", room_columns}, {"pk", {"id"}}, {"rows", rows}}}}}});
  server_.control("page-limit", {{"limit", 1}});
  // From the 500th page's write on (the catalogue's announcement counts
  // too), every request the engine has made is answered before it goes on:
  // a 501st page asked for too early would reach the server.
  std::atomic<int> announced{0};
  events_.set_on_emit([&](const RecordedEvent& e) {
    if (e.event == "tables-changed" && e.payload == "[\"rooms\"]" && ++announced >= 500)
      EXPECT_TRUE(wait_until([&] { return st_->http->in_flight() == 0; }));
  });
  start_session(sign_in());
  ASSERT_TRUE(wait_until([&] { return server_.control("state")["waiting"] == 1; }));
  events_.set_on_emit(nullptr);
  EXPECT_EQ(requests_to("snapshot/rooms").size(), 500u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM t_rooms"), 500);
  const auto stored = column("SELECT snap_next FROM _tables WHERE key='rooms'");
  ASSERT_EQ(stored.size(), 1u);
  ASSERT_NE(stored[0], "NULL");

  server_.control("clear-log");
  st_->wake.notify();
  ASSERT_TRUE(wait_until([&] { return count("SELECT snap_done FROM _tables WHERE key='rooms'") == 1 && online(); }));
  const auto rest = queries("snapshot/rooms");
  ASSERT_EQ(rest.size(), 3u);
  EXPECT_EQ(rest[0], "limit=2000&after=" + url_encode_component(stored[0]));
  EXPECT_EQ(count("SELECT COUNT(*) FROM t_rooms"), 503);
}

// A refused payload on a later page sets the table aside there: no page
// after it is asked for, and the rows of the pages before it stay.
TEST_F(SnapshotPaging, ARefusedPageIsTheLastOneAsked) {
  const std::string aside = "The server sent rooms with other columns than its table has. It will be downloaded again.";
  server_.control("page-limit", {{"limit", 1}});
  server_.control("script", {{"path", "/desk/v1/snapshot/rooms"}, {"query", second_page}, {"times", 1},
                             {"body", {{"ok", true}, {"columns", json::array({"id", "number"})},
                                       {"rows", json::array({json::array({2, "102"})})}, {"done", false},
                                       {"next", "after 2"}}}});
  start_session(sign_in());
  ASSERT_TRUE(wait_until([&] {
    Status s = st_->status.copy();
    return s.state == "error" && s.message == aside && server_.control("state")["waiting"] == 1;
  }));
  EXPECT_EQ(queries("snapshot/rooms"), (std::vector<std::string>{"limit=2000", second_page}));
  EXPECT_EQ(column("SELECT _rid FROM t_rooms"), std::vector<std::string>{"1"});
  EXPECT_EQ(column("SELECT snap_done || ':' || COALESCE(snap_next, 'none') FROM _tables WHERE key='rooms'"),
            std::vector<std::string>{"0:none"});
}

}  // namespace
}  // namespace dlx::test
