// One sync session: announce, bootstrap, token refresh when due, keep and
// emit the bootstrap, save learned pins, apply the catalogue, then the cycle
// of push, snapshots and change feed until an error or a token change.
#include <boost/asio/this_coro.hpp>
#include <cstdio>

#include "sync/sync.hpp"
#include "sync/sync_internal.hpp"
#include "util/clock.hpp"

namespace dlx {

using namespace sync_detail;
namespace {

constexpr std::int64_t kRefreshWindow = 604800;  // seven days

// The token's expiry: a non-zero integer that fits 64 signed bits, else nothing.
std::optional<std::int64_t> token_expiry(const nlohmann::json& bootstrap) {
  if (!bootstrap.is_object()) return std::nullopt;
  auto it = bootstrap.find("token_expires_at");
  if (it == bootstrap.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    return std::nullopt;
  std::int64_t value = it->get<std::int64_t>();
  if (value == 0) return std::nullopt;
  return value;
}

}  // namespace

std::vector<std::string> all_table_keys(AppState& st) {
  auto db = st.db.lock();
  auto tables = list_tables(*db);
  std::vector<std::string> keys;
  if (!tables) return keys;
  for (auto& t : *tables) keys.push_back(t.key);
  return keys;
}

boost::asio::awaitable<SyncResult> run_session(AppStatePtr st, Session session, Session* in_force) {
  // The run's store generation, read with the session it belongs to: a
  // sign-in changes both under the session lock.
  std::optional<SyncRun> begun = st->session.with([&](const std::optional<Session>& current) -> std::optional<SyncRun> {
    if (!is_run_session(current, session)) return std::nullopt;
    return SyncRun{session, st->store_epoch.load()};
  });
  if (!begun) co_return SyncResult{};
  SyncRun run = std::move(*begun);

  if (!publish_status(*st, run.session, [](Status& s) {
        s.state = "connecting";
        s.message.clear();
      }))
    co_return SyncResult{};
  ApiContext ctx = context_of(*st, run.session);

  ApiResult bootstrap = co_await api_get(ctx, "bootstrap", 20);
  if (!bootstrap) co_return std::unexpected(bootstrap.error());

  // At most one refresh a run: after it the run goes on with the new token,
  // so a token that lives seven days or less cannot make every run refresh
  // and start over without ever syncing.
  if (auto expiry = token_expiry(*bootstrap); expiry && *expiry - unix_now() <= kRefreshWindow) {
    ApiResult refreshed = co_await api_post(ctx, "refresh", nlohmann::json::object(), 20);
    if (!refreshed) co_return std::unexpected(refreshed.error());
    if (refreshed->is_object() && refreshed->contains("token") && (*refreshed)["token"].is_string()) {
      Session renewed = run.session;
      renewed.token = (*refreshed)["token"].get<std::string>();
      // Kept only while this run is still current: a sign-out or a sign-in
      // during the refresh wins, and the renewed token is dropped.
      std::optional<bool> kept = store_renewed_session(*st, run.session, run.epoch, renewed);
      if (!kept) co_return SyncResult{};
      // The server has ended the old token: the renewed one stays in force
      // for this process even when the credential store refuses it.
      if (!*kept) std::fputs("session not stored in Credential Manager\n", stderr);
      run.session = std::move(renewed);
      if (in_force) *in_force = run.session;
      ctx = context_of(*st, run.session);
    }
  }

  std::string bootstrap_text = json_text(*bootstrap);
  if (!with_run_store(*st, run, [&](Store& db) { (void)meta_set(db, "bootstrap", bootstrap_text); }))
    co_return SyncResult{};
  (void)st->events.emit("bootstrap", bootstrap_text);
  save_tls_pins(*st);

  nlohmann::json tables = nlohmann::json::object();
  if (bootstrap->is_object()) {
    auto it = bootstrap->find("tables");
    if (it != bootstrap->end() && it->is_object()) tables = std::move(*it);
  }
  auto catalogued = with_run_store(*st, run, [&](Store& db) { return apply_catalogue(db, tables); });
  if (!catalogued) co_return SyncResult{};
  if (!*catalogued) co_return std::unexpected(local_db_error(catalogued->error()));
  std::vector<std::string> keys = all_table_keys(*st);
  (void)emit_tables_changed(st->events, keys);

  // The cycle. A push that made no progress pauses with back-off (cut short
  // by the wake notifier) before it is tried again, so a server that keeps
  // answering "in progress" does not make the cycle spin.
  unsigned stall_backoff = 1;
  bool stalled = false;
  // The same for a change feed that answers its long poll at once with nothing.
  unsigned feed_backoff = 1;
  for (;;) {
    if (!is_current(*st, run.session)) co_return SyncResult{};
    if (stalled) {
      co_await st->wake.race(sleep_for(std::chrono::seconds(stall_backoff)));
      stall_backoff = next_backoff(stall_backoff);
      if (!is_current(*st, run.session)) co_return SyncResult{};
    }
    auto pushed = co_await push_outbox(st, run);
    if (!pushed) co_return std::unexpected(pushed.error());
    if (pushed->fenced) co_return SyncResult{};
    stalled = pushed->stalled;
    if (!stalled) stall_backoff = 1;

    auto downloaded = co_await download_snapshots(st, run);
    if (!downloaded) co_return std::unexpected(downloaded.error());
    if (downloaded->fenced) co_return SyncResult{};
    std::string problem;
    for (const auto& text : downloaded->problems) problem += (problem.empty() ? "" : " ") + text;

    auto polled = co_await poll_changes(st, run, std::move(problem));
    if (!polled) co_return std::unexpected(polled.error());
    if (polled->fenced) co_return SyncResult{};
    if (polled->idle_at_once) {
      co_await st->wake.race(sleep_for(std::chrono::seconds(feed_backoff)));
      feed_backoff = next_backoff(feed_backoff);
    } else {
      feed_backoff = 1;
    }
  }
}

}  // namespace dlx
