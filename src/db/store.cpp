// The store's connection, statements, schema, `_meta`, catalogue and value
// conversions (with the SQLite 3.15 equivalents of the upserts).
#include "db/store.hpp"

#include "util/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#ifndef SQLITE_HAS_CODEC
#error "the store must be built against SQLCipher (SQLITE_HAS_CODEC), never plain SQLite"
#endif

namespace dlx {

namespace detail {
// One prepared statement kept for reuse. `in_use` is set while a Statement handle holds it and is
// cleared by Statement::release(), so two handles do not step the same sqlite3_stmt.
struct CacheSlot {
  sqlite3_stmt* stmt = nullptr;
  bool in_use = false;
};
}  // namespace detail

namespace {

// Reads the connection's last error, so call it before another SQLite call on that connection
// replaces it. A null connection is reported as out of memory, the case in which opening yields no
// handle.
DbError error_of(sqlite3* db) {
  if (!db) return DbError{SQLITE_NOMEM, sqlite3_errstr(SQLITE_NOMEM)};
  return DbError{sqlite3_extended_errcode(db), sqlite3_errmsg(db)};
}

// Takes the text from the code alone, for failures such as the SQLITE_RANGE checks in the getters,
// which the connection never saw.
DbError error_code(int rc) { return DbError{rc, sqlite3_errstr(rc)}; }

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

nlohmann::json text_json(const unsigned char* text, int bytes) {
  // Empty text becomes "" and not null, so a JSON null still tells SQL NULL apart from an empty
  // string.
  if (!text || bytes <= 0) return std::string();
  return to_valid_utf8(std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(bytes)));
}

nlohmann::json real_json(double d) {
  // JSON has no spelling for infinity or NaN, so both become null.
  if (!std::isfinite(d)) return nullptr;
  return d;
}

// `text` as a JSON string, written as text_json and the serializer would:
// invalid UTF-8 becomes U+FFFD, other characters stay as they are, and only
// the quote, the backslash and the control characters are escaped.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  const auto plain = [](unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; };
  for (std::size_t i = 0; i < text.size();) {
    // Stretches of plain ASCII are copied with one append. The byte that ends a run is handled on
    // its own below, and the loop then looks for the next run.
    std::size_t run = i;
    while (run < text.size() && plain(static_cast<unsigned char>(text[run]))) ++run;
    if (run > i) {
      out.append(text.substr(i, run - i));
      i = run;
      continue;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // Both outcomes advance by `step.length`, so an invalid sequence yields one U+FFFD for each
      // step and the loop goes on behind it.
      const Utf8Step step = decode_utf8(text, i);
      if (step.valid)
        out.append(text.substr(i, step.length));
      else
        append_utf8(out, U'\uFFFD');
      i += step.length;
      continue;
    }
    ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
        out.append(escaped, sizeof escaped);
      }
    }
  }
  out += '"';
}

// The SQL string literal of `text`: single quotes, each inner one doubled.
std::string sql_literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

// Accepts 64 digits in either letter case, which are the 32 bytes of a raw key. As quotes are
// refused, the key cannot end the x'...' form that open_store builds around it.
bool is_hex_key(std::string_view key) {
  if (key.size() != 64) return false;
  for (char c : key) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// The compact form the catalogue writes (["a","b"], names of printable ASCII
// without escapes) read directly, or nothing for any other text. The catalogue
// is read on every query and change, and a full parse of each of its lists
// was most of that read.
std::optional<std::vector<std::string>> compact_name_list(std::string_view text) {
  // For ["id","name"] the brackets are cut off, the first round takes id up to its closing quote,
  // the comma is dropped and the second round takes name. A space after the comma, or a trailing
  // comma, gives nullopt, and string_list falls back to the full parser.
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
  std::vector<std::string> out;
  std::string_view rest = text.substr(1, text.size() - 2);
  if (rest.empty()) return out;
  for (;;) {
    if (rest.size() < 2 || rest.front() != '"') return std::nullopt;
    const std::size_t end = rest.find('"', 1);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view name = rest.substr(1, end - 1);
    // The backslash test also covers the search for the closing quote: in "a\"b" the search stops
    // at the escaped quote, the name read so far ends in a backslash, and the text goes to the
    // full parser.
    if (!std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '\\'; }))
      return std::nullopt;
    out.emplace_back(name);
    rest.remove_prefix(end + 1);
    if (rest.empty()) return out;
    if (rest.front() != ',') return std::nullopt;
    rest.remove_prefix(1);
  }
}

