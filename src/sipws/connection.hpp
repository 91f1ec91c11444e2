// One relayed page connection: the page's opening handshake (only the secret
// path is admitted), then the upstream connection, then the pump.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <string>

#include "sipws/relay_core.hpp"
#include "state/pin_store.hpp"
#include "util/result.hpp"

namespace dlx {

// Runs until both directions have ended; the error text of a failed set-up
// is for tests only (the relay drops it).
boost::asio::awaitable<Result<void>> relay_connection(boost::asio::ip::tcp::socket socket, std::string upstream,
                                                      std::string secret_path, PinStorePtr pins,
                                                      RelayLimits limits);

}  // namespace dlx
