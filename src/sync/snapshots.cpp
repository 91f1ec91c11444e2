// Snapshots and the change feed. Each snapshot page is stored together with
// its paging state in one transaction, so an interrupted download goes on
// from the last stored page. While a page is written the next one of the
// same table is already on its way (its answer read on another pool thread),
// asked for only once the page in hand says the download goes on; a run
// that ends drops it unread. The long poll races the wake notifier; an
// abandoned poll's answer is never read, so a batch applies whole or not at all.
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <chrono>
#include <map>
#include <memory>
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

// Sets a table aside: its snapshot starts again from the first page, and
// its rows stay as they are until that download completes (then the rows
// it did not name are swept, as after a resync).
DbResult<void> set_table_aside(Store& store, std::string_view key) {
  auto stmt = store.prepare("UPDATE _tables SET snap_done=0, snap_next=NULL WHERE key=?1");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto ok = stmt->bind_text(1, key); !ok) return ok;
  if (auto ok = stmt->run(); !ok) return ok;
  return mark_unseen(store, key);
}

// The rows that waiting changes touch, as [key, rid] pairs.
DbResult<std::set<std::pair<std::string, std::string>>> waiting_touches(Store& store) {
  std::set<std::pair<std::string, std::string>> out;
  auto stmt = store.prepare("SELECT touches FROM _outbox WHERE state IN ('pending','sending')");
  if (!stmt) return std::unexpected(stmt.error());
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    auto touches = nlohmann::json::parse(stmt->column_text(0), nullptr, false);
    if (!touches.is_array()) continue;
    for (const auto& t : touches)
      if (t.is_array() && t.size() == 2 && t[0].is_string()) out.emplace(t[0].get<std::string>(), id_text(t[1]));
  }
  return out;
}

// Why a table's payload was refused, as the status shows it.
std::string set_aside_text(std::string_view key, std::string_view why) {
  return "The server sent " + std::string(key) + " " + std::string(why) + ". It will be downloaded again.";
}
constexpr std::string_view kOtherColumns = "with other columns than its table has";
constexpr std::string_view kTooDeep = "nested too deeply";

// A table's pages in one download: past this the download of that table
// goes on in the next cycle, from its stored paging token, so that a server
// whose tokens never end cannot hold the cycle (the outbox, the feed) for ever.
constexpr int kPagesPerDownload = 500;

// One snapshot page request, sent when made and awaited later: the HTTP
// client's completion reads the answer on whichever pool thread it lands, so
// the JSON is parsed while the page before it is written. Destroying it
// cancels a request still on its way (it completes at once as cancelled and
// is torn down in the background), so a download that ends early leaves no
// request behind. The cancellation signal is only touched by the download
// itself; the client's handler for it may run after the completion and then
// does nothing.
class PageFetch {
 public:
  PageFetch(AppState& st, const ApiContext& ctx, const std::string& path, int timeout_secs)
      : shared_(std::make_shared<Shared>(st.executor)) {
    HttpRequest req;
    req.method = "GET";
    req.url = ctx.server + "/desk/v1/" + path;
    req.bearer = ctx.token;
    req.timeout = std::chrono::seconds(timeout_secs);
    auto on_answer = [shared = shared_](HttpResult result) {
      shared->answer.emplace(api_read_response(result));
      shared->ready.release();
    };
    ctx.http->request(std::move(req), boost::asio::bind_cancellation_slot(
                                          cancel_.slot(), boost::asio::bind_executor(st.executor, std::move(on_answer))));
  }
  ~PageFetch() { cancel_.emit(boost::asio::cancellation_type::terminal); }
  PageFetch(const PageFetch&) = delete;
  PageFetch& operator=(const PageFetch&) = delete;

  // The answer, as api_get gives it; at most once. A wait that is itself
  // cancelled gives a network failure, as a cancelled api_get would.
  boost::asio::awaitable<ApiResult> answer() {
    auto [ec] = co_await shared_->ready.async_acquire(boost::asio::experimental::as_tuple(boost::asio::use_awaitable));
    if (ec || !shared_->answer) co_return std::unexpected(ApiError::Network{"cancelled"});
    co_return std::move(*shared_->answer);
  }

