// update_check and update_install: the manifest look-up, the download and
// its checks. Requests go through the shared HTTP client (its User-Agent and
// certificate checks) without a bearer token and without the desk API's
// answer rules: any status with an `ok: true` object is a manifest.
#include <boost/asio/use_awaitable.hpp>
#include <cctype>

#include "api/http_client.hpp"
#include "db/store.hpp"
#include "update/update.hpp"
#include "util/codec.hpp"
#include "util/json_limits.hpp"

namespace dlx {

namespace {

// Looks up the published manifest and, on request, takes an update from download to hand-over.
// Both public operations start from the same manifest fetch, which has three outcomes: an error
// text, an empty optional when nothing is published, or a JSON object. Installing fetches the
// manifest anew instead of relying on an earlier check. Its steps then run in a fixed order, each
// returning at the first failure: version, digest and signature present, download, digest match,
// signature match, write, start, exit.
constexpr const char* no_server_text = "Sign in once so the app knows its server.";
constexpr const char* unreachable_text = "The server could not be reached to check for updates.";
constexpr const char* unreadable_text = "The server's update information could not be read.";

constexpr std::string_view manifest_path = "/app/update/linux";
constexpr std::string_view download_path = "/app/download/linux";

// A member of the wrong type counts as missing, since `get<std::string>` would throw on it;
// "version": 8 therefore gives the fallback.
std::string text_or(const nlohmann::json& object, const char* key, std::string fallback) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return fallback;
  return it->get<std::string>();
}

nlohmann::json member_or_null(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nlohmann::json() : *it;
}

std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

boost::asio::awaitable<HttpResult> get(const AppStatePtr& st, std::string url, std::chrono::seconds timeout,
                                       ReadLimit limit) {
  // A missing client is reported as a connection error, so callers handle it in the same branch as
  // an unreachable server.
  if (!st->http) {
    HttpError none{HttpErrorKind::Connect, "no HTTP client", {}};
    co_return std::unexpected(std::move(none));
  }
  HttpRequest request;
  request.url = std::move(url);
  request.timeout = timeout;
  request.read_limit = limit;
  co_return co_await st->http->request(std::move(request), boost::asio::use_awaitable);
}

}  // namespace

std::optional<std::string> current_server(AppState& st) {
  // The server is copied out under the session lock, so nothing refers to the session once `with`
  // returns. The return type is spelled out because the two returns differ in type.
  auto server = st.session.with([](const std::optional<Session>& s) -> std::optional<std::string> {
    if (s) return s->server;
    return std::nullopt;
  });
  if (server) return server;
  return st.db.with([](Store& db) { return meta_get(db, "server"); });
}

boost::asio::awaitable<ManifestResult> fetch_update_manifest(AppStatePtr st) {
  auto server = current_server(*st);
  if (!server) co_return std::unexpected(std::string(no_server_text));
  std::string url = *server + std::string(manifest_path);
  HttpResult result = co_await get(st, std::move(url), std::chrono::seconds(15), ReadLimit::DeskApi);
  if (!result) co_return std::unexpected(std::string(unreachable_text));
  // Tested before the body error, so a 404 whose body broke off still means that nothing is
  // published.
  if (result->status == 404) co_return std::nullopt;
  if (result->body_error) co_return std::unexpected(std::string(unreadable_text));
  ParsedJson read = parse_untrusted_json(result->body);
  if (read.too_deep) co_return std::unexpected(std::string(json_too_deep_text));
  nlohmann::json& parsed = read.value;
  if (parsed.is_discarded()) co_return std::unexpected(std::string(unreadable_text));
  if (parsed.is_object()) {
    auto ok = parsed.find("ok");
    // The type is tested before `get<bool>`, which throws on other types. Only a real `true`
    // counts: "ok": 1 or "ok": "true" falls through to "nothing published".
    if (ok != parsed.end() && ok->is_boolean() && ok->get<bool>()) co_return std::optional<nlohmann::json>(std::move(parsed));
  }
  co_return std::nullopt;
}

