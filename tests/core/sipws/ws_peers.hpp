// Test peers of the relay: a WebSocket endpoint that records everything it
// receives (messages, pings, pongs, the close code, a drop without a close
// frame) and can be told to send, close or break its connection; a fake SIP
// WebSocket server built on it; certificates made with the openssl tool.
// Each peer runs its own io_context thread, so the tests only wait on
// recorded events, never on sockets.
#pragma once
#include <boost/asio.hpp>
#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace dlx::test {

// How long a wait for something that should happen may take before the test
// gives up. A wait ends as soon as it happens: this limit only ends a test whose
// event never comes, on a machine that may be busy with other work.
inline constexpr std::chrono::milliseconds hang_limit = std::chrono::seconds(60);

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using namespace std::chrono_literals;

struct WsEvent {
  std::string kind;  // text, binary, ping, pong, close (code set), drop
  std::string payload;
  int code = -1;     // close: the received status code, 0 when the frame had none
};

// Events in arrival order, waited on with a deadline.
class EventLog {
 public:
  void add(WsEvent event) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
    }
    changed_.notify_all();
  }
  // The first event of `kind` at or after position `from`, waiting up to `timeout`.
  std::optional<WsEvent> wait(const std::string& kind, std::size_t from = 0,
                              std::chrono::milliseconds timeout = hang_limit) {
    std::unique_lock lock(mutex_);
    std::optional<WsEvent> found;
    changed_.wait_for(lock, timeout, [&] {
      for (std::size_t i = from; i < events_.size(); ++i)
        if (events_[i].kind == kind) return (found = events_[i]).has_value();
      return false;
    });
    return found;
  }
  std::size_t count(const std::string& kind) {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (auto& e : events_) n += e.kind == kind;
    return n;
  }
  std::vector<WsEvent> all() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<WsEvent> events_;
};

// One open WebSocket connection driven on `io`'s thread.
template <class Ws>
class WsPeer : public std::enable_shared_from_this<WsPeer<Ws>> {
 public:
  explicit WsPeer(std::unique_ptr<Ws> ws) : ws_(std::move(ws)) {}

  void start() {
    ws_->control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      if (kind == websocket::frame_type::ping) log.add({"ping", std::string(payload), -1});
      if (kind == websocket::frame_type::pong) log.add({"pong", std::string(payload), -1});
    });
    asio::co_spawn(ws_->get_executor(), read_loop(this->shared_from_this()), asio::detached);
  }

  void send_text(std::string text) { write(true, std::move(text)); }
  void send_binary(std::string bytes) { write(false, std::move(bytes)); }
  void ping(std::string payload) {
    run([payload](Ws& ws) -> asio::awaitable<void> {
      co_await ws.async_ping(websocket::ping_data(payload.c_str()), asio::experimental::as_tuple(asio::use_awaitable));
    });
  }
  void pong(std::string payload) {
    run([payload](Ws& ws) -> asio::awaitable<void> {
      co_await ws.async_pong(websocket::ping_data(payload.c_str()), asio::experimental::as_tuple(asio::use_awaitable));
    });
  }
  // Our own close: its read is cut short, so the answer is logged here.
  void close(int code, std::string reason) {
    run([this, code, reason](Ws& ws) -> asio::awaitable<void> {
      websocket::close_reason cr;
      cr.code = static_cast<std::uint16_t>(code);
      cr.reason = reason;
      closing_ = true;
      auto [ec] = co_await ws.async_close(cr, asio::experimental::as_tuple(asio::use_awaitable));
      if (ec)
        log.add({"drop", ec.message(), -1});
      else
        log.add({"close", std::string(ws.reason().reason.c_str()), static_cast<int>(ws.reason().code)});
    });
  }
  // Breaks the TCP connection with a reset, no close frame.
  void reset() {
    auto self = this->shared_from_this();
    asio::post(ws_->get_executor(), [self] {
      auto& socket = beast::get_lowest_layer(*self->ws_).socket();
      boost::system::error_code ec;
      socket.set_option(asio::socket_base::linger(true, 0), ec);
      socket.close(ec);
    });
  }

  EventLog log;

 private:
  void write(bool text, std::string payload) {
    run([text, payload](Ws& ws) -> asio::awaitable<void> {
      ws.text(text);
      co_await ws.async_write(asio::buffer(payload), asio::experimental::as_tuple(asio::use_awaitable));
    });
  }
  // Writes are chained so that they never overlap.
  void run(std::function<asio::awaitable<void>(Ws&)> op) {
    auto self = this->shared_from_this();
    asio::post(ws_->get_executor(), [self, op = std::move(op)]() mutable {
      self->pending_.push_back(std::move(op));
      if (self->pending_.size() == 1) asio::co_spawn(self->ws_->get_executor(), drain(self), asio::detached);
    });
  }
  static asio::awaitable<void> drain(std::shared_ptr<WsPeer> self) {
    while (!self->pending_.empty()) {
      co_await self->pending_.front()(*self->ws_);
      self->pending_.pop_front();
    }
  }
  static asio::awaitable<void> read_loop(std::shared_ptr<WsPeer> self) {
    beast::flat_buffer buffer;
    for (;;) {
      auto [ec, n] = co_await self->ws_->async_read(buffer, asio::experimental::as_tuple(asio::use_awaitable));
      if (ec == websocket::error::closed) {
        self->log.add({"close", std::string(self->ws_->reason().reason.c_str()), static_cast<int>(self->ws_->reason().code)});
        co_return;
      }
      if (ec) {
        if (!self->closing_) self->log.add({"drop", ec.message(), -1});
        co_return;
      }
      self->log.add({self->ws_->got_text() ? "text" : "binary", beast::buffers_to_string(buffer.data()), -1});
      buffer.consume(buffer.size());
    }
  }

  std::unique_ptr<Ws> ws_;
  bool closing_ = false;
  std::deque<std::function<asio::awaitable<void>(Ws&)>> pending_;
};

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;
using PagePeer = WsPeer<PlainWs>;

