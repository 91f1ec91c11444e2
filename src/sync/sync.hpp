// The sync engine: the one background task that keeps the mirror current.
// It alone writes server data into the mirror tables. One sync session runs
// at a time: announce, bootstrap (refreshing the token when it is due),
// catalogue, then the cycle of outbox push, snapshots and the long-polled
// change feed. Commands never call into it; they signal `AppState::wake`.
//
// Every store failure inside a session ends it with the server error
// "local_db" / "Local data error: {}" after the open transaction was rolled
// back; the task turns every error into a status and retries with back-off.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "api/api.hpp"
#include "db/store.hpp"
#include "state/app_state.hpp"

namespace dlx {

using SyncResult = std::expected<void, ApiError>;

// Starts `sync_task` on the state's executor; it runs for the life of the process.
void start_sync_task(AppStatePtr st);

// The loop: signed-out wait, sessions, back-off 1, 2, 4, 8, 15 s. Never returns.
boost::asio::awaitable<void> sync_task(AppStatePtr st);

// One sync session with a copy of the signed-in session. Success means the
// session is no longer the current one (sign-out, new sign-in). A token
// refresh goes on with the renewed session, which is also written to
// `in_force` (when given) so that the caller judges the run's end by it.
boost::asio::awaitable<SyncResult> run_session(AppStatePtr st, Session session, Session* in_force = nullptr);

// Brings mirror tables and `_tables` in line with the bootstrap's `tables`
// object, in one transaction (rolled back on failure). The store is locked by the caller.
DbResult<void> apply_catalogue(Store& store, const nlohmann::json& tables);

// Every key of `_tables` in key order; empty when the catalogue cannot be read.
std::vector<std::string> all_table_keys(AppState& st);

// One sync run: the session copy it works with and the store generation
// (`AppState::store_epoch`) that was current with that session.
struct SyncRun {
  Session session;
  std::uint64_t epoch = 0;
};

struct PushOutcome {
  // The last batch left every one of its operations pending (in progress,
  // a short answer, results for other operations): pushing again at once
  // would only send the same batch again.
  bool stalled = false;
  // A sign-in or sign-out changed the store: the run is over.
  bool fenced = false;
};

// Sends the pending outbox in batches and applies the verdicts.
boost::asio::awaitable<std::expected<PushOutcome, ApiError>> push_outbox(AppStatePtr st, SyncRun run);

struct DownloadOutcome {
  bool fenced = false;
  // What kept tables from completing, for the status, one text per table:
  // paging that made no progress three times in a row (tried again in the
  // next cycle), or a payload the client refused (the table is set aside:
  // downloaded again from its first page in the next cycle).
  std::vector<std::string> problems;
};

// Downloads every table whose snapshot is not complete, sending waiting
// changes between tables.
boost::asio::awaitable<std::expected<DownloadOutcome, ApiError>> download_snapshots(AppStatePtr st, SyncRun run);

struct PollOutcome {
  bool fenced = false;
  // A long poll answered within a second with nothing new: the cycle pauses
  // (with back-off, cut short by the wake notifier) before the next one.
  bool idle_at_once = false;
};

// One change-feed wait and the application of its answer; a wake-up ends it
// early. `problem`, when not empty, is shown as an "error" status in place of
// "online" while the feed is waited on (a download that did not finish).
boost::asio::awaitable<std::expected<PollOutcome, ApiError>> poll_changes(AppStatePtr st, SyncRun run,
                                                                         std::string problem = {});

// The store error as the sync engine reports it.
ApiError local_db_error(const DbError& error);

// The next back-off delay: doubled, at most 15 seconds.
inline unsigned next_backoff(unsigned seconds) { return seconds < 15 ? std::min(seconds * 2, 15u) : 15u; }

// A signed 64-bit decimal ("+" or "-" then digits only); anything else or overflow gives 0.
std::int64_t parse_cursor(std::string_view text);

}  // namespace dlx
