// One curl multi handle, touched only by the driver thread. Callers hand
// requests over through a queue and curl_multi_wakeup; completions are posted
// to the caller's executor. A transfer's handler is taken exactly once, by
// whichever comes first: its end on the driver thread or its cancellation.
#include "api/http_client.hpp"

#include <curl/curl.h>

#include <atomic>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "util/result.hpp"

namespace dlx {

namespace asio = boost::asio;

namespace {

// Folds ASCII letters only and ignores the locale, which is what header names need.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// A variable that is set but empty counts as unset, so the search goes on to the next name.
const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// curl reads only the lower-case http_proxy (the upper-case one is a CGI
// hazard for it, not for us), so every proxy setting is read here, in either
// case, and handed to curl explicitly.
std::string proxy_for(std::string_view scheme) {
  const char* v = nullptr;
  if (scheme == "https") {
    v = env("https_proxy");
    if (!v) v = env("HTTPS_PROXY");
  } else {
    v = env("http_proxy");
    if (!v) v = env("HTTP_PROXY");
  }
  // The general setting is consulted only when neither spelling of the scheme's own variable holds
  // a value.
  if (!v) v = env("all_proxy");
  if (!v) v = env("ALL_PROXY");
  return v ? v : "";
}

std::string no_proxy() {
  const char* v = env("no_proxy");
  if (!v) v = env("NO_PROXY");
  return v ? v : "";
}

// What decides whether a redirect stays at home: follow_redirect compares all three fields before
// it lets the token or a body travel on.
struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> origin_of(std::string_view url) {
  auto u = boost::urls::parse_uri(url);
  if (!u) return std::nullopt;
  Origin o;
  o.scheme = std::string(u->scheme());
  for (char& c : o.scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  o.host = pin_host(u->encoded_host_address());
  o.port = std::string(u->port());
  if (o.port.empty()) o.port = o.scheme == "https" ? "443" : o.scheme == "http" ? "80" : "";
  return o;
}

// "64 KiB", "100 MiB", "1 GiB"; plain bytes when no unit divides it.
std::string size_text(std::size_t bytes) {
  // Largest unit first, and only an exact multiple counts: 1572864 is no whole number of MiB, so
  // it reads "1536 KiB", while 1536 stays "1536 bytes".
  constexpr std::pair<std::size_t, const char*> units[] = {{std::size_t{1} << 30, "GiB"},
                                                           {std::size_t{1} << 20, "MiB"},
                                                           {std::size_t{1} << 10, "KiB"}};
  for (const auto& [size, name] : units)
    if (bytes >= size && bytes % size == 0) return std::to_string(bytes / size) + " " + name;
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

HttpError too_large(std::string text) { return HttpError{HttpErrorKind::TooLarge, std::move(text), {}, {}}; }

// Connect covers failures to find, reach or agree on TLS with the peer, which error_chain_text
// shows as "no connection". A connect attempt that runs out of time is reported by curl as a
// timeout and stays TimedOut.
HttpErrorKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpErrorKind::TimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_ENGINE_INITFAILED:
      return HttpErrorKind::Connect;
    default:
      return HttpErrorKind::Other;
  }
}

}  // namespace

std::size_t ReadLimits::body_bytes(ReadLimit limit) const {
  switch (limit) {
    case ReadLimit::Document:
      return document_bytes;
    case ReadLimit::Installer:
      return installer_bytes;
    case ReadLimit::DeskApi:
      // Leaves the switch for the shared return below, which also gives a value outside the enum
      // the desk API cap.
      break;
  }
  return desk_api_bytes;
}

std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  // The first match wins. The view points into this response's headers and is valid only while
  // they are unchanged.
  for (const auto& h : headers)
    if (iequals(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

std::string reason_phrase(int status) {
  static const std::map<int, const char*> phrases = {
      {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non Authoritative Information"},
      {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
      {208, "Already Reported"}, {226, "IM Used"}, {300, "Multiple Choices"}, {301, "Moved Permanently"},
      {302, "Found"}, {303, "See Other"}, {304, "Not Modified"}, {305, "Use Proxy"},
      {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"},
      {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
      {406, "Not Acceptable"}, {407, "Proxy Authentication Required"}, {408, "Request Timeout"},
      {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
      {413, "Payload Too Large"}, {414, "URI Too Long"}, {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"}, {417, "Expectation Failed"}, {418, "I'm a teapot"},
      {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"},
      {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
      {510, "Not Extended"}, {511, "Network Authentication Required"}};
  auto it = phrases.find(status);
  // Codes outside the table get a fixed text, so callers never see a null phrase.
  return it == phrases.end() ? "<unknown status code>" : it->second;
}

namespace {

// One request from start to result, across all its redirects. The caller's side and the driver
// share it through shared_ptr; curl holds raw pointers into it, so it must stay alive until its
// easy handle is freed.
struct Transfer {
  HttpRequest request;
  std::weak_ptr<HttpClient::Impl> owner;
  asio::any_io_executor executor;  // tracks work while the transfer is open

  std::mutex mutex;                         // guards handler and executor
  std::optional<HttpClient::Handler> handler;
  // Set under the mutex but read without it, so the driver's callbacks can notice a cancellation
  // without locking.
  std::atomic<bool> finished{false};

  // Driver-thread state of the current hop.
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  std::shared_ptr<TlsPeer> peer;  // this hop's; its connection's context holds it too
  // Working copies that redirects may change; request keeps what the caller asked for.
  std::string url, method, body;
  std::optional<std::string> bearer;
  int redirects = 0;
  // Fixed once in start and shared by all hops, so redirects do not extend the caller's timeout.
  std::chrono::steady_clock::time_point deadline;
  int status = 0;
  bool headers_done = false;
  std::vector<HttpHeader> headers;
  std::string response_body;
  std::size_t header_cap = 0, body_cap = 0;
  std::size_t header_bytes = 0;        // every header line of this hop, interim answers included
  std::optional<HttpError> over_cap;   // why the callbacks stopped the transfer
  // curl writes here for as long as the easy handle exists, so the buffer belongs to the transfer
  // and not to a function's stack.
  char errbuf[CURL_ERROR_SIZE] = {};

  // Hands the result to the caller once; later calls do nothing.
  void complete(HttpResult result) {
    std::optional<HttpClient::Handler> h;
    asio::any_io_executor ex;
    {
      std::lock_guard lock(mutex);
      // Swapping under the lock decides the race between driver and canceller: the loser finds no
      // handler and returns. The executor leaves with the handler, which lets go of its tracked
      // work once the result is posted.
      h.swap(handler);
      if (h) std::swap(ex, executor);
      finished = true;
    }
    if (!h) return;
    // Posted, not called, so the caller's code does not run on the driver thread or inside
    // cancel().
    asio::post(ex, [h = std::move(*h), r = std::move(result)]() mutable { std::move(h)(std::move(r)); });
  }

  // The easy handle must be out of the multi handle by now. It goes before the header list because
  // curl keeps a pointer to that list without copying it.
  void free_hop() {
    if (easy) curl_easy_cleanup(easy);
    easy = nullptr;
    if (header_list) curl_slist_free_all(header_list);
    header_list = nullptr;
  }
  ~Transfer() { free_hop(); }
};

using TransferPtr = std::shared_ptr<Transfer>;

}  // namespace

// State behind the client. start() queues a transfer, run() picks it up, setup_hop prepares one
// easy handle per hop, and finish() either follows a redirect or completes the transfer, after
// which drop() releases it.
struct HttpClient::Impl {
  HttpClientOptions options;
  CURLM* multi = nullptr;
  std::thread driver;

  mutable std::mutex mutex;  // guards the queues and stopping
  std::deque<TransferPtr> incoming;
  std::deque<TransferPtr> cancelled;
  bool stopping = false;
  // Raised in start() and lowered when the driver lets a transfer go, so a cancelled transfer
  // still counts until the driver has dropped it.
  std::atomic<std::size_t> open{0};

  // The shared_ptr here keeps a transfer alive while curl holds its address as callback data.
  std::map<CURL*, TransferPtr> active;  // driver thread only

  void enqueue(TransferPtr t) {
    {
      std::lock_guard lock(mutex);
      incoming.push_back(std::move(t));
    }
    curl_multi_wakeup(multi);
  }

  void cancel(const TransferPtr& t) {
    // The caller gets its answer at once. The easy handle may still be in use by curl, so freeing
    // it is left to the driver through the queue.
    t->complete(std::unexpected(HttpError{HttpErrorKind::Cancelled, "cancelled", {}, {}}));
    {
      std::lock_guard lock(mutex);
      cancelled.push_back(t);
    }
    curl_multi_wakeup(multi);
  }

  // curl calls this once per header line. Returning anything but the line's byte count makes curl
  // abort the transfer, and over_cap then tells finish() why.
  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    t->header_bytes += line.size();
    if (t->header_bytes > t->header_cap) {
      t->over_cap = too_large("The server's answer headers are larger than " + size_text(t->header_cap) + ".");
      return 0;
    }
    if (line.starts_with("HTTP/")) {
      // A new status line: an interim 1xx answer or a new hop starts over.
      t->headers.clear();
      t->headers_done = false;
      t->status = 0;
      auto sp = line.find(' ');
      // For "HTTP/1.1 200 OK" the blank is at 8, so the three characters from 9 give 200. Without
      // a blank the status stays 0.
      if (sp != std::string_view::npos) t->status = std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
    } else if (trim(line).empty()) {
      // The blank line after an interim 1xx does not end the headers. A failure after a 100
      // therefore counts as no answer at all.
      if (t->status >= 200) {
        t->headers_done = true;
        // An announced length past the cap fails now, not after the cap's worth of bytes.
        for (const auto& h : t->headers) {
          if (!iequals(h.name, "Content-Length")) continue;
          char* end = nullptr;
          unsigned long long length = std::strtoull(h.value.c_str(), &end, 10);
          // Only a value that is a number to its end is judged here; for anything else the running
          // check in on_body still applies.
          if (end && *end == 0 && length > t->body_cap) {
            // headers_done is already true, so finish() delivers a response with its status and
            // this error as body_error, not a bare failure.
            t->over_cap = body_over_cap(*t);
            return 0;
          }
        }
      }
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      t->headers.push_back({std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
    }
    return size * count;
  }

  static HttpError body_over_cap(const Transfer& t) {
    return too_large("The server's answer is larger than " + size_text(t.body_cap) + ".");
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (t->finished) return 0;  // cancelled: stop reading at once
    // response_body never grows past body_cap, so the subtraction cannot wrap. With a cap of 100
    // and 90 bytes held, a chunk of 20 exceeds the 10 left and is refused whole.
    if (size * count > t->body_cap - t->response_body.size()) {
      t->over_cap = body_over_cap(*t);
      return 0;
    }
    t->response_body.append(data, size * count);
    return size * count;
  }

  // Runs when curl sets up a new TLS connection, before the handshake. It ties the connection to
  // this hop's peer, where the verifier's refusal is later read by finish(). Without a TLS
  // verifier the connection is refused, because curl's own checks are turned off below.
  static CURLcode on_ssl_ctx(CURL*, void* ssl_ctx, void* user) {
    auto* t = static_cast<Transfer*>(user);
    auto owner = t->owner.lock();
    if (!owner || !owner->options.tls) return CURLE_SSL_CERTPROBLEM;
    owner->options.tls->install(static_cast<SSL_CTX*>(ssl_ctx), t->peer);
    return CURLE_OK;
  }

  // Sets up the easy handle for the transfer's current hop.
  bool setup_hop(Transfer& t) {
    // Everything the previous hop gathered is cleared, so its status, headers and body cannot leak
    // into the next answer. The caller must already have taken the old handle out of the multi
    // handle.
    t.free_hop();
    t.status = 0;
    t.headers_done = false;
    t.headers.clear();
    t.response_body.clear();
    t.header_bytes = 0;
    t.header_cap = options.limits.header_bytes;
    t.body_cap = options.limits.body_bytes(t.request.read_limit);
    t.over_cap.reset();
    t.errbuf[0] = 0;
    auto origin = origin_of(t.url);
    if (!origin || (origin->scheme != "http" && origin->scheme != "https")) {
      // On this path the transfer is completed and easy stays null; callers use that to lower the
      // open count themselves.
      t.complete(std::unexpected(HttpError{HttpErrorKind::Other, "URL rejected: Malformed input to a URL function", {}, {}}));
      return false;
    }
    t.peer = options.tls ? options.tls->peer_for(origin->host)
                         : std::make_shared<TlsPeer>(TlsPeer{nullptr, origin->host, {}, {}});
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(t.deadline - std::chrono::steady_clock::now());
    // curl reads a timeout of 0 as no limit, so a deadline already passed becomes 1 ms and fails
    // at once. With 30 s allowed and 12 s used, a hop gets 18000 ms.
    if (remaining.count() < 1) remaining = std::chrono::milliseconds(1);

    CURL* e = curl_easy_init();
    if (!e) fatal("http client");
    t.easy = e;
    curl_easy_setopt(e, CURLOPT_URL, t.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errbuf);
    // curl must not use signals for timeouts here, since they would hit the whole multithreaded
    // process.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, options.user_agent.c_str());
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Redirects go through follow_redirect, which applies the rules on token, body and encryption
    // that curl would not know.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
    curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, static_cast<long>(options.keep_alive.count()));
    curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    // The verifier installed by on_ssl_ctx checks chain, host and pins; curl's
    // own checks would refuse a pinned certificate, and a resumed session
    // would skip the verifier.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &Impl::on_ssl_ctx);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    // Keeps a proxy's answer to CONNECT away from on_header, which would otherwise take its "200"
    // for the server's status.
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    std::string proxy = proxy_for(origin->scheme);
    // Set even when empty: an empty string turns proxying off and stops curl from looking at the
    // environment itself.
    curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
    std::string skip = no_proxy();
    if (!skip.empty()) curl_easy_setopt(e, CURLOPT_NOPROXY, skip.c_str());

    if (t.method == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
      if (t.method == "POST") {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
      } else {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, t.method.c_str());
      }
      // curl keeps this pointer and does not copy the bytes, so t.body must not change while the
      // hop runs. The explicit size lets the body contain zero bytes.
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.body.data());
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body.size()));
    }
    // An empty Expect: keeps curl from waiting for "100 Continue" on large posts.
    curl_slist* list = curl_slist_append(nullptr, "Expect:");
    for (const auto& h : t.request.headers) {
      // A POST that a redirect turned into a GET has no body left, so its Content-Type is left
      // out.
      if (t.method == "GET" && t.request.method != "GET" && iequals(h.name, "Content-Type")) continue;
      list = curl_slist_append(list, (h.name + ": " + h.value).c_str());
    }
    // Read from the transfer and not from the original request, so a token dropped by
    // follow_redirect stays dropped on later hops.
    if (t.bearer) list = curl_slist_append(list, ("Authorization: Bearer " + *t.bearer).c_str());
    t.header_list = list;
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);
    return true;
  }

  void start_transfer(const TransferPtr& t) {
    // A transfer cancelled while it was queued never reaches curl; run() sees the null easy and
    // lowers the count.
    if (t->finished) return;
    if (!setup_hop(*t)) return;
    curl_multi_add_handle(multi, t->easy);
    active[t->easy] = t;
  }

  void drop(const TransferPtr& t) {
    // Makes a second drop harmless, for instance when a transfer both ends and is cancelled, and
    // keeps the open count from falling twice.
    if (!t->easy) return;
    curl_multi_remove_handle(multi, t->easy);
    // This may release the map's reference, so t must refer to a pointer held elsewhere, as the
    // copies in finish() and run() do.
    active.erase(t->easy);
    t->free_hop();
    open--;
  }

  // Follows a redirect when the answer is one; false when it is the final answer.
  bool follow_redirect(const TransferPtr& t) {
    // True means the answer has been used up: either a new hop is running or the transfer was
    // completed with an error, which the caller tells apart by finished.
    int s = t->status;
    if (s != 301 && s != 302 && s != 303 && s != 307 && s != 308) return false;
    std::optional<std::string> location;
    for (const auto& h : t->headers)
      if (iequals(h.name, "Location")) location = h.value;
    // A redirect status without a target is handed to the caller as an ordinary answer.
    if (!location || location->empty()) return false;
    // With max_redirects at 5, five redirects are followed and the sixth fails here.
    if (t->redirects >= options.max_redirects) {
      t->complete(std::unexpected(HttpError{
          HttpErrorKind::Other, "Maximum (" + std::to_string(options.max_redirects) + ") redirects followed", {}, {}}));
      return true;
    }
    auto base = boost::urls::parse_uri(t->url);
    auto ref = boost::urls::parse_uri_reference(*location);
    boost::urls::url next;
    if (!base || !ref || !boost::urls::resolve(*base, *ref, next)) {
      t->complete(std::unexpected(HttpError{HttpErrorKind::Other, "Bad redirect location: " + *location, {}, {}}));
      return true;
    }
    auto from = origin_of(t->url);
    auto to = origin_of(next.buffer());
    const bool same_origin = from && to && *from == *to;
    // What went over TLS, a password included, never goes on in the clear.
    if (from && to && from->scheme == "https" && to->scheme == "http") {
      t->complete(std::unexpected(HttpError{
          HttpErrorKind::Other, "The server redirected to an unencrypted address; it was not followed.", {}, {}}));
      return true;
    }
    if (!same_origin) t->bearer.reset();  // the token never leaves its origin
    // 303 turns every method into GET, while 301 and 302 do so only for POST; a PUT answered with
    // 302 stays a PUT and keeps its body.
    if (s == 303 || ((s == 301 || s == 302) && t->method == "POST")) {
      t->method = "GET";
      t->body.clear();
    }
    // A 307 or 308 asks for the same request again: its body stays with the
    // origin it was meant for.
    if (!same_origin && t->method != "GET" && !t->body.empty()) {
      t->complete(std::unexpected(HttpError{
          HttpErrorKind::Other, "The server redirected to another address; the request was not sent there.", {}, {}}));
      return true;
    }
    t->url = std::string(next.buffer());
    t->redirects++;
    CURL* old = t->easy;
    // The old handle must leave the multi handle and the map before setup_hop frees it.
    curl_multi_remove_handle(multi, old);
    active.erase(old);
    if (setup_hop(*t)) {
      curl_multi_add_handle(multi, t->easy);
      active[t->easy] = t;
    } else {
      // setup_hop has already freed the handle, so the later drop() returns early and the count
      // must be lowered here.
      open--;
    }
    return true;
  }

  void finish(CURL* easy, CURLcode code) {
    auto it = active.find(easy);
    if (it == active.end()) return;
    // A copy of the pointer, because drop() and follow_redirect erase the map entry that it refers
    // to.
    TransferPtr t = it->second;
    // Cancelled while curl was still working: the caller already has its result, so only the
    // handle is left to release.
    if (t->finished) {
      drop(t);
      return;
    }
    // Only a hop that ended without error is followed; a redirect whose body broke off is reported
    // as it stands.
    if (code == CURLE_OK && follow_redirect(t)) {
      if (t->finished) drop(t);
      return;
    }
    HttpError error;
    if (code != CURLE_OK) {
      error.kind = kind_of(code);
      // The error buffer holds the more specific text when curl filled it in; otherwise the
      // general text for the code is used.
      error.text = t->errbuf[0] ? std::string(t->errbuf) : curl_easy_strerror(code);
      // When a callback stops the transfer, curl reports a mere write error; the reason stored by
      // the callback replaces it.
      if (t->over_cap) {
        error = std::move(*t->over_cap);
      } else if (t->peer && !t->peer->refusal.empty()) {
        // The verifier's reason travels as a cause of curl's general TLS error, together with the
        // fingerprint it refused.
        error.kind = HttpErrorKind::Connect;
        error.causes.push_back(HttpError{HttpErrorKind::Connect, t->peer->refusal, {}, {}});
        error.refused_fingerprint = t->peer->refused_fingerprint;
      }
    }
    // Without complete final headers there is nothing to hand over but the error. If the
    // connection breaks after them, the caller gets status, headers and the partial body, with the
    // error in body_error.
    if (code != CURLE_OK && !t->headers_done) {
      t->complete(std::unexpected(std::move(error)));
    } else {
      HttpResponse r;
      r.status = t->status;
      r.reason = reason_phrase(t->status);
      r.headers = std::move(t->headers);
      r.body = std::move(t->response_body);
      r.url = t->url;
      if (code != CURLE_OK) r.body_error = std::move(error);
      t->complete(std::move(r));
    }
    drop(t);
  }

  // The driver loop: take new work, release what was cancelled, let curl work, handle what ended,
  // then sleep until there is more.
  void run() {
    for (;;) {
      std::deque<TransferPtr> add, gone;
      {
        std::lock_guard lock(mutex);
        // Checked before the queues are taken, so transfers still waiting stay in incoming and are
        // cancelled after the loop.
        if (stopping) break;
        // Swapping keeps the lock short; callers are not held up while curl works.
        add.swap(incoming);
        gone.swap(cancelled);
      }
      for (auto& t : add) {
        if (t->finished) {
          open--;
          continue;
        }
        start_transfer(t);
        // No handle means the address was rejected or a cancellation came in just before, so no
        // drop() will count this transfer down.
        if (!t->easy) open--;
      }
      // Runs after the additions, so a transfer found in both queues was already skipped above and
      // has no handle to release.
      for (auto& t : gone) drop(t);
      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* m = curl_multi_info_read(multi, &left))
        if (m->msg == CURLMSG_DONE) finish(m->easy_handle, m->data.result);
      // Sleeps for at most a second. A wakeup sent before the call is not lost: it makes this poll
      // return at once.
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // Walks a copy, since drop() erases from active during the loop.
    for (auto& [easy, t] : std::map<CURL*, TransferPtr>(active)) {
      t->complete(std::unexpected(HttpError{HttpErrorKind::Cancelled, "cancelled", {}, {}}));
      drop(t);
    }
    std::lock_guard lock(mutex);
    // Completing under the queue lock cannot deadlock: results are posted, not run here, and
    // complete() does not take this lock.
    for (auto& t : incoming) t->complete(std::unexpected(HttpError{HttpErrorKind::Cancelled, "cancelled", {}, {}}));
    incoming.clear();
  }
};

namespace {
// Sits in the caller's cancellation slot, which may outlive both client and transfer; the weak
// pointers make a late signal do nothing. Every cancellation type but none is treated alike.
struct CancelOnSignal {
  std::weak_ptr<HttpClient::Impl> owner;
  std::weak_ptr<Transfer> transfer;
  void operator()(asio::cancellation_type type) const {
    if (type == asio::cancellation_type::none) return;
    auto o = owner.lock();
    auto t = transfer.lock();
    if (o && t && !t->finished) o->cancel(t);
  }
};
}  // namespace

std::expected<std::shared_ptr<HttpClient>, std::string> HttpClient::create(HttpClientOptions options,
                                                                            asio::any_io_executor executor) {
  // A function-local static runs curl's global setup once per process, even when several threads
  // create clients, and later calls see the same outcome.
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return std::unexpected("http client");
  std::shared_ptr<HttpClient> client(new HttpClient());
  auto impl = std::make_shared<Impl>();
  impl->options = std::move(options);
  client->executor_ = std::move(executor);
  impl->multi = curl_multi_init();
  // impl_ is not set yet, so the client's destructor returns early and does not join a thread that
  // was never started.
  if (!impl->multi) return std::unexpected("http client");
  // Started after options and multi are in place, since run() uses both at once. The raw pointer
  // is enough because the destructor joins the thread before it lets go of impl_.
  impl->driver = std::thread([raw = impl.get()] { raw->run(); });
  client->impl_ = std::move(impl);
  return client;
}

HttpClient::~HttpClient() {
  if (!impl_) return;
  {
    std::lock_guard lock(impl_->mutex);
    // Order matters: set the flag, wake the driver, join it, and only then free the multi handle.
    // By the end of run() all open transfers have been completed as cancelled and their handles
    // removed.
    impl_->stopping = true;
  }
  curl_multi_wakeup(impl_->multi);
  impl_->driver.join();
  curl_multi_cleanup(impl_->multi);
}

std::size_t HttpClient::in_flight() const { return impl_->open.load(); }

void HttpClient::start(HttpRequest request, Handler handler, asio::any_io_executor executor) {
  auto t = std::make_shared<Transfer>();
  // Tracked work keeps the caller's execution context from running out of work while only curl is
  // busy with the request.
  t->executor = asio::prefer(std::move(executor), asio::execution::outstanding_work.tracked);
  t->owner = impl_;
  t->url = request.url;
  t->method = request.method.empty() ? "GET" : request.method;
  t->body = request.body;
  t->bearer = request.bearer;
  t->deadline = std::chrono::steady_clock::now() + request.timeout;
  // The slot belongs to the handler, so it is fetched before the handler is moved into the
  // transfer.
  auto slot = asio::get_associated_cancellation_slot(handler);
  t->request = std::move(request);
  t->handler.emplace(std::move(handler));
  // Counted before the driver can see the transfer; otherwise a quick end could lower the unsigned
  // count below zero.
  impl_->open++;
  // Connected before queueing. A signal that arrives in between marks the transfer finished, and
  // run() then skips it.
  if (slot.is_connected()) slot.template emplace<CancelOnSignal>(CancelOnSignal{impl_, t});
  impl_->enqueue(std::move(t));
}

}  // namespace dlx
