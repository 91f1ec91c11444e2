// `perform` through the dispatcher on a real store: what one change writes
// to the mirror, `_shadow` and `_outbox`, what it announces, the permission
// matrix, and that a failure half-way leaves nothing behind.
#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "db/reconcile.hpp"
#include "sync/local_change.hpp"

namespace dlx::commands_test {
namespace {

// The version 4 form in lower case: the third group starts with 4, the fourth with 8, 9, a or b.
// The tests use regex_match, so extra text at either end fails.
const std::regex uuid_form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

class PerformTest : public CommandTest {
 protected:
  // The base SetUp comes first because the lines after it write to the store it prepares.
  void SetUp() override {
    CommandTest::SetUp();
    add_table("rooms", {"id", "name", "status"});
    exec(R"(INSERT INTO "t_rooms"("_rid","id","name","status") VALUES ('1',1,'Blue','dirty'),('2',2,'Red','clean'))");
    // room.set is true, so the default action of perform() is allowed in each connection state.
    // The members that are not booleans sit beside it and must not get in its way.
    meta("bootstrap", R"({"actions":{"room.set":true,"room.online":false,"n":1,"s":"x","z":null}})");
  }

  // Label and body are fixed and the call goes through ok(), so this suits changes that are meant
  // to succeed. Tests of refused or failing calls use call() or error() directly.
  json perform(const json& patches, const json& base_rows = json::array(), const std::string& action = "room.set") {
    return ok("perform", {{"action", action}, {"label", "Change"}, {"body", {{"x", 1}}}, {"patches", patches},
                          {"baseRows", base_rows}});
  }

