// A relay on a thread pool like the core's, with its pin store, and a page
// side on its own thread.
#pragma once
#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>
#include <cstdlib>
#include <filesystem>

#include "sipws/relay_core.hpp"
#include "ws_peers.hpp"

namespace dlx::test {

class RelayFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/relay-test-XXXXXX";
    folder = mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  StartedRelay start(const std::string& upstream, RelayLimits limits = {}) {
    auto relay = start_relay(pool.get_executor(), upstream, pins, limits);
    EXPECT_TRUE(relay) << relay.error().message;
    return relay.value_or(StartedRelay{});
  }

  // Sends `text` from the page; what the upstream's n-th connection got, or
  // "" when nothing came.
  static std::string relayed(PagePeer& page, FakeUpstream& upstream, std::size_t n, const std::string& text) {
    page.send_text(text);
    auto far = upstream.plain(n);
    if (!far) return "";
    auto got = far->log.wait("text");
    return got ? got->payload : "";
  }

  // A loopback port with nothing listening on it.
  static unsigned short closed_port() {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    return acceptor.local_endpoint().port();
  }

  std::filesystem::path folder;
  PinStorePtr pins = std::make_shared<PinStore>();
  asio::thread_pool pool{2};
  IoThread page_io;
};

}  // namespace dlx::test
