// The relay below the command, in the units the tests drive one by one: the
// listener (`start_relay`), the checks on what a page sends, the parsed
// upstream target, and their shared limits. One relay is one listening
// socket on 127.0.0.1 plus one task per accepted page connection; nothing here
// reports to the page beyond closing its WebSocket.
#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "state/app_state.hpp"
#include "state/pin_store.hpp"
#include "util/result.hpp"

namespace dlx {

struct RelayLimits {
  // Reading the page's upgrade request; a page that never finishes it would
  // otherwise hold its socket for ever. The page sends it at once.
  std::chrono::milliseconds handshake_timeout{5'000};
  // Connections of one relay still in the page's handshake. At the cap the
  // listener takes no more until one is through, so that idle local
  // connections cannot use up the process's descriptors; the kernel's
  // backlog keeps the rest waiting.
  std::size_t max_pending_handshakes = 64;
  // Resolving, connecting, TLS and the upgrade on the upstream side.
  std::chrono::milliseconds upstream_timeout{30'000};
  // Pause after a temporary accept failure (no free descriptor, aborted peer).
  std::chrono::milliseconds accept_retry{100};
};

struct StartedRelay {
  std::string url;          // ws://127.0.0.1:<port><secret_path>
  std::string secret_path;  // "/" and 32 lower-case hex digits
  unsigned short port = 0;
};

// The command's work over the slot's parts (the command passes the state's).
boost::asio::awaitable<Result<std::string>> relay_for(RelaySlot& slot, PinStorePtr pins,
                                                      boost::asio::any_io_executor executor,
                                                      std::string upstream, RelayLimits limits = {});

// Opens the listener on 127.0.0.1 at a port the system picks and starts its
// accept loop as a detached task on `executor`.
Result<StartedRelay> start_relay(boost::asio::any_io_executor executor, std::string upstream,
                                 PinStorePtr pins, RelayLimits limits = {});

// Whether the listener of the relay at `url` is still accepting.
bool relay_running(std::string_view url);

// Closes the listener of the relay at `url` (its open connections go on).
// relay_running turns false once the listener has ended.
void stop_relay(std::string_view url);

// "/" and 32 lower-case hex digits from the secure random source.
std::string make_secret_path();

// 127.0.0.0/8 or exactly ::1 (a v4-mapped address does not count).
bool is_loopback_peer(const boost::asio::ip::address& address);

// What the local handshake does with a page's request.
enum class UpgradeVerdict {
  Drop,       // not a WebSocket opening handshake: close without a word
  Forbidden,  // a handshake for another path: the bare 403
  Accept,     // the secret path: 101 with the subprotocol "sip"
};
UpgradeVerdict check_upgrade_request(
    const boost::beast::http::request<boost::beast::http::empty_body>& request,
    std::string_view secret_path);

// The parsed upstream URL, as the connection set-up uses it.
struct UpstreamTarget {
  bool tls = false;
  std::string host;         // to resolve; an IPv6 literal without brackets
  std::string port;         // as written, else 80 (ws) or 443 (wss)
  std::string host_header;  // the host as written, and the port when the URL names one; no user information
  std::string target;       // path and query; "/" when the URL has no path
  std::string pin_host;     // the host the certificate verifier keys
};
Result<UpstreamTarget> parse_upstream(std::string_view upstream);

// The host registered for trust on first use: the one the set-up will
// verify, or host_of's text when the URL cannot be parsed at all.
std::string first_use_host(std::string_view upstream);

}  // namespace dlx
