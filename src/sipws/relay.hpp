// The softphone relay. The page's SIP user agent may only open WebSockets to
// ws://127.0.0.1:*, so the core offers it a local endpoint at an unguessable
// path and joins every connection made there to the server's SIP WebSocket
// endpoint, verified with the same certificate pinning as the desk API.
// `sip_relay` is the command; the relay itself runs as detached tasks on the
// core's executor until the program exits.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>

#include "util/result.hpp"

namespace dlx {

struct AppState;
using AppStatePtr = std::shared_ptr<AppState>;

// Answers the local relay URL ("ws://127.0.0.1:<port>/<32 lower-case hex>")
// for `upstream`, starting a relay when none serves that exact text, or the
// error text to show. Never throws; run it on st->executor (co_spawn).
boost::asio::awaitable<Result<std::string>> sip_relay(AppStatePtr st, std::string upstream);

}  // namespace dlx