// A JSON array of strings, or nothing.
std::vector<std::string> string_list(const std::string& text) {
  if (auto compact = compact_name_list(text)) return std::move(*compact);
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  std::vector<std::string> out;
  if (!parsed.is_array()) return out;
  for (const auto& item : parsed) {
    // One item that is not a string discards the whole list. Rows are matched to columns by
    // position, so leaving out a single name would shift the ones after it.
    if (!item.is_string()) return {};
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Runs at each open, hence IF NOT EXISTS throughout. A table that already exists keeps its old
// columns, so editing a column here does not change a store created earlier. It must run outside a
// transaction, because SQLite cannot switch to WAL inside one.
constexpr const char* kSchema = R"SQL(
PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;
CREATE TABLE IF NOT EXISTS _meta(k TEXT PRIMARY KEY, v TEXT);
CREATE TABLE IF NOT EXISTS _tables(key TEXT PRIMARY KEY, version INTEGER NOT NULL,
  columns TEXT NOT NULL, pk TEXT NOT NULL, snap_done INTEGER NOT NULL DEFAULT 0, snap_next TEXT);
CREATE TABLE IF NOT EXISTS _outbox(id INTEGER PRIMARY KEY AUTOINCREMENT, op_uuid TEXT UNIQUE NOT NULL,
  action TEXT NOT NULL, label TEXT, body TEXT NOT NULL, base TEXT, touches TEXT NOT NULL DEFAULT '[]',
  state TEXT NOT NULL, error TEXT, message TEXT, result TEXT, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS _outbox_state ON _outbox(state, id);
-- server truth for rows with pending local edits; NULL values = row absent on server
CREATE TABLE IF NOT EXISTS _shadow(key TEXT NOT NULL, rid TEXT NOT NULL, vals TEXT, PRIMARY KEY(key, rid));
-- local:uuid -> server id once an op is accepted
CREATE TABLE IF NOT EXISTS _refmap(local TEXT PRIMARY KEY, server TEXT NOT NULL, at INTEGER NOT NULL);
-- rows a resync found in a mirror table that its download has not written yet
CREATE TABLE IF NOT EXISTS _unseen(key TEXT NOT NULL, rid TEXT NOT NULL, PRIMARY KEY(key, rid));
)SQL";

}  // namespace

// ---- Statement -------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      slot_(std::exchange(other.slot_, nullptr)) {}

// The statement held so far is released before the new one is taken over; otherwise it would leak
// or leave its cache slot marked as in use. The self-check is needed because release() would clear
// the very fields about to be moved.
Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    slot_ = std::exchange(other.slot_, nullptr);
  }
  return *this;
}

Statement::~Statement() { release(); }

// A cached statement is reset and handed back to its slot; a one-shot statement is finalized. The
// cached path writes to the slot, so such a handle must end before the Store that owns the cache.
// A moved-from handle has no statement and returns at once.
void Statement::release() noexcept {
  if (!stmt_) return;
  if (slot_) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    slot_->in_use = false;
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  slot_ = nullptr;
  db_ = nullptr;
}

DbResult<void> Statement::check_bind(int rc) const {
  if (rc == SQLITE_OK) return {};
  return std::unexpected(error_code(rc));
}

DbResult<void> Statement::bind_null(int index) { return check_bind(sqlite3_bind_null(stmt_, index)); }

DbResult<void> Statement::bind_int(int index, std::int64_t value) {
  return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

DbResult<void> Statement::bind_double(int index, double value) {
  return check_bind(sqlite3_bind_double(stmt_, index, value));
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, so the text behind `value` may go away before
// step(). A view with a null data pointer binds SQL NULL, whereas an empty std::string binds empty
// text.
DbResult<void> Statement::bind_text(int index, std::string_view value) {
  return check_bind(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

DbResult<void> Statement::bind_json(int index, const nlohmann::json& value) { return json_to_sql(*this, index, value); }

// True means a row is ready to read, false means the statement has finished. An error is neither,
// so callers test the result first and the bool second.
DbResult<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  DbError err = error_of(db_);
  // The connection may hold no error although the step failed, as with a misuse code; the returned
  // code then supplies the error.
  if (err.code == SQLITE_OK) err = error_code(rc);
  // The error has been copied by now. The reset leaves the statement ready to be bound and run
  // again, with its bindings kept.
  sqlite3_reset(stmt_);
  return std::unexpected(std::move(err));
}

// Steps to the end and discards any rows. The reset afterwards matters for loops over one
// statement: SQLite refuses new bindings on a statement that has been stepped and not reset.
// Unlike reset(), it keeps the bound values.
DbResult<void> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
  }
  sqlite3_reset(stmt_);
  return {};
}

// Clearing the bindings makes a parameter that is not bound again NULL, instead of carrying over
// the value of the previous run.
void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }
int Statement::column_type(int col) const { return sqlite3_column_type(stmt_, col); }
std::int64_t Statement::column_int(int col) const { return sqlite3_column_int64(stmt_, col); }
double Statement::column_double(int col) const { return sqlite3_column_double(stmt_, col); }

