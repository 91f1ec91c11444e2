// The sync task's loop: it copies the session, runs one sync session with the
// copy, and turns the way the session ended into the status and a retry wait.
// A run that ends after the session it ran with stopped being the current one
// (sign-out, new sign-in) acts on nothing: it neither signs out nor writes a
// status over the new session's.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "sync/sync.hpp"
#include "sync/sync_internal.hpp"

namespace dlx {

using namespace sync_detail;

void start_sync_task(AppStatePtr st) {
  auto executor = st->executor;
  boost::asio::co_spawn(executor, sync_task(std::move(st)), boost::asio::detached);
}

ApiError local_db_error(const DbError& error) {
  return ApiError(ApiError::Server{"local_db", "Local data error: " + error.message});
}

boost::asio::awaitable<void> sync_task(AppStatePtr st) {
  unsigned backoff = 1;
  for (;;) {
    std::optional<Session> session = st->session.copy();
    if (!session) {
      // Written only while still signed out: a sign-in meanwhile has put
      // its own status in place, and its wake-up ends the wait below at once.
      publish_status_if(
          *st, [](const std::optional<Session>& current) { return !current.has_value(); },
          [](Status& s) { s.state = "signed_out"; });
      co_await st->wake.wait();
      continue;
    }

    Session in_force = *session;
    SyncResult result = co_await run_session(st, *session, &in_force);
    if (result) {
      backoff = 1;
      continue;
    }

    // Each ending below acts only while the run's session is still the one
    // in force, checked in the same step as the act: a stale run's failure
    // neither signs the next session out nor writes over its status.
    const ApiError& error = result.error();
    if (error.is<ApiError::SessionEnded>()) {
      sign_out_if_current(*st, in_force.token, "Your session has ended. Please sign in again.");
      continue;
    }
    std::string text = api_error_text(error);
    bool network = error.is<ApiError::Network>();
    if (!publish_status(*st, in_force, [&](Status& s) {
          s.state = network ? "offline" : "error";
          s.message = text;
        }))
      continue;  // a stale run: the new session decides
    co_await st->wake.race(sleep_for(std::chrono::seconds(backoff)));
    backoff = next_backoff(backoff);
  }
}

std::int64_t parse_cursor(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return 0;
  // Accumulate as a negative number so that the minimum fits.
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return 0;
    int digit = c - '0';
    if (value < (INT64_MIN + digit) / 10) return 0;
    value = value * 10 - digit;
  }
  if (!negative) {
    if (value == INT64_MIN) return 0;
    value = -value;
  }
  return value;
}

}  // namespace dlx
