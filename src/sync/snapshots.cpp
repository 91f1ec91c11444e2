// Snapshots and the change feed. Each snapshot page is stored together with
// its paging state in one transaction, so an interrupted download goes on
// from the last stored page. The long poll races the wake notifier; an
// abandoned poll's answer is never read, so a batch applies whole or not at all.
#include <map>
#include <set>

#include "db/mirror.hpp"
#include "sync/sync.hpp"
#include "sync/sync_internal.hpp"
#include "util/clock.hpp"

namespace dlx {

using namespace sync_detail;
namespace {

// An answer refused for its form (nested too deeply), which fetching it
// again will not change.
bool is_unreadable_answer(const ApiError& error) {
  return error.is<ApiError::Server>() && error.get<ApiError::Server>().code == "too_deep";
}

struct Payload {
  std::vector<std::string> columns;
  std::vector<nlohmann::json> rows;
  std::optional<std::string> hash;
};

// Takes the rows out of `v` rather than copying them.
Payload read_payload(nlohmann::json& v) {
  Payload p;
  if (!v.is_object()) return p;
  if (auto c = v.find("columns"); c != v.end() && c->is_array())
    for (const auto& name : *c)
      if (name.is_string()) p.columns.push_back(name.get<std::string>());
  if (auto r = v.find("rows"); r != v.end() && r->is_array())
    for (auto& row : *r)
      if (row.is_array()) p.rows.push_back(std::move(row));
  if (auto h = v.find("hash"); h != v.end() && h->is_string()) p.hash = h->get<std::string>();
  return p;
}

// Whether a payload can be written into the table: the table's own columns
// in its order, or nothing at all (an empty page).
bool payload_fits(const TableInfo& table, const Payload& p) {
  if (p.columns.empty()) return p.rows.empty();
  return p.columns == table.columns;
}

std::optional<std::int64_t> int64_of(const nlohmann::json& v) {
  if (!v.is_number_integer()) return std::nullopt;
  if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return v.get<std::int64_t>();
}

std::optional<std::int64_t> member_int(const nlohmann::json& obj, const char* name) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(name);
  if (it == obj.end()) return std::nullopt;
  return int64_of(*it);
}

std::string id_text(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  return json_text(v);
}

DbResult<void> set_hash(Store& store, std::string_view key, std::string_view hash) {
  return meta_set(store, "hash:" + std::string(key), hash);
}

// The `prov` parameter: "key:hash" for each valid provider key, joined by
// ",". The hashes are the server's own texts, but they are still percent-
// encoded, like every value placed in a query string.
std::string provider_param(Store& store) {
  std::string out;
  auto text = meta_get(store, "providers");
  if (!text) return out;
  auto list = nlohmann::json::parse(*text, nullptr, false);
  if (!list.is_array()) return out;
  for (const auto& key : list) {
    if (!key.is_string() || !is_valid_name(key.get<std::string>())) continue;
    std::string k = key.get<std::string>();
    if (!out.empty()) out += ",";
    out += k + ":" + url_encode_component(meta_get(store, "hash:" + k).value_or(""));
  }
  return out;
}

}  // namespace

