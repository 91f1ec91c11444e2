// Mirror tables and shadow rows: layout and indexes, row ids,
// the UPDATE-then-INSERT upsert, deletions, replacement, and names outside
// the rule.
#include "store_fixture.hpp"

using namespace dlx;
using dlx::testing::J;
using dlx::testing::StoreTest;
using nlohmann::json;

namespace {

class MirrorTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    rooms_ = add_table("rooms", {"id", "name", "status", "room_id"}, {"id"});
  }
  // _rid, _pending and the columns of every row, in rowid order.
  json table(const std::string& key = "rooms") {
    json all = json::array();
    for (auto& r : rows("SELECT * FROM t_" + key + " ORDER BY rowid")) all.push_back(r);
    return all;
  }
  json shadow(const std::string& rid, const std::string& key = "rooms") {
    return one("SELECT vals FROM _shadow WHERE key='" + key + "' AND rid='" + rid + "'");
  }
  void apply(const std::vector<json>& payload, const std::vector<std::string>* columns = nullptr) {
    auto ok = apply_rows(db(), rooms_, columns ? *columns : rooms_.columns, payload);
    ASSERT_TRUE(ok) << ok.error().message;
  }
  TableInfo rooms_;
};

}  // namespace

TEST_F(MirrorTest, LayoutAndIndexes) {
  auto cols = rows("PRAGMA table_info(t_rooms)");
  std::vector<std::string> names;
  for (auto& c : cols) names.push_back(c[1]);
  EXPECT_EQ(names, (std::vector<std::string>{"_rid", "_pending", "id", "name", "status", "room_id"}));
  EXPECT_EQ(cols[0][2], "TEXT");
  EXPECT_EQ(cols[0][5], 1);  // primary key
  EXPECT_EQ(cols[1][3], 1);  // NOT NULL
  EXPECT_EQ(cols[1][4], "0");
  EXPECT_EQ(cols[2][2], "");  // no declared type

  add_table("things", {"id_room", "_id", "extension", "status_x", "xstatus", "guest_id", "ID", "a_id_b"}, {"_id"});
  auto idx = rows("SELECT name, sql FROM sqlite_master WHERE type='index' AND tbl_name='t_things' "
                  "AND sql IS NOT NULL ORDER BY name");
  std::vector<std::string> got;
  for (auto& r : idx) got.push_back(r[1]);
  EXPECT_EQ(got, (std::vector<std::string>{"CREATE INDEX \"i_6_things__id\" ON \"t_things\"(\"_id\")",
                                           "CREATE INDEX \"i_6_things_extension\" ON \"t_things\"(\"extension\")",
                                           "CREATE INDEX \"i_6_things_guest_id\" ON \"t_things\"(\"guest_id\")"}));
  EXPECT_EQ(one("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND tbl_name='t_rooms' AND sql IS NOT NULL"), 2);
}

// The fault: "i_{}_{}" gives i_a_b_c_id for (a_b, c_id) and for (a, b_c_id).
TEST_F(MirrorTest, IndexNamesOfDifferentPairsNeverCollide) {
  auto first = create_mirror_table(db(), "a_b", {"c_id"});
  ASSERT_TRUE(first) << first.error().message;
  auto second = create_mirror_table(db(), "a", {"b_c_id"});
  ASSERT_TRUE(second) << second.error().message;
  auto third = create_mirror_table(db(), "a_b_c", {"id"});
  ASSERT_TRUE(third) << third.error().message;
  EXPECT_EQ(one("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name LIKE 'i\\_%' ESCAPE '\\' "
                "AND tbl_name IN ('t_a_b', 't_a', 't_a_b_c')"),
            2);
  EXPECT_NE(mirror_index_name("a_b", "c_id"), mirror_index_name("a", "b_c_id"));
  EXPECT_NE(mirror_index_name("ab_1", "x_id"), mirror_index_name("ab", "1_x_id"));
  // Recreating a table (DROP then CREATE) works again and again.
  for (int i = 0; i < 3; ++i) {
    auto again = create_mirror_table(db(), "a_b", {"c_id", "x"});
    ASSERT_TRUE(again) << again.error().message;
  }
  EXPECT_EQ(rows("PRAGMA table_info(t_a_b)").size(), 4u);
}

