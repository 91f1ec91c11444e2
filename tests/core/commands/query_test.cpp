// The query builder on its own (which SQL and which parameters a spec gives),
// then `query` over a real mirror table: search escaping, the null forms,
// paging, missing columns, long `in` lists, and the result's shape.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "commands/query.hpp"

namespace dlx::commands_test {
namespace {

// It has the same columns as the mirror table that QueryTest makes, so tests further down can ask
// build_query for the plan of a query they also run.
const TableInfo rooms{"rooms", 1, {"name", "status", "floor"}, {"name"}, true, std::nullopt};
// A page selects _rid and _pending first and then the columns in catalogue order, each qualified
// with its table.
const std::string cols = R"("t_rooms"."_rid","t_rooms"."_pending","t_rooms"."name","t_rooms"."status","t_rooms"."floor")";

// The cases fill these fields by position. The defaults are what a spec without order, limit or
// offset gives, so a case is written out up to the last field that differs.
struct BuildCase {
  std::string name;
  json spec;
  std::string where;  // after FROM "t_rooms", or the error text when `fails`
  json params = json::array();
  std::string order = "";
  // Integers are held between 1 and 10000: 0 and -5 give 1, 20000 gives 10000. A text, a fraction,
  // 1e2 (which JSON reads as a floating-point number) and an integer beyond the signed 64-bit
  // range fall back to 500.
  std::int64_t limit = 500;
  // A negative offset becomes 0; there is no upper bound below the largest signed 64-bit value.
  std::int64_t offset = 0;
  bool fails = false;
};

void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

class BuildQuery : public ::testing::TestWithParam<BuildCase> {};

// Bad input is treated by place. An unknown column or operator in `where` fails the whole plan,
// but an entry there without the right shape is skipped. An unknown column in `order` or `search`
// is skipped too, and a search left with no column filters nothing.
TEST_P(BuildQuery, WritesOnlyKnownNamesAndBindsEveryValue) {
  const BuildCase& c = GetParam();
  auto plan = build_query(rooms, c.spec);
  // For a failing case `where` holds the error text, and there is no plan to look into, so the
  // test ends here.
  if (c.fails) {
    ASSERT_FALSE(plan) << plan->page_sql;
    EXPECT_EQ(plan.error(), c.where);
    return;
  }
  ASSERT_TRUE(plan) << plan.error();
  // The count has the same condition but no order, limit or offset, so it gives the number of
  // matches and not the size of the page.
  EXPECT_EQ(plan->count_sql, R"(SELECT COUNT(*) FROM "t_rooms")" + c.where);
  EXPECT_EQ(plan->page_sql, "SELECT " + cols + R"( FROM "t_rooms")" + c.where + c.order + " LIMIT " +
                                std::to_string(c.limit) + " OFFSET " + std::to_string(c.offset));
  // A case that writes {} for its parameters gets a JSON null from it and not an empty list; both
  // mean that nothing is bound.
  EXPECT_EQ(json(plan->params), c.params.is_null() ? json::array() : c.params);
}

const std::string n = R"("t_rooms"."name")";
const std::string f = R"("t_rooms"."floor")";
const std::string s = R"("t_rooms"."status")";
// After C++ unescaping, the SQL reads ESCAPE '\'. The backslash is doubled before the percent sign
// is escaped: the text \% becomes \\% and then \\\%, and is bound as %\\\%%. In the other order
// the backslash added for the percent sign would be doubled as well.
const std::string like = " LIKE ? ESCAPE '\\'";

// The json type turns a braced list into an object when each of its elements is a pair starting
// with a text. A condition such as ["name","="] standing alone in its list is such a pair, so
// those specs are parsed from text. Conditions of three elements stay lists. Entries of `where`
// are column, operator and value, joined with AND in the order given, and their parameters come
// before those of the search.
INSTANTIATE_TEST_SUITE_P(
    Specs, BuildQuery,
    ::testing::Values(
        BuildCase{"null_spec", json(), ""}, BuildCase{"number_spec", json(5), ""},
        BuildCase{"list_spec", json::array({json::array({"name", "=", 1})}), ""},
        // Null with each operator: IS NULL, except != which is IS NOT NULL.
        BuildCase{"eq_null", {{"where", {{"name", "=", nullptr}}}}, " WHERE " + n + " IS NULL"},
        BuildCase{"ne_null", {{"where", {{"name", "!=", nullptr}}}}, " WHERE " + n + " IS NOT NULL"},
        BuildCase{"lt_null", {{"where", {{"name", "<", nullptr}}}}, " WHERE " + n + " IS NULL"},
        BuildCase{"gt_null", {{"where", {{"name", ">", nullptr}}}}, " WHERE " + n + " IS NULL"},
        BuildCase{"le_null", {{"where", {{"name", "<=", nullptr}}}}, " WHERE " + n + " IS NULL"},
        BuildCase{"ge_null", {{"where", {{"name", ">=", nullptr}}}}, " WHERE " + n + " IS NULL"},
        BuildCase{"eq_absent", json::parse(R"({"where":[["name","="]]})"), " WHERE " + n + " IS NULL"},
        BuildCase{"in_null", {{"where", {{"name", "in", nullptr}}}}, " WHERE 0"},
        BuildCase{"comparisons",
                  {{"where", {{"floor", ">=", 2}, {"floor", "<", 5.5}, {"status", "!=", "dirty"}, {"_pending", "=", true}}}},
                  " WHERE " + f + " >= ? AND " + f + " < ? AND " + s + " != ? AND \"t_rooms\".\"_pending\" = ?",
                  {2, 5.5, "dirty", true}},
        BuildCase{"list_value_bound_whole", {{"where", {{"name", "=", {1, 2}}}}}, " WHERE " + n + " = ?", {{1, 2}}},
        BuildCase{"extra_elements_ignored", {{"where", {{"name", "=", "a", "b", "c"}}}}, " WHERE " + n + " = ?", {"a"}},
        // in: a non-empty list binds each element; [], a text or an object match nothing.
        BuildCase{"in_list", {{"where", {{"floor", "in", {1, "2", nullptr}}}}}, " WHERE " + f + " IN (?,?,?)",
                  {1, "2", nullptr}},
        BuildCase{"in_empty", {{"where", {{"floor", "in", json::array()}}}}, " WHERE 0"},
        BuildCase{"in_text", {{"where", {{"floor", "in", "1,2"}}}}, " WHERE 0"},
        BuildCase{"in_object", {{"where", {{"floor", "in", {{"a", 1}}}}}}, " WHERE 0"},
        BuildCase{"in_absent", json::parse(R"({"where":[["floor","in"]]})"), " WHERE 0"},
        // Errors: the column is judged before the operator; operators match exactly.
        BuildCase{"unknown_column", {{"where", {{"nope", "=", 1}}}}, "unknown column nope", {}, "", 500, 0, true},
        BuildCase{"column_before_operator", {{"where", {{"nope", "LIKE", 1}}}}, "unknown column nope", {}, "", 500, 0,
                  true},
        BuildCase{"empty_column", {{"where", {{"", "=", 1}}}}, "unknown column ", {}, "", 500, 0, true},
        BuildCase{"capital_in", {{"where", {{"name", "IN", {1}}}}}, "unknown operator IN", {}, "", 500, 0, true},
        BuildCase{"like_operator", {{"where", {{"name", "like", "%"}}}}, "unknown operator like", {}, "", 500, 0, true},
        BuildCase{"first_failure_decides", {{"where", {{"name", "~", 1}, {"nope", "=", 1}}}}, "unknown operator ~", {},
                  "", 500, 0, true},
        // Injection attempts never reach the SQL text.
        BuildCase{"injected_column", {{"where", {{"a\" OR 1=1", "=", 1}}}}, "unknown column a\" OR 1=1", {}, "", 500, 0,
                  true},
        BuildCase{"injected_column_drop", {{"where", {{"x\";DROP TABLE t_rooms;--", "=", 1}}}},
                  "unknown column x\";DROP TABLE t_rooms;--", {}, "", 500, 0, true},
        BuildCase{"injected_operator", {{"where", {{"name", "= 1 OR 1=1 --", 1}}}},
                  "unknown operator = 1 OR 1=1 --", {}, "", 500, 0, true},
        BuildCase{"injected_value", {{"where", {{"name", "=", "x' OR '1'='1"}}}}, " WHERE " + n + " = ?",
                  {"x' OR '1'='1"}},
        BuildCase{"injected_order", {{"order", {{"x\";DROP TABLE t_rooms;--"}, {"name", "desc; DROP"}}}}, "", {},
                  " ORDER BY " + n + " ASC"},
        BuildCase{"injected_search_column", {{"search", {{"text", "a"}, {"cols", {"name\" OR 1=1 --"}}}}}, ""},
        // Malformed entries are skipped; the others still apply.
        BuildCase{"malformed_skipped",
                  {{"where", {{"name"}, {5, "=", 1}, {"name", 5, 1}, "x", json::array(), {"floor", ">", 2}}}},
                  " WHERE " + f + " > ?", {2}},
        // Order: "desc" exactly sorts descending; anything else ascending; unknown columns ignored.
        BuildCase{"order",
                  {{"order", {{"floor", "desc"}, {"name", "DESC"}, {"status"}, {"nope", "desc"}, {5}, "floor",
                              json::array(), {"_rid", "asc"}}}},
                  "", {},
                  " ORDER BY " + f + " DESC, " + n + " ASC, " + s + " ASC, \"t_rooms\".\"_rid\" ASC"},
        // Limit and offset.
        BuildCase{"limit_0", {{"limit", 0}}, "", {}, "", 1}, BuildCase{"limit_neg", {{"limit", -5}}, "", {}, "", 1},
        BuildCase{"limit_big", {{"limit", 20000}}, "", {}, "", 10000},
        BuildCase{"limit_fraction", {{"limit", 2.5}}, "", {}, "", 500},
        BuildCase{"limit_exponent", json::parse(R"({"limit":1e2})"), "", {}, "", 500},
        BuildCase{"limit_text", {{"limit", "50"}}, "", {}, "", 500},
        BuildCase{"limit_unsigned_huge", json::parse(R"({"limit":18446744073709551615})"), "", {}, "", 500},
        BuildCase{"limit_50_offset_7", {{"limit", 50}, {"offset", 7}}, "", {}, "", 50, 7},
        BuildCase{"offset_neg", {{"offset", -3}}, "", {}, "", 500, 0},
        BuildCase{"offset_max", json::parse(R"({"offset":9223372036854775807})"), "", {}, "", 500,
                  9223372036854775807LL},
        // Search: "\" escaped before "%", "_" left a wildcard, trimmed, known columns only.
        BuildCase{"search_percent", {{"search", {{"text", "50%"}, {"cols", {"name", "status"}}}}},
                  " WHERE (" + n + like + " OR " + s + like + ")", {"%50\\%%", "%50\\%%"}},
        BuildCase{"search_underscore", {{"search", {{"text", "a_c"}, {"cols", {"name"}}}}}, " WHERE (" + n + like + ")",
                  {"%a_c%"}},
        BuildCase{"search_backslash", {{"search", {{"text", "a\\b"}, {"cols", {"name"}}}}},
                  " WHERE (" + n + like + ")", {"%a\\\\b%"}},
        BuildCase{"search_backslash_percent", {{"search", {{"text", "\\%"}, {"cols", {"name"}}}}},
                  " WHERE (" + n + like + ")", {"%\\\\\\%%"}},
        BuildCase{"search_trimmed", {{"search", {{"text", " \t\u3000x y\u00a0\n"}, {"cols", {"name"}}}}},
                  " WHERE (" + n + like + ")", {"%x y%"}},
        BuildCase{"search_blank", {{"search", {{"text", " \u2003 "}, {"cols", {"name"}}}}}, ""},
        BuildCase{"search_no_known_cols", {{"search", {{"text", "x"}, {"cols", {"nope", 5}}}}}, ""},
        BuildCase{"search_cols_not_list", {{"search", {{"text", "x"}, {"cols", "name"}}}}, ""},
        BuildCase{"search_text_not_string", {{"search", {{"text", 5}, {"cols", {"name"}}}}}, ""},
        BuildCase{"where_then_search",
                  {{"where", {{"floor", "in", {1, 2}}}}, {"search", {{"text", "a"}, {"cols", {"nope", "name"}}}}},
                  " WHERE " + f + " IN (?,?) AND (" + n + like + ")", {1, 2, "%a%"}}),
    [](const auto& info) { return info.param.name; });

// ---- over a real mirror table ----------------------------------------------

class QueryTest : public CommandTest {
 protected:
  // The base SetUp has to run first, since add_table writes to the store it prepares.
  void SetUp() override {
    CommandTest::SetUp();
    add_table("rooms", {"name", "status", "floor"});
  }
  // The values are bound by their JSON type, so a null is stored as NULL and a number as a number.
  // _pending is left to the column's default.
  void room(const std::string& rid, const json& name, const json& status, const json& floor) {
    st_->db.with([&](Store& db) {
      auto stmt = db.prepare(R"(INSERT INTO "t_rooms"("_rid","name","status","floor") VALUES(?1,?2,?3,?4))");
      ASSERT_TRUE(stmt);
      ASSERT_TRUE(stmt->bind_text(1, rid));
      ASSERT_TRUE(stmt->bind_json(2, name));
      ASSERT_TRUE(stmt->bind_json(3, status));
      ASSERT_TRUE(stmt->bind_json(4, floor));
      ASSERT_TRUE(stmt->run());
    });
  }
  json query(const json& spec, const std::string& key = "rooms") { return ok("query", {{"key", key}, {"spec", spec}}); }
  // The ids keep the order of the answer, so comparing the lists checks the sorting as well as the
  // selection.
  std::vector<std::string> rids(const json& result) {
    std::vector<std::string> out;
    for (const auto& row : result["rows"]) out.push_back(row["_rid"].get<std::string>());
    return out;
  }
};

TEST_F(QueryTest, UnknownKeyOrUnreadableCatalogueAnswersEmptyNotReady) {
  // A key without a mirror and a mirror without rows both give no rows and a total of 0; `ready`
  // is what tells them apart.
  json empty = {{"ready", false}, {"rows", json::array()}, {"total", 0}};
  EXPECT_EQ(query(json(), "guests"), empty);
  // The name of the SQL table is not a key: the catalogue knows this table as rooms.
  EXPECT_EQ(query(json(), "t_rooms"), empty);
  // With the catalogue gone even a key that was known answers as not ready, and the call does not
  // fail.
  exec("DROP TABLE _tables");
  EXPECT_EQ(query(json(), "rooms"), empty);
}

TEST_F(QueryTest, EmptyCompleteTableIsReady) {
  EXPECT_EQ(query(json()), json({{"ready", true}, {"rows", json::array()}, {"total", 0}}));
  // The third argument marks the table as not complete, so it is not ready although it exists and
  // can be read.
  add_table("stays", {"id"}, false);
  EXPECT_EQ(query(json(), "stays")["ready"], false);
}

TEST_F(QueryTest, RowObjectsCarryRidPendingAndEveryColumnInSortedOrder) {
  room("r1", "Blue", nullptr, 2);
  // Written in SQL because room() sets neither _pending nor a blob.
  exec(R"(UPDATE "t_rooms" SET "_pending"=1, "status"=x'00' WHERE "_rid"='r1')");  // a blob reads as null
  Answer a = call("query", {{"key", "rooms"}, {"spec", nullptr}});
  ASSERT_EQ(a.kind, Answer::Kind::json) << a.text;
  // The text is compared, not the parsed value, because parsing would lose the order of members.
  // The underscore sorts before the small letters, so _pending and _rid come first.
  EXPECT_EQ(a.text, R"({"ready":true,"rows":[{"_pending":1,"_rid":"r1","floor":2,"name":"Blue","status":null}],"total":1})");
}

TEST_F(QueryTest, NonObjectSpecGivesTheFirst500RowsAndTheFullTotal) {
  // Makes rows r1 to r600 with the floor running from 0 to 6, which is more than one default page
  // holds.
  exec(R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<600)
          INSERT INTO "t_rooms"("_rid","name","floor") SELECT 'r'||i, 'Room '||i, i%7 FROM n)");
  for (const json& spec : {json(), json(5), json::array({1})}) {
    json r = query(spec);
    EXPECT_EQ(r["rows"].size(), 500u) << spec;
    EXPECT_EQ(r["total"], 600) << spec;
  }
  json page = query({{"where", {{"floor", "=", 3}}}, {"order", json::parse(R"([["_rid","desc"]])")}, {"limit", 2}, {"offset", 1}});
  // Floor 3 has the rows 3, 10, 17 and so on up to 598: (598 - 3) / 7 + 1 = 86. Ids sort as text,
  // so r94 comes first in descending order; the offset of 1 skips it and leaves r87 and r80.
  EXPECT_EQ(page["total"], 86);
  EXPECT_EQ(rids(page), (std::vector<std::string>{"r87", "r80"}));
  // The page starts behind the last row, so it is empty, but the total is still that of the whole
  // table.
  json past = query({{"offset", 1000}});
  EXPECT_TRUE(past["rows"].empty());
  EXPECT_EQ(past["total"], 600);
}

// A page that ends before its limit gives the total without a count; every
// position of the page against the end of the rows must give the same total.
TEST_F(QueryTest, TotalIsTheSameWhereverThePageEnds) {
  exec(R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<600)
          INSERT INTO "t_rooms"("_rid","name","floor") SELECT 'r'||i, 'Room '||i, i%7 FROM n)");
  struct Case {
    json where;
    std::int64_t limit, offset;
    std::size_t rows;
    std::int64_t total;
  };
  const json all = json::array();
  const json floor3 = {{"floor", "=", 3}};
  // Limit 100 at offset 550 returns 50 rows, so the total is 550 + 50 = 600. A full page, as with
  // limit 600 or offset 599, does not show whether more rows follow. An empty page at offset 700
  // shows only that the end lies before it, and must give 600 and not 700. An empty page at offset
  // 0 means 0.
  for (const Case& c : {Case{all, 600, 0, 600, 600}, Case{all, 601, 0, 600, 600}, Case{all, 100, 550, 50, 600},
                        Case{all, 100, 600, 0, 600}, Case{all, 1, 599, 1, 600}, Case{all, 5, 700, 0, 600},
                        Case{floor3, 100, 80, 6, 86}, Case{floor3, 86, 0, 86, 86}, Case{floor3, 100, 0, 86, 86},
                        Case{{{"floor", "=", 9}}, 10, 0, 0, 0}}) {
    json r = query({{"where", c.where}, {"limit", c.limit}, {"offset", c.offset}});
    EXPECT_EQ(r["rows"].size(), c.rows) << c.where << " limit " << c.limit << " offset " << c.offset;
    EXPECT_EQ(r["total"], c.total) << c.where << " limit " << c.limit << " offset " << c.offset;
  }
}

