// The encrypted local store: one SQLCipher connection, opened
// once by start-up and then used by one thread at a time under the `db`
// mutex of AppState. Everything that runs SQL goes through `Store`, which owns
// the connection and its statement cache; a `Statement` is an RAII handle that
// resets itself when it goes out of scope (a statement left mid-step blocks
// DROP TABLE on SQLite 3.15). All SQL here must run on SQLite 3.15.2.
//
// Names put into SQL pass through `quote_ident`, which re-checks the name rule
// every time: a name outside it never reaches SQL.
#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace dlx {

// A store failure: SQLite's extended result code and its text.
struct DbError {
  int code = SQLITE_ERROR;
  std::string message;
  friend bool operator==(const DbError&, const DbError&) = default;
};

template <typename T = void>
using DbResult = std::expected<T, DbError>;

class Store;
namespace detail {
struct CacheSlot;  // a statement of the cache and whether a handle holds it
}

// One prepared statement. Cached statements go back to the store's cache
// (reset, bindings cleared) when the handle dies; one-shot ones are finalized.
// A Statement must not outlive its Store. Binds are 1-based, columns 0-based.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  DbResult<void> bind_null(int index);                             // NULL
  DbResult<void> bind_int(int index, std::int64_t value);          // INTEGER
  DbResult<void> bind_double(int index, double value);             // REAL
  DbResult<void> bind_text(int index, std::string_view value);     // TEXT (copied)
  DbResult<void> bind_json(int index, const nlohmann::json& value);  // through json_to_sql

  DbResult<bool> step();  // true: a row is ready; false: done
  DbResult<void> run();   // steps to the end, ignoring rows; resets afterwards
  void reset();           // resets and clears bindings (also done on destruction)

  int column_count() const;                   // columns of the result
  int column_type(int col) const;             // SQLITE_INTEGER, _FLOAT, _TEXT, _BLOB or _NULL
  std::int64_t column_int(int col) const;     // SQLite's lenient conversion
  double column_double(int col) const;        // SQLite's lenient conversion
  std::string column_text(int col) const;     // raw bytes; empty for NULL
  nlohmann::json column_json(int col) const;  // sql_to_json of the column
  // Appends the column's JSON text, exactly as json_text(column_json(col)),
  // without building the value: a read of many rows writes every cell.
  void append_column_json(int col, std::string& out) const;

  DbResult<std::int64_t> get_int(int col) const;                  // error unless INTEGER
  DbResult<std::string> get_text(int col) const;                  // error unless TEXT
  DbResult<std::optional<std::string>> get_opt_text(int col) const;  // nothing for NULL; error unless TEXT

  sqlite3_stmt* raw() const { return stmt_; }  // the underlying statement (for what is missing here)

 private:
  friend class Store;
  Statement(sqlite3* db, sqlite3_stmt* stmt, detail::CacheSlot* slot) : db_(db), stmt_(stmt), slot_(slot) {}
  void release() noexcept;
  DbResult<void> check_bind(int rc) const;
  DbResult<void> wrong_type(int col, const char* wanted) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  detail::CacheSlot* slot_ = nullptr;  // non-null for a statement of the cache
};

// The connection and its statement cache (keyed by the SQL text). Move-only.
class Store {
 public:
  // Takes ownership of an open connection (tests and benchmarks; the program opens only through open_store).
  static Store adopt(sqlite3* db);
  Store(Store&& other) noexcept;
  Store& operator=(Store&& other) noexcept;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store();  // finalizes the cache and closes the connection

  DbResult<Statement> prepare(std::string_view sql);         // a one-shot statement
  DbResult<Statement> prepare_cached(std::string_view sql);  // from the cache (prepared on first use)
  DbResult<void> exec(const std::string& sql);               // a batch of statements without parameters
  std::int64_t changes() const;                              // rows changed by the last statement
  std::int64_t last_insert_rowid() const;                    // rowid of the last INSERT
  bool in_transaction() const;                               // a transaction is open
  DbResult<void> begin();                                    // BEGIN
  DbResult<void> commit();                                   // COMMIT
  DbResult<void> rollback();                                 // ROLLBACK (success when none is open)
  void clear_cache();                                        // finalizes cached statements not in use
  DbError last_error() const;                                // the connection's last error
  sqlite3* handle() const;                                   // the raw connection

 private:
  struct Impl;
  explicit Store(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A transaction that rolls back when it dies uncommitted.
class Transaction {
 public:
  static DbResult<Transaction> begin(Store& store);  // BEGIN on the store
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();            // rolls back unless committed
  DbResult<void> commit();   // COMMIT; on failure the destructor still rolls back
  DbResult<void> rollback(); // ROLLBACK now

 private:
  explicit Transaction(Store& store) : store_(&store) {}
  Store* store_ = nullptr;
};

// Opens (creating when missing) the encrypted store at `path` with the raw key
// given as 64 hexadecimal digits; refuses a build without SQLCipher. A wrong
// key fails at the schema batch with SQLite's "not a database" error.
DbResult<Store> open_store(const std::filesystem::path& path, std::string_view key_hex);
// Runs the schema batch (WAL, synchronous=NORMAL, the five fixed tables); open_store calls it.
DbResult<void> apply_schema(Store& store);

// The `_meta` value of `key`; nothing when missing, NULL, not a text, or on any error.
std::optional<std::string> meta_get(Store& store, std::string_view key);
// The `_meta` value of `key`, telling "absent" (also NULL or not a text)
// from "could not be read".
DbResult<std::optional<std::string>> meta_value(Store& store, std::string_view key);
// Sets the `_meta` value of `key` (INSERT OR REPLACE naming both columns).
DbResult<void> meta_set(Store& store, std::string_view key, std::string_view value);

// One `_tables` row.
struct TableInfo {
  std::string key;
  std::int64_t version = 0;
  std::vector<std::string> columns;  // empty when the stored text is not a JSON array of strings
  std::vector<std::string> pk;       // likewise
  bool snap_done = false;            // true exactly when the column holds 1
  std::optional<std::string> snap_next;
};

// Every `_tables` row in ascending key order.
DbResult<std::vector<TableInfo>> list_tables(Store& store);
// Whether `_shadow` holds a row for (key, rid).
DbResult<bool> shadow_exists(Store& store, std::string_view key, std::string_view rid);
// Drops every mirror table of the catalogue and empties the five fixed tables (the outbox id counter stays).
DbResult<void> wipe_store(Store& store);

// An SQLite value as JSON: BLOB, NaN and infinities give null; invalid UTF-8 becomes U+FFFD.
nlohmann::json sql_to_json(sqlite3_value* value);
// Column `col` of the statement's current row as JSON (same mapping).
nlohmann::json sql_to_json(sqlite3_stmt* stmt, int col);
// Binds a JSON value at `index` (1-based): null NULL, bool 0/1, int64 INTEGER, larger
// unsigned and other numbers REAL, string TEXT, array/object their compact JSON TEXT.
DbResult<void> json_to_sql(Statement& stmt, int index, const nlohmann::json& value);
// Compact JSON text that never throws (invalid UTF-8 in strings becomes U+FFFD).
std::string json_text(const nlohmann::json& value);

// The name rule: 1 to 64 bytes, each an ASCII letter, digit or underscore.
bool is_valid_name(std::string_view name);
// The one quoting function: the parts joined by "_" inside double quotes, each
// part checked against the name rule (an error, and no SQL, when one fails).
DbResult<std::string> quote_ident(std::initializer_list<std::string_view> parts);
// quote_ident of a single name.
DbResult<std::string> quote_ident(std::string_view name);

}  // namespace dlx