boost::asio::awaitable<std::expected<nlohmann::json, std::string>> check_for_update(AppStatePtr st) {
  auto manifest = co_await fetch_update_manifest(st);
  if (!manifest) co_return std::unexpected(manifest.error());
  nlohmann::json info = nlohmann::json::object();
  info["current"] = std::string(app_version);
  // Without a manifest the object has just three members; `bytes`, `notes` and `published_at` are
  // absent here, not null.
  if (!*manifest) {
    info["available"] = false;
    info["version"] = nullptr;
    co_return info;
  }
  const nlohmann::json& m = **manifest;
  // The fallback "0" is not newer than the running version, so a manifest without a version
  // reports `available` as false.
  std::string version = text_or(m, "version", "0");
  info["available"] = is_newer_version(version);
  info["bytes"] = member_or_null(m, "bytes");
  info["notes"] = member_or_null(m, "notes");
  info["published_at"] = member_or_null(m, "published_at");
  info["version"] = version;
  co_return info;
}

boost::asio::awaitable<Result<void>> install_update(AppStatePtr st, InstallTarget target) {
  auto manifest = co_await fetch_update_manifest(st);
  if (!manifest) co_return fail(manifest.error());
  if (!*manifest) co_return fail("No update is published on this server.");
  const nlohmann::json& m = **manifest;

  // An empty version parses as the single part 0, so a manifest without one stops at the next
  // line.
  std::string version = text_or(m, "version", "");
  if (!is_newer_version(version)) co_return fail("This app is already on " + std::string(app_version) + ".");
  // Lower-cased because the digest is later compared as text. Only its length is tested below; 64
  // characters that are not hex fail at that comparison.
  std::string sha256 = lower_ascii(text_or(m, "sha256", ""));
  std::string signature = text_or(m, "signature", "");
  if (sha256.size() != 64 || signature.empty())
    co_return fail("The published update is not signed \xE2\x80\x94 not installed.");

  // Asked again because the fetch does not hand the server back, and the session may have changed
  // while this coroutine was suspended.
  auto server = current_server(*st);
  if (!server) co_return fail("No server");
  std::string url = *server + std::string(download_path);
  HttpResult download = co_await get(st, std::move(url), std::chrono::seconds(600), ReadLimit::Installer);
  if (!download) co_return fail("The update could not be downloaded.");
  if (download->status < 200 || download->status > 299)
    co_return fail("The server answered " + std::to_string(download->status) + " " + reason_phrase(download->status) +
                   " for the update.");
  if (download->body_error && download->body_error->kind == HttpErrorKind::TooLarge)
    co_return fail(download->body_error->text);
  if (download->body_error) co_return fail("The download was interrupted.");

  const std::string& body = download->body;
  // The digest comes from the same server as the file, so it shows only that the download matches
  // the manifest. Who made the file is settled by the signature check that follows.
  if (sha256_hex(body) != sha256)
    co_return fail("The downloaded update is not the published file \xE2\x80\x94 not installed.");
  if (auto verified = verify_update_signature(as_bytes(body), signature); !verified) co_return verified;

  // Every check has passed: only now does anything reach the disk.
  auto written = write_installer(target.temp_base, version, as_bytes(body));
  if (!written) co_return fail("The update could not be saved: " + written.error().message);

  std::filesystem::path program = target.program;
  if (program.empty()) {
    auto running = running_program_path();
    if (!running) co_return fail(running.error().message);
    program = *running;
  }
  if (auto started = start_installer(*written, program); !started) co_return started;

  // Reached only once the shell has started, so a failed start leaves the program running. The
  // exit is spawned separately, which lets this result return to the caller first. The request
  // goes out after 400 ms and the shell sleeps 2 s, leaving about 1.6 s to shut down.
  exit_after_update(st->executor, target.window);
  co_return Result<void>{};
}

}  // namespace dlx
