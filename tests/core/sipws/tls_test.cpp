// A wss:// upstream with a self-signed certificate: pinned on the first
// connection when the command registered its host, refused once the
// certificate changes, and refused outright for a host nobody registered.
#include <boost/asio/use_future.hpp>

#include "relay_fixture.hpp"

namespace dlx::test {
namespace {

class TlsTest : public RelayFixture {
 protected:
  Result<std::string> call(const std::string& upstream) {
    return asio::co_spawn(pool, relay_for(slot, pins, pool.get_executor(), upstream), asio::use_future).get();
  }
  // What the relay pinned on first use; it never makes a confirmed pin.
  std::map<std::string, std::string> pinned() {
    std::lock_guard lock(pins->mutex);
    EXPECT_TRUE(pins->pins.empty());
    return pins->first_use_pins;
  }
  std::map<std::string, std::string> seen() {
    std::lock_guard lock(pins->mutex);
    return pins->seen;
  }
  // Opens a page through `url` and sends one message; true when it arrives.
  template <class Far>
  bool relays(const std::string& url, Far far_of) {
    auto page = open_page(page_io.io, url);
    if (!page.peer) return false;
    auto far = far_of();
    if (!far) return false;
    page.peer->send_text("OPTIONS sip:x SIP/2.0");
    auto text = far->log.wait("text");
    return text && text->payload == "OPTIONS sip:x SIP/2.0";
  }

  RelaySlot slot{pool.get_executor()};
};

TEST_F(TlsTest, FirstCertificateIsPinnedAndAChangedOneRefused) {
  auto first = make_test_cert(folder, "first");
  auto second = make_test_cert(folder, "second");
  unsigned short port = 0;
  std::string url;
  {
    FakeUpstream server({.tls = first});
    port = server.port();
    url = call(server.url("/ws")).value();
    EXPECT_TRUE(relays(url, [&] { return server.secure(0); }));
    EXPECT_EQ(pinned(), (std::map<std::string, std::string>{{"127.0.0.1", first.fingerprint}}));
    std::lock_guard lock(pins->mutex);
    EXPECT_TRUE(pins->dirty);
  }
  {
    // Same address and port, same relay URL, another certificate.
    FakeUpstream server({.tls = second, .port = port});
    auto page = open_page(page_io.io, url);
    ASSERT_TRUE(page.peer) << "the page's side opens before the upstream is tried";
    EXPECT_TRUE(page.peer->log.wait("drop"));
    EXPECT_EQ(server.tcp_connections(), 1u);
    EXPECT_FALSE(server.request(0, 300ms)) << "no upgrade request goes out over a refused TLS session";
    EXPECT_EQ(pinned(), (std::map<std::string, std::string>{{"127.0.0.1", first.fingerprint}}));
    EXPECT_EQ(seen()["127.0.0.1"], second.fingerprint);
  }
}

TEST_F(TlsTest, EverySpellingOfTheHostIsPinnedUnderTheHostVerified) {
  struct Case {
    std::string name, prefix, pin;
  };
  const std::vector<Case> cases = {
      {"address", "wss://127.0.0.1:", "127.0.0.1"},
      {"name in capitals", "wss://LocalHost:", "localhost"},
      {"user information", "wss://alice@localhost:", "localhost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pins = std::make_shared<PinStore>();  // each spelling starts unpinned
    auto cert = make_test_cert(folder, "cert-" + std::to_string(&c - cases.data()));
    FakeUpstream server({.tls = cert});
    auto url = call(c.prefix + std::to_string(server.port()) + "/ws");
    ASSERT_TRUE(url) << url.error().message;
    EXPECT_TRUE(relays(*url, [&] { return server.secure(0); }));
    EXPECT_EQ(pinned(), (std::map<std::string, std::string>{{c.pin, cert.fingerprint}}));
  }
}

TEST_F(TlsTest, AHostNobodyRegisteredIsRefused) {
  auto cert = make_test_cert(folder, "stranger");
  FakeUpstream server({.tls = cert});
  // Straight to the listener: the command's registration is skipped.
  auto relay = start(server.url("/ws"));
  auto page = open_page(page_io.io, relay.url);
  ASSERT_TRUE(page.peer) << page.error;
  EXPECT_TRUE(page.peer->log.wait("drop"));
  EXPECT_TRUE(pinned().empty());
  EXPECT_EQ(seen()["127.0.0.1"], cert.fingerprint);
}

}  // namespace
}  // namespace dlx::test