 private:
  struct Shared {
    explicit Shared(boost::asio::any_io_executor executor) : ready(std::move(executor)) {}
    std::optional<ApiResult> answer;  // written before `ready` is released
    AsyncPermit ready;
  };
  std::shared_ptr<Shared> shared_;
  boost::asio::cancellation_signal cancel_;
};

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

  // A cursor that cannot be read is a store failure, not an absent one:
  // seeding it again would skip every change since it was written.
  auto cursor = st->db.with([](Store& s) { return meta_value(s, "cursor"); });
  if (!cursor) co_return std::unexpected(local_db_error(cursor.error()));
  if (!cursor->has_value()) {
    ApiResult catalog = co_await api_get(ctx, "catalog", 20);
    if (!catalog) co_return std::unexpected(catalog.error());
    std::int64_t head = member_int(*catalog, "head").value_or(0);
    auto seeded = with_run_store(*st, run, [&](Store& db) { return meta_set(db, "cursor", std::to_string(head)); });
    if (!seeded) co_return fenced;
    if (!*seeded) co_return std::unexpected(local_db_error(seeded->error()));
  }

  // A table whose payload the client refuses is set aside (downloaded again
  // from its first page in a later cycle) and the others go on. Like a page,
  // only while the run is current: the refused answer may have come after its end.
  auto set_aside = [&](const TableInfo& table, std::string_view why) -> std::optional<ApiError> {
    auto done = with_current_run_store(*st, run, [&](Store& db) -> DbResult<void> {
      auto tx = Transaction::begin(db);
      if (!tx) return std::unexpected(tx.error());
      if (auto r = set_table_aside(db, table.key); !r) return r;
      return tx->commit();
    });
    if (done && !*done) return local_db_error(done->error());
    outcome.problems.push_back(set_aside_text(table.key, why));
    return std::nullopt;
  };

  // Changes queued while a long download runs go out between its tables;
  // those that were already waiting when it began had their push.
  auto newest_pending = [&] {
    return st->db.with([](Store& db) -> DbResult<std::int64_t> {
      auto stmt = db.prepare("SELECT COALESCE(MAX(id), 0) FROM _outbox WHERE state='pending'");
      if (!stmt) return std::unexpected(stmt.error());
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error());
      return stmt->column_int(0);
    });
  };
  auto pushed_up_to = newest_pending();
  if (!pushed_up_to) co_return std::unexpected(local_db_error(pushed_up_to.error()));

  const std::size_t n = todo.size();
  for (std::size_t i = 0; i < n; ++i) {
    TableInfo& table = todo[i];
    if (i > 0) {
      auto newest = newest_pending();
      if (!newest) co_return std::unexpected(local_db_error(newest.error()));
      if (*newest > *pushed_up_to) {
        pushed_up_to = newest;
        auto pushed = co_await push_outbox(st, run);
        if (!pushed) co_return std::unexpected(pushed.error());
        if (pushed->fenced) co_return fenced;
      }
    }
    std::optional<std::string> next = table.snap_next;
    std::set<std::string> asked_tokens;  // paging tokens sent in this download
    int no_progress = 0;  // pages in a row that led nowhere new
    int pages = 0;
    // A download from the first page into an empty table inserts its rows
    // straight away (decided at the first page, kept for the whole download).
    std::optional<RowWrite> mode;
    if (next) mode = RowWrite::upsert;
    // Announces the page and sends its request; nothing once the run is over.
    auto ask = [&]() -> std::unique_ptr<PageFetch> {
      if (!publish_status(*st, run.session, [&](Status& s) {
            s.state = "syncing";
            s.message = "Downloading " + table.key + " (" + std::to_string(i + 1) + "/" + std::to_string(n) + ")";
          }))
        return nullptr;
      std::string path = "snapshot/" + table.key + "?limit=2000";
      if (next) {
        path += "&after=" + url_encode_component(*next);
        asked_tokens.insert(*next);
      }
      return std::make_unique<PageFetch>(*st, ctx, path, 60);
    };
    // The page on its way; dropped (its request cancelled) wherever the download of this table ends.
    std::unique_ptr<PageFetch> coming = ask();
    if (!coming) co_return fenced;
    for (;;) {
      // A run that ended while the page before was written does not wait for this one.
      if (!is_current(*st, run.session)) co_return fenced;
      ApiResult page = co_await coming->answer();
      coming.reset();
      ++pages;
      if (!page && is_unreadable_answer(page.error())) {
        if (auto failed = set_aside(table, kTooDeep)) co_return std::unexpected(*failed);
        break;
      }
      if (!page) co_return std::unexpected(page.error());

      Payload payload = read_payload(*page);
      if (!payload_fits(table, payload)) {
        if (auto failed = set_aside(table, kOtherColumns)) co_return std::unexpected(*failed);
        break;
      }
      bool done = true;
      if (page->is_object())
        if (auto d = page->find("done"); d != page->end() && d->is_boolean()) done = d->get<bool>();
      next.reset();
      if (page->is_object())
        if (auto nx = page->find("next"); nx != page->end() && nx->is_string()) next = nx->get<std::string>();
      // More pages promised, but no token, or one already sent in this
      // download (the same one, or tokens that go round A, B, A, ...): the
      // same pages would come again for ever.
      const bool stuck_page = !done && (!next || asked_tokens.contains(*next));
      no_progress = stuck_page ? no_progress + 1 : 0;
      // The next page is asked for now, by the same rules that would have
      // asked for it after this one is written.
      const bool goes_on = !done && no_progress < 3 && pages < kPagesPerDownload;
      if (goes_on && !(coming = ask())) co_return fenced;

      // Written only while the run is current, its session and its store
      // generation both: a sign-out or sign-in while the page was on its way wins.
      auto stored = with_current_run_store(*st, run, [&](Store& db) -> DbResult<void> {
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
          if (auto r = forget_unseen(db, table.key); !r) return r;
        } else {
          if (auto r = apply_rows(db, table, payload.columns, payload.rows, *mode); !r) return r;
          if (auto r = note_seen(db, table, payload.rows); !r) return r;
        }
        if (done) {
          // The whole table has been named: what a resync found and no page
          // wrote is gone on the server.
          auto waiting = waiting_touches(db);
          if (!waiting) return std::unexpected(waiting.error());
          if (auto r = sweep_unseen(db, table.key, *waiting); !r) return std::unexpected(r.error());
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
        outcome.problems.push_back(stuck_download_text(table.key));
        break;
      }
      if (pages >= kPagesPerDownload) break;  // goes on in the next cycle
    }
  }
  co_return outcome;
}

