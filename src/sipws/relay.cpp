// The relay command and the relay's listener. The slot remembers the last
// relay started; a relay whose listener has ended is replaced, since its URL
// no longer answers and the page would otherwise never reconnect.
#include "sipws/relay.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>

#include "sipws/connection.hpp"
#include "sipws/relay_core.hpp"
#include "state/app_state.hpp"
#include "util/codec.hpp"

namespace dlx {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr auto tuple_awaitable = asio::experimental::as_tuple(asio::use_awaitable);

// URLs of relays whose listener still runs. The slot keeps only texts, so
// the listener's life is recorded here, keyed by its (unique) URL.
std::mutex live_mutex;
std::set<std::string, std::less<>> live_urls;

class LiveMark {
 public:
  explicit LiveMark(std::string url) : url_(std::move(url)) {
    std::lock_guard lock(live_mutex);
    live_urls.insert(url_);
  }
  ~LiveMark() {
    std::lock_guard lock(live_mutex);
    live_urls.erase(url_);
  }
  LiveMark(const LiveMark&) = delete;
  LiveMark& operator=(const LiveMark&) = delete;

 private:
  std::string url_;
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
                                      PinStorePtr pins, RelayLimits limits) {
  try {
    // The outcome is the page's to learn from its socket; nothing to report.
    (void)co_await relay_connection(std::move(socket), std::move(upstream), std::move(secret_path),
                                    std::move(pins), limits);
  } catch (...) {
  }
}

asio::awaitable<void> relay_accept_loop(tcp::acceptor acceptor, std::string upstream, std::string secret_path,
                                        PinStorePtr pins, RelayLimits limits, std::unique_ptr<LiveMark> mark) {
  try {
    auto executor = acceptor.get_executor();
    for (;;) {
      // Each connection gets its own strand: its two loops and its sockets
      // take turns there.
      auto [ec, socket] =
          co_await acceptor.async_accept(asio::any_io_executor(asio::make_strand(executor)), tuple_awaitable);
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
      asio::co_spawn(strand, connection_task(std::move(socket), upstream, secret_path, pins, limits),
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
  return live_urls.find(url) != live_urls.end();
}

Result<StartedRelay> start_relay(asio::any_io_executor executor, std::string upstream, PinStorePtr pins,
                                 RelayLimits limits) {
  boost::system::error_code ec;
  tcp::acceptor acceptor(executor);
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
  if (acceptor.open(endpoint.protocol(), ec); ec) return fail(ec.message());
  if (acceptor.bind(endpoint, ec); ec) return fail(ec.message());
  if (acceptor.listen(128, ec); ec) return fail(ec.message());
  const auto local = acceptor.local_endpoint(ec);
  if (ec) return fail(ec.message());

  StartedRelay relay;
  relay.port = local.port();
  relay.secret_path = make_secret_path();
  relay.url = "ws://127.0.0.1:" + std::to_string(relay.port) + relay.secret_path;
  // Marked running from here: the mark ends with the loop's frame, even one
  // that never got to run.
  auto mark = std::make_unique<LiveMark>(relay.url);
  asio::co_spawn(executor,
                 relay_accept_loop(std::move(acceptor), std::move(upstream), relay.secret_path, std::move(pins),
                                   limits, std::move(mark)),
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
