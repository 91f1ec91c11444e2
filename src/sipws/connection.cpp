// The page's side is checked by hand rather than by the WebSocket layer's own
// accept: a request that is not an opening handshake must get no answer at
// all and a wrong path a bare 403, where the layer would answer 400 with a
// body. The layer's 101 answer always names the layer in a "Server" field;
// the page's stream takes that line out, so the answer carries only the
// handshake's own fields. The upstream is contacted only after the page's
// WebSocket is open.
#include "sipws/connection.hpp"

#include <openssl/ssl.h>

#include <algorithm>
#include <charconv>

#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/rfc7230.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/url/parse.hpp>

#include "sipws/pump.hpp"
#include "tls/tls.hpp"
#include "util/codec.hpp"

namespace dlx {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;

namespace {

constexpr auto tuple_awaitable = asio::experimental::as_tuple(asio::use_awaitable);
constexpr std::string_view subprotocol = "sip";
constexpr std::string_view forbidden_answer = "HTTP/1.1 403 Forbidden\r\n\r\nforbidden";

// The page's TCP stream. Until `answered`, every write is the handshake's
// answer and goes out without its "Server" lines.
class PageStream {
 public:
  using executor_type = beast::tcp_stream::executor_type;
  using next_layer_type = beast::tcp_stream;

  explicit PageStream(tcp::socket socket) : next_(std::move(socket)) {}

  executor_type get_executor() { return next_.get_executor(); }
  next_layer_type& next_layer() { return next_; }
  const next_layer_type& next_layer() const { return next_; }
  void answered() { answering_ = false; }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return next_.async_read_some(buffers, std::forward<Token>(token));
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const ConstBuffers& data) {
          if (!answering_) {
            next_.async_write_some(data, std::move(handler));
            return;
          }
          const std::size_t size = asio::buffer_size(data);
          auto text = std::make_shared<std::string>(without_server_lines(beast::buffers_to_string(data)));
          auto executor = asio::get_associated_executor(handler, next_.get_executor());
          // All of the caller's bytes count as written: the lines left out were never meant to go.
          asio::async_write(next_, asio::buffer(*text),
                            asio::bind_executor(executor, [text, size, handler = std::move(handler)](
                                                              boost::system::error_code ec, std::size_t) mutable {
                              std::move(handler)(ec, ec ? 0 : size);
                            }));
        },
        token, buffers);
  }

 private:
  static std::string without_server_lines(const std::string& header) {
    std::string out;
    std::size_t at = 0;
    while (at < header.size()) {
      std::size_t end = header.find("\r\n", at);
      end = end == std::string::npos ? header.size() : end + 2;
      std::string_view line(header.data() + at, end - at);
      if (!beast::iequals(line.substr(0, std::min<std::size_t>(line.size(), 7)), "server:")) out += line;
      at = end;
    }
    return out;
  }

  beast::tcp_stream next_;
  bool answering_ = true;
};

// Closing the page's WebSocket shuts its TCP stream down as the layer does
// for a plain one.
template <class Handler>
void async_teardown(beast::role_type role, PageStream& stream, Handler&& handler) {
  using websocket::async_teardown;
  async_teardown(role, stream.next_layer(), std::forward<Handler>(handler));
}

using LocalWs = websocket::stream<PageStream>;

bool names_token(const http::request<http::empty_body>& request, http::field field, std::string_view token) {
  auto it = request.find(field);
  return it != request.end() && http::token_list{it->value()}.exists(token);
}

// A host name or an IPv4 address as written: letters, digits, '-', '.' and
// '_'. A percent escape would be decoded into another host for the Host
// header and the pin store ("a%40b" into "a@b", "h%2Fevil" into "h/evil"),
// and the other characters a URL allows there name no host.
bool host_as_written(std::string_view host) {
  if (host.empty()) return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
  });
}

Result<void> failed(std::string_view step, const boost::system::error_code& ec) {
  return fail(std::string(step) + ": " + ec.message());
}

// What the WebSocket layer's read buffer holds: the request and the bytes
// read with it are handed over in it, so no more is read (the layer's own
// accept reads no more either; a browser's request is well below it).
constexpr std::size_t max_request_bytes = 1536;

// Reads the page's request header into `buffer`, leaving in it whatever
// the page sent after the header (its first frames may come in the same
// read). `parser` holds the header afterwards.
asio::awaitable<Result<void>> read_page_request(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                                http::request_parser<http::empty_body>& parser) {
  std::size_t parsed = 0;
  while (!parser.is_header_done()) {
    if (buffer.size() >= max_request_bytes) co_return fail("page request is too long");
    auto [rec, n] = co_await stream.async_read_some(buffer.prepare(max_request_bytes - buffer.size()), tuple_awaitable);
    if (rec) co_return failed("page request", rec);
    buffer.commit(n);
    const auto unread = asio::buffer(buffer.data()) + parsed;
    boost::system::error_code pec;
    parsed += parser.put(unread, pec);
    if (pec && pec != http::error::need_more) co_return failed("page request", pec);
  }
  co_return Result<void>{};
}