TEST_F(MirrorTest, NamesOutsideTheRuleNeverReachSql) {
  auto before = one("SELECT COUNT(*) FROM sqlite_master");
  const std::vector<std::pair<std::string, std::vector<std::string>>> bad = {
      {"x\"; DROP TABLE _meta; --", {"id"}},
      {"rooms2", {"id", "a\" TEXT, \"b"}},
      {"", {"id"}},
      {std::string(65, 'k'), {"id"}},
      {"rooms2", {}},
      {"rooms2", {"ok", ""}},
  };
  for (const auto& [key, columns] : bad) {
    EXPECT_FALSE(create_mirror_table(db(), key, columns)) << key;
  }
  EXPECT_EQ(one("SELECT COUNT(*) FROM sqlite_master"), before);
  EXPECT_TRUE(create_mirror_table(db(), std::string(64, 'k'), {std::string(64, 'c')}));

  TableInfo evil{"x\"y", 1, {"id"}, {"id"}, false, std::nullopt};
  EXPECT_FALSE(apply_rows(db(), evil, evil.columns, J({"[1]"})));
  EXPECT_FALSE(replace_table(db(), evil, evil.columns, J({"[1]"})));
  const std::vector<std::string> ids{"1"};
  EXPECT_FALSE(delete_rows(db(), "x\"y", ids));
  TableInfo evil_col{"rooms", 1, {"id", "na\"me"}, {"id"}, false, std::nullopt};
  EXPECT_FALSE(apply_rows(db(), evil_col, evil_col.columns, J({"[1, 2]"})));
  EXPECT_EQ(table().size(), 0u);
  EXPECT_FALSE(db().in_transaction());
}

TEST(RowId, Cases) {
  struct Case {
    std::vector<std::string> columns, pk;
    const char* row;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{"id", "name"}, {"id"}, R"([12, "x"])", "12"},
      {{"id", "name"}, {"name"}, R"([12, "B"])", "B"},
      {{"code", "n"}, {"code", "n"}, R"(["B", 12])", "B:12"},
      {{"code", "n"}, {"code", "n"}, R"([null, 12])", ":12"},
      {{"code", "n"}, {"n", "code"}, R"(["B", 12])", "12:B"},
      {{"id"}, {"id"}, R"([12.5])", "12.5"},
      {{"id"}, {"id"}, R"([7.0])", "7.0"},
      {{"id"}, {"id"}, R"([7])", "7"},
      {{"id"}, {"id"}, R"([-3])", "-3"},
      {{"id"}, {"id"}, R"([true])", "true"},
      {{"id"}, {"id"}, R"([false])", "false"},
      {{"id"}, {"id"}, R"([[1, "a"]])", "[1,\"a\"]"},
      {{"id"}, {"id"}, R"([{"b": 1, "a": 2}])", "{\"a\":2,\"b\":1}"},
      {{"id"}, {"id"}, R"([""])", ""},
      {{"id"}, {"id"}, R"(["a:b"])", "a:b"},
      {{"id"}, {"id"}, R"(["quote\"d"])", "quote\"d"},
      {{"id"}, {"id"}, R"([18446744073709551615])", "18446744073709551615"},
      {{"id"}, {"id"}, R"([-9223372036854775808])", "-9223372036854775808"},
      {{"id"}, {"missing"}, R"([1])", ""},
      {{"id", "n"}, {"missing", "id"}, R"([1, 2])", ":1"},
      {{"id"}, {}, R"([1])", ""},
      {{"id", "id"}, {"id"}, R"([1, 2])", "1"},  // the first position with the name
      {{"a", "b"}, {"b"}, R"([1])", ""},         // too short: no crash
      {{"a"}, {"a"}, R"("not an array")", ""},
  };
  for (const Case& c : cases) {
    TableInfo t{"k", 1, c.columns, c.pk, false, std::nullopt};
    EXPECT_EQ(row_id(t, json::parse(c.row)), c.want) << c.row;
  }
}