std::string Statement::column_text(int col) const {
  // The text is fetched before its length because fetching may convert the value, and the byte
  // count must describe the converted form. Using that count also keeps zero bytes inside the
  // text.
  const unsigned char* text = sqlite3_column_text(stmt_, col);
  int bytes = sqlite3_column_bytes(stmt_, col);
  if (!text) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(bytes));
}

nlohmann::json Statement::column_json(int col) const { return sql_to_json(stmt_, col); }

// Writes the same text as json_text(column_json(col)) but builds no JSON value for integers and
// text. A change to how sql_to_json maps a type must be made here too, or the two outputs drift
// apart.
void Statement::append_column_json(int col, std::string& out) const {
  switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_INTEGER: {
      // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out
      // of room.
      char digits[24];
      auto end = std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(sqlite3_column_int64(stmt_, col))).ptr;
      out.append(digits, end);
      return;
    }
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
      const int bytes = sqlite3_column_bytes(stmt_, col);
      append_json_string(out, text && bytes > 0 ? std::string_view(text, static_cast<std::size_t>(bytes)) : std::string_view());
      return;
    }
    // Reals go through the JSON serializer so that their digits match its format, and non-finite
    // ones become null.
    case SQLITE_FLOAT: out += json_text(real_json(sqlite3_column_double(stmt_, col))); return;
    default: out += "null"; return;
  }
}

// Always returns an error; the getters take it out with .error(). A NULL in column 3 named pk
// reads "Invalid column type Null at index: 3, name: pk (wanted Text)".
DbResult<void> Statement::wrong_type(int col, const char* wanted) const {
  const char* name = sqlite3_column_name(stmt_, col);
  return std::unexpected(DbError{SQLITE_MISMATCH, std::string("Invalid column type ") +
                                                      type_name(column_type(col)) + " at index: " +
                                                      std::to_string(col) + ", name: " + (name ? name : "") +
                                                      " (wanted " + wanted + ")"});
}

// Strict, unlike column_int, which lets SQLite convert: the text '12' is an error here and 12
// there. The index is checked first because SQLite leaves reads outside the row undefined.
DbResult<std::int64_t> Statement::get_int(int col) const {
  if (col < 0 || col >= column_count()) return std::unexpected(error_code(SQLITE_RANGE));
  if (column_type(col) != SQLITE_INTEGER) return std::unexpected(wrong_type(col, "Integer").error());
  return column_int(col);
}

DbResult<std::string> Statement::get_text(int col) const {
  if (col < 0 || col >= column_count()) return std::unexpected(error_code(SQLITE_RANGE));
  if (column_type(col) != SQLITE_TEXT) return std::unexpected(wrong_type(col, "Text").error());
  return column_text(col);
}

// Three outcomes: an error for a bad index or type, an empty optional for SQL NULL, and otherwise
// the text, which may itself be empty.
DbResult<std::optional<std::string>> Statement::get_opt_text(int col) const {
  if (col < 0 || col >= column_count()) return std::unexpected(error_code(SQLITE_RANGE));
  int type = column_type(col);
  if (type == SQLITE_NULL) return std::optional<std::string>();
  if (type != SQLITE_TEXT) return std::unexpected(wrong_type(col, "Text").error());
  return std::optional<std::string>(column_text(col));
}

// ---- Store -----------------------------------------------------------------

struct Store::Impl {
  sqlite3* db = nullptr;
  // Node-based: slot addresses stay valid while handles hold them.
  std::unordered_map<std::string, detail::CacheSlot> cache;

