// The one shared application state of the core. Start-up builds it once and
// everything else holds it through `AppStatePtr`. Each field that changes is
// reachable only under its own lock (see guarded.hpp): take one at a time;
// the only nestings are `session` before `db`, `session` before `status`
// (also `session`, `db`, `status`: a sign-out or a renewed session checks
// that its run is current and publishes in one step), and `relay` before the
// pin store. Emit events only after every lock is released, and never hold a
// lock across a network wait.
//
// Also here: the small operations several modules share on the state:
// outbox counts, the "status" and "tables-changed" events, sign-out, storing
// the session and saving the certificate pins.
#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "db/store.hpp"
#include "state/guarded.hpp"
#include "state/pin_store.hpp"
#include "state/ports.hpp"
#include "state/session.hpp"
#include "state/status.hpp"
#include "util/async_mutex.hpp"
#include "util/notifier.hpp"
#include "util/result.hpp"

namespace dlx {

class HttpClient;

// Service name of both credential entries ("session" and "db-key").
inline constexpr std::string_view credential_service = "com.dormelux.desktop";
inline constexpr std::string_view session_credential_user = "session";

// The softphone relay slot: the running relay as (upstream URL, local relay
// URL), or nothing. Lock `mutex` (asynchronously) before reading or changing
// `running`; the pin store may be locked inside it, nothing else.
struct RelaySlot {
  explicit RelaySlot(boost::asio::any_io_executor executor) : mutex(std::move(executor)) {}
  AsyncMutex mutex;
  std::optional<std::pair<std::string, std::string>> running;
};

struct AppState {
  // What start-up hands over (designated initialisers keep it readable).
  struct Parts {
    Store db;
    std::shared_ptr<HttpClient> http;
    PinStorePtr pins;
    std::filesystem::path media_dir;
    std::optional<Session> session;
    Status status;
    bool pin_locked = false;
    boost::asio::any_io_executor executor;  // the core's thread pool
    EventSink& events;
    CredentialStore& credentials;
  };

  explicit AppState(Parts parts);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // Declared so that they are released in the order db, http, pins, relay,
  // media_dir, session, status (members die in reverse order): the store
  // is closed first.
  boost::asio::any_io_executor executor;  // where the core's tasks run
  EventSink& events;                      // the shell's event facility
  CredentialStore& credentials;           // the desktop's credential store
  Guarded<bool> pin_locked;               // true while the PIN lock is on
  Notifier wake;                          // wakes the sync task; one stored permit
  Guarded<Status> status;
  Guarded<std::optional<Session>> session;  // empty when signed out
  const std::filesystem::path media_dir;    // never changes
  RelaySlot relay;
  PinStorePtr pins;                   // shared with every certificate verifier
  std::shared_ptr<HttpClient> http;   // safe to share; no lock
  Guarded<Store> db;                  // the one store connection
  // The store's generation: a sign-in and a sign-out move it on while they
  // hold `db`, a sign-in also while it holds `session` and puts its session
  // in force. A sync run notes it together with its session and does no
  // store work once it has moved on, so an old account's run can never
  // write into the store of the next one.
  std::atomic<std::uint64_t> store_epoch{0};
};

using AppStatePtr = std::shared_ptr<AppState>;

// Builds the shared state.
AppStatePtr make_app_state(AppState::Parts parts);

struct OutboxCounts {
  std::int64_t pending = 0;    // 'pending' or 'sending'
  std::int64_t attention = 0;  // every other state
};

// Counts the outbox under `db`; a count that cannot be read is 0.
OutboxCounts outbox_counts(AppState& st);

// Recounts the outbox into the status (nothing else changes) and emits it.
void refresh_status(AppState& st);

// The "status" event with the record's JSON.
Result<void> emit_status(EventSink& events, Status status);

// The "tables-changed" event: a JSON array of the keys in the given order;
// an empty list means any table may have changed.
Result<void> emit_tables_changed(EventSink& events, std::span<const std::string> keys);

// Removes the stored session (failures ignored), empties `session`, and sets
// the status to "signed_out" with `message` and fresh counts, keeping server
// and last_sync; then emits it. The store's data are not touched. The entry
// is removed under the session lock, so a renewal that checks the session
// under that lock can never write it back afterwards.
void sign_out(AppState& st, std::string_view message);

// The sync engine's sign-out after the server ended its session: the same as
// `sign_out`, but only while the session in force still has `token`. The
// check, the sign-out and the status are one step under the session lock, so
// a sign-in that came first is never undone. Whether it signed out.
bool sign_out_if_current(AppState& st, std::string_view token, std::string_view message);

// Changes the status (with fresh counts) and emits it, only while `still`
// holds for the session in force. The check and the write are one step under
// the session lock (the status lock inside it), so a sync run that has ended
// never writes over the status of the session that followed it. Whether it
// published.
template <typename Still, typename Change>
bool publish_status_if(AppState& st, Still&& still, Change&& change) {
  OutboxCounts counts = outbox_counts(st);
  std::optional<Status> copy = st.session.with([&](const std::optional<Session>& session) -> std::optional<Status> {
    if (!still(session)) return std::nullopt;
    return st.status.with([&](Status& s) {
      change(s);
      s.pending = counts.pending;
      s.attention = counts.attention;
      return s;
    });
  });
  if (!copy) return false;
  (void)emit_status(st.events, std::move(*copy));
  return true;
}

// Writes the session to the credential store and reads it back; true only
// when both succeed and the text read back is the one written. In every case
// the session is put in force for this run.
bool store_session(AppState& st, Session session);

// A token refresh of the sync run that began with `run` at store generation
// `epoch`: puts `renewed` in force and in the credential store only while
// that run is still the current one. The check, the credential write and the
// change are one step under the session lock, so a sign-out or a sign-in
// that came first wins. Empty when the run was no longer current (nothing
// written), else whether the credential store kept the renewed session.
std::optional<bool> store_renewed_session(AppState& st, const Session& run, std::uint64_t epoch, Session renewed);

// Writes the confirmed pins to `_meta` "tls_pins" and the first-use pins to
// "tls_first_use_pins" when they changed since the last successful write. A failed write leaves them marked changed, so the next
// call writes them.
void save_tls_pins(AppState& st);

// The "tls_pins" text: a compact JSON object host -> fingerprint.
std::string tls_pins_json(const std::map<std::string, std::string>& pins);

// Reads a stored "tls_pins" text. Anything but a JSON object whose values
// are all strings gives no pins; of a host given twice the later pair counts.
std::map<std::string, std::string> parse_tls_pins(std::string_view text);

}  // namespace dlx
