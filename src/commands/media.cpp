// media_get, media_prune and meeting_roster: server data the store does not
// mirror. Voicemail and recordings are cached in the media folder once
// fetched (ID scans never touch the disk); the cache is read before the
// session is looked at, so a cached message plays signed out and offline.
//
// A cache file is written under a temporary name and renamed into place,
// so a download cut short never leaves a shortened file that would play as
// the real one; only a non-empty answer that can be media is accepted at
// all (a captive portal's page must never be cached as a message).
#include "commands/media.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/use_awaitable.hpp>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <iterator>

#include "api/api.hpp"
#include "util/json_limits.hpp"
#include "commands/bodies.hpp"
#include "state/app_state.hpp"

namespace dlx {

namespace {

std::string cache_name(std::string_view kind, std::int64_t id) {
  return std::string(kind) + "-" + std::to_string(id) + ".wav";
}

std::optional<Bytes> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return data;
}

// Best effort: a failure leaves no file behind and is not reported.
void write_cache(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::path temp = path;
  temp += ".part-" + uuid_v4();
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) ::unlink(temp.c_str());
}

// The media type of a Content-Type value, lower-cased, without parameters
// and surrounding blanks.
std::string media_type_of(std::string_view value) {
  value = value.substr(0, value.find(';'));
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  std::string type(value);
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return type;
}

// Whether the first byte that is not white space opens markup or JSON: a
// page or an error answer, whatever type it was labelled with.
bool looks_like_a_page(std::string_view body) {
  std::size_t at = body.find_first_not_of(" \t\r\n");
  if (at == std::string_view::npos) return true;
  char first = body[at];
  if (first == '<') return true;
  return (first == '{' || first == '[') && !parse_untrusted_json(body).value.is_discarded();
}

// Whether an answer can be what was asked for: a sound under `top` "audio",
// an image under "image", or bytes of no stated kind (a server may send a
// WAV file as application/octet-stream) that are not a page.
bool can_be_media(const HttpResponse& answer, std::string_view top) {
  if (answer.body.empty()) return false;
  std::optional<std::string_view> header = answer.header("content-type");
  if (!header) return false;
  std::string type = media_type_of(*header);
  if (type == "application/octet-stream") return !looks_like_a_page(answer.body);
  return type.size() > top.size() + 1 && type.starts_with(top) && type[top.size()] == '/';
}

// A kind from the page names a file inside the media folder only.
bool names_a_file_here(std::string_view kind) {
  return kind.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

}  // namespace

void clear_media_dir(const std::filesystem::path& media_dir) {
  std::error_code ec;
  std::filesystem::remove_all(media_dir, ec);
  ::mkdir(media_dir.c_str(), 0700);
}

void clear_media_dir(AppState& st) { clear_media_dir(st.media_dir); }

Task<> cmd_media_get(AppStatePtr st, MediaGetArgs args) {
  bool cacheable;
  if ((args.kind == "voicemail" || args.kind == "recording") && args.id >= 1)
    cacheable = true;
  else if (args.kind == "iddoc" && args.id >= 1)
    cacheable = false;
  else
    co_return error_result("unknown media");

  std::filesystem::path cache = st->media_dir / cache_name(args.kind, args.id);
  if (cacheable)
    if (auto cached = read_whole(cache)) co_return bytes_result(std::move(*cached));

  auto session = st->session.copy();
  if (!session) co_return error_result("Sign in to open this.");

  constexpr const char* offline_text = "Not on this PC yet \xE2\x80\x94 connect to the server to open it.";
  if (!st->http) co_return error_result(offline_text);
  HttpRequest request;
  request.url = session->server + "/desk/v1/media/" + args.kind + "/" + std::to_string(args.id);
  request.bearer = session->token;
  request.timeout = std::chrono::seconds(60);
  request.read_limit = ReadLimit::Document;
  HttpResult result = co_await st->http->request(std::move(request), boost::asio::use_awaitable);
  if (!result) co_return error_result(offline_text);
  if (result->status == 404) co_return error_result("This is no longer on the server.");
  if (result->status < 200 || result->status > 299)
    co_return error_result("Server answered " + std::to_string(result->status) + " " + reason_phrase(result->status));
  if (result->body_error) co_return error_result(result->body_error->text);
  // A captive portal's sign-in page or an empty 200 must not be cached, or
  // it would be "played" from then on even after the server is fine again.
  if (!can_be_media(*result, cacheable ? "audio" : "image"))
    co_return error_result(cacheable ? "The server did not send a recording." : "The server did not send an ID scan.");

  if (cacheable) write_cache(cache, result->body);
  co_return bytes_result(Bytes(result->body.begin(), result->body.end()));
}

CommandResult cmd_media_prune(const AppStatePtr& st, const MediaPruneArgs& args) {
  if (args.kind && args.id) {
    if (names_a_file_here(*args.kind)) ::unlink((st->media_dir / cache_name(*args.kind, *args.id)).c_str());
  } else {
    clear_media_dir(*st);
  }
  return null_result();
}

Task<> cmd_meeting_roster(AppStatePtr st, MeetingRosterArgs args) {
  bool digits = !args.extension.empty();
  for (char c : args.extension)
    if (c < '0' || c > '9') digits = false;
  if (!digits) co_return error_result("unknown meeting room");

  auto session = st->session.copy();
  if (!session) co_return error_result("Sign in first.");
  if (!st->http) co_return error_result(api_error_text(ApiError::Network{"no connection"}));
  ApiContext ctx{st->http, session->server, session->token};
  std::string path = "meetings/" + args.extension;
  ApiResult roster = co_await api_get(std::move(ctx), std::move(path), 10);
  if (!roster) co_return error_result(api_error_text(roster.error()));
  co_return json_result(*roster);
}

}  // namespace dlx