  // Cached statements are finalized before the connection closes. sqlite3_close_v2 accepts
  // one-shot statements that are still alive and delays the real close until the last of them is
  // finalized.
  ~Impl() {
    for (auto& [sql, slot] : cache) sqlite3_finalize(slot.stmt);
    cache.clear();
    if (db) sqlite3_close_v2(db);
  }
};

Store::Store(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Store Store::adopt(sqlite3* db) {
  auto impl = std::make_unique<Impl>();
  impl->db = db;
  return Store(std::move(impl));
}

Store::Store(Store&& other) noexcept = default;
Store& Store::operator=(Store&& other) noexcept = default;
Store::~Store() = default;

sqlite3* Store::handle() const { return impl_ ? impl_->db : nullptr; }

DbError Store::last_error() const { return error_of(handle()); }

// Compiles just the first statement in `sql`, as the tail is not asked for; exec() is the one that
// runs several. The length is passed along, so the view needs no terminating zero.
DbResult<Statement> Store::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(handle(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return std::unexpected(last_error());
  }
  // Blank or comment-only text compiles without an error yet yields no statement, which later
  // calls could not step.
  if (!stmt) return std::unexpected(DbError{SQLITE_MISUSE, "empty statement"});
  return Statement(handle(), stmt, nullptr);
}

// The cache is keyed by the exact SQL text, so it suits fixed texts; text with values written into
// it would add an entry per value. A statement that fails to compile is not cached.
DbResult<Statement> Store::prepare_cached(std::string_view sql) {
  auto it = impl_->cache.find(std::string(sql));
  if (it != impl_->cache.end()) {
    // A handle already holds it (nested use of the same text): give a one-shot one.
    if (it->second.in_use) return prepare(sql);
    it->second.in_use = true;
    return Statement(handle(), it->second.stmt, &it->second);
  }
  auto fresh = prepare(sql);
  if (!fresh) return fresh;
  // The raw statement is taken out of `fresh` so that its destructor does not finalize what the
  // cache now owns. The new slot starts as in use because the returned handle holds it.
  sqlite3_stmt* stmt = std::exchange(fresh->stmt_, nullptr);
  auto [slot, inserted] = impl_->cache.emplace(std::string(sql), detail::CacheSlot{stmt, true});
  return Statement(handle(), stmt, &slot->second);
}

// Runs every statement in the text and stops at the first failure. Outside a transaction, the
// statements before it stay in effect.
DbResult<void> Store::exec(const std::string& sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(handle(), sql.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  // The message belongs to SQLite, so it is copied into the error before being freed.
  DbError err{sqlite3_extended_errcode(handle()), message ? message : sqlite3_errstr(rc)};
  sqlite3_free(message);
  return std::unexpected(std::move(err));
}

std::int64_t Store::changes() const { return sqlite3_changes(handle()); }
std::int64_t Store::last_insert_rowid() const { return sqlite3_last_insert_rowid(handle()); }
bool Store::in_transaction() const { return handle() && sqlite3_get_autocommit(handle()) == 0; }

// A plain BEGIN takes no lock until the first read or write, and it fails when a transaction is
// already open.
DbResult<void> Store::begin() { return exec("BEGIN"); }
DbResult<void> Store::commit() { return exec("COMMIT"); }

// SQLite ends a transaction by itself on some errors, such as a full disk, and ROLLBACK would then
// fail. Having nothing to roll back therefore counts as success.
DbResult<void> Store::rollback() {
  if (!in_transaction()) return {};
  return exec("ROLLBACK");
}

// Slots in use are left alone because a live Statement points to both the slot and its
// sqlite3_stmt; erasing one would leave that handle dangling.
void Store::clear_cache() {
  for (auto it = impl_->cache.begin(); it != impl_->cache.end();) {
    if (it->second.in_use) {
      ++it;
      continue;
    }
    sqlite3_finalize(it->second.stmt);
    it = impl_->cache.erase(it);
  }
}

// ---- Transaction -----------------------------------------------------------

DbResult<Transaction> Transaction::begin(Store& store) {
  if (auto ok = store.begin(); !ok) return std::unexpected(ok.error());
  return Transaction(store);
}

Transaction::Transaction(Transaction&& other) noexcept : store_(std::exchange(other.store_, nullptr)) {}

// Leaving the scope without a successful commit() rolls back, which covers early error returns.
// After a commit, a rollback or a move, `store_` is null and nothing happens.
Transaction::~Transaction() {
  if (store_) (void)store_->rollback();
}

DbResult<void> Transaction::commit() {
  if (!store_) return std::unexpected(DbError{SQLITE_MISUSE, "transaction already ended"});
  auto ok = store_->commit();
  // A failed commit keeps `store_`, since a busy database leaves the transaction open: the caller
  // may try again, and otherwise the destructor rolls back.
  if (ok) store_ = nullptr;
  return ok;
}

DbResult<void> Transaction::rollback() {
  if (!store_) return {};
  // The pointer is cleared first, so a rollback that fails is not repeated by the destructor, and
  // a second call returns success.
  Store* store = std::exchange(store_, nullptr);
  return store->rollback();
}

// ---- Opening ---------------------------------------------------------------

DbResult<void> apply_schema(Store& store) { return store.exec(kSchema); }

// The order is fixed: check the key, open, send the key, set the page size, confirm the cipher,
// then create the schema. A malformed key returns before the file is opened, so it creates no
// empty database.
DbResult<Store> open_store(const std::filesystem::path& path, std::string_view key_hex) {
  if (!is_hex_key(key_hex)) {
    return std::unexpected(DbError{SQLITE_MISUSE, "the database key is not 64 hexadecimal digits"});
  }
  sqlite3* db = nullptr;
  // SQLITE_OPEN_NOMUTEX leaves out the connection's own lock, so two threads must not use one
  // Store at the same time. SQLITE_OPEN_URI makes SQLite read a path that starts with "file:" as a
  // URI.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still returns a handle, which carries the detailed error and has to be
    // closed.
    DbError err = db ? DbError{sqlite3_extended_errcode(db), sqlite3_errmsg(db)} : error_code(rc);
    if (db) sqlite3_close_v2(db);
    return std::unexpected(std::move(err));
  }
  // From here on the Store owns the connection, so the early returns below close it.
  Store store = Store::adopt(db);
  sqlite3_extended_result_codes(db, 1);
  // A statement that meets another connection's lock retries for up to 5000 ms before it reports
  // busy.
  sqlite3_busy_timeout(db, 5000);

  // The raw key: "x'<64 hex>'" sent as an SQL string literal. Reads nothing yet.
  std::string key = "x'" + std::string(key_hex) + "'";
  std::string pragma = "PRAGMA key=" + sql_literal(key);
  auto keyed = store.exec(pragma);
  // Both strings are overwritten before the result is tested, so this happens on the failure path
  // too.
  std::fill(pragma.begin(), pragma.end(), '\0');
  std::fill(key.begin(), key.end(), '\0');
  if (!keyed) return std::unexpected(keyed.error());
  // Has to follow the key and precede the first page read, and must match the page size the file
  // was written with, or its pages cannot be decrypted.
  if (auto ok = store.exec("PRAGMA cipher_page_size = 4096"); !ok) return std::unexpected(ok.error());
  // Every page read from the file is decrypted and authenticated; a 64 MiB
  // cache keeps a large mirror table's pages decrypted between queries.
  if (auto ok = store.exec("PRAGMA cache_size = -65536"); !ok) return std::unexpected(ok.error());

  // Plain SQLite answers nothing to cipher_version: the file would be silently unencrypted.
  {
    auto version = store.prepare("PRAGMA cipher_version");
    if (!version) return std::unexpected(version.error());
    auto row = version->step();
    if (!row) return std::unexpected(row.error());
    if (!*row || version->column_type(0) != SQLITE_TEXT || version->column_text(0).empty()) {
      return std::unexpected(DbError{SQLITE_ERROR, "the store's SQLite has no encryption (cipher_version)"});
    }
  }

  // Creating the schema is the first step that reads the file, so a well-formed but wrong key
  // shows up here as an error.
  if (auto ok = apply_schema(store); !ok) return std::unexpected(ok.error());
  return store;
}

// ---- _meta, catalogue, shadow, wipe ----------------------------------------

std::optional<std::string> meta_get(Store& store, std::string_view key) {
  // A store error, a missing key and a value that is not text all give nullopt. Use meta_value
  // where a failed read must not pass for an absent entry.
  auto stmt = store.prepare("SELECT v FROM _meta WHERE k=?1");
  if (!stmt || !stmt->bind_text(1, key)) return std::nullopt;
  auto row = stmt->step();
  if (!row || !*row || stmt->column_type(0) != SQLITE_TEXT) return std::nullopt;
  return stmt->column_text(0);
}

DbResult<std::optional<std::string>> meta_value(Store& store, std::string_view key) {
  auto stmt = store.prepare("SELECT v FROM _meta WHERE k=?1");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto ok = stmt->bind_text(1, key); !ok) return std::unexpected(ok.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row || stmt->column_type(0) != SQLITE_TEXT) return std::optional<std::string>();
  return std::optional<std::string>(stmt->column_text(0));
}