TEST_F(MirrorTest, UpsertCases) {
  struct Step {
    const char* name;
    std::vector<std::string> columns;  // empty: the table's own
    std::vector<json> payload;
    const char* table_after;          // JSON array of rows in rowid order
  };
  const std::vector<std::string> reordered{"name", "id", "status", "room_id"};
  const std::vector<std::string> narrow{"id", "name", "status"};
  const std::vector<std::string> wide{"id", "name", "status", "room_id", "x"};
  const std::vector<std::string> renamed{"id", "Name", "status", "room_id"};
  const std::vector<Step> steps = {
      {"a new row", {}, J({R"([1, "One", "free", null])"}), R"([["1",0,1,"One","free",null]])"},
      {"rows in order, the first updated", {}, J({R"([2, "Two", "dirty", 7])", R"([1, "Uno", "free", 5])"}),
       R"([["1",0,1,"Uno","free",5],["2",0,2,"Two","dirty",7]])"},
      {"reordered columns write nothing", reordered, J({R"(["X", 3, "free", null])"}),
       R"([["1",0,1,"Uno","free",5],["2",0,2,"Two","dirty",7]])"},
      {"fewer columns write nothing", narrow, J({R"([3, "X", "free"])"}),
       R"([["1",0,1,"Uno","free",5],["2",0,2,"Two","dirty",7]])"},
      {"more columns write nothing", wide, J({R"([3, "X", "free", null, 1])"}),
       R"([["1",0,1,"Uno","free",5],["2",0,2,"Two","dirty",7]])"},
      {"other bytes write nothing", renamed, J({R"([3, "X", "free", null])"}),
       R"([["1",0,1,"Uno","free",5],["2",0,2,"Two","dirty",7]])"},
      {"wrong-width rows skipped", {},
       J({R"([3, "X", "free"])", R"([4, "Four", "free", null])", R"([5, "X", "free", null, 1])", R"(7)",
          R"({"id": 6})"}),
       R"([["1",0,1,"Uno","free",5],["2",0,2,"Two","dirty",7],["4",0,4,"Four","free",null]])"},
      {"values keep their types", {}, J({R"([2, {"b":1,"a":[true]}, 2.5, 9007199254740993])"}),
       R"([["1",0,1,"Uno","free",5],["2",0,2,"{\"a\":[true],\"b\":1}",2.5,9007199254740993],["4",0,4,"Four","free",null]])"},
      {"an empty payload", {}, {}, R"([["1",0,1,"Uno","free",5],["2",0,2,"{\"a\":[true],\"b\":1}",2.5,9007199254740993],["4",0,4,"Four","free",null]])"},
  };
  for (const Step& s : steps) {
    apply(s.payload, s.columns.empty() ? nullptr : &s.columns);
    EXPECT_EQ(table(), json::parse(s.table_after)) << s.name;
  }
}

TEST_F(MirrorTest, UpdateKeepsTheRowidAndClearsPending) {
  apply(J({R"([1, "a", "free", null])", R"([2, "b", "free", null])", R"([3, "c", "free", null])"}));
  auto before = rows("SELECT rowid, _rid FROM t_rooms ORDER BY rowid");
  exec("UPDATE t_rooms SET _pending=1, name='local' WHERE _rid='1'");  // pending, but no shadow row
  apply(J({R"([1, "server", "dirty", 4])"}));
  EXPECT_EQ(rows("SELECT rowid, _rid FROM t_rooms ORDER BY rowid"), before);
  // An unordered scan still meets the rows in their first order.
  EXPECT_EQ(rows("SELECT _rid, name FROM t_rooms"), (std::vector<json>{{"1", "server"}, {"2", "b"}, {"3", "c"}}));
  EXPECT_EQ(table()[0], json::parse(R"(["1",0,1,"server","dirty",4])"));
}

TEST_F(MirrorTest, ShadowedRowChangesOnlyVals) {
  apply(J({R"([1, "server", "free", null])"}));
  exec("UPDATE t_rooms SET _pending=1, name='local' WHERE _rid='1'");
  add_shadow("rooms", "1", R"({"id":1,"name":"server","room_id":null,"status":"free"})");
  add_shadow("rooms", "9", std::nullopt);  // a shadow row for a row the mirror does not have
  apply(J({R"([1, "newer", "dirty", {"z":1,"a":2.50}])", R"([9, "nine", "free", 18446744073709551615])"}));
  EXPECT_EQ(table(), json::parse(R"([["1",1,1,"local","free",null]])"));
  EXPECT_EQ(shadow("1"), R"({"id":1,"name":"newer","room_id":{"a":2.5,"z":1},"status":"dirty"})");
  EXPECT_EQ(shadow("9"), R"({"id":9,"name":"nine","room_id":18446744073709551615,"status":"free"})");
  EXPECT_EQ(one("SELECT COUNT(*) FROM _shadow"), 2);
}