// An io_context on its own thread.
class IoThread {
 public:
  IoThread() : work_(asio::make_work_guard(io)), thread_([this] { io.run(); }) {}
  ~IoThread() { stop(); }
  void stop() {
    work_.reset();
    io.stop();
    if (thread_.joinable()) thread_.join();
  }
  asio::io_context io;

 private:
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
};

// The page: opens a WebSocket to the relay URL (ws://127.0.0.1:port/path).
struct PageConnection {
  std::shared_ptr<PagePeer> peer;
  std::string error;                // why it did not open
  std::string subprotocol;          // what the 101 named
};
PageConnection open_page(asio::io_context& io, const std::string& relay_url, bool offer_sip = true);

// Raw bytes: sends `request` on a fresh connection to 127.0.0.1:port and
// answers everything read until the relay closes (or 5 s pass).
struct RawAnswer {
  std::string bytes;
  bool closed = false;  // the relay closed the connection
};
RawAnswer raw_exchange(unsigned short port, const std::string& request,
                       std::optional<asio::ip::address> bind_to = std::nullopt);

// A self-signed certificate for 127.0.0.1, ::1 and localhost.
struct TestCert {
  std::filesystem::path cert, key;
  std::string fingerprint;  // lower-case hex SHA-256 of the DER
};
TestCert make_test_cert(const std::filesystem::path& folder, const std::string& name);

// A fake SIP WebSocket endpoint on 127.0.0.1.
class FakeUpstream {
 public:
  enum class Answer { sip, no_subprotocol, other_subprotocol, silent };
  struct Options {
    Answer answer = Answer::sip;
    std::optional<TestCert> tls;
    unsigned short port = 0;  // 0: the system picks
  };
  explicit FakeUpstream(Options options);
  ~FakeUpstream();

  unsigned short port() const { return port_; }
  std::string url(const std::string& path = "/ws") const;

  // The n-th upgrade request received (0-based), waiting up to 5 s.
  std::optional<http::request<http::empty_body>> request(std::size_t n = 0, std::chrono::milliseconds timeout = hang_limit);
  // The n-th connection's peer once upgraded, waiting up to 5 s.
  std::shared_ptr<WsPeer<PlainWs>> plain(std::size_t n = 0);
  std::shared_ptr<WsPeer<TlsWs>> secure(std::size_t n = 0);
  std::size_t tcp_connections();
  std::size_t plain_count();

 private:
  asio::awaitable<void> accept_loop();
  template <class Ws>
  asio::awaitable<void> serve(std::unique_ptr<Ws> ws);

  Options options_;
  IoThread io_;
  std::optional<asio::ssl::context> ssl_;
  tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<http::request<http::empty_body>> requests_;
  std::vector<std::shared_ptr<WsPeer<PlainWs>>> plain_;
  std::vector<std::shared_ptr<WsPeer<TlsWs>>> secure_;
  std::vector<std::shared_ptr<void>> held_;  // silent connections
  std::size_t tcp_connections_ = 0;
};

}  // namespace dlx::test