DbResult<void> meta_set(Store& store, std::string_view key, std::string_view value) {
  auto stmt = store.prepare("INSERT OR REPLACE INTO _meta(k,v) VALUES(?1,?2)");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto ok = stmt->bind_text(1, key); !ok) return ok;
  if (auto ok = stmt->bind_text(2, value); !ok) return ok;
  return stmt->run();
}

// One cell of an unexpected type fails the whole list. The cached statement goes back to its slot
// on every return, through the handle's destructor.
DbResult<std::vector<TableInfo>> list_tables(Store& store) {
  auto stmt = store.prepare_cached("SELECT key, version, columns, pk, snap_done, snap_next FROM _tables ORDER BY key");
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<TableInfo> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    auto columns = stmt->get_text(2);
    if (!columns) return std::unexpected(columns.error());
    auto pk = stmt->get_text(3);
    if (!pk) return std::unexpected(pk.error());
    auto key = stmt->get_text(0);
    if (!key) return std::unexpected(key.error());
    auto version = stmt->get_int(1);
    if (!version) return std::unexpected(version.error());
    auto snap_done = stmt->get_int(4);
    if (!snap_done) return std::unexpected(snap_done.error());
    auto snap_next = stmt->get_opt_text(5);
    if (!snap_next) return std::unexpected(snap_next.error());
    // Text in `columns` or `pk` that is no list of strings gives an empty vector, not an error,
    // which is why reconcile_touches tests for empty columns. A `snap_done` other than 1 counts as
    // not done.
    out.push_back(TableInfo{std::move(*key), *version, string_list(*columns), string_list(*pk), *snap_done == 1,
                            std::move(*snap_next)});
  }
  return out;
}

