// The catalogue step on a real store: which definitions make, keep, recreate
// or drop mirror tables, and which are skipped without failing the rest.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "db/store.hpp"
#include "sync/sync.hpp"

namespace dlx {
namespace {

using nlohmann::json;

// Hands small catalogues to apply_catalogue and reads the outcome back through list_tables,
// meta_get and plain SQL. Each fixture test gets a new store in its own temporary folder; def
// builds a definition, apply runs the step, and keys and scalar show what it left. Several tests
// apply one catalogue, plant rows by hand and apply another, so rows that survive or vanish tell a
// kept table from a recreated one. The cursor and backoff tests at the end are pure function
// checks without a store.
class Catalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable string and holds the
    // real folder name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "dormelux-cat-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    folder_ = pattern;
    auto opened = open_store(folder_ / "dormelux.db", std::string(64, 'c'));
    ASSERT_TRUE(opened) << opened.error().message;
    store_.emplace(std::move(*opened));
  }
  void TearDown() override {
    // The store goes first, so that its database is no longer in use when the folder is deleted.
    store_.reset();
    std::filesystem::remove_all(folder_);
  }
  void apply(const json& tables) {
    auto r = apply_catalogue(*store_, tables);
    ASSERT_TRUE(r) << r.error().message;
    // Checked after every catalogue: a transaction left open would swallow the statements a test
    // runs next.
    EXPECT_FALSE(store_->in_transaction());
  }
  std::vector<std::string> keys() {
    std::vector<std::string> out;
    auto tables = list_tables(*store_);
    EXPECT_TRUE(tables);
    if (tables)
      for (auto& t : *tables) out.push_back(t.key);
    return out;
  }
  void exec(const std::string& sql) { ASSERT_TRUE(store_->exec(sql)) << sql; }
  // For queries that yield a row, such as COUNT(*), which gives one even for an empty table.
  std::int64_t scalar(const std::string& sql) {
    auto stmt = store_->prepare(sql);
    EXPECT_TRUE(stmt);
    EXPECT_TRUE(*stmt->step());
    return stmt->column_int(0);
  }

  std::filesystem::path folder_;
  std::optional<Store> store_;
};

// Without a version the member is left out altogether, which is not the same input as version 1.
// It is taken as json so that a test can pass 1.5 as well.
json def(std::vector<std::string> columns, std::vector<std::string> pk, std::optional<json> version = std::nullopt) {
  json d = json::object();
  d["columns"] = columns;
  d["pk"] = pk;
  if (version) d["version"] = *version;
  return d;
}

