// The store: opening and keying, the schema, `_meta`, the
// catalogue, the wipe, the value conversions, names, statements and
// transactions.
#include <cmath>
#include <fstream>
#include <limits>
#include <random>

#include "store_fixture.hpp"
#include "util/codec.hpp"

using namespace dlx;
using dlx::testing::StoreTest;
using nlohmann::json;

namespace {

// Reads at most n bytes. The final resize cuts the string to what was really read, so a shorter
// file gives a shorter string and a missing one gives "".
std::string file_head(const std::filesystem::path& path, std::size_t n) {
  std::ifstream in(path, std::ios::binary);
  std::string head(n, '\0');
  in.read(head.data(), static_cast<std::streamsize>(n));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head;
}

}  // namespace

// ---- Opening ---------------------------------------------------------------

TEST_F(StoreTest, FirstOpenCreatesFileWalAndSchema) {
  EXPECT_TRUE(std::filesystem::exists(path_));
  // In WAL mode a write goes to the -wal file, with -shm as its shared index. Both exist while the
  // connection is open, so they are checked after a write and before the store closes.
  ASSERT_TRUE(meta_set(db(), "k", "v"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "dormelux.db-wal"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "dormelux.db-shm"));
  EXPECT_EQ(one("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(one("PRAGMA synchronous"), 1);  // NORMAL
  // The filter removes SQLite's own objects, such as automatic indexes. There is no filter on
  // type, so a new named index or view in the schema would also have to be added to the expected
  // list.
  auto names = rows("SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name");
  std::vector<std::string> got;
  for (auto& r : names) got.push_back(r[0]);
  EXPECT_EQ(got, (std::vector<std::string>{"_meta", "_outbox", "_outbox_state", "_refmap", "_shadow", "_tables", "_unseen"}));
  EXPECT_FALSE(db().in_transaction());
}

TEST_F(StoreTest, FileIsEncryptedAndPagesAre4096) {
  ASSERT_TRUE(meta_set(db(), "secret", "plain text that must not show"));
  // The checkpoint moves the written pages from the WAL into the main file. Without it the text
  // could still be only in the -wal file, and the search of the main file below would prove
  // nothing.
  exec("PRAGMA wal_checkpoint(TRUNCATE)");
  std::string head = file_head(path_, 16);
  ASSERT_EQ(head.size(), 16u);
  // A plain SQLite file starts with 15 visible characters and a NUL. The explicit length 16 keeps
  // that NUL in the comparison.
  EXPECT_NE(head, std::string("SQLite format 3\0", 16));
  EXPECT_EQ(one("PRAGMA cipher_page_size"), "4096");
  json version = one("PRAGMA cipher_version");
  ASSERT_TRUE(version.is_string());
  EXPECT_FALSE(version.get<std::string>().empty());
  // Pins the exact SQLite version, so an upgrade of the library fails here until the expected text
  // is changed too.
  EXPECT_EQ(std::string(sqlite3_libversion()), "3.15.2");
  EXPECT_EQ(std::filesystem::file_size(path_) % 4096, 0u);
  std::ifstream in(path_, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(all.find("plain text that must not show"), std::string::npos);
}

TEST_F(StoreTest, WrongKeyFailsAtTheSchemaBatch) {
  ASSERT_TRUE(meta_set(db(), "k", "v"));
  // Closes the fixture's store first, so that the opens below start from the file and not beside a
  // live connection. db() must not be used after this point.
  store_.reset();
  std::string other = hex_encode(random_bytes(32));
  auto wrong = open_store(path_, other);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().code, SQLITE_NOTADB);

  // By hand, the steps before the batch all succeed with the wrong key.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  Store manual = Store::adopt(raw);
  // Inside the SQL string each doubled quote stands for one, so SQLCipher receives x'...' around
  // the hex digits. That form is taken as the raw key, without deriving one from a passphrase.
  EXPECT_TRUE(manual.exec("PRAGMA key='x''" + other + "'''"));
  EXPECT_TRUE(manual.exec("PRAGMA cipher_page_size = 4096"));
  EXPECT_TRUE(manual.exec("PRAGMA cipher_version"));
  // Setting a key reads nothing from the file. The schema batch is the first step that needs a
  // decrypted page, so the wrong key shows only here.
  auto batch = apply_schema(manual);
  ASSERT_FALSE(batch);
  EXPECT_EQ(batch.error().code, SQLITE_NOTADB);
  EXPECT_EQ(batch.error().message, "file is encrypted or is not a database");

  // The failed attempts must leave the file as it was: the right key still opens it and finds the
  // value written at the start.
  auto right = open_store(path_, key_);
  ASSERT_TRUE(right) << right.error().message;
  EXPECT_EQ(meta_get(*right, "k"), "v");
}

TEST_F(StoreTest, ReopenKeepsDataAndUpperCaseKeyIsTheSameKey) {
  ASSERT_TRUE(meta_set(db(), "k", "v"));
  store_.reset();
  // The first pass uses the key as made, the second the same digits in upper case. Each store
  // closes at the end of its pass, so the second pass is also another reopen.
  for (int i = 0; i < 2; ++i) {
    std::string key = key_;
    if (i == 1) std::transform(key.begin(), key.end(), key.begin(), ::toupper);
    auto again = open_store(path_, key);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(meta_get(*again, "k"), "v");
  }
}

// Uses plain TEST because no open store is wanted, so it makes and removes its own folder.
TEST(StoreOpen, RefusesKeysThatAreNotRawHexAndBadPaths) {
  auto dir = dlx::testing::make_temp_dir();
  // The keys are empty, one digit short, one too long, and three of the right length 64: one with
  // a letter outside hex, one with a quote that would end the x'...' literal, and one of spaces
  // only.
  for (std::string key : {std::string(), std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g",
                          std::string(62, 'a') + "'x", std::string(64, ' ')}) {
    auto opened = open_store(dir / "k.db", key);
    EXPECT_FALSE(opened) << key;
  }
  // A bad key must be refused before SQLite opens the path, because opening would create the file.
  EXPECT_FALSE(std::filesystem::exists(dir / "k.db"));
  auto missing = open_store(dir / "no" / "such" / "dir.db", std::string(64, 'a'));
  ASSERT_FALSE(missing);
  // The low byte of an extended SQLite result code is its primary code, so each variant of
  // SQLITE_CANTOPEN passes.
  EXPECT_EQ(missing.error().code & 0xff, SQLITE_CANTOPEN);
  // A plain (unencrypted) SQLite file is not a store either.
  {
    // The inner block ends the life of this unencrypted store before open_store tries the same
    // file.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "plain.db").c_str(), &raw), SQLITE_OK);
    Store plain = Store::adopt(raw);
    ASSERT_TRUE(plain.exec("CREATE TABLE x(a); INSERT INTO x VALUES(1);"));
  }
  auto plain = open_store(dir / "plain.db", std::string(64, 'a'));
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().code, SQLITE_NOTADB);
  std::filesystem::remove_all(dir);
}

// ---- _meta -----------------------------------------------------------------

TEST_F(StoreTest, MetaGetAndSet) {
  EXPECT_EQ(meta_get(db(), "missing"), std::nullopt);
  // A blob keeps its type in a TEXT column, while the integer 7 is turned into text. A missing
  // key, a NULL and a blob all read as nullopt, so meta_get does not tell them apart.
  exec("INSERT INTO _meta(k, v) VALUES('null', NULL), ('int', 7), ('blob', x'00')");
  EXPECT_EQ(meta_get(db(), "null"), std::nullopt);
  EXPECT_EQ(meta_get(db(), "int"), "7");  // TEXT affinity: stored as the text 7
  EXPECT_EQ(meta_get(db(), "blob"), std::nullopt);
  ASSERT_TRUE(meta_set(db(), "k", "one"));
  ASSERT_TRUE(meta_set(db(), "k", "two"));
  EXPECT_EQ(meta_get(db(), "k"), "two");
  // The second meta_set replaced the row instead of adding another.
  EXPECT_EQ(one("SELECT COUNT(*) FROM _meta WHERE k='k'"), 1);
  // Quotes in the key and a NUL inside the value must come back unchanged. The explicit length 3
  // is needed because the literal would otherwise end after "a".
  ASSERT_TRUE(meta_set(db(), "quote'\"", std::string("a\0b", 3)));
  EXPECT_EQ(meta_get(db(), "quote'\""), std::string("a\0b", 3));
  // Empty text is a real value and must not read as nullopt.
  ASSERT_TRUE(meta_set(db(), "", ""));
  EXPECT_EQ(meta_get(db(), ""), "");
  exec("DROP TABLE _meta");
  EXPECT_EQ(meta_get(db(), "k"), std::nullopt);  // an error reads as nothing
  // Unlike the read above, a failed write is reported to the caller.
  EXPECT_FALSE(meta_set(db(), "k", "v"));
}

// ---- Catalogue -------------------------------------------------------------

TEST_F(StoreTest, ListTablesCases) {
  auto empty = list_tables(db());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // The rows go in with b before a but are expected sorted by key. A list text that cannot be used
  // gives an empty list for that column and does not fail the call; the other columns of the row
  // are still read.
  exec(R"(INSERT INTO _tables(key, version, columns, pk, snap_done, snap_next) VALUES
    ('b', 3, '["x","y"]', '["x"]', 1, 'tok'),
    ('a', 2, 'not json', '["x"]', 2, NULL),
    ('c', 1, '["x",1]', '{"x":1}', 0, NULL),
    ('d', 1, '["x"] trailing', '[]', 1, NULL),
    ('e', -9, '[]', '[["x"]]', 0, ''))");
  auto tables = list_tables(db());
  ASSERT_TRUE(tables) << tables.error().message;
  ASSERT_EQ(tables->size(), 5u);
  const auto& t = *tables;
  EXPECT_EQ(t[0].key, "a");
  EXPECT_EQ(t[0].version, 2);
  EXPECT_TRUE(t[0].columns.empty());
  EXPECT_EQ(t[0].pk, std::vector<std::string>{"x"});
  EXPECT_FALSE(t[0].snap_done);  // 2 is not 1
  EXPECT_EQ(t[0].snap_next, std::nullopt);
  EXPECT_EQ(t[1].key, "b");
  EXPECT_EQ(t[1].columns, (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(t[1].snap_done);
  EXPECT_EQ(t[1].snap_next, "tok");
  // One wrong element discards the whole list: ["x",1] gives no names, not just "x".
  EXPECT_TRUE(t[2].columns.empty());  // not all strings
  EXPECT_TRUE(t[2].pk.empty());       // not an array
  EXPECT_TRUE(t[3].columns.empty());  // trailing text
  EXPECT_EQ(t[4].version, -9);
  EXPECT_TRUE(t[4].pk.empty());
  // An empty token is kept as a value, distinct from the nullopt that NULL gives.
  EXPECT_EQ(t[4].snap_next, "");
}

// Every list text reads as a JSON array of strings would, whether it is in
// the compact form the catalogue writes or not.
TEST_F(StoreTest, CatalogueListsReadAsJsonArraysOfStrings) {
  using names = std::vector<std::string>;
  // Accepted texts include white space, escapes and UTF-8, both escaped and as raw bytes. Texts
  // with an invalid byte, an unescaped tab, a stray comma or bracket, or a non-string element must
  // give an empty list, never a partial one.
  const std::vector<std::pair<std::string, names>> cases = {
      {R"([])", {}},
      {R"(["id"])", {"id"}},
      {R"(["id","room_id","status"])", {"id", "room_id", "status"}},
      {R"([""])", {""}},
      {R"(["a b","x-y"])", {"a b", "x-y"}},
      {R"([ "id" , "name" ])", {"id", "name"}},
      {"[\"id\"]\n", {"id"}},
      {R"(["a\"b"])", {"a\"b"}},
      {R"(["\u00e9t\u00e9"])", {"\xc3\xa9t\xc3\xa9"}},
      {"[\"\xc3\xa9t\xc3\xa9\"]", {"\xc3\xa9t\xc3\xa9"}},
      {"[\"\xff\"]", {}},
      {"[\"a\tb\"]", {}},
      {R"(["a",])", {}},
      {R"([,"a"])", {}},
      {R"(["a""b"])", {}},
      {R"(["a"]])", {}},
      {R"([]])", {}},
      {R"(["a")", {}},
      {R"("a")", {}},
      {R"([1])", {}},
      {R"(["a",null])", {}},
  };
  for (const auto& [text, want] : cases) {
    exec("DELETE FROM _tables");
    // The single parameter ?1 fills both columns, so each text is tried as columns and as pk.
    // Binding avoids SQL quoting, so quotes and invalid bytes arrive unchanged. snap_done and
    // snap_next are left to their defaults, which list_tables must accept.
    auto stmt = db().prepare("INSERT INTO _tables(key, version, columns, pk) VALUES ('k', 1, ?1, ?1)");
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->bind_text(1, text));
    ASSERT_TRUE(stmt->run());
    auto tables = list_tables(db());
    ASSERT_TRUE(tables) << text;
    ASSERT_EQ(tables->size(), 1u);
    EXPECT_EQ(tables->at(0).columns, want) << text;
    EXPECT_EQ(tables->at(0).pk, want) << text;
  }
}