TEST_F(MirrorTest, RollbackLeavesNothing) {
  {
    auto tx = Transaction::begin(db());
    ASSERT_TRUE(tx);
    apply(J({R"([1, "a", "free", null])", R"([2, "b", "free", null])"}));
    EXPECT_EQ(table().size(), 2u);
  }
  EXPECT_EQ(table().size(), 0u);
  EXPECT_FALSE(db().in_transaction());
}

TEST_F(MirrorTest, AFailureMidPayloadEndsTheCallAndTheCallerRollsBack) {
  // A trigger makes the second row fail; the first stays written until the caller rolls back.
  exec("CREATE TRIGGER no_two BEFORE INSERT ON t_rooms WHEN NEW.id = 2 BEGIN SELECT RAISE(ABORT, 'two'); END;");
  auto tx = Transaction::begin(db());
  ASSERT_TRUE(tx);
  auto ok = apply_rows(db(), rooms_, rooms_.columns,
                       J({R"([1, "a", "free", null])", R"([2, "b", "free", null])", R"([3, "c", "free", null])"}));
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error().message, "two");
  EXPECT_EQ(table().size(), 1u);
  ASSERT_TRUE(tx->rollback());
  EXPECT_EQ(table().size(), 0u);
  // The cached statements were reset: dropping the table works.
  exec("DROP TRIGGER no_two");
  EXPECT_TRUE(create_mirror_table(db(), "rooms", rooms_.columns));
}

TEST_F(MirrorTest, MissingMirrorTableIsAnError) {
  TableInfo ghost{"ghost", 1, {"id"}, {"id"}, false, std::nullopt};
  auto ok = apply_rows(db(), ghost, ghost.columns, J({"[1]"}));
  ASSERT_FALSE(ok);
  EXPECT_NE(ok.error().message.find("no such table"), std::string::npos);
  const std::vector<std::string> ids{"1"};
  EXPECT_FALSE(delete_rows(db(), "ghost", ids));
  EXPECT_FALSE(replace_table(db(), ghost, ghost.columns, J({"[1]"})));
  // A catalogue row without columns (a malformed _tables row) writes nothing and is no error.
  TableInfo hollow{"ghost", 1, {}, {}, false, std::nullopt};
  EXPECT_TRUE(apply_rows(db(), hollow, {}, J({"[]"})));
  EXPECT_TRUE(replace_table(db(), hollow, {}, J({"[]"})));
}

TEST_F(MirrorTest, DeleteRowsCases) {
  apply(J({R"([1, "a", "free", null])", R"([2, "b", "free", null])", R"([3, "c", "free", null])"}));
  exec("UPDATE t_rooms SET _pending=1 WHERE _rid='2'");
  add_shadow("rooms", "2", R"({"id":2})");
  const std::vector<std::string> ids{"1", "2", "404", ""};
  ASSERT_TRUE(delete_rows(db(), "rooms", ids));
  EXPECT_EQ(rows("SELECT _rid, _pending FROM t_rooms ORDER BY rowid"), (std::vector<json>{{"2", 1}, {"3", 0}}));
  EXPECT_EQ(shadow("2"), nullptr);
  EXPECT_EQ(one("SELECT COUNT(*) FROM _shadow"), 1);
  ASSERT_TRUE(delete_rows(db(), "rooms", {}));
  EXPECT_EQ(table().size(), 2u);
}

TEST_F(MirrorTest, ReplaceTableCases) {
  apply(J({R"([1, "a", "free", null])", R"([2, "b", "free", null])", R"([3, "c", "free", null])"}));
  exec("UPDATE t_rooms SET _pending=1, name='local' WHERE _rid='2'");
  add_shadow("rooms", "2", R"({"id":2,"name":"b","room_id":null,"status":"free"})");

  // Columns that do not match: untouched, stale rows included.
  const std::vector<std::string> reordered{"name", "id", "status", "room_id"};
  ASSERT_TRUE(replace_table(db(), rooms_, reordered, {}));
  EXPECT_EQ(table().size(), 3u);

  // Keep 3, add 4, 1 is stale; 2 is shadowed and stale: its vals become NULL.
  ASSERT_TRUE(replace_table(db(), rooms_, rooms_.columns,
                            J({R"([3, "c2", "free", null])", R"([4, "d", "free", null])", R"([5, "short"])"})));
  EXPECT_EQ(table(), json::parse(R"([["2",1,2,"local","free",null],["3",0,3,"c2","free",null],["4",0,4,"d","free",null]])"));
  EXPECT_EQ(shadow("2"), nullptr);

  // A shadowed row that is in the payload gets its vals back.
  ASSERT_TRUE(replace_table(db(), rooms_, rooms_.columns, J({R"([2, "srv", "free", null])"})));
  EXPECT_EQ(table(), json::parse(R"([["2",1,2,"local","free",null]])"));
  EXPECT_EQ(shadow("2"), R"({"id":2,"name":"srv","room_id":null,"status":"free"})");

  // An empty payload removes everything but shadowed rows.
  ASSERT_TRUE(replace_table(db(), rooms_, rooms_.columns, {}));
  EXPECT_EQ(table(), json::parse(R"([["2",1,2,"local","free",null]])"));
  EXPECT_EQ(shadow("2"), nullptr);
}