TEST_F(Catalogue, InvalidMembersAreSkippedAndTheRestSynced) {
  struct Case {
    const char* why;
    json definition;
  };
  std::vector<Case> cases = {
      {"a column named like the row id", def({"id", "_rid"}, {"id"})},
      {"a column named like the pending flag, in other case", def({"id", "_PENDING"}, {"id"})},
      {"the same column twice", def({"id", "name", "id"}, {"id"})},
      {"columns differing only in case", def({"id", "Name", "name"}, {"id"})},
      {"an invalid column name", def({"id", "na me"}, {"id"})},
      {"an invalid key column", def({"id"}, {"i-d"})},
      {"no columns", def({}, {"id"})},
      {"no key columns", def({"id"}, {})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Forgets the "good" of the case before, so that its key in the list comes from this apply.
    // Only the record goes; the mirror table itself is not dropped here.
    exec("DELETE FROM _tables");
    apply({{"bad", c.definition}, {"good", def({"id", "name"}, {"id"})}});
    EXPECT_EQ(keys(), std::vector<std::string>{"good"});
  }
}

TEST_F(Catalogue, KeysDifferingOnlyInCaseAreBothSkipped) {
  // SQLite compares table names without regard to case, so t_Rooms and t_rooms would be one table.
  // Neither key wins; the unrelated one still gets through.
  apply({{"Rooms", def({"id"}, {"id"})}, {"rooms", def({"id"}, {"id"})}, {"stays", def({"id"}, {"id"})}});
  EXPECT_EQ(keys(), std::vector<std::string>{"stays"});
}

TEST_F(Catalogue, RenamingAKeyInLetterCaseKeepsTheNewTable) {
  apply({{"Rooms", def({"id"}, {"id"})}});
  // This row makes the count of 0 below meaningful: had the old table been kept under the new key,
  // it would be 1.
  exec("INSERT INTO \"t_Rooms\"(_rid,id) VALUES('1',1)");
  // Dropping the gone "t_Rooms" must not take the new "t_rooms" with it.
  apply({{"rooms", def({"id", "number"}, {"id"})}});
  EXPECT_EQ(keys(), std::vector<std::string>{"rooms"});
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM t_rooms"), 0);
  // Succeeds only if the table exists with the new number column.
  exec("INSERT INTO t_rooms(_rid,id,number) VALUES('1',1,'101')");
}

TEST_F(Catalogue, ChangedDefinitionsRecreateUnchangedOnesKeepRows) {
  apply({{"a", def({"id", "x"}, {"id"})}, {"b", def({"id"}, {"id"}, -3)}});
  // Plants one trace in each place a recreation must reset: the rows, the shadow rows and
  // snap_done.
  exec("INSERT INTO t_a(_rid,id,x) VALUES('1',1,'one'); INSERT INTO t_b(_rid,id) VALUES('1',1);"
       "INSERT INTO _shadow(key,rid,vals) VALUES('a','1',NULL); UPDATE _tables SET snap_done=1;");
  struct Case {
    const char* why;
    json a;
    bool a_recreated;
  };
  // The order matters, since each case is compared with the definition the previous one left. The
  // recreating case comes last because it wipes the planted traces the others count.
  std::vector<Case> cases = {
      {"same definition, version absent equals 1", def({"id", "x"}, {"id"}), false},
      {"explicit version 1", def({"id", "x"}, {"id"}, 1), false},
      {"a fractional version counts as 1", def({"id", "x"}, {"id"}, 1.5), false},
      {"columns in another order", def({"x", "id"}, {"id"}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    apply({{"a", c.a}, {"b", def({"id"}, {"id"}, -3)}});
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM t_a"), c.a_recreated ? 0 : 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM _shadow WHERE key='a'"), c.a_recreated ? 0 : 1);
    EXPECT_EQ(scalar("SELECT snap_done FROM _tables WHERE key='a'"), c.a_recreated ? 0 : 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM t_b"), 1) << "version -3 is kept and compared as -3";
  }
}

TEST_F(Catalogue, GoneTablesDropAndProvidersAreListed) {
  json provider_def = def({"k"}, {"k"});
  provider_def["provider"] = true;
  apply({{"a", def({"id"}, {"id"})}, {"v", provider_def}});
  auto providers = meta_get(*store_, "providers");
  EXPECT_EQ(providers, std::optional<std::string>("[\"v\"]"));
  // A shadow row of a table about to go, which must not outlive it.
  exec("INSERT INTO _shadow(key,rid,vals) VALUES('a','1',NULL)");
  apply(json::object());
  EXPECT_TRUE(keys().empty());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM _shadow"), 0);
  EXPECT_EQ(meta_get(*store_, "providers"), std::optional<std::string>("[]"));
  // Looks for the table itself, as an empty key list only shows that its record is gone.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sqlite_master WHERE name='t_a'"), 0);
}

// Text that is not wholly a number in range gives 0, not a partial or clamped value: "12a" is not
// 12, and one past INT64_MAX is not INT64_MAX.
TEST(Cursor, ParsesSigned64BitDecimalOnly) {
  struct Case {
    const char* text;
    std::int64_t value;
  };
  for (const Case& c : std::vector<Case>{{"42", 42},
                                         {"+7", 7},
                                         {"-9", -9},
                                         {"", 0},
                                         {"12a", 0},
                                         {" 1", 0},
                                         {"9223372036854775807", INT64_MAX},
                                         {"-9223372036854775808", INT64_MIN},
                                         {"9223372036854775808", 0},
                                         {"-", 0}})
    EXPECT_EQ(parse_cursor(c.text), c.value) << c.text;
}

TEST(Backoff, DoublesUpToFifteen) {
  std::vector<unsigned> seen;
  unsigned b = 1;
  for (int i = 0; i < 7; ++i) {
    // Recorded before stepping, so the list begins with the starting value 1; after 8 comes 15,
    // not 16, and it stays there.
    seen.push_back(b);
    b = next_backoff(b);
  }
  EXPECT_EQ(seen, (std::vector<unsigned>{1, 2, 4, 8, 15, 15, 15}));
}

}  // namespace
}  // namespace dlx
