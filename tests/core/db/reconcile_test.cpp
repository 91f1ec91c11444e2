// Reconciliation of touched rows, with the mended fault of a row
// id that changes between the touched row and its shadow values.
#include "db/reconcile.hpp"

#include "store_fixture.hpp"

using namespace dlx;
using dlx::testing::J;
using dlx::testing::StoreTest;
using nlohmann::json;

namespace {

class ReconcileTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    rooms_ = add_table("rooms", {"id", "name", "status"}, {"id"});
    ASSERT_TRUE(apply_rows(db(), rooms_, rooms_.columns,
                           J({R"([1, "One", "free"])", R"([2, "Two", "free"])", R"([3, "Three", "free"])"})));
  }
  // A local change as perform leaves it: the row patched and pending, the server's version in _shadow.
  void local_change(const std::string& rid, const std::string& name, const std::optional<std::string>& vals) {
    exec("INSERT OR IGNORE INTO t_rooms(_rid, id, name, status) VALUES('" + rid + "', NULL, NULL, NULL)");
    exec("UPDATE t_rooms SET _pending=1, name='" + name + "' WHERE _rid='" + rid + "'");
    add_shadow("rooms", rid, vals);
  }
  void pending_op(const std::string& touches, const std::string& state = "pending") {
    auto stmt = db().prepare(
        "INSERT INTO _outbox(op_uuid, action, body, touches, state, created_at, updated_at) "
        "VALUES(?1, 'a', '{}', ?2, ?3, 1, 1)");
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->bind_text(1, uuid_v4()));
    ASSERT_TRUE(stmt->bind_text(2, touches));
    ASSERT_TRUE(stmt->bind_text(3, state));
    ASSERT_TRUE(stmt->run());
  }
  void reconcile(const std::string& touches) {
    auto ok = reconcile_touches(db(), touches);
    ASSERT_TRUE(ok) << ok.error().message;
  }
  json table() {
    json all = json::array();
    for (auto& r : rows("SELECT _rid, _pending, id, name, status FROM t_rooms ORDER BY rowid")) all.push_back(r);
    return all;
  }
  std::int64_t shadows() { return one("SELECT COUNT(*) FROM _shadow").get<std::int64_t>(); }
  TableInfo rooms_;
};

const char* kServerTwo = R"({"id":2,"name":"Two","status":"free"})";

}  // namespace

TEST_F(ReconcileTest, RefusedChangeReturnsToTheShadowValues) {
  local_change("2", "Mine", kServerTwo);
  reconcile(R"([["rooms","2"]])");
  EXPECT_EQ(table(), json::parse(R"([["1",0,1,"One","free"],["2",0,2,"Two","free"],["3",0,3,"Three","free"]])"));
  EXPECT_EQ(shadows(), 0);
}

TEST_F(ReconcileTest, NewerServerValuesFromTheFeedAreWritten) {
  local_change("2", "Mine", kServerTwo);
  ASSERT_TRUE(apply_rows(db(), rooms_, rooms_.columns, J({R"([2, "Server2", "dirty"])"})));  // feed, while pending
  EXPECT_EQ(table()[1], json::parse(R"(["2",1,2,"Mine","free"])"));
  reconcile(R"([["rooms","2"]])");
  EXPECT_EQ(table()[1], json::parse(R"(["2",0,2,"Server2","dirty"])"));
}

TEST_F(ReconcileTest, NullValsDeletesTheLocalRow) {
  local_change("local:abc", "New", std::nullopt);
  EXPECT_EQ(table().size(), 4u);
  reconcile(R"([["rooms","local:abc"]])");
  EXPECT_EQ(table().size(), 3u);
  EXPECT_EQ(shadows(), 0);
}

TEST_F(ReconcileTest, TwoOperationsOnOneRow) {
  local_change("2", "Second", kServerTwo);
  pending_op(R"([["rooms","2"]])");                   // the second operation, still pending
  pending_op(R"([["rooms","2"],["rooms","3"]])", "rejected");  // a refused one does not count
  reconcile(R"([["rooms","2"]])");                    // the first is settled
  EXPECT_EQ(table()[1], json::parse(R"(["2",1,2,"Second","free"])"));
  EXPECT_EQ(shadows(), 1);
  exec("DELETE FROM _outbox WHERE state='pending'");  // the second is settled
  reconcile(R"([["rooms","2"]])");
  EXPECT_EQ(table()[1], json::parse(R"(["2",0,2,"Two","free"])"));
  EXPECT_EQ(shadows(), 0);
}

TEST_F(ReconcileTest, TheNeedleIsTheExactPair) {
  local_change("2", "Mine", kServerTwo);
  pending_op(R"([["rooms","22"],["rooms2","2"],["x",["rooms","2"]]])");  // contains "rooms","2" only inside others
  reconcile(R"([["rooms","2"]])");
  EXPECT_EQ(table()[1], json::parse(R"(["2",1,2,"Mine","free"])"));  // the third pair holds the needle
  exec("DELETE FROM _outbox");
  pending_op(R"([["rooms","22"],["rooms2","2"]])");
  reconcile(R"([["rooms","2"]])");
  EXPECT_EQ(table()[1], json::parse(R"(["2",0,2,"Two","free"])"));
}