  // In rowid order, so a row that was removed and inserted again would show up in another place.
  json mirror() { return rows(R"(SELECT "_rid","_pending","id","name","status" FROM "t_rooms" ORDER BY rowid)"); }
  json shadows() { return rows("SELECT key, rid, vals FROM _shadow ORDER BY key, rid"); }
  // Read by position: 2 is the body, 3 the base, 4 the touches. The uuid and the times are left
  // out, as a test cannot know them beforehand.
  json outbox() { return rows("SELECT action, label, body, base, touches, state, error FROM _outbox ORDER BY id"); }
};

TEST_F(PerformTest, NoPatchesQueuesTheOperationAndAnnouncesEveryTable) {
  json answer = ok("perform", {{"action", "room.set"}, {"body", nullptr}});
  ASSERT_TRUE(answer.is_string());
  EXPECT_TRUE(std::regex_match(answer.get<std::string>(), uuid_form)) << answer;
  // The absent label is stored as NULL, and the absent patches and baseRows as empty lists. The
  // null body becomes the JSON text "null", not an SQL NULL. Both times come out equal for a new
  // operation.
  EXPECT_EQ(rows("SELECT op_uuid, action, label, body, base, touches, state, created_at = updated_at, "
                 "created_at > 1700000000 FROM _outbox"),
            json::array({{answer, "room.set", nullptr, "null", "[]", "[]", "pending", 1, 1}}));
  EXPECT_EQ(events_.payloads("tables-changed"), std::vector<std::string>{"[]"});
  ASSERT_EQ(events_.count("status"), 1u);
  EXPECT_NE(events_.last("status")->find(R"("pending":1,"attention":0)"), std::string::npos);
  // tables-changed, then the status
  EXPECT_EQ(events_.events().front().event, "tables-changed");
  EXPECT_TRUE(woken());
}

TEST_F(PerformTest, NewRowsPatchedRowsAndDeletions) {
  // Replacing row 2 with a fresh insert would give it a new rowid and move it behind the rows
  // added before it, so the rowid is compared as well as the values.
  json before_rowid = rows(R"(SELECT rowid FROM "t_rooms" WHERE "_rid"='2')");
  // The patches are applied in this order. `_pending` and `ghost` among the values are passed
  // over: row 2 still ends with _pending 1. A deletion needs the boolean true, so the 1 in the
  // last patch makes it an ordinary change.
  perform(json::array({
      {{"key", "rooms"}, {"values", {{"name", "Green"}, {"id", 3}}}},                  // new row
      {{"key", "rooms"}, {"row_id", nullptr}, {"values", {{"name", "Gold"}}}},         // another new row
      {{"key", "rooms"}, {"row_id", "2"}, {"values", {{"status", "dirty"}, {"_pending", 0}, {"ghost", 1}}}},
      {{"key", "rooms"}, {"row_id", "1"}, {"delete", true}},
      {{"key", "rooms"}, {"row_id", "404"}, {"delete", true}},                           // a missing row
      {{"key", "rooms"}, {"row_id", "x"}, {"values", {{"nope", 1}}}},                     // unknown columns only
      {{"key", "rooms"}, {"row_id", "y"}, {"values", json::object()}, {"delete", 1}},    // delete not true
  }));
  json m = mirror();
  // Two rows at the start, less the deleted row 1, plus two new ones, x and y: 2 - 1 + 4 = 5.
  // Deleting 404 changes nothing here.
  ASSERT_EQ(m.size(), 5u) << m;
  EXPECT_EQ(m[0], json::array({"2", 1, 2, "Red", "dirty"}));  // the row keeps its place (rowid)
  EXPECT_EQ(rows(R"(SELECT rowid FROM "t_rooms" WHERE "_rid"='2')"), before_rowid);
  std::string new1 = m[1][0], new2 = m[2][0];
  // "local:" is six characters long; what follows must be a whole uuid and nothing more.
  EXPECT_TRUE(new1.starts_with("local:") && std::regex_match(new1.substr(6), uuid_form)) << new1;
  EXPECT_TRUE(new2.starts_with("local:") && std::regex_match(new2.substr(6), uuid_form)) << new2;
  EXPECT_NE(new1, new2);
  EXPECT_EQ(m[1], json::array({new1, 1, 3, "Green", nullptr}));
  EXPECT_EQ(m[2], json::array({new2, 1, nullptr, "Gold", nullptr}));
  // A row id that the mirror does not have is inserted even when the patch brings no usable
  // column; the columns are then null.
  EXPECT_EQ(m[3], json::array({"x", 1, nullptr, nullptr, nullptr}));
  EXPECT_EQ(m[4], json::array({"y", 1, nullptr, nullptr, nullptr}));

  // A shadow holds the row as it was before the change, as JSON with sorted members, or null when
  // there was no such row. The null form covers the deletion of 404 as well as the inserted rows.
  json expected_shadows = json::array({
      {"rooms", "1", R"({"id":1,"name":"Blue","status":"dirty"})"},
      {"rooms", "2", R"({"id":2,"name":"Red","status":"clean"})"},
      {"rooms", "404", nullptr},
      {"rooms", new1, nullptr},
      {"rooms", new2, nullptr},
      {"rooms", "x", nullptr},
      {"rooms", "y", nullptr},
  });
  // The ids of the two new rows are random, so their place is not known before the run. Arrays
  // compare element by element, which gives the same order by key and rid as shadows().
  std::sort(expected_shadows.begin(), expected_shadows.end());
  EXPECT_EQ(shadows(), expected_shadows);
  json touches = json::array({{"rooms", new1}, {"rooms", new2}, {"rooms", "2"}, {"rooms", "1"}, {"rooms", "404"},
                              {"rooms", "x"}, {"rooms", "y"}});
  // Touches follow the order of the patches, not of the ids, and name the row 404 although it was
  // not there to delete.
  EXPECT_EQ(outbox()[0][4], touches.dump());
}

TEST_F(PerformTest, ARowPatchedTwiceKeepsOneShadowCopyAndTwoTouches) {
  perform(json::array({{{"key", "rooms"}, {"row_id", "1"}, {"values", {{"name", "Teal"}}}},
                       {{"key", "rooms"}, {"row_id", "1"}, {"values", {{"name", "Navy"}, {"status", "clean"}}}}}));
  // The second patch finds a shadow in place and must not replace it; otherwise Teal would be kept
  // as the server's name for the row.
  EXPECT_EQ(shadows(), json::array({{"rooms", "1", R"({"id":1,"name":"Blue","status":"dirty"})"}}));
  EXPECT_EQ(outbox()[0][4], R"([["rooms","1"],["rooms","1"]])");
  EXPECT_EQ(mirror()[0], json::array({"1", 1, 1, "Navy", "clean"}));

  // A later change while the first is unconfirmed leaves the server's version alone.
  perform(json::array({{{"key", "rooms"}, {"row_id", "1"}, {"delete", true}}}));
  EXPECT_EQ(shadows(), json::array({{"rooms", "1", R"({"id":1,"name":"Blue","status":"dirty"})"}}));
  EXPECT_EQ(mirror().size(), 1u);
  // The deletion is queued as an operation of its own and is not merged with the earlier one.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM _outbox WHERE state='pending'"), json::parse("[[2]]"));
}

TEST_F(PerformTest, UnmirroredTablesAreAnnouncedButTouchNothing) {
  perform(json::array({{{"key", "guests"}, {"row_id", "1"}, {"values", {{"name", "X"}}}},
                       {{"key", "rooms\"; DROP TABLE t_rooms; --"}, {"row_id", "1"}, {"delete", true}},
                       {{"key", "rooms"}, {"row_id", "2"}, {"values", {{"status", "ok"}}}},
                       {{"row_id", "1"}, {"delete", true}},
                       "not a patch",
                       {{"key", 5}},
                       {{"key", "guests"}}}));
  // Of the seven patches, the one with the key rooms is the one that reaches the mirror. The entry
  // with a row id but no key does not fall on row 1 of any table.
  EXPECT_EQ(outbox()[0][4], R"([["rooms","2"]])");
  EXPECT_EQ(shadows().size(), 1u);
  EXPECT_EQ(mirror().size(), 2u);
  // One name for each patch with a text key, in patch order and without merging, so guests comes
  // twice. Patches without such a key add nothing to the list.
  EXPECT_EQ(events_.payloads("tables-changed"),
            std::vector<std::string>{R"(["guests","rooms\"; DROP TABLE t_rooms; --","rooms","guests"])"});
}

TEST_F(PerformTest, BaseRowsCarryTheCursorAtTheTimeOfTheCall) {
  struct Case {
    std::optional<std::string> cursor;
    std::int64_t seq;
  };
  // Four entries survive. A null gives an empty row id, 7 gives "7", an object gives its compact
  // JSON with sorted members, and a third element is ignored. A list without a second element, a
  // key that is not text and an entry that is not a list are dropped.
  const json base_rows = json::parse(
      R"([["rooms","1"],["rooms",null],["rooms",7],["rooms",{"b":1,"a":[2]},"extra"],["rooms"],[5,"x"],"str",[],{"0":"rooms"}])");
  // The whole text must be a signed 64-bit integer: "+42" gives 42, while "42x", an empty text and
  // 9223372036854775808, one past the largest value, give 0 just as an absent cursor does.
  for (const Case& c : std::vector<Case>{{std::nullopt, 0},
                                         {"42", 42},
                                         {"+42", 42},
                                         {"-7", -7},
                                         {"42x", 0},
                                         {"", 0},
                                         {"9223372036854775807", 9223372036854775807LL},
                                         {"9223372036854775808", 0},
                                         {"99999999999999999999", 0}}) {
    SCOPED_TRACE(c.cursor.value_or("(absent)"));
    // Both are cleared in each pass, so that row 0 of the outbox belongs to this call and the
    // first case really has no cursor.
    exec("DELETE FROM _outbox; DELETE FROM _meta WHERE k='cursor'");
    if (c.cursor) meta("cursor", *c.cursor);
    perform(json::array(), base_rows);
    std::string seq = std::to_string(c.seq);
    EXPECT_EQ(outbox()[0][3], R"([{"key":"rooms","row_id":"1","seq":)" + seq +
                                  R"(},{"key":"rooms","row_id":"","seq":)" + seq +
                                  R"(},{"key":"rooms","row_id":"7","seq":)" + seq +
                                  R"(},{"key":"rooms","row_id":"{\"a\":[2],\"b\":1}","seq":)" + seq + "}]");
  }
}

TEST_F(PerformTest, StoredBodyAndLabelAreCompactJson) {
  ok("perform", {{"action", "room.set"}, {"body", {{"z", {1, 2}}, {"a", "\u00e9"}}}});
  EXPECT_EQ(outbox()[0][1], nullptr);
  // Members are sorted and written without spaces, and the accented letter stays as UTF-8 and does
  // not become an escape.
  EXPECT_EQ(outbox()[0][2], "{\"a\":\"\u00e9\",\"z\":[1,2]}");
}

// A failure half-way: the first patch applied, the second fails in the store.
// Nothing of the call may stay, and nothing is announced.
TEST_F(PerformTest, AFailureHalfWayLeavesMirrorShadowAndOutboxAsTheyWere) {
  add_table("stays", {"id", "guest"});
  add_table("gone", {"id"});
  // The catalogue entry stays behind, so a patch for this key is still taken as one for a mirrored
  // table and fails in the store, not before it.
  exec(R"(DROP TABLE "t_gone")");
  // A catalogue column the mirror lacks: unqualified, SQLite 3.15 would read it as the text 'ghost'.
  exec(R"(UPDATE _tables SET columns='["id","guest","ghost"]' WHERE key='stays')");
  perform(json::array({{{"key", "rooms"}, {"row_id", "2"}, {"values", {{"name", "Pink"}}}}}));
  // Row 2 already has an unconfirmed change, so the snapshots hold a pending row, a shadow and an
  // operation. Undoing a failed call must not undo these too.
  json mirror_before = mirror(), shadows_before = shadows(), outbox_before = outbox();
  events_.clear();
  (void)woken();

  // In each list the first patch would succeed on rooms, as a change, a new row and a deletion in
  // turn. The second then fails, on the dropped table or on the column ghost.
  const std::vector<json> failing = {
      json::array({{{"key", "rooms"}, {"row_id", "1"}, {"values", {{"name", "Teal"}}}},
                   {{"key", "gone"}, {"row_id", "1"}, {"values", {{"id", 1}}}}}),
      json::array({{{"key", "rooms"}, {"values", {{"name", "New"}}}},
                   {{"key", "stays"}, {"row_id", "9"}, {"values", {{"guest", "A"}}}}}),
      json::array({{{"key", "rooms"}, {"row_id", "1"}, {"delete", true}}, {{"key", "stays"}, {"row_id", "9"}}}),
  };
  for (const json& patches : failing) {
    SCOPED_TRACE(patches.dump());
    std::string text = error("perform", {{"action", "room.set"}, {"body", nullptr}, {"patches", patches}});
    // This part of the message is common to "no such table" and "no such column", the two failures
    // provoked above.
    EXPECT_NE(text.find("no such"), std::string::npos) << text;
    EXPECT_EQ(mirror(), mirror_before);
    EXPECT_EQ(shadows(), shadows_before);
    EXPECT_EQ(outbox(), outbox_before);
    EXPECT_EQ(rows(R"(SELECT COUNT(*) FROM "t_stays")"), json::parse("[[0]]"));
    EXPECT_TRUE(events_.events().empty());
    EXPECT_FALSE(woken());
  }
  // The connection is left usable, outside any transaction.
  perform(json::array({{{"key", "rooms"}, {"row_id", "1"}, {"values", {{"name", "Teal"}}}}}));
  EXPECT_EQ(mirror()[0][3], "Teal");
}

// Events go out with no lock held: a page handler may call straight back in.
TEST_F(PerformTest, AnnouncesWithNoLockHeld) {
  std::vector<std::string> held;
  // The handler runs during the emit, so a lock that cannot be taken at that moment is still held
  // by the command. Failures are collected and checked once at the end.
  events_.set_on_emit([&](const RecordedEvent& e) {
    if (!st_->db.try_lock()) held.push_back(e.event + " under db");
    if (!st_->status.try_lock()) held.push_back(e.event + " under status");
  });
  perform(json::array({{{"key", "rooms"}, {"row_id", "1"}, {"values", {{"name", "Teal"}}}}}));
  // Operation 1 is pending, so neither command changes it, yet both refresh the status. With the
  // one from perform that makes the 3 status events expected below.
  ok("outbox_retry", {{"id", 1}});
  ok("outbox_discard", {{"id", 1}});
  // The handler refers to the local list `held`, so it is taken off before that list goes out of
  // scope.
  events_.set_on_emit(nullptr);
  EXPECT_EQ(events_.count("tables-changed"), 1u);
  EXPECT_EQ(events_.count("status"), 3u);
  EXPECT_TRUE(held.empty()) << ::testing::PrintToString(held);
}

// Calls from several threads at once: every change is queued whole, none lost.
TEST_F(PerformTest, ConcurrentCallsQueueEveryChange) {
  constexpr int threads = 4, calls = 25;
  std::vector<std::thread> workers;
  std::mutex mutex;
  std::set<std::string> uuids;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < calls; ++i) {
        // Unique for each call, such as t2-17, so that touches differ between operations and a
        // lost or doubled one shows in the counts below.
        std::string rid = "t" + std::to_string(t) + "-" + std::to_string(i);
        Answer a = call("perform", {{"action", "room.set"}, {"body", i},
                                    {"patches", {{{"key", "rooms"}, {"row_id", rid}, {"values", {{"id", i}}}}}}});
        // The lock covers the set alone; the calls run outside it and can overlap. A repeated
        // error text would collapse into one element, so failed calls lower the count too.
        std::lock_guard lock(mutex);
        uuids.insert(a.text);
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(uuids.size(), static_cast<std::size_t>(threads * calls));
  EXPECT_EQ(rows("SELECT COUNT(*), COUNT(DISTINCT op_uuid), COUNT(DISTINCT touches) FROM _outbox"),
            json::array({{threads * calls, threads * calls, threads * calls}}));
  // The two rows from SetUp are not pending, so this counts the 4 * 25 = 100 new rows alone.
  EXPECT_EQ(rows(R"(SELECT COUNT(*) FROM "t_rooms" WHERE "_pending"=1)"), json::array({{threads * calls}}));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM _shadow WHERE vals IS NULL"), json::array({{threads * calls}}));
}

struct PermissionCase {
  std::string name;
  // No value means that no bootstrap is stored at all, which is a different case from one that
  // cannot be read.
  std::optional<std::string> bootstrap;
  std::string action;
  std::string allowed_in;  // "all", "online" or "none"
};

// GoogleTest finds this function through the argument's namespace and prints the name in its
// reports in place of the raw bytes.
void PrintTo(const PermissionCase& c, std::ostream* os) { *os << c.name; }

// PerformTest already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class PerformPermission : public PerformTest, public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(PerformPermission, BooleanActionsOnlyAndFalseOnlyOnline) {
  const PermissionCase& c = GetParam();
  // SetUp has stored a bootstrap already; without this line the no_bootstrap case would be judged
  // by that one.
  exec("DELETE FROM _meta WHERE k='bootstrap'");
  if (c.bootstrap) meta("bootstrap", *c.bootstrap);
  // "syncing" is a state apart from "online": an action marked false is refused there as well.
  for (const std::string state : {"online", "syncing", "offline", "connecting", "error", "signed_out"}) {
    SCOPED_TRACE(state);
    set_state(state);
    events_.clear();
    Answer a = call("perform", {{"action", c.action}, {"body", nullptr},
                                {"patches", {{{"key", "rooms"}, {"row_id", "1"}, {"delete", true}}}}});
    bool allowed = c.allowed_in == "all" || (c.allowed_in == "online" && state == "online");
    if (allowed) {
      EXPECT_EQ(a.kind, Answer::Kind::json) << a.text;
      // Cleared for the next state: a false action succeeds in online, and the refused states
      // after it expect both tables empty. Row 1 is not put back, so later passes delete a row
      // that is already gone.
      exec("DELETE FROM _outbox; DELETE FROM _shadow");
    } else {
      EXPECT_EQ(a.kind, Answer::Kind::error);
      // The message depends on the action and not on the state: false asks for a connection, while
      // an absent action or one that is not a boolean is refused outright.
      EXPECT_EQ(a.text, c.allowed_in == "online" ? "This needs a connection to the server."
                                                 : "You are not allowed to do that.");
      EXPECT_EQ(rows("SELECT COUNT(*) FROM _outbox"), json::parse("[[0]]"));
      EXPECT_EQ(shadows(), json::array());
      EXPECT_TRUE(events_.events().empty());
    }
  }
}