TEST_F(StoreTest, ListTablesFailsOnAValueOfAnotherType) {
  // Each row has exactly one value of the wrong SQL type. This is stricter than the handling of
  // bad list text: a text that does not parse gives an empty list, but a blob in the same column
  // fails the whole call.
  for (const char* row : {"(NULL, 1, '[]', '[]', 0, NULL)", "('k', 'one', '[]', '[]', 0, NULL)",
                          "('k', 1, '[]', '[]', 'x', NULL)", "('k', 1, '[]', '[]', 0.5, NULL)",
                          "('k', 1, '[]', '[]', 0, x'00')", "('k', 1.5, '[]', '[]', 0, NULL)",
                          "('k', 1, x'5b5d', '[]', 0, NULL)"}) {
    exec("DELETE FROM _tables");
    exec(std::string("INSERT INTO _tables(key, version, columns, pk, snap_done, snap_next) VALUES ") + row);
    auto tables = list_tables(db());
    EXPECT_FALSE(tables) << row;
    // EXPECT_FALSE does not stop the test, and error() may only be read when the result holds no
    // value.
    if (!tables) {
      EXPECT_EQ(tables.error().code, SQLITE_MISMATCH) << row;
    }
  }
}

TEST_F(StoreTest, ShadowExists) {
  add_shadow("rooms", "1", std::nullopt);
  // The result is true, false or an error. Comparing with == checks the value, and an error equals
  // neither true nor false.
  EXPECT_EQ(shadow_exists(db(), "rooms", "1"), true);
  EXPECT_EQ(shadow_exists(db(), "rooms", "2"), false);
  EXPECT_EQ(shadow_exists(db(), "Rooms", "1"), false);
  exec("DROP TABLE _shadow");
  // Without a comparison this tests whether the result holds a value at all. It expects an error,
  // not the answer "no shadow".
  EXPECT_FALSE(shadow_exists(db(), "rooms", "1"));
}

