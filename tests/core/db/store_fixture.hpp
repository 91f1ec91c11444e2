// A real encrypted store in a private temporary folder, for the store,
// mirror and reconciliation suites.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/mirror.hpp"
#include "db/store.hpp"
#include "util/codec.hpp"

namespace dlx::testing {

// mkdtemp overwrites the X characters of pattern in place, so the string returned afterwards names
// the folder it created. ADD_FAILURE is used because a fatal ASSERT needs a function that returns
// void.
inline std::filesystem::path make_temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "dlx-store-XXXXXX").string();
  if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
  return pattern;
}

class StoreTest : public ::testing::Test {
 protected:
  // Every test gets its own folder, key and store. A failed open is fatal here, and GoogleTest
  // then skips the test body but still runs TearDown.
  void SetUp() override {
    dir_ = make_temp_dir();
    path_ = dir_ / "dormelux.db";
    // 32 random bytes give 64 hex digits, the key length open_store accepts.
    key_ = hex_encode(random_bytes(32));
    auto opened = open_store(path_, key_);
    ASSERT_TRUE(opened) << opened.error().message;
    store_.emplace(std::move(*opened));
  }
  void TearDown() override {
    // The store goes before its folder is removed. Resetting an optional that a test has already
    // emptied does nothing, and the error_code overload reports a failed removal without throwing.
    store_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Must not be called between store_.reset() and a new store, since the optional is then empty.
  Store& db() { return *store_; }

  // The ASSERT leaves only this helper: failed SQL marks the test as failed, but the calling test
  // runs on.
  void exec(const std::string& sql) {
    auto ok = db().exec(sql);
    ASSERT_TRUE(ok) << sql << ": " << ok.error().message;
  }

  // Every row of a query, each column as JSON (sql_to_json).
  std::vector<nlohmann::json> rows(const std::string& sql) {
    std::vector<nlohmann::json> out;
    auto stmt = db().prepare(sql);
    EXPECT_TRUE(stmt) << sql << ": " << stmt.error().message;
    if (!stmt) return out;
    for (;;) {
      auto more = stmt->step();
      EXPECT_TRUE(more) << sql << ": " << more.error().message;
      // An error and the end of the rows both stop the loop, so after an error the rows read so
      // far are returned.
      if (!more || !*more) break;
      nlohmann::json row = nlohmann::json::array();
      for (int i = 0; i < stmt->column_count(); ++i) row.push_back(stmt->column_json(i));
      out.push_back(std::move(row));
    }
    return out;
  }

  // Gives the first column of the only row. With no row it records a failure and returns JSON
  // null, so callers can still compare the result.
  nlohmann::json one(const std::string& sql) {
    auto all = rows(sql);
    EXPECT_EQ(all.size(), 1u) << sql;
    return all.empty() ? nlohmann::json() : all[0][0];
  }

  // Adds a catalogue row and creates its mirror table.
  TableInfo add_table(const std::string& key, std::vector<std::string> columns, std::vector<std::string> pk) {
    // The returned struct repeats by hand what the INSERT below stores: version 1, snapshot not
    // done, no next token. Change both together.
    TableInfo info{key, 1, columns, pk, false, std::nullopt};
    auto stmt = db().prepare("INSERT OR REPLACE INTO _tables(key, version, columns, pk, snap_done, snap_next) "
                             "VALUES(?1, 1, ?2, ?3, 0, NULL)");
    EXPECT_TRUE(stmt);
    EXPECT_TRUE(stmt->bind_text(1, key));
    EXPECT_TRUE(stmt->bind_text(2, nlohmann::json(columns).dump()));
    EXPECT_TRUE(stmt->bind_text(3, nlohmann::json(pk).dump()));
    EXPECT_TRUE(stmt->run());
    auto made = create_mirror_table(db(), key, columns);
    EXPECT_TRUE(made) << made.error().message;
    return info;
  }

  void add_shadow(const std::string& key, const std::string& rid, const std::optional<std::string>& vals) {
    auto stmt = db().prepare("INSERT INTO _shadow(key, rid, vals) VALUES(?1, ?2, ?3)");
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->bind_text(1, key));
    ASSERT_TRUE(stmt->bind_text(2, rid));
    // nullopt is stored as SQL NULL, not as empty text. Reconciliation treats them differently:
    // NULL deletes the local row, while "" counts as an empty object.
    ASSERT_TRUE(vals ? stmt->bind_text(3, *vals) : stmt->bind_null(3));
    ASSERT_TRUE(stmt->run());
  }

  std::filesystem::path dir_, path_;
  std::string key_;
  std::optional<Store> store_;
};

inline std::vector<nlohmann::json> J(std::initializer_list<const char*> texts) {
  std::vector<nlohmann::json> out;
  for (const char* t : texts) out.push_back(nlohmann::json::parse(t));
  return out;
}

}  // namespace dlx::testing
