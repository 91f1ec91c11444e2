// Bad input: values nested beyond what a recursive serializer survives,
// text that is not UTF-8, odd payloads; none of it crashes the store or leaves
// a transaction open.
#include <random>

#include "db/reconcile.hpp"
#include "store_fixture.hpp"

using namespace dlx;
using dlx::testing::J;
using dlx::testing::StoreTest;
using nlohmann::json;

namespace {

// Checks that json_text matches nlohmann's dump() wherever dump() can cope, then sends hostile
// values through the store. The fixture makes a table "things" with columns id and v, keyed by id,
// so a payload row is [id, value]. apply_rows and replace_table write such rows to t_things, or to
// _shadow.vals when the row id is shadowed, and reconcile_touches later moves the shadowed values
// back.
constexpr std::size_t kDeep = 300'000;  // far beyond what nlohmann's recursive dump() survives

std::string deep_array_text(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

json random_value(std::mt19937& rng, int depth) {
  // Kinds 7 and 8 are the containers. From depth 4 on only 0 to 6 can be drawn, which ends the
  // recursion.
  std::uniform_int_distribution<int> kind(0, depth > 3 ? 6 : 8);
  // Each entry is valid UTF-8, because the comparison calls plain dump(), which throws on anything
  // else.
  const char* strings[] = {"", "a", "quote\"back\\slash", "tab\tnew\nline\r", "\x01\x1f\x7f", "h\xc3\xa9llo",
                           "\xf0\x9f\x98\x80", "/slash", "\xe2\x80\xa8"};
  const double doubles[] = {0.0, -0.0, 0.1, 1e300, -2.5e-300, 12.5, 7.0, 1.0 / 3.0};
  switch (kind(rng)) {
    case 0: return nullptr;
    case 1: return rng() % 2 == 0;
    case 2: return static_cast<std::int64_t>(rng()) - (1LL << 31);
    // Stays above the int64 maximum, so the value only fits as unsigned.
    case 3: return std::numeric_limits<std::uint64_t>::max() - rng() % 10;
    case 4: return doubles[rng() % std::size(doubles)];
    case 5: return strings[rng() % std::size(strings)];
    case 6: return std::numeric_limits<std::int64_t>::min();
    case 7: {
      json a = json::array();
      for (int i = 0, n = static_cast<int>(rng() % 4); i < n; ++i) a.push_back(random_value(rng, depth + 1));
      return a;
    }
    default: {
      json o = json::object();
      for (int i = 0, n = static_cast<int>(rng() % 4); i < n; ++i) {
        // A key drawn twice overwrites its earlier value, so the object can end up with fewer than
        // n members.
        o[strings[rng() % std::size(strings)]] = random_value(rng, depth + 1);
      }
      return o;
    }
  }
}

}  // namespace

TEST(JsonText, IsDumpsCompactText) {
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    json value = random_value(rng, 0);
    ASSERT_EQ(json_text(value), value.dump()) << value.dump();
  }
  EXPECT_EQ(json_text(json::parse(R"({"b":[1,{"d":null,"c":[]}],"a":{}})")), R"({"a":{},"b":[1,{"c":[],"d":null}]})");
  // The expected text is spelled out because dump() would throw here. A stray byte and a cut-off
  // two-byte sequence each become one U+FFFD, bytes EF BF BD.
  EXPECT_EQ(json_text(json::array({std::string("\xff"), std::string("a\xc3")})), "[\"\xef\xbf\xbd\",\"a\xef\xbf\xbd\"]");
  json bad_key = json::object();
  bad_key[std::string("k\xfe")] = 1;
  EXPECT_EQ(json_text(bad_key), "{\"k\xef\xbf\xbd\":1}");
}

TEST(JsonText, DeepNestingDoesNotOverflowTheStack) {
  json deep = json::parse(deep_array_text(kDeep));
  std::string text = json_text(deep);
  EXPECT_EQ(text.size(), 2 * kDeep);
  EXPECT_EQ(text, deep_array_text(kDeep));
  TableInfo t{"k", 1, {"id"}, {"id"}, false, std::nullopt};
  json row = json::array();
  // The move matters: copying a json value recurses once per level and would itself exhaust the
  // stack.
  row.push_back(std::move(deep));
  EXPECT_EQ(row_id(t, row).size(), 2 * kDeep);
}

class BadInputTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    things_ = add_table("things", {"id", "v"}, {"id"});
  }
  TableInfo things_;
};