boost::asio::awaitable<std::expected<PollOutcome, ApiError>> poll_changes(AppStatePtr st, SyncRun run,
                                                                         std::string problem) {
  PollOutcome fenced;
  fenced.fenced = true;
  auto cursor = st->db.with([](Store& s) { return meta_value(s, "cursor"); });
  if (!cursor) co_return std::unexpected(local_db_error(cursor.error()));
  std::int64_t since = parse_cursor(cursor->value_or(""));
  int wait = outbox_counts(*st).pending > 0 ? 0 : 25;
  std::int64_t now = unix_now();
  if (!with_run_store(*st, run, [&](Store& s) { (void)meta_set(s, "last_sync", std::to_string(now)); }))
    co_return fenced;
  if (!publish_status(*st, run.session, [&](Status& s) {
        s.state = problem.empty() ? "online" : "error";
        s.message = problem;
        s.last_sync = now;
      }))
    co_return fenced;
  std::string prov = st->db.with([](Store& s) { return provider_param(s); });

  ApiContext ctx = context_of(*st, run.session);
  std::string path = "changes?since=" + std::to_string(since) + "&wait=" + std::to_string(wait) + "&prov=" + prov;
  const auto asked_at = std::chrono::steady_clock::now();
  auto raced = co_await st->wake.race(api_get(ctx, path, 40));
  if (!raced) co_return PollOutcome{};  // woken: the answer is abandoned unread
  const bool answered_at_once = std::chrono::steady_clock::now() - asked_at < std::chrono::seconds(1);
  ApiResult& answer = *raced;
  if (!answer) co_return std::unexpected(answer.error());
  nlohmann::json& batch = *answer;

  std::set<std::string> changed;
  bool resync = batch.is_object() && batch.contains("resync_required") && batch["resync_required"].is_boolean() &&
                batch["resync_required"].get<bool>();
  auto applied = with_run_store(*st, run, [&](Store& db) -> DbResult<void> {
    auto list = list_tables(db);
    if (!list) return std::unexpected(list.error());
    auto tx = Transaction::begin(db);
    if (!tx) return std::unexpected(tx.error());
    if (resync) {
      // Every table is downloaded again; the rows each holds now are noted,
      // so that those no page names are swept once its download completes.
      if (auto r = db.exec("UPDATE _tables SET snap_done=0, snap_next=NULL"); !r) return r;
      for (const auto& t : *list)
        if (auto r = mark_unseen(db, t.key); !r) return r;
      std::int64_t head = member_int(batch, "head").value_or(0);
      if (auto r = meta_set(db, "cursor", std::to_string(head)); !r) return r;
      return tx->commit();
    }
    std::map<std::string, TableInfo> tables;
    for (auto& t : *list) tables.emplace(t.key, std::move(t));
    auto members = [&](const char* name) -> nlohmann::json* {
      if (!batch.is_object()) return nullptr;
      auto it = batch.find(name);
      return it != batch.end() && it->is_object() ? &*it : nullptr;
    };
    // A payload the client refuses sets its table aside (downloaded again
    // from its first page in the next cycle); the rest of the batch applies.
    std::set<std::string> aside;
    auto fits_or_aside = [&](const TableInfo& table, const Payload& p) -> DbResult<bool> {
      if (payload_fits(table, p)) return true;
      if (aside.insert(table.key).second)
        if (auto r = set_table_aside(db, table.key); !r) return std::unexpected(r.error());
      return false;
    };
    if (auto* upserts = members("upserts"))
      for (auto [key, value] : upserts->items()) {
        auto t = tables.find(key);
        if (t == tables.end()) continue;
        Payload p = read_payload(value);
        auto fits = fits_or_aside(t->second, p);
        if (!fits) return std::unexpected(fits.error());
        if (!*fits) continue;
        if (auto r = apply_rows(db, t->second, p.columns, p.rows); !r) return r;
        if (auto r = note_seen(db, t->second, p.rows); !r) return r;
        changed.insert(key);
      }
    if (auto* deletes = members("deletes"))
      for (const auto& [key, value] : deletes->items()) {
        if (!tables.contains(key) || aside.contains(key)) continue;
        std::vector<std::string> ids;
        if (value.is_array())
          for (const auto& id : value) ids.push_back(id_text(id));
        if (auto r = delete_rows(db, key, ids); !r) return r;
        changed.insert(key);
      }
    if (auto* replace = members("replace"))
      for (auto [key, value] : replace->items()) {
        auto t = tables.find(key);
        if (t == tables.end() || aside.contains(key)) continue;
        Payload p = read_payload(value);
        auto fits = fits_or_aside(t->second, p);
        if (!fits) return std::unexpected(fits.error());
        if (!*fits) continue;
        if (auto r = replace_table(db, t->second, p.columns, p.rows); !r) return r;
        if (auto r = forget_unseen(db, key); !r) return r;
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

  std::int64_t after = unix_now();
  if (!with_run_store(*st, run, [&](Store& s) { (void)meta_set(s, "last_sync", std::to_string(after)); }))
    co_return fenced;
  publish_status(*st, run.session, [&](Status& s) { s.last_sync = after; });
  if (!changed.empty()) {
    std::vector<std::string> keys(changed.begin(), changed.end());
    (void)emit_tables_changed(st->events, keys);
  }
  PollOutcome outcome;
  // A long poll that came back at once with nothing: the server did not
  // wait, so polling again at once would make the cycle spin.
  outcome.idle_at_once = wait > 0 && answered_at_once && !resync && changed.empty();
  co_return outcome;
}

}  // namespace dlx
