// Small helpers the sync engine's files share.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>

#include "state/app_state.hpp"
#include "sync/sync.hpp"

namespace dlx::sync_detail {

// Applies `change` to the status record together with fresh outbox counts,
// then emits a copy (after the lock is released; a failed emit is ignored).
template <typename F>
void publish_status(AppState& st, F&& change) {
  OutboxCounts counts = outbox_counts(st);
  Status copy = st.status.with([&](Status& s) {
    change(s);
    s.pending = counts.pending;
    s.attention = counts.attention;
    return s;
  });
  (void)emit_status(st.events, copy);
}

// Whether the run's session is still the application's (same token).
inline bool is_current(AppState& st, const Session& run) {
  return st.session.with([&](const std::optional<Session>& s) { return s && s->token == run.token; });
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
