/*
 * Plays both ends of a relay's connections for the tests: a page that opens a WebSocket to a relay
 * URL, a raw TCP client, and an upstream server with or without TLS. A connection to that server
 * goes from accept_loop to serve, which reads the upgrade request, answers it as the options say
 * and hands the open stream to a recording peer. The coroutines run on the server's own thread and
 * list what they saw under one mutex, while the test thread waits on the condition variable for
 * the entry it wants.
 */
#include "ws_peers.hpp"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "util/codec.hpp"

namespace dlx::test {

namespace {
// Makes an awaited operation hand back its error code in a tuple, so that a refused connection or
// handshake is a value to test and not an exception.
constexpr auto tuple_awaitable = asio::experimental::as_tuple(asio::use_awaitable);

struct RelayUrl {
  std::string port, target;
};
RelayUrl split_relay_url(const std::string& url) {
  // ws://127.0.0.1:<port><path>
  auto rest = url.substr(std::string("ws://127.0.0.1:").size());
  auto slash = rest.find('/');
  return {rest.substr(0, slash), slash == std::string::npos ? "/" : rest.substr(slash)};
}
}  // namespace

// Blocks until the coroutine has finished, so another thread must be running io. The coroutine may
// use the locals by reference because done.get() outlasts it. On failure error is set and peer
// stays null.
PageConnection open_page(asio::io_context& io, const std::string& relay_url, bool offer_sip) {
  auto [port, target] = split_relay_url(relay_url);
  auto ws = std::make_unique<PlainWs>(asio::make_strand(io));
  PageConnection result;
  auto done = asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto& tcp_layer = beast::get_lowest_layer(*ws);
        // One limit covers connect and handshake together. It is lifted once the page is open, or
        // it would end the peer's later reads.
        tcp_layer.expires_after(hang_limit);
        auto [cec] = co_await tcp_layer.async_connect(
            tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(std::stoi(port))),
            tuple_awaitable);
        if (cec) {
          result.error = cec.message();
          co_return;
        }
        if (offer_sip)
          ws->set_option(websocket::stream_base::decorator(
              [](websocket::request_type& r) { r.set(http::field::sec_websocket_protocol, "sip"); }));
        websocket::response_type response;
        auto [hec] = co_await ws->async_handshake(response, "127.0.0.1:" + port, target, tuple_awaitable);
        if (hec) {
          result.error = hec.message();
          co_return;
        }
        tcp_layer.expires_never();
        result.subprotocol = std::string(response[http::field::sec_websocket_protocol]);
      },
      asio::use_future);
  done.get();
  if (result.error.empty()) {
    result.peer = std::make_shared<PagePeer>(std::move(ws));
    result.peer->start();
  }
  return result;
}

// Connecting and writing block; only the reading is asynchronous, so that the timer can interrupt
// it. bind_to sets the address the connection comes from, and its port 0 leaves the port to the
// system.
RawAnswer raw_exchange(unsigned short port, const std::string& request, std::optional<asio::ip::address> bind_to) {
  asio::io_context io;
  tcp::socket socket(io);
  RawAnswer answer;
  socket.open(tcp::v4());
  if (bind_to) socket.bind(tcp::endpoint(*bind_to, 0));
  socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  asio::write(socket, asio::buffer(request));
  std::string bytes;
  asio::steady_timer deadline(io, 5s);
  deadline.async_wait([&](boost::system::error_code ec) {
    if (!ec) socket.cancel();
  });
  std::function<void()> read_more;
  std::array<char, 4096> chunk;
  read_more = [&] {
    socket.async_read_some(asio::buffer(chunk), [&](boost::system::error_code ec, std::size_t n) {
      answer.bytes.append(chunk.data(), n);
      if (ec) {
        // An abort comes from the deadline's cancel, so the other side had not closed; another
        // error, such as end of file, counts as closed. Cancelling the timer leaves io without
        // work, and io.run() returns before the 5 s are up.
        answer.closed = ec != asio::error::operation_aborted;
        deadline.cancel();
        return;
      }
      read_more();
    });
  };
  read_more();
  io.run();
  return answer;
}

TestCert make_test_cert(const std::filesystem::path& folder, const std::string& name) {
  TestCert made{folder / (name + ".pem"), folder / (name + ".key"), {}};
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=" + name +
      " -addext subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost -keyout '" + made.key.string() + "' -out '" +
      made.cert.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl req failed");
  FILE* file = std::fopen(made.cert.c_str(), "r");
  X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  // With a null der, i2d_X509 allocates the buffer itself, which is why OPENSSL_free has to
  // release it.
  unsigned char* der = nullptr;
  int length = i2d_X509(cert, &der);
  made.fingerprint = sha256_hex(std::span<const std::uint8_t>(der, static_cast<std::size_t>(length)));
  OPENSSL_free(der);
  X509_free(cert);
  return made;
}