// Reads the page's request and answers it; true when the page's WebSocket
// is open.
asio::awaitable<Result<void>> relay_accept_handshake(LocalWs& local, std::string_view secret_path,
                                                     std::chrono::milliseconds timeout) {
  auto& tcp_layer = beast::get_lowest_layer(local);
  tcp_layer.expires_after(timeout);
  beast::flat_buffer buffer;
  http::request_parser<http::empty_body> parser;
  if (auto read = co_await read_page_request(tcp_layer, buffer, parser); !read) co_return read;
  const auto& request = parser.get();

  switch (check_upgrade_request(request, secret_path)) {
    case UpgradeVerdict::Drop:
      co_return fail("page request is not a WebSocket handshake");
    case UpgradeVerdict::Forbidden: {
      (void)co_await asio::async_write(tcp_layer.socket(), asio::buffer(forbidden_answer), tuple_awaitable);
      boost::system::error_code ignored;
      tcp_layer.socket().shutdown(tcp::socket::shutdown_send, ignored);
      co_return fail("page asked for another path");
    }
    case UpgradeVerdict::Accept:
      break;
  }
  local.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
    response.set(http::field::sec_websocket_protocol, subprotocol);
  }));
  // Given every byte read so far, the WebSocket layer reads the request from
  // them and keeps what follows it as the start of the page's frames.
  auto [aec] = co_await local.async_accept(buffer.data(), tuple_awaitable);
  local.next_layer().answered();
  if (aec) co_return failed("page handshake", aec);
  // From here the connection lives as long as its peers keep it.
  tcp_layer.expires_never();
  co_return Result<void>{};
}

bool is_ip_address(const std::string& host) {
  boost::system::error_code ec;
  (void)asio::ip::make_address(host, ec);
  return !ec;
}

// Resolves the upstream host, giving up at the deadline.
asio::awaitable<Result<tcp::resolver::results_type>> resolve(const UpstreamTarget& target,
                                                             std::chrono::steady_clock::time_point deadline) {
  using namespace asio::experimental::awaitable_operators;
  auto executor = co_await asio::this_coro::executor;
  tcp::resolver resolver(executor);
  asio::steady_timer timer(executor, deadline);
  auto outcome = co_await (resolver.async_resolve(target.host, target.port, tuple_awaitable) ||
                           timer.async_wait(tuple_awaitable));
  if (outcome.index() == 1) co_return fail("upstream: resolving " + target.host + " timed out");
  auto [ec, results] = std::get<0>(outcome);
  if (ec) co_return fail("upstream: resolving " + target.host + ": " + ec.message());
  co_return results;
}

// The upstream upgrade with the subprotocol offered and insisted on, then
// the pump.
template <class UpstreamWs>
asio::awaitable<Result<void>> upgrade_and_pump(LocalWs& local, UpstreamWs& upstream, const UpstreamTarget& target) {
  upstream.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
    request.set(http::field::sec_websocket_protocol, subprotocol);
  }));
  websocket::response_type response;
  auto [hec] = co_await upstream.async_handshake(response, target.host_header, target.target, tuple_awaitable);
  if (hec) co_return failed("upstream handshake", hec);
  auto it = response.find(http::field::sec_websocket_protocol);
  if (it == response.end() || it->value() != subprotocol)
    co_return fail("upstream did not take the subprotocol sip");
  beast::get_lowest_layer(upstream).expires_never();
  co_await relay_pump(local, upstream);
  co_return Result<void>{};
}

}  // namespace

UpgradeVerdict check_upgrade_request(const http::request<http::empty_body>& request, std::string_view secret_path) {
  if (request.method() != http::verb::get || request.version() != 11) return UpgradeVerdict::Drop;
  if (request.find(http::field::host) == request.end()) return UpgradeVerdict::Drop;
  if (!names_token(request, http::field::upgrade, "websocket")) return UpgradeVerdict::Drop;
  if (!names_token(request, http::field::connection, "upgrade")) return UpgradeVerdict::Drop;
  if (request[http::field::sec_websocket_version] != "13") return UpgradeVerdict::Drop;
  auto key = base64_decode(request[http::field::sec_websocket_key]);
  if (!key || key->size() != 16) return UpgradeVerdict::Drop;

  std::string_view target = request.target();
  std::string_view path = target.substr(0, target.find('?'));
  if (path.empty()) path = "/";
  return path == secret_path ? UpgradeVerdict::Accept : UpgradeVerdict::Forbidden;
}