TEST_F(ReconcileTest, MissingMembersBecomeNullAndBadValsCountAsEmpty) {
  struct Case {
    const char* vals;
    const char* row_after;
  };
  // The key column missing gives the row id "", so the touched row "2" goes (the mended fault).
  const std::vector<Case> cases = {
      {R"({"id":2,"name":"Two"})", R"(["2",0,2,"Two",null])"},
      {R"({"id":2,"name":"Two","status":"free","extra":1})", R"(["2",0,2,"Two","free"])"},
      {R"({"id":2,"name":{"b":1,"a":2}})", R"(["2",0,2,"{\"a\":2,\"b\":1}",null])"},
  };
  for (const Case& c : cases) {
    local_change("2", "Mine", c.vals);
    reconcile(R"([["rooms","2"]])");
    EXPECT_EQ(table()[1], json::parse(c.row_after)) << c.vals;
    EXPECT_EQ(shadows(), 0);
  }
  for (const char* vals : {"not json", "[1,2]", "\"text\"", "{\"id\":2} x", ""}) {
    ASSERT_TRUE(apply_rows(db(), rooms_, rooms_.columns, J({R"([2, "Two", "free"])"})));
    local_change("2", "Mine", vals);
    reconcile(R"([["rooms","2"]])");
    // An empty object: every column null, row id "" — the touched row "2" is replaced by it.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM t_rooms WHERE _rid='2'")[0][0], 0) << vals;
    EXPECT_EQ(one("SELECT COUNT(*) FROM t_rooms WHERE _rid='' AND id IS NULL AND _pending=0"), 1) << vals;
    EXPECT_EQ(shadows(), 0);
  }
}

TEST_F(ReconcileTest, ARepeatedPairFindsNoShadowTheSecondTime) {
  local_change("2", "Mine", kServerTwo);
  local_change("local:x", "Gone", std::nullopt);
  reconcile(R"([["rooms","2"],["rooms","local:x"],["rooms","2"],["rooms","local:x"]])");
  EXPECT_EQ(table(), json::parse(R"([["1",0,1,"One","free"],["2",0,2,"Two","free"],["3",0,3,"Three","free"]])"));
  // A row without a shadow keeps its values and its flag.
  exec("UPDATE t_rooms SET _pending=1, name='Kept' WHERE _rid='3'");
  reconcile(R"([["rooms","3"]])");
  EXPECT_EQ(table()[2], json::parse(R"(["3",1,3,"Kept","free"])"));
}

TEST_F(ReconcileTest, TouchesThatDoNotParseChangeNothing) {
  local_change("2", "Mine", kServerTwo);
  const json before = table();
  for (const char* touches : {"[]", "", "   ", "not json", "{}", "[\"rooms\",\"2\"]", R"([["rooms",2]])",
                              R"([["rooms","2"],"x"])", R"([["rooms","2"]] trailing)", R"([["rooms","2"],[1]])",
                              "[[\"rooms\",\"2\"]", "null", "\xff", R"([["rooms","2","extra"]])", R"([["rooms"]])",
                              R"([[]])"}) {
    reconcile(touches);
    EXPECT_EQ(table(), before) << touches;
    EXPECT_EQ(shadows(), 1) << touches;
  }
  reconcile(" [ [ \"rooms\" , \"2\" ] ] \n");  // white space is fine
  EXPECT_EQ(shadows(), 0);
}

TEST_F(ReconcileTest, APairOfAnUncataloguedTableOnlyLosesItsShadowRow) {
  add_shadow("gone", "7", "{}");
  add_shadow("bad\"key", "7", "{}");
  reconcile(R"([["gone","7"],["bad\"key","7"]])");
  EXPECT_EQ(shadows(), 0);
  EXPECT_EQ(table().size(), 3u);
}

// The fault: the shadow's key values give another row id than the touched row's.
TEST_F(ReconcileTest, AChangedRowIdLeavesNoPendingDuplicate) {
  // The local row "local:n" holds, by the time it is settled, the server's version under key 9.
  local_change("local:n", "Local", R"({"id":9,"name":"Nine","status":"free"})");
  reconcile(R"([["rooms","local:n"]])");
  EXPECT_EQ(table(), json::parse(R"([["1",0,1,"One","free"],["2",0,2,"Two","free"],["3",0,3,"Three","free"],)"
                                 R"(["9",0,9,"Nine","free"]])"));
  EXPECT_EQ(one("SELECT COUNT(*) FROM t_rooms WHERE _pending=1"), 0);
  EXPECT_EQ(shadows(), 0);

  // A touched row whose shadow names an existing server row: that row is updated, the touched one goes.
  local_change("local:m", "Local", R"({"id":1,"name":"Uno","status":"dirty"})");
  reconcile(R"([["rooms","local:m"]])");
  EXPECT_EQ(table(), json::parse(R"([["1",0,1,"Uno","dirty"],["2",0,2,"Two","free"],["3",0,3,"Three","free"],)"
                                 R"(["9",0,9,"Nine","free"]])"));
}

TEST_F(ReconcileTest, AStoreErrorEndsItAndTheCallerRollsBack) {
  local_change("2", "Mine", kServerTwo);
  add_table("ghost", {"id"}, {"id"});
  exec("DROP TABLE t_ghost");
  add_shadow("ghost", "1", "{\"id\":1}");
  {
    auto tx = Transaction::begin(db());
    ASSERT_TRUE(tx);
    auto ok = reconcile_touches(db(), R"([["rooms","2"],["ghost","1"],["rooms","3"]])");
    ASSERT_FALSE(ok);
    EXPECT_NE(ok.error().message.find("no such table"), std::string::npos);
  }
  EXPECT_FALSE(db().in_transaction());
  EXPECT_EQ(table()[1], json::parse(R"(["2",1,2,"Mine","free"])"));
  EXPECT_EQ(shadows(), 2);
}
