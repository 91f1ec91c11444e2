// The shared state operations. Each takes one lock at a time and lets it go
// before the next, and emits only once every lock is released.
#include "state/app_state.hpp"

#include <nlohmann/json.hpp>

namespace dlx {

AppState::AppState(Parts parts)
    : executor(parts.executor),
      events(parts.events),
      credentials(parts.credentials),
      pin_locked(parts.pin_locked),
      wake(parts.executor),
      status(std::move(parts.status)),
      session(std::move(parts.session)),
      media_dir(std::move(parts.media_dir)),
      relay(parts.executor),
      pins(std::move(parts.pins)),
      http(std::move(parts.http)),
      db(std::move(parts.db)) {}

AppStatePtr make_app_state(AppState::Parts parts) { return std::make_shared<AppState>(std::move(parts)); }

namespace {

std::int64_t count_or_zero(Store& store, std::string_view sql) {
  auto stmt = store.prepare_cached(sql);
  if (!stmt) return 0;
  auto row = stmt->step();
  if (!row || !*row) return 0;
  auto value = stmt->get_int(0);
  return value ? *value : 0;
}

}  // namespace

OutboxCounts outbox_counts(AppState& st) {
  auto db = st.db.lock();
  return OutboxCounts{
      .pending = count_or_zero(*db, "SELECT COUNT(*) FROM _outbox WHERE state IN ('pending','sending')"),
      .attention = count_or_zero(*db, "SELECT COUNT(*) FROM _outbox WHERE state NOT IN ('pending','sending')"),
  };
}

void refresh_status(AppState& st) {
  OutboxCounts counts = outbox_counts(st);
  Status copy = st.status.with([&](Status& status) {
    status.pending = counts.pending;
    status.attention = counts.attention;
    return status;
  });
  (void)emit_status(st.events, std::move(copy));
}

Result<void> emit_status(EventSink& events, Status status) {
  return events.emit("status", status_to_json(status));
}

Result<void> emit_tables_changed(EventSink& events, std::span<const std::string> keys) {
  std::string payload = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i) payload += ',';
    payload += json_string(keys[i]);
  }
  payload += ']';
  return events.emit("tables-changed", payload);
}

namespace {

// Empties the session and removes its stored entry; the caller holds the session lock.
void forget_session(AppState& st, std::optional<Session>& session) {
  // No entry, or no credential store at all: signed out either way.
  (void)st.credentials.remove(credential_service, session_credential_user);
  session.reset();
}

Status signed_out_status(AppState& st, std::string_view message, OutboxCounts counts) {
  return st.status.with([&](Status& status) {
    status.state = "signed_out";
    status.message = std::string(message);
    status.pending = counts.pending;
    status.attention = counts.attention;
    return status;
  });
}

// Writes the session's text and reads it back; true when both agree.
bool write_session_entry(AppState& st, const std::string& text) {
  if (!st.credentials.write(credential_service, session_credential_user, text)) return false;
  auto back = st.credentials.read(credential_service, session_credential_user);
  return back && back->has_value() && **back == text;
}

}  // namespace

void sign_out(AppState& st, std::string_view message) {
  st.session.with([&](std::optional<Session>& session) { forget_session(st, session); });
  Status copy = signed_out_status(st, message, outbox_counts(st));
  (void)emit_status(st.events, std::move(copy));
}

bool sign_out_if_current(AppState& st, std::string_view token, std::string_view message) {
  std::optional<Status> copy = st.session.with([&](std::optional<Session>& session) -> std::optional<Status> {
    if (!session || session->token != token) return std::nullopt;
    forget_session(st, session);
    // The store and the status lock inside the session lock: a sign-in
    // waiting for it writes its own status after this one.
    return signed_out_status(st, message, outbox_counts(st));
  });
  if (!copy) return false;
  (void)emit_status(st.events, std::move(*copy));
  return true;
}

bool store_session(AppState& st, Session session) {
  const bool stored = write_session_entry(st, session_to_json(session));
  st.session.with([&](std::optional<Session>& current) { current = std::move(session); });
  return stored;
}

std::optional<bool> store_renewed_session(AppState& st, const Session& run, std::uint64_t epoch, Session renewed) {
  return st.session.with([&](std::optional<Session>& current) -> std::optional<bool> {
    if (!current || current->token != run.token || st.store_epoch.load() != epoch) return std::nullopt;
    const bool stored = write_session_entry(st, session_to_json(renewed));
    current = std::move(renewed);
    return stored;
  });
}

std::string tls_pins_json(const std::map<std::string, std::string>& pins) {
  std::string text = "{";
  bool first = true;
  for (const auto& [host, fingerprint] : pins) {
    if (!first) text += ',';
    first = false;
    text += json_string(host);
    text += ':';
    text += json_string(fingerprint);
  }
  text += '}';
  return text;
}

std::map<std::string, std::string> parse_tls_pins(std::string_view text) {
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return {};
  std::map<std::string, std::string> pins;
  for (const auto& [host, fingerprint] : parsed.items()) {
    if (!fingerprint.is_string()) return {};
    pins[host] = fingerprint.get<std::string>();
  }
  return pins;
}

void save_tls_pins(AppState& st) {
  std::string text;
  std::optional<std::string> first_use_text;
  {
    std::lock_guard lock(st.pins->mutex);
    if (!st.pins->dirty) return;
    st.pins->dirty = false;
    text = tls_pins_json(st.pins->pins);
    // Written once there is one, so a store that never had any keeps its keys as they were.
    if (!st.pins->first_use_pins.empty()) first_use_text = tls_pins_json(st.pins->first_use_pins);
  }
  bool written = st.db.with([&](Store& db) {
    if (first_use_text && !meta_set(db, "tls_first_use_pins", *first_use_text)) return false;
    return meta_set(db, "tls_pins", text).has_value();
  });
  if (!written) {
    // Keep them marked changed, or the pins would stay unsaved until the
    // next pin happens to come along.
    std::lock_guard lock(st.pins->mutex);
    st.pins->dirty = true;
  }
}

}  // namespace dlx