TEST_F(MirrorTest, TwoKeyColumnsAndNullKeys) {
  TableInfo rates = add_table("rates", {"code", "night", "price"}, {"code", "night"});
  ASSERT_TRUE(apply_rows(db(), rates, rates.columns,
                         J({R"(["B", 12, 1.5])", R"([null, 12, 2])", R"(["B", 12.0, 3])", R"(["B", 12, 4])"})));
  EXPECT_EQ(rows("SELECT _rid, price FROM t_rates ORDER BY rowid"),
            (std::vector<json>{{"B:12", 4}, {":12", 2}, {"B:12.0", 3}}));
}

// Both ways of writing a row end the same: a taken key is updated, a
// shadowed row's server values go to the shadow, wrong-width rows are skipped.
TEST_F(MirrorTest, InsertFirstEndsLikeTheUpsert) {
  const std::vector<json> page = J({R"([1,"a","ready",null])", R"([2,"b","dirty",7])", R"([1,"a2","ready",null])",
                                     R"([3,"c"])", R"([4,"d","ready",1])"});
  json results = json::array();
  for (RowWrite mode : {RowWrite::upsert, RowWrite::insert_first}) {
    ASSERT_TRUE(db().exec("DELETE FROM t_rooms; DELETE FROM _shadow;"
                          "INSERT INTO t_rooms(_rid,_pending,id,name,status,room_id) VALUES('2',1,2,'mine','ready',NULL);"
                          "INSERT INTO _shadow(key,rid,vals) VALUES('rooms','2',NULL);"));
    auto ok = apply_rows(db(), rooms_, rooms_.columns, page, mode);
    ASSERT_TRUE(ok) << ok.error().message;
    results.push_back(json{{"rows", table()}, {"shadow", shadow("2")}});
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[1]["rows"], json::parse(R"([["2",1,2,"mine","ready",null],["1",0,1,"a2","ready",null],["4",0,4,"d","ready",1]])"));
  EXPECT_EQ(results[1]["shadow"], R"({"id":2,"name":"b","room_id":7,"status":"dirty"})");
}

// apply_rows reads the table's shadow rids once per call, or probes row by
// row when the table has more shadow rows than the call has rows: on either
// side of that line, and in both ways of writing, each row of a page that
// mixes shadowed and plain rows goes to the right place.
TEST_F(MirrorTest, ShadowRoutingHoldsForAnyNumberOfShadowRows) {
  const std::vector<json> page = J({R"([1,"a","ready",null])", R"([2,"b","dirty",7])", R"([3,"c","ready",1])",
                                     R"([4,"d","ready",2])"});
  const json want_rows = json::parse(R"([["2",1,2,"mine","ready",null],["1",0,1,"a","ready",null],["3",0,3,"c","ready",1]])");
  // Shadow rows for rids the page does not name: none, enough to fill the set
  // to the page's size, one more than that, many more.
  for (int extra : {0, 2, 3, 50}) {
    for (RowWrite mode : {RowWrite::upsert, RowWrite::insert_first}) {
      const std::string label = "extra " + std::to_string(extra) + (mode == RowWrite::upsert ? " upsert" : " insert_first");
      exec("DELETE FROM t_rooms; DELETE FROM _shadow;"
           "INSERT INTO t_rooms(_rid,_pending,id,name,status,room_id) VALUES('2',1,2,'mine','ready',NULL);");
      add_shadow("rooms", "2", std::nullopt);
      add_shadow("rooms", "4", R"({"id":4})");     // a shadowed row the mirror does not have
      add_shadow("other", "1", R"({"kept":1})");   // another table's shadow row with the same rid
      // Their rids sort before the page's: a set cut short would miss those.
      for (int i = 0; i < extra; ++i) add_shadow("rooms", "0x" + std::to_string(i), std::nullopt);
      auto ok = apply_rows(db(), rooms_, rooms_.columns, page, mode);
      ASSERT_TRUE(ok) << label << ": " << ok.error().message;
      EXPECT_EQ(table(), want_rows) << label;
      EXPECT_EQ(shadow("2"), R"({"id":2,"name":"b","room_id":7,"status":"dirty"})") << label;
      EXPECT_EQ(shadow("4"), R"({"id":4,"name":"d","room_id":2,"status":"ready"})") << label;
      EXPECT_EQ(shadow("1", "other"), R"({"kept":1})") << label;
      EXPECT_EQ(one("SELECT COUNT(*) FROM _shadow"), 3 + extra) << label;
    }
  }
}