struct SearchCase {
  std::string text;
  std::vector<std::string> expected;
};

TEST_F(QueryTest, SearchMatchesTheTextLiterallyExceptUnderscore) {
  // Each row is a near miss for another search: "500" would match "50%" if the percent sign were a
  // wildcard, and "5 0%" has the sign but not directly after 50. The row st has its match in the
  // second column.
  room("pct", "50% off", nullptr, 1);
  room("five", "500", nullptr, 1);
  room("gap", "5 0%", nullptr, 1);
  room("abc", "ABC", nullptr, 1);
  room("auc", "a_c", nullptr, 1);
  room("bsl", "a\\b", nullptr, 1);
  room("ab", "ab", nullptr, 1);
  room("bs2", "x\\%y", nullptr, 1);
  room("st", "plain", "a\\b", 1);
  const std::vector<SearchCase> cases = {
      {"50%", {"pct"}},
      {"a_c", {"abc", "auc"}},       // "_" is any one character; ASCII case-insensitive
      {"a\\b", {"bsl", "st"}},       // the backslash is a character, not an escape
      {"\\%", {"bs2"}},
      {"  50%\t", {"pct"}},
      {"%", {"bs2", "gap", "pct"}},  // a percent sign only matches itself
  };
  for (const auto& c : cases) {
    // The unknown column nope is left out of the search, while name and status are still searched.
    // Ordering by _rid makes the answer comparable with the sorted list below.
    json r = query({{"search", {{"text", c.text}, {"cols", {"name", "status", "nope"}}}}, {"order", {{"_rid"}}}});
    std::vector<std::string> want = c.expected;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(rids(r), want) << c.text;
    EXPECT_EQ(r["total"], want.size()) << c.text;
  }
  // Blanks only, or no known column: no filter at all.
  EXPECT_EQ(query({{"search", {{"text", " \u00a0 "}, {"cols", {"name"}}}}})["total"], 9);
  // The search text zzz is in no row, yet all nine are counted, because the filter falls away
  // along with its last column.
  EXPECT_EQ(query({{"search", {{"text", "zzz"}, {"cols", {"nope"}}}}})["total"], 9);
}

