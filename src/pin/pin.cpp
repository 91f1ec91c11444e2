// The PIN lock's rules. See pin.hpp for what it owns; the comments here say
// why each step is where it is.
#include "pin/pin.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace dlx {

namespace {

using FailCount = std::atomic<std::int64_t>;

// The in-memory failure count of one application state. Found under the
// registry's own lock, which is released before the store lock is taken;
// the count itself is read and written only under the store lock.
std::shared_ptr<FailCount> fail_memory(const AppStatePtr& st) {
  static std::mutex mutex;
  static std::vector<std::pair<std::weak_ptr<AppState>, std::shared_ptr<FailCount>>> entries;
  std::lock_guard lock(mutex);
  std::erase_if(entries, [](const auto& e) { return e.first.expired(); });
  for (const auto& [owner, count] : entries)
    if (!owner.owner_before(st) && !st.owner_before(owner)) return count;
  auto count = std::make_shared<FailCount>(0);
  entries.emplace_back(st, count);
  return count;
}

bool pin_hash_present(Store& store) { return meta_get(store, "pin_hash").has_value(); }

std::int64_t lock_minutes_get(Store& store) {
  return parse_pin_number(meta_get(store, "pin_lock_minutes")).value_or(pin_default_minutes);
}

const char* json_bool(bool value) { return value ? "true" : "false"; }

}  // namespace

bool pin_is_locked(AppState& st) { return st.pin_locked.copy(); }

Result<void> emit_lock(EventSink& events, bool locked) { return events.emit("lock", json_bool(locked)); }

void pin_set_locked(AppState& st, bool locked) {
  st.pin_locked.with([&](bool& flag) { flag = locked; });
  (void)emit_lock(st.events, locked);
}

void reset_pin_fails(const AppStatePtr& st) {
  auto memory = fail_memory(st);
  st->db.with([&](Store& db) {
    (void)meta_set(db, "pin_fails", "0");
    memory->store(0);
  });
  pin_set_locked(*st, false);
}