TEST_F(StoreTest, WipeDropsMirrorTablesAndKeepsTheOutboxCounter) {
  add_table("rooms", {"id", "status"}, {"id"});
  add_table("guests", {"id"}, {"id"});
  exec("INSERT INTO t_rooms(_rid, id) VALUES('1', 1)");
  // One pending and one rejected operation, to show that the wipe removes operations whatever
  // their state.
  exec("INSERT INTO _outbox(op_uuid, action, body, state, created_at, updated_at) VALUES"
       "('u1','a','{}','pending',1,1), ('u2','a','{}','rejected',1,1)");
  exec("INSERT INTO _refmap VALUES('local:x', '5', 1)");
  add_shadow("rooms", "1", "{}");
  ASSERT_TRUE(meta_set(db(), "server", "https://x"));
  // A cached statement used just before the wipe must not block DROP TABLE.
  TableInfo rooms{"rooms", 1, {"id", "status"}, {"id"}, false, std::nullopt};
  ASSERT_TRUE(apply_rows(db(), rooms, rooms.columns, dlx::testing::J({"[2, \"free\"]"})));
  // The two operations above have ids 1 and 2, so this is 2. The row added after the wipe must get
  // a higher id; a counter that restarted would give 1 again.
  auto before = one("SELECT MAX(id) FROM _outbox");

  auto wiped = wipe_store(db());
  ASSERT_TRUE(wiped) << wiped.error().message;
  // In LIKE an underscore matches any character. The escape makes it literal, so only names that
  // really start with t_ are counted.
  EXPECT_EQ(one("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 't\\_%' ESCAPE '\\'"), 0);
  // _unseen is filled after the first wipe, so the second wipe has to clear it before the counts
  // below are taken.
  exec("INSERT INTO _unseen VALUES('rooms', '2')");
  auto wiped_too = wipe_store(db());
  ASSERT_TRUE(wiped_too) << wiped_too.error().message;
  for (const char* table : {"_meta", "_tables", "_outbox", "_shadow", "_refmap", "_unseen"}) {
    EXPECT_EQ(one(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
  }
  exec("INSERT INTO _outbox(op_uuid, action, body, state, created_at, updated_at) VALUES('u3','a','{}','pending',1,1)");
  EXPECT_GT(one("SELECT id FROM _outbox").get<std::int64_t>(), before.get<std::int64_t>());
  EXPECT_TRUE(wipe_store(db()));  // an empty store wipes too
}

TEST_F(StoreTest, WipeRefusesAnInvalidCatalogueKeyBeforeAnySql) {
  add_table("rooms", {"id"}, {"id"});
  // Pasted between double quotes, this key would end the identifier and run its own DROP TABLE.
  exec(R"(INSERT INTO _tables(key, version, columns, pk) VALUES('x"; DROP TABLE _meta; --', 1, '[]', '[]'))");
  ASSERT_TRUE(meta_set(db(), "k", "v"));
  auto wiped = wipe_store(db());
  EXPECT_FALSE(wiped);
  // A wipe empties _meta as well, so the surviving value shows that neither the injected statement
  // nor the wipe's own deletes took effect.
  EXPECT_EQ(meta_get(db(), "k"), "v");
}

// ---- Values ----------------------------------------------------------------

TEST_F(StoreTest, SqlToJsonCases) {
  struct Case {
    const char* expr;
    json want;
  };
  // Integers must keep all 64 bits: 9007199254740993 read as a double would become
  // 9007199254740992. Infinities and blobs have no JSON form and become null. CAST of a blob to
  // TEXT does not check the bytes, which is how invalid UTF-8 gets in here. A cut-off sequence
  // gives one replacement character, but each of a surrogate's three bytes gives its own.
  const std::vector<Case> cases = {
      {"NULL", nullptr},
      {"42", 42},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9007199254740993", 9007199254740993LL},  // above 2^53, exact
      {"1.5", 1.5},
      {"1e999", nullptr},   // +inf
      {"-1e999", nullptr},  // -inf
      {"x'00ff'", nullptr},
      {"''", ""},
      {"'h\xc3\xa9llo'", "h\xc3\xa9llo"},
      {"CAST(x'ff41' AS TEXT)", "\xef\xbf\xbd" "A"},
      {"CAST(x'41c3' AS TEXT)", "A\xef\xbf\xbd"},
      {"CAST(x'eda080' AS TEXT)", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
      {"CAST(x'f09f9880' AS TEXT)", "\xf0\x9f\x98\x80"},
      {"CAST(x'e282' AS TEXT)", "\xef\xbf\xbd"},  // a cut-off sequence is one replacement
  };
  for (const Case& c : cases) {
    auto stmt = db().prepare(std::string("SELECT ") + c.expr);
    ASSERT_TRUE(stmt) << c.expr;
    ASSERT_EQ(stmt->step(), true);
    json got = stmt->column_json(0);
    EXPECT_EQ(got, c.want) << c.expr << " gave " << json_text(got);
    // nlohmann's == calls 1 and 1.0 equal, so the type is compared separately to catch an integer
    // that comes back as a float.
    EXPECT_EQ(got.type(), c.want.type()) << c.expr;
    // By default dump throws on invalid UTF-8, so this also proves that the bad bytes were
    // replaced.
    EXPECT_NO_THROW((void)got.dump()) << c.expr;  // always representable
  }
}

// The writer a read uses for every cell gives the serializer's text exactly:
// the cases above, each single byte, and random bytes of every kind.
TEST_F(StoreTest, AppendedColumnJsonIsTheSerializersText) {
  // Covers characters that need escapes, a NUL inside the text, valid multi-byte characters, and
  // broken UTF-8: cut-off, overlong, surrogate and beyond the last code point.
  std::vector<std::string> texts = {"", "plain", "a\"b\\c/d", "\b\t\n\f\r\x01\x1f\x7f", std::string("nul\0in", 6),
                                    "h\xc3\xa9llo \xf0\x9f\x98\x80", "\xff\x41", "\x41\xc3", "\xed\xa0\x80", "\xe2\x82",
                                    "\xc0\xaf", "\xf4\x90\x80\x80", "\xf5\x80"};
  // The x after each byte means that a lead byte is followed by something that cannot continue it.
  for (int b = 0; b < 256; ++b) texts.push_back(std::string(1, static_cast<char>(b)) + "x");
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int n = 0; n < 500; ++n) {
    std::string bytes(random() % 40, '\0');
    // About a quarter of the bytes are drawn from the control characters below 0x20, which JSON
    // must escape; the rest can be any byte. Lengths run from 0 to 39.
    for (char& c : bytes) c = static_cast<char>(random() % 4 == 0 ? random() % 0x20 : random() % 256);
    texts.push_back(bytes);
  }
  auto stmt = db().prepare("SELECT ?1");
  ASSERT_TRUE(stmt);
  auto check = [&](const std::string& what) {
    ASSERT_EQ(stmt->step(), true) << what;
    // Starting with "[" shows that the writer appends to the string and does not overwrite it.
    std::string written = "[";
    stmt->append_column_json(0, written);
    EXPECT_EQ(written, "[" + json_text(stmt->column_json(0))) << what;
    // SQLite refuses to bind to a statement that is still mid-step, so the shared statement is
    // reset before the next value is bound.
    stmt->reset();
  };
  for (const std::string& text : texts) {
    ASSERT_TRUE(stmt->bind_text(1, text));
    // The bytes are named in hex because many of them cannot be printed in a failure message.
    check("bytes " + hex_encode(std::vector<std::uint8_t>(text.begin(), text.end())));
  }
  for (std::int64_t v : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{9007199254740993},
                         std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
    ASSERT_TRUE(stmt->bind_int(1, v));
    check(std::to_string(v));
  }
  // The edge values are negative zero, the smallest subnormal and infinity, which reads as null.
  // The digits must match the serializer's exactly, not merely parse to the same number.
  for (double v : {1.0, 0.1, -0.0, 1.5e300, 5e-324, 123456.78, std::numeric_limits<double>::infinity()}) {
    ASSERT_TRUE(stmt->bind_double(1, v));
    check(std::to_string(v));
  }
  ASSERT_TRUE(stmt->bind_null(1));
  check("NULL");
  // Binds through the raw handle with the length 2 given, because the first byte is NUL.
  // SQLITE_TRANSIENT makes SQLite take its own copy.
  ASSERT_EQ(sqlite3_bind_blob(stmt->raw(), 1, "\x00\xff", 2, SQLITE_TRANSIENT), SQLITE_OK);
  check("a blob");
}

// sql_to_json from an sqlite3_value, through a function of our own.
TEST_F(StoreTest, SqlToJsonOfValues) {
  // The lambda captures nothing, so it converts to the plain function pointer SQLite expects. Its
  // text dies on return, hence SQLITE_TRANSIENT for the result.
  auto fn = [](sqlite3_context* ctx, int, sqlite3_value** argv) {
    std::string text = json_text(sql_to_json(argv[0]));
    sqlite3_result_text(ctx, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  };
  ASSERT_EQ(sqlite3_create_function(db().handle(), "to_json", 1, SQLITE_UTF8, nullptr, fn, nullptr, nullptr),
            SQLITE_OK);
  // The function returns JSON as SQL text, so the expected value is the string "null" and not a
  // JSON null.
  EXPECT_EQ(one("SELECT to_json(NULL)"), "null");
  EXPECT_EQ(one("SELECT to_json(9007199254740993)"), "9007199254740993");
  EXPECT_EQ(one("SELECT to_json(0.25)"), "0.25");
  EXPECT_EQ(one("SELECT to_json(1e999)"), "null");
  EXPECT_EQ(one("SELECT to_json(x'01')"), "null");
  EXPECT_EQ(one("SELECT to_json('a\"b')"), "\"a\\\"b\"");
  EXPECT_EQ(one("SELECT to_json(CAST(x'80' AS TEXT))"), "\"\xef\xbf\xbd\"");
}

TEST_F(StoreTest, JsonToSqlCases) {
  struct Case {
    json value;
    const char* type;
    json stored;
  };
  // One past the largest signed 64-bit integer no longer fits SQLite's integer type and is stored
  // as a real, while 7.0 stays real although it is whole. Arrays and objects become compact text
  // with sorted keys: {"b":1,"a":[2,"x"]} is stored with "a" first.
  const std::vector<Case> cases = {
      {nullptr, "null", nullptr},
      {true, "integer", 1},
      {false, "integer", 0},
      {-5, "integer", -5},
      {json::parse("9223372036854775807"), "integer", std::numeric_limits<std::int64_t>::max()},
      {json::parse("-9223372036854775808"), "integer", std::numeric_limits<std::int64_t>::min()},
      {json::parse("9223372036854775808"), "real", 9223372036854775808.0},
      {json::parse("18446744073709551615"), "real", 18446744073709551615.0},
      {json::parse("9007199254740993"), "integer", 9007199254740993LL},
      {json::parse("12.5"), "real", 12.5},
      {json::parse("7.0"), "real", 7.0},
      {json::parse("1e308"), "real", 1e308},
      {std::nan(""), "null", nullptr},  // SQLite stores NaN as NULL
      {"abc", "text", "abc"},
      {"", "text", ""},
      {json::parse(R"({"b":1,"a":[2,"x"]})"), "text", R"({"a":[2,"x"],"b":1})"},
      {json::parse(R"([1, {"z":null,"y":true}])"), "text", R"([1,{"y":true,"z":null}])"},
      {json::array(), "text", "[]"},
      {json::object(), "text", "{}"},
      {json::array({std::string("\xff")}), "text", "[\"\xef\xbf\xbd\"]"},  // never throws
  };
  for (const Case& c : cases) {
    // Both uses of ?1 are one parameter, so a single bind gives the stored type and the value read
    // back.
    auto stmt = db().prepare("SELECT typeof(?1), ?1");
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(json_to_sql(*stmt, 1, c.value)) << json_text(c.value);
    ASSERT_EQ(stmt->step(), true);
    EXPECT_EQ(stmt->column_text(0), c.type) << json_text(c.value);
    EXPECT_EQ(stmt->column_json(1), c.stored) << json_text(c.value);
  }
  // Out-of-range parameter numbers are errors, not crashes.
  auto stmt = db().prepare("SELECT ?1");
  ASSERT_TRUE(stmt);
  auto bad = json_to_sql(*stmt, 2, 1);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, SQLITE_RANGE);
  // Parameters count from 1, so 0 is out of range as well.
  EXPECT_FALSE(stmt->bind_text(0, "x"));
}

// ---- Names -----------------------------------------------------------------

TEST(Names, TheRuleAndTheQuotingFunction) {
  struct Case {
    std::string name;
    bool valid;
  };
  // The length limit lies between 64 and 65 characters. The name with a NUL is built with an
  // explicit length; as a plain literal it would shrink to the valid name "a".
  const std::vector<Case> cases = {
      {"rooms", true},         {"_id", true},           {"Room_ID_9", true},  {std::string(64, 'a'), true},
      {std::string(65, 'a'), false}, {"", false},       {"a b", false},       {"a\"b", false},
      {"a-b", false},          {"caf\xc3\xa9", false},  {"a;DROP", false},    {std::string("a\0b", 3), false},
      {"a.b", false},          {"`a`", false},          {"[a]", false},       {"a'b", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid_name(c.name), c.valid) << c.name;
    auto quoted = quote_ident(c.name);
    EXPECT_EQ(quoted.has_value(), c.valid) << c.name;
    if (quoted) {
      EXPECT_EQ(*quoted, "\"" + c.name + "\"");
    } else {
      // Even for the name that holds a NUL, the message must not contain one, as it would be cut
      // there when read as a C string.
      EXPECT_EQ(quoted.error().message.find('\0'), std::string::npos);
    }
  }
  // The parts are joined with underscores and quoted as one name: t and rooms give "t_rooms".
  EXPECT_EQ(quote_ident({"t", "rooms"}), "\"t_rooms\"");
  EXPECT_EQ(quote_ident({"i", "5", "rooms", "room_id"}), "\"i_5_rooms_room_id\"");
  EXPECT_FALSE(quote_ident({"t", "bad\""}));
  // Each part must be valid by itself. The joined name t_ would hold only permitted characters,
  // yet the empty part is refused.
  EXPECT_FALSE(quote_ident({"t", ""}));
  // The type is written out to choose the overload that takes a list of parts; a list without
  // parts is an error.
  EXPECT_FALSE(quote_ident(std::initializer_list<std::string_view>{}));
}

// ---- Statements and transactions -------------------------------------------

TEST_F(StoreTest, CachedStatementsAreResetAfterUse) {
  exec("CREATE TABLE x(a); INSERT INTO x VALUES(1),(2),(3);");
  {
    auto stmt = db().prepare_cached("SELECT a FROM x");
    ASSERT_TRUE(stmt);
    ASSERT_EQ(stmt->step(), true);  // left mid-step
    // The same text while a handle holds it: a separate statement.
    auto second = db().prepare_cached("SELECT a FROM x");
    ASSERT_TRUE(second);
    // A statement that is in use is not shared, since two readers would otherwise move the same
    // cursor.
    EXPECT_NE(second->raw(), stmt->raw());
  }
  auto again = db().prepare_cached("SELECT a FROM x");
  ASSERT_TRUE(again);
  ASSERT_EQ(again->step(), true);
  EXPECT_EQ(again->column_int(0), 1);  // starts over: it was reset
  sqlite3_stmt* raw = again->raw();
  // Overwriting the result destroys its handle. This must come before the next prepare_cached:
  // while the old handle is held, the same text would get a separate statement and the comparison
  // of raw pointers would fail.
  again = std::unexpected(DbError{});  // the handle goes back to the cache
  again = db().prepare_cached("SELECT a FROM x");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->raw(), raw);  // the same statement, reused
  // Gives the half-read statement back, and so resets it, before the DROP; an active read of x
  // would lock the table.
  again = std::unexpected(DbError{});
  exec("DROP TABLE x");  // not "database table is locked"
  auto gone = db().prepare_cached("SELECT a FROM x");
  ASSERT_TRUE(gone);  // the cached text re-prepares on step
  auto step = gone->step();
  ASSERT_FALSE(step);
  EXPECT_NE(step.error().message.find("no such table"), std::string::npos);
}

TEST_F(StoreTest, PrepareAndStepErrorsCarrySqliteCodes) {
  auto bad = db().prepare("SELEC 1");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, SQLITE_ERROR);
  EXPECT_NE(bad.error().message.find("syntax error"), std::string::npos);
  // SQLite itself reports success for empty text but yields no statement, so the wrapper has to
  // turn this into an error.
  EXPECT_FALSE(db().prepare(""));
  exec("CREATE TABLE u(a UNIQUE); INSERT INTO u VALUES(1);");
  auto dup = db().exec("INSERT INTO u VALUES(1)");
  ASSERT_FALSE(dup);
  // This is the extended code, which names the kind of constraint; the primary code would be just
  // SQLITE_CONSTRAINT. exec and run must both report it.
  EXPECT_EQ(dup.error().code, SQLITE_CONSTRAINT_UNIQUE);
  auto stmt = db().prepare("INSERT INTO u VALUES(?1)");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(stmt->bind_int(1, 1));
  auto ran = stmt->run();
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().code, SQLITE_CONSTRAINT_UNIQUE);
  EXPECT_EQ(ran.error().message, "UNIQUE constraint failed: u.a");
  // Qualified names: a missing column is an error, not a string literal.
  EXPECT_FALSE(db().prepare("SELECT \"u\".\"nope\" FROM u"));
}