DbResult<bool> shadow_exists(Store& store, std::string_view key, std::string_view rid) {
  // Cached: apply_rows probes once per row, and a prepare per row would dominate a snapshot page.
  auto stmt = store.prepare_cached("SELECT 1 FROM _shadow WHERE key=?1 AND rid=?2");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto ok = stmt->bind_text(1, key); !ok) return std::unexpected(ok.error());
  if (auto ok = stmt->bind_text(2, rid); !ok) return std::unexpected(ok.error());
  // The row's presence is the answer: a shadow row whose `vals` is NULL, meaning the server has no
  // such row, counts as well.
  return stmt->step();
}

// No transaction is opened here, so whether earlier drops stand after a failure depends on the
// caller's. By the time the cache is cleared, list_tables has given its statement back, so that
// one is finalized too.
DbResult<void> wipe_store(Store& store) {
  auto tables = list_tables(store);
  if (!tables) return std::unexpected(tables.error());
  store.clear_cache();  // nothing cached may refer to a dropped table
  for (const TableInfo& table : *tables) {
    // The key orders gives the table "t_orders"; a key outside the name rule ends the wipe with an
    // error.
    auto name = quote_ident({"t", table.key});
    if (!name) return std::unexpected(name.error());
    if (auto ok = store.exec("DROP TABLE IF EXISTS " + *name + ";"); !ok) return ok;
  }
  // The catalogue is emptied last because it names the tables to drop. Deleting from `_outbox`
  // does not restart its AUTOINCREMENT, so new ids continue after the old ones.
  return store.exec(
      "DELETE FROM _tables; DELETE FROM _meta; DELETE FROM _outbox; DELETE FROM _shadow; DELETE FROM _refmap; "
      "DELETE FROM _unseen;");
}

// ---- Values ----------------------------------------------------------------

nlohmann::json sql_to_json(sqlite3_value* value) {
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_value_int64(value));
    case SQLITE_FLOAT: return real_json(sqlite3_value_double(value));
    case SQLITE_TEXT: return text_json(sqlite3_value_text(value), sqlite3_value_bytes(value));
    default: return nullptr;  // NULL and BLOB
  }
}

