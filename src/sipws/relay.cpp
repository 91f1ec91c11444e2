// The relay command and the relay's listener. The slot remembers the last
// relay started; a relay whose listener has ended is replaced, since its URL
// no longer answers and the page would otherwise never reconnect, and a
// relay the slot no longer holds stops listening, since nobody asks for its
// URL again.
#include "sipws/relay.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "sipws/connection.hpp"
#include "sipws/relay_core.hpp"
#include "state/app_state.hpp"
#include "util/codec.hpp"

namespace dlx {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr auto tuple_awaitable = asio::experimental::as_tuple(asio::use_awaitable);

// The relays whose listener still runs, keyed by their (unique) URL, each
// with the way to close its listener. The slot keeps only texts, so the
// listener's life is recorded here.
std::mutex live_mutex;
std::map<std::string, std::function<void()>, std::less<>> live_listeners;

class LiveMark {
 public:
  LiveMark(std::string url, std::function<void()> stop) : url_(std::move(url)) {
    std::lock_guard lock(live_mutex);
    live_listeners.emplace(url_, std::move(stop));
  }
  ~LiveMark() {
    std::lock_guard lock(live_mutex);
    live_listeners.erase(url_);
  }
  LiveMark(const LiveMark&) = delete;
  LiveMark& operator=(const LiveMark&) = delete;

 private:
  std::string url_;
};

// Places for connections still in the page's handshake: the listener puts
// one in before each accept (waiting while all are taken), and each
// connection takes its own out once its handshake has ended either way.
using HandshakeSlots = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

class HandshakeSlot {
 public:
  explicit HandshakeSlot(std::shared_ptr<HandshakeSlots> slots) : slots_(std::move(slots)) {}
  HandshakeSlot(HandshakeSlot&& other) noexcept : slots_(std::exchange(other.slots_, nullptr)) {}
  HandshakeSlot& operator=(HandshakeSlot&&) = delete;
  ~HandshakeSlot() { release(); }
  void release() {
    if (auto slots = std::exchange(slots_, nullptr)) (void)slots->try_receive([](boost::system::error_code) {});
  }