TEST_F(StoreTest, TransactionRollsBackUnlessCommitted) {
  {
    // Leaving the block without a commit destroys the transaction object, and that rolls back the
    // write.
    auto tx = Transaction::begin(db());
    ASSERT_TRUE(tx);
    ASSERT_TRUE(meta_set(db(), "a", "1"));
    EXPECT_TRUE(db().in_transaction());
  }
  EXPECT_FALSE(db().in_transaction());
  EXPECT_EQ(meta_get(db(), "a"), std::nullopt);
  {
    auto tx = Transaction::begin(db());
    ASSERT_TRUE(tx);
    ASSERT_TRUE(meta_set(db(), "a", "2"));
    ASSERT_TRUE(tx->commit());
    EXPECT_FALSE(tx->commit());  // already ended
  }
  EXPECT_EQ(meta_get(db(), "a"), "2");
  {
    auto tx = Transaction::begin(db());
    ASSERT_TRUE(tx);
    // SQLite does not allow a BEGIN inside an open transaction, so the second begin reports an
    // error.
    EXPECT_FALSE(Transaction::begin(db()));  // no nesting
    ASSERT_TRUE(meta_set(db(), "a", "3"));
    ASSERT_TRUE(tx->rollback());
    EXPECT_FALSE(db().in_transaction());
  }
  // The rollback undid only "3"; the "2" committed in the block before remains.
  EXPECT_EQ(meta_get(db(), "a"), "2");
  EXPECT_TRUE(db().rollback());  // none open: success
  // The store's own begin and commit also work without a Transaction object. changes() gives the
  // row count of the latest INSERT, here 1.
  ASSERT_TRUE(db().begin());
  exec("INSERT INTO _meta VALUES('b', 'x')");
  EXPECT_EQ(db().changes(), 1);
  ASSERT_TRUE(db().commit());
}