TEST_F(QueryTest, ConditionsSelectNullsAndBindValuesByType) {
  // The rows n and b have their NULL in different columns, and j holds a JSON list as plain text,
  // so each condition below selects a different set.
  room("n", nullptr, "dirty", 1);
  room("a", "A", "clean", 1);
  room("b", "B", nullptr, 2);
  room("j", "[1,2]", "clean", 3);
  struct Case {
    json where;
    std::vector<std::string> expected;
  };
  // The values are bound and do not become part of the SQL, so the quoted text is just a name that
  // no row has. In the case with two conditions b drops out although its floor is 2, because its
  // status is NULL.
  const std::vector<Case> cases = {
      {{{"name", "=", nullptr}}, {"n"}},
      {{{"name", "!=", nullptr}}, {"a", "b", "j"}},
      {{{"name", "<", nullptr}}, {"n"}},
      {json::parse(R"([["status","="]])"), {"b"}},
      {{{"floor", "=", true}}, {"a", "n"}},  // true is bound as 1
      {{{"name", "=", {1, 2}}}, {"j"}},      // a list is bound as its JSON text
      {{{"floor", "in", {2, 3}}}, {"b", "j"}},
      {{{"floor", "in", json::array()}}, {}},
      {{{"floor", "in", "1"}}, {}},
      {{{"floor", ">", 1}, {"status", "=", "clean"}}, {"j"}},
      {{{"name", "=", "x' OR '1'='1"}}, {}},
  };
  for (const auto& c : cases) {
    json r = query({{"where", c.where}, {"order", {{"_rid"}}}});
    EXPECT_EQ(rids(r), c.expected) << c.where;
    EXPECT_EQ(r["total"], c.expected.size()) << c.where;
  }
  // Errors of the query builder come out of the command as the very same text.
  EXPECT_EQ(error("query", {{"key", "rooms"}, {"spec", {{"where", {{"name", "IN", {1}}}}}}}), "unknown operator IN");
  EXPECT_EQ(error("query", {{"key", "rooms"}, {"spec", {{"where", {{"x\";DROP TABLE t_rooms;--", "=", 1}}}}}}),
            "unknown column x\";DROP TABLE t_rooms;--");
  EXPECT_EQ(query(json())["total"], 4);  // the table is still there
}

