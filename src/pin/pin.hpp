// The PIN lock. The PIN is kept only as a salted PBKDF2-HMAC-SHA256 hash in
// `_meta`; the flag `pin_locked` of the state says whether the lock is on,
// and `pin_is_locked` is the gate every data command consults, so a locked
// interface cannot read or change data even if the page misbehaves.
//
// Wrong PINs at the lock screen are counted in `_meta` and, because a count
// whose write failed must not give the guesser a fresh start, also in memory
// for the life of the state; the larger of the two counts.
//
// Verification and derivation run under the store lock (210,000 iterations
// each), so two unlock attempts at once are counted one after the other.
// The "lock" event is emitted only after every lock is released.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/store.hpp"
#include "state/app_state.hpp"
#include "state/ports.hpp"
#include "util/codec.hpp"
#include "util/result.hpp"

namespace dlx {

inline constexpr std::int64_t pin_max_fails = 5;
inline constexpr std::int64_t pin_default_minutes = 5;
inline constexpr std::int64_t pin_min_minutes = 1;
inline constexpr std::int64_t pin_max_minutes = 240;
inline constexpr int pin_iterations = 210'000;
inline constexpr std::size_t pin_salt_bytes = 16;
inline constexpr std::size_t pin_key_bytes = 32;

inline constexpr const char* pin_invalid_text = "A PIN is 4 to 8 digits.";
inline constexpr const char* pin_not_right_text = "The current PIN is not right.";
inline constexpr const char* pin_too_many_text = "too_many";
inline constexpr const char* pin_locked_text = "locked";

// The gate: whether the lock is on (takes only the flag's lock).
bool pin_is_locked(AppState& st);

// Sets the flag, then emits "lock" with it (an emit failure is ignored).
void pin_set_locked(AppState& st, bool locked);

// The "lock" event with a JSON boolean.
Result<void> emit_lock(EventSink& events, bool locked);

// After a sign-in or sign-out: the failure count back to 0 (a failed write
// is ignored), the lock off, "lock" false emitted.
void reset_pin_fails(const AppStatePtr& st);

// 4 to 8 bytes, each an ASCII digit.
bool is_valid_pin(std::string_view pin);

// PBKDF2-HMAC-SHA256 of the PIN with the salt, 210,000 iterations, 32 bytes.
Bytes pin_derive(std::string_view pin, std::span<const std::uint8_t> salt);

// "{salt hex}:{key hex}" with a fresh 16-byte salt: 97 characters.
std::string pin_hash_new(std::string_view pin);

// Whether `pin` matches the stored `pin_hash`; false when there is none or it
// is malformed. Compares all 32 bytes in constant time. Caller holds `db`.
bool pin_verify(Store& store, std::string_view pin);

// `pin_fails` as stored (0 when absent or unparsable). Caller holds `db`.
std::int64_t pin_fails_get(Store& store);

// A signed decimal with an optional sign and nothing else, or nothing.
std::optional<std::int64_t> parse_pin_number(std::optional<std::string_view> text);

struct PinStatus {
  bool set = false;
  bool locked = false;
  std::int64_t lock_minutes = pin_default_minutes;
  std::int64_t fails = 0;
  std::int64_t max_fails = pin_max_fails;
  bool too_many = false;
};

// The PinStatus JSON object, keys sorted.
std::string pin_status_json(const PinStatus& status);

// The operations behind the six commands. Errors are the texts the page
// shows ("locked", "wrong:{n}", "too_many", the store's own message, ...).
PinStatus pin_status(const AppStatePtr& st);
Result<void> pin_set(const AppStatePtr& st, std::string_view pin, const std::optional<std::string>& current);
Result<void> pin_clear(const AppStatePtr& st, std::string_view current);
bool pin_lock(const AppStatePtr& st);
Result<void> pin_unlock(const AppStatePtr& st, std::string_view pin);
Result<void> pin_minutes(const AppStatePtr& st, std::int64_t minutes);

}  // namespace dlx
