// The program's one HTTP client: a curl multi handle driven by one thread,
// fed from a queue, each request completed as an Asio operation on the
// caller's executor. Cancelling a request (the change-feed long poll when the
// sync task is woken) completes it at once as cancelled; the transfer is torn
// down on the driver thread and its answer is never delivered.
//
// Redirects are followed here, not by curl, so that every hop's host reaches
// the certificate verifier, the bearer token is dropped when a hop leaves
// the scheme, host or port of the previous one, a request body never follows
// a redirect to another origin, and https is never left for plain http.
//
// Every answer is read within caps (its headers, and its body by the kind of
// request), so a server that streams without end cannot use up the memory.
#pragma once
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tls/tls.hpp"

namespace dlx {

struct HttpHeader {
  std::string name;
  std::string value;
};

// Which cap an answer's body is read within.
enum class ReadLimit {
  DeskApi,    // the desk API's JSON, the update manifest
  Document,   // documents and media
  Installer,  // the update's installer
};

// The most an answer may bring. Past a cap the request fails with a
// sentence that names it.
struct ReadLimits {
  std::size_t header_bytes = std::size_t{64} << 10;
  std::size_t desk_api_bytes = std::size_t{64} << 20;
  std::size_t document_bytes = std::size_t{100} << 20;
  std::size_t installer_bytes = std::size_t{1} << 30;

  std::size_t body_bytes(ReadLimit limit) const;
};

struct HttpRequest {
  std::string method = "GET";  // GET or POST (any token curl accepts)
  std::string url;
  std::vector<HttpHeader> headers;
  std::string body;                      // POST body bytes
  std::optional<std::string> bearer;     // "Authorization: Bearer {}", dropped on a cross-origin redirect
  std::chrono::milliseconds timeout{30000};  // the whole exchange, redirects and body included
  ReadLimit read_limit = ReadLimit::DeskApi;
};

enum class HttpErrorKind {
  TimedOut,   // the request's own time-out, or the connection layer's
  Connect,    // resolving, connecting, the TLS handshake (a refused certificate included)
  Cancelled,  // the caller cancelled it
  TooLarge,   // the headers or the body went past the client's cap
  Other,      // everything else (protocol errors, broken bodies, redirects not followed)
};

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::Other;
  std::string text;  // the client's own description
  // Causes under the top-level error, innermost last (e.g. the verifier's
  // refusal under a failed handshake).
  std::vector<HttpError> causes;
  // The fingerprint of the server certificate whose refusal ended this
  // request; empty for every other failure.
  std::string refused_fingerprint;
};

struct HttpResponse {
  int status = 0;
  std::string reason;  // the standard reason phrase, or "<unknown status code>"
  std::vector<HttpHeader> headers;  // in arrival order, names as sent
  std::string body;                 // raw bytes
  std::string url;                  // the final URL after redirects
  // Set when the status and headers arrived but the body broke off (time-out,
  // dropped connection, past its cap): `body` then holds what arrived.
  std::optional<HttpError> body_error;

  // First value of a header, names compared case-insensitively.
  std::optional<std::string_view> header(std::string_view name) const;
};

using HttpResult = std::expected<HttpResponse, HttpError>;

// "Service Unavailable" for 503; "<unknown status code>" for a code without one.
std::string reason_phrase(int status);

struct HttpClientOptions {
  std::string user_agent = "DormeluxDesktop/0.7.3";
  TlsClientConfigPtr tls;  // required for https
  std::chrono::seconds keep_alive{90};
  int max_redirects = 10;
  ReadLimits limits;
};

class HttpClient : public std::enable_shared_from_this<HttpClient> {
 public:
  using Signature = void(HttpResult);
  using Handler = boost::asio::any_completion_handler<Signature>;

  // Starts the driver thread. `executor` runs completions of handlers that
  // have no executor of their own.
  static std::expected<std::shared_ptr<HttpClient>, std::string> create(HttpClientOptions options,
                                                                        boost::asio::any_io_executor executor);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends one request. Completion signature void(HttpResult); usable with
  // asio::use_awaitable and cancellable through the handler's cancellation
  // slot (any cancellation type), which completes the operation at once with
  // HttpErrorKind::Cancelled.
  template <typename CompletionToken>
  auto request(HttpRequest request, CompletionToken&& token) {
    return boost::asio::async_initiate<CompletionToken, Signature>(
        [this](auto handler, HttpRequest req) {
          boost::asio::any_io_executor ex = boost::asio::get_associated_executor(handler, executor_);
          start(std::move(req), Handler(std::move(handler)), std::move(ex));
        },
        token, std::move(request));
  }

  // Requests accepted but not yet completed or torn down (for tests).
  std::size_t in_flight() const;

  struct Impl;

 private:
  HttpClient() = default;
  void start(HttpRequest request, Handler handler, boost::asio::any_io_executor executor);
  boost::asio::any_io_executor executor_;
  std::shared_ptr<Impl> impl_;
};

using HttpClientPtr = std::shared_ptr<HttpClient>;

}  // namespace dlx