TEST_F(BadInputTest, DeepValuesAreStoredAsTheirText) {
  std::vector<json> payload;
  payload.push_back(json::parse("[1, " + deep_array_text(kDeep) + "]"));
  payload.push_back(json::parse("[" + deep_array_text(kDeep) + ", 2]"));  // a deep key value
  ASSERT_TRUE(apply_rows(db(), things_, things_.columns, payload));
  EXPECT_EQ(one("SELECT length(v) FROM t_things WHERE _rid='1'"), 2 * kDeep);
  // With a single key column the row id is the key's own text, here 600,000 brackets.
  EXPECT_EQ(one("SELECT COUNT(*) FROM t_things WHERE length(_rid) = " + std::to_string(2 * kDeep)), 1);

  // Shadowed: the deep value goes into vals; the reconciliation writes it back.
  add_shadow("things", "1", std::nullopt);
  // The span passes only the first row, the one with id 1, without copying the deep value.
  ASSERT_TRUE(apply_rows(db(), things_, things_.columns, std::span<const json>(payload.data(), 1)));
  // The wrapper {"id":1,"v":} adds 13 characters, so the expected length is 600,013.
  EXPECT_EQ(one("SELECT length(vals) FROM _shadow WHERE rid='1'"), 2 * kDeep + std::string(R"({"id":1,"v":})").size());
  exec("UPDATE t_things SET v='local', _pending=1 WHERE _rid='1'");
  ASSERT_TRUE(reconcile_touches(db(), R"([["things","1"]])"));
  EXPECT_EQ(one("SELECT length(v) || ':' || _pending FROM t_things WHERE _rid='1'"),
            std::to_string(2 * kDeep) + ":0");

  // Deep touches and deep catalogue texts parse (without recursion) into nothing.
  ASSERT_TRUE(reconcile_touches(db(), deep_array_text(kDeep)));
  // ?1 appears twice, so one bind fills both columns and pk.
  auto stmt = db().prepare("UPDATE _tables SET columns=?1, pk=?1 WHERE key='things'");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(stmt->bind_text(1, deep_array_text(kDeep)));
  ASSERT_TRUE(stmt->run());
  auto tables = list_tables(db());
  ASSERT_TRUE(tables);
  EXPECT_TRUE(tables->at(0).columns.empty());
}

TEST_F(BadInputTest, OddPayloadsNeverCrashOrLeaveATransactionOpen) {
  const std::vector<std::string> texts = {
      R"([1, "plain"])", R"([null, null])", R"([[], {}])", R"([1])", R"([1, 2, 3])", R"([])", R"({})", R"("x")",
      R"(null)", R"([1e308, -1e308])", R"([18446744073709551615, -9223372036854775808])", R"([true, false])",
      R"([{"b":{"a":1}}, [null, [null]]])", R"(["", ""])", R"(["\u0000", "nul\u0000inside"])",
  };
  std::vector<json> payload;
  for (const std::string& t : texts) payload.push_back(json::parse(t));
  // NaN, infinity, invalid UTF-8 and binary values cannot be written as JSON text, so these two
  // rows are built directly.
  payload.push_back(json::array({std::nan(""), std::numeric_limits<double>::infinity()}));
  payload.push_back(json::array({std::string("\xff\xfe"), json::binary({1, 2, 3})}));
  // The first pass writes to the mirror alone; the second repeats the rows with some of their ids
  // shadowed.
  for (int shadowed = 0; shadowed < 2; ++shadowed) {
    if (shadowed) {
      for (const char* rid : {"1", "", "x", "1e+308", "18446744073709551615", "true"}) add_shadow("things", rid, "{}");
    }
    for (const json& row : payload) {
      auto tx = Transaction::begin(db());
      ASSERT_TRUE(tx);
      auto ok = apply_rows(db(), things_, things_.columns, std::span<const json>(&row, 1));
      // The replace handler keeps the failure message from throwing on the row that holds invalid
      // UTF-8.
      EXPECT_TRUE(ok) << row.dump(-1, ' ', false, json::error_handler_t::replace) << ": " << ok.error().message;
      auto replaced = replace_table(db(), things_, things_.columns, std::span<const json>(&row, 1));
      EXPECT_TRUE(replaced) << replaced.error().message;
      ASSERT_TRUE(tx->commit());
      EXPECT_FALSE(db().in_transaction());
    }
  }
  EXPECT_EQ(one("SELECT vals FROM _shadow WHERE rid='x'"), "{}");  // no payload row had the id x
  EXPECT_EQ(one("SELECT vals FROM _shadow WHERE rid='1e+308'"), R"({"id":1e+308,"v":-1e+308})");
  // A strict dump() throws on invalid UTF-8, so this shows that the bytes \xff\xfe were not stored
  // as they came.
  for (const auto& r : rows("SELECT v FROM t_things")) EXPECT_NO_THROW((void)r.dump());
  for (const auto& r : rows("SELECT vals FROM _shadow")) {
    ASSERT_TRUE(r[0].is_string());
    // With exceptions off, parse returns a discarded value for malformed text.
    EXPECT_FALSE(json::parse(r[0].get<std::string>(), nullptr, false).is_discarded()) << r[0];
  }
}

TEST_F(BadInputTest, RowIdsWithQuotesAndTheNeedle) {
  // A row id that holds JSON punctuation still finds exactly its own pending operations.
  const std::string rid = R"(a"],["things","b)";
  exec(R"(INSERT INTO t_things(_rid, id, v, _pending) VALUES('a"],["things","b', 'x', 'local', 1))");
  add_shadow("things", rid, R"({"id":"a\"],[\"things\",\"b","v":"server"})");
  // Pasted unescaped into ["things","..."], the odd rid would read ["things","a"],["things","b"],
  // exactly the touches stored here. Such a search would wrongly match this operation and hold the
  // row back as pending. Escaped, the rid's quotes become \" and nothing matches, so the server
  // value lands and _pending drops to 0.
  exec(R"(INSERT INTO _outbox(op_uuid, action, body, touches, state, created_at, updated_at) VALUES)"
       R"(('u', 'a', '{}', '[["things","a"],["things","b"]]', 'pending', 1, 1))");
  ASSERT_TRUE(reconcile_touches(db(), json(json::array({json::array({"things", rid})})).dump()));
  EXPECT_EQ(rows("SELECT _rid, _pending, v FROM t_things"), (std::vector<json>{{rid, 0, "server"}}));
}