nlohmann::json sql_to_json(sqlite3_stmt* stmt, int col) {
  switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_column_int64(stmt, col));
    case SQLITE_FLOAT: return real_json(sqlite3_column_double(stmt, col));
    case SQLITE_TEXT: {
      const unsigned char* text = sqlite3_column_text(stmt, col);
      return text_json(text, sqlite3_column_bytes(stmt, col));
    }
    default: return nullptr;
  }
}

// Not every type survives the round trip: sql_to_json gives a boolean back as 1 or 0, and an array
// or object as a string holding its JSON text.
DbResult<void> json_to_sql(Statement& stmt, int index, const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::null:
    case T::discarded: return stmt.bind_null(index);
    case T::boolean: return stmt.bind_int(index, value.get<bool>() ? 1 : 0);
    case T::number_integer: return stmt.bind_int(index, value.get<std::int64_t>());
    case T::number_unsigned: {
      auto u = value.get<std::uint64_t>();
      // SQLite integers are signed 64-bit, so 9223372036854775807 is the last value stored
      // exactly. A larger one becomes a double and loses its low digits: 18446744073709551615 is
      // stored as about 1.8446744073709552e19.
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return stmt.bind_int(index, static_cast<std::int64_t>(u));
      }
      return stmt.bind_double(index, static_cast<double>(u));
    }
    case T::number_float: return stmt.bind_double(index, value.get<double>());
    case T::string: return stmt.bind_text(index, value.get_ref<const std::string&>());
    default: return stmt.bind_text(index, json_text(value));  // array, object, binary
  }
}

namespace {

// Invalid UTF-8 is replaced by U+FFFD; with dump()'s default handler it would throw.
std::string leaf_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// nlohmann's dump recurses once per nesting level, so a value nested some
// 100,000 deep (which its parser accepts) would overflow the stack. Containers
// are therefore walked with an explicit stack; the text is the same as dump()'s.
std::string json_text(const nlohmann::json& value) {
  if (!value.is_structured()) return leaf_text(value);
  // One open container: the node, the next child to write and whether a comma is still to be left
  // out. For {"a":[1,2]} the outer frame writes { and "a":, the inner one writes [1,2], and the
  // outer one then ends with }.
  struct Frame {
    const nlohmann::json* node;
    nlohmann::json::const_iterator next;
    bool first;
  };
  std::string out;
  std::vector<Frame> stack;
  auto open = [&](const nlohmann::json& node) {
    out += node.is_array() ? '[' : '{';
    stack.push_back(Frame{&node, node.cbegin(), true});
  };
  open(value);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.node->cend()) {
      out += top.node->is_array() ? ']' : '}';
      stack.pop_back();
      continue;
    }
    if (!top.first) out += ',';
    top.first = false;
    if (top.node->is_object()) {
      // The key is wrapped as a JSON string so that it gets the same quoting and escaping as a
      // value.
      out += leaf_text(nlohmann::json(top.next.key()));
      out += ':';
    }
    // This refers to the JSON tree and not to the stack, so it stays valid when open() grows the
    // vector, whereas `top` may not.
    const nlohmann::json& child = *top.next;
    ++top.next;  // before open(), which may move the frames
    if (child.is_structured()) {
      open(child);
    } else {
      out += leaf_text(child);
    }
  }
  return out;
}

// ---- Names -----------------------------------------------------------------

bool is_valid_name(std::string_view name) {
  // The limit is 64 bytes. Since letters, digits and underscore are the whole alphabet,
  // quote_ident can put a name between double quotes without escaping.
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Parts are checked one by one and joined by "_", so {"t", "orders"} gives "t_orders" in double
// quotes. The join alone is ambiguous: {"a_b", "c"} and {"a", "b_c"} give the same name, so a
// caller that needs distinct names must add something, such as a length.
DbResult<std::string> quote_ident(std::initializer_list<std::string_view> parts) {
  std::string out = "\"";
  bool first = true;
  for (std::string_view part : parts) {
    if (!is_valid_name(part)) {
      return std::unexpected(DbError{SQLITE_MISUSE, "invalid table or column name " + json_text(std::string(part))});
    }
    if (!first) out += '_';
    out += part;
    first = false;
  }
  // `first` is still set just when the list has no parts; an empty part has already failed the
  // name check.
  if (first) return std::unexpected(DbError{SQLITE_MISUSE, "empty table or column name"});
  out += '"';
  return out;
}

// The braces select the initializer_list overload; without them this function would call itself
// without end.
DbResult<std::string> quote_ident(std::string_view name) { return quote_ident({name}); }

}  // namespace dlx
