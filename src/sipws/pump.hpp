// Moves WebSocket messages between the page's connection and the server's,
// one loop per direction. Each connection is read by one loop and written by
// the other loop's sender, so a read and a write may be outstanding on it at
// once (the WebSocket layer allows that) while writes stay in order. Pings and
// pongs arrive through the layer's control callback, in the middle of a read,
// so they are queued for the sender instead of awaited; at most one of each
// kind waits, the newest, so a side that floods pings while the other drains
// slowly cannot grow the queue. A close message is never passed on: whatever
// ends a loop, the other side gets a close frame without a code.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <deque>
#include <string>

namespace dlx {

namespace relay_detail {

inline constexpr auto tuple_awaitable =
    boost::asio::experimental::as_tuple(boost::asio::use_awaitable);

// The writing half of one connection.
template <class Ws>
class Sender {
 public:
  explicit Sender(Ws& ws) : ws_(ws), wake_(ws.get_executor(), 1), flushed_(ws.get_executor(), 1) {}

  // A data message; answers once it is written and flushed (false on failure).
  boost::asio::awaitable<bool> send(bool text, std::string payload) {
    queue_.push_back({Kind::data, text, std::move(payload)});
    poke();
    auto [ec] = co_await flushed_.async_receive(tuple_awaitable);
    co_return !ec;
  }

  // From inside the other side's read: queued, not awaited. One still
  // waiting is replaced by the newer one of its kind, as a peer may answer
  // only the latest of several pings.
  void control(boost::beast::websocket::frame_type kind, boost::beast::string_view payload) {
    using boost::beast::websocket::frame_type;
    if (kind == frame_type::close) return;
    const Kind k = kind == frame_type::ping ? Kind::ping : Kind::pong;
    for (auto& item : queue_)
      if (item.kind == k) {
        item.payload.assign(payload.data(), payload.size());
        return;
      }
    queue_.push_back({k, false, std::string(payload.data(), payload.size())});
    poke();
  }

  // The source has ended: close this side, then `run` ends.
  void finish() {
    queue_.push_back({Kind::close, false, {}});
    poke();
  }

  boost::asio::awaitable<void> run() {
    namespace websocket = boost::beast::websocket;
    for (;;) {
      while (queue_.empty()) co_await wake_.async_receive(tuple_awaitable);
      Item item = std::move(queue_.front());
      queue_.pop_front();
      switch (item.kind) {
        case Kind::data: {
          boost::system::error_code ec = boost::asio::error::broken_pipe;
          if (!failed_) {
            ws_.text(item.text);
            auto [wec, n] = co_await ws_.async_write(boost::asio::buffer(item.payload), tuple_awaitable);
            ec = wec;
            failed_ = static_cast<bool>(ec);
          }
          (void)flushed_.try_send(ec);
          break;
        }
        case Kind::ping:
        case Kind::pong: {
          if (failed_) break;
          websocket::ping_data data(item.payload.data(), item.payload.size());
          auto [ec] = item.kind == Kind::ping ? co_await ws_.async_ping(data, tuple_awaitable)
                                              : co_await ws_.async_pong(data, tuple_awaitable);
          failed_ = static_cast<bool>(ec);
          break;
        }
        case Kind::close:
          // The code and reason of the other side's close stay there.
          if (ws_.is_open()) co_await ws_.async_close(websocket::close_reason{}, tuple_awaitable);
          co_return;
      }
    }
  }

 private:
  enum class Kind { data, ping, pong, close };
  struct Item {
    Kind kind;
    bool text;
    std::string payload;
  };

  void poke() { (void)wake_.try_send(boost::system::error_code{}); }

  Ws& ws_;
  std::deque<Item> queue_;
  bool failed_ = false;
  boost::asio::experimental::channel<void(boost::system::error_code)> wake_;     // a stored permit
  boost::asio::experimental::channel<void(boost::system::error_code)> flushed_;  // one data message at a time
};

template <class Source, class Destination>
boost::asio::awaitable<void> forward(Source& source, Sender<Destination>& destination) {
  boost::beast::flat_buffer buffer;
  for (;;) {
    // The close message ends the read with an error too; it is not passed on.
    auto [ec, n] = co_await source.async_read(buffer, tuple_awaitable);
    if (ec) break;
    std::string payload = boost::beast::buffers_to_string(buffer.data());
    buffer.consume(buffer.size());
    if (!co_await destination.send(source.got_text(), std::move(payload))) break;
  }
  destination.finish();
}

}  // namespace relay_detail

// Returns when both directions have ended; the caller then drops both
// connections.
template <class Local, class Upstream>
boost::asio::awaitable<void> relay_pump(Local& local, Upstream& upstream) {
  using namespace boost::asio::experimental::awaitable_operators;
  relay_detail::Sender<Local> to_local(local);
  relay_detail::Sender<Upstream> to_upstream(upstream);
  local.control_callback([&](auto kind, auto payload) { to_upstream.control(kind, payload); });
  upstream.control_callback([&](auto kind, auto payload) { to_local.control(kind, payload); });
  co_await ((relay_detail::forward(local, to_upstream) && relay_detail::forward(upstream, to_local)) &&
            (to_upstream.run() && to_local.run()));
  local.control_callback();
  upstream.control_callback();
}

}  // namespace dlx