 private:
  std::shared_ptr<HandshakeSlots> slots_;
};

// Failures after which the next accept may well succeed: out of descriptors
// or memory for the moment, or a peer that went away while queued.
bool temporary_accept_failure(const boost::system::error_code& ec) {
  if (ec.category() != boost::system::system_category()) return false;
  switch (ec.value()) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case EINTR:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

asio::awaitable<void> connection_task(tcp::socket socket, std::string upstream, std::string secret_path,
                                      PinStorePtr pins, RelayLimits limits, HandshakeSlot slot) {
  try {
    // The outcome is the page's to learn from its socket; nothing to report.
    (void)co_await relay_connection(std::move(socket), std::move(upstream), std::move(secret_path),
                                    std::move(pins), limits, [&slot] { slot.release(); });
  } catch (...) {
  }
}

asio::awaitable<void> relay_accept_loop(std::shared_ptr<tcp::acceptor> acceptor, asio::any_io_executor pool,
                                        std::shared_ptr<HandshakeSlots> slots, std::string upstream,
                                        std::string secret_path, PinStorePtr pins, RelayLimits limits,
                                        std::unique_ptr<LiveMark> mark) {
  try {
    auto executor = co_await asio::this_coro::executor;
    for (;;) {
      auto [sec] = co_await slots->async_send(boost::system::error_code{}, tuple_awaitable);
      if (sec) break;  // the listener is being closed
      HandshakeSlot slot(slots);
      // Each connection gets its own strand: its two loops and its sockets
      // take turns there.
      auto [ec, socket] =
          co_await acceptor->async_accept(asio::any_io_executor(asio::make_strand(pool)), tuple_awaitable);
      if (ec == asio::error::would_block || ec == asio::error::try_again) continue;
      if (ec && temporary_accept_failure(ec)) {
        asio::steady_timer pause(executor, limits.accept_retry);
        co_await pause.async_wait(tuple_awaitable);
        continue;
      }
      if (ec) break;
      boost::system::error_code peer_ec;
      auto peer = socket.remote_endpoint(peer_ec);
      if (peer_ec || !is_loopback_peer(peer.address())) {
        socket.close(peer_ec);
        continue;
      }
      auto strand = socket.get_executor();
      asio::co_spawn(strand,
                     connection_task(std::move(socket), upstream, secret_path, pins, limits, std::move(slot)),
                     asio::detached);
    }
  } catch (...) {
  }
}

}  // namespace

std::string make_secret_path() { return "/" + hex_encode(random_bytes(16)); }

bool is_loopback_peer(const asio::ip::address& address) {
  if (address.is_v4()) return address.to_v4().to_bytes()[0] == 127;
  return address.is_v6() && address.to_v6() == asio::ip::address_v6::loopback();
}

bool relay_running(std::string_view url) {
  std::lock_guard lock(live_mutex);
  return live_listeners.find(url) != live_listeners.end();
}

void stop_relay(std::string_view url) {
  std::function<void()> stop;
  {
    std::lock_guard lock(live_mutex);
    if (auto it = live_listeners.find(url); it != live_listeners.end()) stop = it->second;
  }
  if (stop) stop();
}

Result<StartedRelay> start_relay(asio::any_io_executor executor, std::string upstream, PinStorePtr pins,
                                 RelayLimits limits) {
  // The listener lives on its own strand, where stop_relay closes it.
  auto strand = asio::any_io_executor(asio::make_strand(executor));
  boost::system::error_code ec;
  auto acceptor = std::make_shared<tcp::acceptor>(strand);
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
  if (acceptor->open(endpoint.protocol(), ec); ec) return fail(ec.message());
  if (acceptor->bind(endpoint, ec); ec) return fail(ec.message());
  if (acceptor->listen(128, ec); ec) return fail(ec.message());
  const auto local = acceptor->local_endpoint(ec);
  if (ec) return fail(ec.message());

  StartedRelay relay;
  relay.port = local.port();
  relay.secret_path = make_secret_path();
  relay.url = "ws://127.0.0.1:" + std::to_string(relay.port) + relay.secret_path;
  auto slots = std::make_shared<HandshakeSlots>(strand, std::max<std::size_t>(1, limits.max_pending_handshakes));
  auto stop = [strand, slots, weak = std::weak_ptr<tcp::acceptor>(acceptor)] {
    slots->close();
    asio::post(strand, [weak] {
      boost::system::error_code ignored;
      if (auto open = weak.lock()) open->close(ignored);
    });
  };
  // Marked running from here: the mark ends with the loop's frame, even one
  // that never got to run.
  auto mark = std::make_unique<LiveMark>(relay.url, std::move(stop));
  asio::co_spawn(strand,
                 relay_accept_loop(std::move(acceptor), executor, std::move(slots), std::move(upstream),
                                   relay.secret_path, std::move(pins), limits, std::move(mark)),
                 asio::detached);
  return relay;
}

asio::awaitable<Result<std::string>> relay_for(RelaySlot& slot, PinStorePtr pins, asio::any_io_executor executor,
                                               std::string upstream, RelayLimits limits) {
  // Held on every path until the answer, so that two calls for one new
  // upstream start one relay.
  auto guard = co_await slot.mutex.lock();
  if (!guard.owns_lock()) co_return fail("softphone relay is shutting down");

  if (slot.running && slot.running->first == upstream && relay_running(slot.running->second))
    co_return slot.running->second;

  if (!upstream.starts_with("wss://") && !upstream.starts_with("ws://"))
    co_return fail("softphone WebSocket URL is not ws:// or wss://");

  auto host = first_use_host(upstream);
  {
    std::lock_guard lock(pins->mutex);
    if (std::find(pins->tofu_hosts.begin(), pins->tofu_hosts.end(), host) == pins->tofu_hosts.end())
      pins->tofu_hosts.push_back(std::move(host));
  }

  auto relay = start_relay(std::move(executor), upstream, std::move(pins), limits);
  if (!relay) co_return std::unexpected(relay.error());
  // Only the slot's relay is ever asked for again: the one it replaces stops
  // listening (its open connections go on).
  if (slot.running) stop_relay(slot.running->second);
  slot.running.emplace(std::move(upstream), relay->url);
  co_return relay->url;
}

asio::awaitable<Result<std::string>> sip_relay(AppStatePtr st, std::string upstream) {
  try {
    co_return co_await relay_for(st->relay, st->pins, st->executor, std::move(upstream));
  } catch (const std::exception& e) {
    co_return fail(e.what());
  }
}

}  // namespace dlx