boost::asio::awaitable<std::expected<DownloadOutcome, ApiError>> download_snapshots(AppStatePtr st, SyncRun run) {
  DownloadOutcome outcome;
  DownloadOutcome fenced;
  fenced.fenced = true;
  std::vector<TableInfo> todo;
  {
    auto db = st->db.lock();
    auto tables = list_tables(*db);
    if (!tables) co_return std::unexpected(local_db_error(tables.error()));
    for (auto& t : *tables)
      if (!t.snap_done) todo.push_back(std::move(t));
  }
  if (todo.empty()) co_return outcome;
  ApiContext ctx = context_of(*st, run.session);

  bool have_cursor = st->db.with([](Store& s) { return meta_get(s, "cursor").has_value(); });
  if (!have_cursor) {
    ApiResult catalog = co_await api_get(ctx, "catalog", 20);
    if (!catalog) co_return std::unexpected(catalog.error());
    std::int64_t head = member_int(*catalog, "head").value_or(0);
    auto seeded = with_run_store(*st, run, [&](Store& db) { return meta_set(db, "cursor", std::to_string(head)); });
    if (!seeded) co_return fenced;
    if (!*seeded) co_return std::unexpected(local_db_error(seeded->error()));
  }

  // A table whose page cannot be read is left for the next session, so
  // that one poisoned page does not keep every other table from syncing;
  // the session then ends with that page's error.
  std::optional<ApiError> unreadable;
  const std::size_t n = todo.size();
  for (std::size_t i = 0; i < n; ++i) {
    TableInfo& table = todo[i];
    std::optional<std::string> next = table.snap_next;
    int no_progress = 0;  // pages in a row that left the paging where it was
    // A download from the first page into an empty table inserts its rows
    // straight away (decided at the first page, kept for the whole download).
    std::optional<RowWrite> mode;
    if (next) mode = RowWrite::upsert;
    for (;;) {
      publish_status(*st, [&](Status& s) {
        s.state = "syncing";
        s.message = "Downloading " + table.key + " (" + std::to_string(i + 1) + "/" + std::to_string(n) + ")";
      });
      std::string path = "snapshot/" + table.key + "?limit=2000";
      if (next) path += "&after=" + url_encode_component(*next);
      ApiResult page = co_await api_get(ctx, path, 60);
      if (!page && is_unreadable_answer(page.error())) {
        if (!unreadable) unreadable = page.error();
        break;
      }
      if (!page) co_return std::unexpected(page.error());

      Payload payload = read_payload(*page);
      if (!payload_fits(table, payload)) co_return std::unexpected(payload_mismatch(table.key));
      bool done = true;
      if (page->is_object())
        if (auto d = page->find("done"); d != page->end() && d->is_boolean()) done = d->get<bool>();
      const std::optional<std::string> asked = std::move(next);
      next.reset();
      if (page->is_object())
        if (auto nx = page->find("next"); nx != page->end() && nx->is_string()) next = nx->get<std::string>();
      // More pages promised, but no token, or the one just sent: the same
      // page would come again for ever.
      const bool stuck_page = !done && (!next || next == asked);
      no_progress = stuck_page ? no_progress + 1 : 0;

      auto stored = with_run_store(*st, run, [&](Store& db) -> DbResult<void> {
        auto tx = Transaction::begin(db);
        if (!tx) return std::unexpected(tx.error());
        if (!mode) {
          auto empty = mirror_table_empty(db, table.key);
          if (!empty) return std::unexpected(empty.error());
          mode = *empty ? RowWrite::insert_first : RowWrite::upsert;
        }
        if (payload.hash) {
          if (auto r = replace_table(db, table, payload.columns, payload.rows); !r) return r;
          if (auto r = set_hash(db, table.key, *payload.hash); !r) return r;
        } else if (auto r = apply_rows(db, table, payload.columns, payload.rows, *mode); !r) {
          return r;
        }
        auto stmt = db.prepare("UPDATE _tables SET snap_done=?1, snap_next=?2 WHERE key=?3");
        if (!stmt) return std::unexpected(stmt.error());
        if (auto b = stmt->bind_int(1, done ? 1 : 0); !b) return b;
        if (auto b = next ? stmt->bind_text(2, *next) : stmt->bind_null(2); !b) return b;
        if (auto b = stmt->bind_text(3, table.key); !b) return b;
        if (auto r = stmt->run(); !r) return r;
        return tx->commit();
      });
      if (!stored) co_return fenced;
      if (!*stored) co_return std::unexpected(local_db_error(stored->error()));
      std::vector<std::string> changed{table.key};
      (void)emit_tables_changed(st->events, changed);
      if (done) break;
      if (no_progress >= 3) {
        outcome.stuck.push_back(table.key);
        break;
      }
    }
  }
  if (unreadable) co_return std::unexpected(*unreadable);
  co_return outcome;
}

