// The outbox commands on a real store: how rows are listed, and that retry
// and discard act on refused operations only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "util/clock.hpp"

namespace dlx::commands_test {
namespace {

// A status text without its trailing version number (`seq`), which counts
// every change of the record and so depends on what ran before.
std::string without_seq(const std::string& text) {
  // The search runs from the end, and the cut takes the closing brace too, so the brace is put
  // back: {"a":1,"seq":7} becomes {"a":1}. This holds while `seq` is the last member; a text
  // without it is returned unchanged.
  auto at = text.rfind(",\"seq\":");
  return at == std::string::npos ? text : text.substr(0, at) + "}";
}

class OutboxTest : public CommandTest {
 protected:
  // An outbox row as the sync engine leaves it.
  void op(std::int64_t id, const std::string& state, const std::string& body,
          const std::optional<std::string>& result = std::nullopt) {
    // A failed ASSERT leaves the lambda, not the test, so a bad insert is recorded as a failure
    // while the test body goes on.
    st_->db.with([&](Store& db) {
      // Each row gets the same touches, one row of rooms, and the fixed times 100 and 200, so a
      // test can tell a kept created_at from a renewed updated_at.
      auto stmt = db.prepare(
          "INSERT INTO _outbox(id, op_uuid, action, label, body, base, touches, state, error, message, result, "
          "created_at, updated_at) VALUES(?1, ?2, 'room.set', 'Room 1', ?3, '[{\"key\":\"rooms\"}]', "
          "'[[\"rooms\",\"1\"]]', ?4, ?5, ?6, ?7, 100, 200)");
      ASSERT_TRUE(stmt);
      // States other than pending and sending count as refused and carry an error and a message;
      // for these two both columns are NULL.
      bool refused = state != "pending" && state != "sending";
      ASSERT_TRUE(stmt->bind_int(1, id));
      ASSERT_TRUE(stmt->bind_text(2, "uuid-" + std::to_string(id)));
      ASSERT_TRUE(stmt->bind_text(3, body));
      ASSERT_TRUE(stmt->bind_text(4, state));
      ASSERT_TRUE(refused ? stmt->bind_text(5, "conflict") : stmt->bind_null(5));
      ASSERT_TRUE(refused ? stmt->bind_text(6, "Room is taken") : stmt->bind_null(6));
      ASSERT_TRUE(result ? stmt->bind_text(7, *result) : stmt->bind_null(7));
      ASSERT_TRUE(stmt->run());
    });
  }
  json row_of(std::int64_t id) {
    // Callers read the columns by position: 0 is op_uuid, 7 the body, 8 and 9 the times. A new
    // column therefore belongs at the end. The result is a list of rows, so the one row is its
    // element 0.
    return rows("SELECT op_uuid, state, error, message, result, base, touches, body, created_at, updated_at FROM "
                "_outbox WHERE id=" + std::to_string(id));
  }
};

TEST_F(OutboxTest, ListOfAnEmptyOutboxIsAnEmptyArray) {
  Answer a = call("outbox_list", json::object());
  EXPECT_EQ(a.kind, Answer::Kind::json);
  EXPECT_EQ(a.text, "[]");
}

TEST_F(OutboxTest, ListShowsEveryRowInIdOrderWithDataElided) {
  // The ids go in out of order, 7 before 3, so the order of insertion cannot pass for the order of
  // ids.
  op(7, "rejected", R"({"data":{"pdf":"JVBERi0xLjQK..."},"room":1})", R"({"status":"rejected","x":[1]})");
  op(3, "pending", R"({"room":2,"notes":"x"})");
  op(9, "failed", "not json", "not json either");
  op(12, "sending", "[1,2]");
  op(15, "error", R"({"data":null})");
  Answer a = call("outbox_list", json::object());
  ASSERT_EQ(a.kind, Answer::Kind::json) << a.text;
  json list = json::parse(a.text);
  ASSERT_EQ(list.size(), 5u);
  std::vector<std::int64_t> ids;
  for (const auto& r : list) ids.push_back(r["id"]);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{3, 7, 9, 12, 15}));
  EXPECT_EQ(list[0]["body"], json({{"room", 2}, {"notes", "x"}}));
  EXPECT_EQ(list[1]["body"], json({{"data", "\u2026"}, {"room", 1}}));
  EXPECT_EQ(list[1]["result"], json::parse(R"({"status":"rejected","x":[1]})"));
  // Text that does not parse as JSON is listed as null, in the body and the result alike, and does
  // not fail the list.
  EXPECT_EQ(list[2]["body"], nullptr);
  EXPECT_EQ(list[2]["result"], nullptr);
  EXPECT_EQ(list[3]["body"], json({1, 2}));
  EXPECT_EQ(list[4]["body"], json({{"data", "\u2026"}}));
  // The whole member set, in sorted order; base and touches are not shown.
  std::string first = a.text.substr(1, a.text.find("},{"));
  // The cut starts after the opening bracket, and its length equals the position of the brace
  // found, so it ends with that brace and holds the first object whole.
  EXPECT_EQ(first,
            R"({"action":"room.set","body":{"notes":"x","room":2},"created_at":100,"error":null,"id":3,)"
            R"("label":"Room 1","message":null,"op_uuid":"uuid-3","result":null,"state":"pending","updated_at":200})");
  EXPECT_EQ(list[1]["error"], "conflict");
  EXPECT_EQ(list[1]["message"], "Room is taken");
}

