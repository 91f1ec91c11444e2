// Sign-in and sign-out. `login` probes the typed address for a server (https
// first, plain http only for an address without a scheme), asks once before
// a password goes over plain http to another machine, pins a fingerprint the
// user confirmed, posts the credentials, keeps the local store only for the
// same server, workspace and user (refusing to wipe changes that never
// reached the server unless told to discard them, and then giving back the
// token it was handed), and starts the sync engine. `logout` refuses while
// changes wait for the server, tells the server, ends the session and wipes
// the store but for what the sign-in screen and certificate pinning need.
//
// Both run as tasks on the core's executor and hold no lock across a
// request. A wipe and the write-back of what survives it are one
// transaction: a half-done write-back could make the next sign-in of the
// same account wipe its queued changes.
#include "commands/signin.hpp"
#include "commands/media.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <boost/asio/use_awaitable.hpp>
#include <charconv>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/api.hpp"
#include "commands/bodies.hpp"
#include "pin/pin.hpp"
#include "state/app_state.hpp"
#include "tls/tls.hpp"
#include "util/json_limits.hpp"

namespace dlx {

namespace {

using nlohmann::json;

constexpr const char* app_version = "0.7.3";
constexpr const char* no_server_text = "That address is not a Dormelux server.";
constexpr const char* no_address_text = "Enter the server address.";

// One code point at `i`, or nothing when the bytes there are not UTF-8.
std::optional<char32_t> decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  char32_t cp;
  if (c < 0x80) { len = 1; return c; }
  if ((c >> 5) == 6) { len = 2; cp = c & 0x1f; }
  else if ((c >> 4) == 14) { len = 3; cp = c & 0x0f; }
  else if ((c >> 3) == 30) { len = 4; cp = c & 0x07; }
  else return std::nullopt;
  if (i + len > s.size()) return std::nullopt;
  for (std::size_t k = 1; k < len; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d >> 6) != 2) return std::nullopt;
    cp = (cp << 6) | (d & 0x3f);
  }
  static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return std::nullopt;
  return cp;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0, len = 0; i < s.size(); i += len)
    if (!decode_at(s, i, len)) return false;
  return true;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

bool starts_with_scheme(std::string_view text) { return text.starts_with("http://") || text.starts_with("https://"); }

// Wipes the store and writes back the kept values (absent ones stay absent),
// then the extra values, all in one transaction.
DbResult<void> wipe_keeping(Store& db, const std::vector<std::string_view>& keep,
                            const std::vector<std::pair<std::string_view, std::string>>& then_write) {
  auto tx = Transaction::begin(db);
  if (!tx) return std::unexpected(tx.error());
  std::vector<std::pair<std::string_view, std::string>> kept;
  for (auto key : keep) {
    auto value = meta_value(db, key);
    if (!value) return std::unexpected(value.error());
    if (*value) kept.emplace_back(key, std::move(**value));
  }
  if (auto ok = wipe_store(db); !ok) return ok;
  for (const auto& [key, value] : kept)
    if (auto ok = meta_set(db, key, value); !ok) return ok;
  for (const auto& [key, value] : then_write)
    if (auto ok = meta_set(db, key, value); !ok) return ok;
  return tx->commit();
}

std::string unsent_text(std::int64_t n) { return std::to_string(n) + " change(s) have not reached the server yet."; }

// What a wipe would take with it: changes still waiting, and changes the
// server refused, which the Changes screen still shows.
struct OutboxRows {
  std::int64_t waiting = 0, refused = 0;
  bool any() const { return waiting > 0 || refused > 0; }
};