// On SQLite 3.15 an unqualified "ghost" would read as the text 'ghost' and
// every row would seem to have it.
TEST_F(QueryTest, ACatalogueColumnMissingFromTheMirrorIsAnError) {
  room("r1", "Blue", nullptr, 1);
  // The catalogue now promises a column that the table does not have, so the builder accepts the
  // name and the store has to refuse it.
  exec(R"(UPDATE _tables SET columns='["name","status","floor","ghost"]' WHERE key='rooms')");
  std::string text = error("query", {{"key", "rooms"}, {"spec", {{"where", {{"ghost", "=", "ghost"}}}}}});
  EXPECT_NE(text.find("no such column"), std::string::npos) << text;
  // No condition is needed for the failure, since a page selects each catalogue column.
  text = error("query", {{"key", "rooms"}, {"spec", nullptr}});
  EXPECT_NE(text.find("no such column"), std::string::npos) << text;
}

// SQLite 3.15 binds at most 999 values: longer `in` lists are read from a
// temporary table, and must select exactly what the same values bound would.
TEST_F(QueryTest, LongInListsSelectWhatTheSameValuesBoundWould) {
  room("n", nullptr, "dirty", 1);
  room("a", "A", "clean", 1);
  room("b", "B", nullptr, 2);
  room("j", "[1,2]", "clean", 3);
  room("q", "x' OR '1'='1", "clean", 4);
  room("f", "F", "clean", 2.5);
  // Values that match no row, to make a list of `count` elements.
  auto padded = [](json list, std::size_t count) {
    // The list is a copy, so the case's own values stay as they are. {2,3} padded to 1000 gains
    // the 998 numbers from 1000000 to 1000997, which lie far from the floors, names and ids above.
    for (std::size_t i = 0; list.size() < count; ++i) list.push_back(1'000'000 + static_cast<int>(i));
    return list;
  };
  struct Case {
    std::string column;
    json values;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"floor", {2, 3}, {"b", "j"}},
      {"floor", {"2", "3"}, {}},         // texts never equal integers in an untyped column
      {"floor", {true}, {"a", "n"}},     // true is 1
      {"floor", {2.5, nullptr}, {"f"}},  // NULL in the list matches nothing
      {"name", {"x' OR '1'='1", "B"}, {"b", "q"}},
      {"name", {{1, 2}}, {"j"}},  // a list value is its JSON text
      {"_rid", {"a", "q", "zz"}, {"a", "q"}},
  };
  for (const auto& c : cases) {
    // The short list is bound directly and sets the standard: the same expectation must hold for
    // it and for each padded list.
    json short_list = query({{"where", {{c.column, "in", c.values}}}, {"order", {{"_rid"}}}});
    EXPECT_EQ(rids(short_list), c.expected) << c.values;
    // 1000 is the first length that can no longer be bound; the larger ones go well past the
    // limit.
    for (std::size_t count : {1000u, 3000u, 10000u}) {
      json spec = {{"where", {{c.column, "in", padded(c.values, count)}}}, {"order", {{"_rid"}}}};
      // Shows that the plan really takes the way through the temporary table; otherwise the
      // comparison would pass without testing it.
      ASSERT_FALSE(build_query(rooms, spec)->in_lists.empty()) << count;
      json long_list = query(spec);
      EXPECT_EQ(rids(long_list), c.expected) << c.values << " in a list of " << count;
      // The total comes from the same condition, so it must agree with the rows for a long list
      // too.
      EXPECT_EQ(long_list["total"], c.expected.size()) << c.values;
    }
  }
  // Two long lists and a search in one query; the limit of bound values
  // counts the search terms too (998 + 1 still binds, 999 + 1 does not).
  json two = query({{"where", {{"floor", "in", padded({1, 2}, 5000)}, {"_rid", "in", padded({"a", "b", "n"}, 5000)}}},
                    {"search", {{"text", "b"}, {"cols", {"name"}}}}});
  // The lists leave n, a and b. The search then keeps b, whose name B matches without regard to
  // case; the NULL name of n matches nothing.
  EXPECT_EQ(rids(two), std::vector<std::string>{"b"});
  json search = {{"text", "a"}, {"cols", {"name"}}};
  // 998 list values and one search term make 999, which still fits.
  EXPECT_TRUE(build_query(rooms, {{"where", {{"floor", "in", padded({1}, 998)}}}, {"search", search}})
                  ->in_lists.empty());
  EXPECT_FALSE(build_query(rooms, {{"where", {{"floor", "in", padded({1}, 999)}}}, {"search", search}})
                   ->in_lists.empty());
  // Floor 1 selects n and a, and the search keeps a: the list read from the table and the bound
  // search term work together in one statement.
  EXPECT_EQ(rids(query({{"where", {{"floor", "in", padded({1}, 999)}}}, {"search", search}})),
            std::vector<std::string>{"a"});
  // Nothing of a call is left for the next one.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM temp._query_in"), json::parse("[[0]]"));
}