TEST_F(OutboxTest, ATypedPasswordIsElidedAndAnEmptyOneShownAsKept) {
  op(1, "pending", R"({"id":61,"name":"Lobby","password":"abcd"})");
  op(2, "pending", R"({"id":61,"name":"Lobby","password":""})");
  op(3, "pending", R"({"nested":{"password":"x"}})");
  json list = json::parse(call("outbox_list", json::object()).text);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["body"], json({{"id", 61}, {"name", "Lobby"}, {"password", "\u2026"}}));
  EXPECT_EQ(list[1]["body"]["password"], "");
  // Elision looks at the top level of the body; members of a nested object are listed unchanged.
  EXPECT_EQ(list[2]["body"], json::parse(R"({"nested":{"password":"x"}})"));
  // The queued body itself is untouched: the server still gets the password.
  EXPECT_EQ(json::parse(row_of(1)[0][7].get<std::string>())["password"], "abcd");
}

TEST_F(OutboxTest, AColumnOfTheWrongTypeIsAStoreErrorNotAPartialList) {
  op(1, "pending", "{}");
  op(2, "rejected", "{}");
  // Row 1 is readable and comes first by id, so a list built row by row would already hold it when
  // row 2 fails. The answer must still be the error alone.
  exec("UPDATE _outbox SET created_at='yesterday' WHERE id=2");
  std::string text = error("outbox_list", json::object());
  EXPECT_NE(text.find("created_at"), std::string::npos) << text;
}

TEST_F(OutboxTest, RetryQueuesARefusedOperationAgainUnderANewUuid) {
  op(4, "rejected", R"({"room":1})", R"({"status":"rejected"})");
  op(5, "pending", "{}");
  std::int64_t before = unix_now();
  EXPECT_EQ(ok("outbox_retry", {{"id", 4}}), nullptr);
  json r = row_of(4)[0];
  EXPECT_NE(r[0], "uuid-4");
  EXPECT_EQ(r[0].get<std::string>().size(), 36u);
  // The slice covers positions 1 to 7, state through body. Retry clears error, message and result
  // and resets base to an empty list, while touches and body stay as they were queued.
  EXPECT_EQ(json(std::vector<json>(r.begin() + 1, r.begin() + 8)),
            json::array({"pending", nullptr, nullptr, nullptr, "[]", R"([["rooms","1"]])", R"({"room":1})"}));
  EXPECT_EQ(r[8], 100);
  EXPECT_GE(r[9].get<std::int64_t>(), before);
  // Pending is 2 because the retried row 4 joins row 5.
  EXPECT_EQ(without_seq(events_.last("status").value_or("")), R"({"state":"online","message":"","server":"https://desk.test","last_sync":1,)"
                                    R"("pending":2,"attention":0})");
  EXPECT_TRUE(woken());
}

TEST_F(OutboxTest, DiscardRemovesARefusedOperationOnly) {
  add_table("rooms", {"id", "name"});
  // The mirror holds the local edit Teal and the shadow the server's Blue. Both operations below
  // touch this row.
  exec(R"(INSERT INTO "t_rooms"("_rid","_pending","id","name") VALUES ('1',1,1,'Teal'))");
  exec(R"(INSERT INTO _shadow(key,rid,vals) VALUES ('rooms','1','{"id":1,"name":"Blue"}'))");
  op(4, "rejected", "{}");
  op(5, "failed", "{}");
  EXPECT_EQ(ok("outbox_discard", {{"id", 4}}), nullptr);
  EXPECT_EQ(rows("SELECT id FROM _outbox"), json::parse("[[5]]"));
  // Operation 5 still touches the row after 4 is gone, and the local edit and its shadow stay as
  // they were.
  EXPECT_EQ(rows(R"(SELECT "_pending","name" FROM "t_rooms")"), json::parse(R"([[1,"Teal"]])"));
  EXPECT_EQ(rows("SELECT vals FROM _shadow"), json::parse(R"([["{\"id\":1,\"name\":\"Blue\"}"]])"));
  // What is left is operation 5, which is failed, so it counts under attention and not under
  // pending.
  EXPECT_NE(events_.last("status")->find(R"("pending":0,"attention":1)"), std::string::npos);
  EXPECT_FALSE(woken());
}

// Operations the sync task may be sending, and ids that name nothing, are
// left alone; the status is still refreshed.
TEST_F(OutboxTest, PendingSendingAndMissingIdsAreLeftAlone) {
  op(1, "pending", "{}");
  op(2, "sending", "{}");
  json before = rows("SELECT * FROM _outbox ORDER BY id");
  for (const std::string command : {"outbox_retry", "outbox_discard"}) {
    // 1 and 2 are in states that neither command may change; 3 and -1 name no row.
    for (std::int64_t id : {1, 2, 3, -1}) {
      SCOPED_TRACE(command + " " + std::to_string(id));
      events_.clear();
      EXPECT_EQ(ok(command, {{"id", id}}), nullptr);
      EXPECT_EQ(rows("SELECT * FROM _outbox ORDER BY id"), before);
      EXPECT_EQ(events_.count("status"), 1u);
      // Retry wakes the sync task even when it changed no row; discard does not. Reading the flag
      // has to clear it, or the first discard pass would still see the wake of the last retry.
      EXPECT_EQ(woken(), command == "outbox_retry");
    }
  }
}

TEST_F(OutboxTest, AStoreFailureAnswersItsTextAndAnnouncesNothing) {
  // With the table gone, a statement on it fails in the store itself, so the commands have a real
  // error text to pass on.
  exec("DROP TABLE _outbox");
  for (const std::string command : {"outbox_retry", "outbox_discard"}) {
    std::string text = error(command, {{"id", 1}});
    EXPECT_NE(text.find("no such table"), std::string::npos) << text;
  }
  EXPECT_NE(error("outbox_list", json::object()).find("no such table"), std::string::npos);
  EXPECT_TRUE(events_.events().empty());
  EXPECT_FALSE(woken());
}

}  // namespace
}  // namespace dlx::commands_test