DbResult<OutboxRows> outbox_rows(Store& db) {
  auto stmt = db.prepare(
      "SELECT COALESCE(SUM(state IN ('pending','sending')), 0), COALESCE(SUM(state NOT IN ('pending','sending')), 0) "
      "FROM _outbox");
  if (!stmt) return std::unexpected(stmt.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return OutboxRows{};
  return OutboxRows{stmt->column_int(0), stmt->column_int(1)};
}

// The account-change refusal: each kind of change in a sentence of its own.
std::string kept_changes_text(const OutboxRows& rows) {
  std::string text;
  if (rows.waiting > 0) text = unsent_text(rows.waiting);
  if (rows.refused > 0) {
    if (!text.empty()) text += " ";
    text += std::to_string(rows.refused) + " change(s) were refused by the server and are still on this PC.";
  }
  return text;
}

// A password typed for this machine never leaves it.
bool is_loopback_host(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// Notes that the user was asked about sending the password to the plain-http
// `base`; true when this run of the state had not asked about it yet. The
// page answers "Sign in anyway" by sending the http:// address itself, so an
// address asked about once goes through the next time, and a workspace
// chosen after that does not bring the question back.
bool first_http_question(const AppStatePtr& st, const std::string& base) {
  static std::mutex mutex;
  static std::vector<std::pair<std::weak_ptr<AppState>, std::set<std::string>>> entries;
  std::lock_guard lock(mutex);
  std::erase_if(entries, [](const auto& e) { return e.first.expired(); });
  for (auto& [owner, asked] : entries)
    if (!owner.owner_before(st) && !st.owner_before(owner)) return asked.insert(base).second;
  entries.emplace_back(st, std::set<std::string>{base});
  return true;
}

// "+7", "-3", "42": an optional sign and at least one digit, within 64 bits.
std::optional<std::int64_t> parse_user_id(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// `user`.`id`: an integer that fits 64 signed bits, else 0 (7.0 included).
std::int64_t answered_user_id(const json& answer) {
  auto user = answer.find("user");
  if (user == answer.end() || !user->is_object()) return 0;
  auto id = user->find("id");
  if (id == user->end()) return 0;
  if (id->is_number_unsigned()) {
    auto v = id->get<std::uint64_t>();
    return v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? static_cast<std::int64_t>(v) : 0;
  }
  if (id->is_number_integer()) return id->get<std::int64_t>();
  return 0;
}

std::string text_member(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

struct Probe {
  std::optional<std::string> base;
  std::string failure = no_address_text;
  std::optional<std::string> question;  // "untrusted_cert:{host}:{fingerprint}" or "insecure_http:{host}"
};

// Probes the candidates in order. The certificate question is asked only for
// the certificate that this probe itself was refused: a fingerprint left
// over from an earlier attempt says nothing about why this one failed.
// An address typed without a scheme that only plain http answers is a
// question too: the password would travel unencrypted. So is an http://
// address of another machine, once.
Task<Probe> probe_candidates(const AppStatePtr& st, const std::vector<std::string>& candidates, bool scheme_typed) {
  Probe probe;
  for (const auto& candidate : candidates) {
    HttpRequest req;
    req.method = "GET";
    req.url = candidate + "/desk/v1/ping";
    req.timeout = std::chrono::seconds(10);
    // Operands of co_await are named locals: GCC 12 can destroy a temporary
    // in a co_await expression twice.
    HttpResult result = co_await st->http->request(std::move(req), boost::asio::use_awaitable);
    ApiResult answer = api_read_response(result);
    if (answer) {
      auto product = answer->is_object() ? answer->find("product") : answer->end();
      if (answer->is_object() && product != answer->end() && product->is_string() &&
          product->get<std::string>() == "Dormelux") {
        if (candidate.starts_with("http://")) {
          const std::string host = host_of(candidate);
          const bool first = first_http_question(st, candidate);
          if (!scheme_typed || (first && !is_loopback_host(host))) {
            probe.question = "insecure_http:" + host;
            co_return probe;
          }
        }
        probe.base = candidate;
        co_return probe;
      }
      probe.failure = no_server_text;
      continue;
    }
    if (candidate.starts_with("https://") && !result && !result.error().refused_fingerprint.empty()) {
      probe.question = "untrusted_cert:" + host_of(candidate) + ":" + result.error().refused_fingerprint;
      co_return probe;
    }
    probe.failure = api_error_text(answer.error());
  }
  co_return probe;
}

// The login post, sent on the client directly: a workspace question carries
// its list in the refusal's body, which ApiError does not keep.
Task<CommandResult> post_credentials(AppState& st, const std::string& base, const json& body, json& answer) {
  HttpRequest req;
  req.method = "POST";
  req.url = base + "/desk/v1/login";
  req.headers.push_back({"Content-Type", "application/json"});
  req.body = compact(body);
  req.timeout = std::chrono::seconds(20);
  HttpResult result = co_await st.http->request(std::move(req), boost::asio::use_awaitable);
  ApiResult read = api_read_response(result);
  if (read) {
    answer = std::move(*read);
    co_return null_result();
  }
  const ApiError& e = read.error();
  if (e.is<ApiError::SessionEnded>()) co_return error_result("Invalid username or password.");
  if (e.is<ApiError::Server>() && e.get<ApiError::Server>().code == "choose_workspace") {
    json refusal = result ? parse_untrusted_json(result->body).value : json();
    json workspaces;
    if (refusal.is_object())
      if (auto it = refusal.find("workspaces"); it != refusal.end()) workspaces = std::move(*it);
    co_return error_result("choose_workspace:" + compact(workspaces));
  }
  co_return error_result(api_error_text(e));
}

}  // namespace

std::string_view trim_space(std::string_view text) {
  std::size_t start = 0, len = 0;
  while (start < text.size()) {
    auto cp = decode_at(text, start, len);
    if (!cp || !is_white_space(*cp)) break;
    start += len;
  }
  std::size_t end = text.size();
  while (end > start) {
    // Step back to the start of the last code point.
    std::size_t back = end - 1;
    while (back > start && (static_cast<unsigned char>(text[back]) >> 6) == 2) --back;
    auto cp = decode_at(text, back, len);
    if (!cp || back + len != end || !is_white_space(*cp)) break;
    end = back;
  }
  return text.substr(start, end - start);
}

std::string normalize_server(std::string_view address) {
  std::string_view s = trim_space(address);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  if (starts_with_scheme(s)) return std::string(s);
  return "https://" + std::string(s);
}

std::string device_label() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "Linux PC";
  std::string label(name);
  if (label.empty() || !valid_utf8(label)) return "Linux PC";
  return label;
}

Task<> cmd_login(AppStatePtr st, AppHandle, LoginArgs args) {
  if (!st->http) co_return error_result(api_error_text(ApiError::Network{"no connection"}));
  const std::string address(trim_space(args.server));
  // Probing "https://" and "http://" could only end in a client error text.
  if (address.empty()) co_return error_result(no_address_text);

  // A fingerprint the user confirmed is in force from the probe on.
  if (args.trust && args.trust->size() == 64) {
    std::string host = host_of(normalize_server(address));
    std::lock_guard lock(st->pins->mutex);
    st->pins->pins[host] = *args.trust;
    st->pins->dirty = true;
  }

  std::vector<std::string> candidates{normalize_server(address)};
  if (!starts_with_scheme(address)) candidates.push_back(normalize_server("http://" + address));
  Probe probe = co_await probe_candidates(st, candidates, starts_with_scheme(address));
  if (probe.question) co_return error_result(*probe.question);
  if (!probe.base) co_return error_result(probe.failure);
  const std::string base = *probe.base;

  save_tls_pins(*st);

  json body{{"app_version", app_version}, {"device_label", device_label()}, {"password", args.password},
            {"username", args.username}};
  if (args.workspace) {
    std::string_view domain = trim_space(*args.workspace);
    if (!domain.empty()) body["domain"] = std::string(domain);
  }
  json answer;
  CommandResult posted = co_await post_credentials(*st, base, body, answer);
  if (!posted) co_return posted;

  auto token = answer.find("token");
  if (token == answer.end() || !token->is_string()) co_return error_result("Bad response from server");
  Session session{base, token->get<std::string>(), text_member(answer, "domain"), answered_user_id(answer)};

  // Same server, workspace and user: the mirror, the outbox and the PIN stay.
  const std::vector<std::pair<std::string_view, std::string>> account{
      {"server", session.server},
      {"domain", session.domain},
      {"user_id", std::to_string(session.user_id)},
      {"username", std::string(trim_space(args.username))},
  };
  bool wiped = false;
  OutboxRows kept;
  // The session lock is held around the store's change of hands, so that a
  // sync run always notes the store generation that goes with its session.
  DbResult<void> stored = st->session.with([&](std::optional<Session>& current) {
    DbResult<void> done = st->db.with([&](Store& db) -> DbResult<void> {
      // A value that cannot be read is an error, not a reason to wipe.
      auto server = meta_value(db, "server");
      if (!server) return std::unexpected(server.error());
      auto domain = meta_value(db, "domain");
      if (!domain) return std::unexpected(domain.error());
      auto user_id = meta_value(db, "user_id");
      if (!user_id) return std::unexpected(user_id.error());
      auto id = *user_id ? parse_user_id(**user_id) : std::nullopt;
      bool same = *server && *domain && id && **server == session.server && **domain == session.domain &&
                  *id == session.user_id;
      if (!same) {
        // Counted under the same lock as the wipe: a change queued meanwhile is counted too.
        if (!args.discard_pending) {
          auto rows = outbox_rows(db);
          if (!rows) return std::unexpected(rows.error());
          if (rows->any()) {
            kept = *rows;
            return {};
          }
        }
        wiped = true;
        if (auto ok = wipe_keeping(db, {"tls_pins", "tls_first_use_pins"}, account); !ok) return ok;
      } else {
        auto tx = Transaction::begin(db);
        if (!tx) return std::unexpected(tx.error());
        for (const auto& [key, value] : account)
          if (auto ok = meta_set(db, key, value); !ok) return ok;
        if (auto ok = tx->commit(); !ok) return ok;
      }
      // A run of the session in force until now does no store work from here on.
      st->store_epoch.fetch_add(1);
      return {};
    });
    if (done && !kept.any()) current = session;
    return done;
  });
  if (!stored) co_return error_result(stored.error().message);
  if (kept.any()) {
    // The token was handed out before the store could be looked at. The
    // user cancels, or signs in again discarding (which brings a new one):
    // either way this one is never used, so it must not stay live.
    ApiContext ctx{st->http, base, session.token};
    std::string path = "logout";
    json empty = json::object();
    ApiResult ignored = co_await api_post(std::move(ctx), std::move(path), std::move(empty), 8);
    (void)ignored;
    co_return error_result(kept_changes_text(kept));
  }
  // The media cache is keyed by kind and id only: another account's files must go with its data.
  if (wiped) clear_media_dir(*st);

  if (!store_session(*st, session)) std::fputs("session not stored in Credential Manager\n", stderr);
  reset_pin_fails(st);

  OutboxCounts counts = outbox_counts(*st);
  Status status = st->status.with([&](Status& s) {
    s.state = "connecting";
    s.message.clear();
    s.server = base;
    s.pending = counts.pending;
    s.attention = counts.attention;
    return s;
  });
  (void)emit_status(st->events, std::move(status));
  st->wake.notify();

  co_return json_result(json{{"insecure", base.starts_with("http://")}, {"ok", true}, {"server", base}});
}

Task<> cmd_logout(AppStatePtr st, AppHandle, LogoutArgs args) {
  if (std::int64_t pending = outbox_counts(*st).pending; pending > 0 && !args.discard_pending)
    co_return error_result(unsent_text(pending));

  std::optional<Session> session = st->session.copy();
  if (session && st->http) {
    ApiContext ctx{st->http, session->server, session->token};
    std::string path = "logout";
    json body = json::object();
    ApiResult ignored = co_await api_post(std::move(ctx), std::move(path), std::move(body), 8);
    (void)ignored;
  }

  sign_out(*st, "");

  std::optional<std::int64_t> late;
  bool pin_kept = false;
  DbResult<void> wiped = st->db.with([&](Store& db) -> DbResult<void> {
    // A change queued while the server was being told must not be wiped
    // unasked: it stays for the next sign-in of the same account.
    // A run of the session just ended does no store work from here on.
    st->store_epoch.fetch_add(1);
    if (!args.discard_pending) {
      auto rows = outbox_rows(db);
      if (!rows) return std::unexpected(rows.error());
      if (rows->waiting > 0) {
        late = rows->waiting;
        // A PIN that cannot be read may still be there.
        auto pin = meta_value(db, "pin_hash");
        pin_kept = !pin || pin->has_value();
        return {};
      }
    }
    return wipe_keeping(db, {"tls_pins", "tls_first_use_pins", "username", "server"}, {});
  });
  if (!wiped) co_return error_result(wiped.error().message);
  if (!late) clear_media_dir(*st);

  // A store that stays keeps its PIN, and with it the lock and the count of
  // wrong tries: a sign-out must not open the kept data or give a guesser
  // fresh tries.
  if (pin_kept)
    pin_set_locked(*st, true);
  else
    reset_pin_fails(st);
  (void)emit_tables_changed(st->events, {});
  st->wake.notify();
  if (late) co_return error_result(unsent_text(*late));
  co_return null_result();
}

}  // namespace dlx