boost::asio::awaitable<std::expected<PollOutcome, ApiError>> poll_changes(AppStatePtr st, SyncRun run,
                                                                         std::string problem) {
  PollOutcome fenced;
  fenced.fenced = true;
  std::int64_t since = st->db.with([](Store& s) { return parse_cursor(meta_get(s, "cursor").value_or("")); });
  int wait = outbox_counts(*st).pending > 0 ? 0 : 25;
  std::int64_t now = unix_now();
  if (!with_run_store(*st, run, [&](Store& s) { (void)meta_set(s, "last_sync", std::to_string(now)); }))
    co_return fenced;
  publish_status(*st, [&](Status& s) {
    s.state = problem.empty() ? "online" : "error";
    s.message = problem;
    s.last_sync = now;
  });
  std::string prov = st->db.with([](Store& s) { return provider_param(s); });

  ApiContext ctx = context_of(*st, run.session);
  std::string path = "changes?since=" + std::to_string(since) + "&wait=" + std::to_string(wait) + "&prov=" + prov;
  auto raced = co_await st->wake.race(api_get(ctx, path, 40));
  if (!raced) co_return PollOutcome{};  // woken: the answer is abandoned unread
  ApiResult& answer = *raced;
  if (!answer) co_return std::unexpected(answer.error());
  nlohmann::json& batch = *answer;

  std::set<std::string> changed;
  std::optional<ApiError> mismatch;
  auto applied = with_run_store(*st, run, [&](Store& db) -> DbResult<void> {
    bool resync = batch.is_object() && batch.contains("resync_required") && batch["resync_required"].is_boolean() &&
                  batch["resync_required"].get<bool>();
    if (resync) {
      if (auto r = db.exec("UPDATE _tables SET snap_done=0, snap_next=NULL"); !r) return r;
      std::int64_t head = member_int(batch, "head").value_or(0);
      return meta_set(db, "cursor", std::to_string(head));
    }
    auto list = list_tables(db);
    if (!list) return std::unexpected(list.error());
    std::map<std::string, TableInfo> tables;
    for (auto& t : *list) tables.emplace(t.key, std::move(t));
    auto tx = Transaction::begin(db);
    if (!tx) return std::unexpected(tx.error());
    auto members = [&](const char* name) -> nlohmann::json* {
      if (!batch.is_object()) return nullptr;
      auto it = batch.find(name);
      return it != batch.end() && it->is_object() ? &*it : nullptr;
    };
    // A payload of other columns leaves the whole batch unapplied (the
    // cursor stays, so nothing of it is lost) and ends the run.
    auto fits_or_stop = [&](const TableInfo& table, const Payload& p) {
      if (payload_fits(table, p)) return true;
      mismatch = payload_mismatch(table.key);
      return false;
    };
    if (auto* upserts = members("upserts"))
      for (auto [key, value] : upserts->items()) {
        auto t = tables.find(key);
        if (t == tables.end()) continue;
        Payload p = read_payload(value);
        if (!fits_or_stop(t->second, p)) return {};
        if (auto r = apply_rows(db, t->second, p.columns, p.rows); !r) return r;
        changed.insert(key);
      }
    if (auto* deletes = members("deletes"))
      for (const auto& [key, value] : deletes->items()) {
        if (!tables.contains(key)) continue;
        std::vector<std::string> ids;
        if (value.is_array())
          for (const auto& id : value) ids.push_back(id_text(id));
        if (auto r = delete_rows(db, key, ids); !r) return r;
        changed.insert(key);
      }
    if (auto* replace = members("replace"))
      for (auto [key, value] : replace->items()) {
        auto t = tables.find(key);
        if (t == tables.end()) continue;
        Payload p = read_payload(value);
        if (!fits_or_stop(t->second, p)) return {};
        if (auto r = replace_table(db, t->second, p.columns, p.rows); !r) return r;
        if (p.hash)
          if (auto r = set_hash(db, key, *p.hash); !r) return r;
        changed.insert(key);
      }
    if (batch.is_object())
      if (auto c = batch.find("cursor"); c != batch.end())
        if (auto cursor = int64_of(*c))
          if (auto r = meta_set(db, "cursor", std::to_string(*cursor)); !r) return r;
    return tx->commit();
  });
  if (!applied) co_return fenced;
  if (!*applied) co_return std::unexpected(local_db_error(applied->error()));
  if (mismatch) co_return std::unexpected(*mismatch);

  std::int64_t after = unix_now();
  if (!with_run_store(*st, run, [&](Store& s) { (void)meta_set(s, "last_sync", std::to_string(after)); }))
    co_return fenced;
  publish_status(*st, [&](Status& s) { s.last_sync = after; });
  if (!changed.empty()) {
    std::vector<std::string> keys(changed.begin(), changed.end());
    (void)emit_tables_changed(st->events, keys);
  }
  co_return PollOutcome{};
}

}  // namespace dlx