// A page large enough for several multi-row batches of insert_first, with
// what forces a batch back to row-by-row writes: a key the table already
// holds, a key twice in one batch and across batches and in the last rows,
// shadowed rows and wrong-width rows between them. It ends exactly as the
// upsert does: same rows, same rowid order, same shadow values.
TEST_F(MirrorTest, BatchedFillingEndsLikeRowByRowUpserts) {
  std::vector<json> page;
  for (int i = 1; i <= 330; ++i) {
    if (i % 37 == 0) page.push_back(json::array({i, "short"}));  // skipped
    page.push_back(json::array({i, "n" + std::to_string(i), i % 2 ? "ready" : "dirty", i % 5 ? json(i % 7) : json()}));
  }
  page.push_back(json::array({5, "five again", "ready", 1}));      // in the first batch's range of ids, later
  page.push_back(json::array({150, "150 again", "dirty", 2}));     // repeated across batches
  page.insert(page.begin() + 20, json::array({12, "12 later", "ready", 3}));  // twice in the first batch
  page.push_back(json::array({329, "329 again", "ready", 4}));     // twice in the last rows
  json results = json::array();
  for (RowWrite mode : {RowWrite::upsert, RowWrite::insert_first}) {
    exec("DELETE FROM t_rooms; DELETE FROM _shadow;"
         "INSERT INTO t_rooms(_rid,_pending,id,name,status,room_id) VALUES('170',1,170,'old','ready',NULL);"
         "INSERT INTO t_rooms(_rid,_pending,id,name,status,room_id) VALUES('44',1,44,'mine','ready',NULL);");
    add_shadow("rooms", "44", std::nullopt);   // shadowed and present
    add_shadow("rooms", "210", std::nullopt);  // shadowed and absent
    auto ok = apply_rows(db(), rooms_, rooms_.columns, page, mode);
    ASSERT_TRUE(ok) << ok.error().message;
    results.push_back(json{{"rows", table()},
                           {"rowids", rows("SELECT rowid, _rid FROM t_rooms ORDER BY rowid")},
                           {"shadow", rows("SELECT key, rid, vals FROM _shadow ORDER BY key, rid")}});
  }
  EXPECT_EQ(results[0], results[1]);
  const json& rows_after = results[1]["rows"];
  ASSERT_EQ(rows_after.size(), 329u);  // 330 ids, 210 shadowed and absent
  auto row_of = [&](const std::string& rid) {
    for (const json& r : rows_after)
      if (r[0] == rid) return r;
    return json();
  };
  EXPECT_EQ(row_of("170"), json::parse(R"(["170",0,170,"n170","dirty",null])"));  // was there: updated, pending cleared
  EXPECT_EQ(row_of("44"), json::parse(R"(["44",1,44,"mine","ready",null])"));  // shadowed: untouched
  EXPECT_EQ(row_of("12"), json::parse(R"(["12",0,12,"12 later","ready",3])"));  // the later of the two
  EXPECT_EQ(row_of("5"), json::parse(R"(["5",0,5,"five again","ready",1])"));
  EXPECT_EQ(row_of("150"), json::parse(R"(["150",0,150,"150 again","dirty",2])"));
  EXPECT_EQ(row_of("329"), json::parse(R"(["329",0,329,"329 again","ready",4])"));
  EXPECT_EQ(row_of("37"), json::parse(R"(["37",0,37,"n37","ready",2])"));      // its short twin skipped
  EXPECT_EQ(shadow("44"), R"({"id":44,"name":"n44","room_id":2,"status":"dirty"})");
  EXPECT_EQ(shadow("210"), R"({"id":210,"name":"n210","room_id":null,"status":"dirty"})");
}