TEST_F(QueryTest, GatedCommandsAnswerLockedAndTouchNothing) {
  // The flag is set directly in the state. Commands that just read, query and outbox_list, are
  // held back as well as those that write.
  st_->pin_locked.with([](bool& locked) { locked = true; });
  EXPECT_EQ(error("query", {{"key", "rooms"}, {"spec", nullptr}}), "locked");
  EXPECT_EQ(error("perform", {{"action", "a"}, {"body", nullptr}}), "locked");
  EXPECT_EQ(error("outbox_list", json::object()), "locked");
  EXPECT_EQ(error("outbox_retry", {{"id", 1}}), "locked");
  EXPECT_EQ(error("outbox_discard", {{"id", 1}}), "locked");
  // Queried through the store itself and not through outbox_list, which answers "locked" here.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM _outbox"), json::parse("[[0]]"));
  EXPECT_TRUE(events_.events().empty());
}

TEST(TrimUnicodeSpace, TrimsWhiteSpaceAtBothEndsOnly) {
  // With no other character to stop at, the whole text goes and the result is empty.
  EXPECT_EQ(trim_unicode_space(" \t\r\n\v\f"), "");
  // The wide space and the line separator in front go, as do U+205F and U+0085 at the end, while
  // the no-break space between the letters stays.
  EXPECT_EQ(trim_unicode_space("\u3000\u2028a \u00a0b\u205f\u0085"), "a \u00a0b");
  EXPECT_EQ(trim_unicode_space("\u00e9t\u00e9"), "\u00e9t\u00e9");  // multi-byte letters at the ends stay
  EXPECT_EQ(trim_unicode_space("x\u200b"), "x\u200b");                  // zero width space is not white space
}

}  // namespace
}  // namespace dlx::commands_test
