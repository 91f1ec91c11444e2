// The relay's two parsers of outside text: the page's WebSocket opening
// handshake (read as the relay reads it, then judged) and the upstream URL
// the page names. The same bytes go to both.
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "sipws/relay_core.hpp"
#include "tls/tls.hpp"

namespace http = boost::beast::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  static const std::string secret = "/0123456789abcdef0123456789abcdef";

  http::request_parser<http::empty_body> parser;
  parser.eager(true);
  boost::system::error_code ec;
  parser.put(boost::asio::buffer(text.data(), text.size()), ec);
  if (!ec && parser.is_header_done()) (void)dlx::check_upgrade_request(parser.get(), secret);

  if (auto target = dlx::parse_upstream(text)) {
    FUZZ_CHECK(!target->host.empty());
    FUZZ_CHECK(!target->port.empty());
    FUZZ_CHECK(target->target.starts_with("/"));
    // The host is used as written: nothing decoded reaches the Host header.
    FUZZ_CHECK(target->host_header.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                     "0123456789-._:[]") == std::string::npos);
    // What the set-up verifies is what the command registered for first use.
    FUZZ_CHECK(dlx::first_use_host(text) == target->pin_host);
  }
  (void)dlx::host_of(text);
  return 0;
}