const std::string actions = R"({"actions":{"t":true,"f":false,"one":1,"x":"x","nul":null,"obj":{}}})";

// Action names match by exact case, so T does not find t. The damaged text lacks its last brace
// and does not parse; it allows nothing, and neither does a list where an object belongs. Case
// names become part of the test names, so they keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Matrix, PerformPermission,
    ::testing::Values(PermissionCase{"true", actions, "t", "all"}, PermissionCase{"false", actions, "f", "online"},
                      PermissionCase{"one", actions, "one", "none"}, PermissionCase{"text", actions, "x", "none"},
                      PermissionCase{"null", actions, "nul", "none"}, PermissionCase{"object", actions, "obj", "none"},
                      PermissionCase{"missing", actions, "T", "none"},
                      PermissionCase{"no_bootstrap", std::nullopt, "t", "none"},
                      PermissionCase{"damaged_bootstrap", R"({"actions":{"t":true})", "t", "none"},
                      PermissionCase{"actions_not_object", R"({"actions":[true]})", "t", "none"},
                      PermissionCase{"bootstrap_not_object", R"([{"actions":{"t":true}}])", "t", "none"}),
    [](const auto& info) { return info.param.name; });

// Another sign-in stores another bootstrap: the next change is judged by it.
TEST_F(PerformTest, PermissionFollowsTheBootstrapStoredLast) {
  // Offline tells the two values apart: true is allowed here and false is not, while online would
  // allow both.
  set_state("offline");
  const json request = {{"action", "room.set"}, {"body", nullptr}};
  // The permission goes from true to false and back, so an answer remembered from an earlier
  // bootstrap would be caught in either direction.
  for (const auto& [bootstrap, allowed] : {std::pair{R"({"actions":{"room.set":true}})", true},
                                           std::pair{R"({"actions":{"room.set":false}})", false},
                                           std::pair{R"({"actions":{"room.set":true}})", true},
                                           std::pair{R"({"actions":{"room.set":true,"x":1}})", true},
                                           std::pair{R"({"actions":{}})", false}}) {
    SCOPED_TRACE(bootstrap);
    meta("bootstrap", bootstrap);
    EXPECT_EQ(call("perform", request).kind == Answer::Kind::json, allowed);
  }
}