bool is_valid_pin(std::string_view pin) {
  if (pin.size() < 4 || pin.size() > 8) return false;
  return std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Bytes pin_derive(std::string_view pin, std::span<const std::uint8_t> salt) {
  static const unsigned char none = 0;  // OpenSSL wants a pointer even for empty input
  Bytes key(pin_key_bytes);
  int ok = PKCS5_PBKDF2_HMAC(pin.empty() ? reinterpret_cast<const char*>(&none) : pin.data(),
                             static_cast<int>(pin.size()), salt.empty() ? &none : salt.data(),
                             static_cast<int>(salt.size()), pin_iterations, EVP_sha256(),
                             static_cast<int>(key.size()), key.data());
  if (ok != 1) fatal("PBKDF2 failed");
  return key;
}

std::string pin_hash_new(std::string_view pin) {
  Bytes salt = random_bytes(pin_salt_bytes);
  return hex_encode(salt) + ":" + hex_encode(pin_derive(pin, salt));
}

bool pin_verify(Store& store, std::string_view pin) {
  auto stored = meta_get(store, "pin_hash");
  if (!stored) return false;
  auto colon = stored->find(':');
  if (colon == std::string::npos) return false;
  auto salt = hex_decode(std::string_view(*stored).substr(0, colon));
  auto hash = hex_decode(std::string_view(*stored).substr(colon + 1));
  if (!salt || !hash) return false;
  Bytes derived = pin_derive(pin, *salt);
  if (hash->size() != derived.size()) return false;
  return CRYPTO_memcmp(hash->data(), derived.data(), derived.size()) == 0;
}

std::optional<std::int64_t> parse_pin_number(std::optional<std::string_view> text) {
  if (!text || text->empty()) return std::nullopt;
  std::string_view digits = *text;
  // from_chars takes a '-' but not a '+'.
  if (digits.front() == '+') {
    digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '-') return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::int64_t pin_fails_get(Store& store) { return parse_pin_number(meta_get(store, "pin_fails")).value_or(0); }

std::string pin_status_json(const PinStatus& s) {
  return std::string("{\"fails\":") + std::to_string(s.fails) + ",\"lock_minutes\":" + std::to_string(s.lock_minutes) +
         ",\"locked\":" + json_bool(s.locked) + ",\"max_fails\":" + std::to_string(s.max_fails) +
         ",\"set\":" + json_bool(s.set) + ",\"too_many\":" + json_bool(s.too_many) + "}";
}

PinStatus pin_status(const AppStatePtr& st) {
  PinStatus status;
  status.locked = pin_is_locked(*st);
  auto memory = fail_memory(st);
  st->db.with([&](Store& db) {
    status.fails = std::max(pin_fails_get(db), memory->load());
    status.set = pin_hash_present(db);
    status.lock_minutes = lock_minutes_get(db);
  });
  status.too_many = status.fails >= pin_max_fails;
  return status;
}

Result<void> pin_set(const AppStatePtr& st, std::string_view pin, const std::optional<std::string>& current) {
  if (pin_is_locked(*st)) return fail(pin_locked_text);
  if (!is_valid_pin(pin)) return fail(pin_invalid_text);
  // The new hash is derived before the store lock: the lock need not wait
  // for a derivation whose input is already known to be good.
  const std::string hash = pin_hash_new(pin);
  auto memory = fail_memory(st);
  Result<void> done = st->db.with([&](Store& db) -> Result<void> {
    if (pin_hash_present(db) && !pin_verify(db, current.value_or(""))) return fail(pin_not_right_text);
    // Hash and counter together: a failure leaves the old PIN in force,
    // so a reported failure never hides a PIN that was in fact stored.
    auto tx = Transaction::begin(db);
    if (!tx) return fail(tx.error().message);
    if (auto ok = meta_set(db, "pin_hash", hash); !ok) return fail(ok.error().message);
    if (auto ok = meta_set(db, "pin_fails", "0"); !ok) return fail(ok.error().message);
    if (auto ok = tx->commit(); !ok) return fail(ok.error().message);
    memory->store(0);
    return {};
  });
  if (!done) return done;
  (void)emit_lock(st->events, false);
  return {};
}

Result<void> pin_clear(const AppStatePtr& st, std::string_view current) {
  if (pin_is_locked(*st)) return fail(pin_locked_text);
  auto memory = fail_memory(st);
  Result<void> done = st->db.with([&](Store& db) -> Result<void> {
    if (!pin_verify(db, current)) return fail(pin_not_right_text);
    if (auto ok = db.exec("DELETE FROM _meta WHERE k IN ('pin_hash','pin_fails')"); !ok)
      return fail(ok.error().message);
    memory->store(0);
    return {};
  });
  if (!done) return done;
  (void)emit_lock(st->events, false);
  return {};
}

bool pin_lock(const AppStatePtr& st) {
  bool present = st->db.with([](Store& db) { return pin_hash_present(db); });
  if (!present) return false;
  pin_set_locked(*st, true);  // also when already on: the page hears "lock" true again
  return true;
}

Result<void> pin_unlock(const AppStatePtr& st, std::string_view pin) {
  if (!pin_is_locked(*st)) return {};
  auto memory = fail_memory(st);
  // The store lock is held from reading the count to writing it back, so
  // attempts made at the same time are counted one after the other.
  enum class Outcome { right, wrong, too_many };
  std::int64_t fails = 0;
  Outcome outcome = st->db.with([&](Store& db) {
    fails = std::max(pin_fails_get(db), memory->load());
    if (fails >= pin_max_fails) return Outcome::too_many;
    if (pin_verify(db, pin)) {
      (void)meta_set(db, "pin_fails", "0");
      memory->store(0);
      return Outcome::right;
    }
    // A failed write must not hand out fresh tries: the memory keeps the count.
    (void)meta_set(db, "pin_fails", std::to_string(fails + 1));
    memory->store(fails + 1);
    return Outcome::wrong;
  });
  switch (outcome) {
    case Outcome::right: pin_set_locked(*st, false); return {};
    case Outcome::too_many: return fail(pin_too_many_text);
    case Outcome::wrong: break;
  }
  std::int64_t left = pin_max_fails - 1 - fails;
  if (left > 0) return fail("wrong:" + std::to_string(left));
  return fail(pin_too_many_text);
}

Result<void> pin_minutes(const AppStatePtr& st, std::int64_t minutes) {
  std::int64_t clamped = std::clamp(minutes, pin_min_minutes, pin_max_minutes);
  auto done = st->db.with([&](Store& db) { return meta_set(db, "pin_lock_minutes", std::to_string(clamped)); });
  if (!done) return fail(done.error().message);
  return {};
}

}  // namespace dlx