// The socket is listening before the constructor returns, so a client may connect at once. ssl_ is
// filled before accept_loop starts because the loop chooses TLS or plain by it.
FakeUpstream::FakeUpstream(Options options) : options_(std::move(options)), acceptor_(io_.io) {
  if (options_.tls) {
    ssl_.emplace(asio::ssl::context::tls_server);
    ssl_->use_certificate_chain_file(options_.tls->cert.string());
    ssl_->use_private_key_file(options_.tls->key.string(), asio::ssl::context::pem);
  }
  tcp::endpoint endpoint(asio::ip::address_v4::loopback(), options_.port);
  acceptor_.open(endpoint.protocol());
  // Lets a second server take the port of one just destroyed, whose old connections may still
  // linger in the system.
  acceptor_.set_option(asio::socket_base::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen();
  port_ = acceptor_.local_endpoint().port();
  asio::co_spawn(io_.io, accept_loop(), asio::detached);
}

// Stopping joins the thread, so no coroutine is running while the members it uses are destroyed.
FakeUpstream::~FakeUpstream() { io_.stop(); }

std::string FakeUpstream::url(const std::string& path) const {
  return std::string(options_.tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port_) + path;
}

asio::awaitable<void> FakeUpstream::accept_loop() {
  for (;;) {
    auto [ec, socket] = co_await acceptor_.async_accept(asio::make_strand(io_.io), tuple_awaitable);
    if (ec) co_return;
    {
      std::lock_guard lock(mutex_);
      // Counted before TLS, so a client that refuses the certificate still shows up here though no
      // request does.
      ++tcp_connections_;
    }
    changed_.notify_all();
    if (ssl_) {
      auto ws = std::make_unique<TlsWs>(tcp::socket(std::move(socket)), *ssl_);
      auto executor = ws->get_executor();
      asio::co_spawn(executor, serve(std::move(ws)), asio::detached);
    } else {
      auto ws = std::make_unique<PlainWs>(tcp::socket(std::move(socket)));
      auto executor = ws->get_executor();
      asio::co_spawn(executor, serve(std::move(ws)), asio::detached);
    }
  }
}

template <class Ws>
asio::awaitable<void> FakeUpstream::serve(std::unique_ptr<Ws> ws) {
  if constexpr (std::is_same_v<Ws, TlsWs>) {
    auto [ec] = co_await ws->next_layer().async_handshake(asio::ssl::stream_base::server, tuple_awaitable);
    if (ec) co_return;
  }
  beast::flat_buffer buffer;
  http::request<http::empty_body> request;
  auto [rec, n] = co_await http::async_read(ws->next_layer(), buffer, request, tuple_awaitable);
  if (rec) co_return;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  changed_.notify_all();
  // The request is on record already. Holding the stream keeps the connection open and unanswered;
  // letting it go would close it.
  if (options_.answer == Answer::silent) {
    std::lock_guard lock(mutex_);
    held_.push_back(std::shared_ptr<Ws>(std::move(ws)));
    co_return;
  }
  const auto answer = options_.answer;
  ws->set_option(websocket::stream_base::decorator([answer](websocket::response_type& r) {
    if (answer == Answer::sip) r.set(http::field::sec_websocket_protocol, "sip");
    if (answer == Answer::other_subprotocol) r.set(http::field::sec_websocket_protocol, "xmpp");
  }));
  auto [aec] = co_await ws->async_accept(request, tuple_awaitable);
  if (aec) co_return;
  auto peer = std::make_shared<WsPeer<Ws>>(std::move(ws));
  peer->start();
  {
    std::lock_guard lock(mutex_);
    if constexpr (std::is_same_v<Ws, TlsWs>)
      secure_.push_back(peer);
    else
      plain_.push_back(peer);
  }
  changed_.notify_all();
}

// Returns nullopt when the time runs out, so a short timeout can show that no request arrived.
std::optional<http::request<http::empty_body>> FakeUpstream::request(std::size_t n,
                                                                    std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, timeout, [&] { return requests_.size() > n; })) return std::nullopt;
  return requests_[n];
}

// Peers are listed only after the upgrade, and TLS ones in secure_ instead, so on a wss server
// this waits out hang_limit and returns null.
std::shared_ptr<WsPeer<PlainWs>> FakeUpstream::plain(std::size_t n) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, hang_limit, [&] { return plain_.size() > n; })) return nullptr;
  return plain_[n];
}

std::shared_ptr<WsPeer<TlsWs>> FakeUpstream::secure(std::size_t n) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, hang_limit, [&] { return secure_.size() > n; })) return nullptr;
  return secure_[n];
}

std::size_t FakeUpstream::plain_count() {
  std::lock_guard lock(mutex_);
  return plain_.size();
}

std::size_t FakeUpstream::tcp_connections() {
  std::lock_guard lock(mutex_);
  return tcp_connections_;
}

}  // namespace dlx::test
