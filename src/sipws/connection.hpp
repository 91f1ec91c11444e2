// One relayed page connection: the page's opening handshake (only the secret
// path is admitted), then the upstream connection, then the pump.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <string>

#include "sipws/relay_core.hpp"
#include "state/pin_store.hpp"
#include "util/result.hpp"

namespace dlx {

// Runs until both directions have ended; the error text of a failed set-up
// is for tests only (the relay drops it). `handshake_done` runs once the
// page's handshake has ended, whether it opened the WebSocket or not.
boost::asio::awaitable<Result<void>> relay_connection(boost::asio::ip::tcp::socket socket, std::string upstream,
                                                      std::string secret_path, PinStorePtr pins,
                                                      RelayLimits limits,
                                                      std::function<void()> handshake_done = {});

}  // namespace dlx