// What perform writes is what reconciliation reads: once the operation is
// settled, the rows go back to the server's version and the shadows go.
TEST_F(PerformTest, TouchesAreWhatReconciliationReads) {
  perform(json::array({{{"key", "rooms"}, {"row_id", "1"}, {"values", {{"name", "Teal"}}}},
                       {{"key", "rooms"}, {"row_id", "2"}, {"delete", true}},
                       {{"key", "rooms"}, {"values", {{"name", "New"}}}}}));
  // Read before the outbox is emptied, since the text goes with the operation's row.
  json touches = rows("SELECT touches FROM _outbox")[0][0];
  exec("DELETE FROM _outbox");
  // No operation is left that touches these rows, so each returns to its shadow: row 1 is Blue
  // again, row 2 is inserted again, and the new row, whose shadow is null, is removed.
  auto done = st_->db.with([&](Store& db) { return reconcile_touches(db, touches.get<std::string>()); });
  ASSERT_TRUE(done) << done.error().message;
  // Ordered by _rid and not by rowid as in mirror(), because a row that was inserted again may
  // have another rowid.
  EXPECT_EQ(rows(R"(SELECT "_rid","_pending","id","name","status" FROM "t_rooms" ORDER BY "_rid")"),
            json::array({{"1", 0, 1, "Blue", "dirty"}, {"2", 0, 2, "Red", "clean"}}));
  EXPECT_EQ(shadows(), json::array());
}

TEST(ReadPatch, ReadsOnlyMembersOfTheirType) {
  json p = {{"key", "rooms"}, {"row_id", "r"}, {"values", {{"a", 1}}}, {"delete", true}};
  // p is a variable and not a temporary, so it lives as long as `full`, whose `values` member is a
  // pointer.
  Patch full = read_patch(p);
  EXPECT_EQ(full.key, "rooms");
  EXPECT_EQ(full.row_id, "r");
  ASSERT_NE(full.values, nullptr);
  EXPECT_TRUE(full.remove);
  // A number is not turned into a row id here, unlike in baseRows, where 7 becomes "7". An empty
  // object counts as no values, and the text "true" is not a deletion.
  Patch odd = read_patch({{"key", 1}, {"row_id", 5}, {"values", json::object()}, {"delete", "true"}});
  EXPECT_EQ(odd.key, "");
  EXPECT_EQ(odd.row_id, std::nullopt);
  EXPECT_EQ(odd.values, nullptr);
  EXPECT_FALSE(odd.remove);
  EXPECT_EQ(read_patch(json::array({"rooms"})).key, "");
}

}  // namespace
}  // namespace dlx::commands_test
