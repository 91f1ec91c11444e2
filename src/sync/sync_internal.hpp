// Small helpers the sync engine's files share.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "state/app_state.hpp"
#include "sync/sync.hpp"

namespace dlx::sync_detail {

// Whether `session` (the one in force) is the run's: the same token.
inline bool is_run_session(const std::optional<Session>& session, const Session& run) {
  return session && session->token == run.token;
}

// Applies `change` to the status record together with fresh outbox counts,
// then emits a copy (after the lock is released; a failed emit is ignored);
// only while the run's session is still the one in force.
template <typename F>
bool publish_status(AppState& st, const Session& run, F&& change) {
  return publish_status_if(
      st, [&](const std::optional<Session>& session) { return is_run_session(session, run); },
      std::forward<F>(change));
}

// Whether the run's session is still the application's (same token).
inline bool is_current(AppState& st, const Session& run) {
  return st.session.with([&](const std::optional<Session>& s) { return is_run_session(s, run); });
}

// Runs fn(store) under the store lock, unless a sign-in or sign-out has
// moved the store on since the run began: then nothing runs and the result
// is empty. The generation only moves under this same lock, so whatever fn
// writes (its transaction included) lands in the run's own account's store.
// (A function that returns nothing gives a bool: whether it ran.)
template <typename F>
auto with_run_store(AppState& st, const SyncRun& run, F&& fn) {
  using R = std::invoke_result_t<F, Store&>;
  auto db = st.db.lock();
  const bool moved_on = st.store_epoch.load() != run.epoch;
  if constexpr (std::is_void_v<R>) {
    if (!moved_on) std::forward<F>(fn)(*db);
    return !moved_on;
  } else {
    if (moved_on) return std::optional<R>();
    return std::optional<R>(std::forward<F>(fn)(*db));
  }
}

// with_run_store, and only while the run's session is still the one in
// force: the session lock is held across the check and the write (the
// session before the store, an allowed nesting), so an answer that arrives
// after a sign-out or a sign-in is never written, not even into the store
// of the same account.
template <typename F>
auto with_current_run_store(AppState& st, const SyncRun& run, F&& fn) {
  using R = decltype(with_run_store(st, run, std::forward<F>(fn)));
  return st.session.with([&](const std::optional<Session>& session) -> R {
    if (!is_run_session(session, run.session)) return R{};
    return with_run_store(st, run, std::forward<F>(fn));
  });
}

// The status text of a table whose snapshot paging made no progress.
inline std::string stuck_download_text(std::string_view key) {
  return "The download of " + std::string(key) +
         " stopped: the server sent no further page. It will be tried again.";
}

inline ApiContext context_of(AppState& st, const Session& session) {
  return ApiContext{st.http, session.server, session.token};
}

// Sleeps; a cancelled sleep simply ends early.
inline boost::asio::awaitable<void> sleep_for(std::chrono::milliseconds duration) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, duration);
  co_await timer.async_wait(boost::asio::experimental::as_tuple(boost::asio::use_awaitable));
}

}  // namespace dlx::sync_detail