Result<UpstreamTarget> parse_upstream(std::string_view upstream) {
  auto parsed = boost::urls::parse_uri(upstream);
  if (!parsed) return fail("upstream URL cannot be read: " + parsed.error().message());
  const auto& url = *parsed;
  UpstreamTarget target;
  if (upstream.starts_with("wss://"))
    target.tls = true;
  else if (!upstream.starts_with("ws://"))
    return fail("upstream URL is not ws:// or wss://");

  if (url.encoded_host().find('%') != std::string_view::npos) return fail("upstream URL has no usable host");
  switch (url.host_type()) {
    case boost::urls::host_type::ipv6:
      target.host = url.host_ipv6_address().to_string();
      break;
    case boost::urls::host_type::ipv4:
    case boost::urls::host_type::name:
      if (!host_as_written(url.encoded_host())) return fail("upstream URL has no usable host");
      target.host = std::string(url.encoded_host());
      break;
    default:
      return fail("upstream URL has no usable host");
  }
  if (target.host.empty()) return fail("upstream URL has no host");
  target.pin_host = pin_host(target.host);
  // The port as the authority writes it (after the user information and
  // the host): "host:" or a port that is no port is a mistake, not the
  // default port.
  std::string_view authority = url.encoded_authority();
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    authority = close == std::string_view::npos ? std::string_view() : authority.substr(close + 1);
  }
  const auto colon = authority.find(':');
  const bool names_port = colon != std::string_view::npos;
  if (names_port) {
    const std::string_view text = authority.substr(colon + 1);
    unsigned port = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || port == 0 || port > 65535)
      return fail("upstream URL has no usable port");
    target.port = std::string(text);
  } else {
    target.port = target.tls ? "443" : "80";
  }
  // The host as written (an IPv6 literal in its brackets).
  const std::string named_host(url.encoded_host());
  target.host_header = names_port ? named_host + ":" + target.port : named_host;
  // After an authority the path is empty or begins with "/"; the URL
  // reader takes "host:80x/" as port 80 and the path "x/".
  target.target = std::string(url.encoded_path());
  if (!target.target.empty() && !target.target.starts_with('/')) return fail("upstream URL has no usable port");
  if (target.target.empty()) target.target = "/";
  if (url.has_query()) target.target += "?" + std::string(url.encoded_query());
  return target;
}

std::string first_use_host(std::string_view upstream) {
  auto target = parse_upstream(upstream);
  return target ? target->pin_host : host_of(upstream);
}

asio::awaitable<Result<void>> relay_connection(tcp::socket socket, std::string upstream, std::string secret_path,
                                               PinStorePtr pins, RelayLimits limits,
                                               std::function<void()> handshake_done) {
  LocalWs local(std::move(socket));
  auto opened = co_await relay_accept_handshake(local, secret_path, limits.handshake_timeout);
  if (handshake_done) handshake_done();
  if (!opened) co_return opened;

  // Any failure from here drops the page's socket without a close frame.
  auto target = parse_upstream(upstream);
  if (!target) co_return std::unexpected(target.error());
  const auto deadline = std::chrono::steady_clock::now() + limits.upstream_timeout;
  auto endpoints = co_await resolve(*target, deadline);
  if (!endpoints) co_return std::unexpected(endpoints.error());
  auto executor = co_await asio::this_coro::executor;

  if (!target->tls) {
    websocket::stream<beast::tcp_stream> ws(executor);
    beast::get_lowest_layer(ws).expires_at(deadline);
    auto [cec, endpoint] = co_await beast::get_lowest_layer(ws).async_connect(*endpoints, tuple_awaitable);
    if (cec) co_return failed("upstream connect", cec);
    co_return co_await upgrade_and_pump(local, ws, *target);
  }

  // A fresh configuration per connection; all share the one pin store, so
  // the host registered by the command is pinned on its first handshake.
  auto config = tls_client_config(pins, FirstUse::Pin);
  asio::ssl::context context(asio::ssl::context::tls_client);
  auto peer = config->peer_for(target->host);
  config->install(context.native_handle(), peer);
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws(executor, context);
  beast::get_lowest_layer(ws).expires_at(deadline);
  auto [cec, endpoint] = co_await beast::get_lowest_layer(ws).async_connect(*endpoints, tuple_awaitable);
  if (cec) co_return failed("upstream connect", cec);
  // A name goes out as the server name; an address is only verified.
  if (!is_ip_address(target->host) && SSL_set_tlsext_host_name(ws.next_layer().native_handle(), target->host.c_str()) != 1)
    co_return fail("upstream: cannot name the server " + target->host);
  auto [tec] = co_await ws.next_layer().async_handshake(asio::ssl::stream_base::client, tuple_awaitable);
  if (tec) co_return fail("upstream TLS: " + (peer->refusal.empty() ? tec.message() : peer->refusal));
  co_return co_await upgrade_and_pump(local, ws, *target);
}

}  // namespace dlx
